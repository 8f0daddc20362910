// The area display of the demo: block prices, the trade states, the transaction dialog and the
// event it schedules, the flows and the ties, driven with the mouse on the real window.

#include <gtest/gtest.h>

#include <map>

#include "demo_desk.h"
#include "dispatch/area_quantities.h"
#include "engine/executor.h"
#include "windows/list_windows.h"
#include "util/format.h"

namespace ohmora::windows::test {
namespace {

TEST(AreaDisplayPrices, RoundingProposalsAndLines) {
  EXPECT_EQ(RoundBlockPrice(1226), 1230);
  EXPECT_EQ(RoundBlockPrice(1225), 1220);
  EXPECT_EQ(RoundBlockPrice(1235), 1240);
  EXPECT_EQ(RoundBlockPrice(-100), -100);

  struct Row {
    const char* name;
    Single buy, sell;
    bool buyerFirst;
    Single price;
  };
  const Row rows[] = {
      {"seller first: the buyer's lower price", 1100, 1500, false, 1100},
      {"buyer first: the seller's price", 1100, 1500, true, 1500},
      {"buyer pays more: half way, seller first", 2000, 1000, false, 1500},
      {"buyer pays more: half way, buyer first", 2000, 1000, true, 1500},
      {"no sell price: half the buyer's", 1600, -100, true, 1200},
      {"no buy price: twice the seller's", -100, 700, false, 1050},
  };
  for (const Row& r : rows) EXPECT_EQ(ProposedPrice(r.buy, r.sell, r.buyerFirst), r.price) << r.name;

  EXPECT_EQ(SellLineText(0.5F, 1230), "Sell  50 MW @ 12.30$/MWH");
  EXPECT_EQ(BuyLineText(0.5F, 1230), "Buy   50 MW @ 12.30$/MWH");
  EXPECT_EQ(SellLineText(1.5F, 980), "Sell 150 MW @  9.80$/MWH");
}

class AreaDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    Desk = std::make_unique<TDemoDesk>(
        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    DriverPtr = std::make_unique<TModalDriver>();
    RegisterListWindows(Desk->D);
  }
  void TearDown() override {
    DriverPtr.reset();
    Desk.reset();
  }

  // Options > Area Transactions/Information.
  TOMAreaWin& Open() {
    OpenAreaDisplay(Desk->D);
    TChildWindow* child = Desk->D.Child("AREA_0");
    EXPECT_NE(child, nullptr);
    Widget = dynamic_cast<platform::TDrawingWidget*>(child->Widget());
    Widget->resize(700, 500);
    platform::test::ProcessEventsUntil([&] { return Widget->isVisible(); });
    QCoreApplication::processEvents();
    auto* w = dynamic_cast<TOMAreaWin*>(Widget->Window());
    w->RepaintAll();
    return *w;
  }
  TAreaObject& Box(TOMAreaWin& w, int area) { return *w.BoxOf(area); }
  // A point of the box's line: 0 the name, 1 the sell line, 2 the buy line.
  QPoint LineOf(TOMAreaWin& w, int area, int line) {
    TAreaObject& b = Box(w, area);
    const Single h = b.Extent.Y2 - b.Extent.Y1;
    const Single at[] = {0.85F, 0.54F, 0.19F};
    return {w.WorldToScreenX(b.X), w.WorldToScreenY(b.Extent.Y1 + at[line] * h)};
  }
  void RightClick(QPoint p) {
    QTest::mousePress(Widget, Qt::RightButton, {}, p);
    QTest::mouseRelease(Widget, Qt::RightButton, {}, p);
    QCoreApplication::processEvents();
  }
  void LeftClick(QPoint p) {
    QTest::mousePress(Widget, Qt::LeftButton, {}, p);
    QTest::mouseRelease(Widget, Qt::LeftButton, {}, p);
    QCoreApplication::processEvents();
  }
  TInterAreaFlowObject* Field(TOMAreaWin& w, int kind, int a, int b) {
    for (auto& obj : w.Objects)
      if (auto* f = dynamic_cast<TInterAreaFlowObject*>(&obj))
        if (f->FlowKind == kind && f->Number == a && f->SecondArea == b) return f;
    return nullptr;
  }
  // The transaction events in the case's list that the demo's script did not put there.
  std::vector<engine::TTransEvent*> Trades() {
    std::vector<engine::TTransEvent*> out;
    if (auto* list = engine::FindScriptList(Desk->S()))
      for (auto& e : *list)
        if (auto* t = dynamic_cast<engine::TTransEvent*>(e.get());
            t && std::find(Scripted.begin(), Scripted.end(), t) == Scripted.end())
          out.push_back(t);
    return out;
  }
  void NoteScripted() { Scripted = Trades(); }
  std::vector<engine::TTransEvent*> Scripted;

