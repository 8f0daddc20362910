#include "engine/case_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cost/cost_model.h"
#include "model/case_reader.h"
#include "model/ltc.h"
#include "script_fixture.h"
#include "solution/solution.h"

namespace ohmora::engine {
namespace {

using test::TCaseFixture;

constexpr Extended Degree = std::numbers::pi_v<Extended> / 180;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The two-area case with its areas numbered 10 and 20 instead of 1 and 2.
std::string RenumberedAreas() {
  std::string text = test::TwoAreaCase;
  auto replace = [&](const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  };
  replace("100  1  1 ", "100 10  1 ");
  replace("100  2  1 ", "100 20  1 ");
  replace("  1     1  NORTH", " 10     1  NORTH");
  replace("  2     5  SOUTH", " 20     5  SOUTH");
  replace("     1   1     5   2   1", "     1  10     5  20   1");
  replace("     2   1     5   2   1", "     2  10     5  20   1");
  replace("     5   2     2   1   2", "     5  20     2  10   2");
  return text;
}

// The two-area case with bus numbers of six and seven digits, as large networks number them:
// wider than the fields the copy gives them.
const std::map<std::int32_t, std::int32_t> WideNumbers = {
    {1, 100001}, {2, 200002}, {5, 1000005}, {7, 2000007}};

std::string WideBusNumbers() {
  std::map<std::string, std::string> wide;
  for (const auto& [narrow, number] : WideNumbers)
    wide[std::to_string(narrow)] = std::to_string(number);
  // Per section, the blank-separated fields that hold bus numbers (0-based).
  const std::map<std::string, std::vector<int>> fields = {
      {"BUS", {0}}, {"BRANCH", {0, 1, 12}}, {"INTERCHANGE", {1}}, {"TIE", {0, 2}}};
  std::istringstream in(test::TwoAreaCase);
  std::string text, section;
  for (std::string line; std::getline(in, line);) {
    const std::string head = line.substr(0, line.find(' '));
    if (fields.count(head) > 0) {
      section = head;
    } else if (!section.empty() && !line.empty() && line[0] != '-') {
      const std::vector<int>& which = fields.at(section);
      std::string out;
      int field = 0;
      for (std::size_t at = 0; at < line.size();) {
        const std::size_t start = line.find_first_not_of(' ', at);
        out += line.substr(at, start - at);
        if (start == std::string::npos) break;
        const std::size_t end = std::min(line.find(' ', start), line.size());
        const std::string token = line.substr(start, end - start);
        const bool number = std::find(which.begin(), which.end(), field) != which.end();
        out += number && wide.count(token) > 0 ? wide.at(token) : token;
        ++field;
        at = end;
      }
      line = out;
    }
    text += line + "\n";
  }
  return text;
}

using TBranchKey = std::tuple<std::int32_t, std::int32_t, int>;

std::map<TBranchKey, const model::TTRLine*> BranchesByKey(const model::PowerSystem& s) {
  std::map<TBranchKey, const model::TTRLine*> all;
  for (const model::TTRLine* line = s.BranchHead; line; line = line->Next)
    all[{line->FromNumber, line->ToNumber, line->Circuit}] = line;
  return all;
}

std::vector<std::tuple<TBranchKey, std::int32_t, int>> Ties(const model::PowerSystem& s, int a) {
  std::vector<std::tuple<TBranchKey, std::int32_t, int>> ties;
  for (const model::TieRec& tie : s.Area(a).Ties)
    ties.push_back({{tie.Branch->FromNumber, tie.Branch->ToNumber, tie.Branch->Circuit},
                    s.Bus(tie.MeteredBus).Number,
                    tie.Sign});
  std::sort(ties.begin(), ties.end());
  return ties;
}

TEST(WriteIEEECase, ReadsBackAsTheSameNetwork) {
  struct Variant {
    const char* name;
    const char* folder;
    std::string caseText;
    std::map<std::int32_t, std::int32_t> numbers;  // the two-area case's bus numbers, if others
  };
  const Variant variants[] = {
      {"areas 1 and 2", "ieee-areas-1-2", test::TwoAreaCase, {}},
      // Areas numbered unlike their table positions: each tie is still written once.
      {"areas 10 and 20", "ieee-areas-10-20", RenumberedAreas(), {}},
      {"bus numbers wider than their fields", "ieee-wide-numbers", WideBusNumbers(), WideNumbers},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    TCaseFixture f(v.folder, {}, v.caseText);
    model::PowerSystem& s = f.System();
    auto number = [&](std::int32_t n) { return v.numbers.empty() ? n : v.numbers.at(n); };
    // A state the copy must carry: an open line, a control switched off, a changed load.
    model::TTRLine* line12 = s.FindLine(number(1), number(2), 1);
    ASSERT_TRUE(line12);
    solution::ChangeLineStatus(s, *line12, false, f.Context.Solver);
    s.FindLine(number(5), number(7), 1)->Control->ControlOn = 0;
    s.Bus(s.FindBus(number(7))).LoadP = 0.8125F;

    const std::string text = IEEECaseText(s, f.Context.Settings);
    const std::filesystem::path copyPath = f.Folder / "copy.omc";
    test::WriteText(copyPath, text);
    model::TSimSettings settings;
    TRecordingSink sink;
    const std::unique_ptr<model::PowerSystem> copy =
        model::ReadCase(copyPath.string(), true, settings, sink);
    ASSERT_TRUE(copy);

    ASSERT_EQ(copy->BusCount(), s.BusCount());
    for (int i = 1; i <= s.BusCount(); ++i) {
      const model::BusRec& a = s.Bus(i);
      const model::BusRec& b = copy->Bus(i);
      SCOPED_TRACE("bus " + std::to_string(a.Number));
      EXPECT_EQ(b.Number, a.Number);
      EXPECT_EQ(b.Name, a.Name);
      EXPECT_EQ(b.AreaNumber, a.AreaNumber);
      EXPECT_EQ(b.Type, a.Type);
      // The present load, to the 0.1 MW of its field.
      constexpr double HalfTenthMW = 0.0005 + 1e-7;
      EXPECT_NEAR(double(b.SchedLoadP), double(a.LoadP), HalfTenthMW);
      EXPECT_NEAR(double(b.SchedLoadQ), double(a.LoadQ), HalfTenthMW);
      EXPECT_EQ(b.BaseKV, a.BaseKV);
      EXPECT_EQ(b.ShuntG, a.ShuntG);
      EXPECT_NEAR(double(b.CapacitorB), double(a.CapacitorB), 5e-4);
      EXPECT_EQ(b.Gens.size(), a.Gens.size());
      if (a.Type == 3) {  // non-slack buses restart flat from their set points
        EXPECT_NEAR(double(b.Voltage), double(a.Voltage), 5e-6);
        EXPECT_NEAR(double(b.Angle), double(a.Angle), 1e-5 * double(Degree));
      }
      if (!a.Gens.empty()) {
        const model::GenRec& ga = s.Gen(a.Gens.front());
        const model::GenRec& gb = copy->Gen(b.Gens.front());
        EXPECT_NEAR(double(gb.P), double(dispatch::MWOutput(ga, f.Context.Settings)), 0.0005);
        EXPECT_NEAR(double(gb.VoltageSetpoint), double(ga.VoltageSetpoint), 0.0005);
      }
    }

    const auto before = BranchesByKey(s), after = BranchesByKey(*copy);
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [key, a] : before) {
      SCOPED_TRACE("branch " + std::to_string(std::get<0>(key)) + "-" +
                   std::to_string(std::get<1>(key)) + " " + std::to_string(std::get<2>(key)));
      ASSERT_TRUE(after.count(key));
      const model::TTRLine* b = after.at(key);
      EXPECT_EQ(b->InService, a->InService);
      EXPECT_EQ(b->Type, a->Type);
      EXPECT_EQ(b->MeteredAtFrom, a->MeteredAtFrom);
      EXPECT_NEAR(b->R, a->R, 5e-6);
      EXPECT_NEAR(b->X, a->X, 5e-6);
      EXPECT_NEAR(b->B, a->B, 5e-5);
      EXPECT_NEAR(b->Rating1, a->Rating1, 5e-4);
      EXPECT_NEAR(b->Rating2, a->Rating2, 5e-4);
      EXPECT_NEAR(b->Rating3, a->Rating3, 5e-4);
      EXPECT_NEAR(b->TapRatio, a->TapRatio, 5e-5);
      EXPECT_NEAR(b->PhaseShift, a->PhaseShift, 0.05);
      ASSERT_EQ(b->Control != nullptr, a->Control != nullptr);
      if (a->Control) {
        EXPECT_EQ(b->Control->ControlOn, a->Control->ControlOn);
        EXPECT_EQ(copy->Bus(b->Control->RegBus).Number, s.Bus(a->Control->RegBus).Number);
        EXPECT_NEAR(b->Control->Minimum, a->Control->Minimum, 5e-3);
        EXPECT_NEAR(b->Control->Maximum, a->Control->Maximum, 5e-3);
        EXPECT_NEAR(double(b->Control->Step), double(a->Control->Step), 5e-6);
        EXPECT_NEAR(b->Control->BandLow, a->Control->BandLow, 5e-5);
        EXPECT_NEAR(b->Control->BandHigh, a->Control->BandHigh, 5e-4);
      }
    }

    ASSERT_EQ(copy->AreaCount(), s.AreaCount());
    for (int a = 1; a <= s.AreaCount(); ++a) {
      const model::AreaRec& x = s.Area(a);
      const model::AreaRec& y = copy->Area(a);
      EXPECT_EQ(y.Number, x.Number);
      EXPECT_EQ(y.Name, x.Name);
      EXPECT_EQ(copy->Bus(y.SlackBus).Number, s.Bus(x.SlackBus).Number);
      EXPECT_NEAR(y.ScheduledExport, x.ScheduledExport, 5e-4);
      EXPECT_NEAR(y.Tolerance, x.Tolerance, 5e-5);
      EXPECT_EQ(Ties(*copy, a), Ties(s, a)) << "area " << x.Number;
    }
  }
}

TEST(WriteIEEECase, RecordLayout) {
  TCaseFixture f("ieee-layout");
  model::PowerSystem& s = f.System();
  model::BusRec& west = s.Bus(s.FindBus(7));
  west.Voltage = 0.98L;
  west.Angle = -5 * Degree;
  const std::vector<std::string> lines = Lines(IEEECaseText(s, f.Context.Settings));

  const std::string busWest = std::string("    7") + " " + " WEST    " + " 100 " + " 2" + " 1 " +
                              "0" + "  " + "0.98000" + " " + " -5.00000" + " " + "  80.0" + " " +
                              "  20.0" + "  " + "   0.0    0.0  " + "  69" +
                              " 0.000     0.0     0.0 " + " 0.000" + " " + " 0.150";
  const std::string branch12 = std::string("    1") + " " + "    2" + " 1 1 " + " 1" + " " + " 0" +
                               " " + "0.01000" + " " + "0.05000" + " " + "0.0200" + " " +
                               "   120.0" + "   130.0" + "   140.0" + "   0 0 " + "1.0000" + " " +
                               "  0.0" + " 0 0  0.0    0.0    0.0    1";
  const std::string shifter = std::string("    2") + " " + "    5" + " 1 1 " + " 2" + " " + " 4" +
                              " " + "0.00200" + " " + "0.06000" + " " + "0.0000" + " " +
                              "   100.0" + "   100.0" + "   100.0" + "    2" + " 0 " + "1.0000" +
                              " " + "  0.0" + " " + "-30.00" + " " + "30.00" + " " + "1.00000" +
                              " " + "-20.0000" + " " + "  20.0" + " 1";
  const std::string tap = std::string("    5") + " " + "    7" + " 1 1 " + " 1" + " " + " 2" + " " +
                          "0.00000" + " " + "0.10000" + " " + "0.0000" + " " + "    80.0" +
                          "    80.0" + "    80.0" + "    7" + " 0 " + "0.9800" + " " + "  0.0" +
                          " " + "0.900" + " " + "1.100" + " " + "0.00625" + " " + "0.9800" + " " +
                          "1.0200" + " 1";
  const std::string north = std::string("  1") + " " + "    1" + "  " + "NORTH   " + "   " +
                            "    0.0" + " " + "  1.00" + " " + "AREA1   ";

  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has(busWest)) << busWest;
  EXPECT_TRUE(has(branch12)) << branch12;
  EXPECT_TRUE(has(shifter)) << shifter;
  EXPECT_TRUE(has(tap)) << tap;
  EXPECT_TRUE(has(north)) << north;
  // Three ties, each written once, metered where the case meters them.
  const auto tieHeader = std::find(lines.begin(), lines.end(), "TIE LINES FOLLOW");
  ASSERT_NE(tieHeader, lines.end());
  const std::vector<std::string> ties(tieHeader + 1, tieHeader + 4);
  EXPECT_EQ(ties, (std::vector<std::string>{"     1   1     5   2   1", "     2   1     5   2   1",
                                            "     5   2     2   1   2"}));
  EXPECT_EQ(*(tieHeader + 4), "-999");
  EXPECT_EQ(lines.back(), "END OF DATA");
}

