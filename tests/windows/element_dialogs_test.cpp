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
  // The result starts at the keyword itself, so the values follow from index 1: "GEN 6 1 MVRLIMITS
  // -50.0 50.0" gives three words, MVRLIMITS, -50.0 and 50.0.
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
  // A command with none of these words adds nothing to the result, so a new field keyword has to
  // be listed here before the order checks can notice it.
  static const std::vector<std::string> known = {
      "SETVOLT", "MVRLIMITS", "MWLIMITS", "MW", "MVR", "COSTMODEL1", "MWRAMPLIMITS", "AGC",
      "AVR", "AWR", "IMPEDANCE", "SUSCEPTANCE", "RATING", "RATIO", "PHASE", "RATIOLIMITS",
      "VOLTLIMITS", "RATIOSTEP", "PHASELIMITS", "PHASESTEP", "MVRBASE", "MWBASE"};
  std::vector<std::string> out;
  for (const std::string& c : commands) {
    std::istringstream in(c);
    // The scan stops at the first known word, so a command contributes at most one field and the
    // result keeps the order in which the commands were recorded.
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

// OK sends the generator's edits in their order; swapped limits are put right, a cleared or
// non-numeric box sends nothing of its own, the slack's AVR box is hidden and sends nothing.
TEST_F(ElementDialogs, GeneratorDialogSendsItsEditsInOrder) {
  struct Row {
    const char* name;
    int bus;
    Edits edits;
    std::vector<std::string> fields;
  };
  const std::vector<std::string> all = {"SETVOLT", "MVRLIMITS",    "MWLIMITS", "MW", "MVR",
                                        "COSTMODEL1", "MWRAMPLIMITS", "AGC",      "AVR"};
  // The rows share one desk, and what a row applies stays in the model for the next. An empty
  // fields entry would mean no command at all; here the cleared EdC costs only COSTMODEL1, while
  // nan and inf cost MW and MVR.
  const Row rows[] = {
      {"swapped Mvar limits", 6, {{"MinMvr", "50"}, {"MaxMvr", "-50"}}, all},
      {"cleared cost box", 6, {{"EdC", ""}, {"MW", "150"}},
       {"SETVOLT", "MVRLIMITS", "MWLIMITS", "MW", "MVR", "MWRAMPLIMITS", "AGC", "AVR"}},
      {"nan is not a number", 6, {{"MW", "nan"}, {"Mvar", "inf"}},
       {"SETVOLT", "MVRLIMITS", "MWLIMITS", "COSTMODEL1", "MWRAMPLIMITS", "AGC", "AVR"}},
      {"slack generator", 1, {},
       {"SETVOLT", "MVRLIMITS", "MWLIMITS", "MW", "MVR", "COSTMODEL1", "MWRAMPLIMITS", "AGC"}},
  };
  for (const Row& row : rows) {
    // Without this a row would also see the commands of the rows before it.
    Desk->Lines.clear();
    bool avrShown = false;
    OpenGenerator(row.bus, [&](QWidget& d) {
      for (const auto& [box, text] : row.edits) Type(d, box, text);
      // Asked while the dialog is still open, and relative to the dialog, so the answer is about
      // the check box's own hiding and not about the windows above it.
      avrShown = d.findChild<QCheckBox*>("AVR")->isVisibleTo(&d);
      Press(d, "OK");
    });
    const auto commands = Desk->Commands();
    EXPECT_EQ(Fields(commands), row.fields) << row.name;
    EXPECT_EQ(avrShown, row.bus != 1) << row.name;
    // The streamed message is evaluated only when the expectation fails, so front() is not reached
    // while the list is empty.
    EXPECT_TRUE(Driver().Unexpected.empty()) << row.name << ": " << Driver().Unexpected.front();
  }
  const int metro = Desk->S().FindGenAtBus(Desk->S().FindBus(6), '1');
  // The last METRO row left the limits of the first: -50 .. 50 Mvar.
  EXPECT_EQ(CommandWith(Desk->Commands(), "MVRLIMITS").size(), 3u);
  // The boxes take Mvar and the model holds per unit on a base of 100, so -50 becomes -0.5.
  EXPECT_FLOAT_EQ(Desk->S().Gen(metro).QMin, -0.5F);
  EXPECT_FLOAT_EQ(Desk->S().Gen(metro).QMax, 0.5F);
  EXPECT_GT(Desk->D.ModalScopes, 0);
  EXPECT_EQ(Desk->D.ModalDepth, 0);
}

TEST_F(ElementDialogs, GeneratorDialogShowsTheRecordAndAppliesItsChanges) {
  model::PowerSystem& s = Desk->S();
  const int metro = s.FindGenAtBus(s.FindBus(6), '1');
  std::map<std::string, std::string> shown;
  OpenGenerator(6, [&](QWidget& d) {
    // The boxes are read before anything is typed, so the map holds what the dialog showed for the
    // loaded record. The expected texts keep their leading blanks, as in "  80.0".
    for (const char* box : {"MW", "Voltage", "MaxMW", "MinMW", "EdB", "EdC", "RampRate", "H"})
      shown[box] = Text(d, box);
    Type(d, "MinMvr", "50");
    Type(d, "MaxMvr", "-50");
    Type(d, "MW", "150");
    Type(d, "H", "4.5");
    Press(d, "OK");
  });
  EXPECT_EQ(shown["MaxMW"], " 300.0");
  EXPECT_EQ(shown["MinMW"], "  80.0");
  EXPECT_EQ(shown["EdB"], "  22.0");
  EXPECT_EQ(shown["EdC"], "0.0100");
  EXPECT_EQ(shown["RampRate"], "   8.0");
  EXPECT_EQ(shown["Voltage"], "1.0300");
  EXPECT_EQ(CommandWith(Desk->Commands(), "MVRLIMITS"),
            (std::vector<std::string>{"MVRLIMITS", "-50.0", "50.0"}));
  const model::GenRec& g = s.Gen(metro);
  EXPECT_FLOAT_EQ(g.QMin, -0.5F);
  EXPECT_FLOAT_EQ(g.QMax, 0.5F);
  EXPECT_FLOAT_EQ(g.H, 4.5F);
  // This term is derived from H and has to change along with it: 2 * 4.5 / 60 = 0.15.
  EXPECT_FLOAT_EQ(g.InertiaTerm, 2 * 4.5F / 60);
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
    // Opens the row's dialog with the given handler. Each opener queues the handler before it
    // double-clicks, so the loop below can treat lines, transformers and generators alike.
    std::function<void(const std::function<void(QWidget&)>&)> open;
    Edits edits;
    const char* caption;
  };
  auto line = [&](const std::function<void(QWidget&)>& act) {
    Driver().Expect(act);
    Desk->DoubleClick(Desk->Oneline, OnLine(BranchSymbol<oneline::TMultiLineObject>(3, 4)));
  };
  auto transformer = [&](int from, int to) {
    // The bus numbers are captured by value because the returned function is called after
    // transformer has returned, when its parameters no longer exist.
    return [this, from, to](const std::function<void(QWidget&)>& act) {
      Driver().Expect(act);
      Desk->DoubleClick(Desk->Oneline,
                        Desk->CentreOf(BranchSymbol<oneline::TTransformerObject>(from, to)));
    };
  };
  auto gen = [&](const std::function<void(QWidget&)>& act) { OpenGenerator(6, act); };
  const Row rows[] = {
      {"negative rating", line, {{"MVA", "-5"}}, "MVA Rating"},
      {"zero impedance", line, {{"R", "0"}, {"X", "0"}}, "Reactance"},
      {"negative resistance", line, {{"R", "-0.01"}}, "Resistance"},
      {"tap ratio of 0", transformer(1, 3), {{"Taprat", "0"}}, "Off-nominal Turns Ratio"},
      {"tap step of 0", transformer(14, 15), {{"stepsize", "0"}}, "Tap Step Size"},
      {"voltage setpoint of 0", gen, {{"Voltage", "0"}}, "Per Unit Voltage Setpoint"},
      {"cost beyond a float", gen, {{"EdD", "1e35"}}, "D"},
      {"negative inertia", gen, {{"H", "-1"}}, "Inertia Constant "},
  };
  for (const Row& row : rows) {
    Desk->Lines.clear();
    // Emptied for each row, so that the count of one below stands for this row's message alone.
    Desk->D.Sink.Boxes.clear();
    bool stayed = false;
    row.open([&](QWidget& d) {
      for (const auto& [box, text] : row.edits) Type(d, box, text);
      Press(d, "OK");
      // Still visible after OK means the dialog refused the input. Cancel then ends its event
      // loop; otherwise the double click would not return until the driver dismissed the dialog as
      // left open.
      stayed = d.isVisible();
      Press(d, "Cancel");
    });
    EXPECT_TRUE(stayed) << row.name;
    EXPECT_TRUE(Desk->Lines.empty()) << row.name << ": " << Desk->Lines.front();
    ASSERT_EQ(Desk->D.Sink.Boxes.size(), 1u) << row.name;
    // The caption is searched for with its quotation marks. A bare "D" could match any capital D
    // in the message, and the blank at the end of "Inertia Constant " has to be there too.
    EXPECT_NE(Desk->D.Sink.Boxes[0].Text.find("\"" + std::string(row.caption) + "\""),
              std::string::npos)
        << row.name << ": " << Desk->D.Sink.Boxes[0].Text;
  }
  EXPECT_TRUE(Driver().Unexpected.empty());
}

