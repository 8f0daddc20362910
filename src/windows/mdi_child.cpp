#include "windows/mdi_child.h"

#include <QMdiArea>

#include "display/window.h"

namespace ohmora::windows {

TMdiDrawingChild::TMdiDrawingChild(TDesktop& desktop) : Desktop(desktop) {
  Sub = new QMdiSubWindow;
  Sub->setAttribute(Qt::WA_DeleteOnClose);
  Sub->setWidget(this);
  desktop.Workspace().addSubWindow(Sub);
}

void TMdiDrawingChild::Minimise() {
  if (!Sub) return;
  TProgrammaticChange own(*this);
  Sub->showMinimized();
}

void TMdiDrawingChild::Maximise() {
  if (!Sub) return;
  TProgrammaticChange own(*this);
  Sub->showMaximized();
}

void TMdiDrawingChild::Restore() {
  if (!Sub) return;
  TProgrammaticChange own(*this);
  Sub->showNormal();
}

engine::TWindowPlacement PlacementOf(const display::TWindowHost& h) {
  const display::TPctPoint at = display::PixelsToPct(h, h.Left(), h.Top());
  const display::TPctPoint size = display::PixelsToPct(h, h.Width(), h.Height());
  return {at.X, at.Y, size.X, size.Y};
}

engine::TWindowPlacement TMdiDrawingChild::Placement() const {
  return PlacementOf(*this);
}

}  // namespace ohmora::windows
