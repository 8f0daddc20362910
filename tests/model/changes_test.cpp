#include "model/changes.h"

#include <gtest/gtest.h>

#include "case_fixture.h"
#include "model/load_model.h"

namespace ohmora::model {
namespace {

using test::ReadText;
using test::TCaseText;

// The three-bus case in two areas: buses 1 and 2 in area 1, bus 3 (load 150 + j40 MW) in area 2.
std::unique_ptr<test::TReadResult> TwoAreas(const std::string& changes) {
  TCaseText c;
  c.Buses.replace(c.Buses.find("South    100   1"), 16, "South    100   2");
  c.Areas =
      "  1     1  North         10.0   1.00    AREA1\n"
      "  2     3  South         -5.0   1.00    AREA2\n";
  c.Tail = "CHANGES\n" + changes;
  return ReadText(c.Text());
}

TEST(UpdateLoad, ScheduledLoadTimesBusFactorTimesAreaMultiplier) {
  auto r = TwoAreas("");
  PowerSystem& ps = *r->System;
  BusRec& bus = ps.Bus(3);
  bus.LoadPFactor = 2;
  bus.LoadQFactor = 0.5F;
  ps.Area(2).LoadPMultiplier = 1.5F;
  ps.Area(2).LoadQMultiplier = 3;
  UpdateLoad(ps, 3);
  EXPECT_FLOAT_EQ(bus.LoadP, 1.5F * 2 * 1.5F);
  EXPECT_FLOAT_EQ(bus.LoadQ, 0.4F * 0.5F * 3);

  bus.LoadConnected = false;
  UpdateLoad(ps, 3);
  EXPECT_EQ(bus.LoadP, 0);
  EXPECT_EQ(bus.LoadQ, 0);
  bus.LoadConnected = true;
  bus.Energised = 0;
  UpdateLoad(ps, 3);
  EXPECT_EQ(bus.LoadP, 0);
  bus.Energised = 1;
  UpdateLoad(ps, 3);
  EXPECT_FLOAT_EQ(bus.LoadP, 4.5F);  // back from its base and scale factors
  EXPECT_FLOAT_EQ(bus.SchedLoadP, 1.5F);

  // Outside every area the area multipliers are 1.
  bus.AreaIndex = 0;
  UpdateLoad(ps, 3);
  EXPECT_FLOAT_EQ(bus.LoadP, 3.0F);
  UpdateLoad(ps, 0);  // no such bus: nothing happens
  UpdateLoad(ps, 99);
}

TEST(ApplyChanges, LoadFactorFollowsTheLineBetweenItsTimesAndStopsAfter) {
  auto r = TwoAreas("  1   3  3600  7200  1.0  1.5\n");
  PowerSystem& ps = *r->System;
  struct Step {
    Extended t;
    Single factor;
  };
  const Step steps[] = {{0, 1.0F}, {3600, 1.0F}, {5400, 1.25F}, {7200, 1.5F}, {7300, 1.5F}};
  for (const Step& s : steps) {
    ApplyChanges(ps, s.t, r->Sink);
    EXPECT_FLOAT_EQ(ps.Bus(3).LoadPFactor, s.factor) << "t = " << static_cast<double>(s.t);
    EXPECT_FLOAT_EQ(ps.Bus(3).LoadP, 1.5F * s.factor);
    EXPECT_EQ(ps.Bus(3).LoadQFactor, 1);
  }
  // After the end the factor keeps its last applied value, not the end value.
  auto late = TwoAreas("  3   3  3600  7200  1.0  1.5\n");
  ApplyChanges(*late->System, 5400, late->Sink);
  ApplyChanges(*late->System, 8000, late->Sink);
  EXPECT_FLOAT_EQ(late->System->Bus(3).LoadPFactor, 1.25F);
  EXPECT_FLOAT_EQ(late->System->Bus(3).LoadQFactor, 1.25F);
}

TEST(ApplyChanges, AChangeWithEqualTimesNeverActs) {
  auto r = TwoAreas("  1   3  3600  3600  2.0  2.0\n 11   3  3600  3600  50  0\n");
  ApplyChanges(*r->System, 3600, r->Sink);
  EXPECT_EQ(r->System->Bus(3).LoadPFactor, 1);
  EXPECT_FLOAT_EQ(r->System->Bus(3).SchedLoadP, 1.5F);
}

TEST(ApplyChanges, IncrementsAddTheirStartValueAtEveryStep) {
  auto r = TwoAreas(" 11   3  0  100  10  99\n 12   3  0  100  -4  99\n");
  PowerSystem& ps = *r->System;
  for (Extended t : {10.0L, 20.0L, 30.0L}) ApplyChanges(ps, t, r->Sink);
  EXPECT_FLOAT_EQ(ps.Bus(3).SchedLoadP, 1.8F);
  EXPECT_FLOAT_EQ(ps.Bus(3).SchedLoadQ, 0.28F);
  EXPECT_FLOAT_EQ(ps.Bus(3).LoadP, 1.8F);
}

TEST(ApplyChanges, AreaMultipliersRecomputeTheLoadsOfTheirAreaOnly) {
  auto r = TwoAreas(" 43   2  0  100  1.0  2.0\n 41   1  0  100  3.0  3.0\n");
  PowerSystem& ps = *r->System;
  ApplyChanges(ps, 50, r->Sink);
  EXPECT_FLOAT_EQ(ps.Area(2).LoadPMultiplier, 1.5F);
  EXPECT_FLOAT_EQ(ps.Area(2).LoadQMultiplier, 1.5F);
  EXPECT_FLOAT_EQ(ps.Bus(3).LoadP, 2.25F);
  EXPECT_FLOAT_EQ(ps.Bus(3).LoadQ, 0.6F);
  EXPECT_FLOAT_EQ(ps.Area(1).LoadPMultiplier, 3.0F);
  EXPECT_EQ(ps.Area(1).LoadQMultiplier, 1);
  EXPECT_FLOAT_EQ(ps.Bus(2).LoadP, 1.5F);  // 50 MW x 3
  EXPECT_FLOAT_EQ(ps.Bus(2).LoadQ, 0.2F);
}

TEST(ApplyChanges, ExportChangesNeedControlAndSetThePermission) {
  auto r = TwoAreas(" 51   1  0  100  0.5  0.5\n 50   2  200  300  1  1\n");
  PowerSystem& ps = *r->System;
  ps.Area(2).ControlStatus = 0;
  ApplyChanges(ps, 50, r->Sink);
  EXPECT_FLOAT_EQ(ps.Area(1).ScheduledExport, 0.6F);
  EXPECT_TRUE(ps.SlackOfflinePermitted);
  ApplyChanges(ps, 250, r->Sink);
  EXPECT_FLOAT_EQ(ps.Area(2).ScheduledExport, -0.05F);  // no control: unchanged
  EXPECT_FALSE(ps.SlackOfflinePermitted);
}

TEST(ApplyChanges, NewGeneratorOnlyAtALoadBus) {
  auto r = TwoAreas("  4   3  0  100  0  0\n  4   2  0  100  0  0\n");
  PowerSystem& ps = *r->System;
  ps.Bus(3).Voltage = 0.97L;
  ApplyChanges(ps, 10, r->Sink);
  ASSERT_EQ(ps.GenCount(), 3);
  EXPECT_TRUE(ps.GenAddedFlag);
  EXPECT_EQ(ps.Bus(3).Type, 2);
  EXPECT_EQ(ps.Bus(2).Gens.size(), 1u);  // a generator bus is left alone
  const GenRec& g = ps.Gen(3);
  EXPECT_EQ(ps.Bus(3).Gens, std::vector<std::int32_t>{3});
  EXPECT_EQ(g.Id, '1');
  EXPECT_EQ(g.BusIndex, 3);
  EXPECT_EQ(g.RegBus, 3);
  EXPECT_EQ(g.P, 0);
  EXPECT_FLOAT_EQ(g.VoltageSetpoint, 0.97F);
  EXPECT_EQ(g.QMax, 9999);
  EXPECT_EQ(g.QMin, -9999);
  EXPECT_EQ(g.PMax, 9999);
  EXPECT_EQ(g.PMin, -9999);
  EXPECT_TRUE(g.InService);
  // Applied again while still active: nothing more.
  ApplyChanges(ps, 20, r->Sink);
  EXPECT_EQ(ps.GenCount(), 3);
}

TEST(ApplyChanges, NewGeneratorIsRefusedOnceWhenTheTableIsFull) {
  auto r = TwoAreas("  4   3  0  100  0  0\n");
  PowerSystem& ps = *r->System;
  while (ps.GenCount() < MXGen) ps.Gens.push_back(std::make_unique<GenRec>());
  ApplyChanges(ps, 10, r->Sink);
  ApplyChanges(ps, 20, r->Sink);
  EXPECT_EQ(ps.GenCount(), MXGen);
  EXPECT_EQ(ps.Bus(3).Type, 0);
  EXPECT_FALSE(ps.GenAddedFlag);
  ASSERT_EQ(r->Sink.Boxes.size(), 1u);
  EXPECT_NE(r->Sink.Boxes[0].Text.find("Maximum number of generators reached"), std::string::npos);
  // The case goes on: other changes still act.
  ps.Changes.push_back(ChangeRec{nullptr, 3, 0, 100, 2, 2, 1});
  ApplyChanges(ps, 30, r->Sink);
  EXPECT_EQ(ps.Bus(3).LoadPFactor, 2);
}

class TRecordingRestamper : public TBranchRestamper {
 public:
  void SetBranchTapPhase(TTRLine& branch, Single tap, Single phase) override {
    Branch = &branch;
    Tap = tap;
    Phase = phase;
    ++Calls;
  }
  TTRLine* Branch = nullptr;
  Single Tap = 0, Phase = 0;
  int Calls = 0;
};

TEST(ApplyChanges, TapAndPhaseGoThroughTheRestamperWhenThereIsOne) {
  auto r = TwoAreas(" 22   1  2  1  0  100  0.01  0\n 23   2  3  1  0  100  -2.5  0\n");
  PowerSystem& ps = *r->System;
  TTRLine* b12 = ps.FindLine(1, 2, 1);
  TTRLine* b23 = ps.FindLine(2, 3, 1);

  ApplyChanges(ps, 10, r->Sink);  // no restamper: the values are stored
  EXPECT_FLOAT_EQ(b12->TapRatio, 1.01F);
  EXPECT_FLOAT_EQ(b23->PhaseShift, -2.5F);

  TRecordingRestamper restamper;
  ps.Changes.erase(ps.Changes.begin() + 1);
  ApplyChanges(ps, 20, r->Sink, &restamper);
  EXPECT_EQ(restamper.Calls, 1);
  EXPECT_EQ(restamper.Branch, b12);
  EXPECT_FLOAT_EQ(restamper.Tap, 1.02F);
  EXPECT_FLOAT_EQ(restamper.Phase, 0.0F);
  EXPECT_FLOAT_EQ(b12->TapRatio, 1.01F);  // the solution's function changes the branch
}

}  // namespace
}  // namespace ohmora::model
