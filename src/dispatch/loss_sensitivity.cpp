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

void ComputeLossSensitivities(PowerSystem& system, bool reuse) {
  // The areas that need y_A, in the order their first generator comes in the table.
  std::vector<int> areas;
  std::vector<std::size_t> areaOfGen(static_cast<std::size_t>(system.GenCount()) + 1, 0);
  for (int g = 1; g <= system.GenCount(); ++g) {
    model::GenRec& gen = system.Gen(g);
    gen.PrevLossSensitivity = gen.LossSensitivity;
    if (!ValidBus(system, gen.BusIndex) || AtSlackBus(system, gen)) {
      gen.LossSensitivity = 0;
      continue;
    }
    const int areaNumber = system.Bus(gen.BusIndex).AreaNumber;
    std::size_t k = 0;
    while (k < areas.size() && areas[k] != areaNumber) ++k;
    if (k == areas.size()) areas.push_back(areaNumber);
    areaOfGen[static_cast<std::size_t>(g)] = k + 1;
  }
  if (areas.empty()) return;

  // One factorisation at the present solution (none when the one in hand was made at it), and
  // every area's w_A solved against it in one sweep (none that an earlier call solved already).
  solution::BuildAndFactorJacobian(system, reuse);
  std::vector<solution::TSparseRhs> w(areas.size(), solution::TSparseRhs(system.BusCount()));
  for (std::size_t k = 0; k < areas.size(); ++k) {
    // Any bus of the area gives its terms: the first generator's.
    int bus = 0;
    for (int g = 1; g <= system.GenCount() && bus == 0; ++g)
      if (areaOfGen[static_cast<std::size_t>(g)] == k + 1) bus = system.Gen(g).BusIndex;
    ForEachLossTerm(system, bus, [&](const solution::TFlowGradient& grad, double weight) {
      w[k].AddFlowGradient(grad, weight);
    });
  }
  const auto y = solution::SolveFactoredTransposed(system, w, reuse);
  for (int g = 1; g <= system.GenCount(); ++g) {
    const std::size_t k = areaOfGen[static_cast<std::size_t>(g)];
    if (k == 0) continue;
    model::GenRec& gen = system.Gen(g);
    const double s = -1.0 + y[k - 1][static_cast<std::size_t>(gen.BusIndex)].First;
    gen.LossSensitivity = static_cast<Single>(-s);
  }
}

}  // namespace ohmora::dispatch
