// The element dialogs, opened as a user opens them: a double click on the demo's oneline (and
// the generator menu's item), boxes typed into, OK or Cancel pressed. What they did is read back
// from the events the executor recorded and from the model.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <map>

#include "demo_desk.h"
#include "model/ltc.h"
#include "solution/solution.h"
#include "util/format.h"

namespace ohmora::windows::test {
namespace {

using Edits = std::vector<std::pair<const char*, std::string>>;

// The words of the first command with this field keyword, or empty.
std::vector<std::string> CommandWith(const std::vector<std::string>& commands,
                                     const std::string& field) {
  for (const std::string& c : commands) {
    std::istringstream in(c);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    for (std::size_t i = 0; i < words.size(); ++i)
      if (words[i] == field) return std::vector<std::string>(words.begin() + i, words.end());
  }
  return {};
}
// The field keywords of the commands, in order.
std::vector<std::string> Fields(const std::vector<std::string>& commands) {
  static const std::vector<std::string> known = {
      "SETVOLT", "MVRLIMITS", "MWLIMITS", "MW", "MVR", "COSTMODEL1", "MWRAMPLIMITS", "AGC",
      "AVR", "AWR", "IMPEDANCE", "SUSCEPTANCE", "RATING", "RATIO", "PHASE", "RATIOLIMITS",
      "VOLTLIMITS", "RATIOSTEP", "PHASELIMITS", "PHASESTEP", "MVRBASE", "MWBASE", "INERTIA",
      "DAMPING"};
  std::vector<std::string> out;
  for (const std::string& c : commands) {
    std::istringstream in(c);
    for (std::string w; in >> w;)
      if (std::find(known.begin(), known.end(), w) != known.end()) {
        out.push_back(w);
        break;
      }
  }
  return out;
}

// Gives each test a fresh demo desk and a driver for the windows it opens. A test queues its
// handlers first and double-clicks a symbol afterwards: a modal dialog runs its event loop inside
// the click, so the handler has to be waiting by then. After the click returns, the test looks at
// the recorded lines and the model.
class ElementDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name becomes part of the case folder's name, which keeps tests apart. The desk
    // comes before the driver because it creates the application that the driver's timer needs.
    Desk = std::make_unique<TDemoDesk>(
        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    DriverPtr = std::make_unique<TModalDriver>();
  }
  void TearDown() override {
    // The driver goes first, so its timer has stopped polling before the desk's windows are torn
    // down.
    DriverPtr.reset();
    Desk.reset();
  }

  oneline::TGenObject& GenSymbol(int busNumber) {
    auto* g = Desk->Find<oneline::TGenObject>([&](auto& s) { return s.Number == busNumber; });
    EXPECT_NE(g, nullptr) << "no generator symbol at bus " << busNumber;
    return *g;
  }
  template <class T>
  T& BranchSymbol(int from, int to) {
    // Either order of the two bus numbers matches, so a symbol drawn from 15 to 14 is found by
    // asking for 14 and 15.
    auto* b = Desk->Find<T>([&](T& s) {
      return (s.FromBus == from && s.ToBus == to) || (s.FromBus == to && s.ToBus == from);
    });
    EXPECT_NE(b, nullptr) << "no branch symbol " << from << "-" << to;
    return *b;
  }
  // A point on a line symbol: a quarter along its first segment, clear of the pie chart that
  // sits in a line's middle.
  QPoint OnLine(oneline::TMultiLineObject& line) {
    // Works in the oneline's world coordinates and lets At turn the result into pixels: ends at x
    // = 10 and x = 50 give x = 20.
    const auto v = line.Vertices();
    return Desk->At(v[0].first + 0.25F * (v[1].first - v[0].first),
                    v[0].second + 0.25F * (v[1].second - v[0].second));
  }

  // Opens the generator dialog through the generator menu and hands it to `act`.
  void OpenGenerator(int busNumber, const std::function<void(QWidget&)>& act) {
    oneline::TGenObject& g = GenSymbol(busNumber);
    // Two handlers are queued because two windows come up in turn: the menu takes the first, and
    // the dialog opened by its item takes the second.
    Driver().Expect([](QWidget& menu) { Choose(menu, GeneratorInformationItem); });
    Driver().Expect(act);
    Desk->DoubleClick(Desk->Oneline, Desk->CentreOf(g));
    // Done holds once both handlers have been handed out; it fails if the menu or the dialog never
    // came up.
    EXPECT_TRUE(Driver().Done());
  }

