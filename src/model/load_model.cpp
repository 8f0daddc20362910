#include "model/load_model.h"

namespace ohmora::model {

void UpdateLoad(PowerSystem& system, int busIndex) {
  if (busIndex <= 0 || busIndex > system.BusCount()) return;
  BusRec& bus = system.Bus(busIndex);
  if (!bus.Energised || !bus.LoadConnected) {
    bus.LoadP = 0;
    bus.LoadQ = 0;
    return;
  }
  Single areaP = 1, areaQ = 1;
  if (bus.AreaIndex > 0 && bus.AreaIndex <= system.AreaCount()) {
    const AreaRec& area = system.Area(bus.AreaIndex);
    areaP = area.LoadPMultiplier;
    areaQ = area.LoadQMultiplier;
  }
  bus.LoadP = bus.SchedLoadP * bus.LoadPFactor * areaP;
  bus.LoadQ = bus.SchedLoadQ * bus.LoadQFactor * areaQ;
}

void UpdateAreaLoads(PowerSystem& system, int areaIndex) {
  if (areaIndex <= 0 || areaIndex > system.AreaCount()) return;
  const int number = system.Area(areaIndex).Number;
  for (int i = 1; i <= system.BusCount(); ++i)
    if (system.Bus(i).AreaNumber == number) UpdateLoad(system, i);
}

}  // namespace ohmora::model
