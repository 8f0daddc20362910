// A ten-thousand-bus import runs headless. The shared folder holds no public case of that size,
// so five copies of the shared 2,383-bus Polish case joined by tie lines stand in for one
// (tests/support/tiled_case.h): 11,915 buses, 1,635 generators, 5 areas, 12 tie lines.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "model/case_fixture.h"
#include "support/run_runner.h"
#include "support/test_paths.h"
#include "support/tiled_case.h"

namespace ohmora::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> cells;
  std::istringstream in(line);
  for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
  return cells;
}

TEST(LargeImport, TenThousandBusCaseImportsAndRunsHeadless) {
  OHMORA_REQUIRE_SHARED();
  TTempFolder temp;
  const fs::path source = temp.Path / "tiled.m";
  const fs::path target = temp.Path / "tiled.omc";
  const TTiledCase tiled =
      WriteTiledMatpowerCase(SharedDir() / "cases" / "matpower" / "case2383wp.m", source);
  ASSERT_EQ(tiled.Buses, 5 * 2383);
  ASSERT_EQ(tiled.Generators, 5 * 327);

  // The importer, as a user runs it; the load held as the source gives it, so that the
  // control errors show the interchange alone.
  const std::string import = Quoted(BinaryDir() / "src" / "app" / "ohmora-import") + " " +
                             Quoted(source) + " -o " + Quoted(target) +
                             " --no-oneline --load-profile flat 2>&1";
  FILE* pipe = ::popen(import.c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string said;
  std::array<char, 4096> buffer{};
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
    said.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
  EXPECT_NE(said.find("11915 buses, 1635 generators, 14492 branches, 5 areas, 12 tie lines"),
            std::string::npos)
      << said;

  // Five minutes of its morning on the headless runner: no blackout, the frequency held, every
  // area's control error within 10 MW (its interchange on schedule).
  const TRunnerRun run = RunRunner(Quoted(target) + " --until 08:05:00 --trace -", 600);
  ASSERT_EQ(run.Status, 0) << run.Err;
  std::istringstream rows(run.Out);
  std::string line;
  ASSERT_TRUE(std::getline(rows, line));
  const std::vector<std::string> header = Split(line);
  int steps = 0;
  std::vector<std::string> last;
  while (std::getline(rows, line) && std::isdigit(static_cast<unsigned char>(line[0]))) {
    last = Split(line);
    ASSERT_EQ(last.size(), header.size()) << line;
    ++steps;
  }
  EXPECT_EQ(steps, 31);
  ASSERT_FALSE(last.empty());
  EXPECT_NEAR(std::stod(last[2]), 60.0, 0.01);
  int areas = 0;
  for (std::size_t k = 0; k < header.size(); ++k) {
    if (header[k].find(" ACE (MW)") == std::string::npos) continue;
    ++areas;
    EXPECT_LT(std::fabs(std::stod(last[k])), 10.0) << header[k];
  }
  EXPECT_EQ(areas, 5);
}

}  // namespace
}  // namespace ohmora::test
