// The runner's simulation: message boxes and the final state on standard output, exit status 0
// at the end and 3 after a blackout, repeatable runs with --seed, the timing line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_runner.h"

namespace {

using TRun = ohmora::test::TRunnerRun;

TRun Simulate(const std::filesystem::path& casePath, const std::string& arguments) {
  return ohmora::test::RunRunner(ohmora::test::Quoted(casePath) + " " + arguments);
}

// A folder of its own for a case: a run writes its output file beside the case.
std::filesystem::path Folder(const std::string& name) {
  const auto folder = ohmora::test::BinaryDir() / "tests" / "runner-simulate" / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// The controls case with a script that switches unexpected events to "often", so that random
// outages happen on top of the overheating.
std::filesystem::path EventfulControls(const std::string& name) {
  const auto folder = Folder(name);
  const auto source = ohmora::test::SourceDir() / "cases" / "controls";
  std::filesystem::copy_file(source / "CONTROLS.omc", folder / "CONTROLS.omc");
  std::ofstream(folder / "CONTROLS.scp") << "  0  08:00:00 SIMULATION UNEXPECTEDEVENTS  5\n"
                                         << "  0  09:00:00 TRANSACTION   1   2 MWFIRM 11:30:00 "
                                            "  80.0   25.00\n";
  return folder / "CONTROLS.omc";
}

// One 150 MW load fed over a single 100 MVA line: the line overheats after 600 / 0.5 s, trips,
// and leaves the slack bus alone.
constexpr const char* RadialCase = R"(CASE radial line that overheats
BUS DATA FOLLOWS
    1 SOURCE   100   1   1 3 1.02000    0.0000     0.000     0.000   150.000     0.000  138.00 1.0200    999.00   -999.00  0.000000  0.000000
    2 TOWN     100   1   1 0 1.00000    0.0000   150.000    20.000     0.000     0.000  138.00 1.0000      0.00      0.00  0.000000  0.000000
-9999
BRANCH DATA FOLLOWS
    1     2  1  1   1 0  0.0050000  0.0300000  0.0100000    100.0    100.0    100.0     0 0  0.00000    0.000 0 0 0 0 0
-9999
INTERCHANGE DATA FOLLOWS
  1     1  SOURCE           0.0   1.00    ONLY
-9
TIE LINES FOLLOW
-999
END OF DATA
OPTIONS
STARTTIME = 28800
ENDTIME = 36000
CHECKHEATING = 1
)";

class RunnerSimulate : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(ohmora::test::RunnerPath()))
        << "build the ohmora-run target first: " << ohmora::test::RunnerPath().string();
  }
};

TEST_F(RunnerSimulate, RunsToTheEndTimeAndPrintsTheAreas) {
  const auto folder = Folder("to-end");
  std::filesystem::copy_file(ohmora::test::SourceDir() / "cases" / "controls" / "CONTROLS.omc",
                             folder / "CONTROLS.omc");
  const TRun run = Simulate(folder / "CONTROLS.omc", "--seed 1 --timing");
  EXPECT_EQ(run.Status, 0) << run.Err;
  const auto lines = run.Lines();
  ASSERT_GE(lines.size(), 4U) << run.Out;
  // The line to the city overheats, the run ends, then one line per area and the frequency.
  EXPECT_NE(run.Out.find("Line     1-    4 Overheats!: "), std::string::npos) << run.Out;
  EXPECT_EQ(lines[lines.size() - 4], "Endtime Reached - Simulation Completed");
  const std::regex area(
      R"(Area \d+ [A-Z]+: cost \$-?\d+\.\d\d, inadvertent -?\d+\.\d{3} MWh, ACE -?\d+\.\d\d MW, )"
      R"(scheduled export -?\d+\.\d\d MW, load \d+\.\d\d MW, generation \d+\.\d\d MW)");
  EXPECT_TRUE(std::regex_match(lines[lines.size() - 3], area)) << lines[lines.size() - 3];
  EXPECT_EQ(lines[lines.size() - 3].rfind("Area 1 WEST: ", 0), 0U);
  EXPECT_EQ(lines[lines.size() - 2].rfind("Area 2 EAST: ", 0), 0U);
  EXPECT_EQ(lines.back(), "Frequency: 60.00000 Hz");
  // 08:00 to 12:00 in steps of 10 s: 1441 steps (the last at 12:00:00).
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.Err, m, std::regex(R"(steps=(\d+) step_ms=\d+\.\d+)")))
      << run.Err;
  EXPECT_EQ(m[1], "1441");
}

