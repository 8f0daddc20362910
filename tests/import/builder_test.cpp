// The case builder on small networks made for the purpose: cost curves, the areas with their
// display, schedules and options, what the summary owns up to; and the program's exit statuses.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "import/case_builder.h"
#include "import/matpower_reader.h"
#include "model/power_system.h"
#include "support/test_paths.h"
#include "util/errors.h"

namespace ohmora::import {
namespace {

namespace fs = std::filesystem;

TEST(FitCost, PolynomialsUpToCubicAreExactAndOthersAreFittedConvexWithTheirMisfit) {
  using K = TSourceCost::TKind;
  struct TCase {
    const char* What;
    TSourceCost Cost;
    double PMin, PMax;
    bool Exact;
  };
  const std::vector<TCase> cases = {
      {"quadratic", {K::Polynomial, {100, 20, 0.05}, {}}, 10, 200, true},
      {"cubic", {K::Polynomial, {50, 10, 0.01, 0.0001}, {}}, 0, 300, true},
      {"quartic", {K::Polynomial, {0, 10, 0.02, 0, 1e-7}, {}}, 0, 300, false},
      {"two breakpoints", {K::PiecewiseLinear, {}, {{0, 100}, {100, 2100}}}, 0, 100, false},
      {"convex segments",
       {K::PiecewiseLinear, {}, {{20, 400}, {60, 1000}, {100, 1800}, {140, 2900}}},
       20,
       140,
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TCubicCost fit = FitCost(c.Cost, c.PMin, c.PMax);
    // Convex over the range: the second derivative 2c + 6dP at both ends.
    EXPECT_GE(2 * fit.C + 6 * fit.D * c.PMin, -1e-9);
    EXPECT_GE(2 * fit.C + 6 * fit.D * c.PMax, -1e-9);
    if (c.Exact) {
      for (double p = c.PMin; p <= c.PMax; p += (c.PMax - c.PMin) / 8) {
        double v = 0, x = 1;
        for (double k : c.Cost.Coefficients) v += k * x, x *= p;
        EXPECT_NEAR(fit(p), v, 1e-9 * std::max(1.0, std::fabs(v)));
      }
      EXPECT_EQ(fit.Misfit, 0);
      continue;
    }
    // The misfit reported is the largest distance at the source's points.
    double largest = 0;
    for (const auto& [p, f] : c.Cost.Points) largest = std::max(largest, std::fabs(fit(p) - f));
    if (!c.Cost.Points.empty()) {
      EXPECT_NEAR(fit.Misfit, largest, 1e-9);
    }
    EXPECT_LT(fit.Misfit, 0.05 * std::fabs(fit(c.PMax)));
  }
}

// Three areas in a chain (1 - 2 - 3) joined by one line each; area 2 has two generators on one
// bus, one of them running above its own P max; bus 3's name is too long for our field.
TSourceNetwork ThreeAreas() {
  TSourceNetwork net;
  net.Format = "test network";
  auto bus = [&](std::int64_t n, int type, double pd, std::int64_t area, std::string name = "") {
    TSourceBus b;
    b.Number = n;
    b.Type = type;
    b.Pd = pd;
    b.Qd = pd / 5;
    b.Area = area;
    b.Name = std::move(name);
    b.BaseKV = 138;
    net.Buses.push_back(b);
  };
  bus(1, 3, 50, 1, "WEST");
  bus(2, 2, 200, 2, "CENTRE");
  bus(3, 2, 20, 3, "EASTERN HARBOUR");
  auto gen = [&](std::int64_t b, double pg, double pmax, std::vector<double> cost) {
    TSourceGen g;
    g.Bus = b;
    g.Pg = pg;
    g.Pmax = pmax;
    g.Qmax = 200;
    g.Qmin = -200;
    g.Vg = 1.02;
    g.Cost = {TSourceCost::TKind::Polynomial, std::move(cost), {}};
    net.Gens.push_back(g);
  };
  gen(1, 150, 400, {100, 20, 0.01});
  gen(2, 60, 100, {80, 25, 0.02});
  gen(2, 120, 100, {80, 22, 0.03});  // above its P max
  gen(3, 80, 150, {50, 18, 0.02});
  auto line = [&](std::int64_t f, std::int64_t t) {
    TSourceBranch br;
    br.From = f;
    br.To = t;
    br.R = 0.01;
    br.X = 0.1;
    br.B = 0.02;
    br.RateA = 500;
    net.Branches.push_back(br);
  };
  line(1, 2);
  line(2, 3);
  return net;
}

// A temporary folder of the test's own.
struct TTemp : ohmora::test::TTempFolder {
  TTemp() : TTempFolder("import-builder") {}
};

std::vector<std::vector<double>> Numbers(const std::string& text, const std::string& keyword) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(keyword + " = ", 0) != 0) continue;
    std::istringstream values(line.substr(keyword.size() + 3));
    std::vector<double> row;
    for (double v; values >> v;) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

TEST(BuildCase, AreasTheirDisplayScheduleAndOptionsComeFromTheNetwork) {
  const TImportedCase c = BuildCase(ThreeAreas(), {}, "three areas");
  ASSERT_TRUE(c.Solved);
  EXPECT_EQ(c.AreaCount, 3);
  EXPECT_EQ(c.TieCount, 2);
  EXPECT_EQ(c.GenCount, 3);  // the two of bus 2 merged
  EXPECT_EQ(c.HomeArea, 2);  // the largest load
  // Options of an exercise from 08:00 to 10:00, every area on economic dispatch.
  for (const char* option :
       {"STARTTIME = 28800", "ENDTIME = 36000", "SIMTIMESPEEDUP = 60", "HOMEAREA = 2",
        "ENFORCEGENMWRAMPLIMITS = 1", "CHECKHEATING = 1", "AREACONTROLSTATUS = 1 2",
        "AREACONTROLSTATUS = 2 2", "AREACONTROLSTATUS = 3 2"})
    EXPECT_NE(c.Text.find(std::string("\n") + option + "\n"), std::string::npos) << option;

  // The area display: one box per area, apart from each other, neighbours in the chain side by
  // side; an actual and a scheduled flow field for each connected pair only.
  const auto boxes = Numbers(c.Text, "AREA");
  ASSERT_EQ(boxes.size(), 3u);
  std::map<int, std::pair<double, double>> at;
  for (const auto& b : boxes) at[static_cast<int>(b[0])] = {b[1], b[2]};
  auto distance = [&](int a, int b) {
    return std::hypot(at[a].first - at[b].first, at[a].second - at[b].second);
  };
  const double shortest = std::min({distance(1, 2), distance(2, 3), distance(1, 3)});
  EXPECT_GE(shortest, 30) << "boxes overlap";
  EXPECT_LE(distance(1, 2), distance(1, 3));
  EXPECT_LE(distance(2, 3), distance(1, 3));
  std::map<std::pair<int, int>, std::set<int>> flows;
  for (const auto& f : Numbers(c.Text, "AREAFLOW"))
    flows[{static_cast<int>(f[3]), static_cast<int>(f[4])}].insert(static_cast<int>(f[0]));
  EXPECT_EQ(flows.size(), 2u);
  EXPECT_EQ(flows[std::make_pair(1, 2)], (std::set<int>{0, 1}));
  EXPECT_EQ(flows[std::make_pair(2, 3)], (std::set<int>{0, 1}));

  // The schedule: sales that net to each area's interchange; area 2 (load 200 MW, 180 MW of
  // generation) buys.
  std::map<int, double> net;
  std::regex sale(R"(TRANSACTION (\d+) (\d+) MWFIRM 23:59:59 ([0-9.]+))");
  for (std::sregex_iterator it(c.Script.begin(), c.Script.end(), sale), end; it != end; ++it) {
    const double mw = std::stod((*it)[3]);
    net[std::stoi((*it)[1])] -= mw;
    net[std::stoi((*it)[2])] += mw;
  }
  EXPECT_LT(net[2], -10);
  EXPECT_NEAR(net[1] + net[2] + net[3], 0, 1e-6);

  // The summary owns up to what changed.
  std::string summary;
  for (const std::string& s : c.Summary) summary += s + "\n";
  EXPECT_NE(summary.find("\"EASTERN HARBOUR\""), std::string::npos) << summary;
  EXPECT_NE(summary.find("merged"), std::string::npos) << summary;
  EXPECT_NE(summary.find("MW limits widened"), std::string::npos) << summary;
  // The two quadratics of bus 2, joined at equal incremental cost, are no quadratic.
  EXPECT_NE(summary.find("1 cost curve fitted by a convex cubic; the largest misfit is "),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find(" $/h (bus 2, the joint curve of its 2 units, "), std::string::npos)
      << summary;
  EXPECT_NE(c.Text.find("\n3 EASTERN  100 3 "), std::string::npos) << "name cut to 8 characters";
}

TEST(BuildCase, NoVarLimitsWidensEveryGeneratorsMvarLimits) {
  TImportOptions options;
  options.NoVarLimits = true;
  const TImportedCase c = BuildCase(ThreeAreas(), options, "wide");
  EXPECT_NE(c.Text.find("\n3 EASTERN  100 3 1 2 1 0 20 4 80 0 138 1.02 9999 -9999 "),
            std::string::npos)
      << c.Text;
}

// The program: 0 with the case written, 1 for a refused source (the reason on standard error,
// nothing written), 2 for a usage error.
struct TRun {
  int Status = -1;
  std::string Out;
};

TRun RunImport(const std::string& arguments) {
  const std::string command = "'" + (test::BinaryDir() / "src" / "app" / "ohmora-import").string() +
                              "' " + arguments + " 2>&1";
  TRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer{};
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
    run.Out.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(ImportProgram, ExitStatusesFollowTheProgramsConventions) {
  OHMORA_REQUIRE_SHARED();
  TTemp temp;
  const std::string out = "'" + (temp.Path / "nine.omc").string() + "'";
  const std::string nine = "'" + (test::SharedDir() / "cases/matpower/case9.m").string() + "'";
  const fs::path broken = temp.Path / "broken.raw";
  std::ofstream(broken) << " 0, 100.00, 27 / PSS/E-27\nA\nB\n";
  struct TCase {
    const char* What;
    std::string Arguments;
    int Status;
    const char* Says;
    bool Written;
  };
  const std::vector<TCase> cases = {
      {"help", "--help", 0, "--no-var-limits", false},
      {"no output named", nine, 2, "--output", false},
      {"unknown grouping", nine + " -o " + out + " --areas counties", 2, "--areas", false},
      {"revision out of range", nine + " -o " + out + " --raw-revision 12", 2, "--raw-revision",
       false},
      {"refused source", "'" + broken.string() + "' -o " + out, 1, "revision 27", false},
      {"not a case file name", nine + " -o '" + (temp.Path / "nine.txt").string() + "'", 1,
       "ending in .omc", false},
      {"unknown load profile", nine + " -o " + out + " --load-profile autumn", 1,
       "winter-weekday", false},
      {"a day without a change table", nine + " -o " + out + " --day 12", 2, "--day", false},
      {"unknown frequency model", nine + " -o " + out + " --frequency wobbly", 2, "--frequency",
       false},
      {"imported", nine + " -o " + out + " --no-oneline", 0, "Summary:", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TRun run = RunImport(c.Arguments);
    EXPECT_EQ(run.Status, c.Status) << run.Out;
    EXPECT_NE(run.Out.find(c.Says), std::string::npos) << run.Out;
    EXPECT_EQ(fs::exists(temp.Path / "nine.omc"), c.Written);
  }
}

// A DC converter drawing what its record gives keeps drawing where the network carries it; one
// whose draw the network cannot carry at the taps our cases hold holds its bus voltage instead,
// which the summary says, and its draw leaves the bus's load.
// A bus's record in a case's text, field by field, read from its end (its name may hold
// blanks): ... type Vm Va Pd Qd Pg Qg kV Vset Qmax Qmin G B. Empty when the bus is not there.
struct TBusRecord {
  std::vector<std::string> Fields;
  double FromEnd(std::size_t k) const { return std::stod(Fields[Fields.size() - k]); }
  double Type() const { return FromEnd(13); }
  double Pd() const { return FromEnd(10); }
  double Qd() const { return FromEnd(9); }
  double Vset() const { return FromEnd(5); }
  double Qmax() const { return FromEnd(4); }
  double Qmin() const { return FromEnd(3); }
};
TBusRecord BusRecord(const std::string& text, int number) {
  std::istringstream in(text.substr(text.find("BUS DATA FOLLOWS")));
  std::string line;
  std::getline(in, line);
  TBusRecord bus;
  const std::string start = std::to_string(number) + " ";
  while (std::getline(in, line) && line != "-9999") {
    if (line.rfind(start, 0) != 0) continue;
    std::istringstream f(line);
    for (std::string w; f >> w;) bus.Fields.push_back(w);
  }
  return bus;
}

TEST(BuildCase, ADCConverterTheNetworkCannotFeedHoldsItsBusVoltageInstead) {
  struct TCase {
    double Draw;  // Mvar
    bool Held;
  };
  for (const TCase& t : {TCase{10, false}, TCase{5000, true}}) {
    SCOPED_TRACE(t.Draw);
    TSourceNetwork net = ThreeAreas();
    TSourceBus inverter;
    inverter.Number = 4;
    inverter.Area = 3;
    inverter.BaseKV = 138;
    inverter.Pd = -40;
    inverter.Qd = 4 + t.Draw;
    net.Buses.push_back(inverter);
    TSourceBranch br;
    br.From = 3;
    br.To = 4;
    br.X = 0.1;
    net.Branches.push_back(br);
    net.Converters.push_back({4, -40, t.Draw, false, 7});
    for (std::string& n : ConverterNotes(net)) net.Notes.push_back(std::move(n));
    const TImportedCase c = BuildCase(net, {}, "converter");
    EXPECT_TRUE(c.Solved);
    std::string summary;
    for (const std::string& line : c.Summary) summary += line + "\n";
    EXPECT_EQ(summary.find("DC converters hold their bus voltage") != std::string::npos, t.Held)
        << summary;
    EXPECT_EQ(summary.find("DC converters draw their reactive power") != std::string::npos,
              !t.Held)
        << summary;
    const TBusRecord bus4 = BusRecord(c.Text, 4);
    ASSERT_GE(bus4.Fields.size(), 15u);
    EXPECT_EQ(bus4.Type(), t.Held ? 2 : 0);                  // voltage held, or a load bus
    EXPECT_NEAR(bus4.Qd(), t.Held ? 4 : 4 + t.Draw, 1e-6);  // Mvar of its load
  }
}

// MATPOWER's DC lines are kept as their ends' MW: the rectifier draws PF, the inverter gives PF
// less the loss LOSS0 + LOSS1 PF (not the file's PT), holding its voltage set point within its
// Mvar limits at a load bus; at a bus whose own unit holds the voltage the end gives its QF. A
// line out of service is left out. The case solves.
TEST(BuildCase, MatpowerDCLinesAreKeptAsTheMWOfTheirEnds) {
  std::ifstream in(test::SourceDir() / "tests" / "import" / "data" / "dc_link.m");
  ASSERT_TRUE(in) << "tests/import/data/dc_link.m is missing";
  std::ostringstream text;
  text << in.rdbuf();
  const TSourceNetwork net = ReadMatpowerCase(text.str(), "dc_link.m");
  const TImportedCase c = BuildCase(net, {}, "dc_link");
  EXPECT_TRUE(c.Solved);
  std::string summary;
  for (const std::string& line : c.Summary) summary += line + "\n";
  EXPECT_NE(summary.find("1 HVDC line (mpc.dcline) kept as the fixed MW of its ends (60.0 MW"),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("1 HVDC line (mpc.dcline) out of service: not kept"), std::string::npos)
      << summary;
  EXPECT_EQ(summary.find("not read"), std::string::npos) << summary;

  const TBusRecord rectifier = BusRecord(c.Text, 2), inverter = BusRecord(c.Text, 3);
  const TBusRecord oneEnd = BusRecord(c.Text, 1), otherEnd = BusRecord(c.Text, 4);
  for (const TBusRecord* b : {&rectifier, &inverter, &oneEnd, &otherEnd})
    ASSERT_GE(b->Fields.size(), 15u) << c.Text;
  EXPECT_NEAR(rectifier.Pd(), 40 + 60, 1e-6);
  EXPECT_NEAR(rectifier.Qd(), 10 - 5, 1e-6);  // QF given at a bus its unit holds
  EXPECT_EQ(rectifier.Type(), 2);
  EXPECT_NEAR(inverter.Pd(), 90 - (60 - (1 + 0.02 * 60)), 1e-6);
  EXPECT_NEAR(inverter.Qd(), 20, 1e-6);
  EXPECT_EQ(inverter.Type(), 2);  // held by the converter end
  EXPECT_NEAR(inverter.Vset(), 1.01, 1e-9);
  EXPECT_NEAR(inverter.Qmax(), 50, 1e-9);
  EXPECT_NEAR(inverter.Qmin(), -50, 1e-9);
  EXPECT_NEAR(oneEnd.Pd(), 50, 1e-6);  // the line out of service changes nothing
  EXPECT_NEAR(otherEnd.Pd(), 30, 1e-6);
  EXPECT_EQ(otherEnd.Type(), 0);
}

}  // namespace
}  // namespace ohmora::import

namespace ohmora::import {
namespace {

TEST(BuildCase, AreasMayComeFromTheZonesOrBeOne) {
  TSourceNetwork net = ThreeAreas();
  // Zones 7, 7 and 9: two control areas, one tie.
  net.Buses[0].Zone = net.Buses[1].Zone = 7;
  net.Buses[2].Zone = 9;
  net.Zones = {{7, "INLAND", 0}, {9, "COAST", 0}};
  struct TCase {
    TAreaGrouping Grouping;
    int Areas, Ties;
    const char* Name;
  };
  for (const TCase& c :
       {TCase{TAreaGrouping::Zones, 2, 1, "INLAND"}, TCase{TAreaGrouping::One, 1, 0, "System"},
        TCase{TAreaGrouping::Areas, 3, 2, "Area_2"}}) {
    SCOPED_TRACE(c.Name);
    TImportOptions options;
    options.Grouping = c.Grouping;
    const TImportedCase built = BuildCase(net, options, "grouped");
    EXPECT_EQ(built.AreaCount, c.Areas);
    EXPECT_EQ(built.TieCount, c.Ties);
    EXPECT_NE(built.Text.find(c.Name), std::string::npos);
  }
}

}  // namespace
}  // namespace ohmora::import

namespace ohmora::import {
namespace {

TEST(BuildCase, ASecondSlackInTheSameNetworkHoldsItsVoltageOnly) {
  TSourceNetwork net = ThreeAreas();
  net.Buses[2].Type = 3;  // bus 3, joined to bus 1 through bus 2
  const TImportedCase c = BuildCase(net, {}, "two slacks");
  ASSERT_TRUE(c.Solved);
  EXPECT_NE(c.Text.find("\n1 WEST     100 1 1 3 "), std::string::npos);
  EXPECT_NE(c.Text.find("\n3 EASTERN  100 3 1 2 "), std::string::npos);
  std::string summary;
  for (const std::string& s : c.Summary) summary += s + "\n";
  EXPECT_NE(summary.find("further slack bus of a network that already has one"), std::string::npos)
      << summary;
}

// A source network of any size: buses 1..n joined as a binary tree (bus i hangs from bus
// i / 2), generators spread evenly over the numbers, areas of consecutive numbers.
TSourceNetwork Tree(int buses, int generators, int areas) {
  TSourceNetwork net;
  net.Format = "test network";
  const long long others = generators - 1, span = std::max(buses - 1, 1);
  for (int i = 1; i <= buses; ++i) {
    TSourceBus b;
    b.Number = i;
    b.Area = 1 + static_cast<long long>(i - 1) * areas / buses;
    b.BaseKV = 138;
    const bool gen = i == 1 || (i - 1) * others / span > (i - 2) * others / span;
    b.Type = i == 1 ? 3 : gen ? 2 : 1;
    b.Pd = gen ? 0 : 1;
    net.Buses.push_back(b);
    if (!gen) continue;
    TSourceGen g;
    g.Bus = i;
    g.Pg = static_cast<double>(buses - generators) / generators;
    g.Pmax = 100;
    g.Qmax = 50;
    g.Qmin = -50;
    g.Cost = {TSourceCost::TKind::Polynomial, {0, 20, 0.01}, {}};
    net.Gens.push_back(g);
  }
  for (int i = 2; i <= buses; ++i) {
    TSourceBranch br;
    br.From = i / 2;
    br.To = i;
    br.R = 0.001;
    br.X = 0.01;
    br.RateA = 200;
    net.Branches.push_back(br);
  }
  return net;
}

// The importer holds what the case file holds: a network with the most buses, generators and
// areas a case takes becomes a solved case; one bus or generator more is refused naming the
// ceiling, and one area more makes the whole network one area.
TEST(BuildCase, ItsLimitsAreTheCaseFilesLimits) {
  const TImportedCase full =
      BuildCase(Tree(model::MXBus - 1, model::MXGen, model::MXarea), {}, "full");
  EXPECT_TRUE(full.Solved);
  EXPECT_EQ(full.BusCount, model::MXBus - 1);
  EXPECT_EQ(full.GenCount, model::MXGen);
  EXPECT_EQ(full.AreaCount, model::MXarea);

  struct Row {
    const char* name;
    TSourceNetwork net;
    std::string refusal;
  };
  const Row rows[] = {
      {"one bus more", Tree(model::MXBus, 2, 1),
       "The network has 100000 buses; a case holds at most 99999"},
      {"one generator more", Tree(model::MXGen + 1, model::MXGen + 1, 1),
       "The network has generators at 20001 buses; a case holds at most 20000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      BuildCase(row.net, {}, "over");
      ADD_FAILURE() << "built";
    } catch (const TOhmoraError& e) {
      EXPECT_EQ(std::string(e.what()), row.refusal);
    }
  }
  const TImportedCase areas = BuildCase(Tree(model::MXarea + 1, 2, model::MXarea + 1), {}, "areas");
  EXPECT_EQ(areas.AreaCount, 1);
  std::string summary;
  for (const std::string& line : areas.Summary) summary += line + "\n";
  EXPECT_NE(summary.find("The network has 256 areas, more than a case holds (255): it becomes "
                         "one area"),
            std::string::npos)
      << summary;
}

}  // namespace
}  // namespace ohmora::import

namespace ohmora::import {
namespace {

// A transformer's line charging is the branch's own (the branch model sees the from end's half
// through the ratio, as the source tools do): nothing of it may reappear as a bus shunt.
TEST(BuildCase, AChargedOffNominalTransformerLeavesTheBusShuntsAsTheSourceGivesThem) {
  TTemp temp;
  TSourceNetwork net = ThreeAreas();
  net.Branches[0].Ratio = 1.05;
  net.Branches[0].Transformer = true;
  net.Branches[0].B = 0.4;
  net.Buses[0].Bs = 12;  // Mvar at 1 pu
  const TImportedCase c = BuildCase(net, {}, "charged");
  std::istringstream in(c.Text);
  std::map<int, double> shunt;
  bool inBuses = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "BUS DATA FOLLOWS") inBuses = true;
    else if (line == "-9999") inBuses = false;
    else if (inBuses) {
      std::istringstream f(line);
      std::vector<std::string> fields;
      for (std::string w; f >> w;) fields.push_back(w);
      shunt[std::stoi(fields[0])] = std::stod(fields.back());
    }
  }
  EXPECT_DOUBLE_EQ(shunt[1], 0.12);
  EXPECT_DOUBLE_EQ(shunt[2], 0);
  EXPECT_EQ(c.Text.find("charging moved"), std::string::npos);
}

}  // namespace
}  // namespace ohmora::import

