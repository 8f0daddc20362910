// Mvar sharing among the generators of a bus, loads and energisation, the flat start.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "solution/workspace.h"
#include "solution_fixture.h"

namespace ohmora::test {
namespace {

// A generator's share is its minimum plus a common fraction of its range. In the first row the
// minima sum to -10 and the ranges to 80, so 30 Mvar is (30 + 10) / 80 = 0.5 of the way: -10 + 30
// = 20 and 0 + 10 = 10. For 60 Mvar over ranges 10 and 30, the 20 above the maxima splits 5 and
// 15. With no ranges, the 4 Mvar above 5 + 5 splits evenly.
TEST(ShareVars, EveryGeneratorAtTheSameFractionAndTheTotalAlwaysTheRequirement) {
  struct TGen {
    double qmin, qmax;  // Mvar
  };
  struct Row {
    const char* name;
    std::vector<TGen> gens;
    double required;               // Mvar
    std::vector<double> expected;  // Mvar
  };
  const Row rows[] = {
      {"both at half their ranges", {{-10, 50}, {0, 20}}, 30, {20, 10}},
      {"one generator without a range carries it all", {{15, 15}}, 42, {42}},
      {"above the range: the excess in proportion to the ranges", {{0, 10}, {0, 30}}, 60, {15, 45}},
      {"below the range: likewise", {{-2, 10}, {-2, 10}}, -8, {-4, -4}},
      {"no range at all: the excess shared equally", {{5, 5}, {5, 5}}, 14, {7, 7}},
  };
  for (const Row& row : rows) {
    TNet net;
    net.Bus(1, 3);
    // The bus brings its first generator with it, so the loop below starts at the second. The
    // maximum is passed before the minimum, the reverse of the table.
    const int bus = net.Bus(2, 2, 0, 0, 0, 1.0, row.gens[0].qmax, row.gens[0].qmin);
    for (std::size_t k = 1; k < row.gens.size(); ++k) {
      // Generator 1 belongs to the slack and 2 to this bus; the others are copies of 2 with limits
      // of their own.
      auto gen = std::make_unique<model::GenRec>(net.System.Gen(1 + 1));
      gen->QMax = static_cast<Single>(row.gens[k].qmax / 100);
      gen->QMin = static_cast<Single>(row.gens[k].qmin / 100);
      // Must come before AttachGen, which is given the new count as the generator's index.
      net.System.Gens.push_back(std::move(gen));
      net.System.AttachGen(bus, net.System.GenCount());
    }
    // A generator out of service takes no share.
    auto off = std::make_unique<model::GenRec>(net.System.Gen(2));
    // It keeps the limits of the first generator, so counting it would change the shares of the
    // others.
    off->InService = false;
    net.System.Gens.push_back(std::move(off));
    net.System.AttachGen(bus, net.System.GenCount());

    solution::ShareVars(net.System, bus, static_cast<Single>(row.required / 100));
    double total = 0;
    std::vector<double> got;
    // The list runs newest first; the table lists generators oldest first.
    for (auto it = net.B(bus).Gens.rbegin(); it != net.B(bus).Gens.rend(); ++it) {
      const model::GenRec& g = net.System.Gen(*it);
      if (!g.InService) continue;
      got.push_back(g.Q * 100.0);
      total += g.Q * 100.0;
    }
    // Fatal on a difference, because the loop below indexes both lists with one counter.
    ASSERT_EQ(got.size(), row.expected.size()) << row.name;
    for (std::size_t k = 0; k < got.size(); ++k)
      EXPECT_NEAR(got[k], row.expected[k], 1e-4) << row.name;
    EXPECT_NEAR(total, row.required, 1e-4) << row.name;
  }
}

TEST(Energisation, DeEnergiseDropsLoadAndGeneratorsAndEnergiseBringsThemBack) {
  struct Row {
    const char* name;
    bool rampLimits;
    Single setpointAfter;  // pu
  };
  for (const Row row :
       {Row{"without ramp limits the setpoint stays", false, 0.3F},
        Row{"with ramp limits a returning generator starts at its minimum", true, 0.05F}}) {
    TNet net;
    net.Settings.EnforceGenMWRampLimits = row.rampLimits;
    net.Bus(1, 3);
    const int bus = net.Bus(2, 2, 40, 10, 30, 1.0);
    net.Line(1, bus, 0.01, 0.1);
    net.Open();
    // Both references are used across the two calls: energising restores the same records that
    // de-energising emptied.
    model::BusRec& b = net.System.Bus(bus);
    model::GenRec& g = net.System.Gen(b.Gens.front());
    // Below the 0.3 pu set point, so a restart at the minimum can be told from an unchanged set
    // point.
    g.PMin = 0.05F;
    // Set after opening, so it shows only when Energize rebuilds the load; the reactive load has
    // no such change and returns at 0.1.
    b.LoadPFactor = 1.5F;

    solution::DeEnergize(net.System, bus);
    EXPECT_EQ(b.Energised, 0) << row.name;
    EXPECT_EQ(b.Voltage, 0) << row.name;
    EXPECT_EQ(b.Re, 0) << row.name;
    // Only the present load is cleared. The base load has to survive, or energising would have
    // nothing to scale.
    EXPECT_EQ(b.LoadP, 0.0F) << row.name;
    EXPECT_EQ(b.LoadQ, 0.0F) << row.name;
    EXPECT_FALSE(g.InService) << row.name;

    solution::Energize(net.System, bus, 0.97L, -0.1L, net.Ctx);
    EXPECT_EQ(b.Energised, 1) << row.name;
    EXPECT_EQ(b.Voltage, 0.97L) << row.name;
    EXPECT_NEAR(static_cast<double>(b.Im), 0.97 * std::sin(-0.1), 1e-15) << row.name;
    EXPECT_FLOAT_EQ(b.LoadP, 0.6F) << row.name;  // the base of 0.4 times the factor 1.5
    EXPECT_FLOAT_EQ(b.LoadQ, 0.1F) << row.name;
    EXPECT_TRUE(g.InService) << row.name;
    EXPECT_EQ(g.PSetpoint, row.setpointAfter) << row.name;
  }
}

TEST(Energisation, BaseLoadsComeFromThePresentLoadsOfLiveBusesOnly) {
  TNet net;
  net.Bus(1, 3);
  net.Bus(2, 0, 40, 10);
  net.Bus(3, 0, 25, 5);  // not connected: dead, its load 0 by rule
  net.Line(1, 2, 0.01, 0.1);
  net.Open();
  // Moves the present load away from the 0.4 pu read in, so the check below shows which of the two
  // becomes the base.
  net.System.Bus(2).LoadP = 0.45F;
  for (int i = 1; i <= 3; ++i) solution::DetermineCnstLoad(net.System.Bus(i));
  EXPECT_EQ(net.B(2).SchedLoadP, 0.45F);
  EXPECT_EQ(net.B(2).SchedLoadQ, 0.1F);
  // Mended: a dead bus keeps the load it was read with, so energising it later restores it.
  EXPECT_EQ(net.B(3).SchedLoadP, 0.25F);
}

TEST(FlatStart, BusesStartAtTheirRegulatingSetPointOrOnePerUnit) {
  TNet net;
  net.Bus(1, 3, 0, 0, 0, 1.04);
  net.Bus(2, 2, 0, 0, 10, 1.025);
  net.Bus(3, 0, 10, 0);
  net.Bus(4, 2, 0, 0, 10, 1.03);
  net.System.Gen(net.B(4).Gens.front()).AtVarLimit = true;  // not regulating
  // Puts each bus at a voltage and angle that are not its set point, so any 1.025 or 1.0 found
  // later was written by FlatStart.
  for (int i = 1; i <= 4; ++i) solution::SetVoltage(net.System.Bus(i), 0.9L, 0.2L);
  solution::FlatStart(net.System);
  EXPECT_EQ(net.B(1).Voltage, 0.9L) << "the slack keeps its voltage";
  // The set point is held in single precision, where 1.025 is not exact, so the expected value is
  // rounded the same way before widening.
  EXPECT_EQ(net.B(2).Voltage, static_cast<Extended>(1.025F));
  EXPECT_EQ(net.B(3).Voltage, 1.0L);
  EXPECT_EQ(net.B(4).Voltage, 1.0L);
  // At the slack's angle (0.2 rad here), so the solution reached is the slack's rotated one.
  for (int i = 2; i <= 4; ++i) {
    EXPECT_EQ(net.B(i).Angle, 0.2L);
    EXPECT_EQ(net.B(i).Re, net.B(i).Voltage * std::cos(0.2L));
    EXPECT_EQ(net.B(i).Im, net.B(i).Voltage * std::sin(0.2L));
  }
}

// One generator bus whose generator cannot give what its set point asks and whose voltage is
// then pushed past the set point from outside, again and again: the Mvar-limit rule releases it
// and limits it in turn. Limited a third time at the limit it was twice released from, it is
// held there for the rest of the solution; a new solution starts without the marks.
TEST(VarLimits, ABusLimitedAndReleasedInTurnIsHeldAtItsLimit) {
  TNet net;
  net.Bus(1, 3);
  const int gen = net.Bus(2, 2, 0, 0, 0, 1.02, /*qmaxMvar=*/2, /*qminMvar=*/-2);
  net.Bus(3, 0, 40, 30);
  net.Line(1, 2, 0.01, 0.1);
  net.Line(2, 3, 0.01, 0.1);
  net.Open();
  model::PowerSystem& s = net.System;
  solution::TSolutionWorkspace& ws = solution::Workspace(s);
  ws.LimitMarks.assign(static_cast<std::size_t>(s.BusCount()) + 1, {});
  const std::vector<std::int32_t> genBuses{gen};
  auto check = [&] {
    return solution::CheckVarLimitsOver(s, ws, genBuses, 0, net.Ctx, false, true);
  };
  auto pushVoltageUp = [&] { solution::SetVoltage(s.Bus(gen), 1.03L, s.Bus(gen).Angle); };
  const model::GenRec& g = s.Gen(s.Bus(gen).Gens.front());
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_TRUE(check()) << "limited at its maximum";
    EXPECT_TRUE(g.AtVarLimit);
    EXPECT_EQ(g.Q, g.QMax);
    EXPECT_EQ(ws.LimitMarks[static_cast<std::size_t>(gen)].Held, round == 3);
    pushVoltageUp();
    // Released twice; the third time it stays.
    EXPECT_EQ(check(), round < 3);
    EXPECT_EQ(g.AtVarLimit, round == 3);
  }
}

// A radial chain of generators, each with little Mvar, feeding a large reactive load at its end:
// as each reaches its limit the next one up the chain takes over, and then reaches its own, one
// pass after another. After the passes allowed the limits stand as they are and the network is
// solved once more with them: the solution that is returned is a solution.
TEST(VarLimits, AfterTheLastPassAllowedTheLimitsStandAndTheNetworkIsSolvedOnceMore) {
  TNet net;
  net.Bus(1, 3, 0, 0, 0, 1.0);
  constexpr int chain = 14;
  for (int k = 2; k <= chain; ++k) net.Bus(k, 2, 0, 0, 0, 1.0, /*qmaxMvar=*/8, /*qminMvar=*/-8);
  net.Bus(chain + 1, 0, 10, 90);
  for (int k = 1; k <= chain; ++k) net.Line(k, k + 1, 0.002, 0.02);
  net.Open();
  net.Ctx.MessageLevel = 1;
  ASSERT_EQ(net.Solve(), 0);
  EXPECT_LE(solution::Summary(net.System).Largest, solution::ConvergenceTolerance);
  const auto said =
      std::find_if(net.Sink.Log.begin(), net.Sink.Log.end(), [](const std::string& l) {
        return l.starts_with("Mvar limits still switching after 8 passes (bus ");
      });
  ASSERT_NE(said, net.Sink.Log.end());
  EXPECT_TRUE(said->ends_with(": every limit held as it stands for one more solution")) << *said;
  // No switch after it.
  for (auto line = said + 1; line != net.Sink.Log.end(); ++line)
    EXPECT_FALSE(line->starts_with("Gen at ")) << *line;
}

}  // namespace
}  // namespace ohmora::test