TEST_F(RunnerSimulate, UntilAndStepShortenTheRun) {
  const auto folder = Folder("until");
  std::filesystem::copy_file(ohmora::test::SourceDir() / "cases" / "controls" / "CONTROLS.omc",
                             folder / "CONTROLS.omc");
  const TRun run =
      Simulate(folder / "CONTROLS.omc", "--until 08:30:00 --step 60 --timing --bus-csv '" +
                                            (folder / "buses.csv").string() + "' --report '" +
                                            (folder / "report.txt").string() + "'");
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out.find("Endtime Reached"), std::string::npos);
  // A step of 60 s is longer than the case's maximum of 10 s: it is taken in six steps of 10 s,
  // 181 from 08:00 to 08:30.
  EXPECT_NE(run.Err.find("steps=181 "), std::string::npos) << run.Err;
  // The final state: a header and the six buses; the 115 kV bus held by its tap changer.
  std::ifstream csv(folder / "buses.csv");
  std::vector<std::string> rows;
  for (std::string line; std::getline(csv, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 7U);
  EXPECT_TRUE(rows[3].starts_with("3,0,1,0.99") || rows[3].starts_with("3,0,1,1.00")) << rows[3];
  EXPECT_GT(std::filesystem::file_size(folder / "report.txt"), 100U);
}

TEST_F(RunnerSimulate, BlackoutExitsWith3AfterItsMessage) {
  const auto folder = Folder("blackout");
  std::ofstream(folder / "RADIAL.omc") << RadialCase;
  const TRun run = Simulate(folder / "RADIAL.omc", "--seed 2");
  EXPECT_EQ(run.Status, 3) << run.Out << run.Err;
  const auto lines = run.Lines();
  ASSERT_GE(lines.size(), 4U) << run.Out;
  EXPECT_EQ(lines[0].rfind("Line     1-    2 Overheats!: ", 0), 0U) << lines[0];
  EXPECT_EQ(lines[1], "System Can No Longer Supply Load BLACKOUT!!! Simulation MUST BE ReStarted");
  EXPECT_EQ(lines[2].rfind("Area 1 ONLY: ", 0), 0U) << lines[2];
}

TEST_F(RunnerSimulate, SameSeedSameRunLineForLine) {
  const TRun first = Simulate(EventfulControls("seed-a"), "--seed 17 --step 30");
  const TRun second = Simulate(EventfulControls("seed-b"), "--seed 17 --step 30");
  ASSERT_TRUE(first.Status == 0 || first.Status == 3) << first.Err;
  EXPECT_EQ(first.Status, second.Status);
  EXPECT_EQ(first.Out, second.Out);
  EXPECT_NE(first.Out.find("Has Experienced An Unexpected Outage"), std::string::npos)
      << "events often for four hours should hit some line:\n"
      << first.Out;
  // Another seed draws other outages.
  const TRun other = Simulate(EventfulControls("seed-c"), "--seed 18 --step 30");
  EXPECT_NE(first.Out, other.Out);
}

