#pragma once
// Polylines: plain lines whose points may carry their own colour and width (the strip charts and
// cost curves grow them point by point), and deluxe lines with a pen style and point markers.
// Lines draw in layer -1, under everything else of a layered window.

#include <cstdint>
#include <memory>
#include <vector>

#include "display/screen_object.h"

namespace ohmora::display {

class TLine;

class TLinePoint : public TBasicPoint {
 public:
  TLinePoint(Single x, Single y, TLine* owner) : TBasicPoint(x, y), Owner(owner) {}
  // The first point moves the pen there; every other one draws a stroke to it.
  virtual void DrawPoint(TCanvas& canvas, bool first);
  TLine* Owner;
};

// A point that switches the line to its own colour and width from here on; drawing it copies
// them into the line, so the line keeps the colour of its last coloured point.
class TColoredPoint : public TLinePoint {
 public:
  TColoredPoint(Single x, Single y, TLine* owner, TColor color, std::int16_t penWidth)
      : TLinePoint(x, y, owner), Color(color), PenWidth(penWidth) {}
  void DrawPoint(TCanvas& canvas, bool first) override;
  TColor Color;
  std::int16_t PenWidth;
};

class TLine : public TPokeObject {
 public:
  // pointKind 0 appends plain points, 1 coloured ones carrying the line's colour and width at the
  // time of the append. It is also the line's poke mode.
  TLine(TNWin* window, TColor color, int penWidth, std::int32_t number, int pointKind);
  TLine(TByteReader& in, TNWin* window);

  // The poke object record; PenWidth (2), Color (4), PokeMode (2), then 50, the point count and
  // 100 twice (2 each); then per point 10002 (2), X (4), Y (4). Three points take 86 bytes.
  void Store(TByteWriter& out) override;
  void Draw(TCanvas& canvas, bool erase) override;
  bool FixedBounds(TCanvas& canvas, std::vector<TRect>& out) override;
  bool HitTest(Single x, Single y) override;
  // The points move with the line.
  void MoveTo(Single x, Single y) override;

  virtual void RecalcExtent();
  virtual void ExtendExtent(Single x, Single y);
  // Appends a point of the line's kind; with drawNow (and a canvas) only the new stroke is drawn.
  void AddPoint(TCanvas* canvas, Single x, Single y, bool drawNow);

  std::vector<std::unique_ptr<TLinePoint>> Points;
  Single LastX = 0, LastY = 0;
  std::int16_t HitTolerance = 3;
  // True while the line draws itself in the window colour: coloured points keep that colour.
  bool Erasing = false;

  static constexpr std::int16_t HeaderWord1 = 50, HeaderWord2 = 100;
  static constexpr std::uint16_t PointCode = 10002;
  // A stored record counts its points in 16 bits.
  static constexpr std::size_t MaxStoredPoints = 32767;

 protected:
  // The strokes' rectangles for a pen reaching margin pixels from the path.
  void StrokeRects(int margin, std::vector<TRect>& out) const;

 private:
  bool AllPlain() const;
};

class TDeluxeLine : public TLine {
 public:
  TDeluxeLine(TNWin* window, TColor color, int penWidth, std::int32_t number, int pointKind,
              TPenStyle penStyle = TPenStyle::Solid, int markerKind = 0, int markerRadius = 0,
              TColor markerColor = ColorBlack);
  TDeluxeLine(TByteReader& in, TNWin* window);

  // The line record; PenStyle (1), MarkerKind (2), MarkerRadius (2), reserved (2),
  // MarkerColor (4).
  void Store(TByteWriter& out) override;
  void Draw(TCanvas& canvas, bool erase) override;
  bool FixedBounds(TCanvas& canvas, std::vector<TRect>& out) override;

  std::uint8_t PenStyle;      // TPenStyle by number
  std::int16_t MarkerKind;    // 0 none, 1 a circle at every point
  std::int16_t MarkerRadius;  // pixels
  std::int16_t Reserved = 0;
  TColor MarkerColor;
};

}  // namespace ohmora::display
