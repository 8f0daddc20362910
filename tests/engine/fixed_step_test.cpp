// Graded sessions: a fixed step, paced to the speed-up, and user actions that wait for the next
// step so that they meet it where their recording will on playback.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/executor.h"
#include "engine/script.h"
#include "engine/session.h"
#include "engine/step.h"
#include "support/test_paths.h"

namespace ohmora::engine {
namespace {

struct FixedStep : ::testing::Test {
  TRecordingSink sink;
  TSimContext context{sink};
  double wall = 100;

  void SetUp() override {
    LoadCase(context, (test::SourceDir() / "cases/demo/DEMO.omc").string(), true);
    context.Random.Seed(1);
    context.WallClock = [this] { return wall; };
    context.Scripts = std::make_unique<TCaseScriptPlayer>();
  }
};

TEST_F(FixedStep, EveryStepIsThatLongAndDueAtTheSpeedup) {
  ASSERT_TRUE(SetFixedStep(context, 5));
  context.Settings.SimTimeSpeedup = 50;  // a step is due every 0.1 wall seconds
  StartSimulation(context);
  const Extended start = context.State.Time;
  EXPECT_FALSE(IdleHandler(context));
  EXPECT_EQ(context.State.StepCount, 1);
  EXPECT_EQ(context.State.Time, start + 5);
  // Not due yet: no step, and the host learns how long to wait.
  wall += 0.05;
  EXPECT_FALSE(IdleHandler(context));
  EXPECT_EQ(context.State.StepCount, 1);
  EXPECT_NEAR(SecondsUntilStepDue(context), 0.05, 1e-9);
  wall += 0.06;
  IdleHandler(context);
  EXPECT_EQ(context.State.StepCount, 2);
  EXPECT_EQ(context.State.Time, start + 10);
  // A slow step changes nothing of the step's length, only of when the next is due.
  context.WallClock = [this] { return wall += 1; };
  IdleHandler(context);
  EXPECT_EQ(context.State.Time, start + 15);
  EXPECT_EQ(context.State.Dt, 5);
}

TEST_F(FixedStep, SettingIt) {
  const Extended bad[] = {-1, std::numeric_limits<Extended>::quiet_NaN(),
                          std::numeric_limits<Extended>::infinity()};
  for (Extended s : bad) {
    EXPECT_FALSE(SetFixedStep(context, s)) << static_cast<double>(s);
    EXPECT_EQ(context.FixedStep, 0);
  }
  ASSERT_TRUE(SetFixedStep(context, 2.5));
  // Opening a case resets the clock; Start takes the program's fixed step up again.
  LoadCase(context, context.CasePath, true);
  EXPECT_TRUE(context.State.RealTimePacing);
  StartSimulation(context);
  EXPECT_FALSE(context.State.RealTimePacing);
  EXPECT_EQ(context.State.Dt, 2.5);
  ASSERT_TRUE(SetFixedStep(context, 0));
  EXPECT_TRUE(context.State.RealTimePacing);
  EXPECT_EQ(SecondsUntilStepDue(context), 0);
}

// While the run goes on a user action waits in the event list for the next step; paused or
// without a fixed step it applies at once.
TEST_F(FixedStep, UserActionsWaitForTheNextStep) {
  model::PowerSystem& s = *context.System;
  const int metro = s.FindGenAtBus(s.FindBus(6), '1');
  auto voltage = [&](Single v) {
    auto e = std::make_unique<TEvent>(ObjGen, FldSetVolt, context.State.Time);
    e->Index = metro;
    e->Value1 = v;
    ExecuteNow(std::move(e), context, false);
  };
  ASSERT_TRUE(SetFixedStep(context, 10));
  StartSimulation(context);
  IdleHandler(context);
  voltage(1.01F);
  EXPECT_FLOAT_EQ(s.Gen(metro).VoltageSetpoint, 1.03F);
  wall += 1;
  IdleHandler(context);
  EXPECT_FLOAT_EQ(s.Gen(metro).VoltageSetpoint, 1.01F);

  PauseSimulation(context);
  voltage(1.02F);
  EXPECT_FLOAT_EQ(s.Gen(metro).VoltageSetpoint, 1.02F);
}

}  // namespace
}  // namespace ohmora::engine
