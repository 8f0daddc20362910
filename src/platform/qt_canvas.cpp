#include "platform/qt_canvas.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPen>
#include <QTransform>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <cstring>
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

namespace {

// Copies n pixels. The rows of the displays' changed parts are mostly a few pixels long: fixed
// sized moves, which the compiler lays inline, save a call to memcpy per row.
inline void CopyPixels(std::uint32_t* to, const std::uint32_t* from, int n) {
  if (n >= 64) {
    std::memcpy(to, from, static_cast<std::size_t>(n) * 4);
    return;
  }
  for (; n >= 8; n -= 8, to += 8, from += 8) std::memcpy(to, from, 32);
  if (n >= 4) {
    std::memcpy(to, from, 16);
    n -= 4;
    to += 4;
    from += 4;
  }
  if (n >= 2) {
    std::memcpy(to, from, 8);
    n -= 2;
    to += 2;
    from += 2;
  }
  if (n == 1) *to = *from;
}

}  // namespace

namespace {

// The shapes as QPainter draws them, in place and into a stamp alike.
//
// The classic rectangle covers Left..Right-1 and Top..Bottom-1 with its outline inside; Qt's
// outline of a QRect(x, y, w, h) runs through x..x+w, so the box is taken one pixel smaller.
void PaintRectangle(QPainter& p, const TRect& r, bool pen, const QColor& brush, bool brushed) {
  if (!pen) {
    if (brushed) p.fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), brush);
    return;
  }
  p.drawRect(QRect(r.Left, r.Top, std::max(0, r.Width() - 1), std::max(0, r.Height() - 1)));
}

void PaintEllipse(QPainter& p, const TRect& r) {
  p.drawEllipse(QRect(r.Left, r.Top, std::max(0, r.Width() - 1), std::max(0, r.Height() - 1)));
}

void PaintPie(QPainter& p, const TRect& box, TPoint start, TPoint end) {
  const QRectF rect(box.Left, box.Top, std::max(0, box.Width() - 1), std::max(0, box.Height() - 1));
  const QPointF c = rect.center();
  const double a0 = AngleDeg(c, start);
  double span = AngleDeg(c, end) - a0;
  while (span <= 0) span += 360;  // equal radii: the whole ellipse
  p.drawPie(rect, display::RoundEven(a0 * 16), display::RoundEven(span * 16));
}

