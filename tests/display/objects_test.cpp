// Screen objects, the object list, lines, text and value fields as they draw on a canvas.

#include <numbers>

#include "display_fixture.h"

namespace ohmora::display::test {
namespace {

// 400 x 300 pixels on 0..100 x 0..100: 4 pixels per unit across, 3 up.
class ObjectsTest : public WindowFixture {
 protected:
  // Sets the font height and colour before RecalcTransform and clears the recorded canvas last, so
  // a test's call counts start from an empty list.
  void SetUp() override {
    WindowFixture::SetUp();
    Win->FontHeight = 10;
    Win->WindowColor = ColorYellow;
    Win->RecalcTransform();
    Host.Screen.Clear();
  }
  TRecordingCanvas& Screen() { return Host.Screen; }
  // Copies out single strokes. A line drawn in one go is recorded as Polyline and does not show up
  // here, so tests choose the operation that matches the kind of line they make.
  std::vector<TCanvasCall> Lines() const { return Host.Screen.Calls(TCanvasOp::Line); }
};

// Clamping works on each axis by itself: with a view of 0..100, the point (-20, 250) becomes (0,
// 100) and (130, -5) becomes (100, 0).
TEST_F(ObjectsTest, ObjectsAreClampedIntoTheViewWhenMade) {
  TScreenObject outside(-20, 250, Win.get(), 0);
  EXPECT_EQ(outside.X, 0);
  EXPECT_EQ(outside.Y, 100);
  TPokeObject poke(130, -5, Win.get(), 0, 0);
  EXPECT_EQ(poke.X, 100);
  EXPECT_EQ(poke.Y, 0);
  // The new object's box starts at the clamped point, not at the requested one, so X1 is 100
  // rather than 130.
  EXPECT_EQ(poke.Extent.X1, 100);
  EXPECT_EQ(poke.Extent.Y2, 0);
  // Defaults of a new object.
  EXPECT_EQ(poke.PenWidth, 1);
  EXPECT_EQ(poke.Color, ColorBlack);
  EXPECT_TRUE(poke.Drawable);
  EXPECT_EQ(poke.Layer, 0);
  EXPECT_FALSE(poke.CaptureMouse);
  // Without a window there is nothing to clamp against and no screen rectangle.
  TPokeObject loose(130, -5, nullptr, 0, 0);
  EXPECT_EQ(loose.X, 130);
  TRect r;
  EXPECT_FALSE(loose.GetScreenRect(r));
}

// Remove hands ownership back to the caller and reports the preceding node through its second
// argument. The raw pointers a, b and c stay usable just as long as the list or the returned
// pointer keeps the object alive.
TEST_F(ObjectsTest, ListRemoveHandsBackTheObjectAndTheNodeBefore) {
  TScreenLList list;
  auto* a = &list.Append(std::make_unique<TScreenObject>(1, 1, Win.get(), 0));
  auto* b = &list.Append(std::make_unique<TScreenObject>(2, 2, Win.get(), 0));
  auto* c = &list.Append(std::make_unique<TScreenObject>(3, 3, Win.get(), 0));
  ASSERT_EQ(list.Count(), 3);

  TScreenLList::TNode* before = nullptr;
  // Takes the last node out of a, b, c. The node before it is b, which also has to become the
  // tail, or a later Append would link behind a node that is gone.
  auto taken = list.Remove(c, &before);
  EXPECT_EQ(taken.get(), c);
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->Obj.get(), b);
  EXPECT_EQ(list.Tail()->Obj.get(), b);  // the tail follows
  EXPECT_EQ(list.Count(), 2);

  // Assigning to taken destroys c, which it held until now, so c must not be used after this line.
  // The list is left with b alone as its head.
  taken = list.Remove(a, &before);
  EXPECT_EQ(before, nullptr);  // it was the first
  EXPECT_EQ(list.Head()->Obj.get(), b);

  TScreenObject stranger(0, 0, Win.get(), 0);
  // A null node before means either "it was the first" or "not in the list". The returned pointer
  // tells the two apart: it is null just when nothing was removed.
  EXPECT_EQ(list.Remove(&stranger, &before), nullptr);
  EXPECT_EQ(before, nullptr);
  EXPECT_EQ(list.Count(), 1);

  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Head(), nullptr);
  EXPECT_EQ(list.Tail(), nullptr);
}

