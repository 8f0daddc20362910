#pragma once
// The quantities by which a control area is judged, from the present power flow solution.
//
// An element belongs to an area when its bus's area number equals the area's number; powers are
// per unit on the 100 MVA base. With F(b, m) the flow from bus m into branch b (the branch flow
// of the solution) and the area's tie list of (branch, metered bus, sign):
//
//   Export(A)     = sum over A's ties of sign * F(branch, metered bus)         (+ = leaving A)
//   Load(A)       = sum over A's energised buses of load P, load Q or |load S|
//   Generation(A) = sum over A's in-service generators of MWOutput (or Q)
//   Losses(A)     = Generation(A) - Export(A) - Load(A)
//   Bias(A)       = sum over A's in-service generators of 1 / regulation gain   (pu per Hz)
//   ACE(A)        = Export(A, MW) - scheduled export + Bias(A) * (f - f0)
//
// Both areas of a tie measure it at the same (metered) bus with opposite signs, so the sum of
// all exports is zero and the tie's own losses fall to the non-metered area. A positive ACE means
// the area sends out more than it has sold.
//
// Each `kind` is one of the letters 'W' (real power), 'R' (reactive power) and, for the load,
// 'S' (apparent power).

#include "model/power_system.h"
#include "model/settings.h"

namespace ohmora::dispatch {

constexpr char KindMW = 'W';
constexpr char KindMvar = 'R';
constexpr char KindMVA = 'S';

// The bus at which a tie is metered: the one its record names (for both of its areas), or, for a
// record that names none, the end the branch is marked as metered at.
int TieMeteredBus(const model::TieRec& tie);

// Whether the generator's bus lies in the area (by area number, as the buses carry it).
bool GenInArea(const model::PowerSystem& system, const model::GenRec& gen,
               const model::AreaRec& area);
// Whether the generator feeds the network: in service on an energised bus. One on a bus that no
// branch reaches produces nothing its area could count, pay for or dispatch.
bool GenOnLine(const model::PowerSystem& system, const model::GenRec& gen);

// P for 'W', Q for any other kind.
Single AreaExport(const model::PowerSystem& system, int areaIndex, char kind);
// Load P for 'W', load Q for 'R', apparent power for any other kind.
Single AreaLoad(const model::PowerSystem& system, int areaIndex, char kind);
// Q for 'R', otherwise MWOutput (which answers the present frequency under the uniform model).
Single AreaGeneration(const model::PowerSystem& system, const model::TSimSettings& settings,
                      int areaIndex, char kind);
Single AreaLosses(const model::PowerSystem& system, const model::TSimSettings& settings,
                  int areaIndex, char kind);
Single FrequencyBias(const model::PowerSystem& system, int areaIndex);
Single AreaACE(const model::PowerSystem& system, int areaIndex, Extended f, Extended f0);

}  // namespace ohmora::dispatch
