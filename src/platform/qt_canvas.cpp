#include "platform/qt_canvas.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPen>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "display/numerics.h"

namespace ohmora::platform {

using display::TBrushStyle;
using display::THAlign;
using display::TPenStyle;
using display::TPoint;
using display::TRect;
using display::TVAlign;

QString MappedFace(const std::string& face) {
  const QString f = QString::fromStdString(face).trimmed();
  if (f.compare("Times New Roman", Qt::CaseInsensitive) == 0) return "Liberation Serif";
  if (f.compare("Courier New", Qt::CaseInsensitive) == 0) return "Liberation Mono";
  if (f.compare("Arial", Qt::CaseInsensitive) == 0) return "Liberation Sans";
  if (f.compare("System", Qt::CaseInsensitive) == 0) return "Liberation Sans";
  return f.isEmpty() ? QString("Liberation Sans") : f;
}

QString ToQString(const std::string& text) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString s = utf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  if (!utf8.hasError()) return s;
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QColor ToQColor(TColor c) {
  return QColor(display::RedOf(c), display::GreenOf(c), display::BlueOf(c));
}

TColor FromQColor(const QColor& c) {
  return display::RGBColor(c.red(), c.green(), c.blue());
}

namespace {

QFont::StyleHint HintFor(const QString& face) {
  if (face.contains("Mono") || face.contains("Courier")) return QFont::TypeWriter;
  if (face.contains("Serif") && !face.contains("Sans")) return QFont::Serif;
  return QFont::SansSerif;
}

Qt::PenStyle QtStyle(TPenStyle s) {
  switch (s) {
    case TPenStyle::Solid:
      return Qt::SolidLine;
    case TPenStyle::Dash:
      return Qt::DashLine;
    case TPenStyle::Dot:
      return Qt::DotLine;
    case TPenStyle::DashDot:
      return Qt::DashDotLine;
    case TPenStyle::DashDotDot:
      return Qt::DashDotDotLine;
    case TPenStyle::Clear:
      return Qt::NoPen;
  }
  return Qt::SolidLine;
}

// Angle in Qt's sixteenths of a degree of the radius through p, counter-clockwise from three
// o'clock on the screen (y down, hence the minus).
double AngleDeg(const QPointF& centre, TPoint p) {
  return std::atan2(-(p.Y - centre.y()), p.X - centre.x()) * 180 / std::numbers::pi;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TQtCanvas

TQtCanvas::TQtCanvas(QImage* target) : TargetV(target) {}

TQtCanvas::~TQtCanvas() {
  End();
}

void TQtCanvas::End() {
  if (PainterV.isActive()) PainterV.end();
}

void TQtCanvas::SetTarget(QImage* target) {
  End();
  TargetV = target;
}

void TQtCanvas::SetAntialiasing(bool on) {
  Antialias = on;
  if (PainterV.isActive()) PainterV.setRenderHint(QPainter::Antialiasing, on);
}

QPainter& TQtCanvas::Painter() {
  if (!PainterV.isActive() && TargetV && !TargetV->isNull()) {
    PainterV.begin(TargetV);
    PainterV.setRenderHint(QPainter::Antialiasing, Antialias);
    PainterV.setRenderHint(QPainter::TextAntialiasing, true);
    PenDirty = BrushDirty = FontDirty = true;
  }
  return PainterV;
}

void TQtCanvas::StateChanged(TState what) {
  switch (what) {
    case TState::Pen:
      PenDirty = true;
      break;
    case TState::Brush:
      BrushDirty = true;
      break;
    case TState::Font:
      FontDirty = true;
      break;
    case TState::Align:
      break;
  }
}

void TQtCanvas::ApplyPen() {
  if (!PenDirty) return;
  const display::TPen& p = Pen();
  QPen pen(ToQColor(p.Color));
  pen.setWidth(std::max(1, p.Width));
  pen.setStyle(QtStyle(p.Style));
  // Wide pens end and join round, as the classic geometric pens do; thin ones keep their exact
  // pixel ends.
  pen.setCapStyle(p.Width > 1 ? Qt::RoundCap : Qt::SquareCap);
  pen.setJoinStyle(p.Width > 1 ? Qt::RoundJoin : Qt::MiterJoin);
  PainterV.setPen(pen);
  PenDirty = false;
}

void TQtCanvas::ApplyBrush() {
  if (!BrushDirty) return;
  if (Brush().Style == TBrushStyle::Clear)
    PainterV.setBrush(Qt::NoBrush);
  else
    PainterV.setBrush(ToQColor(Brush().Color));
  BrushDirty = false;
}

double TQtCanvas::EmPerCell(const QString& face) {
  auto it = EmPerCellV.find(face);
  if (it != EmPerCellV.end()) return it->second;
  QFont probe(face);
  probe.setStyleHint(HintFor(face));
  probe.setPixelSize(1000);
  const QFontMetricsF m(probe);
  const double cell = m.ascent() + m.descent();
  const double ratio = cell > 0 ? 1000.0 / cell : 1.0;
  EmPerCellV.emplace(face, ratio);
  return ratio;
}

int TQtCanvas::PixelSizeOf(const display::TFont& font) {
  if (font.Height < 0) return -font.Height;
  if (font.Height == 0) return 13;
  return std::max(1, display::RoundEven(font.Height * EmPerCell(MappedFace(font.Face))));
}

QFont TQtCanvas::QtFont(const display::TFont& font) {
  const QString face = MappedFace(font.Face);
  QFont f(face);
  f.setStyleHint(HintFor(face));
  f.setPixelSize(PixelSizeOf(font));
  f.setBold(font.Bold);
  // Widths as the layouts were made: no kerning between pairs.
  f.setKerning(false);
  return f;
}

TSize TQtCanvas::MeasureText(const std::string& text) {
  if (FontDirty) {
    FontV = QtFont(Font());
    FontDirty = false;
    if (PainterV.isActive()) PainterV.setFont(FontV);
  }
  const QFontMetrics m(FontV);
  return {m.horizontalAdvance(ToQString(text)), m.ascent() + m.descent()};
}

void TQtCanvas::DoLine(TPoint from, TPoint to) {
  QPainter& p = Painter();
  if (!p.isActive() || !PenVisible()) return;
  ApplyPen();
  p.drawLine(from.X, from.Y, to.X, to.Y);
}

void TQtCanvas::DoPolyline(const std::vector<TPoint>& points) {
  QPainter& p = Painter();
  if (!p.isActive() || !PenVisible()) return;
  ApplyPen();
  std::vector<QPoint> pts;
  pts.reserve(points.size());
  for (const TPoint& pt : points) pts.emplace_back(pt.X, pt.Y);
  p.drawPolyline(pts.data(), static_cast<int>(pts.size()));
}

// The classic rectangle covers Left..Right-1 and Top..Bottom-1 with its outline inside; Qt's
// outline of a QRect(x, y, w, h) runs through x..x+w, so the box is taken one pixel smaller.
void TQtCanvas::DoRectangle(const TRect& r) {
  QPainter& p = Painter();
  if (!p.isActive()) return;
  ApplyPen();
  ApplyBrush();
  if (!PenVisible()) {
    if (Brush().Style != TBrushStyle::Clear)
      p.fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), ToQColor(Brush().Color));
    return;
  }
  p.drawRect(QRect(r.Left, r.Top, std::max(0, r.Width() - 1), std::max(0, r.Height() - 1)));
}

void TQtCanvas::DoFillRect(const TRect& r) {
  QPainter& p = Painter();
  if (!p.isActive() || Brush().Style == TBrushStyle::Clear) return;
  p.fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), ToQColor(Brush().Color));
}

