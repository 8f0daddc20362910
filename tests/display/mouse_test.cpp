// Mouse dispatch of a drawing window: presses, releases, drags, double clicks, capture and
// holds, delivered to the objects under the cursor.

#include "display_fixture.h"

namespace ohmora::display::test {
namespace {

// A 400 x 300 client showing 0..100 by 0..100: 4 pixels per world unit across, 3 up.
class MouseTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    Win->RecalcTransform();
    ASSERT_EQ(Win->DrawWidth, 400);
    ASSERT_EQ(Win->DrawHeight, 300);
  }
  int Px(Single x) const { return Win->WorldToScreenX(x); }
  int Py(Single y) const { return Win->WorldToScreenY(y); }
  void Click(int x, int y, TMouseButton b = TMouseButton::Left) {
    Win->MouseDown(b, 0, x, y);
    Win->MouseUp(b, 0, x, y);
  }
  // What the platform delivers for a double click: press, release, then the double click in
  // place of the second press (which the window still sees, marked double), then the release.
  void DoubleClick(int x, int y) {
    Click(x, y);
    Win->DoubleClick(x, y);
    Win->MouseDown(TMouseButton::Left, ssDouble, x, y);
    Win->MouseUp(TMouseButton::Left, 0, x, y);
  }
};

TEST_F(MouseTest, DraggingAMovableObjectMovesItByTheCursorTravel) {
  auto& obj = Win->Add<TProbe>(Win.get(), 20, 20, 30, 30, 1);
  // Pressed 3 pixels right of its point, dragged 10 pixels right.
  const int x0 = Px(20) + 3, y0 = Py(20) - 3;
  Win->MouseDown(TMouseButton::Left, ssLeft, x0, y0);
  EXPECT_EQ(obj.PokeMode, 2);
  EXPECT_TRUE(obj.Grabbed);
  EXPECT_FLOAT_EQ(obj.DragDX, 3 * Win->UnitsPerPixelX());
  for (int step = 1; step <= 10; ++step) Win->MouseMove(ssLeft, x0 + step, y0);
  Win->MouseUp(TMouseButton::Left, 0, x0 + 10, y0);
  EXPECT_FLOAT_EQ(obj.X, 20 + 10 * Win->UnitsPerPixelX());
  EXPECT_FLOAT_EQ(obj.Y, 20);
  // The box moved with it.
  EXPECT_FLOAT_EQ(obj.Extent.X1, 22.5f);
  EXPECT_FLOAT_EQ(obj.Extent.X2, 32.5f);
  EXPECT_EQ(obj.PokeMode, 1);
  EXPECT_FALSE(obj.Grabbed);
  EXPECT_EQ(obj.DragDX, 0);
  // Every step erased the object and drew it again on the window.
  EXPECT_EQ(obj.Erases, 10);
  EXPECT_EQ(obj.Draws, 10);
}

// What a press and release leave behind in each poke mode.
TEST_F(MouseTest, PokeModesOnPressAndRelease) {
  struct TCustom : TProbe {
    using TProbe::TProbe;
    void CustomDown(TMouseButton, TShiftState, int, int) override { ++Customs; }
    int Customs = 0;
  };
  struct Case {
    int Mode;
    int ModeWhilePressed, ModeAfter, Customs;
  };
  const Case cases[] = {
      {0, 0, 0, 0}, {1, 2, 1, 0}, {3, 3, 1, 1}, {5, 5, 5, 0}, {10, 10, 10, 0}, {15, 15, 15, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Mode);
    Win->ClearObjects();
    auto& obj = Win->Add<TCustom>(Win.get(), 40, 40, 60, 60, c.Mode);
    Win->MouseDown(TMouseButton::Left, ssLeft, Px(50), Py(50));
    EXPECT_TRUE(obj.Grabbed);
    EXPECT_EQ(obj.PokeMode, c.ModeWhilePressed);
    Win->MouseUp(TMouseButton::Left, 0, Px(50), Py(50));
    EXPECT_FALSE(obj.Grabbed);
    EXPECT_EQ(obj.PokeMode, c.ModeAfter);
    EXPECT_EQ(obj.Customs, c.Customs);
    // Nothing moved: only mode 2 follows the mouse.
    EXPECT_EQ(obj.X, 40);
  }
}

TEST_F(MouseTest, DraggedObjectsSnapAndStayInsideTheView) {
  Win->SnapToGrid = true;
  Win->GridX = Win->GridY = 100;
  auto& obj = Win->Add<TProbe>(Win.get(), 50, 50, 52, 52, 1);
  const int x0 = Px(50) + 1, y0 = Py(50) - 1;
  Win->MouseDown(TMouseButton::Left, ssLeft, x0, y0);
  Win->MouseMove(ssLeft, x0 + 7, y0 - 5);  // 1.75 units right, 1.67 up: lands on (52, 52)
  EXPECT_FLOAT_EQ(obj.X, 52);
  EXPECT_FLOAT_EQ(obj.Y, 52);
  Win->MouseMove(ssLeft, x0 + 1000, y0 + 1000);  // far outside: clamped to the view's corner
  EXPECT_FLOAT_EQ(obj.X, 100);
  EXPECT_FLOAT_EQ(obj.Y, 0);
  Win->MouseUp(TMouseButton::Left, 0, x0, y0);
}

