// The area display of an imported case, drawn as it opens: no text of it lies over another text,
// a box or an arrow. An eight-area interconnection with the ties of the public 2,000-bus
// synthetic case (each area joined to four others, some across the whole system) stands in for
// that case, which is not among the shared ones.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPixmap>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "fake_desktop.h"
#include "import/area_layout.h"
#include "import/case_builder.h"
#include "platform/drawing_widget.h"
#include "platform/qt_app.h"
#include "windows/area_display.h"

namespace ohmora::windows {
namespace {

namespace fs = std::filesystem;

// Areas 1-8, one load bus and one unit bus each, the unit buses joined in a ring inside each
// area's own pair; ties between the unit buses of the pairs listed.
import::TSourceNetwork EightAreas(const std::vector<std::pair<int, int>>& ties) {
  import::TSourceNetwork net;
  net.Format = "test network";
  for (int a = 1; a <= 8; ++a) {
    import::TSourceBus gen, load;
    gen.Number = 10 * a;
    gen.Type = a == 1 ? 3 : 2;
    gen.Area = a;
    gen.BaseKV = 345;
    load.Number = 10 * a + 1;
    load.Type = 1;
    load.Pd = 500 + 100 * a;
    load.Qd = 100;
    load.Area = a;
    load.BaseKV = 345;
    net.Buses.push_back(gen);
    net.Buses.push_back(load);
    import::TSourceGen g;
    g.Bus = 10 * a;
    g.Pg = 500 + 100 * a + (a == 5 ? 400 : a == 7 ? -400 : 0);
    g.Pmin = 100;
    g.Pmax = 2000;
    g.Qmax = 900;
    g.Qmin = -900;
    g.Vg = 1.02;
    g.Cost = {import::TSourceCost::TKind::Polynomial, {300, 20.0 + a, 0.002}, {}};
    net.Gens.push_back(g);
    import::TSourceBranch br;
    br.From = 10 * a;
    br.To = 10 * a + 1;
    br.R = 0.001;
    br.X = 0.01;
    br.RateA = 3000;
    net.Branches.push_back(br);
  }
  for (const auto& [a, b] : ties) {
    import::TSourceBranch br;
    br.From = 10 * a;
    br.To = 10 * b;
    br.R = 0.002;
    br.X = 0.02;
    br.RateA = 2000;
    net.Branches.push_back(br);
  }
  return net;
}

struct TBox {
  std::string What;
  QRect Rect;
};

TEST(ImportedAreaDisplay, NoTextLiesOverAnotherTextABoxOrAnArrow) {
  // The pairs the 2,000-bus case's 146 tie lines join.
  const std::vector<std::pair<int, int>> ties = {{1, 2}, {1, 3}, {2, 3}, {2, 5}, {2, 8}, {3, 4},
                                                 {3, 5}, {3, 6}, {4, 5}, {4, 6}, {4, 7}, {5, 6},
                                                 {5, 8}, {6, 7}, {6, 8}, {7, 8}};
  const fs::path dir =
      fs::temp_directory_path() / ("ohmora-imported-area-display-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const import::TImportedCase built =
      import::BuildCase(EightAreas(ties), {}, "eight areas");
  ASSERT_TRUE(built.Solved);
  const fs::path path = dir / "eight.omc";
  std::ofstream(path) << built.Text;

  platform::test::App();
  test::TFakeDesktop desktop;
  RegisterAreaDisplay(desktop);
  desktop.OpenCase(path.string());
  ASSERT_NE(desktop.Context().System, nullptr);
  OpenAreaDisplay(desktop);
  TChildWindow* child = desktop.Child("AREA_0");
  ASSERT_NE(child, nullptr);
  auto* widget = dynamic_cast<platform::TDrawingWidget*>(child->Widget());
  ASSERT_NE(widget, nullptr);
  // The window as it opens: half of a 1600 x 1000 screen.
  widget->resize(static_cast<int>(import::LayoutWindowWidth) + 2,
                 static_cast<int>(import::LayoutWindowHeight) + 2);
  platform::test::ProcessEventsUntil([&] { return widget->isVisible(); });
  QCoreApplication::processEvents();
  auto* w = dynamic_cast<TOMAreaWin*>(widget->Window());
  ASSERT_NE(w, nullptr);
  w->RepaintAll();
  const QPixmap picture = widget->grab();  // a paint, through the real canvas and its fonts
  if (const char* keep = std::getenv("OHMORA_KEEP_PICTURE")) picture.save(keep);

  auto screen = [&](Single x1, Single y1, Single x2, Single y2) {
    const int a = w->WorldToScreenX(x1), b = w->WorldToScreenX(x2);
    const int c = w->WorldToScreenY(y1), d = w->WorldToScreenY(y2);
    return QRect(QPoint(std::min(a, b), std::min(c, d)), QPoint(std::max(a, b) - 1, std::max(c, d) - 1));
  };
  std::vector<TBox> drawn;
  int boxes = 0, fields = 0;
  for (auto& obj : w->Objects) {
    if (auto* box = dynamic_cast<TAreaObject*>(&obj)) {
      drawn.push_back({"the box of area " + std::to_string(box->Number),
                       screen(box->Extent.X1, box->Extent.Y1, box->Extent.X2, box->Extent.Y2)});
      ++boxes;
    } else if (auto* f = dynamic_cast<TInterAreaFlowObject*>(&obj)) {
      const std::string name = std::string(f->FlowKind == 0 ? "actual" : "scheduled") +
                               " flow " + std::to_string(f->Number) + "-" +
                               std::to_string(f->SecondArea);
      drawn.push_back({name, screen(f->Extent.X1, f->Extent.Y1, f->Extent.X2, f->Extent.Y2)});
      // Its arrow: half a font height (of the field's 1.25 times larger face) each way of a
      // point that far left of and below the text's top left.
      const int half = static_cast<int>(std::lround(1.25 * w->FontHeight)) / 2;
      const int x = w->WorldToScreenX(f->X) - half, y = w->WorldToScreenY(f->Y) + half;
      drawn.push_back({name + "'s arrow", QRect(x - half, y - half, 2 * half, 2 * half)});
      ++fields;
    }
  }
  EXPECT_EQ(boxes, 8);
  EXPECT_EQ(fields, 2 * static_cast<int>(ties.size()));
  const QRect client(0, 0, widget->width(), widget->height());
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    EXPECT_TRUE(client.contains(drawn[i].Rect)) << drawn[i].What << " is cut off by the window";
    for (std::size_t j = i + 1; j < drawn.size(); ++j)
      EXPECT_FALSE(drawn[i].Rect.intersects(drawn[j].Rect))
          << drawn[i].What << " overlaps " << drawn[j].What;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace ohmora::windows
