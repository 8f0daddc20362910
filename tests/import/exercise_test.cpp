// What makes an imported case a live exercise: units by type, costs economic dispatch can use,
// area tolerances of the interconnection standards' order, the day's load in CHANGES with the
// frequency model on, and a plan of sales where an area cannot follow its load alone.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "import/case_builder.h"
#include "support/test_paths.h"
#include "import/load_profile.h"
#include "import/matpower_reader.h"
#include "import/unit_types.h"
#include "model/case_reader.h"
#include "model/changes.h"
#include "util/errors.h"
#include "util/messages.h"

namespace ohmora::import {
namespace {

namespace fs = std::filesystem;

// A temporary folder of the test's own.
struct TTemp : ohmora::test::TTempFolder {
  TTemp() : TTempFolder("import-exercise") {}
};

// Two areas joined by one line: area 1 a 300 MW load with a coal unit (range 100-400 MW) at the
// slack and a wind farm; area 2 a 100 MW load with a gas turbine (range 20-150 MW).
TSourceNetwork TwoAreas() {
  TSourceNetwork net;
  net.Format = "test network";
  auto bus = [&](std::int64_t n, int type, double pd, std::int64_t area) {
    TSourceBus b;
    b.Number = n;
    b.Type = type;
    b.Pd = pd;
    b.Qd = pd / 5;
    b.Area = area;
    b.BaseKV = 230;
    net.Buses.push_back(b);
  };
  bus(1, 3, 300, 1);
  bus(2, 2, 0, 1);
  bus(3, 2, 100, 2);
  auto gen = [&](std::int64_t b, double pg, double pmin, double pmax, const char* fuel,
                 const char* type, std::vector<double> cost) {
    TSourceGen g;
    g.Bus = b;
    g.Pg = pg;
    g.Pmin = pmin;
    g.Pmax = pmax;
    g.Qmax = 300;
    g.Qmin = -300;
    g.Vg = 1.02;
    g.Fuel = fuel;
    g.Type = type;
    g.Cost = {TSourceCost::TKind::Polynomial, std::move(cost), {}};
    net.Gens.push_back(g);
  };
  gen(1, 250, 100, 400, "coal", "ST", {200, 20, 0.01});
  gen(2, 50, 0, 80, "wind", "W2", {0, 0, 0});
  gen(3, 100, 20, 150, "ng", "GT", {100, 30});  // linear
  auto line = [&](std::int64_t f, std::int64_t t) {
    TSourceBranch br;
    br.From = f;
    br.To = t;
    br.R = 0.005;
    br.X = 0.05;
    br.RateA = 600;
    net.Branches.push_back(br);
  };
  line(1, 2);
  line(1, 3);
  return net;
}

// A case section's records: the lines from its header to its terminator.
std::vector<std::vector<double>> Records(const std::string& text, const std::string& header,
                                         const std::string& end) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(text);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(header, 0) == 0) {
      inside = true;
      continue;
    }
    if (!inside) continue;
    if (line.rfind(end, 0) == 0) break;
    std::istringstream values(line);
    std::vector<double> row;
    for (std::string w; values >> w;) {
      try {
        row.push_back(std::stod(w));
      } catch (const std::exception&) {
        row.push_back(std::nan(""));
      }
    }
    rows.push_back(row);
  }
  return rows;
}

std::string Summary(const TImportedCase& c) {
  std::string s;
  for (const std::string& line : c.Summary) s += line + "\n";
  return s;
}

