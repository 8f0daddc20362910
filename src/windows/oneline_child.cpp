#include "windows/oneline_child.h"

#include <QCloseEvent>
#include <QEvent>
#include <QMdiArea>

#include "display/window.h"
#include "engine/host.h"

namespace ohmora::windows {

TOnelineChild::TOnelineChild(TDesktop& desktop, oneline::TElementDialogs* dialogs)
    : TMdiDrawingChild(desktop) {
  SubObject = Sub.data();
  FormV = &Install<oneline::TOnelineForm>(&desktop.Context());
  FormV->Dialogs = dialogs;
  FormV->Listener = &desktop.WindowListener();
  // Installed after the widget's own filter, so it sees a close first and can turn the main
  // oneline's close into a minimise before the widget reports a close.
  Sub->installEventFilter(this);
}

bool TOnelineChild::eventFilter(QObject* watched, QEvent* e) {
  // Compared as a plain object: the filter also sees the events of the subwindow's destruction,
  // when it is no longer a QMdiSubWindow.
  if (watched == static_cast<QObject*>(SubObject.data()) && e->type() == QEvent::Close && FormV &&
      !FormV->CloseFrees()) {
    e->ignore();
    Sub->showMinimized();
    return true;
  }
  return TDrawingWidget::eventFilter(watched, e);
}

void TOnelineChild::Refresh(bool) {
  if (!Sub || Sub->isMinimized()) return;
  FormV->UpdateDisplay(static_cast<Single>(Desktop.Context().State.Time));
}

void TOnelineChild::CaseRestarted() {
  // The symbols point into the case that was just freed: the display is read and linked again,
  // in place of what it held (read on top, every symbol would stand twice and take every press
  // twice).
  const std::string path = FormV->DisplayPath;
  FormV->ClearObjects();
  FormV->ReadDisplay(path);
  if (Grey) FormV->WindowColor = display::RGBColor(100, 100, 100);
  FormV->RepaintStill();
}

void TOnelineChild::PaintGrey(bool grey) {
  if (grey == Grey) return;
  if (grey) OwnColor = FormV->WindowColor;
  Grey = grey;
  FormV->WindowColor = grey ? display::RGBColor(100, 100, 100) : OwnColor;
  FormV->RepaintStill();
  repaint();
}

std::string TOnelineChild::Identifier() const {
  std::string kind, id;
  engine::SplitWindowName(Name, kind, id);
  return id;
}

void TOnelineChild::BringToFront() {
  if (!Sub) return;
  TProgrammaticChange own(*this);
  if (Sub->isMinimized()) Sub->showNormal();
  Desktop.Workspace().setActiveSubWindow(Sub);
  Sub->raise();
}

void TOnelineChild::ShowAgain(const engine::TWindowPlacement& p) {
  if (!Sub) return;
  TProgrammaticChange own(*this);
  Sub->show();
  FormV->SetPlacement(p.Width, p.Height, p.X, p.Y);
  BringToFront();
}

void TOnelineChild::Close() {
  if (!Sub) return;
  if (!FormV->CloseFrees()) {
    Minimise();
    return;
  }
  TProgrammaticChange own(*this);
  Sub->close();  // deletes the subwindow, and this widget with it, once control returns
}

void TOnelineChild::MoveTo(Single x, Single y) {
  TProgrammaticChange own(*this);
  FormV->SetLeftPct(x);
  FormV->SetTopPct(y);
}

void TOnelineChild::ResizeTo(Single w, Single h) {
  TProgrammaticChange own(*this);
  FormV->SetWidthPct(w);
  FormV->SetHeightPct(h);
}

}  // namespace ohmora::windows
