// Network solution speed: a flat-start power flow of whole cases, and one numeric factorisation
// with its substitutions on the largest case.
//
// FirstSolution: the first solution of a case as opening it does it (from the flat start, the
// fallback on other starts ready). NewtonFromFlatStart: the Newton iterations alone from the
// flat start as the reader leaves it. NewtonFromDCAngles: the same from the angles of a DC
// power flow (the DC solution timed with it), the start that would save an iteration on most
// networks (solution/starts.cpp says why it is the fallback all the same). ReferenceNewton: the plain polar Newton of the textbooks
// (the method of the field's reference solvers: unknowns angle and magnitude, mismatches in
// complex power, a full step, the largest mismatch as the test), in double precision, from the
// same flat start on the same ordering, at our tolerance (5e-4 pu) and at the reference solvers'
// usual 1e-8. Each reports its Newton iterations, so that the counts and the times per case can
// be set side by side. Cases: the shared ones, and the 2,000-bus synthetic public case imported
// without Mvar limits where it is on this machine (/work/extra-cases).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "cost/cost_model.h"
#include "model/case_reader.h"
#include "solution/case_run.h"
#include "solution/solution.h"
#include "solution/workspace.h"
#include "util/messages.h"

namespace {

using namespace ohmora;
using Complex = std::complex<double>;

std::string CasePath(const std::string& relative) {
  return ohmora::bench::SharedDir() + "/cases/" + relative;
}

// A case opened once, with its flat start kept so every iteration starts from the same point.
struct TBenchCase {
  explicit TBenchCase(const std::string& path) : Ctx(Sink, Settings) {
    System = model::ReadCase(path, true, Settings, Sink);
    solution::PrepareCaseForSolution(*System, Ctx);
    for (int i = 1; i <= System->BusCount(); ++i) solution::DetermineCnstLoad(System->Bus(i));
    System->CaseState = 2;
    Ctx.MessageLevel = -1;
    for (int i = 1; i <= System->BusCount(); ++i) Buses.push_back(*System->Buses[i]);
    for (int g = 1; g <= System->GenCount(); ++g) Gens.push_back(*System->Gens[g]);
  }

  void RestoreFlatStart() {
    for (int i = 1; i <= System->BusCount(); ++i) {
      model::BusRec& b = System->Bus(i);
      const model::BusRec& s = Buses[static_cast<std::size_t>(i) - 1];
      b.Voltage = s.Voltage;
      b.Angle = s.Angle;
      b.Re = s.Re;
      b.Im = s.Im;
    }
    for (int g = 1; g <= System->GenCount(); ++g) {
      model::GenRec& gen = System->Gen(g);
      const model::GenRec& s = Gens[static_cast<std::size_t>(g) - 1];
      gen.Q = s.Q;
      gen.AtVarLimit = s.AtVarLimit;
      gen.SlackMWAdjust = s.SlackMWAdjust;
      gen.PActual = s.PActual;
    }
  }

  model::TSimSettings Settings;
  TRecordingSink Sink;
  solution::TSolverContext Ctx;
  std::unique_ptr<model::PowerSystem> System;
  std::vector<model::BusRec> Buses;
  std::vector<model::GenRec> Gens;
};

enum class TOurSolve { FirstSolution, NewtonFromFlatStart, NewtonFromDCAngles };

void OurSolve(benchmark::State& state, const std::string& path, TOurSolve how) {
  TBenchCase c(path);
  int iterations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    c.RestoreFlatStart();
    if (how == TOurSolve::FirstSolution) c.System->CaseState = 1;
    state.ResumeTiming();
    if (how == TOurSolve::NewtonFromDCAngles && !solution::StartFromDCAngles(*c.System, c.Ctx))
      state.SkipWithError("no DC angles");
    const int code = how == TOurSolve::FirstSolution
                         ? solution::SolveCommand(0, c.System.get(), c.Ctx)
                         : solution::SolvePowerFlow(0, *c.System, c.Ctx);
    if (code != 0) state.SkipWithError("the power flow did not solve");
    iterations = c.System->Iteration;
  }
  state.counters["newton_iterations"] = iterations;
  state.counters["buses"] = c.System->BusCount();
}

