// The sections after the network: DYNAMICS, CHANGES and OPTIONS.
#include <gtest/gtest.h>

#include "case_fixture.h"

namespace ohmora::model {
namespace {

using test::ReadText;
using test::TCaseText;

// Four generators: the three-bus case plus a generator at bus 3.
TCaseText FourGenerators() {
  TCaseText c;
  c.Buses.replace(c.Buses.find("1 0 1.00 0.0 150.0"), 18, "1 2 1.00 0.0 150.0");
  c.Buses +=
      "    4 East     100   1   1 2 1.00 0.0   0.0   0.0   10.0   0.0  138.0 1.01   10.0  "
      "-10.0 0.0 0.0\n";
  c.Branches += "    3     4  1  1   1 0  0.01 0.05 0.02  100 110 120 0 0 0 0 0 0 0 0 0\n";
  return c;
}

TEST(DynamicsReader, NewEdInfoScalesCostsAndReadsHOnlyWithItsDamping) {
  TCaseText c = FourGenerators();
  c.Tail =
      "DYNAMICS\n"
      "GEN NEW ED INFO\n"
      // a b c d fixed Pmin Pmax participation rampup rampdown [H damping]
      "    2  100.0  12.5  0.002  0.000001  0  10  200  1  20  30  4.5 0.25\n"
      "    3  50.0   10.0  0.01   0         0  0   80   1  8   8\n"
      "    4  50.0   10.0  0.01   0         0  0   80   1  8   8  6\n"
      "-1\n"
      "END DYNAMICS\n";
  const auto r = ReadText(c.Text());
  const PowerSystem& ps = *r->System;
  ASSERT_EQ(ps.GenCount(), 4);
  const GenRec& g = ps.Gen(ps.FindGenAtBus(2, '1'));
  EXPECT_FLOAT_EQ(g.CostA, 100.0F);
  EXPECT_FLOAT_EQ(g.CostB, 1250.0F);  // $/MWh x 100
  EXPECT_FLOAT_EQ(g.CostC, 20.0F);    // x 100^2
  EXPECT_FLOAT_EQ(g.CostD, 1.0F);     // x 100^3
  EXPECT_FLOAT_EQ(g.PMin, 0.1F);
  EXPECT_FLOAT_EQ(g.PMax, 2.0F);
  EXPECT_FLOAT_EQ(g.RegulationGain, 3.0F / 1.9F);
  EXPECT_FLOAT_EQ(g.RampUp, 0.2F);
  EXPECT_FLOAT_EQ(g.RampDown, 0.3F);
  EXPECT_FLOAT_EQ(g.H, 4.5F);
  EXPECT_FLOAT_EQ(g.InertiaTerm, 0.15F);
  EXPECT_FLOAT_EQ(g.Damping, 0.25F);
  EXPECT_TRUE(g.HasDispatchData);
  EXPECT_TRUE(g.OnAGC);

  for (int bus : {3, 4}) {
    const GenRec& other = ps.Gen(ps.FindGenAtBus(bus, '1'));
    EXPECT_EQ(other.H, 20) << "bus " << bus;
    EXPECT_EQ(other.Damping, 0) << "bus " << bus;
    EXPECT_FLOAT_EQ(other.PMax, 0.8F);
  }
  // The slack was not listed: defaults.
  EXPECT_FALSE(ps.Gen(1).HasDispatchData);
  EXPECT_EQ(ps.Gen(1).CostB, 1000);
}

TEST(DynamicsReader, EdInfoLeavesTheRegulationGainAndDropsD) {
  TCaseText c;
  c.Tail =
      "DYNAMICS\n"
      "GEN ED INFO\n"
      "    2  100.0  12.5  0.002  10  200  0.5  20  30\n"
      "-1\n"
      "END DYNAMICS\n";
  const auto r = ReadText(c.Text());
  const GenRec& g = r->System->Gen(2);
  EXPECT_FLOAT_EQ(g.CostB, 1250.0F);
  EXPECT_FLOAT_EQ(g.CostC, 20.0F);
  EXPECT_EQ(g.CostD, 0);
  EXPECT_FLOAT_EQ(g.PMax, 2.0F);
  EXPECT_FLOAT_EQ(g.ParticipationFactor, 0.5F);
  EXPECT_FLOAT_EQ(g.RegulationGain, 3.0F / 200.0F);
  EXPECT_TRUE(g.HasDispatchData);
}

TEST(DynamicsReader, ParticipationFactorsAreNormalisedOverEveryGenerator) {
  TCaseText c = FourGenerators();
  c.Tail =
      "DYNAMICS\n"
      "GEN PARTICIPATION FACTORS\n"
      "    2  2\n"
      "    3  6\n"
      "-1\n"
      "END DYNAMICS\n";
  const auto r = ReadText(c.Text());
  const PowerSystem& ps = *r->System;
  EXPECT_FLOAT_EQ(ps.Gen(ps.FindGenAtBus(2, '1')).ParticipationFactor, 0.25F);
  EXPECT_FLOAT_EQ(ps.Gen(ps.FindGenAtBus(3, '1')).ParticipationFactor, 0.75F);
  EXPECT_EQ(ps.Gen(ps.FindGenAtBus(4, '1')).ParticipationFactor, 0);
  EXPECT_EQ(ps.Gen(1).ParticipationFactor, 0);
  EXPECT_TRUE(ps.Gen(ps.FindGenAtBus(3, '1')).OnAGC);
  EXPECT_FALSE(ps.Gen(ps.FindGenAtBus(4, '1')).OnAGC);
}

TEST(DynamicsReader, VarLimitsBuildTheCurveAndSetPMaxToItsLastPoint) {
  TCaseText c;
  c.Tail =
      "DYNAMICS\n"
      "GEN VAR LIMITS\n"
      "    2\n"
      "  0    60  -40\n"
      "  100  50  -30\n"
      "  200  30  -10\n"
      "-999\n"
      "-1\n"
      "END DYNAMICS\n";
  const auto r = ReadText(c.Text());
  const GenRec& g = r->System->Gen(2);
  ASSERT_EQ(g.CapabilityCurve.size(), 3u);
  EXPECT_FLOAT_EQ(g.CapabilityCurve[1].MW, 1.0F);
  EXPECT_FLOAT_EQ(g.CapabilityCurve[1].QMax, 0.5F);
  EXPECT_FLOAT_EQ(g.CapabilityCurve[1].QMin, -0.3F);
  EXPECT_FLOAT_EQ(g.PMax, 2.0F);
  EXPECT_FALSE(g.OnAGC);
}

TEST(DynamicsReader, TerminatorRemainderOpensTheNextBlock) {
  TCaseText c;
  c.Tail =
      "DYNAMICS\n"
      "GEN VAR LIMITS\n"
      "    2\n"
      "  0    60  -40\n"
      "-999\n"
      "-1 GEN PARTICIPAT\n"
      "    2  1\n"
      "-1\n"
      "END DYNAMICS\n"
      "ignored line\n";
  const auto r = ReadText(c.Text());
  EXPECT_TRUE(r->System->Gen(2).OnAGC);
  EXPECT_FLOAT_EQ(r->System->Gen(2).ParticipationFactor, 1.0F);
}

TEST(ChangesReader, ReadsEveryKindOfIdentifierInEndTimeOrder) {
  TCaseText c;
  c.Tail =
      "CHANGES\n"
      "  1   3     3600  7200  1.0  1.5\n"
      " 43   1     0     86400 1.0  1.2\n"
      " 22   1  2  1     100   200  0.01 0\n"
      " 20   5     6     7     8\n"
      " 11   2     50    7200  10   0\n"
      "END\n"
      "  1   3     0     1     1    1\n";
  const auto r = ReadText(c.Text());
  const PowerSystem& ps = *r->System;
  ASSERT_EQ(ps.Changes.size(), 5u);
  // Ascending end time; the two ending at 7200 keep their file order.
  EXPECT_EQ(ps.Changes[0].Code, 20);
  EXPECT_EQ(ps.Changes[0].StartTime, 5);
  EXPECT_EQ(ps.Changes[0].EndValue, 8);
  EXPECT_EQ(ps.Changes[1].Code, 22);
  EXPECT_EQ(ps.Changes[1].Branch, ps.FindLine(1, 2, 1));
  EXPECT_EQ(ps.Changes[2].Code, 1);
  EXPECT_EQ(ps.Changes[2].Target, 3);
  EXPECT_EQ(ps.Changes[3].Code, 11);
  EXPECT_EQ(ps.Changes[4].Code, 43);
  EXPECT_EQ(ps.Changes[4].Target, 1);
}

TEST(ChangesReader, ABranchNotFoundIsShownThenRejected) {
  TCaseText c;
  c.Tail = "CHANGES\n 22   1  2  7  100   200  0.01 0\n";
  TRecordingSink sink;
  const TFileError e = test::RejectionOf(c.Text(), &sink);
  EXPECT_EQ(e.Message, "Line      1     2  7 in *.chg not found - abort");
  ASSERT_EQ(sink.Boxes.size(), 1u);
  EXPECT_EQ(sink.Boxes[0].Text, "Line from bus 1 to bus 2 circuit 7 not found.");
  EXPECT_EQ(sink.Beeps, 1);
}

TEST(OptionsReader, KeywordsSetTheSettings) {
  TCaseText c;
  c.Areas =
      "  1     1  North          0.0   1.00    AREA1\n"
      "  2     2  Middle         0.0   1.00    AREA2\n";
  c.Tail =
      "OPTIONS\n"
      "STARTTIME = 28800\n"
      "ENDTIME = 36000.5\n"
      "SIMTIMESPEEDUP = 120\n"
      "HOMEAREA = 2\n"
      "AREACONTROLSTATUS = 1 2\n"
      "AREACONTROLSTATUS = 2 7\n"
      "ENFORCEGENMWRAMPLIMITS = 1\n"
      "POWERBLOCK = 25\n"
      "CHECKHEATING = 0\n"
      "SHOWCLOCK = 0.0\n"
      "AUTOSTART = 1\n"
      "TRANSRAMPTIME = 300\n"
      "MANDATORYREFRESHDELAY = 60\n"
      "LOADGENMAXMW = 500\n"
      "DISPLAYDETAIL = 1\n"
      "VOLTAGEINPU = 0\n"
      "SHOWANIMATEDFLOWS = 1\n"
      "SYSFREQMODEL = 1\n"
      "SCHEDSYSFREQ = 50\n"
      "  sim time speed up = 90   \n"
      "MAINONELINE = Overview.OMD, more\n";
  const auto r = ReadText(c.Text());
  const TSimSettings& s = r->Settings;
  EXPECT_EQ(s.StartTime, 28800);
  EXPECT_EQ(s.EndTime, 36000.5L);
  EXPECT_EQ(s.SimTimeSpeedup, 90);  // blanks inside a keyword are dropped
  EXPECT_EQ(s.HomeAreaNumber, 2);
  EXPECT_EQ(s.HomeArea, 2);
  EXPECT_EQ(r->System->Area(1).ControlStatus, 2);
  EXPECT_EQ(r->System->Area(2).ControlStatus, 1);  // status 7 ignored
  EXPECT_TRUE(s.EnforceGenMWRampLimits);
  EXPECT_FLOAT_EQ(s.PowerBlock, 0.25F);
  EXPECT_FALSE(s.CheckHeating);
  EXPECT_FALSE(s.ShowClock);
  EXPECT_TRUE(s.AutoStart);
  EXPECT_EQ(s.TransRampTime, 300);
  EXPECT_EQ(s.MandatoryRefreshDelay, 60);
  EXPECT_FLOAT_EQ(s.LoadGenMaxMW, 5.0F);
  EXPECT_EQ(s.DisplayDetail, 1);
  EXPECT_FALSE(s.VoltageInPU);
  EXPECT_EQ(s.DisplayMode, 12);
  EXPECT_EQ(s.ShowAnimatedFlows, 1);
  EXPECT_EQ(s.SysFreqModel, 1);
  EXPECT_EQ(s.SchedSysFreq, 50);
  EXPECT_EQ(s.Frequency, 50);  // the present frequency starts at the scheduled one
  EXPECT_EQ(s.MainOneline, "Overview.OMD");
}

TEST(OptionsReader, DisplayModeAndKeywordQuirks) {
  struct Row {
    const char* name;
    std::string tail;
    int displayMode;
    int displayDetail;
    int homeArea;
    bool autoStart;
  };
  const Row rows[] = {
      {"no OPTIONS section: 10", "", 10, 0, 1, false},
      {"empty OPTIONS section: 11 (complete, per unit)", "OPTIONS\n", 11, 0, 1, false},
      {"DISPLAYMODE 12: detail 2, then 15", "OPTIONS\nDISPLAYMODE = 12\n", 15, 2, 1, false},
      {"a detail beyond minimal is minimal", "OPTIONS\nDISPLAYDETAIL = 9\n", 15, 2, 1, false},
      {"HOMEAREA 7 unknown keeps the index", "OPTIONS\nHOMEAREA = 7\n", 11, 0, 1, false},
      {"a keyword alone on its line loses its last character and matches nothing",
       "OPTIONS\nAUTOSTART\nSHOWCLOCK = 1\n", 11, 0, 1, false},
      {"so a keyword with one extra character matches and takes the next line's value",
       "OPTIONS\nAUTOSTARTX\n1\n", 11, 0, 1, true},
      {"ENDOPTIONS alone does not end the section", "OPTIONS\nENDOPTIONS\nDISPLAYDETAIL = 1\n", 13,
       1, 1, false},
      {"ENDOPTIONS = skips its line and ends nothing",
       "OPTIONS\nENDOPTIONS = AUTOSTART = 1\nAUTOSTART = 1\n", 11, 0, 1, true},
      {"an unknown keyword's value is read as further unknown keywords",
       "OPTIONS\nCOLOUR = 3\nAUTOSTART = 1\n", 11, 0, 1, true},
      {"header in lower case, CRLF line ends", "options\r\nAUTOSTART = 1\r\n", 11, 0, 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TCaseText c;
    c.Tail = row.tail;
    const auto r = ReadText(c.Text());
    EXPECT_EQ(r->Settings.DisplayMode, row.displayMode);
    EXPECT_EQ(r->Settings.DisplayDetail, row.displayDetail);
    EXPECT_EQ(r->Settings.HomeArea, row.homeArea);
    EXPECT_EQ(r->Settings.AutoStart, row.autoStart);
  }
}

TEST(OptionsReader, ChangesAfterOptionsAreReadOnlyWhenOptionsAreNot) {
  TCaseText c;
  c.Tail = "OPTIONS\nAUTOSTART = 1\nCHANGES\n  1   3  3600  7200  1.0  1.5\n";
  const auto opened = ReadText(c.Text(), /*readOptions=*/true);
  EXPECT_TRUE(opened->System->Changes.empty());
  EXPECT_TRUE(opened->Settings.AutoStart);

  // A restart keeps the user's settings and skips the OPTIONS lines one at a time, so the
  // CHANGES header after them is found.
  test::TTempFolder folder;
  const std::string path = folder.Write("CASE.omc", c.Text());
  TSimSettings settings;
  settings.SimTimeSpeedup = 7;
  settings.SchedSysFreq = 50;
  TRecordingSink sink;
  const auto restarted = ReadCase(path, /*readOptions=*/false, settings, sink);
  EXPECT_EQ(restarted->Changes.size(), 1u);
  EXPECT_FALSE(settings.AutoStart);
  EXPECT_EQ(settings.SimTimeSpeedup, 7);
  EXPECT_EQ(settings.Frequency, 50);
}

TEST(OptionsReader, MainOnelineDefaultsToTheCaseNameAndStaysInItsFolder) {
  TCaseText c;
  EXPECT_EQ(ReadText(c.Text(), true, "Demo.OMC")->Settings.MainOneline, "Demo.omd");
  c.Tail = "OPTIONS\nMAINONELINE = ../../elsewhere/Other.omd\n";
  EXPECT_EQ(ReadText(c.Text())->Settings.MainOneline, "Other.omd");
  c.Tail = "OPTIONS\nMAINONELINE = C:\\cases\\Main.omd\n";
  EXPECT_EQ(ReadText(c.Text())->Settings.MainOneline, "Main.omd");
  // A name with blanks or commas stands between double quotes.
  const struct {
    const char* Line;
    const char* Name;
  } quoted[] = {
      {"MAINONELINE = \"lesson 1.omd\"\n", "lesson 1.omd"},
      {"MAINONELINE = \"a, b.omd\" and more\n", "a, b.omd"},
      {"MAINONELINE = \"folder/x y.omd\"\n", "x y.omd"},
      {"MAINONELINE = \"left open.omd\n", "left open.omd"},
      {"MAINONELINE = plain.omd more\n", "plain.omd"},
  };
  for (const auto& q : quoted) {
    c.Tail = std::string("OPTIONS\n") + q.Line + "AUTOSTART = 1\n";
    const auto r = ReadText(c.Text());
    EXPECT_EQ(r->Settings.MainOneline, q.Name) << q.Line;
    EXPECT_TRUE(r->Settings.AutoStart) << q.Line;
  }
}

TEST(OptionsReader, AreaFormBlockDescribesTheAreaDisplay) {
  TCaseText c;
  c.Tail =
      "OPTIONS\n"
      "AREAFORMBEGIN = 3 4\n"
      "AREA = 1 25.5 60 0 0 0\n"
      "AREA = 2 75 60\n"
      "AREAFLOW = 0 6 1 1 2 45 70 0\n"
      "AREAFLOW = 1 6 1 2 1 45 50\n"
      "SOMETHING = 1 2 3\n"
      "AREAFORMEND\n"
      "HOMEAREA = 1\n"
      "AUTOSTART = 1\n";
  const auto r = ReadText(c.Text());
  ASSERT_NE(r->System->AreaDisplay, nullptr);
  const TAreaDisplayDef& d = *r->System->AreaDisplay;
  EXPECT_EQ(d.ScaleA, 3);
  EXPECT_EQ(d.ScaleB, 4);
  EXPECT_EQ(d.ScaleFor(402), 302);  // 301.5 rounds to even
  EXPECT_EQ(d.FontName, "Courier New");
  ASSERT_EQ(d.Areas.size(), 2u);
  EXPECT_EQ(d.Areas[0].Number, 1);
  EXPECT_FLOAT_EQ(d.Areas[0].X, 25.5F);
  EXPECT_FLOAT_EQ(d.Areas[1].Y, 60.0F);
  ASSERT_EQ(d.Flows.size(), 2u);
  EXPECT_EQ(d.Flows[0].Kind, 0);
  EXPECT_EQ(d.Flows[0].FieldWidth, 6);
  EXPECT_EQ(d.Flows[0].Decimals, 1);
  EXPECT_EQ(d.Flows[1].AreaA, 2);
  EXPECT_EQ(d.Flows[1].AreaB, 1);
  EXPECT_FLOAT_EQ(d.Flows[1].Y, 50.0F);
  // The block ended at the bare end keyword; the options after it were read.
  EXPECT_TRUE(r->Settings.AutoStart);
}

TEST(OptionsReader, SettingsChangeOnlyWhenTheWholeCaseReads) {
  TCaseText c;
  c.Tail = "OPTIONS\nSTARTTIME = 100\nENDTIME = soon\n";
  test::TTempFolder folder;
  const std::string path = folder.Write("CASE.omc", c.Text());
  TSimSettings settings;
  settings.StartTime = 5;
  settings.HomeAreaNumber = 3;
  settings.MainOneline = "open.omd";
  TRecordingSink sink;
  try {
    ReadCase(path, true, settings, sink);
    FAIL() << "the case should have been rejected";
  } catch (const TFileError& e) {
    EXPECT_EQ(e.Message, "Not a valid number");
    EXPECT_EQ(e.Field, "ENDTIME");
    EXPECT_EQ(e.Line, 20);
    EXPECT_EQ(e.Offending, "soon");
  }
  EXPECT_EQ(settings.StartTime, 5);
  EXPECT_EQ(settings.HomeAreaNumber, 3);
  EXPECT_EQ(settings.MainOneline, "open.omd");
}

TEST(CaseReader, ExtensionsMatchWhateverTheirCaseAndTheScriptIsLoaded) {
  test::TTempFolder folder;
  folder.Write("Grid.OMC", TCaseText{}.Text());
  folder.Write("Grid.Scp", "0 8:00:00 SIMULATION PAUSE 1\n");
  TSimSettings settings;
  TRecordingSink sink;
  std::string loadedPath;
  Extended offset = 0;
  const auto ps = ReadCase((folder.Path / "Grid.omc").string(), true, settings, sink,
                           [&](PowerSystem& system, const std::string& script, Extended t) {
                             EXPECT_EQ(system.BusCount(), 3);
                             loadedPath = script;
                             offset = t;
                           });
  EXPECT_EQ(loadedPath, (folder.Path / "Grid.Scp").string());
  EXPECT_EQ(offset, -1);
  EXPECT_EQ(settings.MainOneline, "Grid.omd");
}

}  // namespace
}  // namespace ohmora::model
