#pragma once
// The clock window: a small stay-on-top window in the bottom-right corner of the screen showing
// the start time of the run, the present simulated time and the end time.
//
// The main window opens it with OpenClock when the case asks for it, keeps the pointer (the form
// deletes itself when closed, so hold it in a QPointer) and forwards the engine's UpdateClock to
// Update. It is not one of the named child windows: scripts do not address it.

#include <QPoint>
#include <string>
#include <vector>

#include "display/window.h"
#include "platform/drawing_widget.h"
#include "util/types.h"
#include "windows/desktop.h"
#include "windows/form_window.h"

namespace ohmora::windows {

// The drawing window of the clock.
class TClockWin : public display::TNWin {
 public:
  explicit TClockWin(display::TWindowHost& host);

  // Stores the three times and repaints.
  void SetClockTimes(Single currentTime, Single startTime, Single endTime);
  void DrawBackground(display::TCanvas& c) override;
  // The three lines as drawn, and a fourth, the speed-up achieved of the one asked for, while
  // the machine cannot keep up with it.
  std::vector<std::string> Lines() const;
  // The client size the window asks for with its font: 21 x the font size in points wide,
  // 3.5 blank heights high (1.2 more for the speed-up line).
  display::TSize PreferredClientSize(display::TCanvas& c, int dotsPerInch) const;

  Single CurrentTime = 0, StartTime = 0, EndTime = 10;
  bool ShowSeconds = false;
  // The simulation is paused: the present time's line says so, in red.
  bool Paused = false;
  // Set while the simulation falls behind its speed-up: what it achieves, and what was asked.
  bool Behind = false;
  Single AchievedSpeedup = 0, AskedSpeedup = 0;
};

// The clock's form: caption "Clock", no buttons in its title bar, stays on top.
class TClock : public platform::TDrawingWidget, public TFormWindow {
  Q_OBJECT

 public:
  TClock(TDesktop& desktop, TColor color);

  TClockWin& Clock() { return *ClockWin; }
  // The engine's clock update: the seconds are shown below a speed-up of 10. Whether the
  // simulation is paused comes from the context.
  void Update(Extended t, Extended start, Extended end, bool showSeconds);
  // Sizes the window to its text and puts it in the bottom-right corner of the screen.
  void PlaceBottomRight();
  // Sizes the window to its text (three lines, or four while the speed-up falls behind) with
  // its bottom-right corner at the point, in screen pixels.
  void PlaceWithBottomRightAt(QPoint corner);

  // --- TChildWindow ---
  QWidget* Widget() override { return this; }
  // From the context: the present time, the case's start and end time and its speed-up.
  void Refresh(bool mandatory) override;
  void PaintGrey(bool grey) override;

 private:
  TClockWin* ClockWin;
  TColor OwnColor;
};

// Creates the clock for the open case in the given colour (the main window's), updated to the
// present time, sized, placed bottom right and shown.
TClock* OpenClock(TDesktop& desktop, TColor color = display::ColorWhite);

}  // namespace ohmora::windows
