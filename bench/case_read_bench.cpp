// Opening the largest shared case: the whole read, from the file to a PowerSystem with its
// connections and energised buses. Target: 20 ms or less.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "model/case_reader.h"
#include "util/messages.h"
#include "util/text_reader.h"

namespace {

std::string CasePath(const char* name) {
  return std::string(OHMORA_SHARED_DIR) + "/cases/" + name;
}

void BM_ReadCase(benchmark::State& state, const char* name) {
  const std::string path = CasePath(name);
  ohmora::TRecordingSink sink;
  for (auto _ : state) {
    ohmora::model::TSimSettings settings;
    auto system = ohmora::model::ReadCase(path, true, settings, sink);
    benchmark::DoNotOptimize(system.get());
  }
}

// The file into memory and through the number reader alone, for comparison.
void BM_TokeniseCase(benchmark::State& state) {
  const std::string path = CasePath("reference/case2383wp.omc");
  for (auto _ : state) {
    auto text = ohmora::util::TTextReader::FromFile(path);
    long tokens = 0;
    while (!text.SeekEof()) {
      text.ReadWord();
      ++tokens;
    }
    benchmark::DoNotOptimize(tokens);
  }
}

// The largest case followed by many short sections: thousands of one-line DYNAMICS blocks and
// sections, tie records and changes. Each costs a few bus lookups, never a pass over the bus
// table, so this stays within a few times the plain read (it once took minutes).
void BM_ReadCaseWithManyShortSections(benchmark::State& state) {
  std::string text;
  {
    auto reader = ohmora::util::TTextReader::FromFile(CasePath("reference/case2383wp.omc"));
    while (!reader.Eof()) {
      std::string line = reader.ReadLineRest();
      if (line.compare(0, 3, "END") == 0) break;
      if (line.compare(0, 3, "TIE") == 0) {
        text += line + "\n";
        // The same tie line again and again: each record is a lookup of both its buses.
        for (int i = 0; i < 20000; ++i) text += "183 3 34 1 1\n";
        continue;
      }
      text += line + "\n";
    }
  }
  text += "END OF DATA\n";
  for (int i = 0; i < 20000; ++i) text += "DYNAMICS\nGEN X\n18\n-1\nEND DYNAMICS\n";
  text += "CHANGES\n";
  for (int i = 0; i < 20000; ++i) text += "1 1 0 10 1 1\n";
  text += "END\n";
  const std::string path = std::filesystem::temp_directory_path() / "ohmora-bench-sections.omc";
  { std::ofstream(path, std::ios::binary) << text; }
  ohmora::TRecordingSink sink;
  for (auto _ : state) {
    ohmora::model::TSimSettings settings;
    auto system = ohmora::model::ReadCase(path, true, settings, sink);
    benchmark::DoNotOptimize(system.get());
  }
  std::filesystem::remove(path);
}

BENCHMARK_CAPTURE(BM_ReadCase, case2383wp, "reference/case2383wp.omc")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadCase, case2383wp_sim, "sim/case2383wp-sim.omc")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokeniseCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCaseWithManyShortSections)->Unit(benchmark::kMillisecond);

}  // namespace
