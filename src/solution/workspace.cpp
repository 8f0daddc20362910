#include "solution/workspace.h"

#include <limits>
#include <memory>

namespace ohmora::solution {

void TSolutionWorkspace::SizeBusVectors(int busCount) {
  const std::size_t size = static_cast<std::size_t>(busCount) + 1;
  Mismatch.assign(size, {});
  Saved.assign(size, {});
  Quad.assign(size, {});
  Control.assign(size, 0);
  Kind.assign(size, SlackBus);
  GenBus.assign(size, 0);
  PLoad.assign(size, 0);
  QLoad.assign(size, 0);
  Summary = {};
  // Nothing seen yet: E and F hold the conversion of what ReSeen and ImSeen hold, as always.
  const Extended none = std::numeric_limits<Extended>::quiet_NaN();
  ReSeen.assign(size, none);
  ImSeen.assign(size, none);
  E.assign(size, static_cast<double>(none));
  F.assign(size, static_cast<double>(none));
  ++NetworkEpoch;
  RowEpoch.assign(size, 0);
  RowP.assign(size, 0);
  RowQ.assign(size, 0);
  PowerEpoch.assign(size, 0);
  Power.assign(size, {});
  PolarKept.assign(size, 0);
  PolarRe.assign(size, 0);
  PolarIm.assign(size, 0);
  PolarV.assign(size, 0);
  PolarAngle.assign(size, 0);
  PolarCopy.assign(size, 0);
  GenBuses.clear();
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

TSolutionWorkspace* FindWorkspace(model::PowerSystem& system) {
  return dynamic_cast<TSolutionWorkspace*>(system.Workspace.get());
}

void LoadBusState(const model::PowerSystem& system, TSolutionWorkspace& ws) {
  const int n = system.BusCount();
  bool moved = false;
  ws.GenBuses.clear();
  // Through local pointers: every byte stored (Kind, GenBus) could otherwise alias the vectors'
  // own pointers, and they would be loaded again for every bus.
  Extended* reSeen = ws.ReSeen.data();
  Extended* imSeen = ws.ImSeen.data();
  double* e = ws.E.data();
  double* f = ws.F.data();
  Single* pLoad = ws.PLoad.data();
  Single* qLoad = ws.QLoad.data();
  std::uint8_t* kind = ws.Kind.data();
  std::uint8_t* genBus = ws.GenBus.data();
  for (int i = 1; i <= n; ++i) {
    const model::BusRec& bus = system.Bus(i);
    const auto k = static_cast<std::size_t>(i);
    // E and F are always the records' values as last seen, converted.
    if (!SameBits(bus.Re, reSeen[k]) || !SameBits(bus.Im, imSeen[k])) {
      reSeen[k] = bus.Re;
      imSeen[k] = bus.Im;
      e[k] = static_cast<double>(bus.Re);
      f[k] = static_cast<double>(bus.Im);
      moved = true;
    }
    pLoad[k] = bus.LoadP;
    qLoad[k] = bus.LoadQ;
    kind[k] = bus.Type == 3 ? SlackBus : bus.Energised ? LiveBus : DeadBus;
    const bool hasGens = !bus.Gens.empty();
    genBus[k] = bus.Type == 2 && hasGens ? 1 : 0;
    if (hasGens) ws.GenBuses.push_back(i);
  }
  if (moved) ++ws.NetworkEpoch;
}

}  // namespace ohmora::solution
