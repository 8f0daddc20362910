// Start/Restart after a run: the case is read again from its file, the clock goes back to the
// start time, and what the user changed on the old case survives into the new one.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/session.h"
#include "engine/step.h"
#include "script_fixture.h"
#include "solution/solution.h"
#include "util/errors.h"

namespace ohmora::engine {
namespace {

namespace fs = std::filesystem;

const std::string Demo = (test::SourceDir() / "cases" / "demo" / "DEMO.omc").string();

struct RestartCaseTest : ::testing::Test {
  TRecordingSink Sink;
  TSimContext Context{Sink};

  void SetUp() override {
    LoadCase(Context, Demo, true);
    Context.State.RealTimePacing = false;
    StartSimulation(Context);
    for (int i = 0; i < 3; ++i) {
      Context.State.Dt = 10;
      Step(Context);
    }
    ASSERT_GT(Context.State.Time, Context.Settings.StartTime);
  }
};

TEST_F(RestartCaseTest, EditsCarryOverAndTheClockStartsAgain) {
  model::PowerSystem& old = *Context.System;
  const model::PowerSystem* oldAddress = &old;
  old.Gen(1).CostB = 1234;
  old.Gen(1).PMax = 3.25F;
  old.BranchStore[0]->Rating1 = 0.75F;
  const Single oldR = old.BranchStore[0]->R;
  solution::SetBranchParameters(old, *old.BranchStore[0], old.BranchStore[0]->TapRatio,
                                old.BranchStore[0]->PhaseShift, oldR * 2, old.BranchStore[0]->X,
                                old.BranchStore[0]->B);
  solution::SetBusShunt(old, 1, 0.01F, 0.2F);
  // What a restart must not keep: a run-time state the file gives back.
  old.Gen(1).OnAGC = !old.Gen(1).OnAGC;
  const bool fileAgc = !old.Gen(1).OnAGC;

  RestartCase(Context);

  ASSERT_TRUE(Context.System);
  EXPECT_NE(Context.System.get(), oldAddress);
  const model::PowerSystem& s = *Context.System;
  EXPECT_EQ(Context.State.Time, Context.Settings.StartTime);
  EXPECT_EQ(s.Gen(1).CostB, 1234);
  EXPECT_FLOAT_EQ(s.Gen(1).PMax, 3.25F);
  EXPECT_FLOAT_EQ(s.BranchStore[0]->Rating1, 0.75F);
  EXPECT_FLOAT_EQ(s.BranchStore[0]->R, oldR * 2);
  EXPECT_FLOAT_EQ(s.Bus(1).ShuntG, 0.01F);
  EXPECT_FLOAT_EQ(s.Bus(1).CapacitorB, 0.2F);
  EXPECT_EQ(s.Gen(1).OnAGC, fileAgc);
  EXPECT_EQ(s.ErrorCode, 0) << "the restarted case solves with the edits";
}

TEST_F(RestartCaseTest, OptionsTheUserSetAreNotReadAgain) {
  Context.Settings.SimTimeSpeedup = 777;
  RestartCase(Context);
  EXPECT_EQ(Context.Settings.SimTimeSpeedup, 777);
}

TEST_F(RestartCaseTest, ACaseThatNoLongerReadsKeepsTheOldOneOpen) {
  const fs::path folder = test::FreshFolder("restart-broken");
  const fs::path file = folder / "DEMO.omc";
  fs::copy_file(Demo, file);
  LoadCase(Context, file.string(), true);
  const model::PowerSystem* before = Context.System.get();
  test::WriteText(file, "not a case\n");
  EXPECT_THROW(RestartCase(Context), ohmora::TOhmoraError);
  EXPECT_EQ(Context.System.get(), before);
  EXPECT_EQ(Context.CasePath, file.string());
}

TEST(CarryOverEdits, TablesOfAnotherLengthAreLeftAlone) {
  TRecordingSink sink;
  TSimContext a(sink), b(sink);
  LoadCase(a, Demo, true);
  LoadCase(b, Demo, true);
  a.System->Gen(1).CostB = 999;
  const Single fileCost = b.System->Gen(1).CostB;
  a.System->Gens.pop_back();  // no longer matched row for row
  CarryOverEdits(*a.System, *b.System);
  EXPECT_EQ(b.System->Gen(1).CostB, fileCost);
}

}  // namespace
}  // namespace ohmora::engine
