#pragma once
// Graph windows: a drawing window that plots curves between a horizontal and a vertical axis.
// The axes are screen objects that draw their line, ticks, labels and title from the window's
// present view, so scrolling or rescaling the view needs nothing but a repaint; a double click
// on an axis opens its options dialog.
//
// Labels. Automatic labels take their width from the size of the axis ends and their decimals
// from the span, with W = Trunc(log |A| + |B|) and D = Trunc(log |B - A|) - 2, the logarithms
// divided by 2.3026 rather than ln 10 (so a view of 0..100 still reads "50.0": ln 100 / 2.3026
// is just below 2). W grows by 2 (a sign and a digit); a negative D asks for |D| decimals and
// widens the label by as much.
//
// Strip-chart time axis. The view runs backwards (XMin the newest time, XMax = XMin - span) and
// the ticks sit on whole multiples of the interval step = (XMax - XMin) / N < 0: the first is
// |Frac(XMin / step)| intervals right of the left edge, at the time Int(XMin / step) step, and N
// of them fit (the one at the right edge would repeat the first a span later).

#include <cstdint>
#include <functional>
#include <string>

#include "display/lines.h"
#include "display/screen_object.h"
#include "display/window.h"

namespace ohmora::display {

class TGraphWin;

// The pixels a graph plots in: from the origin to the far corner of the drawing area, both
// edges included, so a value at either end of an axis range is still drawn. The axes, their
// ticks and labels lie on or outside it.
TRect PlotRect(const TNWin& window);

// A curve of a graph window: a line drawn only inside the plot rectangle, so a value beyond
// the axis range leaves the plot at its edge instead of running over the labels.
class TPlotLine : public TLine {
 public:
  using TLine::TLine;
  void Draw(TCanvas& canvas, bool erase) override;
};

class TAxisObject : public TPokeObject {
 public:
  // TickHalf is a third of the window's font height; the object sits at (XMin, YMin).
  TAxisObject(TGraphWin* window, int position, int intervals, std::string title, int pokeMode);

  void ViewChanged(Single dXMin, Single dXMax, Single dYMin, Single dYMax) override;
  // Axes follow the view; the mouse does not move them.
  void LeftDrag(TShiftState shift, int x, int y) override;
  // The label of value v on an axis from a to b.
  virtual void FormatLabel(std::string& s, Single v, Single a, Single b);

  TGraphWin& Graph() const;

  std::int16_t Intervals;
  std::string Title;
  std::uint8_t Position;
  std::uint8_t LabelFormat = 0;  // 0 numbers, 1 clock times
  std::uint8_t StripMode = 0;    // 1 strip-chart time axis
  std::int16_t TickHalf;         // pixels
  Single EndMargin = 0;          // world units left free at the far end

  static constexpr std::uint8_t LabelNumbers = 0, LabelClock = 1;
};

class TXAxisObject : public TAxisObject {
 public:
  using TAxisObject::TAxisObject;
  void Draw(TCanvas& canvas, bool erase) override;
  // Its ticks and labels move with the view (a strip chart scrolls at every step).
  TLayerUse LayerUse() const override { return TLayerUse::Live; }
  void DrawLive(TCanvas& canvas, TLiveArea& area) override;
  void UpdateExtent() override;
  bool Edit() override;
  // The world row the axis is drawn at.
  Single Row() const;
};

class TYAxisObject : public TAxisObject {
 public:
  using TAxisObject::TAxisObject;
  void Draw(TCanvas& canvas, bool erase) override;
  bool FixedBounds(TCanvas& canvas, std::vector<TRect>& out) override;
  void UpdateExtent() override;
  bool Edit() override;
  Single Column() const;
};

// What an axis dialog shows and what the user typed into it. The window fills the texts, the
// platform's dialog lets the user change them, and ApplyAxisDialog reads back what parses.
struct TAxisDialogFields {
  bool Strip = false;     // the strip-chart form: minutes and intervals
  char Axis = 'X';        // 'X' or 'Y'
  std::string Minimum;    // or the minutes of the strip form
  std::string Maximum;    // unused by the strip form
  std::string Intervals;
};

// The platform's modal dialog: true on OK (fields as edited), false on Cancel.
using TAxisDialogRunner = std::function<bool(TAxisDialogFields&)>;

class TGraphWin : public TNWin {
 public:
  // Axes at the bottom and left, 5 intervals each, titled "X Axis" and "Y Label"; margins of 6
  // and 4 character heights.
  explicit TGraphWin(TWindowHost& host);

