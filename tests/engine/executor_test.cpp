#include "engine/executor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/host.h"
#include "engine/recorder.h"
#include "engine/script.h"
#include "engine/session.h"
#include "model/ltc.h"
#include "script_fixture.h"

namespace ohmora::engine {
namespace {

using test::TCaseFixture;

constexpr Extended At0800 = 8 * 3600;

std::unique_ptr<TEvent> Simple(std::uint8_t object, std::uint8_t field, int index, Single v1 = 0,
                               Single v2 = 0) {
  auto e = std::make_unique<TEvent>(object, field, At0800);
  e->Index = index;
  e->Value1 = v1;
  e->Value2 = v2;
  return e;
}

std::unique_ptr<TFormEvent> Window(std::uint8_t field, const std::string& kind,
                                   const std::string& id, bool fromScript = true) {
  auto e = std::make_unique<TFormEvent>(ObjWindow, field, At0800);
  e->Kind = kind;
  e->Identifier = id;
  e->X = 5;
  e->Y = 6;
  e->Width = 40;
  e->Height = 30;
  e->FromScript = fromScript;
  return e;
}

bool Logged(const TRecordingSink& sink, const std::string& what) {
  for (const std::string& line : sink.Log)
    if (line.find(what) != std::string::npos) return true;
  return false;
}

// Windows as the executor sees them; every call leaves a line in Calls.
class TFakeHost : public TSimHost {
 public:
  class TWindow : public TSimWindow {
   public:
    TWindow(TFakeHost& host, std::string kind, std::string id)
        : Host(host), K(std::move(kind)), Id(std::move(id)) {}
    std::string Kind() const override { return K; }
    std::string Identifier() const override { return Id; }
    void BringToFront() override { Host.Calls.push_back("front " + K); }
    void ShowAgain(const TWindowPlacement&) override { Host.Calls.push_back("again " + K); }
    void Close() override {
      Host.Calls.push_back("close " + K);
      std::erase_if(Host.Windows, [this](const auto& w) { return w.get() == this; });
    }
    void Minimise() override { Host.Calls.push_back("minimise " + K); }
    void Maximise() override { Host.Calls.push_back("maximise " + K); }
    void Restore() override { Host.Calls.push_back("restore " + K); }
    void MoveTo(Single x, Single y) override {
      Host.Calls.push_back("move " + K + " " + std::to_string(int(x)) + " " +
                           std::to_string(int(y)));
    }
    void ResizeTo(Single w, Single h) override {
      Host.Calls.push_back("resize " + K + " " + std::to_string(int(w)) + " " +
                           std::to_string(int(h)));
    }
    bool SetAxisScale(TAxis axis, Single low, Single high, int divisions) override {
      if (K != "ACE") return false;
      Host.Calls.push_back(std::string(axis == TAxis::X ? "x " : "y ") + std::to_string(int(low)) +
                           " " + std::to_string(int(high)) + " " + std::to_string(divisions));
      return true;
    }
    TWindowPlacement Placement() const override { return {}; }

   private:
    TFakeHost& Host;
    std::string K, Id;
  };

  void UpdateDisplay(bool) override { Calls.push_back("refresh"); }
  void RefreshAnimated() override { Calls.push_back("refresh animated"); }
  void Pause() override { Calls.push_back("pause"); }
  void Continue() override { Calls.push_back("continue"); }
  void PaintGrey(bool) override {}
  void DisplayModeChanged(int mode) override { Calls.push_back("mode " + std::to_string(mode)); }
  TSimWindow* FindWindow(const std::string& kind, const std::string& id) override {
    TSimWindow* found = nullptr;
    for (auto& w : Windows)
      if (w->Kind() == kind && (id.empty() || w->Identifier() == id)) found = w.get();
    return found;
  }
  TOpenResult OpenWindow(const std::string& kind, const std::string& id,
                         TWindowPlacement& placement, bool) override {
    Calls.push_back("open " + kind + " " + id);
    if (kind == "AREA") return TOpenResult::NotAvailable;
    Windows.push_back(std::make_unique<TWindow>(*this, kind, id));
    placement.Width = 33;  // the window chose its own width
    return TOpenResult::Opened;
  }
  int ShowAnnotation(const std::string& text, int, Single, Single) override {
    Calls.push_back("annotate " + text);
    return 7;
  }
  void CloseAnnotation(int handle) override {
    Calls.push_back("close annotation " + std::to_string(handle));
  }

