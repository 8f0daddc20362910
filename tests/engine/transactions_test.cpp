/*
 * Builds lists of power sales between numbered areas and checks how they are ordered, printed,
 * looked up, cancelled and cut short. A sale goes in at the head of a linked list, and that
 * newest-first order decides which line is printed first, which entry an index finds and which of
 * two equal sales a cancel hits. Sales hold area numbers, and the names come from the fixture's
 * system when lines are printed. Times are in seconds, an amount of 1.0 prints as 100 MW, and
 * prices are in hundredths of a dollar per MWh.
 */
#include "engine/transactions.h"

#include <gtest/gtest.h>

namespace ohmora::engine {
namespace {

// Two areas with blank-padded names, as the case reader stores them.
struct TwoAreas : ::testing::Test {
  model::PowerSystem system;
  TTransactionList list;
  void SetUp() override {
    // Names are padded to eight characters. The sale lines print them trimmed, while the line for
    // an empty pair keeps the padding, so both forms are tested from the same data.
    system.Areas.push_back({});
    system.Areas.back().Number = 1;
    system.Areas.back().Name = "NORTH   ";
    system.Areas.push_back({});
    system.Areas.back().Number = 2;
    system.Areas.back().Name = "SOUTH   ";
    // The third area exists for sales that a listing of areas 1 and 2 has to leave out.
    system.Areas.push_back({});
    system.Areas.back().Number = 3;
    system.Areas.back().Name = "EAST    ";
  }
};

TEST_F(TwoAreas, NewTransactionsGoToTheHeadWithNothingInEffect) {
  // The arguments are buyer, seller, start, end, amount and price; swapping the first two reverses
  // the sale.
  AddFirmTransaction(list, 1, 2, 100, 200, 0.5F, 2000);
  TMWTransaction& second = AddFirmTransaction(list, 2, 1, 300, 400, 0.25F, 1500);
  ASSERT_EQ(list.Head(), &second);
  EXPECT_EQ(second.Current, 0);
  ASSERT_NE(second.Next, nullptr);
  // Buyer 1 identifies the sale added first, now pushed back to second place and last in the list.
  EXPECT_EQ(second.Next->Buyer, 1);
  EXPECT_EQ(second.Next->Next, nullptr);
}

TEST_F(TwoAreas, ListLinesByTimeOfViewing) {
  // 1.0 pu at a stored price of 2500 ($25.00/MWh), 08:00 to 09:00, sold by area 2 to area 1.
  AddFirmTransaction(list, 1, 2, 8 * 3600, 9 * 3600, 1.0F, 2500);
  struct Row {
    const char* name;
    Extended now;
    const char* line;
  };
  // Both ends of the period count as running: 28800 and 32400 give "is selling", and 32401 is the
  // first whole second that gives "had sold".
  const Row rows[] = {
      {"before its start", 7 * 3600, "Area SOUTH will sell NORTH  100 MW at  25.00 $/MWH"},
      {"at its start", 8 * 3600, "Area SOUTH is selling NORTH  100 MW at  25.00 $/MWH"},
      {"at its end", 9 * 3600, "Area SOUTH is selling NORTH  100 MW at  25.00 $/MWH"},
      {"after its end", 9 * 3600 + 1, "Area SOUTH had sold NORTH  100 MW at  25.00 $/MWH"},
  };
  for (const Row& r : rows) {
    const auto lines = TransactionLines(list, system, 1, 2, r.now);
    ASSERT_EQ(lines.size(), 1U) << r.name;
    EXPECT_EQ(lines[0], r.line) << r.name;
    // The pair is shown whichever way round it is asked for.
    EXPECT_EQ(TransactionLines(list, system, 2, 1, r.now), lines) << r.name;
  }
}

TEST_F(TwoAreas, OnlyThePairIsListedNewestFirst) {
  AddFirmTransaction(list, 1, 2, 0, 100, 0.5F, 2000);
  AddFirmTransaction(list, 3, 1, 0, 100, 0.7F, 2000);  // another pair
  // The negative amount does not swap the roles: area 2 is still the buyer and area 1 the seller,
  // and -0.25 prints as 25 MW.
  AddFirmTransaction(list, 2, 1, 0, 100, -0.25F, 1234);
  const auto lines = TransactionLines(list, system, 1, 2, 50);
  ASSERT_EQ(lines.size(), 2U);
  // The amount is shown as a magnitude.
  EXPECT_EQ(lines[0], "Area NORTH is selling SOUTH   25 MW at  12.34 $/MWH");
  EXPECT_EQ(lines[1], "Area SOUTH is selling NORTH   50 MW at  20.00 $/MWH");
  // The index starts at 0 and counts only sales of this pair in either direction. The head is 0,
  // the sale between 3 and 1 is passed over, and the oldest sale is 1; an index past the last
  // match gives null.
  EXPECT_EQ(NthTransactionBetween(list, 1, 2, 1), list.Head()->Next->Next);
  EXPECT_EQ(NthTransactionBetween(list, 1, 2, 2), nullptr);
}

TEST_F(TwoAreas, NoTransactionsGivesOneLineWithNamesAsStored) {
  AddFirmTransaction(list, 3, 1, 0, 100, 0.7F, 2000);
  const auto lines = TransactionLines(list, system, 1, 2, 50);
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0], "No power transactions between area NORTH    and area SOUTH   ");
  EXPECT_EQ(NthTransactionBetween(list, 1, 2, 0), nullptr);
}

