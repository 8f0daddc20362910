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
    Folder = fs::temp_directory_path() / ("ohmora-paths-" + std::to_string(::getpid()));
    fs::create_directories(Folder);
  }
  void TearDown() override { fs::remove_all(Folder); }
  std::string Touch(const std::string& name) {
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
  EXPECT_EQ(FindFileIgnoringExtensionCase(In("a.out")), In("a.OUT"));
  Touch("a.out");
  EXPECT_EQ(FindFileIgnoringExtensionCase(In("a.out")), In("a.out"));
  fs::create_directory(Folder / "dir.OMC");
  EXPECT_EQ(FindFileIgnoringExtensionCase(In("dir.omc")), "");
}

TEST(Paths, ChangeExtension) {
  EXPECT_EQ(ChangeExtension("cases/DEMO.omc", ".scp"), "cases/DEMO.scp");
  EXPECT_EQ(ChangeExtension("cases/DEMO.v2.OMC", ".scp"), "cases/DEMO.v2.scp");
  EXPECT_EQ(ChangeExtension("DEMO", ".omd"), "DEMO.omd");
  EXPECT_EQ(FileNameOf("/a/b/DEMO.omc"), "DEMO.omc");
}

}  // namespace
}  // namespace ohmora::util
