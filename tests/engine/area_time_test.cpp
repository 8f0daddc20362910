#include "engine/area_time.h"

#include <gtest/gtest.h>

#include <cmath>

#include "cost/cost_model.h"

namespace ohmora::engine {
namespace {

// Two areas of one bus each, without tie lines (so their actual export is 0).
struct SmallSystem {
  model::PowerSystem system;
  model::TSimSettings settings;
  TTransactionList transactions;

  SmallSystem() {
    for (int a = 1; a <= 2; ++a) {
      system.Areas.push_back({});
      system.Areas.back().Number = static_cast<std::int16_t>(a);
      auto bus = std::make_unique<model::BusRec>();
      bus->Number = a;
      bus->AreaNumber = static_cast<std::int16_t>(a);
      bus->AreaIndex = static_cast<std::int16_t>(a);
      bus->Energised = 1;
      bus->Type = 2;
      system.Buses.push_back(std::move(bus));
    }
  }
  model::GenRec& AddGen(int busIndex) {
    auto gen = std::make_unique<model::GenRec>();
    gen->BusIndex = static_cast<std::int32_t>(busIndex);
    gen->BusNumber = system.Bus(busIndex).Number;
    system.Gens.push_back(std::move(gen));
    system.AttachGen(busIndex, system.GenCount());
    return system.Gen(system.GenCount());
  }
};

TEST(AreaTime, RampTransactions) {
  struct Row {
    const char* name;
    Extended start, end, t;
    Single current;  // pu, Current after the call
    Single export1;  // the seller's scheduled export, pu
  };
  // 100 MW from area 1 to area 2, ramp time 600 s.
  const Row rows[] = {
      {"before the start: untouched", 3600, 7200, 3500, 0, 0},
      {"half way up", 3600, 7200, 3900, 0.5F, 0.5F},
      {"fully in", 3600, 7200, 4200, 1, 1},
      {"at the end time", 3600, 7200, 7200, 1, 1},
      {"half way down", 3600, 7200, 7500, 0.5F, 0.5F},
      {"ramped out", 3600, 7200, 7800, 0, 0},
      // End 100 s after the start: between the end and the end of the ramp-in both ramps
      // count: 300/600 up plus 400/600 down.
      {"overlap: both ramps count", 3600, 3700, 3900, 400.0F / 600, 0.5F + 400.0F / 600},
      {"overlap: ramp-in alone", 3600, 3700, 3650, 50.0F / 600, 50.0F / 600},
      {"overlap: ramp-out alone", 3600, 3700, 4250, 50.0F / 600, 50.0F / 600},
  };
  for (const Row& r : rows) {
    SmallSystem s;
    s.system.Area(1).ScheduledExport = 0.3F;  // from the case file: replaced
    TMWTransaction& tr = s.transactions.Add(2, 1, r.start, r.end, 1.0F, 2000);
    RampTransactions(s.system, s.transactions, r.t, 600);
    EXPECT_NEAR(tr.Current, r.current, 1e-6) << r.name;
    EXPECT_NEAR(s.system.Area(1).ScheduledExport, r.export1, 1e-6) << r.name;
    EXPECT_NEAR(s.system.Area(2).ScheduledExport, -r.export1, 1e-6) << r.name;
  }
}

TEST(AreaTime, StepCostOfGenerationAndTrades) {
  SmallSystem s;
  model::GenRec& g = s.AddGen(1);
  g.CostA = 100;
  g.CostB = 1000;  // 10 $/MWh
  g.CostC = 100;
  g.PSetpoint = 1.0F;  // 100 MW: 100 + 1000 + 100 = 1200 $/h
  model::GenRec& off = s.AddGen(1);
  off.CostA = 50;  // out of service, still pays its constant term
  off.PSetpoint = 2.0F;
  off.InService = false;
  // Area 2 buys 50 MW at 20 $/MWh from area 1, at full amount.
  s.transactions.Add(2, 1, 0, 7200, 0.5F, 2000).Current = 0.5F;
  struct Row {
    const char* name;
    int area;
    Extended dt;
    Extended dollars;
  };
  const Row rows[] = {
      {"seller: generation less receipts, one hour", 1, 3600, 1200 + 50 - 1000},
      {"buyer pays for the hour", 2, 3600, 1000},
      {"half an hour", 1, 1800, (1200 + 50 - 1000) / 2.0},
      {"no time, no cost", 1, 0, 0},
  };
  for (const Row& r : rows)
    EXPECT_NEAR(
        static_cast<double>(AreaStepCost(s.system, s.settings, s.transactions, r.area, r.dt)),
        static_cast<double>(r.dollars), 1e-3)
        << r.name;
}

TEST(AreaTime, AverageCostPerMWhOfLoad) {
  SmallSystem s;
  model::GenRec& g = s.AddGen(1);
  g.CostA = 0;
  g.CostB = 1000;
  g.CostC = 0;
  g.PSetpoint = 1.0F;  // 1000 $/h
  EXPECT_EQ(AreaAverageCost(s.system, s.settings, s.transactions, 1), 0) << "no load";
  s.system.Bus(1).LoadP = 0.8F;  // 80 MW
  EXPECT_NEAR(static_cast<double>(AreaAverageCost(s.system, s.settings, s.transactions, 1)),
              1000.0 / 80, 1e-4);
}

TEST(AreaTime, InadvertentEnergyAndItsPenalty) {
  SmallSystem s;
  // No ties: actual export 0. Area 1 is scheduled to import 10 MW, area 2 to export 10 MW.
  s.system.Area(1).ScheduledExport = -0.1F;
  s.system.Area(2).ScheduledExport = 0.1F;
  AccumulateInadvertent(s.system, 1800);
  EXPECT_NEAR(s.system.Area(1).Inadvertent, 5, 1e-5);
  EXPECT_NEAR(s.system.Area(2).Inadvertent, -5, 1e-5);

  s.system.Area(2).Inadvertent = -10;
  s.system.Area(1).AccumulatedCost = 7;
  s.system.Area(2).AccumulatedCost = 7;
  ChargeInadvertentPenalty(s.system);
  EXPECT_EQ(s.system.Area(1).AccumulatedCost, 7) << "an area owed energy pays nothing";
  EXPECT_NEAR(static_cast<double>(s.system.Area(2).AccumulatedCost), 2007, 1e-9);
}

TEST(AreaTime, UniformFrequency) {
  struct GenSpec {
    Single h, damping, regulationGain, slackAdjust;
    bool inService;
  };
  struct Row {
    const char* name;
    std::vector<GenSpec> gens;
    Extended f, dt;
    Extended expected;
  };
  // One generator of H = 20 s with f0 = 60 Hz: M = 2 H / f0 = 2/3, k = dt / (2 M) = 0.75 dt.
  const Row rows[] = {
      {"balanced, undamped: no change", {{20, 0, 3.0F / 200, 0, true}}, 60.5L, 10, 60.5L},
      // k = 7.5, Rg = 200/3: f = 60 + 0.1 * 7.5 / (1 + 500)
      {"surplus raises f, governors hold it back",
       {{20, 0, 3.0F / 200, 0.1F, true}},
       60,
       10,
       60 + 0.75L / 501},
      // No governor (gain 0), D = 1, k = 0.45: df = 1 * (1 - 0.45) / (1 + 0.45)
      {"damping pulls f back to f0", {{20, 1, 0, 0, true}}, 61, 0.6L, 60 + 0.55L / 1.45L},
      {"damping from below", {{20, 1, 0, 0, true}}, 59, 0.6L, 60 - 0.55L / 1.45L},
      // The out-of-service machine's inertia and imbalance do not count.
      {"out of service ignored",
       {{20, 0, 0, -0.1F, true}, {1000, 0, 0, 5, false}},
       60,
       10,
       60 - 0.75L},
  };
  for (const Row& r : rows) {
    SmallSystem s;
    for (const GenSpec& spec : r.gens) {
      model::GenRec& g = s.AddGen(1);
      g.H = spec.h;
      g.Damping = spec.damping;
      g.RegulationGain = spec.regulationGain;
      g.SlackMWAdjust = spec.slackAdjust;
      g.InService = spec.inService;
    }
    s.settings.Frequency = r.f;
    ASSERT_TRUE(UpdateFrequency(s.system, s.settings, r.dt)) << r.name;
    EXPECT_NEAR(static_cast<double>(s.settings.Frequency), static_cast<double>(r.expected), 1e-6)
        << r.name;
  }
}

TEST(AreaTime, FrequencyImbalanceIsSharedByInertia) {
  SmallSystem s;
  model::GenRec& a = s.AddGen(1);
  model::GenRec& b = s.AddGen(2);
  a.H = 20;
  b.H = 60;
  a.SlackMWAdjust = 0.4F;  // all of it found at the slack machine
  b.SlackMWAdjust = 0;
  ASSERT_TRUE(UpdateFrequency(s.system, s.settings, 10));
  EXPECT_NEAR(a.SlackMWAdjust, 0.1, 1e-6);
  EXPECT_NEAR(b.SlackMWAdjust, 0.3, 1e-6);
}

// A 0.4 pu surplus found at machine a (H 20 s) beside b (H 60 s), both governed, over a 10 s step:
// M = 2 x 80 / 60, k = 1.875 Hz/pu, Rg = 1/3 + 2/3 = 1 pu/Hz, so f rises by 0.4 k / (1 + k) =
// 0.26087 Hz and the governors take back 0.26087 pu. The machines carry, by inertia, only what
// is left; what the network is fed (governor output less the adjustment, summed) is what it was,
// so the next solution leaves the slack nothing of the step's imbalance to take up on its own.
TEST(AreaTime, TheMachinesCarryWhatTheGovernorsLeftOfTheImbalance) {
  struct Row {
    const char* name;
    Single bPMin;  // pu
    double left;   // the summed adjustment after the step, pu
  };
  const Row rows[] = {
      {"governors within their limits", -100, 0.4 - 0.26087},
      // b's droop would close it by 0.17391 pu; it stops at its minimum 0.1 pu down.
      {"b's governor stops at its unit's minimum", -0.1F, 0.4 - 0.26087 / 3 - 0.1},
  };
  for (const Row& r : rows) {
    SmallSystem s;
    s.settings.SysFreqModel = 1;
    model::GenRec& a = s.AddGen(1);
    model::GenRec& b = s.AddGen(2);
    a.H = 20;
    b.H = 60;
    a.RegulationGain = 3;
    b.RegulationGain = 1.5F;
    b.PMin = r.bPMin;
    a.SlackMWAdjust = 0.4F;
    auto fed = [&] {
      return dispatch::MWOutput(a, s.settings) + dispatch::MWOutput(b, s.settings);
    };
    const Single before = fed();
    ASSERT_TRUE(UpdateFrequency(s.system, s.settings, 10)) << r.name;
    EXPECT_NEAR(static_cast<double>(s.settings.Frequency), 60.26087, 1e-5) << r.name;
    EXPECT_NEAR(a.SlackMWAdjust + b.SlackMWAdjust, r.left, 1e-5) << r.name;
    EXPECT_NEAR(b.SlackMWAdjust, 3 * a.SlackMWAdjust, 1e-6) << r.name << ": shares by inertia";
    EXPECT_NEAR(fed(), before, 1e-5) << r.name << ": the network is fed what it was";
  }
}

TEST(AreaTime, NoInertiaIsRefusedNotDividedBy) {
  SmallSystem s;
  s.settings.Frequency = 60.2L;
  EXPECT_FALSE(UpdateFrequency(s.system, s.settings, 10)) << "no generators";
  model::GenRec& g = s.AddGen(1);
  g.InService = false;
  g.SlackMWAdjust = 0.5F;
  EXPECT_FALSE(UpdateFrequency(s.system, s.settings, 10)) << "all out of service";
  EXPECT_EQ(s.settings.Frequency, 60.2L);
  EXPECT_EQ(g.SlackMWAdjust, 0.5F);
}

}  // namespace
}  // namespace ohmora::engine
