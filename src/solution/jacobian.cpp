// Sparse Jacobian: structure, minimum-degree ordering with symbolic fill-in, and the block LU
// factorisation with forward and back substitution.
//
// The Jacobian is a matrix of 2x2 blocks with the pattern of the admittance matrix restricted to
// the non-slack buses. Eliminating in the order p = 1..n, row p (bus Order[p]) is factored as
//     w := row p scattered into a dense work row (one block per position)
//     for every k < p in the row, in ascending order:
//         L_pk := w_k D_k^-1 ;  w_j -= L_pk U_kj  for every j > k in row k ;  m_p -= L_pk m_k
//     row p := w gathered back (its L multipliers, its diagonal D_p, its U blocks)
// which is Gaussian elimination by rows with the forward substitution of the right-hand side m
// done in the same sweep. Back substitution then runs p = n..1:
//     m_p := D_p^-1 (m_p - sum_{j>p} U_pj m_j).
// A block [a b; c d] is inverted as [d -b; -c a] / det with det = ad - cb; an exactly singular
// block gets det = 5e-6 in the factorisation and 5e-7 in the back substitution, so a singular
// pivot yields a large finite correction instead of stopping the solution.
//
// Ordering: minimum degree with one bucket per degree, as many as the largest degree met needs
// (a large meshed network's last pivots are coupled to a hundred buses and more). The pivot is
// the head of the lowest non-empty bucket, and a node is always (re)inserted at the head of its
// bucket, so ties go to the most recently inserted node (initially the highest bus index).
// Eliminating g adds to every remaining neighbour m of g the positions of g's other remaining
// neighbours that m lacks, then recounts m's degree (its remaining columns, diagonal included)
// and reinserts it. The symbolic rows are index-linked lists so that list order, which decides
// the reinsertion order and thereby the ties, follows the elimination exactly. The result is laid
// out as compressed rows in elimination order: all fill-in exists before the first numeric
// factorisation, and nothing is allocated while factoring.

#include <algorithm>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#define OHMORA_BLOCK_SSE 1
#endif

#include "solution/solution.h"
#include "solution/workspace.h"
#include "util/errors.h"

namespace ohmora::solution {

using model::PowerSystem;

namespace {

constexpr Single FactorSingularDet = 5e-6F;
constexpr Single BackSingularDet = 5e-7F;

TSolutionWorkspace& RequireMatrix(PowerSystem& system) {
  TSolutionWorkspace& ws = Workspace(system);
  if (ws.YStart.empty() || ws.BusCount != system.BusCount())
    throw TOhmoraError("The admittance matrix of this case has not been built", "Error");
  return ws;
}

TSolutionWorkspace& RequireOrdered(PowerSystem& system) {
  TSolutionWorkspace& ws = RequireMatrix(system);
  if (!ws.Ordered) throw TOhmoraError("The Jacobian of this case has not been ordered", "Error");
  return ws;
}

[[noreturn]] void OrderingFault(const std::string& what) {
  throw TOhmoraError("The Jacobian ordering found its structure inconsistent (" + what + ")",
                     "Error");
}

// Degree buckets: doubly linked lists of buses through index arrays. FirstBuckets is enough for
// the degrees of most networks; more are added as higher degrees turn up.
constexpr std::size_t FirstBuckets = 101;

struct TBuckets {
  std::vector<std::int32_t> Head, Prev, Next;
  std::vector<std::int32_t> Bucket;  // the bucket a bus is in; -1 when in none

  explicit TBuckets(int busCount)
      : Head(FirstBuckets, 0),
        Prev(static_cast<std::size_t>(busCount) + 1, 0),
        Next(static_cast<std::size_t>(busCount) + 1, 0),
        Bucket(static_cast<std::size_t>(busCount) + 1, -1) {}

  void PushFront(int bus, int degree) {
    const auto b = static_cast<std::size_t>(bus);
    const auto d = static_cast<std::size_t>(degree);
    if (d >= Head.size()) Head.resize(d + 1, 0);
    Prev[b] = 0;
    Next[b] = Head[d];
    if (Head[d] != 0) Prev[static_cast<std::size_t>(Head[d])] = bus;
    Head[d] = bus;
    Bucket[b] = static_cast<std::int32_t>(degree);
  }

