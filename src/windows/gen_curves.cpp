#include "windows/gen_curves.h"

#include <algorithm>
#include <cmath>

#include "cost/cost_model.h"
#include "display/numerics.h"
#include "engine/context.h"
#include "model/power_system.h"
#include "util/format.h"
#include "util/geometry.h"
#include "util/text.h"

namespace ohmora::windows {

using display::TCanvas;

namespace {

constexpr int CurvePoints = 51;
// The heat rate is drawn only above this output (per unit): towards zero output it grows
// without bound.
constexpr Single HeatRateFloor = 0.05F;
// The radius in pixels of the operating point's circle.
constexpr int MarkerRadius = 5;

}  // namespace

std::string CurveTitle(int kind) {
  switch (kind) {
    case CurveInputOutput:
      return "Generator Input-Output Curve";
    case CurveFuelCost:
      return "Generator Fuel-Cost Curve";
    case CurveIncrementalCost:
      return "Generator Incremental Cost Curve";
    case CurveHeatRate:
      return "Generator Heat-Rate Curve";
    case CurveSpeedDroop:
      return "Generator Speed-Droop Characteristic";
    default:
      return {};
  }
}

std::string CurveAxisTitle(int kind) {
  switch (kind) {
    case CurveInputOutput:
      return "Input-output (MBtu/hr)";
    case CurveFuelCost:
      return "Fuel-cost ($/hr)";
    case CurveIncrementalCost:
      return "Incremental cost ($/MWH)";
    case CurveHeatRate:
      return "Heat rate (MBtu/MWH)";
    case CurveSpeedDroop:
      return "Frequency (HZ)";
    default:
      return {};
  }
}

// =============================================================================================
// TGenCostCurveWin

TGenCostCurveWin::TGenCostCurveWin(display::TWindowHost& host, const engine::TSimContext* context)
    : TGraphWin(host), Context(context) {
  // Lines in the layer beneath, so that the droop line made anew every step stays under the
  // marker.
  Layered = true;
  NewCurve();
}

void TGenCostCurveWin::NewCurve() {
  Curve = &Add<display::TPlotLine>(this, display::ColorBlack, 2, 0, 1);
}

void TGenCostCurveWin::SetCurve(const model::PowerSystem* system, const std::string& title,
                                int genIndex, int kind) {
  System = system;
  GenIndex = static_cast<std::int32_t>(genIndex);
  CurveKind = static_cast<std::int16_t>(kind);
  std::int32_t bus = 0;
  if (const model::GenRec* g = Generator()) bus = g->BusNumber;
  Caption = "Bus " + util::TrimTo(util::FormatInt(bus, 5), 0) + " " + title;
}

const model::GenRec* TGenCostCurveWin::Generator() const {
  if (!System || GenIndex < 1 || GenIndex > System->GenCount()) return nullptr;
  return &System->Gen(GenIndex);
}

Single TGenCostCurveWin::CurveValue(Single p) const {
  const model::GenRec* g = Generator();
  if (!g) return 0;
  switch (CurveKind) {
    case CurveInputOutput:
      // Heat rate times output in MW, as dispatch::InputOutput. A unit whose fuel is free burns
      // nothing that is priced.
      return Fuel == 0 ? 0 : static_cast<Single>(100.0L * dispatch::Cost(*g, p) / Fuel);
    case CurveFuelCost:
      return dispatch::Cost(*g, p);
    case CurveIncrementalCost:
      return dispatch::IncrementalCost(*g, p) / 100;
    case CurveHeatRate:
      return dispatch::HeatRate(*g, p, Fuel);
    case CurveSpeedDroop: {
      const Extended f0 = Context ? Context->Settings.SchedSysFreq : 60;
      return static_cast<Single>(f0 -
                                 (static_cast<Extended>(p) - g->PSetpoint) * g->RegulationGain);
    }
    default:
      return 0;
  }
}

void TGenCostCurveWin::FillCurve() {
  const model::GenRec* g = Generator();
  if (!g || !Curve) return;
  const Single step = (g->PMax - g->PMin) / (CurvePoints - 1);
  for (int i = 0; i < CurvePoints; ++i) {
    const Single p = g->PMin + static_cast<Single>(i) * step;
    if (CurveKind == CurveHeatRate && !(p > HeatRateFloor)) continue;
    const Single v = CurveValue(p);
    const Single x = 100 * p;
    if (!std::isfinite(v) || !std::isfinite(x)) continue;
    Curve->AddPoint(nullptr, x, v, false);
  }
}

void TGenCostCurveWin::UpdateDisplay(Single) {
  if (CurveKind == CurveSpeedDroop) {
    RemoveObject(Curve, &Canvas());
    NewCurve();
    FillCurve();
    if (FitYAxis) FitYToData();
  }
  RepaintAll();
}

void TGenCostCurveWin::DrawBackground(TCanvas& c) {
  c.SetFontBold(FontBold);
}

void TGenCostCurveWin::WriteCsv(std::ostream& out) const {
  out << "Generator Power (MW)," << CurveAxisTitle(CurveKind) << '\n';
  if (!Curve) return;
  for (const auto& p : Curve->Points)
    out << util::FormatReal(p->X, 0, 3) << ',' << util::FormatReal(p->Y, 0, 6) << '\n';
}

// =============================================================================================
// TGenCurveForm

TGenCurveForm::TGenCurveForm(display::TWindowHost& host, const engine::TSimContext* context)
    : TGenCostCurveWin(host, context) {
  WindowColor = display::ColorWhite;
  FontFace = "Times New Roman";
  FontHeight = 21;
  FontBold = true;
  for (display::TAxisObject* axis :
       {static_cast<display::TAxisObject*>(XAxis), static_cast<display::TAxisObject*>(YAxis)})
    axis->TickHalf = static_cast<std::int16_t>(std::abs(display::RoundEven(FontHeight / 3.0)));
}

void TGenCurveForm::FormShow() {
  if (Shown) return;
  Shown = true;
  SetMarginX(4);
  const model::GenRec* g = Generator();
  Fuel = g ? dispatch::FuelCost(*g) : 0;
  if (!std::isfinite(Fuel)) Fuel = 0;

  Extended lo = 0, hi = 0;
  int intervals = 4;
  switch (CurveKind) {
    case CurveInputOutput:
    case CurveFuelCost:
    case CurveIncrementalCost: {
      const Single raw = g ? CurveValue(g->PMax) : 0;
      const util::TAxisRange r = util::NiceAxisRange(0, std::isfinite(raw) ? raw : 0, intervals);
      lo = r.Lo;
      hi = r.Hi;
      break;
    }
    case CurveHeatRate:
      lo = 8;
      hi = 14;
      intervals = 3;
      break;
    case CurveSpeedDroop: {
      const Extended f0 = Context ? Context->Settings.SchedSysFreq : 60;
      lo = std::nearbyint(f0 - 2);
      hi = std::nearbyint(f0 + 2);
      break;
    }
    default:
      hi = 1;
      break;
  }
  // An empty or upside-down range (a flat or zero cost) would leave the transform nothing to
  // scale by: one unit per interval instead.
  if (hi < lo) std::swap(lo, hi);
  if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi)) {
    if (!std::isfinite(lo)) lo = 0;
    hi = lo + intervals;
  }
  Single xMax = g ? g->PMax * 100 : 100;
  if (!(xMax > 0) || !std::isfinite(xMax)) xMax = 100;

  SetXTitle("Generator Power (MW)");
  SetXIntervals(4);
  XMin = 0;
  XMax = xMax;
  SetYTitle(CurveAxisTitle(CurveKind));
  SetYIntervals(intervals);
  YMin = static_cast<Single>(lo);
  YMax = static_cast<Single>(hi);
  XAxis->UpdateExtent();
  YAxis->UpdateExtent();

  FillCurve();
  Add<TGenCostCurvePoint>(this, GenIndex);
}

