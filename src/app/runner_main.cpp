// ohmora-run: the headless runner. Reads a case and does the jobs its options ask for; every
// message box becomes a "caption: text" line on stderr.
//
// Exit status: 0 done, 1 the case was rejected (its message on stderr), 2 a usage error, 5 the
// job was done but one of its outputs was refused or could not be written in full (each said once
// on stderr as a "Warning:" line).
//
// Without --summary the runner simulates: from the case's start time, every --step seconds of
// simulated time (real-time pacing off; a step longer than the case's MAXTIMESTEP is taken in
// equal steps of at most that length), until --until or the case's end time. Every message box
// of the run is a "caption: text" line on standard output, in order; at the end one line per
// area and the frequency. Exit status 0 at the end (or --until), 3 after a blackout. A --seed
// makes the run repeat line for line; without it the random events are seeded from the clock.
// The case's script plays, injected input beside the case is read, and the output the script asks
// for is written (the ".out" file, deleted when the case is loaded, and "WRCASE" copies). --record
// writes every executed event as a script line, so a recording made while a script plays is itself
// a script; --events prints the same lines on standard output as the events execute.
//
// --solve-only opens the case as the open-case command does (the solution set up, the initial
// power flow solved without transformer control) and stops there: exit status 0 when it solved,
// 4 when it failed (the solver's message and its evidence on stderr). --bus-csv and --report then
// hold that solution ("-" is standard output); --timing prints "solve_ms=<wall ms of the initial
// solution>" and "iterations=<n>" on stderr.
//
// --check reads the case, its script and names its display as opening the case does, prints
// every finding as "FILE:LINE: warning|error: text" on standard output and stops: exit status 1
// when one is an error (the case cannot be opened), 0 otherwise. --script FILE reads that script
// instead of the one beside the case, for every job.
//
// --snapshot FILE.png [--size WxH] draws the case's main oneline (its "MAINONELINE" display beside
// the case) as it stands at the end of the run, or after the initial solution with --solve-only,
// into a PNG of that size (1600x1000 by default), off-screen: no display server is needed.
//
// --trace FILE.csv writes one row per step: the time (seconds and clock time), the system
// frequency and, for every area, its ACE, load, generation, losses, scheduled interchange, cost
// per hour and average cost per MWh, under a header naming each column and its unit. With "-" the
// trace is standard output, and the message boxes and the closing lines go to stderr instead, so
// that what a program reads from standard output is the table alone.
//
// --score FILE writes the session's report card at the end of the run (report/card.h): control
// performance, frequency, costs beside the economic optimum, security and conduct, per area and
// for the system; ".csv" or ".json" by the name's extension, the text card otherwise, "-" the text
// card on standard output after the closing lines.

#include <CLI/CLI.hpp>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include <unistd.h>

#include "dispatch/area_quantities.h"
#include "engine/area_sample.h"
#include "engine/case_check.h"
#include "engine/case_files.h"
#include "engine/context.h"
#include "engine/output.h"
#include "engine/recorder.h"
#include "engine/script.h"
#include "engine/session.h"
#include "model/case_reader.h"
#include "model/power_system.h"
#include "model/settings.h"
#include "report/card.h"
#include "report/card_writer.h"
#include "solution/case_run.h"
#include "util/errors.h"
#include "util/format.h"
#include "util/messages.h"
#include "util/output_file.h"
#include "util/paths.h"

#include <filesystem>

#ifdef OHMORA_RUN_SNAPSHOT
#include "snapshot/snapshot.h"
#endif

