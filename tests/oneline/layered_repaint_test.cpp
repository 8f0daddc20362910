// The oneline's layered repaint (the fixed drawing kept in a layer, only the live parts drawn
// over it) against the full repaint of every object, pixel for pixel, frame after frame: two
// windows of the same display on the same running case, one repainting each way, through steps
// that move values, flows and dots, switches opened and closed, a zoom, a scroll and back, the
// display details, the pie chart styles and the animation settings. On the demo and on a larger
// display drawn for the 2,383-bus case, whose lines cross each other's dots everywhere.

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "display/layers.h"
#include "engine/event.h"
#include "engine/executor.h"
#include "engine/step.h"
#include "oneline/auto_layout.h"
#include "oneline/branches.h"
#include "oneline/display_builder.h"
#include "oneline/symbols.h"
#include "oneline_fixture.h"
#include "snapshot/snapshot.h"
#include "support/test_paths.h"

namespace ohmora::oneline {
namespace {

namespace fs = std::filesystem;
using snapshot::TOnelineSnapshot;

// The display drawn for the 2,383-bus case: 160 buses around the best connected one, placed on
// a jittered grid so that lines run slanting across each other.
std::string LargeDisplay(const model::PowerSystem& system) {
  const std::vector<int> buses = SelectBuses(system, 0, 160, 0);
  std::vector<TLayoutPoint> where;
  for (std::size_t i = 0; i < buses.size(); ++i) {
    const double col = static_cast<double>(i % 14), row = static_cast<double>(i / 14);
    where.push_back({static_cast<Single>(col * 7 + 3 * std::sin(1.7 * static_cast<double>(i))),
                     static_cast<Single>(row * 8 + 3 * std::cos(2.3 * static_cast<double>(i)))});
  }
  const TLayout layout = AutoLayout(system, buses, where, {});
  const fs::path file = ohmora::test::BinaryDir() / "tests" / "layered" / "large.omd";
  fs::create_directories(file.parent_path());
  WriteDisplayFile(layout, file.string());
  return file.string();
}

// Two windows of one display on one case: the first repaints layered, the second in full.
class TTwoWindows {
 public:
  TTwoWindows(const std::string& display, engine::TSimContext& context) : Context(context) {
    Layered = snapshot::OpenSnapshot(display, &context, 1600, 1000);
    Full = snapshot::OpenSnapshot(display, &context, 1600, 1000);
    if (Full) Full->Window.KeepFixedLayer = false;
  }
  bool Open() const { return Layered && Full; }

  // A simulation step's repaint of both windows, compared.
  void Step(const std::string& what) {
    Layered->Window.UpdateDisplay(0);
    Full->Window.UpdateDisplay(0);
    Compare(what);
  }
  // The repaint right after a user's action: the dots stay.
  void Still(const std::string& what) {
    Layered->Window.RepaintStill();
    Full->Window.RepaintStill();
    Compare(what);
  }
  // The same change made to both windows.
  void Both(const std::function<void(TPwrflowOneline&)>& change) {
    change(Layered->Window);
    change(Full->Window);
  }

  void Compare(const std::string& what) {
    const QImage& a = Layered->Host.Image();
    const QImage& b = Full->Host.Image();
    ASSERT_EQ(a.size(), b.size());
    int differing = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < a.height(); ++y) {
      const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
      const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
      for (int x = 0; x < a.width(); ++x)
        if (ra[x] != rb[x]) {
          if (differing++ == 0) {
            firstX = x;
            firstY = y;
          }
        }
    }
    ++Frames;
    if (differing == 0) return;
    const fs::path folder = ohmora::test::BinaryDir() / "tests" / "layered";
    fs::create_directories(folder);
    a.save(QString::fromStdString((folder / "layered.png").string()));
    b.save(QString::fromStdString((folder / "full.png").string()));
    ADD_FAILURE() << what << ": " << differing << " pixels differ, the first at (" << firstX
                  << ", " << firstY << "); pictures in " << folder;
  }

  const display::TLayeredRepaint& Repaint() const { return *Layered->Window.LayeredRepaint(); }

