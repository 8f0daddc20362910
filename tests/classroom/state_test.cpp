// The state a client keeps: a snapshot and the deltas after it bring a copy of the case, which
// never steps, to the server's simulation, value for value.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "class_fixture.h"
#include "classroom/state.h"
#include "solution/case_run.h"

namespace ohmora::classroom {
namespace {

using test::TTempFolder;

// The frame holds network values at the 4-byte precision they travel at: the server's frame
// and the client's, taken alike, are the same bit for bit.
void ExpectSameState(const engine::TSimContext& server, const engine::TSimContext& client) {
  const TStateFrame a = CaptureState(server);
  const TStateFrame b = CaptureState(client);
  ASSERT_EQ(a.Rows, b.Rows);
  const auto columns = StateColumns();
  for (std::size_t c = 0; c < a.Columns.size(); ++c)
    for (std::size_t k = 0; k < a.RowsOf(c); ++k) {
      const double x = a.Value(c, k), y = b.Value(c, k);
      ASSERT_EQ(std::memcmp(&x, &y, sizeof(double)), 0)
          << columns[c].Name << " row " << k << ": " << x << " on the server, " << y << " here";
    }
  for (std::size_t i = 0; i < a.System.size(); ++i)
    EXPECT_EQ(a.System[i], b.System[i]) << SystemValueNames()[i];
  EXPECT_EQ(a.Transactions, b.Transactions);
}

// The delta as it travels.
TStateDelta Sent(const TStateDelta& d) {
  TStateDelta back;
  std::string problem;
  EXPECT_TRUE(DecodeState(EncodeState(d), back, problem)) << problem;
  return back;
}

struct TPair {
  TRecordingSink ServerSink, ClientSink;
  engine::TSimContext Server{ServerSink}, Client{ClientSink};
  engine::TRunOptions Run;
  explicit TPair(const std::string& path) {
    engine::LoadCase(Server, path, true);
    LoadClientCase(Client, path);
    Server.Scripts = std::make_unique<engine::TCaseScriptPlayer>();
    Run.StepSeconds = 10;
  }
  void RunTo(Extended t) {
    Run.Until = t;
    engine::RunHeadless(Server, Run);
  }
};

TEST(State, ASnapshotThenDeltasKeepTheCopyAsTheServerHasIt) {
  TTempFolder folder("state");
  TPair p(test::CopyDemo(folder.Path()));
  std::string problem;
  ASSERT_TRUE(ApplyState(Sent(DiffState(nullptr, CaptureState(p.Server))), p.Client, problem))
      << problem;
  ExpectSameState(p.Server, p.Client);

  // The demo's script trips CITYGEN at 08:40 and buys from East at 08:10: generators, flows,
  // transactions and the clock all move.
  TStateFrame last = CaptureState(p.Server);
  for (Extended t : {8.2L * 3600, 8.5L * 3600, 8.7L * 3600, 9.1L * 3600}) {
    p.RunTo(t);
    TStateFrame now = CaptureState(p.Server);
    TStateDelta d = DiffState(&last, now);
    ASSERT_FALSE(d.Full);
    ASSERT_TRUE(ApplyState(Sent(d), p.Client, problem)) << problem;
    ExpectSameState(p.Server, p.Client);
    last = std::move(now);
  }
  EXPECT_EQ(p.Client.Transactions.Count(), p.Server.Transactions.Count());
  EXPECT_FALSE(p.Client.Transactions.Empty());

  // The copy's power flow listing is the server's.
  std::ostringstream a, b;
  solution::WritePowerFlowReport(a, *p.Server.System, p.Server.Solver);
  solution::WritePowerFlowReport(b, *p.Client.System, p.Client.Solver);
  EXPECT_EQ(a.str(), b.str());
}

TEST(State, ADeltaCarriesOnlyWhatChanged) {
  TTempFolder folder("delta");
  TPair p(test::CopyDemo(folder.Path()));
  p.RunTo(8.1L * 3600);
  const TStateFrame before = CaptureState(p.Server);
  TStateFrame after = before;
  // One generator's cost coefficient: one column, one row, named.
  const std::size_t cb = [] {
    const auto c = StateColumns();
    for (std::size_t i = 0; i < c.size(); ++i)
      if (c[i].Name == "gen.cb") return i;
    return c.size();
  }();
  ASSERT_LT(cb, after.Columns.size());
  after.SetValue(cb, 2, after.Value(cb, 2) + 100);
  const TStateDelta d = DiffState(&before, after);
  ASSERT_EQ(d.Columns.size(), 1U);
  EXPECT_EQ(d.Columns[0].Column, cb);
  EXPECT_EQ(d.Columns[0].Rows, std::vector<std::uint32_t>{2});
  EXPECT_TRUE(d.System.empty());
  EXPECT_FALSE(d.TransactionsChanged);
  EXPECT_TRUE(DiffState(&before, before).Empty());
  // Every row changed: the rows are not named, the values are all there.
  for (std::size_t k = 0; k < after.RowsOf(cb); ++k) after.SetValue(cb, k, after.Value(cb, k) + 1);
  const TStateDelta all = DiffState(&before, after);
  ASSERT_EQ(all.Columns.size(), 1U);
  EXPECT_TRUE(all.Columns[0].Rows.empty());
  EXPECT_EQ(all.Columns[0].Values.size(), after.RowsOf(cb));
}

TEST(State, AGeneratorAScheduledChangeAddsAppearsOnTheCopy) {
  TTempFolder folder("addgen");
  const std::string path = test::CopyDemo(folder.Path());
  {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    const std::size_t at = text.find("CHANGES\n");
    ASSERT_NE(at, std::string::npos);
    text.insert(at + 8, "    4    15   28810  28830   0.00   0.00\n");
    std::ofstream(path) << text;
  }
  TPair p(path);
  std::string problem;
  ASSERT_TRUE(ApplyState(DiffState(nullptr, CaptureState(p.Server)), p.Client, problem));
  const int gens = p.Client.System->GenCount();
  TStateFrame last = CaptureState(p.Server);
  p.RunTo(28820);
  ASSERT_EQ(p.Server.System->GenCount(), gens + 1);
  ASSERT_TRUE(ApplyState(Sent(DiffState(&last, CaptureState(p.Server))), p.Client, problem))
      << problem;
  EXPECT_EQ(p.Client.System->GenCount(), gens + 1);
  EXPECT_EQ(p.Client.System->Gen(gens + 1).BusNumber, 15);
  ExpectSameState(p.Server, p.Client);
}

TEST(State, ADeltaThatDoesNotFitTheCopyIsRefusedAndChangesNothing) {
  TTempFolder folder("misfit");
  TPair p(test::CopyDemo(folder.Path()));
  std::string problem;
  const TStateDelta snapshot = DiffState(nullptr, CaptureState(p.Server));
  ASSERT_TRUE(ApplyState(snapshot, p.Client, problem));
  const TStateFrame held = CaptureState(p.Client);

  TStateDelta fewerBuses = snapshot;
  fewerBuses.Rows[0] -= 1;
  TStateDelta rowOutOfRange;
  rowOutOfRange.Rows = snapshot.Rows;
  rowOutOfRange.Columns.push_back({0, {999}, {1.0}});
  TStateDelta shortColumn;
  shortColumn.Rows = snapshot.Rows;
  shortColumn.Columns.push_back({0, {}, {1.0, 1.0}});
  TStateDelta foreignArea;
  foreignArea.Rows = snapshot.Rows;
  foreignArea.TransactionsChanged = true;
  foreignArea.Transactions.push_back({1, 9, 0, 1, 1, 0, 1});
  struct {
    const char* What;
    const TStateDelta* Delta;
  } cases[] = {{"another case", &fewerBuses},
               {"a row beyond the table", &rowOutOfRange},
               {"a column short of values", &shortColumn},
               {"a transaction of an area the case lacks", &foreignArea}};
  for (const auto& c : cases) {
    problem.clear();
    EXPECT_FALSE(ApplyState(*c.Delta, p.Client, problem)) << c.What;
    EXPECT_FALSE(problem.empty()) << c.What;
    const TStateFrame now = CaptureState(p.Client);
    EXPECT_EQ(now.Columns, held.Columns) << c.What;
  }
}

TEST(State, TheClientsCopyIsReadWithoutItsScriptAndWithoutSolving) {
  TTempFolder folder("load");
  const std::string path = test::CopyDemo(folder.Path());
  TRecordingSink sink;
  engine::TSimContext c(sink);
  LoadClientCase(c, path);
  ASSERT_TRUE(c.System);
  EXPECT_EQ(engine::FindScriptList(*c.System), nullptr);
  EXPECT_EQ(c.State.Time, c.Settings.StartTime);
  EXPECT_EQ(c.State.Running, 0);
  // Nothing was written beside the case (no output file deleted or made).
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path).replace_extension(".out")));
}

}  // namespace
}  // namespace ohmora::classroom