// The polar Newton on the 2x2 block pattern of our Jacobian (rows and columns by bus: angle and
// magnitude), factorised in double precision in our elimination order. Buses with a regulating
// generator hold their magnitude: their second equation is dV = 0, their magnitude column empty.
//     S_i = V_i conj(I_i), I = Y V, F = [Re(S - S_spec) at every bus; Im(S - S_spec) at buses
//     without a regulating generator], dx = -J^-1 F, theta += dx_theta, |V| += dx_V.
//     dS_i/dtheta_k = -j V_i conj(Y_ik V_k)                   (k != i)
//     dS_i/d|V_k|   = V_i conj(Y_ik V_k) / |V_k|
//     dS_i/dtheta_i = j V_i conj(I_i) - j V_i conj(Y_ii V_i)
//     dS_i/d|V_i|   = V_i conj(Y_ii V_i) / |V_i| + conj(I_i) V_i / |V_i|
class TReferenceNewton {
 public:
  TReferenceNewton(model::PowerSystem& system, const solution::TSolverContext& ctx)
      : System(system), Ws(solution::Workspace(system)) {
    // The classification and the specified injections of the flat start.
    solution::ComputeMismatch(system, 1, system.BusCount(), ctx);
    const std::size_t n = static_cast<std::size_t>(system.BusCount()) + 1;
    Spec.assign(n, 0);
    HoldsV.assign(n, 0);
    for (int i = 1; i <= system.BusCount(); ++i) {
      const model::BusRec& bus = system.Bus(i);
      double p = -bus.LoadP, q = -bus.LoadQ;
      for (const auto g : bus.Gens) {
        const model::GenRec& gen = system.Gen(g);
        if (!gen.InService) continue;
        p += dispatch::MWOutput(gen, *ctx.Settings);
        q += gen.Q;
      }
      Spec[static_cast<std::size_t>(i)] = {p, q};
      HoldsV[static_cast<std::size_t>(i)] = Ws.Control[static_cast<std::size_t>(i)] != 0;
    }
    Blocks.assign(Ws.JBlk.size(), 0);
    Scatter.assign(4 * (static_cast<std::size_t>(Ws.N) + 1), 0);
    Inv.assign(4 * (static_cast<std::size_t>(Ws.N) + 1), 0);
    X.assign(2 * (static_cast<std::size_t>(Ws.N) + 1), 0);
    V.assign(n, 0);
  }

  // Newton iterations from the records' voltages to the tolerance; the count, or -1 when 25
  // iterations do not reach it.
  int Solve(double tolerance) {
    for (int i = 1; i <= System.BusCount(); ++i)
      V[static_cast<std::size_t>(i)] = {static_cast<double>(System.Bus(i).Re),
                                        static_cast<double>(System.Bus(i).Im)};
    for (int iteration = 0; iteration <= 25; ++iteration) {
      if (Mismatch() < tolerance) return iteration;
      if (iteration == 25) break;
      Jacobian();
      Factor();
      for (int p = 1; p <= Ws.N; ++p) {
        const int bus = Ws.Order[static_cast<std::size_t>(p) - 1];
        const Complex f = F[static_cast<std::size_t>(bus)];
        X[2 * static_cast<std::size_t>(p)] = f.real();
        X[2 * static_cast<std::size_t>(p) + 1] = f.imag();
      }
      Substitute();
      for (int p = 1; p <= Ws.N; ++p) {
        const int bus = Ws.Order[static_cast<std::size_t>(p) - 1];
        Complex& v = V[static_cast<std::size_t>(bus)];
        const double angle = std::arg(v) - X[2 * static_cast<std::size_t>(p)];
        const double magnitude = std::abs(v) - X[2 * static_cast<std::size_t>(p) + 1];
        v = std::polar(magnitude, angle);
      }
    }
    return -1;
  }

 private:
  // The largest |F| at the present voltages; keeps F (bus-indexed) and I.
  double Mismatch() {
    const std::size_t n = static_cast<std::size_t>(System.BusCount()) + 1;
    F.assign(n, 0);
    I.assign(n, 0);
    double largest = 0;
    for (int i = 1; i <= System.BusCount(); ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      Complex current = 0;
      for (std::int32_t e = Ws.YStart[k]; e < Ws.YStart[k + 1]; ++e)
        current +=
            Complex(Ws.YGx[static_cast<std::size_t>(e)], Ws.YBx[static_cast<std::size_t>(e)]) *
            V[static_cast<std::size_t>(Ws.YCol[static_cast<std::size_t>(e)])];
      I[k] = current;
      if (Ws.Kind[k] != solution::LiveBus) continue;
      Complex mis = V[k] * std::conj(current) - Spec[k];
      if (HoldsV[k]) mis = {mis.real(), 0.0};
      F[k] = mis;
      largest = std::max({largest, std::fabs(mis.real()), std::fabs(mis.imag())});
    }
    return largest;
  }

