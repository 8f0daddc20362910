// The benchmark program's entry: Google Benchmark's own, except that a benchmark that reports
// an error (a missing shared case, a case that blacks out, a scene that cannot be set up) makes
// the program exit 1, so that a run that measured nothing cannot pass for one that did. With
// the Qt windows the one application object every drawing benchmark needs is made here, before
// any of them runs, off-screen unless the environment names a platform.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"

#ifdef OHMORA_BENCH_GUI
#include <QApplication>
#endif

namespace {

// Passes every run on to the reporter the command line asked for, noting the failed ones.
template <class TBase>
class TNotingReporter : public TBase {
 public:
  using TBase::TBase;
  void ReportRuns(const std::vector<benchmark::BenchmarkReporter::Run>& runs) override {
    for (const auto& run : runs)
      if (run.error_occurred) Failed.push_back(run.benchmark_name() + ": " + run.error_message);
    TBase::ReportRuns(runs);
  }
  std::vector<std::string> Failed;
};

template <class TReporter>
int Run(TReporter& reporter) {
  benchmark::RunSpecifiedBenchmarks(&reporter);
  ohmora::bench::RunAtEnd();
  benchmark::Shutdown();
  for (const std::string& failed : reporter.Failed)
    std::fprintf(stderr, "ohmora_bench: failed: %s\n", failed.c_str());
  return reporter.Failed.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // JSON as asked; anything else on the console (the CSV reporter is on its way out).
  std::string format = "console";
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--benchmark_format=", 19) == 0) format = argv[i] + 19;
#ifdef OHMORA_BENCH_GUI
  // Kept to the very end: the benchmarks' scenes hold windows in statics destroyed after main.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int qtArgc = 1;
  static char name[] = "ohmora_bench";
  static char* qtArgv[] = {name, nullptr};
  static QApplication* application = new QApplication(qtArgc, qtArgv);
  (void)application;
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  if (format == "json") {
    TNotingReporter<benchmark::JSONReporter> reporter;
    return Run(reporter);
  }
  TNotingReporter<benchmark::ConsoleReporter> reporter(::isatty(STDOUT_FILENO)
                                                           ? benchmark::ConsoleReporter::OO_Color
                                                           : benchmark::ConsoleReporter::OO_None);
  return Run(reporter);
}
