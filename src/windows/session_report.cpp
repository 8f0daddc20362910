#include "windows/session_report.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPrintDialog>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "engine/host.h"
#include "report/card_writer.h"
#include "util/format.h"

namespace ohmora::windows {

namespace {

constexpr const char* ReportKind = "REPORT";
constexpr const char* ReportIdentifier = "0";
// Rebuilds at most this often while the session runs, ms.
constexpr int RebuildInterval = 1000;

// The card as the desktop keeps it: when a run ends (at its end time or in a blackout) the
// report comes up by itself, once the step that ended it has returned.
class TLiveCard : public report::TReportCard {
 public:
  explicit TLiveCard(TDesktop& desktop) : Desktop(desktop) {}
  void SimulationEnded(const engine::TSimContext& context) override {
    report::TReportCard::SimulationEnded(context);
    ShowLater();
  }
  void BlackoutOccurred(const engine::TSimContext& context, const std::string& message) override {
    report::TReportCard::BlackoutOccurred(context, message);
    ShowLater();
  }

 private:
  void ShowLater() {
    QTimer::singleShot(0, &Desktop.MainWidget(), [d = &Desktop] { OpenSessionReport(*d); });
  }
  TDesktop& Desktop;
};

class TSessionReportFamily : public QObject {
 public:
  explicit TSessionReportFamily(TDesktop& desktop) : QObject(&desktop.MainWidget()), Card(desktop) {
    setObjectName("SessionReportFamily");
  }
  TLiveCard Card;
};

TSessionReportFamily* Family(TDesktop& desktop) {
  return desktop.MainWidget().findChild<TSessionReportFamily*>("SessionReportFamily",
                                                               Qt::FindDirectChildrenOnly);
}

QString Html(const std::string& text) {
  return QString::fromStdString(text).toHtmlEscaped();
}

// --- Charts ---------------------------------------------------------------------------------------

const QColor AreaColours[] = {QColor(0, 90, 200),   QColor(200, 60, 0),  QColor(0, 140, 60),
                              QColor(150, 0, 150),  QColor(180, 140, 0), QColor(0, 150, 160),
                              QColor(120, 70, 20),  QColor(220, 0, 90),  QColor(90, 90, 90),
                              QColor(60, 160, 220), QColor(120, 160, 0), QColor(240, 120, 0),
                              QColor(60, 0, 160),   QColor(0, 0, 0)};

struct TChartLine {
  const std::vector<double>* Values = nullptr;
  QColor Colour;
  QString Name;
  Qt::PenStyle Style = Qt::SolidLine;
};

struct TChartLevel {
  double Value = 0;
  QColor Colour;
  QString Name;
};

// A step of 1, 2 or 5 times a power of ten that cuts the span into about `parts`.
double NiceStep(double span, int parts) {
  if (!(span > 0)) return 1;
  const double raw = span / parts;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= raw) return m * power;
  return 10 * power;
}

// A chart of minute values against the clock: lines, a shaded band between two series, dashed
// levels; a legend under the title.
QImage DrawChart(const QString& title, const std::vector<double>& time,
                 const std::vector<TChartLine>& lines, const std::vector<TChartLevel>& levels,
                 const std::vector<double>* bandLow, const std::vector<double>* bandHigh, int width,
                 int height, int decimals) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QFont font = p.font();
  font.setPixelSize(std::max(10, height / 18));
  p.setFont(font);
  const QFontMetrics m(font);
  p.setPen(Qt::black);
  p.drawText(QRect(0, 2, width, m.height()), Qt::AlignHCenter, title);

  // The legend.
  int x = 8;
  const int legendY = m.height() + 4;
  auto legend = [&](const QColor& c, const QString& name, Qt::PenStyle style) {
    p.setPen(QPen(c, 2, style));
    p.drawLine(x, legendY + m.height() / 2, x + 18, legendY + m.height() / 2);
    p.setPen(Qt::black);
    p.drawText(x + 22, legendY + m.ascent(), name);
    x += 22 + m.horizontalAdvance(name) + 14;
  };
  for (const TChartLine& l : lines)
    if (!l.Name.isEmpty()) legend(l.Colour, l.Name, l.Style);
  for (const TChartLevel& l : levels)
    if (!l.Name.isEmpty()) legend(l.Colour, l.Name, Qt::DashLine);