TEST(UnitTypes, TheFuelAndPrimeMoverNameTheType) {
  struct TCase {
    const char *Fuel, *Mover;
    TUnitKind Kind;
  };
  const std::vector<TCase> cases = {
      {"nuclear", "NB", TUnitKind::Nuclear},   {"nuclear", "ST", TUnitKind::Nuclear},
      {"coal", "ST", TUnitKind::Steam},        {"ng", "ST", TUnitKind::Steam},
      {"ng", "GT", TUnitKind::GasTurbine},     {"NG", "cc", TUnitKind::CombinedCycle},
      {"ng", "", TUnitKind::CombinedCycle},    {"dfo", "", TUnitKind::GasTurbine},
      {"hydro", "HY", TUnitKind::Hydro},       {"hydrops", "", TUnitKind::Hydro},
      {"wind", "W2", TUnitKind::Wind},         {"", "WT", TUnitKind::Wind},
      {"solar", "PV", TUnitKind::Solar},       {"ess", "", TUnitKind::Storage},
      {"syncgen", "SC", TUnitKind::Condenser}, {"", "DC", TUnitKind::Converter},
      {"", "", TUnitKind::Unknown},            {"other", "OT", TUnitKind::Unknown},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Fuel) + "/" + c.Mover);
    EXPECT_EQ(UnitKindOf(c.Fuel, c.Mover), c.Kind);
  }
  // Nuclear slow, gas turbines and hydro fast, wind and solar held without inertia.
  EXPECT_LT(UnitTypeOf(TUnitKind::Nuclear).RampShare, UnitTypeOf(TUnitKind::GasTurbine).RampShare);
  EXPECT_LT(UnitTypeOf(TUnitKind::GasTurbine).RampShare, UnitTypeOf(TUnitKind::Hydro).RampShare);
  for (TUnitKind k : {TUnitKind::Wind, TUnitKind::Solar, TUnitKind::Converter}) {
    EXPECT_EQ(UnitTypeOf(k).Inertia, 0);
    EXPECT_TRUE(UnitTypeOf(k).HeldAtItsOutput);
  }
}

TEST(BuildCase, UnitsGetTheirTypesDynamicsAndLinearCostsARisingTerm) {
  TTemp temp;
  const TImportedCase c = BuildCase(TwoAreas(), {}, "two areas");
  ASSERT_TRUE(c.Solved);
  std::map<int, std::vector<double>> dyn;  // bus -> a b c d 0 pmin pmax pf up down H D
  for (const auto& r : Records(c.Text, "GEN NEW ED INFO", "-1")) dyn[static_cast<int>(r[0])] = r;
  ASSERT_EQ(dyn.size(), 3u);
  // The coal unit: H 4 s on its 400 MW, ramps 2 % of P max per minute, damping 1 pu.
  EXPECT_DOUBLE_EQ(dyn[1][11], 4.0 * 400 / 100);
  EXPECT_DOUBLE_EQ(dyn[1][9], 0.02 * 400);
  EXPECT_NEAR(dyn[1][12], 1.0 * 400 / 100 / 60, 1e-9);
  // The wind farm: held at its 50 MW, no inertia, no participation.
  EXPECT_DOUBLE_EQ(dyn[2][6], 50);
  EXPECT_DOUBLE_EQ(dyn[2][7], 50);
  EXPECT_DOUBLE_EQ(dyn[2][8], 0);
  EXPECT_DOUBLE_EQ(dyn[2][11], 0);
  // The gas turbine's linear cost 100 + 30 P gets c' (P - 20)(P - 150): its cost unchanged at
  // P min and P max, its incremental cost rising 5 % of 30 $/MWh over the range.
  const double a = dyn[3][1], b = dyn[3][2], cc = dyn[3][3];
  auto cost = [&](double p) { return a + b * p + cc * p * p; };
  EXPECT_NEAR(cost(20), 100 + 30 * 20, 1e-6);
  EXPECT_NEAR(cost(150), 100 + 30 * 150, 1e-6);
  EXPECT_NEAR((b + 2 * cc * 150) - (b + 2 * cc * 20), 0.05 * 30, 1e-9);
  EXPECT_NEAR(c.LargestRisingCostMisfit, cc * 130 * 130 / 4, 1e-6);
  EXPECT_EQ(c.RisingCostUnits, 1);
  const std::string summary = Summary(c);
  EXPECT_NE(summary.find("1 generator with linear costs given a rising term"), std::string::npos)
      << summary;
  EXPECT_NE(summary.find("1 steam (coal, oil, gas, biomass, geothermal), 1 gas turbine or "
                         "engine, 1 wind"),
            std::string::npos)
      << summary;
  // Both areas on economic dispatch, the frequency model on.
  EXPECT_NE(c.Text.find("\nAREACONTROLSTATUS = 1 2\nAREACONTROLSTATUS = 2 2\n"),
            std::string::npos);
  EXPECT_NE(c.Text.find("\nSYSFREQMODEL = 1\n"), std::string::npos);
  TImportOptions constant;
  constant.ConstantFrequency = true;
  EXPECT_NE(BuildCase(TwoAreas(), constant, "two areas")
                .Text.find("\nSYSFREQMODEL = 0\n"),
            std::string::npos);
}

