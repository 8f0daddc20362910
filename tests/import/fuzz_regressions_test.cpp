// The inputs that found faults in the import, kept beside the fuzz targets
// (tools/fuzz/regressions/case_build/), checked as the fuzz target of the case builder checks
// every input: refused with a message naming the source, or built into a case and script that
// read back as the programs read them. Each under every area grouping.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "case_build_check.h"
#include "support/test_paths.h"

namespace ohmora::import {
namespace {

namespace fs = std::filesystem;

TEST(FuzzRegressions, TheCaseBuilderRefusesOrBuildsWhatReadsBack) {
  const fs::path folder = test::SourceDir() / "tools" / "fuzz" / "regressions" / "case_build";
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  int inputs = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".md") continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    for (const TAreaGrouping grouping :
         {TAreaGrouping::Areas, TAreaGrouping::Zones, TAreaGrouping::One})
      EXPECT_EQ(fuzz::CheckCaseBuild(text.str(), entry.path().filename().string(), grouping), "");
    ++inputs;
  }
  EXPECT_GT(inputs, 0);
}

}  // namespace
}  // namespace ohmora::import