  void Jacobian() {
    std::fill(Blocks.begin(), Blocks.end(), 0.0);
    const Complex j(0, 1);
    for (int i = 1; i <= System.BusCount(); ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      if (Ws.Kind[k] == solution::SlackBus) continue;
      double* diagonal = Blocks.data() + 4 * static_cast<std::size_t>(
                                                 Ws.YJac[static_cast<std::size_t>(Ws.YDiag[k])]);
      if (Ws.Kind[k] == solution::DeadBus) {
        diagonal[0] = diagonal[3] = 1;
        continue;
      }
      for (std::int32_t e = Ws.YStart[k]; e < Ws.YStart[k + 1]; ++e) {
        const std::int32_t block = Ws.YJac[static_cast<std::size_t>(e)];
        if (block < 0) continue;
        const std::size_t col = static_cast<std::size_t>(Ws.YCol[static_cast<std::size_t>(e)]);
        const Complex y(Ws.YGx[static_cast<std::size_t>(e)], Ws.YBx[static_cast<std::size_t>(e)]);
        const Complex yv = y * V[col];
        Complex dTheta = -j * V[k] * std::conj(yv);
        Complex dMag = V[k] * std::conj(yv) / std::abs(V[col]);
        if (col == k) {
          dTheta += j * V[k] * std::conj(I[k]);
          dMag += std::conj(I[k]) * V[k] / std::abs(V[k]);
        }
        double* b = Blocks.data() + 4 * static_cast<std::size_t>(block);
        const bool heldColumn = HoldsV[col] != 0 || Ws.Kind[col] != solution::LiveBus;
        b[0] = dTheta.real();
        b[1] = heldColumn ? 0 : dMag.real();
        b[2] = HoldsV[k] ? 0 : dTheta.imag();
        b[3] = HoldsV[k] || heldColumn ? 0 : dMag.imag();
      }
      if (HoldsV[k]) diagonal[3] = 1;
    }
  }

  static void Inverse(const double* m, double* out) {
    double det = m[0] * m[3] - m[2] * m[1];
    if (det == 0) det = 1e-12;
    out[0] = m[3] / det;
    out[1] = -m[1] / det;
    out[2] = -m[2] / det;
    out[3] = m[0] / det;
  }

  void Factor() {
    const std::int32_t* start = Ws.JStart.data();
    const std::int32_t* diag = Ws.RowDiag.data();
    const std::int32_t* col = Ws.JCol.data();
    double* w = Scatter.data();
    for (int p = 1; p <= Ws.N; ++p) {
      for (std::int32_t k = start[p]; k < start[p + 1]; ++k)
        std::copy_n(Blocks.data() + 4 * k, 4, w + 4 * col[k]);
      for (std::int32_t k = start[p]; k < diag[p]; ++k) {
        double* l = w + 4 * col[k];
        const double* d = Inv.data() + 4 * col[k];
        const double l0 = l[0] * d[0] + l[1] * d[2], l1 = l[0] * d[1] + l[1] * d[3];
        const double l2 = l[2] * d[0] + l[3] * d[2], l3 = l[2] * d[1] + l[3] * d[3];
        l[0] = l0, l[1] = l1, l[2] = l2, l[3] = l3;
        for (std::int32_t u = diag[col[k]] + 1; u < start[col[k] + 1]; ++u) {
          const double* b = Blocks.data() + 4 * u;
          double* t = w + 4 * col[u];
          t[0] -= l0 * b[0] + l1 * b[2];
          t[1] -= l0 * b[1] + l1 * b[3];
          t[2] -= l2 * b[0] + l3 * b[2];
          t[3] -= l2 * b[1] + l3 * b[3];
        }
      }
      for (std::int32_t k = start[p]; k < start[p + 1]; ++k)
        std::copy_n(w + 4 * col[k], 4, Blocks.data() + 4 * k);
      Inverse(Blocks.data() + 4 * diag[p], Inv.data() + 4 * p);
    }
  }

  void Substitute() {
    const std::int32_t* start = Ws.JStart.data();
    const std::int32_t* diag = Ws.RowDiag.data();
    const std::int32_t* col = Ws.JCol.data();
    double* x = X.data();
    for (int p = 1; p <= Ws.N; ++p)
      for (std::int32_t k = start[p]; k < diag[p]; ++k) {
        const double* b = Blocks.data() + 4 * k;
        const double* y = x + 2 * col[k];
        x[2 * p] -= b[0] * y[0] + b[1] * y[1];
        x[2 * p + 1] -= b[2] * y[0] + b[3] * y[1];
      }
    for (int p = Ws.N; p >= 1; --p) {
      for (std::int32_t u = diag[p] + 1; u < start[p + 1]; ++u) {
        const double* b = Blocks.data() + 4 * u;
        const double* y = x + 2 * col[u];
        x[2 * p] -= b[0] * y[0] + b[1] * y[1];
        x[2 * p + 1] -= b[2] * y[0] + b[3] * y[1];
      }
      const double* d = Inv.data() + 4 * p;
      const double x0 = x[2 * p], x1 = x[2 * p + 1];
      x[2 * p] = d[0] * x0 + d[1] * x1;
      x[2 * p + 1] = d[2] * x0 + d[3] * x1;
    }
  }

