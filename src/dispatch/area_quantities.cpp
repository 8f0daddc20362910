#include "dispatch/area_quantities.h"

#include <cmath>

#include "cost/cost_model.h"
#include "solution/solution.h"

namespace ohmora::dispatch {

namespace {

bool ValidBus(const model::PowerSystem& system, int busIndex) {
  return busIndex >= 1 && busIndex <= system.BusCount();
}

}  // namespace

int TieMeteredBus(const model::TieRec& tie) {
  if (tie.MeteredBus != 0) return tie.MeteredBus;
  return tie.Branch->MeteredAtFrom ? tie.Branch->FromBus : tie.Branch->ToBus;
}

bool GenInArea(const model::PowerSystem& system, const model::GenRec& gen,
               const model::AreaRec& area) {
  return ValidBus(system, gen.BusIndex) && system.Bus(gen.BusIndex).AreaNumber == area.Number;
}

bool GenOnLine(const model::PowerSystem& system, const model::GenRec& gen) {
  return gen.InService && ValidBus(system, gen.BusIndex) && system.Bus(gen.BusIndex).Energised;
}

Single AreaExport(const model::PowerSystem& system, int areaIndex, char kind) {
  const model::AreaRec& area = system.Area(areaIndex);
  double sum = 0;
  for (const model::TieRec& tie : area.Ties) {
    if (tie.Branch == nullptr) continue;
    const solution::TBranchFlow flow =
        solution::BranchFlow(system, *tie.Branch, TieMeteredBus(tie));
    sum += tie.Sign * static_cast<double>(kind == KindMW ? flow.P : flow.Q);
  }
  return static_cast<Single>(sum);
}

Single AreaLoad(const model::PowerSystem& system, int areaIndex, char kind) {
  const model::AreaRec& area = system.Area(areaIndex);
  double sum = 0;
  for (int i = 1; i <= system.BusCount(); ++i) {
    const model::BusRec& bus = system.Bus(i);
    if (bus.AreaNumber != area.Number || bus.Energised == 0) continue;
    if (kind == KindMW)
      sum += bus.LoadP;
    else if (kind == KindMvar)
      sum += bus.LoadQ;
    else
      sum += std::hypot(static_cast<double>(bus.LoadP), static_cast<double>(bus.LoadQ));
  }
  return static_cast<Single>(sum);
}

Single AreaGeneration(const model::PowerSystem& system, const model::TSimSettings& settings,
                      int areaIndex, char kind) {
  const model::AreaRec& area = system.Area(areaIndex);
  double sum = 0;
  for (int g = 1; g <= system.GenCount(); ++g) {
    const model::GenRec& gen = system.Gen(g);
    if (!GenOnLine(system, gen) || !GenInArea(system, gen, area)) continue;
    sum += kind == KindMvar ? gen.Q : MWOutput(gen, settings);
  }
  return static_cast<Single>(sum);
}

Single AreaLosses(const model::PowerSystem& system, const model::TSimSettings& settings,
                  int areaIndex, char kind) {
  return AreaGeneration(system, settings, areaIndex, kind) - AreaExport(system, areaIndex, kind) -
         AreaLoad(system, areaIndex, kind);
}

Single FrequencyBias(const model::PowerSystem& system, int areaIndex) {
  const model::AreaRec& area = system.Area(areaIndex);
  double sum = 0;
  for (int g = 1; g <= system.GenCount(); ++g) {
    const model::GenRec& gen = system.Gen(g);
    // The gain is 3 / (P max - P min) or 3, never 0 from the readers; a zero gain set by hand
    // would be a generator with infinite droop, which regulates nothing.
    if (!GenOnLine(system, gen) || gen.RegulationGain <= 0 || !GenInArea(system, gen, area))
      continue;
    sum += 1.0 / gen.RegulationGain;
  }
  return static_cast<Single>(sum);
}

Single AreaACE(const model::PowerSystem& system, int areaIndex, Extended f, Extended f0) {
  const model::AreaRec& area = system.Area(areaIndex);
  const Extended ace = static_cast<Extended>(AreaExport(system, areaIndex, KindMW)) -
                       area.ScheduledExport + FrequencyBias(system, areaIndex) * (f - f0);
  return static_cast<Single>(ace);
}

}  // namespace ohmora::dispatch
