/*
 * Draws the axes of a graph window, clips its curves to the plot and applies the settings that
 * shape both. The window keeps the stored copy of the axis settings and hands them to two axis
 * objects, which read the view bounds from the window as they draw. An axis dialog runs through
 * Edit: fields are filled from the window, changed by the user, applied through the window's
 * setters and followed by a repaint. SetXRange, SetYRange and the functions built on them change
 * the view without repainting, so that is left to their caller.
 */
#include "display/graph.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "display/lines.h"
#include "display/numerics.h"
#include "util/format.h"
#include "util/geometry.h"

namespace ohmora::display {

namespace {

// The logarithm the labels are sized with (see graph.h).
constexpr double LabelLogDivisor = 2.3026;
// Labels never ask for more than this, whatever view a script sets: a label of a view of 1e300
// is still one line of digits.
constexpr int MaxLabelWidth = 48, MaxLabelDecimals = 12;

// Truncates toward zero, so 0.5 and 5 both give 0. Zero yields -400 and infinity 400, and the
// clamp keeps the cast to int within range.
int TruncLog(double v) {
  const double l = std::log(v) / LabelLogDivisor;
  if (!std::isfinite(l)) return l > 0 ? 400 : -400;
  return static_cast<int>(std::clamp(std::trunc(l), -400.0, 400.0));
}

bool Finite(Single v) {
  return std::isfinite(v);
}

}  // namespace

// One format serves a whole axis, since it depends on the two ends and not on the value being
// written. Two zero ends give width 7 with 3 decimals: w is 2 + 2, and the empty span sets d to
// -3.
TLabelFormat AutoLabelFormat(Single a, Single b) {
  const double sum = std::fabs(static_cast<double>(a)) + std::fabs(static_cast<double>(b));
  int w = sum > 0 ? TruncLog(sum) : 2;
  w = w > 0 ? w + 2 : w - 2;
  const double span = std::fabs(static_cast<double>(b) - a);
  const int d = span > 0 ? TruncLog(span) - 2 : -3;
  int decimals = 0;
  // For 0..100, w is 1 + 2 and d is 1 - 2, giving width 4 with 1 decimal. For 0..1, w is -2 and d
  // is -2, also width 4 but with 2 decimals; the absolute value is needed because w is negative
  // for small ends. For 0..1000, d is 0 and the label has no decimals.
  if (d < 0) {
    w = std::abs(w) + std::abs(d);
    decimals = std::abs(d);
  }
  return {std::clamp(w, 0, MaxLabelWidth), std::min(decimals, MaxLabelDecimals)};
}

TRect PlotRect(const TNWin& w) {
  // Right and Bottom lie just outside a rectangle: one past the far pixels.
  TRect r =
      TRect{w.OriginX, w.OriginY - w.DrawHeight, w.OriginX + w.DrawWidth, w.OriginY}.Normalized();
  // With OriginX = 50 and DrawWidth = 100 the columns 50 to 150 are both plotted, so Right becomes
  // 151. This must follow Normalized, which settles which side is the far one.
  ++r.Right;
  ++r.Bottom;
  return r;
}

void TPlotLine::Draw(TCanvas& canvas, bool erase) {
  if (!Window) return;
  // The scope narrows any clip already set and restores it on return, so objects drawn after the
  // curve are not confined to the plot.
  const TClipScope clip(canvas, PlotRect(*Window));
  TLine::Draw(canvas, erase);
}

// =============================================================================================
// TAxisObject

TAxisObject::TAxisObject(TGraphWin* window, int position, int intervals, std::string title,
                         int pokeMode)
    : TPokeObject(window->XMin, window->YMin, window, pokeMode, 0),
      Intervals(static_cast<std::int16_t>(intervals)),
      Title(std::move(title)),
      Position(static_cast<std::uint8_t>(position)),
      TickHalf(static_cast<std::int16_t>(std::abs(RoundEven(window->FontHeight / 3.0)))) {}

// The cast holds because the constructor accepts only a TGraphWin; Window must not be null here.
TGraphWin& TAxisObject::Graph() const {
  return static_cast<TGraphWin&>(*Window);
}

void TAxisObject::ViewChanged(Single dXMin, Single dXMax, Single dYMin, Single dYMax) {
  TPokeObject::ViewChanged(dXMin, dXMax, dYMin, dYMax);
  UpdateExtent();
}

void TAxisObject::LeftDrag(TShiftState, int, int) {}

// Clock labels ignore a and b. Numeric ones use them only to choose the format, so the labels
// along one axis share their width and decimals.
void TAxisObject::FormatLabel(std::string& s, Single v, Single a, Single b) {
  if (LabelFormat == LabelClock) {
    s = util::FormatTime(v, 0, true, true, false);
    return;
  }
  const TLabelFormat f = AutoLabelFormat(a, b);
  s = FormatFixed(v, f.Width, f.Decimals);
}

// =============================================================================================
// TXAxisObject

Single TXAxisObject::Row() const {
  switch (Position) {
    case 3:
      return 0;
    case 4:
      return Window->YMax;
    default:
      return Window->YMin;
  }
}

void TXAxisObject::UpdateExtent() {
  if (!Window) return;
  Extent.X1 = Window->XMin;
  Extent.X2 = Window->XMax;
  if (Position == 3 || Position == 4 || Position == 5) {
    const Single y0 = Row();
    // TickHalf is in pixels while Extent is in world units, so the clickable band stays as tall as
    // the ticks at any zoom.
    const Single half = Window->UnitsPerPixelY() * TickHalf;
    Extent.Y1 = y0 - half;
    Extent.Y2 = y0 + half;
  }
  // A strip chart has XMax below XMin, so X1 and X2 can arrive here in reverse order.
  NormalizeExtent();
}

void TXAxisObject::Draw(TCanvas& canvas, bool erase) {
  if (!Window) return;
  TNWin& w = *Window;
  UpdateExtent();
  const TColor ink = erase ? w.WindowColor : ColorBlack;
  canvas.SetPen(1, ink);
  canvas.SetFontColor(ink);
  const int sy = w.WorldToScreenY(Row());
  const bool ticks = Intervals > 0;
  const int n = ticks ? Intervals : 1;
  // EndMargin shortens the labelled stretch, not the axis line. For a view of 0..100 with a margin
  // of 20 and 4 intervals, reach is 80 and step 20, so ticks stand at 0, 20, 40, 60 and 80.
  const double reach = static_cast<double>(w.XMax) - EndMargin - w.XMin;
  const double step = reach / n;
  canvas.MoveTo(w.OriginX, sy);
  canvas.LineTo(w.OriginX + w.DrawWidth, sy);

  if (ticks && step != 0 && std::isfinite(step)) {
    int count = n;
    int first = w.OriginX;
    double start = w.XMin;
    if (StripMode == 1) {
      // With XMin = 130, XMax = -170, 5 intervals and no margin, step is -60 and q about -2.17. On
      // a plot 600 pixels wide the first tick lies 20 pixels in, at time 120, and count 4 gives
      // the five ticks 120, 60, 0, -60 and -120.
      const double q = w.XMin / step;
      if (std::isfinite(q)) {
        count = n - 1;
        first = w.OriginX + RoundEven(std::fabs(q - std::trunc(q)) * w.DrawWidth / n);
        start = std::trunc(q) * step;
      }
    }
    // Share of the plot width that the ticks cover, 0.8 in a 0..100 view with a margin of 20. The
    // test for equal bounds matters even though step is not 0, because a margin alone makes step
    // nonzero.
    const double share = w.XMax == w.XMin ? 0 : reach / (static_cast<double>(w.XMax) - w.XMin);
    canvas.SetTextAlign({});
    std::string label;
    for (int i = 0; i <= count; ++i) {
      const int px = first + RoundEven(share * w.DrawWidth * i / n);
      canvas.MoveTo(px, sy - TickHalf);
      canvas.LineTo(px, sy + TickHalf);
      FormatLabel(label, static_cast<Single>(start + i * step), w.XMin, w.XMax);
      // The alignment is left and top, so half the measured width is taken off to centre the label
      // on its tick.
      canvas.TextOut(px - RoundEven(0.5 * canvas.TextWidth(label)), sy + w.FontHeight, label);
    }
  }
  if (!Title.empty()) {
    canvas.SetTextAlign({});
    // The title hangs from the YMin row whatever Position is, so it stays below the plot when the
    // axis line runs at zero or at the top.
    canvas.TextOut(w.OriginX + RoundEven((w.DrawWidth - canvas.TextWidth(Title)) / 2.0),
                   w.WorldToScreenY(w.YMin) + 2 * w.FontHeight, Title);
  }
  // After an erase the font colour would otherwise stay the window's colour, and the next text
  // would be invisible.
  canvas.SetFontColor(ColorBlack);
}

void TXAxisObject::DrawLive(TCanvas& canvas, TLiveArea& area) {
  if (!Window) return;
  TNWin& w = *Window;
  // The band of the axis line, its ticks and labels, and the band of the title, each the
  // window's width (labels are centred on ticks at both ends).
  const int h = canvas.TextHeight("0");
  const int sy = w.WorldToScreenY(Row());
  const int cw = w.Host().ClientWidth();
  // These bands repeat the offsets used in Draw: labels start FontHeight below the line and the
  // title 2 * FontHeight below the YMin row. Moving either in Draw means moving its band here.
  area.Add({0, sy - TickHalf - 2, cw, sy + w.FontHeight + h + 3});
  const int ty = w.WorldToScreenY(w.YMin) + 2 * w.FontHeight;
  if (!Title.empty()) area.Add({0, ty - 2, cw, ty + h + 3});
  Draw(canvas, false);
}

// Cancel, or having no dialog, returns false and leaves everything as it was. OK repaints in any
// case, while the result tells whether a setting changed.
bool TXAxisObject::Edit() {
  TGraphWin& g = Graph();
  if (!g.AxisDialog) return false;
  TAxisDialogFields fields = AxisDialogFields(g, *this, true);
  if (!g.AxisDialog(fields)) return false;
  const bool changed = ApplyAxisDialog(g, *this, true, fields);
  UpdateExtent();
  g.FixedLayerChanged();
  g.RepaintAll();
  return changed;
}

// =============================================================================================
// TYAxisObject

Single TYAxisObject::Column() const {
  switch (Position) {
    case 3:
      return 0;
    case 2:
      return Window->XMax;
    default:
      return Window->XMin;
  }
}

void TYAxisObject::UpdateExtent() {
  if (!Window) return;
  Extent.Y1 = Window->YMin;
  Extent.Y2 = Window->YMax;
  if (Position == 1 || Position == 2 || Position == 3) {
    const Single x0 = Column();
    const Single half = Window->UnitsPerPixelX() * TickHalf;
    Extent.X1 = x0 - half;
    Extent.X2 = x0 + half;
  }
  NormalizeExtent();
}

void TYAxisObject::Draw(TCanvas& canvas, bool erase) {
  if (!Window) return;
  TNWin& w = *Window;
  UpdateExtent();
  const TColor ink = erase ? w.WindowColor : ColorBlack;
  canvas.SetPen(1, ink);
  canvas.SetFontColor(ink);
  const int sx = w.WorldToScreenX(Column());
  const bool ticks = Intervals > 0;
  const int n = ticks ? Intervals : 1;
  // A whole number of pixels per interval keeps the ticks evenly spaced: 203 pixels over 5
  // intervals gives 41 each. The label values use the exact world step instead.
  const int r = RoundEven(static_cast<double>(w.DrawHeight) / n);
  const double step = (static_cast<double>(w.YMax) - w.YMin) / n;
  canvas.MoveTo(sx, w.OriginY);
  canvas.LineTo(sx, w.OriginY - w.DrawHeight);

  int widest = 0;
  if (ticks) {
    canvas.SetTextAlign({THAlign::Right, TVAlign::Top});
    std::string label;
    const int lx = RoundEven(sx - 1.5 * TickHalf);
    for (int i = 0; i <= n; ++i) {
      const int yi = w.OriginY - i * r;
      canvas.MoveTo(sx - TickHalf, yi);
      canvas.LineTo(sx + TickHalf, yi);
      FormatLabel(label, static_cast<Single>(w.YMin + i * step), w.YMin, w.YMax);
      canvas.TextOut(lx, yi - 5, label);
      // The widest label decides how far left the title must go, so the labels have to be drawn
      // before it.
      widest = std::max(widest, canvas.TextWidth(label));
    }
  }
  if (!Title.empty()) {
    const TFont normal = canvas.Font();
    canvas.SetFont(w.RotatedFont(canvas));
    // Turned a quarter counter-clockwise, the text's top faces left: centring it across means
    // starting half its height left of the centre.
    const int cx = RoundEven(w.OriginX - widest - 1.75 * w.FontHeight);
    const int cy = RoundEven(w.OriginY - w.DrawHeight / 2.0);
    canvas.SetTextAlign({THAlign::Center, TVAlign::Top});
    // Wide labels in a narrow margin (a frequency chart's "60.20" at 17 pixels in four
    // characters) put that centre left of the window: the title then starts at the left edge
    // instead of losing the tops of its letters.
    const int left = std::max(0, cx - canvas.TextHeight(Title) / 2);
    canvas.TextOut(left, cy, Title);
    // The turned font must not remain on the canvas, or the next object's text would be drawn
    // sideways.
    canvas.SetFont(normal);
  }
  canvas.SetTextAlign({});
  canvas.SetFontColor(ColorBlack);
}

bool TYAxisObject::FixedBounds(TCanvas& canvas, std::vector<TRect>& out) {
  if (!Window) return false;
  const TNWin& w = *Window;
  // Everything lies left of the tick ends, from a label's height above the top tick to one
  // below the bottom one; the turned title is clamped to the window's left edge.
  const int sx = w.WorldToScreenX(Column());
  const int h = canvas.TextHeight("0");
  const int top = std::min(w.OriginY, w.OriginY - w.DrawHeight) - h - 6;
  const int bottom = std::max(w.OriginY, w.OriginY - w.DrawHeight) + h + 6;
  // The left side is simply 0 because the title's place depends on the widest label, which is
  // known only while drawing.
  out.push_back({0, top, sx + TickHalf + 2, bottom});
  return true;
}

bool TYAxisObject::Edit() {
  TGraphWin& g = Graph();
  if (!g.AxisDialog) return false;
  TAxisDialogFields fields = AxisDialogFields(g, *this, false);
  if (!g.AxisDialog(fields)) return false;
  const bool changed = ApplyAxisDialog(g, *this, false, fields);
  UpdateExtent();
  g.FixedLayerChanged();
  g.RepaintAll();
  return changed;
}

// =============================================================================================
// Axis dialogs

TAxisDialogFields AxisDialogFields(const TGraphWin& window, const TAxisObject& axis, bool xAxis) {
  TAxisDialogFields f;
  f.Axis = xAxis ? 'X' : 'Y';
  f.Strip = xAxis && axis.StripMode == 1;
  f.Intervals = util::FormatInt(axis.Intervals, 3);
  if (f.Strip) {
    // The strip view runs backwards, so XMin - XMax is the positive span in seconds: 600 and 0
    // show as 10 minutes.
    f.Minimum = util::FormatReal((static_cast<double>(window.XMin) - window.XMax) / 60, 6, 0);
  } else {
    f.Minimum = util::FormatReal(xAxis ? window.XMin : window.YMin, 8, 3);
    f.Maximum = util::FormatReal(xAxis ? window.XMax : window.YMax, 8, 3);
  }
  return f;
}

bool ApplyAxisDialog(TGraphWin& window, TAxisObject& axis, bool xAxis,
                     const TAxisDialogFields& fields) {
  bool changed = false;
  if (fields.Strip) {
    Single minutes = 0;
    if (util::StrToReal(fields.Minimum, minutes) && minutes > 0)
      changed |= window.SetStripSpan(minutes * 60);
  } else {
    // Each bound starts from its present value, so a text that does not parse leaves that side
    // alone: "abc" and "80" on a 0..100 axis give 0..80.
    Single lo = xAxis ? window.XMin : window.YMin;
    Single hi = xAxis ? window.XMax : window.YMax;
    Single v = 0;
    if (util::StrToReal(fields.Minimum, v)) lo = v;
    if (util::StrToReal(fields.Maximum, v)) hi = v;
    changed |= xAxis ? window.SetXRange(lo, hi) : window.SetYRange(lo, hi);
    // A range given by hand holds: the chart no longer follows its data.
    if (!xAxis) window.FitYAxis = false;
  }
  std::int16_t n = 0;
  if (util::StrToInt16(fields.Intervals, n) && n > 0) {
    // Compared before the setter runs, since the setter overwrites axis.Intervals when this is the
    // window's own axis. A count of 0, which hides the ticks, can be set in code but not from the
    // dialog.
    changed |= n != axis.Intervals;
    if (xAxis)
      window.SetXIntervals(n);
    else
      window.SetYIntervals(n);
  }
  return changed;
}

// =============================================================================================
// TGraphWin

TGraphWin::TGraphWin(TWindowHost& host) : TNWin(host) {
  RecalcTransform();
  // The axis constructors read XMin, YMin and FontHeight from this window. A derived class's
  // CreateAxes cannot run from here, because during construction the object is still a plain
  // TGraphWin.
  TGraphWin::CreateAxes();
  SetMarginX(6);
  SetMarginY(4);
}

// XAxis and YAxis are plain pointers to objects held in the window's list, so they must be renewed
// whenever that list is rebuilt. The strip modes are copied afterwards because the constructor
// does not take them.
void TGraphWin::CreateAxes() {
  XAxis = &Add<TXAxisObject>(this, XAxisPos, XIntervals, XTitle, 1);
  YAxis = &Add<TYAxisObject>(this, YAxisPos, YIntervals, YTitle, 1);
  XAxis->StripMode = XStripMode;
  YAxis->StripMode = YStripMode;
}

// The fixed layer is marked as changed first, so the repaint does not reuse the old axis drawing.
void TGraphWin::RepaintIfShown() {
  // A setting of the axes changed: their fixed drawing with it.
  FixedLayerChanged();
  if (Host().ClientWidth() > 0 && Host().ClientHeight() > 0)
    RepaintAll();
  else
    Host().Invalidate();
}

// Like the setters after it, this stores the value for a later CreateAxes and also passes it to
// the present axis, if there is one, so the two copies stay equal.
void TGraphWin::SetXAxisPos(int p) {
  XAxisPos = static_cast<std::uint8_t>(p);
  if (XAxis) XAxis->Position = XAxisPos;
  RepaintIfShown();
}

void TGraphWin::SetYAxisPos(int p) {
  YAxisPos = static_cast<std::uint8_t>(p);
  if (YAxis) YAxis->Position = YAxisPos;
  RepaintIfShown();
}

void TGraphWin::SetXIntervals(int n) {
  // Clamped before the cast so that a large count cannot wrap to a negative one: 40000 becomes
  // 32767. With 0 the axis draws its line and title only.
  XIntervals = static_cast<std::int16_t>(std::clamp(n, 0, 32767));
  if (XAxis) XAxis->Intervals = XIntervals;
  RepaintIfShown();
}

void TGraphWin::SetYIntervals(int n) {
  YIntervals = static_cast<std::int16_t>(std::clamp(n, 0, 32767));
  if (YAxis) YAxis->Intervals = YIntervals;
  RepaintIfShown();
}

void TGraphWin::SetXStripMode(int m) {
  XStripMode = static_cast<std::uint8_t>(m);
  if (XAxis) XAxis->StripMode = XStripMode;
  RepaintIfShown();
}

void TGraphWin::SetYStripMode(int m) {
  YStripMode = static_cast<std::uint8_t>(m);
  if (YAxis) YAxis->StripMode = YStripMode;
  RepaintIfShown();
}

void TGraphWin::SetXTitle(const std::string& t) {
  XTitle = t;
  if (XAxis) XAxis->Title = t;
  RepaintIfShown();
}

void TGraphWin::SetYTitle(const std::string& t) {
  YTitle = t;
  if (YAxis) YAxis->Title = t;
  RepaintIfShown();
}

void TGraphWin::SetGraph(Single widthPct, Single heightPct, Single leftPct, Single topPct,
                         Single marginX, Single marginY, Single xMin, Single xMax, Single yMin,
                         Single yMax, int xAxisPos, int yAxisPos, int xStripMode, int yStripMode,
                         int xIntervals, int yIntervals, const std::string& xTitle,
                         const std::string& yTitle) {
  // The view goes first so that repaints set off by the setters below already use the new bounds.
  SetView(widthPct, heightPct, leftPct, topPct, marginX, marginY, xMin, xMax, yMin, yMax);
  SetXAxisPos(xAxisPos);
  SetYAxisPos(yAxisPos);
  SetXStripMode(xStripMode);
  SetYStripMode(yStripMode);
  SetXIntervals(xIntervals);
  SetYIntervals(yIntervals);
  SetXTitle(xTitle);
  SetYTitle(yTitle);
}

// lo may exceed hi, which strip charts rely on. A refused or unchanged pair leaves the view as it
// was and returns false.
bool TGraphWin::SetXRange(Single lo, Single hi) {
  if (!Finite(lo) || !Finite(hi) || lo == hi) return false;
  if (lo == XMin && hi == XMax) return false;
  XMin = lo;
  XMax = hi;
  // Both axes need this: the X bounds set the length of the horizontal axis and the column of the
  // vertical one.
  if (XAxis) XAxis->UpdateExtent();
  if (YAxis) YAxis->UpdateExtent();
  return true;
}

bool TGraphWin::SetYRange(Single lo, Single hi) {
  if (!Finite(lo) || !Finite(hi) || lo == hi) return false;
  if (lo == YMin && hi == YMax) return false;
  YMin = lo;
  YMax = hi;
  if (XAxis) XAxis->UpdateExtent();
  if (YAxis) YAxis->UpdateExtent();
  return true;
}

bool TGraphWin::FitYToData() {
  // Ordered here because a strip chart's XMax is the smaller bound.
  const Single x1 = std::min(XMin, XMax), x2 = std::max(XMin, XMax);
  Extended lo = 0, hi = 0;
  bool any = false;
  for (const auto& obj : Objects) {
    const auto* line = dynamic_cast<const TLine*>(&obj);
    if (!line) continue;
    for (const auto& p : line->Points) {
      // Written as a negated range test so that a point whose X is not a number is skipped as
      // well.
      if (!(p->X >= x1 && p->X <= x2) || !std::isfinite(p->Y)) continue;
      lo = any ? std::min<Extended>(lo, p->Y) : p->Y;
      hi = any ? std::max<Extended>(hi, p->Y) : p->Y;
      any = true;
    }
  }
  if (!any) return false;
  // YIntervals may be 0 when the ticks are hidden; the fit is still given at least one interval.
  const util::TAxisRange r = util::FitAxisRange(lo, hi, std::max<int>(1, YIntervals));
  return SetYRange(static_cast<Single>(r.Lo), static_cast<Single>(r.Hi));
}

bool TGraphWin::SetStripSpan(Single seconds) {
  // The negated comparison also turns away a span that is not a number.
  if (!(seconds > 0) || !Finite(seconds)) return false;
  const Single hi = XMin - seconds;
  // A span too small to move a bound of this size is no span at all.
  if (hi == XMin || !Finite(hi)) return false;
  return SetXRange(XMin, hi);
}

}  // namespace ohmora::display
