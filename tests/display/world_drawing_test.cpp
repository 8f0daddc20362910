// Drawing in world units: arrows, filled rectangles, circles, the rotated font, and the test
// whether a point lies near a segment.

#include <cmath>
#include <numbers>

#include "display_fixture.h"

namespace ohmora::display::test {
namespace {

// 200 x 200 pixels on 0..100: half a unit per pixel in both directions.
class WorldDrawingTest : public WindowFixture {
 protected:
  void SetUp() override {
    MakeWindow(200, 200);
    Win->WindowColor = ColorYellow;
    Win->RecalcTransform();
    Host.Screen.Clear();
  }
  std::vector<std::vector<int>> Strokes() const {
    std::vector<std::vector<int>> out;
    for (const auto& c : Host.Screen.Calls(TCanvasOp::Line)) out.push_back(c.Args);
    return out;
  }
};

TEST_F(WorldDrawingTest, ArrowOfAGivenPixelSize) {
  // Tip at (50, 50) = pixel (100, 100), pointing right, 12 pixels long: the tail is 12 pixels
  // left; the barbs are 6 pixels long at 30 degrees: 6 cos 30 = 5.2 back, 6 sin 30 = 3 aside.
  Win->ArrowW(Host.Screen, 50, 50, 1, 0, 12, true);
  const std::vector<std::vector<int>> expected = {
      {100, 100, 88, 100}, {100, 100, 95, 103}, {100, 100, 95, 97}};
  EXPECT_EQ(Strokes(), expected) << Host.Screen.Dump();

  // The direction is taken in pixels, so an arrow pointing up stays 12 pixels long even when a
  // unit is not the same number of pixels across and up.
  Host.ResizeClient(400, 200);
  Win->RecalcTransform();
  Host.Screen.Clear();
  Win->ArrowW(Host.Screen, 50, 50, 0, 3, 12, false);
  const std::vector<std::vector<int>> up = {{200, 100, 203, 105}, {200, 100, 197, 105}};
  EXPECT_EQ(Strokes(), up) << Host.Screen.Dump();
}

TEST_F(WorldDrawingTest, ArrowOfAGivenWorldLength) {
  // Size 0: dx is the length L, dy the angle. The shaft runs 2 L through (x, y); the barbs of
  // length L leave the head at 150 and 210 degrees from the direction.
  Win->ArrowW(Host.Screen, 50, 50, 10, 0, 0, true);
  const double b = 10 * std::cos(150 * std::numbers::pi / 180);  // -8.66
  const std::vector<std::vector<int>> expected = {
      {80, 100, 120, 100},
      {120, 100, static_cast<int>(std::nearbyint((60 + b) * 2)), 90},
      {120, 100, static_cast<int>(std::nearbyint((60 + b) * 2)), 110}};
  EXPECT_EQ(Strokes(), expected) << Host.Screen.Dump();
}

TEST_F(WorldDrawingTest, FilledRectangleLeavesABlackPenAndTheWindowBrush) {
  Win->FilledRectW(Host.Screen, 10, 10, 20, 30, 2, ColorRed, ColorLime);
  const auto rects = Host.Screen.Calls(TCanvasOp::Rectangle);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].Args, (std::vector<int>{20, 140, 40, 180}));
  EXPECT_EQ(rects[0].Pen, (TPen{2, ColorRed, TPenStyle::Solid}));
  EXPECT_EQ(rects[0].Brush.Color, ColorLime);
  EXPECT_EQ(Host.Screen.Pen(), (TPen{1, ColorBlack, TPenStyle::Solid}));
  EXPECT_EQ(Host.Screen.Brush().Color, ColorYellow);

  Win->CircleW(Host.Screen, 50, 50, 3);
  EXPECT_EQ(Host.Screen.Calls(TCanvasOp::Ellipse).back().Args,
            (std::vector<int>{97, 97, 103, 103}));
}

TEST_F(WorldDrawingTest, RotatedFontTurnsTheCanvasFontUpwards) {
  Host.Screen.SetFont({"Times New Roman", -17, true, 0, ColorRed});
  const TFont f = Win->RotatedFont(Host.Screen);
  EXPECT_EQ(f.Face, "Times New Roman");
  EXPECT_EQ(f.Height, 17);
  EXPECT_TRUE(f.Bold);
  EXPECT_EQ(f.Escapement, 900);
}

TEST_F(WorldDrawingTest, PointNearSegment) {
  struct Case {
    const char* Name;
    Single X1, Y1, X2, Y2, PX, PY, Tol;
    bool Near;
  };
  // Half a unit per pixel: a tolerance of 3 pixels is 1.5 units.
  const Case cases[] = {
      {"vertical, beside", 10, 10, 10, 40, 11.4f, 25, 3, true},
      {"vertical, too far", 10, 10, 10, 40, 11.6f, 25, 3, false},
      {"vertical, ends in either order", 10, 40, 10, 10, 10, 10, 3, true},
      {"vertical, past the end", 10, 10, 10, 40, 10, 41, 3, false},
      {"horizontal, beside", 10, 10, 40, 10, 20, 8.6f, 3, true},
      {"horizontal, too far", 10, 10, 40, 10, 20, 8.4f, 3, false},
      {"diagonal, on it", 0, 0, 40, 40, 20, 20, 3, true},
      {"diagonal, 1.4 units off", 0, 0, 40, 40, 21, 19, 3, true},
      {"diagonal, 2.1 units off", 0, 0, 40, 40, 21.5f, 18.5f, 3, false},
      {"diagonal, beyond the end", 0, 0, 40, 40, 41, 41, 3, false},
      {"diagonal, near the end, beside it", 0, 0, 40, 40, 40.5f, 39.5f, 3, true},
      // Beside a steep segment but outside its narrow x range.
      {"steep, beside", 0, 0, 1, 40, 1.9f, 20, 3, true},
      {"steep, too far", 0, 0, 1, 40, 3, 20, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Win->PointNearSegment(c.X1, c.Y1, c.X2, c.Y2, c.PX, c.PY, c.Tol), c.Near);
  }
  // On a reversed axis the pixel is still a positive distance.
  Win->XMin = 100;
  Win->XMax = 0;
  EXPECT_TRUE(Win->PointNearSegment(10, 10, 40, 10, 20, 9, 3));
}

}  // namespace
}  // namespace ohmora::display::test
