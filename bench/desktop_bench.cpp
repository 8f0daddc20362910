// The desktop program at work: its main window with the 2383-bus winter peak case open, the main
// oneline drawn automatically for its home area's part (the program's own choice for a large
// case) and shown maximised in a 1600 x 1000 workspace, with the clock and the power flow list
// open beside it.
//
// BM_DesktopStep: one firing of the idle handler as the event loop gives it, i.e. a full
// simulation step and the repaint of every open window, then the event loop run until the
// window system has the new picture. Target: 60 a second on one core (16.7 ms).
//
// BM_DesktopMenuLatency: the simulation running at speed-up 3600 with real-time pacing, a menu
// command (Pause, then Continue, alternately) is posted from outside at a random moment and the
// time until its handler runs is measured for the commands that reach a running simulation. The program returns to the event loop after every step, so the
// latency is at most one step; the median and 99th percentile are reported.
//
// BM_DesktopEveryWindow/<case>: the same step with every window of a session open over the
// maximised main oneline: the five strip charts of the home area, the area display and the clock.
// On case2383wp-sim (given an area display of its four areas, which the shared case lacks), on
// the imported 2,000-bus synthetic case when its file is at hand, and on the tiled 11,915-bus
// case with its home area's oneline. Targets: 250 steps a second on the first two, 60 on the
// third.
//
// Widgets need a QApplication: the benchmark program makes one before any benchmark runs.
// Nothing here waits for a user: every message box, question and dialog the program would show
// (the case check's findings after the open among them) is answered at once.

#if defined(OHMORA_BENCH_DESKTOP)

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <fstream>
#include <string>

#include "bench_support.h"
#include "engine/context.h"
#include "oneline/oneline_window.h"
#include "windows/main_form.h"
#include "windows/oneline_child.h"

