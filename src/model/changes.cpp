#include "model/changes.h"

#include "model/load_model.h"

namespace ohmora::model {

bool AddGeneratorAtBus(PowerSystem& system, int busIndex) {
  if (busIndex <= 0 || busIndex > system.BusCount()) return false;
  BusRec& bus = system.Bus(busIndex);
  if (bus.Type != 0 || system.GenCount() >= MXGen) return false;
  bus.Type = 2;
  auto gen = std::make_unique<GenRec>();
  gen->Id = '1';
  gen->BusIndex = static_cast<std::int32_t>(busIndex);
  gen->BusNumber = bus.Number;
  gen->RegBus = static_cast<std::int32_t>(busIndex);
  gen->P = gen->PSetpoint = gen->PActual = 0;
  gen->Q = 0;
  gen->VoltageSetpoint = static_cast<Single>(bus.Voltage);
  gen->QMax = 9999;
  gen->QMin = -9999;
  gen->PMax = 9999;
  gen->PMin = -9999;
  gen->RegulationGain = 3.0F / (gen->PMax - gen->PMin);
  system.Gens.push_back(std::move(gen));
  system.AttachGen(busIndex, system.GenCount());
  system.GenAddedFlag = true;
  return true;
}

namespace {

bool ValidBus(const PowerSystem& system, int index) {
  return index > 0 && index <= system.BusCount();
}

bool ValidArea(const PowerSystem& system, int index) {
  return index > 0 && index <= system.AreaCount();
}

}  // namespace

void ApplyChanges(PowerSystem& system, Extended t, TMessageSink& sink,
                  TBranchRestamper* restamper) {
  for (ChangeRec& change : system.Changes) {
    if (!(change.StartTime <= t && t <= change.EndTime && change.StartTime < change.EndTime))
      continue;
    const Extended value = change.ValueAt(t);
    const int target = change.Target;
    switch (change.Code) {
      case 1:
      case 2:
      case 3:
        if (!ValidBus(system, target)) break;
        if (change.Code != 2) system.Bus(target).LoadPFactor = static_cast<Single>(value);
        if (change.Code != 1) system.Bus(target).LoadQFactor = static_cast<Single>(value);
        UpdateLoad(system, target);
        break;
      case 4:
        if (!ValidBus(system, target) || change.Refused) break;
        if (system.Bus(target).Type == 0 && system.GenCount() >= MXGen) {
          // The case stays usable: the bus simply stays a load bus.
          change.Refused = true;
          sink.Beep();
          sink.ShowBox(
              "Maximum number of generators reached - Increase MXGen. No generator was "
              "added at bus " +
                  std::to_string(system.Bus(target).Number) + ".",
              "Scheduled change");
          break;
        }
        AddGeneratorAtBus(system, target);
        break;
      case 11:
      case 12:
        if (!ValidBus(system, target)) break;
        if (change.Code == 11)
          system.Bus(target).SchedLoadP += static_cast<Single>(change.StartValue / 100.0L);
        else
          system.Bus(target).SchedLoadQ += static_cast<Single>(change.StartValue / 100.0L);
        UpdateLoad(system, target);
        break;
      case 22:
      case 23: {
        TTRLine* branch = change.Branch;
        if (branch == nullptr) break;
        Single tap = branch->TapRatio, phase = branch->PhaseShift;
        if (change.Code == 22)
          tap = static_cast<Single>(tap + change.StartValue);
        else
          phase = static_cast<Single>(phase + change.StartValue);
        if (restamper) {
          restamper->SetBranchTapPhase(*branch, tap, phase);
        } else {
          branch->TapRatio = tap;
          branch->PhaseShift = phase;
        }
        break;
      }
      case 41:
      case 42:
      case 43: {
        if (!ValidArea(system, target)) break;
        AreaRec& area = system.Area(target);
        if (change.Code != 42) area.LoadPMultiplier = static_cast<Single>(value);
        if (change.Code != 41) area.LoadQMultiplier = static_cast<Single>(value);
        UpdateAreaLoads(system, target);
        break;
      }
      case 50:
      case 51: {
        system.SlackOfflinePermitted = change.Code == 51;
        if (!ValidArea(system, target)) break;
        AreaRec& area = system.Area(target);
        if (area.ControlStatus != 0)
          area.ScheduledExport = static_cast<Single>(area.ScheduledExport + value);
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace ohmora::model
