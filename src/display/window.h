#pragma once
// Drawing windows. TBWin is a child window that remembers its size and place as percentages of
// the screen, tells the main window about keys, moves, resizes and window commands, and offers
// the print, copy and save-bitmap hot keys. TNWin adds the world coordinate system, the object
// list, double-buffered painting and the mouse dispatch.
//
// World transform. The client area of W x H pixels loses MarginX character heights h on the left
// and half that on the right, MarginY heights at the bottom and half that at the top:
//   DrawWidth  = Round(W - 1.5 MarginX h),  OriginX = Round(MarginX h),
//   DrawHeight = Round(H - 1.5 MarginY h),  OriginY = Round(H - MarginY h).
// World (XMin, YMin) lies at pixel (OriginX, OriginY) and world Y grows upward:
//   sx = (X - XMin) / (XMax - XMin) DrawWidth + OriginX
//   sy = -(Y - YMin) / (YMax - YMin) DrawHeight + OriginY
// each clamped to +-30000 before rounding (ties to even), so far-off geometry can never overflow
// 16-bit device coordinates; a zero-width view maps everything to the origin column or row.
// XMax < XMin is allowed (the strip charts run time from right to left); the units per pixel are
// then negative.

#include <cstdint>
#include <memory>
#include <string>

#include "display/byte_stream.h"
#include "display/canvas.h"
#include "display/screen_object.h"
#include "display/window_host.h"
#include "util/types.h"

namespace ohmora::model {
class PowerSystem;
}

namespace ohmora::display {

class TLayeredRepaint;

// Placements of the recorder and the window dispatcher: pixels to unrounded percentages of the
// screen and back.
struct TPctPoint {
  Single X = 0, Y = 0;
};
TPctPoint PixelsToPct(const TWindowHost& host, int x, int y);
TPoint PctToPixels(const TWindowHost& host, Single xPct, Single yPct);

class TBWin {
 public:
  // Width and height become 50 % of the screen (applied); left and top 25 % (stored only).
  explicit TBWin(TWindowHost& host);
  virtual ~TBWin() = default;
  TBWin(const TBWin&) = delete;
  TBWin& operator=(const TBWin&) = delete;

  TWindowHost& Host() const { return *HostV; }

  // --- Placement ---
  void SetWidthPct(Single p);
  void SetHeightPct(Single p);
  void SetLeftPct(Single p);
  void SetTopPct(Single p);
  void SetPlacement(Single widthPct, Single heightPct, Single leftPct, Single topPct);
  int PctFromPixelsX(int px) const;
  int PctFromPixelsY(int py) const;

  // --- Virtual operations ---
  // Once per simulation step for the windows of the current case.
  virtual void UpdateDisplay(Single t);
  virtual void CopyToClipboard();

  // --- Events from the platform ---
  // The platform's paint of the whole client area.
  virtual void Paint(TCanvas& canvas);
  // The platform is about to show these parts of the window canvas (an expose): a window that
  // left parts of it out of date brings them up to date first.
  virtual void PrepareShown(const std::vector<TRect>& /*rects*/) {}
  // After the platform resized the frame (by the user or by a setter).
  virtual void HandleResize();
  // A user move of the frame has completed.
  virtual void HandleMoved();
  // A window-manager command (ScMove, ScSize, ScMinimize, ...).
  virtual void HandleSysCommand(int command);
  // A key press; key in the codes of window_host.h.
  virtual void HandleKey(int key, bool ctrl);
  // Mouse events in client pixels; a plain drawing window ignores them.
  virtual void MouseDown(TMouseButton /*button*/, TShiftState /*shift*/, int /*x*/, int /*y*/) {}
  virtual void MouseUp(TMouseButton /*button*/, TShiftState /*shift*/, int /*x*/, int /*y*/) {}
  virtual void MouseMove(TShiftState /*shift*/, int /*x*/, int /*y*/) {}
  virtual void DoubleClick(int /*x*/, int /*y*/) {}
  // The mouse wheel turned by delta eighths of a degree (120 a notch; dx sideways) over the pixel;
  // true when the window used it.
  virtual bool MouseWheel(int /*delta*/, int /*dx*/, TShiftState /*shift*/, int /*x*/, int /*y*/) {
    return false;
  }
  // The tooltip over the pixel: what lies there and its present values; empty for none.
  virtual std::string ToolTipAt(int /*x*/, int /*y*/) { return {}; }

  // Ctrl+D: asks for a file name, brings every display up to date and writes the screen.
  void SaveScreenBitmap();
  // The font every text of the window starts from: the window face at FontHeight.
  TFont WindowFont() const;

