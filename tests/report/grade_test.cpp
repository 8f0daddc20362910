// Grading a class's recordings: what is refused and why, what is ranked and how, and that the
// case's folder is left as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "report/card_writer.h"
#include "report/grade.h"
#include "report/report_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace ohmora;
using namespace ohmora::report;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The demo case in a folder of its own, with an output file of an earlier run beside it, and a
// folder of recordings: three sessions and what a careless class hands in besides.
struct TClass {
  explicit TClass(const std::string& name) {
    Folder = test::ReportFolder(name);
    const fs::path demo = test::SourceDir() / "cases" / "demo";
    Case = (Folder / "DEMO.omc").string();
    fs::copy_file(demo / "DEMO.omc", Case);
    Script = Slurp(demo / "DEMO.scp");
    test::WriteFile(Folder / "DEMO.scp", Script);
    test::WriteFile(Folder / "DEMO.out", "an earlier run's output\n");
    Recordings = Folder / "handed-in";
    fs::create_directories(Recordings);
    Hand("calm.scp", Script);
    Hand("busy.scp", Script +
                         "0 08:15:00 GEN 6 1 MW 200\n0 08:16:00 GEN 6 1 MW 210\n"
                         "0 08:20:00 TRANSACTION 2 1 MWFIRM 09:30:00 20 26.00\n");
    Hand("trader.scp", Script + "0 08:12:00 TRANSACTION 2 3 MWFIRM 09:00:00 30 24.00\n");
    Hand("foreign.scp", "0 08:10:00 GEN 99 1 MW 50\n0 08:20:00 BUS 1 STATUS\n");
    Hand("empty.scp", "");
    Hand("blank.scp", "\n   \n\n");
    Hand("binary.scp", std::string("\x7f"
                                   "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0",
                                   20));
    Hand("prose.scp", "Dear lecturer,\nplease find my session attached.\n");
    Hand("late.scp", "0 23:30:00 GEN 6 1 MW 150\n");
    Hand("notes.txt", "not a recording by its name\n");
  }
  void Hand(const std::string& name, const std::string& text) {
    test::WriteFile(Recordings / name, text);
  }
  fs::path Folder, Recordings;
  std::string Case, Script;
};

const TGradeRow& Row(const std::vector<TGradeRow>& rows, const std::string& name) {
  for (const TGradeRow& r : rows)
    if (fs::path(r.Recording).filename() == name) return r;
  static TGradeRow none;
  ADD_FAILURE() << "no row for " << name;
  return none;
}

TEST(Grade, RefusesWhatIsNoRecordingOfTheCaseAndGradesTheRest) {
  TClass c("GRADE");
  const std::vector<std::string> recordings = RecordingsIn(c.Recordings.string());
  ASSERT_EQ(recordings.size(), 9U) << "every .scp file, and nothing else";
  TGradeOptions options;
  options.Until = test::At("10:00:00");
  options.Jobs = 3;
  std::size_t reported = 0;
  options.Progress = [&](std::size_t done, std::size_t total) {
    EXPECT_EQ(total, 3U);
    reported = done;
  };
  const std::vector<TGradeRow> rows = GradeRecordings(c.Case, recordings, options);
  ASSERT_EQ(rows.size(), recordings.size());
  EXPECT_EQ(reported, 3U);

  const struct {
    const char* name;
    const char* reason;
  } refused[] = {
      {"foreign.scp", "foreign: line 1: bus 99 is not in the case"},
      {"late.scp", "foreign: its commands run to 23:30:00"},
      {"empty.scp", "empty: the file holds nothing"},
      {"blank.scp", "empty: no script line"},
      {"binary.scp", "binary: not a text file"},
      {"prose.scp", "not a script: none of its lines is a command"},
  };
  for (const auto& r : refused) {
    const TGradeRow& row = Row(rows, r.name);
    EXPECT_EQ(row.Refused.rfind(r.reason, 0), 0U) << r.name << ": " << row.Refused;
    EXPECT_EQ(row.Rank, 0);
  }
  for (const char* name : {"calm.scp", "busy.scp", "trader.scp"}) {
    const TGradeRow& row = Row(rows, name);
    EXPECT_TRUE(row.Refused.empty()) << name << ": " << row.Refused;
    EXPECT_GE(row.Rank, 1);
    EXPECT_EQ(row.Card.Time, test::At("10:00:10")) << name;
  }
  // The sessions differ by what their operators did, and only by that.
  const TAreaCard& calm = *Row(rows, "calm.scp").Card.Headline();
  const TAreaCard& busy = *Row(rows, "busy.scp").Card.Headline();
  const TAreaCard& trader = *Row(rows, "trader.scp").Card.Headline();
  EXPECT_EQ(calm.Number, 2) << "the demo's home area";
  EXPECT_EQ(calm.ActionsTotal, 0);
  EXPECT_EQ(busy.ActionsTotal, 3);
  EXPECT_EQ(busy.TransactionsMade, 1);
  EXPECT_EQ(trader.ActionsTotal, 1);
  EXPECT_NE(busy.GenerationCost, calm.GenerationCost);

  // The case's folder as it was: the earlier output kept, no copy the script asks for written.
  EXPECT_EQ(Slurp(c.Folder / "DEMO.out"), "an earlier run's output\n");
  EXPECT_FALSE(fs::exists(c.Folder / "DEMO0930.cf"));
  EXPECT_FALSE(fs::exists(c.Folder / "DEMO0930.raw"));
}

