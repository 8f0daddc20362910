// The runner's --trace: one row per step under a header that names every column and unit; its
// last row agrees with the area lines the runner prints at the end; "-" puts the table alone on
// standard output.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_runner.h"

namespace {

namespace fs = std::filesystem;
using TRun = ohmora::test::TRunnerRun;

fs::path DemoFolder(const std::string& name) {
  const auto folder = ohmora::test::BinaryDir() / "tests" / "runner-trace" / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const char* f : {"DEMO.omc", "DEMO.omd", "DEMO.scp"})
    fs::copy_file(ohmora::test::SourceDir() / "cases" / "demo" / f, folder / f);
  return folder;
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out;
  std::string field;
  bool quoted = false;
  for (char ch : line) {
    if (ch == '"') {
      quoted = !quoted;
    } else if (ch == ',' && !quoted) {
      out.push_back(field);
      field.clear();
    } else {
      field += ch;
    }
  }
  out.push_back(field);
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

class RunnerTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(ohmora::test::RunnerPath()))
        << "build the ohmora-run target first: " << ohmora::test::RunnerPath().string();
  }
};

TEST_F(RunnerTrace, LastRowAgreesWithTheClosingAreaLines) {
  const fs::path folder = DemoFolder("file");
  const fs::path trace = folder / "trace.csv";
  const TRun run =
      ohmora::test::RunRunner(ohmora::test::Quoted(folder / "DEMO.omc") +
                              " --until 08:30:00 --step 10 --trace " + ohmora::test::Quoted(trace));
  ASSERT_EQ(run.Status, 0) << run.Err;
  std::ifstream in(trace);
  const std::vector<std::string> rows = Lines(std::string(std::istreambuf_iterator<char>(in), {}));
  // 08:00:00 to 08:30:00 in steps of 10 s, both ends included.
  ASSERT_EQ(rows.size(), 1u + 181u);
  const std::vector<std::string> header = Split(rows[0]);
  ASSERT_GE(header.size(), 3u);
  EXPECT_EQ(header[0], "Time (s)");
  EXPECT_EQ(header[1], "Clock");
  EXPECT_EQ(header[2], "Frequency (Hz)");
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const auto fields = Split(rows[r]);
    ASSERT_EQ(fields.size(), header.size()) << rows[r];
    EXPECT_DOUBLE_EQ(std::stod(fields[0]), 28800 + 10.0 * (r - 1)) << rows[r];
  }
  EXPECT_EQ(Split(rows[1])[1], "08:00:00");
  EXPECT_EQ(Split(rows.back())[1], "08:30:00");

  std::map<std::string, double> last;
  const auto values = Split(rows.back());
  for (std::size_t i = 0; i < header.size(); ++i)
    if (i != 1) last[header[i]] = std::stod(values[i]);

  // "Area 2 CENTRAL: cost $..., inadvertent ... MWh, ACE x MW, scheduled export x MW, load x MW,
  // generation x MW" and "Frequency: f Hz", with two and five decimals.
  const std::regex area(
      R"(Area (\d+) (\S+): cost \$\S+, inadvertent \S+ MWh, ACE (\S+) MW, scheduled export (\S+) MW, )"
      R"(load (\S+) MW, generation (\S+) MW)");
  int areas = 0;
  for (const std::string& line : run.Lines()) {
    std::smatch m;
    if (std::regex_match(line, m, area)) {
      ++areas;
      const std::string who = "Area " + m[1].str() + " " + m[2].str() + " ";
      SCOPED_TRACE(who);
      const std::pair<const char*, int> columns[] = {{"ACE (MW)", 3},
                                                     {"Scheduled Interchange (MW)", 4},
                                                     {"Load (MW)", 5},
                                                     {"Generation (MW)", 6}};
      for (const auto& [column, group] : columns) {
        ASSERT_TRUE(last.count(who + column)) << "no column " << who + column;
        EXPECT_NEAR(last[who + column], std::stod(m[group].str()), 0.0051) << column;
      }
      for (const char* column : {"Losses (MW)", "Cost ($/h)", "Average Cost ($/MWh)"})
        EXPECT_TRUE(last.count(who + column)) << column;
    }
    if (line.rfind("Frequency: ", 0) == 0) {
      EXPECT_NEAR(last["Frequency (Hz)"], std::stod(line.substr(11)), 0.000006);
    }
  }
  EXPECT_EQ(areas, 3) << run.Out;
  EXPECT_EQ(header.size(), 3u + 3u * 7u);
}

TEST_F(RunnerTrace, DashPutsTheTableAloneOnStandardOutput) {
  const fs::path folder = DemoFolder("stdout");
  const TRun run = ohmora::test::RunRunner(ohmora::test::Quoted(folder / "DEMO.omc") +
                                           " --until 08:05:00 --step 5 --trace -");
  ASSERT_EQ(run.Status, 0) << run.Err;
  const auto lines = run.Lines();
  ASSERT_EQ(lines.size(), 1u + 61u) << run.Out;
  EXPECT_EQ(lines[0].rfind("Time (s),Clock,Frequency (Hz),", 0), 0u);
  const std::size_t columns = Split(lines[0]).size();
  for (const std::string& l : lines) EXPECT_EQ(Split(l).size(), columns) << l;
  // What the run says otherwise goes to the error stream.
  EXPECT_NE(run.Err.find("Frequency: "), std::string::npos) << run.Err;
}

TEST_F(RunnerTrace, AFileThatCannotBeCreatedIsRejected) {
  const fs::path folder = DemoFolder("unwritable");
  const TRun run = ohmora::test::RunRunner(ohmora::test::Quoted(folder / "DEMO.omc") +
                                           " --until 08:01:00 --trace " +
                                           ohmora::test::Quoted(folder / "no" / "such" / "t.csv"));
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("cannot be created: No such file or directory"), std::string::npos)
      << run.Err;
}

}  // namespace
