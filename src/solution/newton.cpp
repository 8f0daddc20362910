// Newton power flow in rectangular coordinates with the optimal multiplier.
//
// Jacobian blocks (derivatives of the mismatches of solution.h with respect to e and f; rows are
// the first and second equation of bus i, columns d/de_k and d/df_k). Off the diagonal, k != i:
//     J11 = -(e_i G_ik + f_i B_ik)        J12 = e_i B_ik - f_i G_ik
//     J21 = J12                           J22 = -J11                  (reactive equation)
//     J21 = J22 = 0, except at the regulated bus k:  J21 = -2 e_k, J22 = -2 f_k   (voltage eq.)
// On the diagonal, with d = -sum_{k!=i} (G_ik e_k - B_ik f_k), c = -sum_{k!=i} (B_ik e_k + G_ik
// f_k):
//     J11 = -2 e_i G_ii + d               J12 = -2 f_i G_ii + c
//     J21 = 2 e_i B_ii - c                J22 = 2 f_i B_ii + d        (reactive equation)
//     J21 = -0.02 e_i, J22 = -0.02 f_i   (voltage equation for a remote bus: a small term that
//                                          keeps the pivot block regular)
// A slack bus has no blocks; a de-energised bus keeps the identity-like row J11 = J22 = -1.
//
// Optimal multiplier. The mismatch is quadratic in the voltages, so along the step x - mu dx
//     m(mu) = (1 - mu) a + mu^2 c,
// with a the mismatch at x (J dx = a) and c the quadratic term: for a power equation
// c_i = -(dE_i Re I_d + dF_i Im I_d) (first) and -(dF_i Re I_d - dE_i Im I_d) (second), where
// I_d = Y dx; for a voltage equation c_i = -(dE_k^2 + dF_k^2) at the regulated bus k. The sum of
// squares F(mu) = sum m_i(mu)^2 is stationary where
//     dF/dmu / 2 = g3 mu^3 + g2 mu^2 + g1 mu + g0 = 0,
//     g0 = -sum a^2,  g1 = sum a^2 + 2 sum a c,  g2 = -3 sum a c,  g3 = 2 sum c^2,
// solved in closed form by Solvecubic.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "cost/cost_model.h"
#include "solution/solution.h"
#include "solution/workspace.h"
#include "util/errors.h"
#include "util/format.h"