namespace {

using ohmora::model::PowerSystem;
using ohmora::model::TSimSettings;

struct TRunnerOptions {
  std::string CasePath;
  bool Summary = false;
  bool Check = false;  // print the case's findings and stop
  std::string Script;  // the script to read instead of the one beside the case
  // The simulation.
  std::string Until;  // HH:MM:SS; the case's end time when empty
  double StepSeconds = 10;
  std::string StepText = "10";  // as written, for messages
  std::uint64_t Seed = 0;
  bool SeedGiven = false;
  bool Timing = false;
  bool Log = false;
  std::string BusCsv;  // final bus voltages
  std::string Report;  // final power flow report
  std::string Record;  // script file of every executed event
  bool Events = false;  // every executed event as its script line, on standard output
  bool SolveOnly = false;  // open the case, solve its initial power flow, stop
  std::string Snapshot;  // PNG of the main oneline at the end
  std::string SnapshotSize = "1600x1000";
  std::string Trace;  // CSV of every step's frequency and area quantities
  std::string Score;  // the session's report card
  int SnapshotWidth = 1600, SnapshotHeight = 1000;
};

#ifdef OHMORA_RUN_SNAPSHOT
constexpr long long MaxPixels = ohmora::snapshot::MaxSnapshotPixels;
#else
constexpr long long MaxPixels = 20000LL * 20000;  // no picture is drawn
#endif

// "WxH", each from 16 to 20000 pixels, at most MaxPixels in all.
bool ParseSize(const std::string& text, int& width, int& height) {
  char x = 0, extra = 0;
  return std::sscanf(text.c_str(), "%d%c%d%c", &width, &x, &height, &extra) == 3 &&
         (x == 'x' || x == 'X') && width >= 16 && height >= 16 && width <= 20000 &&
         height <= 20000 && static_cast<long long>(width) * height <= MaxPixels;
}

// What the command line asks for; a parse error or a help request is the exit status to return.
struct TParsedCommandLine {
  TRunnerOptions Options;
  int ExitStatus = -1;  // >= 0: stop with this status
};

TParsedCommandLine ParseCommandLine(int argc, char** argv) {
  TParsedCommandLine parsed;
  CLI::App app{"Ohmora headless runner"};
  app.add_option("case", parsed.Options.CasePath, "simulation case (.omc)")->required();
  app.add_flag("--summary", parsed.Options.Summary,
               "print the case's counts and settings, one \"name: value\" a line");
  app.add_flag("--check", parsed.Options.Check,
               "print every finding about the case, its script and display as "
               "\"FILE:LINE: warning|error: text\" and stop (exit 1 when one is an error)");
  app.add_option("--script", parsed.Options.Script,
                 "read this script instead of the one beside the case");
  app.add_option("--until", parsed.Options.Until,
                 "simulate until this clock time (HH:MM:SS) instead of the case's end time");
  app.add_option("--step", parsed.Options.StepText,
                 "simulated seconds per step (default 10); a step longer than the case's "
                 "MAXTIMESTEP (10 s by default) is taken in equal steps of at most that length");
  CLI::Option* seed =
      app.add_option("--seed", parsed.Options.Seed, "seed of the random events (repeatable runs)");
  app.add_flag("--timing", parsed.Options.Timing,
               "print \"steps=<n> step_ms=<median wall time of a step>\" on stderr (with "
               "--solve-only: \"solve_ms=<ms>\" and \"iterations=<n>\")");
  app.add_flag("--log", parsed.Options.Log,
               "print the message log (tap moves, window commands...) on stderr");
  app.add_option("--bus-csv", parsed.Options.BusCsv,
                 "write the final bus voltages to a CSV file (- for standard output)");
  app.add_option("--report", parsed.Options.Report,
                 "write the final power flow report to a text file (- for standard output)");
  app.add_option("--record", parsed.Options.Record,
                 "record every executed event into this script file");
  app.add_flag("--events", parsed.Options.Events,
               "print every executed event as its script line on standard output");
  app.add_flag("--solve-only", parsed.Options.SolveOnly,
               "open the case, solve its initial power flow and stop (exit 4 when it fails)");
  app.add_option("--snapshot", parsed.Options.Snapshot,
                 "draw the case's main oneline at the end into this PNG file");
  app.add_option("--size", parsed.Options.SnapshotSize, "size of the snapshot, WxH (1600x1000)");
  app.add_option("--trace", parsed.Options.Trace,
                 "write every step's frequency and area quantities to a CSV file (- for "
                 "standard output)");
  app.add_option("--score", parsed.Options.Score,
                 "write the session's report card to a file at the end (.csv or .json by the "
                 "extension, text otherwise; - for standard output)");
  try {
    app.parse(argc, argv);
    parsed.Options.SeedGiven = seed->count() > 0;
  } catch (const CLI::ParseError& e) {
    parsed.ExitStatus = app.exit(e) == 0 ? 0 : 2;
    return parsed;
  }
  // Read here rather than by the option parser, which takes "nan" and "inf" for numbers.
  ohmora::Extended step = 0;
  if (!ohmora::util::StrToReal(parsed.Options.StepText, step)) {
    std::fprintf(stderr, "Error: --step %s: not a number of seconds\n",
                 parsed.Options.StepText.c_str());
    parsed.ExitStatus = 2;
  }
  parsed.Options.StepSeconds = static_cast<double>(step);
  // Checked before anything runs: a long run must not end in a usage error.
  if (parsed.ExitStatus < 0 &&
      !ParseSize(parsed.Options.SnapshotSize, parsed.Options.SnapshotWidth,
                 parsed.Options.SnapshotHeight)) {
    std::fprintf(stderr,
                 "Error: --size %s: write WxH, each from 16 to 20000 pixels and at most %lld "
                 "pixels in all\n",
                 parsed.Options.SnapshotSize.c_str(), MaxPixels);
    parsed.ExitStatus = 2;
  }
  if (parsed.ExitStatus < 0 && parsed.Options.Trace == "-" && parsed.Options.Score == "-") {
    std::fprintf(stderr,
                 "Error: --trace - and --score -: only one of them can be standard output\n");
    parsed.ExitStatus = 2;
  }
  if (parsed.ExitStatus < 0 && !parsed.Options.Script.empty() &&
      !std::filesystem::is_regular_file(parsed.Options.Script)) {
    std::fprintf(stderr, "Error: --script %s: no such file\n", parsed.Options.Script.c_str());
    parsed.ExitStatus = 1;
  }
  return parsed;
}

std::string Number(long double v) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(v));
  return std::string(buffer, result.ptr);
}

