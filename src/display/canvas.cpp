#include "display/canvas.h"

#include <algorithm>

namespace ohmora::display {

TRect TRect::Normalized() const {
  return {std::min(Left, Right), std::min(Top, Bottom), std::max(Left, Right),
          std::max(Top, Bottom)};
}

bool TRect::Intersects(const TRect& other) const {
  if (IsEmpty() || other.IsEmpty()) return false;
  return Left < other.Right && other.Left < Right && Top < other.Bottom && other.Top < Bottom;
}

TRect TRect::Intersected(const TRect& other) const {
  const TRect a = Normalized(), b = other.Normalized();
  const TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                std::min(a.Bottom, b.Bottom)};
  if (r.IsEmpty()) return {a.Left, a.Top, a.Left, a.Top};
  return r;
}

// A setter that changes nothing tells nobody: objects set their pen and font before every
// stroke, and a device that rebuilds its pen or font on each notice would pay for it per object.
void TCanvas::SetPen(const TPen& pen) {
  if (pen == PenV) return;
  PenV = pen;
  StateChanged(TState::Pen);
}

void TCanvas::SetBrush(const TBrush& brush) {
  if (brush == BrushV) return;
  BrushV = brush;
  StateChanged(TState::Brush);
}

void TCanvas::SetFont(const TFont& font) {
  if (font == FontV) return;
  FontV = font;
  StateChanged(TState::Font);
}

void TCanvas::SetFontHeight(int height) {
  if (height == FontV.Height) return;
  FontV.Height = height;
  StateChanged(TState::Font);
}

void TCanvas::SetFontBold(bool bold) {
  if (bold == FontV.Bold) return;
  FontV.Bold = bold;
  StateChanged(TState::Font);
}

void TCanvas::SetFontColor(TColor color) {
  if (color == FontV.Color) return;
  FontV.Color = color;
  StateChanged(TState::Font);
}

void TCanvas::SetTextAlign(TTextAlign align) {
  if (align == AlignV) return;
  AlignV = align;
  StateChanged(TState::Align);
}

void TCanvas::MoveTo(int x, int y) {
  PenPosV = {x, y};
  DoMoveTo(PenPosV);
}

void TCanvas::LineTo(int x, int y) {
  const TPoint to{x, y};
  DoLine(PenPosV, to);
  PenPosV = to;
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
  if (points.empty()) return;
  DoPolyline(points);
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  DoRectangle(TRect{x1, y1, x2, y2}.Normalized());
}

void TCanvas::FillRect(const TRect& r) {
  DoFillRect(r.Normalized());
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  DoEllipse(TRect{x1, y1, x2, y2}.Normalized());
}

void TCanvas::Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  DoPie(TRect{x1, y1, x2, y2}.Normalized(), {x3, y3}, {x4, y4});
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  DoText({x, y}, text);
}

void TCanvas::CopyImage(int x, int y, TSurface& source) {
  DoCopyImage({x, y}, source);
}

void TCanvas::CopyRect(TSurface& source, const TRect& r) {
  const TRect n = r.Normalized();
  if (!n.IsEmpty()) DoCopyRect(source, n);
}

void TCanvas::CopyRects(TSurface& source, const std::vector<TRect>& rects) {
  std::vector<TRect> n;
  n.reserve(rects.size());
  for (const TRect& r : rects)
    if (!r.Normalized().IsEmpty()) n.push_back(r.Normalized());
  if (!n.empty()) DoCopyRects(source, n);
}

void TCanvas::DoCopyRects(TSurface& source, const std::vector<TRect>& rects) {
  for (const TRect& r : rects) DoCopyRect(source, r);
}

void TCanvas::SetClip(const TRect& r) {
  const TRect n = r.Normalized();
  if (ClipV && *ClipV == n) return;
  ClipV = n;
  StateChanged(TState::Clip);
}

void TCanvas::ClearClip() {
  if (!ClipV) return;
  ClipV.reset();
  StateChanged(TState::Clip);
}

TClipScope::TClipScope(TCanvas& canvas, const TRect& r) : CanvasV(canvas), Before(canvas.Clip()) {
  canvas.SetClip(Before ? Before->Intersected(r) : r);
}

TClipScope::~TClipScope() {
  if (Before)
    CanvasV.SetClip(*Before);
  else
    CanvasV.ClearClip();
}

}  // namespace ohmora::display
