#pragma once
// A drawing window in an MDI child of the main window's workspace, as the window commands see
// it. The widget lives in a QMdiSubWindow that deletes itself on close; the child goes with it.
// The state changes the commands make are wrapped in a TProgrammaticChange, so the widget does
// not report them as the user's (and a recording does not log them twice).

#include <QMdiSubWindow>
#include <QPointer>

#include "platform/drawing_widget.h"
#include "windows/desktop.h"

namespace ohmora::windows {

// Where a drawing window stands, as the window commands place it: its frame's position and size
// in percent of the room it stands in (the workspace, or the screen for a window of its own).
engine::TWindowPlacement PlacementOf(const display::TWindowHost& host);

class TMdiDrawingChild : public platform::TDrawingWidget, public TChildWindow {
 public:
  QMdiSubWindow* SubWindow() const { return Sub; }

  // --- TChildWindow ---
  QWidget* Widget() override { return this; }

  // --- engine::TSimWindow ---
  void Minimise() override;
  void Maximise() override;
  void Restore() override;
  engine::TWindowPlacement Placement() const override;

 protected:
  // Adds the new child's frame to the desktop's workspace, not yet shown.
  explicit TMdiDrawingChild(TDesktop& desktop);

  TDesktop& Desktop;
  QPointer<QMdiSubWindow> Sub;
};

}  // namespace ohmora::windows