  model::PowerSystem& System;
  solution::TSolutionWorkspace& Ws;
  std::vector<Complex> Spec, V, I, F;
  std::vector<std::uint8_t> HoldsV;
  std::vector<double> Blocks, Scatter, Inv, X;
};

void ReferenceNewton(benchmark::State& state, const std::string& path, double tolerance) {
  TBenchCase c(path);
  TReferenceNewton newton(*c.System, c.Ctx);
  int iterations = 0;
  for (auto _ : state) {
    iterations = newton.Solve(tolerance);
    if (iterations < 0) state.SkipWithError("the reference Newton did not converge");
  }
  state.counters["newton_iterations"] = iterations;
  state.counters["buses"] = c.System->BusCount();
}

void FactorAndBack(benchmark::State& state, const std::string& relative) {
  TBenchCase c(CasePath(relative));
  c.RestoreFlatStart();
  for (auto _ : state) {
    state.PauseTiming();
    solution::ComputeMismatch(*c.System, 1, c.System->BusCount(), c.Ctx);
    solution::BuildJacobian(*c.System);
    state.ResumeTiming();
    solution::FactorAndForward(*c.System);
    solution::BackSubstitute(*c.System);
    benchmark::DoNotOptimize(solution::Mismatch(*c.System).data());
  }
}

// Where a case's file is: its path, or empty with the reason in `why`.
using TCaseFile = std::function<std::string(std::string& why)>;

// Every solver on one case, under the case's name.
void RegisterSolvers(const std::string& name, const TCaseFile& file) {
  auto add = [&](const std::string& what,
                 std::function<void(benchmark::State&, const std::string&)> run) {
    benchmark::RegisterBenchmark((what + "/" + name).c_str(), [file, run](benchmark::State& s) {
      std::string why;
      const std::string path = file(why);
      if (path.empty()) return s.SkipWithError(why.c_str());
      run(s, path);
    })->Unit(benchmark::kMicrosecond);
  };
  add("FirstSolution",
      [](benchmark::State& s, const std::string& p) { OurSolve(s, p, TOurSolve::FirstSolution); });
  add("NewtonFromFlatStart", [](benchmark::State& s, const std::string& p) {
    OurSolve(s, p, TOurSolve::NewtonFromFlatStart);
  });
  add("NewtonFromDCAngles", [](benchmark::State& s, const std::string& p) {
    OurSolve(s, p, TOurSolve::NewtonFromDCAngles);
  });
  add("ReferenceNewton_tol5e-4",
      [](benchmark::State& s, const std::string& p) { ReferenceNewton(s, p, 5e-4); });
  add("ReferenceNewton_tol1e-8",
      [](benchmark::State& s, const std::string& p) { ReferenceNewton(s, p, 1e-8); });
}

TCaseFile Shared(const std::string& relative) {
  return [relative](std::string& why) {
    const std::string path = CasePath(relative);
    if (!std::filesystem::exists(path)) why = "missing " + path;
    return std::filesystem::exists(path) ? path : std::string();
  };
}

const bool SolversRegistered = [] {
  RegisterSolvers("case14", Shared("reference/case14.omc"));
  RegisterSolvers("case2383wp", Shared("reference/case2383wp.omc"));
  RegisterSolvers("case2383wp_sim", Shared("sim/case2383wp-sim.omc"));
  // On the machines that have it: imported without its Mvar limits, as the reference solvers'
  // Newton solves a case.
  const std::string extra = "/work/extra-cases/case_ACTIVSg2000.m";
  if (std::filesystem::exists(extra))
    RegisterSolvers("case_ACTIVSg2000", [extra](std::string& why) {
      return bench::ImportedCase(extra, /*noVarLimits=*/true, why);
    });
  return true;
}();

BENCHMARK_CAPTURE(FactorAndBack, case2383wp, std::string("reference/case2383wp.omc"))
    ->Unit(benchmark::kMicrosecond);

}  // namespace
