#include "engine/recorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/executor.h"
#include "engine/script.h"
#include "model/ltc.h"
#include "script_fixture.h"

namespace ohmora::engine {
namespace {

using test::TCaseFixture;

constexpr Extended At0830 = 8.5L * 3600;

std::unique_ptr<TEvent> Simple(std::uint8_t object, std::uint8_t field, int index, Single v1 = 0,
                               Single v2 = 0) {
  auto e = std::make_unique<TEvent>(object, field, At0830);
  e->Index = index;
  e->Value1 = v1;
  e->Value2 = v2;
  return e;
}

TEST(RecordLine, EveryLayoutByteForByte) {
  TCaseFixture f("record-lines");
  model::PowerSystem& s = f.System();
  const int bus2 = s.FindBus(2), bus5 = s.FindBus(5), bus7 = s.FindBus(7);
  const int gen2 = s.FindGenAtBus(bus2, '1');
  model::TTRLine* line12 = s.FindLine(1, 2, 1);
  model::TTRLine* line15 = s.FindLine(1, 5, 1);
  model::TTRLine* tap57 = s.FindLine(5, 7, 1);

  struct Row {
    const char* name;
    std::function<std::unique_ptr<TEvent>()> make;
    const char* line;
  };
  const std::vector<Row> rows = {
      {"generator MW, free format", [&] { return Simple(ObjGen, FldMW, gen2, 150); },
       "  0  08:30:00 GEN      2 1 MW 150"},
      {"generator MW with a fraction", [&] { return Simple(ObjGen, FldMW, gen2, 12.25F); },
       "  0  08:30:00 GEN      2 1 MW 12.25"},
      {"generator limits", [&] { return Simple(ObjGen, FldMWLimits, gen2, -10, 200); },
       "  0  08:30:00 GEN      2 1 MWLIMITS   -10.0   200.0"},
      {"generator set point", [&] { return Simple(ObjGen, FldSetVolt, gen2, 1.025F); },
       "  0  08:30:00 GEN      2 1 SETVOLT  1.0250"},
      {"generator delta", [&] { return Simple(ObjGen, FldMWDelta, gen2, -5.5F); },
       "  0  08:30:00 GEN      2 1 MWDELTA   -5.50"},
      {"generator open: no values", [&] { return Simple(ObjGen, FldOpen, gen2); },
       "  0  08:30:00 GEN      2 1 OPEN "},
      {"cost model",
       [&] {
         auto e = std::make_unique<TEvent4>(ObjGen, FldCostModel1, At0830);
         e->Index = gen2;
         e->Value1 = 100;
         e->Value2 = 10.5F;
         e->Value3 = 0.01F;
         e->Value4 = 0;
         return std::unique_ptr<TEvent>(std::move(e));
       },
       "  0  08:30:00 GEN      2 1 COSTMODEL1   100.0   10.50  0.0100 0.00000"},
      {"cost model whose last two values fill their widths keeps them apart",
       [&] {
         auto e = std::make_unique<TEvent4>(ObjGen, FldCostModel1, At0830);
         e->Index = gen2;
         e->Value3 = 12.3456F;
         e->Value4 = -0.00001F;
         return std::unique_ptr<TEvent>(std::move(e));
       },
       "  0  08:30:00 GEN      2 1 COSTMODEL1     0.0    0.00 12.3456 -0.00001"},
      {"load MW", [&] { return Simple(ObjLoad, FldMW, bus7, 85.5F); },
       "  0  08:30:00 LOAD      7 MW    85.50"},
      {"load delta keeps its value", [&] { return Simple(ObjLoad, FldMWDelta, bus7, 4); },
       "  0  08:30:00 LOAD      7 MWDELTA    4.00"},
      {"capacitor open", [&] { return Simple(ObjCap, FldOpen, bus7); },
       "  0  08:30:00 CAP      7 OPEN "},
      {"branch open",
       [&] {
         auto e = Simple(ObjBranch, FldOpen, s.FindBus(1));
         e->Reference = line12;
         return e;
       },
       "  0  08:30:00 BRANCH      1      2   1 OPEN "},
      {"branch named from its to end stays so",
       [&] {
         auto e = Simple(ObjBranch, FldImpedance, bus5, 0.03F, 0.09F);
         e->Reference = line15;
         return e;
       },
       "  0  08:30:00 BRANCH      5      1   1 IMPEDANCE   0.03000   0.09000"},
      {"branch rating",
       [&] {
         auto e = Simple(ObjBranch, FldRating, s.FindBus(1), 95);
         e->Reference = line12;
         return e;
       },
       "  0  08:30:00 BRANCH      1      2   1 RATING    95.0"},
      {"transformer band",
       [&] {
         auto e = Simple(ObjTransformer, FldVoltLimits, bus5, 0.97F, 1.03F);
         e->Reference = tap57;
         return e;
       },
       "  0  08:30:00 TRANSFORMER      5      7   1 VOLTLIMITS   0.97000   1.03000"},
      {"transformer ratio",
       [&] {
         auto e = Simple(ObjTransformer, FldRatio, bus5, 0.975F);
         e->Reference = tap57;
         return e;
       },
       "  0  08:30:00 TRANSFORMER      5      7   1 RATIO  0.97500"},
      {"area control: the value follows the field", [&] { return Simple(ObjArea, FldAGC, 2, 1); },
       "  0  08:30:00 AREA   2 AGC 1"},
      {"transaction",
       [&] {
         auto e = std::make_unique<TTransEvent>(ObjTransaction, FldMWFirm, At0830);
         e->Index = 2;
         e->Seller = 1;
         e->EndTime = 9 * 3600;
         e->Value1 = 1.0F;
         e->Value2 = 2500;
         return std::unique_ptr<TEvent>(std::move(e));
       },
       "  0  08:30:00 TRANSACTION   2   1 MWFIRM 09:00:00.0  100.0   25.00"},
      {"transaction cancel is recorded too",
       [&] {
         auto e = std::make_unique<TTransEvent>(ObjTransaction, FldCancel, At0830);
         e->Index = 2;
         e->Seller = 1;
         e->EndTime = 9 * 3600;
         e->Value1 = 0.5F;
         e->Value2 = 3000;
         return std::unique_ptr<TEvent>(std::move(e));
       },
       "  0  08:30:00 TRANSACTION   2   1 CANCEL 09:00:00.0   50.0   30.00"},
      {"annotation",
       [&] {
         TAnnotationPair pair = MakeAnnotation(At0830, 5, 14, 10, 20, "Line 1-2 opens");
         return std::unique_ptr<TEvent>(std::move(pair.Show));
       },
       "  0  08:30:00 SIMULATION ANNOTATE   1    5.0  14  10.0  20.0 'Line 1-2 opens'"},
      {"annotation at the right edge keeps its numbers apart",
       [&] {
         TAnnotationPair pair = MakeAnnotation(At0830, 5, 14, -100, 100, "x");
         return std::unique_ptr<TEvent>(std::move(pair.Show));
       },
       "  0  08:30:00 SIMULATION ANNOTATE   1    5.0  14 -100.0 100.0 'x'"},
      {"pause", [&] { return Simple(ObjSimulation, FldPause, 0, 30); },
       "  0  08:30:00 SIMULATION PAUSE 30"},
      {"unexpected events rounded",
       [&] { return Simple(ObjSimulation, FldUnexpectedEvents, 0, 2.5F); },
       "  0  08:30:00 SIMULATION UNEXPECTEDEVENTS  2"},
      {"oneline detail: the present mode's index, 2 = complete",
       [&] { return Simple(ObjSimulation, FldOnelineDetail, 0, 0); },
       "  0  08:30:00 SIMULATION ONELINEDETAIL  2"},
      {"speed", [&] { return Simple(ObjSimulation, FldSpeed, 0, 7.5F); },
       "  0  08:30:00 SIMULATION SPEED 7.5"},
      {"continue", [&] { return Simple(ObjSimulation, FldContinue, 0); },
       "  0  08:30:00 SIMULATION CONTINUE "},
      {"window open",
       [&] {
         auto e = std::make_unique<TFormEvent>(ObjWindow, FldOpen, At0830);
         e->Kind = "ACE";
         e->Identifier = "1";
         e->X = 10;
         e->Y = 20;
         e->Width = 30;
         e->Height = 40;
         return std::unique_ptr<TEvent>(std::move(e));
       },
       "  0  08:30:00 WINDOW ACE 1 OPEN   10.0   20.0   30.0   40.0"},
      {"window resize",
       [&] {
         auto e = std::make_unique<TFormEvent>(ObjWindow, FldResize, At0830);
         e->Kind = "SYSFREQ";
         e->Identifier = "0";
         e->Width = 50;
         e->Height = 25.5F;
         return std::unique_ptr<TEvent>(std::move(e));
       },
       "  0  08:30:00 WINDOW SYSFREQ 0 RESIZE   50.0   25.5"},
      {"output request, as its script line", [&] { return Simple(ObjWrBus, FldVoltPU, bus5); },
       "  0  08:30:00 WRBUS      5 VOLTPU "},
      {"case copy request",
       [&] {
         auto e = std::make_unique<TFileEvent>(ObjWrCase, FldIEEE, At0830);
         e->FileName = "Copy.cf";
         return std::unique_ptr<TEvent>(std::move(e));
       },
       "  0  08:30:00 WRCASE IEEE Copy.cf"},
  };
  for (const Row& row : rows) {
    const std::unique_ptr<TEvent> e = row.make();
    EXPECT_EQ(RecordLine(*e, s, f.Context.Settings), row.line) << row.name;
  }
}

TEST(RecordLine, NotWritten) {
  TCaseFixture f("record-not-written");
  model::PowerSystem& s = f.System();
  TAnnotationPair pair = MakeAnnotation(At0830, 5, 14, 10, 20, "x");
  EXPECT_EQ(RecordLine(*pair.End, s, f.Context.Settings), "");
  // Elements that do not exist: never written for element 0.
  EXPECT_EQ(RecordLine(*Simple(ObjGen, FldMW, 0, 1), s, f.Context.Settings), "");
  EXPECT_EQ(RecordLine(*Simple(ObjLoad, FldMW, 99, 1), s, f.Context.Settings), "");
  EXPECT_EQ(RecordLine(*Simple(ObjBranch, FldOpen, 1), s, f.Context.Settings), "");
  EXPECT_EQ(RecordLine(*Simple(ObjArea, FldAGC, 3, 1), s, f.Context.Settings), "");
}

TEST(RecordLine, TenthsOfASecondWhenTheSimulationIsSlow) {
  TCaseFixture f("record-tenths");
  const int gen2 = f.System().FindGenAtBus(f.System().FindBus(2), '1');
  auto e = Simple(ObjGen, FldOpen, gen2);
  e->Time = At0830 + 0.5L;
  f.Context.Settings.SimTimeSpeedup = 2;
  EXPECT_EQ(RecordLine(*e, f.System(), f.Context.Settings), "  0  08:30:00.5 GEN      2 1 OPEN ");
  f.Context.Settings.SimTimeSpeedup = 5;
  EXPECT_EQ(RecordLine(*e, f.System(), f.Context.Settings), "  0  08:30:00 GEN      2 1 OPEN ");
}

// What a change does to the model, in the fields the events touch.
struct TSnapshot {
  std::vector<Single> Values;
  bool operator==(const TSnapshot&) const = default;
};

TSnapshot Snap(model::PowerSystem& s) {
  TSnapshot snap;
  for (int g = 1; g <= s.GenCount(); ++g) {
    const model::GenRec& gen = s.Gen(g);
    for (Single v : {gen.PSetpoint, gen.PMin, gen.PMax, gen.QMin, gen.QMax, gen.RampUp,
                     gen.RampDown, gen.CostA, gen.CostB, gen.CostC, gen.CostD, gen.VoltageSetpoint,
                     gen.H, gen.InertiaTerm, gen.Damping, static_cast<Single>(gen.InService),
                     static_cast<Single>(gen.OnAGC)})
      snap.Values.push_back(v);
  }
  for (int b = 1; b <= s.BusCount(); ++b) {
    const model::BusRec& bus = s.Bus(b);
    for (Single v : {bus.SchedLoadP, bus.SchedLoadQ, bus.CapacitorB,
                     static_cast<Single>(bus.CapacitorOn), static_cast<Single>(bus.LoadConnected)})
      snap.Values.push_back(v);
  }
  for (model::TTRLine* line = s.BranchHead; line; line = line->Next) {
    for (Single v : {line->R, line->X, line->B, line->Rating1, line->TapRatio, line->PhaseShift,
                     static_cast<Single>(line->InService)})
      snap.Values.push_back(v);
    if (line->Control)
      for (Single v : {line->Control->BandLow, line->Control->BandHigh, line->Control->Minimum,
                       line->Control->Maximum, static_cast<Single>(line->Control->Step)})
        snap.Values.push_back(v);
  }
  for (int a = 1; a <= s.AreaCount(); ++a) snap.Values.push_back(s.Area(a).ControlStatus);
  return snap;
}

TEST(Recording, PlaysBackAsTheSameChangeAtTheSameTime) {
  const std::string script =
      "0 08:30:00 GEN 2 1 MW 95.5\n"
      "0 08:30:00 GEN 5 1 MWLIMITS 10 90\n"
      "0 08:30:00 GEN 5 1 MVRLIMITS -20 35\n"
      "0 08:30:00 GEN 5 1 MWRAMPLIMITS 3 4\n"
      "0 08:30:00 GEN 2 1 COSTMODEL1 120 11.25 0.0125 0.00002\n"
      "0 08:30:00 GEN 2 1 INERTIA 4.25\n"
      "0 08:30:00 GEN 5 1 DAMPING 1.5\n"
      "0 08:30:10 LOAD 7 MW 85.25\n"
      "0 08:30:10 LOAD 7 MVRBASE 22.5\n"
      "0 08:30:20 CAP 7 MVRBASE 12.5\n"
      "0 08:30:20 CAP 7 OPEN\n"
      "0 08:30:30 BRANCH 2 1 1 IMPEDANCE 0.012 0.055\n"
      "0 08:30:30 BRANCH 1 2 1 RATING 111\n"
      "0 08:30:40 TRANSFORMER 5 7 1 VOLTLIMITS 0.97 1.03\n"
      "0 08:30:40 TRANSFORMER 2 5 2 MWLIMITS -15 25\n"
      "0 08:30:40 TRANSFORMER 2 5 2 PHASELIMITS -20 20\n"
      "0 08:30:50 BRANCH 1 5 1 OPEN\n"
      "0 08:30:50 AREA 2 AGC 0\n"
      "0 08:31:00 GEN 5 1 OPEN\n";

  // Played from the script while recording...
  TCaseFixture played("record-played", script);
  std::string recorded;
  TRecorder recorder;
  recorder.Listener = [&](const std::string& line) { recorded += line + "\n"; };
  played.Context.Recorder = &recorder;
  played.Context.State.Time = At0830 + 60;
  PlayEvents(played.Context);
  EXPECT_TRUE(FindScriptList(played.System())->Empty());

  // ... and the recording played in a fresh copy of the case.
  TCaseFixture replayed("record-replayed", recorded);
  ASSERT_EQ(FindScriptList(replayed.System())->Count(), 19u) << recorded;
  // Each event waits for its own time.
  replayed.Context.State.Time = At0830 + 5;
  PlayEvents(replayed.Context);
  EXPECT_EQ(FindScriptList(replayed.System())->Count(), 12u);
  replayed.Context.State.Time = At0830 + 60;
  PlayEvents(replayed.Context);

  TCaseFixture untouched("record-untouched");
  EXPECT_FALSE(Snap(untouched.System()) == Snap(played.System()));
  EXPECT_EQ(Snap(replayed.System()).Values, Snap(played.System()).Values) << recorded;
}

TEST(Recording, FileHoldsOneLinePerEvent) {
  TCaseFixture f("record-file");
  const std::filesystem::path file = f.Folder / "rec.scp";
  TRecorder recorder;
  ASSERT_TRUE(recorder.Start(file));
  f.Context.Recorder = &recorder;
  const int gen2 = f.System().FindGenAtBus(f.System().FindBus(2), '1');
  ExecuteNow(Simple(ObjGen, FldMW, gen2, 70), f.Context, false);
  ExecuteNow(Simple(ObjGen, FldMW, 0, 70), f.Context, false);  // refused: not recorded
  ExecuteNow(Simple(ObjGen, FldOpen, gen2), f.Context, false);
  recorder.Stop();
  EXPECT_EQ(test::ReadText(file),
            "  0  08:30:00 GEN      2 1 MW 70\n"
            "  0  08:30:00 GEN      2 1 OPEN \n");
}

TEST(Recording, ACommentAfterALineSaysWhoMadeItAndPlaysBackAsItStands) {
  TCaseFixture f("record-comment");
  const std::filesystem::path file = f.Folder / "rec.scp";
  TRecorder recorder;
  ASSERT_TRUE(recorder.Start(file));
  recorder.Comment = [](const TEvent& e) { return e.Source; };
  f.Context.Recorder = &recorder;
  const int gen2 = f.System().FindGenAtBus(f.System().FindBus(2), '1');
  auto made = Simple(ObjGen, FldMWDelta, gen2, -5.5F);
  made->Source = "team WEST (area 1)";
  ExecuteNow(std::move(made), f.Context, false);
  ExecuteNow(Simple(ObjGen, FldOpen, gen2), f.Context, false);  // nobody's: no comment
  recorder.Stop();
  const std::string text = test::ReadText(file);
  EXPECT_EQ(text,
            "  0  08:30:00 GEN      2 1 MWDELTA   -5.50  # team WEST (area 1)\n"
            "  0  08:30:00 GEN      2 1 OPEN \n");
  TFindings findings;
  TCaseFixture replayed("record-comment-replayed");
  const auto events =
      ReadScriptEvents("rec.scp", text, replayed.System(), -1, replayed.Context.Messages(), &findings);
  EXPECT_TRUE(findings.Empty());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_FLOAT_EQ(events[0]->Value1, -5.5F);
  // Read into events of their own: the case's list is as it was.
  EXPECT_EQ(FindScriptList(replayed.System()), nullptr);
}

// A user's action read back at the recording's widths stays the user's: its source, and not
// taken for a script's line (whose file names are held inside the case's folder).
TEST(Recording, AnActionReadBackAsRecordedKeepsItsMarks) {
  TCaseFixture f("record-readback");
  const int gen2 = f.System().FindGenAtBus(f.System().FindBus(2), '1');
  auto e = Simple(ObjGen, FldMWDelta, gen2, 3.14159F);
  e->Source = "instructor";
  const auto read = ReadBackAsRecorded(*e, f.System(), f.Context.Settings, f.Context.Messages());
  ASSERT_EQ(read.size(), 1u);
  EXPECT_FLOAT_EQ(read[0]->Value1, 3.14F);
  EXPECT_EQ(read[0]->Source, "instructor");
  EXPECT_FALSE(read[0]->FromScript);
}

// A program that does not simulate its case hands the user's actions on; what it leaves, the
// executor carries out here.
TEST(Recording, ForwardedActionsLeaveTheCaseAlone) {
  TCaseFixture f("record-forward");
  struct TKeep : TActionForwarder {
    std::vector<std::unique_ptr<TEvent>> Taken;
    bool Forward(std::unique_ptr<TEvent>& e) override {
      if (e->Object == ObjWindow) return false;
      Taken.push_back(std::move(e));
      return true;
    }
  } keep;
  f.Context.Forward = &keep;
  const int gen2 = f.System().FindGenAtBus(f.System().FindBus(2), '1');
  ExecuteNow(Simple(ObjGen, FldOpen, gen2), f.Context, false);
  QueueUserEvent(Simple(ObjGen, FldMW, gen2, 50), f.Context);
  EXPECT_TRUE(f.System().Gen(gen2).InService);
  EXPECT_EQ(FindScriptList(f.System()), nullptr);
  ASSERT_EQ(keep.Taken.size(), 2u);
  EXPECT_EQ(keep.Taken[1]->Field, FldMW);
}

}  // namespace
}  // namespace ohmora::engine
