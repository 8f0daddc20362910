// The demo display on the demo case: every symbol finds its element, and the user's presses
// become the script events they should (recorded like any executed event), or change the model
// the way value fields do.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "display/byte_stream.h"
#include "engine/event.h"
#include "engine/recorder.h"
#include "model/ltc.h"
#include "oneline/branches.h"
#include "oneline/fields.h"
#include "oneline/layout.h"
#include "oneline/symbols.h"
#include "oneline_fixture.h"

namespace ohmora::oneline {
namespace {

using display::TMouseButton;
using test::TDemoCase;
using test::TWindowFixture;

struct TDemoOneline {
  TDemoOneline() : Window(&Demo.Context) {
    Recorder.Listener = [this](const std::string& line) { Recorded.push_back(line); };
    Demo.Context.Recorder = &Recorder;
    const TDisplayReadResult r = Window.Window.ReadDisplay(Demo.DisplayPath());
    EXPECT_TRUE(r.Found);
    EXPECT_TRUE(r.Error.empty()) << r.Error;
  }

  template <class T, class P>
  T* Find(P pred) {
    for (auto& obj : Window.Window.Objects)
      if (auto* t = dynamic_cast<T*>(&obj); t && pred(*t)) return t;
    return nullptr;
  }
  TCapObject* Cap(int bus) { return Find<TCapObject>([&](auto& o) { return o.Number == bus; }); }
  TLoadObject* Load(int bus) { return Find<TLoadObject>([&](auto& o) { return o.Number == bus; }); }
  TGenObject* Gen(int bus) { return Find<TGenObject>([&](auto& o) { return o.Number == bus; }); }
  TCBObject* Breaker(int from, int to) {
    return Find<TCBObject>([&](auto& o) { return o.FromBus == from && o.ToBus == to; });
  }

  // A press and release at a world point.
  void Press(TMouseButton button, Single x, Single y) {
    const int px = Window.PX(x), py = Window.PY(y);
    Window.Host.Cursor = {px, py};
    Window.Window.MouseDown(button, 0, px, py);
    Window.Window.MouseUp(button, 0, px, py);
  }
  model::PowerSystem& Case() { return *Demo.Context.System; }
  int BusIndex(int number) { return Case().FindBus(number); }

