#pragma once
// A oneline display in an MDI child window: the oneline form hosted in the platform's drawing
// widget, seen by the main window as a child window and by the window commands as a TSimWindow.
//
// The widget lives in a QMdiSubWindow that deletes itself on close; the child goes with it. The
// main oneline is never closed by the user: closing it only minimises it.

#include <QMdiSubWindow>
#include <QPointer>
#include <string>

#include "oneline/oneline_window.h"
#include "platform/drawing_widget.h"
#include "windows/desktop.h"

namespace ohmora::windows {

// The window commands' moves, resizes and state changes are made inside a TProgrammaticChange,
// so the widget does not report them as the user's (and a recording does not log them twice).
class TOnelineChild : public platform::TDrawingWidget, public TChildWindow {
  Q_OBJECT

 public:
  // A new child in the workspace, its form installed and linked to the desktop's context; the
  // caller reads the display into Form() and shows SubWindow().
  TOnelineChild(TDesktop& desktop, oneline::TElementDialogs* dialogs);

  oneline::TOnelineForm& Form() { return *FormV; }
  QMdiSubWindow* SubWindow() const { return Sub; }
  // The name the window commands know it by.
  std::string Name;

  // --- TChildWindow ---
  QWidget* Widget() override { return this; }
  void Refresh(bool mandatory) override;
  void CaseRestarted() override;
  void PaintGrey(bool grey) override;

  // --- engine::TSimWindow ---
  std::string Kind() const override { return "ONELINE"; }
  std::string Identifier() const override;
  void BringToFront() override;
  void ShowAgain(const engine::TWindowPlacement& placement) override;
  void Close() override;
  void Minimise() override;
  void Maximise() override;
  void Restore() override;
  void MoveTo(Single xPercent, Single yPercent) override;
  void ResizeTo(Single widthPercent, Single heightPercent) override;
  bool SetAxisScale(engine::TAxis, Single, Single, int) override { return false; }
  engine::TWindowPlacement Placement() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TDesktop& Desktop;
  oneline::TOnelineForm* FormV = nullptr;
  QPointer<QMdiSubWindow> Sub;
  QPointer<QObject> SubObject;
  TColor OwnColor = 0;
  bool Grey = false;
};

}  // namespace ohmora::windows
