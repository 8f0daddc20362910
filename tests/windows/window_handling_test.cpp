// Standard window handling in the main window: the Window menu (cascade, tile, arrange icons,
// the list of open windows), new windows in free places, the paused state in the caption, the
// clock and the status line with the speed-up achieved, the charts' fit to data, the area display
// inside the workspace, and the menus as the menu table declares them.

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>
#include <string>

#include "demo_desk.h"
#include "engine/event.h"
#include "engine/executor.h"
#include "main_form_fixture.h"
#include "windows/charts.h"
#include "windows/clock.h"
#include "windows/menu_table.h"
#include "windows/oneline_child.h"
#include "windows/placement.h"

namespace ohmora::windows {
namespace {

using namespace fixture;  // the main window fixture and its helpers

struct WindowHandling : TMainFormFixture {
  void OpenDemo(const std::string& folder) {
    Form->resize(1600, 1000);
    QApplication::processEvents();
    ASSERT_TRUE(Form->OpenCasePath(CopyDemo(folder, {".omc", ".omd"}).string()));
  }
  QMdiArea& Workspace() { return Form->Workspace(); }
  // The subwindows other than the main oneline's.
  std::vector<QMdiSubWindow*> Others() {
    std::vector<QMdiSubWindow*> out;
    for (QMdiSubWindow* s : Workspace().subWindowList(QMdiArea::CreationOrder))
      if (s != Form->MainOneline()->SubWindow()) out.push_back(s);
    return out;
  }
  static bool Overlap(const QRect& a, const QRect& b) { return a.intersects(b); }
  // The Window menu's list as the user sees it when the menu opens.
  std::vector<QAction*> WindowList() {
    QMenu* menu = nullptr;
    for (QAction* a : Form->menuBar()->actions())
      if (a->text() == "&Window") menu = a->menu();
    EXPECT_NE(menu, nullptr);
    if (!menu) return {};
    emit menu->aboutToShow();
    std::vector<QAction*> out;
    for (QAction* a : menu->actions())
      if (a->objectName() == "WindowListItem") out.push_back(a);
    return out;
  }
};

// Every row of the menu table is an item of its menu, with its shortcut; nothing is "under
// construction".
TEST_F(WindowHandling, TheMenusAreTheMenuTable) {
  for (const TMenuItem& item : MenuTable) {
    if (std::string_view(item.Caption) == "-" || std::string_view(item.Name) == WindowListName)
      continue;
    SCOPED_TRACE(item.Name);
    QAction* a = Form->Action(item.Name);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text().toStdString(), item.Caption);
    EXPECT_EQ(a->shortcut().toString().toStdString(), item.Shortcut);
    EXPECT_EQ(a->isEnabled(), !item.NeedsCase) << "no case is open";
  }
  for (QAction* menu : Form->menuBar()->actions())
    for (QAction* a : menu->menu()->actions())
      EXPECT_EQ(a->text().toLower().indexOf("construction"), -1) << a->text().toStdString();
  EXPECT_EQ(Form->Action("StudyMode1"), nullptr);
}

// Charts opened one after another from the menu stand side by side, not on one spot; so do curve
// windows. Each chart's place is in the window command the menu executed.
TEST_F(WindowHandling, NewChartsAndCurvesOpenInFreePlaces) {
  OpenDemo("free-places");
  for (const char* item : {"ACEChart1", "LoadGenChart1", "ScheduledMWTransactionsChart1",
                           "AverageCostperMWHChart1", "SystemFrequencyChart1"})
    Trigger(item);
  std::vector<QMdiSubWindow*> charts = Others();
  ASSERT_EQ(charts.size(), 5u);
  const QRect room(QPoint(0, 0), Workspace().viewport()->size());
  for (std::size_t i = 0; i < charts.size(); ++i) {
    const QRect r = charts[i]->geometry();
    EXPECT_TRUE(room.contains(r)) << i << ": " << r.x() << "," << r.y() << " " << r.width() << "x"
                                  << r.height() << " in " << room.width() << "x" << room.height();
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_FALSE(Overlap(charts[i]->geometry(), charts[j]->geometry())) << i << " and " << j;
  }
  // The first at the middle, as the menu's command has always put it.
  EXPECT_NEAR(Form->FindWindow("ACE", "2")->Placement().X, 50, 1);
  EXPECT_NEAR(Form->FindWindow("ACE", "2")->Placement().Y, 50, 1);
  for (QMdiSubWindow* c : charts) c->close();
  QApplication::processEvents();

  const int gen = Ctx().System->FindGenAtBus(Ctx().System->FindBus(6), '1');
  QWidget* first = OpenGeneratorCurve(*Form, gen, CurveFuelCost);
  QWidget* second = OpenGeneratorCurve(*Form, gen, CurveHeatRate);
  ASSERT_TRUE(first && second);
  QApplication::processEvents();
  // Half the workspace each: the second covers as little of the first as it can.
  const QRect a = first->parentWidget()->geometry(), b = second->parentWidget()->geometry();
  const QRect both = a.intersected(b);
  EXPECT_LT(both.width() * both.height(), a.width() * a.height() / 2)
      << "the second curve window is not on top of the first";
  EXPECT_TRUE(room.contains(a));
  EXPECT_TRUE(room.contains(b));
}

// Cascade, Tile and Arrange Icons arrange the subwindows; the list names every open window, the
// active one checked, and brings the one chosen to the front.
TEST_F(WindowHandling, TheWindowMenuArrangesAndListsTheWindows) {
  OpenDemo("window-menu");
  Trigger("ACEChart1");
  Trigger("SystemFrequencyChart1");
  Trigger("SystemPowerFlowListDisplay1");
  const auto subs = Workspace().subWindowList(QMdiArea::CreationOrder);
  ASSERT_EQ(subs.size(), 3);

  Trigger("TileWindows1");
  QApplication::processEvents();
  const QRect room(QPoint(0, 0), Workspace().viewport()->size());
  for (int i = 0; i < subs.size(); ++i) {
    EXPECT_TRUE(room.contains(subs[i]->geometry())) << i;
    for (int j = 0; j < i; ++j) EXPECT_FALSE(Overlap(subs[i]->geometry(), subs[j]->geometry()));
  }
  Trigger("CascadeWindows1");
  QApplication::processEvents();
  std::vector<QPoint> corners;
  for (QMdiSubWindow* s : Workspace().subWindowList(QMdiArea::StackingOrder))
    corners.push_back(s->pos());
  for (std::size_t i = 1; i < corners.size(); ++i) {
    EXPECT_GT(corners[i].x(), corners[i - 1].x());
    EXPECT_GT(corners[i].y(), corners[i - 1].y());
  }

  // Two minimised charts side by side along the bottom.
  subs[1]->showMinimized();
  subs[2]->showMinimized();
  Trigger("ArrangeIcons1");
  EXPECT_EQ(subs[1]->geometry().bottom(), room.bottom());
  EXPECT_EQ(subs[2]->geometry().bottom(), room.bottom());
  EXPECT_EQ(subs[1]->x(), 0);
  EXPECT_EQ(subs[2]->x(), subs[1]->geometry().right() + 1);
  subs[1]->showNormal();
  subs[2]->showNormal();

  // A click on a chart: the main window has the focus, the chart is its active window.
  Form->activateWindow();
  QApplication::setActiveWindow(Form.get());
  Workspace().setActiveSubWindow(subs[1]);
  std::vector<QAction*> list = WindowList();
  std::vector<std::string> titles;
  int checked = 0;
  for (QAction* a : list) {
    titles.push_back(a->text().toStdString());
    if (a->isChecked()) {
      ++checked;
      EXPECT_NE(a->text().indexOf(subs[1]->windowTitle()), -1) << a->text().toStdString();
    }
  }
  EXPECT_EQ(checked, 1) << "the active window, and it alone, is checked";
  ASSERT_GE(list.size(), 4u) << "the three subwindows and the power flow list";
  EXPECT_NE(titles[0].find("Simulation Oneline for DEMO.omd"), std::string::npos) << titles[0];
  EXPECT_NE(std::find_if(titles.begin(), titles.end(),
                         [](const std::string& t) {
                           return t.find("System Power Flow List") != std::string::npos;
                         }),
            titles.end());
  list[0]->trigger();
  EXPECT_EQ(Workspace().activeSubWindow(), subs[0]);
}

// Paused, the caption, the clock and the status line say so; running, the status line gives the
// speed-up asked and the one achieved.
TEST_F(WindowHandling, ThePausedStateAndTheSpeedUpShow) {
  OpenDemo("paused");
  // Wall-clock seconds as the test moves them: a tenth of a second per firing, 10 simulated
  // seconds a step, so 100 times faster than real time.
  double wall = 0;
  Ctx().WallClock = [&wall] { return wall; };
  auto status = [&] { return Form->findChild<QLabel*>("SimulationStatus")->text().toStdString(); };
  EXPECT_EQ(status().rfind("Ready at 8:00:00 AM", 0), 0u) << status();
  Trigger("StartRestart1");
  Ctx().Settings.SimTimeSpeedup = 100;
  for (int i = 0; i < 20; ++i) {
    wall += 0.1;
    Form->IdleStep();
  }
  EXPECT_NEAR(Form->AchievedSpeedup(), 100, 5);
  EXPECT_EQ(status().rfind("Running at ", 0), 0u) << status();
  EXPECT_NE(status().find("speed-up 100 asked, 100 achieved"), std::string::npos) << status();
  EXPECT_EQ(Form->CaptionText().find("Paused"), std::string::npos);

  Trigger("Pause1");
  EXPECT_EQ(Form->CaptionText(), std::string(CaptionBase) + " (Paused)");
  ASSERT_NE(Form->Clock(), nullptr);
  EXPECT_EQ(Form->Clock()->Clock().Lines()[1].rfind("Paused at    : ", 0), 0u)
      << Form->Clock()->Clock().Lines()[1];
  EXPECT_EQ(status().rfind("Paused at ", 0), 0u) << status();

  Trigger("Continue1");
  EXPECT_EQ(Form->CaptionText(), CaptionBase);
  EXPECT_EQ(Form->Clock()->Clock().Lines()[1].rfind("Current time : ", 0), 0u);
  EXPECT_EQ(Form->AchievedSpeedup(), 0) << "measured afresh after the pause";
}

// "Fit to data" in a chart's context menu: the vertical axis takes the data in view on round
// values, and keeps doing so as new data comes, until turned off.
TEST_F(WindowHandling, ChartsFitTheirAxisToTheData) {
  OpenDemo("fit");
  Trigger("ACEChart1");
  auto* chart = dynamic_cast<TStripChartChild*>(Form->FindWindow("ACE", "2"));
  ASSERT_NE(chart, nullptr);
  Trigger("StartRestart1");
  IdleSteps(3);
  // METRO's 140 MW lost: Central's control error goes far beyond the chart's +-20 MW.
  auto e = std::make_unique<engine::TEvent>(engine::ObjGen, engine::FldOpen, Ctx().State.Time);
  e->Index = Ctx().System->FindGenAtBus(Ctx().System->FindBus(6), '1');
  engine::ExecuteNow(std::move(e), Ctx(), true);
  IdleSteps(3);
  auto range = [&] {
    Single lo = 1e30F, hi = -1e30F;
    for (const auto& p : chart->Chart().Series1->Points) {
      lo = std::min(lo, p->Y);
      hi = std::max(hi, p->Y);
    }
    return std::pair(lo, hi);
  };
  ASSERT_LT(range().first, -20) << "the lesson's swing leaves the fixed range";

  test::TModalDriver driver;
  driver.Expect([](QWidget& menu) { test::Choose(menu, FitToDataItem); });
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(50, 50),
                              chart->mapToGlobal(QPoint(50, 50)));
  QApplication::sendEvent(chart, &menuEvent);
  EXPECT_TRUE(driver.Done());
  const display::TGraphWin& g = chart->Graph();
  auto [lo, hi] = range();
  EXPECT_LE(g.YMin, lo);
  EXPECT_GE(g.YMax, hi);
  EXPECT_LT(g.YMax - g.YMin, 2.5 * (hi - lo)) << "fitted, not merely widened";
  EXPECT_TRUE(g.FitYAxis);
  // It follows the data on.
  IdleSteps(5);
  std::tie(lo, hi) = range();
  EXPECT_LE(g.YMin, lo);
  EXPECT_GE(g.YMax, hi);
  // Checked in the menu, and unchecked there it stays as it is.
  std::unique_ptr<QMenu> menu(chart->BuildContextMenu());
  QAction* fit = nullptr;
  for (QAction* a : menu->actions())
    if (a->text() == FitToDataItem) fit = a;
  ASSERT_NE(fit, nullptr);
  EXPECT_TRUE(fit->isChecked());
  fit->trigger();
  EXPECT_FALSE(g.FitYAxis);
  EXPECT_TRUE(driver.Unexpected.empty()) << driver.Unexpected.front();
}

// The area display and the power flow list open over the workspace, not at the screen's corner
// over the menu bar.
TEST_F(WindowHandling, FloatingWindowsOpenInsideTheWorkspace) {
  OpenDemo("area-display");
  Trigger("AreaTransactions1");
  Trigger("SystemPowerFlowListDisplay1");
  const QRect room = WorkspaceOnScreen(*Form);
  for (const char* kind : {"AREA", "POUT"}) {
    SCOPED_TRACE(kind);
    engine::TSimWindow* window = Form->FindWindow(kind, "0");
    ASSERT_NE(window, nullptr);
    QWidget* widget = dynamic_cast<TChildWindow*>(window)->Widget();
    QApplication::processEvents();
    const QRect frame = widget->frameGeometry();
    EXPECT_TRUE(room.contains(frame.topLeft()))
        << frame.x() << "," << frame.y() << " in " << room.x() << "," << room.y() << " "
        << room.width() << "x" << room.height();
    // The area display whole; the list is as tall as half the workspace, from near its top.
    if (std::string(kind) == "AREA") {
      EXPECT_TRUE(room.contains(frame)) << frame.width() << "x" << frame.height();
    }
  }
}

}  // namespace
}  // namespace ohmora::windows
