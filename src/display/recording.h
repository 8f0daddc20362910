#pragma once
// Headless stand-ins for the platform: a canvas that logs every call with its arguments and the
// pen, brush and font in force, and a window host with a settable screen, client size, cursor
// and clock. Window logic, geometry and mouse dispatch run on them without a display server.
//
// Text metrics are deterministic: a text is |font height| pixels high and every character is
// Round(0.6 x |font height|) pixels wide (at least 1), roughly the proportions of a monospaced
// face.

#include <optional>
#include <string>
#include <vector>

#include "display/canvas.h"
#include "display/window_host.h"

namespace ohmora::display {

enum class TCanvasOp {
  MoveTo,
  Line,
  Polyline,
  Rectangle,
  FillRect,
  Ellipse,
  Pie,
  Text,
  CopyImage,
  CopyRect,
  SetPen,
  SetBrush,
  SetFont,
  SetAlign,
  SetClip,  // the clip rectangle, or no arguments when the clip is lifted
};

struct TCanvasCall {
  TCanvasOp Op;
  std::vector<int> Args;  // coordinates as passed (rectangles normalised)
  std::string Text;       // the text of Text
  TPen Pen;               // the state in force when the call was made
  TBrush Brush;
  TFont Font;
  TTextAlign Align;
  std::optional<TRect> Clip;
  std::string ToString() const;
};

class TRecordingCanvas : public TCanvas {
 public:
  TSize MeasureText(const std::string& text) override;

  const std::vector<TCanvasCall>& Calls() const { return Log; }
  void Clear() { Log.clear(); }
  // Calls of one kind, in order.
  std::vector<TCanvasCall> Calls(TCanvasOp op) const;
  int Count(TCanvasOp op) const;
  // The drawing calls only (no state changes), one per line, for failure messages.
  std::string Dump() const;
  // Only drawing calls are kept when false (the default keeps state changes too).
  bool RecordState = true;

 protected:
  void StateChanged(TState what) override;
  void DoLine(TPoint from, TPoint to) override;
  void DoMoveTo(TPoint to) override;
  void DoPolyline(const std::vector<TPoint>& points) override;
  void DoRectangle(const TRect& r) override;
  void DoFillRect(const TRect& r) override;
  void DoEllipse(const TRect& r) override;
  void DoPie(const TRect& box, TPoint start, TPoint end) override;
  void DoText(TPoint at, const std::string& text) override;
  void DoCopyImage(TPoint at, TSurface& source) override;
  void DoCopyRect(TSurface& source, const TRect& r) override;

 private:
  void Record(TCanvasOp op, std::vector<int> args, std::string text = {});
  std::vector<TCanvasCall> Log;
};

class TRecordingSurface : public TSurface {
 public:
  TRecordingSurface(int width, int height) : W(width), H(height) {}
  int Width() const override { return W; }
  int Height() const override { return H; }
  TCanvas& Canvas() override { return CanvasV; }
  TRecordingCanvas& Recorder() { return CanvasV; }

 private:
  int W, H;
  TRecordingCanvas CanvasV;
};

// A frame without borders: the client area is the frame. Setting the frame size resizes the
// client at once and, once a window is attached, runs its resize handling as the platform would.
class TRecordingHost : public TWindowHost {
 public:
  TRecordingHost(int screenWidth = 1000, int screenHeight = 800)
      : ScreenW(screenWidth), ScreenH(screenHeight) {}

  // Resize events go to this window from now on.
  void Attach(TBWin* window) { Attached = window; }
  // A resize by the platform (the user dragging the frame): new size, then the window's resize.
  void ResizeClient(int width, int height);

  int ScreenWidth() const override { return ScreenW; }
  int ScreenHeight() const override { return ScreenH; }
  int Left() const override { return LeftV; }
  int Top() const override { return TopV; }
  int Width() const override { return WidthV; }
  int Height() const override { return HeightV; }
  void SetLeft(int px) override { LeftV = px; }
  void SetTop(int px) override { TopV = px; }
  void SetWidth(int px) override;
  void SetHeight(int px) override;
  int ClientWidth() const override { return WidthV; }
  int ClientHeight() const override { return HeightV; }
  TCanvas& WindowCanvas() override { return Screen; }
  std::unique_ptr<TSurface> CreateSurface(int width, int height) override;
  void Invalidate() override { ++Invalidations; }
  void CaptureMouse() override { Captured = true; }
  void ReleaseMouse() override { Captured = false; }
  TPoint CursorPos() const override { return Cursor; }
  Extended WallSeconds() const override { return Now; }
  void Beep() override { ++Beeps; }
  void CopyToClipboard(TSurface& image) override;
  void PrintWindow() override { ++Prints; }
  bool AskSaveFileName(const std::string& filter, const std::string& title,
                       std::string& fileName) override;
  bool SaveScreenBitmap(const std::string& fileName) override;
  bool InputQuery(const std::string& caption, const std::string& prompt,
                  std::string& value) override;

  int ScreenW, ScreenH;
  int LeftV = 0, TopV = 0, WidthV = 0, HeightV = 0;
  TRecordingCanvas Screen;  // what was drawn on the window
  TPoint Cursor;
  Extended Now = 0;
  bool Captured = false;
  int Invalidations = 0, Beeps = 0, Prints = 0;
  std::vector<TSize> ClipboardImages;
  // Save dialog: the answer (empty = cancel); the files "written" and the dialog's texts.
  std::string SaveAnswer;
  std::string LastFilter, LastTitle;
  std::vector<std::string> ScreenBitmaps;
  // Input box: the answer (cancel when AnswerInput is false) and what it was asked.
  bool AnswerInput = true;
  std::string InputAnswer;
  std::string LastCaption, LastPrompt, LastDefault;
  std::vector<TSize> SurfacesCreated;  // the size of every surface created, in order

 private:
  TBWin* Attached = nullptr;
};

}  // namespace ohmora::display
