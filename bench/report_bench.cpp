// The report card's costs. Grading a class: 30 recordings of a two-hour session on the demo
// case replayed side by side on 4 threads, each with its card (target: under 10 s). And what the
// card adds to one step of the 2383-bus case: the facts of the solved state (every branch's
// loading, every bus's voltage), the costs with each area's economic optimum, the accumulation.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_support.h"
#include "engine/context.h"
#include "engine/session.h"
#include "engine/step.h"
#include "report/card.h"
#include "report/facts.h"
#include "report/grade.h"
#include "util/messages.h"

namespace {

namespace fs = std::filesystem;
using namespace ohmora;

class TQuietSink : public TMessageSink {
 public:
  void ShowBox(const std::string&, const std::string&) override {}
  void LogLine(const std::string&) override {}
};

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The demo case and 30 sessions on it, each its script and its own operator's moves: set
// points of the home area's units, a purchase, a line switched out and back.
struct TClass {
  TClass() {
    Folder = fs::temp_directory_path() / ("ohmora-grade-bench-" + std::to_string(::getpid()));
    fs::remove_all(Folder);
    fs::create_directories(Folder);
    const fs::path demo = fs::path(OHMORA_SOURCE_DIR) / "cases" / "demo";
    Case = (Folder / "DEMO.omc").string();
    fs::copy_file(demo / "DEMO.omc", Case);
    const std::string script = Slurp(demo / "DEMO.scp");
    std::ofstream(Folder / "DEMO.scp") << script;
    for (int k = 0; k < 30; ++k) {
      std::ostringstream moves;
      moves << "0 08:" << 10 + k % 20 << ":00 GEN 6 1 MW " << 150 + 3 * k << "\n"
            << "0 08:" << 30 + k % 20 << ":30 GEN 7 1 MW " << 60 + 2 * k << "\n"
            << "0 09:0" << k % 10 << ":00 TRANSACTION 2 3 MWFIRM 09:50:00 " << 10 + k << " 27.00\n";
      if (k % 3 == 0) moves << "0 09:20:00 BRANCH 8 10 1 OPEN\n0 09:35:00 BRANCH 8 10 1 CLOSE\n";
      const fs::path rec = Folder / ("student" + std::to_string(k) + ".scp");
      std::ofstream(rec) << script << moves.str();
      Recordings.push_back(rec.string());
    }
  }
  ~TClass() { fs::remove_all(Folder); }
  fs::path Folder;
  std::string Case;
  std::vector<std::string> Recordings;
};

void BM_GradeThirtyDemoSessions(benchmark::State& state) {
  TClass c;
  report::TGradeOptions options;
  options.Jobs = static_cast<unsigned>(state.range(0));
  Extended until = 0;
  engine::UntilTimeProblem("10:00:00", 0, until);
  options.Until = until;
  for (auto _ : state) {
    const std::vector<report::TGradeRow> rows =
        report::GradeRecordings(c.Case, c.Recordings, options);
    for (const report::TGradeRow& r : rows)
      if (!r.Refused.empty()) {
        state.SkipWithError((r.Recording + ": " + r.Refused).c_str());
        return;
      }
    benchmark::DoNotOptimize(rows.data());
  }
  state.counters["recordings/s"] = benchmark::Counter(
      static_cast<double>(c.Recordings.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GradeThirtyDemoSessions)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReportCardStep2383(benchmark::State& state) {
  const fs::path file = fs::path(ohmora::bench::SharedDir()) / "cases" / "sim" / "case2383wp-sim.omc";
  if (!fs::exists(file)) {
    state.SkipWithError(("missing " + file.string()).c_str());
    return;
  }
  TQuietSink sink;
  engine::TSimContext context(sink);
  report::TReportCard card;
  context.Observer = &card;
  engine::LoadCase(context, file.string(), true);
  for (int a = 1; a <= context.System->AreaCount(); ++a) context.System->Area(a).ControlStatus = 2;
  context.Settings.CheckHeating = false;
  context.State.RealTimePacing = false;
  context.State.Dt = 10;
  engine::StartSimulation(context);
  engine::Step(context);
  Extended t = context.State.Time;
  for (auto _ : state) {
    card.CostsCharged(context, 10);
    card.StepSolved(context, t, 10);
    t += 10;
  }
  benchmark::DoNotOptimize(card.Snapshot().Steps);
}
BENCHMARK(BM_ReportCardStep2383)->Unit(benchmark::kMicrosecond);

}  // namespace