  std::unique_ptr<TDemoDesk> Desk;
  std::unique_ptr<TModalDriver> DriverPtr;
  TModalDriver& Driver() { return *DriverPtr; }
  platform::TDrawingWidget* Widget = nullptr;
};

// Block prices re-dispatch on a copy: the generators' targets, the dispatch results and the
// schedule are as they were, so a repaint changes nothing of what the next step does.
TEST_F(AreaDisplay, BlockPricesLeaveTheDispatchAsItWas) {
  Desk->D.RunSteps(2);
  model::PowerSystem& s = Desk->S();
  std::vector<Single> targets;
  for (int g = 1; g <= s.GenCount(); ++g) targets.push_back(s.Gen(g).DispatchTarget);
  std::vector<Single> exports;
  for (int a = 1; a <= s.AreaCount(); ++a) exports.push_back(s.Area(a).ScheduledExport);
  for (int a = 1; a <= s.AreaCount(); ++a) {
    const TBlockPrices p = BlockPrices(s, Desk->C().Settings, a, 0.5F);
    EXPECT_EQ(p.Indicator, 0) << a;
    EXPECT_GT(p.Buy, 0) << a;
    // Rising marginal costs: a block more costs more than a block less saves.
    EXPECT_GE(p.Sell, p.Buy) << a;
  }
  for (int g = 1; g <= s.GenCount(); ++g) EXPECT_EQ(s.Gen(g).DispatchTarget, targets[g - 1]) << g;
  for (int a = 1; a <= s.AreaCount(); ++a) EXPECT_EQ(s.Area(a).ScheduledExport, exports[a - 1]);
  s.Area(2).ControlStatus = 1;
  const TBlockPrices off = BlockPrices(s, Desk->C().Settings, 2, 0.5F);
  EXPECT_EQ(off.Buy, -100);
  EXPECT_EQ(off.Sell, -100);
}

TEST_F(AreaDisplay, BoxesShowPricesAndTheNoticeOffEconomicDispatch) {
  Desk->S().Area(3).ControlStatus = 1;
  TOMAreaWin& w = Open();
  TAreaObject& west = Box(w, 1);
  EXPECT_EQ(west.Lines[0], "WEST     Area");
  EXPECT_EQ(west.Lines[1], SellLineText(0.5F, west.Prices.Sell));
  EXPECT_EQ(west.Lines[2], BuyLineText(0.5F, west.Prices.Buy));
  EXPECT_EQ(static_cast<int>(west.Prices.Sell) % 10, 0);
  EXPECT_EQ(Box(w, 3).Lines[1], "Area must be on ED");
  EXPECT_EQ(Box(w, 3).Lines[2], "control for transactions");
  // Nothing to choose on a box off economic dispatch.
  RightClick(LineOf(w, 3, 1));
  RightClick(LineOf(w, 3, 2));
  EXPECT_EQ(w.SelectedSeller, 0);
  EXPECT_EQ(w.SelectedBuyer, 0);
  // Three boxes and the three pairs joined by ties.
  int ties = 0;
  for (auto& obj : w.Objects) ties += dynamic_cast<TInterAreaTieObject*>(&obj) != nullptr;
  EXPECT_EQ(ties, 3);
}

// The trade states as the right and left buttons move them.
TEST_F(AreaDisplay, ChoosingSidesOfATrade) {
  TOMAreaWin& w = Open();
  // WEST's sell line, then its own buy line: only the buyer stays.
  RightClick(LineOf(w, 1, 1));
  EXPECT_EQ(w.SelectedSeller, 1);
  EXPECT_FALSE(w.BuyerFirst);
  // The partners stand out: CENTRAL's buy line black, its sell line light blue.
  EXPECT_EQ(Box(w, 1).LineColors[1], Box(w, 1).SelectedColor);
  EXPECT_EQ(Box(w, 2).LineColors[2], Box(w, 2).NormalColor);
  EXPECT_EQ(Box(w, 2).LineColors[1], Box(w, 2).DimColor);
  RightClick(LineOf(w, 1, 2));
  EXPECT_EQ(w.SelectedBuyer, 1);
  EXPECT_EQ(w.SelectedSeller, 0);
  EXPECT_TRUE(w.BuyerFirst);
  // The name line only repaints; a left click cancels.
  RightClick(LineOf(w, 2, 0));
  EXPECT_EQ(w.SelectedBuyer, 1);
  LeftClick(LineOf(w, 2, 0));
  EXPECT_EQ(w.SelectedBuyer, 0);
  EXPECT_EQ(w.SelectedSeller, 0);
  EXPECT_TRUE(Driver().Seen.empty());
}

// Buying a block from WEST for CENTRAL: the dialog proposes the price, a start in the past
// becomes now, the event is scheduled, and within the ramp time the scheduled interchange and
// the areas follow.
// The scheduled flows read the schedule from the moment the case opens: the demo's day of firm
// sales (timed at midnight) is in its script until the first step plays it, and the fields show
// it already, as they do after that step.
TEST_F(AreaDisplay, ScheduledFlowsShowTheScheduleBeforeTheFirstStep) {
  TOMAreaWin& w = Open();
  std::vector<std::pair<TInterAreaFlowObject*, Single>> before;
  for (auto& obj : w.Objects)
    if (auto* f = dynamic_cast<TInterAreaFlowObject*>(&obj); f && f->FlowKind == 1)
      before.emplace_back(f, f->Flow());
  ASSERT_FALSE(before.empty());
  TInterAreaFlowObject* westToCentral = Field(w, 1, 1, 2);
  ASSERT_NE(westToCentral, nullptr);
  EXPECT_FLOAT_EQ(westToCentral->Flow() * 100, 220);  // CENTRAL buys 220 MW from WEST all day
  w.RepaintAll();
  EXPECT_FLOAT_EQ(westToCentral->Value, 220);
  Desk->D.RunSteps(1);
  for (const auto& [field, flow] : before)
    EXPECT_NEAR(field->Flow(), flow, 1e-6)
        << "areas " << field->Number << " and " << field->SecondArea;
}

TEST_F(AreaDisplay, BuyingABlockSchedulesAFirmTransaction) {
  Desk->D.RunSteps(1);
  NoteScripted();
  TOMAreaWin& w = Open();
  const Extended now = Desk->C().State.Time;
  TInterAreaFlowObject* sched = Field(w, 1, 1, 2);
  TInterAreaFlowObject* actual = Field(w, 0, 1, 2);
  ASSERT_NE(sched, nullptr);
  ASSERT_NE(actual, nullptr);
  const Single schedBefore = sched->Flow(), actualBefore = actual->Flow();
  RightClick(LineOf(w, 1, 1));  // WEST sells
  const Single buy = Box(w, 2).Prices.Buy, sell = Box(w, 1).Prices.Sell;
  std::map<std::string, std::string> shown;
  Driver().Expect([&](QWidget& d) {
    for (const char* box : {"Buyer", "Seller", "Amount", "Price", "StartTime", "EndTime"})
      shown[box] = Text(d, box);
    Type(d, "StartTime", "07:00");
    Press(d, "OK");
  });
  RightClick(LineOf(w, 2, 2));  // CENTRAL buys
  EXPECT_EQ(shown["Buyer"], "CENTRAL ");
  EXPECT_EQ(shown["Seller"], "WEST    ");
  EXPECT_EQ(shown["Amount"], " 50");
  EXPECT_EQ(shown["Price"], util::FormatReal(ProposedPrice(buy, sell, false) / 100.0L, 7, 2));
  EXPECT_EQ(shown["StartTime"], util::FormatTime(now, 0, true, false, false));
  EXPECT_EQ(shown["EndTime"], "12:00");
  EXPECT_EQ(w.SelectedBuyer, 0);
  EXPECT_EQ(w.SelectedSeller, 0);

  const auto trades = Trades();
  ASSERT_EQ(trades.size(), 1u);
  // A copy: the event is released once it has played.
  const engine::TTransEvent t = *trades[0];
  EXPECT_EQ(t.Field, engine::FldMWFirm);
  EXPECT_EQ(t.Time, now);  // 07:00 lies in the past
  EXPECT_EQ(t.Index, 2);
  EXPECT_EQ(t.Seller, 1);
  EXPECT_FLOAT_EQ(t.Value1, 0.5F);
  EXPECT_NEAR(t.Value2, ProposedPrice(buy, sell, false), 0.01);
  EXPECT_EQ(t.EndTime, 43200);

  // 600 s of ramp and some more: 50 MW more scheduled from WEST to CENTRAL, and the ties carry it.
  Desk->D.RunSteps(80, 10);
  w.RepaintAll();
  EXPECT_NEAR(sched->Flow() - schedBefore, 0.5F, 1e-4);
  EXPECT_NEAR(sched->Value, std::fabs(100 * sched->Flow()), 1e-3);
  EXPECT_GT(actual->Flow() - actualBefore, 0.3F);
  const model::PowerSystem& s = Desk->S();
  EXPECT_NEAR(dispatch::AreaACE(s, 2, Desk->C().Frequency(), Desk->C().ScheduledFrequency()), 0,
              0.06);
  // One copy of the commands: the iterators of two copies would walk different vectors.
  const std::vector<std::string> commands = Desk->Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(),
                      std::string("TRANSACTION 2 1 MWFIRM 12:00:00.0 50.0 ") +
                          util::FormatReal(t.Value2 / 100, 0, 2)),
            commands.end())
      << "the transaction is recorded as it plays";
}

