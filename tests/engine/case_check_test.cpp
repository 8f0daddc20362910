// The case checker on small fragments: each mistake a lecturer or a student makes gives its one
// finding on the line that holds it, and a sound case gives none.

#include "engine/case_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "model/case_fixture.h"

namespace ohmora::test {
namespace {

// Economic dispatch on both generators of the three-bus case, with rising costs.
const std::string Dynamics =
    "DYNAMICS\n"
    "GEN NEW ED INFO\n"
    "    1  100 10 0.010 0 0   0 200 1 10 10\n"
    "    2  100 12 0.020 0 0   0 100 1 10 10\n"
    "-1\n"
    "END DYNAMICS\n";
const std::string Options = "OPTIONS\nAREACONTROLSTATUS = 1 2\n";

// Bus 3 in a second area (no slack of its own, so not on control), area 1 selling it 40 MW; the
// run starts at 08:00, when a sale from midnight has long ramped in.
TCaseText TwoAreas() {
  TCaseText c;
  c.Buses.replace(c.Buses.find("    3 South    100   1"), 22, "    3 South    100   2");
  c.Areas =
      "  1     1  North         40.0   1.00    AREA1\n"
      "  2     0  South        -40.0   1.00    AREA2\n";
  c.Tail = Dynamics + Options + "STARTTIME = 28800\n";
  return c;
}
const std::string StandingSale = "0 00:00:00 TRANSACTION 2 1 MWFIRM 23:59:00 40 30\n";

struct TExpected {
  bool InScript;       // the finding names the script rather than the case
  std::string Marker;  // text of the line it names; empty for a finding about the whole file
  TFindingKind Kind;
  std::string Says;
};

struct TCheckCase {
  const char* Name;
  std::function<void(TCaseText&)> Edit;  // applied to the sound case
  std::string Script;                    // written beside the case when not empty
  std::vector<TExpected> Expected;       // exactly these, in any order
  bool WithDisplay = true;
};

constexpr TFindingKind W = TFindingKind::Warning, E = TFindingKind::Error;

void ReplaceInTail(TCaseText& c, const std::string& from, const std::string& to) {
  const std::size_t at = c.Tail.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  c.Tail.replace(at, from.size(), to);
}

const std::vector<TCheckCase>& Cases() {
  static const std::vector<TCheckCase> cases = {
      {"SoundCase", nullptr, "", {}},
      {"SoundTwoAreaCaseWithItsScheduleAsTransactions",
       [](TCaseText& c) { c = TwoAreas(); },
       StandingSale,
       {}},
      {"UnknownSectionHeader",
       [](TCaseText& c) { ReplaceInTail(c, "DYNAMICS\nGEN", "DYNAMIC\nGEN"); },
       "",
       {{false, "DYNAMIC", W, "unknown section header \"DYNAMIC\" (did you mean DYNAMICS?)"},
        {false, "", W, "Area 1 (AREA1) is on automatic control but has no generator on control"}}},
      {"ASaleStartingAtTheStartTimeAddsNothingToTheFirstSchedule",
       [](TCaseText& c) { c = TwoAreas(); },
       StandingSale + "0 08:00:00 TRANSACTION 2 1 MWFIRM 23:59:00 25 30\n",
       {}},
      {"CommentLinesBetweenSectionsAreNotNamed",
       [](TCaseText& c) {
         ReplaceInTail(c, "DYNAMICS\nGEN", "% full names\n  % 1 North\nDYNAMICS\nGEN");
       },
       "",
       {}},
      {"UnknownNetworkHeader",
       [](TCaseText& c) {
         // The area records under a header the reader does not know: each is skipped as a
         // header line, and the case gets the one area its buses name, not on control.
         c.WithAreaSection = false;
         c.Branches += "-9999\nAREAS FOLLOW\n" + c.Areas + "-9\n";
       },
       "",
       {{false, "AREAS FOLLOW", W, "\"AREAS\" is not a network section header"}}},
      {"OptionsHeaderMisspelt",
       [](TCaseText& c) { ReplaceInTail(c, "OPTIONS", "OPTION"); },
       "",
       {{false, "OPTION", W, "(did you mean OPTIONS?)"}}},
      {"UnknownBlockName",
       [](TCaseText& c) { ReplaceInTail(c, "GEN NEW ED INFO", "GEN NEW ED INF0"); },
       "",
       {{false, "GEN NEW ED INF0", W,
         "unknown DYNAMICS block name \"GEN NEW ED INF0\" (did you mean GEN NEW ED INFO?)"},
        {false, "", W, "has no generator on control"}}},
      {"UnknownOptionsKeyword",
       [](TCaseText& c) { c.Tail += "STARTIME = 3600\n"; },
       "",
       {{false, "STARTIME", W, "unknown OPTIONS keyword STARTIME (did you mean STARTTIME?)"}}},
      {"MisspeltControlStatusKeyword",
       [](TCaseText& c) { ReplaceInTail(c, "AREACONTROLSTATUS", "AREACONTROLSTAUS"); },
       "",
       {{false, "AREACONTROLSTAUS", W, "(did you mean AREACONTROLSTATUS?)"}}},
      {"OptionsLineWithoutEquals",
       [](TCaseText& c) { c.Tail += "STARTTIME 3600\n"; },
       "",
       {{false, "STARTTIME 3600", W, "an OPTIONS line without \"=\""}}},
      // An enumerated value outside its set is read, but not as it was meant: an error that
      // names the values the keyword takes.
      {"ControlStatusOutOfRange",
       [](TCaseText& c) { c.Tail += "AREACONTROLSTATUS = 1 3\n"; },
       "",
       {{false, "= 1 3", E,
         "AREACONTROLSTATUS = 3 is none of the values it takes: 0 (off), 1 (participation "
         "factors) or 2 (economic dispatch)"}}},
      {"FrequencyModelOutOfRange",
       [](TCaseText& c) { c.Tail += "SYSFREQMODEL = 9\n"; },
       "",
       {{false, "SYSFREQMODEL = 9", E,
         "SYSFREQMODEL = 9 is none of the values it takes: 0 (constant frequency) or 1 (uniform "
         "frequency)"}}},
      {"DisplayDetailOutOfRange",
       [](TCaseText& c) { c.Tail += "DISPLAYDETAIL = 3\n"; },
       "",
       {{false, "DISPLAYDETAIL = 3", E, "DISPLAYDETAIL = 3 is none of the values it takes: 0"}}},
      {"DisplayModeOutOfRange",
       [](TCaseText& c) { c.Tail += "DISPLAYMODE = 17\n"; },
       "",
       {{false, "DISPLAYMODE = 17", E,
         "DISPLAYMODE = 17 is none of the values it takes: 10 to 15"}}},
      {"AnimatedFlowsOutOfRange",
       [](TCaseText& c) { c.Tail += "SHOWANIMATEDFLOWS = 2\n"; },
       "",
       {{false, "SHOWANIMATEDFLOWS = 2", E,
         "SHOWANIMATEDFLOWS = 2 is none of the values it takes"}}},
      // An end time in the wrong unit: a headless run would work for years without a word.
      {"RunOfYears",
       [](TCaseText& c) { c.Tail += "ENDTIME = 1e12\n"; },
       "",
       {{false, "ENDTIME = 1e12", W,
         "the run spans 11574074 days of simulated time, more than 31"}}},
      {"RunOfAMonthIsFine",
       [](TCaseText& c) { c.Tail += "STARTTIME = 0\nENDTIME = 2678400\n"; },
       "",
       {}},
      {"ControlStatusOfAMissingArea",
       [](TCaseText& c) { c.Tail += "AREACONTROLSTATUS = 9 1\n"; },
       "",
       {{false, "= 9 1", W, "area 9 is not in the case"}}},
      {"HomeAreaNotInTheCase",
       [](TCaseText& c) { c.Tail += "HOMEAREA = 7\n"; },
       "",
       {{false, "HOMEAREA", W, "the home area 7 is not in the case"}}},
      {"EndTimeBeforeStartTime",
       [](TCaseText& c) { c.Tail += "STARTTIME = 7200\nENDTIME = 3600\n"; },
       "",
       {{false, "ENDTIME", E, "is before the start time"}}},
      {"SpeedUpOfZero",
       [](TCaseText& c) { c.Tail += "SIMTIMESPEEDUP = 0\n"; },
       "",
       {{false, "SIMTIMESPEEDUP", E, "The speed-up must be above 0"}}},
      {"EconomicDispatchWithLinearCosts",
       [](TCaseText& c) {
         ReplaceInTail(c, "0.010 0", "0 0");
         ReplaceInTail(c, "0.020 0", "0 0");
       },
       "",
       {{false, "", W, "Area 1 (AREA1) is on economic dispatch, but none"}}},
      {"NoGeneratorOnControl",
       [](TCaseText& c) { c.Tail = Options; },
       "",
       {{false, "", W, "has no generator on control"}}},
      {"InertiaWithoutDamping",
       [](TCaseText& c) { ReplaceInTail(c, "1 10 10\n    2", "1 10 10 5\n    2"); },
       "",
       {{false, "1 10 10 5", W, "an inertia constant (5) without a damping is not read"}}},
      {"ScheduleTheFirstStepThrowsAway",
       [](TCaseText& c) { c = TwoAreas(); },
       "",
       {{false, "", W,
         "Area 1 (AREA1) schedules 40 MW in the case; its transactions give 0 MW from the first "
         "step: add TRANSACTION lines to the script to keep the schedule"},
        {false, "", W, "Area 2 (AREA2) schedules -40 MW in the case; its transactions give 0 MW"}}},
      {"ASaleStillRampingInAtTheStartIsNotYetTheSchedule",
       [](TCaseText& c) {
         c = TwoAreas();
         ReplaceInTail(c, "STARTTIME = 28800\n", "");  // the run starts at midnight
       },
       StandingSale,
       {{false, "", W, "Area 1 (AREA1) schedules 40 MW in the case; its transactions give 0 MW"},
        {false, "", W, "Area 2 (AREA2) schedules -40 MW in the case; its transactions give 0 MW"}}},
      {"BusesNoSlackReaches",
       [](TCaseText& c) {
         c.Buses +=
             "    4 Island   100   1   1 0 1.00 0.0  10.0   0.0    0.0   0.0  138.0 1.00    0.0 "
             "   0.0 0.0 0.0\n"
             "    5 Isle     100   1   1 0 1.00 0.0  10.0   0.0    0.0   0.0  138.0 1.00    0.0 "
             "   0.0 0.0 0.0\n";
       },
       "",
       {{false, "", W, "buses 4, 5 are reached by no slack bus"}}},
      {"OptionsDirectlyAfterChanges",
       [](TCaseText& c) { ReplaceInTail(c, "OPTIONS", "CHANGES\n 1 3 0 3600 1 1.2\nOPTIONS"); },
       "",
       {{false, "OPTIONS", W,
         "\"OPTIONS\" directly after the CHANGES section is taken as the end"}}},
      {"OptionsInsideDynamics",
       [](TCaseText& c) { ReplaceInTail(c, "END DYNAMICS\n", ""); },
       "",
       {{false, "OPTIONS", W, "inside the DYNAMICS section is skipped with its lines"}}},
      {"MissingDisplay",
       nullptr,
       "",
       {{false, "", W,
         "the oneline display CASE.omd does not exist; draw one with: ohmora-omd auto"}},
       false},
      {"MissingDisplayNamedWithoutExtension",
       [](TCaseText& c) { c.Tail += "MAINONELINE = lesson\n"; },
       "",
       {{false, "", W, "lesson.omd"}},
       false},
      {"ScriptUnknownObjectAndField",
       nullptr,
       "0 00:10:00 GNE 2 1 MW 50\n0 00:20:00 GEN 2 1 MWW 50\n",
       {{true, "GNE", W, "unknown object word GNE (did you mean GEN?)"},
        {true, "MWW", W, "unknown field word MWW (did you mean MW?)"}}},
      {"ScriptTooFewNumbers",
       nullptr,
       "0 00:10:00 GEN 2 1 MW\n0 00:20:00 GEN 2 1 MW 60\n",
       {{true, "MW\n", W, "too few numbers"}}},
      {"ScriptUnreadableNumber",
       nullptr,
       "0 00:10:00 GEN 2 1 MW fifty\n",
       {{true, "fifty", W, "the line is skipped"}}},
      {"ScriptTimes",
       nullptr,
       "0 -00:10:00 GEN 2 1 MW 50\n0 00:75:00 GEN 2 1 MW 50\n0 00:10:60 GEN 2 1 MW 50\n",
       {{true, "-00:10:00", W, "a negative time"},
        {true, "00:75:00", W, "minutes above 59"},
        {true, "00:10:60", W, "seconds above 59"}}},
      {"ScriptMissingLeadingField",
       nullptr,
       "00:10:00 GEN 2 1 MW 50\n",
       {{true, "00:10:00", W, "the leading field"}}},
      {"ScriptTransactionWithoutPrice",
       [](TCaseText& c) { c = TwoAreas(); },
       "0 00:00:00 TRANSACTION 2 1 MWFIRM 23:59:00 40\n0 01:00:00 GEN 2 1 MW 50\n",
       {{true, "MWFIRM", W, "the transaction has no price"}}},
      {"ScriptTransactionWithAMissingArea",
       [](TCaseText& c) { c = TwoAreas(); },
       StandingSale + "0 01:00:00 TRANSACTION 5 1 MWFIRM 23:59:00 40 30\n",
       {{true, "TRANSACTION 5", W, "buyer area 5 is not in the case"}}},
      {"ScriptNamesWhatTheCaseLacks",
       nullptr,
       "0 00:10:00 BRANCH 1 2 9 STATUS\n0 00:10:00 GEN 3 1 MW 5\n0 00:10:00 LOAD 99 MW 5\n",
       {{true, "BRANCH", W, "the branch from bus 1 to bus 2 circuit 9 is not in the case"},
        {true, "GEN 3", W, "bus 3 has no generator"},
        {true, "LOAD 99", W, "bus 99 is not in the case"}}},
  };
  return cases;
}

// The 1-based line of text that holds marker; 0 for an empty marker.
long LineOf(const std::string& text, const std::string& marker) {
  if (marker.empty()) return 0;
  const std::size_t at = text.find(marker);
  if (at == std::string::npos) return -1;
  long line = 1;
  for (std::size_t i = 0; i < at; ++i)
    if (text[i] == '\n') ++line;
  return line;
}

std::string Listing(const TFindings& findings) {
  std::ostringstream s;
  for (const std::string& line : engine::FindingLines(findings)) s << "  " << line << "\n";
  return s.str();
}

class CaseCheck : public ::testing::TestWithParam<TCheckCase> {};

TEST_P(CaseCheck, FindsEachMistakeOnItsLine) {
  const TCheckCase& c = GetParam();
  TCaseText text;
  text.Tail = Dynamics + Options;
  if (c.Edit) c.Edit(text);
  TTempFolder folder;
  const std::string casePath = folder.Write("CASE.omc", text.Text());
  const std::string scriptPath = c.Script.empty() ? "" : folder.Write("CASE.scp", c.Script);
  if (c.WithDisplay) folder.Write("CASE.omd", "");

  const TFindings findings = engine::CheckCase(casePath);
  SCOPED_TRACE("findings:\n" + Listing(findings));
  ASSERT_EQ(findings.All().size(), c.Expected.size());
  for (const TExpected& e : c.Expected) {
    const std::string& file = e.InScript ? scriptPath : casePath;
    const long line = LineOf(e.InScript ? c.Script : text.Text(), e.Marker);
    ASSERT_GE(line, 0) << e.Marker;
    bool found = false;
    for (const TFinding& f : findings.All())
      found |= f.File == file && f.Line == line && f.Kind == e.Kind &&
               f.Text.find(e.Says) != std::string::npos;
    EXPECT_TRUE(found) << "expected at line " << line << ": " << e.Says;
  }
  EXPECT_EQ(findings.HasError(), std::any_of(c.Expected.begin(), c.Expected.end(),
                                             [](const TExpected& e) { return e.Kind == E; }));
}

INSTANTIATE_TEST_SUITE_P(Fragments, CaseCheck, ::testing::ValuesIn(Cases()),
                         [](const auto& param) { return std::string(param.param.Name); });

}  // namespace
}  // namespace ohmora::test
