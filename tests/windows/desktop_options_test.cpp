// The desktop program's command line and the options dialog's fixed step box.

#include "windows/desktop_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace ohmora::windows {
namespace {

TEST(DesktopCommandLine, CaseAndFixedStep) {
  struct Row {
    std::vector<const char*> args;
    int exit;
    Extended step;
    const char* casePath;
  };
  const Row rows[] = {
      {{}, -1, 0, ""},
      {{"cases/demo/DEMO.omc"}, -1, 0, "cases/demo/DEMO.omc"},
      {{"--step", "10", "DEMO.omc"}, -1, 10, "DEMO.omc"},
      {{"DEMO.omc", "--step", "0.5"}, -1, 0.5L, "DEMO.omc"},
      {{"--step", "0"}, -1, 0, ""},
      {{"--step", "-1"}, 2, 0, ""},
      {{"--step", "nan"}, 2, 0, ""},
      {{"--step", "ten"}, 2, 0, ""},
      {{"--speed", "3"}, 2, 0, ""},
      {{"--help"}, 0, 0, ""},
  };
  for (const Row& r : rows) {
    std::vector<const char*> argv = {"ohmora"};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    const TDesktopCommandLine p = ParseDesktopCommandLine(static_cast<int>(argv.size()), argv.data());
    std::string joined;
    for (const char* a : r.args) joined += std::string(a) + " ";
    EXPECT_EQ(p.ExitStatus, r.exit) << joined;
    if (r.exit >= 0) {
      EXPECT_FALSE(p.Message.empty()) << joined;
      continue;
    }
    EXPECT_EQ(p.FixedStep, r.step) << joined;
    EXPECT_EQ(p.CasePath, r.casePath) << joined;
  }
  const char* help[] = {"ohmora", "--help"};
  EXPECT_NE(ParseDesktopCommandLine(2, help).Message.find("--step"), std::string::npos);
}

TEST(DesktopCommandLine, FixedStepBox) {
  Extended s = 7;
  EXPECT_TRUE(ParseFixedStep("  ", s));
  EXPECT_EQ(s, 0);
  EXPECT_TRUE(ParseFixedStep(" 2.5 ", s));
  EXPECT_EQ(s, 2.5L);
  for (const char* bad : {"-2", "inf", "nan", "1e400", "5 s"}) {
    EXPECT_FALSE(ParseFixedStep(bad, s)) << bad;
    EXPECT_EQ(s, 2.5L) << bad;
  }
}

}  // namespace
}  // namespace ohmora::windows
