#include "dispatch/area_quantities.h"

#include <gtest/gtest.h>

#include <cmath>

#include "dispatch_fixture.h"

namespace ohmora::dispatch {
namespace {

using test::TSmallSystem;

// Two areas joined by one tie line A-B with R = X = 0.1 pu, so y = 1 / (0.1 + j0.1) = 5 - j5.
// V_A = 1 + j0 (area 1), V_B = 1 - j0.1 (area 2):
//   I_A = y (V_A - V_B) = (5 - j5)(j0.1) = 0.5 + j0.5    S_A = V_A conj(I_A) = 0.5 - j0.5
//   I_B = -I_A                                          S_B = (1 - j0.1)(-0.5 + j0.5)
//                                                           = -0.45 + j0.55
// so 0.5 pu leaves A, 0.45 pu arrives at B and the tie loses |I|^2 R = 0.05 pu.
// Area 1 has one generator at A making 0.5 pu (Q 0.3) and no load, plus a de-energised bus with
// load and a generator out of service that must not count; area 2 has a load of 0.45 + j0.2 at B.
class TwoAreaFixture {
 public:
  TwoAreaFixture(bool meteredAtTo, bool tieInService) {
    s.AddArea(1, 1, 0.4F);
    s.AddArea(2, 1, -0.4F);
    a = s.AddBus(2, 1, 2);
    b = s.AddBus(3, 2, 0, 0.45F, 0.2F);
    const int dead = s.AddBus(4, 1, 0, 0.3F, 0.1F);
    s.System.Bus(dead).Energised = 0;
    const int gen = s.AddGen(a, 0.5F, 0, 3.0F);
    s.System.Gen(gen).Q = 0.3F;
    const int off = s.AddGen(a, 1.0F, 0, 1.0F);
    s.System.Gen(off).InService = false;
    s.System.Gen(off).Q = 0.7F;
    s.SetVoltage(a, 1.0L, 0.0L);
    s.SetVoltage(b, 1.0L, -0.1L);
    model::TTRLine& tie = s.AddBranch(a, b, 0.1F, 0.1F);
    tie.InService = tieInService;
    s.AddTie(tie, meteredAtTo ? b : a, meteredAtTo ? 2 : 1, meteredAtTo ? 1 : 2);
  }
  TSmallSystem s;
  int a = 0, b = 0;
};

TEST(AreaQuantitiesTest, ExportIsMeasuredAtTheMeteredBus) {
  struct Row {
    const char* Name;
    bool MeteredAtTo, TieInService;
    Single Export1, Export2;    // MW
    Single ExportQ1, ExportQ2;  // Mvar
    Single Losses1, Losses2;    // MW
  };
  const Row rows[] = {
      // The tie's losses fall to the area that does not meter it.
      {"metered at the to end", true, true, 0.45F, -0.45F, -0.55F, 0.55F, 0.05F, 0.0F},
      {"metered at the from end", false, true, 0.5F, -0.5F, -0.5F, 0.5F, 0.0F, 0.05F},
      {"tie out of service carries nothing", true, false, 0, 0, 0, 0, 0.5F, -0.45F},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    TwoAreaFixture f(r.MeteredAtTo, r.TieInService);
    const model::PowerSystem& sys = f.s.System;
    const model::TSimSettings& set = f.s.Settings;
    EXPECT_NEAR(AreaExport(sys, 1, KindMW), r.Export1, 1e-6);
    EXPECT_NEAR(AreaExport(sys, 2, KindMW), r.Export2, 1e-6);
    EXPECT_NEAR(AreaExport(sys, 1, KindMvar), r.ExportQ1, 1e-6);
    EXPECT_NEAR(AreaExport(sys, 2, KindMvar), r.ExportQ2, 1e-6);
    EXPECT_NEAR(AreaLosses(sys, set, 1, KindMW), r.Losses1, 1e-6);
    EXPECT_NEAR(AreaLosses(sys, set, 2, KindMW), r.Losses2, 1e-6);
  }
}

TEST(AreaQuantitiesTest, LoadGenerationBiasAndACE) {
  TwoAreaFixture f(/*meteredAtTo=*/true, /*tieInService=*/true);
  const model::PowerSystem& sys = f.s.System;
  const model::TSimSettings& set = f.s.Settings;
  // Only energised buses carry load; only generators in service generate.
  EXPECT_EQ(AreaLoad(sys, 1, KindMW), 0);
  EXPECT_NEAR(AreaLoad(sys, 2, KindMW), 0.45F, 1e-7);
  EXPECT_NEAR(AreaLoad(sys, 2, KindMvar), 0.2F, 1e-7);
  EXPECT_NEAR(AreaLoad(sys, 2, KindMVA), std::hypot(0.45, 0.2), 1e-6);
  EXPECT_NEAR(AreaGeneration(sys, set, 1, KindMW), 0.5F, 1e-7);
  EXPECT_NEAR(AreaGeneration(sys, set, 1, KindMvar), 0.3F, 1e-7);
  EXPECT_EQ(AreaGeneration(sys, set, 2, KindMW), 0);
  // (P max - P min) / 3 = 1 pu/Hz in area 1, nothing in area 2.
  EXPECT_NEAR(FrequencyBias(sys, 1), 1.0F, 1e-6);
  EXPECT_EQ(FrequencyBias(sys, 2), 0);
  // ACE = export - scheduled + bias (f - f0): 0.45 - 0.4 + 1.0 x (-0.02).
  EXPECT_NEAR(AreaACE(sys, 1, 59.98L, 60.0L), 0.03F, 1e-5);
  EXPECT_NEAR(AreaACE(sys, 2, 59.98L, 60.0L), -0.05F, 1e-6);
  EXPECT_NEAR(AreaACE(sys, 1, 60.0L, 60.0L), 0.05F, 1e-6);
}

TEST(AreaQuantitiesTest, UniformFrequencyGenerationFollowsTheGovernor) {
  TwoAreaFixture f(true, true);
  f.s.Settings.SysFreqModel = 1;
  f.s.Settings.Frequency = 59.9L;  // droop 1 pu/Hz: +0.1 pu
  EXPECT_NEAR(AreaGeneration(f.s.System, f.s.Settings, 1, KindMW), 0.6F, 1e-6);
}

}  // namespace
}  // namespace ohmora::dispatch
