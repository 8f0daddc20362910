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
#include <QStatusBar>
#include <QTest>
#include <QToolTip>
#include <algorithm>
#include <string>

#include "demo_desk.h"
#include "engine/event.h"
#include "engine/executor.h"
#include "main_form_fixture.h"
#include "oneline/fields.h"
#include "windows/area_display.h"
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

// The power flow list opens over the workspace, not at the screen's corner over the menu bar.
TEST_F(WindowHandling, FloatingWindowsOpenInsideTheWorkspace) {
  OpenDemo("floating");
  Trigger("SystemPowerFlowListDisplay1");
  const QRect room = WorkspaceOnScreen(*Form);
  engine::TSimWindow* window = Form->FindWindow("POUT", "0");
  ASSERT_NE(window, nullptr);
  QWidget* widget = dynamic_cast<TChildWindow*>(window)->Widget();
  QApplication::processEvents();
  const QRect frame = widget->frameGeometry();
  EXPECT_TRUE(room.contains(frame.topLeft()))
      << frame.x() << "," << frame.y() << " in " << room.x() << "," << room.y() << " "
      << room.width() << "x" << room.height();
}

// The area display is a child of the workspace like the others: it opens wholly inside it with
// its caption (so that it can be moved and closed where the window system draws no frames), and
// goes behind the oneline when the oneline is activated.
TEST_F(WindowHandling, TheAreaDisplayIsAWindowOfTheWorkspace) {
  OpenDemo("area-display");
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening == 0 ? "opened" : "opened again after its close");
    Trigger("AreaTransactions1");
    auto* area = dynamic_cast<platform::TDrawingWidget*>(Form->FindWindow("AREA", "0"));
    ASSERT_NE(area, nullptr);
    QApplication::processEvents();
    auto* sub = qobject_cast<QMdiSubWindow*>(area->Frame());
    ASSERT_NE(sub, nullptr) << "the area display is not a subwindow of the workspace";
    EXPECT_TRUE(Workspace().subWindowList().contains(sub));
    EXPECT_EQ(sub->windowTitle().toStdString(), AreaDisplayCaption);
    const QRect room(QPoint(0, 0), Workspace().viewport()->size());
    EXPECT_TRUE(room.contains(sub->geometry()))
        << sub->x() << "," << sub->y() << " " << sub->width() << "x" << sub->height() << " in "
        << room.width() << "x" << room.height();
    EXPECT_GT(area->geometry().top(), 0) << "no caption above its contents";
    EXPECT_FALSE(sub->windowFlags() & Qt::WindowStaysOnTopHint);

    // Stacking follows activation.
    QMdiSubWindow* oneline = Form->MainOneline()->SubWindow();
    Workspace().setActiveSubWindow(oneline);
    EXPECT_EQ(Workspace().subWindowList(QMdiArea::StackingOrder).back(), oneline);
    Workspace().setActiveSubWindow(sub);
    EXPECT_EQ(Workspace().subWindowList(QMdiArea::StackingOrder).back(), sub);

    // Its caption's close button closes it, as any child's.
    sub->close();
    ASSERT_TRUE(ProcessEventsUntil([&] { return Form->FindWindow("AREA", "0") == nullptr; }));
  }
}

// The images of the charts' traces: pixels in colour (the axes, labels and background are black,
// grey and white).
int ColouredPixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 100)
        ++n;
    }
  return n;
}

