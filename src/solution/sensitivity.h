#pragma once
// First-order sensitivities of a solved network, from the factorised power flow Jacobian.
//
// At a solution the mismatches vanish: m(x, p) = 0, x = (e, f) of the non-slack buses and p a
// parameter (an injection, a tap ratio, a phase angle). With J = dm/dx the solution moves by
//     dx/dp = -J^-1 dm/dp.
// Every mismatch is "specified minus network" (first = Pgen - Pload - P_i, ...), so for a
// parameter that enters only the network, -dm/dp is the derivative of the network injections
// themselves, and for one extra unit of generation at bus k, dm/dp = u_k (1 on k's first
// equation): the voltages move by -J^-1 u_k.
//
// A linear quantity of the voltages, w . dx, needs one solve per right-hand side; the same
// quantity for many right-hand sides u_k is
//     w . (J^-1 u_k) = (J^-T w) . u_k,
// so one transposed solve J^T y = w gives it for every k at once (y's first entry at bus k).
//
// Flow from bus i into a branch i-j with its own contributions Y_ii, Y_ij (BranchStamp):
//     I = Y_ii V_i + Y_ij V_j,   P = e_i Re I + f_i Im I
//     dP/de_i = Re I + e_i G_ii + f_i B_ii      dP/df_i = Im I - e_i B_ii + f_i G_ii
//     dP/de_j = e_i G_ij + f_i B_ij             dP/df_j = f_i G_ij - e_i B_ij

#include <cstdint>
#include <span>
#include <vector>

#include "model/power_system.h"
#include "solution/solution.h"

namespace ohmora::solution {

// The gradient of the MW flow from `End` into a branch with respect to e and f of its two
// terminals. Zero for a branch out of service or switched since the last solution, whose flow
// reads 0 (BranchFlow).
struct TFlowGradient {
  int End = 0, Other = 0;  // bus indices
  double DEEnd = 0, DFEnd = 0, DEOther = 0, DFOther = 0;
};

TFlowGradient BranchFlowGradient(const model::PowerSystem& system, const model::TTRLine& branch,
                                 int endBus);

// The first-order change of that flow for a voltage change dx (bus-indexed corrections).
double FlowChange(const TFlowGradient& gradient, std::span<const TBusPair> dx);
double FlowChange(const TFlowGradient& gradient, std::span<const TBusPairD> dx);

// Adds scale x gradient into a bus-indexed vector (the w of a transposed solve).
void AddFlowGradient(const TFlowGradient& gradient, double scale, std::span<TBusPairD> w);

// Solves J^T y = w with the present factorisation (BuildAndFactorJacobian). `w` is indexed by
// bus (BusCount() + 1 entries, entry 0 unused) and overwritten by y; the entries of slack buses
// are set to 0, since no equation of theirs is in J.
void SolveFactoredTransposed(model::PowerSystem& system, std::span<TBusPairD> w);

// A right-hand side with few entries: bus-indexed pairs, every other entry 0. Entries are kept
// in the order their buses were first added to, and each sums what is added to it in the order
// it comes, so that the same terms added the same way give the same bits.
class TSparseRhs {
 public:
  explicit TSparseRhs(int busCount = 0);
  void Add(int busIndex, double first, double second);
  // The flow gradient times scale, as AddFlowGradient adds it into a dense vector.
  void AddFlowGradient(const TFlowGradient& gradient, double scale);
  void Clear();  // keeps the bus count
  std::span<const std::int32_t> Buses() const { return Bus; }
  std::span<const TBusPairD> Values() const { return Value; }
  bool operator==(const TSparseRhs& other) const;  // bit for bit, entry for entry

 private:
  std::vector<std::int32_t> Slot;  // bus index -> entry, -1 when none
  std::vector<std::int32_t> Bus;
  std::vector<TBusPairD> Value;
};

// Solves J^T y_k = w_k for every right-hand side with the present factorisation, all in one
// sweep over the factor (the same arithmetic, right-hand side by right-hand side, as the solve
// of one). y_k is bus-indexed with slack entries 0, held by the workspace until the next call.
// With `reuse`, a w_k equal to the w_k of the previous call, which was solved against this same
// factorisation, keeps that call's y_k without solving.
std::vector<std::span<const TBusPairD>> SolveFactoredTransposed(model::PowerSystem& system,
                                                                std::span<const TSparseRhs> w,
                                                                bool reuse);

}  // namespace ohmora::solution
