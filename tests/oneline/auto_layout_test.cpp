// The automatic drawing of a case: which symbols appear, that every line starts on its own bus
// bar (or its flow dots could never run), and which buses a partial drawing takes.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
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

// The voltage field under the left end of a bar is drawn over its own background: a load or
// capacitor under it would lose its switch box. A drawing a little too dense for the window font
// gets a smaller font instead of no numbers.
TEST(AutoLayout, VoltageFieldsLeaveTheSwitchBoxesFreeAndDenseDrawingsKeepTheirText) {
  auto ps = FourBuses();
  const std::vector<int> buses{1, 2, 3, 4};
  const std::vector<TLayoutPoint> where{{0, 0}, {100, 0}, {200, 50}, {100, 100}};
  struct Case {
    const char* Name;
    int Width, Height;
    int MinFont, MaxFont;
  };
  const Case cases[] = {
      {"roomy window", 1600, 1000, 13, 13},
      {"small window", 200, 130, 9, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TAutoLayoutOptions options;
    options.TargetWidth = c.Width;
    options.TargetHeight = c.Height;
    const TLayout layout = AutoLayout(*ps, buses, where, options);
    const int font = layout.Display.FontHeight;
    EXPECT_GE(font, c.MinFont);
    EXPECT_LE(font, c.MaxFont);
    // Nine characters ("132.72 KV") of a monospaced face 0.6 of the font height wide.
    const Single textWidth = 9 * 0.6F * static_cast<Single>(font) / (c.Width / 100.0F);
    std::map<std::int32_t, Single> voltageEnd;
    for (const TLayoutItem& it : layout.Items)
      if (it.Kind == TLayoutKind::BusField && it.ValueKind == FieldVoltage)
        voltageEnd[it.Bus] = it.Points[0].X + textWidth;
    EXPECT_EQ(voltageEnd.size(), 4u);
    int hanging = 0;
    for (const TLayoutItem& it : layout.Items) {
      if (it.Kind != TLayoutKind::Load && it.Kind != TLayoutKind::Cap) continue;
      ++hanging;
      const Single size = it.Kind == TLayoutKind::Load ? layout.Defaults.LoadSize
                                                       : layout.Defaults.CapSize;
      // The widest part: a capacitor's plates, 0.15 of its size to each side.
      EXPECT_GT(it.Points[0].X - 0.15F * size, voltageEnd.at(it.Bus)) << it.Bus;
      const TLayoutItem* bar = BusItem(layout, it.Bus);
      ASSERT_NE(bar, nullptr);
      EXPECT_LE(it.Points[0].X, bar->Points[0].X + layout.Defaults.BusSize);
    }
    EXPECT_EQ(hanging, 2);
  }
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

namespace ohmora::oneline {
namespace {

// A 120-bus chain laid out the way a graph layout crowds a meshed core: most buses bunched in
// the middle, a few far out. At 1600x1000 every bus still gets its name and its voltage, in a
// font of at least 8 pixels, and the bunch is spread so that the names do not sit on top of each
// other.
TEST(AutoLayout, ACrowdedDrawingOfAHundredAndTwentyBusesNamesEveryBusAndItsVoltage) {
  auto ps = std::make_unique<PowerSystem>();
  const int n = 120;
  std::vector<int> buses;
  std::vector<TLayoutPoint> where;
  for (int k = 1; k <= n; ++k) {
    auto bus = std::make_unique<BusRec>();
    bus->Number = k;
    bus->Name = "N" + std::to_string(k);
    bus->AreaNumber = 1;
    ps->Buses.push_back(std::move(bus));
    buses.push_back(k);
    // A 12 x 10 grid squeezed into its middle tenth, with the four corners left far out.
    const Single x = static_cast<Single>((k - 1) % 12), y = static_cast<Single>((k - 1) / 12);
    const bool corner = k == 1 || k == 12 || k == 109 || k == 120;
    where.push_back(corner ? TLayoutPoint{x * 100, y * 100}
                           : TLayoutPoint{500 + x * 8, 450 + y * 8});
  }
  for (int k = 1; k < n; ++k) {
    model::TTRLine& b = ps->AddBranch();
    b.FromBus = static_cast<std::int16_t>(k);
    b.ToBus = static_cast<std::int16_t>(k + 1);
    b.FromNumber = k;
    b.ToNumber = k + 1;
  }
  ps->BuildConnections();
  TAutoLayoutOptions options;
  const TLayout layout = AutoLayout(*ps, buses, where, options);
  EXPECT_GE(layout.Display.FontHeight, 8);
  std::set<std::int32_t> voltages;
  std::set<std::string> names;
  std::vector<TLayoutPoint> bars;
  for (const TLayoutItem& it : layout.Items) {
    if (it.Kind == TLayoutKind::BusField && it.ValueKind == FieldVoltage) voltages.insert(it.Bus);
    if (it.Kind == TLayoutKind::Text) names.insert(it.Text);
    if (it.Kind == TLayoutKind::Bus) bars.push_back(it.Points[0]);
  }
  EXPECT_EQ(voltages.size(), static_cast<std::size_t>(n));
  for (int k = 1; k <= n; ++k) {
    const std::string name = "N" + std::to_string(k);
    EXPECT_TRUE(names.count(name) > 0 || names.count(name + " (" + std::to_string(k) + ")") > 0)
        << name;
  }
  // Spread: no two bars closer than two text lines (in pixels of the 1600 x 1000 window).
  int crowded = 0;
  for (std::size_t a = 0; a < bars.size(); ++a)
    for (std::size_t b = a + 1; b < bars.size(); ++b)
      if (std::hypot((bars[a].X - bars[b].X) * 16, (bars[a].Y - bars[b].Y) * 10) <
          2.0 * layout.Display.FontHeight)
        ++crowded;
  EXPECT_EQ(crowded, 0);
}

}  // namespace
}  // namespace ohmora::oneline