// The line dialog names the direction of each end's flow; a box that does not parse sends the
// present value.
TEST_F(ElementDialogs, LineDialogShowsFlowsAndReplacesJunkByThePresentValue) {
  model::PowerSystem& s = Desk->S();
  // Every line of the demo carries power away from its from bus; 300 MW more at WESTHUB turns
  // MILLBRK-WESTHUB's around.
  s.Bus(s.FindBus(3)).LoadP += 3.0F;
  // The flows compared below are computed from the solved state, so the added load shows in them
  // only after a new solution.
  ASSERT_EQ(solution::SolvePowerFlow(Desk->C().State.Time, s, Desk->C().Solver), 0);
  // One line whose real power at its from end flows in (negative) and one where it flows out.
  oneline::TMultiLineObject *inward = nullptr, *outward = nullptr;
  // Later symbols overwrite earlier ones, so the last line of each direction is used. A flow of
  // exactly zero counts as outward.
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
    // The sign picks the word and also stays in the number: p = -1.25 gives -125.0 MW "from" the
    // bus at the other end, p = 1.25 gives 125.0 MW "to" it.
    const std::string expected = util::FormatReal(100.0L * p, 7, 1) + " MW " +
                                 (p < 0 ? "from" : "to") + " bus " + std::to_string(b.ToNumber);
    const std::string expectedTo = util::FormatReal(100.0L * pTo, 7, 1) + " MW " +
                                   (pTo < 0 ? "from" : "to") + " bus " +
                                   std::to_string(b.FromNumber);
    std::string left, right;
    // Copies of the values, since b refers to the branch in the model and would follow whatever OK
    // changes there.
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
    // IMPEDANCE and RATING are sent although their boxes held junk. That differs from the
    // generator dialog, where such a box drops its command.
    EXPECT_EQ(Fields(Desk->Commands()),
              (std::vector<std::string>{"IMPEDANCE", "SUSCEPTANCE", "RATING"}));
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
  // On the base of 100 the band of 0.5 to 1.0 reads 50.0 to 100.0 MW in the boxes. Pressing OK
  // without typing has to bring the same per-unit values back.
  shifter.Branch->Control->BandLow = 0.5F;
  shifter.Branch->Control->BandHigh = 1.0F;
  std::string low, high, group;
  Driver().Expect([&](QWidget& d) {
    low = Text(d, "vlow");
    high = Text(d, "Vhigh");
    group = d.findChild<QGroupBox*>("GroupBox1")->title().toStdString();
    Press(d, "OK");
  });
  Desk->DoubleClick(Desk->Oneline, Desk->CentreOf(shifter));
  EXPECT_EQ(low, "  50.0");
  EXPECT_EQ(high, " 100.0");
  EXPECT_EQ(group, "Phase Shifter MW Control");
  // The first value after the keyword. If the command were absent the list would be empty and at()
  // would throw, which fails the test instead of reading past the end.
  EXPECT_EQ(CommandWith(Desk->Commands(), "MWLIMITS").at(1), "50.0");
  EXPECT_FLOAT_EQ(shifter.Branch->Control->BandLow, 0.5F);
  EXPECT_FLOAT_EQ(shifter.Branch->Control->BandHigh, 1.0F);
  // The five branch fields come first in each form. A phase shifter adds angle limits, MW limits,
  // a phase step and AWR, where the tap changer below adds ratio limits, voltage limits, a ratio
  // step and AVR.
  EXPECT_EQ(Fields(Desk->Commands()),
            (std::vector<std::string>{"IMPEDANCE", "SUSCEPTANCE", "RATING", "RATIO", "PHASE",
                                      "PHASELIMITS", "MWLIMITS", "PHASESTEP", "AWR"}));

  // The tap changer: a band typed upside down is put right.
  Desk->Lines.clear();
  auto& ltc = BranchSymbol<oneline::TTransformerObject>(14, 15);
  Driver().Expect([&](QWidget& d) {
    Type(d, "vlow", "1.02");
    Type(d, "Vhigh", "0.98");
    Press(d, "OK");
  });
  Desk->DoubleClick(Desk->Oneline, Desk->CentreOf(ltc));
  EXPECT_EQ(Fields(Desk->Commands()),
            (std::vector<std::string>{"IMPEDANCE", "SUSCEPTANCE", "RATING", "RATIO", "PHASE",
                                      "RATIOLIMITS", "VOLTLIMITS", "RATIOSTEP", "AVR"}));
  // The voltage band is per unit in the boxes as well, so the typed numbers arrive unscaled, with
  // the smaller one as the low end.
  EXPECT_FLOAT_EQ(ltc.Branch->Control->BandLow, 0.98F);
  EXPECT_FLOAT_EQ(ltc.Branch->Control->BandHigh, 1.02F);

  // No device record: the shrunken form.
  Desk->Lines.clear();
  auto& plain = BranchSymbol<oneline::TTransformerObject>(1, 3);
  ASSERT_EQ(plain.Branch->Control, nullptr);
  // Both start at the opposite of what is expected, so the checks fail if the handler never runs.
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
  EXPECT_EQ(Fields(Desk->Commands()),
            (std::vector<std::string>{"IMPEDANCE", "SUSCEPTANCE", "RATING", "RATIO", "PHASE"}));
  EXPECT_FLOAT_EQ(plain.Branch->TapRatio, 1.05F);
  EXPECT_TRUE(Driver().Unexpected.empty()) << Driver().Unexpected.front();
  (void)s;
}

