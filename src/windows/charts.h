#pragma once
// The chart windows of the desktop program: the five strip charts and the generator curve
// windows as MDI children of the main window, their axis dialogs, the generator symbol's popup
// menu, and the context menu every chart has ("Save data as CSV...", "Save picture as PNG...").
//
// Strip charts are opened by name ("ACE", "LOADGEN", "SCHEDTRANS", "AVGMWHCOST" with an area
// number, "SYSFREQ" with "0") through the engine's window commands, so that opening one from a
// menu is recorded and played back like a script's. Each takes one point per series at every
// new simulated time it is refreshed at; a refresh at the same time (the repaint after a user's
// action) only repaints, and a time earlier than the last point (a restart) starts it empty.
//
// Curve windows have no window name: scripts cannot reach them, and their moves are not
// recorded.

#include <QDialog>
#include <QMdiSubWindow>
#include <QPointer>
#include <memory>
#include <string>

#include "display/graph.h"
#include "platform/drawing_widget.h"
#include "windows/desktop.h"
#include "windows/gen_curves.h"
#include "windows/mdi_child.h"
#include "windows/strip_charts.h"

class QLineEdit;
class QMenu;

namespace ohmora::windows {

// The context menu's item that fits a chart's vertical axis to its data.
inline constexpr const char* FitToDataItem = "Fit to data";

// Registers the five strip chart kinds with the main window and sets the generator symbol's
// popup menu into its element-dialog hooks.
void RegisterChartWindows(TDesktop& desktop);

// What the chart items of the Options menu do: a window "OPEN" event for the present time, the
// home area's number as identifier ("0" for "SYSFREQ"), at 50 %, 50 % and 25 % x 25 % of the
// main window's client area, executed (and recorded) as any window command. False when the
// window was not opened (no case, no such area, unknown kind).
bool OpenStripChart(TDesktop& desktop, const std::string& kind);
// The same for any area number.
bool OpenStripChart(TDesktop& desktop, const std::string& kind, int areaNumber);

// A new curve window of that kind (1 to 5) for the generator of that index; null when the case
// has no such generator.
QWidget* OpenGeneratorCurve(TDesktop& desktop, int genIndex, int kind);

// The generator symbol's popup menu at a point of the screen: "Information Dialog" and the five
// curve windows. The menu is returned unshown; the caller shows it (exec or popup).
QMenu* BuildGeneratorMenu(TDesktop& desktop, int genIndex, QWidget* parent);
// The five curve windows' items of that menu, added to another (a context menu).
void AddGeneratorCurveItems(QMenu& menu, TDesktop& desktop, int genIndex);

// The axis dialog "X Axis Options" / "Y Axis Options" (minimum, maximum, intervals); given the
// fields of a strip-chart axis it is the form of TAxis2Dialog. The line edits are named
// "Minimum", "Maximum" and "Intervals".
class TAxisDialog : public QDialog {
  Q_OBJECT

 public:
  TAxisDialog(const display::TAxisDialogFields& fields, QWidget* parent);
  // The fields as they stand in the edits.
  display::TAxisDialogFields Fields() const;
  // The dialog for the axis: the strip-chart form for a strip-chart time axis.
  static std::unique_ptr<TAxisDialog> For(const display::TAxisDialogFields& fields,
                                          QWidget* parent);

 private:
  display::TAxisDialogFields Initial;
  QLineEdit* Minimum = nullptr;
  QLineEdit* Maximum = nullptr;
  QLineEdit* Intervals = nullptr;
};

// "X Strip-chart Axis Options": the visible span in minutes and the intervals.
class TAxis2Dialog : public TAxisDialog {
  Q_OBJECT

 public:
  using TAxisDialog::TAxisDialog;
};

// A chart window in an MDI child: the drawing widget hosting the graph window, seen by the main
// window as a child window.
class TGraphChild : public TMdiDrawingChild {
  Q_OBJECT

 public:
  TGraphChild(TDesktop& desktop, std::string kind, std::string identifier);

  display::TGraphWin& Graph() const;
  // The window's data, as its "Save data as CSV..." writes it.
  virtual void WriteCsv(std::ostream& out) const = 0;
  // The items of the context menu (unshown).
  QMenu* BuildContextMenu();
  // "Fit to data": the vertical axis follows the data in view (until turned off).
  void FitToData(bool on);
  // Asks for a file and writes the data / the picture; false on cancel or failure (said).
  bool SaveCsv();
  bool SavePng();

  // --- TChildWindow ---
  void PaintGrey(bool grey) override;

  // --- engine::TSimWindow ---
  std::string Kind() const override { return KindV; }
  std::string Identifier() const override { return IdentifierV; }
  void BringToFront() override;
  void ShowAgain(const engine::TWindowPlacement& placement) override;
  void Close() override;
  void MoveTo(Single xPercent, Single yPercent) override;
  void ResizeTo(Single widthPercent, Single heightPercent) override;
  bool SetAxisScale(engine::TAxis axis, Single low, Single high, int divisions) override;

  // Places the frame at percentages of the workspace.
  void Place(const engine::TWindowPlacement& placement);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

  std::string KindV, IdentifierV;
  TColor OwnColor = display::ColorWhite;
  bool Grey = false;
};

class TStripChartChild : public TGraphChild {
  Q_OBJECT

 public:
  // A chart of that kind for the area of that index (0 for the frequency chart), set up from
  // its table, not yet shown.
  TStripChartChild(TDesktop& desktop, TStripKind kind, const std::string& identifier,
                   int areaIndex);
  TOMStripChartWin& Chart() const { return *ChartV; }

  void WriteCsv(std::ostream& out) const override;
  void Refresh(bool mandatory) override;
  void CaseRestarted() override;

 private:
  TOMStripChartWin* ChartV = nullptr;
  bool HasPoint = false;
  Extended PointTime = 0;
};

class TGenCurveChild : public TGraphChild {
  Q_OBJECT

 public:
  TGenCurveChild(TDesktop& desktop, int genIndex, int kind);
  TGenCurveForm& Form() const { return *FormV; }

  void WriteCsv(std::ostream& out) const override;
  void Refresh(bool mandatory) override;
  void CaseRestarted() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TGenCurveForm* FormV = nullptr;
};

}  // namespace ohmora::windows
