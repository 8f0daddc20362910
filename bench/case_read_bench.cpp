// Opening the largest shared case: the whole read, from the file to a PowerSystem with its
// connections and energised buses. Target: 20 ms or less.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "bench_support.h"
#include "model/case_reader.h"
#include "util/messages.h"
#include "util/text_reader.h"

namespace {

std::string CasePath(const char* name) {
  return ohmora::bench::SharedDir() + "/cases/" + name;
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

// The largest case followed by many short sections: every branch of the case as a tie line
// record (each once: a repeated tie is refused), thousands of one-line DYNAMICS blocks and
// sections, and changes. Each costs a few bus lookups, never a pass over the bus table, so this
// stays within a few times the plain read (it once took minutes).
void BM_ReadCaseWithManyShortSections(benchmark::State& state) {
  std::string text;
  {
    auto reader = ohmora::util::TTextReader::FromFile(CasePath("reference/case2383wp.omc"));
    std::map<long, long> areaOf;                 // bus number -> area number
    std::set<std::tuple<long, long, long>> ties;  // from, to, circuit
    std::string section;
    while (!reader.Eof()) {
      std::string line = reader.ReadLineRest();
      if (line.compare(0, 3, "END") == 0) break;
      std::istringstream fields(line);
      long first = 0, second = 0, third = 0, fourth = 0, fifth = 0;
      if (line.compare(0, 3, "BUS") == 0 || line.compare(0, 3, "BRA") == 0 ||
          line.compare(0, 3, "INT") == 0) {
        section = line.substr(0, 3);
      } else if (line.compare(0, 3, "TIE") == 0) {
        // The case's own ties are among its branches.
        text += line + "\n";
        for (const auto& [from, to, circuit] : ties)
          text += std::to_string(from) + " " + std::to_string(areaOf[from]) + " " +
                  std::to_string(to) + " " + std::to_string(areaOf[to]) + " " +
                  std::to_string(circuit) + "\n";
        while (!reader.Eof() && reader.ReadLineRest().compare(0, 1, "-") != 0) {
        }
        text += "-999\n";
        continue;
      } else if (section == "BUS" && fields >> first && first > 0) {
        fields >> std::ws;
        fields.ignore(8);  // the name, which may hold blanks
        if (fields >> second >> third) areaOf[first] = third & 0xFF;
      } else if (section == "BRA" && fields >> first >> second >> third >> fourth >> fifth &&
                 first > 0) {
        if (ties.count({second, first, std::labs(fifth)}) == 0)
          ties.insert({first, second, std::labs(fifth)});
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
