#include "platform/qt_canvas.h"

#include <QBuffer>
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
  Bits = nullptr;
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
    PenDirty = BrushDirty = PainterFontStale = true;
    // Already detached by the engine: the pointer is the memory it paints.
    Bits = TargetV->bits();
    Stride = TargetV->bytesPerLine();
    ImageW = TargetV->width();
    ImageH = TargetV->height();
    // A clip set between paintings (or before the first) belongs to this one too.
    ApplyClip();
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
    case TState::Clip:
      ApplyClip();
      break;
  }
}

void TQtCanvas::ApplyClip() {
  ClipL = 0;
  ClipT = 0;
  ClipR = ImageW;
  ClipB = ImageH;
  if (Clip()) {
    ClipL = std::max(ClipL, Clip()->Left);
    ClipT = std::max(ClipT, Clip()->Top);
    ClipR = std::max(ClipL, std::min(ClipR, Clip()->Right));
    ClipB = std::max(ClipT, std::min(ClipB, Clip()->Bottom));
  }
  if (!PainterV.isActive()) return;
  if (Clip())
    PainterV.setClipRect(QRect(Clip()->Left, Clip()->Top, Clip()->Width(), Clip()->Height()));
  else
    PainterV.setClipping(false);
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

const QFontMetrics& TQtCanvas::Metrics() {
  if (FontDirty || !MetricsV) {
    FontDirty = false;
    const auto key = std::make_tuple(Font().Face, Font().Height, Font().Bold);
    if (!MetricsV || key != FontKey) {
      FontKey = key;
      FontV = QtFont(Font());
      MetricsV.emplace(FontV);
      PainterFontStale = true;
      FontTexts = &Texts[key];
    }
  }
  return *MetricsV;
}

TQtCanvas::TTextEntry& TQtCanvas::TextEntry(const std::string& text) {
  const QFontMetrics& m = Metrics();
  auto it = FontTexts->find(text);
  if (it != FontTexts->end()) return it->second;
  if (FontTexts->size() >= MaxCachedTexts) FontTexts->clear();
  TTextEntry entry;
  const QString s = ToQString(text);
  entry.Width = m.horizontalAdvance(s);
  entry.Static.setText(s);
  entry.Static.setTextFormat(Qt::PlainText);
  return FontTexts->emplace(text, std::move(entry)).first->second;
}

TSize TQtCanvas::MeasureText(const std::string& text) {
  const QFontMetrics& m = Metrics();
  return {TextEntry(text).Width, m.ascent() + m.descent()};
}

std::uint32_t TQtCanvas::PenPixel() const {
  return ToQColor(Pen().Color).rgb();
}

bool TQtCanvas::Direct() {
  if (Antialias || Pen().Style != TPenStyle::Solid) return false;
  if (!Painter().isActive() || !Bits) return false;
  const QImage::Format f = TargetV->format();
  return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
         f == QImage::Format_ARGB32_Premultiplied;
}

void TQtCanvas::DirectSquare(TPoint c, std::uint32_t pixel, int width) {
  const int lo = -(width - 1) / 2;
  const int x0 = std::max(ClipL, c.X + lo), x1 = std::min(ClipR, c.X + lo + width);
  const int y0 = std::max(ClipT, c.Y + lo), y1 = std::min(ClipB, c.Y + lo + width);
  for (int y = y0; y < y1; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(Bits + y * Stride);
    std::fill(row + x0, row + std::max(x0, x1), pixel);
  }
}

void TQtCanvas::DirectSegment(TPoint a, TPoint b, std::uint32_t pixel, int width) {
  // Liang-Barsky: keep the part of the segment whose pixels can reach the clip (the image, or
  // the clip rectangle within it; itself for a thin pen, grown by the width for a wide one), so
  // a stroke from far outside (up to 30000 pixels away) costs only its visible steps.
  if (ClipR <= ClipL || ClipB <= ClipT) return;
  const double margin = width > 1 ? width : 0;
  double t0 = 0, t1 = 1;
  const double dxf = b.X - a.X, dyf = b.Y - a.Y;
  const double p[4] = {-dxf, dxf, -dyf, dyf};
  const double q[4] = {a.X - ClipL + margin, ClipR - 1 + margin - a.X, a.Y - ClipT + margin,
                       ClipB - 1 + margin - a.Y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, r);
    else
      t1 = std::min(t1, r);
    if (t0 > t1) return;
  }
  int x = a.X, y = a.Y, xe = b.X, ye = b.Y;
  if (t0 > 0) {
    x = static_cast<int>(std::lround(a.X + t0 * dxf));
    y = static_cast<int>(std::lround(a.Y + t0 * dyf));
  }
  if (t1 < 1) {
    xe = static_cast<int>(std::lround(a.X + t1 * dxf));
    ye = static_cast<int>(std::lround(a.Y + t1 * dyf));
  }
  const int dx = std::abs(xe - x), dy = std::abs(ye - y);
  const int sx = x < xe ? 1 : -1, sy = y < ye ? 1 : -1;

  if (width == 1) {
    // Clipped to the clip itself: both ends are inside, so is every pixel of the walk between
    // them, and none is tested.
    std::uint32_t* at = reinterpret_cast<std::uint32_t*>(Bits + y * Stride) + x;
    const qsizetype rowStep = sy * Stride / static_cast<qsizetype>(sizeof(std::uint32_t));
    const int major = std::max(dx, dy), minor = std::min(dx, dy);
    const qsizetype majorStep = dx >= dy ? sx : rowStep;
    const qsizetype minorStep = dx >= dy ? rowStep : sx;
    int err = 2 * minor - major;
    for (int i = 0; i <= major; ++i) {
      *at = pixel;
      if (err > 0) {
        at += minorStep;
        err -= 2 * major;
      }
      err += 2 * minor;
      at += majorStep;
    }
    return;
  }

  const int lo = -(width - 1) / 2;
  if (dx >= dy) {
    // x-major: a vertical run of `width` pixels at every column.
    int err = 2 * dy - dx;
    for (int i = 0; i <= dx; ++i) {
      if (x >= ClipL && x < ClipR) {
        const int y0 = std::max(ClipT, y + lo), y1 = std::min(ClipB, y + lo + width);
        uchar* col = Bits + x * static_cast<qsizetype>(sizeof(std::uint32_t));
        for (int yy = y0; yy < y1; ++yy)
          *reinterpret_cast<std::uint32_t*>(col + yy * Stride) = pixel;
      }
      if (err > 0) {
        y += sy;
        err -= 2 * dx;
      }
      err += 2 * dy;
      x += sx;
    }
  } else {
    int err = 2 * dx - dy;
    for (int i = 0; i <= dy; ++i) {
      if (y >= ClipT && y < ClipB) {
        auto* row = reinterpret_cast<std::uint32_t*>(Bits + y * Stride);
        const int x0 = std::max(ClipL, x + lo), x1 = std::min(ClipR, x + lo + width);
        for (int xx = x0; xx < x1; ++xx) row[xx] = pixel;
      }
      if (err > 0) {
        x += sx;
        err -= 2 * dy;
      }
      err += 2 * dx;
      y += sy;
    }
  }
}

