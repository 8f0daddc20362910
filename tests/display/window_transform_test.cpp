// The world transform, placement in percent, snapping and resizing of a drawing window.

#include <cmath>
#include <numbers>

#include "display_fixture.h"

namespace ohmora::display::test {
namespace {

using TransformTest = WindowFixture;

TEST_F(TransformTest, NewWindowShowsZeroToHundredWithTheOriginOnTheBottomRow) {
  TRecordingHost host(1000, 800);
  TNWin win(host);
  // Width and height are applied at creation; left and top are only stored.
  EXPECT_EQ(host.Width(), 500);
  EXPECT_EQ(host.Height(), 400);
  EXPECT_EQ(host.Left(), 0);
  EXPECT_EQ(win.LeftPct, 25);
  EXPECT_EQ(win.TopPct, 25);
  win.RecalcTransform();
  EXPECT_EQ(win.XMin, 0);
  EXPECT_EQ(win.XMax, 100);
  EXPECT_EQ(win.YMin, 0);
  EXPECT_EQ(win.YMax, 100);
  EXPECT_EQ(win.WorldToScreenY(0), host.ClientHeight());
  EXPECT_EQ(win.WorldToScreenY(100), 0);
  EXPECT_EQ(win.WorldToScreenX(0), 0);
  EXPECT_EQ(win.WorldToScreenX(100), host.ClientWidth());
}

// Margins are in character heights: the full margin on the left and at the bottom, half of it
// on the right and at the top.
TEST_F(TransformTest, MarginsInCharacterHeights) {
  struct Case {
    const char* Name;
    int W, H, Font;
    Single MarginX, MarginY;
    int DrawWidth, DrawHeight, OriginX, OriginY;
  };
  const Case cases[] = {
      {"no margins", 400, 300, 17, 0, 0, 400, 300, 0, 300},
      // 400 - 1.5*4*17 = 298; 300 - 1.5*3*17 = 223.5 rounds to even 224; 4*17 = 68; 300 - 51.
      {"4 by 3 at 17 px", 400, 300, 17, 4, 3, 298, 224, 68, 249},
      // 1.5*1*13 = 19.5: 200 - 19.5 = 180.5 rounds to even 180.
      {"half pixel rounds to even", 200, 100, 13, 1, 1, 180, 80, 13, 87},
      {"negative font height counts as its size", 400, 300, -17, 4, 3, 298, 224, 68, 249},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Host.ResizeClient(c.W, c.H);
    Win->FontHeight = static_cast<std::int16_t>(c.Font);
    Win->MarginX = c.MarginX;
    Win->MarginY = c.MarginY;
    Win->RecalcTransform();
    EXPECT_EQ(Win->DrawWidth, c.DrawWidth);
    EXPECT_EQ(Win->DrawHeight, c.DrawHeight);
    EXPECT_EQ(Win->OriginX, c.OriginX);
    EXPECT_EQ(Win->OriginY, c.OriginY);
    // World (XMin, YMin) is the origin pixel, (XMax, YMax) the far corner of the drawing area.
    EXPECT_EQ(Win->WorldToScreenX(Win->XMin), c.OriginX);
    EXPECT_EQ(Win->WorldToScreenY(Win->YMin), c.OriginY);
    EXPECT_EQ(Win->WorldToScreenX(Win->XMax), c.OriginX + c.DrawWidth);
    EXPECT_EQ(Win->WorldToScreenY(Win->YMax), c.OriginY - c.DrawHeight);
  }
}

TEST_F(TransformTest, ReversedViewRunsFromRightToLeft) {
  Host.ResizeClient(360, 200);
  Win->MarginX = 0;
  Win->XMin = 600;
  Win->XMax = -1200;
  Win->RecalcTransform();
  EXPECT_EQ(Win->WorldToScreenX(600), 0);
  EXPECT_EQ(Win->WorldToScreenX(-1200), 360);
  EXPECT_EQ(Win->WorldToScreenX(0), 120);
  EXPECT_LT(Win->UnitsPerPixelX(), 0);
  EXPECT_FLOAT_EQ(Win->UnitsPerPixelX(), -5);
  EXPECT_FLOAT_EQ(Win->ScreenToWorldX(120), 0);
}

TEST_F(TransformTest, FarAndDegenerateCoordinatesStayDrawable) {
  Win->RecalcTransform();
  EXPECT_EQ(Win->WorldToScreenX(1e9f), 30000);
  EXPECT_EQ(Win->WorldToScreenX(-1e9f), -30000);
  EXPECT_EQ(Win->WorldToScreenY(-1e30f), 30000);
  EXPECT_EQ(Win->WorldToScreenY(std::numeric_limits<Single>::infinity()), -30000);
  // A NaN from a broken computation must not become undefined behaviour on the way to a pixel.
  const int nanPixel = Win->WorldToScreenX(std::numeric_limits<Single>::quiet_NaN());
  EXPECT_GE(nanPixel, -30000);
  EXPECT_LE(nanPixel, 30000);

  Win->XMax = Win->XMin;
  Win->YMax = Win->YMin;
  EXPECT_EQ(Win->WorldToScreenX(55), Win->OriginX);
  EXPECT_EQ(Win->WorldToScreenY(55), Win->OriginY);

  // A client smaller than its margins: no pixels to draw in, and no infinities either.
  Win->XMin = 0;
  Win->XMax = 100;
  Host.ResizeClient(30, 30);
  Win->FontHeight = 20;
  Win->MarginX = 1;  // 30 - 1.5 * 20 = 0 pixels across
  Win->RecalcTransform();
  ASSERT_EQ(Win->DrawWidth, 0);
  EXPECT_TRUE(std::isfinite(Win->ScreenToWorldX(5)));
  EXPECT_TRUE(std::isfinite(Win->UnitsPerPixelX()));
}

TEST_F(TransformTest, ScreenToWorldInvertsTheTransform) {
  Host.ResizeClient(400, 300);
  Win->FontHeight = 17;
  Win->MarginX = 4;
  Win->MarginY = 3;
  Win->XMin = -50;
  Win->XMax = 250;
  Win->YMin = 10;
  Win->YMax = 20;
  Win->RecalcTransform();
  for (int px : {0, 68, 100, 366, 399}) {
    EXPECT_EQ(Win->WorldToScreenX(Win->ScreenToWorldX(px)), px);
  }
  for (int py : {0, 25, 100, 249, 299}) {
    EXPECT_EQ(Win->WorldToScreenY(Win->ScreenToWorldY(py)), py);
  }
  EXPECT_FLOAT_EQ(Win->UnitsPerPixelX(), 300.0f / 298);
  EXPECT_FLOAT_EQ(Win->UnitsPerPixelY(), 10.0f / 224);
}

TEST_F(TransformTest, SnapToGrid) {
  struct Case {
    const char* Name;
    bool Snap;
    int Grid;
    Single XMin, XMax;
    Single In, Out;
  };
  const Case cases[] = {
      {"off", false, 100, 0, 100, 12.4f, 12.4f},
      {"whole units on 0..100", true, 100, 0, 100, 12.4f, 12.0f},
      {"cells of 10", true, 10, 0, 100, 14.0f, 10.0f},
      {"anchored at 0, not at XMin", true, 10, 5, 105, 14.0f, 10.0f},
      {"no grid", true, 0, 0, 100, 12.4f, 12.4f},
      {"degenerate view", true, 100, 50, 50, 12.4f, 12.4f},
      {"reversed view", true, 10, 100, 0, 14.0f, 10.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Win->SnapToGrid = c.Snap;
    Win->GridX = static_cast<std::int16_t>(c.Grid);
    Win->XMin = c.XMin;
    Win->XMax = c.XMax;
    EXPECT_NEAR(Win->SnapX(c.In), c.Out, 1e-5);
  }
}

TEST_F(TransformTest, PlacementInPercentOfTheScreen) {
  Win->SetPlacement(30, 45.5f, 10, 20);
  EXPECT_EQ(Host.Width(), 300);
  EXPECT_EQ(Host.Height(), 364);
  EXPECT_EQ(Host.Left(), 100);
  EXPECT_EQ(Host.Top(), 160);
  EXPECT_EQ(Win->LeftPct, 10);
  EXPECT_EQ(Win->TopPct, 20);
  // The resize that follows keeps whole percentages, as the platform reports them.
  EXPECT_EQ(Win->WidthPct, 30);
  EXPECT_EQ(Win->HeightPct, 46);
  EXPECT_EQ(Win->PctFromPixelsX(125), 12);  // 12.5 rounds to even
  EXPECT_EQ(Win->PctFromPixelsY(4), 0);
  const TPctPoint pct = PixelsToPct(Host, 125, 4);
  EXPECT_FLOAT_EQ(pct.X, 12.5f);
  EXPECT_FLOAT_EQ(pct.Y, 0.5f);
  EXPECT_EQ(PctToPixels(Host, 12.5f, 0.5f), (TPoint{125, 4}));
}

TEST_F(TransformTest, ResizeScalesTheFontWithTheWindowHeight) {
  Host.ResizeClient(500, 400);  // 50 % of the screen height
  Win->FontHeight = 16;
  Host.ResizeClient(500, 200);  // 25 %
  EXPECT_EQ(Win->HeightPct, 25);
  EXPECT_EQ(Win->FontHeight, 8);
  EXPECT_EQ(Win->OriginY, 200);
  // The buffer follows the client size.
  ASSERT_NE(Win->Buffer, nullptr);
  EXPECT_EQ(Win->Buffer->Width(), 500);
  EXPECT_EQ(Win->Buffer->Height(), 200);

  Win->ScaleFonts = false;
  Host.ResizeClient(500, 400);
  EXPECT_EQ(Win->FontHeight, 8);
}

TEST_F(TransformTest, ResizeToNothingDoesNotLoseTheFont) {
  Host.ResizeClient(500, 400);
  Win->FontHeight = 16;
  Host.ResizeClient(500, 2);  // 0 % of the screen height
  EXPECT_EQ(Win->HeightPct, 0);
  Host.ResizeClient(500, 400);
  EXPECT_GT(Win->FontHeight, 0);
  EXPECT_EQ(Win->FontHeight, 16);
}

// The font follows the window from the size it was given at, whatever sizes the window passed
// through (a cascade to its caption, a minimise), and by the narrower of its two proportions; a
// placement by percentages gives the window its font as it stands.
TEST_F(TransformTest, TheFontFollowsTheWindowFromTheSizeItWasGivenAt) {
  struct TStep {
    const char* Name;
    int Width, Height;  // the client; 0 x 0: the placement below instead
    int Font;           // after the step
  };
  const TStep steps[] = {
      {"squeezed to a caption", 500, 16, 1},      // 2 % of the screen's height
      {"back to where it was given", 500, 400, 16},
      {"tall and narrow", 250, 800, 8},           // half as wide, twice as tall
      {"twice as large", 1000, 800, 32},
      {"placed at 25 % by percentages", 0, 0, 32},
      {"then twice as large as placed", 500, 400, 64},
  };
  Host.ResizeClient(500, 400);  // 50 % x 50 % of the screen
  Win->FontHeight = 16;
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.Name);
    if (s.Width > 0) {
      Host.ResizeClient(s.Width, s.Height);
    } else {
      Win->SetPlacement(25, 25, 0, 0);
      Host.ResizeClient(250, 200);
    }
    EXPECT_EQ(Win->FontHeight, s.Font);
  }
}

TEST_F(TransformTest, SetViewPlacesMarginsAndBounds) {
  Win->FontHeight = 10;
  const int before = Host.Invalidations;
  Win->SetView(40, 50, 5, 5, 2, 1, -10, 10, 0, 1);
  EXPECT_EQ(Host.Width(), 400);
  EXPECT_EQ(Host.Height(), 400);
  EXPECT_GT(Host.Invalidations, before);
  EXPECT_EQ(Win->MarginX, 2);
  EXPECT_EQ(Win->XMin, -10);
  EXPECT_EQ(Win->YMax, 1);
  Win->RecalcTransform();
  EXPECT_EQ(Win->WorldToScreenX(-10), Win->OriginX);
}

}  // namespace
}  // namespace ohmora::display::test