  void Remove(int bus) {
    const auto b = static_cast<std::size_t>(bus);
    if (Bucket[b] < 0) OrderingFault("a bus has no degree node");
    const auto d = static_cast<std::size_t>(Bucket[b]);
    if (Head[d] == 0) OrderingFault("removal from an empty bucket");
    if (Prev[b] != 0)
      Next[static_cast<std::size_t>(Prev[b])] = Next[b];
    else
      Head[d] = Next[b];
    if (Next[b] != 0) Prev[static_cast<std::size_t>(Next[b])] = Prev[b];
    Bucket[b] = -1;
  }
};

// --- 2x2 block arithmetic; a block is (J11, J12, J21, J22) ---

inline void Inverse(const Single* m, Single singularDet, Single* out) {
  Single det = m[0] * m[3] - m[2] * m[1];
  if (det == 0) det = singularDet;
  const Single r = 1.0F / det;
  out[0] = r * m[3];
  out[1] = r * -m[1];
  out[2] = r * -m[2];
  out[3] = r * m[0];
}

// out := a b
inline void Product(const Single* a, const Single* b, Single* out) {
  out[0] = a[0] * b[0] + a[1] * b[2];
  out[1] = a[0] * b[1] + a[1] * b[3];
  out[2] = a[2] * b[0] + a[3] * b[2];
  out[3] = a[2] * b[1] + a[3] * b[3];
}

// w -= l u
inline void SubtractProduct(Single* w, const Single* l, const Single* u) {
  w[0] -= l[0] * u[0] + l[1] * u[2];
  w[1] -= l[0] * u[1] + l[1] * u[3];
  w[2] -= l[2] * u[0] + l[3] * u[2];
  w[3] -= l[2] * u[1] + l[3] * u[3];
}

// x -= m y for a pair of equations
inline void SubtractApply(Single* x, const Single* m, const Single* y) {
  x[0] -= m[0] * y[0] + m[1] * y[1];
  x[1] -= m[2] * y[0] + m[3] * y[1];
}

inline void ApplyInPlace(const Single* m, Single* x) {
  const Single x0 = x[0], x1 = x[1];
  x[0] = m[0] * x0 + m[1] * x1;
  x[1] = m[2] * x0 + m[3] * x1;
}

// A 2x2 block in one register: its product with another is two lane-wise products of shuffled
// copies, p = [a11 a11 a21 a21] [b11 b12 b11 b12] + [a12 a12 a22 a22] [b21 b22 b21 b22], which
// forms every entry with the same two products and one sum as the scalar formula, so both give
// the same bits.
#if OHMORA_BLOCK_SSE
struct TLeft {  // a block prepared as the left factor of many products
  __m128 A0, A1;
  explicit TLeft(__m128 a)
      : A0(_mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 2, 0, 0))),
        A1(_mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 3, 1, 1))) {}
  __m128 Times(__m128 b) const {
    return _mm_add_ps(_mm_mul_ps(A0, _mm_movelh_ps(b, b)), _mm_mul_ps(A1, _mm_movehl_ps(b, b)));
  }
};
#endif

