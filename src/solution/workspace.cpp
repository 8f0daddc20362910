/*
 * Creates a case's solver storage on first request and mirrors the bus records into it. The arrays
 * must already be sized for the present bus count when LoadBusState runs, since it writes them
 * without resizing.
 */
#include "solution/workspace.h"

#include <memory>

namespace ohmora::solution {

void TSolutionWorkspace::SizeBusVectors(int busCount) {
  // Buses count from 1, so 3 buses need 4 slots and LoadBusState leaves slot 0 untouched.
  const std::size_t size = static_cast<std::size_t>(busCount) + 1;
  Mismatch.assign(size, {});
  Saved.assign(size, {});
  Quad.assign(size, {});
  E.assign(size, 0);
  F.assign(size, 0);
  Control.assign(size, 0);
  Kind.assign(size, SlackBus);
  GenBus.assign(size, 0);
  PLoad.assign(size, 0);
  QLoad.assign(size, 0);
  Summary = {};
}

TSolutionWorkspace& Workspace(model::PowerSystem& system) {
  if (auto* ws = dynamic_cast<TSolutionWorkspace*>(system.Workspace.get())) return *ws;
  auto fresh = std::make_unique<TSolutionWorkspace>();
  // Taken before the move, this reference stays valid because only ownership changes hands, not
  // the object's address.
  TSolutionWorkspace& ws = *fresh;
  system.Workspace = std::move(fresh);
  ws.BusCount = system.BusCount();
  ws.SizeBusVectors(ws.BusCount);
  return ws;
}

const TSolutionWorkspace* FindWorkspace(const model::PowerSystem& system) {
  return dynamic_cast<const TSolutionWorkspace*>(system.Workspace.get());
}

void LoadBusState(const model::PowerSystem& system, TSolutionWorkspace& ws) {
  const int n = system.BusCount();
  for (int i = 1; i <= n; ++i) {
    const model::BusRec& bus = system.Bus(i);
    const auto k = static_cast<std::size_t>(i);
    ws.E[k] = static_cast<double>(bus.Re);
    ws.F[k] = static_cast<double>(bus.Im);
    ws.PLoad[k] = bus.LoadP;
    ws.QLoad[k] = bus.LoadQ;
    // Type 3 is tested first, so a de-energised type 3 bus still becomes SlackBus.
    ws.Kind[k] = bus.Type == 3 ? SlackBus : bus.Energised ? LiveBus : DeadBus;
    ws.GenBus[k] = bus.Type == 2 && !bus.Gens.empty() ? 1 : 0;
  }
}

}  // namespace ohmora::solution