  std::vector<std::string> Calls;
  std::vector<std::unique_ptr<TWindow>> Windows;
};

TEST(ExecuteEvent, AreaControlOnPutsItsGeneratorsOnAGCOnce) {
  TCaseFixture f("exec-agc");
  model::PowerSystem& s = f.System();
  const int south = s.FindArea(2);
  const int gen5 = s.FindGenAtBus(s.FindBus(5), '1');
  const int gen2 = s.FindGenAtBus(s.FindBus(2), '1');
  s.Area(south).ControlStatus = 0;
  s.Gen(gen5).OnAGC = false;
  s.Gen(gen2).OnAGC = false;

  EXPECT_TRUE(ExecuteEvent(*Simple(ObjArea, FldAGC, south, 1), f.Context));
  EXPECT_EQ(s.Area(south).ControlStatus, 2);
  EXPECT_TRUE(s.Gen(gen5).OnAGC);
  EXPECT_FALSE(s.Gen(gen2).OnAGC);  // another area's generator
  ASSERT_GT(f.Context.SavedAreaStatus.size(), static_cast<std::size_t>(south));
  EXPECT_EQ(f.Context.SavedAreaStatus[static_cast<std::size_t>(south)], 2);

  // Already under control (status 2): the generators are left as the user set them.
  s.Gen(gen5).OnAGC = false;
  ExecuteEvent(*Simple(ObjArea, FldAGC, south, 1), f.Context);
  EXPECT_EQ(s.Area(south).ControlStatus, 2);
  EXPECT_FALSE(s.Gen(gen5).OnAGC);

  ExecuteEvent(*Simple(ObjArea, FldAGC, south, 0), f.Context);
  EXPECT_EQ(s.Area(south).ControlStatus, 0);
  EXPECT_EQ(f.Context.SavedAreaStatus[static_cast<std::size_t>(south)], 0);
}

// "AREA n AGC v" as the manual states it: 0 switches control off, any other value (what the
// options dialog writes for "Economic Dispatch Control" is 1) puts the area on economic
// dispatch, whatever control it had; participation factors come only from the case.
TEST(ExecuteEvent, AreaAGCValuesAndTheStatusTheyGive) {
  struct Row {
    std::uint8_t From;
    Single Value;
    std::uint8_t To;
  };
  const Row rows[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 2}, {1, 1, 2},
                      {2, 1, 2}, {1, 2, 2}, {0, 5, 2}, {1, -1, 2}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.From) + " with AGC " + std::to_string(r.Value));
    TCaseFixture f("exec-agc-values");
    model::PowerSystem& s = f.System();
    const int south = s.FindArea(2);
    s.Area(south).ControlStatus = r.From;
    EXPECT_TRUE(ExecuteEvent(*Simple(ObjArea, FldAGC, south, r.Value), f.Context));
    EXPECT_EQ(s.Area(south).ControlStatus, r.To);
  }
}

TEST(ExecuteEvent, LoadMWAllowsForTheAreaMultiplier) {
  TCaseFixture f("exec-load");
  model::PowerSystem& s = f.System();
  const int bus7 = s.FindBus(7);
  s.Area(s.FindArea(2)).LoadPMultiplier = 1.2F;
  ExecuteEvent(*Simple(ObjLoad, FldMW, bus7, 120), f.Context);
  EXPECT_FLOAT_EQ(s.Bus(bus7).SchedLoadP, 1.0F);
  EXPECT_FLOAT_EQ(s.Bus(bus7).LoadP, 1.2F);

  ExecuteEvent(*Simple(ObjLoad, FldOpen, bus7), f.Context);
  EXPECT_FALSE(s.Bus(bus7).LoadConnected);
  EXPECT_EQ(s.Bus(bus7).LoadP, 0);
  ExecuteEvent(*Simple(ObjLoad, FldClose, bus7), f.Context);
  EXPECT_FLOAT_EQ(s.Bus(bus7).LoadP, 1.2F);

  ExecuteEvent(*Simple(ObjLoad, FldMWBase, bus7, 50), f.Context);
  EXPECT_FLOAT_EQ(s.Bus(bus7).SchedLoadP, 0.5F);
}

