// The runner's solve-only job: exit status, the bus table, the report and the timing lines.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "model/case_fixture.h"
#include "support/test_paths.h"

namespace {

struct TRun {
  int Status = -1;
  std::string Out, Err;
};

std::filesystem::path Runner() {
  return ohmora::test::BinaryDir() / "src" / "app" / "ohmora-run";
}

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TRun RunSolver(const std::string& arguments) {
  const auto err = std::filesystem::temp_directory_path() /
                   ("ohmora-solve-only-" + std::to_string(::getpid()) + ".err");
  TRun run;
  const std::string command =
      "'" + Runner().string() + "' " + arguments + " 2>'" + err.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer{};
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    run.Out.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Err = Slurp(err);
  std::filesystem::remove(err);
  return run;
}

std::string Quoted(const std::filesystem::path& p) {
  return "'" + p.string() + "'";
}

class SolveOnly : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(Runner()))
        << "build the ohmora-run target first: " << Runner().string();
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
  const TRun run = RunSolver("'" + path + "' --solve-only");
  EXPECT_EQ(run.Status, 4) << run.Err;
  EXPECT_NE(run.Err.find("(high solution)"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("Power flow failed: code "), std::string::npos) << run.Err;
}

}  // namespace
