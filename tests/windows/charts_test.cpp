// The chart windows as the desktop shows them, driven through their widgets: opening by the
// menus and by scripts, one point per step, the axis dialogs opened by a double click, the
// context menu's data and picture files, the scripts' axis commands, the generator menu and
// its curve windows, and a chart after a scripted hour of the demo compared with its picture.

#include "windows/charts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "engine/event.h"
#include "engine/executor.h"
#include "engine/recorder.h"
#include "engine/script.h"
#include "fake_desktop.h"
#include "oneline/symbols.h"
#include "platform/qt_app.h"
#include "support/rendering.h"
#include "support/test_paths.h"
#include "util/text.h"
#include "window_test_helpers.h"

namespace ohmora::windows::test {
namespace {

namespace fs = std::filesystem;

// Does `act` to the popup menu the code under test opens, from the event loop (the menu runs a
// loop of its own). Gives up after three seconds, closing whatever popup there is.
void WhenPopup(std::function<void(QWidget&)> act) {
  auto* timer = new QTimer(QApplication::instance());
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, tries, act] {
    QWidget* menu = QApplication::activePopupWidget();
    if (!menu && ++*tries < 300) return;
    timer->stop();
    timer->deleteLater();
    if (menu) act(*menu);
  });
  timer->start(10);
}

// A copy of the demo case in a folder of its own (its scripted outputs are written beside it).
fs::path DemoCopy(const std::string& name) {
  const fs::path folder = ohmora::test::BinaryDir() / "tests" / "charts" / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const char* f : {"DEMO.omc", "DEMO.omd", "DEMO.scp"})
    fs::copy_file(ohmora::test::SourceDir() / "cases/demo" / f, folder / f);
  return folder / "DEMO.omc";
}

// The application exists before the first widget.
struct TWithApp {
  TWithApp() { platform::test::App(); }
};

struct Charts : ::testing::Test {
  Charts() {
    RegisterChartWindows(Desktop);
    const fs::path c = DemoCopy(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Without its script: the tests open what they need themselves.
    fs::remove(c.parent_path() / "DEMO.scp");
    Desktop.OpenCase(c.string());
    // Opening a case starts its clock on the wall clock again; these tests step it themselves.
    Desktop.Context().State.RealTimePacing = false;
    Desktop.show();
  }
  TStripChartChild* Strip(const std::string& kind, const std::string& id) {
    return dynamic_cast<TStripChartChild*>(Desktop.FindWindow(kind, id));
  }
  std::vector<TGenCurveChild*> Curves() {
    std::vector<TGenCurveChild*> out;
    for (TChildWindow* c : Desktop.LiveChildren())
      if (auto* g = dynamic_cast<TGenCurveChild*>(c)) out.push_back(g);
    return out;
  }
  int HomeNumber() {
    return Desktop.Context().System->Area(Desktop.Context().Settings.HomeArea).Number;
  }
  TWithApp App;
  TFakeDesktop Desktop;
};

TEST_F(Charts, MenusAndScriptsOpenChartsForAnyArea) {
  for (const char* kind : {"ACE", "LOADGEN", "SCHEDTRANS", "AVGMWHCOST", "SYSFREQ"})
    EXPECT_TRUE(Desktop.HasKind(kind)) << kind;

  // The menu's opening is a window command like a script's, recorded with where it opened.
  engine::TRecorder recorder;
  std::vector<std::string> recorded;
  recorder.Listener = [&](const std::string& line) { recorded.push_back(line); };
  Desktop.Context().Recorder = &recorder;
  ASSERT_TRUE(OpenStripChart(Desktop, "ACE"));
  Desktop.Context().Recorder = nullptr;
  const std::string home = std::to_string(HomeNumber());
  ASSERT_EQ(recorded.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      recorded[0], m, std::regex("WINDOW ACE " + home + R"( OPEN +(\S+) +(\S+) +(\S+) +(\S+))")))
      << recorded[0];
  for (int i = 1; i <= 4; ++i)
    EXPECT_NEAR(std::stod(m[i].str()), i <= 2 ? 50 : 25, 1) << recorded[0];

