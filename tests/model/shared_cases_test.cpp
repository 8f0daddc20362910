// Every shared case loads with the counts its file holds. The expected numbers were counted from
// the files with a separate tool (records between each section header and its terminator; a
// generator for every bus of type 2 or 3; distinct branches named by tie-line records).
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "model/case_reader.h"
#include "model/ltc.h"
#include "support/test_paths.h"
#include "util/errors.h"

namespace ohmora::model {
namespace {

// Reads case files from disk with ReadCase and compares the resulting PowerSystem with known
// facts. The first test walks the shared cases against a table of counts, the second checks bus
// order against reference CSV rows, and the last reads the demo case from the source tree. Every
// read gets a fresh TSimSettings and sink, so options or messages of one case cannot reach the
// checks of the next. The loops count model elements from 1, and the checks treat index 0 as no
// bus or area.
struct SharedCase {
  const char* file;
  int buses, generators, branches, areas, tieLines, withDispatchData;
  int slackBusNumber;
  bool simOptions;  // the sim cases run 08:00 to 10:00 at speed-up 60
};

// Values are matched to the fields by position, so two swapped integers would still compile. For
// example, case30-sim has 30 buses, 6 generators, 41 branches, 3 areas, 7 tie lines, 5 generators
// with dispatch data and slack bus number 1.
const SharedCase kCases[] = {
    {"reference/case14.omc", 14, 5, 20, 1, 0, 0, 1, false},
    {"reference/case30.omc", 30, 6, 41, 3, 7, 0, 1, false},
    {"reference/case57.omc", 57, 7, 80, 1, 0, 0, 1, false},
    {"reference/case2383wp.omc", 2383, 327, 2896, 4, 13, 0, 18, false},
    {"sim/case30-sim.omc", 30, 6, 41, 3, 7, 5, 1, true},
    {"sim/case2383wp-sim.omc", 2383, 327, 2896, 4, 13, 326, 18, true},
};

TEST(SharedCases, EachLoadsWithTheCountsOfItsFile) {
  OHMORA_REQUIRE_SHARED();
  for (const SharedCase& sc : kCases) {
    SCOPED_TRACE(sc.file);
    const std::string path = (test::SharedDir() / "cases" / sc.file).string();
    TSimSettings settings;
    TRecordingSink sink;
    std::unique_ptr<PowerSystem> ps;
    try {
      ps = ReadCase(path, true, settings, sink);
    } catch (const TOhmoraError& e) {
      ADD_FAILURE() << e.Text;
      // Without this, the null ps would be dereferenced below; skipping ahead also lets the
      // remaining cases run.
      continue;
    }
    EXPECT_EQ(ps->BusCount(), sc.buses);
    EXPECT_EQ(ps->GenCount(), sc.generators);
    EXPECT_EQ(ps->BranchCount(), sc.branches);
    EXPECT_EQ(ps->AreaCount(), sc.areas);
    EXPECT_EQ(TieLineCount(*ps), sc.tieLines);
    EXPECT_TRUE(ps->Changes.empty());
    int withData = 0;
    for (int g = 1; g <= ps->GenCount(); ++g) withData += ps->Gen(g).HasDispatchData ? 1 : 0;
    EXPECT_EQ(withData, sc.withDispatchData);
    // SlackBus is an index into the buses, while the table holds a bus number, hence the lookup in
    // the next check. The assertion keeps index 0 out of that lookup.
    ASSERT_GT(ps->SlackBus, 0);
    EXPECT_EQ(ps->Bus(ps->SlackBus).Number, sc.slackBusNumber);
    // Exactly one bus is the slack, so case14 must give 13.
    EXPECT_EQ(ps->NonSlackCount, sc.buses - 1);
    for (int i = 1; i <= ps->BusCount(); ++i) {
      EXPECT_NE(ps->Bus(i).AreaIndex, 0) << "bus " << ps->Bus(i).Number;
      EXPECT_EQ(ps->Bus(i).Energised, 1) << "bus " << ps->Bus(i).Number;
    }
    EXPECT_TRUE(sink.Boxes.empty());
    if (sc.simOptions) {
      // Times are seconds since midnight: 8 x 3600 = 28800 and 10 x 3600 = 36000.
      EXPECT_EQ(settings.StartTime, 28800);
      EXPECT_EQ(settings.EndTime, 36000);
      EXPECT_EQ(settings.SimTimeSpeedup, 60);
      EXPECT_TRUE(settings.CheckHeating);
      EXPECT_TRUE(settings.ShowClock);
      EXPECT_EQ(settings.DisplayMode, 11);
    } else {
      EXPECT_EQ(settings.DisplayMode, 10);
    }
  }
}

// The reference solutions list the buses in file order; the reader keeps that order, so bus
// index i is the i-th row.
TEST(SharedCases, BusTableKeepsTheFileOrderOfTheReferenceSolutions) {
  OHMORA_REQUIRE_SHARED();
  for (const char* name : {"case14", "case30", "case57", "case2383wp"}) {
    SCOPED_TRACE(name);
    const auto folder = test::SharedDir() / "cases" / "reference";
    TSimSettings settings;
    TRecordingSink sink;
    const auto ps =
        ReadCase((folder / (std::string(name) + ".omc")).string(), true, settings, sink);
    // If the CSV cannot be opened, no row is read, index stays 0 and the final count comparison
    // fails.
    std::ifstream csv(folder / (std::string(name) + ".ref.csv"));
    std::string line;
    std::getline(csv, line);  // header
    int index = 0;
    while (std::getline(csv, line) && !line.empty()) {
      ++index;
      // Stops before Bus(index) runs past the last bus when the CSV has more rows; too few rows
      // show in the count after the loop.
      ASSERT_LE(index, ps->BusCount());
      EXPECT_EQ(ps->Bus(index).Number, std::stoi(line.substr(0, line.find(','))));
      // Number to index must undo index to number. Two buses sharing a number would fail here,
      // since one lookup cannot return both indices.
      EXPECT_EQ(ps->FindBus(ps->Bus(index).Number), index);
    }
    EXPECT_EQ(index, ps->BusCount());
  }
}

}  // namespace
}  // namespace ohmora::model