  TDemoCase Demo;
  TWindowFixture Window;
  engine::TRecorder Recorder;
  std::vector<std::string> Recorded;
};

TEST(DemoOneline, EverySymbolFindsItsElement) {
  TDemoOneline d;
  int symbols = 0, lines = 0, fields = 0, settings = 0;
  for (auto& obj : d.Window.Window.Objects) {
    EXPECT_EQ(obj.PokeMode, d.Demo.Context.Settings.DisplayMode);
    if (auto* line = dynamic_cast<TMultiLineObject*>(&obj)) {
      ++lines;
      EXPECT_NE(line->Branch, nullptr) << line->FromBus << "-" << line->ToBus;
      // Every line starts on one of its own buses, so its dots can run.
      EXPECT_GT(line->StartBusIndex, 0) << line->FromBus << "-" << line->ToBus;
    } else if (auto* branch = dynamic_cast<TBranchObject*>(&obj)) {
      EXPECT_NE(branch->Branch, nullptr) << branch->FromBus << "-" << branch->ToBus;
    } else if (auto* symbol = dynamic_cast<TBasicPwrflowObject*>(&obj)) {
      ++symbols;
      EXPECT_GT(symbol->LinkRef, 0) << symbol->Number;
    } else if (auto* flow = dynamic_cast<TLineAnaObject*>(&obj)) {
      ++fields;
      EXPECT_NE(flow->Branch, nullptr) << flow->FromBus << "-" << flow->ToBus;
    } else if (auto* field = dynamic_cast<TBusAnaObject*>(&obj)) {
      ++fields;
      EXPECT_GT(field->LinkRef, 0) << field->Number;
    } else if (dynamic_cast<TOneLineDisplayInfo*>(&obj)) {
      ++settings;
    }
  }
  EXPECT_EQ(settings, 1);
  // 15 buses, 6 generators, 9 loads, 4 capacitors; 23 branches, transformers in two halves.
  EXPECT_EQ(symbols, 15 + 6 + 9 + 4);
  EXPECT_EQ(lines, 23 + 7);
  EXPECT_GT(fields, 30);
}

TEST(DemoOneline, SwitchPressesBecomeScriptEventsWithANewSolution) {
  TDemoOneline d;
  auto& ps = d.Case();
  TCapObject& cap = *d.Cap(5);
  TLoadObject& load = *d.Load(3);
  TGenObject& gen = *d.Gen(2);
  TGenObject& slackGen = *d.Gen(1);
  TCBObject& breaker = *d.Breaker(1, 2);
  model::BusRec& bus5 = ps.Bus(d.BusIndex(5));
  model::BusRec& bus3 = ps.Bus(d.BusIndex(3));
  model::GenRec& gen2 = ps.Gen(gen.LinkRef);
  model::TTRLine& line12 = *breaker.Branch;
  // Draw once so that every switch box has its place for the present window.
  d.Window.Window.UpdateDisplay(0);

  struct Case {
    const char* Name;
    TMouseButton Button;
    Single X, Y;
    std::function<void()> Before;
    const char* Event;  // the recorded line ends with this; null: nothing happens
    std::function<bool()> After;
  };
  const auto nothing = [] {};
  const Case cases[] = {
      {"left on a closed capacitor", TMouseButton::Left, cap.BoxX, cap.BoxY, nothing, nullptr,
       [&] { return bus5.CapacitorOn; }},
      {"right beside a capacitor's box", TMouseButton::Right, cap.X, cap.Y - 0.5F * cap.Size,
       nothing, nullptr, [&] { return bus5.CapacitorOn; }},
      {"right on a capacitor's box", TMouseButton::Right, cap.BoxX, cap.BoxY, nothing,
       "CAP      5 OPEN", [&] { return !bus5.CapacitorOn; }},
      {"left on the open capacitor's box", TMouseButton::Left, cap.BoxX, cap.BoxY, nothing,
       "CAP      5 CLOSE", [&] { return bus5.CapacitorOn; }},
      // Elsewhere on the load the right button is its context menu's (the desktop's).
      {"right on a load beside its box", TMouseButton::Right, load.X, load.Y - 0.9F * load.Size,
       nothing, nullptr, [&] { return bus3.LoadConnected; }},
      {"right on a load's box", TMouseButton::Right, load.BoxX, load.BoxY, nothing,
       "LOAD      3 OPEN", [&] { return !bus3.LoadConnected; }},
      {"left anywhere on a load", TMouseButton::Left, load.X, load.Y - 0.9F * load.Size, nothing,
       "LOAD      3 CLOSE", [&] { return bus3.LoadConnected; }},
      {"right on a generator's box", TMouseButton::Right, gen.BoxX, gen.BoxY, nothing,
       "GEN      2 1 OPEN", [&] { return !gen2.InService; }},
      {"left on its machine", TMouseButton::Left, gen.X, gen.Y + 4 * gen.MachineRadiusY, nothing,
       nullptr, [&] { return !gen2.InService; }},
      {"left on a generator's box", TMouseButton::Left, gen.BoxX, gen.BoxY, nothing,
       "GEN      2 1 CLOSE", [&] { return gen2.InService; }},
      // The slack machine has no switch box to press.
      {"right where a slack generator's box would be", TMouseButton::Right, slackGen.X,
       slackGen.Y + 0.18F * slackGen.Size, nothing, nullptr, [] { return true; }},
      {"right on a breaker", TMouseButton::Right, breaker.X, breaker.Y, nothing,
       "BRANCH      1      2   1 OPEN", [&] { return !line12.InService; }},
      {"left on a breaker still locked out", TMouseButton::Left, breaker.X, breaker.Y,
       [&] { line12.OutageEndTime = 30000; }, nullptr, [&] { return !line12.InService; }},
      {"left on a breaker free to close", TMouseButton::Left, breaker.X, breaker.Y,
       [&] { line12.OutageEndTime = -1; }, "BRANCH      1      2   1 CLOSE",
       [&] { return line12.InService; }},
  };
  for (const Case& c : cases) {
    c.Before();
    d.Recorded.clear();
    const int refreshes = d.Demo.Host.Refreshes;
    d.Press(c.Button, c.X, c.Y);
    if (c.Event) {
      ASSERT_EQ(d.Recorded.size(), 1u) << c.Name;
      // The recorder's own layout; a field without values may leave a blank at the end.
      std::string line = d.Recorded[0];
      while (!line.empty() && line.back() == ' ') line.pop_back();
      ASSERT_GE(line.size(), std::string(c.Event).size()) << c.Name;
      EXPECT_EQ(line.substr(line.size() - std::string(c.Event).size()), c.Event) << c.Name << ": " << line;
      EXPECT_EQ(d.Demo.Host.Refreshes, refreshes + 1) << c.Name;
    } else {
      EXPECT_TRUE(d.Recorded.empty()) << c.Name << ": " << (d.Recorded.empty() ? "" : d.Recorded[0]);
      EXPECT_EQ(d.Demo.Host.Refreshes, refreshes) << c.Name;
    }
    EXPECT_TRUE(c.After()) << c.Name;
  }
}

TEST(DemoOneline, BusFieldsStepTheirQuantityAndRepeatFiveFoldWhileHeld) {
  TDemoOneline d;
  auto& ps = d.Case();
  TBusAnaObject& loadField = *d.Find<TBusAnaObject>(
      [](auto& f) { return f.Number == 3 && f.ValueKind == FieldLoadMW; });
  TBusAnaObject& genField = *d.Find<TBusAnaObject>(
      [](auto& f) { return f.Number == 2 && f.ValueKind == FieldGenMW; });
  d.Window.Window.UpdateDisplay(0);  // the fields' boxes follow their text
  model::BusRec& bus3 = ps.Bus(d.BusIndex(3));
  const Single before = bus3.SchedLoadP;
  auto centre = [](TBusAnaObject& f) {
    return std::pair{(f.Extent.X1 + f.Extent.X2) / 2, (f.Extent.Y1 + f.Extent.Y2) / 2};
  };

  // A left press adds a step (0.05 pu, 5 MW) to the scheduled load; nothing is solved.
  auto [lx, ly] = centre(loadField);
  const int px = d.Window.PX(lx), py = d.Window.PY(ly);
  d.Window.Host.Cursor = {px, py};
  d.Window.Window.MouseDown(TMouseButton::Left, 0, px, py);
  EXPECT_FLOAT_EQ(bus3.SchedLoadP, before + 0.05F);
  EXPECT_TRUE(d.Window.Host.Captured);
  // Held beyond the hold delay, every display refresh adds five steps.
  d.Window.Host.Now += 1.0L;
  d.Window.Window.UpdateDisplay(0);
  EXPECT_FLOAT_EQ(bus3.SchedLoadP, before + 0.05F + 0.25F);
  d.Window.Window.UpdateDisplay(0);
  EXPECT_FLOAT_EQ(bus3.SchedLoadP, before + 0.05F + 0.5F);
  d.Window.Window.MouseUp(TMouseButton::Left, 0, px, py);
  EXPECT_FALSE(d.Window.Host.Captured);
  d.Window.Window.UpdateDisplay(0);
  EXPECT_FLOAT_EQ(bus3.SchedLoadP, before + 0.55F);
  d.Press(TMouseButton::Right, lx, ly);
  EXPECT_FLOAT_EQ(bus3.SchedLoadP, before + 0.5F);
  EXPECT_EQ(d.Demo.Host.Refreshes, 0);
  // Each change is the load command it executes, so that a recording of the session replays it.
  const std::vector<std::string> loadLines = {
      "  0  08:00:00 LOAD      3 MWDELTA    5.00", "  0  08:00:00 LOAD      3 MWDELTA   25.00",
      "  0  08:00:00 LOAD      3 MWDELTA   25.00", "  0  08:00:00 LOAD      3 MWDELTA   -5.00"};
  EXPECT_EQ(d.Recorded, loadLines);
  d.Recorded.clear();

  // A generator's field queues a "GEN" "MWDELTA" event of 5 MW at the present time instead.
  auto& list = engine::ScriptList(ps);
  std::set<const engine::TEvent*> earlier;
  for (auto& e : list) earlier.insert(e.get());
  auto [gx, gy] = centre(genField);
  d.Press(TMouseButton::Left, gx, gy);
  ASSERT_EQ(list.Count(), earlier.size() + 1);
  const engine::TEvent* found = nullptr;
  for (auto& e : list)
    if (!earlier.count(e.get())) found = e.get();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Object, engine::ObjGen);
  EXPECT_EQ(found->Field, engine::FldMWDelta);
  EXPECT_EQ(found->Index, genField.LinkRef);
  EXPECT_FLOAT_EQ(found->Value1, 5.0F);
  EXPECT_EQ(found->Time, d.Demo.Context.State.Time);
  EXPECT_TRUE(d.Recorded.empty());  // queued, not executed
}

TEST(DemoOneline, TransformerFieldsStepTheDeviceAsItsControlAllows) {
  TDemoOneline d;
  TPwrflowOneline& w = d.Window.Window;
  // The tap changer 14-15 and the phase shifter 2-6, both under automatic control.
  auto& tapRatio = w.Add<TTransAnaObject>(10, 10, &w, "", 14, 15, 1, 6, 3, 0);
  auto& tapPosition = *d.Find<TTransAnaObject>([](auto& f) { return f.ValueKind == 2; });
  auto& phase = *d.Find<TTransAnaObject>([](auto& f) { return f.ValueKind == 1; });
  tapRatio.Link();
  tapRatio.PokeMode = 13;
  ASSERT_NE(tapRatio.Branch, nullptr);
  model::TTRLine& xf = *tapRatio.Branch;
  model::TTRLine& shifter = *phase.Branch;
  ASSERT_NE(xf.Control, nullptr);
  ASSERT_NE(shifter.Control, nullptr);
  ASSERT_TRUE(xf.Control->ControlOn);
  ASSERT_TRUE(shifter.Control->ControlOn);
  const Single step = static_cast<Single>(xf.Control->Step);
  const Single tap0 = xf.TapRatio, phase0 = shifter.PhaseShift;

  // A tap-ratio field moves the tap even under control; the position field does not.
  tapRatio.LeftDown(TMouseButton::Left, 0, 0, 0);
  EXPECT_NEAR(xf.TapRatio, tap0 + step, 1e-6);
  tapPosition.RightDown(TMouseButton::Right, 0, 0, 0);
  EXPECT_NEAR(xf.TapRatio, tap0 + step, 1e-6);
  // A phase field does nothing while the shifter's control is on ...
  phase.LeftDown(TMouseButton::Left, 0, 0, 0);
  EXPECT_EQ(shifter.PhaseShift, phase0);
  // ... and steps the angle once it is off; a hold repeats single steps.
  shifter.Control->ControlOn = 0;
  phase.LeftDown(TMouseButton::Left, 0, 0, 0);
  phase.LeftHold(0, 0);
  EXPECT_NEAR(shifter.PhaseShift, phase0 + 2 * shifter.Control->Step, 1e-5);
  xf.Control->ControlOn = 0;
  tapPosition.RightDown(TMouseButton::Right, 0, 0, 0);
  EXPECT_NEAR(xf.TapRatio, tap0, 1e-6);

  // Every move is recorded as the branch command it executed.
  ASSERT_EQ(d.Recorded.size(), 4u);
  EXPECT_EQ(d.Recorded[0].substr(14), "BRANCH     14     15   1 RATIO  1.00625");
  EXPECT_NE(d.Recorded[1].find("BRANCH      2      6   1 PHASE"), std::string::npos);
  EXPECT_EQ(d.Recorded[3].substr(14), "BRANCH     14     15   1 RATIO  1.00000");

  // In edit mode a hold is the movable object's press: it starts a drag, the device stays.
  phase.PokeMode = 1;
  const Single phase1 = shifter.PhaseShift;
  phase.LeftHold(0, 0);
  EXPECT_EQ(phase.PokeMode, 2);
  EXPECT_EQ(shifter.PhaseShift, phase1);
}

class DisplayLinks : public ::testing::Test {
 protected:
  // A folder per test: ctest runs the tests of one fixture side by side.
  std::filesystem::path Dir =
      ohmora::test::BinaryDir() / "oneline_links" /
      ::testing::UnitTest::GetInstance()->current_test_info()->name();
  void SetUp() override {
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir / "displays");
    std::filesystem::create_directories(Dir / "case");
  }
  void Touch(const std::filesystem::path& p) { std::ofstream(p, std::ios::binary).put('\0'); }
};

