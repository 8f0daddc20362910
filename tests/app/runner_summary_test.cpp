// The headless runner as a user calls it: its output, its messages and its exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/run_runner.h"

namespace {

using ohmora::test::RunRunner;
using ohmora::test::TRunnerRun;

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(ohmora::test::RunnerPath()))
        << "build the ohmora-run target first: " << ohmora::test::RunnerPath().string();
    Scratch = (std::filesystem::temp_directory_path() /
           ("ohmora-runner-" + std::to_string(::getpid()) + ".err"))
              .string();
  }
  std::string Scratch;  // a name of our own for files the tests write
};

TEST_F(RunnerTest, SummaryPrintsCountsAndSettings) {
  OHMORA_REQUIRE_SHARED();
  const auto path = ohmora::test::SharedDir() / "cases" / "sim" / "case30-sim.omc";
  const TRunnerRun run = RunRunner("'" + path.string() + "' --summary");
  EXPECT_EQ(run.Status, 0) << run.Err;
  for (const char* line :
       {"Buses: 30\n", "Generators: 6\n", "Branches: 41\n", "Areas: 3\n", "TieLines: 7\n",
        "Changes: 0\n", "StartTime: 28800\n", "EndTime: 36000\n", "SimTimeSpeedup: 60\n",
        "PowerBlockMW: 50\n", "LoadGenMaxMW: 1000\n", "MainOneline: case30-sim.omd\n",
        "DisplayMode: 11\n",
        // Bus 1, the slack, has no DYNAMICS record; bus 2 has one.
        "Area1: control 2 (economic dispatch), cost data for 1 of 2 generators\n"})
    EXPECT_NE(run.Out.find(line), std::string::npos) << line << "in:\n" << run.Out;
}

// The script beside the case is part of it: a summary that did not read it counted no events.
TEST_F(RunnerTest, SummaryCountsTheEventsOfTheScriptBesideTheCase) {
  const std::string base = Scratch + "-script";
  std::ofstream(base + ".omc") << "BUS\n    1 Slack    0 1 1 3 1.0 0 0 0 0 0 100 1.0 0 0 0 0\n"
                                  "-9999\nEND\n";
  // An annotation is two events: it and its end.
  std::ofstream(base + ".scp") << "0 08:00:00 GEN 1 1 OPEN\n"
                                  "0 08:10:00 SIMULATION ANNOTATE 1 4 16 5 5 'hello'\n";
  const TRunnerRun run = RunRunner("'" + base + ".omc' --summary");
  std::filesystem::remove(base + ".omc");
  std::filesystem::remove(base + ".scp");
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(run.Out.find("ScriptEvents: 3\n"), std::string::npos) << run.Out;
}

TEST_F(RunnerTest, ARejectedCaseExitsWith1AndItsMessage) {
  const std::string bad = Scratch + ".omc";
  std::ofstream(bad) << "BUS\n  1 Slack    0 1 1 3 1 0 zero\n";
  const TRunnerRun run = RunRunner("'" + bad + "' --summary");
  std::filesystem::remove(bad);
  EXPECT_EQ(run.Status, 1);
  EXPECT_TRUE(run.Out.empty());
  const std::string& err = run.Err;
  EXPECT_NE(err.find("Error: Not a valid number"), std::string::npos) << err;
  EXPECT_NE(err.find("line 2"), std::string::npos) << err;
}

// --check prints its findings as FILE:LINE lines and exits 1 only when one is an error.
TEST_F(RunnerTest, CheckPrintsFindingsAndExitsWith1OnAnError) {
  const std::string base = Scratch + "-check";
  const std::string network =
      "BUS\n    1 Slack    0 1 1 3 1.0 0 0 0 0 0 100 1.0 0 0 0 0\n-9999\nEND\n";
  std::ofstream(base + ".omc") << network << "OPTIONS\nSTARTIME = 3600\n";
  std::ofstream(base + ".scp") << "0 08:00:00 GNE 1 1 OPEN\n";
  const TRunnerRun warned = RunRunner("'" + base + ".omc' --check");
  std::ofstream(base + ".omc") << network << "OPTIONS\nSTARTTIME = 7200\nENDTIME = 3600\n";
  const TRunnerRun refused = RunRunner("'" + base + ".omc' --check");
  std::filesystem::remove(base + ".omc");
  std::filesystem::remove(base + ".scp");

  EXPECT_EQ(warned.Status, 0) << warned.Err;
  EXPECT_NE(warned.Out.find(base + ".omc:6: warning: unknown OPTIONS keyword STARTIME (did you "
                                   "mean STARTTIME?)"),
            std::string::npos)
      << warned.Out;
  EXPECT_NE(warned.Out.find(base + ".scp:1: warning: unknown object word GNE"), std::string::npos)
      << warned.Out;
  EXPECT_EQ(refused.Status, 1);
  EXPECT_NE(refused.Out.find(base + ".omc:7: error: The end time"), std::string::npos)
      << refused.Out;
}

TEST_F(RunnerTest, UsageErrorsExitWith2) {
  EXPECT_EQ(RunRunner("").Status, 2);
  EXPECT_EQ(RunRunner("x.omc --no-such-option").Status, 2);
  EXPECT_EQ(RunRunner("--help").Status, 0);
}

}  // namespace