  Single WidthPct = 50, HeightPct = 50;
  Single TopPct = 25, LeftPct = 25;
  std::int16_t FontHeight = 13;  // pixels; the height of all text and of the margins
  bool FontBold = false;
  std::string FontFace = "Arial";
  TColor WindowColor = ColorBtnFace;           // the background; erasing draws in it
  const model::PowerSystem* System = nullptr;  // the case this window shows
  bool Moving = false, Sizing = false;
  std::int32_t AreaIndex = 0;
  std::string WindowKey;
  int Tag = 0;  // 1 while a move, resize or window command is being told
  TWindowListener* Listener = nullptr;

 protected:
  void Notify(TWindowMessage message, long first, long second, bool tagged);

 private:
  TWindowHost* HostV;
};

class TNWin : public TBWin {
 public:
  explicit TNWin(TWindowHost& host);
  // The buffer first, then the objects (unerased), then the window.
  ~TNWin() override;

  // --- World transform ---
  void RecalcTransform();
  int WorldToScreenX(Single x) const;
  int WorldToScreenY(Single y) const;
  Single ScreenToWorldX(int px) const;
  Single ScreenToWorldY(int py) const;
  Single UnitsPerPixelX() const;
  Single UnitsPerPixelY() const;
  Single SnapX(Single x) const;
  Single SnapY(Single y) const;
  void SetMarginX(Single m);
  void SetMarginY(Single m);
  void SetView(Single widthPct, Single heightPct, Single leftPct, Single topPct, Single marginX,
               Single marginY, Single xMin, Single xMax, Single yMin, Single yMax);

  // --- Drawing in world units ---
  void MoveToW(TCanvas& c, Single x, Single y) const;
  void LineToW(TCanvas& c, Single x, Single y) const;
  void LineW(TCanvas& c, Single x1, Single y1, Single x2, Single y2) const;
  void RectW(TCanvas& c, Single x1, Single y1, Single x2, Single y2) const;
  // Radius r in pixels around the world point.
  void CircleW(TCanvas& c, Single x, Single y, int r) const;
  void SetPen(TCanvas& c, int width, TColor color) const;
  void FilledRectW(TCanvas& c, Single x1, Single y1, Single x2, Single y2, int penWidth,
                   TColor penColor, TColor fillColor) const;
  // An arrow with its tip at (x, y). size > 0: (dx, dy) is the direction in world units and size
  // the length in pixels. size == 0: dx is a length in world units and dy an angle in radians;
  // the shaft is 2 dx long and centred on (x, y).
  void ArrowW(TCanvas& c, Single x, Single y, Single dx, Single dy, int size, bool drawShaft) const;
  // The pixels of the world box (any corner order), grown by margin pixels on every side.
  TRect ScreenRectW(Single x1, Single y1, Single x2, Single y2, int margin) const;
  // The pixels a stroke from (x1, y1) to (x2, y2) may cover with a pen reaching margin pixels
  // from its path: boxes of pieces of about 32 pixels along it, so that a long slanting stroke
  // does not claim the whole box it spans.
  void StrokeRectsW(Single x1, Single y1, Single x2, Single y2, int margin,
                    std::vector<TRect>& out) const;
  // Whether P lies within tol pixels of the segment (the pixel measured along x).
  bool PointNearSegment(Single x1, Single y1, Single x2, Single y2, Single px, Single py,
                        Single tol) const;
  // The canvas font, turned 90 degrees counter-clockwise.
  TFont RotatedFont(const TCanvas& c) const;

  // --- Objects ---
  // Appends an object the window is to own; returns it.
  template <class T>
  T& AddObject(std::unique_ptr<T> obj) {
    T& ref = *obj;
    Objects.Append(std::move(obj));
    return ref;
  }
  template <class T, class... Args>
  T& Add(Args&&... args) {
    return AddObject(std::make_unique<T>(std::forward<Args>(args)...));
  }
  // Erases the object on c when given, unlinks and frees it. An object not in the list is left
  // alone.
  void RemoveObject(TScreenObject* obj, TCanvas* c);
  // Frees every object without drawing; use this rather than Objects.Clear(), which would leave
  // Captured pointing at a freed object.
  void ClearObjects();
  virtual void RepaintRect(TCanvas& c, const TRect& r);
  virtual void DrawBackground(TCanvas& /*c*/) {}
  virtual void LinkAll();
  virtual void CheckHold();
  virtual void ResetView(Single /*t*/) {}
  virtual void ScrollView(Single dXMin, Single dXMax, Single dYMin, Single dYMax);

