#pragma once
// The economic optimum of a control area for the state it is in, computed beside the run: what
// its generators would cost had the area's economic dispatch set them for this very state,
// without ramp limits. Nothing of the case is changed (not even the dispatch's working values),
// so it may be asked at every step of a run without moving it.
//
// The dispatch is the area's loss-penalised one (area_dispatch.h): the lambda at which every
// dispatched unit runs at
//     IncrementalCost_i(P_i) / (1 - loss sensitivity_i) = lambda,
// found by the same search, with the loss sensitivities the run's own dispatch last computed.
// It differs from the area control's move in what it may use and what it must produce:
//
//   units      every unit of the area on line that the area's control could move (on AGC) or
//              the operator could set within limits (with dispatch data); each between its
//              P min and P max, widened to its present output when the governor has carried it
//              past one, so that the state as it is stays one of the dispatches compared
//   required   what those units produce now. The area's load, losses and actual interchange are
//              those of the step (their sum is the area's generation), so the optimum answers
//              "the same MW, shared at least cost"; how far the interchange strays from its
//              schedule is the control performance's and the inadvertent energy's to judge
//   the rest   units without dispatch data keep their output, units off line cost their fixed
//              term a, as in the area's own cost (engine/area_time.h)
//
// Linear curves have no single output at a lambda: a unit whose penalised incremental cost b is
// below lambda runs at its maximum, above it at its minimum. The bisection brackets lambda in
// [lo, hi]; the units that differ between the two share what the sum at lo lacks, in
// proportion to their difference, so the optimum produces exactly the required MW: the marginal
// unit of a merit order, and for curved units a move within the bracket's width. With no losses
// and no limit binding this is the closed form of quadratic units,
//     lambda = (G + sum b_i / (2 c_i)) / sum 1 / (2 c_i),   P_i = (lambda - b_i) / (2 c_i).

#include <cstdint>
#include <vector>

#include "model/power_system.h"
#include "model/settings.h"

namespace ohmora::dispatch {

struct TAreaOptimum {
  double CostRate = 0;  // $/h of every generator of the area, the dispatched ones at the optimum
  double Lambda = 0;    // $/h per pu
  double Required = 0;  // pu that the dispatched units share
  std::uint8_t Result = 0;  // the lambda search's outcome (DispatchMet, Short, Excess)
  // The dispatched units (generator indices) and their outputs at the optimum, pu.
  std::vector<int> Units;
  std::vector<double> Outputs;
};

TAreaOptimum AreaEconomicOptimum(const model::PowerSystem& system,
                                 const model::TSimSettings& settings, int areaIndex);

}  // namespace ohmora::dispatch
