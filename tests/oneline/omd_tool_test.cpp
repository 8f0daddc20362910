// The display tool given options the case does not fit and outputs it may not write: each row
// through the program, its exit status and message, the demo's folder and the files outside it
// as they were.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/row_folders.h"

namespace {

namespace fs = std::filesystem;
using ohmora::test::Quoted;

struct TRow {
  const char* Name;
  std::function<std::string(const fs::path& folder, const fs::path& outside)> Arguments;
  int Status;
  std::string Message;
  std::vector<std::string> Written;  // files of the folder the tool writes
};

std::string Auto(const fs::path& f, const std::string& more) {
  return "auto " + Quoted(f / "DEMO.omc") + " " + more;
}

const std::vector<TRow>& Rows() {
  static const std::vector<TRow> rows = {
      {"a start bus the case does not have",
       [](const fs::path& f, const fs::path&) {
         return Auto(f, "-o " + Quoted(f / "x.omd") + " --around 99999 --max-buses 5");
       },
       2,
       "--around 99999: the case has no bus 99999",
       {}},
      {"no bus at all",
       [](const fs::path& f, const fs::path&) {
         return Auto(f, "-o " + Quoted(f / "x.omd") + " --max-buses 0");
       },
       2,
       "--max-buses",
       {}},
      {"a negative count of buses",
       [](const fs::path& f, const fs::path&) {
         return Auto(f, "-o " + Quoted(f / "x.omd") + " --max-buses -5");
       },
       2,
       "--max-buses",
       {}},
      {"an area the case does not have",
       [](const fs::path& f, const fs::path&) {
         return Auto(f, "-o " + Quoted(f / "x.omd") + " --area 9");
       },
       2,
       "--area 9: the case has no bus in area 9",
       {}},
      {"a start bus outside the area",
       [](const fs::path& f, const fs::path&) {
         return Auto(f, "-o " + Quoted(f / "x.omd") + " --area 2 --around 1 --max-buses 3");
       },
       2,
       "--around 1: the bus is not in area 2",
       {}},
      {"a display written over the case",
       [](const fs::path& f, const fs::path&) { return Auto(f, "-o " + Quoted(f / "DEMO.omc")); },
       1,
       "DEMO.omc is one of the case's own files",
       {}},
      {"a display written through a link",
       [](const fs::path& f, const fs::path& outside) {
         std::ofstream(outside / "victim") << "kept\n";
         fs::create_symlink(outside / "victim", f / "link.omd");
         return Auto(f, "-o " + Quoted(f / "link.omd"));
       },
       1,
       "link.omd is a symbolic link",
       {}},
      {"the layout written over the display",
       [](const fs::path& f, const fs::path&) {
         return Auto(f, "-o " + Quoted(f / "x.omd") + " --layout-out " + Quoted(f / "x.omd"));
       },
       2,
       "names the display file itself",
       {}},
      {"the case's own display, which auto is for",
       [](const fs::path& f, const fs::path&) { return Auto(f, "-o " + Quoted(f / "DEMO.omd")); },
       0,
       "15 buses",
       {"DEMO.omd"}},
      {"a picture drawn over the display it draws",
       [](const fs::path& f, const fs::path&) {
         return "render " + Quoted(f / "DEMO.omd") + " -o " + Quoted(f / "DEMO.omd");
       },
       1,
       "DEMO.omd is the file being read",
       {}},
      {"a display built over its layout",
       [](const fs::path& f, const fs::path&) {
         return "build " + Quoted(f / "DEMO.layout") + " -o " + Quoted(f / "DEMO.layout");
       },
       1,
       "DEMO.layout is the file being read",
       {}},
      {"a picture on a full device",
       [](const fs::path& f, const fs::path&) {
         return "render " + Quoted(f / "DEMO.omd") + " --size 200x200 -o /dev/full";
       },
       1,
       "The picture cannot be written: No space left on device",
       {}},
      {"a picture larger than memory should hold",
       [](const fs::path& f, const fs::path&) {
         return "render " + Quoted(f / "DEMO.omd") + " --size 20000x20000 -o " +
                Quoted(f / "big.png");
       },
       2,
       "at most 40000000 pixels in all",
       {}},
      {"a display on a full disk",
       [](const fs::path& f, const fs::path&) { return Auto(f, "-o " + Quoted(f / "x.omd")); },
       1,
       "Cannot write the display file: File too large",
       {"x.omd"}},
  };
  return rows;
}

TEST(DisplayTool, RefusesWhatTheCaseDoesNotFitAndWhatItMayNotWrite) {
  ASSERT_TRUE(fs::exists(ohmora::test::OmdPath())) << ohmora::test::OmdPath();
  const fs::path root = ohmora::test::BinaryDir() / "tests" / "omd-tool";
  int row = 0;
  for (const TRow& r : Rows()) {
    SCOPED_TRACE(r.Name);
    const auto [folder, outside] = ohmora::test::FreshRowFolders(root, row++);
    for (const auto& entry : fs::directory_iterator(ohmora::test::SourceDir() / "cases/demo"))
      fs::copy_file(entry.path(), folder / entry.path().filename());
    const std::string arguments = r.Arguments(folder, outside);
    const auto before = ohmora::test::FolderContents(folder);
    const auto outsideBefore = ohmora::test::FolderContents(outside);
    ohmora::test::TProgramRun how;
    if (std::string(r.Name) == "a display on a full disk") how.Before = ohmora::test::FullDisk;
    const auto run = ohmora::test::RunProgram(ohmora::test::OmdPath(), arguments, how);
    EXPECT_EQ(run.Status, r.Status) << run.Out << run.Err;
    EXPECT_NE((run.Out + run.Err).find(r.Message), std::string::npos)
        << "expected: " << r.Message << "\n"
        << run.Out << run.Err;
    auto after = ohmora::test::FolderContents(folder);
    for (const std::string& name : r.Written) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / name))) << name;
      after.erase(name);
    }
    auto expected = before;
    for (const std::string& name : r.Written) expected.erase(name);
    EXPECT_EQ(after, expected) << "files of the folder changed";
    EXPECT_EQ(ohmora::test::FolderContents(outside), outsideBefore)
        << "files outside the folder changed";
  }
}

// A folder laid out read-only takes no display, even from the administrator.
TEST(DisplayTool, WritesNothingIntoAFolderLaidOutReadOnly) {
  const fs::path folder = ohmora::test::BinaryDir() / "tests" / "omd-tool" / "read-only";
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::copy_file(ohmora::test::SourceDir() / "cases/demo/DEMO.omc", folder / "DEMO.omc");
  fs::permissions(folder, fs::perms(0555));
  const auto run = ohmora::test::RunProgram(ohmora::test::OmdPath(),
                                            Auto(folder, "-o " + Quoted(folder / "DEMO.omd")));
  fs::permissions(folder, fs::perms(0755));
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_NE(run.Err.find("laid out read-only"), std::string::npos) << run.Err;
  EXPECT_FALSE(fs::exists(folder / "DEMO.omd"));
}

}  // namespace
