#pragma once
// Transformer tap and phase-shifter control, acting after each converged power flow pass.
//
// A tap changer (branch type 2) holds the voltage of its regulated bus inside [band low, band
// high]; a phase shifter (type 4) holds its MW flow at the metered terminal inside its band.
// Out of band, the device's change is estimated to first order from the solved network:
//     tap:    dTap   = (middle of the band - V_k) / (dV_k / da)
//     phase:  dTheta = (middle of the band - P)   / (dP / dtheta)
// and then limited by time (timed mode, the simulation steps) or by a count of moves per
// solution (count mode, the initial solution of a case), snapped to the device's step grid and
// limits, and stamped into the admittance matrix. Any move makes the power flow run another pass.
//
// The sensitivity. The branch's injections into its terminals, with the ideal transformer of
// ratio a e^{j theta} at the from end (i = from, j = to, y = 1 / (R + jX), Bc = line charging):
//     I_i = ((y + j Bc/2) / a^2) V_i - (y e^{j theta} / a) V_j
//     I_j = -(y e^{-j theta} / a) V_i + (y + j Bc/2) V_j,        S = V conj(I) at each end.
// Differentiating at the present voltages:
//     dI_i/da     = -2 (y + j Bc/2) V_i / a^3 + y e^{j theta} V_j / a^2
//     dI_j/da     = y e^{-j theta} V_i / a^2
//     dI_i/dtheta = -j y e^{j theta} V_j / a
//     dI_j/dtheta = j y e^{-j theta} V_i / a
//     dS/dp       = V conj(dI/dp)   (per radian for theta).
// The network injection P_i enters the mismatch with a minus sign, so dx/dp = J^-1 (dS_br/dp)
// with the right-hand side (dP, dQ) at each non-slack terminal; a terminal whose second equation
// holds a voltage (a regulating generator) gets 0 there, since that equation has no p in it.
// Then
//     tap:   dV_k/da        = (e_k dx_e,k + f_k dx_f,k) / V_k
//     phase: dP_m/dtheta    = dP_m/dtheta at fixed voltages + (gradient of P_m) . dx/dtheta,
// the latter given per degree (x pi / 180).

#include "model/ltc.h"
#include "model/changes.h"
#include "model/power_system.h"
#include "solution/solution.h"

namespace ohmora::solution {

// Tap ratio or angle of the middle of the device's range.
Extended ControlMiddle(const model::LTCRec& control);
// round((value - middle) / step), 0 when the step is not above 0.
int TapPosition(const model::LTCRec& control, Extended value);
// The value moved onto the step grid around the middle and into [minimum, maximum].
Extended SnapToStep(const model::LTCRec& control, Extended value);

// The first-order change of the controlled quantity per unit of the control: volts (pu) per
// unit of tap for a tap changer (metered bus = the regulated bus), MW (pu) per degree for a
// phase shifter (metered bus = the metering terminal). With `refactor` the Jacobian is rebuilt
// and factorised at the present solution first; without it the present factorisation is used.
// A phase shifter metered at a bus that is not one of its terminals has no such sensitivity:
// "Error in CalculateXFTapSense - meter end not on desired line" is logged and 0 returned.
Extended CalculateXFTapSense(model::PowerSystem& system, model::TTRLine& branch, int meteredBus,
                             const TSolverContext& ctx, bool refactor = true);

// Limits the tap (type 2) or the phase (type 4, degrees) to the device's range and re-stamps the
// branch. Branches without a control record take the values as they are.
void SetBranchTapPhase(model::PowerSystem& system, model::TTRLine& branch, Single tap,
                       Single phaseDeg);

// One move of a device by `delta` (tap ratio or degrees), limited by time (timed) or by the
// moves left in this solution (count mode), snapped, logged and stamped. True when it moved.
bool MoveDevice(model::PowerSystem& system, model::LTCRec& control, Extended t, bool timed,
                Extended delta, const TSolverContext& ctx);

// The control pass after a converged pass; true when any device moved.
bool TransformerControlPass(Extended t, bool timed, model::PowerSystem& system,
                            TSolverContext& ctx);

// Restores every device's move allowance for the next solution: round(half range / 2), at most 10.
void RearmMoves(model::PowerSystem& system);

// Switches off, with a log line each, the controls that cannot act: a regulated bus that was not
// found, or a phase shifter metered at a bus that is not one of its terminals. Run when the case
// is opened; the pass also switches off such a device on meeting it. Returns how many.
int DisableUnusableControls(model::PowerSystem& system, TMessageSink& sink);

// Hooks the control pass and the re-arming into a solver context.
void InstallTransformerControl(TSolverContext& ctx);

// Scheduled tap and phase changes go through the device's limits and re-stamp the branch.
class TSolutionRestamper : public model::TBranchRestamper {
 public:
  explicit TSolutionRestamper(model::PowerSystem& system) : System(system) {}
  void SetBranchTapPhase(model::TTRLine& branch, Single tap, Single phase) override {
    solution::SetBranchTapPhase(System, branch, tap, phase);
  }

 private:
  model::PowerSystem& System;
};

}  // namespace ohmora::solution
