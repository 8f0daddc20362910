// The Qt canvas: pixels of the shapes, exact erasing, text placement, fonts, images on disk.

#include <gtest/gtest.h>

#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImageReader>
#include <QPrinter>
#include <cmath>
#include <filesystem>

#include "display/display.h"
#include "platform/platform.h"
#include "qt_app.h"
#include "support/test_paths.h"

namespace ohmora::platform::test {
namespace {

using namespace ohmora::display;

class QtCanvasTest : public ::testing::Test {
 protected:
  // Fonts need a running Qt application, so it is made before the first surface.
  void SetUp() override { App(); }
  static TColor At(TQtSurface& s, int x, int y) { return FromQColor(s.Image().pixelColor(x, y)); }
  // Pixels of the image that differ from the colour, with their bounding box.
  static int CountNot(TQtSurface& s, TColor c, QRect* box = nullptr) {
    const QImage& img = s.Image();
    int n = 0;
    QRect r;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (FromQColor(img.pixelColor(x, y)) != c) {
          ++n;
          r |= QRect(x, y, 1, 1);
        }
    if (box) *box = r;
    return n;
  }
};

TEST_F(QtCanvasTest, RectangleCoversLeftToRightMinusOne) {
  TQtSurface s(40, 40);
  TCanvas& c = s.Canvas();
  c.SetPen(1, ColorBlack);
  c.SetBrushStyle(TBrushStyle::Clear);
  // Sorted, the corners are 10 and 20, and the shape covers pixels 10 to 19: the right and bottom
  // edges lie one pixel before the given corner.
  c.Rectangle(20, 20, 10, 10);  // corners in any order
  EXPECT_EQ(At(s, 10, 15), ColorBlack);
  EXPECT_EQ(At(s, 19, 15), ColorBlack);
  EXPECT_EQ(At(s, 20, 15), ColorWhite);
  EXPECT_EQ(At(s, 15, 19), ColorBlack);
  EXPECT_EQ(At(s, 15, 15), ColorWhite);  // a clear brush leaves the inside

  c.SetBrush({ColorRed, TBrushStyle::Solid});
  c.SetPenStyle(TPenStyle::Clear);
  // Without an outline the fill must reach the same limits by itself, here 25 to 29.
  c.Rectangle(25, 25, 30, 30);
  EXPECT_EQ(At(s, 25, 25), ColorRed);
  EXPECT_EQ(At(s, 29, 29), ColorRed);
  EXPECT_EQ(At(s, 30, 30), ColorWhite);
}

// Nothing lands outside the clip, whichever path draws it: the direct writes of solid lines
// (thin, wide, from far outside the image), the painter's dashed lines, shapes and texts. The
// clip is set before the painting begins and must hold after the image has been read (a new
// painting); once lifted, the same drawing reaches beyond it again.
TEST_F(QtCanvasTest, ClipKeepsEveryDrawingInsideIt) {
  struct Case {
    const char* Name;
    // A plain function pointer is enough, because the lambdas capture nothing.
    void (*Draw)(TCanvas&);
  };
  const Case cases[] = {
      {"thin solid line",
       [](TCanvas& c) {
         c.SetPen(1, ColorRed);
         // The line crosses the clip at a height of about 38 to 40, so part of it must show
         // although both ends lie far outside the image.
         c.MoveTo(-500, 5);
         c.LineTo(600, 75);
       }},
      {"wide solid polyline from far outside",
       [](TCanvas& c) {
         c.SetPen(4, ColorRed);
         // Both parts pass through the clip, one along y = 30 and one down x = 35, and their far
         // ends test how very long segments are cut.
         c.Polyline({{-30000, 30}, {35, 30}, {35, 30000}});
       }},
      {"dashed line",
       [](TCanvas& c) {
         c.SetPen(TPen{1, ColorRed, TPenStyle::Dash});
         c.MoveTo(0, 0);
         c.LineTo(79, 79);
       }},
      {"rectangle",
       [](TCanvas& c) {
         c.SetPen(1, ColorBlack);
         c.SetBrush({ColorRed, TBrushStyle::Solid});
         c.Rectangle(0, 0, 80, 80);
       }},
      {"ellipse",
       [](TCanvas& c) {
         c.SetPen(3, ColorBlue);
         c.SetBrushStyle(TBrushStyle::Clear);
         c.Ellipse(0, 20, 80, 50);
       }},
      {"text",
       [](TCanvas& c) {
         c.SetFont(TFont{"Arial", 30, true, 0, ColorBlack});
         c.SetBrush({ColorYellow, TBrushStyle::Solid});
         c.TextOut(0, 20, "WWWWWW");
       }},
  };
  // Covers x from 20 to 49 and y from 10 to 59. The clip below names 50 and 60 as its far corner,
  // so those limits are not part of it.
  const QRect inside(20, 10, 30, 50);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    TQtSurface s(80, 80);
    s.Canvas().SetClip({50, 60, 20, 10});  // corners in any order
    k.Draw(s.Canvas());
    QRect box;
    // Something must be drawn first: a clip that swallowed the whole drawing would otherwise look
    // correct.
    EXPECT_GT(CountNot(s, ColorWhite, &box), 0);
    EXPECT_TRUE(inside.contains(box))
        << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
    k.Draw(s.Canvas());  // a new painting after the image was read
    // Pixels of the first pass are still there, so the box spans both passes and any pixel that
    // escapes in the second one widens it.
    CountNot(s, ColorWhite, &box);
    EXPECT_TRUE(inside.contains(box)) << "after a new painting began";
    s.Canvas().ClearClip();
    k.Draw(s.Canvas());
    CountNot(s, ColorWhite, &box);
    // The earlier pixels all lie inside, so just this last drawing can push the box beyond the
    // clip.
    EXPECT_FALSE(inside.contains(box)) << "the lifted clip still holds";
  }
}

// A clipped stroke lays exactly the pixels of the whole stroke that fall inside the clip, and
// none outside it: a repaint clipped to a part of the window leaves the same picture there as
// a repaint of all of it. Random strokes of every slope and pen width, from inside the image to
// far outside it, against the same stroke drawn whole on an image large enough to hold it.
TEST_F(QtCanvasTest, ClippedStrokesLayThePixelsOfTheWholeStroke) {
  std::uint32_t seed = 12345;
  auto next = [&](int lo, int hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(hi - lo + 1));
  };
  constexpr int Far = 400;  // the whole strokes' image lies this far around the clipped one
  for (int trial = 0; trial < 400; ++trial) {
    const TPoint a{next(-Far + 10, 120 + Far - 10), next(-Far + 10, 100 + Far - 10)};
    const TPoint b = trial % 5 == 0 ? TPoint{a.X + next(-3, 3), a.Y + next(-3, 3)}
                                    : TPoint{next(-Far + 10, 120 + Far - 10),
                                             next(-Far + 10, 100 + Far - 10)};
    const int width = 1 + trial % 4;
    const TRect clip{next(0, 60), next(0, 50), next(60, 120), next(50, 100)};
    TQtSurface clipped(120, 100), whole(120 + 2 * Far, 100 + 2 * Far);
    clipped.Canvas().SetClip(clip);
    clipped.Canvas().SetPen(width, ColorRed);
    clipped.Canvas().MoveTo(a.X, a.Y);
    clipped.Canvas().LineTo(b.X, b.Y);
    whole.Canvas().SetPen(width, ColorRed);
    whole.Canvas().MoveTo(a.X + Far, a.Y + Far);
    whole.Canvas().LineTo(b.X + Far, b.Y + Far);
    int wrong = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 120; ++x) {
        const TColor expected = clip.Contains(x, y) ? At(whole, x + Far, y + Far) : ColorWhite;
        wrong += At(clipped, x, y) != expected;
      }
    ASSERT_EQ(wrong, 0) << "stroke (" << a.X << "," << a.Y << ")-(" << b.X << "," << b.Y
                        << ") width " << width << " clip " << clip.Left << "," << clip.Top << " "
                        << clip.Right << "," << clip.Bottom;
  }
}