namespace {

namespace fs = std::filesystem;
using namespace ohmora;

QApplication* DesktopApplication() {
  if (QCoreApplication::instance())
    return qobject_cast<QApplication*>(QCoreApplication::instance());
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "ohmora";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

// The main window with the case open in a workspace of 1600 x 1000 below the menu bar, every
// question answered, animated flows on and the main oneline maximised, then the windows of the
// menu items chosen.
struct TDesktopScene {
  TDesktopScene(const std::string& casePath, std::initializer_list<const char*> menuItems) {
    Form = std::make_unique<windows::TMainForm>();
    Form->Messages().Exec = [](QMessageBox&) {};
    Form->Ask = [](QMessageBox&) { return int(QMessageBox::Yes); };
    Form->AskDialog = [](QDialog&) { return int(QDialog::Accepted); };
    Form->SetSeed(1);
    Form->show();
    Form->resize(1600, 1000 + (Form->height() - Form->Workspace().height()));
    QApplication::processEvents();
    Opened = Form->OpenCasePath(casePath);
    if (!Opened) return;
    Form->Context().Settings.ShowAnimatedFlows = 1;
    if (windows::TOnelineChild* main = Form->MainOneline()) {
      main->SubWindow()->showMaximized();
      Objects = main->Form().Objects.Count();
    }
    for (const char* item : menuItems) Form->Action(item)->trigger();
    Windows = static_cast<int>(Form->Children().size()) + (Form->Clock() ? 1 : 0);
    QApplication::processEvents();
  }
  std::unique_ptr<windows::TMainForm> Form;
  bool Opened = false;
  int Objects = 0;
  int Windows = 0;
};

// case2383wp-sim copied to a folder of its own (its display is drawn there at the open).
std::string Sim2383Copy(const std::string& folderName) {
  const fs::path folder = fs::temp_directory_path() / folderName;
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::copy_file(fs::path(ohmora::bench::SharedDir()) / "cases/sim/case2383wp-sim.omc",
                folder / "case2383wp-sim.omc");
  return (folder / "case2383wp-sim.omc").string();
}

TDesktopScene* Scene(benchmark::State& state) {
  if (!DesktopApplication()) {
    state.SkipWithError("a QApplication is needed, and another kind of application was made");
    return nullptr;
  }
  // Closed by the program before it ends, while the application object still works.
  // The power flow list over the oneline, refreshed at every step like the rest; the case shows
  // the clock.
  static TDesktopScene* scene = [] {
    auto* made = new TDesktopScene(Sim2383Copy("ohmora_desktop_bench"),
                                   {"SystemPowerFlowListDisplay1"});
    bench::AtEnd([made] { delete made; });
    return made;
  }();
  if (!scene->Opened) {
    state.SkipWithError("the shared case could not be opened");
    return nullptr;
  }
  return scene;
}

void BM_DesktopStep(benchmark::State& state) {
  TDesktopScene* scene = Scene(state);
  if (!scene) return;
  windows::TMainForm& form = *scene->Form;
  engine::TSimContext& c = form.Context();
  form.SetFixedStep(10);
  // A fixed step is paced to the speed-up (10 s at 60 is a step every 167 ms): so high a one
  // that every step is due at once measures the step, not the pace.
  c.Settings.SimTimeSpeedup = 1e6F;
  c.Settings.EndTime = 1e9;  // no end of the run while measuring
  form.Action("StartRestart1")->trigger();
  // As the program runs: the event loop fires the idle timer (one step and the refresh of every
  // window), then paints what changed, and so on. One iteration is one step.
  // An idle call may take several steps of a fixed length (as many as fit in its share of the
  // wall time): the rate counts the steps themselves.
  const std::int64_t first = c.State.StepCount;
  for (auto _ : state) {
    const std::int64_t before = c.State.StepCount;
    while (c.State.StepCount == before) QApplication::processEvents();
  }
  const std::int64_t steps = c.State.StepCount - first;
  QApplication::processEvents();  // the last step's paint
  form.Action("Pause1")->trigger();
  state.counters["objects"] = scene->Objects;
  state.counters["windows"] = scene->Windows;
  state.counters["steps_per_s"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DesktopStep)->Unit(benchmark::kMillisecond)
    ->Iterations(ohmora::bench::Iterations(300));

void BM_DesktopMenuLatency(benchmark::State& state) {
  TDesktopScene* scene = Scene(state);
  if (!scene) return;
  windows::TMainForm& form = *scene->Form;
  engine::TSimContext& c = form.Context();
  form.SetFixedStep(0);
  c.State.RealTimePacing = true;
  c.Settings.SimTimeSpeedup = 3600;
  c.Settings.EndTime = 1e9;  // no end of the run while measuring
  form.Action("StartRestart1")->trigger();
  std::vector<double> latencies, stepMs;
  std::mt19937 random(1);
  std::uniform_int_distribution<int> delayUs(0, 30000);
  for (auto _ : state) {
    // The click comes from outside at a moment of its own, most likely while a step runs: a
    // thread posts the command after a random delay, as the window system would queue it.
    QAction* action = c.State.Running > 0 ? form.Action("Pause1") : form.Action("Continue1");
    std::atomic<bool> handled{false};
    std::chrono::steady_clock::time_point posted;
    std::thread clicker([&, delay = delayUs(random)] {
      std::this_thread::sleep_for(std::chrono::microseconds(delay));
      posted = std::chrono::steady_clock::now();
      QMetaObject::invokeMethod(
          &form,
          [&, whileRunning = action == form.Action("Pause1")] {
            if (whileRunning)
              latencies.push_back(std::chrono::duration<double, std::milli>(
                                      std::chrono::steady_clock::now() - posted)
                                      .count());
            action->trigger();
            handled = true;
          },
          Qt::QueuedConnection);
    });
    std::int64_t seen = c.State.StepCount;
    auto noteStep = [&] {
      if (c.State.StepCount == seen) return;
      seen = c.State.StepCount;
      stepMs.push_back(c.State.LastStepWallSeconds * 1000.0);
    };
    while (!handled) {
      QApplication::processEvents();
      noteStep();
    }
    clicker.join();
    // Let the run go on a little (a Continue) before the next click.
    const std::int64_t steps = c.State.StepCount;
    while (c.State.Running > 0 && c.State.StepCount < steps + 2) {
      QApplication::processEvents();
      noteStep();
    }
  }
  form.Action("Pause1")->trigger();
  std::sort(latencies.begin(), latencies.end());
  if (!latencies.empty()) {
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["p99_ms"] =
        latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    state.counters["max_ms"] = latencies.back();
  }
  std::sort(stepMs.begin(), stepMs.end());
  if (!stepMs.empty()) {
    state.counters["step_median_ms"] = stepMs[stepMs.size() / 2];
    state.counters["step_p99_ms"] = stepMs[std::min(stepMs.size() - 1, stepMs.size() * 99 / 100)];
  }
}
BENCHMARK(BM_DesktopMenuLatency)->Unit(benchmark::kMillisecond)
    ->Iterations(ohmora::bench::Iterations(600));

// The case2383wp-sim copy with an area display of its four areas and their interchange fields
// (the layout the importer gives the MATPOWER original), in a folder of its own.
std::string Sim2383WithAreaDisplay(std::string& why) {
  if (!fs::exists(fs::path(ohmora::bench::SharedDir()) / "cases/sim/case2383wp-sim.omc")) {
    why = "the shared case case2383wp-sim.omc is missing";
    return {};
  }
  const fs::path target = Sim2383Copy("ohmora_desktop_bench_all");
  // The block belongs to the OPTIONS section, the last of the file.
  std::ofstream out(target, std::ios::app);
  out << "AREAFORMBEGIN = 1 1\n"
         "AREA = 1 25 75 0 0 0\nAREA = 2 75 75 0 0 0\nAREA = 3 75 25 0 0 0\n"
         "AREA = 5 25 25 0 0 0\n"
         "AREAFLOW = 0 6 1 1 2 44 79 0\nAREAFLOW = 1 6 1 1 2 44 73 0\n"
         "AREAFLOW = 0 6 1 1 3 44 54 0\nAREAFLOW = 1 6 1 1 3 44 48 0\n"
         "AREAFLOW = 0 6 1 1 5 19 54 0\nAREAFLOW = 1 6 1 1 5 19 48 0\n"
         "AREAFORMEND\n";
  return out ? target.string() : std::string();
}

void BM_DesktopEveryWindow(benchmark::State& state, const char* which) {
  if (!DesktopApplication()) {
    state.SkipWithError("a QApplication is needed, and another kind of application was made");
    return;
  }
  std::string why, path;
  const std::string name = which;
  if (name == "case2383wp_sim")
    path = Sim2383WithAreaDisplay(why);
  else if (name == "activsg2000")
    path = bench::Synthetic2000Case(/*withOneline=*/true, why);
  else
    path = bench::TiledCase(/*withOneline=*/true, why);
  if (path.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  TDesktopScene scene(path, {"ACEChart1", "LoadGenChart1", "ScheduledMWTransactionsChart1",
                             "AverageCostperMWHChart1", "SystemFrequencyChart1",
                             "AreaTransactions1"});
  if (!scene.Opened) {
    state.SkipWithError("the case could not be opened");
    return;
  }
  windows::TMainForm& form = *scene.Form;
  engine::TSimContext& c = form.Context();
  form.SetFixedStep(10);
  c.Settings.SimTimeSpeedup = 1e6F;
  c.Settings.EndTime = 1e9;
  form.Action("StartRestart1")->trigger();
  // The charts hold half an hour of points before the measurement, as in a session under way.
  for (int k = 0; k < bench::Iterations(180); ++k) {
    const std::int64_t before = c.State.StepCount;
    while (c.State.StepCount == before && !c.State.Blackout) QApplication::processEvents();
  }
  const std::int64_t first = c.State.StepCount;
  for (auto _ : state) {
    const std::int64_t before = c.State.StepCount;
    while (c.State.StepCount == before && !c.State.Blackout) QApplication::processEvents();
    if (c.State.Blackout) {
      state.SkipWithError("the case blacked out");
      break;
    }
  }
  const std::int64_t steps = c.State.StepCount - first;
  QApplication::processEvents();
  form.Action("Pause1")->trigger();
  state.counters["objects"] = scene.Objects;
  state.counters["windows"] = scene.Windows;
  state.counters["buses"] = c.System ? c.System->BusCount() : 0;
  // As BM_DesktopStep: an iteration is an idle call, of one step or more.
  state.counters["steps_per_s"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_DesktopEveryWindow, case2383wp_sim, "case2383wp_sim")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ohmora::bench::Iterations(300))
    ->Repetitions(ohmora::bench::Repetitions(3));
// The 2,000-bus case is not one of the shared cases: measured only where its file is at hand.
const bool Synthetic2000Registered = [] {
  if (!bench::Synthetic2000Available()) return false;
  benchmark::RegisterBenchmark("BM_DesktopEveryWindow/activsg2000",
                               [](benchmark::State& state) {
                                 BM_DesktopEveryWindow(state, "activsg2000");
                               })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(ohmora::bench::Iterations(300))
      ->Repetitions(ohmora::bench::Repetitions(3));
  return true;
}();
BENCHMARK_CAPTURE(BM_DesktopEveryWindow, tiled11915, "tiled11915")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ohmora::bench::Iterations(100))
    ->Repetitions(ohmora::bench::Repetitions(3));

}  // namespace

#endif  // OHMORA_BENCH_DESKTOP