void TQtCanvas::DoEllipse(const TRect& r) {
  QPainter& p = Painter();
  if (!p.isActive()) return;
  ApplyPen();
  ApplyBrush();
  p.drawEllipse(QRect(r.Left, r.Top, std::max(0, r.Width() - 1), std::max(0, r.Height() - 1)));
}

void TQtCanvas::DoPie(const TRect& box, TPoint start, TPoint end) {
  QPainter& p = Painter();
  if (!p.isActive()) return;
  ApplyPen();
  ApplyBrush();
  const QRectF rect(box.Left, box.Top, std::max(0, box.Width() - 1), std::max(0, box.Height() - 1));
  const QPointF c = rect.center();
  const double a0 = AngleDeg(c, start);
  double span = AngleDeg(c, end) - a0;
  while (span <= 0) span += 360;  // equal radii: the whole ellipse
  p.drawPie(rect, display::RoundEven(a0 * 16), display::RoundEven(span * 16));
}

void TQtCanvas::DoText(TPoint at, const std::string& text) {
  QPainter& p = Painter();
  if (!p.isActive() || text.empty()) return;
  if (FontDirty) MeasureText({});
  p.setFont(FontV);
  const QString s = ToQString(text);
  const QFontMetrics m(FontV);
  const int w = m.horizontalAdvance(s), ascent = m.ascent(), descent = m.descent();
  int dx = 0;
  if (TextAlign().Horizontal == THAlign::Center) dx = -w / 2;
  if (TextAlign().Horizontal == THAlign::Right) dx = -w;
  int baseline = ascent;
  if (TextAlign().Vertical == TVAlign::Baseline) baseline = 0;
  if (TextAlign().Vertical == TVAlign::Bottom) baseline = -descent;

  p.save();
  p.translate(at.X, at.Y);
  if (Font().Escapement != 0) p.rotate(-Font().Escapement / 10.0);
  if (Brush().Style == TBrushStyle::Solid)
    p.fillRect(QRect(dx, baseline - ascent, w, ascent + descent), ToQColor(Brush().Color));
  p.setPen(ToQColor(Font().Color));
  p.drawText(dx, baseline, s);
  p.restore();
  PenDirty = BrushDirty = true;
}

void TQtCanvas::DoCopyImage(TPoint at, TSurface& source) {
  auto* qs = dynamic_cast<TQtSurface*>(&source);
  if (!qs) return;
  const QImage& image = qs->Image();
  QPainter& p = Painter();
  if (!p.isActive()) return;
  p.save();
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(at.X, at.Y, image);
  p.restore();
}

// ---------------------------------------------------------------------------------------------
// TQtSurface

TQtSurface::TQtSurface(int width, int height, TColor fill)
    : ImageV(std::max(0, width), std::max(0, height), QImage::Format_RGB32), CanvasV(&ImageV) {
  if (!ImageV.isNull()) ImageV.fill(ToQColor(fill));
}

const QImage& TQtSurface::Image() {
  CanvasV.End();
  return ImageV;
}

bool TQtSurface::SavePng(const std::string& fileName) {
  return SaveImagePng(Image(), fileName);
}

bool TQtSurface::SaveBmp(const std::string& fileName) {
  return SaveImageBmp(Image(), fileName);
}

bool SaveImageBmp(const QImage& image, const std::string& fileName) {
  if (image.isNull()) return false;
  // 24 bits per pixel: the form every bitmap reader knows.
  return image.convertToFormat(QImage::Format_RGB888).save(QString::fromStdString(fileName), "BMP");
}

bool SaveImagePng(const QImage& image, const std::string& fileName) {
  if (image.isNull()) return false;
  return image.save(QString::fromStdString(fileName), "PNG");
}

}  // namespace ohmora::platform