TEST_F(AreaDisplay, CancelledOrStaleTradesScheduleNothing) {
  NoteScripted();
  TOMAreaWin& w = Open();
  struct Row {
    const char* name;
    std::function<void(QWidget&)> act;
    bool message;
  };
  const Row rows[] = {
      {"cancelled", [](QWidget& d) { Press(d, "Cancel"); }, false},
      {"seller left economic dispatch meanwhile",
       [this](QWidget& d) {
         Desk->S().Area(1).ControlStatus = 1;
         Press(d, "OK");
       },
       true},
      {"negative amount",
       [](QWidget& d) {
         Type(d, "Amount", "-50");
         Press(d, "OK");
       },
       true},
  };
  for (const Row& row : rows) {
    Desk->D.Sink.Boxes.clear();
    Desk->S().Area(1).ControlStatus = 2;
    w.RepaintAll();
    RightClick(LineOf(w, 2, 2));  // the buyer first this time
    EXPECT_TRUE(w.BuyerFirst) << row.name;
    Driver().Expect(row.act);
    RightClick(LineOf(w, 1, 1));
    EXPECT_TRUE(Trades().empty()) << row.name;
    EXPECT_EQ(Desk->D.Sink.Boxes.size(), row.message ? 1u : 0u) << row.name;
    EXPECT_EQ(w.SelectedBuyer + w.SelectedSeller, 0) << row.name;
  }
  EXPECT_TRUE(Driver().Done());
}

