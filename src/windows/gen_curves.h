#pragma once
// Generator curve windows: one characteristic of one generator over its output range (input-
// output, fuel cost, incremental cost, heat rate, speed droop), with a red marker at the
// generator's present operating point that follows the live model at every step.
//
// The horizontal axis is in MW (the model's per unit x 100), from 0 to P max. The curve has 51
// points from P min to P max; the heat-rate curve leaves out the points at or below 5 MW, where
// the heat rate grows without bound. The speed-droop line, f = f0 - (P - P setpoint) R with R
// the regulation gain, is redrawn every step through the setpoint the dispatch has moved to.
//
// Degenerate generators still draw: a zero-width output range draws its axis over 0..100 MW,
// an empty vertical range (a flat or zero cost, a zero fuel cost) gets one unit per interval,
// and values that are not finite are left out of the curve.
//
// Window logic on the canvas interface; charts.h hosts it in an MDI child.

#include <cstdint>
#include <ostream>
#include <string>

#include "display/graph.h"
#include "display/lines.h"
#include "oneline/symbols.h"

namespace ohmora::engine {
struct TSimContext;
}
namespace ohmora::model {
class PowerSystem;
struct GenRec;
}  // namespace ohmora::model

namespace ohmora::windows {

enum TCurveKind : std::int16_t {
  CurveInputOutput = 1,
  CurveFuelCost = 2,
  CurveIncrementalCost = 3,
  CurveHeatRate = 4,
  CurveSpeedDroop = 5,
};

// "Generator Input-Output Curve" ... "Generator Speed-Droop Characteristic"; empty for another
// number.
std::string CurveTitle(int kind);
// The vertical axis title of the kind.
std::string CurveAxisTitle(int kind);

class TGenCostCurveWin : public display::TGraphWin {
 public:
  // The curve line: black, pen width 2, coloured points.
  TGenCostCurveWin(display::TWindowHost& host, const engine::TSimContext* context);

  // The generator and kind; the caption becomes "Bus " + bus number + " " + title.
  void SetCurve(const model::PowerSystem* system, const std::string& title, int genIndex, int kind);
  // Every step: the droop line anew from the present setpoint, then the whole window with the
  // marker at the live operating point.
  void UpdateDisplay(Single t) override;
  // The window's font carries no weight of its own; the form's texts are bold when it is.
  void DrawBackground(display::TCanvas& c) override;

  // The curve's value at p (per unit), for this window's kind and fuel cost.
  Single CurveValue(Single p) const;
  // The generator, or null when the index no longer names one of the case.
  const model::GenRec* Generator() const;
  // The points of the curve: "Generator Power (MW)" and the vertical axis title.
  void WriteCsv(std::ostream& out) const;

  std::int32_t GenIndex = 0;
  display::TLine* Curve = nullptr;
  std::int16_t CurveKind = 0;
  Single Fuel = 0;  // the fuel cost, taken when the window is shown
  std::string Caption = "Generator Fuel-Cost Curve";
  const engine::TSimContext* Context;

 protected:
  void NewCurve();
  // The 51 points from P min to P max.
  void FillCurve();
};

class TGenCurveForm : public TGenCostCurveWin {
 public:
  // White, bold black Times New Roman of 21 pixels.
  TGenCurveForm(display::TWindowHost& host, const engine::TSimContext* context);
  // The form's show event: the axes from the kind, the curve and the marker (once).
  void FormShow();
  bool Shown = false;
};

// The marker at the operating point: a red circle at (governor MW, value at the output), with
// lines down to the horizontal axis and across to the vertical one.
class TGenCostCurvePoint : public oneline::TBasicPwrflowObject {
 public:
  TGenCostCurvePoint(TGenCostCurveWin* window, int genIndex);
  void Draw(display::TCanvas& canvas, bool erase) override;
  bool Link() override { return false; }
  // Where the marker is drawn (world units); false when the generator is gone.
  bool Position(Single& x, Single& v) const;
};

}  // namespace ohmora::windows
