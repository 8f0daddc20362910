#pragma once
// The host interface: the only way the engine (the step, the script executor) reaches the
// program's windows. The desktop main window implements it over its child windows; the headless
// runner implements it by logging; tests record the calls. Message boxes do not go through here
// but through the context's message sink.
//
// Window placements are percentages of the main window's client area.

#include <string>

#include "util/types.h"

namespace ohmora::engine {

struct TSimContext;

struct TWindowPlacement {
  Single X = 0, Y = 0, Width = 0, Height = 0;  // percent of the main window's client area
};

// Which axis a scale command addresses.
enum class TAxis { X, Y };

// A drawing window of the main window, as the window commands see it.
class TSimWindow {
 public:
  virtual ~TSimWindow() = default;
  virtual std::string Kind() const = 0;        // "ACE", "ONELINE", ...
  virtual std::string Identifier() const = 0;  // as split back from the window's name
  virtual void BringToFront() = 0;
  // Shows a hidden window again (the area display) at the placement.
  virtual void ShowAgain(const TWindowPlacement& placement) = 0;
  virtual void Close() = 0;  // closes and releases the window; the pointer is dead afterwards
  virtual void Minimise() = 0;
  virtual void Maximise() = 0;
  virtual void Restore() = 0;
  virtual void MoveTo(Single xPercent, Single yPercent) = 0;
  virtual void ResizeTo(Single widthPercent, Single heightPercent) = 0;
  // Graph windows only (false otherwise): the axis range from low to high and, when divisions
  // is 0 or more, the number of divisions; for a scrolling time axis low is the visible span.
  virtual bool SetAxisScale(TAxis axis, Single low, Single high, int divisions) = 0;
  virtual TWindowPlacement Placement() const = 0;
};

// What opening a window by kind and identifier did.
enum class TOpenResult {
  Opened,        // a new window was created and shown
  Existing,      // a window of that kind and identifier existed: brought to front or shown again
  NotAvailable,  // this kind cannot be opened here (e.g. the area display without its data)
  Failed         // the identifier names nothing (area 0, a missing display file)
};

class TSimHost {
 public:
  virtual ~TSimHost() = default;

  // --- Simulation control (the main window's state and menus) ---
  // Redraws every open drawing window of the case that is not minimised, for the present time.
  // A mandatory refresh is counted as such by windows that distinguish it.
  virtual void UpdateDisplay(bool mandatory) = 0;
  // The refresh after an executed event that asks for one: as UpdateDisplay, with the animated
  // flows stepped once when they are on.
  virtual void RefreshAnimated() { UpdateDisplay(false); }
  // Pause and Continue as the menu commands do them; the host puts the context in the paused or
  // running state (PauseSimulation / ContinueSimulation) and updates its menus.
  virtual void Pause() = 0;
  virtual void Continue() = 0;
  // The menu commands' enabled states changed (see TSimState::PauseEnabled, ContinueEnabled).
  virtual void RunCommandsChanged() {}

  // --- Clock window ---
  virtual bool ClockShown() const { return false; }
  virtual void UpdateClock(Extended /*t*/, Extended /*start*/, Extended /*end*/,
                           bool /*showSeconds*/) {}

  // --- Blackout ---
  // Paints every open drawing window grey (red, green, blue 100), keeping its own colour to
  // restore; false restores the colours.
  virtual void PaintGrey(bool grey) = 0;

  // --- Display settings applied to every oneline window ---
  virtual void DisplayModeChanged(int /*displayMode*/) {}
  virtual void AnimatedFlowsChanged(int /*setting*/) {}
  virtual void PieChartStyleChanged(int /*style*/) {}
  // A graded session's fixed step set by a script event (0: paced by the wall clock). A host
  // that paces its own steps (the headless runner) keeps them.
  virtual void FixedStepChanged(Extended /*seconds*/) {}

  // --- Window commands of the script executor ---
  // The last child window whose name splits into this kind and, when the identifier is not
  // empty, this identifier (trimmed); nullptr when none.
  virtual TSimWindow* FindWindow(const std::string& kind, const std::string& identifier) = 0;
  // Opens a window of this kind for the identifier (an area number, "0", or for "ONELINE" a
  // display file name). The placement is used unless keepPlacement is set and is overwritten
  // with the window's actual placement.
  virtual TOpenResult OpenWindow(const std::string& kind, const std::string& identifier,
                                 TWindowPlacement& placement, bool keepPlacement) = 0;

  // --- Annotations ---
  // Shows an annotation window with the text at x, y percent in the given font size; returns a
  // handle (0 when it could not be shown). Closing an unknown or already closed handle does
  // nothing, so an annotation closed by the user does not trouble its end event.
  virtual int ShowAnnotation(const std::string& text, int fontSize, Single xPercent,
                             Single yPercent) = 0;
  virtual void CloseAnnotation(int handle) = 0;
};

// Window names: kind + "_" + identifier, the identifier trimmed of blanks and every character
// other than a letter or digit replaced by "_". Split back at the first "_": the kind before it,
// the identifier after it with every "_" replaced by ".".
std::string WindowName(const std::string& kind, const std::string& identifier);
void SplitWindowName(const std::string& name, std::string& kind, std::string& identifier);

}  // namespace ohmora::engine