// The numeric factorisation; with Forward the position vector X is forward-substituted in the
// same sweep.
template <bool Forward>
void Factor(TSolutionWorkspace& ws) {
  const int n = ws.N;
  const std::int32_t* start = ws.JStart.data();
  const std::int32_t* diag = ws.RowDiag.data();
  const std::int32_t* col = ws.JCol.data();
  Single* blk = ws.JBlk.data();
  Single* w = ws.Scatter.data();
  Single* inv = ws.DiagInv.data();
  Single* x = ws.X.data();
  std::fill(ws.Scatter.begin(), ws.Scatter.end(), 0.0F);
  for (int p = 1; p <= n; ++p) {
    const std::int32_t s = start[p], e = start[p + 1], d = diag[p];
#if OHMORA_BLOCK_SSE
    for (std::int32_t k = s; k < e; ++k) _mm_storeu_ps(w + 4 * col[k], _mm_loadu_ps(blk + 4 * k));
    for (std::int32_t k = s; k < d; ++k) {
      const std::int32_t q = col[k];
      Single* wq = w + 4 * q;
      const __m128 lv = TLeft(_mm_loadu_ps(wq)).Times(_mm_loadu_ps(inv + 4 * q));
      _mm_storeu_ps(wq, lv);
      const TLeft l(lv);
      const std::int32_t uEnd = start[q + 1];
      for (std::int32_t u = diag[q] + 1; u < uEnd; ++u) {
        Single* target = w + 4 * col[u];
        _mm_storeu_ps(target, _mm_sub_ps(_mm_loadu_ps(target), l.Times(_mm_loadu_ps(blk + 4 * u))));
      }
      if constexpr (Forward) SubtractApply(x + 2 * p, wq, x + 2 * q);
    }
    for (std::int32_t k = s; k < e; ++k) _mm_storeu_ps(blk + 4 * k, _mm_loadu_ps(w + 4 * col[k]));
#else
    for (std::int32_t k = s; k < e; ++k) {
      const Single* src = blk + 4 * k;
      Single* dst = w + 4 * col[k];
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      dst[3] = src[3];
    }
    for (std::int32_t k = s; k < d; ++k) {
      const std::int32_t q = col[k];
      Single* wq = w + 4 * q;
      Single l[4];
      Product(wq, inv + 4 * q, l);
      wq[0] = l[0];
      wq[1] = l[1];
      wq[2] = l[2];
      wq[3] = l[3];
      for (std::int32_t u = diag[q] + 1; u < start[q + 1]; ++u)
        SubtractProduct(w + 4 * col[u], l, blk + 4 * u);
      if constexpr (Forward) SubtractApply(x + 2 * p, l, x + 2 * q);
    }
    for (std::int32_t k = s; k < e; ++k) {
      const Single* src = w + 4 * col[k];
      Single* dst = blk + 4 * k;
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      dst[3] = src[3];
    }
#endif
    Inverse(blk + 4 * d, FactorSingularDet, inv + 4 * p);
    Inverse(blk + 4 * d, BackSingularDet, ws.DiagInvBack.data() + 4 * p);
  }
  ws.Factored = true;
  ++ws.FactorSerial;
}

template <class T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// Whether the factorisation in hand was made for sensitivities from exactly what the Jacobian
// would be written from now (LoadBusState and ClassifyBuses have just run). Compared bit for
// bit: the same inputs give the same blocks and the same factor.
bool AtFactorPoint(const TSolutionWorkspace& ws) {
  const TSolutionWorkspace::TFactorPoint& p = ws.FactorPoint;
  return ws.Factored && p.Valid && p.YVersion == ws.YVersion && SameBits(p.E, ws.E) &&
         SameBits(p.F, ws.F) && SameBits(p.Kind, ws.Kind) && SameBits(p.Control, ws.Control);
}

void KeepFactorPoint(TSolutionWorkspace& ws) {
  TSolutionWorkspace::TFactorPoint& p = ws.FactorPoint;
  p.YVersion = ws.YVersion;
  p.E = ws.E;
  p.F = ws.F;
  p.Kind = ws.Kind;
  p.Control = ws.Control;
  p.Valid = true;
}

void ForwardOnly(TSolutionWorkspace& ws) {
  const std::int32_t* start = ws.JStart.data();
  const std::int32_t* diag = ws.RowDiag.data();
  const std::int32_t* col = ws.JCol.data();
  const Single* blk = ws.JBlk.data();
  Single* x = ws.X.data();
  for (int p = 1; p <= ws.N; ++p)
    for (std::int32_t k = start[p]; k < diag[p]; ++k)
      SubtractApply(x + 2 * p, blk + 4 * k, x + 2 * col[k]);
}

void Backward(TSolutionWorkspace& ws) {
  const std::int32_t* start = ws.JStart.data();
  const std::int32_t* diag = ws.RowDiag.data();
  const std::int32_t* col = ws.JCol.data();
  const Single* blk = ws.JBlk.data();
  const Single* inv = ws.DiagInvBack.data();
  Single* x = ws.X.data();
  for (int p = ws.N; p >= 1; --p) {
    Single* xp = x + 2 * p;
    for (std::int32_t u = diag[p] + 1; u < start[p + 1]; ++u)
      SubtractApply(xp, blk + 4 * u, x + 2 * col[u]);
    ApplyInPlace(inv + 4 * p, xp);
  }
}

