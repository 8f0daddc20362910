// ohmora-run: the headless runner. Reads a case and does the jobs its options ask for; every
// message box becomes a "caption: text" line on stderr.
//
// Exit status: 0 done, 1 the case was rejected (its message on stderr), 2 a usage error.

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>
#include <memory>
#include <string>

#include "model/case_reader.h"
#include "model/power_system.h"
#include "model/settings.h"
#include "util/errors.h"
#include "util/messages.h"

namespace {

using ohmora::model::PowerSystem;
using ohmora::model::TSimSettings;

struct TRunnerOptions {
  std::string CasePath;
  bool Summary = false;
};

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
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    parsed.ExitStatus = app.exit(e) == 0 ? 0 : 2;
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
  PrintLine("PowerBlock", Number(s.PowerBlock));
  PrintLine("CheckHeating", Number(s.CheckHeating));
  PrintLine("ShowClock", Number(s.ShowClock));
  PrintLine("AutoStart", Number(s.AutoStart));
  PrintLine("TransRampTime", Number(s.TransRampTime));
  PrintLine("MandatoryRefreshDelay", Number(s.MandatoryRefreshDelay));
  PrintLine("LoadGenMaxMW", Number(s.LoadGenMaxMW));
  PrintLine("DisplayDetail", Number(s.DisplayDetail));
  PrintLine("VoltageInPU", Number(s.VoltageInPU));
  PrintLine("ShowAnimatedFlows", Number(s.ShowAnimatedFlows));
  PrintLine("SysFreqModel", Number(s.SysFreqModel));
  PrintLine("SchedSysFreq", Number(s.SchedSysFreq));
  PrintLine("Frequency", Number(s.Frequency));
  PrintLine("MainOneline", s.MainOneline);
  PrintLine("DisplayMode", Number(s.DisplayMode));
  PrintLine("AreaDisplay", Number(system.AreaDisplay != nullptr));
}

int Run(const TRunnerOptions& options) {
  ohmora::TStreamSink sink(stderr);
  TSimSettings settings;
  std::unique_ptr<PowerSystem> system;
  try {
    system = ohmora::model::ReadCase(options.CasePath, /*readOptions=*/true, settings, sink);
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
  return Run(parsed.Options);
}