TEST(ExecuteEvent, GeneratorFields) {
  TCaseFixture f("exec-gen");
  model::PowerSystem& s = f.System();
  const int gen2 = s.FindGenAtBus(s.FindBus(2), '1');
  const int slackGen = s.FindGenAtBus(s.SlackBus, '1');
  model::GenRec& g = s.Gen(gen2);

  g.OnAGC = true;
  const Single before = g.PSetpoint;
  ExecuteEvent(*Simple(ObjGen, FldMWDelta, gen2, 10), f.Context);
  EXPECT_FALSE(g.OnAGC);
  EXPECT_FLOAT_EQ(g.PSetpoint, before + 0.1F);

  ExecuteEvent(*Simple(ObjGen, FldMW, gen2, 65), f.Context);
  EXPECT_FLOAT_EQ(g.PSetpoint, 0.65F);
  ExecuteEvent(*Simple(ObjGen, FldMWRampLimits, gen2, 3, 4), f.Context);
  EXPECT_FLOAT_EQ(g.RampUp, 0.03F);
  EXPECT_FLOAT_EQ(g.RampDown, 0.04F);

  auto cost = std::make_unique<TEvent4>(ObjGen, FldCostModel1, At0800);
  cost->Index = gen2;
  cost->Value1 = 50;
  cost->Value2 = 12;
  cost->Value3 = 0.02F;
  cost->Value4 = 0.0001F;
  ExecuteEvent(*cost, f.Context);
  EXPECT_FLOAT_EQ(g.CostA, 50);
  EXPECT_FLOAT_EQ(g.CostB, 1200);
  EXPECT_FLOAT_EQ(g.CostC, 200);
  EXPECT_FLOAT_EQ(g.CostD, 100);

  // Mvar moves by hand only while the regulator is off.
  g.AVROn = true;
  const Single q = g.Q;
  ExecuteEvent(*Simple(ObjGen, FldMvrDelta, gen2, 5), f.Context);
  EXPECT_EQ(g.Q, q);
  ExecuteEvent(*Simple(ObjGen, FldAVR, gen2, 0), f.Context);
  ExecuteEvent(*Simple(ObjGen, FldMvrDelta, gen2, 5), f.Context);
  EXPECT_FLOAT_EQ(g.Q, q + 0.05F);

  // The slack generator's set point is the slack bus's voltage.
  ExecuteEvent(*Simple(ObjGen, FldSetVolt, slackGen, 1.04F), f.Context);
  EXPECT_FLOAT_EQ(s.Gen(slackGen).VoltageSetpoint, 1.04F);
  EXPECT_NEAR(static_cast<double>(s.Bus(s.SlackBus).Voltage), 1.04, 1e-6);
  EXPECT_NEAR(static_cast<double>(std::hypot(s.Bus(s.SlackBus).Re, s.Bus(s.SlackBus).Im)), 1.04,
              1e-6);

  ExecuteEvent(*Simple(ObjGen, FldOpen, gen2), f.Context);
  EXPECT_FALSE(g.InService);
}

TEST(ExecuteEvent, BranchAndTransformerFields) {
  TCaseFixture f("exec-branch");
  model::PowerSystem& s = f.System();
  model::TTRLine* line = s.FindLine(1, 2, 1);
  model::TTRLine* tap = s.FindLine(5, 7, 1);
  auto on = [&](std::uint8_t object, std::uint8_t field, model::TTRLine* branch, Single v1,
                Single v2 = 0) {
    auto e = Simple(object, field, branch ? branch->FromBus : 0, v1, v2);
    e->Reference = branch;
    return ExecuteEvent(*e, f.Context);
  };
  on(ObjBranch, FldOpen, line, 0);
  EXPECT_FALSE(line->InService);
  EXPECT_TRUE(f.Context.State.TopologyChanged);
  on(ObjBranch, FldClose, line, 0);
  EXPECT_TRUE(line->InService);

  on(ObjBranch, FldImpedance, line, 0.03F, 0.2F);
  EXPECT_FLOAT_EQ(line->R, 0.03F);
  EXPECT_FLOAT_EQ(line->X, 0.2F);
  EXPECT_FLOAT_EQ(line->B, 0.02F);
  // A zero impedance would make the admittance infinite: the reader's substitutes stand in.
  on(ObjBranch, FldImpedance, line, 0, 0);
  EXPECT_EQ(line->R, model::MinBranchR);
  EXPECT_EQ(line->X, model::SmallXValue);
  on(ObjBranch, FldRating, line, 90);
  EXPECT_FLOAT_EQ(line->Rating1, 0.9F);

  on(ObjTransformer, FldVoltLimits, tap, 0.97F, 1.03F);
  EXPECT_FLOAT_EQ(tap->Control->BandLow, 0.97F);
  EXPECT_FLOAT_EQ(tap->Control->BandHigh, 1.03F);
  on(ObjTransformer, FldAVR, tap, 0);
  EXPECT_EQ(tap->Control->ControlOn, 0);
  // A ratio asked beyond the device's range stops at its limit.
  on(ObjBranch, FldRatio, tap, 1.5F);
  EXPECT_FLOAT_EQ(tap->TapRatio, 1.1F);

  // A transformer command for a branch without a control has nothing to act on.
  f.Sink.Log.clear();
  on(ObjTransformer, FldVoltLimits, line, 0.9F, 1.1F);
  EXPECT_TRUE(Logged(f.Sink, "refused: the branch has no transformer control"));
}