  // Makes the two axis objects from the stored settings and appends them to the objects.
  virtual void CreateAxes();

  void SetXAxisPos(int p);
  void SetYAxisPos(int p);
  void SetXIntervals(int n);
  void SetYIntervals(int n);
  void SetXStripMode(int m);
  void SetYStripMode(int m);
  void SetXTitle(const std::string& t);
  void SetYTitle(const std::string& t);
  int GetXAxisPos() const { return XAxisPos; }
  int GetYAxisPos() const { return YAxisPos; }
  int GetXIntervals() const { return XIntervals; }
  int GetYIntervals() const { return YIntervals; }
  int GetXStripMode() const { return XStripMode; }
  int GetYStripMode() const { return YStripMode; }
  const std::string& GetXTitle() const { return XTitle; }
  const std::string& GetYTitle() const { return YTitle; }

  void SetGraph(Single widthPct, Single heightPct, Single leftPct, Single topPct, Single marginX,
                Single marginY, Single xMin, Single xMax, Single yMin, Single yMax, int xAxisPos,
                int yAxisPos, int xStripMode, int yStripMode, int xIntervals, int yIntervals,
                const std::string& xTitle, const std::string& yTitle);

  // The dialog behind an axis double click; without one the double click does nothing.
  TAxisDialogRunner AxisDialog;

  // Sets a view bound pair only when the result is usable: finite, and (for the bounds) not
  // equal, so the transform never divides by a zero span. Returns whether anything changed.
  bool SetXRange(Single lo, Single hi);
  bool SetYRange(Single lo, Single hi);
  // The visible span of a strip-chart axis in seconds (XMax := XMin - span), when positive.
  bool SetStripSpan(Single seconds);
  // The vertical axis fitted to the points of the window's curves that lie in the horizontal
  // view, on round values, its interval count kept (util::FitAxisRange); false when no point
  // lies in view or the range is as it was.
  bool FitYToData();
  // Keeps the vertical axis fitted to the data at every repaint of new data (the charts' "Fit to
  // data"); a range set by hand (the axis dialog) ends it.
  bool FitYAxis = false;

  std::uint8_t XAxisPos = 5, YAxisPos = 1;
  std::string XTitle = "X Axis", YTitle = "Y Label";
  std::int16_t XIntervals = 5, YIntervals = 5;
  std::uint8_t XStripMode = 0, YStripMode = 0;
  TXAxisObject* XAxis = nullptr;
  TYAxisObject* YAxis = nullptr;

 protected:
  // Repaints when the window has been given a size; a window still being set up only stores.
  void RepaintIfShown();
};

// The fields of the axis dialog for the axis as it stands.
TAxisDialogFields AxisDialogFields(const TGraphWin& window, const TAxisObject& axis, bool xAxis);
// Applies what parses: each bound that reads as a number (the pair kept when the two would
// coincide), the minutes of the strip form when greater than 0, the count when greater than 0.
// Returns whether anything changed.
bool ApplyAxisDialog(TGraphWin& window, TAxisObject& axis, bool xAxis,
                     const TAxisDialogFields& fields);

// The automatic label format: width and decimals for an axis from a to b.
struct TLabelFormat {
  int Width;
  int Decimals;
};
TLabelFormat AutoLabelFormat(Single a, Single b);

}  // namespace ohmora::display