// Rectangles, circles and sectors of solid pens are stamped from a drawing of the shape kept
// once per size: wherever they land, and clipped or not, they lay the pixels QPainter lays for
// the same shape (with the pens the canvas gives it).
TEST_F(QtCanvasTest, StampedShapesAreWhatThePainterDraws) {
  struct Shape {
    const char* Name;
    int Kind;  // 0 rectangle, 1 ellipse, 2 pie
    int W, H, PenWidth;
    bool Pen, Brush;
    int X3, Y3, X4, Y4;  // a sector's radius points from the box's top-left
  };
  const Shape shapes[] = {
      {"flow dot", 1, 6, 6, 1, true, true, 0, 0, 0, 0},
      {"flow dot of a wide pen", 1, 6, 6, 3, true, true, 0, 0, 0, 0},
      {"pie chart's circle", 1, 17, 17, 2, true, true, 0, 0, 0, 0},
      {"a third of a pie", 2, 17, 17, 2, true, true, 17, 8, 4, 1},
      {"most of a pie", 2, 17, 17, 2, true, true, 2, 14, 17, 8},
      {"switch box", 0, 9, 9, 2, true, true, 0, 0, 0, 0},
      {"breaker", 0, 12, 12, 3, true, true, 0, 0, 0, 0},
      {"hollow box", 0, 12, 12, 3, true, false, 0, 0, 0, 0},
      {"fill only", 0, 12, 7, 1, false, true, 0, 0, 0, 0},
  };
  auto paint = [](QPainter& p, const Shape& k, int x, int y) {
    QPen pen(QColor(0, 0, 255));
    pen.setWidth(k.PenWidth);
    pen.setCapStyle(k.PenWidth > 1 ? Qt::RoundCap : Qt::SquareCap);
    pen.setJoinStyle(k.PenWidth > 1 ? Qt::RoundJoin : Qt::MiterJoin);
    p.setPen(k.Pen ? pen : QPen(Qt::NoPen));
    if (k.Brush)
      p.setBrush(QColor(255, 0, 0));
    else
      p.setBrush(Qt::NoBrush);
    const QRect box(x, y, k.W - 1, k.H - 1);
    if (k.Kind == 0 && !k.Pen) {
      p.fillRect(QRect(x, y, k.W, k.H), QColor(255, 0, 0));
    } else if (k.Kind == 0) {
      p.drawRect(box);
    } else if (k.Kind == 1) {
      p.drawEllipse(box);
    } else {
      const QPointF c = QRectF(box).center();
      auto angle = [&](int px, int py) {
        return std::atan2(-(py - c.y()), px - c.x()) * 180 / 3.14159265358979323846;
      };
      const double a0 = angle(x + k.X3, y + k.Y3);
      double span = angle(x + k.X4, y + k.Y4) - a0;
      while (span <= 0) span += 360;
      p.drawPie(QRectF(box), static_cast<int>(std::lround(a0 * 16)),
                static_cast<int>(std::lround(span * 16)));
    }
  };
  for (const Shape& k : shapes) {
    SCOPED_TRACE(k.Name);
    // Inside, across the clip's edges, across the image's edges.
    for (const TPoint at : {TPoint{41, 23}, TPoint{5, 2}, TPoint{55, 36}, TPoint{-4, 30},
                            TPoint{75, -3}}) {
      for (const bool clipped : {false, true}) {
        TQtSurface stamped(80, 60);
        TCanvas& c = stamped.Canvas();
        const TRect clip{8, 4, 60, 40};
        if (clipped) c.SetClip(clip);
        c.SetPen(TPen{k.PenWidth, ColorBlue, k.Pen ? TPenStyle::Solid : TPenStyle::Clear});
        c.SetBrush({ColorRed, k.Brush ? TBrushStyle::Solid : TBrushStyle::Clear});
        // Twice: the second comes from the kept stamp.
        for (int twice = 0; twice < 2; ++twice) {
          if (k.Kind == 0)
            c.Rectangle(at.X, at.Y, at.X + k.W, at.Y + k.H);
          else if (k.Kind == 1)
            c.Ellipse(at.X, at.Y, at.X + k.W, at.Y + k.H);
          else
            c.Pie(at.X, at.Y, at.X + k.W, at.Y + k.H, at.X + k.X3, at.Y + k.Y3, at.X + k.X4,
                  at.Y + k.Y4);
        }
        QImage painted(80, 60, QImage::Format_RGB32);
        painted.fill(Qt::white);
        {
          QPainter p(&painted);
          if (clipped) p.setClipRect(QRect(clip.Left, clip.Top, clip.Width(), clip.Height()));
          paint(p, k, at.X, at.Y);
        }
        const QImage& mine = stamped.Image();
        int wrong = 0, drawn = 0;
        for (int y = 0; y < 60; ++y)
          for (int x = 0; x < 80; ++x) {
            wrong += mine.pixel(x, y) != painted.pixel(x, y);
            drawn += painted.pixel(x, y) != qRgb(255, 255, 255);
          }
        if (!clipped) {
          EXPECT_GT(drawn, 0) << at.X << "," << at.Y;
        }
        EXPECT_EQ(wrong, 0) << "at " << at.X << "," << at.Y << (clipped ? " clipped" : "");
      }
    }
  }
}

