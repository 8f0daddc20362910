#pragma once
// The window commands of scripts (bring to front, move, resize, minimise, ...) on a form of the
// desktop program that floats above the main window: the clock, the list windows, the area
// information dialog. Placements are percentages of the main window's workspace, as for every
// other child window, measured from the workspace's top-left corner on the screen.

#include <QPointer>
#include <QWidget>
#include <string>

#include "windows/desktop.h"

namespace ohmora::windows {

class TFormWindow : public TChildWindow {
 public:
  TFormWindow(TDesktop& desktop, std::string kind, std::string identifier)
      : Desktop(desktop), KindV(std::move(kind)), IdentifierV(std::move(identifier)) {}

  std::string Kind() const override { return KindV; }
  std::string Identifier() const override { return IdentifierV; }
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

  // Moves and sizes the form by the placement; a zero width or height keeps that extent.
  void Place(const engine::TWindowPlacement& placement);
  // Places the form in the middle of the screen the main window is on.
  void CentreOnScreen();
  // Shows a form just opened by a window command: centred when the command keeps its own
  // placement, else where the command says; the placement becomes where the form is.
  void ShowPlaced(engine::TWindowPlacement& placement, bool keepPlacement);

 protected:
  TDesktop& Desktop;

 private:
  // The workspace's rectangle in screen coordinates (the whole main window before it has one).
  QRect Reference() const;
  QWidget* Form() const { return const_cast<TFormWindow*>(this)->Widget(); }

  std::string KindV, IdentifierV;
};

}  // namespace ohmora::windows
