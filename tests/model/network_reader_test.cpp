#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "case_fixture.h"
#include "model/ltc.h"
#include "model/section_readers.h"
#include "support/generated_case.h"

namespace ohmora::model {
namespace {

using test::ReadText;
using test::TCaseText;

TEST(NetworkReader, ReadsTheRecordsOfTheThreeBusCase) {
  TCaseText c;
  c.Buses.replace(c.Buses.find("1.05 0.0 "), 9, "1.05 -30.0");
  const auto r = ReadText(c.Text());
  const PowerSystem& ps = *r->System;
  ASSERT_EQ(ps.BusCount(), 3);
  ASSERT_EQ(ps.GenCount(), 2);
  ASSERT_EQ(ps.BranchCount(), 3);
  ASSERT_EQ(ps.AreaCount(), 1);
  EXPECT_EQ(ps.Name, "Power System");
  EXPECT_EQ(ps.CaseState, 1);
  EXPECT_EQ(ps.SlackBus, 1);
  EXPECT_EQ(ps.NonSlackCount, 2);

  const BusRec& north = ps.Bus(1);
  EXPECT_EQ(north.Name, "North   ");
  EXPECT_EQ(north.Type, 3);
  // The slack keeps the file's voltage and angle.
  EXPECT_DOUBLE_EQ(static_cast<double>(north.Voltage), 1.05);
  EXPECT_NEAR(static_cast<double>(north.Angle), -std::numbers::pi / 6, 1e-15);
  EXPECT_NEAR(static_cast<double>(north.Re), 1.05 * std::cos(-std::numbers::pi / 6), 1e-15);
  EXPECT_NEAR(static_cast<double>(north.Im), 1.05 * std::sin(-std::numbers::pi / 6), 1e-15);
  EXPECT_FLOAT_EQ(north.BaseKV, 138.0F);

  // Other buses start flat at their generator's set point (or 1.0), at the slack's angle.
  EXPECT_DOUBLE_EQ(static_cast<double>(ps.Bus(2).Voltage), static_cast<double>(1.02F));
  EXPECT_NEAR(static_cast<double>(ps.Bus(2).Angle), -std::numbers::pi / 6, 1e-15);
  EXPECT_NEAR(static_cast<double>(ps.Bus(2).Im), 1.02F * std::sin(-std::numbers::pi / 6), 1e-7);
  EXPECT_EQ(ps.Bus(3).Voltage, 1);
  EXPECT_FLOAT_EQ(ps.Bus(3).LoadP, 1.5F);
  EXPECT_FLOAT_EQ(ps.Bus(3).SchedLoadQ, 0.4F);
  EXPECT_FLOAT_EQ(ps.Bus(3).CapacitorB, 0.2F);
  EXPECT_TRUE(ps.Bus(3).CapacitorOn);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(ps.Bus(i).Energised, 1) << i;
    EXPECT_EQ(ps.Bus(i).AreaIndex, 1) << i;
  }

  const GenRec& g2 = ps.Gen(2);
  EXPECT_EQ(g2.BusIndex, 2);
  EXPECT_EQ(g2.RegBus, 2);
  EXPECT_EQ(g2.Id, '1');
  EXPECT_FLOAT_EQ(g2.P, 0.6F);
  EXPECT_FLOAT_EQ(g2.PSetpoint, 0.6F);
  EXPECT_FLOAT_EQ(g2.Q, 0.05F);
  EXPECT_FLOAT_EQ(g2.QMax, 0.4F);
  EXPECT_FLOAT_EQ(g2.QMin, -0.3F);
  EXPECT_FLOAT_EQ(g2.VoltageSetpoint, 1.02F);
  EXPECT_EQ(g2.PMax, 100);
  EXPECT_EQ(g2.PMin, -100);
  EXPECT_EQ(ps.Bus(2).Gens, std::vector<std::int32_t>{2});

