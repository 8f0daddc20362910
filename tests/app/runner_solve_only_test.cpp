// The runner's solve-only job: exit status, the bus table, the report and the timing lines.
#include <gtest/gtest.h>


#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>

#include "model/case_fixture.h"
#include "model/power_system.h"
#include "support/generated_case.h"
#include "support/run_runner.h"

namespace {

using TRun = ohmora::test::TRunnerRun;
using ohmora::test::Quoted;
using ohmora::test::Slurp;

TRun RunSolver(const std::string& arguments) { return ohmora::test::RunRunner(arguments); }

class SolveOnly : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(ohmora::test::RunnerPath()))
        << "build the ohmora-run target first: " << ohmora::test::RunnerPath().string();
  }
  ohmora::test::TTempFolder Folder;
};

TEST_F(SolveOnly, ASolvedCaseExitsWith0AndWritesItsBuses) {
  OHMORA_REQUIRE_SHARED();
  const auto path = ohmora::test::SharedDir() / "cases" / "reference" / "case14.omc";
  const auto csv = Folder.Path / "buses.csv";
  const auto report = Folder.Path / "report.txt";
  const TRun run = RunSolver(Quoted(path) + " --solve-only --timing --bus-csv " + Quoted(csv) +
                             " --report " + Quoted(report));
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(std::regex_search(run.Err, std::regex(R"((^|\n)solve_ms=\d+\.\d+\n)"))) << run.Err;
  EXPECT_NE(run.Err.find("iterations=3\n"), std::string::npos) << run.Err;

  std::istringstream rows(Slurp(csv));
  std::string line;
  std::getline(rows, line);
  EXPECT_EQ(line, "number,type,energised,vm,va_deg");
  int count = 0;
  while (std::getline(rows, line)) ++count;
  EXPECT_EQ(count, 14);
  EXPECT_NE(Slurp(csv).find("\n2,2,1,1.04499"), std::string::npos);
  const std::string text = Slurp(report);
  EXPECT_EQ(text.rfind("BUS     1 B1", 0), 0u) << text.substr(0, 200);
  EXPECT_NE(text.find("BUS    14 B14"), std::string::npos);
}

TEST_F(SolveOnly, ADashWritesToStandardOutput) {
  OHMORA_REQUIRE_SHARED();
  const auto path = ohmora::test::SharedDir() / "cases" / "reference" / "case30.omc";
  const TRun run = RunSolver(Quoted(path) + " --solve-only --bus-csv -");
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out.rfind("number,type,energised,vm,va_deg\n1,3,1,", 0), 0u) << run.Out;
  EXPECT_EQ(std::count(run.Out.begin(), run.Out.end(), '\n'), 31);
}

TEST_F(SolveOnly, EveryReferenceCaseMatchesItsReferenceThroughTheBusTable) {
  // What a caller of the runner sees: the bus table on standard output, against the reference
  // solution beside each case, every energised bus within 1e-4 pu and 0.01 degree.
  OHMORA_REQUIRE_SHARED();
  const auto folder = ohmora::test::SharedDir() / "cases" / "reference";
  int cases = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".omc") continue;
    ++cases;
    const std::string name = entry.path().stem().string();
    auto refPath = entry.path();
    refPath.replace_extension(".ref.csv");
    std::map<long, std::pair<double, double>> ref;
    std::istringstream refRows(Slurp(refPath));
    std::string line;
    std::getline(refRows, line);  // number,vm,va_deg
    while (std::getline(refRows, line)) {
      long number = 0;
      double vm = 0, va = 0;
      if (std::sscanf(line.c_str(), "%ld,%lf,%lf", &number, &vm, &va) == 3) ref[number] = {vm, va};
    }

    const TRun run = RunSolver(Quoted(entry.path()) + " --solve-only --bus-csv -");
    ASSERT_EQ(run.Status, 0) << name << ": " << run.Err;
    std::istringstream rows(run.Out);
    std::getline(rows, line);
    ASSERT_EQ(line, "number,type,energised,vm,va_deg") << name;
    std::size_t seen = 0;
    while (std::getline(rows, line)) {
      long number = 0;
      int type = 0, energised = 0;
      double vm = 0, va = 0;
      ASSERT_EQ(
          std::sscanf(line.c_str(), "%ld,%d,%d,%lf,%lf", &number, &type, &energised, &vm, &va), 5)
          << name << ": " << line;
      ++seen;
      const auto it = ref.find(number);
      ASSERT_NE(it, ref.end()) << name << ": bus " << number << " is not in the reference";
      if (!energised) continue;
      EXPECT_NEAR(vm, it->second.first, 1e-4) << name << ", bus " << number;
      EXPECT_NEAR(va, it->second.second, 0.01) << name << ", bus " << number;
    }
    EXPECT_EQ(seen, ref.size()) << name;
  }
  EXPECT_GT(cases, 0);
}

