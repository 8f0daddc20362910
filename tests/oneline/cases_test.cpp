// The displays of the cases in cases/: each one built from its layout is the file checked in
// beside it (a layout edited without rebuilding its display shows here), and the runner's
// snapshot of a case's main oneline.

#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "oneline/display_builder.h"
#include "oneline/layout.h"
#include "support/test_paths.h"

namespace ohmora::oneline {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> FileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CaseDisplays, EachLayoutBuildsTheDisplayCheckedInBesideIt) {
  int layouts = 0;
  for (const auto& folder : fs::directory_iterator(ohmora::test::SourceDir() / "cases")) {
    if (!folder.is_directory()) continue;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      if (entry.path().extension() != ".layout") continue;
      ++layouts;
      fs::path display = entry.path();
      display.replace_extension(".omd");
      ASSERT_TRUE(fs::exists(display)) << display;
      const TLayout layout = ReadLayoutFile(entry.path().string());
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
  fs::remove(out);
  const std::string command = "\"" + runner.string() + "\" \"" +
                              (ohmora::test::SourceDir() / "cases/demo/DEMO.omc").string() +
                              "\" --solve-only --snapshot \"" + out.string() +
                              "\" --size 800x500 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  QImage image(QString::fromStdString(out.string()));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 800);
  EXPECT_EQ(image.height(), 500);
  // The yellow background and the red of closed breakers and switches.
  int red = 0, yellow = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      if (c == qRgb(255, 0, 0)) ++red;
      if (c == qRgb(255, 255, 0)) ++yellow;
    }
  EXPECT_GT(yellow, 800 * 500 / 2);
  EXPECT_GT(red, 500);
}

}  // namespace
}  // namespace ohmora::oneline
