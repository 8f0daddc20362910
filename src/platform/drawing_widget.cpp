#include "platform/drawing_widget.h"

#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QRegularExpression>
#include <QScreen>
#include <QToolTip>
#include <QWheelEvent>

#include "platform/qt_services.h"
#include "util/clock.h"

namespace ohmora::platform {

using display::TMouseButton;
using display::TShiftState;

namespace {

TShiftState ShiftOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) {
  TShiftState s = 0;
  if (mods & Qt::ShiftModifier) s |= display::ssShift;
  if (mods & Qt::AltModifier) s |= display::ssAlt;
  if (mods & Qt::ControlModifier) s |= display::ssCtrl;
  if (buttons & Qt::LeftButton) s |= display::ssLeft;
  if (buttons & Qt::RightButton) s |= display::ssRight;
  if (buttons & Qt::MiddleButton) s |= display::ssMiddle;
  return s;
}

bool ButtonOf(Qt::MouseButton b, TMouseButton& out) {
  switch (b) {
    case Qt::LeftButton:
      out = TMouseButton::Left;
      return true;
    case Qt::RightButton:
      out = TMouseButton::Right;
      return true;
    case Qt::MiddleButton:
      out = TMouseButton::Middle;
      return true;
    default:
      return false;
  }
}

}  // namespace

TDrawingWidget::TDrawingWidget(QWidget* parent) : QWidget(parent), ScreenCanvas(&Screen) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  MoveQuiet.setSingleShot(true);
  ResizeQuiet.setSingleShot(true);
  MoveQuiet.setInterval(UserActionQuietMs);
  ResizeQuiet.setInterval(UserActionQuietMs);
  connect(&MoveQuiet, &QTimer::timeout, this, [this] { FinishUserMove(); });
  connect(&ResizeQuiet, &QTimer::timeout, this, [this] { FinishUserResize(); });
}

TDrawingWidget::~TDrawingWidget() {
  if (Watched && Watched != this) Watched->removeEventFilter(this);
  // The window's objects may still draw on the way out; the canvas outlives them.
  Win.reset();
  ScreenCanvas.End();
}

void TDrawingWidget::SetWindow(std::unique_ptr<display::TBWin> window) {
  Win = std::move(window);
  WatchFrame();
  EnsureScreen();
  if (Win) Win->HandleResize();
  Invalidate();
}

void TDrawingWidget::SetFrame(QWidget* frame) {
  FrameOverride = frame;
  WatchFrame();
}

QWidget* TDrawingWidget::Frame() const {
  if (FrameOverride) return FrameOverride;
  for (QWidget* w = const_cast<TDrawingWidget*>(this); w; w = w->parentWidget()) {
    if (qobject_cast<QMdiSubWindow*>(w)) return w;
    if (w->isWindow()) return w;
  }
  return const_cast<TDrawingWidget*>(this);
}

void TDrawingWidget::WatchFrame() {
  QWidget* f = Frame();
  if (f == Watched) return;
  if (Watched) Watched->removeEventFilter(this);
  f->installEventFilter(this);
  Watched = f;
}

bool TDrawingWidget::event(QEvent* e) {
  if (e->type() == QEvent::ParentChange) WatchFrame();
  if (e->type() == QEvent::ToolTip && Win) {
    auto* help = static_cast<QHelpEvent*>(e);
    const std::string text = Win->ToolTipAt(help->pos().x(), help->pos().y());
    if (text.empty()) {
      QToolTip::hideText();
      e->ignore();
    } else {
      QToolTip::showText(help->globalPos(), QString::fromStdString(text), this);
    }
    return true;
  }
  return QWidget::event(e);
}

const QImage& TDrawingWidget::ScreenImage() {
  EnsureScreen();
  if (Dirty && Win) {
    Win->Paint(ScreenCanvas);
    Dirty = false;
  }
  ScreenCanvas.End();
  return Screen;
}

void TDrawingWidget::EnsureScreen() {
  if (Screen.size() == size() && !Screen.isNull()) return;
  ScreenCanvas.End();
  Screen = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  Screen.fill(ToQColor(Win ? Win->WindowColor : display::ColorWhite));
  ScreenCanvas.SetTarget(&Screen);
  Dirty = true;
}

// ---------------------------------------------------------------------------------------------
// Placement