  // Room at the left for the values, at the right for half a clock label.
  const int left = m.horizontalAdvance("-00000.00") + 10;
  const int right = m.horizontalAdvance("00:00") / 2 + 8;
  const QRect plot(left, legendY + m.height() + 8, width - left - right,
                   height - legendY - 2 * m.height() - 20);
  p.setPen(QColor(160, 160, 160));
  p.drawRect(plot);
  if (time.empty()) {
    p.setPen(Qt::darkGray);
    p.drawText(plot, Qt::AlignCenter, "no minute completed yet");
    return image;
  }

  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  auto take = [&](const std::vector<double>& v) {
    for (const double y : v)
      if (std::isfinite(y)) {
        lo = std::min(lo, y);
        hi = std::max(hi, y);
      }
  };
  for (const TChartLine& l : lines) take(*l.Values);
  if (bandLow) take(*bandLow);
  if (bandHigh) take(*bandHigh);
  for (const TChartLevel& l : levels)
    if (std::isfinite(l.Value)) take({l.Value});
  if (!(hi > lo)) {
    const double pad = std::max(std::fabs(lo) * 0.01, 1e-3);
    lo -= pad;
    hi += pad;
  }
  const double step = NiceStep(hi - lo, 4);
  lo = std::floor(lo / step) * step;
  hi = std::ceil(hi / step) * step;
  const double t0 = time.front(), t1 = time.back() + 60;
  auto X = [&](double t) { return plot.left() + (t - t0) / (t1 - t0) * plot.width(); };
  auto Y = [&](double y) { return plot.bottom() - (y - lo) / (hi - lo) * plot.height(); };

  // Grid and labels.
  p.setPen(QColor(225, 225, 225));
  for (double y = lo; y <= hi + step / 2; y += step) {
    p.setPen(QColor(225, 225, 225));
    p.drawLine(QPointF(plot.left(), Y(y)), QPointF(plot.right(), Y(y)));
    p.setPen(Qt::black);
    const QString label = QString::fromStdString(util::FormatReal(y, 0, decimals));
    p.drawText(QRectF(0, Y(y) - m.height() / 2.0, plot.left() - 4, m.height()),
               Qt::AlignRight | Qt::AlignVCenter, label);
  }
  const double minutes = (t1 - t0) / 60;
  double tick = 60;
  for (const double candidate :
       {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 240.0, 480.0, 720.0, 1440.0})
    if (minutes / candidate <= 8) {
      tick = candidate * 60;
      break;
    }
  for (double t = std::ceil(t0 / tick) * tick; t <= t1; t += tick) {
    p.setPen(QColor(225, 225, 225));
    p.drawLine(QPointF(X(t), plot.top()), QPointF(X(t), plot.bottom()));
    p.setPen(Qt::black);
    const QString label = QString::fromStdString(util::FormatTime(t, 0, true, false, false));
    p.drawText(QRectF(X(t) - 40, plot.bottom() + 3, 80, m.height()), Qt::AlignHCenter, label);
  }

