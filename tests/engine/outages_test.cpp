#include "engine/outages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

#include "solution/solution.h"

namespace ohmora::engine {
namespace {

// Four buses in a chain 1-2-3-4; buses 1 and 2 in area 1 (the home area), 3 and 4 in area 2.
// Bus 2 lags bus 1, so every line carries power.
struct Chain : ::testing::Test {
  TRecordingSink sink;
  TSimContext context{sink};
  model::TTRLine* line12 = nullptr;
  model::TTRLine* line23 = nullptr;
  model::TTRLine* line34 = nullptr;

  void SetUp() override {
    context.System = std::make_unique<model::PowerSystem>();
    model::PowerSystem& s = *context.System;
    for (int i = 1; i <= 4; ++i) {
      s.Areas.resize(3);
      s.Areas[1].Number = 1;
      s.Areas[2].Number = 2;
      auto bus = std::make_unique<model::BusRec>();
      bus->Number = i;
      bus->Type = i == 1 ? 3 : 0;
      bus->AreaNumber = static_cast<std::int16_t>(i <= 2 ? 1 : 2);
      bus->AreaIndex = bus->AreaNumber;
      bus->Energised = 1;
      const Extended angle = -0.02L * (i - 1);
      bus->Voltage = 1;
      bus->Angle = angle;
      bus->Re = std::cos(angle);
      bus->Im = std::sin(angle);
      s.Buses.push_back(std::move(bus));
    }
    s.SlackBus = 1;
    line12 = &AddLine(1, 2);
    line23 = &AddLine(2, 3);
    line34 = &AddLine(3, 4);
    s.BuildConnections();
    solution::BuildYbus(s);
    context.Settings.HomeAreaNumber = 1;
    context.Settings.HomeArea = 1;
    context.Random.Seed(12345);
  }

  model::TTRLine& AddLine(int from, int to) {
    model::TTRLine& b = context.System->AddBranch();
    b.FromBus = static_cast<std::int32_t>(from);
    b.ToBus = static_cast<std::int32_t>(to);
    b.FromNumber = from;
    b.ToNumber = to;
    b.R = 0.01F;
    b.X = 0.1F;
    b.Rating1 = 10;  // far above its flow
    return b;
  }