TEST_F(ObjectsTest, ClosingAWindowDrawsNothing) {
  auto& probe = Win->Add<TProbe>(Win.get(), 10, 10, 20, 20);
  (void)probe;
  // Destroys the window together with the probe it owns, so the reference above dangles from here
  // on. The recording canvas belongs to the host and can still be read afterwards.
  Win.reset();
  EXPECT_TRUE(Screen().Calls().empty()) << Screen().Dump();
}

TEST_F(ObjectsTest, EraseRepaintsWhatLiesBehind) {
  auto& behind = Win->Add<TProbe>(Win.get(), 10, 10, 40, 40);
  auto& far = Win->Add<TProbe>(Win.get(), 80, 80, 90, 90);
  auto& top = Win->Add<TProbe>(Win.get(), 30, 30, 50, 50);
  // The box of top, 30..50, overlaps behind at 10..40 but not far at 80..90. Erasing top therefore
  // has to redraw behind, and leaves far alone.
  top.Erase(Screen(), true);
  EXPECT_EQ(top.Erases, 1);
  EXPECT_EQ(top.Draws, 0);  // not redrawn while it is being erased
  EXPECT_TRUE(top.Drawable);
  EXPECT_EQ(behind.Draws, 1);
  EXPECT_EQ(far.Draws, 0);
  // The erase itself is drawn in the window colour.
  ASSERT_FALSE(Lines().empty());
  EXPECT_EQ(Lines().front().Pen.Color, ColorYellow);

  // Removal erases on the canvas given, frees the object and forgets it as captured.
  Win->Captured = &top;
  // Removal frees top, so the reference is dead after this call. Captured has to be reset as part
  // of it, or the next mouse event would go to a freed object.
  Win->RemoveObject(&top, &Screen());
  EXPECT_EQ(Win->Captured, nullptr);
  EXPECT_EQ(Win->Objects.Count(), 2);
  // One redraw came from the direct Erase above and the second from the erase done by
  // RemoveObject.
  EXPECT_EQ(behind.Draws, 2);
  // An object the window does not hold is left alone.
  TProbe stranger(Win.get(), 1, 1, 2, 2);
  Win->RemoveObject(&stranger, &Screen());
  EXPECT_EQ(stranger.Erases, 0);
  EXPECT_EQ(Win->Objects.Count(), 2);
}

// Without layers, objects are drawn in the order they were added. With Layered set, they go from
// the lowest layer to the highest, and those on the same layer keep their adding order: bus comes
// before gen, both on layer 0.
TEST_F(ObjectsTest, PaintDrawsByLayersWhenLayered) {
  std::vector<std::string> order;
  struct TNamed : TPokeObject {
    TNamed(TNWin* w, std::vector<std::string>& o, std::string n, int layer)
        : TPokeObject(1, 1, w, 0, 0), Order(o), Name(std::move(n)) {
      Layer = static_cast<std::int16_t>(layer);
    }
    // Notes the name instead of drawing. The objects share one vector by reference, so the order
    // of Draw calls across objects can be read from it.
    void Draw(TCanvas&, bool) override { Order.push_back(Name); }
    std::vector<std::string>& Order;
    std::string Name;
  };
  Win->Add<TNamed>(Win.get(), order, "breaker", 1);
  Win->Add<TNamed>(Win.get(), order, "bus", 0);
  Win->Add<TNamed>(Win.get(), order, "line", -1);
  Win->Add<TNamed>(Win.get(), order, "gen", 0);
  Win->Paint(Screen());
  EXPECT_EQ(order, (std::vector<std::string>{"breaker", "bus", "line", "gen"}));
  order.clear();
  Win->Layered = true;
  Win->Paint(Screen());
  EXPECT_EQ(order, (std::vector<std::string>{"line", "bus", "gen", "breaker"}));
  // Paint clears the client area in the window colour first.
  const auto fills = Screen().Calls(TCanvasOp::FillRect);
  ASSERT_FALSE(fills.empty());
  // The named objects paint nothing themselves, so the last fill recorded is the clearing done by
  // the second Paint. It covers the full 400 x 300 client.
  EXPECT_EQ(fills.back().Args, (std::vector<int>{0, 0, 400, 300}));
  EXPECT_EQ(fills.back().Brush.Color, ColorYellow);
}