namespace ohmora::model {
namespace {

// The teaching case keeps what its description promises.
TEST(DemoCase, HasThreeAreasOnDispatchAndOneOfEveryDevice) {
  const std::string path = (test::SourceDir() / "cases" / "demo" / "DEMO.omc").string();
  TSimSettings settings;
  TRecordingSink sink;
  const auto ps = ReadCase(path, true, settings, sink);
  EXPECT_EQ(ps->BusCount(), 15);
  EXPECT_EQ(ps->GenCount(), 6);
  ASSERT_EQ(ps->AreaCount(), 3);
  Single exports = 0;
  for (int a = 1; a <= 3; ++a) {
    EXPECT_EQ(ps->Area(a).ControlStatus, 2) << a;
    EXPECT_GT(ps->Area(a).SlackBus, 0) << a;
    exports += ps->Area(a).ScheduledExport;
  }
  // One area's export is another's import, so the schedules must cancel; the tolerance allows for
  // floating-point rounding.
  EXPECT_NEAR(exports, 0, 1e-6);
  EXPECT_EQ(TieLineCount(*ps), 5);
  int curves = 0;
  for (int g = 1; g <= ps->GenCount(); ++g) {
    EXPECT_TRUE(ps->Gen(g).HasDispatchData) << g;
    EXPECT_NE(ps->Gen(g).H, 20) << g;
    curves += ps->Gen(g).CapabilityCurve.empty() ? 0 : 1;
  }
  EXPECT_EQ(curves, 1);
  int taps = 0, shifters = 0;
  // Counts go through the controls, so a type 2 or 4 branch without a control is not counted.
  for (const auto& control : ps->Controls) {
    EXPECT_EQ(control->ControlOn, 1);
    taps += control->Branch->Type == 2 ? 1 : 0;
    shifters += control->Branch->Type == 4 ? 1 : 0;
  }
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(shifters, 1);
  EXPECT_EQ(ps->Changes.size(), 21u);
  for (const ChangeRec& c : ps->Changes) EXPECT_EQ(c.Code, 43);
  EXPECT_TRUE(sink.Log.empty());  // every regulated bus found
  EXPECT_EQ(settings.StartTime, 8 * 3600);
  EXPECT_GT(settings.EndTime, settings.StartTime);
  EXPECT_EQ(settings.HomeArea, 2);
  EXPECT_EQ(settings.SysFreqModel, 1);
  EXPECT_NE(ps->AreaDisplay, nullptr);
}

}  // namespace
}  // namespace ohmora::model
