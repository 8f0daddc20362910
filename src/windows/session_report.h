#pragma once
// The Session Report window: the report card of the session running on the desktop, its tables
// and three small charts (the system frequency, every area's ACE against L10, every area's cost
// above the economic optimum), updated as the session goes on, printable and exportable as
// PDF. Simulation Control > Session Report opens it; it also opens by itself when a run reaches
// its end time or ends in a blackout.
//
// The card (report/card.h) is the desktop's step observer from the program's start: it begins
// afresh with every case opened or restarted. The window only reads it, once a simulated minute
// at most (and not more than once a wall second), keeping its scroll position. It is a window of
// the program's own, named "REPORT_0"; scripts cannot open it.

#include <QElapsedTimer>
#include <QImage>
#include <QMenuBar>
#include <QPrinter>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "report/card.h"
#include "windows/desktop.h"
#include "windows/form_window.h"

namespace ohmora::windows {

// Makes the card the context's observer and the report openable. Called once by the main
// window with the other window families.
void RegisterSessionReport(TDesktop& desktop);

class TSessionReportWindow;

// Simulation Control > Session Report: the window, opened or brought to the front and brought up
// to date; null when no case is open.
TSessionReportWindow* OpenSessionReport(TDesktop& desktop);

// The card the desktop keeps; null before RegisterSessionReport.
const report::TReportCard* SessionCard(TDesktop& desktop);

// The charts of a card, as the window and its printout show them (width x height pixels).
QImage FrequencyChart(const report::TCard& card, int width, int height);
QImage ACEChart(const report::TCard& card, int width, int height);
QImage CostChart(const report::TCard& card, int width, int height);

// The card as a document: title, headline, the table, the charts, the lists.
void BuildCardDocument(QTextDocument& document, const report::TCard& card);

class TSessionReportWindow : public QWidget, public TFormWindow {
  Q_OBJECT

 public:
  TSessionReportWindow(TDesktop& desktop, const report::TReportCard& card);

  // Reads the card again and redraws the document, keeping the scroll position.
  void Rebuild();
  // The menu items: the print dialog; the save dialog, then ExportPdf.
  void Print();
  void SavePdf();
  // Writes the card as a PDF through Qt's printer; false when it cannot be written.
  bool ExportPdf(const QString& path);
  bool PrintTo(QPrinter& printer);
  QTextDocument& Document() const { return *View->document(); }
  const report::TCard& Shown() const { return Card; }

  // --- TChildWindow ---
  QWidget* Widget() override { return this; }
  void Refresh(bool mandatory) override;
  void CaseRestarted() override { Rebuild(); }

  QMenuBar* Menu;
  QAction *PrintItem, *PdfItem, *RefreshItem, *CloseItem;
  QTextBrowser* View;
  // The file the PDF is written to; tests stand in for the save dialog.
  std::function<QString()> AskPdfFile;

 private:
  const report::TReportCard& Source;
  report::TCard Card;
  report::TReportCard::TProgress ProgressShown;
  QElapsedTimer SinceRebuild;
  QTimer Pending;  // a rebuild held back by the once-a-second rule
};

}  // namespace ohmora::windows