TEST_F(AreaDisplay, DoubleClicksOpenTheAreaInformationAndTheTransactionsList) {
  TOMAreaWin& w = Open();
  TDemoDesk::DoubleClick(Widget, LineOf(w, 3, 0));
  TInterAreaFlowObject* sched = Field(w, 1, 1, 2);
  TInterAreaFlowObject* actual = Field(w, 0, 1, 2);
  TDemoDesk::DoubleClick(Widget,
                     QPoint(w.WorldToScreenX(actual->Extent.X1) + 3,
                            w.WorldToScreenY((actual->Extent.Y1 + actual->Extent.Y2) / 2)));
  TDemoDesk::DoubleClick(Widget,
                     QPoint(w.WorldToScreenX(sched->Extent.X1) + 3,
                            w.WorldToScreenY((sched->Extent.Y1 + sched->Extent.Y2) / 2)));
  QCoreApplication::processEvents();
  EXPECT_NE(Desk->D.FindWindow("AREAINFO", "3"), nullptr);
  EXPECT_NE(Desk->D.FindWindow("TRANSACTIONS", "1.2"), nullptr);
  EXPECT_EQ(Desk->D.FindWindow("TRANSACTIONS", "1.3"), nullptr) << "only the scheduled flow opens it";
}

TEST_F(AreaDisplay, TiesAllOutAreDottedAndCarryNothing) {
  TOMAreaWin& w = Open();
  TInterAreaTieObject* westEast = nullptr;
  for (auto& obj : w.Objects)
    if (auto* t = dynamic_cast<TInterAreaTieObject*>(&obj); t && t->Number == 1 && t->SecondArea == 3)
      westEast = t;
  ASSERT_NE(westEast, nullptr);
  EXPECT_TRUE(westEast->AnyInService);
  TInterAreaFlowObject* flow = Field(w, 0, 1, 3);
  ASSERT_NE(flow, nullptr);
  model::PowerSystem& s = Desk->S();
  for (const model::TieRec& tie : s.Area(1).Ties)
    if (s.Bus(tie.Branch->FromBus).AreaIndex == 3 || s.Bus(tie.Branch->ToBus).AreaIndex == 3)
      tie.Branch->InService = false;
  w.RepaintAll();
  EXPECT_FALSE(westEast->AnyInService);
  EXPECT_EQ(flow->Flow(), 0);
  EXPECT_TRUE(Field(w, 0, 1, 2)->Flow() != 0);
}

