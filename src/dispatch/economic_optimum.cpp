#include "dispatch/economic_optimum.h"

#include <algorithm>

#include "cost/cost_model.h"
#include "dispatch/area_dispatch.h"
#include "dispatch/area_quantities.h"

namespace ohmora::dispatch {

namespace {

struct TUnit {
  int Index = 0;
  double Low = 0, High = 0;  // pu
  bool Linear = false;
};

// The unit's output at lambda, within its range.
double OutputAt(const model::GenRec& gen, const TUnit& unit, double lambda) {
  if (unit.Linear) {
    const Extended target = static_cast<Extended>(lambda) / PenaltyFactor(gen);
    return target > gen.CostB ? unit.High : unit.Low;
  }
  const double p = PFromIncrementalCost(gen, static_cast<Single>(lambda));
  return std::min(std::max(p, unit.Low), unit.High);
}

}  // namespace

TAreaOptimum AreaEconomicOptimum(const model::PowerSystem& system,
                                 const model::TSimSettings& settings, int areaIndex) {
  TAreaOptimum optimum;
  const model::AreaRec& area = system.Area(areaIndex);
  std::vector<TUnit> units;
  Extended fixedRate = 0;  // $/h of the units that keep their output
  for (int g = 1; g <= system.GenCount(); ++g) {
    const model::GenRec& gen = system.Gen(g);
    if (!GenInArea(system, gen, area)) continue;
    const bool online = GenOnLine(system, gen);
    const Single output = online ? MWOutput(gen, settings) : 0.0F;
    if (!online || !(gen.OnAGC || gen.HasDispatchData)) {
      fixedRate += Cost(gen, output);
      continue;
    }
    TUnit unit;
    unit.Index = g;
    unit.Low = std::min(gen.PMin, output);
    unit.High = std::max(gen.PMax, output);
    unit.Linear = gen.CostC == 0 && gen.CostD == 0;
    units.push_back(unit);
    optimum.Required += output;
  }

  std::vector<double> at(units.size()), lower(units.size());
  auto dispatchAt = [&](double lambda) {
    TDispatchSum sum;
    for (std::size_t k = 0; k < units.size(); ++k) {
      at[k] = OutputAt(system.Gen(units[k].Index), units[k], lambda);
      sum.Generation += at[k];
      if (at[k] != units[k].High) sum.AllAtMax = false;
      if (at[k] != units[k].Low) sum.AllAtMin = false;
    }
    return sum;
  };

  double sumLower = 0, sumUpper = 0;
  std::vector<double> upper(units.size());
  if (!units.empty()) {
    const TLambdaSearch search = SearchLambda(dispatchAt, optimum.Required);
    optimum.Result = search.Result;
    // The two dispatches between which the required MW lies. A failed search (a lambda below 0
    // or beyond the ceiling would be needed) brackets with the units' range ends instead, which
    // hold the required MW between them since it is what the units produce now.
    for (std::size_t k = 0; k < units.size(); ++k) {
      lower[k] = units[k].Low;
      upper[k] = units[k].High;
    }
    if (search.Result == DispatchExcess) {
      dispatchAt(0);
      upper = at;
    } else if (search.Result == DispatchShort) {
      dispatchAt(search.Hi);
      lower = at;
    } else {
      dispatchAt(search.Lo);
      lower = at;
      dispatchAt(search.Hi);
      upper = at;
    }
    optimum.Lambda = search.Result == DispatchMet ? (search.Lo + search.Hi) / 2 : search.Hi;
    for (std::size_t k = 0; k < units.size(); ++k) {
      sumLower += lower[k];
      sumUpper += upper[k];
    }
  }
  const double spread = sumUpper - sumLower;
  const double share =
      spread > 0 ? std::clamp((optimum.Required - sumLower) / spread, 0.0, 1.0) : 0.0;

  Extended rate = fixedRate;
  for (std::size_t k = 0; k < units.size(); ++k) {
    const double p = lower[k] + (upper[k] - lower[k]) * share;
    optimum.Units.push_back(units[k].Index);
    optimum.Outputs.push_back(p);
    rate += Cost(system.Gen(units[k].Index), static_cast<Single>(p));
  }
  optimum.CostRate = static_cast<double>(rate);
  return optimum;
}

}  // namespace ohmora::dispatch