void RequireFactored(const TSolutionWorkspace& ws) {
  if (!ws.Factored)
    throw TOhmoraError("The Jacobian has not been factorised at the present solution", "Error");
}

}  // namespace

void BuildJacobianStructure(PowerSystem& system) {
  TSolutionWorkspace& ws = RequireMatrix(system);
  const int busCount = system.BusCount();
  if (busCount > MXJacBus)
    throw TOhmoraError("This case cannot be solved: it has " + std::to_string(busCount) +
                           " buses, more than the " + std::to_string(MXJacBus) +
                           " the network solution handles.",
                       "Power Flow Error");
  ws.Ordered = false;
  ws.Factored = false;
  ws.SymHead.assign(static_cast<std::size_t>(busCount) + 1, -1);
  ws.SymNext.clear();
  ws.SymCol.clear();
  std::fill(ws.YJac.begin(), ws.YJac.end(), -1);
  int n = 0;
  for (int i = 1; i <= busCount; ++i) {
    if (system.Bus(i).Type == 3) continue;
    ++n;
    std::int32_t tail = -1;
    for (std::int32_t k = ws.YStart[static_cast<std::size_t>(i)];
         k < ws.YStart[static_cast<std::size_t>(i) + 1]; ++k) {
      const std::int32_t c = ws.YCol[static_cast<std::size_t>(k)];
      if (system.Bus(c).Type == 3) continue;
      const auto id = static_cast<std::int32_t>(ws.SymCol.size());
      ws.SymCol.push_back(static_cast<std::int32_t>(c));
      ws.SymNext.push_back(-1);
      if (tail < 0)
        ws.SymHead[static_cast<std::size_t>(i)] = id;
      else
        ws.SymNext[static_cast<std::size_t>(tail)] = id;
      tail = id;
      ws.YJac[static_cast<std::size_t>(k)] = id;
    }
  }
  ws.N = n;
  system.NonSlackCount = n;
}