TEST_F(MouseTest, DoubleClickDeliversOneDblClickAndNoSecondPress) {
  auto& edit = Win->Add<TProbe>(Win.get(), 10, 10, 20, 20, 1);
  auto& run = Win->Add<TProbe>(Win.get(), 60, 60, 70, 70, 10);
  auto& inert = Win->Add<TProbe>(Win.get(), 60, 10, 70, 20, 0);
  DoubleClick(Px(15), Py(15));
  DoubleClick(Px(65), Py(65));
  DoubleClick(Px(65), Py(15));
  for (TProbe* p : {&edit, &run, &inert}) {
    EXPECT_EQ(p->Downs, 1);
    EXPECT_EQ(p->DblClicks, 1);
    EXPECT_EQ(p->Ups, 2);
    EXPECT_FALSE(p->Grabbed);
  }
  // Mode 1 edits, run modes act, the rest do neither.
  EXPECT_EQ(edit.Edits, 1);
  EXPECT_EQ(edit.Acts, 0);
  EXPECT_EQ(edit.PokeMode, 1);
  EXPECT_EQ(run.Acts, 1);
  EXPECT_EQ(run.Edits, 0);
  EXPECT_EQ(inert.Edits + inert.Acts, 0);

  // The next ordinary press is delivered again.
  Click(Px(15), Py(15));
  EXPECT_EQ(edit.Downs, 2);

  // With double clicks off, the double click reaches no object but still swallows its press.
  Win->DblClickEnabled = false;
  DoubleClick(Px(65), Py(65));
  EXPECT_EQ(run.DblClicks, 1);
  EXPECT_EQ(run.Downs, 2);
}

TEST_F(MouseTest, OverlappingObjectsAllGetThePressUnlessDeliverToAllIsOff) {
  auto& below = Win->Add<TProbe>(Win.get(), 10, 10, 50, 50);
  auto& above = Win->Add<TProbe>(Win.get(), 30, 30, 70, 70);
  Win->MouseDown(TMouseButton::Left, 0, Px(40), Py(40));
  EXPECT_EQ(below.Downs, 1);
  EXPECT_EQ(above.Downs, 1);
  EXPECT_EQ(Win->Captured, &above);  // the last one hit
  // The release goes to the captured object alone.
  Win->MouseUp(TMouseButton::Left, 0, Px(40), Py(40));
  EXPECT_EQ(below.Ups, 0);
  EXPECT_EQ(above.Ups, 1);

  Win->DeliverToAll = false;
  Win->MouseDown(TMouseButton::Right, 0, Px(40), Py(40));
  EXPECT_EQ(below.RightDowns, 1);
  EXPECT_EQ(above.RightDowns, 0);
  EXPECT_EQ(Win->Captured, &below);
  EXPECT_FLOAT_EQ(Win->LastDownX, 40);
  EXPECT_FLOAT_EQ(Win->LastDownY, 40);
}

TEST_F(MouseTest, CapturedObjectKeepsTheMouseUntilAPressElsewhere) {
  auto& a = Win->Add<TProbe>(Win.get(), 10, 10, 20, 20);
  auto& b = Win->Add<TProbe>(Win.get(), 60, 60, 70, 70);
  Win->MouseDown(TMouseButton::Left, ssLeft, Px(15), Py(15));
  // Moves and the release far away still go to the pressed object.
  Win->MouseMove(ssLeft, Px(65), Py(65));
  Win->MouseUp(TMouseButton::Left, 0, Px(65), Py(65));
  EXPECT_EQ(a.Drags, 1);
  EXPECT_EQ(a.Ups, 1);
  EXPECT_EQ(b.Ups, 0);
  // With no button down, moves are hovers over the captured object.
  Win->MouseMove(0, Px(90), Py(90));
  EXPECT_EQ(a.Hovers, 1);

  // A grabbed captured object receives the next press alone, even away from it.
  a.Grabbed = true;
  Win->MouseDown(TMouseButton::Left, 0, Px(65), Py(65));
  EXPECT_EQ(a.Downs, 2);
  EXPECT_EQ(b.Downs, 0);
  Win->MouseUp(TMouseButton::Left, 0, Px(65), Py(65));

  // A press on empty ground clears the capture; the release then goes to what is hit.
  Win->MouseDown(TMouseButton::Left, 0, Px(90), Py(5));
  EXPECT_EQ(Win->Captured, nullptr);
  Win->MouseUp(TMouseButton::Left, 0, Px(65), Py(65));
  EXPECT_EQ(b.Ups, 1);
  Win->MouseMove(0, Px(65), Py(65));
  EXPECT_EQ(b.Hovers, 0);
}

