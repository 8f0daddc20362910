// The widget that hosts a drawing window: what it paints, what it forwards, and the message
// boxes and services around it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <filesystem>

#include "display/display.h"
#include "platform/platform.h"
#include "qt_app.h"
#include "support/test_paths.h"

namespace ohmora::platform::test {
namespace {

using namespace ohmora::display;

// Keeps the messages in the order they arrive, so a test can check both how many came and which
// came last. The window that sent them is not kept, as each test has one window.
struct TLog : TWindowListener {
  void WindowMessage(TBWin&, TWindowMessage m, long a, long b) override {
    Messages.push_back({m, a, b});
  }
  struct E {
    TWindowMessage M;
    long A, B;
  };
  std::vector<E> Messages;
  int Count(TWindowMessage m) const {
    int n = 0;
    for (const auto& e : Messages) n += e.M == m;
    return n;
  }
};

// A movable object that counts its clicks.
class TCounter : public TPokeObject {
 public:
  // The base class gets just the first corner. Extent is then set to the full rectangle in world
  // units, the same one that Draw fills.
  TCounter(TNWin* w, Single x1, Single y1, Single x2, Single y2) : TPokeObject(x1, y1, w, 10, 0) {
    Extent = {x1, y1, x2, y2};
  }
  // Counts first and then passes the press on, so the normal press handling still runs. RightDown
  // and LeftDrag below count without calling the base.
  void LeftDown(TMouseButton b, TShiftState s, int x, int y) override {
    ++Downs;
    TPokeObject::LeftDown(b, s, x, y);
  }
  void LeftUp(TMouseButton b, TShiftState s, int x, int y) override {
    ++Ups;
    TPokeObject::LeftUp(b, s, x, y);
  }
  void RightDown(TMouseButton, TShiftState, int, int) override { ++RightDowns; }
  void LeftDrag(TShiftState, int, int) override { ++Drags; }
  bool Act() override {
    ++Acts;
    return true;
  }
  void Draw(TCanvas& c, bool erase) override {
    // Erasing fills the same rectangle with the window's own colour, so the object needs no saved
    // background.
    Window->FilledRectW(c, Extent.X1, Extent.Y1, Extent.X2, Extent.Y2, 1, ColorBlack,
                        erase ? Window->WindowColor : ColorLime);
  }
  int Downs = 0, Ups = 0, RightDowns = 0, Drags = 0, Acts = 0;
};

class DrawingWidgetTest : public ::testing::Test {
 protected:
  // The order matters: Qt needs its application before the first widget, and pending events are
  // run after the widget is visible so that its resize is dealt with. The transform is computed
  // last, since the tests turn world positions into pixels with it.
  void SetUp() override {
    App();
    Widget = std::make_unique<TDrawingWidget>();
    Win = &Widget->Install<TNWin>();
    Win->WindowColor = ColorYellow;
    Win->Listener = &Log;
    Widget->resize(400, 300);
    Widget->show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return Widget->isVisible(); }));
    QCoreApplication::processEvents();
    Win->RecalcTransform();
  }
  // Frees the widget here rather than with the fixture's members. Log is declared after Widget and
  // would otherwise be destroyed first, leaving the window with a dangling Listener.
  void TearDown() override { Widget.reset(); }

  // Delivers the event before returning, so results can be checked at once. As Qt has it, button
  // is the one that changed and held is the state after the change: a release passes NoButton as
  // held, a move passes NoButton as button.
  void Send(QEvent::Type type, Qt::MouseButton button, QPoint at, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), Widget->mapToGlobal(QPointF(at)), button, held,
                  Qt::NoModifier);
    QApplication::sendEvent(Widget.get(), &e);
  }
  QPoint At(Single x, Single y) const { return {Win->WorldToScreenX(x), Win->WorldToScreenY(y)}; }

  std::unique_ptr<TDrawingWidget> Widget;
  TNWin* Win = nullptr;
  TLog Log;
};

