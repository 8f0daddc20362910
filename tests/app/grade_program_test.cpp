// ohmora-grade over a folder a class handed in, and its exit statuses.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/run_runner.h"

namespace {

namespace fs = std::filesystem;
using ohmora::test::Quoted;
using ohmora::test::RunProgram;
using ohmora::test::Slurp;

fs::path DemoFolder(const std::string& name) {
  const auto folder = ohmora::test::BinaryDir() / "tests" / "grade" / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const char* f : {"DEMO.omc", "DEMO.omd", "DEMO.scp"})
    fs::copy_file(ohmora::test::SourceDir() / "cases" / "demo" / f, folder / f);
  return folder;
}

void Write(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A class's folder: two sessions, one recorded on another case, an empty file, a binary one.
TEST(GradeProgram, GradesTheClassAndRefusesTheRest) {
  ASSERT_TRUE(fs::exists(ohmora::test::GraderPath())) << ohmora::test::GraderPath();
  const fs::path folder = DemoFolder("class");
  const fs::path handed = folder / "handed-in";
  fs::create_directories(handed);
  const std::string script = Slurp(folder / "DEMO.scp");
  Write(handed / "anna.scp", script + "0 08:15:00 GEN 6 1 MW 200\n");
  Write(handed / "ben.scp", script);
  Write(handed / "cara.scp", "0 08:10:00 GEN 42 1 MW 50\n");
  Write(handed / "dan.scp", "");
  Write(handed / "eve.scp", std::string("\0\x01\x02"
                                        "binary\0\xff",
                                        11));

  const std::string demo = Quoted(folder / "DEMO.omc");
  const auto run =
      RunProgram(ohmora::test::GraderPath(),
                 demo + " " + Quoted(handed) + " --until 08:40:00 --jobs 2", {300, {}});
  EXPECT_EQ(run.Status, 1) << run.Err;
  const std::vector<std::string> lines = run.Lines();
  ASSERT_GE(lines.size(), 6U) << run.Out;
  EXPECT_EQ(lines[0].rfind("rank  recording", 0), 0U) << lines[0];
  int ranked = 0;
  for (const std::string& line : lines)
    if (line.find("anna.scp") != std::string::npos || line.find("ben.scp") != std::string::npos)
      ranked += line.rfind("refused", 0) == 0 ? 0 : 1;
  EXPECT_EQ(ranked, 2);
  for (const char* refused : {"cara.scp: foreign: line 1: bus 42 is not in the case",
                              "dan.scp: empty", "eve.scp: binary"}) {
    EXPECT_NE(run.Out.find(refused), std::string::npos) << refused << "\n" << run.Out;
    EXPECT_NE(run.Err.find(refused), std::string::npos) << refused << "\n" << run.Err;
  }
  EXPECT_EQ(run.Err.find("grading ["), std::string::npos) << "no progress bar off a terminal";
  EXPECT_FALSE(fs::exists(folder / "DEMO.out")) << "a replay writes nothing beside the case";

  // Only sessions of the case: every one graded, the table as CSV, every card as JSON.
  const auto good =
      RunProgram(ohmora::test::GraderPath(),
                 demo + " " + Quoted(handed / "anna.scp") + " " + Quoted(handed / "ben.scp") +
                     " --until 08:20:00 -o " + Quoted(folder / "class.csv") + " --cards " +
                     Quoted(folder / "cards"),
                 {300, {}});
  EXPECT_EQ(good.Status, 0) << good.Err;
  const std::string csv = Slurp(folder / "class.csv");
  EXPECT_EQ(csv.rfind("rank,recording,refused,", 0), 0U) << csv;
  EXPECT_TRUE(fs::exists(folder / "cards" / "anna.json"));
  EXPECT_TRUE(fs::exists(folder / "cards" / "ben.json"));
}

TEST(GradeProgram, UsageErrors) {
  const fs::path folder = DemoFolder("usage");
  const std::string demo = Quoted(folder / "DEMO.omc");
  const std::string rec = Quoted(folder / "DEMO.scp");
  struct TCase {
    std::string arguments;
    int status;
    const char* says;
  };
  const TCase cases[] = {
      {"", 2, "required"},
      {demo + " " + rec + " --step 0", 2, "--step 0"},
      {demo + " " + rec + " --until noon", 2, "not a clock time"},
      {demo + " " + rec + " -o " + demo, 2, "one of the case's own files"},
      {demo + " " + rec + " -o " + rec, 2, "one of the case's own files"},
      {Quoted(folder / "MISSING.omc") + " " + rec, 1, ""},
  };
  for (const TCase& c : cases) {
    const auto run = RunProgram(ohmora::test::GraderPath(), c.arguments, {60, {}});
    EXPECT_EQ(run.Status, c.status) << c.arguments << "\n" << run.Err;
    EXPECT_NE(run.Err.find(c.says), std::string::npos) << c.arguments << "\n" << run.Err;
  }
  EXPECT_TRUE(fs::exists(folder / "DEMO.omc"));
}

// A disk that fills: the table is not passed off as written.
TEST(GradeProgram, AFailedWriteIsSaid) {
  const fs::path folder = DemoFolder("full");
  const auto run = RunProgram(ohmora::test::GraderPath(),
                              Quoted(folder / "DEMO.omc") + " " + Quoted(folder / "DEMO.scp") +
                                  " --until 08:05:00 -o " + Quoted(folder / "class.csv"),
                              {60, ohmora::test::FullDisk});
  EXPECT_EQ(run.Status, 1) << run.Out;
  EXPECT_NE(run.Out.find("Error: cannot write " + (folder / "class.csv").string()),
            std::string::npos)
      << run.Out;
}

}  // namespace
