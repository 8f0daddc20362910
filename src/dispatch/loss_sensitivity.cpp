#include "dispatch/loss_sensitivity.h"

#include <utility>
#include <vector>

#include "dispatch/area_quantities.h"
#include "solution/sensitivity.h"
#include "solution/solution.h"

namespace ohmora::dispatch {

namespace {

using model::PowerSystem;
using solution::TBusPair;
using solution::TBusPairD;

bool ValidBus(const PowerSystem& system, int busIndex) {
  return busIndex >= 1 && busIndex <= system.BusCount();
}

bool SlackInAreaOf(const PowerSystem& system, int busIndex) {
  return ValidBus(system, system.SlackBus) &&
         system.Bus(system.SlackBus).AreaNumber == system.Bus(busIndex).AreaNumber;
}

// Calls visit(gradient, weight) for every flow term of s for a bus of this bus's area.
template <class Visit>
void ForEachLossTerm(const PowerSystem& system, int busIndex, Visit visit) {
  const model::BusRec& bus = system.Bus(busIndex);
  if (system.AreaCount() > 1 && bus.AreaIndex >= 1 && bus.AreaIndex <= system.AreaCount()) {
    for (const model::TieRec& tie : system.Area(bus.AreaIndex).Ties) {
      if (tie.Branch == nullptr) continue;
      visit(solution::BranchFlowGradient(system, *tie.Branch, TieMeteredBus(tie)),
            -static_cast<double>(tie.Sign));
    }
  }
  if (SlackInAreaOf(system, busIndex)) {
    for (const model::TConnection& c : system.Bus(system.SlackBus).Connections) {
      if (c.Line == nullptr) continue;
      visit(solution::BranchFlowGradient(system, *c.Line, system.SlackBus), 1.0);
    }
  }
}

bool AtSlackBus(const PowerSystem& system, const model::GenRec& gen) {
  return ValidBus(system, gen.BusIndex) && system.Bus(gen.BusIndex).Type == 3;
}

}  // namespace

Single BusLossSensitivity(PowerSystem& system, int busIndex) {
  if (!ValidBus(system, busIndex)) return -1;
  std::vector<TBusPair> x(static_cast<std::size_t>(system.BusCount()) + 1);
  if (system.Bus(busIndex).Type != 3) x[static_cast<std::size_t>(busIndex)].First = 1.0F;
  solution::SolveFactored(system, x);
  double s = -1.0;
  ForEachLossTerm(system, busIndex, [&](const solution::TFlowGradient& g, double weight) {
    s += weight * solution::FlowChange(g, std::span<const TBusPair>(x));
  });
  return static_cast<Single>(s);
}

void ComputeLossSensitivities(PowerSystem& system) {
  bool factored = false;
  // y_A = J^-T w_A per area number, computed on first need.
  std::vector<std::pair<int, std::vector<TBusPairD>>> solved;
  for (int g = 1; g <= system.GenCount(); ++g) {
    model::GenRec& gen = system.Gen(g);
    gen.PrevLossSensitivity = gen.LossSensitivity;
    if (!ValidBus(system, gen.BusIndex) || AtSlackBus(system, gen)) {
      gen.LossSensitivity = 0;
      continue;
    }
    if (!factored) {
      solution::BuildAndFactorJacobian(system);
      factored = true;
    }
    const int areaNumber = system.Bus(gen.BusIndex).AreaNumber;
    const std::vector<TBusPairD>* y = nullptr;
    for (const auto& [number, vector] : solved)
      if (number == areaNumber) y = &vector;
    if (y == nullptr) {
      std::vector<TBusPairD> w(static_cast<std::size_t>(system.BusCount()) + 1);
      ForEachLossTerm(system, gen.BusIndex,
                      [&](const solution::TFlowGradient& grad, double weight) {
                        solution::AddFlowGradient(grad, weight, w);
                      });
      solution::SolveFactoredTransposed(system, w);
      solved.emplace_back(areaNumber, std::move(w));
      y = &solved.back().second;
    }
    const double s = -1.0 + (*y)[static_cast<std::size_t>(gen.BusIndex)].First;
    gen.LossSensitivity = static_cast<Single>(-s);
  }
}

}  // namespace ohmora::dispatch
