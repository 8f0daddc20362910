// A step reuses what an unchanged state would compute again (a factorisation, bus powers, angles,
// sensitivities, branch admittances). That reuse must never show: a run with it is the run that
// recomputes everything at every call (TSolverContext::FullWork), step for step and bit for bit,
// and so are its messages and its output file. Both runs go through the same step, so whatever
// the step's dynamics become, the comparison holds them to each other.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/context.h"
#include "engine/output.h"
#include "engine/script.h"
#include "engine/session.h"
#include "engine/step.h"
#include "model/ltc.h"
#include "solution/solution.h"
#include "support/test_paths.h"
#include "util/format.h"
#include "util/messages.h"

namespace ohmora::engine {
namespace {

// Bit patterns, so that -0 against +0 or two NaNs count as what they are. An extended real is
// compared on its 10 significant bytes (the rest of its storage is padding).
template <class T>
bool SameBits(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, long double>)
    return std::memcmp(&a, &b, 10) == 0;
  else
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <class T>
std::string Text(const T& v) {
  std::ostringstream out;
  if constexpr (std::is_floating_point_v<T>)
    out << std::hexfloat << static_cast<long double>(v) << " (" << std::defaultfloat
        << static_cast<long double>(v) << ")";
  else
    out << +v;
  return out.str();
}

// Collects the first difference between two runs' states.
class TDiff {
 public:
  template <class T>
  void Field(const std::string& where, const T& a, const T& b) {
    if (!First.empty() || SameBits(a, b)) return;
    First = where + ": " + Text(a) + " with every computation against " + Text(b) + " with reuse";
  }
  std::string First;
};

void CompareStates(const TSimContext& full, const TSimContext& fast, TDiff& d) {
  const model::PowerSystem& a = *full.System;
  const model::PowerSystem& b = *fast.System;
  d.Field("time", full.State.Time, fast.State.Time);
  d.Field("frequency", full.Settings.Frequency, fast.Settings.Frequency);
  d.Field("error code", a.ErrorCode, b.ErrorCode);
  d.Field("slack bus", a.SlackBus, b.SlackBus);
  d.Field("iterations", a.Iteration, b.Iteration);
  for (int i = 1; i <= a.BusCount() && d.First.empty(); ++i) {
    const model::BusRec& x = a.Bus(i);
    const model::BusRec& y = b.Bus(i);
    const std::string bus = "bus " + std::to_string(x.Number) + " ";
    d.Field(bus + "e", x.Re, y.Re);
    d.Field(bus + "f", x.Im, y.Im);
    d.Field(bus + "voltage", x.Voltage, y.Voltage);
    d.Field(bus + "angle", x.Angle, y.Angle);
    d.Field(bus + "angle copy", x.AngleCopy, y.AngleCopy);
    d.Field(bus + "type", x.Type, y.Type);
    d.Field(bus + "energised", x.Energised, y.Energised);
    d.Field(bus + "load P", x.LoadP, y.LoadP);
    d.Field(bus + "load Q", x.LoadQ, y.LoadQ);
    d.Field(bus + "capacitor", x.CapacitorOn, y.CapacitorOn);
  }
  for (int g = 1; g <= a.GenCount() && d.First.empty(); ++g) {
    const model::GenRec& x = a.Gen(g);
    const model::GenRec& y = b.Gen(g);
    const std::string gen = "generator " + std::to_string(x.BusNumber) + " " + x.Id + " ";
    d.Field(gen + "in service", x.InService, y.InService);
    d.Field(gen + "Q", x.Q, y.Q);
    d.Field(gen + "at Mvar limit", x.AtVarLimit, y.AtVarLimit);
    d.Field(gen + "MW setpoint", x.PSetpoint, y.PSetpoint);
    d.Field(gen + "MW actual", x.PActual, y.PActual);
    d.Field(gen + "slack MW adjustment", x.SlackMWAdjust, y.SlackMWAdjust);
    d.Field(gen + "loss sensitivity", x.LossSensitivity, y.LossSensitivity);
    d.Field(gen + "previous loss sensitivity", x.PrevLossSensitivity, y.PrevLossSensitivity);
    d.Field(gen + "dispatch target", x.DispatchTarget, y.DispatchTarget);
  }
  const model::TTRLine* x = a.BranchHead;
  const model::TTRLine* y = b.BranchHead;
  for (; x && y && d.First.empty(); x = x->Next, y = y->Next) {
    const std::string br =
        "branch " + std::to_string(x->FromNumber) + "-" + std::to_string(x->ToNumber) + " ";
    d.Field(br + "in service", x->InService, y->InService);
    d.Field(br + "tap", x->TapRatio, y->TapRatio);
    d.Field(br + "phase", x->PhaseShift, y->PhaseShift);
    d.Field(br + "heat", x->HeatAccum, y->HeatAccum);
    d.Field(br + "outage end", x->OutageEndTime, y->OutageEndTime);
    if (x->Control && y->Control) {
      d.Field(br + "sensitivity", x->Control->Sensitivity, y->Control->Sensitivity);
      d.Field(br + "last in band", x->Control->LastInBandTime, y->Control->LastInBandTime);
      d.Field(br + "last move", x->Control->LastMoveTime, y->Control->LastMoveTime);
      d.Field(br + "moves left", x->Control->MovesLeft, y->Control->MovesLeft);
    }
  }
  for (int k = 1; k <= a.AreaCount() && d.First.empty(); ++k) {
    const model::AreaRec& p = a.Area(k);
    const model::AreaRec& q = b.Area(k);
    const std::string area = "area " + std::to_string(p.Number) + " ";
    d.Field(area + "cost", p.AccumulatedCost, q.AccumulatedCost);
    d.Field(area + "inadvertent", p.Inadvertent, q.Inadvertent);
    d.Field(area + "scheduled export", p.ScheduledExport, q.ScheduledExport);
    d.Field(area + "lambda", p.Lambda, q.Lambda);
    d.Field(area + "dispatch result", p.DispatchResult, q.DispatchResult);
    d.Field(area + "slack bus", p.SlackBus, q.SlackBus);
  }
  const solution::TSolutionSummary& s = solution::Summary(a);
  const solution::TSolutionSummary& t = solution::Summary(b);
  d.Field("largest mismatch", s.Largest, t.Largest);
  d.Field("largest P mismatch", s.MaxP, t.MaxP);
  d.Field("largest Q mismatch", s.MaxQ, t.MaxQ);
  d.Field("bus of the largest P mismatch", s.MaxPBus, t.MaxPBus);
  d.Field("bus of the largest Q mismatch", s.MaxQBus, t.MaxQBus);
  const auto m = solution::Mismatch(a);
  const auto n = solution::Mismatch(b);
  for (std::size_t i = 1; i < m.size() && i < n.size() && d.First.empty(); ++i) {
    d.Field("first mismatch of bus index " + std::to_string(i), m[i].First, n[i].First);
    d.Field("second mismatch of bus index " + std::to_string(i), m[i].Second, n[i].Second);
  }
}

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The case and its script in a folder of its own, the script followed by output requests for a
// spread of buses, generators, branches and every area, so that the output file shows the state.
std::filesystem::path PrepareCase(const std::filesystem::path& caseFile, const std::string& folder,
                                  Extended from, Extended until, int every) {
  const std::filesystem::path dir = test::BinaryDir() / "tests" / "engine-runs" / folder;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::filesystem::path target = dir / caseFile.filename();
  std::filesystem::copy_file(caseFile, target);
  std::filesystem::path script = caseFile;
  script.replace_extension(".scp");
  std::string text = std::filesystem::exists(script) ? Slurp(script) : std::string();
  if (!text.empty() && text.back() != '\n') text += '\n';

  TRecordingSink sink;
  TSimContext probe(sink);
  LoadCase(probe, target.string(), true);
  const model::PowerSystem& s = *probe.System;
  std::ostringstream requests;
  for (Extended t = from + 600; t <= until; t += 600) {
    const std::string at = "0 " + util::FormatTime(t, 0, true, false, true) + " ";
    for (int i = 1; i <= s.BusCount(); i += every)
      requests << at << "WRBUS " << s.Bus(i).Number << " VOLTPU\n";
    for (int g = 1; g <= s.GenCount(); g += every) {
      requests << at << "WRGEN " << s.Gen(g).BusNumber << " " << s.Gen(g).Id << " MW\n";
      requests << at << "WRGEN " << s.Gen(g).BusNumber << " " << s.Gen(g).Id << " MVR\n";
    }
    int k = 0;
    for (const model::TTRLine* b = s.BranchHead; b; b = b->Next, ++k)
      if (k % every == 0)
        requests << at << "WRBRANCH " << b->FromNumber << " " << b->ToNumber << " " << +b->Circuit
                 << " MW\n";
    for (int a = 1; a <= s.AreaCount(); ++a)
      for (const char* field : {"ACE", "FLOW", "GEN", "LOAD", "LOSSES"})
        requests << at << "WRAREA " << s.Area(a).Number << " " << field << "\n";
    // The whole network now and then, to the digits the case file keeps.
    if (static_cast<long>(t - from) % 1800 == 600)
      requests << at << "WRCASE IEEE COPY" << static_cast<long>(t) << ".cf\n";
  }
  std::ofstream(dir / script.filename(), std::ios::binary) << text << requests.str();
  return target;
}

struct TRow {
  const char* Name;
  std::filesystem::path Case;
  Extended From, Until, Step;
  int Every;              // every n-th element gets an output request
  int Unexpected = 0;     // unexpected events level
  bool Economic = false;  // every area on economic dispatch
  std::uint64_t Seed = 7;
};

void PrintTo(const TRow& row, std::ostream* out) {
  *out << row.Name;
}

struct TSide {
  TRecordingSink Sink;
  TSimContext Context{Sink};
  std::unique_ptr<TLogHost> Host;