void TQtCanvas::DoLine(TPoint from, TPoint to) {
  if (!PenVisible()) return;
  const int w = std::max(1, Pen().Width);
  if (Direct()) {
    const std::uint32_t px = PenPixel();
    DirectSegment(from, to, px, w);
    if (w > 1) {
      DirectSquare(from, px, w);
      DirectSquare(to, px, w);
    }
    return;
  }
  QPainter& p = Painter();
  if (!p.isActive()) return;
  ApplyPen();
  p.drawLine(from.X, from.Y, to.X, to.Y);
}

void TQtCanvas::DoPolyline(const std::vector<TPoint>& points) {
  if (!PenVisible()) return;
  const int w = std::max(1, Pen().Width);
  if (Direct()) {
    const std::uint32_t px = PenPixel();
    for (std::size_t i = 1; i < points.size(); ++i) DirectSegment(points[i - 1], points[i], px, w);
    if (w > 1)
      for (const TPoint& pt : points) DirectSquare(pt, px, w);
    return;
  }
  QPainter& p = Painter();
  if (!p.isActive()) return;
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
  if (text.empty()) return;
  const QFontMetrics& m = Metrics();
  QPainter& p = Painter();
  if (!p.isActive()) return;
  if (PainterFontStale) {
    p.setFont(FontV);
    PainterFontStale = false;
  }
  TTextEntry& entry = TextEntry(text);
  const int w = entry.Width, ascent = m.ascent(), descent = m.descent();
  int dx = 0;
  if (TextAlign().Horizontal == THAlign::Center) dx = -w / 2;
  if (TextAlign().Horizontal == THAlign::Right) dx = -w;
  int baseline = ascent;
  if (TextAlign().Vertical == TVAlign::Baseline) baseline = 0;
  if (TextAlign().Vertical == TVAlign::Bottom) baseline = -descent;

  const bool turned = Font().Escapement != 0;
  if (turned) {
    p.save();
    p.translate(at.X, at.Y);
    p.rotate(-Font().Escapement / 10.0);
  } else {
    dx += at.X;
    baseline += at.Y;
  }
  if (Brush().Style == TBrushStyle::Solid)
    p.fillRect(QRect(dx, baseline - ascent, w, ascent + descent), ToQColor(Brush().Color));
  p.setPen(ToQColor(Font().Color));
  p.drawStaticText(QPointF(dx, baseline - ascent), entry.Static);
  PenDirty = true;
  if (turned) {
    p.restore();
    BrushDirty = true;
  }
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

std::string EncodePng(const QImage& image) {
  if (image.isNull()) return {};
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return {};
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace ohmora::platform