TEST_F(ObjectsTest, RepaintAllDrawsIntoTheBufferAndCopiesItOnce) {
  auto& line = Win->Add<TLine>(Win.get(), ColorRed, 2, 0, 0);
  // A null canvas adds the point without drawing it, which keeps both the screen and the later
  // buffer counts free of strokes made during setup.
  line.AddPoint(nullptr, 0, 0, false);
  line.AddPoint(nullptr, 100, 100, false);
  Win->RepaintAll();
  ASSERT_NE(Win->Buffer, nullptr);
  // The cast to a reference throws if the window's buffer is not a recording surface, so a wrong
  // surface type fails the test here instead of giving an empty record.
  auto& buffer = dynamic_cast<TRecordingSurface&>(*Win->Buffer).Recorder();
  EXPECT_EQ(buffer.Count(TCanvasOp::Polyline), 1);
  EXPECT_EQ(buffer.Calls(TCanvasOp::FillRect).front().Brush.Color, ColorYellow);
  // The window itself only receives the finished image.
  EXPECT_EQ(Screen().Count(TCanvasOp::Polyline), 0);
  const auto copies = Screen().Calls(TCanvasOp::CopyImage);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].Args, (std::vector<int>{0, 0, 400, 300}));
}

// Each AddPoint with a canvas draws one stroke from the previous point to the new one, so three
// points give two strokes and nothing is drawn twice.
TEST_F(ObjectsTest, AddingPointsDrawsOnlyTheNewSegment) {
  auto& line = Win->Add<TLine>(Win.get(), ColorBlue, 3, 0, 0);
  line.AddPoint(&Screen(), 10, 10, true);
  EXPECT_TRUE(Lines().empty()) << "the first point has no stroke to it";
  line.AddPoint(&Screen(), 20, 40, true);
  line.AddPoint(&Screen(), 50, 40, true);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u) << Screen().Dump();
  // World to pixels: x is multiplied by 4, and y is turned over as 300 - 3y. So (10, 10) gives
  // (40, 270) and (20, 40) gives (80, 180).
  EXPECT_EQ(lines[0].Args, (std::vector<int>{40, 270, 80, 180}));
  EXPECT_EQ(lines[1].Args, (std::vector<int>{80, 180, 200, 180}));
  EXPECT_EQ(lines[1].Pen.Width, 3);
  EXPECT_EQ(lines[1].Pen.Color, ColorBlue);
  // The box is the points' bounding box (not including the line's own point at the origin).
  EXPECT_EQ(line.Extent.X1, 10);
  EXPECT_EQ(line.Extent.Y1, 10);
  EXPECT_EQ(line.Extent.X2, 50);
  EXPECT_EQ(line.Extent.Y2, 40);
  EXPECT_EQ(line.LastX, 50);
}

