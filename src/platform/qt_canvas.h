#pragma once
// The canvas of the displays drawn with QPainter on a QImage, and the off-screen surface built
// on it.
//
// Shapes are drawn without antialiasing: the displays erase an object by drawing it again in the
// background colour, which only removes every pixel when the second drawing covers exactly the
// pixels of the first. Text keeps antialiasing; it is drawn over its own filled box whenever the
// brush is solid, so an erase removes it whole.
//
// Solid lines, the bulk of every display, are written straight into the image: a Bresenham walk
// along the major axis laying a run of `width` pixels across it, with a width x width square at
// every vertex to close joins and ends. Qt's own stroker costs about ten times as much per pixel
// for the same lines. Dashed pens and everything else go through QPainter.
//
// Rectangles, ellipses and pie sectors of a solid (or invisible) pen and brush, drawn without
// antialiasing, are stamped: QPainter draws the shape once per size, pen width and sector into
// a scratch image, the rows of pen and brush pixels it laid are kept, and every later shape of
// that kind is written straight into the image from those rows in the present colours. The
// raster engine lays a shape at whole-pixel coordinates the same wherever it lies, so a stamp
// leaves the very pixels QPainter would, at a fraction of the cost of its stroker (the oneline
// draws thousands of flow dots, pie charts and switch boxes at every step).
//
// A text drawn again and again on its filled box (a label, a value that did not change) is kept
// as the picture of that box and copied: the box is opaque, and glyphs drawn at whole-pixel
// positions look the same wherever they lie. A text whose glyphs reach beyond its box is always
// drawn in place, since what lies under that overhang shows through.
//
// Fonts: the classic face names map to their metric-compatible free faces (Times New Roman to
// Liberation Serif, Courier New to Liberation Mono, Arial and System to Liberation Sans), so
// texts keep the widths the displays were laid out with. A positive height is the cell height
// (ascent + descent) and is turned into the em size that gives it; a negative height is the em
// size itself.

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStaticText>
#include <QString>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>

#include "display/canvas.h"

namespace ohmora::platform {

using display::TCanvas;
using display::TSize;
using display::TSurface;

// "Arial" -> "Liberation Sans" and so on; other names pass through.
QString MappedFace(const std::string& face);
// Text from the display files and the model: UTF-8 when it is valid UTF-8, else Latin-1 (the
// older files).
QString ToQString(const std::string& text);
QColor ToQColor(TColor c);
TColor FromQColor(const QColor& c);

class TQtCanvas : public TCanvas {
 public:
  // Draws on the image, which must outlive the canvas.
  explicit TQtCanvas(QImage* target);
  ~TQtCanvas() override;
  TQtCanvas(const TQtCanvas&) = delete;
  TQtCanvas& operator=(const TQtCanvas&) = delete;

  TSize MeasureText(const std::string& text) override;
  // Finishes the painting so that the image can be read or shown; the next drawing call starts
  // a new one.
  void End();
  // Draws on another image from now on (after a resize).
  void SetTarget(QImage* target);
  QImage* Target() const { return TargetV; }
  // Antialiased shapes (off by default, see above).
  void SetAntialiasing(bool on);
  // The em size in pixels that the font's height asks for.
  int PixelSizeOf(const display::TFont& font);
  QFont QtFont(const display::TFont& font);

 protected:
  void StateChanged(TState what) override;
  void DoLine(display::TPoint from, display::TPoint to) override;
  void DoPolyline(const std::vector<display::TPoint>& points) override;
  void DoRectangle(const display::TRect& r) override;
  void DoFillRect(const display::TRect& r) override;
  void DoEllipse(const display::TRect& r) override;
  void DoPie(const display::TRect& box, display::TPoint start, display::TPoint end) override;
  void DoText(display::TPoint at, const std::string& text) override;
  void DoCopyImage(display::TPoint at, TSurface& source) override;
  void DoCopyRect(TSurface& source, const display::TRect& r) override;
  void DoCopyRects(TSurface& source, const std::vector<display::TRect>& rects) override;

 private:
  QPainter& Painter();
  void ApplyPen();
  void ApplyBrush();
  // The font of the state as a QFont with its metrics, rebuilt only when face, height or weight
  // changed (not for a colour).
  const QFontMetrics& Metrics();
  bool PenVisible() const { return Pen().Style != display::TPenStyle::Clear; }
  // Em size per pixel of cell height, by face (measured once per face).
  double EmPerCell(const QString& face);
  // The direct path: solid pen, no antialiasing, a 32-bit image being painted.
  bool Direct();
  void DirectSegment(display::TPoint a, display::TPoint b, std::uint32_t pixel, int width);
  void DirectSquare(display::TPoint centre, std::uint32_t pixel, int width);
  std::uint32_t PenPixel() const;
  // The clip as the direct path uses it (within the image), and on the painter.
  void ApplyClip();