  // The list runs newest first: the last branch of the file is at the head.
  const TTRLine* head = ps.BranchHead;
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->FromNumber, 1);
  EXPECT_EQ(head->ToNumber, 3);
  EXPECT_FLOAT_EQ(head->Rating2, 1.1F);
  EXPECT_TRUE(head->MeteredAtFrom);
  EXPECT_EQ(head->TapRatio, 1.0F);  // 0 in the file
  EXPECT_EQ(ps.Bus(1).Connections.size(), 2u);

  const AreaRec& area = ps.Area(1);
  EXPECT_EQ(area.Number, 1);
  EXPECT_EQ(area.Name, "AREA1   ");
  EXPECT_EQ(area.SlackBus, 1);
  EXPECT_EQ(area.ControlStatus, 1);
  EXPECT_FLOAT_EQ(area.Tolerance, 0.01F);
  EXPECT_TRUE(ps.Bus(1).AreaSlack);
}

TEST(NetworkReader, RecordQuirks) {
  // Each row edits the three-bus case and checks one rule of the reader.
  struct Row {
    const char* name;
    void (*edit)(TCaseText&);
    void (*check)(const PowerSystem&);
  };
  const Row rows[] = {
      {"type 1 is a load bus without a generator though it gives generation",
       [](TCaseText& c) { c.Buses.replace(c.Buses.find("1 2 1.00"), 8, "1 1 1.00"); },
       [](const PowerSystem& ps) {
         EXPECT_EQ(ps.Bus(2).Type, 0);
         EXPECT_TRUE(ps.Bus(2).Gens.empty());
         EXPECT_EQ(ps.GenCount(), 1);
       }},
      {"the slack generator's Mvar limits are +-9999 whatever the file says", [](TCaseText&) {},
       [](const PowerSystem& ps) {
         EXPECT_FLOAT_EQ(ps.Gen(1).QMax, 99.99F);
         EXPECT_FLOAT_EQ(ps.Gen(1).QMin, -99.99F);
       }},
      {"circuit -1 is circuit 1 out of service",
       [](TCaseText& c) { c.Branches.replace(c.Branches.find("1  1   1 0"), 10, "1  1  -1 0"); },
       [](const PowerSystem& ps) {
         const TTRLine* b = ps.FindLine(1, 2, 1);
         ASSERT_NE(b, nullptr);
         EXPECT_FALSE(b->InService);
         EXPECT_EQ(b->Circuit, 1);
       }},
      {"bus area 300 keeps its low 8 bits: 44",
       [](TCaseText& c) { c.Buses.replace(c.Buses.find("100   1   1 0"), 13, "100 300   1 0"); },
       [](const PowerSystem& ps) {
         EXPECT_EQ(ps.Bus(3).AreaNumber, 44);
         EXPECT_EQ(ps.Bus(3).AreaIndex, 0);
       }},
      {"R 0, tiny X and tap 0 are replaced",
       [](TCaseText& c) {
         c.Branches = "    1     2  1  1   1 0  0.0 -0.0009 0.0 0 0 0 0 0 0 0 0 0 0 0 0\n" +
                      c.Branches.substr(c.Branches.find('\n') + 1);
       },
       [](const PowerSystem& ps) {
         const TTRLine* b = ps.FindLine(1, 2, 1);
         ASSERT_NE(b, nullptr);
         EXPECT_EQ(b->R, MinBranchR);
         EXPECT_EQ(b->X, SmallXValue);
         EXPECT_EQ(b->TapRatio, 1.0F);
       }},
      {"a bus record of the number alone is a zero record",
       [](TCaseText& c) { c.Buses += "    4\n"; },
       [](const PowerSystem& ps) {
         ASSERT_EQ(ps.BusCount(), 4);
         EXPECT_EQ(ps.Bus(4).Name, "        ");
         EXPECT_EQ(ps.Bus(4).Type, 0);
         EXPECT_EQ(ps.Bus(4).AreaNumber, 0);
         // Not connected: not energised, and the flat start gave it 1.0 pu.
         EXPECT_EQ(ps.Bus(4).Energised, 0);
         EXPECT_EQ(ps.Bus(4).Voltage, 1);
       }},
      {"a bus name is 8 characters after its leading blanks, separated or not",
       [](TCaseText& c) { c.Buses.replace(c.Buses.find("South    100"), 12, "SouthEas100"); },
       [](const PowerSystem& ps) {
         EXPECT_EQ(ps.Bus(3).Name, "SouthEas");
         EXPECT_EQ(ps.Bus(3).AreaNumber, 1);
       }},
      {"an energised bus that would start at 0 V starts at 1.0 pu",
       [](TCaseText& c) { c.Buses.replace(c.Buses.find("138.0 1.02"), 10, "138.0 0.00"); },
       [](const PowerSystem& ps) {
         EXPECT_EQ(ps.Bus(2).Voltage, 1);
         EXPECT_EQ(ps.Bus(2).Re, 1);
         EXPECT_EQ(ps.Bus(2).Im, 0);
       }},
      {"a bus cut off by open lines is not energised",
       [](TCaseText& c) {
         c.Branches =
             "    1     2  1  1   1 0  0.01 0.05 0.02  100 110 120 0 0 0 0 0 0 0 0 0\n"
             "    2     3  1  1  -1 0  0.01 0.05 0.02  100 110 120 0 0 0 0 0 0 0 0 0\n";
       },
       [](const PowerSystem& ps) {
         EXPECT_EQ(ps.Bus(2).Energised, 1);
         EXPECT_EQ(ps.Bus(3).Energised, 0);
       }},
      {"an area whose slack bus does not exist has no control",
       [](TCaseText& c) { c.Areas = "  1    77  North          0.0   1.00    AREA1\n"; },
       [](const PowerSystem& ps) {
         EXPECT_EQ(ps.Area(1).SlackBus, 0);
         EXPECT_EQ(ps.Area(1).ControlStatus, 0);
       }},
      {"an area record 0 is skipped, a tolerance below 0.5 MW raised, export in pu",
       [](TCaseText& c) {
         c.Areas =
             "  0     1  skipped        9.0   9.00    NONE\n"
             "  1     1  North        -25.0   0.10    AREA1\n";
       },
       [](const PowerSystem& ps) {
         ASSERT_EQ(ps.AreaCount(), 1);
         EXPECT_FLOAT_EQ(ps.Area(1).ScheduledExport, -0.25F);
         EXPECT_EQ(ps.Area(1).Tolerance, MinAreaTolerance);
       }},
      {"no area section and every bus in area 5: one area 5 without control",
       [](TCaseText& c) {
         c.WithAreaSection = false;
         for (std::size_t p = c.Buses.find("100   1"); p != std::string::npos;
              p = c.Buses.find("100   1", p + 1))
           c.Buses.replace(p, 7, "100   5");
       },
       [](const PowerSystem& ps) {
         ASSERT_EQ(ps.AreaCount(), 1);
         EXPECT_EQ(ps.Area(1).Number, 5);
         EXPECT_EQ(ps.Area(1).ControlStatus, 0);
         EXPECT_EQ(ps.Area(1).SlackBus, 0);
         EXPECT_EQ(ps.Area(1).Tolerance, MinAreaTolerance);
         for (int i = 1; i <= 3; ++i) EXPECT_EQ(ps.Bus(i).AreaIndex, 1);
       }},
      {"no area section and buses in two areas: no area at all",
       [](TCaseText& c) {
         c.WithAreaSection = false;
         c.Buses.replace(c.Buses.find("100   1   1 0"), 13, "100   2   1 0");
       },
       [](const PowerSystem& ps) {
         EXPECT_EQ(ps.AreaCount(), 0);
         for (int i = 1; i <= 3; ++i) EXPECT_EQ(ps.Bus(i).AreaIndex, 0);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TCaseText c;
    row.edit(c);
    std::unique_ptr<test::TReadResult> r;
    try {
      r = ReadText(c.Text());
    } catch (const TFileError& e) {
      ADD_FAILURE() << e.Text;
      continue;
    }
    row.check(*r->System);
  }
}

// Two areas: buses 1 and 2 in area 1, bus 3 in area 2, joined by lines 2-3 and 1-3.
TCaseText TwoAreaCase() {
  TCaseText c;
  c.Buses =
      "    1 North    100   1   1 3 1.05 0.0   0.0   0.0  150.0  10.0  138.0 1.05   50.0  -50.0 "
      "0.0 0.0\n"
      "    2 Middle   100   1   1 2 1.00 0.0  50.0  20.0   60.0   5.0  138.0 1.02   40.0  -30.0 "
      "0.0 0.0\n"
      "    3 South    100   2   1 2 1.00 0.0 150.0  40.0   20.0   0.0  138.0 1.00   50.0  -50.0 "
      "0.0 0.2\n";
  c.Areas =
      "  1     1  North         10.0   1.00    AREA1\n"
      "  2     3  South        -10.0   1.00    AREA2\n";
  return c;
}

TEST(NetworkReader, TieLinesJoinTheirAreasWithMeteringSigns) {
  TCaseText c = TwoAreaCase();
  // 2-3 metered at its from end, 1-3 metered at its to end (bus 3).
  c.Ties =
      "     2   1     3   2   1\n"
      "     3   2     1   1   1\n";
  const auto r = ReadText(c.Text());
  const PowerSystem& ps = *r->System;
  const TTRLine* b23 = ps.FindLine(2, 3, 1);
  const TTRLine* b13 = ps.FindLine(1, 3, 1);
  ASSERT_TRUE(b23 && b13);
  EXPECT_TRUE(b23->MeteredAtFrom);
  EXPECT_FALSE(b13->MeteredAtFrom);

  ASSERT_EQ(ps.Area(1).Ties.size(), 2u);
  ASSERT_EQ(ps.Area(2).Ties.size(), 2u);
  EXPECT_EQ(ps.Area(1).Ties[0].Branch, b23);
  EXPECT_EQ(ps.Area(1).Ties[0].Sign, 1);
  EXPECT_EQ(ps.Area(1).Ties[0].MeteredBus, 2);
  EXPECT_EQ(ps.Area(2).Ties[0].Sign, -1);
  EXPECT_EQ(ps.Area(2).Ties[1].Branch, b13);
  EXPECT_EQ(ps.Area(2).Ties[1].Sign, 1);
  EXPECT_EQ(ps.Area(2).Ties[1].MeteredBus, 3);
  EXPECT_EQ(ps.Area(1).Ties[1].Sign, -1);
  EXPECT_EQ(TieLineCount(ps), 2);
}

TEST(NetworkReader, ARepeatedBusOrTieIsRefusedWithBothLines) {
  // A repeated bus would take none of the branches (they find the first) and leave its load
  // alone; a repeated tie would be metered twice in the other area's interchange.
  struct Row {
    const char* name;
    std::function<void(TCaseText&)> edit;
    std::string message;
    long line;
  };
  const std::vector<Row> rows = {
      {"bus",
       [](TCaseText& c) {
         c.Buses +=
             "    2 Again    100   1   1 0 1.00 0.0  80.0  20.0    0.0   0.0  138.0 1.00    0.0"
             "    0.0 0.0 0.0\n";
       },
       "Bus 2 appears twice: lines 4 and 6", 6},
      {"tie as written",
       [](TCaseText& c) { c.Ties = "     2   1     3   2   1\n     2   1     3   2   1\n"; },
       "Tie line from 2 to 3 circuit 1 appears twice: lines 17 and 18", 18},
      {"tie metered at the other end",
       [](TCaseText& c) { c.Ties = "     2   1     3   2   1\n     3   2     2   1   1\n"; },
       "Tie line from 3 to 2 circuit 1 appears twice: lines 17 and 18", 18},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TCaseText c = TwoAreaCase();
    row.edit(c);
    const TFileError e = test::RejectionOf(c.Text());
    EXPECT_EQ(e.Message, row.message);
    EXPECT_EQ(e.Line, row.line);
  }
  // Parallel circuits between the same buses are two ties, not one repeated.
  TCaseText c = TwoAreaCase();
  c.Branches += "    2     3  1  1   2 0  0.01 0.05 0.02  100 110 120 0 0 0 0 0 0 0 0 0\n";
  c.Ties = "     2   1     3   2   1\n     2   1     3   2   2\n";
  const auto r = ReadText(c.Text());
  EXPECT_EQ(r->System->Area(2).Ties.size(), 2u);
}

TEST(NetworkReader, ASecondSlackBusIsSettledAndSaidSo) {
  // Bus 2 also of type 3: in the slack's island it becomes a generator bus holding its voltage;
  // cut off from bus 1 (its lines out) it stays the slack of its own island.
  struct Row {
    const char* name;
    bool cutOff;
    int type;
    std::string notice;
  };
  const std::vector<Row> rows = {
      {"same island", false, 2,
       "Two slack buses: bus 1 is the slack; bus 2 becomes a generator bus that holds its "
       "voltage"},
      {"own island", true, 3,
       "Two slack buses: bus 1 is the slack; bus 2 stays the slack of an island of its own, "
       "which bus 1 does not reach"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TCaseText c;
    c.Buses.replace(c.Buses.find("100   1   1 2"), 13, "100   1   1 3");
    if (row.cutOff)
      c.Branches =
          "    1     2  1  1  -1 0  0.01 0.05 0.02  100 110 120 0 0 0 0 0 0 0 0 0\n"
          "    2     3  1  1   1 0  0.01 0.05 0.02  100 110 120 0 0 0 0 0 0 0 0 0\n";
    const auto r = ReadText(c.Text());
    const PowerSystem& ps = *r->System;
    EXPECT_EQ(ps.SlackBus, 1);
    EXPECT_EQ(ps.Bus(2).Type, row.type);
    EXPECT_EQ(ps.NonSlackCount, row.type == 3 ? 1 : 2);
    ASSERT_EQ(r->Sink.Boxes.size(), 1u);
    EXPECT_EQ(r->Sink.Boxes[0].Text, row.notice);
    EXPECT_EQ(r->Sink.Boxes[0].Caption, "Warning");
    // The generator of a bus that was a slack keeps what the file gave it to hold.
    EXPECT_FLOAT_EQ(ps.Gen(2).VoltageSetpoint, 1.02F);
  }
}

TEST(NetworkReader, TransformerControlsFollowTheirCreationRules) {
  TCaseText c;
  // 1-2: tap changer holding bus 3 within 0.98..1.02 pu, limits 0 0 and step 0 in the file.
  // 2-3: phase shifter metered at its from end, -30..30 degrees, step 0, band 40..60 MW.
  // 1-3: tap changer with its control off (type -2) and a control bus that does not exist.
  c.Branches =
      "    1     2  1  1   1  2  0.01 0.05 0.0  100 110 120    3 0 1.0  0.0   0   0 0     0.98 "
      "1.02\n"
      "    2     3  1  1   1  4  0.01 0.05 0.0  100 110 120    0 0 1.0  5.0 -30  30 0    40.0 "
      "60.0\n"
      "    1     3  1  1   1 -2  0.01 0.05 0.0  100 110 120   99 0 1.0  0.0 0.9 1.1 0.01  0.95 "
      "1.05\n";
  const auto r = ReadText(c.Text());
  const PowerSystem& ps = *r->System;
  ASSERT_EQ(ps.Controls.size(), 3u);

  const TTRLine* tap = ps.FindLine(1, 2, 1);
  ASSERT_NE(tap->Control, nullptr);
  const LTCRec& t = *tap->Control;
  EXPECT_EQ(t.ControlOn, 1);
  EXPECT_EQ(t.Branch, tap);
  EXPECT_EQ(t.RegBus, 3);
  EXPECT_EQ(t.Minimum, 0.5F);
  EXPECT_EQ(t.Maximum, 1.5F);
  EXPECT_DOUBLE_EQ(static_cast<double>(t.Step), 0.00625);
  EXPECT_FLOAT_EQ(t.BandLow, 0.98F);
  EXPECT_FLOAT_EQ(t.BandHigh, 1.02F);
  EXPECT_EQ(t.HalfRange, 80);  // (1.5 - 0.5) / 2 / 0.00625
  EXPECT_EQ(t.MovesLeft, 10);  // 40, at most 10
  EXPECT_DOUBLE_EQ(static_cast<double>(t.Sensitivity), 0.25);

  const TTRLine* phase = ps.FindLine(2, 3, 1);
  const LTCRec& p = *phase->Control;
  EXPECT_EQ(phase->Type, 4);
  EXPECT_EQ(p.ControlOn, 1);
  EXPECT_EQ(p.RegBus, 2);  // control bus 0: the from bus
  EXPECT_DOUBLE_EQ(static_cast<double>(p.Step), 2.0);
  EXPECT_FLOAT_EQ(p.BandLow, 0.4F);
  EXPECT_FLOAT_EQ(p.BandHigh, 0.6F);
  EXPECT_EQ(p.HalfRange, 15);  // 60 degrees / 2 / 2
  EXPECT_EQ(p.MovesLeft, 8);   // 7.5 rounds to even
  EXPECT_FLOAT_EQ(phase->PhaseShift, 5.0F);

  const TTRLine* off = ps.FindLine(1, 3, 1);
  EXPECT_EQ(off->Type, 2);  // stored as the absolute value
  EXPECT_EQ(off->Control->ControlOn, 0);
  EXPECT_EQ(off->Control->RegBus, 0);
  EXPECT_EQ(off->Control->HalfRange, 10);
  EXPECT_EQ(off->Control->MovesLeft, 5);

  // The reader's messages go to the log, not to a box.
  EXPECT_TRUE(r->Sink.Boxes.empty());
  ASSERT_EQ(r->Sink.Log.size(), 1u);
  EXPECT_EQ(r->Sink.Log[0], "Regulated bus for transformer from     1 to     3 not found");
}

TEST(NetworkReader, PhaseShifterMeteredAwayFromItsTerminalsIsLogged) {
  TCaseText c;
  c.Branches.replace(c.Branches.find("1 0  0.01 0.05 0.02  100 110 120 0 0 0 0 0 0 0"), 47,
                     "1 4  0.01 0.05 0.02  100 110 120 3 0 0 0 -9 9 1");
  const auto r = ReadText(c.Text());
  ASSERT_EQ(r->Sink.Log.size(), 1u);
  EXPECT_EQ(r->Sink.Log[0], "Phase shifter from     1 to     2 not regulating terminal bus");
  EXPECT_EQ(r->System->FindLine(1, 2, 1)->Control->RegBus, 3);
}

TEST(NetworkReader, LineEndsAndFinalNewlineDoNotChangeTheCase) {
  const std::string lf = TCaseText{}.Text();
  std::string crlf, cr;
  for (char ch : lf) {
    crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    cr += ch == '\n' ? '\r' : ch;
  }
  std::string noFinalNewline = lf;
  noFinalNewline.pop_back();
  for (const std::string& text : {lf, crlf, cr, noFinalNewline}) {
    const auto r = ReadText(text);
    EXPECT_EQ(r->System->BusCount(), 3);
    EXPECT_EQ(r->System->BranchCount(), 3);
    EXPECT_EQ(r->System->AreaCount(), 1);
    EXPECT_EQ(r->System->Bus(3).Name, "South   ");
  }
}

TEST(NetworkReader, RecordsMayContinueOnTheNextLineAndTitlesMayBeHuge) {
  TCaseText c;
  c.Title = std::string(3 << 20, 'x') + "\n\n";
  // The number reader skips line ends: one bus record spread over three lines.
  c.Buses.replace(c.Buses.find("South    100   1   1 0 1.00"), 27,
                  "South    100\n  1   1\n 0 1.00");
  const auto r = ReadText(c.Text());
  EXPECT_EQ(r->System->BusCount(), 3);
  EXPECT_FLOAT_EQ(r->System->Bus(3).LoadP, 1.5F);
}

// The tables grow up to their ceilings: a case with the most buses, generators and areas a case
// holds reads whole, its indices past the old 16-bit range reaching the right records.
TEST(NetworkReader, TablesGrowUpToTheirCeilings) {
  const test::TGeneratedCaseSize full{MXBus - 1, MXGen, MXarea};
  const auto r = ReadText(test::GeneratedCaseText(full));
  const PowerSystem& ps = *r->System;
  EXPECT_EQ(ps.BusCount(), MXBus - 1);
  EXPECT_EQ(ps.GenCount(), MXGen);
  EXPECT_EQ(ps.AreaCount(), MXarea);
  EXPECT_EQ(ps.BranchCount(), MXBus - 2);
  const BusRec& last = ps.Bus(MXBus - 1);
  EXPECT_EQ(last.Number, MXBus - 1);
  EXPECT_EQ(last.AreaIndex, MXarea);
  ASSERT_EQ(last.Connections.size(), 1u);
  EXPECT_EQ(last.Connections[0].OtherBus, (MXBus - 1) / 2);
  EXPECT_EQ(ps.Gen(MXGen).BusIndex, ps.FindBus(ps.Gen(MXGen).BusNumber));
  EXPECT_EQ(ps.Bus(ps.Gen(MXGen).BusIndex).Gens, std::vector<std::int32_t>{MXGen});
  EXPECT_EQ(ps.Area(MXarea).Number, MXarea);
  EXPECT_GT(ps.Area(MXarea).SlackBus, 40000);

  // One bus more is refused at its record (a title and a header come before the buses); one
  // generator or area more: see the malformed cases.
  const TFileError e = test::RejectionOf(test::GeneratedCaseText({MXBus, 1, 1}));
  EXPECT_EQ(e.Message, "Maximum number of buses reached - Increase MXBus");
  EXPECT_EQ(e.Line, MXBus + 2);
}

}  // namespace
}  // namespace ohmora::model

namespace ohmora::model {
namespace {

TEST(BusLookup, AnswersAsFindBusDoes) {
  // Ascending past the 10 probes FindBus trusts, ascending with a gap, unsorted, duplicated.
  std::vector<std::vector<int>> tables;
  tables.emplace_back();
  for (int n = 1; n <= 3000; ++n) tables.back().push_back(3 * n);
  tables.push_back({5, 3, 9, 1, 7});
  tables.push_back({1, 2, 2, 3, 4, 4, 4, 9});
  tables.push_back({});
  for (const auto& numbers : tables) {
    PowerSystem ps;
    for (int n : numbers) {
      ps.Buses.push_back(std::make_unique<BusRec>());
      ps.Buses.back()->Number = n;
    }
    const TBusLookup lookup(ps);
    for (int n = -1; n <= 9002; ++n) ASSERT_EQ(lookup(n), ps.FindBus(n)) << "bus " << n;
  }
}

// The tie-line and change readers find branches through the lookup: it must pick the same branch
// as FindLine among parallel circuits, either way round, and refuse circuits beyond a byte.
TEST(BusLookup, FindsTheBranchFindLineFinds) {
  const std::vector<std::vector<int>> tables = {{1, 3, 5, 9}, {5, 3, 9, 1}};
  struct Ends {
    int From, To, Circuit;
  };
  const Ends branches[] = {{5, 3, 1}, {3, 5, 2}, {9, 1, 1}, {5, 3, 1}, {1, 5, 255}};
  for (const auto& numbers : tables) {
    PowerSystem ps;
    for (int n : numbers) {
      ps.Buses.push_back(std::make_unique<BusRec>());
      ps.Buses.back()->Number = n;
    }
    for (const Ends& e : branches) {
      TTRLine& line = ps.AddBranch();
      line.FromNumber = e.From;
      line.ToNumber = e.To;
      line.FromBus = static_cast<std::int32_t>(ps.FindBus(e.From));
      line.ToBus = static_cast<std::int32_t>(ps.FindBus(e.To));
      line.Circuit = static_cast<std::uint8_t>(e.Circuit);
    }
    ps.BuildConnections();
    const TBusLookup lookup(ps);
    for (int from : {1, 3, 5, 9, 4})
      for (int to : {1, 3, 5, 9, 4})
        for (int circuit : {-1, 0, 1, 2, 255, 256})
          ASSERT_EQ(lookup.FindLine(from, to, circuit), ps.FindLine(from, to, circuit))
              << from << "-" << to << " circuit " << circuit;
  }
}

}  // namespace
}  // namespace ohmora::model
