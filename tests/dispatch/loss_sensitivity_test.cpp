#include "dispatch/loss_sensitivity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "dispatch/area_quantities.h"
#include "solution/sensitivity.h"
#include "solution/workspace.h"
#include "solved_case.h"

namespace ohmora::dispatch {
namespace {

using test::TSolvedCase;

// Three areas with seven ties; the system slack (bus 1) lies in area 1, so area 1's generators
// see the slack's response and the others see their ties.
constexpr const char* ThreeAreaCase = "cases/sim/case30-sim.omc";

TEST(LossSensitivityTest, OneTransposedSolvePerAreaMatchesOneSolvePerGenerator) {
  OHMORA_REQUIRE_SHARED();
  TSolvedCase c(ThreeAreaCase);
  ASSERT_EQ(c.Code, 0);
  model::PowerSystem& sys = *c.System;
  ASSERT_GT(sys.AreaCount(), 1);
  for (int g = 1; g <= sys.GenCount(); ++g) sys.Gen(g).LossSensitivity = 0.01F * g;

  ComputeLossSensitivities(sys);
  int compared = 0;
  for (int g = 1; g <= sys.GenCount(); ++g) {
    SCOPED_TRACE(g);
    const model::GenRec& gen = sys.Gen(g);
    EXPECT_EQ(gen.PrevLossSensitivity, 0.01F * g);
    if (sys.Bus(gen.BusIndex).Type == 3) {
      EXPECT_EQ(gen.LossSensitivity, 0);
      continue;
    }
    // The factorisation ComputeLossSensitivities left is the one at the present solution.
    EXPECT_NEAR(gen.LossSensitivity, -BusLossSensitivity(sys, gen.BusIndex), 2e-5);
    ++compared;
  }
  EXPECT_GT(compared, 2);
}

// The loss sensitivity of a generator is the first-order change of its area's losses per unit
// of its output; check it against a central difference of the solved network: move the
// generator by +-h, solve again, and compare (L(+h) - L(-h)) / 2h. The losses of an area include
// what its ties carry away to the metered end and, in the slack's area, the slack's response.
TEST(LossSensitivityTest, MatchesAFiniteDifferenceOfTheSolvedNetwork) {
  OHMORA_REQUIRE_SHARED();
  TSolvedCase c(ThreeAreaCase);
  ASSERT_EQ(c.Code, 0);
  model::PowerSystem& sys = *c.System;
  c.Polish();
  ComputeLossSensitivities(sys);

  // 5 MW; the sensitivities here are of the order of 0.01, the difference agrees to 2e-5.
  constexpr Single h = 0.05F;
  int checked = 0;
  for (int g = 1; g <= sys.GenCount(); ++g) {
    model::GenRec& gen = sys.Gen(g);
    if (!gen.InService) continue;
    const int area = sys.Bus(gen.BusIndex).AreaIndex;
    SCOPED_TRACE(testing::Message()
                 << "generator at bus " << gen.BusNumber << ", area " << sys.Area(area).Number);
    const Single base = gen.PSetpoint;
    gen.PSetpoint = base + h;
    ASSERT_EQ(c.Solve(), 0);
    const double up = AreaLosses(sys, c.Settings, area, KindMW);
    gen.PSetpoint = base - h;
    ASSERT_EQ(c.Solve(), 0);
    const double down = AreaLosses(sys, c.Settings, area, KindMW);
    gen.PSetpoint = base;
    ASSERT_EQ(c.Solve(), 0);
    const double difference = (up - down) / (2.0 * h);
    EXPECT_NEAR(gen.LossSensitivity, difference, 1e-4);
    ++checked;
  }
  EXPECT_GT(checked, 2);
}

std::vector<Single> Sensitivities(const model::PowerSystem& sys) {
  std::vector<Single> s;
  for (int g = 1; g <= sys.GenCount(); ++g) s.push_back(sys.Gen(g).LossSensitivity);
  return s;
}

bool SameBits(const std::vector<Single>& a, const std::vector<Single>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Single)) == 0;
}