// The case as the simulator reads it, options included.
std::unique_ptr<model::PowerSystem> ReadBack(const std::string& text) {
  TSilentSink sink;
  model::TSimSettings settings;
  return model::ReadCaseText(text, "imported.omc", true, settings, sink);
}

// A DC line terminal and a generator at a load bus are no customers: their MW and Mvar stay as
// the source gives them through the day while the bus's own load follows its area's curve.
TEST(BuildCase, FixedInjectionsKeepTheirPowerWhileTheLoadFollowsTheDay) {
  TSourceNetwork net = TwoAreas();
  TSourceBus b4;
  b4.Number = 4;
  b4.Area = 2;
  b4.BaseKV = 230;
  b4.Pd = 30 - 40;  // customers, and the 40 MW an inverter delivers
  b4.Qd = 6 + 15;   // and the 15 Mvar it draws
  net.Buses.push_back(b4);
  TSourceBranch br;
  br.From = 3;
  br.To = 4;
  br.X = 0.05;
  br.RateA = 600;
  net.Branches.push_back(br);
  net.Converters.push_back({4, -40, 15, false, 9});
  TSourceGen small;  // at a bus whose voltage is not held: a negative load
  small.Bus = 4;
  small.Pg = 5;
  small.Qg = 1;
  net.Gens.push_back(small);
  TImportOptions options;
  options.Profile = LoadProfileFor("summer-weekday", 1);
  const TImportedCase c = BuildCase(net, options, "fixed");
  ASSERT_TRUE(c.Solved);
  EXPECT_NE(Summary(c).find("1 bus with DC line terminals or generators taken as negative loads "
                            "keep their MW"),
            std::string::npos)
      << Summary(c);
  const auto system = ReadBack(c.Text);
  TSilentSink sink;
  const int four = system->FindBus(4), three = system->FindBus(3);
  ASSERT_GT(four, 0);
  const model::AreaRec& area = system->Area(system->Bus(four).AreaIndex);
  for (const double t : {0.0, 3 * 3600.0, 28800.0, 31000.0, 36000.0, 66600.0, 86000.0}) {
    SCOPED_TRACE(t);
    model::ApplyChanges(*system, t, sink);
    const double m = area.LoadPMultiplier;
    const model::BusRec& bus = system->Bus(four);
    EXPECT_NEAR(bus.SchedLoadP * bus.LoadPFactor * m * 100, 30 * m - 40 - 5, 0.01);
    EXPECT_NEAR(bus.SchedLoadQ * bus.LoadQFactor * area.LoadQMultiplier * 100,
                6 * area.LoadQMultiplier + 15 - 1, 0.01);
    const model::BusRec& other = system->Bus(three);
    EXPECT_NEAR(other.SchedLoadP * other.LoadPFactor * m * 100, 100 * m, 0.01);
    if (t == 3 * 3600.0) {
      EXPECT_LT(m, 0.9);  // the night: the curve does move
    }
  }
}

// Area names cut to 8 characters alike are told apart by their area's number.
TEST(BuildCase, AreaNamesCutAlikeEndInTheirNumbers) {
  TSourceNetwork net = TwoAreas();
  net.Areas = {{1, "EAST_COGEN1", 0}, {2, "EAST_COGEN2", 0}};
  const TImportedCase c = BuildCase(net, {}, "cogen");
  const auto system = ReadBack(c.Text);
  ASSERT_EQ(system->AreaCount(), 2);
  EXPECT_EQ(system->Area(1).Name, "EAST_C_1");
  EXPECT_EQ(system->Area(2).Name, "EAST_C_2");
  EXPECT_NE(Summary(c).find("2 area names that would repeat another's end in their area's number"),
            std::string::npos)
      << Summary(c);
}

