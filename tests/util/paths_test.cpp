/*
 * Checks the path helpers against real files: lookup that ignores the case of the extension, the
 * read-only test on folder modes, and extension and file name handling. The fixture gives each
 * test an empty temporary folder and removes it afterwards; Touch creates a file there, and In
 * only builds a path, so a test can ask for a name that does not exist.
 */
#include "util/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace ohmora::util {
namespace {

namespace fs = std::filesystem;

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's folder.
    Folder = fs::temp_directory_path() / ("ohmora-paths-" + std::to_string(::getpid()));
    fs::create_directories(Folder);
  }
  void TearDown() override { fs::remove_all(Folder); }
  std::string Touch(const std::string& name) {
    // The stream is a temporary, so the file is written and closed by the end of this statement.
    std::ofstream(Folder / name) << "x";
    return (Folder / name).string();
  }
  std::string In(const std::string& name) { return (Folder / name).string(); }
  fs::path Folder;
};

TEST_F(PathsTest, ExtensionsMatchWhateverTheirCase) {
  Touch("Grid.OMD");
  Touch("Grid.omc");
  Touch("other.Scp");
  // The answer is the name as it stands on disk, not the name asked for.
  EXPECT_EQ(FindFileIgnoringExtensionCase(In("Grid.omd")), In("Grid.OMD"));
  EXPECT_EQ(FindFileIgnoringExtensionCase(In("Grid.omc")), In("Grid.omc"));
  EXPECT_EQ(FindFileIgnoringExtensionCase(In("other.SCP")), In("other.Scp"));
  // Only the extension: the name itself keeps its case.
  EXPECT_EQ(FindFileIgnoringExtensionCase(In("grid.omd")), "");
  EXPECT_EQ(FindFileIgnoringExtensionCase(In("Grid.inu")), "");
  EXPECT_EQ(FindFileIgnoringExtensionCase(In("Grid")), "");
  EXPECT_EQ(FindFileIgnoringExtensionCase(""), "");
}

TEST_F(PathsTest, TheExactNameWinsAndOtherwiseTheFirstByName) {
  Touch("a.OUT");
  Touch("a.Out");
  // By byte value 'U' sorts before 'u', so a.OUT comes ahead of a.Out. The exact name must not
  // exist yet, which is why a.out is created only after this check.
  EXPECT_EQ(FindFileIgnoringExtensionCase(In("a.out")), In("a.OUT"));
  Touch("a.out");
  EXPECT_EQ(FindFileIgnoringExtensionCase(In("a.out")), In("a.out"));
  fs::create_directory(Folder / "dir.OMC");
  // A folder does not count as a match, even when its name fits.
  EXPECT_EQ(FindFileIgnoringExtensionCase(In("dir.omc")), "");
}

// By the mode bits alone: the tests run as the administrator, who could write in any of these.
TEST_F(PathsTest, AFolderIsLaidOutReadOnlyWhenItsModeGrantsNoOneWriting) {
  const struct {
    const char* Name;
    fs::perms Mode;
    bool ReadOnly;
  } rows[] = {
      {"no-write", fs::perms(0555), true},  // as the shared cases are laid out
      {"nothing-at-all", fs::perms::none, true},     {"owner-writes", fs::perms(0755), false},
      {"only-owner-writes", fs::perms(0200), false}, {"only-group-writes", fs::perms(0570), false},
      {"only-others-write", fs::perms(0552), false},
  };
  for (const auto& row : rows) {
    const fs::path folder = Folder / row.Name;
    fs::create_directory(folder);
    fs::permissions(folder, row.Mode);
    EXPECT_EQ(IsLaidOutReadOnly(folder), row.ReadOnly) << row.Name;
    // Gives the owner access again, so that TearDown can remove the folder when the tests run
    // under an ordinary account.
    fs::permissions(folder, fs::perms(0755));
  }
  // Not a folder to judge: writing there fails, or succeeds, on its own.
  EXPECT_FALSE(IsLaidOutReadOnly(Folder / "missing"));
  const fs::path file = Touch("plain");
  fs::permissions(file, fs::perms(0444));
  EXPECT_FALSE(IsLaidOutReadOnly(file));
}

TEST(Paths, ChangeExtension) {
  EXPECT_EQ(ChangeExtension("cases/DEMO.omc", ".scp"), "cases/DEMO.scp");
  // Only the last extension is replaced; the .v2 before it is part of the name.
  EXPECT_EQ(ChangeExtension("cases/DEMO.v2.OMC", ".scp"), "cases/DEMO.v2.scp");
  EXPECT_EQ(ChangeExtension("DEMO", ".omd"), "DEMO.omd");
  EXPECT_EQ(FileNameOf("/a/b/DEMO.omc"), "DEMO.omc");
}

}  // namespace
}  // namespace ohmora::util