int TDrawingWidget::ScreenWidth() const {
  QWidget* f = Frame();
  if (auto* sub = qobject_cast<QMdiSubWindow*>(f); sub && sub->mdiArea())
    return sub->mdiArea()->viewport()->width();
  if (!f->isWindow() && f->parentWidget()) return f->parentWidget()->width();
  return f->screen() ? f->screen()->geometry().width() : 1;
}

int TDrawingWidget::ScreenHeight() const {
  QWidget* f = Frame();
  if (auto* sub = qobject_cast<QMdiSubWindow*>(f); sub && sub->mdiArea())
    return sub->mdiArea()->viewport()->height();
  if (!f->isWindow() && f->parentWidget()) return f->parentWidget()->height();
  return f->screen() ? f->screen()->geometry().height() : 1;
}

int TDrawingWidget::Left() const {
  return Frame()->pos().x();
}
int TDrawingWidget::Top() const {
  return Frame()->pos().y();
}
int TDrawingWidget::Width() const {
  return Frame()->frameGeometry().width();
}
int TDrawingWidget::Height() const {
  return Frame()->frameGeometry().height();
}

void TDrawingWidget::SetLeft(int px) {
  TProgrammaticChange own(*this);
  QWidget* f = Frame();
  RequestedPos = QPoint(px, f->pos().y());
  f->move(RequestedPos);
}

void TDrawingWidget::SetTop(int px) {
  TProgrammaticChange own(*this);
  QWidget* f = Frame();
  RequestedPos = QPoint(f->pos().x(), px);
  f->move(RequestedPos);
}

// The percentages are of the outer size; the frame's decorations (known once it is shown) are
// taken off to get the size Qt sets.
void TDrawingWidget::SetWidth(int px) {
  TProgrammaticChange own(*this);
  QWidget* f = Frame();
  const int decoration = f->frameGeometry().width() - f->width();
  RequestedSize = QSize(std::max(1, px - decoration), f->height());
  f->resize(RequestedSize);
}

void TDrawingWidget::SetHeight(int px) {
  TProgrammaticChange own(*this);
  QWidget* f = Frame();
  const int decoration = f->frameGeometry().height() - f->height();
  RequestedSize = QSize(f->width(), std::max(1, px - decoration));
  f->resize(RequestedSize);
}

bool TDrawingWidget::ByUser(QEvent* e, bool asRequested) const {
  if (Programmatic > 0 || asRequested) return false;
  if (QGuiApplication::mouseButtons() != Qt::NoButton) return true;
  return e->spontaneous() && !PlacementPending;
}

bool TDrawingWidget::eventFilter(QObject* watched, QEvent* e) {
  if (watched != Watched || !Win) return QWidget::eventFilter(watched, e);
  QWidget* f = Frame();
  const bool own = Programmatic > 0;
  switch (e->type()) {
    case QEvent::Show:
      PlacementPending = true;
      QTimer::singleShot(UserActionQuietMs, this, [this] { PlacementPending = false; });
      break;
    case QEvent::Move:
      if (ByUser(e, f->pos() == RequestedPos)) NoteUserMove();
      break;
    case QEvent::Resize:
      if (ByUser(e, f->size() == RequestedSize)) NoteUserResize();
      break;
    case QEvent::WindowStateChange:
      if (!own) {
        const auto old = static_cast<QWindowStateChangeEvent*>(e)->oldState();
        const auto now = f->windowState();
        if (now & Qt::WindowMinimized)
          Win->HandleSysCommand(display::ScMinimize);
        else if (now & Qt::WindowMaximized)
          Win->HandleSysCommand(display::ScMaximize);
        else if (old & (Qt::WindowMinimized | Qt::WindowMaximized))
          Win->HandleSysCommand(display::ScRestore);
      }
      break;
    case QEvent::Close:
      if (!own) Win->HandleSysCommand(display::ScClose);
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, e);
}

void TDrawingWidget::NoteUserMove() {
  UserMoving = true;
  MoveQuiet.start();
}

void TDrawingWidget::NoteUserResize() {
  UserResizing = true;
  ResizeQuiet.start();
}

void TDrawingWidget::FinishUserMove() {
  if (!UserMoving || !Win) return;
  UserMoving = false;
  RequestedPos = Frame()->pos();
  Win->HandleSysCommand(display::ScMove);
  Win->HandleMoved();
}

void TDrawingWidget::FinishUserResize() {
  if (!UserResizing || !Win) return;
  UserResizing = false;
  RequestedSize = Frame()->size();
  Win->HandleSysCommand(display::ScSize);
  Win->HandleResize();
}

// ---------------------------------------------------------------------------------------------
// Painting

