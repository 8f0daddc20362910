#pragma once
// The drawing surface every display object draws on. Coordinates are client pixels (x to the
// right, y down); the world transform of a drawing window sits above this. The canvas keeps the
// current pen, brush, font, text alignment and pen position the way the drawing calls of a
// classic desktop canvas do, so an object can set a pen once and draw several strokes with it.
//
// Two implementations exist: the Qt canvas of the platform layer, and the recording canvas that
// logs every call for tests (recording.h).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/types.h"

namespace ohmora::display {

// Colours used throughout the displays (0x00BBGGRR).
constexpr TColor ColorBlack = 0x000000;
constexpr TColor ColorWhite = 0xFFFFFF;
constexpr TColor ColorRed = 0x0000FF;
constexpr TColor ColorLime = 0x00FF00;
constexpr TColor ColorBlue = 0xFF0000;
constexpr TColor ColorYellow = 0x00FFFF;
// The face colour of a form in the classic scheme; windows that do not choose a colour use it.
constexpr TColor ColorBtnFace = 0xC0C0C0;

constexpr TColor RGBColor(int r, int g, int b) {
  return static_cast<TColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int RedOf(TColor c) {
  return static_cast<int>(c & 0xFF);
}
constexpr int GreenOf(TColor c) {
  return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int BlueOf(TColor c) {
  return static_cast<int>((c >> 16) & 0xFF);
}

struct TPoint {
  int X = 0;
  int Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
  int Width = 0;
  int Height = 0;
  friend bool operator==(const TSize&, const TSize&) = default;
};

// A pixel rectangle; Right and Bottom lie just outside it, as in the platform's own rectangles.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;

  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  // Left <= Right and Top <= Bottom.
  TRect Normalized() const;
  TRect Inflated(int dx, int dy) const { return {Left - dx, Top - dy, Right + dx, Bottom + dy}; }
  TRect Offset(int dx, int dy) const { return {Left + dx, Top + dy, Right + dx, Bottom + dy}; }
  bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
  // True when the two rectangles share at least one pixel; an empty rectangle meets nothing.
  bool Intersects(const TRect& other) const;
  // The pixels the two share (empty, at this rectangle's top-left, when none).
  TRect Intersected(const TRect& other) const;
  friend bool operator==(const TRect&, const TRect&) = default;
};

// Pen styles by their stored numbers (a dashed line keeps its number in the display file).
enum class TPenStyle : std::uint8_t {
  Solid = 0,
  Dash = 1,
  Dot = 2,
  DashDot = 3,
  DashDotDot = 4,
  Clear = 5,
};

enum class TBrushStyle : std::uint8_t { Solid, Clear };

struct TPen {
  int Width = 1;  // pixels; 0 draws as 1
  TColor Color = ColorBlack;
  TPenStyle Style = TPenStyle::Solid;
  friend bool operator==(const TPen&, const TPen&) = default;
};

struct TBrush {
  TColor Color = ColorWhite;
  TBrushStyle Style = TBrushStyle::Solid;
  friend bool operator==(const TBrush&, const TBrush&) = default;
};

// A font as the displays name it. Height follows the platform convention: a positive height is
// the cell height (ascent plus descent) in pixels, a negative one the character (em) height.
// Escapement turns the text counter-clockwise in tenths of a degree (900 = reading upwards).
struct TFont {
  std::string Face = "Arial";
  int Height = 13;
  bool Bold = false;
  int Escapement = 0;
  TColor Color = ColorBlack;
  friend bool operator==(const TFont&, const TFont&) = default;
};

// Where TextOut's point lies on the text: horizontally on its left edge, centre or right edge;
// vertically on its top, its base line or its bottom.
enum class THAlign : std::uint8_t { Left, Center, Right };
enum class TVAlign : std::uint8_t { Top, Baseline, Bottom };
struct TTextAlign {
  THAlign Horizontal = THAlign::Left;
  TVAlign Vertical = TVAlign::Top;
  friend bool operator==(const TTextAlign&, const TTextAlign&) = default;
};

class TSurface;

class TCanvas {
 public:
  virtual ~TCanvas() = default;

  // --- State ---
  const TPen& Pen() const { return PenV; }
  const TBrush& Brush() const { return BrushV; }
  const TFont& Font() const { return FontV; }
  TTextAlign TextAlign() const { return AlignV; }
  TPoint PenPos() const { return PenPosV; }

  void SetPen(const TPen& pen);
  // Width and colour; the style stays.
  void SetPen(int width, TColor color) { SetPen(TPen{width, color, PenV.Style}); }
  void SetPenWidth(int width) { SetPen(TPen{width, PenV.Color, PenV.Style}); }
  void SetPenColor(TColor color) { SetPen(TPen{PenV.Width, color, PenV.Style}); }
  void SetPenStyle(TPenStyle style) { SetPen(TPen{PenV.Width, PenV.Color, style}); }
  void SetBrush(const TBrush& brush);
  void SetBrushColor(TColor color) { SetBrush(TBrush{color, BrushV.Style}); }
  void SetBrushStyle(TBrushStyle style) { SetBrush(TBrush{BrushV.Color, style}); }
  void SetFont(const TFont& font);
  void SetFontHeight(int height);
  void SetFontBold(bool bold);
  void SetFontColor(TColor color);
  void SetTextAlign(TTextAlign align);

  // --- Drawing ---
  void MoveTo(int x, int y);
  // A stroke from the pen position to (x, y) in the pen; the pen position moves there.
  void LineTo(int x, int y);
  // Connected strokes through the points in the pen; the pen position does not change.
  void Polyline(const std::vector<TPoint>& points);
  // Filled with the brush and outlined with the pen; the corners may come in any order.
  void Rectangle(int x1, int y1, int x2, int y2);
  // Filled with the brush only.
  void FillRect(const TRect& r);
  void Ellipse(int x1, int y1, int x2, int y2);
  // A sector of the ellipse in the box (x1, y1)-(x2, y2), from the radius through (x3, y3)
  // counter-clockwise to the radius through (x4, y4); filled with the brush, outlined with the
  // pen. Equal radii give the whole ellipse.
  void Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
  // Text in the font colour at (x, y) under the present alignment and escapement; the brush,
  // when solid, fills the text's box first.
  void TextOut(int x, int y, const std::string& text);
  int TextWidth(const std::string& text) { return MeasureText(text).Width; }
  int TextHeight(const std::string& text) { return MeasureText(text).Height; }
  virtual TSize MeasureText(const std::string& text) = 0;
  // Copies a surface's pixels unchanged with its top-left corner at (x, y).
  void CopyImage(int x, int y, TSurface& source);
  // Copies the rectangle r of the surface unchanged to the same place on this canvas (the
  // surface and the canvas share their coordinates, as a window's layers do).
  void CopyRect(TSurface& source, const TRect& r);
  // The same for many rectangles at once.
  void CopyRects(TSurface& source, const std::vector<TRect>& rects);

  // --- Clipping ---
  // From now on nothing is drawn outside r (any corner order): strokes, fills, texts and copied
  // images alike. The clip stays in force until replaced or lifted.
  void SetClip(const TRect& r);
  void ClearClip();
  const std::optional<TRect>& Clip() const { return ClipV; }

 protected:
  // What changed, for implementations that keep a device state of their own.
  enum class TState { Pen, Brush, Font, Align, Clip };
  virtual void StateChanged(TState /*what*/) {}

  virtual void DoLine(TPoint from, TPoint to) = 0;
  virtual void DoMoveTo(TPoint /*to*/) {}
  virtual void DoPolyline(const std::vector<TPoint>& points) = 0;
  virtual void DoRectangle(const TRect& r) = 0;  // normalised
  virtual void DoFillRect(const TRect& r) = 0;   // normalised
  virtual void DoEllipse(const TRect& r) = 0;    // normalised
  virtual void DoPie(const TRect& box, TPoint start, TPoint end) = 0;
  virtual void DoText(TPoint at, const std::string& text) = 0;
  virtual void DoCopyImage(TPoint at, TSurface& source) = 0;
  virtual void DoCopyRect(TSurface& source, const TRect& r) = 0;  // normalised
  // By default one DoCopyRect a rectangle (normalised, none empty).
  virtual void DoCopyRects(TSurface& source, const std::vector<TRect>& rects);

 private:
  TPen PenV;
  TBrush BrushV;
  TFont FontV;
  TTextAlign AlignV;
  TPoint PenPosV;
  std::optional<TRect> ClipV;
};

// The pen, brush, font and text alignment of a canvas, to be set again as they were.
struct TCanvasState {
  TPen Pen;
  TBrush Brush;
  TFont Font;
  TTextAlign Align;
  static TCanvasState Of(const TCanvas& canvas) {
    return {canvas.Pen(), canvas.Brush(), canvas.Font(), canvas.TextAlign()};
  }
  void ApplyTo(TCanvas& canvas) const {
    canvas.SetPen(Pen);
    canvas.SetBrush(Brush);
    canvas.SetFont(Font);
    canvas.SetTextAlign(Align);
  }
};

// Clips to r, within whatever clip is already in force, for the life of the scope; the clip
// before it comes back at the end, so a clipped object inside a clipped drawing cannot widen it.
class TClipScope {
 public:
  TClipScope(TCanvas& canvas, const TRect& r);
  ~TClipScope();
  TClipScope(const TClipScope&) = delete;
  TClipScope& operator=(const TClipScope&) = delete;

 private:
  TCanvas& CanvasV;
  std::optional<TRect> Before;
};

// An off-screen image with a canvas of its own: the double buffer of a drawing window.
class TSurface {
 public:
  virtual ~TSurface() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual TCanvas& Canvas() = 0;
};

}  // namespace ohmora::display
