// The two keyword tables: a keyword's code is its position, which the readers, the executor and
// the recorder all rely on through the named codes; lookups are exact and upper-case.

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <utility>

#include "engine/event.h"

namespace ohmora::engine {
namespace {

TEST(Keywords, EveryNamedCodeIsItsWordsPosition) {
  const std::pair<std::uint8_t, std::string_view> objects[] = {
      {ObjBus, "BUS"},
      {ObjLoad, "LOAD"},
      {ObjCap, "CAP"},
      {ObjGen, "GEN"},
      {ObjBranch, "BRANCH"},
      {ObjTransformer, "TRANSFORMER"},
      {ObjArea, "AREA"},
      {ObjTransaction, "TRANSACTION"},
      {ObjSimulation, "SIMULATION"},
      {ObjPOut, "POUT"},
      {ObjWindow, "WINDOW"},
      {ObjWrArea, "WRAREA"},
      {ObjWrBranch, "WRBRANCH"},
      {ObjWrBus, "WRBUS"},
      {ObjWrCap, "WRCAP"},
      {ObjWrCase, "WRCASE"},
      {ObjWrGen, "WRGEN"},
      {ObjWrLoad, "WRLOAD"},
      {ObjWrTransformer, "WRTRANSFORMER"},
  };
  for (const auto& [code, word] : objects) {
    EXPECT_EQ(LookupObject(word), code) << word;
    EXPECT_EQ(ObjectWord(code), word) << int(code);
  }
  EXPECT_EQ(ObjWrTransformer, 19);

  const std::pair<std::uint8_t, std::string_view> fields[] = {
      {FldACE, "ACE"},
      {FldAGC, "AGC"},
      {FldAMP, "AMP"},
      {FldAnimatedFlows, "ANIMATEDFLOWS"},
      {FldAnnotate, "ANNOTATE"},
      {FldAnnotateEnd, "ANNOTATEEND"},
      {FldAVR, "AVR"},
      {FldAWR, "AWR"},
      {FldBeep, "BEEP"},
      {FldCancel, "CANCEL"},
      {FldClose, "CLOSE"},
      {FldContinue, "CONTINUE"},
      {FldCostModel1, "COSTMODEL1"},
      {FldEnforceGenRampLimits, "ENFORCEGENRAMPLIMITS"},
      {FldFlow, "FLOW"},
      {FldGen, "GEN"},
      {FldIEEE, "IEEE"},
      {FldImpedance, "IMPEDANCE"},
      {FldLoad, "LOAD"},
      {FldLosses, "LOSSES"},
      {FldMaximize, "MAXIMIZE"},
      {FldMinimize, "MINIMIZE"},
      {FldMove, "MOVE"},
      {FldMvr, "MVR"},
      {FldMvrBase, "MVRBASE"},
      {FldMvrDelta, "MVRDELTA"},
      {FldMvrLimits, "MVRLIMITS"},
      {FldMW, "MW"},
      {FldMWBase, "MWBASE"},
      {FldMWDelta, "MWDELTA"},
      {FldMWFirm, "MWFIRM"},
      {FldMWLimits, "MWLIMITS"},
      {FldMWNonFirm, "MWNONFIRM"},
      {FldMWRampLimits, "MWRAMPLIMITS"},
      {FldOneline, "ONELINE"},
      {FldOnelineDetail, "ONELINEDETAIL"},
      {FldOpen, "OPEN"},
      {FldPause, "PAUSE"},
      {FldPFList, "PFLIST"},
      {FldPhase, "PHASE"},
      {FldPhaseLimits, "PHASELIMITS"},
      {FldPhaseStep, "PHASESTEP"},
      {FldPTI, "PTI"},
      {FldRating, "RATING"},
      {FldRatio, "RATIO"},
      {FldRatioLimits, "RATIOLIMITS"},
      {FldRatioStep, "RATIOSTEP"},
      {FldRegBus, "REGBUS"},
      {FldResize, "RESIZE"},
      {FldRestore, "RESTORE"},
      {FldSetVolt, "SETVOLT"},
      {FldSpeed, "SPEED"},
      {FldStatus, "STATUS"},
      {FldSusceptance, "SUSCEPTANCE"},
      {FldUnexpectedEvents, "UNEXPECTEDEVENTS"},
      {FldVoltKV, "VOLTKV"},
      {FldVoltLimits, "VOLTLIMITS"},
      {FldVoltPU, "VOLTPU"},
      {FldVoltRad, "VOLTRAD"},
      {FldXAxisScale, "XAXISSCALE"},
      {FldYAxisScale, "YAXISSCALE"},
      {FldCheckHeating, "CHECKHEATING"},
      {FldFixedTimeStep, "FIXEDTIMESTEP"},
      {FldMaxTimeStep, "MAXTIMESTEP"},
      {FldPieChartStyle, "PIECHARTSTYLE"},
      {FldSysFreqModel, "SYSFREQMODEL"},
      {FldDamping, "DAMPING"},
      {FldInertia, "INERTIA"},
  };
  for (const auto& [code, word] : fields) {
    EXPECT_EQ(LookupField(word), code) << word;
    EXPECT_EQ(FieldWord(code), word) << int(code);
  }
  EXPECT_EQ(FldYAxisScale, 61);
  EXPECT_EQ(FldSysFreqModel, 66);
  EXPECT_EQ(FldInertia, 68);
}

TEST(Keywords, LookupIsExact) {
  struct Row {
    std::string_view word;
    bool object;  // else a field
  };
  // Code 0 is "not found" and never the answer of a lookup, even for its own word; a word is
  // matched whole and as the readers upper-case it.
  const Row rows[] = {
      {"NOTFOUND", true}, {"NOTFOUND", false},  {"bus", true},        {"Gen", true},
      {"WR", true},       {"WRBUSX", true},     {"", true},           {"mw", false},
      {"MWLIMIT", false}, {"MWLIMITSS", false}, {"ANNOTATE ", false}, {"", false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.object ? LookupObject(row.word) : LookupField(row.word), 0) << row.word;
  EXPECT_EQ(ObjectWord(200), "NOTFOUND");
  EXPECT_EQ(FieldWord(69), "NOTFOUND");
}

}  // namespace
}  // namespace ohmora::engine