TEST_F(SolveOnly, AFailedSolutionExitsWith4AndSaysWhy) {
  ohmora::test::TCaseText text;
  // 1500 MW at the far bus is beyond what the lines can carry.
  text.Buses =
      "    1 North    100   1   1 3 1.05 0.0    0.0   0.0  150.0  10.0  138.0 1.05   50.0  -50.0 "
      "0.0 0.0\n"
      "    2 Middle   100   1   1 0 1.00 0.0    0.0   0.0    0.0   0.0  138.0 1.00    0.0    0.0 "
      "0.0 0.0\n"
      "    3 South    100   1   1 0 1.00 0.0 1500.0 400.0    0.0   0.0  138.0 1.00    0.0    0.0 "
      "0.0 0.0\n";
  const std::string path = Folder.Write("HEAVY.omc", text.Text());
  const TRun run = RunSolver("'" + path + "' --solve-only --bus-csv -");
  EXPECT_EQ(run.Status, 4) << run.Err;
  EXPECT_NE(run.Err.find("(high solution)"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("Power flow failed: code "), std::string::npos) << run.Err;
  // The table still holds the last voltages, every one a number.
  EXPECT_EQ(std::count(run.Out.begin(), run.Out.end(), '\n'), 4) << run.Out;
  for (const char* word : {"nan", "inf", "NAN", "INF"})
    EXPECT_EQ(run.Out.find(word), std::string::npos) << run.Out;
}

TEST_F(SolveOnly, OddTopologiesSolve) {
  // Bus lines: number, name, type, load MW and Mvar, generation MW, set point.
  auto bus = [](int number, const char* name, int type, double mw, double mvar, double gen,
                double vset) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "%5d %-8s 100   1   1 %d %.2f 0.0 %.1f %.1f %.1f 0.0 138.0 %.2f 9999.0 -9999.0 "
                  "0.0 0.0\n",
                  number, name, type, vset, mw, mvar, gen, vset);
    return std::string(line);
  };
  auto branch = [](int from, int to, int circuit) {
    return std::to_string(from) + " " + std::to_string(to) + "  1  1 " + std::to_string(circuit) +
           " 0 0.01 0.05 0.02 100 100 100 0 0 0 0 0 0 0 0 0\n";
  };
  struct Row {
    const char* name;
    std::string buses, branches;
    const char* energised;  // the energised column, bus by bus
  };
  const Row rows[] = {
      {"the slack feeds one bus; an island with a generator stays dead",
       bus(1, "Slack", 3, 0, 0, 0, 1.05) + bus(2, "Near", 0, 30, 10, 0, 1.0) +
           bus(3, "Far", 2, 40, 10, 60, 1.02) + bus(4, "Farther", 0, 20, 5, 0, 1.0),
       branch(1, 2, 1) + branch(3, 4, 1) + branch(2, 3, -1), "1100"},
      {"a bus whose only branch is open",
       bus(1, "Slack", 3, 0, 0, 0, 1.05) + bus(2, "Near", 0, 30, 10, 0, 1.0) +
           bus(3, "Lone", 0, 10, 5, 0, 1.0),
       branch(1, 2, 1) + branch(2, 3, -1), "110"},
      {"no load anywhere",
       bus(1, "Slack", 3, 0, 0, 0, 1.05) + bus(2, "Near", 0, 0, 0, 0, 1.0) +
           bus(3, "Gen", 2, 0, 0, 0, 1.04),
       branch(1, 2, 1) + branch(2, 3, 1), "111"},
      {"the slack alone", bus(1, "Slack", 3, 0, 0, 0, 1.05), "", "1"},
  };
  for (const Row& row : rows) {
    ohmora::test::TCaseText text;
    text.Buses = row.buses;
    text.Branches = row.branches;
    text.WithAreaSection = false;
    const std::string path = Folder.Write("ODD.omc", text.Text());
    const TRun run = RunSolver("'" + path + "' --solve-only --bus-csv -");
    ASSERT_EQ(run.Status, 0) << row.name << ": " << run.Err;
    std::istringstream table(run.Out);
    std::string line, energised;
    std::getline(table, line);
    while (std::getline(table, line)) {
      long number = 0;
      int type = 0, live = 0;
      double vm = 0, va = 0;
      ASSERT_EQ(std::sscanf(line.c_str(), "%ld,%d,%d,%lf,%lf", &number, &type, &live, &vm, &va), 5)
          << row.name << ": " << line;
      energised += live ? '1' : '0';
      EXPECT_TRUE(std::isfinite(vm) && std::isfinite(va)) << row.name << ": " << line;
    }
    EXPECT_EQ(energised, row.energised) << row.name;
  }
}

// A case with the most buses, generators and areas a case holds solves; one bus more is
// refused with the reader's message, and the program says so and exits 1.
TEST_F(SolveOnly, CasesUpToTheCeilingsSolve) {
  using ohmora::model::MXarea;
  using ohmora::model::MXBus;
  using ohmora::model::MXGen;
  struct Row {
    const char* name;
    ohmora::test::TGeneratedCaseSize size;
    int status;
    const char* said;  // on standard error
  };
  const Row rows[] = {
      {"at the ceilings", {MXBus - 1, MXGen, MXarea}, 0, ""},
      {"one bus beyond", {MXBus, 1, 1}, 1,
       "Maximum number of buses reached - Increase MXBus"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = Folder.Write("BIG.omc", ohmora::test::GeneratedCaseText(row.size));
    const TRun run = ohmora::test::RunRunner("'" + path + "' --solve-only --bus-csv -", 300);
    ASSERT_EQ(run.Status, row.status) << run.Err;
    EXPECT_NE(run.Err.find(row.said), std::string::npos) << run.Err;
    if (row.status != 0) continue;
    // Every bus energised, at a voltage its generators hold.
    std::istringstream table(run.Out);
    std::string line;
    std::getline(table, line);
    int count = 0;
    double lowest = 2;
    while (std::getline(table, line)) {
      long number = 0;
      int type = 0, live = 0;
      double vm = 0, va = 0;
      ASSERT_EQ(std::sscanf(line.c_str(), "%ld,%d,%d,%lf,%lf", &number, &type, &live, &vm, &va), 5)
          << line;
      ++count;
      EXPECT_EQ(live, 1) << line;
      lowest = std::min(lowest, vm);
    }
    EXPECT_EQ(count, MXBus - 1);
    EXPECT_GT(lowest, 0.95);
  }
}

}  // namespace