namespace ohmora::import {
namespace {

// A slack whose unit is beyond its Mvar limits hands the slack on: to the voltage-held bus of
// the widest Mvar range among those within their limits, and on again while the new slack is
// beyond its own.
TEST(BuildCase, ASlackBeyondItsMvarLimitsHandsTheSlackOnUntilOneIsWithinItsOwn) {
  struct TCase {
    const char* What;
    double Q2, Q3;  // the Mvar ranges (+-) of buses 2 and 3
    const char* Says;
    int Slack;  // the bus that ends as the slack
  };
  const std::vector<TCase> cases = {
      {"the wide range is preferred to the first bus", 10, 300, "bus 3 takes over", 3},
      {"handed on twice", 45, 40, "bus 2, then bus 3 take over", 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TSourceNetwork net;
    net.Format = "test network";
    auto bus = [&](std::int64_t n, int type, double pd, double qd) {
      TSourceBus b;
      b.Number = n;
      b.Type = type;
      b.Pd = pd;
      b.Qd = qd;
      b.BaseKV = 138;
      net.Buses.push_back(b);
    };
    bus(1, 3, 0, 0);
    bus(2, 2, 0, 0);
    bus(3, 2, 0, 0);
    bus(4, 1, 150, 110);
    auto gen = [&](std::int64_t b, double pg, double q, double vg) {
      TSourceGen g;
      g.Bus = b;
      g.Pg = pg;
      g.Pmax = 300;
      g.Qmax = q;
      g.Qmin = -q;
      g.Vg = vg;
      g.Cost = {TSourceCost::TKind::Polynomial, {0, 20, 0.01}, {}};
      net.Gens.push_back(g);
    };
    gen(1, 60, 5, 1.05);
    gen(2, 50, c.Q2, 1.03);
    gen(3, 40, c.Q3, 1.02);
    auto line = [&](std::int64_t f, std::int64_t t) {
      TSourceBranch br;
      br.From = f;
      br.To = t;
      br.R = 0.01;
      br.X = 0.08;
      net.Branches.push_back(br);
    };
    line(1, 4);
    line(2, 4);
    line(3, 4);
    line(1, 2);
    TTemp temp;
    const TImportedCase built = BuildCase(net, {}, "slack");
    std::string summary;
    for (const std::string& s : built.Summary) summary += s + "\n";
    EXPECT_NE(summary.find(c.Says), std::string::npos) << summary;
    EXPECT_NE(built.Text.find("\n" + std::to_string(c.Slack) + " Bus " + std::to_string(c.Slack) +
                              "    100 1 1 3 "),
              std::string::npos)
        << built.Text;
  }
}

}  // namespace
}  // namespace ohmora::import

namespace ohmora::import {
namespace {

// Bus names cut to our 8 characters stay unique within the case, told apart by what tells the
// full names apart; the full names stand in the case's comment lines.
TEST(BuildCase, NamesCutToEightCharactersStayUniqueAndTheFullNamesAreKept) {
  const std::vector<std::pair<std::string, std::string>> names = {
      // source name, the name the case holds
      {"CREVE COEUR 0", "CREVE 0"},  {"CREVE COEUR 1", "CREVE 1"}, {"PEORIA 9 0", "PEOR 9 0"},
      {"PEORIA 9 1", "PEOR 9 1"},    {"PEORIA 8 0", "PEORIA 8"},   {"O DONNEL", "O DONNEL"},
      {"O DONNELL", "O DONN 7"},     {"URBANEAST1", "URBANE 8"},   {"URBANEAST1", "URBANE 9"},
      {"SHORT", "SHORT"},            {"SHORT", "SHORT 11"},         {"", "Bus 12"},
  };
  TSourceNetwork net;
  net.Format = "test network";
  for (std::size_t k = 0; k < names.size(); ++k) {
    TSourceBus b;
    b.Number = static_cast<std::int64_t>(k + 1);
    b.Type = k == 0 ? 3 : 1;
    b.Pd = k == 0 ? 0 : 5;
    b.Name = names[k].first;
    net.Buses.push_back(b);
    if (k == 0) continue;
    TSourceBranch br;
    br.From = static_cast<std::int64_t>(k);
    br.To = b.Number;
    br.R = 0.01;
    br.X = 0.05;
    net.Branches.push_back(br);
  }
  TSourceGen g;
  g.Bus = 1;
  g.Pg = 60;
  g.Cost = {TSourceCost::TKind::Polynomial, {0, 20, 0.01}, {}};
  net.Gens.push_back(g);
  TTemp temp;
  const TImportedCase c = BuildCase(net, {}, "names");
  std::set<std::string> seen;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const std::string number = std::to_string(k + 1);
    const std::size_t at = c.Text.find("\n" + number + " ");
    ASSERT_NE(at, std::string::npos) << number;
    const std::string name = c.Text.substr(at + 2 + number.size(), 8);
    std::string trimmed = name;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    EXPECT_EQ(trimmed, names[k].second) << "bus " << number;
    EXPECT_TRUE(seen.insert(trimmed).second) << "repeated: " << trimmed;
    if (!names[k].first.empty() && names[k].first != trimmed) {
      EXPECT_NE(c.Text.find("\n% " + number + " " + name + " " + names[k].first + "\n"),
                std::string::npos)
          << "full name of bus " << number;
    }
  }
}

}  // namespace
}  // namespace ohmora::import
