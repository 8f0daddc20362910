// ohmora-import: a MATPOWER case file or PSS/E raw data file becomes a simulation case, with
// its main oneline beside it.
//
//   ohmora-import SOURCE -o CASE.omc [--raw-revision N] [--no-var-limits] [--areas GROUPING]
//                 [--format matpower|raw] [--no-oneline] [--load-profile NAME|FILE|flat]
//                 [--day N] [--frequency uniform|constant]
//
// At the end a summary lists what the import kept, changed and left out. Exit status: 0 the
// case was written, 1 the source was refused or a file the import writes may not be or could not
// be written (the reason on standard error, nothing written), 2 a usage error.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "import/import_job.h"
#include "import/load_profile.h"
#include "import/raw_reader.h"
#include "util/errors.h"

#ifdef OHMORA_IMPORT_ONELINE
#include "autodisplay/import_oneline.h"
#endif

#ifdef OHMORA_IMPORT_ONELINE
// graphviz keeps a few allocations of its set-up for the life of the process; in a sanitizer
// build the leak checker leaves them alone, and only them.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgvc.so\n";
}
#endif

int main(int argc, char** argv) {
  namespace import = ohmora::import;
  CLI::App app{"Ohmora case import: MATPOWER case files and PSS/E raw data to simulation cases"};
  import::TImportRequest request;
  std::string grouping = "areas", format = "auto", profile = import::DefaultLoadProfile,
              frequency = "uniform";
  int day = 0;
  bool noOneline = false;
  app.add_option("source", request.Source, "MATPOWER case file (.m) or PSS/E raw data (.raw)")
      ->required();
  app.add_option("-o,--output", request.Output, "simulation case to write (.omc)")->required();
  app.add_option("--raw-revision", request.RawRevision,
                 "read PSS/E raw data as this revision (29 to 33) whatever its header says")
      ->check(CLI::Range(29, 33));
  app.add_flag("--no-var-limits", request.Options.NoVarLimits,
               "widen every generator's Mvar limits");
  app.add_option("--areas", grouping,
                 "control areas from the source's areas, its zones, or one area for all")
      ->check(CLI::IsMember({"areas", "zones", "one"}));
  app.add_option("--format", format, "source format; by default from the file's extension")
      ->check(CLI::IsMember({"auto", "matpower", "raw"}));
  app.add_flag("--no-oneline", noOneline, "write no oneline display beside the case");
  std::string profiles;
  for (const std::string& n : import::NamedLoadProfiles()) profiles += (profiles.empty() ? "" : ", ") + n;
  app.add_option("--load-profile", profile,
                 "the day's load of every area: a shape shipped with the program (" + profiles +
                     "), a CSV file of hour,multiplier or hour,area,multiplier rows, a MATPOWER "
                     "change table (.m) of hourly area loads, or flat")
      ->capture_default_str();
  app.add_option("--day", day, "the day of the year (1-366) a change table's hours are taken from")
      ->check(CLI::Range(1, 366));
  app.add_option("--frequency", frequency,
                 "uniform: one frequency from the units' inertia and governors; constant: 60 Hz")
      ->check(CLI::IsMember({"uniform", "constant"}))
      ->capture_default_str();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  request.Options.Grouping = grouping == "zones" ? import::TAreaGrouping::Zones
                             : grouping == "one" ? import::TAreaGrouping::One
                                                 : import::TAreaGrouping::Areas;
  request.Options.ConstantFrequency = frequency == "constant";
  request.Format = format == "matpower" ? import::TSourceFormat::Matpower
                   : format == "raw"    ? import::TSourceFormat::Raw
                                        : import::TSourceFormat::Guess;
#ifdef OHMORA_IMPORT_ONELINE
  if (!noOneline) request.Oneline = ohmora::autodisplay::ImportOnelineBytes;
#else
  if (!noOneline)
    std::fprintf(stderr, "This build draws no onelines (no Qt): the case is written alone\n");
#endif
  try {
    const bool table = profile.size() > 2 && (profile.substr(profile.size() - 2) == ".m" ||
                                              profile.substr(profile.size() - 2) == ".M");
    if (day != 0 && !table) {
      std::fprintf(stderr, "--day picks the day of a change table (a .m load profile)\n");
      return 2;
    }
    request.Options.Profile = import::LoadProfileFor(profile, day == 0 ? 1 : day);
    const import::TImportReport report = import::ImportCase(request);
    const import::TImportedCase& c = report.Case;
    std::printf("%s: %d buses, %d generators, %d branches, %d areas, %d tie lines, home area %d\n",
                request.Output.c_str(), c.BusCount, c.GenCount, c.BranchCount, c.AreaCount,
                c.TieCount, c.HomeArea);
    if (!report.DisplayPath.empty()) std::printf("oneline: %s\n", report.DisplayPath.c_str());
    std::printf("Summary:\n");
    for (const std::string& line : c.Summary) std::printf("  %s\n", line.c_str());
  } catch (const ohmora::TOhmoraError& e) {
    std::fprintf(stderr, "%s\n", e.Text.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