  engine::TSimContext& Context;
  std::unique_ptr<TOnelineSnapshot> Layered, Full;
  int Frames = 0;
};

template <class T>
T* FirstLinked(TPwrflowOneline& w, const std::function<bool(T&)>& wanted) {
  for (auto& obj : w.Objects)
    if (auto* t = dynamic_cast<T*>(&obj); t && wanted(*t)) return t;
  return nullptr;
}

void Switch(engine::TSimContext& c, std::uint8_t object, bool close, std::int32_t index,
            model::TTRLine* branch = nullptr) {
  auto e = std::make_unique<engine::TEvent>(object, close ? engine::FldClose : engine::FldOpen,
                                            c.State.Time);
  e->Index = index;
  e->Reference = branch;
  engine::ExecuteNow(std::move(e), c, true);
}

// The whole run of frames on one display.
void RunFrames(TTwoWindows& w) {
  engine::TSimContext& c = w.Context;
  c.Settings.ShowAnimatedFlows = 1;
  c.State.RealTimePacing = false;
  c.State.Dt = 10;
  engine::StartSimulation(c);
  auto steps = [&](int n, const std::string& what) {
    for (int k = 0; k < n && !::testing::Test::HasFailure(); ++k) {
      engine::Step(c);
      w.Step(what + ", step " + std::to_string(k + 1));
    }
  };
  w.Step("the first frame");
  const QImage first = w.Full->Host.Image().copy();
  steps(8, "running");
  // The frames move (the dots run) and show the diagram; the layered one draws much less than
  // the whole display.
  EXPECT_FALSE(first == w.Full->Host.Image()) << "the dots did not move";
  EXPECT_EQ(w.Full->Window.LayeredRepaint(), nullptr);
  const auto& counts = w.Repaint().Counts();
  EXPECT_EQ(counts.LayerBuilds, 1);
  EXPECT_GT(counts.LiveRects, 20u);
  EXPECT_LT(counts.DamagePixels, 1600LL * 1000 / 2);

  // A breaker opened on the screen and closed again; a generator out and back.
  TPwrflowOneline& win = w.Layered->Window;
  TCBObject* breaker = FirstLinked<TCBObject>(win, [](TCBObject& b) { return b.Branch != nullptr; });
  ASSERT_NE(breaker, nullptr);
  model::TTRLine* branch = breaker->Branch;
  Switch(c, engine::ObjBranch, false, branch->FromBus, branch);
  ASSERT_FALSE(branch->InService);
  w.Still("a breaker opened");
  steps(3, "with the branch open");
  Switch(c, engine::ObjBranch, true, branch->FromBus, branch);
  w.Still("the breaker closed again");
  TGenObject* gen = FirstLinked<TGenObject>(
      win, [](TGenObject& g) { return g.LinkRef > 0 && g.HasSwitchBox() && g.IsClosed(); });
  ASSERT_NE(gen, nullptr);
  const int genIndex = gen->LinkRef;
  Switch(c, engine::ObjGen, false, genIndex);
  w.Still("a generator taken out");
  steps(3, "with the generator out");
  Switch(c, engine::ObjGen, true, genIndex);
  steps(2, "with the generator back");

  // Zoomed in about a point off the middle and back, then scrolled and back: the layer of the
  // whole view is found again each time, not drawn anew.
  const int builds = counts.LayerBuilds;
  auto view = [&](Single x0, Single x1, Single y0, Single y1) {
    w.Both([&](TPwrflowOneline& o) {
      o.XMin = x0;
      o.XMax = x1;
      o.YMin = y0;
      o.YMax = y1;
    });
  };
  view(30, 80, 20, 70);
  steps(3, "zoomed in");
  view(0, 100, 0, 100);
  steps(2, "back to the whole view");
  w.Both([](TPwrflowOneline& o) { o.ScrollView(-7.5F, -7.5F, 4, 4); });
  steps(2, "scrolled");
  w.Both([](TPwrflowOneline& o) { o.ScrollView(7.5F, 7.5F, -4, -4); });
  steps(2, "scrolled back");
  EXPECT_EQ(counts.LayerBuilds, builds + 2);

  // The display details and voltage units, the pie chart styles, the animation settings.
  for (int mode : {11, 12, 13, 14, 15, 10}) {
    w.Both([mode](TPwrflowOneline& o) { o.SetDisplayMode(mode); });
    w.Still("display mode " + std::to_string(mode));
    steps(1, "display mode " + std::to_string(mode));
  }
  for (int style : {1, 2, 0}) {
    w.Both([style](TPwrflowOneline& o) { o.SetPieChartStyle(style); });
    steps(1, "pie chart style " + std::to_string(style));
  }
  for (int animation : {0, 2, 1}) {
    c.Settings.ShowAnimatedFlows = animation;
    steps(2, "animation " + std::to_string(animation));
  }
}

TEST(LayeredRepaint, DemoFramesAreTheFullRepaintPixelForPixel) {
  test::TDemoCase demo;
  TTwoWindows w(demo.DisplayPath(), demo.Context);
  ASSERT_TRUE(w.Open());
  RunFrames(w);
  EXPECT_GT(w.Frames, 30);
}

TEST(LayeredRepaint, LargeDisplayFramesAreTheFullRepaintPixelForPixel) {
  OHMORA_REQUIRE_SHARED();
  const fs::path casePath = ohmora::test::SharedDir() / "cases/sim/case2383wp-sim.omc";
  TRecordingSink sink;
  engine::TSimContext context(sink);
  test::TCountingHost host;
  engine::LoadCase(context, casePath.string(), true);
  context.Host = &host;
  TTwoWindows w(LargeDisplay(*context.System), context);
  ASSERT_TRUE(w.Open());
  EXPECT_GT(w.Layered->Window.Objects.Count(), 1000);
  RunFrames(w);
}

// A host that sees only part of its window, as the oneline under the charts of the program.
class TPartlyHiddenHost : public snapshot::TSnapshotHost {
 public:
  using TSnapshotHost::TSnapshotHost;
  std::vector<display::TRect> VisibleRects() const override { return Visible; }
  std::vector<display::TRect> Visible;
};

// Under another window the live parts are not drawn; what can be seen is the full repaint all
// the same, and what comes out from under the window is brought up to date before it shows.
TEST(LayeredRepaint, HiddenPartsAreLeftOutAndDrawnBeforeTheyShow) {
  test::TDemoCase demo;
  engine::TSimContext& c = demo.Context;
  c.Settings.ShowAnimatedFlows = 1;
  c.State.RealTimePacing = false;
  c.State.Dt = 10;
  engine::StartSimulation(c);
  TPartlyHiddenHost host(1600, 1000);
  // A window over the top right quarter: an L of what can be seen, as a region gives it.
  host.Visible = {{0, 0, 800, 500}, {0, 500, 1600, 1000}};
  TOnelineForm layered(host, &c);
  layered.SetPlacement(100, 100, 0, 0);
  layered.HandleResize();
  ASSERT_TRUE(layered.ReadDisplay(demo.DisplayPath()).Found);
  auto full = snapshot::OpenSnapshot(demo.DisplayPath(), &c, 1600, 1000);
  ASSERT_NE(full, nullptr);
  full->Window.KeepFixedLayer = false;
  auto differing = [&](const display::TRect& in) {
    const QImage& a = host.Image();
    const QImage& b = full->Host.Image();
    int n = 0;
    for (int y = in.Top; y < in.Bottom; ++y)
      for (int x = in.Left; x < in.Right; ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
  };
  int hiddenDiffering = 0;
  for (int k = 0; k < 8; ++k) {
    engine::Step(c);
    layered.UpdateDisplay(0);
    full->Window.UpdateDisplay(0);
    for (const display::TRect& v : host.Visible) ASSERT_EQ(differing(v), 0) << "step " << k + 1;
    hiddenDiffering += differing({800, 0, 1600, 500});
  }
  EXPECT_GT(hiddenDiffering, 0) << "the hidden quarter was drawn all the same";
  // Asked to show what it could see all along: nothing to do.
  const int builds = layered.LayeredRepaint()->Counts().LayerBuilds;
  layered.PrepareShown({{0, 0, 800, 1000}});
  EXPECT_GT(differing({800, 0, 1600, 500}), 0);
  // The window over it closed: the platform shows the quarter, which is drawn first.
  host.Visible = {{0, 0, 1600, 1000}};
  layered.PrepareShown({{800, 0, 1600, 500}});
  EXPECT_EQ(differing({0, 0, 1600, 1000}), 0);
  EXPECT_EQ(layered.LayeredRepaint()->Counts().LayerBuilds, builds);
  engine::Step(c);
  layered.UpdateDisplay(0);
  full->Window.UpdateDisplay(0);
  EXPECT_EQ(differing({0, 0, 1600, 1000}), 0) << "the step after";
}

}  // namespace
}  // namespace ohmora::oneline