  // Stamped shapes (see above).
  enum class TShape : std::uint8_t { Rectangle, Ellipse, Pie };
  struct TStampKey {
    TShape Shape;
    bool Pen, Brush;
    int PenWidth, W, H;
    int X3, Y3, X4, Y4;  // a sector's two radius points, from the box's top-left
    friend bool operator==(const TStampKey&, const TStampKey&) = default;
  };
  struct TStampKeyHash {
    std::size_t operator()(const TStampKey& k) const;
  };
  // A run of pixels of the pen or of the brush, from the stamp's top-left.
  struct TStampSpan {
    int Y, X0, X1;
    bool Pen;
  };
  struct TStamp {
    int Margin = 0;  // the stamp's top-left lies this far above and left of the box
    std::vector<TStampSpan> Spans;
  };
  // Draws the shape from its stamp; false when the shape cannot be stamped (the caller paints).
  bool Stamp(TShape shape, const display::TRect& box, display::TPoint start, display::TPoint end);
  const TStamp& StampOf(const TStampKey& key);
  static constexpr std::size_t MaxStamps = 8192;
  static constexpr int MaxStampSize = 512;
  std::unordered_map<TStampKey, TStamp, TStampKeyHash> Stamps;
  // Width and laid-out glyphs of a text in the present font. Labels are the same at every
  // repaint, so each is shaped once instead of twice per frame; the cache of a font is emptied
  // when it grows past MaxCachedTexts (value fields keep producing new numbers).
  struct TTextEntry {
    int Width = 0;
    QStaticText Static;
    // The text drawn on its filled box, once it has been drawn twice in the same colours
    // (value fields draw a new number at nearly every step: those never get one).
    int Draws = 0;
    TColor SpriteInk = 0, SpriteBack = 0;
    bool Overflows = false;  // glyphs reach beyond the box: always drawn in place
    QImage Sprite;
  };
  TTextEntry& TextEntry(const std::string& text);
  // The text's box from its sprite (made when due); false when it is to be drawn in place.
  bool TextFromSprite(TTextEntry& entry, int left, int top, int height, int ascent);
  static constexpr std::size_t MaxCachedTexts = 4096;

  QImage* TargetV;
  QPainter PainterV;
  bool PenDirty = true, BrushDirty = true, FontDirty = true, PainterFontStale = true;
  bool Antialias = false;
  QFont FontV;
  std::optional<QFontMetrics> MetricsV;
  std::tuple<std::string, int, bool> FontKey;
  std::map<QString, double> EmPerCellV;
  std::map<std::tuple<std::string, int, bool>, std::unordered_map<std::string, TTextEntry>> Texts;
  std::unordered_map<std::string, TTextEntry>* FontTexts = nullptr;
  // The image's pixels while the painter is active (the raster engine writes the same memory).
  uchar* Bits = nullptr;
  qsizetype Stride = 0;
  int ImageW = 0, ImageH = 0;
  // The pixels the direct path may write: Left/Top inclusive, Right/Bottom exclusive.
  int ClipL = 0, ClipT = 0, ClipR = 0, ClipB = 0;
};

// An off-screen image of the client area with its canvas.
class TQtSurface : public TSurface {
 public:
  TQtSurface(int width, int height, TColor fill = display::ColorWhite);
  int Width() const override { return ImageV.width(); }
  int Height() const override { return ImageV.height(); }
  TCanvas& Canvas() override { return CanvasV; }
  TQtCanvas& QtCanvas() { return CanvasV; }
  // The image with every drawing so far in it.
  const QImage& Image();
  // Writes the image as PNG or as a Windows BMP; false when the file cannot be written.
  bool SavePng(const std::string& fileName);
  bool SaveBmp(const std::string& fileName);

 private:
  QImage ImageV;
  TQtCanvas CanvasV;
};

// Writes an image as a Windows BMP (24 bits per pixel) or PNG; false on failure.
bool SaveImageBmp(const QImage& image, const std::string& fileName);
bool SaveImagePng(const QImage& image, const std::string& fileName);
// The image as the bytes of a PNG file; empty when it cannot be encoded.
std::string EncodePng(const QImage& image);

}  // namespace ohmora::platform
