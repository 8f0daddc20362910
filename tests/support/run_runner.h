#pragma once
// Runs the headless runner as a user would, capturing what it prints and how it exits.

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
inline std::filesystem::path GraderPath() { return BinaryDir() / "src" / "app" / "ohmora-grade"; }

inline std::string Quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

inline std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `program <arguments>` (arguments already quoted where they need it). With a time limit
// the run is killed when it exceeds it (status 124): for inputs that once hung.
inline TRunnerRun RunProgram(const std::filesystem::path& program, const std::string& arguments,
                             int timeLimitSeconds = 0) {
  static std::atomic<int> counter{0};
  const auto err = std::filesystem::temp_directory_path() /
                   ("ohmora-run-" + std::to_string(::getpid()) + "-" +
                    std::to_string(counter++) + ".err");
  TRunnerRun run;
  const std::string command =
      (timeLimitSeconds > 0 ? "timeout " + std::to_string(timeLimitSeconds) + " " : "") +
      Quoted(program) + " " + arguments + " 2>" + Quoted(err);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer{};
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    run.Out.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Err = Slurp(err);
  std::filesystem::remove(err);
  return run;
}

// Runs `ohmora-run <arguments>`.
inline TRunnerRun RunRunner(const std::string& arguments, int timeLimitSeconds = 0) {
  return RunProgram(RunnerPath(), arguments, timeLimitSeconds);
}

}  // namespace ohmora::test