// Draws a small oneline-like picture and keeps it as PNG and BMP beside the build.
TEST_F(DrawingWidgetTest, RendersObjectsIntoItsImage) {
  Win->FontFace = "Courier New";
  Win->FontHeight = 16;
  Win->FontBold = true;
  auto& bus = Win->Add<TLine>(Win, ColorBlack, 5, 1, 0);
  bus.AddPoint(nullptr, 10, 60, false);
  bus.AddPoint(nullptr, 45, 60, false);
  auto& feeder = Win->Add<TDeluxeLine>(Win, ColorBlue, 2, 0, 0, TPenStyle::Dash, 1, 4, ColorRed);
  feeder.AddPoint(nullptr, 30, 60, false);
  feeder.AddPoint(nullptr, 30, 30, false);
  feeder.AddPoint(nullptr, 80, 30, false);
  feeder.AddPoint(nullptr, 80, 80, false);
  Win->Add<TTextObject>(10, 95, Win, "Lakeside 138 kV", 10, 0);
  auto& field = Win->Add<TAnalogObject>(50, 75, Win, "MW", 10, 0, 8, 1);
  field.Value = 3.5f;
  // Covers world 60 to 70 by 50 to 58, so the probe at (65, 54) below is its centre.
  Win->Add<TCounter>(Win, 60, 50, 70, 58);
  Win->RepaintAll();

  const QImage image = Widget->ScreenImage();
  ASSERT_EQ(image.size(), QSize(400, 300));
  auto px = [&](Single x, Single y) {
    return FromQColor(image.pixelColor(Win->WorldToScreenX(x), Win->WorldToScreenY(y)));
  };
  EXPECT_EQ(px(95, 5), ColorYellow);  // background
  EXPECT_EQ(px(20, 60), ColorBlack);  // the bus bar, 5 pixels wide
  // A bar 5 pixels wide reaches 2 pixels to each side of its centre line, so this is its outermost
  // row.
  EXPECT_EQ(FromQColor(image.pixelColor(Win->WorldToScreenX(20), Win->WorldToScreenY(60) + 2)),
            ColorBlack);
  EXPECT_EQ(px(65, 54), ColorLime);  // the filled box
  // The feeder is dashed blue: blue dashes with gaps of background between them.
  int blue = 0, gaps = 0;
  // The feeder's level part runs from x = 30 to x = 80 at y = 30. Sampling 35 to 75 keeps away
  // from both corners, where the other segments and the red markers would disturb the count.
  for (int x = Win->WorldToScreenX(35); x < Win->WorldToScreenX(75); ++x) {
    const TColor c = FromQColor(image.pixelColor(x, Win->WorldToScreenY(30)));
    blue += c == ColorBlue;
    gaps += c == ColorYellow;
  }
  EXPECT_GT(blue, 60);
  EXPECT_GT(gaps, 20);
  // The marker circle at the feeder's corner: a red ring of radius 4 around it.
  const int cx = Win->WorldToScreenX(80), cy = Win->WorldToScreenY(30);
  // Scans 11 by 11 pixels around the corner, one pixel more on each side than the ring's radius of
  // 4. Such a ring is about 25 pixels round, so asking for more than 12 leaves room for
  // rasterising and for the feeder crossing it.
  int red = 0;
  for (int y = cy - 5; y <= cy + 5; ++y)
    for (int x = cx - 5; x <= cx + 5; ++x) red += FromQColor(image.pixelColor(x, y)) == ColorRed;
  EXPECT_GT(red, 12);
  // This pixel is about 2.8 from the centre, inside the radius of 4, so it shows that the marker
  // is a ring and not a filled disc.
  EXPECT_NE(FromQColor(image.pixelColor(cx - 2, cy - 2)), ColorRed);
  // Text: dark pixels in the text's box.
  int dark = 0;
  // The search starts at the text's anchor and goes 16 rows down, the font height set above. Pure
  // yellow has a lightness of 127, so the background does not pass the limit of 80.
  const int tx = Win->WorldToScreenX(10), ty = Win->WorldToScreenY(95);
  for (int y = ty; y < ty + 16; ++y)
    for (int x = tx; x < tx + 150; ++x) dark += image.pixelColor(x, y).lightness() < 80;
  EXPECT_GT(dark, 100);

  const auto dir = ::ohmora::test::BinaryDir() / "tests";
  // The folder has to exist before saving, because the image writers do not make it.
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(SaveImagePng(image, (dir / "drawing_widget.png").string()));
  EXPECT_TRUE(SaveImageBmp(image, (dir / "drawing_widget.bmp").string()));
  EXPECT_EQ(QImage(QString::fromStdString((dir / "drawing_widget.bmp").string())).size(),
            QSize(400, 300));
}