TEST(WritePTICase, FixedLayoutFieldByField) {
  TCaseFixture f("pti-layout");
  model::PowerSystem& s = f.System();
  model::BusRec& west = s.Bus(s.FindBus(7));
  west.Voltage = 0.98L;
  west.Angle = -5 * Degree;
  model::GenRec& gen5 = s.Gen(s.FindGenAtBus(s.FindBus(5), '1'));
  gen5.Q = 0.1F;
  gen5.PMax = 1.0F;
  gen5.PMin = 0.1F;
  s.FindLine(1, 5, 1)->PhaseShift = 2.0F;  // a fixed branch with a shift keeps its ratio 1.0

  const std::vector<std::string> lines = Lines(PTICaseText(s, f.Context.Settings));
  ASSERT_EQ(lines.size(), 28u);
  EXPECT_EQ(lines[0], "  0  100.00");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "");

  // I, IDE, PL, QL, GL, BL, IA, VM, VA, NAME, BASKV, ZONE
  EXPECT_EQ(lines[3], std::string("    1") + " 3" + "     0.00" + "     0.00" + "     0.00" +
                          "     0.00" + "   1" + " 1.02000" + "    0.0000" + " 'NORTH   '" +
                          " 138.00" + "   0");
  EXPECT_EQ(lines[6], std::string("    7") + " 1" + "    80.00" + "    20.00" + "     0.00" +
                          "    15.00" + "   2" + " 0.98000" + "   -5.0000" + " 'WEST    '" +
                          "  69.00" + "   0");
  EXPECT_EQ(lines[7], " 0");

  // I, ID, PG, QG, QT, QB, VS, IREG, MBASE, ZR ZX RT XT GTAP, STAT, RMPCT, PT, PB
  EXPECT_EQ(lines[10], std::string("    5") + " 1" + "    60.00" + "    10.00" + "    50.00" +
                           "   -30.00" + " 1.00000" + "     0" + " 100.00" +
                           " 0.0000 1.0000 0.0000 0.0000 1.0000" + " 1" + " 100.0 " + "   100.0" +
                           "    10.0");
  EXPECT_EQ(lines[11], " 0");

  // Branches in list order (the reverse of the file): 5-7, 2-5/2, 2-5/1, 1-5, 1-2.
  // I, J, CKT, R, X, B, RATEA, RATEB, RATEC, RATIO, ANGLE, GI, BI, GJ, BJ, ST
  const std::string shunts = "   0.00000   0.00000   0.00000   0.00000";
  EXPECT_EQ(lines[13], std::string("      2") + "     -5" + "  2" + "   0.00200" + "   0.06000" +
                           "   0.00000" + "   100.0" + "   100.0" + "   100.0" + " 1.00000" +
                           "    0.000" + shunts + " 1");  // metered at bus 5, its to end
  EXPECT_EQ(lines[14], std::string("      2") + "      5" + "  1" + "   0.02000" + "   0.08000" +
                           "   0.03000" + "   100.0" + "   100.0" + "   100.0" + " 0.00000" +
                           "    0.000" + shunts + " 1");
  EXPECT_EQ(lines[15], std::string("      1") + "      5" + "  1" + "   0.02000" + "   0.08000" +
                           "   0.03000" + "   100.0" + "   100.0" + "   100.0" + " 1.00000" +
                           "    2.000" + shunts + " 1");
  EXPECT_EQ(lines[16], std::string("      1") + "      2" + "  1" + "   0.01000" + "   0.05000" +
                           "   0.02000" + "   120.0" + "   130.0" + "   140.0" + " 0.00000" +
                           "    0.000" + shunts + " 1");
  EXPECT_EQ(lines[17], " 0");
  EXPECT_EQ(lines[18], " 0");

  // I, ISW, PDES, PTOL, ARNAM
  EXPECT_EQ(lines[19],
            std::string("  1") + "     1" + "       0.00" + "      1.000" + " 'AREA1   '");
  EXPECT_EQ(lines[20],
            std::string("  2") + "     5" + "       0.00" + "      1.000" + " 'AREA2   '");
  for (std::size_t i = 21; i < 28; ++i) EXPECT_EQ(lines[i], " 0") << i;
}

TEST(WritePTICase, NumbersThatFillTheirFieldsStayApart) {
  TCaseFixture f("pti-wide");
  model::PowerSystem& s = f.System();
  // The default MW limits of a generator without dispatch data: +-10000 MW, eight characters.
  const std::vector<std::string> lines = Lines(PTICaseText(s, f.Context.Settings));
  EXPECT_EQ(lines[8].substr(lines[8].size() - 17), " 10000.0 -10000.0");
}

}  // namespace
}  // namespace ohmora::engine
