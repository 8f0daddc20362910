// The strip charts' logic on a headless host: the scrolling time axis, what each kind plots, the
// reset at a restart, long runs drawn by the points in view, and the data file.

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <memory>
#include <sstream>

#include "display/recording.h"
#include "engine/area_sample.h"
#include "engine/context.h"
#include "engine/session.h"
#include "platform/qt_app.h"
#include "platform/qt_canvas.h"
#include "support/test_paths.h"
#include "util/format.h"
#include "util/messages.h"
#include "util/text.h"
#include "windows/strip_charts.h"

namespace ohmora::windows {
namespace {

using display::TRecordingHost;

struct StripCharts : ::testing::Test {
  StripCharts() : Context(Sink) {
    engine::LoadCase(Context, (test::SourceDir() / "cases/demo/DEMO.omc").string(), true);
  }
  std::unique_ptr<TOMStripChartWin> Make(TStripKind kind, int areaIndex) {
    Host.Attach(nullptr);  // the host outlives the charts a test makes one after another
    std::unique_ptr<TOMStripChartWin> w;
    switch (kind) {
      case TStripKind::ACE:
        w = std::make_unique<TACEWin>(Host, &Context);
        break;
      case TStripKind::LoadGen:
        w = std::make_unique<TLoadGenWin>(Host, &Context);
        break;
      case TStripKind::SchedTrans:
        w = std::make_unique<TSchedTransWin>(Host, &Context);
        break;
      case TStripKind::AvgCost:
        w = std::make_unique<TAvgMWCostWin>(Host, &Context);
        break;
      case TStripKind::Freq:
        w = std::make_unique<TFreqWin>(Host, &Context);
        break;
    }
    Host.Attach(w.get());
    SetupStripChart(*w, areaIndex);
    Host.ResizeClient(800, 500);
    w->RecalcTransform();
    return w;
  }
  TRecordingSink Sink;
  engine::TSimContext Context;
  TRecordingHost Host{1600, 1000};
};

TEST_F(StripCharts, NewestTimeStaysAtTheLeftEdgeAndOlderPointsDriftRight) {
  auto w = Make(TStripKind::ACE, 2);
  EXPECT_EQ(w->XMin, 0);
  EXPECT_EQ(w->XMax, -1800);
  w->UpdateDisplay(3600);
  EXPECT_EQ(w->XMin, 3600);
  EXPECT_EQ(w->XMax, 1800);
  ASSERT_EQ(w->Series1->Points.size(), 1u);
  EXPECT_EQ(w->WorldToScreenX(w->Series1->Points[0]->X), w->OriginX);

  w->UpdateDisplay(3660);
  EXPECT_EQ(w->XMin, 3660);
  EXPECT_EQ(w->XMax, 1860);
  ASSERT_EQ(w->Series1->Points.size(), 2u);
  EXPECT_NEAR(w->WorldToScreenX(w->Series1->Points[0]->X) - w->OriginX, w->DrawWidth * 60.0 / 1800,
              1);

  // The load chart keeps its hour.
  auto lg = Make(TStripKind::LoadGen, 2);
  lg->UpdateDisplay(36000);
  lg->UpdateDisplay(36010);
  EXPECT_EQ(lg->XMin - lg->XMax, 3600);
}

// Each kind's series, colours and values, against the area quantities of the same moment.
TEST_F(StripCharts, EachKindPlotsItsQuantity) {
  const engine::TAreaSample home = engine::SampleArea(Context, 2);
  struct Case {
    TStripKind Kind;
    std::vector<TColor> Colors;
    std::vector<double> Values;
    const char* Caption;
  };
  const std::string name = util::TrimTo(Context.System->Area(2).Name, 0);
  const Case cases[] = {
      {TStripKind::ACE, {display::RGBColor(255, 0, 255)}, {home.ACE}, "Area Control Error"},
      {TStripKind::LoadGen,
       {display::RGBColor(0, 0, 255), display::RGBColor(255, 0, 0)},
       {home.Load, home.Generation},
       "Area Load and Generation (Load = blue, Generation = red)"},
      {TStripKind::SchedTrans,
       {display::RGBColor(0, 100, 255)},
       {home.ScheduledExport},
       "Area Scheduled Transactions"},
      {TStripKind::AvgCost,
       {display::RGBColor(255, 0, 0)},
       {home.AverageCost},
       "Area Average Cost per MWH"},
      {TStripKind::Freq, {display::RGBColor(255, 0, 0)}, {60.0}, "System Frequency"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StripKeyword(c.Kind));
    auto w = Make(c.Kind, c.Kind == TStripKind::Freq ? 0 : 2);
    w->UpdateDisplay(28800);
    const auto series = w->AllSeries();
    ASSERT_EQ(series.size(), c.Colors.size());
    for (std::size_t i = 0; i < series.size(); ++i) {
      EXPECT_EQ(series[i]->Color, c.Colors[i]);
      EXPECT_EQ(series[i]->PenWidth, 2);
      ASSERT_EQ(series[i]->Points.size(), 1u);
      EXPECT_NEAR(series[i]->Points[0]->Y, c.Values[i], 1e-3 * (1 + std::fabs(c.Values[i])));
    }
    EXPECT_EQ(w->Caption,
              c.Kind == TStripKind::Freq ? std::string(c.Caption) : name + " " + c.Caption);
    EXPECT_EQ(w->WindowColor, display::ColorWhite);
    EXPECT_EQ(w->XAxis->LabelFormat, display::TAxisObject::LabelClock);
    EXPECT_EQ(w->XAxis->StripMode, 1);
  }
}

TEST_F(StripCharts, AreaWithoutLoadCostsNothingPerMWh) {
  for (int b = 1; b <= Context.System->BusCount(); ++b)
    if (Context.System->Bus(b).AreaIndex == 1) Context.System->Bus(b).LoadP = 0;
  auto w = Make(TStripKind::AvgCost, 1);
  w->UpdateDisplay(28800);
  ASSERT_EQ(w->Series1->Points.size(), 1u);
  EXPECT_EQ(w->Series1->Points[0]->Y, 0);
}

TEST_F(StripCharts, ChartOfNoAreaStaysEmptyButScrolls) {
  auto w = Make(TStripKind::LoadGen, 0);
  w->UpdateDisplay(3600);
  w->UpdateDisplay(3700);
  EXPECT_TRUE(w->Series1->Points.empty());
  EXPECT_TRUE(static_cast<TLoadGenWin&>(*w).Series2->Points.empty());
  EXPECT_EQ(w->XMin, 3700);
}

TEST_F(StripCharts, RestartEmptiesEverySeriesAtThePresentTime) {
  auto w = Make(TStripKind::LoadGen, 2);
  for (Single t = 30000; t < 30100; t += 10) w->UpdateDisplay(t);
  const int objects = w->Objects.Count();
  w->ResetView(28800);
  auto& lg = static_cast<TLoadGenWin&>(*w);
  EXPECT_TRUE(lg.Series1->Points.empty());
  EXPECT_TRUE(lg.Series2->Points.empty());
  EXPECT_EQ(w->Objects.Count(), objects) << "the old series are freed, not kept";
  EXPECT_EQ(w->XMin, 28800);
  EXPECT_EQ(w->XMax, 28800 - 3600);
  w->UpdateDisplay(28810);
  EXPECT_EQ(lg.Series1->Points.size(), 1u);
  EXPECT_EQ(w->XMin, 28810);
}

// A day at 1 s steps: only the points in view are drawn, and a view of the whole day is drawn
// with a few points per pixel column, to the same pixels as every point would give inside the
// plotting area.
TEST_F(StripCharts, LongRunDrawsOnlyWhatIsInViewToTheSamePixels) {
  platform::test::App();
  auto w = Make(TStripKind::Freq, 0);
  TStripSeries& s = *w->Series1;
  for (int t = 0; t < 86400; ++t)
    s.Append(static_cast<Single>(t), 60 + 0.15f * std::sin(t * 0.01f) * std::cos(t * 0.37f));
  w->YMin = 59.8f;
  w->YMax = 60.2f;
  struct Case {
    const char* Name;
    Single Newest, Span;
  };
  for (const Case& c : {Case{"half an hour", 86399, 1800}, Case{"the whole day", 86399, 86400},
                        Case{"an hour in the middle", 50000, 3600}}) {
    SCOPED_TRACE(c.Name);
    w->XMin = c.Newest;
    w->XMax = c.Newest - c.Span;
    w->RecalcTransform();
    platform::TQtSurface drawn(800, 500), every(800, 500);
    s.Draw(drawn.Canvas(), false);
    EXPECT_LE(s.LastDrawnPoints,
              std::min<std::size_t>(static_cast<std::size_t>(c.Span) + 3,
                                    4 * static_cast<std::size_t>(w->DrawWidth) + 8));
    display::TLine all(w.get(), s.Color, s.PenWidth, 1, 0);
    for (const auto& p : s.Points) all.AddPoint(nullptr, p->X, p->Y, false);
    all.Draw(every.Canvas(), false);
    const QImage a = drawn.Image(), b = every.Image();
    // Within the plotting area, less the pen's width at the edges: drawn whole, a line also
    // runs on into the margins, and the pen of those strokes reaches back over the edge column.
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = w->OriginX + s.PenWidth; x <= w->OriginX + w->DrawWidth - s.PenWidth; ++x)
        differing += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);
  }
}