// The test has two stages: a quick check against the box grown by a pixel, then the distance to
// each segment. A point has to pass both to count as a hit.
TEST_F(ObjectsTest, LineHitTestFollowsTheSegmentsWithinThreePixels) {
  auto& line = Win->Add<TLine>(Win.get(), 0, 1, 0, 0);
  line.AddPoint(nullptr, 10, 10, false);
  line.AddPoint(nullptr, 50, 50, false);    // diagonal
  line.AddPoint(nullptr, 90, 50, false);    // horizontal
  const Single px = Win->UnitsPerPixelX();  // 0.25
  struct Case {
    const char* Name;
    Single X, Y;
    bool Hit;
  };
  // Three pixels are 0.75 units here. The second row steps 0.35 right and 0.35 down, which is 0.5
  // from the diagonal and hits. The third steps 1.25 each way, about 1.77 away, and misses. Above
  // the horizontal a pixel is a third of a unit, so the grown box ends at 50.33: 50.3 passes and
  // 50.4 fails although it is within the tolerance.
  const Case cases[] = {
      {"on the diagonal", 30, 30, true},
      {"2 pixels beside the diagonal", 30 + 2 * px / std::numbers::sqrt2_v<float>,
       30 - 2 * px / std::numbers::sqrt2_v<float>, true},
      {"5 pixels beside the diagonal", 30 + 5 * px, 30 - 5 * px, false},
      {"on the horizontal", 70, 50, true},
      {"a pixel above the horizontal", 70, 50 + Win->UnitsPerPixelY() * 0.9f, true},
      // The box, grown by one pixel, is tested first and is tighter than the tolerance here.
      {"beyond the box above the horizontal", 70, 50 + Win->UnitsPerPixelY() * 1.2f, false},
      {"inside the box, far from both", 80, 15, false},
      {"outside the box", 95, 50, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(line.HitTest(c.X, c.Y), c.Hit);
  }
  // A line with fewer than two points is never hit and draws nothing.
  auto& single = Win->Add<TLine>(Win.get(), 0, 1, 0, 0);
  single.AddPoint(nullptr, 30, 30, false);
  // Tested exactly on the lone point, so the miss comes from there being no segment and not from
  // the distance.
  EXPECT_FALSE(single.HitTest(30, 30));
  auto& empty = Win->Add<TLine>(Win.get(), 0, 1, 0, 0);
  empty.Draw(Screen(), false);
  EXPECT_TRUE(Screen().Calls().empty());
}

TEST_F(ObjectsTest, DraggingALineMovesItsPoints) {
  auto& line = Win->Add<TLine>(Win.get(), 0, 1, 0, 1);  // kind 1 is also poke mode 1
  line.AddPoint(nullptr, 20, 20, false);
  line.AddPoint(nullptr, 40, 20, false);
  const int x = Win->WorldToScreenX(30), y = Win->WorldToScreenY(20);
  // Presses the middle of the segment, since the hit test has to find the line before a drag can
  // start. Moving 8 pixels at 4 pixels per unit then shifts the points by 2 units.
  Win->MouseDown(TMouseButton::Left, ssLeft, x, y);
  Win->MouseMove(ssLeft, x + 8, y);
  Win->MouseUp(TMouseButton::Left, 0, x + 8, y);
  EXPECT_FLOAT_EQ(line.Points[0]->X, 22);
  EXPECT_FLOAT_EQ(line.Points[1]->X, 42);
  EXPECT_FLOAT_EQ(line.Extent.X1, 22);
  // X = 41 lay outside the old box, which ended at 40. A hit here shows that the points and the
  // box moved together.
  EXPECT_TRUE(line.HitTest(41, 20));
}

// A line of kind 1 keeps a colour and width with each point and is drawn stroke by stroke, where
// kind 0 gives a single polyline. The values are taken from the line at the moment AddPoint runs.
TEST_F(ObjectsTest, ColouredPointsSetTheLinesPenButAnEraseStaysInTheWindowColour) {
  auto& line = Win->Add<TLine>(Win.get(), ColorBlue, 1, 0, 1);
  line.AddPoint(nullptr, 10, 10, false);
  line.AddPoint(nullptr, 20, 10, false);
  // Must be set before the next AddPoint to reach that point. The stroke from 20 to 30 takes the
  // pen of its end point, so it comes out red and 2 wide while the first stroke stays blue.
  line.Color = ColorRed;
  line.PenWidth = 2;
  line.AddPoint(nullptr, 30, 10, false);
  line.Color = ColorBlue;
  line.PenWidth = 1;
  line.Draw(Screen(), false);
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Pen.Color, ColorBlue);
  EXPECT_EQ(lines[1].Pen.Color, ColorRed);
  EXPECT_EQ(lines[1].Pen.Width, 2);
  EXPECT_EQ(line.Color, ColorRed);  // the line took the last point's colour
  EXPECT_EQ(line.PenWidth, 2);

  Screen().Clear();
  // The previous Draw left the line red and 2 wide, so both are set back before the erase is
  // tried.
  line.Color = ColorBlue;
  line.PenWidth = 1;
  line.Draw(Screen(), true);
  lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& l : lines) EXPECT_EQ(l.Pen.Color, ColorYellow) << l.ToString();
  // An erase replaces the colours but keeps each point's width. A thinner stroke would leave the
  // edges of the old one on the window.
  EXPECT_EQ(lines[1].Pen.Width, 2);
}