TEST(ExecuteEvent, MissingElementsAreRefusedNotAppliedToElementZero) {
  TCaseFixture f("exec-missing");
  TRecorder recorder;
  std::vector<std::string> recorded;
  recorder.Listener = [&](const std::string& line) { recorded.push_back(line); };
  f.Context.Recorder = &recorder;
  const std::uint8_t cases[][2] = {
      {ObjGen, FldMW},   {ObjLoad, FldMW},     {ObjCap, FldOpen},        {ObjBus, FldMW},
      {ObjArea, FldAGC}, {ObjBranch, FldOpen}, {ObjTransformer, FldAVR},
  };
  for (const auto& c : cases) {
    f.Sink.Log.clear();
    EXPECT_TRUE(ExecuteEvent(*Simple(c[0], c[1], 0, 50), f.Context));
    EXPECT_TRUE(Logged(f.Sink, "refused")) << int(c[0]);
  }
  auto transaction = std::make_unique<TTransEvent>(ObjTransaction, FldMWFirm, At0800);
  transaction->Index = 1;
  transaction->Seller = 0;
  ExecuteEvent(*transaction, f.Context);
  EXPECT_TRUE(f.Context.Transactions.Empty());
  EXPECT_TRUE(recorded.empty());
}

TEST(ExecuteEvent, TransactionsAreBoughtAndCancelled) {
  TCaseFixture f("exec-transaction");
  auto make = [](std::uint8_t field) {
    auto e = std::make_unique<TTransEvent>(ObjTransaction, field, At0800);
    e->Index = 2;
    e->Seller = 1;
    e->EndTime = 10 * 3600;
    e->Value1 = 0.5F;
    e->Value2 = 3000;
    return e;
  };
  ExecuteEvent(*make(FldMWFirm), f.Context);
  ASSERT_FALSE(f.Context.Transactions.Empty());
  const TMWTransaction& t = *f.Context.Transactions.Head();
  EXPECT_EQ(t.Buyer, 2);
  EXPECT_EQ(t.Seller, 1);
  EXPECT_EQ(t.StartTime, At0800);
  EXPECT_EQ(t.EndTime, 10 * 3600);
  f.Context.State.Time = 9 * 3600;
  ExecuteEvent(*make(FldCancel), f.Context);
  EXPECT_EQ(f.Context.Transactions.Head()->EndTime, 9 * 3600);
}

TEST(ExecuteEvent, SimulationSettings) {
  TCaseFixture f("exec-simulation");
  TFakeHost host;
  f.Context.Host = &host;
  f.Context.WallClock = [] { return 1000.0; };
  auto& settings = f.Context.Settings;

  ExecuteEvent(*Simple(ObjSimulation, FldPause, 0, 30), f.Context);
  EXPECT_EQ(host.Calls.back(), "pause");
  EXPECT_EQ(f.Context.State.ResumeTime, 1030.0);
  ExecuteEvent(*Simple(ObjSimulation, FldContinue, 0), f.Context);
  EXPECT_EQ(host.Calls.back(), "continue");

  ExecuteEvent(*Simple(ObjSimulation, FldSpeed, 0, 120), f.Context);
  EXPECT_EQ(settings.SimTimeSpeedup, 120);
  ExecuteEvent(*Simple(ObjSimulation, FldUnexpectedEvents, 0, 4.6F), f.Context);
  EXPECT_EQ(f.Context.UnexpectedEventsLevel, 5);
  ExecuteEvent(*Simple(ObjSimulation, FldEnforceGenRampLimits, 0, 1), f.Context);
  EXPECT_TRUE(settings.EnforceGenMWRampLimits);

  // Detail 0 = minimal .. 2 = complete; the display mode keeps the voltage unit.
  settings.VoltageInPU = true;
  ExecuteEvent(*Simple(ObjSimulation, FldOnelineDetail, 0, 0), f.Context);
  EXPECT_EQ(settings.DisplayMode, 10 + 2 * 2 + 1);
  ExecuteEvent(*Simple(ObjSimulation, FldVoltKV, 0), f.Context);
  EXPECT_EQ(settings.DisplayMode, 10 + 2 * 2);
  ExecuteEvent(*Simple(ObjSimulation, FldOnelineDetail, 0, 2), f.Context);
  EXPECT_EQ(settings.DisplayMode, 10);
  EXPECT_EQ(host.Calls.back(), "mode 10");

  TAnnotationPair pair = MakeAnnotation(At0800, 1, 14, 10, 10, "Look at bus 5");
  ExecuteEvent(*pair.Show, f.Context);
  pair.Show.reset();  // the annotation event is released once shown
  ExecuteEvent(*pair.End, f.Context);
  EXPECT_EQ(host.Calls[host.Calls.size() - 2], "annotate Look at bus 5");
  EXPECT_EQ(host.Calls.back(), "close annotation 7");
}

