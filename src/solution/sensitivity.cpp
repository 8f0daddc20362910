#include "solution/sensitivity.h"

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
void SolveFactoredTransposed(model::PowerSystem& system, std::span<TBusPairD> w) {
  const TSolutionWorkspace* found = FindWorkspace(system);
  if (found == nullptr || !found->Ordered || !found->Factored)
    throw TOhmoraError("The Jacobian has not been factorised at the present solution", "Error");
  const TSolutionWorkspace& ws = *found;
  if (w.size() < static_cast<std::size_t>(system.BusCount()) + 1)
    throw TOhmoraError("A right-hand side needs one entry per bus", "Error");

  const int n = ws.N;
  std::vector<double> x(2 * (static_cast<std::size_t>(n) + 1), 0.0);
  for (int p = 1; p <= n; ++p) {
    const TBusPairD& v = w[static_cast<std::size_t>(ws.Order[static_cast<std::size_t>(p) - 1])];
    x[2 * static_cast<std::size_t>(p)] = v.First;
    x[2 * static_cast<std::size_t>(p) + 1] = v.Second;
  }
  const std::int32_t* start = ws.JStart.data();
  const std::int32_t* diag = ws.RowDiag.data();
  const std::int32_t* col = ws.JCol.data();
  const Single* blk = ws.JBlk.data();
  const Single* inv = ws.DiagInvBack.data();

  for (int p = 1; p <= n; ++p) {
    double* xp = x.data() + 2 * p;
    const Single* m = inv + 4 * p;
    const double t0 = m[0] * xp[0] + m[2] * xp[1];
    const double t1 = m[1] * xp[0] + m[3] * xp[1];
    xp[0] = t0;
    xp[1] = t1;
    for (std::int32_t u = diag[p] + 1; u < start[p + 1]; ++u) {
      const Single* b = blk + 4 * u;
      double* xj = x.data() + 2 * col[u];
      xj[0] -= b[0] * t0 + b[2] * t1;
      xj[1] -= b[1] * t0 + b[3] * t1;
    }
  }
  for (int p = n; p >= 1; --p) {
    const double y0 = x[2 * static_cast<std::size_t>(p)];
    const double y1 = x[2 * static_cast<std::size_t>(p) + 1];
    for (std::int32_t k = start[p]; k < diag[p]; ++k) {
      const Single* b = blk + 4 * k;
      double* xk = x.data() + 2 * col[k];
      xk[0] -= b[0] * y0 + b[2] * y1;
      xk[1] -= b[1] * y0 + b[3] * y1;
    }
  }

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

}  // namespace ohmora::solution