  p.setClipRect(plot);
  if (bandLow && bandHigh && bandLow->size() == time.size() && bandHigh->size() == time.size()) {
    QPainterPath band;
    for (std::size_t i = 0; i < time.size(); ++i) {
      const QPointF a(X(time[i]), Y((*bandHigh)[i])), b(X(time[i] + 60), Y((*bandHigh)[i]));
      if (i == 0)
        band.moveTo(a);
      else
        band.lineTo(a);
      band.lineTo(b);
    }
    for (std::size_t i = time.size(); i-- > 0;) {
      band.lineTo(QPointF(X(time[i] + 60), Y((*bandLow)[i])));
      band.lineTo(QPointF(X(time[i]), Y((*bandLow)[i])));
    }
    band.closeSubpath();
    p.fillPath(band, QColor(0, 90, 200, 45));
  }
  for (const TChartLevel& l : levels) {
    if (!std::isfinite(l.Value)) continue;
    p.setPen(QPen(l.Colour, 1, Qt::DashLine));
    p.drawLine(QPointF(plot.left(), Y(l.Value)), QPointF(plot.right(), Y(l.Value)));
  }
  for (const TChartLine& l : lines) {
    const std::vector<double>& v = *l.Values;
    QPainterPath path;
    bool open = false;
    for (std::size_t i = 0; i < time.size() && i < v.size(); ++i) {
      if (!std::isfinite(v[i])) {
        open = false;
        continue;
      }
      // Each value stands for the minute that begins at its time.
      const QPointF at(X(time[i] + 30), Y(v[i]));
      if (open)
        path.lineTo(at);
      else
        path.moveTo(at);
      open = true;
    }
    p.setPen(QPen(l.Colour, 2, l.Style));
    p.drawPath(path);
  }
  return image;
}

}  // namespace

QImage FrequencyChart(const report::TCard& card, int width, int height) {
  const report::TCardSeries& s = card.Series;
  const double f0 = card.ScheduledHz;
  return DrawChart(
      "System frequency (Hz): minute average, least and greatest", s.Time,
      {{&s.Frequency, QColor(0, 90, 200), "average", Qt::SolidLine}},
      {{f0 + 0.05, QColor(200, 0, 0), "+-0.05 Hz"}, {f0 - 0.05, QColor(200, 0, 0), ""}},
      &s.FrequencyMin, &s.FrequencyMax, width, height, 3);
}

QImage ACEChart(const report::TCard& card, int width, int height) {
  const report::TCardSeries& s = card.Series;
  std::vector<TChartLine> lines;
  for (std::size_t a = 0; a < card.Areas.size() && a < s.ACE.size(); ++a)
    lines.push_back(
        {&s.ACE[a], AreaColours[a % std::size(AreaColours)],
         QString::fromStdString(std::to_string(card.Areas[a].Number) + " " + card.Areas[a].Name),
         Qt::SolidLine});
  std::vector<TChartLevel> levels;
  if (const report::TAreaCard* home = card.Headline(); home && std::isfinite(home->L10)) {
    const QString name = QString("L10 of %1").arg(QString::fromStdString(home->Name));
    levels.push_back({home->L10, QColor(120, 120, 120), name});
    levels.push_back({-home->L10, QColor(120, 120, 120), ""});
  }
  return DrawChart("Area control error (MW): minute averages", s.Time, lines, levels, nullptr,
                   nullptr, width, height, 1);
}

QImage CostChart(const report::TCard& card, int width, int height) {
  const report::TCardSeries& s = card.Series;
  // The two running totals lie too close together to be told apart on one scale; what they
  // differ by is what the dispatch cost.
  std::vector<std::vector<double>> above(card.Areas.size());
  std::vector<TChartLine> lines;
  for (std::size_t a = 0; a < card.Areas.size() && a < s.Cost.size() && a < s.Optimum.size(); ++a) {
    for (std::size_t i = 0; i < s.Cost[a].size() && i < s.Optimum[a].size(); ++i)
      above[a].push_back(s.Cost[a][i] - s.Optimum[a][i]);
    lines.push_back(
        {&above[a], AreaColours[a % std::size(AreaColours)],
         QString::fromStdString(std::to_string(card.Areas[a].Number) + " " + card.Areas[a].Name),
         Qt::SolidLine});
  }
  return DrawChart("Generation cost above the economic optimum since the start ($)", s.Time, lines,
                   {}, nullptr, nullptr, width, height, 0);
}

