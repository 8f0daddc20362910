#pragma once
// Strip charts: graph windows whose horizontal axis is simulated time running backwards (the
// newest time at the left edge, XMin, and XMax = XMin - span), with one or two series that grow
// by one point per simulation step. The five kinds plot an area's control error, its load and
// generation, its scheduled interchange, its average cost per MWh, and the system frequency.
//
// These are the window logic only, on the canvas interface; charts.h puts them in MDI children.
//
// Long runs. A day at 1 s steps leaves 86,400 points in every series; the view shows half an
// hour of them. Points are appended in time order, so the ones in view are found by bisection,
// and when more of them fall in view than the window has pixel columns, each column is drawn as
// the first, lowest, highest and last value it holds: the same pixels as every point drawn, at a
// cost bounded by the window's width rather than by the run's length.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "display/graph.h"
#include "display/lines.h"

namespace ohmora::engine {
struct TSimContext;
}

namespace ohmora::windows {

// A series of a strip chart: plain points in time order, with the name and unit its data file
// heads its column with.
class TStripSeries : public display::TPlotLine {
 public:
  TStripSeries(display::TNWin* window, TColor color, std::string name);

  // Appends the value at time t. A time earlier than the last one is still taken (the line is
  // then drawn whole, not by bisection).
  void Append(Single t, Single v);
  void Draw(display::TCanvas& canvas, bool erase) override;
  // Live in the layered repaint: the chart scrolls under it at every step.
  display::TLayerUse LayerUse() const override { return display::TLayerUse::Live; }
  void DrawLive(display::TCanvas& canvas, display::TLiveArea& area) override;
  void MoveTo(Single x, Single y) override;

  std::string Name;  // "ACE (MW)"
  // The points again, packed: a repaint walks tens of thousands of them, and the line's own
  // points lie one by one on the heap.
  std::vector<Single> Xs, Ys;
  bool Ordered = true;
  // Strokes of the last draw (a test and benchmark probe: at most about four per pixel column).
  std::size_t LastDrawnPoints = 0;

 private:
  // The pixel points the present view shows; false when the line is drawn as any line.
  bool ViewPoints(std::vector<display::TPoint>& pts);
  void DrawPoints(display::TCanvas& canvas, bool erase, const std::vector<display::TPoint>& pts);
};

enum class TStripKind { ACE, LoadGen, SchedTrans, AvgCost, Freq };

// "ACE", "LOADGEN", "SCHEDTRANS", "AVGMWHCOST", "SYSFREQ".
const char* StripKeyword(TStripKind kind);
bool StripKindOf(const std::string& keyword, TStripKind& kind);
// The four area charts; the frequency chart is of the whole system.
inline bool IsAreaChart(TStripKind kind) {
  return kind != TStripKind::Freq;
}

class TOMStripChartWin : public display::TGraphWin {
 public:
  // The time axis at 0..-1800 s, clock-time labels, ticks on whole multiples of the interval;
  // white, bold Times New Roman of 17 pixels; empty series.
  TOMStripChartWin(display::TWindowHost& host, const engine::TSimContext* context);

  void CreateAxes() override;
  // Appends the values for time t to the series (nothing in the base).
  virtual void CMRefreshLines(display::TCanvas& canvas, Single t);
  // Frees the series and makes them anew, empty.
  virtual void CMSetReset();
  // One step: the view scrolls so that t is at the left edge, the values of t are appended and
  // the chart is repainted (layered: the background and the value axis are kept, the time axis
  // and the lines drawn over them).
  void UpdateDisplay(Single t) override;
  void AddTime(Single t);
  // A restart: empty series, the view's left edge at t.
  void ResetView(Single t) override;
  void DrawBackground(display::TCanvas& c) override;
  // The value axis and the background stay put while the time axis scrolls (unless the value
  // axis stands at time 0).
  bool FixedLayerFollowsXView() const override { return GetYAxisPos() == 3; }

  virtual TStripKind Kind() const = 0;
  // The form's caption ("Area Control Error").
  virtual std::string FormCaption() const = 0;
  virtual std::vector<TStripSeries*> AllSeries() const { return {Series1}; }

  // The chart's data: the two time columns, then one column per series, one row per point.
  void WriteCsv(std::ostream& out) const;

  TStripSeries* Series1 = nullptr;
  Single LastTime = 0;
  const engine::TSimContext* Context;
  // The window caption the set-up gives (area name and form caption).
  std::string Caption;

 protected:
  // A new series appended to the objects.
  TStripSeries* NewSeries(TColor color, const std::string& name);
  // The area this chart plots, when it names one of the case's areas (else 0).
  int PlottedArea() const;
};

class TACEWin : public TOMStripChartWin {
 public:
  TACEWin(display::TWindowHost& host, const engine::TSimContext* context);
  void CMRefreshLines(display::TCanvas& canvas, Single t) override;
  void CMSetReset() override;
  TStripKind Kind() const override { return TStripKind::ACE; }
  std::string FormCaption() const override { return "Area Control Error"; }
};

class TLoadGenWin : public TOMStripChartWin {
 public:
  TLoadGenWin(display::TWindowHost& host, const engine::TSimContext* context);
  void CMRefreshLines(display::TCanvas& canvas, Single t) override;
  void CMSetReset() override;
  TStripKind Kind() const override { return TStripKind::LoadGen; }
  // The title names both colours (the vertical axis, upright, has room for one).
  std::string FormCaption() const override {
    return "Area Load and Generation (Load = blue, Generation = red)";
  }
  std::vector<TStripSeries*> AllSeries() const override { return {Series1, Series2}; }
  TStripSeries* Series2 = nullptr;  // generation; Series1 is the load
};

class TSchedTransWin : public TOMStripChartWin {
 public:
  TSchedTransWin(display::TWindowHost& host, const engine::TSimContext* context);
  void CMRefreshLines(display::TCanvas& canvas, Single t) override;
  void CMSetReset() override;
  TStripKind Kind() const override { return TStripKind::SchedTrans; }
  std::string FormCaption() const override { return "Area Scheduled Transactions"; }
};

class TAvgMWCostWin : public TOMStripChartWin {
 public:
  TAvgMWCostWin(display::TWindowHost& host, const engine::TSimContext* context);
  void CMRefreshLines(display::TCanvas& canvas, Single t) override;
  void CMSetReset() override;
  TStripKind Kind() const override { return TStripKind::AvgCost; }
  std::string FormCaption() const override { return "Area Average Cost per MWH"; }
};

class TFreqWin : public TOMStripChartWin {
 public:
  TFreqWin(display::TWindowHost& host, const engine::TSimContext* context);
  void CMRefreshLines(display::TCanvas& canvas, Single t) override;
  void CMSetReset() override;
  TStripKind Kind() const override { return TStripKind::Freq; }
  std::string FormCaption() const override { return "System Frequency"; }
};

// The set-up the window dispatcher gives a chart of each kind.
struct TStripSetup {
  Single WidthPct, HeightPct, LeftPct, TopPct;
  Single MarginX, MarginY;
  Single XMin, XMax, YMin, YMax;  // YMin, YMax about f0 for the frequency chart
  const char* YTitle;
};
TStripSetup StripSetup(TStripKind kind, Extended scheduledFrequency);

// Sets the chart up for the area of that index (0 for the frequency chart): the table's view,
// axes and titles, and the caption, which for an area chart is the area's name (trimmed), a
// blank and the form caption.
void SetupStripChart(TOMStripChartWin& chart, int areaIndex);

}  // namespace ohmora::windows