// Asks for a repaint through the widget, where the test above calls RepaintAll on the window
// itself.
TEST_F(DrawingWidgetTest, PaintingAfterAnInvalidateShowsTheObjects) {
  Win->Add<TCounter>(Win, 10, 10, 30, 30);
  Widget->Invalidate();
  const QImage image = Widget->ScreenImage();
  EXPECT_EQ(FromQColor(image.pixelColor(At(20, 20))), ColorLime);
  EXPECT_EQ(FromQColor(image.pixelColor(At(50, 50))), ColorYellow);
}

TEST_F(DrawingWidgetTest, ForwardsMouseWithOneDoubleClickAndDrags) {
  auto& obj = Win->Add<TCounter>(Win, 10, 10, 30, 30);
  const QPoint p = At(20, 20);
  // Qt reports a double click as press, release, double click, release, and the calls follow that
  // order. The second press arrives as the double click and runs Act instead of LeftDown, which
  // gives one Down but two Ups.
  Send(QEvent::MouseButtonPress, Qt::LeftButton, p, Qt::LeftButton);
  // A move with the left button held counts as a drag. The position is 3 pixels off but still
  // inside the object.
  Send(QEvent::MouseMove, Qt::NoButton, p + QPoint(3, 0), Qt::LeftButton);
  Send(QEvent::MouseButtonRelease, Qt::LeftButton, p, Qt::NoButton);
  Send(QEvent::MouseButtonDblClick, Qt::LeftButton, p, Qt::LeftButton);
  Send(QEvent::MouseButtonRelease, Qt::LeftButton, p, Qt::NoButton);
  EXPECT_EQ(obj.Downs, 1);
  EXPECT_EQ(obj.Ups, 2);
  EXPECT_EQ(obj.Drags, 1);
  EXPECT_EQ(obj.Acts, 1);  // run mode: the double click acts

  // A right double click is only a press.
  Send(QEvent::MouseButtonPress, Qt::RightButton, p, Qt::RightButton);
  Send(QEvent::MouseButtonRelease, Qt::RightButton, p, Qt::NoButton);
  Send(QEvent::MouseButtonDblClick, Qt::RightButton, p, Qt::RightButton);
  Send(QEvent::MouseButtonRelease, Qt::RightButton, p, Qt::NoButton);
  // The first press and the double click each count as a press, while Acts keeps the 1 from the
  // left button.
  EXPECT_EQ(obj.RightDowns, 2);
  EXPECT_EQ(obj.Acts, 1);
}

// An object that takes the mouse on either press, as a bus value field does; only the left
// release gives it back.
class TCapturer : public TPokeObject {
 public:
  TCapturer(TNWin* w, Single x1, Single y1, Single x2, Single y2) : TPokeObject(x1, y1, w, 10, 0) {
    Extent = {x1, y1, x2, y2};
    // This flag covers the left button, whose handler is inherited. The right button needs the
    // explicit CaptureTo in RightDown.
    CaptureMouse = true;
  }
  void RightDown(TMouseButton, TShiftState, int, int) override { Window->CaptureTo(); }
};

