// The main oneline as a student sees it in the desktop program: its text as legible as the
// off-screen rendering of the same display; its view zoomed and panned with the mouse and keys
// and opened where it can be read; each element's context menu and tooltip.

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QImage>
#include <QMdiSubWindow>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <string>

#include "cost/cost_model.h"
#include "demo_desk.h"
#include "display/text_objects.h"
#include "main_form_fixture.h"
#include "oneline/display_builder.h"
#include "oneline/fields.h"
#include "oneline/layout.h"
#include "snapshot/snapshot.h"
#include "util/format.h"
#include "windows/oneline_child.h"

namespace ohmora::windows {
namespace {

using namespace fixture;  // the main window fixture and its helpers

struct OnelineViewTest : TMainFormFixture {
  TOnelineChild* OpenDemo(const std::string& folder) {
    Form->resize(1600, 1000);
    QApplication::processEvents();
    const fs::path omc = CopyDemo(folder, {".omc", ".omd"});
    EXPECT_TRUE(Form->OpenCasePath(omc.string()));
    TOnelineChild* main = Form->MainOneline();
    EXPECT_NE(main, nullptr);
    if (main) main->Form().RepaintStill();
    return main;
  }
  // The pixel of a world point, and the world point of a pixel, in the main oneline.
  static QPoint Pixel(oneline::TOnelineForm& f, Single x, Single y) {
    f.RecalcTransform();
    return {f.WorldToScreenX(x), f.WorldToScreenY(y)};
  }
  static void Wheel(QWidget* w, QPoint at, int delta, Qt::KeyboardModifiers mods,
                    bool sideways = false) {
    const QPoint angle = sideways ? QPoint(delta, 0) : QPoint(0, delta);
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), angle, Qt::NoButton, mods, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(w, &e);
  }
  template <class T>
  static T* Symbol(oneline::TOnelineForm& f, int number) {
    for (auto& obj : f.Objects)
      if (auto* t = dynamic_cast<T*>(&obj); t && t->Number == number) return t;
    return nullptr;
  }
};

// The text object showing exactly this text.
display::TTextObject* TextObject(display::TNWin& w, const std::string& text) {
  for (auto& obj : w.Objects)
    if (auto* t = dynamic_cast<display::TTextObject*>(&obj); t && t->Text == text) return t;
  return nullptr;
}

// The height in pixels of the ink of a text: the rows of its box (as the window last drew it)
// holding a pixel much darker than the background.
int InkHeight(const QImage& image, const display::TNWin& w, const display::TTextObject& t) {
  const int x1 = std::max(0, w.WorldToScreenX(t.Extent.X1)),
            x2 = std::min(image.width() - 1, w.WorldToScreenX(t.Extent.X2));
  const int y1 = std::max(0, w.WorldToScreenY(t.Extent.Y2)),
            y2 = std::min(image.height() - 1, w.WorldToScreenY(t.Extent.Y1));
  int top = -1, bottom = -1;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x)
      if (qGray(image.pixel(x, y)) < 100) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
  return top < 0 ? 0 : bottom - top + 1;
}

// The names, voltages and titles of the demo draw as tall in the desktop's oneline as in the
// rendering of the same display at the same size, give or take a pixel.
TEST_F(OnelineViewTest, TextIsAsTallAsInTheOffscreenRendering) {
  TOnelineChild* main = OpenDemo("text-height");
  ASSERT_NE(main, nullptr);
  oneline::TOnelineForm& desk = main->Form();
  const QImage shown = main->ScreenImage().copy();
  const auto render =
      snapshot::OpenSnapshot(desk.DisplayPath, &Ctx(), shown.width(), shown.height());
  ASSERT_NE(render, nullptr);
  const QImage rendered = render->RepaintStill().copy();
  for (const char* text : {"DEMO - a three-area teaching system", "RIVERTON", "CENTRAL (area 2)"}) {
    SCOPED_TRACE(text);
    display::TTextObject* inDesk = TextObject(desk, text);
    display::TTextObject* inRender = TextObject(render->Window, text);
    ASSERT_NE(inDesk, nullptr);
    ASSERT_NE(inRender, nullptr);
    const int rendered_ = InkHeight(rendered, render->Window, *inRender);
    EXPECT_GE(rendered_, 7) << "the rendering's own text is legible";
    EXPECT_NEAR(InkHeight(shown, desk, *inDesk), rendered_, 1);
  }
}