  // --- Display files ---
  // Reads every record (type code, then the record) to the end of the file, appending the
  // objects. A truncated record, an unknown type code or a count larger than the file can hold
  // stops the reading with TDisplayFileError; the objects read before it stay in the list.
  void LoadFromFile(const std::string& fileName, bool paintAfter);
  void LoadFromStream(TByteReader& in);
  // Constructs the object of a type code from the stream and appends it; false for a code it
  // does not know (nothing read). Subclasses add their codes and fall back to this one.
  virtual bool LoadObject(TByteReader& in, std::uint16_t code);
  // Writes the type code of the object's exact class and its record; for an unknown class it
  // beeps, writes nothing and returns false.
  virtual bool StoreObject(TByteWriter& out, TScreenObject& obj);
  // Every object of the list through StoreObject.
  void StoreAll(TByteWriter& out);

  // --- Painting ---
  void Paint(TCanvas& canvas) override;
  // Redraws everything into the buffer and copies it to the window.
  void RepaintAll();
  // With KeepFixedLayer: the frame of the layered repaint (layers.h), the same pixels as
  // RepaintAll for a fraction of the drawing; otherwise RepaintAll.
  void RepaintLayered();
  void PrepareShown(const std::vector<TRect>& rects) override;
  // The fixed layer is to be drawn again at the next layered repaint: an object moved or was
  // edited, or a display setting changed what objects draw.
  void FixedLayerChanged();
  // Whether the fixed drawing moves with the horizontal view. A strip chart scrolls its time
  // axis at every step while its fixed drawing (the value axis, the background) stays put: its
  // fixed layer then serves every step instead of being drawn anew.
  virtual bool FixedLayerFollowsXView() const { return true; }
  // The layered repaint of the window, once it has made a frame (null before).
  const TLayeredRepaint* LayeredRepaint() const { return Layers.get(); }
  void UpdateDisplay(Single t) override;
  void HandleResize() override;
  // The font after a resize from the percentages given (when ScaleFonts).
  void ScaleFontToWindow(Single oldHeightPct, Single oldWidthPct);
  void CopyToClipboard() override;
  // Every object's Draw, by layers when Layered.
  void DrawObjects(TCanvas& c);
  TCanvas& Canvas() { return Host().WindowCanvas(); }

  // --- Mouse ---
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void DoubleClick(int x, int y) override;
  void CaptureTo();  // the window takes the mouse (objects with CaptureMouse)
  void ReleaseCapture();
  // Whether an object at the pixel takes a press of the button itself (TScreenObject::TakesPress).
  bool PressTaken(TMouseButton button, int x, int y);

  int OriginX = 0, OriginY = 0;
  int DrawWidth = 0, DrawHeight = 0;
  bool DblClickEnabled = true;
  Single MarginX = 0, MarginY = 0;
  Single XMin = 0, XMax = 100, YMin = 0, YMax = 100;
  bool ScaleFonts = true;
  // What the scaling of the font starts from: the font as last given (ScaleFontToWindow) and
  // the window's percentages then; the font and the percentages the last scaling left.
  int FontBaseHeight = 0;
  Single FontBaseHeightPct = 0, FontBaseWidthPct = 0;
  int FontScaledHeight = 0;
  Single FontScaledHeightPct = 0, FontScaledWidthPct = 0;
  Single LastDownX = 0, LastDownY = 0;
  bool SnapToGrid = false;
  std::int16_t GridX = 100, GridY = 100;
  bool LeftDown = false, RightDown = false;
  Extended LeftDownTime = 0, RightDownTime = 0;
  Single HoldDelay = 0.75f;
  bool DeliverToAll = true;
  TScreenLList Objects;
  TScreenObject* Captured = nullptr;
  bool SkipNextDown = false;
  bool Layered = false;
  std::unique_ptr<TSurface> Buffer;
  // Whether RepaintLayered keeps the fixed drawing of the objects in a layer of its own.
  bool KeepFixedLayer = false;

  // Type codes of the display file.
  static constexpr std::uint16_t CodeBasicPoint = 10000;
  static constexpr std::uint16_t CodeLine = 10006;
  static constexpr std::uint16_t CodeDeluxeLine = 10007;
  static constexpr std::uint16_t CodeScreenObject = 10008;
  static constexpr std::uint16_t CodePokeObject = 10010;
  static constexpr std::uint16_t CodeTextObject = 10015;
  static constexpr std::uint16_t CodeAnalogObject = 10020;

 private:
  friend class TLayeredRepaint;
  std::unique_ptr<TLayeredRepaint> Layers;
  // Calls deliver on every object hit by the pixel (all of them, or the first without
  // DeliverToAll); returns the last one hit.
  template <class F>
  TScreenObject* DeliverToHit(int x, int y, F deliver);
  void PrepareCanvas(TCanvas& c) const;
  void HoldWanted();
};

// Frees an object that is not in a list, erasing it first unless it is being freed by one.
void DisposeObject(std::unique_ptr<TScreenObject> obj);

}  // namespace ohmora::display
