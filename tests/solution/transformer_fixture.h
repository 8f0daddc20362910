/*
 * Builds the network as case text, writes it to a temporary file, reads it back through the real
 * case reader and prepares it for solving, so a test starts from an opened case. A test can
 * replace a record string before construction to vary bus 2 or either transformer. Afterwards it
 * changes branch records or settings, calls Solve, and adds Polish when two solutions are to be
 * compared closely. Reader and solver context are given the same sink and settings, both held by
 * the fixture.
 */
#pragma once
// A four-bus network with a tap changer and a phase shifter, read from case text and solved.
//
//        1 (slack, 1.05 pu) ---- line ---- 2 (load) ==tap changer==> 3 (load, held in band)
//        |                                  ^
//       line                           phase shifter, metered at bus 4
//        |                                  |
//        4 (load) --------------------------+
//
// The tap changer 2 -> 3 regulates bus 3 (taps 0.9..1.1, step 0.00625, so half range 16); the
// phase shifter 4 -> 2 holds its MW flow at bus 4 (angles -30..30 degrees, step 0.5).

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "model/case_reader.h"
#include "model/ltc.h"
#include "model/power_system.h"
#include "model/settings.h"
#include "solution/solution.h"
#include "support/polish.h"
#include "solution/transformer_control.h"
#include "util/messages.h"

namespace ohmora::test {

// Each string is one whole record with its own newline, because Text() joins them without adding
// separators.
struct TTransformerCaseText {
  std::string Bus2 =
      "    2 Middle   100   1   1 0 1.00 0.0  50.0  20.0    0.0  0.0  138.0 1.00    0.0    0.0 "
      "0.0 0.0\n";
  std::string TapBranch =
      "    2     3  1  1   1 2  0.005 0.08 0.0  100 100 100 3 0 1.0 0.0 0.9 1.1 0.00625 0.98 "
      "1.02\n";
  std::string PhaseBranch =
      "    4     2  1  1   1 4  0.005 0.40 0.0  100 100 100 4 0 1.0 0.0 -30 30 0.5 20 30\n";

  std::string Text() const {
    return "CASE transformer control test network\n"
           "BUS DATA FOLLOWS\n"
           "    1 North    100   1   1 3 1.05 0.0   0.0   0.0  200.0  0.0  138.0 1.05 "
           "900.0 -900.0 0.0 0.0\n" +
           Bus2 +
           "    3 Lower    100   1   1 0 1.00 0.0  80.0  30.0    0.0  0.0   69.0 1.00    "
           "0.0    0.0 0.0 0.0\n"
           "    4 East     100   1   1 0 1.00 0.0  60.0  10.0    0.0  0.0  138.0 1.00    "
           "0.0    0.0 0.0 0.0\n"
           "-9999\n"
           "BRANCH DATA FOLLOWS\n"
           "    1     2  1  1   1 0  0.01 0.06 0.02  200 200 200 0 0 0 0 0 0 0 0 0\n"
           "    1     4  1  1   1 0  0.01 0.06 0.02  200 200 200 0 0 0 0 0 0 0 0 0\n" +
           TapBranch + PhaseBranch +
           "-9999\n"
           "INTERCHANGE DATA FOLLOWS\n"
           "  1     1  North          0.0   1.00    AREA1\n"
           "-9\n"
           "TIE LINES FOLLOW\n"
           "-999\n"
           "END OF DATA\n";
  }
};

class TTransformerCase {
 public:
  explicit TTransformerCase(const TTransformerCaseText& text = {}) : Ctx(Sink, Settings) {
    // The process id keeps parallel test processes apart and the counter keeps cases within one
    // process apart, so fixtures alive together do not share a file.
    static std::atomic<int> counter{0};
    const auto folder =
        std::filesystem::temp_directory_path() /
        ("ohmora-xf-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(folder);
    const auto path = folder / "XF.omc";
    {
      // The inner block closes the stream, and so flushes the text, before ReadCase opens the
      // file.
      std::ofstream out(path, std::ios::binary);
      out << text.Text();
    }
    System = model::ReadCase(path.string(), /*readOptions=*/true, Settings, Sink);
    std::filesystem::remove_all(folder);
    Ctx.MessageLevel = -1;
    solution::OpenCaseSolverSetup(*System, Ctx);
    System->CaseState = 1;
  }

  // The branch between two external bus numbers (either direction, circuit 1).
  model::TTRLine& Branch(std::int32_t a, std::int32_t b) {
    // Returns the first match in list order without comparing circuit numbers; the default text
    // has one circuit per bus pair.
    for (model::TTRLine* l = System->BranchHead; l != nullptr; l = l->Next)
      if ((l->FromNumber == a && l->ToNumber == b) || (l->FromNumber == b && l->ToNumber == a))
        return *l;
    throw std::logic_error("no such branch");
  }
  model::TTRLine& Tap() { return Branch(2, 3); }
  model::TTRLine& Phase() { return Branch(4, 2); }
  int BusIndex(std::int32_t number) const { return System->FindBus(number); }

  int Solve(Extended t = 0) { return solution::SolvePowerFlow(t, *System, Ctx); }

  // Meant to follow a successful Solve, since full-length Newton steps can diverge from a distant
  // start.
  void Polish(int steps = 3) { ohmora::test::PolishSolution(*System, Ctx, steps); }

  // Members are constructed in this order, so Sink and Settings exist before Ctx is built from
  // them. Keep Ctx below both.
  TRecordingSink Sink;
  model::TSimSettings Settings;
  solution::TSolverContext Ctx;
  std::unique_ptr<model::PowerSystem> System;
};

}  // namespace ohmora::test