// A text drawn again on its filled box comes from the picture of the box kept from the first
// drawings: the pixels are those of the text drawn in place, anywhere, clipped or not, in the
// faces and weights the displays use.
TEST_F(QtCanvasTest, TextFromItsKeptPictureIsTheTextDrawnInPlace) {
  struct Case {
    TFont Font;
    TColor Back;
    const char* Text;
  };
  const Case cases[] = {
      {{"Courier New", 13, true, 0, ColorBlack}, ColorYellow, "BAYVIEW"},
      {{"Courier New", 13, true, 0, ColorBlack}, ColorYellow, "  123.4 MW"},
      {{"Courier New", 11, false, 0, ColorRed}, ColorWhite, "1.023 PU"},
      {{"Times New Roman", 17, true, 0, ColorBlack}, ColorWhite, "12:30 PM"},
      {{"Arial", -15, true, 0, ColorBlue}, ColorYellow, "WMWMWM fjq"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Text);
    for (const TPoint at : {TPoint{1400, 300}, TPoint{3, 2}, TPoint{1571, 992}, TPoint{-7, 500}}) {
      TQtSurface inPlace(1600, 1000), kept(1600, 1000);
      for (TQtSurface* s : {&inPlace, &kept}) {
        s->Canvas().SetFont(k.Font);
        s->Canvas().SetBrush({k.Back, TBrushStyle::Solid});
      }
      // The picture is made at the second drawing of a text, and used from there on.
      for (int n = 0; n < 3; ++n) kept.Canvas().TextOut(at.X + 5, at.Y + 3, k.Text);
      kept.Canvas().SetClip({0, 0, 1600, 1000});
      kept.Canvas().SetBrush({ColorWhite, TBrushStyle::Solid});
      kept.Canvas().FillRect({0, 0, 1600, 1000});
      kept.Canvas().ClearClip();
      kept.Canvas().SetBrush({k.Back, TBrushStyle::Solid});
      kept.Canvas().TextOut(at.X, at.Y, k.Text);
      inPlace.Canvas().TextOut(at.X, at.Y, k.Text);
      EXPECT_TRUE(inPlace.Image() == kept.Image()) << at.X << "," << at.Y;
    }
  }
}

