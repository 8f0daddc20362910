// The files of an import, as a careless user or an attacker would set them up: links planted at
// the names the import writes, sources that are no files or are the import's own outputs,
// folders laid out read-only, a disk that fills up, two imports racing to one name. Every row
// through the program: its exit status and message, nothing outside the folder changed, no
// temporary file left, every file written a plain file, the source as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "support/row_folders.h"

namespace {

namespace fs = std::filesystem;
using ohmora::test::Quoted;
using ohmora::test::Slurp;

const char* const Nine = R"(function mpc = nine
mpc.version = '2';
mpc.baseMVA = 100;
mpc.bus = [
 1 3 0 0 0 0 1 1 0 345 1 1.1 0.9;
 2 2 0 0 0 0 1 1 0 345 1 1.1 0.9;
 3 1 90 30 0 0 2 1 0 345 1 1.1 0.9;
];
mpc.gen = [
 1 0 0 300 -300 1 100 1 250 10;
 2 163 0 300 -300 1 100 1 300 10;
];
mpc.branch = [
 1 3 0.01 0.085 0.176 250 250 250 0 0 1 -360 360;
 2 3 0.017 0.092 0.158 250 250 250 0 0 1 -360 360;
];
mpc.gencost = [
 2 1500 0 3 0.11 5 150;
 2 2000 0 3 0.085 1.2 600;
];
)";

struct TInput {
  std::string Arguments;  // after the program's name
  std::string Source;     // the source as it stands before the import (its file's name)
};

struct TRow {
  const char* Name;
  std::function<TInput(const fs::path& folder, const fs::path& outside)> SetUp;
  int Status;
  std::string Message;               // in what the program prints (either stream)
  std::vector<std::string> Written;  // files of the folder the import writes (plain files)
};

void Write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string Source(const fs::path& folder, const char* name, const std::string& text = Nine) {
  Write(folder / name, text);
  return name;
}

std::string Import(const fs::path& folder, const std::string& source, const std::string& output,
                   const std::string& more = "") {
  return Quoted(folder / source) + " -o " + Quoted(folder / output) + " " + more;
}