display::TCanvas& TDrawingWidget::WindowCanvas() {
  EnsureScreen();
  update();
  return ScreenCanvas;
}

display::TCanvas& TDrawingWidget::WindowCanvasUnshown() {
  EnsureScreen();
  return ScreenCanvas;
}

void TDrawingWidget::ShowChanged(const std::vector<display::TRect>& rects) {
  if (rects.empty()) return;
  std::vector<QRect> qrects;
  qrects.reserve(rects.size());
  for (const display::TRect& r : rects)
    if (!r.IsEmpty()) qrects.emplace_back(r.Left, r.Top, r.Width(), r.Height());
  // Rectangles in bands (rows of equal height, sorted, not overlapping), as the layered repaint
  // gives them, make the region at once; anything else is joined one by one.
  bool banded = true;
  for (std::size_t i = 1; i < qrects.size() && banded; ++i) {
    const QRect &a = qrects[i - 1], &b = qrects[i];
    banded = a.top() == b.top() ? a.bottom() == b.bottom() && b.left() > a.right()
                                : b.top() > a.bottom();
  }
  QRegion region;
  if (banded) {
    region.setRects(qrects.data(), static_cast<int>(qrects.size()));
  } else {
    for (const QRect& r : qrects) region += r;
  }
  update(region);
}

std::vector<display::TRect> TDrawingWidget::VisibleRects() const {
  std::vector<display::TRect> out;
  for (const QRect& r : visibleRegion()) out.push_back({r.left(), r.top(), r.right() + 1, r.bottom() + 1});
  return out;
}

std::unique_ptr<display::TSurface> TDrawingWidget::CreateSurface(int w, int h) {
  return std::make_unique<TQtSurface>(w, h, Win ? Win->WindowColor : display::ColorWhite);
}

void TDrawingWidget::Invalidate() {
  Dirty = true;
  update();
}

void TDrawingWidget::paintEvent(QPaintEvent* e) {
  EnsureScreen();
  if (Win && !Dirty) {
    // Parts the window left out of date while they were hidden are drawn before they show.
    std::vector<display::TRect> shown;
    for (const QRect& r : e->region()) shown.push_back({r.left(), r.top(), r.right() + 1, r.bottom() + 1});
    Win->PrepareShown(shown);
  }
  const QImage& image = ScreenImage();
  QPainter p(this);
  // Only what the event asks for: a window that shows only what changed asks for little.
  for (const QRect& r : e->region()) p.drawImage(r.topLeft(), image, r);
}

void TDrawingWidget::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  EnsureScreen();
  if (Win) Win->HandleResize();
}

// ---------------------------------------------------------------------------------------------
// Mouse and keys

void TDrawingWidget::mousePressEvent(QMouseEvent* e) {
  TMouseButton b;
  if (!Win || !ButtonOf(e->button(), b)) return;
  const QPoint p = e->position().toPoint();
  Win->MouseDown(b, ShiftOf(e->modifiers(), e->buttons()), p.x(), p.y());
}

void TDrawingWidget::mouseReleaseEvent(QMouseEvent* e) {
  TMouseButton b;
  if (!Win || !ButtonOf(e->button(), b)) return;
  const QPoint p = e->position().toPoint();
  Win->MouseUp(b, ShiftOf(e->modifiers(), e->buttons()), p.x(), p.y());
  // A capture serves only while a button is held. An object that takes the mouse on a right
  // press (a bus value field) has no release of its own to give it back, and a grab left behind
  // would send every later click of the program to this widget.
  if (e->buttons() == Qt::NoButton) ReleaseMouse();
}

void TDrawingWidget::mouseMoveEvent(QMouseEvent* e) {
  if (!Win) return;
  const QPoint p = e->position().toPoint();
  Win->MouseMove(ShiftOf(e->modifiers(), e->buttons()), p.x(), p.y());
}

// Qt sends the double click in place of the second press. The window hears the double click and
// then that press marked double, which it skips; only the left button double-clicks.
void TDrawingWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  TMouseButton b;
  if (!Win || !ButtonOf(e->button(), b)) return;
  const QPoint p = e->position().toPoint();
  const TShiftState s = ShiftOf(e->modifiers(), e->buttons());
  if (b == TMouseButton::Left) {
    Win->DoubleClick(p.x(), p.y());
    Win->MouseDown(b, s | display::ssDouble, p.x(), p.y());
  } else {
    Win->MouseDown(b, s, p.x(), p.y());
  }
}

