#include "model/power_system.h"

#include <gtest/gtest.h>

namespace ohmora::model {
namespace {

void AddBuses(PowerSystem& ps, std::initializer_list<int> numbers) {
  for (int n : numbers) {
    ps.Buses.push_back(std::make_unique<BusRec>());
    ps.Buses.back()->Number = n;
  }
}

TEST(FindBus, FindsEveryBusWhetherOrNotAscending) {
  struct Row {
    const char* name;
    std::initializer_list<int> numbers;
  };
  const Row rows[] = {
      {"ascending", {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144}},
      {"descending falls back to the scan", {90, 70, 50, 30, 10, 5, 4, 3}},
      {"shuffled", {7, 3, 9, 1, 12, 4, 100, 2}},
      {"single", {42}},
  };
  for (const Row& row : rows) {
    PowerSystem ps;
    AddBuses(ps, row.numbers);
    int index = 1;
    for (int n : row.numbers) {
      EXPECT_EQ(ps.FindBus(n), index) << row.name << ": bus " << n;
      ++index;
    }
    EXPECT_EQ(ps.FindBus(-77), 0) << row.name;
  }
}

TEST(FindBus, EmptyTableFindsNothing) {
  PowerSystem ps;
  EXPECT_EQ(ps.FindBus(1), 0);
}

TEST(FindBus, DuplicateNumbersInUnsortedTableGiveTheFirst) {
  PowerSystem ps;
  AddBuses(ps, {5, 9, 5, 1});
  EXPECT_EQ(ps.FindBus(5), 1);
}

TEST(PowerSystem, BranchListRunsInReverseFileOrder) {
  PowerSystem ps;
  for (int i = 1; i <= 3; ++i) ps.AddBranch().FromNumber = i;
  std::vector<int> seen;
  for (TTRLine* b = ps.BranchHead; b; b = b->Next) seen.push_back(b->FromNumber);
  EXPECT_EQ(seen, (std::vector<int>{3, 2, 1}));
}

TEST(PowerSystem, ChangesKeepEndTimeOrderAndFileOrderOnTies) {
  PowerSystem ps;
  auto add = [&](Extended end, int code) {
    ChangeRec c;
    c.EndTime = end;
    c.Code = static_cast<std::int16_t>(code);
    ps.InsertChange(c);
  };
  add(100, 1);
  add(50, 2);
  add(100, 3);
  add(10, 4);
  std::vector<int> codes;
  for (const ChangeRec& c : ps.Changes) codes.push_back(c.Code);
  EXPECT_EQ(codes, (std::vector<int>{4, 2, 1, 3}));
}

TEST(ChangeRec, ValueIsLinearBetweenItsTimes) {
  ChangeRec c;
  c.StartTime = 3600;
  c.EndTime = 7200;
  c.StartValue = 1.0;
  c.EndValue = 1.5;
  EXPECT_DOUBLE_EQ(static_cast<double>(c.ValueAt(0)), 1.0);
  EXPECT_DOUBLE_EQ(static_cast<double>(c.ValueAt(5400)), 1.25);
  EXPECT_DOUBLE_EQ(static_cast<double>(c.ValueAt(7300)), 1.5);
}

}  // namespace
}  // namespace ohmora::model

namespace ohmora::model {
namespace {

// Buses 10, 20, 30, 40; branches 10-20 (c1), 10-20 (c2), 30-10 (c1), 20-40 out of service.
void SmallNetwork(PowerSystem& ps) {
  for (int n : {10, 20, 30, 40}) {
    ps.Buses.push_back(std::make_unique<BusRec>());
    ps.Buses.back()->Number = n;
  }
  ps.Bus(1).Type = 3;
  auto branch = [&](int from, int to, int circuit, bool inService) {
    TTRLine& b = ps.AddBranch();
    b.FromBus = static_cast<std::int32_t>(from);
    b.ToBus = static_cast<std::int32_t>(to);
    b.FromNumber = ps.Bus(from).Number;
    b.ToNumber = ps.Bus(to).Number;
    b.Circuit = static_cast<std::uint8_t>(circuit);
    b.InService = inService;
  };
  branch(1, 2, 1, true);
  branch(1, 2, 2, true);
  branch(3, 1, 1, true);
  branch(2, 4, 1, false);
  ps.BuildConnections();
}

TEST(Connections, SortedByFarNumberWithNewestParallelFirst) {
  PowerSystem ps;
  SmallNetwork(ps);
  const auto& c = ps.Bus(1).Connections;
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].OtherBus, 2);
  EXPECT_EQ(c[1].OtherBus, 2);
  EXPECT_EQ(c[2].OtherBus, 3);
  // The list head is the last branch read, so circuit 1 (read first) is connected last and
  // lands in front of circuit 2.
  EXPECT_EQ(c[0].Line->Circuit, 1);
  EXPECT_EQ(ps.Bus(4).Connections.size(), 1u);
}

TEST(Connections, FindLineEitherDirectionAndCircuit) {
  PowerSystem ps;
  SmallNetwork(ps);
  ASSERT_NE(ps.FindLine(10, 20, 2), nullptr);
  EXPECT_EQ(ps.FindLine(10, 20, 2)->Circuit, 2);
  EXPECT_NE(ps.FindLine(20, 10, 1), nullptr);
  EXPECT_EQ(ps.FindLine(10, 20, 3), nullptr);
  EXPECT_EQ(ps.FindLine(10, 20, 300), nullptr);
  EXPECT_EQ(ps.FindLine(10, 99, 1), nullptr);
}

TEST(Connections, ReachabilityIgnoresOpenBranches) {
  PowerSystem ps;
  SmallNetwork(ps);
  const auto reached = ps.ReachableFromSlack();
  EXPECT_TRUE(reached[1] && reached[2] && reached[3]);
  EXPECT_FALSE(reached[4]);
}

}  // namespace
}  // namespace ohmora::model