std::string Number(float v) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, result.ptr);
}

std::string Number(int v) {
  return std::to_string(v);
}
std::string Number(bool v) {
  return v ? "1" : "0";
}

void PrintLine(const char* name, const std::string& value) {
  std::printf("%s: %s\n", name, value.c_str());
}

void PrintSummary(const PowerSystem& system, const TSimSettings& s) {
  PrintLine("Buses", Number(system.BusCount()));
  PrintLine("Generators", Number(system.GenCount()));
  PrintLine("Branches", Number(system.BranchCount()));
  PrintLine("Areas", Number(system.AreaCount()));
  PrintLine("TieLines", Number(ohmora::model::TieLineCount(system)));
  PrintLine("Changes", Number(static_cast<int>(system.Changes.size())));
  PrintLine("ScriptEvents",
            Number(system.ScriptEvents ? static_cast<int>(system.ScriptEvents->Count()) : 0));
  PrintLine("StartTime", Number(s.StartTime));
  PrintLine("EndTime", Number(s.EndTime));
  PrintLine("SimTimeSpeedup", Number(s.SimTimeSpeedup));
  PrintLine("HomeAreaNumber", Number(s.HomeAreaNumber));
  PrintLine("HomeArea", Number(s.HomeArea));
  PrintLine("EnforceGenMWRampLimits", Number(s.EnforceGenMWRampLimits));
  // In MW, as the case file's options give them (the settings hold them per unit).
  PrintLine("PowerBlockMW", ohmora::util::FormatRealExact(s.PowerBlock, 100, 0));
  PrintLine("CheckHeating", Number(s.CheckHeating));
  PrintLine("ShowClock", Number(s.ShowClock));
  PrintLine("AutoStart", Number(s.AutoStart));
  PrintLine("TransRampTime", Number(s.TransRampTime));
  PrintLine("MandatoryRefreshDelay", Number(s.MandatoryRefreshDelay));
  PrintLine("MaxTimeStep", Number(s.MaxTimeStep));
  PrintLine("LoadGenMaxMW", ohmora::util::FormatRealExact(s.LoadGenMaxMW, 100, 0));
  PrintLine("DisplayDetail", Number(s.DisplayDetail));
  PrintLine("VoltageInPU", Number(s.VoltageInPU));
  PrintLine("ShowAnimatedFlows", Number(s.ShowAnimatedFlows));
  PrintLine("SysFreqModel", Number(s.SysFreqModel));
  PrintLine("SchedSysFreq", Number(s.SchedSysFreq));
  PrintLine("Frequency", Number(s.Frequency));
  PrintLine("MainOneline", s.MainOneline);
  PrintLine("DisplayMode", Number(s.DisplayMode));
  PrintLine("AreaDisplay", Number(system.AreaDisplay != nullptr));
  // Each area's control and what its dispatch has to work with.
  static const char* const control[] = {"off", "participation factors", "economic dispatch"};
  for (int a = 1; a <= system.AreaCount(); ++a) {
    const ohmora::model::AreaRec& area = system.Area(a);
    int gens = 0, costed = 0;
    for (int g = 1; g <= system.GenCount(); ++g)
      if (ohmora::dispatch::GenInArea(system, system.Gen(g), area)) {
        ++gens;
        if (system.Gen(g).HasDispatchData) ++costed;
      }
    const std::string name = "Area" + std::to_string(area.Number);
    PrintLine(name.c_str(), "control " + Number(static_cast<int>(area.ControlStatus)) + " (" +
                                control[area.ControlStatus <= 2 ? area.ControlStatus : 0] +
                                "), cost data for " + Number(costed) + " of " + Number(gens) +
                                " generators");
  }
}