// The rectangles of a surface copied as they are, and nothing beyond them or the clip.
TEST_F(QtCanvasTest, CopyRectCopiesOnlyTheRectangleWithinTheClip) {
  TQtSurface source(40, 30, ColorRed), target(40, 30);
  target.Canvas().SetClip({0, 0, 40, 20});
  target.Canvas().CopyRect(source, {30, 25, 10, 5});  // corners in any order
  QRect box;
  EXPECT_EQ(CountNot(target, ColorWhite, &box), 20 * 15);
  EXPECT_EQ(box, QRect(10, 5, 20, 15));
  EXPECT_EQ(At(target, 10, 5), ColorRed);
}

TEST_F(QtCanvasTest, PieRunsCounterClockwiseFromTheFirstRadius) {
  TQtSurface s(100, 100);
  TCanvas& c = s.Canvas();
  c.SetPen(1, ColorRed);
  c.SetBrushColor(ColorRed);
  // From three o'clock to twelve o'clock: the upper right quarter.
  c.Pie(10, 10, 90, 90, 90, 50, 50, 10);
  // Each probe is 20 pixels from the centre both ways, a distance of about 28, well within the
  // radius of 40.
  EXPECT_EQ(At(s, 70, 30), ColorRed);
  EXPECT_EQ(At(s, 30, 30), ColorWhite);
  EXPECT_EQ(At(s, 70, 70), ColorWhite);
  // From twelve o'clock round to three o'clock: the other three quarters.
  TQtSurface t(100, 100);
  t.Canvas().SetPen(1, ColorBlue);
  t.Canvas().SetBrushColor(ColorBlue);
  // The same two radii in the opposite order must give the rest of the disc, which shows that
  // their order matters.
  t.Canvas().Pie(10, 10, 90, 90, 50, 10, 90, 50);
  EXPECT_EQ(At(t, 70, 30), ColorWhite);
  EXPECT_EQ(At(t, 30, 30), ColorBlue);
  EXPECT_EQ(At(t, 70, 70), ColorBlue);
}