QPen QtPen(const display::TPen& pen, const QColor& colour) {
  QPen q(colour);
  q.setWidth(std::max(1, pen.Width));
  q.setStyle(QtStyle(pen.Style));
  // Wide pens end and join round, as the classic geometric pens do; thin ones keep their exact
  // pixel ends.
  q.setCapStyle(pen.Width > 1 ? Qt::RoundCap : Qt::SquareCap);
  q.setJoinStyle(pen.Width > 1 ? Qt::RoundJoin : Qt::MiterJoin);
  return q;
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
  PainterV.setPen(QtPen(Pen(), ToQColor(Pen().Color)));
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

namespace {

// Bresenham's walk along the major axis: at step i the minor coordinate has moved
//   k(i) = floor((2 minor i + major - 1) / (2 major))
// times (the closed form of the error-term recurrence e(i+1) = e(i) + 2 minor - 2 major [e(i) > 0],
// e(0) = 2 minor - major), and the error term before step i is
//   e(i) = 2 minor (i + 1) - major - 2 major k(i).
// A clipped walk starts at its first step inside the clip with that error term, so it lays the
// very pixels of the unclipped one; a start moved to the clip edge and rounded would walk a
// slightly different line.
std::int64_t MinorSteps(std::int64_t i, std::int64_t major, std::int64_t minor) {
  return major > 0 ? (2 * minor * i + major - 1) / (2 * major) : 0;
}

// The steps i in [lo, hi] of a walk whose minor coordinate start + sign k(i) lies within
// [minLo, minHi]; false when none do. k is monotone, so both ends are found by bisection.
bool MinorRange(std::int64_t& lo, std::int64_t& hi, std::int64_t major, std::int64_t minor,
                int start, int sign, std::int64_t minLo, std::int64_t minHi) {
  // In terms of k: sign +1 needs minLo - start <= k <= minHi - start, sign -1 the mirror.
  const std::int64_t kLo = sign > 0 ? minLo - start : start - minHi;
  const std::int64_t kHi = sign > 0 ? minHi - start : start - minLo;
  if (kHi < 0 || kLo > MinorSteps(hi, major, minor) || kHi < MinorSteps(lo, major, minor))
    return false;
  // First step with k >= kLo.
  std::int64_t a = lo, b = hi;
  while (a < b) {
    const std::int64_t m = a + (b - a) / 2;
    if (MinorSteps(m, major, minor) >= kLo) b = m; else a = m + 1;
  }
  const std::int64_t first = a;
  // Last step with k <= kHi.
  a = first;
  b = hi;
  while (a < b) {
    const std::int64_t m = a + (b - a + 1) / 2;
    if (MinorSteps(m, major, minor) <= kHi) a = m; else b = m - 1;
  }
  if (MinorSteps(first, major, minor) > kHi) return false;
  lo = first;
  hi = a;
  return true;
}

}  // namespace

void TQtCanvas::DirectSegment(TPoint a, TPoint b, std::uint32_t pixel, int width) {
  if (ClipR <= ClipL || ClipB <= ClipT) return;
  // A stroke whose box, grown by the pen, misses the clip: nothing to walk.
  if (std::max(a.X, b.X) + width < ClipL || std::min(a.X, b.X) - width >= ClipR ||
      std::max(a.Y, b.Y) + width < ClipT || std::min(a.Y, b.Y) - width >= ClipB)
    return;
  const int dx = std::abs(b.X - a.X), dy = std::abs(b.Y - a.Y);
  const int sx = a.X < b.X ? 1 : -1, sy = a.Y < b.Y ? 1 : -1;
  const bool xMajor = dx >= dy;
  const std::int64_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
  // A wide pen lays a run of `width` pixels across the major axis at every step, from lo to
  // lo + width - 1 about the walk.
  const int lo = width > 1 ? -(width - 1) / 2 : 0, hi = width > 1 ? lo + width - 1 : 0;
  const int majStart = xMajor ? a.X : a.Y, majSign = xMajor ? sx : sy;
  const int minStart = xMajor ? a.Y : a.X, minSign = xMajor ? sy : sx;
  const int majClipLo = xMajor ? ClipL : ClipT, majClipHi = (xMajor ? ClipR : ClipB) - 1;
  const int minClipLo = xMajor ? ClipT : ClipL, minClipHi = (xMajor ? ClipB : ClipR) - 1;
  // Steps whose major coordinate lies in the clip, then those whose run reaches it across.
  std::int64_t i0, i1;
  if (majSign > 0) {
    i0 = std::max<std::int64_t>(0, majClipLo - majStart);
    i1 = std::min<std::int64_t>(major, majClipHi - majStart);
  } else {
    i0 = std::max<std::int64_t>(0, majStart - majClipHi);
    i1 = std::min<std::int64_t>(major, majStart - majClipLo);
  }
  if (i0 > i1) return;
  if (!MinorRange(i0, i1, major, minor, minStart, minSign, minClipLo - hi, minClipHi - lo))
    return;

  int x = majStart + static_cast<int>(i0) * majSign;
  int y = minStart + static_cast<int>(MinorSteps(i0, major, minor)) * minSign;
  std::int64_t err = 2 * minor * (i0 + 1) - major - 2 * major * MinorSteps(i0, major, minor);
  const int steps = static_cast<int>(i1 - i0);
  // (x, y) are (major, minor) from here on.
  if (width == 1) {
    // Every step of the range lies inside the clip: no pixel is tested.
    const qsizetype rowStep = Stride / static_cast<qsizetype>(sizeof(std::uint32_t));
    std::uint32_t* at = xMajor ? reinterpret_cast<std::uint32_t*>(Bits + y * Stride) + x
                               : reinterpret_cast<std::uint32_t*>(Bits + x * Stride) + y;
    const qsizetype majorStep = xMajor ? sx : sy * rowStep;
    const qsizetype minorStep = xMajor ? sy * rowStep : sx;
    for (int i = 0; i <= steps; ++i) {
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
  for (int i = 0; i <= steps; ++i) {
    const int r0 = std::max(minClipLo, y + lo), r1 = std::min(minClipHi, y + hi);
    if (xMajor) {
      uchar* col = Bits + x * static_cast<qsizetype>(sizeof(std::uint32_t));
      for (int yy = r0; yy <= r1; ++yy) *reinterpret_cast<std::uint32_t*>(col + yy * Stride) = pixel;
    } else {
      auto* row = reinterpret_cast<std::uint32_t*>(Bits + x * Stride);
      for (int xx = r0; xx <= r1; ++xx) row[xx] = pixel;
    }
    if (err > 0) {
      y += minSign;
      err -= 2 * major;
    }
    err += 2 * minor;
    x += majSign;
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

std::size_t TQtCanvas::TStampKeyHash::operator()(const TStampKey& k) const {
  std::size_t h = static_cast<std::size_t>(k.Shape) | (k.Pen ? 4u : 0u) | (k.Brush ? 8u : 0u);
  for (int v : {k.PenWidth, k.W, k.H, k.X3, k.Y3, k.X4, k.Y4})
    h = h * 1000003u ^ static_cast<std::size_t>(static_cast<unsigned>(v));
  return h;
}

const TQtCanvas::TStamp& TQtCanvas::StampOf(const TStampKey& key) {
  auto it = Stamps.find(key);
  if (it != Stamps.end()) return it->second;
  if (Stamps.size() >= MaxStamps) Stamps.clear();
  // The shape drawn at a margin from the scratch image's corner, the pen in pure red and the
  // brush in pure green: every pixel is then one of the two or left transparent.
  TStamp stamp;
  stamp.Margin = key.PenWidth + 2;
  const int m = stamp.Margin;
  QImage scratch(key.W + 2 * m, key.H + 2 * m, QImage::Format_ARGB32);
  scratch.fill(Qt::transparent);
  {
    QPainter p(&scratch);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor penColour(255, 0, 0), brushColour(0, 255, 0);
    if (key.Pen)
      p.setPen(QtPen(display::TPen{key.PenWidth, 0, TPenStyle::Solid}, penColour));
    else
      p.setPen(Qt::NoPen);
    if (key.Brush)
      p.setBrush(brushColour);
    else
      p.setBrush(Qt::NoBrush);
    const TRect box{m, m, m + key.W, m + key.H};
    switch (key.Shape) {
      case TShape::Rectangle: PaintRectangle(p, box, key.Pen, brushColour, key.Brush); break;
      case TShape::Ellipse: PaintEllipse(p, box); break;
      case TShape::Pie:
        PaintPie(p, box, {m + key.X3, m + key.Y3}, {m + key.X4, m + key.Y4});
        break;
    }
  }
  const QRgb pen = qRgb(255, 0, 0), brush = qRgb(0, 255, 0);
  for (int y = 0; y < scratch.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(scratch.constScanLine(y));
    int x = 0;
    while (x < scratch.width()) {
      const QRgb v = row[x];
      if (qAlpha(v) == 0) {
        ++x;
        continue;
      }
      const bool isPen = v == pen;
      int e = x + 1;
      while (e < scratch.width() && row[e] == v) ++e;
      // Opaque red or green only: anything else would mean the scratch was drawn otherwise.
      if (isPen || v == brush) stamp.Spans.push_back({y, x, e, isPen});
      x = e;
    }
  }
  return Stamps.emplace(key, std::move(stamp)).first->second;
}

bool TQtCanvas::Stamp(TShape shape, const TRect& box, TPoint start, TPoint end) {
  if (Antialias || box.Width() > MaxStampSize || box.Height() > MaxStampSize) return false;
  const TPenStyle ps = Pen().Style;
  if (ps != TPenStyle::Solid && ps != TPenStyle::Clear) return false;
  if (!Painter().isActive() || !Bits) return false;
  const QImage::Format f = TargetV->format();
  if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 &&
      f != QImage::Format_ARGB32_Premultiplied)
    return false;
  const bool pen = ps == TPenStyle::Solid;
  const bool brush = Brush().Style == TBrushStyle::Solid;
  TStampKey key{shape, pen, brush, pen ? std::max(1, Pen().Width) : 0, box.Width(), box.Height(),
                0, 0, 0, 0};
  if (shape == TShape::Pie) {
    key.X3 = start.X - box.Left;
    key.Y3 = start.Y - box.Top;
    key.X4 = end.X - box.Left;
    key.Y4 = end.Y - box.Top;
  }
  const TStamp& stamp = StampOf(key);
  const std::uint32_t penPixel = PenPixel(), brushPixel = ToQColor(Brush().Color).rgb();
  const int ox = box.Left - stamp.Margin, oy = box.Top - stamp.Margin;
  for (const TStampSpan& span : stamp.Spans) {
    const int y = oy + span.Y;
    if (y < ClipT || y >= ClipB) continue;
    const int x0 = std::max(ClipL, ox + span.X0), x1 = std::min(ClipR, ox + span.X1);
    if (x0 >= x1) continue;
    auto* row = reinterpret_cast<std::uint32_t*>(Bits + y * Stride);
    std::fill(row + x0, row + x1, span.Pen ? penPixel : brushPixel);
  }
  return true;
}

void TQtCanvas::DoRectangle(const TRect& r) {
  if (Stamp(TShape::Rectangle, r, {}, {})) return;
  QPainter& p = Painter();
  if (!p.isActive()) return;
  ApplyPen();
  ApplyBrush();
  PaintRectangle(p, r, PenVisible(), ToQColor(Brush().Color),
                 Brush().Style != TBrushStyle::Clear);
}

void TQtCanvas::DoFillRect(const TRect& r) {
  QPainter& p = Painter();
  if (!p.isActive() || Brush().Style == TBrushStyle::Clear) return;
  p.fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), ToQColor(Brush().Color));
}

void TQtCanvas::DoEllipse(const TRect& r) {
  if (Stamp(TShape::Ellipse, r, {}, {})) return;
  QPainter& p = Painter();
  if (!p.isActive()) return;
  ApplyPen();
  ApplyBrush();
  PaintEllipse(p, r);
}

void TQtCanvas::DoPie(const TRect& box, TPoint start, TPoint end) {
  if (Stamp(TShape::Pie, box, start, end)) return;
  QPainter& p = Painter();
  if (!p.isActive()) return;
  ApplyPen();
  ApplyBrush();
  PaintPie(p, box, start, end);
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
  // A text wholly outside the clip draws nothing: a window repainting a few changed pixels
  // asks many texts beside them to draw there.
  {
    QRect box(dx, baseline - ascent, w, ascent + descent);
    box = turned ? QTransform().translate(at.X, at.Y).rotate(-Font().Escapement / 10.0).mapRect(box)
                 : box.translated(at.X, at.Y);
    const QRect clip(ClipL, ClipT, ClipR - ClipL, ClipB - ClipT);
    if (!box.adjusted(-4, -4, 4, 4).intersects(clip)) return;
  }
  if (turned) {
    p.save();
    p.translate(at.X, at.Y);
    p.rotate(-Font().Escapement / 10.0);
  } else {
    dx += at.X;
    baseline += at.Y;
  }
  if (!turned && Brush().Style == TBrushStyle::Solid &&
      TextFromSprite(entry, dx, baseline - ascent, ascent + descent, ascent))
    return;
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

bool TQtCanvas::TextFromSprite(TTextEntry& entry, int left, int top, int height, int ascent) {
  if (entry.Overflows || entry.Width <= 0 || height <= 0 || !Bits || Antialias ||
      TargetV->format() != QImage::Format_RGB32)
    return false;
  const TColor ink = Font().Color, back = Brush().Color;
  if (entry.Sprite.isNull() || entry.SpriteInk != ink || entry.SpriteBack != back) {
    if (++entry.Draws < 2) return false;
    // The glyphs alone on a clear frame around the box: the least coverage beyond the box
    // leaves an alpha above 0 there, whatever the colours.
    const int m = std::max(4, ascent / 2);
    QImage glyphs(entry.Width + 2 * m, height + 2 * m, QImage::Format_ARGB32_Premultiplied);
    glyphs.fill(Qt::transparent);
    {
      QPainter gp(&glyphs);
      gp.setRenderHint(QPainter::TextAntialiasing, true);
      gp.setFont(FontV);
      gp.setPen(ToQColor(ink));
      gp.drawStaticText(QPointF(m, m), entry.Static);
    }
    for (int y = 0; y < glyphs.height() && !entry.Overflows; ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(glyphs.constScanLine(y));
      const bool band = y < m || y >= m + height;
      for (int x = 0; x < glyphs.width(); ++x)
        if ((band || x < m || x >= m + entry.Width) && qAlpha(row[x]) != 0) {
          entry.Overflows = true;
          break;
        }
    }
    if (entry.Overflows) {
      entry.Sprite = QImage();
      return false;
    }
    // The box as it is drawn in place.
    QImage scratch(entry.Width, height, QImage::Format_RGB32);
    {
      QPainter sp(&scratch);
      sp.setRenderHint(QPainter::Antialiasing, false);
      sp.setRenderHint(QPainter::TextAntialiasing, true);
      sp.setFont(FontV);
      sp.fillRect(QRect(0, 0, entry.Width, height), ToQColor(back));
      sp.setPen(ToQColor(ink));
      sp.drawStaticText(QPointF(0, 0), entry.Static);
    }
    entry.Sprite = std::move(scratch);
    entry.SpriteInk = ink;
    entry.SpriteBack = back;
  }
  const int x0 = std::max(ClipL, left), x1 = std::min(ClipR, left + entry.Width);
  const int y0 = std::max(ClipT, top), y1 = std::min(ClipB, top + height);
  if (x0 >= x1) return true;
  for (int y = y0; y < y1; ++y)
    CopyPixels(reinterpret_cast<std::uint32_t*>(Bits + y * Stride) + x0,
               reinterpret_cast<const std::uint32_t*>(entry.Sprite.constScanLine(y - top)) +
                   (x0 - left),
               x1 - x0);
  return true;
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

void TQtCanvas::DoCopyRect(TSurface& source, const TRect& r) {
  DoCopyRects(source, {r});
}

void TQtCanvas::DoCopyRects(TSurface& source, const std::vector<TRect>& rects) {
  auto* qs = dynamic_cast<TQtSurface*>(&source);
  if (!qs) return;
  const QImage& image = qs->Image();
  QPainter& p = Painter();
  if (!p.isActive()) return;
  const TRect bounds =
      TRect{ClipL, ClipT, ClipR, ClipB}.Intersected({0, 0, image.width(), image.height()});
  // Rows of the same 32-bit layout are copied as they are: the layers of a window are made
  // alike, and this runs for every changed part of every frame, most of them a few pixels
  // wide.
  const bool direct = Bits && image.format() == TargetV->format() && image.depth() == 32;
  for (const TRect& r : rects) {
    const TRect part = r.Intersected(bounds);
    if (part.IsEmpty()) continue;
    if (direct) {
      const int w = part.Width();
      for (int y = part.Top; y < part.Bottom; ++y)
        CopyPixels(reinterpret_cast<std::uint32_t*>(Bits + y * Stride) + part.Left,
                   reinterpret_cast<const std::uint32_t*>(image.constScanLine(y)) + part.Left, w);
      continue;
    }
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPoint(part.Left, part.Top), image,
                QRect(part.Left, part.Top, part.Width(), part.Height()));
    p.restore();
  }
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