// The progress of a long run on standard error, when that is a terminal: after a few seconds of
// wall time, a line rewritten twice a second with the clock time, the share done, the steps a
// second and the time left. Nothing when standard error is a file or a pipe, so that scripts and
// tests read clean output.
class TProgress {
 public:
  TProgress() : On(::isatty(::fileno(stderr)) != 0), Start(Now()) {}
  void Step(const ohmora::engine::TSimContext& c, ohmora::Extended end, std::int64_t steps) {
    if (!On) return;
    const double now = Now();
    if (now - Start < ShowAfterSeconds || now - Last < EverySeconds) return;
    Last = now;
    const std::string line =
        ohmora::engine::ProgressText(c.State.Time, c.Settings.StartTime, end, steps, now - Start);
    std::fprintf(stderr, "\r%-72s", line.c_str());
    std::fflush(stderr);
    Shown = true;
  }
  // Takes the line away before anything else is written to the terminal.
  void Clear() {
    if (!Shown) return;
    std::fprintf(stderr, "\r%-72s\r", "");
    std::fflush(stderr);
    Shown = false;
  }

 private:
  static double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  static constexpr double ShowAfterSeconds = 3, EverySeconds = 0.5;
  bool On;
  double Start, Last = 0;
  bool Shown = false;
};