void BuildCardDocument(QTextDocument& document, const report::TCard& card) {
  constexpr int ChartWidth = 760, ChartHeight = 230;
  document.addResource(QTextDocument::ImageResource, QUrl("chart:frequency"),
                       FrequencyChart(card, ChartWidth, ChartHeight));
  document.addResource(QTextDocument::ImageResource, QUrl("chart:ace"),
                       ACEChart(card, ChartWidth, ChartHeight));
  document.addResource(QTextDocument::ImageResource, QUrl("chart:cost"),
                       CostChart(card, ChartWidth, ChartHeight));

  QString html = "<html><body>";
  html += "<h2>" + Html(report::CardTitle(card)) + "</h2>";
  html += "<p><b>" + Html(report::HeadlineText(card)) + "</b></p>";
  html += "<p>Targets of frequency error: &epsilon;<sub>1</sub> " +
          Html(report::CardNumber(card.Epsilon1, 4)) + " Hz, &epsilon;<sub>10</sub> " +
          Html(report::CardNumber(card.Epsilon10, 4)) + " Hz. * marks the home area.</p>";

  const std::vector<std::string> heads = report::CardColumns(card);
  html += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\"><tr><th></th>";
  for (const std::string& h : heads) html += "<th>" + Html(h) + "</th>";
  html += "</tr>";
  for (const report::TCardRow& r : report::CardTable(card)) {
    if (r.Section) {
      html += "<tr><td colspan=\"" + QString::number(static_cast<int>(heads.size()) + 1) +
              "\" bgcolor=\"#e8eef8\"><b>" + Html(r.Label) + "</b></td></tr>";
      continue;
    }
    html += "<tr><td>" + QString("&nbsp;&nbsp;&nbsp;&nbsp;").repeated(r.Depth) + Html(r.Label) +
            "</td>";
    for (std::size_t c = 0; c < heads.size(); ++c)
      html +=
          "<td align=\"right\">" + (c < r.Cells.size() ? Html(r.Cells[c]) : QString()) + "</td>";
    html += "</tr>";
  }
  html += "</table>";

  html += "<p>" + Html(report::FrequencyText(card)) + "</p>";
  html +=
      "<p><img src=\"chart:frequency\"></p><p><img src=\"chart:ace\"></p>"
      "<p><img src=\"chart:cost\"></p>";
  for (const report::TCardList& list : report::CardLists(card, 50)) {
    html += "<h3>" + Html(list.Title) + "</h3><p>";
    if (list.Lines.empty()) html += "none";
    for (const std::string& line : list.Lines) html += Html(line) + "<br>";
    if (list.More > 0) html += "... and " + QString::number(list.More) + " more";
    html += "</p>";
  }
  html += "</body></html>";
  document.setHtml(html);
}

// --- The window -----------------------------------------------------------------------------------

TSessionReportWindow::TSessionReportWindow(TDesktop& desktop, const report::TReportCard& card)
    : QWidget(&desktop.MainWidget(), Qt::Window),
      TFormWindow(desktop, ReportKind, ReportIdentifier),
      Source(card) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Session Report");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  Menu = new QMenuBar(this);
  PrintItem = Menu->addAction("Print...");
  PdfItem = Menu->addAction("Export PDF...");
  RefreshItem = Menu->addAction("Refresh");
  CloseItem = Menu->addAction("Close");
  layout->setMenuBar(Menu);
  View = new QTextBrowser(this);
  View->setOpenLinks(false);
  layout->addWidget(View);
  setFocusProxy(View);
  Pending.setSingleShot(true);
  connect(&Pending, &QTimer::timeout, this, [this] { Rebuild(); });
  connect(PrintItem, &QAction::triggered, this, [this] { Print(); });
  connect(PdfItem, &QAction::triggered, this, [this] { SavePdf(); });
  connect(RefreshItem, &QAction::triggered, this, [this] { Rebuild(); });
  connect(CloseItem, &QAction::triggered, this, [this] { close(); });
  AskPdfFile = [this] {
    const std::string folder =
        std::filesystem::path(Desktop.Context().CasePath).parent_path().string();
    TDesktop::TModalScope modal(Desktop);
    return QFileDialog::getSaveFileName(this, "Export the Session Report as PDF",
                                        QString::fromStdString(folder), "PDF (*.pdf)");
  };
  Rebuild();
}

