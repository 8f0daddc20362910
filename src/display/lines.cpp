#include "display/lines.h"

#include <algorithm>
#include <typeinfo>

#include "display/window.h"

namespace ohmora::display {

void TLinePoint::DrawPoint(TCanvas& canvas, bool first) {
  if (!Owner || !Owner->Window) return;
  if (first)
    Owner->Window->MoveToW(canvas, X, Y);
  else
    Owner->Window->LineToW(canvas, X, Y);
}

void TColoredPoint::DrawPoint(TCanvas& canvas, bool first) {
  if (Owner && (Color != Owner->Color || PenWidth != Owner->PenWidth)) {
    Owner->Color = Color;
    Owner->PenWidth = PenWidth;
    // An erase must stay in the window colour, or the strokes after a colour change would be
    // drawn again instead of removed.
    const TColor c = (Owner->Erasing && Owner->Window) ? Owner->Window->WindowColor : Color;
    canvas.SetPen(PenWidth, c);
  }
  TLinePoint::DrawPoint(canvas, first);
}

// ---------------------------------------------------------------------------------------------
// TLine

TLine::TLine(TNWin* window, TColor color, int penWidth, std::int32_t number, int pointKind)
    : TPokeObject(0, 0, window, pointKind, number) {
  Color = color;
  PenWidth = static_cast<std::int16_t>(penWidth);
  Layer = -1;
}

TLine::TLine(TByteReader& in, TNWin* window) : TPokeObject(in, window, true) {
  PenWidth = in.ReadI16("line PenWidth");
  Color = in.ReadU32("line Color");
  PokeMode = in.ReadI16("line PokeMode");
  in.ReadI16("line header");
  const int count = in.ReadI16("line point count");
  in.ReadI16("line header");
  in.ReadI16("line header");
  if (count > 0) {
    in.RequireItems(static_cast<std::size_t>(count), 10, "line points");
    Points.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      in.ReadU16("point code");
      const Single x = in.ReadSingle("point X");
      const Single y = in.ReadSingle("point Y");
      Points.push_back(std::make_unique<TLinePoint>(x, y, this));
    }
  }
  HitTolerance = 3;
  Layer = -1;
  RecalcExtent();
}

void TLine::Store(TByteWriter& out) {
  if (Points.size() > MaxStoredPoints)
    throw TOhmoraError("A line of " + std::to_string(Points.size()) +
                       " points is too long to be stored (at most " +
                       std::to_string(MaxStoredPoints) + ")");
  TPokeObject::Store(out);
  out.WriteI16(PenWidth);
  out.WriteU32(Color);
  out.WriteI16(PokeMode);
  out.WriteI16(HeaderWord1);
  out.WriteI16(static_cast<std::int16_t>(Points.size()));
  out.WriteI16(HeaderWord2);
  out.WriteI16(HeaderWord2);
  for (const auto& p : Points) {
    out.WriteU16(PointCode);
    p->Store(out);
  }
}

bool TLine::AllPlain() const {
  return std::all_of(Points.begin(), Points.end(),
                     [](const auto& p) { return typeid(*p) == typeid(TLinePoint); });
}

void TLine::Draw(TCanvas& canvas, bool erase) {
  if (Points.empty() || !Window) return;
  canvas.SetPen(PenWidth, erase ? Window->WindowColor : Color);
  if (AllPlain()) {
    // One polyline instead of a stroke per point: the same pixels, and joins at the vertices of
    // a wide pen instead of overlapping caps.
    std::vector<TPoint> pts;
    pts.reserve(Points.size());
    for (const auto& p : Points)
      pts.push_back({Window->WorldToScreenX(p->X), Window->WorldToScreenY(p->Y)});
    canvas.MoveTo(pts.front().X, pts.front().Y);
    if (pts.size() > 1) canvas.Polyline(pts);
    canvas.MoveTo(pts.back().X, pts.back().Y);
  } else {
    Erasing = erase;
    for (std::size_t i = 0; i < Points.size(); ++i) Points[i]->DrawPoint(canvas, i == 0);
    Erasing = false;
  }
  canvas.SetPen(1, ColorBlack);
}

void TLine::StrokeRects(int margin, std::vector<TRect>& out) const {
  if (Points.size() == 1)
    out.push_back(Window->ScreenRectW(Points[0]->X, Points[0]->Y, Points[0]->X, Points[0]->Y,
                                      margin));
  for (std::size_t i = 1; i < Points.size(); ++i)
    Window->StrokeRectsW(Points[i - 1]->X, Points[i - 1]->Y, Points[i]->X, Points[i]->Y, margin,
                         out);
}

bool TLine::FixedBounds(TCanvas&, std::vector<TRect>& out) {
  if (!Window) return false;
  // Coloured points may widen the pen along the way.
  int width = std::max<int>(1, PenWidth);
  for (const auto& p : Points)
    if (const auto* cp = dynamic_cast<const TColoredPoint*>(p.get()))
      width = std::max<int>(width, cp->PenWidth);
  StrokeRects(width / 2 + 2, out);
  return true;
}

