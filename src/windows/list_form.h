#pragma once
// List windows: a form whose client area is one list box of text lines, with a font dialog and
// printing. TListForm is the generic window (any list of lines with a caption, e.g. a checker's
// findings); TPout, "System Power Flow List", shows the power flow report of the open case, one
// bus after another.
//
// The width rule: on opening, the window is as wide as the widest of the first 20 lines in the
// list's font plus 15 pixels; after a font change, as wide as that widest line. Qt's list box
// spends more than those 15 pixels on its frame, its scroll bar and the margins around each
// item's text, so that room (ListChrome) comes on top of either width and no line is cut.
// Never narrower than its menu bar: a short list would otherwise fold menu items out of sight
// behind the bar's extension button.

#include <QAction>
#include <QFont>
#include <QListWidget>
#include <QMenuBar>
#include <QPrinter>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/power_system.h"
#include "windows/desktop.h"
#include "windows/form_window.h"

namespace ohmora::windows {

class TListForm : public QWidget, public TFormWindow {
  Q_OBJECT

 public:
  // A list window named kind_identifier; menu items "Font", "Refresh", "Print" and "Close".
  TListForm(TDesktop& desktop, const std::string& kind, const std::string& identifier);

  // Clears the list and, in the generic window, fills it from LineSource.
  virtual void RefreshList();
  // Selected := the index of the first selected line, or the line count when none is.
  virtual void FindSelected();

  // The largest text width, in the list's font, of the first n lines (all when fewer).
  int MaxLineWidth(int n) const;
  // The room the list box takes beside its text: frame, vertical scroll bar, item margins.
  int ListChrome() const;
  // Sets the window's width to MaxLineWidth(n) + extra (+ ListChrome), or the menu bar's.
  void FitWidth(int n, int extra);
  // Replaces the list's lines.
  void SetLines(const std::vector<std::string>& lines);
  std::vector<std::string> Lines() const;
  // Sets the list's font, refills the list and fits the width to it (the "Font" item after OK).
  void ApplyFont(const QFont& font);

  // The menu items.
  void ChooseFont();  // "Font": the font dialog on the list's font
  void Print();       // "Print": the print dialog on Printer, then PrintTo
  // Refills the list and writes every line, in list order, to the printer in the list's font,
  // a new page whenever the next line would not fit. False when the printer cannot be opened.
  bool PrintTo(QPrinter& printer);
  // The printer the print dialog starts from (one copy).
  QPrinter& Printer() { return PrinterV; }

  // --- TChildWindow: a list is a snapshot, refilled by its menu and when the case restarts ---
  QWidget* Widget() override { return this; }
  void Refresh(bool) override {}
  void CaseRestarted() override { RefreshList(); }

  QMenuBar* Menu;
  QAction *FontItem, *RefreshItem, *PrintItem, *CloseItem;
  QListWidget* List;
  int Selected = 0;
  // The lines of the generic window.
  std::function<std::vector<std::string>()> LineSource;

 private:
  // Gives every row the width of the widest line, so that a long line scrolls into view.
  void WidenRows();
  QPrinter PrinterV;
};

// The system power flow list of the open case.
class TPout : public TListForm {
  Q_OBJECT

 public:
  explicit TPout(TDesktop& desktop);
  // Every bus's report block, bus 1 to the last, of the open case (none when no case is open).
  void RefreshList() override;

  const model::PowerSystem* System = nullptr;  // the case whose report is shown
};

// The power flow list of the open case in Courier New 12 bold, refilled, as wide as its first 20
// lines plus 15 pixels, half the main window's client height high; at the placement unless
// keepPlacement (then where the window system puts it), the actual placement written back; added
// to the desktop's children and shown.
TPout* CreatePowerFlowList(TDesktop& desktop, engine::TWindowPlacement& placement,
                           bool keepPlacement);

// A generic list window with a caption whose lines come from `source`, called again by
// "Refresh", "Print" and after a restart of the case; sized by the same rule as the power flow
// list, placed at 54, 14 pixels, shown.
TListForm* OpenTextList(TDesktop& desktop, const std::string& kind, const std::string& identifier,
                        const std::string& caption,
                        std::function<std::vector<std::string>()> source);

// The font of the list windows that show reports: Courier New 12 points, bold, fixed pitch.
QFont ReportFont();
// Courier New 12 points, fixed pitch, bold or regular.
QFont ListFont(bool bold);

}  // namespace ohmora::windows
