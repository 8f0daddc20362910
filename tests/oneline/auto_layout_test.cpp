// The automatic drawing of a case: which symbols appear, that every line starts on its own bus
// bar (or its flow dots could never run), and which buses a partial drawing takes.

#include <gtest/gtest.h>

#include <set>

#include "oneline/auto_layout.h"

namespace ohmora::oneline {
namespace {

using model::BusRec;
using model::GenRec;
using model::PowerSystem;

// Four buses: 1 with a generator, 2 with a load, 3 with a capacitor, 4 bare (area 2). Lines
// 1-2 (two circuits) and 2-4, a transformer 2-3.
std::unique_ptr<PowerSystem> FourBuses() {
  auto ps = std::make_unique<PowerSystem>();
  for (int n : {1, 2, 3, 4}) {
    auto bus = std::make_unique<BusRec>();
    bus->Number = n * 10;
    bus->Name = "BUS" + std::to_string(n) + "    ";
    bus->AreaNumber = n == 4 ? 2 : 1;
    ps->Buses.push_back(std::move(bus));
  }
  ps->Gens.push_back(std::make_unique<GenRec>());
  ps->Gen(1).BusIndex = 1;
  ps->Gen(1).BusNumber = 10;
  ps->AttachGen(1, 1);
  ps->Bus(2).SchedLoadP = 0.5F;
  ps->Bus(3).CapacitorB = 0.2F;
  auto branch = [&](int from, int to, int circuit, Single tap) {
    model::TTRLine& b = ps->AddBranch();
    b.FromBus = static_cast<std::int16_t>(from);
    b.ToBus = static_cast<std::int16_t>(to);
    b.FromNumber = from * 10;
    b.ToNumber = to * 10;
    b.Circuit = static_cast<std::uint8_t>(circuit);
    b.TapRatio = tap;
    b.Rating1 = 1;
  };
  branch(1, 2, 1, 1);
  branch(1, 2, 2, 1);
  branch(2, 3, 1, 0.97F);
  branch(2, 4, 1, 1);
  ps->BuildConnections();
  return ps;
}

const TLayoutItem* BusItem(const TLayout& layout, std::int32_t number) {
  for (const TLayoutItem& it : layout.Items)
    if (it.Kind == TLayoutKind::Bus && it.Bus == number) return &it;
  return nullptr;
}

bool OnBar(const TLayout& layout, std::int32_t number, const TLayoutPoint& p) {
  const TLayoutItem* bus = BusItem(layout, number);
  if (!bus) return false;
  const Single size = bus->Size > 0 ? bus->Size : layout.Defaults.BusSize;
  const TLayoutPoint s = bus->Points[0];
  return p.Y == s.Y && p.X >= s.X && p.X <= s.X + size;
}

TEST(AutoLayout, EveryBranchPieceStartsOnItsOwnBus) {
  auto ps = FourBuses();
  const std::vector<int> buses{1, 2, 3, 4};
  const std::vector<TLayoutPoint> where{{0, 0}, {100, 0}, {200, 50}, {100, 100}};
  const TLayout layout = AutoLayout(*ps, buses, where, {});

  int gens = 0, loads = 0, caps = 0, transformers = 0, lines = 0;
  std::set<std::pair<Single, Single>> starts;
  for (const TLayoutItem& it : layout.Items) {
    for (const TLayoutPoint& p : it.Points) {
      EXPECT_GE(p.X, 0);
      EXPECT_LE(p.X, 100);
      EXPECT_GE(p.Y, 0);
      EXPECT_LE(p.Y, 100);
    }
    switch (it.Kind) {
      case TLayoutKind::Gen: ++gens; EXPECT_EQ(it.Bus, 10); break;
      case TLayoutKind::Load: ++loads; EXPECT_EQ(it.Bus, 20); break;
      case TLayoutKind::Cap: ++caps; EXPECT_EQ(it.Bus, 30); break;
      case TLayoutKind::Transformer: ++transformers; break;
      case TLayoutKind::Line: {
        ++lines;
        // A line starts on one of its own buses; a transformer half ends at the coils.
        const bool fromStart = OnBar(layout, it.FromBus, it.Points.front());
        const bool toStart = OnBar(layout, it.ToBus, it.Points.front());
        EXPECT_TRUE(fromStart || toStart) << it.FromBus << "-" << it.ToBus;
        EXPECT_FALSE(it.BreakersAt.empty());
        starts.insert({it.Points.front().X, it.Points.front().Y});
        break;
      }
      default: break;
    }
  }
  EXPECT_EQ(gens, 1);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(caps, 1);
  EXPECT_EQ(transformers, 1);
  EXPECT_EQ(lines, 5);  // 1-2 twice, 2-4, and the transformer's two halves
  // Parallel circuits do not leave their bus at the same point.
  EXPECT_EQ(starts.size(), 5u);

  // The layout is a valid text layout.
  const TLayout again = ParseLayout(WriteLayout(layout), "auto.layout");
  EXPECT_EQ(again.Items.size(), layout.Items.size());
}

TEST(AutoLayout, SelectsAnAreaOrAConnectedPart) {
  auto ps = FourBuses();
  EXPECT_EQ(SelectBuses(*ps, 0, 0, 0), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(SelectBuses(*ps, 2, 0, 0), (std::vector<int>{4}));
  // Breadth first from bus 40: its neighbour 20, then 20's neighbours.
  EXPECT_EQ(SelectBuses(*ps, 0, 2, 40), (std::vector<int>{2, 4}));
  EXPECT_EQ(SelectBuses(*ps, 0, 3, 40).size(), 3u);
  // Without a start bus the best connected one (bus 20) is taken first.
  EXPECT_EQ(SelectBuses(*ps, 0, 1, 0), (std::vector<int>{2}));
}

}  // namespace
}  // namespace ohmora::oneline
