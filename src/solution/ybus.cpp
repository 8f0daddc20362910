// Admittance matrix, branch switching and parameter changes, branch flows and topology.
//
// Branch model: the series admittance y = 1 / (R + jX) = g + jb with l = R^2 + X^2, g = R / l,
// b = -X / l, half the line charging B at each end, and an ideal transformer of complex ratio
// a e^{j theta} at the from bus, between the bus and the branch's whole pi section:
//     Y(from, from) += (y + jB/2) / a^2      Y(to, to) += y + jB/2
//     Y(from, to)   += -y e^{+j theta} / a   Y(to, from) += -y e^{-j theta} / a
// Written out with c = cos theta, s = sin theta:
//     Y(from, to) = -(R c + X s) / (l a) - j (R s - X c) / (l a)
//     Y(to, from) = -(R c - X s) / (l a) + j (R s + X c) / (l a)
// The from-end half of the charging sits on the branch side of the transformer, so it is seen
// through the ratio like the series admittance. That is the model of the field's reference
// solvers and of the published solutions of the public test networks; with the charging on the
// bus side (jB/2 added untransformed) a charged off-nominal transformer acts as a false shunt of
// (B/2)(1 - 1/a^2) at its from bus, which moved the 2383-bus winter case by 5e-5 pu and would
// move networks with heavily charged transformers by far more.
//
// Each matrix value is recomputed from the bus's shunts and its in-service branches whenever
// something at the bus changes, always summed in the same order (the branch list's) in extended
// precision and rounded once. Switching a branch out and back therefore restores every value
// bit for bit, and an open branch leaves exactly zero behind, where adding and subtracting its
// stamp in single precision would leave rounding residue that accumulates over a long run.
//
// Every branch gets its pair of positions when the matrix is built, in service or not (an open
// branch contributes zero), so a branch open at case open can later be closed and the pattern,
// and with it the Jacobian ordering, still never changes.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "cost/cost_model.h"
#include "model/load_model.h"
#include "solution/solution.h"
#include "solution/workspace.h"
#include "util/errors.h"