// The simulation's message boxes, in order, on standard output; the log on stderr when asked.
class TRunSink : public ohmora::TMessageSink {
 public:
  TRunSink(bool log, std::FILE* out, TProgress* progress = nullptr)
      : ShowLog(log), Out(out), Progress(progress) {}
  void ShowBox(const std::string& text, const std::string& caption) override {
    if (Progress) Progress->Clear();
    if (caption.empty())
      std::fprintf(Out, "%s\n", text.c_str());
    else
      std::fprintf(Out, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(Out);
  }
  void LogLine(const std::string& text) override {
    if (!ShowLog) return;
    if (Progress) Progress->Clear();
    std::fprintf(stderr, "log: %s\n", text.c_str());
  }
  // Refused and failed writes: beside the run's own messages, where a user looks for trouble.
  void Notice(const std::string& text) override {
    if (Progress) Progress->Clear();
    std::fprintf(stderr, "Warning: %s\n", text.c_str());
  }

 private:
  bool ShowLog;
  std::FILE* Out;
  TProgress* Progress;
};

// An output of the run that could not be written in full (a full disk, a device that takes
// nothing): said once, beside the run's other warnings; the run's outputs are then incomplete.
bool OutputFailed(const char* option, const std::string& path, const std::string& why) {
  std::fprintf(stderr, "Warning: %s %s could not be written in full: %s\n", option, path.c_str(),
               why.c_str());
  return false;
}

// The main oneline as it stands, drawn into a PNG; false (after saying why) when it could not be.
bool WriteSnapshot(const TRunnerOptions& options, ohmora::engine::TSimContext& context) {
  if (options.Snapshot.empty()) return true;
#ifdef OHMORA_RUN_SNAPSHOT
  const int width = options.SnapshotWidth, height = options.SnapshotHeight;
  const std::string display =
      ohmora::engine::MainOnelineFileOf(options.CasePath, context.Settings.MainOneline);
  auto snap = ohmora::snapshot::OpenSnapshot(display, &context, width, height);
  if (!snap) {
    std::fprintf(stderr,
                 "Warning: --snapshot %s is not drawn: The necessary *.omd file does not exist "
                 "for this case (%s)\n",
                 options.Snapshot.c_str(), display.c_str());
    return false;
  }
  // The state at the end of the run, the dots where they are.
  snap->RepaintStill();
  if (std::string why; !snap->SavePng(options.Snapshot, &why))
    return OutputFailed("--snapshot", options.Snapshot, why);
  if (snap->Read.Error.empty()) return true;
  // The damage itself was told when the display was read.
  std::fprintf(stderr, "Warning: --snapshot %s shows the display only as far as it reads\n",
               options.Snapshot.c_str());
  return false;
#else
  (void)context;
  std::fprintf(stderr, "Error: this build of the runner cannot draw snapshots\n");
  return false;
#endif
}

// Writes the text to the file, or to standard output for "-" (checked once at the end).
bool WriteOutput(const char* option, const std::string& path,
                 const std::function<void(std::ostream&)>& write) {
  std::ostringstream text;
  write(text);
  if (path == "-") {
    std::fputs(text.str().c_str(), stdout);
    std::fflush(stdout);
    return true;
  }
  ohmora::util::TOutputFile out;
  if (out.Open(path, /*append=*/false, ohmora::util::TWriteTarget::PlainFileOrDevice) &&
      out.Write(text.str()) && out.Close())
    return true;
  return OutputFailed(option, path, out.Problem());
}

// Standard output is an output too: a full disk behind "> file" must not pass for a complete
// run. Checked once, after everything else was written.
int CheckStandardOutput(int status) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  std::fprintf(stderr, "Warning: the standard output could not be written in full\n");
  return status == 0 ? 5 : status;
}

// The run's own options checked against the case they drive: "" when they can drive it, else
// the reason. The time parser reads anything as some time, so --until is checked for the form
// of a clock time first: "noon" must not quietly mean midnight.
std::string SimulationOptionProblem(const TRunnerOptions& options, const TSimSettings& settings,
                                    std::optional<ohmora::Extended>& until) {
  const std::string step =
      ohmora::engine::StepLengthProblem(options.StepSeconds, settings.StartTime, settings.EndTime);
  if (!step.empty()) return "--step " + options.StepText + ": " + step;
  if (options.Until.empty()) return {};
  ohmora::Extended t = 0;
  const std::string problem =
      ohmora::engine::UntilTimeProblem(options.Until, settings.StartTime, t);
  if (!problem.empty()) return "--until " + options.Until + problem;
  until = t;
  return {};
}

