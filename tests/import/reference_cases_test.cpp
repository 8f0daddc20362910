// Every public case of the shared folder, imported, solves to the source tool's own solution:
// each energised bus within 1e-4 pu and 0.01 degrees, with Mvar limits and, with
// --no-var-limits, against the unlimited solution. Where ours differs it passes only when it is
// itself a valid solution, checked bus by bus from the network and the voltages alone (no state
// of the solver): every bus balanced, every unit within its Mvar limits, and a unit at Q max only
// with its voltage at or below its set point, at Q min only at or above it. The source tool's
// solution is checked the same way, and both counts are printed. The folder is walked, so any
// case placed in it with its reference files is tried the same way.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "cost/cost_model.h"
#include "import/import_job.h"
#include "model/case_reader.h"
#include "solution/case_run.h"
#include "solution/solution.h"
#include "support/test_paths.h"
#include "util/messages.h"

namespace ohmora::import {
namespace {

namespace fs = std::filesystem;

fs::path CasesDir() {
  return test::SharedDir() / "cases" / "matpower";
}

// Source files of the folder that have a reference solution beside them.
std::vector<std::string> ReferenceCases() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(CasesDir(), ec)) {
    const fs::path p = entry.path();
    if (p.extension() != ".m" && p.extension() != ".raw") continue;
    if (!fs::exists(fs::path(p).replace_extension(".ref.csv"))) continue;
    names.push_back(p.filename().string());
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) names.push_back("(shared cases missing)");
  return names;
}

struct TRef {
  double Vm, Va;
};

std::map<std::int64_t, TRef> ReadReference(const fs::path& path) {
  std::ifstream in(path);
  std::map<std::int64_t, TRef> ref;
  std::string line;
  std::getline(in, line);  // number,vm,va_deg
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string n, vm, va;
    std::getline(row, n, ',');
    std::getline(row, vm, ',');
    std::getline(row, va, ',');
    if (!n.empty()) ref[std::stoll(n)] = {std::stod(vm), std::stod(va)};
  }
  return ref;
}

class TempDir {
 public:
  TempDir() {
    Path = fs::temp_directory_path() /
           ("ohmora-import-" + std::to_string(::getpid()) + "-" + std::to_string(++Serial));
    fs::create_directories(Path);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(Path, ec);
  }
  fs::path Path;
  static inline int Serial = 0;
};

// The imported case's initial solution, bus number -> (energised, vm, va in degrees), and the
// case itself, prepared for solving, to check solutions against.
struct TSolved {
  int Code = -1;
  std::map<std::int64_t, std::tuple<bool, double, double>> Buses;
  std::unique_ptr<model::PowerSystem> System;
  model::TSimSettings Settings;
};

// How a solution stands against the network, bus by bus, from the voltages alone.
struct TValidity {
  int Unbalanced = 0;  // buses whose powers do not balance (not a power flow solution at all)
  int QRule = 0;       // units beyond their Mvar limits, or at a limit on the wrong side
  std::string First;   // the first of them, said
  double LargestMismatch = 0;  // pu
};

constexpr double BalanceTolerance = 1e-3;  // pu: twice the power flow's own stopping test
constexpr double QTolerance = 1e-3;        // pu: within this of a limit is at it
constexpr double VTolerance = 1e-4;        // pu: a unit within its limits holds its set point
// A unit at a limit is on the wrong side of its set point beyond the power flow's own dead band
// (it hands a unit back to voltage control only past it, so that units do not chatter).
constexpr double WrongSideTolerance = static_cast<double>(solution::VarBackOffTolerance);

// The bus voltages in the system's records are the solution to check. The injection each bus
// sends into the network is recomputed from the admittance matrix and those voltages; with the
// load it gives what the bus's units produce.
TValidity CheckSolution(const model::PowerSystem& system, const model::TSimSettings& settings) {
  TValidity v;
  auto said = [&](const std::string& what) {
    if (v.First.empty()) v.First = what;
  };
  for (int i = 1; i <= system.BusCount(); ++i) {
    const model::BusRec& bus = system.Bus(i);
    if (!bus.Energised) continue;
    const solution::TBusPair s = solution::BusPower(system, i);
    const double pGen = static_cast<double>(s.First) + bus.LoadP;
    const double qGen = static_cast<double>(s.Second) + bus.LoadQ;
    double pSet = 0, qMax = 0, qMin = 0, vSet = 0;
    bool held = false;
    for (std::int32_t g : bus.Gens) {
      const model::GenRec& gen = system.Gen(g);
      if (!gen.InService) continue;
      pSet += dispatch::MWOutput(gen, settings);
      qMax += gen.QMax;
      qMin += gen.QMin;
      if (gen.AVROn) {
        held = true;
        vSet = gen.VoltageSetpoint;
      }
    }
    const std::string where = "bus " + std::to_string(bus.Number);
    const double pMismatch = bus.Type == 3 ? 0 : std::fabs(pGen - pSet);
    const double qMismatch = held ? 0 : std::fabs(qGen);
    v.LargestMismatch = std::max({v.LargestMismatch, pMismatch, qMismatch});
    if (pMismatch > BalanceTolerance || qMismatch > BalanceTolerance) {
      ++v.Unbalanced;
      said(where + " does not balance: " + std::to_string(pMismatch * 100) + " MW, " +
           std::to_string(qMismatch * 100) + " Mvar");
      continue;
    }
    if (!held) continue;
    const double vm = static_cast<double>(bus.Voltage);
    const bool atMax = qGen >= qMax - QTolerance, atMin = qGen <= qMin + QTolerance;
    std::string wrong;
    if (qGen > qMax + QTolerance || qGen < qMin - QTolerance)
      wrong = "beyond its Mvar limits";
    else if (atMax && !atMin && vm > vSet + WrongSideTolerance)
      wrong = "at Q max above its set point";
    else if (atMin && !atMax && vm < vSet - WrongSideTolerance)
      wrong = "at Q min below its set point";
    else if (!atMax && !atMin && std::fabs(vm - vSet) > VTolerance)
      wrong = "within its limits off its set point";
    if (wrong.empty()) continue;
    ++v.QRule;
    said(where + " " + wrong + ": " + std::to_string(qGen * 100) + " Mvar in [" +
         std::to_string(qMin * 100) + ", " + std::to_string(qMax * 100) + "], " +
         std::to_string(vm) + " pu against " + std::to_string(vSet));
  }
  return v;
}