// Ctrl and the wheel zoom about the cursor: the point under it stays there. The wheel alone
// scrolls, with Shift sideways; the keys zoom about the middle and Ctrl+0 shows the whole display.
TEST_F(OnelineViewTest, TheWheelZoomsAboutTheCursorAndScrolls) {
  TOnelineChild* main = OpenDemo("wheel");
  ASSERT_NE(main, nullptr);
  oneline::TOnelineForm& f = main->Form();
  ASSERT_DOUBLE_EQ(f.Zoom(), 1);
  const QPoint at(500, 300);
  const Single wx = f.ScreenToWorldX(at.x()), wy = f.ScreenToWorldY(at.y());
  Wheel(main, at, 3 * 120, Qt::ControlModifier);
  EXPECT_NEAR(f.Zoom(), 1.2 * 1.2 * 1.2, 1e-3);
  const QPoint still = Pixel(f, wx, wy);
  EXPECT_LE((still - at).manhattanLength(), 2) << "the point under the cursor stays there";
  Wheel(main, at, -120, Qt::ControlModifier);
  EXPECT_NEAR(f.Zoom(), 1.2 * 1.2, 1e-3);

  // Scrolling keeps the zoom and moves the drawing by the wheel's step.
  const Single zoomed = static_cast<Single>(f.Zoom());
  const QPoint before = Pixel(f, wx, wy);
  Wheel(main, at, 120, Qt::NoModifier);
  EXPECT_EQ(Pixel(f, wx, wy) - before, QPoint(0, oneline::TPwrflowOneline::WheelStep));
  Wheel(main, at, -120, Qt::ShiftModifier);
  EXPECT_EQ(Pixel(f, wx, wy) - before,
            QPoint(-oneline::TPwrflowOneline::WheelStep, oneline::TPwrflowOneline::WheelStep));
  EXPECT_FLOAT_EQ(static_cast<Single>(f.Zoom()), zoomed);

  // The keys: in, out, the whole display.
  QTest::keyClick(main, Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_NEAR(f.Zoom(), zoomed * 1.25, 1e-3);
  QTest::keyClick(main, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_NEAR(f.Zoom(), zoomed, 1e-3);
  QTest::keyClick(main, Qt::Key_0, Qt::ControlModifier);
  EXPECT_LT(f.Zoom(), 1.2) << "the whole display in view";
  EXPECT_GT(f.Zoom(), 0.8);
  // Never beyond the limits, however far the wheel turns.
  for (int i = 0; i < 60; ++i) Wheel(main, at, 120, Qt::ControlModifier);
  EXPECT_NEAR(f.Zoom(), oneline::TPwrflowOneline::MaxZoom, 1e-3);
  for (int i = 0; i < 80; ++i) Wheel(main, at, -120, Qt::ControlModifier);
  EXPECT_NEAR(f.Zoom(), oneline::TPwrflowOneline::MinZoom, 1e-3);
  EXPECT_TRUE(Messages.empty());
}

// A drag on the background pans: the world point pressed follows the mouse. A press on a switch
// box is the box's, and pans nothing.
TEST_F(OnelineViewTest, ADragOnTheBackgroundPans) {
  TOnelineChild* main = OpenDemo("drag");
  ASSERT_NE(main, nullptr);
  oneline::TOnelineForm& f = main->Form();
  // Between the title and the area names, where nothing is drawn.
  const QPoint from = Pixel(f, 50, 88);
  ASSERT_FALSE(f.PressTaken(display::TMouseButton::Left, from.x(), from.y()));
  const Single wx = f.ScreenToWorldX(from.x()), wy = f.ScreenToWorldY(from.y());
  QTest::mousePress(main, Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(main, from + QPoint(40, 30));
  QTest::mouseMove(main, from + QPoint(120, 80));
  QTest::mouseRelease(main, Qt::LeftButton, Qt::NoModifier, from + QPoint(120, 80));
  EXPECT_LE((Pixel(f, wx, wy) - (from + QPoint(120, 80))).manhattanLength(), 2);
  EXPECT_NEAR(f.Zoom(), 1, 1e-6) << "a pan is no zoom";

  // On a generator's switch box the press is the box's.
  auto* metro = Symbol<oneline::TGenObject>(f, 6);
  ASSERT_NE(metro, nullptr);
  const Single xMin = f.XMin, yMin = f.YMin;
  const QPoint box = Pixel(f, metro->BoxX, metro->BoxY);
  ASSERT_TRUE(f.PressTaken(display::TMouseButton::Left, box.x(), box.y()));
  QTest::mousePress(main, Qt::LeftButton, Qt::NoModifier, box);
  QTest::mouseMove(main, box + QPoint(60, 60));
  QTest::mouseRelease(main, Qt::LeftButton, Qt::NoModifier, box + QPoint(60, 60));
  EXPECT_EQ(f.XMin, xMin);
  EXPECT_EQ(f.YMin, yMin);
}

// A display drawn beyond the view it is read with opens with all of it in view; one with more
// buses than stay legible at once opens on the home area's buses, the rest a zoom out away.
TEST_F(OnelineViewTest, ADisplayOpensWhereAStudentCanReadIt) {
  Form->resize(1600, 1000);
  QApplication::processEvents();
  {
    // Two buses far beyond the 0..100 view.
    const fs::path omc = CopyDemo("open-beyond", {".omc"});
    const oneline::TLayout layout = oneline::ParseLayout(
        "display font=13 screen=1000\nbus 1 10,50\nbus 2 180,150\nline 1 2 1 @1:5 @2:5\n",
        "beyond.layout");
    oneline::WriteDisplayFile(layout, (omc.parent_path() / "DEMO.omd").string());
    ASSERT_TRUE(Form->OpenCasePath(omc.string()));
    oneline::TOnelineForm& f = Form->MainOneline()->Form();
    for (const int bus : {1, 2}) {
      auto* b = Symbol<oneline::TBusObject>(f, bus);
      ASSERT_NE(b, nullptr);
      const QPoint p = Pixel(f, b->X, b->Y);
      EXPECT_TRUE(QRect(0, 0, f.Host().ClientWidth(), f.Host().ClientHeight()).contains(p))
          << "bus " << bus << " at " << p.x() << "," << p.y();
    }
  }
  {
    // The demo as a large display: more buses than the limit, of three areas.
    Form->LegibleBuses = 5;
    TOnelineChild* main = OpenDemo("open-home");
    ASSERT_NE(main, nullptr);
    oneline::TOnelineForm& f = main->Form();
    EXPECT_GT(f.Zoom(), 1.2) << "zoomed in on the home area";
    const QRect client(0, 0, f.Host().ClientWidth(), f.Host().ClientHeight());
    int home = 0, away = 0;
    for (auto& obj : f.Objects) {
      auto* b = dynamic_cast<oneline::TBusObject*>(&obj);
      if (!b || b->LinkRef <= 0) continue;
      const bool shown = client.contains(Pixel(f, b->X, b->Y));
      if (Ctx().System->Bus(b->LinkRef).AreaNumber == 2) {
        ++home;
        EXPECT_TRUE(shown) << "home bus " << b->Number;
      } else if (!shown) {
        ++away;
      }
    }
    EXPECT_EQ(home, 5);
    EXPECT_GT(away, 0) << "buses of the other areas lie beyond the window";
    QTest::keyClick(main, Qt::Key_0, Qt::ControlModifier);
    EXPECT_LT(f.Zoom(), 1.2);
  }
}

// A restart reads the display again in place of what it held: one symbol for each element, so a
// press acts once, and the view the user zoomed to stays, its home with it.
TEST_F(OnelineViewTest, ARestartKeepsOneSymbolOfEachAndTheView) {
  TOnelineChild* main = OpenDemo("restart-view");
  ASSERT_NE(main, nullptr);
  oneline::TOnelineForm& f = main->Form();
  const std::size_t objects = f.Objects.Count();
  Wheel(main, QPoint(500, 300), 2 * 120, Qt::ControlModifier);
  const double zoom = f.Zoom();
  Trigger("StartRestart1");
  IdleSteps(2);
  Trigger("StartRestart1");  // past the start: the case is read again
  EXPECT_EQ(f.Objects.Count(), objects);
  EXPECT_NEAR(f.Zoom(), zoom, 1e-6);
  // A load's MW field steps its load once a press.
  oneline::TBusAnaObject* field = nullptr;
  for (auto& obj : f.Objects)
    if (auto* b = dynamic_cast<oneline::TBusAnaObject*>(&obj);
        b && b->ValueKind == 1 && b->LinkRef > 0 && b->Number == 8)
      field = b;
  ASSERT_NE(field, nullptr);
  f.RepaintStill();
  const model::BusRec& bus = Ctx().System->Bus(Ctx().System->FindBus(8));
  const Single load = bus.SchedLoadP;
  const QPoint at = Pixel(f, (field->Extent.X1 + field->Extent.X2) / 2,
                          (field->Extent.Y1 + field->Extent.Y2) / 2);
  QTest::mouseClick(main, Qt::LeftButton, Qt::NoModifier, at);
  IdleSteps(1);
  EXPECT_NEAR(bus.SchedLoadP - load, field->ClickStep, 1e-5) << "one step, not two";
  QTest::keyClick(main, Qt::Key_0, Qt::ControlModifier);
  EXPECT_NEAR(f.Zoom(), 1, 1e-6) << "home is the view the display was drawn for";
}

// A right click on an element its switch box does not take opens its menu: its dialog, its
// switch and, for a generator, its curves; on the background, the view's items alone. The
// menu's switch is recorded as the switch box's press.
TEST_F(OnelineViewTest, ElementsHaveContextMenus) {
  TOnelineChild* main = OpenDemo("context-menus");
  ASSERT_NE(main, nullptr);
  oneline::TOnelineForm& f = main->Form();
  std::vector<std::string> recorded;
  engine::TRecorder recorder;
  recorder.Listener = [&](const std::string& line) { recorded.push_back(line); };
  Ctx().Recorder = &recorder;
  test::TModalDriver driver;
  std::vector<std::string> items;
  auto chooseAfterListing = [&](const char* item) {
    return [&, item](QWidget& popup) {
      items.clear();
      for (QAction* a : qobject_cast<QMenu*>(&popup)->actions())
        if (!a->isSeparator()) items.push_back(a->text().toStdString());
      test::Choose(popup, item);
    };
  };
  auto rightClick = [&](QPoint at) {
    QTest::mouseClick(main, Qt::RightButton, Qt::NoModifier, at);
    QApplication::processEvents();
  };

  auto* metro = Symbol<oneline::TGenObject>(f, 6);
  ASSERT_NE(metro, nullptr);
  const model::GenRec& g = Ctx().System->Gen(metro->LinkRef);
  // The machine's circle, clear of its switch box.
  const QPoint machine = Pixel(f, metro->X, metro->Y + 2 * metro->MachineRadiusY);
  driver.Expect(chooseAfterListing("Take Out of Service"));
  rightClick(machine);
  EXPECT_EQ(items, (std::vector<std::string>{
                       GeneratorInformationItem, "Take Out of Service", "Input-output Curve",
                       "Fuel-cost Curve", "Incremental Cost Curve", "Heat-rate Curve",
                       "Speed-droop Characteristic", ZoomInItem, ZoomOutItem, FitToWindowItem}));
  EXPECT_FALSE(g.InService);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_NE(recorded[0].find("GEN      6 1 OPEN"), std::string::npos) << recorded[0];
  driver.Expect(chooseAfterListing("Put In Service"));
  rightClick(machine);
  EXPECT_TRUE(g.InService);

  // A load's symbol: its dialog and its switch.
  auto* downtown = Symbol<oneline::TLoadObject>(f, 8);
  ASSERT_NE(downtown, nullptr);
  const model::BusRec& bus8 = Ctx().System->Bus(downtown->LinkRef);
  const QPoint arrow = Pixel(f, downtown->X, downtown->Y - 0.9F * downtown->Size);
  ASSERT_FALSE(f.PressTaken(display::TMouseButton::Right, arrow.x(), arrow.y()));
  driver.Expect(chooseAfterListing("Disconnect"));
  rightClick(arrow);
  EXPECT_EQ(items, (std::vector<std::string>{"Load Options...", "Disconnect", ZoomInItem,
                                             ZoomOutItem, FitToWindowItem}));
  EXPECT_FALSE(bus8.LoadConnected);

  // A line: its dialog through the menu.
  oneline::TMultiLineObject* line = nullptr;
  for (auto& obj : f.Objects)
    if (auto* l = dynamic_cast<oneline::TMultiLineObject*>(&obj); l && l->Branch) line = l;
  ASSERT_NE(line, nullptr);
  const auto v = line->Vertices();
  const QPoint onLine = Pixel(f, v[0].first + 0.25F * (v[1].first - v[0].first),
                              v[0].second + 0.25F * (v[1].second - v[0].second));
  driver.Expect(chooseAfterListing("Line Options..."));
  driver.Expect([](QWidget& d) { test::Press(d, "Cancel"); });
  rightClick(onLine);
  EXPECT_EQ(items.at(1), "Open");
  EXPECT_EQ(driver.Seen.back(), "Transmission Line Options");

  // The background: the view's items; the switch box: its own press and no menu.
  const QPoint empty = Pixel(f, 50, 88);
  driver.Expect(chooseAfterListing(ZoomInItem));
  rightClick(empty);
  EXPECT_EQ(items, (std::vector<std::string>{ZoomInItem, ZoomOutItem, FitToWindowItem}));
  EXPECT_NEAR(f.Zoom(), 1.25, 1e-3);
  const std::size_t menus = driver.Seen.size();
  recorded.clear();
  f.RepaintStill();
  rightClick(Pixel(f, metro->BoxX, metro->BoxY));
  EXPECT_EQ(driver.Seen.size(), menus) << "no menu over a switch box";
  EXPECT_FALSE(g.InService);
  EXPECT_TRUE(driver.Unexpected.empty()) << driver.Unexpected.front();
  Ctx().Recorder = nullptr;
}

// Resting the mouse on an element names it with its present values.
TEST_F(OnelineViewTest, TooltipsNameTheElementAndItsValues) {
  TOnelineChild* main = OpenDemo("tooltips");
  ASSERT_NE(main, nullptr);
  oneline::TOnelineForm& f = main->Form();
  // The tooltip the widget shows there; "" when it shows none (and lets the event pass).
  auto tipAt = [&](QPoint at) {
    QHelpEvent e(QEvent::ToolTip, at, main->mapToGlobal(at));
    QApplication::sendEvent(main, &e);
    return e.isAccepted() ? QToolTip::text().toStdString() : std::string();
  };
  auto* metro = Symbol<oneline::TGenObject>(f, 6);
  auto* riverton = Symbol<oneline::TBusObject>(f, 1);
  ASSERT_TRUE(metro && riverton);
  const model::GenRec& g = Ctx().System->Gen(metro->LinkRef);
  const std::string gen = tipAt(Pixel(f, metro->X, metro->Y + 2 * metro->MachineRadiusY));
  EXPECT_EQ(
      gen.rfind("Generator at bus 6 METRO: " +
                    util::FormatReal(100.0L * dispatch::MWOutput(g, Ctx().Settings), 0, 1) + " MW",
                0),
      0u)
      << gen;
  EXPECT_NE(gen.find("in service"), std::string::npos) << gen;
  // On the bar, clear of the generator and the lines standing on it.
  const std::string bus = tipAt(Pixel(f, riverton->X + 0.75F * riverton->Size, riverton->Y));
  EXPECT_EQ(bus.rfind("Bus 1 RIVERTON (area 1): 1.040 pu", 0), 0u) << bus;
  EXPECT_EQ(tipAt(Pixel(f, 50, 88)), "") << "nothing to name on the background";
}

}  // namespace
}  // namespace ohmora::windows
