// A graded session: the demo played by hand in the desktop windows with a fixed step and
// recorded (switch clicks, every element dialog's OK, presses on generator, load, capacitor and
// transformer value fields, a trade on the area display), then the
// recording run headless as the case's script with the same step. The output files must be
// identical byte for byte and the final area summaries the same, or a lecturer could not grade
// the session from its recording.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "demo_desk.h"
#include "engine/session.h"
#include "oneline/fields.h"
#include "oneline/layout.h"
#include "engine/step.h"
#include "support/run_runner.h"
#include "util/format.h"

namespace ohmora::windows::test {
namespace {

// The demo's schedule and a stream of output requests that watch what the session changes.
std::string SessionScript() {
  std::string s =
      "0 00:00:00 TRANSACTION 2 1 MWFIRM 23:59:59 220 25.00\n"
      "0 00:00:00 TRANSACTION 2 3 MWFIRM 23:59:59 80 30.00\n";
  for (int minute = 1; minute <= 29; minute += 2) {
    const std::string t = "0 08:" + std::string(minute < 10 ? "0" : "") +
                          std::to_string(minute) + ":00 ";
    for (const char* request :
         {"WRAREA 1 FLOW", "WRAREA 2 ACE", "WRAREA 3 FLOW", "WRGEN 6 1 MW", "WRGEN 7 1 MW",
          "WRBRANCH 3 4 1 MW", "WRBRANCH 2 6 1 MW", "WRBUS 15 VOLTPU", "WRBUS 8 VOLTPU",
          "WRTRANSFORMER 14 15 1 RATIO", "WRAREA 2 LOAD"})
      s += t + request + "\n";
  }
  return s;
}

TEST(GradedSession, ReplaysHeadlessToTheSameOutput) {
  OHMORA_REQUIRE_SHARED();
  ASSERT_TRUE(std::filesystem::exists(ohmora::test::RunnerPath()))
      << "the headless runner is not built: " << ohmora::test::RunnerPath();
  const std::string script = SessionScript();
  TDemoDesk desk("graded-session", &script);
  TModalDriver driver;
  engine::TSimContext& c = desk.C();
  model::PowerSystem& s = desk.S();
  const std::filesystem::path recording = desk.Dir / "session.scp";
  ASSERT_TRUE(desk.Recorder.Start(recording));
  constexpr Extended StepSeconds = 10;
  ASSERT_TRUE(engine::SetFixedStep(c, StepSeconds));
  // Every reading of the clock a second on: each step is due when asked for.
  double wall = 0;
  c.WallClock = [&wall] { return wall += 1; };
  OpenAreaDisplay(desk.D);
  auto* areaWidget = dynamic_cast<platform::TDrawingWidget*>(desk.D.Child("AREA_0")->Widget());
  ASSERT_NE(areaWidget, nullptr);
  areaWidget->resize(700, 500);
  QCoreApplication::processEvents();
  auto& area = *dynamic_cast<TOMAreaWin*>(areaWidget->Window());
  engine::StartSimulation(c);

  QWidget* oneline = desk.Oneline;
  auto symbol = [&](auto* found) {
    EXPECT_NE(found, nullptr);
    return found;
  };
  auto gen = [&](int bus) {
    return symbol(desk.Find<oneline::TGenObject>([bus](auto& g) { return g.Number == bus; }));
  };
  auto switchBox = [&](oneline::TSwitchedBusObject& o) { return desk.At(o.BoxX, o.BoxY); };
  auto dialog = [&](QPoint at, std::function<void(QWidget&)> act) {
    driver.Expect(std::move(act));
    desk.DoubleClick(oneline, at);
  };
  auto branch = [&](int from, int to) {
    return symbol(desk.Find<oneline::TBranchObject>([=](auto& b) {
      return dynamic_cast<oneline::TMultiLineObject*>(&b) && b.FromBus == from && b.ToBus == to;
    }));
  };
  auto transformer = [&](int from, int to) {
    return symbol(desk.Find<oneline::TTransformerObject>(
        [=](auto& b) { return b.FromBus == from && b.ToBus == to; }));
  };
  auto boxLine = [&](int areaNumber, Single at) {
    TAreaObject& b = *area.BoxOf(areaNumber);
    return QPoint(area.WorldToScreenX(b.X),
                  area.WorldToScreenY(b.Extent.Y1 + at * (b.Extent.Y2 - b.Extent.Y1)));
  };
  auto rightClick = [](QWidget* w, QPoint p) {
    QTest::mousePress(w, Qt::RightButton, {}, p);
    QTest::mouseRelease(w, Qt::RightButton, {}, p);
  };
  auto leftClick = [](QWidget* w, QPoint p) {
    QTest::mousePress(w, Qt::LeftButton, {}, p);
    QTest::mouseRelease(w, Qt::LeftButton, {}, p);
  };

  // The demo's display has no capacitor or tap ratio field: one of each, where nothing else is.
  oneline::TOnelineForm& form = desk.Form();
  auto* capField =
      &form.Add<oneline::TBusAnaObject>(60, 3, &form, "MVR", 9, 5, 0, oneline::FieldCapMvar, 0.05F);
  auto* tapField = &form.Add<oneline::TTransAnaObject>(75, 3, &form, "", 14, 15, 1, 6, 5, 0);
  for (display::TPokeObject* f : {static_cast<display::TPokeObject*>(capField),
                                  static_cast<display::TPokeObject*>(tapField)}) {
    f->Link();
    f->PokeMode = static_cast<std::int16_t>(c.Settings.DisplayMode);  // run mode
  }
  form.RepaintAll();
  QCoreApplication::processEvents();

  // What the student does, by the step after which it is done.
  std::map<int, std::function<void()>> actions = {
      {3, [&] { rightClick(oneline, switchBox(*gen(7))); }},  // CITYGEN out
      {9, [&] { leftClick(oneline, switchBox(*gen(7))); }},   // and back in
      {12,
       [&] {
         driver.Expect([](QWidget& menu) { Choose(menu, GeneratorInformationItem); });
         dialog(desk.CentreOf(*gen(6)), [](QWidget& d) {
           Type(d, "MW", "210");
           Type(d, "Voltage", "1.035");
           Press(d, "OK");
         });
       }},
      {15,
       [&] {
         auto* line = static_cast<oneline::TMultiLineObject*>(branch(3, 4));
         const auto v = line->Vertices();
         dialog(desk.At(v[0].first + 0.25F * (v[1].first - v[0].first),
                        v[0].second + 0.25F * (v[1].second - v[0].second)),
                [](QWidget& d) {
                  Type(d, "MVA", "300");
                  Press(d, "OK");
                });
       }},
      {18,
       [&] {
         dialog(desk.CentreOf(*transformer(14, 15)), [](QWidget& d) {
           Type(d, "vlow", "0.99");
           Type(d, "Vhigh", "1.03");
           Press(d, "OK");
         });
       }},
      {21,
       [&] {
         auto* load = symbol(desk.Find<oneline::TLoadObject>([](auto& l) { return l.Number == 8; }));
         dialog(desk.CentreOf(*load), [](QWidget& d) {
           Type(d, "MW", "330");
           Press(d, "OK");
         });
       }},
      {24,
       [&] {
         auto* cap = symbol(desk.Find<oneline::TCapObject>([](auto& k) { return k.Number == 9; }));
         dialog(desk.CentreOf(*cap), [](QWidget& d) {
           Type(d, "Mvar", "30");
           Press(d, "OK");
         });
       }},
      {25,
       [&] {
         // A press on EASTPORT's MW field: 'GEN MWDELTA' by its step.
         auto* field = symbol(desk.Find<oneline::TBusAnaObject>([](auto& f) {
           return f.Number == 11 && f.ValueKind == oneline::FieldGenMW && f.ClickStep != 0;
         }));
         leftClick(oneline, desk.CentreOf(*field));
       }},
      {26,
       [&] {
         // Presses on a load's MW field, a capacitor's Mvar field and a transformer's tap
         // field: the scheduled load, the susceptance and the tap move by their steps.
         auto* load = symbol(desk.Find<oneline::TBusAnaObject>(
             [](auto& f) { return f.Number == 3 && f.ValueKind == oneline::FieldLoadMW; }));
         leftClick(oneline, desk.CentreOf(*load));
         leftClick(oneline, desk.CentreOf(*capField));
         rightClick(oneline, desk.CentreOf(*capField));
         leftClick(oneline, desk.CentreOf(*tapField));
         leftClick(oneline, desk.CentreOf(*tapField));  // a second press before the step
       }},
      {27,
       [&] {
         rightClick(areaWidget, boxLine(1, 0.54F));  // WEST sells
         driver.Expect([](QWidget& d) { Press(d, "OK"); });
         rightClick(areaWidget, boxLine(2, 0.19F));  // CENTRAL buys
       }},
  };

  Extended until = 0;
  util::ParseTime("08:30:00", until);
  int steps = 0;
  while (c.State.Time <= until + StepSeconds / 2 && !c.State.Blackout) {
    const std::int64_t before = c.State.StepCount;
    engine::IdleHandler(c);
    QCoreApplication::processEvents();
    if (c.State.StepCount == before) continue;
    ++steps;
    if (auto a = actions.find(steps); a != actions.end()) a->second();
  }
  desk.Recorder.Stop();
  ASSERT_FALSE(c.State.Blackout);
  EXPECT_TRUE(driver.Done());
  EXPECT_TRUE(driver.Unexpected.empty()) << driver.Unexpected.front();
  const std::string desktopOut = ohmora::test::Slurp(desk.Dir / "DEMO.out");
  std::vector<std::string> desktopSummary = engine::AreaSummaryLines(c);
  desktopSummary.push_back(engine::FrequencyLine(c));
  (void)s;

  // Every kind of action reached the recording.
  const std::string recorded = ohmora::test::Slurp(recording);
  for (const char* what :
       {"GEN      7 1 OPEN", "GEN      7 1 CLOSE", "GEN      6 1 MW", "SETVOLT",
        "GEN     11 1 MWDELTA", "RATING", "VOLTLIMITS", "LOAD      8 MWBASE", "CAP      9 MVRBASE",
        "TRANSACTION   2   1 MWFIRM", "LOAD      3 MWDELTA    5.00", "CAP      9 MVRDELTA    5.00",
        "CAP      9 MVRDELTA   -5.00", "BRANCH     14     15   1 RATIO  1.01250"})
    EXPECT_NE(recorded.find(what), std::string::npos) << what << " not recorded:\n" << recorded;

  // The recording as the script of a fresh copy of the case, run headless.
  const std::filesystem::path replay = CopyDemo("graded-replay", &recorded);
  const ohmora::test::TRunnerRun run = ohmora::test::RunRunner(
      ohmora::test::Quoted(replay / "DEMO.omc") + " --step 10 --until 08:30:00 --seed 1");
  ASSERT_EQ(run.Status, 0) << run.Err;
  const std::string replayOut = ohmora::test::Slurp(replay / "DEMO.out");
  ASSERT_FALSE(desktopOut.empty());
  EXPECT_EQ(replayOut, desktopOut);
  EXPECT_EQ(run.Lines(), desktopSummary);
  std::filesystem::remove_all(replay);
}

}  // namespace
}  // namespace ohmora::windows::test