bool TLine::HitTest(Single x, Single y) {
  if (!TPokeObject::HitTest(x, y) || Points.size() < 2) return false;
  for (std::size_t i = 1; i < Points.size(); ++i) {
    const TLinePoint& a = *Points[i - 1];
    const TLinePoint& b = *Points[i];
    if (Window->PointNearSegment(a.X, a.Y, b.X, b.Y, x, y, HitTolerance)) return true;
  }
  return false;
}

void TLine::MoveTo(Single x, Single y) {
  const Single dx = x - X, dy = y - Y;
  for (auto& p : Points) {
    p->X += dx;
    p->Y += dy;
  }
  LastX += dx;
  LastY += dy;
  TPokeObject::MoveTo(x, y);
}

void TLine::RecalcExtent() {
  if (Points.empty()) return;
  Extent = {Points.front()->X, Points.front()->Y, Points.front()->X, Points.front()->Y};
  for (const auto& p : Points) ExtendExtent(p->X, p->Y);
}

void TLine::ExtendExtent(Single x, Single y) {
  Extent.X1 = std::min(Extent.X1, x);
  Extent.X2 = std::max(Extent.X2, x);
  Extent.Y1 = std::min(Extent.Y1, y);
  Extent.Y2 = std::max(Extent.Y2, y);
}

void TLine::AddPoint(TCanvas* canvas, Single x, Single y, bool drawNow) {
  const bool first = Points.empty();
  if (PokeMode == 1)
    Points.push_back(std::make_unique<TColoredPoint>(x, y, this, Color, PenWidth));
  else
    Points.push_back(std::make_unique<TLinePoint>(x, y, this));
  // The box starts at the first point; otherwise a line made at (0, 0) would keep the origin in
  // its box and read back from a file with a different one.
  if (first)
    Extent = {x, y, x, y};
  else
    ExtendExtent(x, y);
  if (drawNow && canvas && Window) {
    // The first point has no stroke to it: drawing one from (LastX, LastY) = (0, 0) would put a
    // spurious line on the screen.
    if (!first) {
      Window->MoveToW(*canvas, LastX, LastY);
      canvas->SetPen(PenWidth, Color);
      Points.back()->DrawPoint(*canvas, false);
    } else {
      Window->MoveToW(*canvas, x, y);
    }
  }
  LastX = x;
  LastY = y;
}

// ---------------------------------------------------------------------------------------------
// TDeluxeLine

TDeluxeLine::TDeluxeLine(TNWin* window, TColor color, int penWidth, std::int32_t number,
                         int pointKind, TPenStyle penStyle, int markerKind, int markerRadius,
                         TColor markerColor)
    : TLine(window, color, penWidth, number, pointKind),
      PenStyle(static_cast<std::uint8_t>(penStyle)),
      MarkerKind(static_cast<std::int16_t>(markerKind)),
      MarkerRadius(static_cast<std::int16_t>(markerRadius)),
      MarkerColor(markerColor) {}

TDeluxeLine::TDeluxeLine(TByteReader& in, TNWin* window)
    : TLine(in, window),
      PenStyle(in.ReadU8("PenStyle")),
      MarkerKind(in.ReadI16("MarkerKind")),
      MarkerRadius(in.ReadI16("MarkerRadius")),
      Reserved(in.ReadI16("reserved")),
      MarkerColor(in.ReadU32("MarkerColor")) {}

void TDeluxeLine::Store(TByteWriter& out) {
  TLine::Store(out);
  out.WriteU8(PenStyle);
  out.WriteI16(MarkerKind);
  out.WriteI16(MarkerRadius);
  out.WriteI16(Reserved);
  out.WriteU32(MarkerColor);
}

void TDeluxeLine::Draw(TCanvas& canvas, bool erase) {
  if (!Window) return;
  const TPenStyle saved = canvas.Pen().Style;
  // A style number no pen has (a damaged file) draws solid.
  canvas.SetPenStyle(PenStyle <= static_cast<std::uint8_t>(TPenStyle::Clear)
                         ? static_cast<TPenStyle>(PenStyle)
                         : TPenStyle::Solid);
  TLine::Draw(canvas, erase);
  canvas.SetPenStyle(saved);
  if (MarkerKind != 0) {
    canvas.SetPenColor(erase ? Window->WindowColor : MarkerColor);
    if (MarkerKind == 1)
      for (const auto& p : Points) Window->CircleW(canvas, p->X, p->Y, MarkerRadius);
    canvas.SetPenColor(ColorBlack);
  }
}

bool TDeluxeLine::FixedBounds(TCanvas& canvas, std::vector<TRect>& out) {
  if (!TLine::FixedBounds(canvas, out)) return false;
  if (MarkerKind == 1)
    for (const auto& p : Points)
      out.push_back(Window->ScreenRectW(p->X, p->Y, p->X, p->Y, std::abs(MarkerRadius) + 2));
  return true;
}

}  // namespace ohmora::display
