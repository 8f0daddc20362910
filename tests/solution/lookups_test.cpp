// Lookups by external number, and removing a branch's connections.

#include <gtest/gtest.h>

#include "solution_fixture.h"

namespace ohmora::test {
namespace {

// External numbers 10, 20 and 30 differ from the indices 1, 2 and 3, so a lookup that confuses the
// two fails. Buses 1 and 2 share two parallel circuits, told apart only by circuit number.
struct TLookupNet : TNet {
  TLookupNet() {
    Bus(10, 3);
    Bus(20, 2, 0, 0, 10);
    Bus(30, 0, 10, 0);
    First = &Line(1, 2, 0.01, 0.1, 0, 1);
    Second = &Line(1, 2, 0.01, 0.1, 0, 2);
    Line(2, 3, 0.01, 0.1, 0, 1);
    // Comes after the last branch so that the connection lists include all three.
    System.BuildConnections();
  }
  model::TTRLine* First = nullptr;
  model::TTRLine* Second = nullptr;
};

TEST(Lookups, FindByExternalNumbers) {
  TLookupNet net;
  // The result is a generator index, and 0 means none: here a wrong identifier or a bus without
  // generators.
  EXPECT_EQ(solution::FindGen(net.System, 20, '1'), 2);
  EXPECT_EQ(solution::FindGen(net.System, 20, '2'), 0);
  EXPECT_EQ(solution::FindGen(net.System, 30, '1'), 0);

  EXPECT_EQ(solution::FindLine(net.System, 10, 20, 2, true, net.Ctx), net.Second);
  EXPECT_TRUE(net.Sink.Boxes.empty());
  EXPECT_EQ(solution::FindLine(net.System, 10, 30, 1, false, net.Ctx), nullptr);
  EXPECT_TRUE(net.Sink.Boxes.empty());
  EXPECT_EQ(solution::FindLine(net.System, 10, 30, 1, true, net.Ctx), nullptr);
  ASSERT_EQ(net.Sink.Boxes.size(), 1u);
  EXPECT_EQ(net.Sink.Boxes[0].Text, "Line from bus 10 to bus 30 circuit 1 not found. ");
  EXPECT_EQ(net.Sink.Beeps, 1);
  // At this level the message box is suppressed even when reporting is asked for, so the count
  // stays at 1.
  net.Ctx.MessageLevel = -1;
  EXPECT_EQ(solution::FindLine(net.System, 10, 30, 1, true, net.Ctx), nullptr);
  EXPECT_EQ(net.Sink.Boxes.size(), 1u);

  model::TTRLine* previous = nullptr;
  // Either way round; the list runs newest first, so circuit 1 follows circuit 2.
  EXPECT_EQ(solution::FindLineInList(net.System, 20, 10, 1, &previous), net.First);
  EXPECT_EQ(previous, net.Second);
  // The branch added last heads the list, so it has no predecessor and previous is reset to null.
  EXPECT_EQ(solution::FindLineInList(net.System, 20, 30, 1, &previous), net.System.BranchHead);
  EXPECT_EQ(previous, nullptr);
  EXPECT_EQ(solution::FindLineInList(net.System, 10, 30, 1, &previous), nullptr);
}

TEST(Lookups, RemoveConnectionsTakesBothEndsOfOneCircuit) {
  TLookupNet net;
  // Takes bus indices, not external numbers, and accepts the ends in reverse order.
  EXPECT_EQ(solution::RemoveConnections(net.System, 2, 1, 1), net.First);
  for (int bus : {1, 2})
    for (const model::TConnection& c : net.B(bus).Connections) EXPECT_NE(c.Line, net.First);
  // Bus 1 goes from two connections to one and bus 2 from three to two; the parallel circuit
  // stays.
  EXPECT_EQ(net.B(1).Connections.size(), 1u);
  EXPECT_EQ(net.B(2).Connections.size(), 2u);
  EXPECT_EQ(solution::RemoveConnections(net.System, 2, 1, 1), nullptr);
}

}  // namespace
}  // namespace ohmora::test