// Every object removes itself completely by drawing again in the window colour.
TEST_F(QtCanvasTest, EraseLeavesOnlyTheBackground) {
  TRecordingHost host(800, 600);
  TNWin win(host);
  // The host's client area is made the size of the surface before the transform is computed, so
  // world positions land inside the image.
  host.ResizeClient(300, 200);
  win.WindowColor = ColorYellow;
  win.FontHeight = 14;
  win.RecalcTransform();
  TQtSurface s(300, 200, ColorYellow);
  win.Paint(s.Canvas());
  // An empty window paints its background and nothing else. Without this starting point the counts
  // below would mean nothing.
  ASSERT_EQ(CountNot(s, ColorYellow), 0);

  auto& line = win.Add<TLine>(&win, ColorRed, 3, 0, 0);
  // Slanted segments are the strict case: blended edge pixels would not return to the exact
  // background colour when drawn over.
  for (auto [x, y] : {std::pair{5.f, 5.f}, {40.f, 90.f}, {60.f, 20.f}, {95.f, 70.f}})
    line.AddPoint(nullptr, x, y, false);
  auto& deluxe = win.Add<TDeluxeLine>(&win, ColorBlue, 1, 0, 0, TPenStyle::DashDot, 1, 5, ColorRed);
  for (auto [x, y] : {std::pair{10.f, 50.f}, {50.f, 60.f}, {90.f, 40.f}})
    deluxe.AddPoint(nullptr, x, y, false);
  auto& text = win.Add<TTextObject>(20, 95, &win, "Lakeside 138", 0, 0);
  auto& field = win.Add<TAnalogObject>(55, 30, &win, "MW", 0, 0, 8, 1);
  field.Value = -123.4f;
  win.FontBold = true;

  for (TScreenObject* obj : std::initializer_list<TScreenObject*>{&line, &deluxe, &text, &field}) {
    SCOPED_TRACE(typeid(*obj).name());
    obj->Draw(s.Canvas(), false);
    // Makes sure that the object drew something, since erasing an object that never showed would
    // pass as well.
    EXPECT_GT(CountNot(s, ColorYellow), 10);
    obj->Draw(s.Canvas(), true);
    // The objects share one surface, so a leftover of one would also spoil the counts of those
    // after it.
    EXPECT_EQ(CountNot(s, ColorYellow), 0);
  }
}

