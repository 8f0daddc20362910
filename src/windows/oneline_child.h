#pragma once
// A oneline display in an MDI child window: the oneline form hosted in the platform's drawing
// widget, seen by the main window as a child window and by the window commands as a TSimWindow.
// The main oneline is never closed by the user: closing it only minimises it.

#include <QPointer>
#include <string>

#include "oneline/oneline_window.h"
#include "windows/mdi_child.h"

namespace ohmora::windows {

class TOnelineChild : public TMdiDrawingChild {
  Q_OBJECT

 public:
  // A new child in the workspace, its form installed and linked to the desktop's context; the
  // caller reads the display into Form() and shows SubWindow().
  TOnelineChild(TDesktop& desktop, oneline::TElementDialogs* dialogs);

  oneline::TOnelineForm& Form() { return *FormV; }
  // The name the window commands know it by.
  std::string Name;

  // --- TChildWindow ---
  void Refresh(bool mandatory) override;
  void CaseRestarted() override;
  void PaintGrey(bool grey) override;

  // --- engine::TSimWindow ---
  std::string Kind() const override { return "ONELINE"; }
  std::string Identifier() const override;
  void BringToFront() override;
  void ShowAgain(const engine::TWindowPlacement& placement) override;
  void Close() override;
  void MoveTo(Single xPercent, Single yPercent) override;
  void ResizeTo(Single widthPercent, Single heightPercent) override;
  bool SetAxisScale(engine::TAxis, Single, Single, int) override { return false; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  oneline::TOnelineForm* FormV = nullptr;
  QPointer<QObject> SubObject;
  TColor OwnColor = 0;
  bool Grey = false;
};

}  // namespace ohmora::windows