  // Rates the line so that its present flow loads it to the given fraction.
  void Load(model::TTRLine& b, double fraction) {
    const Single mva = solution::BranchMVA(*context.System, b, b.FromBus);
    ASSERT_GT(mva, 0);
    b.Rating1 = static_cast<Single>(mva / fraction);
  }
};

TEST_F(Chain, HeatAccumulatesOnlyAboveTheRating) {
  struct Row {
    const char* name;
    double loading;  // fraction of the rating; 0 means no rating
    Single heatBefore;
    Single heatAfter;
  };
  const Row rows[] = {
      {"exactly at the rating", 1.0, 0, 0},
      {"1 % over for 60 s", 1.01, 0, 0.6F},
      {"back to the rating cools at once", 1.0, 300, 0},
      {"below the rating cools at once", 0.5, 300, 0},
      {"twice the rating adds a second per second", 2.0, 100, 160},
      {"no rating never heats", 0, 300, 0},
  };
  for (const Row& r : rows) {
    if (r.loading > 0)
      Load(*line12, r.loading);
    else
      line12->Rating1 = 0;
    line12->HeatAccum = r.heatBefore;
    Extended cost = 0;
    bool topology = false;
    CheckOverheating(context, 1000, 60, cost, topology);
    EXPECT_NEAR(line12->HeatAccum, r.heatAfter, 2e-4) << r.name;
    EXPECT_FALSE(topology) << r.name;
    EXPECT_TRUE(line12->InService) << r.name;
  }
  EXPECT_TRUE(sink.Boxes.empty());
}

TEST_F(Chain, OverheatedLinesTripAndCharge) {
  // Both lines of area 1's side pass 600 rating-seconds in this step.
  Load(*line12, 1.5);
  Load(*line23, 1.5);
  line12->HeatAccum = 580;
  line23->HeatAccum = 590;
  // A line already in a forced outage is not tripped again (it is out, so it carries nothing;
  // keep it in service here to show that the outage alone protects it).
  Load(*line34, 3.0);
  line34->HeatAccum = 700;
  line34->OutageEndTime = 5000;

  Extended cost = 0;
  bool topology = false;
  CheckOverheating(context, 1000, 60, cost, topology);

  EXPECT_TRUE(topology);
  EXPECT_FALSE(line12->InService);
  EXPECT_FALSE(line23->InService);
  EXPECT_TRUE(line34->InService);
  ASSERT_EQ(sink.Boxes.size(), 2U);
  // Branches are walked from the list's head: the newest first.
  EXPECT_EQ(sink.Boxes[0].Caption, "Line     2-    3 Overheats!");
  EXPECT_EQ(sink.Boxes[1].Caption, "Line     1-    2 Overheats!");
  Extended expectedCost = 0;
  const model::TTRLine* lines[] = {line23, line12};
  for (int i = 0; i < 2; ++i) {
    const TOverheatConsequence* found = nullptr;
    for (const TOverheatConsequence& c : OverheatConsequences) {
      char costText[32];
      std::snprintf(costText, sizeof costText, "%10.0f", static_cast<double>(c.Cost));
      if (sink.Boxes[i].Text == std::string(c.Message) + " Cost of $" + costText) found = &c;
    }
    ASSERT_NE(found, nullptr) << sink.Boxes[i].Text;
    expectedCost += found->Cost;
    EXPECT_FLOAT_EQ(lines[i]->OutageEndTime, static_cast<Single>(1000 + found->Duration));
  }
  EXPECT_EQ(cost, expectedCost);
  EXPECT_EQ(sink.Beeps, 2);
}

TEST_F(Chain, OutageEndsOnceAfterItsTime) {
  struct Row {
    const char* name;
    bool heating;  // which check announces it
    const char* caption;
  };
  const Row rows[] = {
      {"heating check", true, "End of Line Outage"},
      {"unexpected-events check", false, ""},
  };
  for (const Row& r : rows) {
    sink.Boxes.clear();
    line12->OutageEndTime = 1030;  // a lightning strike at 1000
    Extended cost = 0;
    bool topology = false;
    const Extended times[] = {1030, 1031, 1040};
    for (const Extended t : times) {
      if (r.heating)
        CheckOverheating(context, t, 1, cost, topology);
      else
        CheckUnexpectedEvents(context, t, 1, topology);
    }
    ASSERT_EQ(sink.Boxes.size(), 1U) << r.name;
    EXPECT_EQ(sink.Boxes[0].Text, "You may now return line     1-    2 to service.") << r.name;
    EXPECT_EQ(sink.Boxes[0].Caption, r.caption) << r.name;
    EXPECT_EQ(line12->OutageEndTime, -1) << r.name;
  }
}

TEST_F(Chain, UnexpectedOutages) {
  struct Row {
    const char* name;
    int level;
    Extended dt;
    model::TTRLine* Chain::*hit;  // nullptr: no line is hit
  };
  // dt of ten years makes the chance per line far above 1 at any level but "Never".
  const Row rows[] = {
      {"never, whatever dt", 0, 3.2e8L, nullptr},
      {"no time, no chance", 5, 0, nullptr},
      // The walk starts at line 3-4 (newest), which does not touch the home area.
      {"often: the first candidate", 5, 3.2e8L, &Chain::line23},
  };
  for (const Row& r : rows) {
    sink.Boxes.clear();
    context.UnexpectedEventsLevel = r.level;
    bool topology = false;
    CheckUnexpectedEvents(context, 2000, r.dt, topology);
    if (!r.hit) {
      EXPECT_TRUE(sink.Boxes.empty()) << r.name;
      EXPECT_FALSE(topology) << r.name;
      continue;
    }
    model::TTRLine* hit = this->*r.hit;
    EXPECT_TRUE(topology) << r.name;
    EXPECT_FALSE(hit->InService) << r.name;
    int out = 0;
    for (const model::TTRLine* b = context.System->BranchHead; b; b = b->Next) out += !b->InService;
    EXPECT_EQ(out, 1) << "at most one line per step";
    ASSERT_EQ(sink.Boxes.size(), 1U) << r.name;
    EXPECT_EQ(sink.Boxes[0].Caption, "Line     2-    3 Has Experienced An Unexpected Outage - ");
    const TOutageCause* cause = nullptr;
    for (const TOutageCause& c : OutageCauses)
      if (sink.Boxes[0].Text == c.Message) cause = &c;
    ASSERT_NE(cause, nullptr) << sink.Boxes[0].Text;
    EXPECT_FLOAT_EQ(hit->OutageEndTime, static_cast<Single>(2000 + cause->Duration));
  }
}

TEST(OutageTables, WeightedChoice) {
  double outage[std::size(OutageCauses)];
  for (std::size_t i = 0; i < std::size(OutageCauses); ++i) outage[i] = OutageCauses[i].Probability;
  double heat[std::size(OverheatConsequences)];
  for (std::size_t i = 0; i < std::size(OverheatConsequences); ++i)
    heat[i] = OverheatConsequences[i].Probability;
  struct Row {
    const char* name;
    const double* table;
    int count;
    double r;
    int expected;
  };
  const Row rows[] = {
      {"lightning from 0", outage, 7, 0.0, 0},
      {"lightning below 0.80", outage, 7, 0.7999, 0},
      {"vandals", outage, 7, 0.85, 1},
      {"tornado", outage, 7, 0.87, 2},
      {"helicopter at the top", outage, 7, 0.9999, 6},
      {"at or above the last bound: the last", outage, 7, 1.0, 6},
      {"explosion", heat, 6, 0.04, 0},
      {"house", heat, 6, 0.10, 1},
      {"protective measures", heat, 6, 0.5, 2},
      {"fry eggs", heat, 6, 0.8, 3},
      {"playground", heat, 6, 0.95, 4},
      {"hay barn", heat, 6, 0.99, 5},
  };
  for (const Row& r : rows) EXPECT_EQ(PickIndex(r.table, r.count, r.r), r.expected) << r.name;

  double sum = 0;
  for (double p : outage) sum += p;
  EXPECT_NEAR(sum, 1, 1e-12);
  sum = 0;
  for (double p : heat) sum += p;
  EXPECT_NEAR(sum, 1, 1e-12);
}

TEST(OutageTables, OneSeedOneSequence) {
  // The fault this guards: draws taken from a generator re-seeded from the wall clock repeat
  // within a second and cannot be reproduced.
  TRandom a(42), b(42), c(43);
  int differ = 0;
  for (int i = 0; i < 100; ++i) {
    const double x = a.Uniform();
    EXPECT_EQ(x, b.Uniform());
    EXPECT_GE(x, 0.0);
    EXPECT_LT(x, 1.0);
    differ += x != c.Uniform();
  }
  EXPECT_GT(differ, 90);
  TRandom d(42), e(42);
  EXPECT_EQ(&PickOutageCause(d), &PickOutageCause(e));
}

}  // namespace
}  // namespace ohmora::engine