TEST_F(DrawingWidgetTest, TheMouseIsGivenBackWhenTheLastButtonIsReleased) {
  Win->Add<TCapturer>(Win, 10, 10, 30, 30);
  const QPoint p = At(20, 20);
  struct Case {
    const char* Name;
    Qt::MouseButton Button;
  };
  // The right button is the harder case: the object does not give the mouse back on that release,
  // so the widget has to do it once no button is held.
  for (const Case& c : {Case{"left", Qt::LeftButton}, Case{"right", Qt::RightButton}}) {
    SCOPED_TRACE(c.Name);
    Send(QEvent::MouseButtonPress, c.Button, p, c.Button);
    EXPECT_EQ(QWidget::mouseGrabber(), Widget.get());
    Send(QEvent::MouseButtonRelease, c.Button, p, Qt::NoButton);
    // A grab left behind would also send the mouse events of later tests to this widget.
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
  }
}

TEST_F(DrawingWidgetTest, ForwardsKeysAndCopiesWithCtrlC) {
  QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(Widget.get(), &a);
  QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
  QApplication::sendEvent(Widget.get(), &f5);
  QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
  QApplication::sendEvent(Widget.get(), &copy);
  // Stops here if a key is missing, since the lines below index the log. Ctrl+C is expected to be
  // reported as a key as well as to copy the picture.
  ASSERT_EQ(Log.Count(TWindowMessage::NotifyKey), 3);
  EXPECT_EQ(Log.Messages[0].A, 'A');
  // The function keys are numbered in sequence, so F5 is F1 + 4.
  EXPECT_EQ(Log.Messages[1].A, keys::F1 + 4);
  EXPECT_EQ(Log.Messages[2].A, 'C');
  EXPECT_EQ(Log.Messages[2].B, 1);
  const QImage clip = QApplication::clipboard()->image();
  EXPECT_EQ(clip.size(), QSize(400, 300));
  // Keeps a failed copy from reading a pixel of a null image; the size check above has already
  // reported it.
  if (!clip.isNull()) {
    EXPECT_EQ(FromQColor(clip.pixelColor(5, 5)), ColorYellow);
  }
}

TEST_F(DrawingWidgetTest, OwnResizesAreSilentAndAUsersIsToldOnceWhenItSettles) {
  Win->SetWidthPct(40);
  Win->SetHeightPct(40);
  QCoreApplication::processEvents();
  // Whole-number arithmetic: on a screen 800 wide, 40 percent gives 320.
  EXPECT_EQ(Widget->Width(), Widget->ScreenWidth() * 40 / 100);
  ASSERT_NE(Win->Buffer, nullptr);
  // The drawing buffer must follow the widget's size, or the picture would be cut off or leave a
  // bare strip.
  EXPECT_EQ(Win->Buffer->Width(), Widget->width());
  EXPECT_EQ(Log.Count(TWindowMessage::NotifyResized), 0);

  // Someone else's resize is not the user's.
  Widget->resize(330, 230);
  QCoreApplication::processEvents();
  // Here false is the wanted result: twice the quiet time passes without a message, long enough
  // for a delayed notice to show itself.
  EXPECT_FALSE(ProcessEventsUntil([&] { return !Log.Messages.empty(); },
                                  2 * TDrawingWidget::UserActionQuietMs));

  // The user drags the frame: several sizes in a row, as the platform reports them.
  for (int d : {0, 10, 20}) {
    // The sizes are 350 by 250, 360 by 260 and 370 by 270, with no events run between them. Each
    // step is marked as the user's after the resize.
    Widget->resize(350 + d, 250 + d);
    Widget->NoteUserResize();
  }
  ASSERT_TRUE(ProcessEventsUntil([&] { return Log.Count(TWindowMessage::NotifyResized) > 0; }));
  // Three steps give one notice with the final size. It is the last message in the log, so the
  // system command was reported before it.
  EXPECT_EQ(Log.Count(TWindowMessage::NotifyResized), 1);
  EXPECT_EQ(Log.Count(TWindowMessage::NotifySysCommand), 1);
  const auto& last = Log.Messages.back();
  EXPECT_EQ(last.M, TWindowMessage::NotifyResized);
  EXPECT_EQ(last.A, Widget->Width());
  EXPECT_EQ(last.B, Widget->Height());
  EXPECT_EQ(Win->Buffer->Height(), 270);
}