TEST_F(DisplayLinks, ABareNameIsLookedForBesideTheDisplayThenBesideTheCase) {
  const std::string displays = (Dir / "displays").string(), cases = (Dir / "case").string();
  Touch(Dir / "displays" / "EAST.OMD");
  Touch(Dir / "displays" / "BOTH.omd");
  Touch(Dir / "case" / "BOTH.omd");
  Touch(Dir / "case" / "WEST.omd");
  struct Case {
    std::string Name;
    std::string Expected;
  };
  const Case cases_[] = {
      {"EAST", (Dir / "displays" / "EAST.OMD").string()},  // extension added, its case ignored
      {"east.omd", ""},                                    // only extensions ignore case
      {"BOTH.omd", (Dir / "displays" / "BOTH.omd").string()},
      {"WEST", (Dir / "case" / "WEST.omd").string()},
      {"C:\\OLD\\PLACE\\WEST.OMD", (Dir / "case" / "WEST.omd").string()},
      {(Dir / "case" / "BOTH.omd").string(), (Dir / "case" / "BOTH.omd").string()},
      {"NOWHERE", ""},
      {"", ""},
  };
  for (const Case& c : cases_)
    EXPECT_EQ(ResolveDisplayFile(c.Name, displays, cases), c.Expected) << c.Name;
}