// The case's targets of frequency error fit its size as the standards' values fit theirs, and
// keep the standards' ratio of one-minute to ten-minute error.
TEST(FrequencyTargets, FitTheInterconnectionsTheStandardsWereSetFor) {
  struct TRow {
    const char* What;
    double LoadMW, Hz, Epsilon1, Within;  // Within: relative
  };
  for (const TRow& r : {TRow{"Eastern Interconnection", 600000, 60, 0.018, 0},
                        TRow{"larger than the Eastern", 2e6, 60, 0.018, 0},
                        TRow{"Western Interconnection", 160000, 60, 0.0228, 0.1},
                        TRow{"ERCOT", 75000, 60, 0.030, 0.1},
                        TRow{"the Eastern's size at 50 Hz", 600000, 50, 0.020, 0},
                        TRow{"a 1,000 MW teaching system", 1000, 60, 0.0891, 0},
                        TRow{"no load at all", 0, 60, 0.018 * std::pow(600000.0, 0.25), 0.001}}) {
    const TFrequencyTargets t = SizedFrequencyTargets(r.LoadMW, r.Hz);
    EXPECT_NEAR(t.Epsilon1, r.Epsilon1, r.Epsilon1 * r.Within + 5e-5) << r.What;
    // Each rounded as the case writes it: epsilon1 to 0.1 mHz, epsilon10 to 0.01 mHz.
    EXPECT_NEAR(t.Epsilon10, t.Epsilon1 / std::sqrt(10.0), 2e-5) << r.What;
  }
  EXPECT_LT(SizedFrequencyTargets(20000, 60).Epsilon1, SizedFrequencyTargets(2000, 60).Epsilon1);
}

// The tolerances are a share of the very L10 the report card grades by: the case carries the
// targets of frequency error they were drawn from.
TEST(BuildCase, AreaTolerancesAreAShareOfTheL10TheCardGradesBy) {
  const TImportedCase c = BuildCase(TwoAreas(), {}, "two areas");
  // The case reader's bias of each unit: (P max - P min) / 3 MW per Hz, 100 / 3 for the held
  // wind farm. Area 1: (400 - 100) / 3 + 100 / 3; area 2: 130 / 3.
  const double b1 = 300.0 / 3 + 100.0 / 3, b2 = 130.0 / 3;
  TSilentSink sink;
  model::TSimSettings settings;
  const auto system = model::ReadCaseText(c.Text, "imported.omc", true, settings, sink);
  ASSERT_EQ(system->AreaCount(), 2);
  // 400 MW of customers' load.
  const TFrequencyTargets targets = SizedFrequencyTargets(400, 60);
  EXPECT_FLOAT_EQ(settings.CpsEpsilon1, static_cast<Single>(targets.Epsilon1));
  EXPECT_FLOAT_EQ(settings.CpsEpsilon10, static_cast<Single>(targets.Epsilon10));
  const double e10 = settings.CpsEpsilon10;
  const double l10[] = {1.65 * e10 * std::sqrt(b1 * (b1 + b2)),
                        1.65 * e10 * std::sqrt(b2 * (b1 + b2))};
  for (int a = 1; a <= 2; ++a)
    EXPECT_NEAR(system->Area(a).Tolerance * 100,
                std::max(0.5, AreaToleranceShareOfL10 * l10[a - 1]), 0.006)
        << "area " << a;
}

// The summary says what the report card will count from the first step: buses outside the
// normal band and branches above or near their rating, with the worst, and whether the
// source's Mvar limits are what holds the voltages down.
TEST(BuildCase, TheSummarySaysWhatTheCardCountsAtTheStart) {
  struct TRow {
    const char* What;
    std::function<void(TSourceNetwork&)> Change;
    std::vector<std::string> Said, NotSaid;
  };
  const TRow rows[] = {
      {"a sound start", [](TSourceNetwork&) {},
       {"At the start every live bus lies within 0.95-1.05 pu; no branch is above 90 % of its "
        "rating"},
       {"report card counts them"}},
      {"a branch near its rating", [](TSourceNetwork& n) { n.Branches[0].RateA = 53; },
       {"no branch is above its rating, 1 above 90 % of it, which the load's rise may take over "
        "(the highest 9",
        "% on 1-2)"},
       {"report card counts them"}},
      {"a high voltage held by the slack", [](TSourceNetwork& n) { n.Gens[0].Vg = 1.07; },
       {"At the start 1 of the live buses lie outside 0.95-1.05 pu",
        "the highest 1.0700 pu at bus 1)",
        "The session report card counts them from the first step, before the student acts"},
       {"--no-var-limits"}},
      {"a unit at its Mvar limit",
       [](TSourceNetwork& n) {
         n.Buses[2].Qd = 150;
         n.Gens[2].Qmax = 0;
       },
       {"At the start 1 of the live buses lie outside 0.95-1.05 pu (the lowest 0.9",
        "pu at bus 3,",
        "without Mvar limits (--no-var-limits) 0 buses would lie outside the band"},
       {}},
  };
  for (const TRow& r : rows) {
    TSourceNetwork net = TwoAreas();
    r.Change(net);
    const std::string summary = Summary(BuildCase(net, {}, "two areas"));
    for (const std::string& s : r.Said)
      EXPECT_NE(summary.find(s), std::string::npos) << r.What << ": " << s << "\n" << summary;
    for (const std::string& s : r.NotSaid)
      EXPECT_EQ(summary.find(s), std::string::npos) << r.What << ": " << s << "\n" << summary;
  }
  // Imported without Mvar limits, the case has nothing more to suggest.
  TSourceNetwork net = TwoAreas();
  net.Buses[2].Qd = 150;
  net.Gens[2].Qmax = 0;
  TImportOptions open;
  open.NoVarLimits = true;
  const std::string summary = Summary(BuildCase(net, open, "two areas"));
  EXPECT_NE(summary.find("At the start every live bus lies within"), std::string::npos) << summary;
}

