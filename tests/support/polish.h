#pragma once
// Newton steps at full length beyond the solver's tolerance, so that differences between two
// solutions (finite differences, sensitivities) are not swamped by what the tolerance leaves
// (up to 0.05 MW at any bus).

#include "model/power_system.h"
#include "solution/solution.h"

namespace ohmora::test {

inline void PolishSolution(model::PowerSystem& system, solution::TSolverContext& ctx,
                           int steps = 3) {
  const int n = system.BusCount();
  for (int k = 0; k < steps; ++k) {
    solution::ComputeMismatch(system, 1, n, ctx);
    solution::BuildJacobian(system);
    solution::FactorAndForward(system);
    solution::BackSubstitute(system);
    solution::UpdateVoltages(system, 1.0L);
  }
  solution::ComputeMismatch(system, 1, n, ctx);
  solution::PolarFromRect(system);
  solution::GenOutputsFromNetwork(system, solution::TGenOutputMode::Final, ctx);
}

}  // namespace ohmora::test