  void Load(const TRow& row, const std::filesystem::path& file, bool fullWork) {
    Context.Solver.FullWork = fullWork;
    LoadCase(Context, file.string(), true);
    Context.Settings.StartTime = row.From;
    Context.Settings.EndTime = row.Until;
    LoadCase(Context, file.string(), false);
    Context.Random.Seed(row.Seed);
    Context.UnexpectedEventsLevel = row.Unexpected;
    if (row.Economic)
      for (int a = 1; a <= Context.System->AreaCount(); ++a)
        Context.System->Area(a).ControlStatus = 2;
    Host = std::make_unique<TLogHost>(Context);
    Context.Host = Host.get();
    Context.Scripts = std::make_unique<TCaseScriptPlayer>();
    Context.Output = std::make_unique<TCaseOutputWriter>();
    Context.State.RealTimePacing = false;
    Context.State.Dt = row.Step;
    StartSimulation(Context);
  }
  // One turn of the run loop: a step, or what a scripted pause plays; false once the run is over.
  bool Turn() {
    TSimState& s = Context.State;
    if (s.Running > 0) {
      IdleHandler(Context);
      return !s.Ended && !s.Blackout;
    }
    if (!s.Paused) return false;
    IdleHandler(Context);
    if (!(s.Running > 0)) ContinueSimulation(Context);
    return true;
  }
};

std::vector<TRow> Rows() {
  const std::filesystem::path sim = test::SharedDir() / "cases" / "sim";
  const std::filesystem::path own = test::SourceDir() / "cases";
  return {
      {"case30-sim", sim / "case30-sim.omc", 28800, 36000, 10, 1},
      // Half an hour of the large case, once as it comes (one area on economic dispatch) and once
      // with all four, where every step refreshes the sensitivities of four areas.
      {"case2383wp-sim", sim / "case2383wp-sim.omc", 28800, 30600, 10, 23},
      {"case2383wp-sim, every area economic", sim / "case2383wp-sim.omc", 28800, 29400, 10, 41, 0,
       true},
      {"demo", own / "demo" / "DEMO.omc", 0, 86399, 60, 1},
      // Taps and a phase shifter that move, lines that overheat and trip, and outages: the
      // network changes under the reuse.
      {"controls, unexpected events often", own / "controls" / "CONTROLS.omc", 28800, 43200, 30, 1,
       5},
  };
}

class WorkReuse : public testing::TestWithParam<TRow> {};

TEST_P(WorkReuse, ARunThatReusesIsTheRunThatRecomputesEverything) {
  OHMORA_REQUIRE_SHARED();
  const TRow& row = GetParam();
  std::string folder = row.Name;
  for (char& c : folder)
    if (c == ' ' || c == ',') c = '-';
  const auto fullCase =
      PrepareCase(row.Case, "reuse-full-" + folder, row.From, row.Until, row.Every);
  const auto fastCase =
      PrepareCase(row.Case, "reuse-fast-" + folder, row.From, row.Until, row.Every);
  TSide full, fast;
  full.Load(row, fullCase, true);
  fast.Load(row, fastCase, false);
  TDiff diff;
  CompareStates(full.Context, fast.Context, diff);
  ASSERT_EQ(diff.First, "") << "after the initial solution";
  int steps = 0;
  for (;;) {
    const bool a = full.Turn();
    const bool b = fast.Turn();
    ASSERT_EQ(a, b) << "one run ended before the other at " << full.Context.State.Time;
    CompareStates(full.Context, fast.Context, diff);
    ASSERT_EQ(diff.First, "") << "after step " << full.Context.State.StepCount
                              << " (t = " << full.Context.State.Time << ")";
    if (!a) break;
    ++steps;
  }
  EXPECT_GT(steps, 10);
  ASSERT_EQ(full.Sink.Boxes.size(), fast.Sink.Boxes.size());
  for (std::size_t i = 0; i < full.Sink.Boxes.size(); ++i) {
    EXPECT_EQ(full.Sink.Boxes[i].Caption, fast.Sink.Boxes[i].Caption);
    EXPECT_EQ(full.Sink.Boxes[i].Text, fast.Sink.Boxes[i].Text);
  }
  EXPECT_EQ(full.Sink.Log, fast.Sink.Log);
  // The output file and the case copies the script asked for.
  const std::string fullOut = Slurp(OutputFileName(fullCase.string()));
  EXPECT_GT(fullOut.size(), 1000U) << "the output requests wrote too little to compare";
  for (const auto& entry : std::filesystem::directory_iterator(fullCase.parent_path())) {
    const std::filesystem::path other = fastCase.parent_path() / entry.path().filename();
    EXPECT_TRUE(std::filesystem::exists(other)) << other;
    EXPECT_TRUE(Slurp(entry.path()) == Slurp(other)) << entry.path().filename() << " differs";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkReuse, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<TRow>& p) {
                           std::string name = p.param.Name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace ohmora::engine