void OrderJacobian(PowerSystem& system) {
  TSolutionWorkspace& ws = RequireMatrix(system);
  if (ws.SymHead.size() != static_cast<std::size_t>(system.BusCount()) + 1)
    throw TOhmoraError("The Jacobian structure of this case has not been built", "Error");
  const int busCount = system.BusCount();
  const int n = ws.N;
  auto isSlack = [&](int bus) { return system.Bus(bus).Type == 3; };
  auto next = [&](std::int32_t id) { return ws.SymNext[static_cast<std::size_t>(id)]; };
  auto colOf = [&](std::int32_t id) {
    return static_cast<int>(ws.SymCol[static_cast<std::size_t>(id)]);
  };

  TBuckets buckets(busCount);
  std::vector<std::uint8_t> eliminated(static_cast<std::size_t>(busCount) + 1, 0);
  std::vector<std::uint8_t> marked(static_cast<std::size_t>(busCount) + 1, 0);
  for (int i = 1; i <= busCount; ++i) {
    if (isSlack(i)) continue;
    int count = 0;
    for (std::int32_t id = ws.SymHead[static_cast<std::size_t>(i)]; id >= 0; id = next(id)) ++count;
    const int degree = count - 1;  // the diagonal is not counted here
    if (degree < 0) OrderingFault("a bus without its diagonal");
    buckets.PushFront(i, degree);
  }

  ws.Order.assign(static_cast<std::size_t>(n), 0);
  for (int p = 1; p <= n; ++p) {
    // The lowest non-empty bucket; the last one when all are empty (then there is no pivot).
    std::size_t degree = 0;
    while (degree + 1 < buckets.Head.size() && buckets.Head[degree] == 0) ++degree;
    const int g = buckets.Head[degree];
    if (g == 0) OrderingFault("no bus left to eliminate at position " + std::to_string(p));
    if (g > busCount)
      OrderingFault("pivot beyond the bus table at degree " + std::to_string(degree) +
                    ", position " + std::to_string(p));
    ws.Order[static_cast<std::size_t>(p) - 1] = static_cast<std::int32_t>(g);
    eliminated[static_cast<std::size_t>(g)] = 1;
    buckets.Remove(g);

    const std::int32_t rowG = ws.SymHead[static_cast<std::size_t>(g)];
    // Fill-in: every remaining neighbour m of g gains g's other remaining neighbours.
    for (std::int32_t mId = rowG; mId >= 0; mId = next(mId)) {
      const int m = colOf(mId);
      if (eliminated[static_cast<std::size_t>(m)]) continue;
      for (std::int32_t id = ws.SymHead[static_cast<std::size_t>(m)]; id >= 0; id = next(id))
        marked[static_cast<std::size_t>(colOf(id))] = 1;
      for (std::int32_t oId = rowG; oId >= 0; oId = next(oId)) {
        const int o = colOf(oId);
        if (marked[static_cast<std::size_t>(o)] || eliminated[static_cast<std::size_t>(o)])
          continue;
        const auto id = static_cast<std::int32_t>(ws.SymCol.size());
        ws.SymCol.push_back(static_cast<std::int32_t>(o));
        ws.SymNext.push_back(ws.SymHead[static_cast<std::size_t>(m)]);
        ws.SymHead[static_cast<std::size_t>(m)] = id;
        marked[static_cast<std::size_t>(o)] = 1;
      }
      for (std::int32_t id = ws.SymHead[static_cast<std::size_t>(m)]; id >= 0; id = next(id))
        marked[static_cast<std::size_t>(colOf(id))] = 0;
    }
    // Degree update, in the order of g's row.
    for (std::int32_t mId = rowG; mId >= 0; mId = next(mId)) {
      const int m = colOf(mId);
      if (eliminated[static_cast<std::size_t>(m)]) continue;
      buckets.Remove(m);
      int count = 0;
      for (std::int32_t id = ws.SymHead[static_cast<std::size_t>(m)]; id >= 0; id = next(id))
        if (!eliminated[static_cast<std::size_t>(colOf(id))]) ++count;
      buckets.PushFront(m, count);
    }
  }

  // Lay the rows out in elimination order, each sorted by the position of its columns.
  ws.PosOfBus.assign(static_cast<std::size_t>(busCount) + 1, 0);
  for (int p = 1; p <= n; ++p)
    ws.PosOfBus[static_cast<std::size_t>(ws.Order[static_cast<std::size_t>(p) - 1])] = p;
  std::vector<std::int32_t> blockOfSym(ws.SymCol.size(), -1);
  ws.JStart.assign(static_cast<std::size_t>(n) + 2, 0);
  ws.RowDiag.assign(static_cast<std::size_t>(n) + 1, -1);
  ws.JCol.clear();
  ws.JCol.reserve(ws.SymCol.size());
  std::vector<std::pair<std::int32_t, std::int32_t>> row;  // (column position, symbolic element)
  for (int p = 1; p <= n; ++p) {
    const int b = ws.Order[static_cast<std::size_t>(p) - 1];
    row.clear();
    for (std::int32_t id = ws.SymHead[static_cast<std::size_t>(b)]; id >= 0; id = next(id))
      row.emplace_back(ws.PosOfBus[static_cast<std::size_t>(colOf(id))], id);
    std::sort(row.begin(), row.end());
    ws.JStart[static_cast<std::size_t>(p)] = static_cast<std::int32_t>(ws.JCol.size());
    for (const auto& [pos, id] : row) {
      if (pos == 0) OrderingFault("a slack column in the Jacobian");
      if (!ws.JCol.empty() &&
          static_cast<std::int32_t>(ws.JCol.size()) > ws.JStart[static_cast<std::size_t>(p)] &&
          ws.JCol.back() == pos)
        OrderingFault("a repeated column");
      if (pos == p)
        ws.RowDiag[static_cast<std::size_t>(p)] = static_cast<std::int32_t>(ws.JCol.size());
      blockOfSym[static_cast<std::size_t>(id)] = static_cast<std::int32_t>(ws.JCol.size());
      ws.JCol.push_back(pos);
    }
    if (ws.RowDiag[static_cast<std::size_t>(p)] < 0) OrderingFault("a row without its diagonal");
  }
  ws.JStart[static_cast<std::size_t>(n) + 1] = static_cast<std::int32_t>(ws.JCol.size());
  for (std::int32_t& link : ws.YJac)
    if (link >= 0) link = blockOfSym[static_cast<std::size_t>(link)];

  const std::size_t blocks = ws.JCol.size();
  ws.JBlk.assign(4 * blocks, 0.0F);
  ws.DiagInv.assign(4 * (static_cast<std::size_t>(n) + 1), 0.0F);
  ws.DiagInvBack.assign(4 * (static_cast<std::size_t>(n) + 1), 0.0F);
  ws.Scatter.assign(4 * (static_cast<std::size_t>(n) + 1), 0.0F);
  ws.X.assign(2 * (static_cast<std::size_t>(n) + 1), 0.0F);
  std::vector<std::int32_t>().swap(ws.SymHead);
  std::vector<std::int32_t>().swap(ws.SymNext);
  std::vector<std::int32_t>().swap(ws.SymCol);
  ws.Ordered = true;
  ws.Factored = false;
}