const std::vector<TRow>& Rows() {
  static const std::vector<TRow> rows = {
      {"links planted at the temporary names an earlier version used",
       [](const fs::path& f, const fs::path& outside) {
         for (const char* name : {"CASE.omc.partial", "CASE.scp.partial", "CASE.omd.partial",
                                  ".import-CASE.omc", ".import-1-1.omc"}) {
           Write(outside / (std::string(name) + ".victim"), "kept\n");
           fs::create_symlink(outside / (std::string(name) + ".victim"), f / name);
         }
         return TInput{Import(f, Source(f, "nine.m"), "CASE.omc"), "nine.m"};
       },
       0,
       "Summary:",
       {"CASE.omc", "CASE.scp", "CASE.omd"}},
      {"the case's name is a link",
       [](const fs::path& f, const fs::path& outside) {
         Write(outside / "victim", "kept\n");
         fs::create_symlink(outside / "victim", f / "CASE.omc");
         return TInput{Import(f, Source(f, "nine.m"), "CASE.omc"), "nine.m"};
       },
       1,
       "CASE.omc is a symbolic link; it is not replaced",
       {}},
      {"the display's name is a link",
       [](const fs::path& f, const fs::path& outside) {
         Write(outside / "victim", "kept\n");
         fs::create_symlink(outside / "victim", f / "CASE.omd");
         return TInput{Import(f, Source(f, "nine.m"), "CASE.omc"), "nine.m"};
       },
       1,
       "CASE.omd is a symbolic link; it is not replaced",
       {}},
      {"the script's name is a link to a folder",
       [](const fs::path& f, const fs::path& outside) {
         fs::create_directory_symlink(outside, f / "CASE.scp");
         return TInput{Import(f, Source(f, "nine.m"), "CASE.omc", "--no-oneline"), "nine.m"};
       },
       1,
       "CASE.scp is a symbolic link; it is not replaced",
       {}},
      {"the case's name is a folder: nothing else is written either",
       [](const fs::path& f, const fs::path&) {
         fs::create_directory(f / "out.omc");
         return TInput{Import(f, Source(f, "nine.m"), "out.omc"), "nine.m"};
       },
       1,
       "out.omc is a folder",
       {}},
      {"a case imported onto itself",
       [](const fs::path& f, const fs::path&) {
         return TInput{Import(f, Source(f, "x.omc"), "x.omc", "--format matpower"), "x.omc"};
       },
       1,
       "x.omc is the source itself; import it to a case of another name",
       {}},
      {"a source named like the case's script",
       [](const fs::path& f, const fs::path&) {
         return TInput{Import(f, Source(f, "lesson.scp"), "lesson.omc", "--format matpower"),
                       "lesson.scp"};
       },
       1,
       "lesson.scp is the source itself",
       {}},
      {"a source named like the case's display",
       [](const fs::path& f, const fs::path&) {
         return TInput{Import(f, Source(f, "lesson.omd"), "lesson.omc", "--format matpower"),
                       "lesson.omd"};
       },
       1,
       "lesson.omd is the source itself",
       {}},
      {"a source that is a folder",
       [](const fs::path& f, const fs::path&) {
         fs::create_directory(f / "folder.m");
         return TInput{Import(f, "folder.m", "CASE.omc"), {}};
       },
       1,
       "This is a folder, not a case to import",
       {}},
      {"a source that is a named pipe",
       [](const fs::path& f, const fs::path&) {
         ::mkfifo((f / "pipe.raw").c_str(), 0600);
         return TInput{Import(f, "pipe.raw", "CASE.omc"), {}};
       },
       1,
       "This is a named pipe (FIFO), not a case to import",
       {}},
      {"a source that is a device without end",
       [](const fs::path& f, const fs::path&) {
         return TInput{"/dev/zero -o " + Quoted(f / "CASE.omc") + " --format matpower", {}};
       },
       1,
       "This is a device, not a case to import",
       {}},
      {"a source too large to be a case",
       [](const fs::path& f, const fs::path&) {
         std::ofstream(f / "huge.m");
         fs::resize_file(f / "huge.m", (64u << 20) + 1);
         return TInput{Import(f, "huge.m", "CASE.omc"), {}};
       },
       1,
       "The file is larger than the 64 MB a source may be",
       {}},
      {"a disk that fills up while the files are written",
       [](const fs::path& f, const fs::path&) {
         return TInput{Import(f, Source(f, "nine.m"), "CASE.omc"), "nine.m"};
       },
       1,
       "cannot be written: File too large",
       {}},
  };
  return rows;
}

TEST(ImportFiles, RefusedOrWrittenWithoutTouchingAnythingElse) {
  ASSERT_TRUE(fs::exists(ohmora::test::ImportPath()))
      << "build the ohmora-import target first: " << ohmora::test::ImportPath().string();
  const fs::path root = ohmora::test::BinaryDir() / "tests" / "import-files";
  int row = 0;
  for (const TRow& r : Rows()) {
    SCOPED_TRACE(r.Name);
    const auto [folder, outside] = ohmora::test::FreshRowFolders(root, row++);
    const TInput input = r.SetUp(folder, outside);
    const auto before = ohmora::test::FolderContents(folder);
    const auto outsideBefore = ohmora::test::FolderContents(outside);

    ohmora::test::TProgramRun how;
    how.TimeLimitSeconds = 60;
    if (std::string(r.Name).find("disk that fills up") != std::string::npos)
      how.Before = ohmora::test::FullDisk;
    const ohmora::test::TRunnerRun run =
        ohmora::test::RunProgram(ohmora::test::ImportPath(), input.Arguments, how);
    const std::string said = run.Out + run.Err;
    EXPECT_EQ(run.Status, r.Status) << said;
    EXPECT_NE(said.find(r.Message), std::string::npos) << "expected: " << r.Message << "\n" << said;

    const auto after = ohmora::test::FolderContents(folder);
    EXPECT_EQ(ohmora::test::FolderContents(outside), outsideBefore)
        << "files outside the folder changed";
    if (!input.Source.empty()) {
      ASSERT_TRUE(after.count(input.Source) > 0);
      EXPECT_EQ(after.at(input.Source), before.at(input.Source)) << "the source changed";
    }
    std::set<std::string> expected(r.Written.begin(), r.Written.end());
    for (const auto& [name, text] : after) {
      SCOPED_TRACE(name);
      if (expected.count(name) > 0) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / name)));
        continue;
      }
      // Nothing else is new or changed: no temporary file is left, no link written through.
      ASSERT_TRUE(before.count(name) > 0) << "left behind";
      EXPECT_EQ(text, before.at(name));
    }
    for (const std::string& name : r.Written) EXPECT_TRUE(after.count(name) > 0) << name;
  }
}