  TStripChartChild* ace = Strip("ACE", home);
  ASSERT_NE(ace, nullptr);
  const auto& area = Desktop.Context().System->Area(Desktop.Context().Settings.HomeArea);
  EXPECT_EQ(ace->SubWindow()->windowTitle().toStdString(),
            util::TrimTo(area.Name, 0) + " Area Control Error");
  const engine::TWindowPlacement p = ace->Placement();
  EXPECT_NEAR(p.X, 50, 1);
  EXPECT_NEAR(p.Y, 50, 1);
  EXPECT_NEAR(p.Width, 25, 1);
  EXPECT_NEAR(p.Height, 25, 1);

  ASSERT_TRUE(OpenStripChart(Desktop, "SYSFREQ"));
  ASSERT_NE(Strip("SYSFREQ", "0"), nullptr);
  EXPECT_EQ(Strip("SYSFREQ", "0")->SubWindow()->windowTitle(), "System Frequency");
  ASSERT_TRUE(OpenStripChart(Desktop, "ACE", 1));
  ASSERT_TRUE(OpenStripChart(Desktop, "LOADGEN", 3));
  EXPECT_EQ(Desktop.LiveChildren().size(), 4u);
  // Again: the open one comes to the front, no second window.
  ASSERT_TRUE(OpenStripChart(Desktop, "ACE"));
  EXPECT_EQ(Desktop.LiveChildren().size(), 4u);
  EXPECT_FALSE(OpenStripChart(Desktop, "ACE", 99)) << "no such area";
  EXPECT_FALSE(OpenStripChart(Desktop, "CLOCK", 1));
  EXPECT_EQ(Desktop.LiveChildren().size(), 4u);

  // A blackout paints every chart grey, and the end of it gives back the white.
  Desktop.PaintGrey(true);
  EXPECT_EQ(ace->Chart().WindowColor, display::RGBColor(100, 100, 100));
  Desktop.PaintGrey(false);
  EXPECT_EQ(ace->Chart().WindowColor, display::ColorWhite);

  // Closing frees the window; the desktop forgets it.
  Strip("ACE", "1")->Close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Strip("ACE", "1"), nullptr);
}

TEST_F(Charts, OnePointPerStepAndEmptyAgainAfterARestart) {
  ASSERT_TRUE(OpenStripChart(Desktop, "LOADGEN"));
  TStripChartChild* lg = Strip("LOADGEN", std::to_string(HomeNumber()));
  ASSERT_NE(lg, nullptr);
  Desktop.RunSteps(3, 10);
  auto& chart = static_cast<TLoadGenWin&>(lg->Chart());
  EXPECT_EQ(chart.Series1->Points.size(), 3u);
  EXPECT_EQ(chart.Series2->Points.size(), 3u);
  // One point per simulated time: the repaint after a user's action between two steps takes the
  // time the clock has moved on to, once; the step at that time then only repaints.
  Desktop.UpdateDisplay(false);
  Desktop.UpdateDisplay(false);
  EXPECT_EQ(chart.Series1->Points.size(), 4u);
  Desktop.RunSteps(1, 10);
  EXPECT_EQ(chart.Series1->Points.size(), 4u);
  Desktop.RunSteps(1, 10);
  EXPECT_EQ(chart.Series1->Points.size(), 5u);
  EXPECT_EQ(chart.XMin, chart.Series1->Points.back()->X) << "the newest point at the left edge";

  Desktop.Context().State.Time = Desktop.Context().Settings.StartTime;
  lg->CaseRestarted();
  EXPECT_TRUE(chart.Series1->Points.empty());
  EXPECT_EQ(chart.XMin, static_cast<Single>(Desktop.Context().Settings.StartTime));
  Desktop.RunSteps(1, 10);
  EXPECT_EQ(chart.Series1->Points.size(), 1u);
}

// A chart opened between steps (paused, or before the first step) labels its time axis from
// the present time, and its first step then adds the point at the left edge without a jump.
TEST_F(Charts, AChartOpenedBetweenStepsStartsAtThePresentTime) {
  engine::TSimContext& ctx = Desktop.Context();
  const Extended t = ctx.Settings.StartTime + 3600;
  ctx.State.Time = t;
  const std::string home = std::to_string(HomeNumber());
  const struct {
    const char* Kind;
    std::string Id;
    Single Span;
  } cases[] = {{"ACE", home, 1800},
               {"LOADGEN", home, 3600},
               {"SCHEDTRANS", home, 1800},
               {"AVGMWHCOST", home, 1800},
               {"SYSFREQ", "0", 1800}};
  for (const auto& c : cases) {
    ASSERT_TRUE(OpenStripChart(Desktop, c.Kind)) << c.Kind;
    TStripChartChild* s = Strip(c.Kind, c.Id);
    ASSERT_NE(s, nullptr) << c.Kind;
    EXPECT_FLOAT_EQ(s->Chart().XMin, static_cast<Single>(t)) << c.Kind;
    EXPECT_FLOAT_EQ(s->Chart().XMax, static_cast<Single>(t) - c.Span) << c.Kind;
  }
  Desktop.RunSteps(1, 10);
  TStripChartChild* ace = Strip("ACE", home);
  ASSERT_EQ(ace->Chart().Series1->Points.size(), 1u);
  EXPECT_FLOAT_EQ(ace->Chart().XMin, ace->Chart().Series1->Points.back()->X);
  EXPECT_FLOAT_EQ(ace->Chart().XMin - ace->Chart().XMax, 1800);
}