TEST_F(ObjectsTest, ErasingADeluxeLineRemovesTheLineAndItsMarkers) {
  auto& line =
      Win->Add<TDeluxeLine>(Win.get(), ColorRed, 1, 0, 0, TPenStyle::Dash, 1, 4, ColorBlue);
  line.AddPoint(nullptr, 10, 10, false);
  line.AddPoint(nullptr, 50, 50, false);
  line.AddPoint(nullptr, 90, 10, false);
  line.Draw(Screen(), false);
  auto polys = Screen().Calls(TCanvasOp::Polyline);
  auto circles = Screen().Calls(TCanvasOp::Ellipse);
  ASSERT_EQ(polys.size(), 1u);
  EXPECT_EQ(polys[0].Pen.Style, TPenStyle::Dash);
  EXPECT_EQ(polys[0].Pen.Color, ColorRed);
  ASSERT_EQ(circles.size(), 3u);
  // The middle point (50, 50) is pixel (200, 150), and a radius of 4 gives the square from (196,
  // 146) to (204, 154).
  EXPECT_EQ(circles[1].Args, (std::vector<int>{196, 146, 204, 154}));
  EXPECT_EQ(circles[1].Pen.Color, ColorBlue);
  EXPECT_EQ(circles[1].Pen.Style, TPenStyle::Solid);  // the style is restored for the markers
  // The dash must not stay on the shared canvas, or whatever is drawn next would be dashed as
  // well.
  EXPECT_EQ(Screen().Pen().Style, TPenStyle::Solid);

  Screen().Clear();
  // Erasing repeats the whole drawing, the polyline and the three markers, with the window colour
  // in place of both the line's and the markers' own colours.
  line.Draw(Screen(), true);
  polys = Screen().Calls(TCanvasOp::Polyline);
  circles = Screen().Calls(TCanvasOp::Ellipse);
  ASSERT_EQ(polys.size(), 1u);
  ASSERT_EQ(circles.size(), 3u);
  EXPECT_EQ(polys[0].Pen.Color, ColorYellow);
  for (const auto& c : circles) EXPECT_EQ(c.Pen.Color, ColorYellow);
}

TEST_F(ObjectsTest, TextDrawsAtItsTopLeftAndTakesItsBoxFromTheText) {
  Win->FontBold = true;
  auto& text = Win->Add<TTextObject>(25, 50, Win.get(), "Bus 7", 0, 0);
  text.Color = ColorRed;
  Screen().SetFontHeight(10);  // 6 pixels per character, 10 high
  // Drawing also sets the box, because the text's size is known just with the canvas font at hand.
  // Five characters at 6 pixels make 30 x 10 pixels, or 7.5 x 3.33 units.
  text.Draw(Screen(), false);
  const auto texts = Screen().Calls(TCanvasOp::Text);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].Args, (std::vector<int>{100, 150}));
  EXPECT_EQ(texts[0].Text, "Bus 7");
  EXPECT_EQ(texts[0].Font.Color, ColorRed);
  EXPECT_TRUE(texts[0].Font.Bold);
  // 30 x 10 pixels below and right of the point.
  EXPECT_FLOAT_EQ(text.Extent.X1, 25);
  EXPECT_FLOAT_EQ(text.Extent.X2, 25 + 30 * 0.25f);
  EXPECT_FLOAT_EQ(text.Extent.Y2, 50);
  // World y grows upward while text runs down from its point, so the given y is the top of the box
  // and the bottom lies 3.33 units lower.
  EXPECT_FLOAT_EQ(text.Extent.Y1, 50 - 10.0f / 3);
  text.Draw(Screen(), true);
  EXPECT_EQ(Screen().Calls(TCanvasOp::Text).back().Font.Color, ColorYellow);
}

