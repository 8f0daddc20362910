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
  // A program that opens its window instead of refusing (a fault) is stopped after a while.
  const std::string command =
      "timeout 30 env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen " + Quoted(program) +
      " " + arguments + " 2>&1";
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
  for (const char* option : {"--seed", "--record", "--force", "--step", "case"})
    EXPECT_NE(help.Out.find(option), std::string::npos) << option << " in\n" << help.Out;

  for (const char* bad : {"--seed x", "--step -1", "--no-such-option", "a.omc b.omc"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(RunDesktop(bad).Status, 2);
  }
}

// A typing slip on the command line never costs the case: --record over the case or its display
// is refused, and over its script without --force, as the runner refuses an output over the
// case's files, before any window opens and before anything is written.
TEST(DesktopCommandLine, RecordingOverTheCasesOwnFilesIsRefused) {
#if !OHMORA_HAS_DESKTOP
  GTEST_SKIP() << "a build without the Qt windows has no desktop program";
#endif
  namespace fs = std::filesystem;
  const fs::path folder = BinaryDir() / "tests" / "desktop-command-line";
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const char* name : {"DEMO.omc", "DEMO.omd", "DEMO.scp"})
    fs::copy_file(SourceDir() / "cases" / "demo" / name, folder / name);
  const fs::path omc = folder / "DEMO.omc";
  for (const char* own : {"DEMO.omc", "DEMO.omd", "DEMO.scp", "./DEMO.omd"}) {
    SCOPED_TRACE(own);
    const fs::path target = folder / own;
    const auto before = fs::file_size(target);
    const TDesktopRun run = RunDesktop(Quoted(omc) + " --record " + Quoted(target));
    EXPECT_EQ(run.Status, 2) << run.Out;
    EXPECT_NE(run.Out.find("Error: --record"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("own"), std::string::npos) << run.Out;
    EXPECT_EQ(fs::file_size(target), before) << "the file is left as it was";
  }
  const TDesktopRun script = RunDesktop(Quoted(omc) + " --record " + Quoted(folder / "DEMO.scp"));
  EXPECT_NE(script.Out.find("--force"), std::string::npos) << "says how to ask for it\n"
                                                           << script.Out;
  EXPECT_EQ(RunDesktop(Quoted(omc) + " --force").Status, 2) << "--force goes with --record";
}

}  // namespace
}  // namespace ohmora::test