TEST_F(ElementDialogs, BusCapacitorAndLoadDialogs) {
  model::PowerSystem& s = Desk->S();
  // Bus 8 carries all three symbols used here: the bus itself, a capacitor and a load.
  const int downtown = s.FindBus(8);

  std::string volts;
  Driver().Expect([&](QWidget& d) {
    volts = Text(d, "voltpu");
    Press(d, "OK");
  });
  auto* bus = Desk->Find<oneline::TBusObject>([](auto& b) { return b.Number == 8; });
  ASSERT_NE(bus, nullptr);
  Desk->DoubleClick(Desk->Oneline, Desk->CentreOf(*bus));
  // The expected text is formatted from the model's present voltage, so the check does not depend
  // on a particular solution.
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
  EXPECT_EQ(mvar, "  60.0");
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
  EXPECT_EQ(mw, " 300.0");
  // The nan in the Mvar box drops its MVRBASE command, while the valid 310 in the MW box is still
  // sent.
  EXPECT_EQ(Fields(Desk->Commands()), (std::vector<std::string>{"MWBASE"}));
  // 310 MW on the base of 100 is 3.1 per unit.
  EXPECT_FLOAT_EQ(s.Bus(downtown).SchedLoadP, 3.1F);
  // The driver notes titles over the whole test, so this one list covers the three dialogs and
  // their order, and would show an extra window too.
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