// An ACE swing ten times the axis range: the series is drawn up to the plot's top and bottom
// edges and not a pixel of it beyond, over the time labels, titles or margins, which are still
// drawn.
TEST_F(StripCharts, SwingBeyondTheRangeStaysInsideThePlot) {
  platform::test::App();
  auto w = Make(TStripKind::ACE, 2);
  TStripSeries& s = *w->Series1;
  for (int t = 0; t <= 1800; t += 5)
    s.Append(static_cast<Single>(t), 200 * std::sin(static_cast<Single>(t) * 0.01f));
  w->XMin = 1800;
  w->XMax = 0;
  w->RecalcTransform();
  ASSERT_EQ(w->YMin, -20);
  ASSERT_EQ(w->YMax, 20);
  platform::TQtSurface image(800, 500);
  w->Paint(image.Canvas());
  const QImage& img = image.Image();

  const display::TRect plot = display::PlotRect(*w);
  const QRgb ink = platform::ToQColor(s.Color).rgb();
  int outside = 0, top = 0, bottom = 0, labelInk = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb p = img.pixel(x, y) | 0xFF000000u;
      if (p == ink) {
        outside += plot.Contains(x, y) ? 0 : 1;
        top += y == plot.Top ? 1 : 0;
        bottom += y == plot.Bottom - 1 ? 1 : 0;
      }
      if (y >= plot.Bottom + 2 && qGray(p) < 128) ++labelInk;
    }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(top, 0) << "the swing is drawn up to the top edge";
  EXPECT_GT(bottom, 0) << "and down to the bottom edge";
  EXPECT_GT(labelInk, 50) << "the time labels and title below the plot";
}

TEST_F(StripCharts, DataFileHasTimeColumnsAndOneColumnPerSeries) {
  auto w = Make(TStripKind::LoadGen, 2);
  w->UpdateDisplay(28800);
  w->UpdateDisplay(28810);
  std::ostringstream out;
  w->WriteCsv(out);
  std::istringstream in(out.str());
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u);
  const model::AreaRec& area = Context.System->Area(2);
  const std::string who = "Area " + std::to_string(area.Number) + " " + util::TrimTo(area.Name, 0);
  EXPECT_EQ(lines[0], "Time (s),Clock," + who + " Load (MW)," + who + " Generation (MW)");
  EXPECT_EQ(lines[1].rfind("28800.0,08:00:00,", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("28810.0,08:00:10,", 0), 0u) << lines[2];
  std::vector<std::string> fields;
  std::istringstream row(lines[1]);
  for (std::string f; std::getline(row, f, ',');) fields.push_back(f);
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_NEAR(std::stod(fields[2]), engine::SampleArea(Context, 2).Load, 1e-3);
}

}  // namespace
}  // namespace ohmora::windows
