// Jacobian structure, elimination order with its tie rule, the factorisation against a dense
// solve, singular pivots and the cases beyond the tables.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "solution/workspace.h"
#include "solution_fixture.h"
#include "support/test_paths.h"
#include "util/errors.h"

namespace ohmora::test {
namespace {

using solution::TSolutionWorkspace;
using solution::Workspace;

// Elements of the Jacobian before any fill-in: admittance positions between non-slack buses.
std::size_t StructuralElements(model::PowerSystem& system) {
  const TSolutionWorkspace& ws = Workspace(system);
  std::size_t count = 0;
  for (int i = 1; i <= system.BusCount(); ++i) {
    if (system.Bus(i).Type == 3) continue;
    for (std::int32_t k = ws.YStart[static_cast<std::size_t>(i)];
         k < ws.YStart[static_cast<std::size_t>(i) + 1]; ++k)
      if (system.Bus(ws.YCol[static_cast<std::size_t>(k)]).Type != 3) ++count;
  }
  return count;
}

std::vector<int> OrderNumbers(const model::PowerSystem& system) {
  std::vector<int> numbers;
  for (std::int32_t bus : solution::EliminationOrder(system))
    numbers.push_back(system.Bus(bus).Number);
  return numbers;
}

TEST(JacobianOrdering, PivotsFollowMinimumDegreeWithTheLastInsertedFirst) {
  struct Row {
    const char* name;
    std::function<void(TNet&)> build;  // bus 1 is the slack; buses numbered as their index
    std::vector<int> order;
    std::size_t fill;
  };
  const Row rows[] = {
      {"buses fed only from the slack have degree 0: highest index first",
       [](TNet& n) {
         n.Bus(1, 3);
         for (int b = 2; b <= 4; ++b) {
           n.Bus(b, 0, 10, 2);
           n.Line(1, b, 0.01, 0.1);
         }
       },
       {4, 3, 2},
       0},
      {"a chain: of the two ends of degree 1 the later wins, then degrees are recounted",
       [](TNet& n) {
         n.Bus(1, 3);
         for (int b = 2; b <= 4; ++b) n.Bus(b, 0, 10, 2);
         n.Line(1, 2, 0.01, 0.1);
         n.Line(2, 3, 0.01, 0.1);
         n.Line(3, 4, 0.01, 0.1);
       },
       {4, 2, 3},
       0},
      // 7 (degree 0); then the leaves 6, 5, 3 of degree 1, latest first; each recount includes
      // the diagonal, so 4 and then 2 come back at degree 2, 2 re-inserted last.
      {"a radial tree never fills in",
       [](TNet& n) {
         n.Bus(1, 3);
         for (int b = 2; b <= 7; ++b) n.Bus(b, 0, 10, 2);
         n.Line(1, 2, 0.01, 0.1);
         n.Line(2, 3, 0.01, 0.1);
         n.Line(2, 4, 0.01, 0.1);
         n.Line(4, 5, 0.01, 0.1);
         n.Line(4, 6, 0.01, 0.1);
         n.Line(1, 7, 0.01, 0.1);
       },
       {7, 6, 5, 3, 2, 4},
       0},
      {"a ring of four fills one pair when its first bus goes",
       [](TNet& n) {
         n.Bus(1, 3);
         for (int b = 2; b <= 5; ++b) n.Bus(b, 0, 10, 2);
         n.Line(1, 2, 0.01, 0.1);
         n.Line(2, 3, 0.01, 0.1);
         n.Line(3, 4, 0.01, 0.1);
         n.Line(4, 5, 0.01, 0.1);
         n.Line(5, 2, 0.01, 0.1);
       },
       {5, 3, 4, 2},
       2},
  };
  for (const Row& row : rows) {
    TNet net;
    row.build(net);
    net.Open();
    EXPECT_EQ(OrderNumbers(net.System), row.order) << row.name;
    const TSolutionWorkspace& ws = Workspace(net.System);
    EXPECT_EQ(ws.JCol.size(), StructuralElements(net.System) + row.fill) << row.name;
    // Every row is sorted by elimination position, its diagonal in place.
    for (int p = 1; p <= ws.N; ++p) {
      for (std::int32_t k = ws.JStart[static_cast<std::size_t>(p)] + 1;
           k < ws.JStart[static_cast<std::size_t>(p) + 1]; ++k)
        EXPECT_LT(ws.JCol[static_cast<std::size_t>(k) - 1], ws.JCol[static_cast<std::size_t>(k)])
            << row.name;
      EXPECT_EQ(ws.JCol[static_cast<std::size_t>(ws.RowDiag[static_cast<std::size_t>(p)])], p)
          << row.name;
    }
    EXPECT_EQ(net.Solve(), 0) << row.name;
  }
}

TEST(JacobianFactorisation, SolvesTheLinearSystemOfARealCase) {
  OHMORA_REQUIRE_SHARED();
  TOpenCase open((SharedDir() / "cases" / "reference" / "case57.omc").string());
  model::PowerSystem& system = *open.System;
  solution::ComputeMismatch(system, 1, system.BusCount(), open.Ctx);
  solution::BuildJacobian(system);

  // Dense copy of J (position order) and of the right-hand side.
  const TSolutionWorkspace& ws = Workspace(system);
  const int n = ws.N;
  const auto dim = static_cast<std::size_t>(2 * n);
  std::vector<double> dense(dim * dim, 0.0);
  for (int p = 1; p <= n; ++p)
    for (std::int32_t k = ws.JStart[static_cast<std::size_t>(p)];
         k < ws.JStart[static_cast<std::size_t>(p) + 1]; ++k) {
      const auto q = static_cast<std::size_t>(ws.JCol[static_cast<std::size_t>(k)]);
      const Single* b = &ws.JBlk[4 * static_cast<std::size_t>(k)];
      const auto r = static_cast<std::size_t>(2 * (p - 1));
      dense[r * dim + 2 * (q - 1)] = b[0];
      dense[r * dim + 2 * (q - 1) + 1] = b[1];
      dense[(r + 1) * dim + 2 * (q - 1)] = b[2];
      dense[(r + 1) * dim + 2 * (q - 1) + 1] = b[3];
    }
  std::vector<solution::TBusPair> rhs(solution::Mismatch(system).begin(),
                                      solution::Mismatch(system).end());

  solution::FactorAndForward(system);
  solution::BackSubstitute(system);
  const std::vector<solution::TBusPair> x(solution::Mismatch(system).begin(),
                                          solution::Mismatch(system).end());
  double worst = 0, scale = 0;
  for (int p = 1; p <= n; ++p) {
    const int bus = ws.Order[static_cast<std::size_t>(p) - 1];
    for (int eq = 0; eq < 2; ++eq) {
      const auto r = static_cast<std::size_t>(2 * (p - 1) + eq);
      double sum = 0;
      for (int q = 1; q <= n; ++q) {
        const solution::TBusPair& xq =
            x[static_cast<std::size_t>(ws.Order[static_cast<std::size_t>(q) - 1])];
        sum += dense[r * dim + 2 * static_cast<std::size_t>(q - 1)] * xq.First +
               dense[r * dim + 2 * static_cast<std::size_t>(q - 1) + 1] * xq.Second;
      }
      const solution::TBusPair& m = rhs[static_cast<std::size_t>(bus)];
      const double want = eq == 0 ? m.First : m.Second;
      worst = std::max(worst, std::fabs(sum - want));
      scale = std::max(scale, std::fabs(want));
    }
  }
  EXPECT_LT(worst, 1e-4 * scale) << "largest residual of J x = m";
  // Slack entries keep their value.
  EXPECT_EQ(x[static_cast<std::size_t>(system.SlackBus)].First, 0.0F);

  // Solving again with the kept factorisation gives the same corrections.
  solution::SolveFactored(system, rhs);
  for (int i = 1; i <= system.BusCount(); ++i) {
    EXPECT_EQ(rhs[static_cast<std::size_t>(i)].First, x[static_cast<std::size_t>(i)].First) << i;
    EXPECT_EQ(rhs[static_cast<std::size_t>(i)].Second, x[static_cast<std::size_t>(i)].Second) << i;
  }
}

TEST(JacobianFactorisation, ASingularPivotGivesALargeFiniteCorrection) {
  TNet net;
  net.Bus(1, 3);
  net.Bus(2, 0, 10, 2);
  net.Line(1, 2, 0.01, 0.1);
  net.Open();
  TSolutionWorkspace& ws = Workspace(net.System);
  solution::ComputeMismatch(net.System, 1, 2, net.Ctx);
  solution::BuildJacobian(net.System);
  ASSERT_EQ(ws.N, 1);
  Single* d = &ws.JBlk[4 * static_cast<std::size_t>(ws.RowDiag[1])];
  d[0] = d[1] = d[2] = d[3] = 1.0F;  // det exactly 0
  ws.Mismatch[2] = {1.0F, 0.0F};
  solution::FactorAndForward(net.System);
  // The factorisation inverts with det := 5e-6 ...
  EXPECT_FLOAT_EQ(ws.DiagInv[4], 2e5F);
  EXPECT_FLOAT_EQ(ws.DiagInv[5], -2e5F);
  // ... the back substitution with det := 5e-7: [1 -1; -1 1] / 5e-7 [1, 0].
  solution::BackSubstitute(net.System);
  EXPECT_FLOAT_EQ(ws.Mismatch[2].First, 2e6F);
  EXPECT_FLOAT_EQ(ws.Mismatch[2].Second, -2e6F);
}

TEST(JacobianTables, GrowToTheLargestCaseAndRefuseOnlyBeyondIt) {
  struct Row {
    const char* name;
    std::function<void(TNet&)> build;
    const char* refusal;  // nullptr: accepted and solved
  };
  auto chain = [](int buses) {
    return [buses](TNet& n) {
      n.Bus(1, 3);
      for (int b = 2; b <= buses; ++b) {
        n.Bus(b, 0, 0.01, 0);
        n.Line(b - 1, b, 0.0001, 0.001);
      }
    };
  };
  auto hub = [](int spokes) {
    return [spokes](TNet& n) {
      n.Bus(1, 3);
      n.Bus(2, 0, 1, 0);
      n.Line(1, 2, 0.001, 0.01);
      for (int b = 3; b < 3 + spokes; ++b) {
        n.Bus(b, 0, 0.1, 0);
        n.Line(2, b, 0.01, 0.1);
      }
    };
  };
  const Row rows[] = {
      {"the most buses a case holds", chain(solution::MXJacBus), nullptr},
      {"one bus more", chain(solution::MXJacBus + 1), "it has 100000 buses, more than the 99999"},
      // Beyond the first hundred degree buckets.
      {"a bus with 250 neighbours", hub(250), nullptr},
  };
  for (const Row& row : rows) {
    TNet net;
    row.build(net);
    if (row.refusal == nullptr) {
      net.Open();
      EXPECT_EQ(net.Solve(), 0) << row.name;
      continue;
    }
    try {
      net.Open();
      ADD_FAILURE() << row.name << ": accepted";
    } catch (const TOhmoraError& e) {
      EXPECT_NE(e.Text.find(row.refusal), std::string::npos) << row.name << ": " << e.Text;
      EXPECT_EQ(e.Caption, "Power Flow Error") << row.name;
    }
  }
}

}  // namespace
}  // namespace ohmora::test