// The run's outputs checked before anything is written: "" when they can all be written, else
// the reason. An output named like the case, its script or its display would overwrite it (a
// typing slip, "--report DEMO.omc", must not cost the case), one named like its injected input
// or output file would be read or rewritten by the run itself, and two outputs on one file would
// mix. A recording may replace the script it plays, which it holds whole. Nor is an output written
// through a symbolic link, into a folder or a pipe, or into a folder laid out read-only (the
// shared cases), which the administrator could otherwise write into (engine/case_files.h).
std::string OutputOverCaseProblem(const TRunnerOptions& options, const TSimSettings& settings) {
  namespace engine = ohmora::engine;
  namespace fs = std::filesystem;
  const engine::TCaseFiles own = engine::CaseFilesOf(options.CasePath, settings.MainOneline);
  const std::pair<const char*, const std::string*> outputs[] = {
      {"--bus-csv", &options.BusCsv}, {"--report", &options.Report},
      {"--record", &options.Record},  {"--snapshot", &options.Snapshot},
      {"--trace", &options.Trace},    {"--score", &options.Score}};
  std::vector<std::pair<const char*, fs::path>> named;
  for (const auto& [option, path] : outputs) {
    if (path->empty() || *path == "-") continue;
    const bool record = path == &options.Record;
    if (const std::string problem = engine::UserOutputProblem(
            own, *path, record ? engine::TMayReplace::Script : engine::TMayReplace::Nothing);
        !problem.empty())
      return std::string(option) + " " + problem;
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(fs::absolute(*path, ec), ec);
    for (const auto& [other, otherPath] : named) {
      std::error_code eq;
      if (resolved == otherPath || fs::equivalent(resolved, otherPath, eq))
        return std::string(option) + " " + *path + ": " + other +
               " names the same file; each output needs a file of its own";
    }
    named.emplace_back(option, resolved);
  }
  return {};
}

int Simulate(const TRunnerOptions& options) {
  namespace engine = ohmora::engine;
  // With the trace on standard output, everything else the run says goes to stderr.
  std::FILE* const text = options.Trace == "-" ? stderr : stdout;
  TProgress progress;
  TRunSink sink(options.Log, text, &progress);
  engine::TSimContext context(sink);
  engine::TLogHost host(context);
  engine::TRunOptions run;
  run.StepSeconds = options.StepSeconds;
  context.ScriptPath = options.Script;
  // Told of the session from its load on, so it starts with the initial solution.
  ohmora::report::TReportCard card;
  if (!options.Score.empty()) context.Observer = &card;
  try {
    engine::LoadCase(context, options.CasePath, /*readOptions=*/true);
  } catch (const ohmora::TOhmoraError& e) {
    std::fprintf(stderr, "%s: %s\n", e.Caption.c_str(), e.Text.c_str());
    return 1;
  }
  if (const std::string problem = SimulationOptionProblem(options, context.Settings, run.Until);
      !problem.empty()) {
    std::fprintf(stderr, "Error: %s\n", problem.c_str());
    return 2;
  }
  if (const std::string problem = OutputOverCaseProblem(options, context.Settings);
      !problem.empty()) {
    std::fprintf(stderr, "Error: %s\n", problem.c_str());
    return 2;
  }
  context.Random.Seed(options.SeedGiven ? options.Seed : engine::TRandom::ClockSeed());
  context.Host = &host;
  context.Scripts = std::make_unique<engine::TCaseScriptPlayer>();
  context.Output = std::make_unique<engine::TCaseOutputWriter>();
  // Started after the case is read, so a recording may replace the very script it plays.
  engine::TRecorder recorder;
  if (!options.Record.empty() && !recorder.Start(options.Record)) {
    std::fprintf(stderr, "Error: --record %s cannot be created: %s\n", options.Record.c_str(),
                 recorder.Problem().c_str());
    return 1;
  }
  if (options.Events)
    recorder.Listener = [text](const std::string& line) {
      std::fprintf(text, "%s\n", line.c_str());
      std::fflush(text);
    };
  if (recorder.Active()) context.Recorder = &recorder;

  // Each step's row is put together in memory and written whole, every write checked.
  ohmora::util::TOutputFile traceFile;
  std::ostringstream traceRow;
  std::unique_ptr<engine::TTraceWriter> trace;
  if (!options.Trace.empty()) {
    if (options.Trace != "-" && !traceFile.Open(options.Trace, /*append=*/false,
                                                ohmora::util::TWriteTarget::PlainFileOrDevice)) {
      std::fprintf(stderr, "Error: --trace %s cannot be created: %s\n", options.Trace.c_str(),
                   traceFile.Problem().c_str());
      return 1;
    }
    trace = std::make_unique<engine::TTraceWriter>(options.Trace == "-" ? std::cout : traceRow);
    run.AfterStep = [&](const engine::TSimContext& c, ohmora::Extended t) {
      trace->Write(c, t);
      if (!traceFile.IsOpen()) return;
      traceFile.Write(traceRow.str());
      traceRow.str({});
    };
  }

  const ohmora::Extended end = run.Until ? *run.Until : context.Settings.EndTime;
  std::int64_t steps = 0;
  run.AfterStep = [&progress, &steps, end, traced = std::move(run.AfterStep)](
                      const engine::TSimContext& c, ohmora::Extended t) {
    if (traced) traced(c, t);
    progress.Step(c, end, ++steps);
  };
  engine::TRunResult result;
  try {
    result = engine::RunHeadless(context, run);
  } catch (const ohmora::TOhmoraError& e) {
    sink.ShowBox(e.Text, e.Caption);
    return 1;
  }
  progress.Clear();
  std::cout.flush();
  for (const std::string& line : engine::AreaSummaryLines(context))
    std::fprintf(text, "%s\n", line.c_str());
  std::fprintf(text, "%s\n", engine::FrequencyLine(context).c_str());
  std::fflush(text);
  if (options.Timing)
    std::fprintf(stderr, "steps=%lld step_ms=%.3f\n", static_cast<long long>(result.Steps),
                 result.MedianStepSeconds() * 1000.0);

  bool written = true;
  recorder.Stop();
  if (recorder.Failed()) written = OutputFailed("--record", options.Record, recorder.Problem());
  if (traceFile.IsOpen() && !traceFile.Close())
    written = OutputFailed("--trace", options.Trace, traceFile.Problem());
  if (!options.BusCsv.empty())
    written &= WriteOutput("--bus-csv", options.BusCsv, [&](std::ostream& out) {
      ohmora::solution::WriteBusCsv(out, *context.System);
    });
  if (!options.Report.empty())
    written &= WriteOutput("--report", options.Report, [&](std::ostream& out) {
      ohmora::solution::WritePowerFlowReport(out, *context.System, context.Solver);
    });
  written &= WriteSnapshot(options, context);
  if (!options.Score.empty()) {
    const ohmora::report::TCard scored = card.Snapshot();
    written &= WriteOutput("--score", options.Score, [&](std::ostream& out) {
      ohmora::report::WriteCard(out, scored, ohmora::report::CardFormatFor(options.Score));
    });
  }
  if (result.Blackout) return 3;
  if (result.ClockStuck) return 1;
  // The output file and the case copies the script asked for were said as they failed.
  return written && !context.OutputsIncomplete ? 0 : 5;
}

