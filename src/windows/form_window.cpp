#include "windows/form_window.h"

#include <QMdiArea>
#include <QScreen>
#include <cmath>

namespace ohmora::windows {

QRect TFormWindow::Reference() const {
  QWidget* ws = Desktop.Workspace().viewport();
  if (!ws || ws->width() <= 0 || ws->height() <= 0) ws = &Desktop.MainWidget();
  return QRect(ws->mapToGlobal(QPoint(0, 0)), ws->size());
}

void TFormWindow::BringToFront() {
  QWidget* w = Form();
  if (w->isMinimized()) w->showNormal();
  w->show();
  w->raise();
  w->activateWindow();
}

void TFormWindow::ShowAgain(const engine::TWindowPlacement& placement) {
  Place(placement);
  BringToFront();
}

void TFormWindow::Close() {
  Form()->close();
}
void TFormWindow::Minimise() {
  Form()->showMinimized();
}
void TFormWindow::Maximise() {
  Form()->showMaximized();
}
void TFormWindow::Restore() {
  Form()->showNormal();
}

void TFormWindow::MoveTo(Single xPercent, Single yPercent) {
  const QRect r = Reference();
  Form()->move(r.left() + static_cast<int>(std::lround(xPercent / 100.0 * r.width())),
               r.top() + static_cast<int>(std::lround(yPercent / 100.0 * r.height())));
}

void TFormWindow::ResizeTo(Single widthPercent, Single heightPercent) {
  const QRect r = Reference();
  const int w = static_cast<int>(std::lround(widthPercent / 100.0 * r.width()));
  const int h = static_cast<int>(std::lround(heightPercent / 100.0 * r.height()));
  Form()->resize(w > 0 ? w : Form()->width(), h > 0 ? h : Form()->height());
}

void TFormWindow::Place(const engine::TWindowPlacement& p) {
  if (p.Width > 0 || p.Height > 0) ResizeTo(p.Width, p.Height);
  MoveTo(p.X, p.Y);
}

void TFormWindow::ShowPlaced(engine::TWindowPlacement& placement, bool keepPlacement) {
  Form()->show();
  if (keepPlacement)
    CentreOnScreen();
  else
    Place(placement);
  placement = Placement();
}

engine::TWindowPlacement TFormWindow::Placement() const {
  const QRect r = Reference();
  const QRect f = Form()->frameGeometry();
  auto pct = [](int v, int of) { return of > 0 ? static_cast<Single>(100.0 * v / of) : Single(0); };
  return {pct(f.left() - r.left(), r.width()), pct(f.top() - r.top(), r.height()),
          pct(Form()->width(), r.width()), pct(Form()->height(), r.height())};
}

void TFormWindow::CentreOnScreen() {
  QWidget* w = Form();
  QScreen* s = Desktop.MainWidget().screen();
  if (!s) return;
  const QRect a = s->availableGeometry();
  const QSize size = w->frameGeometry().size();
  w->move(a.left() + (a.width() - size.width()) / 2, a.top() + (a.height() - size.height()) / 2);
}

}  // namespace ohmora::windows
