#pragma once
// What a drawing window needs from the platform that shows it, and what it tells the main
// window. The Qt widget of the platform layer implements TWindowHost; TRecordingHost
// (recording.h) implements it headless for tests. The main window implements TWindowListener.

#include <memory>
#include <string>
#include <vector>

#include "display/canvas.h"
#include "util/types.h"

namespace ohmora::display {

class TBWin;

enum class TMouseButton { Left, Right, Middle };

// Keys and buttons held during a mouse or key event (bit flags).
using TShiftState = unsigned;
constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32,
                      ssDouble = 64;

// Window-manager commands as their numbers travel to the main window and into scripts.
constexpr int ScSize = 0xF000;
constexpr int ScMove = 0xF010;
constexpr int ScMinimize = 0xF020;
constexpr int ScMaximize = 0xF030;
constexpr int ScClose = 0xF060;
constexpr int ScRestore = 0xF120;

// Key codes in which key presses reach the main window: letters and digits are their upper-case
// character codes; the others as listed.
namespace keys {
constexpr int Back = 0x08, Tab = 0x09, Return = 0x0D, Shift = 0x10, Control = 0x11, Menu = 0x12,
              Pause = 0x13, Escape = 0x1B, Space = 0x20, Prior = 0x21, Next = 0x22, End = 0x23,
              Home = 0x24, Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28, Insert = 0x2D,
              Delete = 0x2E, F1 = 0x70, Add = 0x6B, Subtract = 0x6D;
}

class TWindowHost {
 public:
  virtual ~TWindowHost() = default;

  // The area against which placements are percentages: the screen for a top-level window, the
  // frame's workspace for a child window.
  virtual int ScreenWidth() const = 0;
  virtual int ScreenHeight() const = 0;

  // The frame: position and outer size in pixels. Setting them moves or resizes the frame; the
  // platform then reports the resize to the window as it would for any other resize.
  virtual int Left() const = 0;
  virtual int Top() const = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual void SetLeft(int px) = 0;
  virtual void SetTop(int px) = 0;
  virtual void SetWidth(int px) = 0;
  virtual void SetHeight(int px) = 0;

  // The drawing area inside the frame.
  virtual int ClientWidth() const = 0;
  virtual int ClientHeight() const = 0;
  // The canvas whose drawing shows in the window. Drawing on it may happen at any time (an
  // object erasing itself during a drag); the platform shows the result.
  virtual TCanvas& WindowCanvas() = 0;
  // The same canvas for a window that tells which parts of it it changed: drawing on it shows
  // nothing until ShowChanged names the rectangles (client pixels) that changed. A host that
  // cannot show parts gives the plain window canvas, whose drawing all shows.
  virtual TCanvas& WindowCanvasUnshown() { return WindowCanvas(); }
  virtual void ShowChanged(const std::vector<TRect>& /*rects*/) {}
  // The parts of the client area that can be seen (not under another window of the program);
  // the whole client area when the host cannot tell.
  virtual std::vector<TRect> VisibleRects() const { return {{0, 0, ClientWidth(), ClientHeight()}}; }
  // A new off-screen image of that size.
  virtual std::unique_ptr<TSurface> CreateSurface(int width, int height) = 0;
  // The whole client area is to be painted again through the window's Paint.
  virtual void Invalidate() = 0;

  // Mouse capture: every mouse event goes to this window until released.
  virtual void CaptureMouse() = 0;
  virtual void ReleaseMouse() = 0;
  // The mouse cursor's position relative to the client area.
  virtual TPoint CursorPos() const = 0;
  // Seconds on a clock that only ever moves forward; only differences are used.
  virtual Extended WallSeconds() const = 0;

  virtual void Beep() = 0;
  // Puts the image on the clipboard as a bitmap.
  virtual void CopyToClipboard(TSurface& image) = 0;
  // Prints the window's image on a printer the user picks.
  virtual void PrintWindow() = 0;
  // A save-file dialog; false when the user cancels. The filter is "Description |*.ext".
  virtual bool AskSaveFileName(const std::string& filter, const std::string& title,
                               std::string& fileName) = 0;
  // Shows the hourglass, copies the whole screen into a bitmap and writes it to the file as a
  // Windows BMP (as PNG when the name ends in ".png"); false (after telling the user) when that
  // failed.
  virtual bool SaveScreenBitmap(const std::string& fileName) = 0;
  // A modal one-line input box; false when the user cancels (value then unchanged).
  virtual bool InputQuery(const std::string& caption, const std::string& prompt,
                          std::string& value) = 0;
};

// Notifications a window sends its main window, by the numbers the script recorder knows them.
enum class TWindowMessage : int {
  NotifyKey = 1124,         // key code, 1 when Ctrl is held else 0
  NotifyRefreshAll = 1125,  // before a screen capture: bring every display up to date; 0, 0
  NotifySysCommand = 1127,  // window-manager command code, the sender's tag (1)
  NotifyMoved = 1128,       // new left, new top
  NotifyResized = 1129,     // new width, new height
};

class TWindowListener {
 public:
  virtual ~TWindowListener() = default;
  // Sent synchronously. For the last three the sender's Tag is 1 while the call runs, so a main
  // window that looks for "the child whose tag is 1" finds it as well as through `sender`.
  virtual void WindowMessage(TBWin& sender, TWindowMessage message, long first, long second) = 0;
  // A mouse button went down (held = true) or all went up in `sender`. Holds repeat only while
  // someone calls the window's CheckHold; a display that refreshes every simulation step does so
  // itself, and a main window that is paused may drive it from a timer between these two calls.
  virtual void HoldTicksWanted(TBWin& /*sender*/, bool /*held*/) {}
};

}  // namespace ohmora::display