TEST_F(RunnerSimulate, BadArgumentsAndCases) {
  const auto folder = Folder("bad");
  std::ofstream(folder / "RADIAL.omc") << RadialCase;
  EXPECT_EQ(Simulate(folder / "RADIAL.omc", "--step 0").Status, 2);
  EXPECT_EQ(Simulate(folder / "RADIAL.omc", "--seed nope").Status, 2);
  EXPECT_EQ(Simulate(folder / "MISSING.omc", "").Status, 1);
  // Refused before the run: a bad snapshot size must not cost a whole simulation first.
  const TRun size = Simulate(folder / "RADIAL.omc", "--snapshot x.png --size 1600by1000");
  EXPECT_EQ(size.Status, 2);
  EXPECT_EQ(size.Out, "");
  EXPECT_NE(size.Err.find("--size 1600by1000"), std::string::npos) << size.Err;
  const TRun script =
      Simulate(folder / "RADIAL.omc", "--script '" + (folder / "NONE.scp").string() + "'");
  EXPECT_EQ(script.Status, 1);
  EXPECT_EQ(script.Out, "");
}

// --script plays another script than the one beside the case, and "-" sends the final bus
// table and report to standard output, not to a file of that name.
TEST_F(RunnerSimulate, AnotherScriptAndOutputsOnStandardOutput) {
  const auto folder = Folder("script-and-dash");
  std::filesystem::copy_file(ohmora::test::SourceDir() / "cases" / "controls" / "CONTROLS.omc",
                             folder / "CONTROLS.omc");
  std::ofstream(folder / "CONTROLS.scp") << "  0  08:01:00 SIMULATION UNEXPECTEDEVENTS  5\n";
  std::ofstream(folder / "replay.scp") << "  0  08:02:00 SIMULATION UNEXPECTEDEVENTS  0\n";
  const auto dash = std::filesystem::current_path() / "-";
  std::filesystem::remove(dash);
  const TRun run = Simulate(folder / "CONTROLS.omc",
                            "--until 08:05:00 --seed 3 --events --bus-csv - --report - --script '" +
                                (folder / "replay.scp").string() + "'");
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(run.Out.find("08:02:00 SIMULATION UNEXPECTEDEVENTS"), std::string::npos) << run.Out;
  EXPECT_EQ(run.Out.find("08:01:00"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("number,type,energised,vm,va_deg\n"), std::string::npos) << run.Out;
  // The report follows the bus table and ends the output.
  EXPECT_GT(run.Out.size(), run.Out.find("number,type,energised") + 400) << run.Out;
  EXPECT_FALSE(std::filesystem::exists(dash));
  EXPECT_FALSE(std::filesystem::exists(folder / "-"));
}

// A copy of the demo laid out read-only, as the shared cases are, run as the administrator (as
// the tests are): the run reads and simulates it, tells once that the earlier output stays and
// the new one is not written, and changes nothing there; an output option naming that folder is
// refused before the run, one naming a folder that takes files still works.
TEST_F(RunnerSimulate, AFolderLaidOutReadOnlyIsLeftAsItWas) {
  namespace fs = std::filesystem;
  const auto folder = Folder("read-only");
  const auto elsewhere = Folder("read-only-outputs");
  for (const auto& entry : fs::directory_iterator(ohmora::test::SourceDir() / "cases" / "demo"))
    fs::copy_file(entry.path(), folder / entry.path().filename());
  std::ofstream(folder / "DEMO.out") << "an earlier run\n";
  const auto contents = [&] {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
      files.push_back(entry.path().filename().string() + ":" + ohmora::test::Slurp(entry.path()));
    std::sort(files.begin(), files.end());
    return files;
  };
  const std::vector<std::string> before = contents();
  fs::permissions(folder, fs::perms(0555));
  const auto in = [&](const char* name) { return ohmora::test::Quoted(folder / name); };
  const struct {
    std::string Arguments;
    int Status;
    std::string Said;  // on stderr
  } rows[] = {
      // Past the script's first output request (08:05:00).
      {"--seed 1 --until 08:05:10", 5, "Warning: The output file is neither deleted nor written"},
      {"--seed 1 --until 08:01:00 --record " + in("NEW.scp"), 2, "--record"},
      {"--seed 1 --until 08:01:00 --report " + in("report.txt"), 2, "--report"},
      {"--seed 1 --until 08:01:00 --trace " + in("trace.csv"), 2, "--trace"},
      {"--solve-only --bus-csv " + in("buses.csv"), 2, "--bus-csv"},
      {"--seed 1 --until 08:01:00 --report " + ohmora::test::Quoted(elsewhere / "report.txt"), 0,
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Arguments);
    const TRun run = Simulate(folder / "DEMO.omc", row.Arguments);
    EXPECT_EQ(run.Status, row.Status) << run.Out << run.Err;
    EXPECT_NE(run.Err.find(row.Said), std::string::npos) << run.Err;
    if (row.Status == 2) {
      EXPECT_NE(run.Err.find("read-only"), std::string::npos) << run.Err;
    }
    std::istringstream err(run.Err);
    std::vector<std::string> warnings;
    for (std::string line; std::getline(err, line);)
      if (line.starts_with("Warning: ")) {
        EXPECT_EQ(std::count(warnings.begin(), warnings.end(), line), 0) << "told twice: " << line;
        warnings.push_back(line);
      }
    EXPECT_EQ(contents(), before);
  }
  fs::permissions(folder, fs::perms(0755));
  EXPECT_TRUE(fs::exists(elsewhere / "report.txt"));
}

}  // namespace

