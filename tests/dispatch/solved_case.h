#pragma once
// A shared case read, set up and solved for the tests that need a real network.

#include <memory>
#include <string>

#include "model/case_reader.h"
#include "model/power_system.h"
#include "model/settings.h"
#include "solution/solution.h"
#include "support/test_paths.h"
#include "util/messages.h"

namespace ohmora::test {

class TSolvedCase {
 public:
  explicit TSolvedCase(const std::string& relativePath) : Ctx(Sink, Settings) {
    const std::string path = (SharedDir() / relativePath).string();
    System = model::ReadCase(path, /*readOptions=*/true, Settings, Sink);
    Ctx.MessageLevel = -1;
    solution::OpenCaseSolverSetup(*System, Ctx);
    System->CaseState = 1;
    Code = solution::SolveCommand(Settings.StartTime, System.get(), Ctx);
  }

  // Newton steps at full length beyond the solver's tolerance, so that differences between two
  // solutions are not swamped by what the tolerance leaves (up to 0.05 MW at any bus).
  void Polish(int steps = 3) {
    const int n = System->BusCount();
    for (int k = 0; k < steps; ++k) {
      solution::ComputeMismatch(*System, 1, n, Ctx);
      solution::BuildJacobian(*System);
      solution::FactorAndForward(*System);
      solution::BackSubstitute(*System);
      solution::UpdateVoltages(*System, 1.0L);
    }
    solution::ComputeMismatch(*System, 1, n, Ctx);
    solution::PolarFromRect(*System);
    solution::GenOutputsFromNetwork(*System, solution::TGenOutputMode::Final, Ctx);
  }

  int Solve() {
    Code = solution::SolvePowerFlow(Settings.StartTime, *System, Ctx);
    Polish();
    return Code;
  }

  TRecordingSink Sink;
  model::TSimSettings Settings;
  solution::TSolverContext Ctx;
  std::unique_ptr<model::PowerSystem> System;
  int Code = -1;
};

}  // namespace ohmora::test