void FactorAndForward(PowerSystem& system) {
  TSolutionWorkspace& ws = RequireOrdered(system);
  for (int p = 1; p <= ws.N; ++p) {
    const TBusPair& m =
        ws.Mismatch[static_cast<std::size_t>(ws.Order[static_cast<std::size_t>(p) - 1])];
    ws.X[2 * static_cast<std::size_t>(p)] = m.First;
    ws.X[2 * static_cast<std::size_t>(p) + 1] = m.Second;
  }
  Factor<true>(ws);
}

void BackSubstitute(PowerSystem& system) {
  TSolutionWorkspace& ws = RequireOrdered(system);
  RequireFactored(ws);
  Backward(ws);
  for (int p = 1; p <= ws.N; ++p) {
    TBusPair& m = ws.Mismatch[static_cast<std::size_t>(ws.Order[static_cast<std::size_t>(p) - 1])];
    m.First = ws.X[2 * static_cast<std::size_t>(p)];
    m.Second = ws.X[2 * static_cast<std::size_t>(p) + 1];
  }
}

bool BuildAndFactorJacobian(PowerSystem& system, bool reuse) {
  TSolutionWorkspace& ws = RequireOrdered(system);
  if (reuse) {
    LoadBusState(system, ws);
    ClassifyBuses(system, ws);
    if (AtFactorPoint(ws)) return false;
  }
  BuildJacobian(system);
  Factor<false>(ws);
  KeepFactorPoint(ws);
  return true;
}

void SolveFactored(PowerSystem& system, std::span<TBusPair> rhs) {
  TSolutionWorkspace& ws = RequireOrdered(system);
  RequireFactored(ws);
  if (rhs.size() < static_cast<std::size_t>(system.BusCount()) + 1)
    throw TOhmoraError("A right-hand side needs one entry per bus", "Error");
  for (int p = 1; p <= ws.N; ++p) {
    const TBusPair& u = rhs[static_cast<std::size_t>(ws.Order[static_cast<std::size_t>(p) - 1])];
    ws.X[2 * static_cast<std::size_t>(p)] = u.First;
    ws.X[2 * static_cast<std::size_t>(p) + 1] = u.Second;
  }
  ForwardOnly(ws);
  Backward(ws);
  for (int p = 1; p <= ws.N; ++p) {
    TBusPair& u = rhs[static_cast<std::size_t>(ws.Order[static_cast<std::size_t>(p) - 1])];
    u.First = ws.X[2 * static_cast<std::size_t>(p)];
    u.Second = ws.X[2 * static_cast<std::size_t>(p) + 1];
  }
}

std::span<const std::int32_t> EliminationOrder(const PowerSystem& system) {
  const TSolutionWorkspace* ws = FindWorkspace(system);
  if (!ws || !ws->Ordered) return {};
  return ws->Order;
}

}  // namespace ohmora::solution