// As the administrator, whom the kernel lets write anywhere, the import still leaves a folder
// laid out read-only as it was, as the runner does.
TEST(ImportFiles, AFolderLaidOutReadOnlyIsRefused) {
  const fs::path folder = ohmora::test::BinaryDir() / "tests" / "import-files" / "read-only";
  fs::remove_all(folder);
  fs::create_directories(folder);
  Write(folder / "nine.m", Nine);
  fs::permissions(folder, fs::perms(0555));
  const ohmora::test::TRunnerRun run =
      ohmora::test::RunProgram(ohmora::test::ImportPath(), Import(folder, "nine.m", "CASE.omc"));
  fs::permissions(folder, fs::perms(0755));
  EXPECT_EQ(run.Status, 1) << run.Out << run.Err;
  EXPECT_NE(run.Err.find("is laid out read-only"), std::string::npos) << run.Err;
  EXPECT_EQ(ohmora::test::FolderContents(folder).size(), 1u);
}

// Two imports of different cases to one name at once leave the three files of one of them,
// never the case of one with the script or display of the other, and each exits 0.
TEST(ImportFiles, TwoImportsToOneNameAtOnceNeverMixTheirFiles) {
  const fs::path root = ohmora::test::BinaryDir() / "tests" / "import-files" / "race";
  fs::remove_all(root);
  fs::create_directories(root);
  // A second case: the first with a third generator and another load, so that every file
  // differs.
  std::string other = Nine;
  const auto replace = [&](const std::string& from, const std::string& to) {
    other.replace(other.find(from), from.size(), to);
  };
  replace(" 3 1 90 30", " 3 2 70 20");
  replace("];\nmpc.branch", " 3 40 0 300 -300 1 100 1 120 10;\n];\nmpc.branch");
  replace(" 2 2000 0 3 0.085 1.2 600;\n", " 2 2000 0 3 0.085 1.2 600;\n 2 0 0 3 0.1 4 0;\n");
  Write(root / "a.m", Nine);
  Write(root / "b.m", other);
  // What each import writes alone.
  std::map<std::string, std::map<std::string, std::string>> alone;
  for (const char* source : {"a.m", "b.m"}) {
    const fs::path folder = root / (std::string("alone-") + source);
    fs::create_directories(folder);
    const auto run = ohmora::test::RunProgram(
        ohmora::test::ImportPath(), Quoted(root / source) + " -o " + Quoted(folder / "CASE.omc"));
    ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
    alone[source] = ohmora::test::FolderContents(folder);
    ASSERT_EQ(alone[source].size(), 3u);
  }
  ASSERT_NE(alone["a.m"].at("CASE.omc"), alone["b.m"].at("CASE.omc"));

  constexpr int Races = 30, AtOnce = 6;
  int mixed = 0;
  for (int first = 0; first < Races; first += AtOnce) {
    std::vector<std::future<ohmora::test::TRunnerRun>> runs;
    for (int k = first; k < first + AtOnce && k < Races; ++k) {
      const fs::path folder = root / std::to_string(k);
      fs::create_directories(folder);
      for (const char* source : {"a.m", "b.m"})
        runs.push_back(std::async(std::launch::async, [=] {
          return ohmora::test::RunProgram(
              ohmora::test::ImportPath(),
              Quoted(root / source) + " -o " + Quoted(folder / "CASE.omc"));
        }));
    }
    for (auto& run : runs) {
      const ohmora::test::TRunnerRun r = run.get();
      EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
    }
    for (int k = first; k < first + AtOnce && k < Races; ++k) {
      const auto files = ohmora::test::FolderContents(root / std::to_string(k));
      if (files != alone["a.m"] && files != alone["b.m"]) ++mixed;
    }
  }
  EXPECT_EQ(mixed, 0) << "of " << Races << " races";
}

}  // namespace
