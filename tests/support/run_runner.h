#pragma once
// Runs the programs (the headless runner above all) as a user would, capturing what they print
// and how they exit.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_paths.h"

namespace ohmora::test {

struct TRunnerRun {
  int Status = -1;  // exit status; -1 when the program did not exit normally
  std::string Out, Err;
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(Out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

inline std::filesystem::path RunnerPath() { return BinaryDir() / "src" / "app" / "ohmora-run"; }
inline std::filesystem::path GraderPath() {
  return BinaryDir() / "src" / "app" / "ohmora-grade";
}
inline std::filesystem::path ServerPath() {
  return BinaryDir() / "src" / "app" / "ohmora-serve";
}
inline std::filesystem::path ImportPath() {
  return BinaryDir() / "src" / "app" / "ohmora-import";
}
inline std::filesystem::path OmdPath() {
  return BinaryDir() / "src" / "app" / "ohmora-omd";
}

inline std::string Quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

inline std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct TProgramRun {
  // With a time limit the run is killed when it exceeds it (status 124): for inputs that once
  // hung.
  int TimeLimitSeconds = 0;
  // Shell commands run first in the program's shell ("ulimit -f 0; trap '' XFSZ" makes every
  // write to a plain file fail, as a full disk does). Standard error then comes back with
  // standard output, through the pipe, which no such limit touches.
  std::string Before;
};

// Runs `program <arguments>` (arguments already quoted where they need it), capturing what it
// prints and how it exits.
inline TRunnerRun RunProgram(const std::filesystem::path& program, const std::string& arguments,
                             const TProgramRun& how = {}) {
  static std::atomic<int> counter{0};
  const auto err = std::filesystem::temp_directory_path() /
                   ("ohmora-run-" + std::to_string(::getpid()) + "-" +
                    std::to_string(counter++) + ".err");
  TRunnerRun run;
  const std::string command =
      (how.Before.empty() ? "" : how.Before + "; ") +
      (how.TimeLimitSeconds > 0 ? "timeout " + std::to_string(how.TimeLimitSeconds) + " " : "") +
      Quoted(program) + " " + arguments + (how.Before.empty() ? " 2>" + Quoted(err) : " 2>&1");
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer{};
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    run.Out.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (how.Before.empty()) {
    run.Err = Slurp(err);
    std::filesystem::remove(err);
  }
  return run;
}

// Runs `ohmora-run <arguments>`.
inline TRunnerRun RunRunner(const std::string& arguments, int timeLimitSeconds = 0) {
  return RunProgram(RunnerPath(), arguments, {timeLimitSeconds, {}});
}

// What makes every write to a plain file fail under TProgramRun::Before.
inline constexpr const char* FullDisk = "ulimit -f 0; trap '' XFSZ";

}  // namespace ohmora::test
