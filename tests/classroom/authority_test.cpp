// The authority rules: what a line from a team or the instructor may make the simulation do.

#include <gtest/gtest.h>

#include "class_fixture.h"
#include "classroom/authority.h"
#include "engine/recorder.h"

namespace ohmora::classroom {
namespace {

using test::TTempFolder;

struct TAuthority : ::testing::Test {
  TTempFolder Folder{"authority"};
  TRecordingSink Sink;
  engine::TSimContext Ctx{Sink};
  void SetUp() override {
    engine::LoadCase(Ctx, test::CopyDemo(Folder.Path()), true);
    Ctx.State.Time = 30000;  // 08:20:00, between steps
  }
  // The demo's areas: 1 WEST (buses 1-5), 2 CENTRAL (6-10), 3 EAST (11-15).
  TActor Team(int area) const {
    return TActor{false, area, "team " + std::to_string(area)};
  }
  TActor Instructor() const { return TActor{true, 0, "instructor"}; }
};

TEST_F(TAuthority, ATeamActsOnItsOwnAreaAndTradesForIt) {
  struct {
    const char* Line;
    int Area;
    const char* Code;  // "" accepted
  } cases[] = {
      {"0 08:20:00 GEN 7 1 MWDELTA 10", 2, ""},
      {"0 08:20:00 GEN 7 1 MWDELTA 10", 1, UnauthorisedCode},
      {"0 08:20:00 LOAD 8 MW 310", 2, ""},
      {"0 08:20:00 LOAD 8 MW 310", 3, UnauthorisedCode},
      {"0 08:20:00 CAP 9 OPEN", 2, ""},
      {"0 08:20:00 BRANCH 7 8 1 OPEN", 2, ""},
      {"0 08:20:00 BRANCH 7 8 1 OPEN", 1, UnauthorisedCode},
      // A tie line belongs to both its areas.
      {"0 08:20:00 BRANCH 2 6 1 OPEN", 1, ""},
      {"0 08:20:00 BRANCH 2 6 1 OPEN", 2, ""},
      {"0 08:20:00 BRANCH 2 6 1 OPEN", 3, UnauthorisedCode},
      {"0 08:20:00 AREA 2 AGC 0", 2, ""},
      {"0 08:20:00 AREA 2 AGC 0", 1, UnauthorisedCode},
      {"0 08:20:00 TRANSACTION 2 1 MWFIRM 10:00:00 50 25", 2, ""},
      {"0 08:20:00 TRANSACTION 2 1 MWFIRM 10:00:00 50 25", 1, ""},
      {"0 08:20:00 TRANSACTION 2 1 MWFIRM 10:00:00 50 25", 3, UnauthorisedCode},
      {"0 08:20:00 TRANSACTION 2 1 MWFIRM 10:00:00 0 25", 2, RefusedCode},
      {"0 08:20:00 TRANSACTION 2 1 MWFIRM 10:00:00 50 -3", 2, RefusedCode},
      {"0 08:20:00 SIMULATION PAUSE 0", 2, UnauthorisedCode},
      {"0 08:20:00 SIMULATION SPEED 600", 2, UnauthorisedCode},
      {"0 08:20:00 SIMULATION ANNOTATE 1 1 14 5 5 'hello class'", 2, UnauthorisedCode},
  };
  for (const auto& c : cases) {
    const TCheckedAction a = CheckAction(c.Line, Team(c.Area), Ctx);
    EXPECT_EQ(a.Code, c.Code) << c.Line << " from area " << c.Area << ": " << a.Problem;
    if (!*c.Code) {
      EXPECT_FALSE(a.Events.empty()) << c.Line;
    }
  }
}

// A team finds what it may not touch on the oneline by its buses' names, not by the case's
// numbers alone.
TEST_F(TAuthority, ARefusalNamesTheElementAsTheOnelineShowsIt) {
  struct {
    const char* Line;
    int Area;
    const char* Says;
  } cases[] = {
      {"0 08:20:00 GEN 7 1 MWDELTA 10", 1,
       "generator CITYGEN 1 (bus 7) is not in area 1 (WEST)"},
      {"0 08:20:00 LOAD 8 MW 310", 3, "the load at DOWNTOWN (bus 8) is not in area 3 (EAST)"},
      {"0 08:20:00 CAP 5 OPEN", 2, "the capacitor at PINECRST (bus 5) is not in area 2 (CENTRAL)"},
      {"0 08:20:00 BRANCH 7 8 1 OPEN", 1,
       "the branch from CITYGEN (bus 7) to DOWNTOWN (bus 8), circuit 1, does not touch area 1 "
       "(WEST)"},
      {"0 08:20:00 BRANCH 6 8 2 OPEN", 3,
       "the branch from METRO (bus 6) to DOWNTOWN (bus 8), circuit 2, does not touch area 3 "
       "(EAST)"},
      {"0 08:20:00 TRANSFORMER 14 15 1 AVR 0", 1,
       "the transformer from HILLTOP (bus 14) to FARMVILE (bus 15), circuit 1, does not touch "
       "area 1 (WEST)"},
  };
  for (const auto& c : cases) {
    const TCheckedAction a = CheckAction(c.Line, Team(c.Area), Ctx);
    EXPECT_EQ(a.Code, UnauthorisedCode) << c.Line;
    EXPECT_EQ(a.Problem, c.Says) << c.Line;
  }
  // A bus without a name is known by its number.
  Ctx.System->Bus(Ctx.System->FindBus(7)).Name = "        ";
  EXPECT_EQ(CheckAction("0 08:20:00 GEN 7 1 MWDELTA 10", Team(3), Ctx).Problem,
            "generator 1 at bus 7 is not in area 3 (EAST)");
  EXPECT_EQ(CheckAction("0 08:20:00 LOAD 7 MW 10", Team(3), Ctx).Problem,
            "the load at bus 7 is not in area 3 (EAST)");
}

TEST_F(TAuthority, NoClientAsksForFilesOutputOrWindows) {
  for (const char* line :
       {"0 08:20:00 WRCASE PTI ../../etc/passwd", "0 08:20:00 WRCASE IEEE copy.omc",
        "0 08:20:00 POUT", "0 08:20:00 WRBUS 8 VOLTPU", "0 08:20:00 WRAREA 2 ACE",
        "0 08:20:00 WINDOW ONELINE /etc/passwd OPEN 0 0 50 50",
        "0 08:20:00 WINDOW ACE 2 OPEN 0 0 50 50"})
    for (const TActor& who : {Team(2), Instructor()}) {
      const TCheckedAction a = CheckAction(line, who, Ctx);
      EXPECT_EQ(a.Code, UnauthorisedCode) << line << " from " << who.Label;
      EXPECT_TRUE(a.Events.empty());
    }
}

TEST_F(TAuthority, WhatTheReaderDoesNotTakeAsWrittenIsRefusedWithItsReason) {
  struct {
    const char* Line;
    const char* Says;
  } cases[] = {
      {"0 08:20:00 GEN 99 1 OPEN", "not in the case"},
      {"0 08:20:00 BRANCH 7 10 1 OPEN", "not in the case"},
      {"0 08:20:00 GEN 7 1 MWDELTAA 10", "unknown field word"},
      {"0 08:20:00 GENN 7 1 OPEN", "unknown object word"},
      {"0 08:20:00 GEN 7 1 MWDELTA", "too few numbers"},
      {"GEN 7 1 OPEN", "leading field"},
      {"0 08:20:00 GEN 7 1 OPEN\n0 08:20:00 GEN 6 1 OPEN", "no line ends"},
      {"0 08:20:00 GEN 7 1 MW 1e30", "beyond"},
      {"", "no event"},
  };
  for (const auto& c : cases) {
    const TCheckedAction a = CheckAction(c.Line, Team(2), Ctx);
    EXPECT_FALSE(a.Problem.empty()) << c.Line;
    EXPECT_NE(a.Problem.find(c.Says), std::string::npos) << c.Line << ": " << a.Problem;
  }
  EXPECT_NE(CheckAction(std::string(600, 'x'), Team(2), Ctx).Problem.find("longer"),
            std::string::npos);
}

TEST_F(TAuthority, TheInstructorMayInjectAnyEventButContinue) {
  for (const char* line :
       {"0 08:20:00 GEN 7 1 OPEN", "0 08:20:00 BRANCH 2 6 1 OPEN", "0 08:20:00 LOAD 3 MW 200",
        "0 08:20:00 SIMULATION PAUSE 0", "0 08:20:00 SIMULATION SPEED 120",
        "0 08:20:00 SIMULATION UNEXPECTEDEVENTS 1",
        "0 08:20:00 SIMULATION ANNOTATE 1 2 16 5 5 'Watch the frequency'",
        "0 08:20:00 TRANSACTION 2 3 MWFIRM 10:00:00 50 30"}) {
    const TCheckedAction a = CheckAction(line, Instructor(), Ctx);
    EXPECT_TRUE(a.Problem.empty()) << line << ": " << a.Problem;
    EXPECT_FALSE(a.Trade) << line;  // the instructor's transactions are made, not offered
  }
  EXPECT_NE(CheckAction("0 08:20:00 SIMULATION CONTINUE", Instructor(), Ctx).Problem.find(
                "Continue"),
            std::string::npos);
}

TEST_F(TAuthority, EventsAreTimedAtTheNextStepOrWhenTheInstructorAsks) {
  // A team's action meets the next step, whatever time it says.
  TCheckedAction a = CheckAction("0 07:00:00 GEN 7 1 MWDELTA 10", Team(2), Ctx);
  ASSERT_EQ(a.Events.size(), 1U);
  EXPECT_EQ(a.Events[0]->Time, 30000);
  a = CheckAction("0 11:00:00 GEN 7 1 MWDELTA 10", Team(2), Ctx);
  EXPECT_EQ(a.Events[0]->Time, 30000);
  // The instructor's later events keep their time; an annotation's end moves with it.
  a = CheckAction("0 09:00:00 GEN 7 1 OPEN", Instructor(), Ctx);
  EXPECT_EQ(a.Events[0]->Time, 9 * 3600);
  a = CheckAction("0 06:00:00 SIMULATION ANNOTATE 1 2 16 5 5 'Now'", Instructor(), Ctx);
  ASSERT_EQ(a.Events.size(), 2U);
  EXPECT_EQ(a.Events[0]->Time, 30000);
  EXPECT_EQ(a.Events[1]->Time, 30000 + 120);
  // A trade starts at the next step at the earliest.
  a = CheckAction("0 06:00:00 TRANSACTION 2 1 MWFIRM 10:00:00 50 25", Team(2), Ctx);
  ASSERT_TRUE(a.Trade);
  EXPECT_EQ(a.Counterparty, 1);
  EXPECT_EQ(a.Events[0]->Time, 30000);
}

TEST_F(TAuthority, EventsCarryTheValuesTheirRecordingWillPlayBack) {
  const TCheckedAction a = CheckAction("0 08:20:00 GEN 7 1 MWDELTA 10.12345", Team(2), Ctx);
  ASSERT_EQ(a.Events.size(), 1U);
  EXPECT_FLOAT_EQ(a.Events[0]->Value1, 10.12F);  // "MWDELTA" is recorded with two decimals
  EXPECT_EQ(a.Events[0]->Source, "team 2");
  EXPECT_FALSE(a.Events[0]->FromScript);
  const std::string line = engine::RecordLine(*a.Events[0], *Ctx.System, Ctx.Settings);
  EXPECT_NE(line.find("MWDELTA   10.12"), std::string::npos) << line;
}

}  // namespace
}  // namespace ohmora::classroom
