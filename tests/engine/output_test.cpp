#include "engine/output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/script.h"
#include "engine/session.h"
#include "script_fixture.h"
#include "util/format.h"

namespace ohmora::engine {
namespace {

using test::TCaseFixture;

constexpr Extended At0800 = 8 * 3600;

// Reads the script, plays it and serves the output at time t, as one step does.
void StepAt(TCaseFixture& f, TOutputState& state, Extended t) {
  f.Context.State.Time = t;
  PlayEvents(f.Context);
  WriteOutput(f.Context, state);
}

std::string Output(TCaseFixture& f) {
  return test::ReadText(OutputFileName(f.CasePath));
}

TEST(WriteOutput, BusVoltageLineKeepsTheRequestTime) {
  TCaseFixture f("out-voltpu", "0 08:00:00 WRBUS 5 VOLTPU\n");
  f.Context.Settings.SimTimeSpeedup = 60;
  TOutputState state;
  StepAt(f, state, At0800 + 3);
  const model::BusRec& bus = f.System().Bus(f.System().FindBus(5));
  EXPECT_EQ(Output(f),
            "  0  08:00:00 BUS      5 VOLTPU " + util::FormatReal(bus.Voltage, 6, 4) + "\n");
  EXPECT_TRUE(FindScriptList(f.System())->Empty());
}

TEST(WriteOutput, QuantitiesOfTheCase) {
  // Values the case fixes (no solution needed to know them).
  TCaseFixture f("out-quantities",
                 "0 08:00:00 WRLOAD 7 MWBASE\n"
                 "0 08:00:00 WRLOAD 7 STATUS\n"
                 "0 08:00:01 WRCAP 7 MVRBASE\n"
                 "0 08:00:02 CAP 7 OPEN\n"
                 "0 08:00:02 WRCAP 7 MVRBASE\n"
                 "0 08:00:02 WRCAP 7 STATUS\n"
                 "0 08:00:03 WRBRANCH 2 1 1 RATING\n"
                 "0 08:00:03 WRBRANCH 1 2 1 IMPEDANCE\n"
                 "0 08:00:03 WRBRANCH 1 2 1 SUSCEPTANCE\n"
                 "0 08:00:03 WRTRANSFORMER 5 7 1 RATIO\n"
                 "0 08:00:03 WRBRANCH 1 2 1 STATUS\n"
                 "0 08:00:04 WRGEN 5 1 MVRLIMITS\n"
                 "0 08:00:04 WRGEN 5 1 STATUS\n"
                 "0 08:00:04 WRGEN 2 1 COSTMODEL1\n"
                 "0 08:00:05 WRBRANCH 1 7 1 MW\n"  // no such branch: nothing written
                 "0 08:00:05 WRBUS 99 VOLTPU\n"    // no such bus: nothing written
                 "0 08:00:05 WRBUS 5 STATUS\n"
                 "0 08:00:05 WRAREA 2 STATUS\n");  // a field the writer does not measure
  // Values are measured when they are written: one step a second, as the requests fall due.
  TOutputState state;
  for (int second = 0; second <= 5; ++second) StepAt(f, state, At0800 + second);
  EXPECT_EQ(Output(f),
            "  0  08:00:00 LOAD      7 MWBASE    80.00\n"
            "  0  08:00:00 LOAD      7 STATUS  1\n"
            "  0  08:00:01 CAP      7 MVRBASE    15.00\n"
            "  0  08:00:02 CAP      7 MVRBASE     0.00\n"
            "  0  08:00:02 CAP      7 STATUS  0\n"
            "  0  08:00:03 BRANCH      2      1   1 RATING   120.0\n"
            "  0  08:00:03 BRANCH      1      2   1 IMPEDANCE   0.01000   0.05000\n"
            "  0  08:00:03 BRANCH      1      2   1 SUSCEPTANCE    0.0200\n"
            "  0  08:00:03 TRANSFORMER      5      7   1 RATIO  0.98000\n"
            "  0  08:00:03 BRANCH      1      2   1 STATUS  1\n"
            "  0  08:00:04 GEN      5 1 MVRLIMITS   -30.0    50.0\n"
            "  0  08:00:04 GEN      5 1 STATUS  1\n"
            "  0  08:00:04 GEN      2 1 COSTMODEL1     0.0   10.00  0.0100 0.00000\n"
            "  0  08:00:05 BUS      5 STATUS  1\n"
            "  0  08:00:05 AREA   2 STATUS\n");
  EXPECT_TRUE(FindScriptList(f.System())->Empty());
}

TEST(WriteOutput, AreaFiguresAreMeasuredAndFormatted) {
  TCaseFixture f("out-area",
                 "0 08:00:00 WRAREA 1 LOAD\n"
                 "0 08:00:00 WRAREA 2 LOSSES\n"
                 "0 08:00:00 WRAREA 1 ACE\n");
  TOutputState state;
  StepAt(f, state, At0800);
  const std::string out = Output(f);
  // Area 1 carries bus 2's load (50 MW, 10 Mvar): two (8, 1) fields right after the field word.
  EXPECT_NE(out.find("  0  08:00:00 AREA   1 LOAD    50.0     10.0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  0  08:00:00 AREA   2 LOSSES"), std::string::npos) << out;
  EXPECT_NE(out.find("  0  08:00:00 AREA   1 ACE"), std::string::npos) << out;
}

TEST(WriteOutput, PointOutRequestsStayAndKeepTheFileOpenedAtEveryStep) {
  TCaseFixture f("out-pout", "0 08:00:00 POUT\n");
  TOutputState state;
  StepAt(f, state, At0800 - 1);
  EXPECT_FALSE(std::filesystem::exists(OutputFileName(f.CasePath)));
  for (int step = 0; step < 3; ++step) StepAt(f, state, At0800 + 10 * step);
  EXPECT_TRUE(std::filesystem::exists(OutputFileName(f.CasePath)));
  EXPECT_EQ(Output(f), "");
  EXPECT_EQ(FindScriptList(f.System())->Count(), 1u);
  DeleteOutputFile(f.CasePath);
  EXPECT_FALSE(std::filesystem::exists(OutputFileName(f.CasePath)));
}

TEST(WriteOutput, CaseCopies) {
  TCaseFixture f("out-wrcase",
                 "0 08:00:00 WRCASE PFLIST List.txt\n"
                 "0 08:00:00 WRCASE IEEE Copy.cf\n"
                 "0 08:00:00 WRCASE PTI Copy.raw\n"
                 "0 08:00:00 WRCASE OTHER Empty.txt\n");
  TOutputState state;
  StepAt(f, state, At0800 + 30);
  EXPECT_EQ(test::ReadText(f.Folder / "List.txt"), "Ohmora Simulation at 08:00:30\n \n");
  EXPECT_EQ(test::ReadText(f.Folder / "Copy.cf").rfind("BUS DATA FOLLOWS\n", 0), 0u);
  EXPECT_EQ(test::ReadText(f.Folder / "Copy.raw").rfind("  0  100.00\n\n\n", 0), 0u);
  EXPECT_EQ(test::ReadText(f.Folder / "Empty.txt"), "");
  EXPECT_TRUE(FindScriptList(f.System())->Empty());
}

TEST(WriteOutput, CaseCopyOutsideTheFolderIsRefusedAndReleased) {
  TCaseFixture f("out-wrcase-refused",
                 "0 08:00:00 WRCASE IEEE ../Escaped.cf\n"
                 "0 08:00:00 WRCASE IEEE /tmp/Absolute.cf\n");
  TOutputState state;
  StepAt(f, state, At0800);
  EXPECT_FALSE(std::filesystem::exists(f.Folder.parent_path() / "Escaped.cf"));
  EXPECT_TRUE(FindScriptList(f.System())->Empty());
  int refusals = 0;
  for (const std::string& line : f.Sink.Log)
    if (line.find("WRCASE") != std::string::npos && line.find("refused") != std::string::npos)
      ++refusals;
  EXPECT_EQ(refusals, 2);
}

TEST(WriteOutput, CaseCopyThatCannotBeCreatedIsRetriedButSaidOnce) {
  TCaseFixture f("out-wrcase-retry",
                 "0 08:00:00 WRCASE IEEE later/Copy.cf\n"
                 "0 08:00:00 WRLOAD 7 MWBASE\n");
  TOutputState state;
  for (int step = 0; step < 3; ++step) StepAt(f, state, At0800 + step);
  // The other request was served; the copy waits.
  EXPECT_EQ(Output(f), "  0  08:00:00 LOAD      7 MWBASE    80.00\n");
  ASSERT_EQ(FindScriptList(f.System())->Count(), 1u);
  int said = 0;
  for (const std::string& line : f.Sink.Log)
    if (line.find("cannot be created") != std::string::npos) ++said;
  EXPECT_EQ(said, 1);

  std::filesystem::create_directory(f.Folder / "later");
  StepAt(f, state, At0800 + 3);
  EXPECT_TRUE(std::filesystem::exists(f.Folder / "later" / "Copy.cf"));
  EXPECT_TRUE(FindScriptList(f.System())->Empty());
}

TEST(WriteOutput, RequestsDueDuringAPauseWaitForTheNextStep) {
  TCaseFixture f("out-pause", "0 08:00:00 WRLOAD 7 MWBASE\n");
  f.Context.State.Time = At0800;
  PlayEvents(f.Context);  // what the paused idle handler does: no output
  EXPECT_FALSE(std::filesystem::exists(OutputFileName(f.CasePath)));
  TOutputState state;
  WriteOutput(f.Context, state);
  EXPECT_EQ(Output(f), "  0  08:00:00 LOAD      7 MWBASE    80.00\n");
}

// A shared set of cases laid out read-only: the tests run as the administrator, who could write
// there, so only the folder's mode stops the old output being deleted at the load, the new one
// written, a case copy made or injected input consumed. Each refusal is told once.
TEST(WriteOutput, NothingIsAddedOrDeletedInAFolderLaidOutReadOnly) {
  namespace fs = std::filesystem;
  TCaseFixture f("out-read-only",
                 "0 08:00:00 WRLOAD 7 MWBASE\n"
                 "0 08:00:00 WRCASE IEEE Copy.cf\n");
  test::WriteText(OutputFileName(f.CasePath), "an earlier run\n");
  const fs::path inu = f.Folder / "TWO.inu";
  test::WriteText(inu, "0 10:00:00 GEN 2 1 MW 42\n");  // stays in the list, to be counted
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(f.Folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = listing();
  fs::permissions(f.Folder, fs::perms(0555));
  struct TRestore {
    fs::path Folder;
    ~TRestore() { fs::permissions(Folder, fs::perms(0755)); }
  } restore{f.Folder};

  LoadCase(f.Context, f.CasePath, true);
  TOutputState state;
  TInjectedMemo memo;
  for (int step = 0; step < 3; ++step) {
    f.Context.State.Time = At0800 + step;
    ReadInjected(f.Context, memo);
    StepAt(f, state, At0800 + step);
  }

  EXPECT_EQ(listing(), before);
  EXPECT_EQ(test::ReadText(OutputFileName(f.CasePath)), "an earlier run\n");
  // The injected input was taken once, not at every step.
  int injected = 0;
  for (const auto& e : *FindScriptList(f.System()))
    if (e->Object == ObjGen) ++injected;
  EXPECT_EQ(injected, 1);
  std::vector<std::string> warnings;
  for (const auto& box : f.Sink.Boxes)
    if (box.Caption == "Warning") warnings.push_back(box.Text);
  // The copy is not even tried: with the output file refused, the due requests wait. The
  // output file's refusal at the load is not told again when its requests come due.
  const char* const told[] = {"The output file is neither deleted nor written", "Injected input"};
  for (const char* start : told) {
    int times = 0;
    for (const std::string& w : warnings)
      if (w.rfind(start, 0) == 0) {
        ++times;
        EXPECT_NE(w.find("read-only"), std::string::npos) << w;
      }
    EXPECT_EQ(times, 1) << start;
  }
}

// A copy into a folder of the case's laid out read-only is refused and released, the rest served.
TEST(WriteOutput, CaseCopyIntoAFolderLaidOutReadOnlyIsRefused) {
  namespace fs = std::filesystem;
  TCaseFixture f("out-wrcase-read-only",
                 "0 08:00:00 WRCASE IEEE shared/Copy.cf\n"
                 "0 08:00:00 WRCASE IEEE own/Copy.cf\n");
  fs::create_directory(f.Folder / "shared");
  fs::create_directory(f.Folder / "own");
  fs::permissions(f.Folder / "shared", fs::perms(0555));
  TOutputState state;
  for (int step = 0; step < 2; ++step) StepAt(f, state, At0800 + step);
  fs::permissions(f.Folder / "shared", fs::perms(0755));
  EXPECT_FALSE(fs::exists(f.Folder / "shared" / "Copy.cf"));
  EXPECT_TRUE(fs::exists(f.Folder / "own" / "Copy.cf"));
  EXPECT_TRUE(FindScriptList(f.System())->Empty());
  ASSERT_EQ(f.Sink.Boxes.size(), 1u);
  EXPECT_EQ(f.Sink.Boxes[0].Text.rfind("WRCASE shared/Copy.cf due at 08:00:00 refused: ", 0), 0u)
      << f.Sink.Boxes[0].Text;
  EXPECT_NE(f.Sink.Boxes[0].Text.find("read-only"), std::string::npos);
}

}  // namespace
}  // namespace ohmora::engine
