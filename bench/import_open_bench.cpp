// File > Import Case... and the opening that follows it, as the desktop program does them: the
// source read and built into a case with the home area's oneline laid out and written, then the
// case opened in the main window (read, checked, solved, its oneline drawn and shown) until the
// window system has the first picture. The 8-area 2,000-bus synthetic case where it lies beside
// the shared folder (OHMORA_EXTRA_CASES, or ../extra-cases), else the shared 2,383-bus case.
// Target: under 1 s.
//
// Nothing here waits for a user: the dialogs' answers are the command line's defaults, and every
// message box the program would show is answered at once.

#if defined(OHMORA_BENCH_DESKTOP) && defined(OHMORA_BENCH_ONELINE)

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "autodisplay/import_oneline.h"
#include "bench_support.h"
#include "engine/context.h"
#include "import/import_job.h"
#include "windows/main_form.h"
#include "windows/oneline_child.h"

namespace {

namespace fs = std::filesystem;
using namespace ohmora;

fs::path ImportSource() {
  const char* extra = std::getenv("OHMORA_EXTRA_CASES");
  const fs::path folder =
      extra ? fs::path(extra) : fs::path(ohmora::bench::SharedDir()) / ".." / "extra-cases";
  if (fs::exists(folder / "case_ACTIVSg2000.m")) return folder / "case_ACTIVSg2000.m";
  return fs::path(ohmora::bench::SharedDir()) / "cases" / "matpower" / "case2383wp.m";
}

void BM_DesktopImportAndOpen(benchmark::State& state) {
  if (!QCoreApplication::instance()) {
    state.SkipWithError("a QApplication is needed");
    return;
  }
  const fs::path source = ImportSource();
  if (!fs::exists(source)) {
    state.SkipWithError("neither the 2,000-bus case nor the shared case2383wp.m is there");
    return;
  }
  const fs::path folder =
      fs::temp_directory_path() / ("ohmora-import-open-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  auto form = std::make_unique<windows::TMainForm>();
  form->Messages().Exec = [](QMessageBox&) {};
  form->Ask = [](QMessageBox&) { return int(QMessageBox::Yes); };
  form->AskDialog = [](QDialog&) { return int(QDialog::Accepted); };
  form->show();
  form->resize(1600, 1000);
  QApplication::processEvents();
  import::TImportRequest request;
  request.Source = source.string();
  request.Output = (folder / "imported.omc").string();
  request.Oneline = autodisplay::ImportOnelineBytes;
  int buses = 0, objects = 0;
  for (auto _ : state) {
    const import::TImportReport report = import::ImportCase(request);
    if (!form->OpenCasePath(request.Output)) {
      state.SkipWithError("the imported case did not open");
      break;
    }
    QApplication::processEvents();  // the first picture
    buses = report.Case.BusCount;
    if (windows::TOnelineChild* main = form->MainOneline()) objects = main->Form().Objects.Count();
  }
  state.counters["buses"] = buses;
  state.counters["oneline_objects"] = objects;
  form.reset();
  QApplication::processEvents();
  fs::remove_all(folder);
}
BENCHMARK(BM_DesktopImportAndOpen)->Unit(benchmark::kMillisecond)
    ->Iterations(ohmora::bench::Iterations(5));

}  // namespace

#endif