// A double click on an axis opens its dialog; OK applies what parses, Cancel nothing.
TEST_F(Charts, DoubleClickOnAnAxisOpensItsDialog) {
  ASSERT_TRUE(OpenStripChart(Desktop, "ACE"));
  TStripChartChild* ace = Strip("ACE", std::to_string(HomeNumber()));
  ASSERT_NE(ace, nullptr);
  TOMStripChartWin& w = ace->Chart();
  struct Case {
    const char* Name;
    bool XAxis;
    const char* Title;
    const char *Minimum, *Maximum, *Intervals;
    bool Ok;
    Single Span, YMin, YMax;  // expected afterwards
    int XIntervals;
  };
  const Case cases[] = {
      {"ten minutes, three intervals", true, "X Strip-chart Axis Options", "10", nullptr, "3", true,
       600, -20, 20, 3},
      {"zero minutes keep the span", true, "X Strip-chart Axis Options", "0", nullptr, "", true,
       600, -20, 20, 3},
      {"a minimum that does not parse", false, "Y Axis Options", "abc", "50", "", true, 600, -20,
       50, 3},
      {"cancel", false, "Y Axis Options", "-99", "99", "", false, 600, -20, 50, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const int scopes = Desktop.ModalScopes;
    std::string title, form;
    const auto seen = WhenModal<TAxisDialog>([&](TAxisDialog& dialog) {
      title = dialog.windowTitle().toStdString();
      form = dialog.metaObject()->className();
      auto set = [&](const char* name, const char* text) {
        if (!text) return;
        auto* e = dialog.findChild<QLineEdit*>(name);
        ASSERT_NE(e, nullptr) << name;
        e->setText(text);
      };
      set("Minimum", c.Minimum);
      set("Maximum", c.Maximum);
      set("Intervals", c.Intervals);
      auto* box = dialog.findChild<QDialogButtonBox*>();
      QTest::mouseClick(box->button(c.Ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel),
                        Qt::LeftButton);
    });
    const QPoint at = c.XAxis ? QPoint(w.OriginX + w.DrawWidth / 2, w.OriginY)
                              : QPoint(w.OriginX, w.OriginY - w.DrawHeight / 2);
    QTest::mouseDClick(ace, Qt::LeftButton, {}, at);
    EXPECT_TRUE(*seen);
    EXPECT_EQ(title, c.Title);
    EXPECT_EQ(form, c.XAxis ? "ohmora::windows::TAxis2Dialog" : "ohmora::windows::TAxisDialog");
    EXPECT_EQ(Desktop.ModalScopes, scopes + 1) << "the simulation waits for the dialog";
    EXPECT_EQ(Desktop.ModalDepth, 0);
    EXPECT_FLOAT_EQ(w.XMin - w.XMax, c.Span);
    EXPECT_FLOAT_EQ(w.YMin, c.YMin);
    EXPECT_FLOAT_EQ(w.YMax, c.YMax);
    EXPECT_EQ(w.XAxis->Intervals, c.XIntervals);
  }
}

// The context menu writes the chart's points and its picture where the user says.
TEST_F(Charts, ContextMenuSavesDataAndPicture) {
  ASSERT_TRUE(OpenStripChart(Desktop, "LOADGEN"));
  TStripChartChild* lg = Strip("LOADGEN", std::to_string(HomeNumber()));
  ASSERT_NE(lg, nullptr);
  Desktop.RunSteps(5, 10);
  const fs::path folder = ohmora::test::BinaryDir() / "tests" / "charts" / "saved";
  fs::create_directories(folder);
  struct Case {
    int Item;  // downs in the menu
    fs::path File;
  };
  for (const Case& c : {Case{1, folder / "loadgen.csv"}, Case{2, folder / "loadgen.png"}}) {
    SCOPED_TRACE(c.File.string());
    fs::remove(c.File);
    WhenPopup([&](QWidget& menu) {
      WhenModal<QFileDialog>([&](QFileDialog& fd) {
        auto* name = fd.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        // Set, not selected or typed: either can open the name completer, which then takes the
        // Enter key for itself (in a fast build it comes up before the key does).
        name->setText(QString::fromStdString(c.File.string()));
        QTest::keyClick(name, Qt::Key_Return);
      });
      for (int i = 0; i < c.Item; ++i) QTest::keyClick(&menu, Qt::Key_Down);
      QTest::keyClick(&menu, Qt::Key_Return);
    });
    const QPoint at(lg->width() / 2, lg->height() / 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, lg->mapToGlobal(at));
    QApplication::sendEvent(lg, &event);
    platform::test::ProcessEventsUntil([&] { return fs::exists(c.File); });
    ASSERT_TRUE(fs::exists(c.File));
  }
  std::ifstream in(folder / "loadgen.csv");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].rfind("Time (s),Clock,Area ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("Load (MW)"), std::string::npos);
  EXPECT_NE(lines[0].find("Generation (MW)"), std::string::npos);
  const QImage png(QString::fromStdString((folder / "loadgen.png").string()));
  EXPECT_EQ(png.size(), lg->size());
}

// "WINDOW" "XAXISSCALE" / "YAXISSCALE": the span of the time axis, a range of the other; a
// range that would leave no span is refused by the window and changes nothing.
TEST_F(Charts, ScriptAxisCommandsRescaleTheChart) {
  ASSERT_TRUE(OpenStripChart(Desktop, "ACE"));
  const std::string home = std::to_string(HomeNumber());
  TOMStripChartWin& w = Strip("ACE", home)->Chart();
  struct Case {
    const char* Name;
    std::uint8_t Field;
    Single X, Y, Width;
    Single Span, YMin, YMax;
    int XIntervals, YIntervals;
  };
  const Case cases[] = {
      {"ten minutes in three", engine::FldXAxisScale, 600, 0, 3, 600, -20, 20, 3, 4},
      {"a range, divisions kept", engine::FldYAxisScale, -50, 50, -1, 600, -50, 50, 3, 4},
      {"no span", engine::FldYAxisScale, 5, 5, 2, 600, -50, 50, 3, 2},
      {"a span of 0 s", engine::FldXAxisScale, 0, 0, -1, 600, -50, 50, 3, 2},
      {"huge but finite", engine::FldYAxisScale, -1e30f, 1e30f, -1, 600, -1e30f, 1e30f, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto e = std::make_unique<engine::TFormEvent>(engine::ObjWindow, c.Field,
                                                  Desktop.Context().State.Time);
    e->Kind = "ACE";
    e->Identifier = home;
    e->X = c.X;
    e->Y = c.Y;
    e->Width = c.Width;
    engine::ExecuteNow(std::move(e), Desktop.Context(), true);
    EXPECT_FLOAT_EQ(w.XMin - w.XMax, c.Span);
    EXPECT_FLOAT_EQ(w.YMin, c.YMin);
    EXPECT_FLOAT_EQ(w.YMax, c.YMax);
    EXPECT_EQ(w.XAxis->Intervals, c.XIntervals);
    EXPECT_EQ(w.YAxis->Intervals, c.YIntervals);
  }
}

// The generator menu of a double click in run mode: the information dialog and the curves.
TEST_F(Charts, GeneratorMenuOpensTheDialogAndTheCurveWindows) {
  platform::TDrawingWidget oneline;
  oneline.resize(400, 300);
  display::TNWin& win = oneline.Install<display::TNWin>();
  auto& gen = win.Add<oneline::TGenObject>(50, 50, &win, 0, 10, 1, 1);
  gen.LinkRef = 1;
  int infos = 0;
  Desktop.ElementDialogs().Generator = [&](oneline::TGenObject& g) {
    EXPECT_EQ(&g, &gen);
    ++infos;
    return true;
  };
  ASSERT_TRUE(Desktop.ElementDialogs().GeneratorMenu);

  std::vector<std::string> items;
  auto choose = [&](int downs) {
    WhenPopup([&, downs](QWidget& menu) {
      items.clear();
      for (QAction* a : menu.actions()) items.push_back(a->text().toStdString());
      for (int i = 0; i < downs; ++i) QTest::keyClick(&menu, Qt::Key_Down);
      QTest::keyClick(&menu, Qt::Key_Return);
    });
    EXPECT_TRUE(Desktop.ElementDialogs().GeneratorMenu(gen, 40, 30));
  };
  choose(1);
  EXPECT_EQ(items, (std::vector<std::string>{"Information Dialog", "Input-output Curve",
                                             "Fuel-cost Curve", "Incremental Cost Curve",
                                             "Heat-rate Curve", "Speed-droop Characteristic"}));
  EXPECT_EQ(infos, 1);
  EXPECT_TRUE(Curves().empty());

  choose(3);  // the fuel-cost curve
  choose(6);  // the speed-droop characteristic
  choose(6);  // another one: each choice opens a window
  const auto curves = Curves();
  ASSERT_EQ(curves.size(), 3u);
  const std::string bus = std::to_string(Desktop.Context().System->Gen(1).BusNumber);
  EXPECT_EQ(curves[0]->SubWindow()->windowTitle().toStdString(),
            "Bus " + bus + " Generator Fuel-Cost Curve");
  EXPECT_EQ(curves[0]->Form().CurveKind, CurveFuelCost);
  EXPECT_TRUE(curves[0]->Form().Shown);
  EXPECT_EQ(curves[0]->Form().Curve->Points.size(), 51u);
  EXPECT_EQ(curves[1]->Form().CurveKind, CurveSpeedDroop);
  std::ostringstream csv;
  curves[0]->WriteCsv(csv);
  std::istringstream rows(csv.str());
  std::vector<std::string> lines;
  for (std::string l; std::getline(rows, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(lines[0], "Generator Power (MW),Fuel-cost ($/hr)");

  // The droop line follows the dispatch: after every step it passes through f0 at the setpoint.
  Desktop.RunSteps(2, 10);
  const model::GenRec& g = Desktop.Context().System->Gen(1);
  const double f0 = static_cast<double>(Desktop.Context().Settings.SchedSysFreq);
  for (const auto& p : curves[1]->Form().Curve->Points)
    EXPECT_NEAR(p->Y + (p->X / 100.0 - g.PSetpoint) * g.RegulationGain, f0, 1e-3);
}

// The load and generation chart after a scripted hour of the demo, against its checked-in
// picture, with the tolerance of the oneline's: only antialiased text edges may differ. Run
// with OHMORA_UPDATE_RENDERINGS=1 after an intended change, look at the picture, check it in.
TEST(ChartRendering, LoadAndGenerationAfterAnHourLookAsCheckedIn) {
  platform::test::App();
  TFakeDesktop desktop;
  RegisterChartWindows(desktop);
  desktop.OpenCase(DemoCopy("rendering").string());
  desktop.Context().Scripts = std::make_unique<engine::TCaseScriptPlayer>();
  desktop.Context().State.RealTimePacing = false;
  desktop.show();
  desktop.RunSteps(360, 10);  // the script opens the charts at 8:00
  auto* lg = dynamic_cast<TStripChartChild*>(desktop.FindWindow("LOADGEN", "2"));
  ASSERT_NE(lg, nullptr) << "the demo's script opens the home area's load chart";
  // The home area's load is above the chart's 500 MW: a script's axis command makes room.
  auto scale = std::make_unique<engine::TFormEvent>(engine::ObjWindow, engine::FldYAxisScale,
                                                    desktop.Context().State.Time);
  scale->Kind = "LOADGEN";
  scale->Identifier = "2";
  scale->X = 0;
  scale->Y = 800;
  scale->Width = 4;
  engine::ExecuteNow(std::move(scale), desktop.Context(), false);
  QMdiSubWindow* sub = lg->SubWindow();
  sub->showNormal();
  sub->resize(sub->size() - lg->size() + QSize(800, 500));
  ASSERT_EQ(lg->size(), QSize(800, 500));
  lg->Chart().RepaintAll();
  ohmora::test::ExpectLooksAsCheckedIn(
      lg->ScreenImage(), ohmora::test::SourceDir() / "tests/windows/data/loadgen_hour.png",
      "chart_rendering", "loadgen_hour");
}

}  // namespace
}  // namespace ohmora::windows::test
