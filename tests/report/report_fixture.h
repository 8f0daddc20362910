#pragma once
// Hand-built cases run headless with a report card watching, each in a folder of its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "engine/context.h"
#include "engine/output.h"
#include "engine/script.h"
#include "engine/session.h"
#include "report/card.h"
#include "support/test_paths.h"
#include "util/format.h"
#include "util/messages.h"

namespace ohmora::test {

inline std::filesystem::path ReportFolder(const std::string& name) {
  const std::filesystem::path folder = BinaryDir() / "tests" / "report-scratch" / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Seconds of a clock time "HH:MM:SS".
inline Extended At(const char* clock) {
  Extended t = 0;
  util::ParseTime(clock, t);
  return t;
}

// A case written as NAME.omc (with NAME.scp when a script is given), loaded with a card as its
// observer, run by RunUntil as the headless runner runs it.
struct TCardRun {
  TCardRun(const std::string& name, const std::string& caseText, const std::string& script = {},
           const std::string& replay = {})
      : Folder(ReportFolder(name)), Context(Sink) {
    CasePath = (Folder / (name + ".omc")).string();
    WriteFile(CasePath, caseText);
    if (!script.empty()) WriteFile(Folder / (name + ".scp"), script);
    if (!replay.empty()) {
      const std::string path = (Folder / "replay.scp").string();
      WriteFile(path, replay);
      Context.ScriptPath = path;
    }
    Context.Observer = &Card;
    engine::LoadCase(Context, CasePath, true);
    Context.Random.Seed(7);
    Context.Host = &Host;
    Context.Scripts = std::make_unique<engine::TCaseScriptPlayer>();
    Context.Output = std::make_unique<engine::TCaseOutputWriter>();
  }
  ~TCardRun() { Context.Host = nullptr; }

  engine::TRunResult RunUntil(const char* clock, Extended step = 10) {
    engine::TRunOptions run;
    run.StepSeconds = step;
    if (clock) run.Until = At(clock);
    return engine::RunHeadless(Context, run);
  }
  report::TCard Snapshot() const { return Card.Snapshot(); }

  std::filesystem::path Folder;
  std::string CasePath;
  TRecordingSink Sink;
  engine::TSimContext Context;
  engine::TLogHost Host{Context};
  report::TReportCard Card;
};

}  // namespace ohmora::test