// Boxes of the solve-only job on stderr: "caption: text", or the bare text without a caption.
class TSolveSink : public ohmora::TMessageSink {
 public:
  explicit TSolveSink(bool log) : ShowLog(log) {}
  void ShowBox(const std::string& text, const std::string& caption) override {
    if (caption.empty())
      std::fprintf(stderr, "%s\n", text.c_str());
    else
      std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  }
  // With --log, which start solved, the Mvar limit switches and the rest of the solution's log.
  void LogLine(const std::string& text) override {
    if (ShowLog) std::fprintf(stderr, "log: %s\n", text.c_str());
  }

 private:
  bool ShowLog;
};

int SolveOnly(const TRunnerOptions& options) {
  namespace solution = ohmora::solution;
  TSolveSink sink(options.Log);
  TSimSettings settings;
  std::unique_ptr<PowerSystem> system;
  solution::TSolverContext ctx(sink, settings);
  try {
    system = ohmora::model::ReadCase(options.CasePath, /*readOptions=*/true, settings, sink);
    solution::PrepareCaseForSolution(*system, ctx);
  } catch (const ohmora::TOhmoraError& e) {
    sink.ShowBox(e.Text, e.Caption);
    return 1;
  }
  if (const std::string problem = OutputOverCaseProblem(options, settings); !problem.empty()) {
    std::fprintf(stderr, "Error: %s\n", problem.c_str());
    return 2;
  }
  solution::UseScheduledChanges(ctx);
  ctx.MessageLevel = 0;
  const auto start = std::chrono::steady_clock::now();
  int code = 0;
  try {
    code = solution::SolveCommand(settings.StartTime, system.get(), ctx);
  } catch (const ohmora::TOhmoraError& e) {
    sink.ShowBox(e.Text, e.Caption);
    return 1;
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (options.Timing)
    std::fprintf(stderr, "solve_ms=%.3f\niterations=%d\n", ms, static_cast<int>(system->Iteration));
  if (code != 0) {
    const solution::TSolutionSummary& sum = solution::Summary(*system);
    const int bus = sum.MaxQ >= sum.MaxP ? sum.MaxQBus : sum.MaxPBus;
    std::fprintf(stderr,
                 "Power flow failed: code %d after %d iterations, largest mismatch %.3f MW/Mvar "
                 "at bus %d\n",
                 code, static_cast<int>(system->Iteration), static_cast<double>(sum.Largest) * 100,
                 bus >= 1 && bus <= system->BusCount() ? system->Bus(bus).Number : 0);
  }
  bool written = true;
  if (!options.BusCsv.empty())
    written &= WriteOutput("--bus-csv", options.BusCsv,
                           [&](std::ostream& out) { solution::WriteBusCsv(out, *system); });
  if (!options.Report.empty())
    written &= WriteOutput("--report", options.Report, [&](std::ostream& out) {
      solution::WritePowerFlowReport(out, *system, ctx);
    });
  if (!options.Snapshot.empty()) {
    // The snapshot reads the case through a simulation context, at the start time.
    ohmora::engine::TSimContext context(sink);
    context.Settings = settings;
    context.CasePath = options.CasePath;
    context.State.Time = settings.StartTime;
    context.System = std::move(system);
    written &= WriteSnapshot(options, context);
  }
  if (code != 0) return 4;
  return written ? 0 : 5;
}

// The findings on standard output, one a line; 1 when one of them is an error.
int Check(const TRunnerOptions& options) {
  ohmora::engine::TCheckOptions check;
  check.ScriptPath = options.Script;
#ifdef OHMORA_RUN_SNAPSHOT
  check.ReadDisplay = [](const std::string& display) -> std::string {
    const auto snap = ohmora::snapshot::OpenSnapshot(display, nullptr, 64, 64);
    if (!snap) return "the oneline display cannot be opened";
    // The message's first line says what and where (its byte offset); the rest repeats the file.
    if (const std::string& e = snap->Read.Error; !e.empty())
      return "the oneline display is damaged: " + e.substr(0, e.find('\n'));
    if (snap->Read.Empty) return "the oneline display holds no object";
    return {};
  };
#endif
  const ohmora::TFindings findings = ohmora::engine::CheckCase(options.CasePath, check);
  for (const std::string& line : ohmora::engine::FindingLines(findings))
    std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return findings.HasError() ? 1 : 0;
}

int Run(const TRunnerOptions& options) {
  if (options.Check) return Check(options);
  if (options.SolveOnly) return SolveOnly(options);
  if (!options.Summary) return Simulate(options);
  ohmora::TStreamSink sink(stderr);
  TSimSettings settings;
  std::unique_ptr<PowerSystem> system;
  try {
    // The script beside the case is read as opening the case reads it, so its events count.
    system = ohmora::model::ReadCase(
        options.CasePath, /*readOptions=*/true, settings, sink,
        [&](PowerSystem& s, const std::string& path, ohmora::Extended offset) {
          if (options.Script.empty()) ohmora::engine::ReadScriptFile(path, s, offset, sink);
        });
    if (!options.Script.empty() &&
        !ohmora::engine::ReadScriptFile(options.Script, *system, -1, sink))
      throw ohmora::TFileError("The script cannot be read", options.Script);
  } catch (const ohmora::TOhmoraError& e) {
    sink.ShowBox(e.Text, e.Caption);
    return 1;
  }
  if (options.Summary) PrintSummary(*system, settings);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const TParsedCommandLine parsed = ParseCommandLine(argc, argv);
  if (parsed.ExitStatus >= 0) return parsed.ExitStatus;
  return CheckStandardOutput(Run(parsed.Options));
}
