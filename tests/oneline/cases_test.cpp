// The displays of the cases in cases/: each one built from its layout is the file checked in
// beside it (a layout edited without rebuilding its display shows here), and the runner's
// snapshot of a case's main oneline.

#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <sys/wait.h>

#include "oneline/display_builder.h"
#include "oneline/layout.h"
#include "support/test_paths.h"

namespace ohmora::oneline {
namespace {

namespace fs = std::filesystem;

// Checks stored displays and the programs that draw or check them. The first test builds displays
// in-process and compares bytes; the others start built programs through the shell and judge them
// by exit status and by the image or text they leave. Those programs must therefore be built
// before the tests run. Their output goes under the build directory, and damaged displays are made
// by writing only the first 3000 bytes of the demo display. FileBytes gives an empty vector for a
// file it cannot open and raises no error itself.
std::vector<std::uint8_t> FileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CaseDisplays, EachLayoutBuildsTheDisplayCheckedInBesideIt) {
  // Counted so that the test cannot pass by finding no layouts at all.
  int layouts = 0;
  // The manual's examples are cases too.
  std::vector<fs::directory_entry> folders;
  for (const char* root : {"cases", "docs/examples"})
    for (const auto& folder : fs::directory_iterator(ohmora::test::SourceDir() / root))
      folders.push_back(folder);
  for (const auto& folder : folders) {
    if (!folder.is_directory()) continue;
    // Not recursive: only layouts lying directly in a case folder are compared.
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      if (entry.path().extension() != ".layout") continue;
      ++layouts;
      fs::path display = entry.path();
      display.replace_extension(".omd");
      // Without this stop a missing display would be compared as an empty byte vector and reported
      // as out of date.
      ASSERT_TRUE(fs::exists(display)) << display;
      const TLayout layout = ReadLayoutFile(entry.path().string());
      // The comparison is byte for byte, so a change in what the builder writes also fails here
      // until the displays are rebuilt.
      EXPECT_EQ(BuildDisplayBytes(layout), FileBytes(display))
          << display << " is not what " << entry.path() << " builds; rebuild it with "
          << "ohmora-omd build";
    }
  }
  EXPECT_GT(layouts, 0);
}

TEST(CaseDisplays, RunnerDrawsTheMainOnelineAfterTheInitialSolution) {
  const fs::path runner = ohmora::test::BinaryDir() / "src/app/ohmora-run";
  ASSERT_TRUE(fs::exists(runner)) << runner;
  const fs::path out = ohmora::test::BinaryDir() / "oneline_snapshot" / "demo.png";
  fs::create_directories(out.parent_path());
  // A picture left by an earlier run would otherwise satisfy the image checks even if the runner
  // wrote nothing.
  fs::remove(out);
  const std::string command = "\"" + runner.string() + "\" \"" +
                              (ohmora::test::SourceDir() / "cases/demo/DEMO.omc").string() +
                              "\" --solve-only --snapshot \"" + out.string() +
                              "\" --size 800x500 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  QImage image(QString::fromStdString(out.string()));
  // QImage is null when the file is missing or cannot be decoded.
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 800);
  EXPECT_EQ(image.height(), 500);
  // The yellow background and the red of closed breakers and switches.
  int red = 0, yellow = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      // Only exact colours count, so pixels blended at edges add to neither total.
      if (c == qRgb(255, 0, 0)) ++red;
      if (c == qRgb(255, 255, 0)) ++yellow;
    }
  // More than half of the picture, over 200000 of its 400000 pixels, must be background.
  EXPECT_GT(yellow, 800 * 500 / 2);
  EXPECT_GT(red, 500);
}

// A damaged display is drawn as far as it reads, and the tool says where it stopped.
TEST(CaseDisplays, RenderingADamagedDisplaySaysWhereItStopped) {
  const fs::path tool = ohmora::test::BinaryDir() / "src/app/ohmora-omd";
  ASSERT_TRUE(fs::exists(tool)) << tool;
  const fs::path dir = ohmora::test::BinaryDir() / "oneline_snapshot";
  fs::create_directories(dir);
  const std::vector<std::uint8_t> demo =
      FileBytes(ohmora::test::SourceDir() / "cases/demo/DEMO.omd");
  // The display must be longer than the cut, or the file written below would not be damaged.
  ASSERT_GT(demo.size(), 3000u);
  {
    // The inner block closes the stream, so all 3000 bytes are on disk before the tool starts.
    std::ofstream cut(dir / "cut.omd", std::ios::binary);
    cut.write(reinterpret_cast<const char*>(demo.data()), 3000);
  }
  const fs::path err = dir / "cut.err";
  const std::string command = "\"" + tool.string() + "\" render \"" + (dir / "cut.omd").string() +
                              "\" -o \"" + (dir / "cut.png").string() + "\" 2>\"" +
                              err.string() + "\"";
  const int status = std::system(command.c_str());
  // std::system returns a wait status, not the exit code; WEXITSTATUS means something only after a
  // normal exit.
  ASSERT_TRUE(WIFEXITED(status)) << command;
  // Rendering reports damage through its exit status, whereas the checker below prints a warning
  // and still exits with 0.
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(fs::exists(dir / "cut.png"));
  std::ifstream in(err);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(text.find("byte offset"), std::string::npos) << text;
  EXPECT_NE(text.find("cut.omd"), std::string::npos) << text;
}

// The case checker reads the display as opening the case does, and names a damaged one.
TEST(CaseDisplays, CheckerNamesADamagedDisplay) {
  const fs::path runner = ohmora::test::BinaryDir() / "src/app/ohmora-run";
  ASSERT_TRUE(fs::exists(runner)) << runner;
  const fs::path dir = ohmora::test::BinaryDir() / "oneline_check";
  // copy_file refuses to overwrite by default, so files from an earlier run must go first.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path demo = ohmora::test::SourceDir() / "cases/demo";
  // The display is left out because check writes its own copy on each call.
  for (const char* name : {"DEMO.omc", "DEMO.scp"}) fs::copy_file(demo / name, dir / name);
  const std::vector<std::uint8_t> display = FileBytes(demo / "DEMO.omd");
  // Writes the first keep bytes of the display, runs the checker and returns its standard output.
  // keep must not exceed display.size(), since that many bytes are read from the buffer.
  auto check = [&](std::size_t keep) {
    {
      std::ofstream cut(dir / "DEMO.omd", std::ios::binary | std::ios::trunc);
      cut.write(reinterpret_cast<const char*>(display.data()), static_cast<std::streamsize>(keep));
    }
    const fs::path out = dir / "check.txt";
    const std::string command = "\"" + runner.string() + "\" \"" + (dir / "DEMO.omc").string() +
                                "\" --check >\"" + out.string() + "\"";
    const int status = std::system(command.c_str());
    // An ASSERT would not compile here: it returns void, while this lambda returns a string.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    std::ifstream in(out);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  };
  // The whole display must produce no output, so the warning in the next call comes from the cut
  // alone.
  EXPECT_EQ(check(display.size()), "");
  const std::string damaged = check(3000);
  EXPECT_NE(damaged.find("DEMO.omd: warning: the oneline display is damaged: "), std::string::npos)
      << damaged;
  EXPECT_NE(damaged.find("byte offset"), std::string::npos) << damaged;
}

}  // namespace
}  // namespace ohmora::oneline