TSolved ImportAndSolve(const fs::path& source, bool noVarLimits, const fs::path& dir) {
  TImportRequest request;
  request.Source = source.string();
  request.Output = (dir / "imported.omc").string();
  request.Options.NoVarLimits = noVarLimits;
  ImportCase(request);
  TSilentSink sink;
  TSolved solved;
  solved.System = model::ReadCase(request.Output, true, solved.Settings, sink);
  model::PowerSystem& system = *solved.System;
  solution::TSolverContext ctx(sink, solved.Settings);
  solution::PrepareCaseForSolution(system, ctx);
  solution::UseScheduledChanges(ctx);
  ctx.MessageLevel = -1;
  solved.Code = solution::SolveCommand(solved.Settings.StartTime, &system, ctx);
  for (int i = 1; i <= system.BusCount(); ++i) {
    const model::BusRec& b = system.Bus(i);
    solved.Buses[b.Number] = {b.Energised != 0, static_cast<double>(b.Voltage),
                              static_cast<double>(b.Angle) * 180 / M_PI};
  }
  return solved;
}

class ReferenceCase : public testing::TestWithParam<std::string> {};

TEST_P(ReferenceCase, InitialPowerFlowMatchesTheSourceToolsSolutionOrIsItselfValid) {
  OHMORA_REQUIRE_SHARED();
  const fs::path source = CasesDir() / GetParam();
  ASSERT_TRUE(fs::exists(source)) << source;
  for (const bool noVarLimits : {false, true}) {
    const char* mode = noVarLimits ? "no Mvar limits" : "Mvar limits";
    SCOPED_TRACE(mode);
    fs::path refPath =
        fs::path(source).replace_extension(noVarLimits ? ".novarlim.ref.csv" : ".ref.csv");
    if (!fs::exists(refPath)) continue;
    TempDir dir;
    TSolved solved = ImportAndSolve(source, noVarLimits, dir.Path);
    ASSERT_EQ(solved.Code, 0) << "the imported case's power flow does not converge";
    const auto ref = ReadReference(refPath);
    ASSERT_FALSE(ref.empty());
    double worstVm = 0, worstVa = 0;
    std::int64_t worstBus = 0;
    for (const auto& [number, r] : ref) {
      const auto it = solved.Buses.find(number);
      ASSERT_NE(it, solved.Buses.end()) << "bus " << number << " is missing";
      const auto& [energised, vm, va] = it->second;
      EXPECT_TRUE(energised) << "bus " << number;
      if (std::fabs(vm - r.Vm) > worstVm) worstBus = number;
      worstVm = std::max(worstVm, std::fabs(vm - r.Vm));
      worstVa = std::max(worstVa, std::fabs(va - r.Va));
    }
    const bool matches = worstVm <= 1e-4 && worstVa <= 0.01;

    const TValidity ours = CheckSolution(*solved.System, solved.Settings);
    // The source tool's solution, in the same network.
    for (int i = 1; i <= solved.System->BusCount(); ++i) {
      model::BusRec& b = solved.System->Bus(i);
      const auto r = ref.find(b.Number);
      if (r != ref.end()) solution::SetVoltage(b, r->second.Vm, r->second.Va * M_PI / 180);
    }
    const TValidity theirs = CheckSolution(*solved.System, solved.Settings);
    std::printf("%s (%s): largest difference %.2g pu (bus %lld), %.2g deg; Mvar limit rule "
                "violations: ours %d, the source tool's %d%s\n",
                GetParam().c_str(), mode, worstVm, static_cast<long long>(worstBus), worstVa,
                ours.QRule, theirs.QRule, matches ? "" : "; ours differs and is checked");
    EXPECT_EQ(ours.Unbalanced, 0) << ours.First;
    if (!matches) {
      EXPECT_EQ(ours.QRule, 0) << "our solution differs from the source tool's by " << worstVm
                               << " pu at bus " << worstBus << " and is not valid: " << ours.First;
    }
  }
}

// The case without a reference: it must solve all the same. Its Mvar limits once switched in
// turn until the iteration limit; such generators are now held at their limit.
TEST(ReferenceCase, TheThreeAreaPsseCaseSolves) {
  OHMORA_REQUIRE_SHARED();
  const fs::path source = CasesDir() / "t_psse_case3.raw";
  ASSERT_TRUE(fs::exists(source)) << source;
  for (const bool noVarLimits : {false, true}) {
    SCOPED_TRACE(noVarLimits ? "Mvar limits widened" : "Mvar limits enforced");
    TempDir dir;
    EXPECT_EQ(ImportAndSolve(source, noVarLimits, dir.Path).Code, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(SharedFolder, ReferenceCase, testing::ValuesIn(ReferenceCases()),
                         [](const testing::TestParamInfo<std::string>& param) {
                           std::string n;
                           for (char c : param.param)
                             n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return n;
                         });

}  // namespace
}  // namespace ohmora::import