TEST_F(ObjectsTest, ValueFieldShowsTheNumberThenItsUnit) {
  struct Case {
    Single Value;
    int Width, Decimals;
    const char* Unit;
    const char* Shown;
  };
  // Width counts the number alone, padded on the left: 3.5 with width 8 is five blanks and three
  // characters, then a blank and the unit. A width of 3 still shows 1235 in full, and -1 decimals
  // print 7 without a point.
  const Case cases[] = {
      {3.5f, 8, 1, "MW", "     3.5 MW"}, {-12.25f, 6, 2, "Mvar", "-12.25 Mvar"},
      {1234.5f, 3, 0, "KV", "1235 KV"},  // never cut; a decimal tie goes away from zero
      {0.999f, 4, 2, "PU", "1.00 PU"},   {7, 2, -1, "", " 7 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Shown);
    TAnalogObject field(10, 10, Win.get(), c.Unit, 10, 0, c.Width, c.Decimals);
    field.Value = c.Value;
    EXPECT_EQ(field.GetText(), c.Shown);
  }
  auto& field = Win->Add<TAnalogObject>(10, 10, Win.get(), "MW", 10, 0, 8, 1);
  field.Value = 3.5f;
  EXPECT_TRUE(field.Refresh(Screen()));
  EXPECT_EQ(Screen().Calls(TCanvasOp::Text).back().Text, "     3.5 MW");
  Single v = 1;
  // Changes the variable passed in, by reference. The values 1, 0.25 and 1.25 are exact in binary,
  // so a plain comparison works.
  field.Increment(v, 0.25f);
  EXPECT_EQ(v, 1.25f);
}

TEST_F(ObjectsTest, EditingATextAsksForItAndKeepsItOnCancel) {
  auto& text = Win->Add<TTextObject>(10, 10, Win.get(), "old", 1, 0);
  Host.InputAnswer = "new text";
  // Edit offers the current text as the default answer, and returns true after taking over the
  // host's reply.
  EXPECT_TRUE(text.Edit());
  EXPECT_EQ(Host.LastCaption, "Text Object Dialog");
  EXPECT_EQ(Host.LastPrompt, "Enter the Text");
  EXPECT_EQ(Host.LastDefault, "old");
  EXPECT_EQ(text.Text, "new text");
  Host.AnswerInput = false;
  // A cancelled dialog returns false and leaves the text as it was.
  EXPECT_FALSE(text.Edit());
  EXPECT_EQ(text.Text, "new text");
}

TEST_F(ObjectsTest, UpdateDisplayRefreshesEveryObjectOnTheWindow) {
  auto& a = Win->Add<TAnalogObject>(10, 90, Win.get(), "MW", 10, 0, 6, 1);
  auto& b = Win->Add<TAnalogObject>(10, 80, Win.get(), "MW", 10, 0, 6, 1);
  a.Value = 1;
  b.Value = 2;
  Win->UpdateDisplay(0);
  const auto texts = Screen().Calls(TCanvasOp::Text);
  // One text call for each field, in the order the fields were added, which lets the values 1 and
  // 2 be matched by index.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].Text, "   1.0 MW");
  EXPECT_EQ(texts[1].Text, "   2.0 MW");
  EXPECT_EQ(texts[0].Brush.Color, ColorYellow);
}

TEST_F(ObjectsTest, ScrollViewMovesTheBoundsAndTellsEveryObject) {
  struct TViewWatcher : TScreenObject {
    using TScreenObject::TScreenObject;
    // Keeps the four numbers as received, so their order can be checked as well as their values.
    void ViewChanged(Single a, Single b, Single c, Single d) override { Seen = {a, b, c, d}; }
    std::vector<Single> Seen;
  };
  auto& w = Win->Add<TViewWatcher>(1, 1, Win.get(), 0);
  // The arguments are changes to XMin, XMax, YMin and YMax, not new bounds: 0 + 5, 100 + 10, 0 - 1
  // and 100 + 2. Objects are told the same four changes, not the resulting view.
  Win->ScrollView(5, 10, -1, 2);
  EXPECT_EQ(Win->XMin, 5);
  EXPECT_EQ(Win->XMax, 110);
  EXPECT_EQ(Win->YMin, -1);
  EXPECT_EQ(Win->YMax, 102);
  EXPECT_EQ(w.Seen, (std::vector<Single>{5, 10, -1, 2}));
}

}  // namespace
}  // namespace ohmora::display::test