void TDrawingWidget::wheelEvent(QWheelEvent* e) {
  const QPoint p = e->position().toPoint();
  if (Win && Win->MouseWheel(e->angleDelta().y(), e->angleDelta().x(),
                             ShiftOf(e->modifiers(), e->buttons()), p.x(), p.y())) {
    e->accept();
    return;
  }
  QWidget::wheelEvent(e);
}

void TDrawingWidget::keyPressEvent(QKeyEvent* e) {
  const int code = KeyCodeOf(e->key(), e->modifiers());
  if (!Win || code == 0) {
    QWidget::keyPressEvent(e);
    return;
  }
  Win->HandleKey(code, (e->modifiers() & Qt::ControlModifier) != 0);
}

void TDrawingWidget::CaptureMouse() {
  if (isVisible()) grabMouse();
}

void TDrawingWidget::ReleaseMouse() {
  if (QWidget::mouseGrabber() == this) releaseMouse();
}

display::TPoint TDrawingWidget::CursorPos() const {
  const QPoint p = mapFromGlobal(QCursor::pos());
  return {p.x(), p.y()};
}

Extended TDrawingWidget::WallSeconds() const {
  return util::WallSeconds();
}

// ---------------------------------------------------------------------------------------------
// Services

void TDrawingWidget::Beep() {
  QApplication::beep();
}

void TDrawingWidget::CopyToClipboard(display::TSurface& image) {
  if (auto* qs = dynamic_cast<TQtSurface*>(&image)) CopyImageToClipboard(qs->Image());
}

void TDrawingWidget::PrintWindow() {
  PrintImage(ScreenImage(), this, WriteCheck);
}

bool TDrawingWidget::AskSaveFileName(const std::string& filter, const std::string& title,
                                     std::string& fileName) {
  QFileDialog dialog(this, QString::fromStdString(title));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  if (const std::string folder = SaveFolder ? SaveFolder() : std::string(); !folder.empty())
    dialog.setDirectory(QString::fromStdString(folder));
  QString qtFilter = QtFileFilter(filter);
  // A screen bitmap may also be saved as PNG, the format most programs here open.
  if (qtFilter.contains("*.bmp")) qtFilter += ";;PNG Images (*.png)";
  dialog.setNameFilters(qtFilter.split(";;"));
  // The chosen filter's first extension is added to a name typed without one.
  auto suffixOf = [](const QString& f) {
    const qsizetype dot = f.indexOf("*.");
    if (dot < 0) return QString();
    const QString rest = f.mid(dot + 2);
    const qsizetype end = rest.indexOf(QRegularExpression("[ );]"));
    return end < 0 ? rest : rest.left(end);
  };
  dialog.setDefaultSuffix(suffixOf(qtFilter));
  connect(&dialog, &QFileDialog::filterSelected, &dialog,
          [&dialog, suffixOf](const QString& f) { dialog.setDefaultSuffix(suffixOf(f)); });
  // A file that may not be written is refused before anyone is asked to replace it.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  const QString chosen = dialog.selectedFiles().first();
  if (WriteCheck && !WriteCheck(chosen.toStdString())) return false;
  if (QFileInfo::exists(chosen) &&
      QMessageBox::question(
          this, dialog.windowTitle(), QFileInfo(chosen).fileName() + " exists. Replace it?",
          QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return false;
  fileName = chosen.toStdString();
  return true;
}

bool TDrawingWidget::SaveScreenBitmap(const std::string& fileName) {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  const QImage image = GrabScreen(this);
  const bool png = QString::fromStdString(fileName).endsWith(".png", Qt::CaseInsensitive);
  const bool ok =
      !image.isNull() && (png ? SaveImagePng(image, fileName) : SaveImageBmp(image, fileName));
  QGuiApplication::restoreOverrideCursor();
  if (!ok)
    QMessageBox::warning(this, "Error",
                         image.isNull()
                             ? QString("The screen could not be captured.")
                             : "Cannot write the bitmap file " + QString::fromStdString(fileName));
  return ok;
}

bool TDrawingWidget::InputQuery(const std::string& caption, const std::string& prompt,
                                std::string& value) {
  bool ok = false;
  const QString text =
      QInputDialog::getText(this, QString::fromStdString(caption), QString::fromStdString(prompt),
                            QLineEdit::Normal, ToQString(value), &ok);
  if (!ok) return false;
  value = text.toStdString();
  return true;
}

}  // namespace ohmora::platform