TEST(ExecuteEvent, WindowCommandsGoThroughTheHost) {
  TCaseFixture f("exec-windows");
  TFakeHost host;
  f.Context.Host = &host;

  auto ace = Window(FldOpen, "ACE", "1");
  ExecuteEvent(*ace, f.Context);
  EXPECT_EQ(host.Calls.back(), "open ACE 1");
  EXPECT_EQ(ace->Index, 1);
  EXPECT_EQ(ace->Width, 33);  // the placement the window took is written back
  ExecuteEvent(*Window(FldOpen, "ACE", "1"), f.Context);
  EXPECT_EQ(host.Calls.back(), "front ACE");
  ExecuteEvent(*Window(FldMove, "ACE", "1"), f.Context);
  EXPECT_EQ(host.Calls.back(), "move ACE 5 6");
  ExecuteEvent(*Window(FldResize, "ACE", "1"), f.Context);
  EXPECT_EQ(host.Calls.back(), "resize ACE 40 30");
  auto scale = Window(FldYAxisScale, "ACE", "1");
  scale->X = -50;
  scale->Y = 50;
  scale->Width = 4;
  ExecuteEvent(*scale, f.Context);
  EXPECT_EQ(host.Calls.back(), "y -50 50 4");
  ExecuteEvent(*Window(FldMinimize, "ACE", "1"), f.Context);
  EXPECT_EQ(host.Calls.back(), "minimise ACE");
  ExecuteEvent(*Window(FldClose, "ACE", "1"), f.Context);
  EXPECT_EQ(host.Calls.back(), "close ACE");
  EXPECT_TRUE(host.Windows.empty());

  const std::size_t calls = host.Calls.size();
  f.Sink.Log.clear();
  ExecuteEvent(*Window(FldMove, "ACE", "1"), f.Context);      // closed: nothing to move
  ExecuteEvent(*Window(FldOpen, "LOADGEN", "9"), f.Context);  // no area 9
  ExecuteEvent(*Window(FldOpen, "LOADGEN", "0"), f.Context);
  ExecuteEvent(*Window(FldOpen, "CLOCKWORK", "1"), f.Context);
  EXPECT_EQ(host.Calls.size(), calls);
  EXPECT_EQ(f.Sink.Log.size(), 4u);

  ExecuteEvent(*Window(FldOpen, "AREA", "1"), f.Context);
  ASSERT_FALSE(f.Sink.Boxes.empty());
  EXPECT_EQ(f.Sink.Boxes.back().Text, AreaDisplayMissingText);
}

TEST(ExecuteEvent, OnelineFilesFromScriptsStayInTheCaseFolder) {
  TCaseFixture f("exec-oneline");
  TFakeHost host;
  f.Context.Host = &host;
  test::WriteText(f.Folder / "Lesson.OMD", "");

  ExecuteEvent(*Window(FldOpen, "ONELINE", "lesson"), f.Context);
  EXPECT_EQ(host.Calls.back(), "open ONELINE " + (f.Folder / "Lesson.OMD").string());

  // Names that leave the folder, and a display that is not there.
  for (const char* name : {"../elsewhere.omd", "/etc/hosts", "sub/../../x.omd", "missing"}) {
    host.Calls.clear();
    f.Sink.Log.clear();
    ExecuteEvent(*Window(FldOpen, "ONELINE", name), f.Context);
    EXPECT_TRUE(host.Calls.empty()) << name;
    EXPECT_TRUE(Logged(f.Sink, "refused")) << name;
  }

  // The user's own choice in the open dialog may lie anywhere; a recording keeps only its name.
  TRecorder recorder;
  std::string line;
  recorder.Listener = [&](const std::string& l) { line = l; };
  f.Context.Recorder = &recorder;
  const std::string elsewhere = (f.Folder.parent_path() / "Other.omd").string();
  test::WriteText(elsewhere, "");
  ExecuteEvent(*Window(FldOpen, "ONELINE", elsewhere, /*fromScript=*/false), f.Context);
  EXPECT_EQ(host.Calls.back(), "open ONELINE " + elsewhere);
  EXPECT_EQ(line, "  0  08:00:00 WINDOW ONELINE Other.omd OPEN    5.0    6.0   33.0   30.0");
}