TEST_F(MouseTest, ObjectsWithCaptureMouseHoldThePlatformCapture) {
  auto& obj = Win->Add<TProbe>(Win.get(), 10, 10, 20, 20, 10);
  obj.CaptureMouse = true;
  Win->MouseDown(TMouseButton::Left, 0, Px(15), Py(15));
  EXPECT_TRUE(Host.Captured);
  Win->MouseUp(TMouseButton::Left, 0, Px(15), Py(15));
  EXPECT_FALSE(Host.Captured);
  Win->MouseDown(TMouseButton::Left, 0, Px(15), Py(15));
  Win->MouseDown(TMouseButton::Right, 0, Px(15), Py(15));  // a right press lets go as well
  EXPECT_FALSE(Host.Captured);
}

TEST_F(MouseTest, HoldsRepeatAfterTheDelayWhileTheButtonStaysDown) {
  auto& obj = Win->Add<TProbe>(Win.get(), 10, 10, 20, 20, 10);
  Host.Now = 100;
  Host.Cursor = {Px(15), Py(15)};
  Win->MouseDown(TMouseButton::Left, 0, Px(15), Py(15));
  ASSERT_EQ(Log.Holds, std::vector<bool>{true});
  Host.Now = 100.5L;
  Win->CheckHold();
  EXPECT_EQ(obj.LeftHolds, 0);  // not yet 0.75 s
  Host.Now = 100.8L;
  Win->CheckHold();
  Win->CheckHold();
  EXPECT_EQ(obj.LeftHolds, 2);  // every call repeats
  EXPECT_EQ(obj.RightHolds, 0);
  // The cursor outside the client area stops the repeat without releasing.
  Host.Cursor = {-1, 10};
  Win->CheckHold();
  EXPECT_EQ(obj.LeftHolds, 2);
  Host.Cursor = {Px(15), Py(15)};
  Win->MouseUp(TMouseButton::Left, 0, Px(15), Py(15));
  EXPECT_EQ(Log.Holds.back(), false);
  Host.Now = 200;
  Win->CheckHold();
  EXPECT_EQ(obj.LeftHolds, 2);

  // The right button's delay counts from its own press.
  Win->MouseDown(TMouseButton::Right, 0, Px(15), Py(15));
  Host.Now = 200.76L;
  Win->CheckHold();
  EXPECT_EQ(obj.RightHolds, 1);
  EXPECT_EQ(obj.LeftHolds, 2);
}

TEST_F(MouseTest, HoldsWithoutACapturedObjectGoToTheObjectsUnderTheCursor) {
  auto& obj = Win->Add<TProbe>(Win.get(), 10, 10, 20, 20, 10);
  Host.Now = 0;
  Win->MouseDown(TMouseButton::Left, 0, Px(50), Py(50));  // on empty ground
  ASSERT_EQ(Win->Captured, nullptr);
  Host.Now = 1;
  Host.Cursor = {Px(15), Py(15)};
  Win->CheckHold();
  EXPECT_EQ(obj.LeftHolds, 1);
}

// An object that removes itself (or another) while handling a press must not leave the window
// walking freed nodes or holding a freed capture.
class TSelfRemover : public TProbe {
 public:
  using TProbe::TProbe;
  void LeftDown(TMouseButton, TShiftState, int, int) override {
    ++Downs;
    Window->RemoveObject(Victim ? Victim : this, nullptr);
  }
  TScreenObject* Victim = nullptr;
};

TEST_F(MouseTest, ObjectsRemovedDuringDispatchAreNotTouchedAgain) {
  auto& first = Win->Add<TSelfRemover>(Win.get(), 10, 10, 50, 50);
  auto& second = Win->Add<TProbe>(Win.get(), 10, 10, 50, 50);
  first.Victim = &second;
  Win->MouseDown(TMouseButton::Left, 0, Px(30), Py(30));
  EXPECT_EQ(Win->Objects.Count(), 1);
  EXPECT_EQ(Win->Captured, &first);
  Win->MouseUp(TMouseButton::Left, 0, Px(30), Py(30));

  first.Victim = nullptr;
  Win->MouseDown(TMouseButton::Left, 0, Px(30), Py(30));
  EXPECT_EQ(Win->Objects.Count(), 0);
  EXPECT_EQ(Win->Captured, nullptr);
  Win->MouseMove(ssLeft, Px(31), Py(31));
  Win->MouseUp(TMouseButton::Left, 0, Px(31), Py(31));
}

}  // namespace
}  // namespace ohmora::display::test