namespace ohmora::solution {

using model::BusRec;
using model::GenRec;
using model::PowerSystem;

namespace {

constexpr Extended Pi = std::numbers::pi_v<Extended>;

std::size_t U(int i) {
  return static_cast<std::size_t>(i);
}

// The angle of e + jf with the quadrant rules of util::ArcTan2, evaluated in double: the
// extended arctangent of every bus would cost as much as a Newton iteration of a large case,
// for digits that no display or equation uses. A dead bus (at the origin) keeps angle 0 rather
// than pointing up.
Extended BusAngle(Extended f, Extended e) {
  if (e == 0 && f == 0) return 0;
  const double x = static_cast<double>(e), y = static_cast<double>(f);
  if (x == 0) return y >= 0 ? Pi / 2 : -Pi / 2;
  Extended a = std::atan(y / x);
  if (x < 0) a += y >= 0 ? Pi : -Pi;
  return a;
}

// The regulated bus of a generator, its own bus when the record names none.
int RegulatedBus(const PowerSystem& system, const GenRec& g, int ownBus) {
  return g.RegBus >= 1 && g.RegBus <= system.BusCount() ? g.RegBus : ownBus;
}

TSolutionWorkspace& RequireSetUp(PowerSystem& system) {
  TSolutionWorkspace& ws = Workspace(system);
  if (ws.YStart.empty() || ws.BusCount != system.BusCount() || !ws.Ordered)
    throw TOhmoraError("The network solution of this case has not been set up", "Error");
  return ws;
}

// (P_i, Q_i) from the mirrored voltages.
inline void RowPower(const TSolutionWorkspace& ws, int i, double& p, double& q) {
  const std::int32_t* col = ws.YCol.data();
  const double* yg = ws.YGx.data();
  const double* yb = ws.YBx.data();
  const double* E = ws.E.data();
  const double* F = ws.F.data();
  double a = 0, b = 0;
  const std::int32_t end = ws.YStart[U(i) + 1];
  for (std::int32_t k = ws.YStart[U(i)]; k < end; ++k) {
    const std::int32_t c = col[k];
    const double g = yg[k], bb = yb[k];
    a += g * E[c] - bb * F[c];
    b += g * F[c] + bb * E[c];
  }
  const double e = E[i], f = F[i];
  p = e * a + f * b;
  q = f * a - e * b;
}

using util::FormatInt;
using util::FormatReal;

void ProgressLine(const PowerSystem& system, const TSolutionWorkspace& ws, Extended t,
                  const TSolverContext& ctx) {
  if (ctx.MessageLevel < 2) return;
  auto number = [&](int bus) {
    return bus >= 1 && bus <= system.BusCount() ? system.Bus(bus).Number : 0;
  };
  ctx.Messages().LogLine(FormatReal(t, 8, 3) + " Number: " + FormatInt(system.Iteration, 3) +
                         " Max P: " + FormatReal(ws.Summary.MaxP * 100, 8, 3) + " at bus " +
                         FormatInt(number(ws.Summary.MaxPBus), 5) +
                         " Max Q: " + FormatReal(ws.Summary.MaxQ * 100, 8, 3) + " at bus " +
                         FormatInt(number(ws.Summary.MaxQBus), 5));
}

void SaveMismatch(TSolutionWorkspace& ws) {
  ws.Saved = ws.Mismatch;
}

// "bus 152, 206" for the buses held at their limit.
std::string HeldBusList(const PowerSystem& system, const TSolutionWorkspace& ws) {
  std::vector<std::int32_t> buses;
  for (const std::int32_t b : ws.MarkedBuses)
    if (ws.LimitMarks[static_cast<std::size_t>(b)].Held) buses.push_back(b);
  std::sort(buses.begin(), buses.end());
  std::string text;
  for (const std::int32_t b : buses)
    text += (text.empty() ? "bus " : ", ") + std::to_string(system.Bus(b).Number);
  return text;
}

void SayIt(const std::string& text, const TSolverContext& ctx) {
  ctx.Messages().LogLine(text);
  Report(ctx.Messages(), text, " ", false, false, ctx.MessageLevel);
}

// Generators held at a limit because they switched between it and voltage control in turn.
void SaySwitchingInTurn(const PowerSystem& system, const TSolutionWorkspace& ws,
                        const TSolverContext& ctx) {
  const std::string held = HeldBusList(system, ws);
  if (held.empty()) return;
  SayIt("Generators switching between their Mvar limit and voltage control in turn at " + held +
            ": held at the limit for this solution",
        ctx);
}

void SayLimitsHeld(const PowerSystem& system, const TSolutionWorkspace& ws,
                   const TSolverContext& ctx) {
  std::string last;
  for (const std::int32_t b : ws.LastSwitched)
    last += (last.empty() ? "bus " : ", ") + std::to_string(system.Bus(b).Number);
  SayIt("Mvar limits still switching after " + std::to_string(MaxLimitPasses) + " passes" +
            (last.empty() ? std::string() : " (" + last + ")") +
            ": every limit held as it stands for one more solution",
        ctx);
}

}  // namespace

void ClassifyBuses(const PowerSystem& system, TSolutionWorkspace& ws) {
  for (int i = 1; i <= system.BusCount(); ++i) {
    const BusRec& bus = system.Bus(i);
    ws.Kind[U(i)] = bus.Type == 3 ? SlackBus : bus.Energised ? LiveBus : DeadBus;
    ws.Control[U(i)] = 0;
    if (ws.Kind[U(i)] != LiveBus || bus.Type != 2 || RegulatingGen(system, i) == 0) continue;
    ws.Control[U(i)] =
        static_cast<std::int32_t>(RegulatedBus(system, system.Gen(LastOnlineGen(system, i)), i));
  }
}

namespace {

TBusPair BusPowerFrom(const PowerSystem& system, const TSolutionWorkspace& ws, int i) {
  Extended a = 0, b = 0;
  for (std::int32_t k = ws.YStart[U(i)]; k < ws.YStart[U(i) + 1]; ++k) {
    const BusRec& other = system.Bus(ws.YCol[static_cast<std::size_t>(k)]);
    const Extended g = ws.YGx[static_cast<std::size_t>(k)];
    const Extended bb = ws.YBx[static_cast<std::size_t>(k)];
    a += g * other.Re - bb * other.Im;
    b += g * other.Im + bb * other.Re;
  }
  const BusRec& bus = system.Bus(i);
  return {static_cast<Single>(bus.Re * a + bus.Im * b),
          static_cast<Single>(bus.Im * a - bus.Re * b)};
}

}  // namespace

TBusPair BusPower(const PowerSystem& system, int i) {
  const TSolutionWorkspace* ws = FindWorkspace(system);
  if (!ws || ws->YStart.empty() || ws->BusCount != system.BusCount()) return {};
  return BusPowerFrom(system, *ws, i);
}

TBusPair NetworkPower(const PowerSystem& system, TSolutionWorkspace& ws, int i, bool reuse) {
  if (!reuse) return BusPowerFrom(system, ws, i);
  const std::uint64_t epoch = ws.Epoch();
  if (ws.PowerEpoch[U(i)] != epoch) {
    ws.Power[U(i)] = BusPowerFrom(system, ws, i);
    ws.PowerEpoch[U(i)] = epoch;
  }
  return ws.Power[U(i)];
}

namespace {

// The sweeps of one Newton iteration. They work on the voltage mirror and the bus
// classification; the public entries refresh both from the records first, the iteration keeps
// them current itself (only the voltage update moves voltages, and no generator changes state
// between two mismatch evaluations).

// Mismatches of the buses in [first, last]; records which of them hold a voltage on the way.
void MismatchSweep(PowerSystem& system, TSolutionWorkspace& ws, int firstBus, int lastBus,
                   const TSolverContext& ctx) {
  const model::TSimSettings& settings = *ctx.Settings;
  TSolutionSummary& sum = ws.Summary;
  // Compared as singles, the mismatches' own precision; the summary keeps them extended.
  Single maxP = -9999.0F, maxQ = -9999.0F;
  std::int32_t maxPBus = 0, maxQBus = 0;
  if (firstBus < 1) firstBus = 1;
  if (lastBus > system.BusCount()) lastBus = system.BusCount();
  const double* E = ws.E.data();
  const double* F = ws.F.data();
  const bool reuse = !ctx.FullWork;
  const std::uint64_t epoch = ws.Epoch();
  for (int i = firstBus; i <= lastBus; ++i) {
    TBusPair& m = ws.Mismatch[U(i)];
    ws.Control[U(i)] = 0;
    if (ws.Kind[U(i)] != LiveBus) {
      m = {};
    } else {
      // P_i and Q_i depend on the voltages and the matrix alone: while neither has moved (most
      // solutions of a step only see generation move), they are those of the last sweep.
      double p, q;
      if (reuse && ws.RowEpoch[U(i)] == epoch) {
        p = ws.RowP[U(i)];
        q = ws.RowQ[U(i)];
      } else {
        RowPower(ws, i, p, q);
        ws.RowP[U(i)] = p;
        ws.RowQ[U(i)] = q;
        ws.RowEpoch[U(i)] = epoch;
      }
      double first = -static_cast<double>(ws.PLoad[U(i)]) - p;
      double second = -static_cast<double>(ws.QLoad[U(i)]) - q;
      if (ws.GenBus[U(i)]) {
        const BusRec& bus = system.Bus(i);
        int lastOnline = 0;
        bool regulating = false;
        Single mw = 0, mvar = 0;
        for (std::int32_t gi : bus.Gens) {
          const GenRec& g = system.Gen(gi);
          if (!g.InService) continue;
          lastOnline = gi;
          mw += dispatch::MWOutput(g, settings);
          mvar += g.Q;
          regulating = regulating || IsRegulating(g);
        }
        if (lastOnline != 0) {
          first += mw;
          if (!regulating) {
            second += mvar;
          } else {
            // The voltage equation replaces the reactive one; the generators' Mvar follow
            // from the reactive requirement.
            const GenRec& last = system.Gen(lastOnline);
            const int k = RegulatedBus(system, last, i);
            const double vset = last.VoltageSetpoint;
            ws.Control[U(i)] = static_cast<std::int32_t>(k);
            ShareVars(system, i, static_cast<Single>(static_cast<double>(ws.QLoad[U(i)]) + q));
            second = vset * vset - (E[k] * E[k] + F[k] * F[k]);
          }
        }
      }
      m.First = static_cast<Single>(first);
      m.Second = static_cast<Single>(second);
    }
    // A mismatch that is not a number (a voltage or an admittance gone non-finite) is as far
    // from a solution as it gets; compared as it is, it would lose every comparison and pass for
    // converged.
    Single ap = std::fabs(m.First);
    Single aq = std::fabs(m.Second);
    if (std::isnan(ap)) ap = std::numeric_limits<Single>::infinity();
    if (std::isnan(aq)) aq = std::numeric_limits<Single>::infinity();
    if (ap >= maxP) {
      maxP = ap;
      maxPBus = static_cast<std::int32_t>(i);
    }
    if (aq >= maxQ) {
      maxQ = aq;
      maxQBus = static_cast<std::int32_t>(i);
    }
  }
  sum.MaxP = maxP;
  sum.MaxQ = maxQ;
  sum.MaxPBus = maxPBus;
  sum.MaxQBus = maxQBus;
  sum.Largest = maxQ >= maxP ? sum.MaxQ : sum.MaxP;
}

void JacobianSweep(PowerSystem& system, TSolutionWorkspace& ws) {
  ws.Factored = false;
  ws.FactorPoint.Valid = false;
  std::fill(ws.JBlk.begin(), ws.JBlk.end(), 0.0F);
  Single* blk = ws.JBlk.data();
  const std::int32_t* ycol = ws.YCol.data();
  const std::int32_t* yjac = ws.YJac.data();
  const Single* yg = ws.YG.data();
  const Single* yb = ws.YB.data();
  const double* E = ws.E.data();
  const double* F = ws.F.data();
  const int n = system.BusCount();
  for (int i = 1; i <= n; ++i) {
    const std::uint8_t kind = ws.Kind[U(i)];
    if (kind == SlackBus) continue;
    const std::int32_t yd = ws.YDiag[U(i)];
    Single* diag = blk + 4 * yjac[yd];
    if (kind == DeadBus) {
      diag[0] = -1.0F;
      diag[3] = -1.0F;
      continue;
    }
    const double ei = E[i], fi = F[i];
    const double gii = yg[yd], bii = yb[yd];
    const int k = ws.Control[U(i)];
    const bool reg = k != 0;
    double j11 = -2 * ei * gii, j12 = -2 * fi * gii, j21, j22;
    if (!reg) {
      j21 = 2 * ei * bii;
      j22 = 2 * fi * bii;
    } else {
      j21 = -0.02 * ei;
      j22 = -0.02 * fi;
    }
    double d = 0, c = 0;
    const std::int32_t end = ws.YStart[U(i) + 1];
    for (std::int32_t e = ws.YStart[U(i)]; e < end; ++e) {
      const std::int32_t col = ycol[e];
      const std::int32_t jb = yjac[e];
      if (col == i) {
        if (reg && k == i) {
          j21 = -2 * E[k];
          j22 = -2 * F[k];
        }
        continue;
      }
      const double g = yg[e], b = yb[e];
      const double ek = E[col], fk = F[col];
      d -= g * ek - b * fk;
      c -= b * ek + g * fk;
      if (jb < 0) continue;
      Single* o = blk + 4 * jb;
      const double o11 = -ei * g - fi * b;
      const double o12 = ei * b - fi * g;
      o[0] = static_cast<Single>(o11);
      o[1] = static_cast<Single>(o12);
      if (!reg) {
        o[2] = static_cast<Single>(o12);
        o[3] = static_cast<Single>(-o11);
      } else if (col == k) {
        o[2] = static_cast<Single>(-2 * E[k]);
        o[3] = static_cast<Single>(-2 * F[k]);
      }
    }
    j11 += d;
    j12 += c;
    if (!reg) {
      j21 -= c;
      j22 += d;
    }
    diag[0] = static_cast<Single>(j11);
    diag[1] = static_cast<Single>(j12);
    diag[2] = static_cast<Single>(j21);
    diag[3] = static_cast<Single>(j22);
  }
}

Extended MultiplierSweep(PowerSystem& system, TSolutionWorkspace& ws, const TSolverContext& ctx) {
  const std::int32_t* ycol = ws.YCol.data();
  const Single* yg = ws.YG.data();
  const Single* yb = ws.YB.data();
  const TBusPair* dx = ws.Mismatch.data();
  const int n = system.BusCount();
  for (int i = 1; i <= n; ++i) {
    TBusPair& quad = ws.Quad[U(i)];
    if (ws.Kind[U(i)] == SlackBus) {
      quad = {};
      continue;
    }
    // I_d = Y dx, the current of the correction alone.
    double re = 0, im = 0;
    const std::int32_t end = ws.YStart[U(i) + 1];
    for (std::int32_t k = ws.YStart[U(i)]; k < end; ++k) {
      const TBusPair& d = dx[ycol[k]];
      const double g = yg[k], b = yb[k];
      re += g * d.First - b * d.Second;
      im += g * d.Second + b * d.First;
    }
    const double de = dx[i].First, df = dx[i].Second;
    const double q1 = -(de * re + df * im);
    double q2 = -(df * re - de * im);
    if (const int k = ws.Control[U(i)]; k != 0) {
      const double dek = dx[k].First, dfk = dx[k].Second;
      q2 = -(dek * dek + dfk * dfk);
    }
    quad.First = static_cast<Single>(q1);
    quad.Second = static_cast<Single>(q2);
  }
  // Products of singles are exact in double; only the sums round.
  double saa = 0, sac = 0, scc = 0;
  for (int i = 1; i <= n; ++i) {
    const double a1 = ws.Saved[U(i)].First, a2 = ws.Saved[U(i)].Second;
    const double c1 = ws.Quad[U(i)].First, c2 = ws.Quad[U(i)].Second;
    saa += a1 * a1 + a2 * a2;
    sac += a1 * c1 + a2 * c2;
    scc += c1 * c1 + c2 * c2;
  }
  const Extended g0 = -static_cast<Extended>(saa);
  const Extended g1 = static_cast<Extended>(saa) + 2 * static_cast<Extended>(sac);
  const Extended g2 = -3 * static_cast<Extended>(sac), g3 = 2 * static_cast<Extended>(scc);
  if (std::fabs(g0) + std::fabs(g1) + std::fabs(g2) + std::fabs(g3) <= 1e-45L) {
    ctx.Messages().LogLine("Cubic co-efficients too small - Approximate");
    return 1.0L;
  }
  const Extended mu = Solvecubic(g0, g1, g2, g3, ctx);
  // A correction that is not finite has no step length: 0 stops the solution with the
  // multiplier failure and leaves the voltages where they are.
  return std::isfinite(mu) ? mu : 0.0L;
}

}  // namespace

void ComputeMismatch(PowerSystem& system, int firstBus, int lastBus, const TSolverContext& ctx) {
  TSolutionWorkspace& ws = Workspace(system);
  if (ws.YStart.empty() || ws.BusCount != system.BusCount())
    throw TOhmoraError("The admittance matrix of this case has not been built", "Error");
  LoadBusState(system, ws);
  MismatchSweep(system, ws, firstBus, lastBus, ctx);
}

void BuildJacobian(PowerSystem& system) {
  TSolutionWorkspace& ws = RequireSetUp(system);
  LoadBusState(system, ws);
  ClassifyBuses(system, ws);
  JacobianSweep(system, ws);
}

Extended Solvecubic(Extended g0, Extended g1, Extended g2, Extended g3, const TSolverContext& ctx) {
  if (g3 == 0) {
    Report(ctx.Messages(), "Solvecubic divide by zero - u set to 1.0", "", false, false,
           ctx.MessageLevel);
    return 1.0L;
  }
  const Extended a1 = g2 / g3, a2 = g1 / g3, a3 = g0 / g3;
  const Extended p = a2 - a1 * a1 / 3;
  const Extended q = a1 * a1 * a1 / 13.5L - a1 * a2 / 3 + a3;
  const Extended disc = (p / 3) * (p / 3) * (p / 3) + (q / 2) * (q / 2);
  if (disc >= 0) {
    // One real root (Cardano).
    auto cubeRoot = [](Extended x) -> Extended {
      if (x == 0) return 0;
      const Extended r = std::exp(std::log(std::fabs(x)) / 3);
      return x < 0 ? -r : r;
    };
    const Extended sq = std::sqrt(disc);
    const Extended s1 = cubeRoot(-q / 2 + sq), s2 = cubeRoot(-q / 2 - sq);
    return s1 + s2 - a1 / 3;
  }
  // Three real roots (trigonometric form).
  const Extended r = std::sqrt(std::fabs(p) * std::fabs(p) * std::fabs(p) / 27);
  // D < 0 means (q/2)^2 < |p|^3 / 27, so |c| < 1; at a double root D and r round apart and c
  // can land just outside, where the square root would be NaN. At c = -1 the angle is pi, which
  // atan(0 / -1) = -0 would miss.
  const Extended c = std::clamp((-q / 2) / r, -1.0L, 1.0L);
  const Extended s = std::sqrt(1 - c * c);
  Extended phi = c != 0 ? std::atan(s / c) : Pi / 2;
  if (phi < 0 || (s == 0 && c < 0)) phi += Pi;
  const Extended m = 2 * std::sqrt(std::fabs(p) / 3);
  Extended u = m * std::cos(phi / 3) - a1 / 3;
  Extended v = -m * std::cos((phi + Pi) / 3) - a1 / 3;
  Extended w = -m * std::cos((phi - Pi) / 3) - a1 / 3;
  if (v < u) std::swap(u, v);
  if (w < u) std::swap(u, w);
  if (w < v) std::swap(v, w);
  // u <= v <= w; v is a maximum of the sum of squares. Prefer the smaller step, unless it runs
  // backwards and the other lies in (0, 1.5).
  if (std::fabs(w) < std::fabs(u)) std::swap(u, w);
  if (u < 0 && 0 < w && w < 1.5L) std::swap(u, w);
  return u;
}

Extended OptimalMultiplier(PowerSystem& system, const TSolverContext& ctx) {
  TSolutionWorkspace& ws = RequireSetUp(system);
  ClassifyBuses(system, ws);
  return MultiplierSweep(system, ws, ctx);
}

void UpdateVoltages(PowerSystem& system, Extended mu) {
  // No step, no move (and no 0 x inf from a correction that is not finite).
  if (mu == 0) return;
  TSolutionWorkspace& ws = Workspace(system);
  for (int i = 1; i <= system.BusCount(); ++i) {
    BusRec& bus = system.Bus(i);
    if (bus.Type == 3 || !bus.Energised) continue;
    const TBusPair& d = ws.Mismatch[U(i)];
    bus.Re -= mu * d.First;
    bus.Im -= mu * d.Second;
    ws.ReSeen[U(i)] = bus.Re;
    ws.ImSeen[U(i)] = bus.Im;
    ws.E[U(i)] = static_cast<double>(bus.Re);
    ws.F[U(i)] = static_cast<double>(bus.Im);
  }
  ++ws.NetworkEpoch;
}

namespace {

void PolarOf(BusRec& bus) {
  bus.Voltage = std::sqrt(bus.Re * bus.Re + bus.Im * bus.Im);
  bus.Angle = BusAngle(bus.Im, bus.Re);
  bus.AngleCopy = static_cast<Single>(bus.Angle);
}

// PolarFromRect; with reuse, a bus whose e and f and whose polar values are still what the last
// conversion took and gave keeps them (the arctangent and the root cost more than the look).
void PolarSweep(PowerSystem& system, TSolutionWorkspace& ws, bool reuse) {
  // Through local pointers: the flag bytes stored could otherwise alias the vectors' pointers.
  std::uint8_t* kept = ws.PolarKept.data();
  Extended* re = ws.PolarRe.data();
  Extended* im = ws.PolarIm.data();
  Extended* v = ws.PolarV.data();
  Extended* angle = ws.PolarAngle.data();
  Single* copy = ws.PolarCopy.data();
  for (int i = 1; i <= system.BusCount(); ++i) {
    BusRec& bus = system.Bus(i);
    const auto k = U(i);
    if (reuse && kept[k] && SameBits(bus.Re, re[k]) && SameBits(bus.Im, im[k]) &&
        SameBits(bus.Voltage, v[k]) && SameBits(bus.Angle, angle[k]) &&
        SameBits(bus.AngleCopy, copy[k]))
      continue;
    PolarOf(bus);
    kept[k] = 1;
    re[k] = bus.Re;
    im[k] = bus.Im;
    v[k] = bus.Voltage;
    angle[k] = bus.Angle;
    copy[k] = bus.AngleCopy;
  }
}

}  // namespace

void PolarFromRect(PowerSystem& system) {
  for (int i = 1; i <= system.BusCount(); ++i) PolarOf(system.Bus(i));
}

int CheckErrors(PowerSystem& system, Extended mu, const TSolverContext& ctx) {
  int code = SolvedCode;
  if (system.Iteration >= MaxIterations) code = IterationLimitCode;
  if (std::fabs(mu) < MinMultiplier) code = SmallMultiplierCode;
  if (code != SolvedCode && ctx.MessageLevel >= 0) {
    const char* text = code == IterationLimitCode    ? "Exceeded maximum number of iterations"
                       : code == SmallMultiplierCode ? "Optimal multiplier too small"
                                                     : "Unknown error";
    Report(ctx.Messages(), std::string(text) + " (high solution)", " ", false, false,
           ctx.MessageLevel);
  }
  return code;
}

namespace {

// The buses that in-service branches join to `from`, by bus index.
std::vector<bool> IslandOf(const PowerSystem& system, int from) {
  std::vector<bool> island(static_cast<std::size_t>(system.BusCount()) + 1, false);
  std::vector<int> pending{from};
  island[U(from)] = true;
  while (!pending.empty()) {
    const int bus = pending.back();
    pending.pop_back();
    for (const model::TConnection& c : system.Bus(bus).Connections) {
      if (!c.Line->InService || c.OtherBus <= 0 || island[U(c.OtherBus)]) continue;
      island[U(c.OtherBus)] = true;
      pending.push_back(c.OtherBus);
    }
  }
  return island;
}

// The unit that takes over a slack bus left without one: the largest in service on a live bus
// of the slack's own island (a unit in another island has that island to hold); 0 when none.
int SlackSuccessor(const PowerSystem& system, int slackBus, const std::vector<bool>& island) {
  int best = 0;
  for (int g = 1; g <= system.GenCount(); ++g) {
    const GenRec& gen = system.Gen(g);
    if (!gen.InService || gen.BusIndex < 1 || gen.BusIndex > system.BusCount() ||
        gen.BusIndex == slackBus || !island[U(gen.BusIndex)] || !system.Bus(gen.BusIndex).Energised)
      continue;
    if (best == 0 || gen.PMax > system.Gen(best).PMax) best = g;
  }
  return best;
}

}  // namespace

bool HandOverSlack(PowerSystem& system, const TSolverContext& ctx) {
  // Every island holds its own slack, the system's and those of islands of their own alike.
  std::vector<int> slacks;
  for (int i = 1; i <= system.BusCount(); ++i)
    if (system.Bus(i).Type == 3 && LastOnlineGen(system, i) == 0) slacks.push_back(i);
  if (slacks.empty()) return true;
  bool supplied = true, changed = false;
  for (const int old : slacks) {
    const std::vector<bool> island = IslandOf(system, old);
    const int best = SlackSuccessor(system, old, island);
    const bool systemSlack = old == system.SlackBus;
    if (best == 0) {
      if (systemSlack) {
        supplied = false;
        continue;
      }
      // An island of its own with no unit left: nothing supplies its load, and it goes dark
      // rather than be fed from nowhere. It is no slack's island any more, so the topology
      // search does not light it again; it lives again once a line joins it to a live one.
      int count = 0;
      for (int i = 1; i <= system.BusCount(); ++i)
        if (island[U(i)]) {
          DeEnergize(system, i);
          ++count;
        }
      system.Bus(old).Type = system.Bus(old).Gens.empty() ? 0 : 2;
      changed = true;
      ctx.Messages().LogLine("Slack bus " + std::to_string(system.Bus(old).Number) +
                             " has no unit in service, nor has its island: the island's " +
                             std::to_string(count) + " buses are de-energised");
      continue;
    }
    const GenRec& unit = system.Gen(best);
    const int bus = unit.BusIndex;
    system.Bus(old).Type = 2;
    BusRec& slack = system.Bus(bus);
    slack.Type = 3;
    if (systemSlack) system.SlackBus = static_cast<std::int32_t>(bus);
    // The new slack holds its unit's set point at the angle it has now, so the network does not
    // jump.
    SetVoltage(slack, unit.VoltageSetpoint > 0 ? unit.VoltageSetpoint : slack.Voltage, slack.Angle);
    changed = true;
    ctx.Messages().LogLine("Slack bus " + std::to_string(system.Bus(old).Number) +
                           " has no unit in service: the slack passes to the generator at bus " +
                           std::to_string(slack.Number) + " (the largest in service)");
  }
  if (changed) {
    system.MarkSlackUnits();
    // A slack bus has no equations: the Jacobian's pattern and order change with it.
    BuildJacobianStructure(system);
    OrderJacobian(system);
  }
  return supplied;
}

int SolvePowerFlow(Extended t, PowerSystem& system, TSolverContext& ctx) {
  TSolutionWorkspace& ws = RequireSetUp(system);
  const TStartKind pending = ws.PendingStarts;
  if (pending == TStartKind::None) return SolvePowerFlowOnce(t, system, ctx);
  ws.PendingStarts = TStartKind::None;
  return SolveFromStarts(t, system, ctx, pending);
}

int SolvePowerFlowOnce(Extended t, PowerSystem& system, TSolverContext& ctx) {
  TSolutionWorkspace& ws = RequireSetUp(system);
  const int n = system.BusCount();
  ws.Summary.Largest = 0;
  system.Iteration = 0;
  system.ErrorCode = SolvedCode;
  if (!HandOverSlack(system, ctx)) {
    if (ctx.MessageLevel >= 0)
      Report(ctx.Messages(), "No generator is in service: nothing supplies the load", " ", false,
             false, ctx.MessageLevel);
    system.ErrorCode = NoGenerationCode;
    return system.ErrorCode;
  }
  Extended mu = 1;
  int outer = 0;
  const bool reuse = !ctx.FullWork;
  // The generator buses as the pass start found them (the sweeps then skip the others); every
  // bus when nothing is to be skipped.
  std::vector<std::int32_t> everyBus;
  if (!reuse) {
    everyBus.resize(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) everyBus[static_cast<std::size_t>(i) - 1] = i;
  }
  auto genBuses = [&]() -> std::span<const std::int32_t> {
    return reuse ? std::span<const std::int32_t>(ws.GenBuses) : everyBus;
  };
  // The Mvar-limit marks of this solution go with it, whichever way it ends.
  if (ws.LimitMarks.size() != U(n) + 1) ws.LimitMarks.assign(U(n) + 1, {});
  struct TClearMarks {
    TSolutionWorkspace& W;
    ~TClearMarks() {
      for (const std::int32_t b : W.MarkedBuses) W.LimitMarks[static_cast<std::size_t>(b)] = {};
      W.MarkedBuses.clear();
    }
  } clearMarks{ws};
  // Set once the limits have switched in more passes than allowed: they then stand as they are.
  bool limitsHeld = false;
  for (;;) {
    // Pass start.
    ComputeMismatch(system, 1, n, ctx);
    ProgressLine(system, ws, t, ctx);
    SaveMismatch(ws);
    // Newton iterations.
    while (ws.Summary.Largest > ConvergenceTolerance) {
      ++system.Iteration;
      JacobianSweep(system, ws);
      FactorAndForward(system);
      BackSubstitute(system);
      mu = MultiplierSweep(system, ws, ctx);
      UpdateVoltages(system, mu);
      MismatchSweep(system, ws, 1, n, ctx);
      SaveMismatch(ws);
      ProgressLine(system, ws, t, ctx);
      const int code = CheckErrors(system, mu, ctx);
      if (code != SolvedCode) {
        system.ErrorCode = static_cast<std::int16_t>(code);
        PolarSweep(system, ws, reuse);
        ComputeMismatch(system, 1, n, ctx);
        GenOutputsOver(system, ws, genBuses(), TGenOutputMode::Final, ctx, reuse);
        return code;
      }
    }
    // Converged pass: limits, outputs, transformer controls.
    PolarSweep(system, ws, reuse);
    const bool changed = !limitsHeld && CheckVarLimitsOver(system, ws, genBuses(),
                                                           ws.Summary.Largest, ctx, reuse, true);
    GenOutputsOver(system, ws, genBuses(), TGenOutputMode::Final, ctx, reuse);
    bool tapsMoved = false;
    if (ctx.TransformerControl && ctx.TransformerControlPass)
      tapsMoved = ctx.TransformerControlPass(t, ctx.Timed, system, ctx);
    if (changed) {
      ++outer;
      ws.Summary.Largest = ForcedLargest;
    }
    if (changed && outer <= MaxLimitPasses) continue;
    if (changed) {
      // A switch after the last pass allowed has not been solved for: the limits stand as they
      // are now, and the network is solved once more with them.
      limitsHeld = true;
      SayLimitsHeld(system, ws, ctx);
      continue;
    }
    if (tapsMoved) continue;
    break;
  }
  SaySwitchingInTurn(system, ws, ctx);
  GenOutputsOver(system, ws, genBuses(), TGenOutputMode::Final, ctx, reuse);
  if (ctx.RearmMoves) ctx.RearmMoves(system);
  // Every branch of the list is in the store; walked there, the loads do not wait on each
  // other as they do along the list's links.
  for (const std::unique_ptr<model::TTRLine>& b : system.BranchStore)
    if (b->Changed) b->Changed = false;
  return system.ErrorCode;
}

int SolveCommand(Extended t, PowerSystem* system, TSolverContext& ctx) {
  if (system == nullptr || system->CaseState == 0) {
    Report(ctx.Messages(), "You must first open a power flow file", "Power Flow Error", true, false,
           0);
    if (system) system->ErrorCode = NoCaseCode;
    return NoCaseCode;
  }
  const bool first = system->CaseState == 1;
  if (first) {
    for (int i = 1; i <= system->BusCount(); ++i) DetermineCnstLoad(system->Bus(i));
    if (ctx.ApplyScheduledChanges) ctx.ApplyScheduledChanges(t, *system);
    ctx.Timed = false;
    if (TSolutionWorkspace* ws = FindWorkspace(*system)) ws->PendingStarts = TStartKind::CaseOpened;
  }
  const int code = SolvePowerFlow(t, *system, ctx);
  if (first) system->CaseState = 2;
  return code;
}

void OpenCaseSolverSetup(PowerSystem& system, TSolverContext& ctx) {
  if (system.BusCount() > MXJacBus)
    throw TOhmoraError("This case cannot be solved: it has " + std::to_string(system.BusCount()) +
                           " buses, more than the " + std::to_string(MXJacBus) +
                           " the network solution handles.",
                       "Power Flow Error");
  BuildYbus(system);
  for (int g = 1; g <= system.GenCount(); ++g) {
    GenRec& gen = system.Gen(g);
    gen.PActual = dispatch::MWOutput(gen, *ctx.Settings);
  }
  BuildJacobianStructure(system);
  OrderJacobian(system);
  for (int i = 1; i <= system.BusCount(); ++i) {
    BusRec& bus = system.Bus(i);
    if (bus.Type != 3) continue;
    const int g = LastOnlineGen(system, i);
    SetVoltage(bus, g != 0 ? static_cast<Extended>(system.Gen(g).VoltageSetpoint) : 0.0L,
               bus.Angle);
  }
}

const TSolutionSummary& Summary(const PowerSystem& system) {
  static const TSolutionSummary none{};
  const TSolutionWorkspace* ws = FindWorkspace(system);
  return ws ? ws->Summary : none;
}

std::span<const TBusPair> Mismatch(const PowerSystem& system) {
  const TSolutionWorkspace* ws = FindWorkspace(system);
  if (!ws) return {};
  return ws->Mismatch;
}

}  // namespace ohmora::solution