TEST_F(QtCanvasTest, TextIsPlacedByItsAlignmentAndTurnedByItsEscapement) {
  TQtSurface s(200, 200);
  TCanvas& c = s.Canvas();
  c.SetFont({"Arial", 20, false, 0, ColorBlack});
  c.SetBrushStyle(TBrushStyle::Clear);
  c.SetTextAlign({THAlign::Right, TVAlign::Top});
  c.TextOut(100, 20, "Right");
  QRect box;
  ASSERT_GT(CountNot(s, ColorWhite, &box), 0);
  // With right alignment x = 100 is the text's right edge. The ink may stop up to 3 pixels short
  // of it, because glyphs carry a little space at their sides.
  EXPECT_LE(box.right(), 100);
  EXPECT_GE(box.top(), 20);
  EXPECT_NEAR(box.right(), 100, 3);

  TQtSurface r(200, 200);
  // The angle is in tenths of a degree counter-clockwise, so 900 is a quarter turn.
  r.Canvas().SetFont({"Arial", 20, false, 900, ColorBlack});
  r.Canvas().SetBrushStyle(TBrushStyle::Clear);
  r.Canvas().TextOut(100, 150, "Upward text");
  ASSERT_GT(CountNot(r, ColorWhite, &box), 0);
  EXPECT_GT(box.height(), 2 * box.width());  // reads from bottom to top
  // The anchor turns with the text: it runs upward from y = 150, and its line height extends to
  // the right of x = 100.
  EXPECT_LE(box.bottom(), 150);
  EXPECT_GE(box.left(), 100);

  // A solid brush fills the text's box behind it.
  TQtSurface b(200, 60);
  b.Canvas().SetFont({"Arial", 20, false, 0, ColorBlack});
  b.Canvas().SetBrush({ColorLime, TBrushStyle::Solid});
  // Measured with the font already set, as the size depends on it. The box then covers x from 10
  // to 10 + Width - 1, which the probes below test at its far corner and just beyond it.
  const TSize size = b.Canvas().MeasureText("Box");
  b.Canvas().TextOut(10, 10, "Box");
  EXPECT_EQ(At(b, 10, 10), ColorLime);
  EXPECT_EQ(At(b, 10 + size.Width - 1, 10 + size.Height - 1), ColorLime);
  EXPECT_EQ(At(b, 10 + size.Width + 1, 10), ColorWhite);
}

TEST_F(QtCanvasTest, ClassicFacesMapToLiberationAtTheirPixelHeights) {
  struct Case {
    const char* Face;
    const char* Family;
  };
  // The last entry repeats a face in lower case, so the lookup must ignore case.
  const Case cases[] = {{"Arial", "Liberation Sans"},
                        {"Times New Roman", "Liberation Serif"},
                        {"Courier New", "Liberation Mono"},
                        {"System", "Liberation Sans"},
                        {"courier new", "Liberation Mono"}};
  TQtSurface s(10, 10);
  for (const Case& c : cases) {
    for (int h : {13, 17, 24, 40}) {
      SCOPED_TRACE(std::string(c.Face) + " " + std::to_string(h));
      const QFont f = s.QtCanvas().QtFont({c.Face, h, false, 0, 0});
      // QFontInfo tells which face was really found and not the one asked for, so this fails where
      // the Liberation fonts are not available.
      EXPECT_EQ(QFontInfo(f).family(), c.Family);
      // A positive height is the cell: ascent plus descent.
      const QFontMetrics m(f);
      // One pixel of tolerance allows for rounding of the ascent and the descent.
      EXPECT_NEAR(m.ascent() + m.descent(), h, 1);
      s.Canvas().SetFont({c.Face, h, false, 0, 0});
      EXPECT_NEAR(s.Canvas().TextHeight("Ag"), h, 1);
      // A negative height is the em size.
      EXPECT_EQ(s.QtCanvas().QtFont({c.Face, -h, false, 0, 0}).pixelSize(), h);
    }
  }
  // The monospaced face keeps every character the same width, as value fields rely on.
  s.Canvas().SetFont({"Courier New", 13, true, 0, 0});
  EXPECT_EQ(s.Canvas().TextWidth("iiiii"), s.Canvas().TextWidth("MMMMM"));
  // Blanks, the minus sign and the point must be as wide as digits, or a padded number would shift
  // as its value changes.
  EXPECT_EQ(s.Canvas().TextWidth("12345"), s.Canvas().TextWidth("   -."));
}

