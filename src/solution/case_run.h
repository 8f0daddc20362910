#pragma once
// Opening a case for its network solution alone, and writing the solved buses out: what the
// headless runner's solve-only job and the validation tests share.
//
// The sequence is that of the open-case command without windows: the case is read by the caller
// (model::ReadCase), PrepareCaseForSolution sets up the solution and passes every generator once
// through the MW move, and SolveCommand at the start time gives the initial solution (transformer
// control stays off, as it does when a case is opened).

#include <ostream>

#include "model/power_system.h"
#include "solution/solution.h"

namespace ohmora::solution {

// OpenCaseSolverSetup, then every generator through the MW move with no change (setpoint kept in
// its limits, Mvar limits from its capability curve); the case is left in state 1. Throws what
// the setup throws.
void PrepareCaseForSolution(model::PowerSystem& system, TSolverContext& ctx);

// Makes the first solution apply the case's scheduled changes due at its time (taps and phases
// through the device limits and a restamp).
void UseScheduledChanges(TSolverContext& ctx);

// "number,type,energised,vm,va_deg", then one row per bus in table order: vm in per unit with 8
// decimals, va in degrees with 6.
void WriteBusCsv(std::ostream& out, const model::PowerSystem& system);

// The power flow report of every bus, one line of text per line.
void WritePowerFlowReport(std::ostream& out, const model::PowerSystem& system,
                          const TSolverContext& ctx);

}  // namespace ohmora::solution