// Window > Cascade leaves every window its contents and caption, Tile too; the charts' fonts
// follow their window's size (whatever sizes it passed through) and keep within its width, and
// their traces stay.
TEST_F(WindowHandling, CascadeAndTileKeepTheWindowsWholeAndTheirChartsLegible) {
  OpenDemo("cascade");
  Trigger("StartRestart1");
  IdleSteps(6);
  const char* charts[] = {"ACEChart1", "LoadGenChart1", "ScheduledMWTransactionsChart1",
                          "AverageCostperMWHChart1", "SystemFrequencyChart1"};
  for (const char* item : charts) Trigger(item);
  Trigger("AreaTransactions1");
  IdleSteps(6);
  QApplication::processEvents();
  const QRect room(QPoint(0, 0), Workspace().viewport()->size());
  struct TChart {
    TStripChartChild* Child;
    int Font;
    QSize Size;
    bool Traced;  // its data lies in its range (the case has no script: ACE and load do not)
  };
  std::vector<TChart> opened;
  for (const auto& [kind, id] : std::vector<std::pair<std::string, std::string>>{
           {"ACE", "2"}, {"LOADGEN", "2"}, {"SCHEDTRANS", "2"}, {"AVGMWHCOST", "2"}, {"SYSFREQ", "0"}}) {
    auto* c = dynamic_cast<TStripChartChild*>(Form->FindWindow(kind, id));
    ASSERT_NE(c, nullptr) << kind;
    c->Chart().RepaintAll();
    opened.push_back({c, c->Chart().FontHeight, c->size(), ColouredPixels(c->ScreenImage()) > 20});
  }

  Trigger("CascadeWindows1");
  QApplication::processEvents();
  const auto stacked = Workspace().subWindowList(QMdiArea::StackingOrder);
  ASSERT_GE(stacked.size(), 6);
  for (int i = 0; i < stacked.size(); ++i) {
    SCOPED_TRACE(stacked[i]->windowTitle().toStdString());
    const QRect r = stacked[i]->geometry();
    EXPECT_TRUE(room.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    EXPECT_GE(r.width(), room.width() / 2);
    EXPECT_GE(r.height(), room.height() / 2) << "a cascaded window shows its contents";
    if (i > 0) {
      EXPECT_GT(r.top(), stacked[i - 1]->geometry().top()) << "its caption below the last one's";
    }
  }
  EXPECT_TRUE(opened.back().Traced) << "the frequency chart shows its trace as it opens";
  for (const TChart& c : opened) {
    SCOPED_TRACE(c.Child->SubWindow()->windowTitle().toStdString());
    EXPECT_EQ(ColouredPixels(c.Child->ScreenImage()) > 20, c.Traced) << "the chart is blank";
  }

  // Tiled: every tile with its caption, each chart's font as its tile's size gives it, the same
  // whether it was cascaded first or not.
  auto tile = [&] {
    Trigger("TileWindows1");
    QApplication::processEvents();
    IdleSteps(1);
    QApplication::processEvents();
    std::vector<int> fonts;
    for (QMdiSubWindow* sub : Workspace().subWindowList()) {
      SCOPED_TRACE(sub->windowTitle().toStdString());
      EXPECT_TRUE(room.contains(sub->geometry()));
      EXPECT_GT(sub->widget()->geometry().top(), 0) << "a tile without its caption";
    }
    for (const TChart& c : opened) {
      SCOPED_TRACE(c.Child->SubWindow()->windowTitle().toStdString());
      const int font = c.Child->Chart().FontHeight;
      // No wider than the window grew: the time labels along its axis keep their room.
      const double wider = static_cast<double>(c.Child->width()) / c.Size.width();
      EXPECT_LE(font, c.Font * wider + 1) << "opened " << c.Size.width() << " wide at " << c.Font
                                          << " px, now " << c.Child->width() << " wide";
      EXPECT_EQ(ColouredPixels(c.Child->ScreenImage()) > 20, c.Traced) << "the chart lost its trace";
      fonts.push_back(font);
    }
    return fonts;
  };
  const std::vector<int> afterCascade = tile();
  Trigger("CascadeWindows1");
  QApplication::processEvents();
  // Shrunk to a row of icons and back, the font comes back whole.
  for (const TChart& c : opened) c.Child->SubWindow()->showMinimized();
  QApplication::processEvents();
  for (const TChart& c : opened) c.Child->SubWindow()->showNormal();
  QApplication::processEvents();
  EXPECT_EQ(tile(), afterCascade) << "the fonts depend on the sizes the windows went through";
}

// A press on the MW value of a generator its area's economic dispatch runs queues its event as
// ever, and says on the status line (and the value's tooltip says) that the dispatch sets the
// unit's output and how to take the unit off it. Under participation control nothing is said.
TEST_F(WindowHandling, APressOnAUnitUnderEconomicDispatchSaysSo) {
  struct TCase {
    const char* Name;
    std::uint8_t ControlStatus;
    bool Said;
  };
  for (const TCase& c : {TCase{"economic dispatch", 2, true}, TCase{"participation", 1, false}}) {
    SCOPED_TRACE(c.Name);
    OpenDemo(std::string("dispatch-note-") + std::to_string(c.ControlStatus));
    model::PowerSystem& s = *Ctx().System;
    const int metro = s.FindGenAtBus(s.FindBus(6), '1');
    ASSERT_GT(metro, 0);
    s.Area(s.Bus(s.FindBus(6)).AreaIndex).ControlStatus = c.ControlStatus;
    Trigger("StartRestart1");
    IdleSteps(1);
    Trigger("Pause1");
    TOnelineChild* main = Form->MainOneline();
    oneline::TBusAnaObject* field = nullptr;
    for (auto& obj : main->Form().Objects)
      if (auto* f = dynamic_cast<oneline::TBusAnaObject*>(&obj);
          f && f->ValueKind == 4 && f->LinkRef == metro)
        field = f;
    ASSERT_NE(field, nullptr) << "the demo shows METRO's MW";
    main->Form().RepaintStill();
    const QPoint at(main->Form().WorldToScreenX(field->X) + 3,
                    main->Form().WorldToScreenY(field->Y) + 3);
    const std::size_t before = engine::ScriptList(s).Count();
    QTest::mouseClick(main, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(engine::ScriptList(s).Count(), before + 1) << "the press's event is queued";
    const std::string status = Form->statusBar()->currentMessage().toStdString();
    EXPECT_EQ(status.find("economic dispatch") != std::string::npos, c.Said) << status;
    if (c.Said) {
      EXPECT_NE(status.find("Available for AGC"), std::string::npos) << status;
    }

    QHelpEvent help(QEvent::ToolTip, at, main->mapToGlobal(at));
    QApplication::sendEvent(main, &help);
    const std::string tip = QToolTip::text().toStdString();
    EXPECT_NE(tip.find("METRO"), std::string::npos) << tip;
    EXPECT_EQ(tip.find("economic dispatch") != std::string::npos, c.Said) << tip;
    QToolTip::hideText();
  }
}

}  // namespace
}  // namespace ohmora::windows