TEST_F(TwoAreas, CancelMatchesOnRoundedValues) {
  TMWTransaction& older = AddFirmTransaction(list, 1, 2, 3600, 7200, 0.5F, 2000);
  TMWTransaction& newer = AddFirmTransaction(list, 1, 2, 3600, 7200, 0.5F, 2000);
  struct Row {
    const char* name;
    std::int16_t buyer, seller;
    Extended end;
    Single amount, price;
    bool matches;
  };
  // The rows share one list, and a match changes the end time of the sale it hits, so the matching
  // row comes last. In that row 7200.3 s, 50.2 MW and a price of 2000.2 still find the sale stored
  // as 7200 s, 50 MW and 2000.
  const Row rows[] = {
      {"amount off by 10 MW", 1, 2, 7200, 0.6F, 2000, false},
      {"price off by $1/MWh", 1, 2, 7200, 0.5F, 2100, false},
      {"end time off by 2 s", 1, 2, 7202, 0.5F, 2000, false},
      {"buyer and seller swapped", 2, 1, 7200, 0.5F, 2000, false},
      {"within rounding", 1, 2, 7200.3L, 0.502F, 2000.2F, true},
  };
  for (const Row& r : rows) {
    TMWTransaction* hit =
        CancelTransaction(list, 5000, r.buyer, r.seller, r.end, r.amount, r.price);
    EXPECT_EQ(hit != nullptr, r.matches) << r.name;
  }
  // The first in list order (the newest) ramps out from now; the other is untouched.
  EXPECT_EQ(newer.EndTime, 5000);
  EXPECT_EQ(older.EndTime, 7200);
}

TEST(TransactionEdit, EndTimeFromTheDialog) {
  struct Row {
    const char* name;
    bool parsed;
    Extended parsedEnd;
    bool immediately;
    Extended expectedEnd;
  };
  // An end time earlier than now (5000) is raised to now, so 1000 becomes 5000. The immediate flag
  // wins over a valid later time: 10000 is ignored and the sale ends at 5000.
  const Row rows[] = {
      {"later end", true, 10000, false, 10000},
      {"end in the past ends now", true, 1000, false, 5000},
      {"unparsed text keeps the end", false, 0, false, 7200},
      {"immediately ends now", true, 10000, true, 5000},
  };
  for (const Row& r : rows) {
    TTransactionList list;
    TMWTransaction& tr = list.Add(1, 2, 3600, 7200, 1, 2000);
    // A null pointer stands for text that could not be parsed, which leaves the stored 7200 alone.
    EditTransactionEnd(tr, r.parsed ? &r.parsedEnd : nullptr, r.immediately, 5000);
    EXPECT_EQ(tr.EndTime, r.expectedEnd) << r.name;
  }
}

}  // namespace
}  // namespace ohmora::engine
