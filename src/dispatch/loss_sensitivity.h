#pragma once
// Loss sensitivities: how much of one extra unit of generation at a bus its area loses.
//
// One extra unit injected at bus k moves the solved voltages by dx = -J^-1 u_k (u_k = 1 on k's
// first equation; see solution/sensitivity.h). Let x = J^-1 u_k. The area's losses are
//     L = generation - export - load,
// its export the sum of sign x (metered tie flow) and, when the system's slack bus lies in the
// area, its generation includes the slack's injection, the sum of the flows from the slack bus
// into its branches. With F the first-order change of a flow for the correction x (whose sign is
// that of -dx):
//     s = -1 - sum over the area's ties of sign x F(tie)        (ties only with several areas)
//            + sum over the slack bus's branches of F(branch)  (only when the slack is in the area)
// and dL/dP_k = -s: the unit itself, less what leaves through the ties, plus what the slack
// generator must produce in addition. The penalty factor of the economic dispatch is
// 1 / (1 - loss sensitivity).
//
// s is linear in x: s = -1 + w_A . x = -1 + (J^-T w_A)_k for a vector w_A that depends only on
// the area A of the bus, so ComputeLossSensitivities solves J^T y = w_A once per area instead of
// once per generator.

#include "model/power_system.h"

namespace ohmora::dispatch {

// s for bus k (the loss sensitivity of a generator there is -s), with one solve against the
// present factorisation of the Jacobian (solution::BuildAndFactorJacobian must have run at the
// present solution).
Single BusLossSensitivity(model::PowerSystem& system, int busIndex);

// For every generator in table order: the previous loss sensitivity takes the present one; a
// generator at a slack bus gets 0, every other -s of its bus. The Jacobian is rebuilt and
// factorised once, at the present solution, and every area's J^T y = w_A solved in one sweep.
// With `reuse` the factorisation and the solutions of an earlier call stand when that call was
// made at exactly the present state (the same voltages, bus roles, admittances and tie terms):
// the result is the same, bit for bit.
void ComputeLossSensitivities(model::PowerSystem& system, bool reuse = true);

}  // namespace ohmora::dispatch
