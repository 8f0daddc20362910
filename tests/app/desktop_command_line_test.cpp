// The desktop program's command line: the conventions of the other programs (--help lists the
// options and exits 0, a usage error exits 2), answered before it needs a display.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <string>

#include "support/run_runner.h"

namespace ohmora::test {
namespace {

struct TDesktopRun {
  int Status = -1;
  std::string Out;
};

TDesktopRun RunDesktop(const std::string& arguments) {
  const std::filesystem::path program = BinaryDir() / "src" / "app" / "ohmora";
  TDesktopRun run;
  if (!std::filesystem::exists(program)) {
    ADD_FAILURE() << "build the ohmora target first: " << program.string();
    return run;
  }
  // No display: the help must not need one; a usage error is found with Qt's off-screen platform.
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen " +
                              Quoted(program) + " " + arguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.Out.append(buffer, n);
  const int status = ::pclose(pipe);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(DesktopCommandLine, HelpAndUsageErrors) {
#if !OHMORA_HAS_DESKTOP
  GTEST_SKIP() << "a build without the Qt windows has no desktop program";
#endif
  const TDesktopRun help = RunDesktop("--help");
  EXPECT_EQ(help.Status, 0);
  for (const char* option : {"--seed", "--record", "--step", "case"})
    EXPECT_NE(help.Out.find(option), std::string::npos) << option << " in\n" << help.Out;

  for (const char* bad : {"--seed x", "--step -1", "--no-such-option", "a.omc b.omc"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(RunDesktop(bad).Status, 2);
  }
}

}  // namespace
}  // namespace ohmora::test