// The area records read back as written, names of the field's width and longer included.
TEST(BuildCase, TheDaysLoadIsWrittenAsAreaMultipliersThatAreOneAtTheStart) {
  TTemp temp;
  struct TCase {
    const char* What;
    std::string Profile;  // CSV text, or a shipped name, or "flat"
    bool PerArea;
  };
  for (const TCase& t : {TCase{"a shipped shape", "summer-weekday", false},
                         TCase{"one curve per source area", "0,1,0.5\n8,1,0.8\n12,1,1.2\n"
                                                            "0,2,1\n8,2,2\n12,2,1\n",
                               true},
                         TCase{"flat", "flat", false}}) {
    SCOPED_TRACE(t.What);
    TImportOptions options;
    options.Profile = t.PerArea ? ReadLoadProfileCsv(t.Profile, "areas.csv")
                                : LoadProfileFor(t.Profile, 1);
    const TImportedCase c = BuildCase(TwoAreas(), options, "day");
    ASSERT_TRUE(c.Solved);
    const auto changes = Records(c.Text, "CHANGES", "END OF CHANGES");
    if (t.Profile == "flat") {
      EXPECT_EQ(c.Text.find("\nCHANGES\n"), std::string::npos);
      continue;
    }
    // Per area: code 43, back to back from 0 to 86400 s, the multiplier 1 at 08:00.
    std::map<int, std::vector<std::vector<double>>> byArea;
    for (const auto& r : changes) {
      ASSERT_EQ(r.size(), 6u);
      EXPECT_EQ(r[0], 43);
      byArea[static_cast<int>(r[1])].push_back(r);
    }
    ASSERT_EQ(byArea.size(), 2u);
    std::map<int, double> at10;
    for (const auto& [area, segments] : byArea) {
      EXPECT_EQ(segments.front()[2], 0);
      EXPECT_EQ(segments.back()[3], 86400);
      for (std::size_t k = 1; k < segments.size(); ++k) {
        EXPECT_EQ(segments[k][2], segments[k - 1][3]);
        EXPECT_EQ(segments[k][4], segments[k - 1][5]);
      }
      for (const auto& seg : segments) {
        auto value = [&](double s) {
          return seg[4] + (s - seg[2]) / (seg[3] - seg[2]) * (seg[5] - seg[4]);
        };
        ASSERT_LT(seg[2], seg[3]);
        if (seg[2] <= ExerciseStart && ExerciseStart <= seg[3]) {
          EXPECT_NEAR(value(ExerciseStart), 1.0, 1e-6) << "area " << area;
        }
        if (seg[2] <= 36000 && 36000 <= seg[3]) at10[area] = value(36000);
      }
    }
    if (t.PerArea) {
      // Area 1 rises from 0.8 at 08:00 to 1.0 at 10:00, area 2 falls from 2 to 1.5, about
      // the day's variation of their loads.
      EXPECT_NEAR(at10[1], 1.0 / 0.8, 0.06);
      EXPECT_NEAR(at10[2], 1.5 / 2, 0.06);
    } else {
      EXPECT_GT(at10[1], 1.05);
    }
  }
}