TEST(Grade, AReplayRepeatsItself) {
  TClass c("REPEAT");
  TGradeOptions options;
  options.Until = test::At("09:00:00");
  const std::string busy = (c.Recordings / "busy.scp").string();
  const std::vector<TGradeRow> rows = GradeRecordings(c.Case, {busy, busy}, options);
  std::ostringstream a, b;
  WriteCardJson(a, rows[0].Card);
  WriteCardJson(b, rows[1].Card);
  EXPECT_EQ(a.str(), b.str());
  EXPECT_EQ(rows[0].Rank, 1);
  EXPECT_EQ(rows[1].Rank, 1) << "equal sessions share their rank";
}

TEST(Grade, RanksBlackoutsLastThenStandardsThenCost) {
  struct TCase {
    const char* name;
    bool blackout;
    double cps1, cps2, total;
    int rank;
  };
  const TCase cases[] = {
      {"cheap but dark", true, 150, 95, 1000, 6},   {"both met, dear", false, 150, 95, 9000, 2},
      {"both met, cheap", false, 120, 91, 5000, 1}, {"CPS2 missed", false, 150, 80, 4000, 3},
      {"both missed", false, 50, 10, 100, 5},       {"CPS1 missed", false, 90, 95, 4000, 3},
  };
  std::vector<TGradeRow> rows;
  for (const TCase& c : cases) {
    TGradeRow row;
    row.Recording = c.name;
    row.Blackout = c.blackout;
    TAreaCard area;
    area.CPS1 = c.cps1;
    area.CPS2 = c.cps2;
    area.TotalCost = c.total;
    row.Card.Areas.push_back(area);
    rows.push_back(row);
  }
  TGradeRow refused;
  refused.Recording = "refused";
  refused.Refused = "empty: the file holds nothing";
  rows.push_back(refused);
  RankRows(rows);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(rows[i].Rank, cases[i].rank) << cases[i].name;
  EXPECT_EQ(rows.back().Rank, 0);

  std::ostringstream text;
  WriteGradeTable(text, rows, TCardFormat::Text);
  const std::string table = text.str();
  EXPECT_LT(table.find("both met, cheap"), table.find("both met, dear"));
  EXPECT_LT(table.find("both missed"), table.find("cheap but dark"));
  EXPECT_NE(table.find("refused  refused: empty: the file holds nothing"), std::string::npos);
  std::ostringstream csv;
  WriteGradeTable(csv, rows, TCardFormat::Csv);
  EXPECT_EQ(csv.str().rfind("rank,recording,refused,cps1_percent,", 0), 0U) << csv.str();
}

}  // namespace
