#pragma once
// Small hand-built systems for the dispatch tests: buses, generators and areas set up directly,
// without a case file, so that each test shows exactly the records that matter.

#include <cmath>
#include <memory>
#include <string>

#include "dispatch/area_dispatch.h"
#include "model/power_system.h"
#include "model/settings.h"
#include "util/messages.h"

namespace ohmora::test {

class TSmallSystem {
 public:
  model::PowerSystem System;
  model::TSimSettings Settings;
  TRecordingSink Sink;

  dispatch::TDispatchScope Scope() { return {System, Settings, Sink}; }

  int AddArea(int number, std::uint8_t status, Single scheduledExport = 0,
              Single tolerance = model::MinAreaTolerance) {
    model::AreaRec area;
    area.Number = static_cast<std::int16_t>(number);
    area.Name = "AREA" + std::to_string(number);
    area.ControlStatus = status;
    area.ScheduledExport = scheduledExport;
    area.Tolerance = tolerance;
    System.Areas.push_back(area);
    const int index = System.AreaCount();
    for (int b = 1; b <= System.BusCount(); ++b)
      if (System.Bus(b).AreaNumber == number)
        System.Bus(b).AreaIndex = static_cast<std::int16_t>(index);
    return index;
  }

  // An energised bus; its area index is filled from the areas that exist.
  int AddBus(std::int32_t number, int areaNumber, std::int16_t type = 0, Single loadP = 0,
             Single loadQ = 0) {
    auto bus = std::make_unique<model::BusRec>();
    bus->Number = number;
    bus->Type = type;
    bus->Energised = 1;
    bus->AreaNumber = static_cast<std::int16_t>(areaNumber);
    bus->AreaIndex = static_cast<std::int16_t>(System.FindArea(areaNumber));
    bus->LoadP = bus->SchedLoadP = loadP;
    bus->LoadQ = bus->SchedLoadQ = loadQ;
    System.Buses.push_back(std::move(bus));
    if (type == 3 && System.SlackBus == 0)
      System.SlackBus = static_cast<std::int16_t>(System.BusCount());
    if (type != 3) ++System.NonSlackCount;
    return System.BusCount();
  }

  // A generator with dispatch data (so MoveMW keeps it in [P min, P max]), on AGC when `agc`.
  int AddGen(int busIndex, Single p, Single pMin, Single pMax, Single participation = 0,
             bool agc = true) {
    auto gen = std::make_unique<model::GenRec>();
    gen->BusIndex = static_cast<std::int16_t>(busIndex);
    gen->BusNumber = System.Bus(busIndex).Number;
    gen->RegBus = static_cast<std::int16_t>(busIndex);
    gen->P = gen->PSetpoint = gen->PActual = p;
    gen->PMin = pMin;
    gen->PMax = pMax;
    gen->RegulationGain = pMax > pMin ? 3.0F / (pMax - pMin) : 3.0F;
    gen->ParticipationFactor = participation;
    gen->OnAGC = agc;
    gen->HasDispatchData = true;
    System.Gens.push_back(std::move(gen));
    System.AttachGen(busIndex, System.GenCount());
    return System.GenCount();
  }

  model::TTRLine& AddBranch(int fromBus, int toBus, Single r, Single x, Single b = 0) {
    model::TTRLine& line = System.AddBranch();
    line.FromBus = static_cast<std::int16_t>(fromBus);
    line.ToBus = static_cast<std::int16_t>(toBus);
    line.FromNumber = System.Bus(fromBus).Number;
    line.ToNumber = System.Bus(toBus).Number;
    line.R = r;
    line.X = x;
    line.B = b;
    return line;
  }

  // A tie metered at `meteredBus`: +1 in the metered area's list, -1 in the other's.
  void AddTie(model::TTRLine& line, int meteredBus, int meteredArea, int otherArea) {
    if (meteredBus != line.FromBus) line.MeteredAtFrom = false;
    System.Area(meteredArea).Ties.push_back({&line, static_cast<std::int16_t>(meteredBus), +1});
    System.Area(otherArea).Ties.push_back({&line, static_cast<std::int16_t>(meteredBus), -1});
  }

  void SetVoltage(int busIndex, Extended e, Extended f) {
    model::BusRec& bus = System.Bus(busIndex);
    bus.Re = e;
    bus.Im = f;
    bus.Voltage = std::sqrt(e * e + f * f);
    bus.Angle = std::atan2(f, e);
  }

  void SetAreaSlack(int areaIndex, int busIndex) {
    System.Area(areaIndex).SlackBus = static_cast<std::int16_t>(busIndex);
    System.Area(areaIndex).SlackBusAsRead = static_cast<std::int16_t>(busIndex);
    System.Bus(busIndex).AreaSlack = true;
  }
};

}  // namespace ohmora::test
