// The main oneline as a student sees it in the desktop program: its text as legible as the
// off-screen rendering of the same display, and its view zoomed and panned with the mouse.

#include <gtest/gtest.h>

#include <QImage>
#include <QMdiSubWindow>
#include <QTest>
#include <algorithm>
#include <string>

#include "display/text_objects.h"
#include "main_form_fixture.h"
#include "snapshot/snapshot.h"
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

}  // namespace
}  // namespace ohmora::windows