TEST_F(DrawingWidgetTest, MessageBoxesAreModalWithTheirCaptionAndAnOkButton) {
  TQtMessageSink sink(Widget.get());
  struct Seen {
    QString Text, Caption;
    QMessageBox::Icon Icon;
    bool Modal, OnTop, OnlyOk;
  };
  std::vector<Seen> seen;
  // Replaces the step that would show the box and wait for a click. The properties are copied out,
  // so the checks do not depend on how long the box lives.
  sink.Exec = [&](QMessageBox& box) {
    seen.push_back({box.text(), box.windowTitle(), box.icon(),
                    box.windowModality() == Qt::ApplicationModal,
                    (box.windowFlags() & Qt::WindowStaysOnTopHint) != 0,
                    box.standardButtons() == QMessageBox::Ok});
  };
  sink.ShowBox("Line 3-5 Overheats!", "Warning");
  sink.ShowInfo("Simulation finished");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Text, "Line 3-5 Overheats!");
  EXPECT_EQ(seen[0].Caption, "Warning");
  // ShowInfo takes no caption, so the box falls back on the program's own.
  EXPECT_EQ(seen[1].Caption, "Ohmora");
  for (const Seen& s : seen) {
    EXPECT_EQ(s.Icon, QMessageBox::NoIcon);
    EXPECT_TRUE(s.Modal);
    EXPECT_TRUE(s.OnTop);
    EXPECT_TRUE(s.OnlyOk);
  }

  for (std::size_t i = 0; i < TQtMessageSink::MaxLogLines + 5; ++i)
    sink.LogLine("line " + std::to_string(i));
  EXPECT_EQ(sink.LogLines().size(), TQtMessageSink::MaxLogLines);
  EXPECT_EQ(sink.LogLines().front(), "line 5");
}

TEST(QtServicesTest, KeyCodesAndFileFilters) {
  struct Key {
    int Qt;
    Qt::KeyboardModifiers Mods;
    int Code;
  };
  // The expected values are Windows virtual key codes. The keypad modifier decides between two
  // codes for one Qt key: 7 gives '7' from the main row but 0x67 from the keypad. A key without a
  // code, such as MediaPlay, gives 0.
  const Key keyCases[] = {
      {Qt::Key_A, Qt::NoModifier, 'A'},         {Qt::Key_Z, Qt::ControlModifier, 'Z'},
      {Qt::Key_7, Qt::NoModifier, '7'},         {Qt::Key_7, Qt::KeypadModifier, 0x67},
      {Qt::Key_F1, Qt::NoModifier, 0x70},       {Qt::Key_F12, Qt::NoModifier, 0x7B},
      {Qt::Key_Escape, Qt::NoModifier, 0x1B},   {Qt::Key_Enter, Qt::KeypadModifier, 0x0D},
      {Qt::Key_Left, Qt::NoModifier, 0x25},     {Qt::Key_PageDown, Qt::NoModifier, 0x22},
      {Qt::Key_Plus, Qt::KeypadModifier, 0x6B}, {Qt::Key_Minus, Qt::NoModifier, 0xBD},
      {Qt::Key_Delete, Qt::NoModifier, 0x2E},   {Qt::Key_MediaPlay, Qt::NoModifier, 0},
  };
  for (const Key& k : keyCases) {
    SCOPED_TRACE(k.Qt);
    EXPECT_EQ(KeyCodeOf(k.Qt, k.Mods), k.Code);
  }
  EXPECT_EQ(QtFileFilter("Bitmap Files |*.bmp"), "Bitmap Files (*.bmp)");
  // The input alternates names and patterns. Each pair becomes "name (pattern)", and pairs are
  // joined by ";;". Blanks at the end of a name are dropped, and a ";" inside a pattern becomes a
  // space.
  EXPECT_EQ(QtFileFilter("Scripts|*.scp|All files|*.*"), "Scripts (*.scp);;All files (*.*)");
  EXPECT_EQ(QtFileFilter("Images|*.bmp;*.png"), "Images (*.bmp *.png)");
}

}  // namespace
}  // namespace ohmora::platform::test
