#include "windows/power_trans.h"

#include <gtest/gtest.h>

#include <QPointer>

#include "window_test_helpers.h"
#include "windows/list_windows.h"

namespace ohmora::windows::test {
namespace {

constexpr Extended Hour = 3600;

// The demo at 08:30 with two sales between areas 1 and 2 (and one between 2 and 3, which the
// list of 1 and 2 must not show): the newest first in the list.
struct TTradeFixture {
  std::unique_ptr<TFakeDesktop> D = DemoDesktop();
  engine::TMWTransaction* Old = nullptr;  // 1 sells 100 MW to 2 at 25 $/MWh, 08:00 - 12:00
  engine::TMWTransaction* New = nullptr;  // 2 sells 50 MW to 1, from 09:00
  TTradeFixture() {
    engine::TSimContext& c = D->Context();
    c.State.Time = 8.5 * Hour;
    Old = &c.Transactions.Add(2, 1, 8 * Hour, 12 * Hour, 1.0f, 2500);
    c.Transactions.Add(3, 2, 8 * Hour, 10 * Hour, 0.3f, 1800);
    New = &c.Transactions.Add(1, 2, 9 * Hour, 11 * Hour, 0.5f, 3000);
  }
};

void DoubleClickLine(TPowerTrans& list, int row) {
  QListWidgetItem* item = list.List->item(row);
  ASSERT_NE(item, nullptr);
  const QPoint at = list.List->visualItemRect(item).center();
  QTest::mouseClick(list.List->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(list.List->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

TEST(TransactionsList, ListsThePairNewestFirstAndFitsTheWidth) {
  TTradeFixture f;
  QPointer<TPowerTrans> list = OpenTransactionsList(*f.D, 1, 2);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->windowTitle(), "Inter-Area Power Transactions");
  EXPECT_TRUE(list->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(list->PrintItem->isVisible());
  const std::vector<std::string> lines = list->Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" will sell "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("  50 MW at  30.00 $/MWH"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(" is selling "), std::string::npos) << lines[1];
  EXPECT_FALSE(list->List->font().bold());
  EXPECT_EQ(list->width(), std::max(list->MaxLineWidth(20) + 15 + list->ListChrome(),
                                    list->Menu->sizeHint().width()));
  // Found again by its pair, in either order of asking.
  EXPECT_EQ(OpenTransactionsList(*f.D, 1, 2), list.data());
  EXPECT_NE(f.D->Child(engine::WindowName("TRANSACTIONS", "1.2")), nullptr);
  EXPECT_EQ(OpenTransactionsList(*f.D, 1, 99), nullptr);
  list->close();
}

// A double click on a line opens the dialog for that line's transaction; OK edits its end time,
// Cancel nothing; the list is refilled afterwards.
TEST(TransactionsList, DialogEndsOrMovesTheEndOfTheChosenTransaction) {
  struct TCase {
    const char* Name;
    int Row;              // the line double-clicked: 0 the newer, 1 the older transaction
    const char* EndTime;  // typed into "End Time"; nullptr leaves it
    bool EndNow;          // "Immediately End Transaction"
    bool Ok;
    Extended ExpectedEnd;  // of the transaction on that row
  };
  const TCase cases[] = {
      {"a later end time is taken", 1, "13:15", false, true, 13.25 * Hour},
      {"an end in the past becomes now", 1, "07:00", false, true, 8.5 * Hour},
      {"ticked ends it now whatever the text", 1, "13:15", true, true, 8.5 * Hour},
      {"untouched, OK keeps the end", 1, nullptr, false, true, 12 * Hour},
      {"Cancel changes nothing", 1, "07:00", true, false, 12 * Hour},
      {"the newer transaction is the first line", 0, "10:00", false, true, 10 * Hour},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.Name);
    TTradeFixture f;
    QPointer<TPowerTrans> list = OpenTransactionsList(*f.D, 1, 2);
    ASSERT_TRUE(list);
    engine::TMWTransaction* t = tc.Row == 0 ? f.New : f.Old;
    TTransactionFields shown;
    auto seen = WhenModal<TPowerTransOptions>([&](TPowerTransOptions& dialog) {
      shown = dialog.Fields();
      EXPECT_TRUE(dialog.Buyer->isReadOnly());
      EXPECT_TRUE(dialog.Seller->isReadOnly());
      if (tc.EndTime) dialog.EndTime->setText(tc.EndTime);
      dialog.EndTransaction->setChecked(tc.EndNow);
      dialog.Amount->setText("999");  // no effect
      // A sale made meanwhile shows once the dialog has closed.
      f.D->Context().Transactions.Add(1, 2, 10 * Hour, 11 * Hour, 0.2f, 2000);
      QTest::mouseClick(tc.Ok ? dialog.OkButton : dialog.CancelButton, Qt::LeftButton);
    });
    DoubleClickLine(*list, tc.Row);
    platform::test::ProcessEventsUntil([&] { return *seen; });
    ASSERT_TRUE(*seen);
    EXPECT_EQ(f.D->ModalDepth, 0);
    EXPECT_EQ(t->EndTime, tc.ExpectedEnd);
    EXPECT_FLOAT_EQ(t->Amount, tc.Row == 0 ? 0.5f : 1.0f);
    if (tc.Row == 1) {
      EXPECT_EQ(shown.Buyer, "CENTRAL");
      EXPECT_EQ(shown.Seller, "WEST");
      EXPECT_EQ(shown.Amount, "100");
      EXPECT_EQ(shown.Price, "  25.00");
      EXPECT_EQ(shown.StartTime, "08:00");
      EXPECT_EQ(shown.EndTime, "12:00");
    }
    EXPECT_EQ(list->List->count(), 3) << "refilled after the dialog, OK or Cancel";
    list->close();
  }
}

TEST(TransactionsList, NoTransactionsLineOpensNothing) {
  TTradeFixture f;
  QPointer<TPowerTrans> list = OpenTransactionsList(*f.D, 1, 3);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->List->count(), 1);
  EXPECT_EQ(list->Lines()[0].rfind("No power transactions between area ", 0), 0u);
  // Should a dialog come up after all, it is closed again rather than left waiting.
  bool opened = false;
  QTimer::singleShot(200, [&opened] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      opened = true;
      dialog->reject();
    }
  });
  DoubleClickLine(*list, 0);
  platform::test::ProcessEventsUntil([] { return false; }, 400);
  EXPECT_FALSE(opened);
  EXPECT_EQ(f.D->ModalScopes, 0);
  list->close();
}

}  // namespace
}  // namespace ohmora::windows::test