// A oneline window is named after its display file without the folder, in capitals; the
// commands after its opening find it by the name the script gives, whatever its case or extension.
TEST(ExecuteEvent, OnelineWindowIsFoundByItsDisplayName) {
  TCaseFixture f("exec-oneline-found");
  TLogHost host(f.Context);
  f.Context.Host = &host;
  test::WriteText(f.Folder / "Lesson.omd", "");

  struct Row {
    std::uint8_t field;
    const char* name;
    const char* logged;
  };
  const Row rows[] = {
      {FldOpen, "Lesson", "window ONELINE_LESSON_OMD opened at 5.0 6.0 size 40.0 30.0"},
      {FldOpen, "lesson.omd", "window ONELINE_LESSON_OMD to front"},
      {FldMove, "LESSON", "window ONELINE_LESSON_OMD moved to 5.0 6.0"},
      {FldMinimize, "Lesson.omd", "window ONELINE_LESSON_OMD minimised"},
      {FldClose, "Lesson", "window ONELINE_LESSON_OMD closed"},
  };
  for (const Row& row : rows) {
    f.Sink.Log.clear();
    ExecuteEvent(*Window(row.field, "ONELINE", row.name), f.Context);
    ASSERT_EQ(f.Sink.Log.size(), 1u) << row.name;
    EXPECT_EQ(f.Sink.Log.front(), row.logged) << row.name;
  }
  EXPECT_EQ(host.FindWindow("ONELINE", "LESSON.OMD"), nullptr);
}

// The area display comes only from the case file's layout block: a command cannot make one, so
// without it the user is told, whatever the host.
TEST(ExecuteEvent, AreaDisplayOpensOnlyWhenTheCaseHasOne) {
  struct Row {
    const char* name;
    std::string caseText;
    bool opened;
  };
  const Row rows[] = {
      {"no layout block", test::TwoAreaCase, false},
      {"with a layout block",
       std::string(test::TwoAreaCase) +
           "OPTIONS\nAREAFORMBEGIN = 1 1\nAREA = 1 20 70 0 0 0\nAREA = 2 50 30 0 0 0\n"
           "AREAFORMEND\n",
       true},
  };
  for (const Row& row : rows) {
    TCaseFixture f("exec-area-display", {}, row.caseText);
    TLogHost host(f.Context);
    f.Context.Host = &host;
    ASSERT_EQ(f.System().AreaDisplay != nullptr, row.opened) << row.name;
    f.Sink.Boxes.clear();
    ExecuteEvent(*Window(FldOpen, "AREA", "0"), f.Context);
    EXPECT_EQ(host.FindWindow("AREA", "0") != nullptr, row.opened) << row.name;
    if (row.opened) {
      EXPECT_TRUE(f.Sink.Boxes.empty()) << row.name;
    } else {
      ASSERT_EQ(f.Sink.Boxes.size(), 1u) << row.name;
      EXPECT_EQ(f.Sink.Boxes.front().Text, AreaDisplayMissingText);
    }
  }
}

TEST(ExecuteNow, RefreshesAndKeepsOutputRequests) {
  TCaseFixture f("exec-now");
  TFakeHost host;
  f.Context.Host = &host;
  const int gen2 = f.System().FindGenAtBus(f.System().FindBus(2), '1');
  ExecuteNow(Simple(ObjGen, FldOpen, gen2), f.Context, true);
  EXPECT_FALSE(f.System().Gen(gen2).InService);
  EXPECT_EQ(host.Calls.back(), "refresh animated");
  ExecuteNow(Simple(ObjWrBus, FldVoltPU, 1), f.Context, false);
  ASSERT_NE(FindScriptList(f.System()), nullptr);
  EXPECT_EQ(FindScriptList(f.System())->Count(), 1u);
}

}  // namespace
}  // namespace ohmora::engine