TEST_F(AreaDisplay, BoxesAreDraggedInLayoutMode) {
  TOMAreaWin& w = Open();
  TAreaObject& east = Box(w, 3);
  const Single x = east.X, y = east.Y;
  const QPoint from = LineOf(w, 3, 0);
  auto drag = [&] {
    QTest::mousePress(Widget, Qt::LeftButton, {}, from);
    QTest::mouseMove(Widget, from + QPoint(-60, 40));
    QTest::mouseRelease(Widget, Qt::LeftButton, {}, from + QPoint(-60, 40));
    QCoreApplication::processEvents();
  };
  drag();
  EXPECT_EQ(east.X, x) << "a box stays put in run mode";
  w.LayoutMode = 1;
  for (auto& obj : w.Objects) obj.PokeMode = 1;
  drag();
  EXPECT_LT(east.X, x);
  EXPECT_LT(east.Y, y);
}

TEST_F(AreaDisplay, CaseWithoutLayoutHasNoAreaDisplay) {
  Desk->S().AreaDisplay.reset();
  OpenAreaDisplay(Desk->D);
  EXPECT_EQ(Desk->D.Child("AREA_0"), nullptr);
  ASSERT_FALSE(Desk->D.Sink.Boxes.empty());
  EXPECT_EQ(Desk->D.Sink.Boxes.back().Text, engine::AreaDisplayMissingText);
}

}  // namespace
}  // namespace ohmora::windows::test