TEST_F(QtCanvasTest, TextFromFilesIsUtf8OrLatin1) {
  EXPECT_EQ(ToQString("Bus \xC3\xA9t\xC3\xA9"), QString::fromUtf8("Bus \xC3\xA9t\xC3\xA9"));
  // A lone E9 byte followed by a letter is not valid UTF-8, so the text is read as Latin-1. The
  // line above has the same letters as proper two-byte UTF-8.
  EXPECT_EQ(ToQString("Bus \xE9t\xE9"), QString::fromLatin1("Bus \xE9t\xE9"));
  // The length is given explicitly because the text holds a zero byte, which must not end the
  // conversion early.
  EXPECT_EQ(ToQString(std::string("a\0b", 3)).size(), 3);
}

TEST_F(QtCanvasTest, CopyImagePutsTheSurfaceUnchanged) {
  TQtSurface source(20, 10, ColorRed);
  source.Canvas().SetPen(1, ColorBlue);
  source.Canvas().MoveTo(0, 5);
  source.Canvas().LineTo(19, 5);
  TQtSurface target(50, 50, ColorWhite);
  // The 20 by 10 source covers x from 10 to 29 and y from 20 to 29. Its blue row 5 therefore lands
  // on y = 25.
  target.Canvas().CopyImage(10, 20, source);
  EXPECT_EQ(At(target, 10, 20), ColorRed);
  EXPECT_EQ(At(target, 15, 25), ColorBlue);
  EXPECT_EQ(At(target, 29, 29), ColorRed);
  EXPECT_EQ(At(target, 30, 30), ColorWhite);
  EXPECT_EQ(At(target, 9, 20), ColorWhite);
}

TEST_F(QtCanvasTest, SavesPngAndWindowsBmp) {
  TQtSurface s(64, 48, ColorYellow);
  s.Canvas().SetPen(3, ColorRed);
  s.Canvas().MoveTo(5, 5);
  s.Canvas().LineTo(60, 40);
  const auto dir = ::ohmora::test::BinaryDir() / "tests";
  std::filesystem::create_directories(dir);
  const std::string png = (dir / "surface.png").string();
  const std::string bmp = (dir / "surface.bmp").string();
  ASSERT_TRUE(s.SavePng(png));
  ASSERT_TRUE(s.SaveBmp(bmp));

  QFile f(QString::fromStdString(bmp));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Thirty bytes are enough for the two-byte colour depth at offset 28 of the BMP header.
  const QByteArray head = f.read(30);
  ASSERT_EQ(head.size(), 30);
  EXPECT_EQ(head.left(2), "BM");
  EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(head[28])), 24);  // bits per pixel

  for (const std::string& file : {png, bmp}) {
    SCOPED_TRACE(file);
    const QImage back(QString::fromStdString(file));
    ASSERT_EQ(back.size(), QSize(64, 48));
    // Both formats are lossless, so every pixel has to come back exactly. The size was asserted
    // first, which keeps these reads inside the image.
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x)
        ASSERT_EQ(back.pixelColor(x, y).rgb(), s.Image().pixelColor(x, y).rgb()) << x << "," << y;
  }
  // A missing folder is reported by the result and is not created.
  EXPECT_FALSE(s.SavePng((dir / "no such folder" / "x.png").string()));
}

TEST_F(QtCanvasTest, PrintsTheImageOnAPage) {
  TQtSurface s(200, 100, ColorYellow);
  const auto pdf = (::ohmora::test::BinaryDir() / "tests" / "print.pdf").string();
  std::filesystem::create_directories(::ohmora::test::BinaryDir() / "tests");
  // Output goes to a PDF file, so the test needs no real printer.
  QPrinter printer(QPrinter::ScreenResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf));
  ASSERT_TRUE(RenderImageToPrinter(printer, s.Image()));
  // The printer object is still alive here, so the rendering call itself must have finished the
  // document.
  QFile f(QString::fromStdString(pdf));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.read(4) == "%PDF");
  // The signature alone could come from a file cut short; the size shows that more than a header
  // was written.
  EXPECT_GT(f.size(), 500);
}

}  // namespace
}  // namespace ohmora::platform::test
