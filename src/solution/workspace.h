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
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "model/power_system.h"
#include "solution/sensitivity.h"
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

// Why the next solution should fall back on other starts when it fails from where it is.
enum class TStartKind : std::uint8_t {
  None,
  CaseOpened,   // the first solution of a case, from the flat start the reader gave
  Reenergised,  // dead buses were brought back with borrowed voltages
};

// A bus's Mvar-limit switches within one solution.
struct TLimitMark {
  std::uint8_t FromMax = 0, FromMin = 0;  // times released from each limit
  bool Held = false;                      // held at its limit for the rest of the solution
  bool Marked() const { return FromMax != 0 || FromMin != 0 || Held; }
};

// A bus limited once more at a limit it was released from this many times is switching in turn.
constexpr std::uint8_t ReleasesBeforeHold = 2;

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
  // Counts every change of the matrix values (a row re-stamped, the matrix rebuilt), so that a
  // result computed from them knows whether they still hold.
  std::uint64_t YVersion = 0;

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
  // Counts the numeric factorisations, so that a solve made against one is known as such.
  std::uint64_t FactorSerial = 0;
  // The point of the factorisation in hand when it was made for sensitivities at a solution
  // (BuildAndFactorJacobian): the matrix values, voltages and bus roles the Jacobian was written
  // from. Valid until a Newton iteration writes the Jacobian again.
  struct TFactorPoint {
    bool Valid = false;
    std::uint64_t YVersion = 0;
    std::vector<double> E, F;
    std::vector<std::uint8_t> Kind;
    std::vector<std::int32_t> Control;
  } FactorPoint;
  // Transposed solves made against the factorisation of serial `Serial`, their right-hand sides
  // kept beside their solutions (sensitivity.cpp).
  struct TKeptSolve {
    std::uint64_t Serial = 0;
    TSparseRhs W;
    std::vector<TBusPairD> Y;
  };
  std::vector<TKeptSolve> KeptSolves;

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

  // --- What a sweep of an unchanged state would compute again (TSolverContext::FullWork) ---
  // The records' e and f as last mirrored into E and F: a record that differs has moved.
  std::vector<Extended> ReSeen, ImSeen;
  // The state of the network: it moves on whenever a voltage or a matrix value does, so a value
  // computed from them holds while the epoch it was computed in is the present one.
  std::uint64_t NetworkEpoch = 1;
  std::uint64_t EpochYVersion = 0;
  std::vector<std::uint64_t> RowEpoch;  // P_i, Q_i of the mismatch (double sums) of that epoch
  std::vector<double> RowP, RowQ;
  std::vector<std::uint64_t> PowerEpoch;  // BusPower (extended sums) of that epoch
  std::vector<TBusPair> Power;
  // PolarFromRect's last inputs (e, f) and outputs (V, angle) of each bus, where it has one.
  std::vector<std::uint8_t> PolarKept;
  std::vector<Extended> PolarRe, PolarIm, PolarV, PolarAngle;
  std::vector<Single> PolarCopy;
  // The buses that have generators, ascending, as LoadBusState last found them.
  std::vector<std::int32_t> GenBuses;
  // The branches with a transformer control record, in list order, and what they were taken
  // from: the list's head and length (branches are only ever added at the head) and the number
  // of controls.
  std::vector<model::TTRLine*> ControlledBranches;
  const model::TTRLine* ControlledHead = nullptr;
  int ControlledBranchCount = -1;
  std::size_t ControlCount = 0;

  // The next solution falls back on other starts when it fails (see SolveFromStarts).
  TStartKind PendingStarts = TStartKind::None;

  // Mvar-limit switches of the present solution, per bus index, and the buses marked, so that
  // the marks can be cleared when it ends.
  std::vector<TLimitMark> LimitMarks;
  std::vector<std::int32_t> MarkedBuses;
  std::vector<std::int32_t> LastSwitched;  // the buses the last watched check switched, ascending

  void SizeBusVectors(int busCount);
  // The present network epoch (a changed matrix moves it on).
  std::uint64_t Epoch() {
    if (EpochYVersion != YVersion) {
      EpochYVersion = YVersion;
      ++NetworkEpoch;
    }
    return NetworkEpoch;
  }
};

// The workspace of the system, created on first use.
TSolutionWorkspace& Workspace(model::PowerSystem& system);
// The workspace, or nullptr when none was created yet.
const TSolutionWorkspace* FindWorkspace(const model::PowerSystem& system);
TSolutionWorkspace* FindWorkspace(model::PowerSystem& system);

// The same bits, so the same results of anything computed from them. Compared as integers: an
// x87 comparison of extended reals, with its sign test, costs more than the arithmetic it would
// spare. Only the significant bytes count (an x87 extended real is padded to 16).
inline bool SameBits(const Extended& a, const Extended& b) {
  constexpr std::size_t bytes = std::numeric_limits<Extended>::digits == 64 ? 10 : sizeof(Extended);
  return std::memcmp(&a, &b, bytes) == 0;
}
inline bool SameBits(Single a, Single b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The admittance element (row, col) or -1.
std::int32_t FindY(const TSolutionWorkspace& ws, int rowBus, int colBus);

// Re-stamps the whole row of a bus from its shunts and its in-service branches.
void RestampRow(model::PowerSystem& system, TSolutionWorkspace& ws, int busIndex);

// Copies what the sweeps read of every bus into the workspace mirror: e, f, the loads, how the
// bus takes part (Kind, GenBus) and the list of buses with generators. Voltages found moved move
// the network epoch on.
void LoadBusState(const model::PowerSystem& system, TSolutionWorkspace& ws);
// Classifies every bus for the Newton equations (Kind, Control) from the present generator states.
void ClassifyBuses(const model::PowerSystem& system, TSolutionWorkspace& ws);

// One complete solution from the present voltages (what SolvePowerFlow does when no fallback is
// pending).
int SolvePowerFlowOnce(Extended t, model::PowerSystem& system, TSolverContext& ctx);
// SolvePowerFlowOnce; when it fails, again from the angles of a DC power flow and then from the
// case file's voltages, each from the state the first began with. The message log says which
// start solved; only the messages of the attempt that counts are passed on.
int SolveFromStarts(Extended t, model::PowerSystem& system, TSolverContext& ctx, TStartKind kind);

// BusPower from the records' voltages; with reuse, the value computed in the present network
// epoch when there is one. Only for the solution's own sweeps, which see every voltage move
// (LoadBusState at the start of a pass, UpdateVoltages, a generator backing off its limit).
TBusPair NetworkPower(const model::PowerSystem& system, TSolutionWorkspace& ws, int busIndex,
                      bool reuse);

// CheckVarLimits and GenOutputsFromNetwork over the listed buses, ascending, among them every
// bus with generators (the others have nothing to do), with the network powers of NetworkPower.
// With `watch` the switches are marked in LimitMarks, and a bus limited again at a limit it was
// released from ReleasesBeforeHold times in the same solution is held there (it is not released
// again until the marks are cleared at the end of the solution).
bool CheckVarLimitsOver(model::PowerSystem& system, TSolutionWorkspace& ws,
                        std::span<const std::int32_t> buses, Extended tolerance,
                        const TSolverContext& ctx, bool reuse, bool watch);
void GenOutputsOver(model::PowerSystem& system, TSolutionWorkspace& ws,
                    std::span<const std::int32_t> buses, TGenOutputMode mode,
                    const TSolverContext& ctx, bool reuse);

}  // namespace ohmora::solution
