// Reading large scripts into the event list. Lines that come in time order, two days' lessons
// joined into one file (every line of the second day lands before most of the first), and
// annotations (each end event lies ahead of the next command): each must stay linear in the
// number of events. Target: 300 ms or less for 200 000 events in every shape, with the ratio of
// the largest to the smallest size following the event counts (no quadratic growth).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "engine/script.h"
#include "model/case_reader.h"
#include "util/messages.h"
#include "util/text_reader.h"

namespace {

using namespace ohmora;

std::string Clock(long seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return buf;
}

enum class TShape { InOrder, TwoDaysJoined, Annotations };

std::string Script(TShape shape, long events) {
  std::string text;
  for (long i = 0; i < events; ++i) {
    switch (shape) {
      case TShape::InOrder:
        text += "0 " + Clock(i * 86400 / events) + " SIMULATION BEEP\n";
        break;
      case TShape::TwoDaysJoined:
        text += "0 " + Clock((2 * i * 86400 / events) % 86400) + " SIMULATION BEEP\n";
        break;
      case TShape::Annotations:
        // Two events a line.
        if (i % 2 == 0)
          text += "0 " + Clock(i * 43200 / events) + " SIMULATION ANNOTATE 1 30 14 5 5 'note'\n";
        break;
    }
  }
  return text;
}

model::PowerSystem& SmallCase() {
  static std::unique_ptr<model::PowerSystem> system = [] {
    TRecordingSink sink;
    model::TSimSettings settings;
    return model::ReadCase(std::string(OHMORA_SOURCE_DIR) + "/cases/controls/CONTROLS.omc", true,
                           settings, sink);
  }();
  return *system;
}

void BM_ReadScript(benchmark::State& state, TShape shape) {
  const std::string text = Script(shape, state.range(0));
  model::PowerSystem& system = SmallCase();
  TRecordingSink sink;
  for (auto _ : state) {
    util::TTextReader reader("LESSON.scp", text);
    engine::ReadScript(reader, system, -1, sink);
    benchmark::DoNotOptimize(system.ScriptEvents.get());
    state.PauseTiming();
    engine::ClearScript(system);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK_CAPTURE(BM_ReadScript, in_order, TShape::InOrder)
    ->RangeMultiplier(4)
    ->Range(12500, 200000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadScript, two_days_joined, TShape::TwoDaysJoined)
    ->RangeMultiplier(4)
    ->Range(12500, 200000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadScript, annotations, TShape::Annotations)
    ->RangeMultiplier(4)
    ->Range(12500, 200000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
