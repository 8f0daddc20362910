// The readable layout format: what a statement means, how errors are reported, and that the
// writer's output reads back to the same drawing.

#include <gtest/gtest.h>

#include <cmath>

#include "oneline/layout.h"
#include "util/errors.h"

namespace ohmora::oneline {
namespace {

// Feeds layout text to ParseLayout and checks the items, the errors and the text WriteLayout gives
// back; the last test calls PointAlongPath directly. The first two tests share this sample. Items
// follow statement order, with the display and defaults lines making none, so the line is item 0,
// bus 1 is item 1 and the pie is item 10. Inserting a statement shifts the indices used after it.
const char* const TwoBuses = R"(
# two buses and a line
display font=15 bold=no background=255,255,255 grid=50,40
defaults bus=14 pie=8
line 1 2 1 @1:12 40,90 @2:2 breakers=0.1,0.9 pie=0.5 width=3
bus 1 10,80
bus 2 60,70 vertical size=8
gen 1 @1:3 up
load 2 @2+0.5,0 right size=4
field bus 2 loadmw @2:11+1,-2 width=7 decimals=1 step=0.1 unit="MW load"
field line 1 2 1 mvar 30,85
field transformer 1 2 1 position 30,75
text 10,95 "Two \"buses\""
link 80,95 "OTHER" "More" box=yes color=0,0,255
pie 1 2 1 30,70 style=mvar
)";

TEST(Layout, StatementsAndBusRelativePositions) {
  const TLayout layout = ParseLayout(TwoBuses, "two.layout");
  EXPECT_EQ(layout.Display.FontHeight, 15);
  EXPECT_FALSE(layout.Display.Bold);
  EXPECT_EQ(layout.Display.BackBlue, 255);
  EXPECT_EQ(layout.Display.GridX, 50);
  EXPECT_EQ(layout.Display.GridY, 40);
  EXPECT_FLOAT_EQ(layout.Defaults.BusSize, 14);
  // The indexed accesses below rely on all 11 items being there.
  ASSERT_EQ(layout.Items.size(), 11u);

  // The line comes before the buses it refers to.
  const TLayoutItem& line = layout.Items[0];
  EXPECT_EQ(line.Kind, TLayoutKind::Line);
  ASSERT_EQ(line.Points.size(), 3u);
  EXPECT_FLOAT_EQ(line.Points[0].X, 22);  // 12 along a horizontal bar from x = 10
  EXPECT_FLOAT_EQ(line.Points[0].Y, 80);
  EXPECT_FLOAT_EQ(line.Points[2].X, 60);  // 2 down a vertical bar from y = 70
  EXPECT_FLOAT_EQ(line.Points[2].Y, 68);
  EXPECT_EQ(line.LineWidth, 3);
  EXPECT_EQ(line.BreakersAt, (std::vector<Single>{0.1F, 0.9F}));
  EXPECT_FLOAT_EQ(line.PieAt, 0.5F);

  EXPECT_EQ(layout.Items[2].Orientation, BusVertical);
  const TLayoutItem& gen = layout.Items[3];
  EXPECT_EQ(gen.Orientation, DirUp);
  // Bus 1 starts at x = 10, and @1:3 goes 3 along its bar.
  EXPECT_FLOAT_EQ(gen.Points[0].X, 13);
  // The middle of a vertical bar of size 8 is 6 below its top (it is 1.5 x 8 long).
  const TLayoutItem& load = layout.Items[4];
  // Without a colon, @2 means the middle of the bar; the offset 0.5,0 is then added to x = 60.
  EXPECT_FLOAT_EQ(load.Points[0].X, 60.5F);
  EXPECT_FLOAT_EQ(load.Points[0].Y, 64);
  EXPECT_FLOAT_EQ(load.Size, 4);

  const TLayoutItem& field = layout.Items[5];
  EXPECT_EQ(field.ValueKind, FieldLoadMW);
  // @2:11+1,-2 goes 11 down the vertical bar from y = 70 to 59, then the offset gives x = 60 + 1
  // and y = 59 - 2 = 57.
  EXPECT_FLOAT_EQ(field.Points[0].X, 61);
  EXPECT_FLOAT_EQ(field.Points[0].Y, 57);
  EXPECT_EQ(field.FieldWidth, 7);
  EXPECT_EQ(field.Decimals, 1);
  EXPECT_FLOAT_EQ(field.Step, 0.1F);
  EXPECT_TRUE(field.HasUnit);
  EXPECT_EQ(field.Unit, "MW load");
  // The meaning of ValueKind depends on the item's kind: mvar is 1 for this line field but 2 for
  // the pie at the end, and 2 in the transformer field is its position.
  EXPECT_EQ(layout.Items[6].ValueKind, 1);
  EXPECT_EQ(layout.Items[7].ValueKind, 2);
  // The sample is a raw string, so the parser itself receives the backslashes and must remove
  // them.
  EXPECT_EQ(layout.Items[8].Text, "Two \"buses\"");
  const TLayoutItem& link = layout.Items[9];
  EXPECT_EQ(link.FileName, "OTHER");
  EXPECT_EQ(link.Text, "More");
  EXPECT_TRUE(link.Box);
  // Written as red,green,blue but stored with blue in the high byte, so 0,0,255 becomes 0xFF0000.
  EXPECT_EQ(link.Color, 0xFF0000u);
  EXPECT_EQ(layout.Items[10].ValueKind, 2);
}

TEST(Layout, WrittenLayoutReadsBackToTheSameItems) {
  const TLayout first = ParseLayout(TwoBuses, "two.layout");
  const std::string text = WriteLayout(first);
  const TLayout second = ParseLayout(text, "written.layout");
  ASSERT_EQ(second.Items.size(), first.Items.size()) << text;
  // Writing again must give identical text, which also covers written properties that the loop
  // below does not compare, such as line width.
  EXPECT_EQ(WriteLayout(second), text);
  for (std::size_t k = 0; k < first.Items.size(); ++k) {
    const TLayoutItem& a = first.Items[k];
    const TLayoutItem& b = second.Items[k];
    EXPECT_EQ(a.Kind, b.Kind) << k;
    // The point loop indexes both vectors by the first one's size, so unequal sizes must stop the
    // test.
    ASSERT_EQ(a.Points.size(), b.Points.size()) << k;
    for (std::size_t p = 0; p < a.Points.size(); ++p) {
      EXPECT_EQ(a.Points[p].X, b.Points[p].X) << k;  // exact: shortest round-trip text
      EXPECT_EQ(a.Points[p].Y, b.Points[p].Y) << k;
    }
    EXPECT_EQ(a.Orientation, b.Orientation) << k;
    EXPECT_EQ(a.Size, b.Size) << k;
    EXPECT_EQ(a.ValueKind, b.ValueKind) << k;
    EXPECT_EQ(a.Unit, b.Unit) << k;
    EXPECT_EQ(a.Text, b.Text) << k;
  }
}

TEST(Layout, ErrorsNameTheLineAndTheOffendingText) {
  struct Case {
    const char* Name;
    const char* Text;
    long Line;
    const char* Offending;
  };
  const Case cases[] = {
      {"unknown statement", "bus 1 0,0\nbusbar 2 0,0\n", 2, "busbar"},
      {"bus not placed", "line 1 2 1 @1 @2\n", 1, "@1"},
      {"bus placed twice", "bus 1 0,0\nbus 1 5,5\n", 2, "1"},
      {"bus placed again after others", "bus 1 0,0\nbus 2 5,5\nbus 3 9,9\nbus 2 1,1\n", 4, "2"},
      {"bus placed relative", "bus 1 0,0\nbus 2 @1\n", 2, "@1"},
      {"bad number", "bus 1 1O,5\n", 1, "1O"},
      {"one point line", "bus 1 0,0\nline 1 2 1 @1\n", 2, "line"},
      {"bad direction", "bus 1 0,0\ngen 1 @1 north\n", 2, "north"},
      {"unknown option", "bus 1 0,0 colour=1\n", 1, "1"},
      {"fraction beyond the line", "bus 1 0,0\nline 1 1 1 0,0 1,1 pie=1.5\n", 2, "1.5"},
      {"unterminated text", "text 1,1 \"open\n", 1, "text 1,1 \"open"},
      {"text too long", nullptr, 1, ""},
      {"missing circuit", "breaker 1 2\n", 1, "breaker"},
      {"unknown quantity", "bus 1 0,0\nfield bus 1 amps 1,1\n", 2, "amps"},
      {"colour part too big", "text 1,1 \"a\" color=256,0,0\n", 1, "256,0,0"},
  };
  for (const Case& c : cases) {
    // A null Text marks the row whose input is generated, 300 characters between quotes; its
    // offending text is not compared.
    std::string text = c.Text ? c.Text : "text 1,1 \"" + std::string(300, 'x') + "\"\n";
    try {
      ParseLayout(text, "bad.layout");
      // Reached only when parsing succeeds. An exception of another type is not caught here and
      // fails the whole test.
      ADD_FAILURE() << c.Name << ": no error";
    } catch (const TFileError& e) {
      EXPECT_EQ(e.File, "bad.layout") << c.Name;
      EXPECT_EQ(e.Line, c.Line) << c.Name << ": " << e.Text;
      if (c.Text) {
        EXPECT_EQ(e.Offending, c.Offending) << c.Name << ": " << e.Text;
      }
    }
  }
}

TEST(Layout, PointAlongPathCrossesVertices) {
  // An L-shaped path of lengths 3 and 4: half way (3.5) lies 0.5 up the second leg.
  const std::vector<TLayoutPoint> path{{0, 0}, {3, 0}, {3, 4}};
  TLayoutPoint dir;
  // The path is 7 long, so 0.5 means 3.5; the first leg uses 3, leaving 0.5 on the second and
  // giving (3, 0.5).
  const TLayoutPoint p = PointAlongPath(path, 0.5F, &dir);
  EXPECT_FLOAT_EQ(p.X, 3);
  EXPECT_FLOAT_EQ(p.Y, 0.5F);
  EXPECT_FLOAT_EQ(dir.X, 0);
  // The direction is the whole leg's vector, (0, 4), not scaled to unit length.
  EXPECT_FLOAT_EQ(dir.Y, 4);
  // Fraction 1 must land on the last vertex, not beyond it; the direction argument may be left
  // out.
  const TLayoutPoint end = PointAlongPath(path, 1);
  EXPECT_FLOAT_EQ(end.X, 3);
  EXPECT_FLOAT_EQ(end.Y, 4);
}

}  // namespace
}  // namespace ohmora::oneline