TEST_F(DisplayLinks, ADoubleClickOpensTheLinkedDisplayInRunModeAndEditsItInEditMode) {
  TDemoCase demo;
  // A display in its own folder, away from the case and from the working directory, linking to
  // a display beside it.
  TWindowFixture maker;
  maker.Window.Add<TOnelinePokeObject>(10, 90, &maker.Window, "To the east", "EAST", true, 0);
  display::TByteWriter out;
  maker.Window.StoreAll(out);
  out.SaveToFile((Dir / "displays" / "MAIN.omd").string());
  Touch(Dir / "displays" / "EAST.omd");

  TWindowFixture f(&demo.Context);
  ASSERT_TRUE(f.Window.ReadDisplay((Dir / "displays" / "MAIN.omd").string()).Error.empty());
  auto& link = dynamic_cast<TOnelinePokeObject&>(*f.Window.Objects.Head()->Obj);
  link.PokeMode = 10;
  link.DblClick(0, 0);
  ASSERT_EQ(demo.Host.Opened.size(), 1u);
  EXPECT_EQ(demo.Host.Opened[0],
            "ONELINE " + std::filesystem::absolute(Dir / "displays" / "EAST.omd").string());

  link.PokeMode = 1;
  f.Host.InputAnswer = "Eastwards";
  link.DblClick(0, 0);
  EXPECT_EQ(demo.Host.Opened.size(), 1u);
  EXPECT_EQ(f.Host.LastCaption, "Text Object Dialog");
  EXPECT_EQ(link.Text, "Eastwards");
}

}  // namespace
}  // namespace ohmora::oneline