namespace {

// A file system that fills up under the run, without mount rights: a file-size limit of 0 on the
// runner's process makes every write to a plain file fail (EFBIG, the signal ignored), as a full
// disk makes it fail; both streams come back through the pipe, which is not limited.
TRun SimulateOnAFullDisk(const std::filesystem::path& casePath, const std::string& arguments) {
  return ohmora::test::RunProgram(ohmora::test::RunnerPath(),
                                  ohmora::test::Quoted(casePath) + " " + arguments,
                                  {0, ohmora::test::FullDisk});
}

TEST(RunnerOutputs, EveryFileAFullDiskCutsShortIsToldOnceAndTheRunEndsIncomplete) {
  const auto folder = Folder("full-disk");
  for (const auto& entry :
       std::filesystem::directory_iterator(ohmora::test::SourceDir() / "cases" / "demo"))
    std::filesystem::copy_file(entry.path(), folder / entry.path().filename());
  // Three case copies at one time, and the output file's first requests at 08:05.
  std::ofstream(folder / "DEMO.scp", std::ios::app) << "0 08:00:20 WRCASE IEEE copy.cf\n"
                                                    << "0 08:00:20 WRCASE PTI copy.raw\n"
                                                    << "0 08:00:20 WRCASE PFLIST list.txt\n"
                                                    << "0 08:00:30 WRCASE IEEE copy.cf\n";
  const auto in = [&](const char* name) { return ohmora::test::Quoted(folder / name); };
  const TRun run =
      SimulateOnAFullDisk(folder / "DEMO.omc", "--seed 1 --until 08:05:10 --record " +
                                                   in("rec.scp") + " --trace " + in("t.csv"));
  EXPECT_EQ(run.Status, 5) << run.Out;
  std::vector<std::string> warnings;
  std::istringstream lines(run.Out);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("Warning: ")) warnings.push_back(line);
  // One warning for each file, naming it, with the system's reason.
  for (const char* file : {"copy.cf", "copy.raw", "list.txt", "DEMO.out", "rec.scp", "t.csv"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [&](const std::string& w) {
                              return w.find((folder / file).string()) != std::string::npos &&
                                     w.find("could not be written in full: File too large") !=
                                         std::string::npos;
                            }),
              1)
        << run.Out;
  }
  EXPECT_EQ(warnings.size(), 6u) << run.Out;
}

}  // namespace