// At a state that has not moved, the factorisation and the areas' solutions of the last call
// stand; once anything the Jacobian or the tie terms are made of moves, they are made again, and
// either way the sensitivities are those of a call that reuses nothing.
TEST(LossSensitivityTest, ReusedOnlyWhileTheStateStandsStill) {
  OHMORA_REQUIRE_SHARED();
  TSolvedCase c(ThreeAreaCase);
  ASSERT_EQ(c.Code, 0);
  model::PowerSystem& sys = *c.System;
  const solution::TSolutionWorkspace& ws = solution::Workspace(sys);
  ComputeLossSensitivities(sys, /*reuse=*/false);
  const std::vector<Single> fresh = Sensitivities(sys);
  const auto serial = ws.FactorSerial;
  ComputeLossSensitivities(sys);
  EXPECT_EQ(ws.FactorSerial, serial) << "an unchanged state needs no new factorisation";
  EXPECT_TRUE(SameBits(Sensitivities(sys), fresh));

  int load = 0;
  for (int i = 1; i <= sys.BusCount() && load == 0; ++i)
    if (sys.Bus(i).Type == 0) load = i;
  ASSERT_NE(load, 0);
  model::TTRLine* tie = sys.Area(2).Ties.front().Branch;
  ASSERT_NE(tie, nullptr);
  struct Move {
    const char* what;
    std::function<void()> apply;
  };
  const Move moves[] = {
      {"a load bus voltage", [&] { sys.Bus(load).Im += 1e-4L; }},
      {"a tie's reactance",
       [&] {
         solution::SetBranchParameters(sys, *tie, tie->TapRatio, tie->PhaseShift, tie->R,
                                       tie->X * 1.01F, tie->B);
       }},
      {"a generator at its Mvar limit",
       [&] {
         for (int g = 1; g <= sys.GenCount(); ++g)
           if (sys.Bus(sys.Gen(g).BusIndex).Type == 2) {
             sys.Gen(g).AtVarLimit = !sys.Gen(g).AtVarLimit;
             break;
           }
       }},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.what);
    m.apply();
    const auto before = ws.FactorSerial;
    ComputeLossSensitivities(sys);
    EXPECT_NE(ws.FactorSerial, before) << "the Jacobian has moved with it";
    const std::vector<Single> reused = Sensitivities(sys);
    ComputeLossSensitivities(sys, /*reuse=*/false);
    EXPECT_TRUE(SameBits(reused, Sensitivities(sys)));
    EXPECT_FALSE(SameBits(reused, fresh));
  }
}

// Right-hand sides solved side by side give what each solved alone gives, bit for bit.
TEST(LossSensitivityTest, TransposedSolvesSideBySideAreTheSolvesOneByOne) {
  OHMORA_REQUIRE_SHARED();
  TSolvedCase c(ThreeAreaCase);
  ASSERT_EQ(c.Code, 0);
  model::PowerSystem& sys = *c.System;
  solution::BuildAndFactorJacobian(sys);
  std::vector<solution::TSparseRhs> sparse;
  std::vector<std::vector<solution::TBusPairD>> dense;
  for (int a = 1; a <= sys.AreaCount(); ++a) {
    sparse.emplace_back(sys.BusCount());
    dense.emplace_back(static_cast<std::size_t>(sys.BusCount()) + 1);
    for (const model::TieRec& tie : sys.Area(a).Ties) {
      const auto g = solution::BranchFlowGradient(sys, *tie.Branch, TieMeteredBus(tie));
      sparse.back().AddFlowGradient(g, tie.Sign);
      solution::AddFlowGradient(g, tie.Sign, dense.back());
    }
  }
  const auto together = solution::SolveFactoredTransposed(sys, sparse, /*reuse=*/false);
  ASSERT_EQ(together.size(), dense.size());
  for (std::size_t k = 0; k < dense.size(); ++k) {
    solution::SolveFactoredTransposed(sys, dense[k]);
    ASSERT_EQ(together[k].size(), dense[k].size());
    EXPECT_EQ(std::memcmp(together[k].data(), dense[k].data(),
                          dense[k].size() * sizeof(solution::TBusPairD)),
              0)
        << "area " << sys.Area(static_cast<int>(k) + 1).Number;
  }
}

}  // namespace
}  // namespace ohmora::dispatch