void TSessionReportWindow::Rebuild() {
  Pending.stop();
  ProgressShown = Source.Progress();
  Card = Source.Snapshot();
  QScrollBar* bar = View->verticalScrollBar();
  const int at = bar->value();
  BuildCardDocument(*View->document(), Card);
  // The view's cursor would otherwise stand at the end of the new text and scroll to it.
  View->moveCursor(QTextCursor::Start);
  bar->setValue(at);
  SinceRebuild.start();
}

void TSessionReportWindow::Refresh(bool) {
  const report::TReportCard::TProgress now = Source.Progress();
  if (now == ProgressShown) return;
  // A new session, a blackout or the end is shown at once; new minutes at most once a second.
  const bool news = now.Session != ProgressShown.Session || now.Ended != ProgressShown.Ended ||
                    now.Blackouts != ProgressShown.Blackouts;
  if (news || !SinceRebuild.isValid() || SinceRebuild.elapsed() >= RebuildInterval) {
    Rebuild();
  } else if (!Pending.isActive()) {
    Pending.start(static_cast<int>(RebuildInterval - SinceRebuild.elapsed()));
  }
}

bool TSessionReportWindow::PrintTo(QPrinter& printer) {
  Rebuild();
  // The printer's page, not the window's width, lays the document out.
  QTextDocument document;
  BuildCardDocument(document, Card);
  document.print(&printer);
  return printer.printerState() != QPrinter::Error;
}

void TSessionReportWindow::Print() {
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog dialog(&printer, this);
  bool accepted = false;
  {
    TDesktop::TModalScope modal(Desktop);
    accepted = dialog.exec() == QDialog::Accepted;
  }
  if (!accepted) return;
  // A printout to a file keeps the rules of every file the user names.
  if (!printer.outputFileName().isEmpty() &&
      !Desktop.OutputFileAllowed(printer.outputFileName().toStdString()))
    return;
  if (!PrintTo(printer))
    Desktop.Context().Messages().ShowInfo("The session report could not be printed");
}

bool TSessionReportWindow::ExportPdf(const QString& path) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(path);
  printer.setDocName("Session Report");
  if (!PrintTo(printer)) return false;
  return QFileInfo(path).exists() && QFileInfo(path).size() > 0;
}

void TSessionReportWindow::SavePdf() {
  QString path = AskPdfFile ? AskPdfFile() : QString();
  if (path.isEmpty()) return;
  if (!path.endsWith(".pdf", Qt::CaseInsensitive)) path += ".pdf";
  if (!Desktop.OutputFileAllowed(path.toStdString())) return;
  if (!ExportPdf(path))
    Desktop.Context().Messages().ShowInfo("The session report could not be written to " +
                                          path.toStdString());
}

// --- The family -----------------------------------------------------------------------------------

void RegisterSessionReport(TDesktop& desktop) {
  if (Family(desktop)) return;
  auto* family = new TSessionReportFamily(desktop);
  desktop.Context().Observer = &family->Card;
}

const report::TReportCard* SessionCard(TDesktop& desktop) {
  TSessionReportFamily* family = Family(desktop);
  return family ? &family->Card : nullptr;
}

TSessionReportWindow* OpenSessionReport(TDesktop& desktop) {
  TSessionReportFamily* family = Family(desktop);
  if (!family || !desktop.Context().System) return nullptr;
  if (engine::TSimHost* host = desktop.Context().Host)
    if (auto* open =
            dynamic_cast<TSessionReportWindow*>(host->FindWindow(ReportKind, ReportIdentifier))) {
      open->Rebuild();
      open->BringToFront();
      return open;
    }
  auto* window = new TSessionReportWindow(desktop, family->Card);
  const QSize space = desktop.Workspace().size();
  window->resize(std::max(640, space.width() * 7 / 10), std::max(480, space.height() * 8 / 10));
  desktop.AddChild(*window, engine::WindowName(ReportKind, ReportIdentifier));
  engine::TWindowPlacement placement;
  window->ShowPlaced(placement, /*keepPlacement=*/true);
  return window;
}

}  // namespace ohmora::windows
