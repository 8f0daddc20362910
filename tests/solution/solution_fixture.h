#pragma once
// Small networks built by hand, and cases read from the shared folder, ready to solve.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "model/case_reader.h"
#include "model/power_system.h"
#include "model/settings.h"
#include "solution/case_run.h"
#include "solution/solution.h"
#include "util/messages.h"

namespace ohmora::test {

inline constexpr double Deg = 180.0 / std::numbers::pi;

// A network assembled record by record. Buses are numbered as given; every bus of type 2 or 3
// gets one generator (id '1') regulating its own bus.
struct TNet {
  TNet() : Ctx(Sink, Settings) {}

  model::TSimSettings Settings;
  TRecordingSink Sink;
  solution::TSolverContext Ctx;
  model::PowerSystem System;

  // Loads and generation in MW / Mvar; voltages in pu.
  int Bus(int number, int type, double loadMW = 0, double loadMvar = 0, double genMW = 0,
          double vset = 1.0, double qmaxMvar = 9999, double qminMvar = -9999) {
    auto bus = std::make_unique<model::BusRec>();
    bus->Number = number;
    bus->Type = static_cast<std::int16_t>(type);
    bus->Name = "B" + std::to_string(number);
    bus->Name.resize(8, ' ');
    bus->BaseKV = 138;
    bus->LoadP = bus->SchedLoadP = static_cast<Single>(loadMW / 100);
    bus->LoadQ = bus->SchedLoadQ = static_cast<Single>(loadMvar / 100);
    bus->AreaNumber = 1;
    System.Buses.push_back(std::move(bus));
    const int index = System.BusCount();
    if (type == 2 || type == 3) {
      auto gen = std::make_unique<model::GenRec>();
      gen->BusIndex = static_cast<std::int32_t>(index);
      gen->BusNumber = number;
      gen->RegBus = static_cast<std::int32_t>(index);
      gen->P = gen->PSetpoint = gen->PActual = static_cast<Single>(genMW / 100);
      gen->VoltageSetpoint = static_cast<Single>(vset);
      gen->QMax = static_cast<Single>(qmaxMvar / 100);
      gen->QMin = static_cast<Single>(qminMvar / 100);
      System.Gens.push_back(std::move(gen));
      System.AttachGen(index, System.GenCount());
    }
    if (type == 3 && System.SlackBus == 0) System.SlackBus = static_cast<std::int32_t>(index);
    return index;
  }

  // A branch between bus indices.
  model::TTRLine& Line(int from, int to, double r, double x, double b = 0, int circuit = 1,
                       bool inService = true) {
    model::TTRLine& line = System.AddBranch();
    line.FromBus = static_cast<std::int32_t>(from);
    line.ToBus = static_cast<std::int32_t>(to);
    line.FromNumber = System.Bus(from).Number;
    line.ToNumber = System.Bus(to).Number;
    line.R = static_cast<Single>(r);
    line.X = static_cast<Single>(x);
    line.B = static_cast<Single>(b);
    line.Circuit = static_cast<std::uint8_t>(circuit);
    line.InService = inService;
    line.Rating1 = 1.0F;
    return line;
  }

  // Connections, energisation, flat start and the solution set-up, as a case open leaves them.
  void Open() {
    System.BuildConnections();
    for (int i = 1; i <= System.BusCount(); ++i) System.Bus(i).Energised = 0;
    solution::FlatStart(System);
    for (int i = 1; i <= System.BusCount(); ++i)
      if (System.Bus(i).Type == 3) {
        const model::GenRec& g = System.Gen(System.Bus(i).Gens.front());
        solution::SetVoltage(System.Bus(i), g.VoltageSetpoint, 0);
      }
    solution::EnergizeFromSlack(System, true, Ctx);
    solution::PrepareCaseForSolution(System, Ctx);
  }

  int Solve() { return solution::SolveCommand(0, &System, Ctx); }

  const model::BusRec& B(int index) const { return System.Bus(index); }
};

// A case file read from the shared folder and prepared as the open-case command does.
struct TOpenCase {
  explicit TOpenCase(const std::string& path) : Ctx(Sink, Settings) {
    System = model::ReadCase(path, true, Settings, Sink);
    solution::PrepareCaseForSolution(*System, Ctx);
    solution::UseScheduledChanges(Ctx);
  }
  model::TSimSettings Settings;
  TRecordingSink Sink;
  solution::TSolverContext Ctx;
  std::unique_ptr<model::PowerSystem> System;

  int Solve() { return solution::SolveCommand(Settings.StartTime, System.get(), Ctx); }
};

}  // namespace ohmora::test