TEST(BuildCase, AnAreaThatCannotFollowItsLoadBuysTheRestOrStaysOffControl) {
  TTemp temp;
  TSourceNetwork net = TwoAreas();
  // Area 2's turbine at its P max: every MW of its load's rise must be bought.
  net.Gens[2].Pg = 150;
  net.Gens[0].Pg = 200;
  const TImportedCase c = BuildCase(net, {}, "short");
  ASSERT_TRUE(c.Solved);
  std::regex sale(R"(0 (\d\d):(\d\d):00 TRANSACTION 2 1 MWFIRM (\d\d):(\d\d):\d\d ([0-9.]+) )");
  double at0915 = 0;
  int sales = 0;
  for (std::sregex_iterator it(c.Script.begin(), c.Script.end(), sale), end; it != end; ++it) {
    const double start = std::stoi((*it)[1]) * 3600 + std::stoi((*it)[2]) * 60;
    const double stop = std::stoi((*it)[3]) * 3600 + std::stoi((*it)[4]) * 60;
    EXPECT_GE(start, ExerciseStart);
    if (start <= 9.25 * 3600 && 9.25 * 3600 < stop) at0915 = std::stod((*it)[5]);
    ++sales;
  }
  EXPECT_GT(sales, 1);
  // The morning's rise by then, in MW, a little more for the quarter ahead.
  EXPECT_GT(at0915, 3);
  EXPECT_NE(Summary(c).find("2 from 1"), std::string::npos) << Summary(c);
  EXPECT_NE(c.Text.find("\nAREACONTROLSTATUS = 2 2\n"), std::string::npos);

  // An island of its own (joined to the rest only by what our cases do not keep) has room to
  // spare, yet nothing it has can reach the short area: it neither sells nor buys, and the
  // room the day is planned with is the main island's.
  TSourceNetwork islands = net;
  TSourceBus far;
  far.Number = 7;
  far.Type = 3;
  far.Pd = 50;
  far.Area = 3;
  far.BaseKV = 230;
  islands.Buses.push_back(far);
  TSourceGen big = islands.Gens[0];
  big.Bus = 7;
  big.Pg = 50;
  big.Pmin = 0;
  big.Pmax = 1000;
  islands.Gens.push_back(big);
  const TImportedCase apart = BuildCase(islands, {}, "islands");
  ASSERT_TRUE(apart.Solved);
  EXPECT_EQ(apart.Script.find("TRANSACTION 3 "), std::string::npos) << apart.Script;
  EXPECT_EQ(apart.Script.find(" 3 MWFIRM"), std::string::npos) << apart.Script;
  EXPECT_NE(Summary(apart).find("2 from 1"), std::string::npos) << Summary(apart);

  // Area 2's turbine with half a megawatt of room below it: its load swings by more than that
  // between the quarter hours, which no quarter-hour purchase follows, so the area is left off
  // control rather than showing a control error it could never remove, and the summary says
  // why.
  net.Gens[2].Pmin = 149.5;
  const TImportedCase off = BuildCase(net, {}, "short");
  EXPECT_NE(Summary(off).find("Area 2 cannot follow its load: its units can rise 0.0 MW and fall "
                              "0.5 MW from where they run (1 unit, 150 MW running of 150 MW), "
                              "while its load swings by up to"),
            std::string::npos)
      << Summary(off);
  EXPECT_NE(Summary(off).find("so it buys the day's change by firm transactions in the script "
                              "and has no automatic generation control"),
            std::string::npos)
      << Summary(off);
  EXPECT_NE(off.Text.find("\nAREACONTROLSTATUS = 2 0\n"), std::string::npos);
}

