#include "solution/sensitivity.h"

#include <cstring>
#include <vector>

#include "solution/workspace.h"
#include "util/errors.h"

namespace ohmora::solution {

TFlowGradient BranchFlowGradient(const model::PowerSystem& system, const model::TTRLine& branch,
                                 int endBus) {
  TFlowGradient gradient;
  const bool atFrom = endBus == branch.FromBus;
  gradient.End = endBus;
  gradient.Other = atFrom ? branch.ToBus : branch.FromBus;
  if (!branch.InService || branch.Changed) return gradient;
  if (!atFrom && endBus != branch.ToBus) return gradient;
  const auto valid = [&](int bus) { return bus >= 1 && bus <= system.BusCount(); };
  if (!valid(gradient.End) || !valid(gradient.Other)) return gradient;

  const TBranchStamp stamp = BranchStamp(branch);
  const double gii = atFrom ? stamp.GFromFrom : stamp.GToTo;
  const double bii = atFrom ? stamp.BFromFrom : stamp.BToTo;
  const double gij = atFrom ? stamp.GFromTo : stamp.GToFrom;
  const double bij = atFrom ? stamp.BFromTo : stamp.BToFrom;
  const model::BusRec& i = system.Bus(gradient.End);
  const model::BusRec& j = system.Bus(gradient.Other);
  const double ei = static_cast<double>(i.Re), fi = static_cast<double>(i.Im);
  const double ej = static_cast<double>(j.Re), fj = static_cast<double>(j.Im);
  const double reI = gii * ei - bii * fi + gij * ej - bij * fj;
  const double imI = gii * fi + bii * ei + gij * fj + bij * ej;
  gradient.DEEnd = reI + ei * gii + fi * bii;
  gradient.DFEnd = imI - ei * bii + fi * gii;
  gradient.DEOther = ei * gij + fi * bij;
  gradient.DFOther = fi * gij - ei * bij;
  return gradient;
}

namespace {

template <class Pair>
double FlowChangeOf(const TFlowGradient& g, std::span<const Pair> dx) {
  if (g.End <= 0 || g.Other <= 0) return 0;
  const auto end = static_cast<std::size_t>(g.End);
  const auto other = static_cast<std::size_t>(g.Other);
  if (end >= dx.size() || other >= dx.size()) return 0;
  return g.DEEnd * static_cast<double>(dx[end].First) +
         g.DFEnd * static_cast<double>(dx[end].Second) +
         g.DEOther * static_cast<double>(dx[other].First) +
         g.DFOther * static_cast<double>(dx[other].Second);
}

}  // namespace

double FlowChange(const TFlowGradient& gradient, std::span<const TBusPair> dx) {
  return FlowChangeOf(gradient, dx);
}

double FlowChange(const TFlowGradient& gradient, std::span<const TBusPairD> dx) {
  return FlowChangeOf(gradient, dx);
}

void AddFlowGradient(const TFlowGradient& gradient, double scale, std::span<TBusPairD> w) {
  if (gradient.End <= 0 || gradient.Other <= 0) return;
  TBusPairD& end = w[static_cast<std::size_t>(gradient.End)];
  TBusPairD& other = w[static_cast<std::size_t>(gradient.Other)];
  end.First += scale * gradient.DEEnd;
  end.Second += scale * gradient.DFEnd;
  other.First += scale * gradient.DEOther;
  other.Second += scale * gradient.DFOther;
}

// The factorisation leaves J = (I + L) U, U holding the factored diagonal blocks D_p and the
// blocks right of them, in elimination order. Then J^T = U^T (I + L)^T, and J^T y = w is
//     U^T t = w        p = 1..n:  t_p = D_p^-T w_p,  then  w_j -= U_pj^T t_p  for j > p
//     (I + L)^T y = t  p = n..1:  y_p = t_p,         then  t_k -= L_pk^T y_p  for k < p
// each a sweep over the stored rows in place, in double precision. D^-1 is the one the back
// substitution uses, so this is the exact transpose of what SolveFactored inverts.
//
// m right-hand sides are solved side by side: x holds entry (position p, equation e) of the
// j-th at x[(2 p + e) m + j], so that each block of the factor is read once for all of them.
namespace {

void TransposedSweep(const TSolutionWorkspace& ws, double* x, int m) {
  const int n = ws.N;
  const std::int32_t* start = ws.JStart.data();
  const std::int32_t* diag = ws.RowDiag.data();
  const std::int32_t* col = ws.JCol.data();
  const Single* blk = ws.JBlk.data();
  const Single* inv = ws.DiagInvBack.data();
  const std::size_t stride = static_cast<std::size_t>(m);

  for (int p = 1; p <= n; ++p) {
    double* xp0 = x + 2 * static_cast<std::size_t>(p) * stride;
    double* xp1 = xp0 + stride;
    const Single* d = inv + 4 * p;
    for (std::size_t j = 0; j < stride; ++j) {
      const double t0 = d[0] * xp0[j] + d[2] * xp1[j];
      const double t1 = d[1] * xp0[j] + d[3] * xp1[j];
      xp0[j] = t0;
      xp1[j] = t1;
    }
    for (std::int32_t u = diag[p] + 1; u < start[p + 1]; ++u) {
      const Single* b = blk + 4 * u;
      double* xj0 = x + 2 * static_cast<std::size_t>(col[u]) * stride;
      double* xj1 = xj0 + stride;
      for (std::size_t j = 0; j < stride; ++j) {
        xj0[j] -= b[0] * xp0[j] + b[2] * xp1[j];
        xj1[j] -= b[1] * xp0[j] + b[3] * xp1[j];
      }
    }
  }
  for (int p = n; p >= 1; --p) {
    const double* yp0 = x + 2 * static_cast<std::size_t>(p) * stride;
    const double* yp1 = yp0 + stride;
    for (std::int32_t k = start[p]; k < diag[p]; ++k) {
      const Single* b = blk + 4 * k;
      double* xk0 = x + 2 * static_cast<std::size_t>(col[k]) * stride;
      double* xk1 = xk0 + stride;
      for (std::size_t j = 0; j < stride; ++j) {
        xk0[j] -= b[0] * yp0[j] + b[2] * yp1[j];
        xk1[j] -= b[1] * yp0[j] + b[3] * yp1[j];
      }
    }
  }
}

const TSolutionWorkspace& RequireFactored(const model::PowerSystem& system) {
  const TSolutionWorkspace* found = FindWorkspace(system);
  if (found == nullptr || !found->Ordered || !found->Factored)
    throw TOhmoraError("The Jacobian has not been factorised at the present solution", "Error");
  return *found;
}

}  // namespace

void SolveFactoredTransposed(model::PowerSystem& system, std::span<TBusPairD> w) {
  const TSolutionWorkspace& ws = RequireFactored(system);
  if (w.size() < static_cast<std::size_t>(system.BusCount()) + 1)
    throw TOhmoraError("A right-hand side needs one entry per bus", "Error");

  const int n = ws.N;
  std::vector<double> x(2 * (static_cast<std::size_t>(n) + 1), 0.0);
  for (int p = 1; p <= n; ++p) {
    const TBusPairD& v = w[static_cast<std::size_t>(ws.Order[static_cast<std::size_t>(p) - 1])];
    x[2 * static_cast<std::size_t>(p)] = v.First;
    x[2 * static_cast<std::size_t>(p) + 1] = v.Second;
  }
  TransposedSweep(ws, x.data(), 1);
  for (int i = 1; i <= system.BusCount(); ++i) {
    TBusPairD& v = w[static_cast<std::size_t>(i)];
    const std::int32_t p = ws.PosOfBus[static_cast<std::size_t>(i)];
    if (p == 0) {
      v = {};
      continue;
    }
    v.First = x[2 * static_cast<std::size_t>(p)];
    v.Second = x[2 * static_cast<std::size_t>(p) + 1];
  }
}

TSparseRhs::TSparseRhs(int busCount) : Slot(static_cast<std::size_t>(busCount) + 1, -1) {}

void TSparseRhs::Add(int busIndex, double first, double second) {
  std::int32_t& slot = Slot[static_cast<std::size_t>(busIndex)];
  if (slot < 0) {
    slot = static_cast<std::int32_t>(Bus.size());
    Bus.push_back(busIndex);
    Value.push_back({});
  }
  TBusPairD& v = Value[static_cast<std::size_t>(slot)];
  v.First += first;
  v.Second += second;
}

void TSparseRhs::AddFlowGradient(const TFlowGradient& gradient, double scale) {
  if (gradient.End <= 0 || gradient.Other <= 0) return;
  Add(gradient.End, scale * gradient.DEEnd, scale * gradient.DFEnd);
  Add(gradient.Other, scale * gradient.DEOther, scale * gradient.DFOther);
}

void TSparseRhs::Clear() {
  for (const std::int32_t b : Bus) Slot[static_cast<std::size_t>(b)] = -1;
  Bus.clear();
  Value.clear();
}

bool TSparseRhs::operator==(const TSparseRhs& other) const {
  return Bus == other.Bus && Value.size() == other.Value.size() &&
         std::memcmp(Value.data(), other.Value.data(), Value.size() * sizeof(TBusPairD)) == 0;
}

std::vector<std::span<const TBusPairD>> SolveFactoredTransposed(model::PowerSystem& system,
                                                                std::span<const TSparseRhs> w,
                                                                bool reuse) {
  RequireFactored(system);
  TSolutionWorkspace& ws = Workspace(system);
  const int n = ws.N;
  const std::size_t busEntries = static_cast<std::size_t>(system.BusCount()) + 1;
  std::vector<TSolutionWorkspace::TKeptSolve>& kept = ws.KeptSolves;
  if (kept.size() < w.size()) kept.resize(w.size());

  // The right-hand sides that need solving, side by side.
  std::vector<std::size_t> pending;
  for (std::size_t k = 0; k < w.size(); ++k) {
    TSolutionWorkspace::TKeptSolve& solve = kept[k];
    if (reuse && solve.Serial == ws.FactorSerial && solve.Y.size() == busEntries && solve.W == w[k])
      continue;
    pending.push_back(k);
  }
  if (!pending.empty()) {
    const std::size_t m = pending.size();
    std::vector<double> x(2 * (static_cast<std::size_t>(n) + 1) * m, 0.0);
    for (std::size_t j = 0; j < m; ++j) {
      const TSparseRhs& rhs = w[pending[j]];
      const auto buses = rhs.Buses();
      const auto values = rhs.Values();
      for (std::size_t e = 0; e < buses.size(); ++e) {
        const std::int32_t p = ws.PosOfBus[static_cast<std::size_t>(buses[e])];
        if (p == 0) continue;  // a slack bus has no equation in J
        x[2 * static_cast<std::size_t>(p) * m + j] = values[e].First;
        x[(2 * static_cast<std::size_t>(p) + 1) * m + j] = values[e].Second;
      }
    }
    TransposedSweep(ws, x.data(), static_cast<int>(m));
    for (std::size_t j = 0; j < m; ++j) {
      TSolutionWorkspace::TKeptSolve& solve = kept[pending[j]];
      solve.Serial = ws.FactorSerial;
      solve.W = w[pending[j]];
      solve.Y.assign(busEntries, {});
      for (int i = 1; i <= system.BusCount(); ++i) {
        const std::int32_t p = ws.PosOfBus[static_cast<std::size_t>(i)];
        if (p == 0) continue;
        solve.Y[static_cast<std::size_t>(i)] = {x[2 * static_cast<std::size_t>(p) * m + j],
                                                x[(2 * static_cast<std::size_t>(p) + 1) * m + j]};
      }
    }
  }
  std::vector<std::span<const TBusPairD>> y;
  y.reserve(w.size());
  for (std::size_t k = 0; k < w.size(); ++k) y.emplace_back(kept[k].Y);
  return y;
}

}  // namespace ohmora::solution
