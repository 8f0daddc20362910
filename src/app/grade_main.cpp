// ohmora-grade: a class's recordings graded on their case. Every recording (or every ".scp" file
// of a folder) is replayed on the case as `ohmora-run CASE --script REC` replays it, side by
// side, one replay per core; one table follows, a row per recording with its report card's
// headline figures (the home area's) and a rank. Recordings that are empty, not text, or not of
// this case are refused with their reason and the others graded.
//
//   ohmora-grade CASE.omc REC.scp... | FOLDER [--step S] [--until HH:MM:SS] [--seed N]
//                [--jobs N] [-o FILE] [--cards FOLDER]
//
// The table goes to standard output, or to FILE (".csv" or ".json" by its extension, the text
// table otherwise); --cards writes each graded recording's whole card as JSON into the folder,
// named after the recording. While replaying, a progress bar is drawn on standard error when it
// is a terminal.
//
// Exit status: 0 every recording graded, 1 one was refused (or the case itself was, or the table
// or a card could not be written: the file and the reason on standard error), 2 a usage error.

#include <unistd.h>
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/case_files.h"
#include "engine/context.h"
#include "engine/session.h"
#include "report/grade.h"
#include "util/errors.h"
#include "util/format.h"
#include "util/output_file.h"

namespace {

namespace fs = std::filesystem;
namespace report = ohmora::report;

struct TGradeCommand {
  std::string CasePath;
  std::vector<std::string> Recordings;
  std::string StepText = "10";
  std::string Until;
  std::uint64_t Seed = 1;
  unsigned Jobs = 0;
  std::string Output;
  std::string Cards;
};

// "[######......] 12/30" redrawn in place on a terminal.
void DrawProgress(std::size_t done, std::size_t total) {
  constexpr std::size_t width = 30;
  const std::size_t filled = total ? done * width / total : width;
  std::fprintf(stderr, "\rgrading [%s%s] %zu/%zu", std::string(filled, '#').c_str(),
               std::string(width - filled, '.').c_str(), done, total);
  if (done == total) std::fprintf(stderr, "\n");
  std::fflush(stderr);
}

// What the table is written over must be neither one of the case's files nor a recording (a
// slip, "-o DEMO.scp", must not cost either); "" when it is neither.
std::string OutputProblem(const std::string& path, const ohmora::engine::TSimContext& context,
                          const std::vector<std::string>& recordings) {
  if (path.empty()) return {};
  if (ohmora::engine::IsOwnFile(ohmora::engine::CaseFilesOf(context), path))
    return "-o " + path + ": one of the case's own files is not overwritten";
  for (const std::string& r : recordings) {
    std::error_code ec;
    if (fs::equivalent(r, path, ec)) return "-o " + path + ": a recording is not overwritten";
  }
  if (const std::string problem = ohmora::engine::ReadOnlyFolderProblem(path); !problem.empty())
    return "-o " + path + ": " + problem;
  return {};
}

// The options checked against the case they drive; the case's own refusal is thrown.
std::string OptionProblem(const TGradeCommand& command, const std::vector<std::string>& recordings,
                          report::TGradeOptions& options) {
  ohmora::TSilentSink sink;
  ohmora::engine::TSimContext context(sink);
  context.KeepCaseFolder = true;
  ohmora::engine::LoadCase(context, command.CasePath, /*readOptions=*/true);
  if (const std::string problem = OutputProblem(command.Output, context, recordings);
      !problem.empty())
    return problem;
  const ohmora::model::TSimSettings& settings = context.Settings;
  ohmora::Extended step = 0;
  if (!ohmora::util::StrToReal(command.StepText, step))
    return "--step " + command.StepText + ": not a number of seconds";
  if (const std::string problem =
          ohmora::engine::StepLengthProblem(step, settings.StartTime, settings.EndTime);
      !problem.empty())
    return "--step " + command.StepText + ": " + problem;
  options.StepSeconds = step;
  if (!command.Until.empty()) {
    ohmora::Extended until = 0;
    if (const std::string problem =
            ohmora::engine::UntilTimeProblem(command.Until, settings.StartTime, until);
        !problem.empty())
      return "--until " + command.Until + problem;
    options.Until = until;
  }
  return {};
}

// The table or a card into a plain file (no link followed, no pipe waited on), every write
// checked; false, after saying why, when it could not be written whole.
bool WriteTo(const std::string& path, const std::string& text) {
  ohmora::util::TOutputFile out;
  if (out.Open(path, /*append=*/false, ohmora::util::TWriteTarget::PlainFileOrDevice) &&
      out.Write(text) && out.Close())
    return true;
  std::fprintf(stderr, "Error: cannot write %s: %s\n", path.c_str(), out.Problem().c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  TGradeCommand command;
  CLI::App app{"Ohmora grader: a class's recordings replayed on their case, one table of scores"};
  app.add_option("case", command.CasePath, "simulation case (.omc)")->required();
  app.add_option("recordings", command.Recordings,
                 "recordings (.scp) of sessions on the case, or a folder of them")
      ->required();
  app.add_option("--step", command.StepText, "simulated seconds per step (default 10)");
  app.add_option("--until", command.Until,
                 "replay until this clock time (HH:MM:SS) instead of the case's end time");
  app.add_option("--seed", command.Seed,
                 "seed of the random events, the same for every recording (default 1)");
  app.add_option("--jobs", command.Jobs, "replays at once (default: one per core)");
  app.add_option("-o,--output", command.Output,
                 "write the table to this file (.csv or .json by the extension, text otherwise)");
  app.add_option("--cards", command.Cards,
                 "write each graded recording's report card as JSON into this folder");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }

  // A folder stands for its recordings.
  std::vector<std::string> recordings;
  for (const std::string& r : command.Recordings) {
    std::error_code ec;
    if (fs::is_directory(r, ec)) {
      const std::vector<std::string> in = report::RecordingsIn(r);
      if (in.empty()) std::fprintf(stderr, "Warning: %s holds no recording (.scp)\n", r.c_str());
      recordings.insert(recordings.end(), in.begin(), in.end());
    } else {
      recordings.push_back(r);
    }
  }

  report::TGradeOptions options;
  options.Seed = command.Seed;
  options.Jobs = command.Jobs;
  if (isatty(STDERR_FILENO)) options.Progress = DrawProgress;
  std::vector<report::TGradeRow> rows;
  try {
    if (const std::string problem = OptionProblem(command, recordings, options); !problem.empty()) {
      std::fprintf(stderr, "Error: %s\n", problem.c_str());
      return 2;
    }
    rows = report::GradeRecordings(command.CasePath, recordings, options);
  } catch (const ohmora::TOhmoraError& e) {
    std::fprintf(stderr, "%s: %s\n", e.Caption.c_str(), e.Text.c_str());
    return 1;
  }

  bool written = true;
  std::ostringstream table;
  report::WriteGradeTable(
      table, rows,
      command.Output.empty() ? report::TCardFormat::Text : report::CardFormatFor(command.Output));
  if (command.Output.empty()) {
    std::fputs(table.str().c_str(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "Error: the standard output could not be written in full\n");
      written = false;
    }
  } else {
    written &= WriteTo(command.Output, table.str());
  }
  if (!command.Cards.empty()) {
    std::error_code ec;
    fs::create_directories(command.Cards, ec);
    for (const report::TGradeRow& row : rows) {
      if (!row.Refused.empty()) continue;
      std::ostringstream card;
      report::WriteCardJson(card, row.Card);
      const fs::path target =
          fs::path(command.Cards) / (fs::path(row.Recording).stem().string() + ".json");
      written &= WriteTo(target.string(), card.str());
    }
  }
  bool refused = false;
  for (const report::TGradeRow& row : rows)
    if (!row.Refused.empty()) {
      refused = true;
      std::fprintf(stderr, "Refused: %s: %s\n", row.Recording.c_str(), row.Refused.c_str());
    }
  return refused || !written ? 1 : 0;
}
