#pragma once
// The solution's working storage of one case, owned by PowerSystem::Workspace.
//
// Everything is held in flat arrays addressed by integer indices (no per-element heap nodes), so
// that each sweep of the Newton iteration walks memory in order:
//
//   admittance matrix  compressed rows by bus index; each row sorted by column (bus index) with
//                      its diagonal in place; per element its transpose (Mate) and its Jacobian
//                      block (Jac), or -1.
//   Jacobian           compressed rows by elimination position p = 1..n; each row sorted by the
//                      position of its columns, so the elements before RowDiag[p] are the L part
//                      and those after it the U part. Blocks are 4 consecutive singles
//                      (J11, J12, J21, J22) in the same order, so the whole factor is one array
//                      in elimination order.
//
// Bus-indexed and position-indexed vectors are distinct: `PosOfBus` and `BusOfPos` translate.

#include <cstdint>
#include <vector>

#include "model/power_system.h"
#include "solution/solution.h"
#include "util/types.h"

namespace ohmora::solution {

// One branch end seen from a bus, for re-stamping the bus's row from the branches in service.
struct TBranchEnd {
  model::TTRLine* Line = nullptr;
  std::int32_t OffDiag = -1;  // the admittance element (this bus, far bus)
  bool AtFrom = false;        // this bus is the branch's from bus
};

// How a bus takes part in the Newton equations.
constexpr std::uint8_t SlackBus = 0;  // no equations
constexpr std::uint8_t DeadBus = 1;   // de-energised: an identity-like row, zero correction
constexpr std::uint8_t LiveBus = 2;

class TSolutionWorkspace : public model::TSolutionWorkspaceBase {
 public:
  int BusCount = 0;  // the bus count the structures were built for

  // --- admittance matrix (bus-indexed rows 1..BusCount) ---
  std::vector<std::int32_t> YStart;  // row i is [YStart[i], YStart[i + 1])
  std::vector<std::int32_t> YDiag;   // element of (i, i)
  std::vector<std::int32_t> YCol;    // column bus index
  std::vector<Single> YG, YB;
  // The same sums before their rounding to Single, for the bus powers: rounded apart, a row's
  // diagonal and off-diagonals no longer cancel, which acts like a spurious shunt of up to
  // |y| 2^-24 at every bus with a low-impedance branch and moves the solution by up to 1e-4 pu.
  std::vector<double> YGx, YBx;
  std::vector<std::int32_t> YMate;  // element at the transposed position; -1 on the diagonal
  // Jacobian block of the position (while ordering, its symbolic element); -1 when none (slack
  // row or column).
  std::vector<std::int32_t> YJac;

  // Branch ends at each bus, in branch-list order: the order in which a row is summed.
  std::vector<std::int32_t> EndStart;
  std::vector<TBranchEnd> Ends;
  std::vector<Extended> RowAccG, RowAccB;  // one row's sums while re-stamping

  // --- Jacobian (position-indexed rows 1..N) ---
  int N = 0;                           // non-slack buses
  std::vector<std::int32_t> Order;     // Order[p - 1] = bus at position p
  std::vector<std::int32_t> PosOfBus;  // 0 for slack buses
  std::vector<std::int32_t> JStart;    // row p is [JStart[p], JStart[p + 1])
  std::vector<std::int32_t> RowDiag;   // diagonal element of row p
  std::vector<std::int32_t> JCol;      // column position
  std::vector<Single> JBlk;            // 4 singles per element
  std::vector<Single> DiagInv;         // 4 per position: inverse of the factored diagonal
  std::vector<Single> DiagInvBack;     // the same with the back-substitution's substitute
  std::vector<Single> Scatter;         // 4 per position
  std::vector<Single> X;               // 2 per position: right-hand side, then solution
  bool Ordered = false;
  bool Factored = false;

  // --- symbolic rows while ordering (bus-indexed singly linked lists in arrays) ---
  std::vector<std::int32_t> SymHead;  // first element of row i; -1 when empty
  std::vector<std::int32_t> SymNext;  // next element of the same row; -1 at the end
  std::vector<std::int32_t> SymCol;   // column bus index

  // --- Newton state (bus-indexed) ---
  std::vector<TBusPair> Mismatch;  // mismatch; the corrections after the linear solve
  std::vector<TBusPair> Saved;     // mismatch at the present point, for the optimal multiplier
  std::vector<TBusPair> Quad;      // quadratic term of the mismatch along the correction
  // Rectangular voltages mirrored from the bus records for the sweeps (the records keep the
  // extended values that the updates accumulate in; a double carries every digit the single
  // precision mismatches and Jacobian can use).
  std::vector<double> E, F;
  std::vector<std::int32_t> Control;  // regulated bus of a voltage-holding bus, else 0
  std::vector<std::uint8_t> Kind;     // SlackBus, DeadBus or LiveBus
  std::vector<std::uint8_t> GenBus;   // a generator bus (type 2) with generators
  std::vector<Single> PLoad, QLoad;   // present loads mirrored from the records
  TSolutionSummary Summary;

  void SizeBusVectors(int busCount);
};

// The workspace of the system, created on first use.
TSolutionWorkspace& Workspace(model::PowerSystem& system);
// The workspace, or nullptr when none was created yet.
const TSolutionWorkspace* FindWorkspace(const model::PowerSystem& system);

// The admittance element (row, col) or -1.
std::int32_t FindY(const TSolutionWorkspace& ws, int rowBus, int colBus);

// Re-stamps the whole row of a bus from its shunts and its in-service branches.
void RestampRow(model::PowerSystem& system, TSolutionWorkspace& ws, int busIndex);

// Copies what the sweeps read of every bus into the workspace mirror: e, f, the loads and how
// the bus takes part (Kind, GenBus).
void LoadBusState(const model::PowerSystem& system, TSolutionWorkspace& ws);
// Classifies every bus for the Newton equations (Kind, Control) from the present generator states.
void ClassifyBuses(const model::PowerSystem& system, TSolutionWorkspace& ws);

}  // namespace ohmora::solution