namespace ohmora::solution {

using model::BusRec;
using model::PowerSystem;
using model::TTRLine;

namespace {

bool ValidBranch(const PowerSystem& system, const TTRLine& b) {
  return b.FromBus >= 1 && b.FromBus <= system.BusCount() && b.ToBus >= 1 &&
         b.ToBus <= system.BusCount() && b.FromBus != b.ToBus;
}

// Whether the workspace's branch ends at the branch's from bus include it.
bool KnownBranch(const TSolutionWorkspace& ws, const TTRLine& b) {
  if (b.FromBus < 1 || b.FromBus > ws.BusCount) return false;
  for (std::int32_t k = ws.EndStart[b.FromBus]; k < ws.EndStart[b.FromBus + 1]; ++k)
    if (ws.Ends[static_cast<std::size_t>(k)].Line == &b) return true;
  return false;
}

// Rebuilds the branch ends of every bus from the branch list, for the present pattern. Only
// branches whose positions exist take part.
void BuildEnds(PowerSystem& system, TSolutionWorkspace& ws) {
  const int n = ws.BusCount;
  ws.EndStart.assign(static_cast<std::size_t>(n) + 2, 0);
  std::vector<std::int32_t> count(static_cast<std::size_t>(n) + 2, 0);
  for (TTRLine* b = system.BranchHead; b; b = b->Next) {
    if (!ValidBranch(system, *b) || FindY(ws, b->FromBus, b->ToBus) < 0) continue;
    ++count[static_cast<std::size_t>(b->FromBus)];
    ++count[static_cast<std::size_t>(b->ToBus)];
  }
  for (int i = 1; i <= n; ++i)
    ws.EndStart[static_cast<std::size_t>(i) + 1] =
        ws.EndStart[static_cast<std::size_t>(i)] + count[static_cast<std::size_t>(i)];
  ws.Ends.assign(static_cast<std::size_t>(ws.EndStart[static_cast<std::size_t>(n) + 1]), {});
  std::vector<std::int32_t> fill(ws.EndStart.begin(), ws.EndStart.end());
  for (TTRLine* b = system.BranchHead; b; b = b->Next) {
    if (!ValidBranch(system, *b)) continue;
    const std::int32_t ft = FindY(ws, b->FromBus, b->ToBus);
    if (ft < 0) continue;
    ws.Ends[static_cast<std::size_t>(fill[static_cast<std::size_t>(b->FromBus)]++)] = {b, ft, true};
    ws.Ends[static_cast<std::size_t>(fill[static_cast<std::size_t>(b->ToBus)]++)] = {
        b, ws.YMate[static_cast<std::size_t>(ft)], false};
  }
}

// The workspace when the matrix has been built for this bus table; before that, operations only
// change the records, and the matrix built later reflects them.
TSolutionWorkspace* BuiltWorkspace(PowerSystem& system) {
  if (!FindWorkspace(system)) return nullptr;
  TSolutionWorkspace& ws = Workspace(system);
  if (ws.YStart.empty() || ws.BusCount != system.BusCount()) return nullptr;
  return &ws;
}

// Re-stamps both rows of a branch; an unknown branch whose positions exist (one added to the
// list after the matrix was built, beside an existing circuit) first joins the branch ends.
void RestampBranchRows(PowerSystem& system, TSolutionWorkspace& ws, TTRLine& b) {
  if (!KnownBranch(ws, b)) BuildEnds(system, ws);
  RestampRow(system, ws, b.FromBus);
  RestampRow(system, ws, b.ToBus);
}

Extended Hypot(Extended a, Extended b) {
  return std::sqrt(a * a + b * b);
}

}  // namespace

std::int32_t FindY(const TSolutionWorkspace& ws, int rowBus, int colBus) {
  if (rowBus < 1 || rowBus > ws.BusCount) return -1;
  const auto first = ws.YCol.begin() + ws.YStart[static_cast<std::size_t>(rowBus)];
  const auto last = ws.YCol.begin() + ws.YStart[static_cast<std::size_t>(rowBus) + 1];
  const auto it = std::lower_bound(first, last, colBus);
  if (it == last || *it != colBus) return -1;
  return static_cast<std::int32_t>(it - ws.YCol.begin());
}

namespace {

// One branch's contributions before any rounding; the matrix sums them and rounds once.
struct TBranchStampX {
  Extended GFromFrom, BFromFrom, GToTo, BToTo, GFromTo, BFromTo, GToFrom, BToFrom;
};

TBranchStampX BranchStampX(const TTRLine& br) {
  const Extended r = br.R, x = br.X;
  const Extended a = br.TapRatio != 0 ? static_cast<Extended>(br.TapRatio) : 1.0L;
  const Extended theta = static_cast<Extended>(br.PhaseShift) * std::numbers::pi_v<Extended> / 180;
  const Extended c = std::cos(theta), s = std::sin(theta);
  const Extended l = r * r + x * x;
  const Extended g = r / l, b = -x / l;
  const Extended half = static_cast<Extended>(br.B) / 2;
  return {g / (a * a),
          (b + half) / (a * a),
          g,
          b + half,
          -(r * c + x * s) / (l * a),
          -(r * s - x * c) / (l * a),
          -(r * c - x * s) / (l * a),
          (r * s + x * c) / (l * a)};
}

}  // namespace

TBranchStamp BranchStamp(const TTRLine& br, bool reuse) {
  TTRLine::TStampMemo& memo = br.StampMemo;
  TBranchStamp st;
  if (reuse && memo.Kept && SameBits(memo.R, br.R) && SameBits(memo.X, br.X) &&
      SameBits(memo.B, br.B) && SameBits(memo.TapRatio, br.TapRatio) &&
      SameBits(memo.PhaseShift, br.PhaseShift)) {
    const Single* v = memo.Values;
    return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
  }
  const TBranchStampX x = BranchStampX(br);
  st.GFromFrom = static_cast<Single>(x.GFromFrom);
  st.BFromFrom = static_cast<Single>(x.BFromFrom);
  st.GToTo = static_cast<Single>(x.GToTo);
  st.BToTo = static_cast<Single>(x.BToTo);
  st.GFromTo = static_cast<Single>(x.GFromTo);
  st.BFromTo = static_cast<Single>(x.BFromTo);
  st.GToFrom = static_cast<Single>(x.GToFrom);
  st.BToFrom = static_cast<Single>(x.BToFrom);
  memo = {true,
          br.R,
          br.X,
          br.B,
          br.TapRatio,
          br.PhaseShift,
          {st.GFromFrom, st.BFromFrom, st.GToTo, st.BToTo, st.GFromTo, st.BFromTo, st.GToFrom,
           st.BToFrom}};
  return st;
}

void RestampRow(PowerSystem& system, TSolutionWorkspace& ws, int i) {
  ++ws.YVersion;
  const BusRec& bus = system.Bus(i);
  const std::int32_t start = ws.YStart[static_cast<std::size_t>(i)];
  const std::int32_t end = ws.YStart[static_cast<std::size_t>(i) + 1];
  const std::size_t len = static_cast<std::size_t>(end - start);
  if (ws.RowAccG.size() < len) {
    ws.RowAccG.resize(len);
    ws.RowAccB.resize(len);
  }
  std::fill_n(ws.RowAccG.begin(), len, 0.0L);
  std::fill_n(ws.RowAccB.begin(), len, 0.0L);
  const std::size_t d = static_cast<std::size_t>(ws.YDiag[static_cast<std::size_t>(i)] - start);
  ws.RowAccG[d] = bus.ShuntG;
  ws.RowAccB[d] = bus.CapacitorOn ? bus.CapacitorB : 0.0F;
  for (std::int32_t k = ws.EndStart[static_cast<std::size_t>(i)];
       k < ws.EndStart[static_cast<std::size_t>(i) + 1]; ++k) {
    const TBranchEnd& e = ws.Ends[static_cast<std::size_t>(k)];
    if (!e.Line->InService) continue;
    const TBranchStampX st = BranchStampX(*e.Line);
    const std::size_t o = static_cast<std::size_t>(e.OffDiag - start);
    if (e.AtFrom) {
      ws.RowAccG[d] += st.GFromFrom;
      ws.RowAccB[d] += st.BFromFrom;
      ws.RowAccG[o] += st.GFromTo;
      ws.RowAccB[o] += st.BFromTo;
    } else {
      ws.RowAccG[d] += st.GToTo;
      ws.RowAccB[d] += st.BToTo;
      ws.RowAccG[o] += st.GToFrom;
      ws.RowAccB[o] += st.BToFrom;
    }
  }
  for (std::size_t k = 0; k < len; ++k) {
    ws.YG[static_cast<std::size_t>(start) + k] = static_cast<Single>(ws.RowAccG[k]);
    ws.YB[static_cast<std::size_t>(start) + k] = static_cast<Single>(ws.RowAccB[k]);
    ws.YGx[static_cast<std::size_t>(start) + k] = static_cast<double>(ws.RowAccG[k]);
    ws.YBx[static_cast<std::size_t>(start) + k] = static_cast<double>(ws.RowAccB[k]);
  }
}

void BuildYbus(PowerSystem& system) {
  TSolutionWorkspace& ws = Workspace(system);
  const int n = system.BusCount();
  ws.BusCount = n;
  ws.SizeBusVectors(n);
  ws.Ordered = false;
  ws.Factored = false;

  // Pattern: the diagonal of every bus and a pair per pair of buses joined by any branch.
  std::vector<std::vector<std::int32_t>> cols(static_cast<std::size_t>(n) + 1);
  for (int i = 1; i <= n; ++i) cols[static_cast<std::size_t>(i)].push_back(i);
  for (TTRLine* b = system.BranchHead; b; b = b->Next) {
    if (!ValidBranch(system, *b)) continue;
    cols[static_cast<std::size_t>(b->FromBus)].push_back(b->ToBus);
    cols[static_cast<std::size_t>(b->ToBus)].push_back(b->FromBus);
  }
  ws.YStart.assign(static_cast<std::size_t>(n) + 2, 0);
  ws.YDiag.assign(static_cast<std::size_t>(n) + 1, -1);
  ws.YCol.clear();
  for (int i = 1; i <= n; ++i) {
    auto& c = cols[static_cast<std::size_t>(i)];
    std::sort(c.begin(), c.end());
    c.erase(std::unique(c.begin(), c.end()), c.end());
    ws.YStart[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(ws.YCol.size());
    for (std::int32_t col : c) {
      if (col == i)
        ws.YDiag[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(ws.YCol.size());
      ws.YCol.push_back(col);
    }
  }
  ws.YStart[static_cast<std::size_t>(n) + 1] = static_cast<std::int32_t>(ws.YCol.size());
  ws.YStart[0] = 0;
  const std::size_t nnz = ws.YCol.size();
  ws.YG.assign(nnz, 0);
  ws.YB.assign(nnz, 0);
  ws.YGx.assign(nnz, 0);
  ws.YBx.assign(nnz, 0);
  ws.YJac.assign(nnz, -1);
  ws.YMate.assign(nnz, -1);
  for (int i = 1; i <= n; ++i)
    for (std::int32_t k = ws.YStart[static_cast<std::size_t>(i)];
         k < ws.YStart[static_cast<std::size_t>(i) + 1]; ++k) {
      const std::int32_t col = ws.YCol[static_cast<std::size_t>(k)];
      if (col != i) ws.YMate[static_cast<std::size_t>(k)] = FindY(ws, col, i);
    }
  BuildEnds(system, ws);
  for (int i = 1; i <= n; ++i) RestampRow(system, ws, i);
}

bool YbusValue(const PowerSystem& system, int rowBus, int colBus, Single& g, Single& b) {
  const TSolutionWorkspace* ws = FindWorkspace(system);
  if (!ws || ws->YStart.empty()) return false;
  const std::int32_t k = FindY(*ws, rowBus, colBus);
  if (k < 0) return false;
  g = ws->YG[static_cast<std::size_t>(k)];
  b = ws->YB[static_cast<std::size_t>(k)];
  return true;
}

namespace {

void ChangeLineStatusImpl(PowerSystem& system, TTRLine& branch, bool inService,
                          const TSolverContext* ctx) {
  if (branch.InService == inService) return;
  branch.Changed = true;
  TSolutionWorkspace* ws = BuiltWorkspace(system);
  if (ws && (!ValidBranch(system, branch) || FindY(*ws, branch.ToBus, branch.FromBus) < 0)) {
    const std::string text = "In ChangeLineStatus - Connection not in Ybus";
    if (ctx) Report(ctx->Messages(), text, "Error", true, true, ctx->MessageLevel);
    throw TFatalError(text, "Error");
  }
  branch.InService = inService;
  if (ws) RestampBranchRows(system, *ws, branch);
  if (!inService || !ValidBranch(system, branch)) return;
  // A branch closed onto a dead bus brings it up at the live end's voltage, so the next
  // solution starts near the answer instead of from zero.
  const int from = branch.FromBus, to = branch.ToBus;
  auto bringUp = [&](int dead, int live) {
    if (system.Bus(dead).Energised || !system.Bus(live).Energised) return;
    const BusRec& l = system.Bus(live);
    if (ctx)
      Energize(system, dead, l.Voltage, l.Angle, *ctx);
    else
      Energize(system, dead, l.Voltage, l.Angle);
  };
  bringUp(from, to);
  bringUp(to, from);
  for (int bus : {from, to})
    if (system.Bus(bus).Voltage < 0.001L) SetVoltage(system.Bus(bus), 1.0L, 0.0L);
}

}  // namespace

void ChangeLineStatus(PowerSystem& system, TTRLine& branch, bool inService) {
  ChangeLineStatusImpl(system, branch, inService, nullptr);
}

void ChangeLineStatus(PowerSystem& system, TTRLine& branch, bool inService,
                      const TSolverContext& ctx) {
  ChangeLineStatusImpl(system, branch, inService, &ctx);
}

void SetBranchParameters(PowerSystem& system, TTRLine& branch, Single tap, Single phaseDeg,
                         Single r, Single x, Single b) {
  branch.TapRatio = tap;
  branch.PhaseShift = phaseDeg;
  branch.R = r;
  branch.X = x;
  branch.B = b;
  TSolutionWorkspace* ws = BuiltWorkspace(system);
  if (ws && ValidBranch(system, branch) && FindY(*ws, branch.FromBus, branch.ToBus) >= 0)
    RestampBranchRows(system, *ws, branch);
}

void SetCapStatus(PowerSystem& system, int busIndex, bool closed) {
  BusRec& bus = system.Bus(busIndex);
  if (bus.CapacitorOn == closed) return;
  bus.CapacitorOn = closed;
  if (TSolutionWorkspace* ws = BuiltWorkspace(system)) RestampRow(system, *ws, busIndex);
}

void SetBusShunt(PowerSystem& system, int busIndex, Single g, Single b) {
  BusRec& bus = system.Bus(busIndex);
  bus.ShuntG = g;
  bus.CapacitorB = b;
  if (TSolutionWorkspace* ws = BuiltWorkspace(system)) RestampRow(system, *ws, busIndex);
}

bool BusHasShunt(const BusRec& bus) {
  return std::fabs(bus.CapacitorB) > 0.0001F || std::fabs(bus.ShuntG) > 0.0001F;
}

// --- Branch flows
// ---------------------------------------------------------------------------------

namespace {

TBranchFlow FlowAtEnd(const PowerSystem& system, const TTRLine& br, int endBus, bool reuse) {
  if (!br.InService || br.Changed || !ValidBranch(system, br)) return {};
  if (endBus != br.FromBus && endBus != br.ToBus) return {};
  const bool atFrom = endBus == br.FromBus;
  const TBranchStamp st = BranchStamp(br, reuse);
  const Extended gee = atFrom ? st.GFromFrom : st.GToTo;
  const Extended bee = atFrom ? st.BFromFrom : st.BToTo;
  const Extended geo = atFrom ? st.GFromTo : st.GToFrom;
  const Extended beo = atFrom ? st.BFromTo : st.BToFrom;
  const BusRec& e = system.Bus(endBus);
  const BusRec& o = system.Bus(atFrom ? br.ToBus : br.FromBus);
  // I = Y(end,end) V_end + Y(end,other) V_other;  S = V_end conj(I).
  const Extended re = gee * e.Re - bee * e.Im + geo * o.Re - beo * o.Im;
  const Extended im = gee * e.Im + bee * e.Re + geo * o.Im + beo * o.Re;
  return {static_cast<Single>(e.Re * re + e.Im * im), static_cast<Single>(e.Im * re - e.Re * im)};
}

Single MVAAtEnd(const PowerSystem& system, const TTRLine& br, int endBus, bool reuse) {
  const TBranchFlow f = FlowAtEnd(system, br, endBus, reuse);
  return static_cast<Single>(Hypot(f.P, f.Q));
}

Single LoadingPercent(const PowerSystem& system, const TTRLine& br, int endBus, bool reuse) {
  if (!(br.Rating1 > 0)) return 0;
  return MVAAtEnd(system, br, endBus, reuse) / br.Rating1 * 100.0F;
}

// Whether the branch is certainly loaded below 99 % of its rating at its from end, judged from
// its flow in double precision. Its terms are at most
//     M = (|e1| + |f1|) ((|G11| + |B11|)(|e1| + |f1|) + (|G12| + |B12|)(|e2| + |f2|)),
// so the double flow lies within some 10 roundings of M, 2e-15 M, of the extended one, and that
// within 6e-8 of itself of the singles the loading is computed from. With |S| + 1e-13 M below
// 99 % of the rating the loading is below 100 % either way, and the heat would be reset all the
// same. False when unsure (near or over the rating, not a number) and for a branch without a
// rating, which never heats.
bool CertainlyBelowRating(const PowerSystem& system, const TTRLine& br) {
  if (!br.InService || br.Changed || !ValidBranch(system, br) || !(br.Rating1 > 0)) return false;
  const TBranchStamp st = BranchStamp(br, true);
  const BusRec& e = system.Bus(br.FromBus);
  const BusRec& o = system.Bus(br.ToBus);
  const double e1 = static_cast<double>(e.Re), f1 = static_cast<double>(e.Im);
  const double e2 = static_cast<double>(o.Re), f2 = static_cast<double>(o.Im);
  const double re = st.GFromFrom * e1 - st.BFromFrom * f1 + st.GFromTo * e2 - st.BFromTo * f2;
  const double im = st.GFromFrom * f1 + st.BFromFrom * e1 + st.GFromTo * f2 + st.BFromTo * e2;
  const double p = e1 * re + f1 * im, q = f1 * re - e1 * im;
  const double v1 = std::fabs(e1) + std::fabs(f1), v2 = std::fabs(e2) + std::fabs(f2);
  const double m = v1 * ((std::fabs(st.GFromFrom) + std::fabs(st.BFromFrom)) * v1 +
                         (std::fabs(st.GFromTo) + std::fabs(st.BFromTo)) * v2);
  return std::sqrt(p * p + q * q) + 1e-13 * m < 0.99 * static_cast<double>(br.Rating1);
}

}  // namespace

TBranchFlow BranchFlow(const PowerSystem& system, const TTRLine& br, int endBus) {
  return FlowAtEnd(system, br, endBus, true);
}

Single BranchMVA(const PowerSystem& system, const TTRLine& br, int endBus) {
  return MVAAtEnd(system, br, endBus, true);
}

Single BranchCurrent(const PowerSystem& system, const TTRLine& br, int endBus) {
  if (endBus < 1 || endBus > system.BusCount()) return 0;
  const Extended v = system.Bus(endBus).Voltage;
  if (v == 0) return 0;
  return static_cast<Single>(BranchMVA(system, br, endBus) / v);
}

Single BranchLoadingPercent(const PowerSystem& system, const TTRLine& br, int endBus) {
  return LoadingPercent(system, br, endBus, true);
}

Single BranchOverloadPercent(const PowerSystem& system, const TTRLine& br, bool reuse) {
  // Most lines are well inside their rating: the cheap bound settles those.
  if (reuse && CertainlyBelowRating(system, br)) return 0;
  return LoadingPercent(system, br, br.FromBus, reuse);
}

bool AccumulateOverload(const PowerSystem& system, TTRLine& br, Single dt, bool reuse) {
  const Single loading = BranchOverloadPercent(system, br, reuse) / 100.0F;
  if (loading > 1.0F)
    br.HeatAccum += dt * (loading - 1.0F);
  else
    br.HeatAccum = 0.0F;
  return br.HeatAccum > 600.0F;
}

// --- Topology
// -------------------------------------------------------------------------------------

namespace {

void EnergizeFromSlackImpl(PowerSystem& system, bool deEnergise, const TSolverContext* ctx) {
  const std::vector<bool> reached = system.ReachableFromSlack();
  for (int i = 1; i <= system.BusCount(); ++i) {
    BusRec& bus = system.Bus(i);
    if (reached[static_cast<std::size_t>(i)]) {
      if (!bus.Energised) {
        bus.Energised = 1;
        model::UpdateLoad(system, i);
      }
    } else if (deEnergise) {
      DeEnergize(system, i);
    }
  }
  const Extended angle = SlackAngle(system);
  for (int i = 1; i <= system.BusCount(); ++i) {
    const BusRec& bus = system.Bus(i);
    if (bus.Energised && bus.Re == 0 && bus.Im == 0) {
      if (ctx)
        Energize(system, i, 1.0L, angle, *ctx);
      else
        Energize(system, i, 1.0L, angle);
    }
  }
}

}  // namespace

void EnergizeFromSlack(PowerSystem& system, bool deEnergise) {
  EnergizeFromSlackImpl(system, deEnergise, nullptr);
}

void EnergizeFromSlack(PowerSystem& system, bool deEnergise, const TSolverContext& ctx) {
  EnergizeFromSlackImpl(system, deEnergise, &ctx);
}

}  // namespace ohmora::solution
