#include "windows/strip_charts.h"

#include <algorithm>
#include <cmath>

#include "display/numerics.h"
#include "engine/area_sample.h"
#include "engine/context.h"
#include "util/format.h"
#include "util/text.h"

namespace ohmora::windows {

using display::TCanvas;
using display::TPoint;

// =============================================================================================
// TStripSeries

TStripSeries::TStripSeries(display::TNWin* window, TColor color, std::string name)
    : TPlotLine(window, color, 2, 1, 0), Name(std::move(name)) {}

void TStripSeries::Append(Single t, Single v) {
  if (!Xs.empty() && t < Xs.back()) Ordered = false;
  AddPoint(nullptr, t, v, false);
  Xs.push_back(t);
  Ys.push_back(v);
}

void TStripSeries::MoveTo(Single x, Single y) {
  const Single dx = x - X, dy = y - Y;
  TLine::MoveTo(x, y);
  for (Single& v : Xs) v += dx;
  for (Single& v : Ys) v += dy;
}

bool TStripSeries::ViewPoints(std::vector<TPoint>& pts) {
  pts.clear();
  if (Xs.size() != Points.size()) return false;
  if (Xs.empty()) return true;
  const display::TNWin& w = *Window;
  std::size_t first = 0, last = Xs.size() - 1;
  if (Ordered) {
    const Single lo = std::min(w.XMin, w.XMax), hi = std::max(w.XMin, w.XMax);
    // One point beyond each edge, so the strokes that leave the view are drawn to the edge.
    const auto b = std::lower_bound(Xs.begin(), Xs.end(), lo);
    const auto e = std::upper_bound(b, Xs.end(), hi);
    first = b == Xs.begin() ? 0 : static_cast<std::size_t>(b - Xs.begin()) - 1;
    last = e == Xs.end() ? Xs.size() - 1 : static_cast<std::size_t>(e - Xs.begin());
  }

  const std::size_t count = last - first + 1;
  const std::size_t columns = static_cast<std::size_t>(std::max(1, std::abs(w.DrawWidth)));
  if (count <= 4 * columns + 8) {
    pts.reserve(count);
    for (std::size_t i = first; i <= last; ++i)
      pts.push_back({w.WorldToScreenX(Xs[i]), w.WorldToScreenY(Ys[i])});
  } else {
    // Per pixel column: the first, the extremes in the order they occur, the last. The screen
    // x of the points runs monotonically, so a column's points are found by bisection and only
    // the four drawn points are transformed; the extremes of the world values are the extremes
    // on the screen.
    pts.reserve(4 * columns + 8);
    const auto xBegin = Xs.begin();
    const auto yBegin = Ys.begin();
    std::size_t i = first;
    while (i <= last) {
      const int px = w.WorldToScreenX(Xs[i]);
      const auto end = std::partition_point(xBegin + static_cast<std::ptrdiff_t>(i),
                                            xBegin + static_cast<std::ptrdiff_t>(last) + 1,
                                            [&](Single x) { return w.WorldToScreenX(x) == px; });
      const std::size_t j = static_cast<std::size_t>(end - xBegin) - 1;
      const auto [lo, hi] = std::minmax_element(yBegin + static_cast<std::ptrdiff_t>(i),
                                                yBegin + static_cast<std::ptrdiff_t>(j) + 1);
      auto a = lo - yBegin, b = hi - yBegin;
      if (a > b) std::swap(a, b);
      pts.push_back({px, w.WorldToScreenY(Ys[i])});
      pts.push_back({px, w.WorldToScreenY(Ys[static_cast<std::size_t>(a)])});
      pts.push_back({px, w.WorldToScreenY(Ys[static_cast<std::size_t>(b)])});
      pts.push_back({px, w.WorldToScreenY(Ys[j])});
      i = j + 1;
    }
  }
  return true;
}

void TStripSeries::DrawPoints(TCanvas& canvas, bool erase, const std::vector<TPoint>& pts) {
  LastDrawnPoints = pts.size();
  if (pts.empty()) return;
  const display::TNWin& w = *Window;
  const display::TClipScope clip(canvas, display::PlotRect(w));
  canvas.SetPen(PenWidth, erase ? w.WindowColor : Color);
  canvas.MoveTo(pts.front().X, pts.front().Y);
  if (pts.size() > 1) canvas.Polyline(pts);
  canvas.MoveTo(pts.back().X, pts.back().Y);
  canvas.SetPen(1, display::ColorBlack);
}

void TStripSeries::Draw(TCanvas& canvas, bool erase) {
  LastDrawnPoints = 0;
  if (!Window) return;
  std::vector<TPoint> pts;
  // Points added to the line by other means than Append: drawn as any line.
  if (!ViewPoints(pts)) {
    TPlotLine::Draw(canvas, erase);
    return;
  }
  DrawPoints(canvas, erase, pts);
}

void TStripSeries::DrawLive(TCanvas& canvas, display::TLiveArea& area) {
  LastDrawnPoints = 0;
  if (!Window) return;
  std::vector<TPoint> pts;
  if (!ViewPoints(pts)) {
    area.AddAll();
    TPlotLine::Draw(canvas, false);
    return;
  }
  // The strokes in runs of about 32 pixel columns, each run's box grown by the pen, within the
  // plot the line is clipped to.
  const display::TRect plot = display::PlotRect(*Window);
  const int margin = std::max<int>(1, PenWidth) / 2 + 2;
  std::size_t k = 0;
  while (k < pts.size()) {
    display::TRect box{pts[k].X, pts[k].Y, pts[k].X, pts[k].Y};
    std::size_t j = k + 1;
    while (j < pts.size() && std::abs(pts[j].X - pts[k].X) <= 32) {
      box = {std::min(box.Left, pts[j].X), std::min(box.Top, pts[j].Y),
             std::max(box.Right, pts[j].X), std::max(box.Bottom, pts[j].Y)};
      ++j;
    }
    // The run ends at the next run's first point: the stroke between them is in this box.
    if (j < pts.size())
      box = {std::min(box.Left, pts[j].X), std::min(box.Top, pts[j].Y),
             std::max(box.Right, pts[j].X), std::max(box.Bottom, pts[j].Y)};
    const display::TRect grown = box.Inflated(margin, margin).Offset(0, 0);
    const display::TRect r{grown.Left, grown.Top, grown.Right + 1, grown.Bottom + 1};
    if (r.Intersects(plot)) area.Add(r.Intersected(plot));
    k = j;
  }
  DrawPoints(canvas, false, pts);
}

// =============================================================================================
// Kinds

const char* StripKeyword(TStripKind kind) {
  switch (kind) {
    case TStripKind::ACE:
      return "ACE";
    case TStripKind::LoadGen:
      return "LOADGEN";
    case TStripKind::SchedTrans:
      return "SCHEDTRANS";
    case TStripKind::AvgCost:
      return "AVGMWHCOST";
    case TStripKind::Freq:
      return "SYSFREQ";
  }
  return "";
}

bool StripKindOf(const std::string& keyword, TStripKind& kind) {
  for (TStripKind k : {TStripKind::ACE, TStripKind::LoadGen, TStripKind::SchedTrans,
                       TStripKind::AvgCost, TStripKind::Freq}) {
    if (keyword == StripKeyword(k)) {
      kind = k;
      return true;
    }
  }
  return false;
}

TStripSetup StripSetup(TStripKind kind, Extended f0) {
  switch (kind) {
    case TStripKind::ACE:
      return {50, 50, 10, 10, 4, 3, 0, -1800, -20, 20, "Area Control Error (MW)"};
    case TStripKind::AvgCost:
      return {50, 50, 20, 20, 4, 3, 0, -1800, 10, 30, "$ / MWH"};
    case TStripKind::LoadGen:
      return {50, 50, 30, 30, 4, 3, 0, -3600, 0, 500, "MW (Load = blue)"};
    case TStripKind::SchedTrans:
      return {50, 50, 40, 40, 4, 3, 0, -1800, -100, 100, "MW"};
    case TStripKind::Freq:
      return {50,
              50,
              50,
              50,
              4,
              3,
              0,
              -1800,
              static_cast<Single>(f0 - 0.2L),
              static_cast<Single>(f0 + 0.2L),
              "Frequency (HZ)"};
  }
  return {};
}

void SetupStripChart(TOMStripChartWin& chart, int areaIndex) {
  const Extended f0 = chart.Context ? chart.Context->Settings.SchedSysFreq : 60;
  const TStripSetup s = StripSetup(chart.Kind(), f0);
  chart.AreaIndex = areaIndex;
  chart.SetGraph(s.WidthPct, s.HeightPct, s.LeftPct, s.TopPct, s.MarginX, s.MarginY, s.XMin, s.XMax,
                 s.YMin, s.YMax, 5, 1, 1, 0, 2, 4, "Time", s.YTitle);
  chart.Caption = chart.FormCaption();
  const model::PowerSystem* system = chart.Context ? chart.Context->System.get() : nullptr;
  chart.System = system;
  if (IsAreaChart(chart.Kind()) && system && areaIndex >= 1 && areaIndex <= system->AreaCount())
    chart.Caption = util::TrimTo(system->Area(areaIndex).Name, 0) + " " + chart.FormCaption();
}

// =============================================================================================
// TOMStripChartWin

TOMStripChartWin::TOMStripChartWin(display::TWindowHost& host, const engine::TSimContext* context)
    : TGraphWin(host), Context(context) {
  KeepFixedLayer = true;
  WindowColor = display::ColorWhite;
  FontFace = "Times New Roman";
  FontBold = true;
  FontHeight = 17;
  // The charts' font is theirs at any size: the axes lay their labels and margins out from it
  // for whatever room the window gives (tiled, cascaded, restored), and the ticks made with it
  // below stay in step. Scaled with the window, it grew past its labels' room when tiled.
  ScaleFonts = false;
  // The axes were made with the default font; their ticks follow the chart's.
  for (display::TAxisObject* axis :
       {static_cast<display::TAxisObject*>(XAxis), static_cast<display::TAxisObject*>(YAxis)})
    axis->TickHalf = static_cast<std::int16_t>(std::abs(display::RoundEven(FontHeight / 3.0)));
  XStripMode = 1;
  XAxis->StripMode = 1;
  XAxis->LabelFormat = display::TAxisObject::LabelClock;
  XMin = 0;
  XMax = -1800;
  RecalcTransform();
}

void TOMStripChartWin::CreateAxes() {
  TGraphWin::CreateAxes();
  XAxis->StripMode = 1;
  XAxis->LabelFormat = display::TAxisObject::LabelClock;
}

void TOMStripChartWin::DrawBackground(TCanvas& c) {
  // The window's font carries no weight of its own; the chart's labels and titles are bold.
  c.SetFontBold(FontBold);
}

TStripSeries* TOMStripChartWin::NewSeries(TColor color, const std::string& name) {
  return &Add<TStripSeries>(this, color, name);
}

void TOMStripChartWin::CMRefreshLines(TCanvas&, Single) {}

void TOMStripChartWin::CMSetReset() {
  RemoveObject(Series1, nullptr);
  Series1 = nullptr;
}

int TOMStripChartWin::PlottedArea() const {
  if (!Context || !Context->System) return 0;
  return AreaIndex >= 1 && AreaIndex <= Context->System->AreaCount() ? AreaIndex : 0;
}

void TOMStripChartWin::UpdateDisplay(Single t) {
  AddTime(t);
}

void TOMStripChartWin::AddTime(Single t) {
  const Single d = (!Series1 || Series1->Points.empty()) ? t - XMin : t - LastTime;
  ScrollView(d, d, 0, 0);
  // The canvas that shows nothing by itself: appending draws nothing, the repaint shows what
  // changed.
  CMRefreshLines(Host().WindowCanvasUnshown(), t);
  LastTime = t;
  if (FitYAxis) FitYToData();
  RepaintLayered();
}

void TOMStripChartWin::ResetView(Single t) {
  CMSetReset();
  const Single d = t - XMin;
  ScrollView(d, d, 0, 0);
}

void TOMStripChartWin::WriteCsv(std::ostream& out) const {
  const std::vector<TStripSeries*> series = AllSeries();
  std::string who;
  if (IsAreaChart(Kind()) && Context && Context->System) {
    if (const int a = PlottedArea()) {
      const model::AreaRec& area = Context->System->Area(a);
      const std::string name = util::TrimTo(area.Name, 0);
      who = "Area " + std::to_string(area.Number) + (name.empty() ? "" : " " + name) + " ";
    }
  }
  out << engine::CsvTimeHeader;
  for (const TStripSeries* s : series) out << ',' << engine::CsvField(who + (s ? s->Name : ""));
  out << '\n';
  if (!Series1) return;
  const int decimals = Kind() == TStripKind::Freq ? 6 : 4;
  for (std::size_t i = 0; i < Series1->Points.size(); ++i) {
    out << engine::CsvTimeColumns(Series1->Points[i]->X);
    for (const TStripSeries* s : series) {
      out << ',';
      if (s && i < s->Points.size()) out << util::FormatReal(s->Points[i]->Y, 0, decimals);
    }
    out << '\n';
  }
}

// =============================================================================================
// The five kinds

namespace {

Single MW(double v) {
  return static_cast<Single>(v);
}

}  // namespace

TACEWin::TACEWin(display::TWindowHost& host, const engine::TSimContext* context)
    : TOMStripChartWin(host, context) {
  TACEWin::CMSetReset();
}

void TACEWin::CMSetReset() {
  TOMStripChartWin::CMSetReset();
  Series1 = NewSeries(display::RGBColor(255, 0, 255), "ACE (MW)");
}

void TACEWin::CMRefreshLines(TCanvas&, Single t) {
  if (const int a = PlottedArea()) Series1->Append(t, MW(engine::SampleArea(*Context, a).ACE));
}

TLoadGenWin::TLoadGenWin(display::TWindowHost& host, const engine::TSimContext* context)
    : TOMStripChartWin(host, context) {
  TLoadGenWin::CMSetReset();
}

void TLoadGenWin::CMSetReset() {
  TOMStripChartWin::CMSetReset();
  RemoveObject(Series2, nullptr);
  Series1 = NewSeries(display::RGBColor(0, 0, 255), "Load (MW)");
  Series2 = NewSeries(display::RGBColor(255, 0, 0), "Generation (MW)");
}

void TLoadGenWin::CMRefreshLines(TCanvas&, Single t) {
  if (const int a = PlottedArea()) {
    const engine::TAreaSample s = engine::SampleArea(*Context, a);
    Series1->Append(t, MW(s.Load));
    Series2->Append(t, MW(s.Generation));
  }
}

TSchedTransWin::TSchedTransWin(display::TWindowHost& host, const engine::TSimContext* context)
    : TOMStripChartWin(host, context) {
  TSchedTransWin::CMSetReset();
}

void TSchedTransWin::CMSetReset() {
  TOMStripChartWin::CMSetReset();
  Series1 = NewSeries(display::RGBColor(0, 100, 255), "Scheduled Interchange (MW)");
}

void TSchedTransWin::CMRefreshLines(TCanvas&, Single t) {
  if (const int a = PlottedArea())
    Series1->Append(t, MW(engine::SampleArea(*Context, a).ScheduledExport));
}

TAvgMWCostWin::TAvgMWCostWin(display::TWindowHost& host, const engine::TSimContext* context)
    : TOMStripChartWin(host, context) {
  TAvgMWCostWin::CMSetReset();
}

void TAvgMWCostWin::CMSetReset() {
  TOMStripChartWin::CMSetReset();
  Series1 = NewSeries(display::RGBColor(255, 0, 0), "Average Cost ($/MWh)");
}

void TAvgMWCostWin::CMRefreshLines(TCanvas&, Single t) {
  if (const int a = PlottedArea())
    Series1->Append(t, MW(engine::SampleArea(*Context, a).AverageCost));
}

TFreqWin::TFreqWin(display::TWindowHost& host, const engine::TSimContext* context)
    : TOMStripChartWin(host, context) {
  TFreqWin::CMSetReset();
}

void TFreqWin::CMSetReset() {
  TOMStripChartWin::CMSetReset();
  Series1 = NewSeries(display::RGBColor(255, 0, 0), "Frequency (Hz)");
}

void TFreqWin::CMRefreshLines(TCanvas&, Single t) {
  if (Context) Series1->Append(t, static_cast<Single>(Context->Settings.Frequency));
}

}  // namespace ohmora::windows