namespace ohmora::oneline {
namespace {

TEST(OnelineOpening, FormTakesItsKeyCloseActionAndDisplayModeFromTheCase) {
  test::TDemoCase demo;
  const std::string withoutExtension = (ohmora::test::SourceDir() / "cases/demo/DEMO").string();
  struct Case {
    std::string File;
    bool Main;
    bool Found;
    int CloseAction;
  };
  const Case cases[] = {
      {withoutExtension, true, true, 3},  // ".omd" added; the main oneline only minimises
      {demo.DisplayPath(), false, true, 2},
      {withoutExtension + "_MISSING", false, false, 2},
  };
  for (const Case& c : cases) {
    display::TRecordingHost host(1600, 1000);
    TOnelineForm form(host, &demo.Context);
    const TDisplayReadResult r = PrepareOnelineForm(form, c.File, "Simulation Oneline for DEMO", c.Main);
    EXPECT_EQ(r.Found, c.Found) << c.File;
    EXPECT_EQ(form.CloseAction, c.CloseAction) << c.File;
    EXPECT_EQ(form.CloseFrees(), !c.Main) << c.File;
    if (!c.Found) continue;
    EXPECT_EQ(form.WindowKey, "ONELINE_DEMO_OMD");
    EXPECT_EQ(form.Caption, "Simulation Oneline for DEMO");
    EXPECT_EQ(form.FontFace, "Courier New");
    ASSERT_GT(form.Objects.Count(), 0);
    for (auto& obj : form.Objects) EXPECT_EQ(obj.PokeMode, demo.Context.Settings.DisplayMode);
  }
  EXPECT_TRUE(IsMainOneline("/somewhere/DEMO.OMD", "DEMO.omd"));
  EXPECT_FALSE(IsMainOneline("/somewhere/OTHER.omd", "DEMO.omd"));
}

}  // namespace
}  // namespace ohmora::oneline