// =============================================================================================
// TGenCostCurvePoint

TGenCostCurvePoint::TGenCostCurvePoint(TGenCostCurveWin* window, int genIndex)
    : TBasicPwrflowObject(window->XMin, window->YMin, window, genIndex, 0, 1, 0) {
  PokeMode = 0;
}

bool TGenCostCurvePoint::Position(Single& x, Single& v) const {
  auto* w = dynamic_cast<const TGenCostCurveWin*>(Window);
  if (!w || !w->System || Number < 1 || Number > w->System->GenCount()) return false;
  const model::GenRec& g = w->System->Gen(Number);
  static const model::TSimSettings defaults;
  const model::TSimSettings& s = w->Context ? w->Context->Settings : defaults;
  const Single pOut = dispatch::MWOutput(g, s);
  const Single pGov = dispatch::GovernorMW(g, s);
  switch (w->CurveKind) {
    case CurveInputOutput:
      v = dispatch::InputOutput(g, pOut);
      break;
    case CurveFuelCost:
      v = dispatch::Cost(g, pOut);
      break;
    case CurveIncrementalCost:
      v = dispatch::IncrementalCost(g, pOut) / 100;
      break;
    case CurveHeatRate:
      v = util::Clamp(dispatch::HeatRate(g, pOut, dispatch::FuelCost(g)), 0.0F, 100.0F);
      break;
    case CurveSpeedDroop:
      v = static_cast<Single>(s.Frequency);
      break;
    default:
      return false;
  }
  x = pGov * 100;
  return std::isfinite(x) && std::isfinite(v);
}

void TGenCostCurvePoint::Draw(TCanvas& canvas, bool erase) {
  Single x = 0, v = 0;
  if (!Window || !Position(x, v)) return;
  const display::TNWin& w = *Window;
  canvas.SetPen(1, erase ? w.WindowColor : display::ColorRed);
  const display::TRect plot = display::PlotRect(w);
  {
    const display::TClipScope clip(canvas, plot);
    w.LineW(canvas, x, w.YMin, x, v);
    w.LineW(canvas, w.XMin, v, x, v);
  }
  {
    // A unit at P max (the right edge) keeps its whole circle; one far beyond the view shows
    // none of it.
    const display::TClipScope clip(canvas, plot.Inflated(MarkerRadius + 1, MarkerRadius + 1));
    w.CircleW(canvas, x, v, MarkerRadius);
  }
  canvas.SetPen(1, display::ColorBlack);
}

}  // namespace ohmora::windows