  std::unique_ptr<TDemoDesk> Desk;
  std::unique_ptr<TModalDriver> DriverPtr;
  TModalDriver& Driver() { return *DriverPtr; }
};

// OK sends what the user changed, in the dialog's order, and nothing else: swapped limits are
// put right, a limit changed alone goes with the other's present value, a cleared or
// non-numeric box sends nothing, a value retyped as it was is no change, the slack's AVR box is
// hidden.
TEST_F(ElementDialogs, GeneratorDialogSendsOnlyWhatWasChanged) {
  struct Row {
    const char* name;
    int bus;
    Edits edits;
    std::vector<const char*> toggled;  // check boxes clicked
    std::vector<std::string> fields;
  };
  const Row rows[] = {
      {"swapped Mvar limits", 6, {{"MinMvr", "50"}, {"MaxMvr", "-50"}}, {}, {"MVRLIMITS"}},
      {"one limit alone", 6, {{"MaxMW", "290"}}, {}, {"MWLIMITS"}},
      {"cleared cost box", 6, {{"EdC", ""}, {"MW", "150"}}, {}, {"MW"}},
      {"nan is not a number", 6, {{"MW", "nan"}, {"Mvar", "inf"}}, {}, {}},
      {"the same value retyped", 6, {{"MinMW", "80"}, {"Voltage", "1.03"}}, {}, {}},
      {"everything",
       6,
       {{"Voltage", "1.02"},
        {"MinMvr", "-60"},
        {"MinMW", "70"},
        {"MW", "140"},
        {"Mvar", "10"},
        {"EdB", "23"},
        {"RampRate", "9"},
        {"H", "4"},
        {"D", "1.5"}},
       {"AGC", "AVR"},
       {"SETVOLT", "MVRLIMITS", "MWLIMITS", "MW", "MVR", "COSTMODEL1", "MWRAMPLIMITS", "AGC",
        "AVR", "INERTIA", "DAMPING"}},
      {"slack generator", 1, {}, {"AGC"}, {"AGC"}},
  };
  for (const Row& row : rows) {
    Desk->Lines.clear();
    bool avrShown = false;
    OpenGenerator(row.bus, [&](QWidget& d) {
      for (const auto& [box, text] : row.edits) Type(d, box, text);
      for (const char* box : row.toggled) d.findChild<QCheckBox*>(box)->click();
      avrShown = d.findChild<QCheckBox*>("AVR")->isVisibleTo(&d);
      Press(d, "OK");
    });
    const auto commands = Desk->Commands();
    EXPECT_EQ(Fields(commands), row.fields) << row.name;
    EXPECT_EQ(avrShown, row.bus != 1) << row.name;
    EXPECT_TRUE(Driver().Unexpected.empty()) << row.name << ": " << Driver().Unexpected.front();
    if (std::string(row.name) == "one limit alone") {
      EXPECT_EQ(CommandWith(commands, "MWLIMITS"),
                (std::vector<std::string>{"MWLIMITS", "80.0", "290.0"}));
    }
    if (std::string(row.name) == "everything") {
      // The cost terms left alone go with their present values, d to the last digit it has.
      EXPECT_EQ(CommandWith(commands, "COSTMODEL1").at(2), "23.00");
    }
  }
  const int metro = Desk->S().FindGenAtBus(Desk->S().FindBus(6), '1');
  // The first row left the limits -50 .. 50 Mvar; the last METRO row made the minimum -60.
  EXPECT_FLOAT_EQ(Desk->S().Gen(metro).QMin, -0.6F);
  EXPECT_FLOAT_EQ(Desk->S().Gen(metro).QMax, 0.5F);
  EXPECT_GT(Desk->D.ModalScopes, 0);
  EXPECT_EQ(Desk->D.ModalDepth, 0);
}

// Every element dialog, OK pressed without an edit: no event, and the element's record as it
// was, to the last bit. Each box shows its value so that it reads back as the record holds it
// (CITYGEN's cubic cost term of 0.00002 $/MW^3h included, which four decimals would make 0).
TEST_F(ElementDialogs, OkWithoutAnEditSendsNothingAndChangesNothing) {
  model::PowerSystem& s = Desk->S();
  // Each element's quantities the dialogs show or set, as one text.
  auto busState = [&](int number) {
    const model::BusRec& b = s.Bus(s.FindBus(number));
    std::ostringstream out;
    out << std::hexfloat << b.SchedLoadP << ' ' << b.SchedLoadQ << ' ' << b.CapacitorB << ' '
        << b.CapacitorOn << ' ' << b.ShuntG;
    return out.str();
  };
  auto genState = [&](int number) {
    const model::GenRec& g = s.Gen(s.FindGenAtBus(s.FindBus(number), '1'));
    std::ostringstream out;
    out << std::hexfloat << g.PSetpoint << ' ' << g.Q << ' ' << g.VoltageSetpoint << ' ' << g.QMin
        << ' ' << g.QMax << ' ' << g.PMin << ' ' << g.PMax << ' ' << g.CostA << ' ' << g.CostB
        << ' ' << g.CostC << ' ' << g.CostD << ' ' << g.RampUp << ' ' << g.RampDown << ' ' << g.H
        << ' ' << g.InertiaTerm << ' ' << g.Damping << ' ' << g.OnAGC << ' ' << g.AVROn << ' '
        << g.InService;
    return out.str();
  };
  auto branchState = [&](const model::TTRLine* b) {
    std::ostringstream out;
    out << std::hexfloat << b->R << ' ' << b->X << ' ' << b->B << ' ' << b->Rating1 << ' '
        << b->TapRatio << ' ' << b->PhaseShift;
    if (const model::LTCRec* c = b->Control)
      out << ' ' << c->Minimum << ' ' << c->Maximum << ' ' << c->Step << ' ' << c->BandLow << ' '
          << c->BandHigh << ' ' << c->ControlOn;
    return out.str();
  };
  // An open capacitor: its box shows 0, which OK must not make its size.
  auto* openCap = Desk->Find<oneline::TCapObject>([](auto& c) { return c.Number == 5; });
  ASSERT_NE(openCap, nullptr);
  s.Bus(s.FindBus(5)).CapacitorOn = false;

  const int citygen = s.FindGenAtBus(s.FindBus(7), '1');
  ASSERT_GT(s.Gen(citygen).CostD, 0) << "the demo's CITYGEN has a cubic cost term";
  struct Row {
    std::string name;
    std::function<void()> open;
    std::function<std::string()> state;
  };
  auto openGen = [&](int bus) {
    return [&, bus] {
      Driver().Expect([](QWidget& menu) { Choose(menu, GeneratorInformationItem); });
      Driver().Expect([](QWidget& d) { Press(d, "OK"); });
      Desk->DoubleClick(Desk->Oneline, Desk->CentreOf(GenSymbol(bus)));
    };
  };
  auto openAt = [&](QPoint at) {
    return [&, at] {
      Driver().Expect([](QWidget& d) { Press(d, "OK"); });
      Desk->DoubleClick(Desk->Oneline, at);
    };
  };
  auto& line = BranchSymbol<oneline::TMultiLineObject>(3, 4);
  auto& shifter = BranchSymbol<oneline::TTransformerObject>(2, 6);
  auto& ltc = BranchSymbol<oneline::TTransformerObject>(14, 15);
  auto& plain = BranchSymbol<oneline::TTransformerObject>(1, 3);
  auto* load = Desk->Find<oneline::TLoadObject>([](auto& l) { return l.Number == 8; });
  auto* cap = Desk->Find<oneline::TCapObject>([](auto& c) { return c.Number == 8; });
  auto* bus = Desk->Find<oneline::TBusObject>([](auto& b) { return b.Number == 8; });
  ASSERT_TRUE(load && cap && bus);
  const std::vector<Row> rows = {
      {"generator METRO", openGen(6), [&] { return genState(6); }},
      {"generator CITYGEN", openGen(7), [&] { return genState(7); }},
      {"slack generator", openGen(1), [&] { return genState(1); }},
      {"load", openAt(Desk->CentreOf(*load)), [&] { return busState(8); }},
      {"capacitor", openAt(Desk->CentreOf(*cap)), [&] { return busState(8); }},
      {"open capacitor", openAt(Desk->CentreOf(*openCap)), [&] { return busState(5); }},
      {"bus", openAt(Desk->CentreOf(*bus)), [&] { return busState(8); }},
      {"line", openAt(OnLine(line)), [&] { return branchState(line.Branch); }},
      {"phase shifter", openAt(Desk->CentreOf(shifter)),
       [&] { return branchState(shifter.Branch); }},
      {"tap changer", openAt(Desk->CentreOf(ltc)), [&] { return branchState(ltc.Branch); }},
      {"transformer without control", openAt(Desk->CentreOf(plain)),
       [&] { return branchState(plain.Branch); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Desk->Lines.clear();
    const std::string before = row.state();
    row.open();
    EXPECT_TRUE(Driver().Done());
    EXPECT_TRUE(Desk->Lines.empty()) << Desk->Lines.front();
    EXPECT_EQ(row.state(), before);
  }
  EXPECT_EQ(Driver().Seen.size(), rows.size() + 3) << "each dialog came up (and three menus)";
  EXPECT_TRUE(Driver().Unexpected.empty()) << Driver().Unexpected.front();

  std::string d;
  OpenGenerator(7, [&](QWidget& dialog) {
    d = Text(dialog, "EdD");
    Press(dialog, "Cancel");
  });
  Single shown = 0;
  ASSERT_TRUE(util::StrToReal(d, shown)) << d;
  EXPECT_EQ(static_cast<Single>(shown * 1e6L), s.Gen(citygen).CostD) << d;
}

TEST_F(ElementDialogs, GeneratorDialogShowsTheRecordAndAppliesItsChanges) {
  model::PowerSystem& s = Desk->S();
  const int metro = s.FindGenAtBus(s.FindBus(6), '1');
  std::map<std::string, std::string> shown;
  OpenGenerator(6, [&](QWidget& d) {
    for (const char* box : {"MW", "Voltage", "MaxMW", "MinMW", "EdB", "EdC", "RampRate", "H"})
      shown[box] = Text(d, box);
    Type(d, "MinMvr", "50");
    Type(d, "MaxMvr", "-50");
    Type(d, "MW", "150");
    Type(d, "H", "4.5");
    Press(d, "OK");
  });
  EXPECT_EQ(shown["MaxMW"], "300.0");
  EXPECT_EQ(shown["MinMW"], "80.0");
  EXPECT_EQ(shown["EdB"], "22.0");
  EXPECT_EQ(shown["EdC"], "0.0100");
  EXPECT_EQ(shown["RampRate"], "8.0");
  EXPECT_EQ(shown["Voltage"], "1.0300");
  EXPECT_EQ(CommandWith(Desk->Commands(), "MVRLIMITS"),
            (std::vector<std::string>{"MVRLIMITS", "-50.0", "50.0"}));
  const model::GenRec& g = s.Gen(metro);
  EXPECT_FLOAT_EQ(g.QMin, -0.5F);
  EXPECT_FLOAT_EQ(g.QMax, 0.5F);
  EXPECT_FLOAT_EQ(g.H, 4.5F);
  EXPECT_FLOAT_EQ(g.InertiaTerm, 2 * 4.5F / 60);
  EXPECT_EQ(CommandWith(Desk->Commands(), "INERTIA"), (std::vector<std::string>{"INERTIA", "4.5"}));
}

// The outputs are the present solution's: shown to a tenth of a MW and Mvar like the dialog's
// other values, not with every digit a float holds, and left alone they are not applied.
TEST_F(ElementDialogs, GeneratorOutputsAreShownToATenth) {
  model::PowerSystem& s = Desk->S();
  const int metro = s.FindGenAtBus(s.FindBus(6), '1');
  s.Gen(metro).Q = 0.123456F;
  std::string mvar;
  OpenGenerator(6, [&](QWidget& d) {
    mvar = Text(d, "Mvar");
    Press(d, "OK");
  });
  EXPECT_EQ(mvar, "12.3");
  EXPECT_FLOAT_EQ(s.Gen(metro).Q, 0.123456F);
  EXPECT_TRUE(Desk->Lines.empty()) << Desk->Lines.front();
}

TEST_F(ElementDialogs, CancelSendsNothing) {
  OpenGenerator(6, [&](QWidget& d) {
    Type(d, "MW", "10");
    Press(d, "Cancel");
  });
  // Looks at the raw lines instead of Fields, so a command with an unlisted keyword would fail the
  // test as well.
  EXPECT_TRUE(Desk->Lines.empty());
}

// Values that read as numbers but make no sense: a message naming the box, the dialog stays up,
// nothing of it is applied.
TEST_F(ElementDialogs, NonsenseIsRefusedNamingTheBox) {
  struct Row {
    const char* name;
    std::function<void(const std::function<void(QWidget&)>&)> open;
    Edits edits;
    const char* caption;
  };
  auto line = [&](const std::function<void(QWidget&)>& act) {
    Driver().Expect(act);
    Desk->DoubleClick(Desk->Oneline, OnLine(BranchSymbol<oneline::TMultiLineObject>(3, 4)));
  };
  auto transformer = [&](int from, int to) {
    return [this, from, to](const std::function<void(QWidget&)>& act) {
      Driver().Expect(act);
      Desk->DoubleClick(Desk->Oneline,
                        Desk->CentreOf(BranchSymbol<oneline::TTransformerObject>(from, to)));
    };
  };
  auto gen = [&](const std::function<void(QWidget&)>& act) { OpenGenerator(6, act); };
  const Row rows[] = {
      {"negative rating", line, {{"MVA", "-5"}}, "MVA Rating"},
      {"zero impedance", line, {{"R", "0"}, {"X", "0"}}, "Reactance X (per unit)"},
      {"negative resistance", line, {{"R", "-0.01"}}, "Resistance R (per unit)"},
      {"tap ratio of 0", transformer(1, 3), {{"Taprat", "0"}}, "Off-nominal Turns Ratio"},
      {"tap step of 0", transformer(14, 15), {{"stepsize", "0"}}, "Tap Step Size"},
      {"voltage setpoint of 0", gen, {{"Voltage", "0"}}, "Per Unit Voltage Setpoint"},
      {"cost beyond a float", gen, {{"EdD", "1e35"}}, "D ($/MW\u00b3h)"},
      {"negative inertia", gen, {{"H", "-1"}}, "Inertia Constant (s)"},
  };
  for (const Row& row : rows) {
    Desk->Lines.clear();
    Desk->D.Sink.Boxes.clear();
    bool stayed = false;
    row.open([&](QWidget& d) {
      for (const auto& [box, text] : row.edits) Type(d, box, text);
      Press(d, "OK");
      stayed = d.isVisible();
      Press(d, "Cancel");
    });
    EXPECT_TRUE(stayed) << row.name;
    EXPECT_TRUE(Desk->Lines.empty()) << row.name << ": " << Desk->Lines.front();
    ASSERT_EQ(Desk->D.Sink.Boxes.size(), 1u) << row.name;
    EXPECT_NE(Desk->D.Sink.Boxes[0].Text.find("\"" + std::string(row.caption) + "\""),
              std::string::npos)
        << row.name << ": " << Desk->D.Sink.Boxes[0].Text;
  }
  EXPECT_TRUE(Driver().Unexpected.empty());
}

// The line dialog names the direction of each end's flow; a box changed to what does not parse
// sends the present value.
TEST_F(ElementDialogs, LineDialogShowsFlowsAndReplacesJunkByThePresentValue) {
  model::PowerSystem& s = Desk->S();
  // Every line of the demo carries power away from its from bus; 300 MW more at WESTHUB turns
  // MILLBRK-WESTHUB's around.
  s.Bus(s.FindBus(3)).LoadP += 3.0F;
  ASSERT_EQ(solution::SolvePowerFlow(Desk->C().State.Time, s, Desk->C().Solver), 0);
  // One line whose real power at its from end flows in (negative) and one where it flows out.
  oneline::TMultiLineObject *inward = nullptr, *outward = nullptr;
  for (auto& obj : Desk->Form().Objects) {
    auto* l = dynamic_cast<oneline::TMultiLineObject*>(&obj);
    if (!l || !l->Branch || l->Segments.empty()) continue;
    const Single p = solution::BranchFlow(s, *l->Branch, l->Branch->FromBus).P;
    (p < 0 ? inward : outward) = l;
  }
  ASSERT_NE(inward, nullptr) << "the demo has no line flowing into its from end";
  ASSERT_NE(outward, nullptr);
  for (oneline::TMultiLineObject* l : {inward, outward}) {
    const model::TTRLine& b = *l->Branch;
    const Single p = solution::BranchFlow(s, b, b.FromBus).P;
    const Single pTo = solution::BranchFlow(s, b, b.ToBus).P;
    const std::string expected = util::FormatReal(100.0L * p, 7, 1) + " MW " +
                                 (p < 0 ? "from" : "to") + " bus " + std::to_string(b.ToNumber);
    const std::string expectedTo = util::FormatReal(100.0L * pTo, 7, 1) + " MW " +
                                   (pTo < 0 ? "from" : "to") + " bus " +
                                   std::to_string(b.FromNumber);
    std::string left, right;
    const Single r = b.R, rating = b.Rating1;
    Desk->Lines.clear();
    Driver().Expect([&](QWidget& d) {
      left = Text(d, "ftMW");
      right = Text(d, "tfMW");
      Type(d, "R", "abc");
      Type(d, "MVA", "");
      Press(d, "OK");
    });
    Desk->DoubleClick(Desk->Oneline, OnLine(*l));
    EXPECT_EQ(left, expected);
    EXPECT_EQ(right, expectedTo);
    EXPECT_EQ(Fields(Desk->Commands()), (std::vector<std::string>{"IMPEDANCE", "RATING"}));
    EXPECT_FLOAT_EQ(b.R, r);
    EXPECT_FLOAT_EQ(b.Rating1, rating);
  }
  EXPECT_TRUE(Driver().Unexpected.empty()) << Driver().Unexpected.front();
}

TEST_F(ElementDialogs, TransformerDialogHasThreeForms) {
  model::PowerSystem& s = Desk->S();
  // The phase shifter with a band of 0.5 to 1.0 pu: shown and sent in MW.
  auto& shifter = BranchSymbol<oneline::TTransformerObject>(2, 6);
  ASSERT_NE(shifter.Branch->Control, nullptr);
  shifter.Branch->Control->BandLow = 0.5F;
  shifter.Branch->Control->BandHigh = 1.0F;
  std::string low, high, group;
  Driver().Expect([&](QWidget& d) {
    low = Text(d, "vlow");
    high = Text(d, "Vhigh");
    group = d.findChild<QGroupBox*>("GroupBox1")->title().toStdString();
    Type(d, "vlow", "40");
    Press(d, "OK");
  });
  Desk->DoubleClick(Desk->Oneline, Desk->CentreOf(shifter));
  EXPECT_EQ(low, "50.0");
  EXPECT_EQ(high, "100.0");
  EXPECT_EQ(group, "Phase Shifter MW Control");
  EXPECT_EQ(CommandWith(Desk->Commands(), "MWLIMITS"),
            (std::vector<std::string>{"MWLIMITS", "40.0", "100.0"}));
  EXPECT_FLOAT_EQ(shifter.Branch->Control->BandLow, 0.4F);
  EXPECT_FLOAT_EQ(shifter.Branch->Control->BandHigh, 1.0F);
  EXPECT_EQ(Fields(Desk->Commands()), (std::vector<std::string>{"MWLIMITS"}));

  // The tap changer: a band typed upside down is put right.
  Desk->Lines.clear();
  auto& ltc = BranchSymbol<oneline::TTransformerObject>(14, 15);
  Driver().Expect([&](QWidget& d) {
    Type(d, "vlow", "1.02");
    Type(d, "Vhigh", "0.98");
    Press(d, "OK");
  });
  Desk->DoubleClick(Desk->Oneline, Desk->CentreOf(ltc));
  EXPECT_EQ(Fields(Desk->Commands()), (std::vector<std::string>{"VOLTLIMITS"}));
  EXPECT_FLOAT_EQ(ltc.Branch->Control->BandLow, 0.98F);
  EXPECT_FLOAT_EQ(ltc.Branch->Control->BandHigh, 1.02F);

  // No device record: the shrunken form.
  Desk->Lines.clear();
  auto& plain = BranchSymbol<oneline::TTransformerObject>(1, 3);
  ASSERT_EQ(plain.Branch->Control, nullptr);
  bool groupShown = true, labelShown = false;
  Driver().Expect([&](QWidget& d) {
    groupShown = d.findChild<QGroupBox*>("GroupBox1")->isVisibleTo(&d);
    auto* label = d.findChild<QLabel*>("NoControlLabel");
    labelShown = label->isVisibleTo(&d) &&
                 label->text() == "No Automatic Control Defined for Transformer";
    Type(d, "Taprat", "1.05");
    Press(d, "OK");
  });
  Desk->DoubleClick(Desk->Oneline, Desk->CentreOf(plain));
  EXPECT_FALSE(groupShown);
  EXPECT_TRUE(labelShown);
  EXPECT_EQ(Fields(Desk->Commands()), (std::vector<std::string>{"RATIO"}));
  EXPECT_FLOAT_EQ(plain.Branch->TapRatio, 1.05F);
  EXPECT_TRUE(Driver().Unexpected.empty()) << Driver().Unexpected.front();
  (void)s;
}

TEST_F(ElementDialogs, BusCapacitorAndLoadDialogs) {
  model::PowerSystem& s = Desk->S();
  const int downtown = s.FindBus(8);

  std::string volts;
  Driver().Expect([&](QWidget& d) {
    volts = Text(d, "voltpu");
    Press(d, "OK");
  });
  auto* bus = Desk->Find<oneline::TBusObject>([](auto& b) { return b.Number == 8; });
  ASSERT_NE(bus, nullptr);
  Desk->DoubleClick(Desk->Oneline, Desk->CentreOf(*bus));
  EXPECT_EQ(volts, util::FormatReal(s.Bus(downtown).Voltage, 6, 4));
  EXPECT_TRUE(Desk->Lines.empty()) << "the bus dialog is for information only";

  std::string mvar;
  Driver().Expect([&](QWidget& d) {
    mvar = Text(d, "Mvar");
    Type(d, "Mvar", "45");
    Press(d, "OK");
  });
  auto* cap = Desk->Find<oneline::TCapObject>([](auto& c) { return c.Number == 8; });
  ASSERT_NE(cap, nullptr);
  Desk->DoubleClick(Desk->Oneline, Desk->CentreOf(*cap));
  EXPECT_EQ(mvar, "60.0");
  EXPECT_EQ(Fields(Desk->Commands()), (std::vector<std::string>{"MVRBASE"}));

  Desk->Lines.clear();
  std::string mw;
  Driver().Expect([&](QWidget& d) {
    mw = Text(d, "MW");
    Type(d, "MW", "310");
    Type(d, "Mvar", "nan");
    Press(d, "OK");
  });
  auto* load = Desk->Find<oneline::TLoadObject>([](auto& l) { return l.Number == 8; });
  ASSERT_NE(load, nullptr);
  Desk->DoubleClick(Desk->Oneline, Desk->CentreOf(*load));
  EXPECT_EQ(mw, "300.0");
  EXPECT_EQ(Fields(Desk->Commands()), (std::vector<std::string>{"MWBASE"}));
  EXPECT_FLOAT_EQ(s.Bus(downtown).SchedLoadP, 3.1F);
  EXPECT_EQ(Driver().Seen, (std::vector<std::string>{"Bus Information", "Capacitor Information",
                                                   "Load Options"}));
}

// A symbol whose element the case lacks opens nothing.
TEST_F(ElementDialogs, SymbolWithoutItsElementOpensNothing) {
  oneline::TOnelineForm& f = Desk->Form();
  // The case has no bus 999, and below it no branch between buses 1 and 15, so neither symbol can
  // find its element.
  auto& bus = f.Add<oneline::TBusObject>(50, 50, &f, 999, 5, 2, 0);
  auto& line = f.Add<oneline::TMultiLineObject>(50, 50, &f, 1, 15, 1, 1);
  line.AddPoint(60, 50);
  // Linking comes after both symbols and the line's second point are in place, so the search for
  // their elements has been made before Act is called.
  f.LinkAll();
  EXPECT_FALSE(bus.Act());
  EXPECT_FALSE(line.Act());
  QCoreApplication::processEvents();
  EXPECT_TRUE(Driver().Seen.empty());
}

}  // namespace
}  // namespace ohmora::windows::test
