/*
 * Construction reads a case and runs the first solve; tests then change System and call Solve
 * again, with Code holding the latest result.
 */
#pragma once
// A shared case read, set up and solved for the tests that need a real network.

#include <memory>
#include <string>

#include "model/case_reader.h"
#include "model/power_system.h"
#include "model/settings.h"
#include "solution/solution.h"
#include "support/polish.h"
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

  void Polish(int steps = 3) { ohmora::test::PolishSolution(*System, Ctx, steps); }

  int Solve() {
    Code = solution::SolvePowerFlow(Settings.StartTime, *System, Ctx);
    // Polishing runs whatever the solve returned and leaves Code alone, so callers must check the
    // result before using the network.
    Polish();
    return Code;
  }

  // Members are built in declaration order, so Sink and Settings must stay above Ctx, whose
  // constructor takes both.
  TRecordingSink Sink;
  model::TSimSettings Settings;
  solution::TSolverContext Ctx;
  std::unique_ptr<model::PowerSystem> System;
  int Code = -1;
};

}  // namespace ohmora::test