// An area none of whose units its control can move is left off control, and the summary says
// why in words a lecturer can repeat: what its units are and how its load is met.
TEST(BuildCase, AnAreaWithNoUnitToMoveSaysWhatItsUnitsAre) {
  struct TCase {
    const char* Name;
    void (*Change)(TSourceNetwork&);
    const char* Says;
  };
  const TCase cases[] = {
      {"Mvar only",
       [](TSourceNetwork& n) { n.Gens[2].Pg = n.Gens[2].Pmin = n.Gens[2].Pmax = 0; },
       "Area 2 has no unit whose MW its control can move: 1 unit that gives Mvar only (no MW); "
       "it makes 0 MW of its 100 MW load, buys the rest"},
      {"wind",
       [](TSourceNetwork& n) {
         n.Gens[2].Fuel = "wind";
         n.Gens[2].Type = "W2";
         n.Gens[2].Pg = 40;
       },
       "Area 2 has no unit whose MW its control can move: 1 unit held at its output (wind); it "
       "makes 40 MW of its 100 MW load"},
      {"fixed", [](TSourceNetwork& n) { n.Gens[2].Pmin = n.Gens[2].Pmax = n.Gens[2].Pg; },
       "1 unit of fixed output (P min = P max)"},
      {"none",
       [](TSourceNetwork& n) {
         n.Gens.pop_back();
         n.Buses[2].Type = 1;
       },
       "Area 2 has no generators; it makes 0 MW of its 100 MW load"},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    TSourceNetwork net = TwoAreas();
    t.Change(net);
    const TImportedCase c = BuildCase(net, {}, "area without control");
    ASSERT_TRUE(c.Solved);
    EXPECT_NE(Summary(c).find(t.Says), std::string::npos) << Summary(c);
    EXPECT_NE(Summary(c).find("and has no automatic generation control"), std::string::npos);
    EXPECT_NE(c.Text.find("\nAREACONTROLSTATUS = 2 0\n"), std::string::npos);
  }
}

TEST(BuildCase, ACaseAtItsPeakStartsWhereTheDayFallsFromIt) {
  TTemp temp;
  TSourceNetwork net = TwoAreas();
  net.Gens[0].Pg = 400;  // no room to rise anywhere
  net.Gens[2].Pg = 150;
  net.Buses[0].Pd = 430;
  net.Buses[2].Pd = 150;
  const TImportedCase c = BuildCase(net, {}, "peak");
  ASSERT_TRUE(c.Solved);
  const std::string summary = Summary(c);
  EXPECT_NE(summary.find("the day is shifted by"), std::string::npos) << summary;
  // From the start the load falls over the exercise (about its five-minute variation).
  double sum = 0;
  int n = 0;
  for (const auto& r : Records(c.Text, "CHANGES", "END OF CHANGES")) {
    if (r[2] >= ExerciseStart + 3600 && r[3] <= ExerciseEnd) {
      sum += r[5];
      ++n;
    }
  }
  ASSERT_GT(n, 0);
  EXPECT_LT(sum / n, 0.99);
}

TEST(BuildCase, TheSlackUnitsSetpointIsItsSolvedOutput) {
  TTemp temp;
  TSourceNetwork net = TwoAreas();
  net.Gens[0].Pg = 150;  // far below what the network draws from the slack
  const TImportedCase c = BuildCase(net, {}, "slack");
  ASSERT_TRUE(c.Solved);
  // Generation MW of the slack's bus: its 300 MW load less the wind farm's 50, and losses.
  for (const auto& r : Records(c.Text, "BUS DATA FOLLOWS", "-9999")) {
    if (r[0] == 1) {
      EXPECT_NEAR(r[11], 250, 5);
    }
  }
  EXPECT_NE(Summary(c).find("The slack unit's MW setpoint is its output"), std::string::npos);
}

TEST(MatpowerReader, TheUnitsFuelAndTypeAreRead) {
  const std::string head =
      "function mpc = t\nmpc.version = '2';\nmpc.baseMVA = 100;\n"
      "mpc.bus = [1 3 0 0 0 0 1 1 0 230 1 1.1 0.9; 2 1 50 0 0 0 1 1 0 230 1 1.1 0.9];\n"
      "mpc.gen = [1 50 0 100 -100 1 100 1 100 0; 1 10 0 10 -10 1 100 1 20 0];\n"
      "mpc.branch = [1 2 0.01 0.1 0 0 0 0 0 0 1 -360 360];\n";
  const TSourceNetwork net =
      ReadMatpowerCase(head + "mpc.genfuel = {'coal'; 'wind'};\nmpc.gentype = {'ST'; 'W2'};\n",
                       "t.m");
  EXPECT_EQ(net.Gens[0].Fuel, "coal");
  EXPECT_EQ(net.Gens[1].Type, "W2");
  for (const std::string& n : net.Notes) EXPECT_EQ(n.find("genfuel"), std::string::npos) << n;
  EXPECT_THROW(ReadMatpowerCase(head + "mpc.genfuel = {'coal'};\n", "t.m"), TFileError);
}

}  // namespace
}  // namespace ohmora::import
