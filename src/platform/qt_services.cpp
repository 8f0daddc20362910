#include "platform/qt_services.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QStringList>
#include <QWidget>

#include "display/window_host.h"

namespace ohmora::platform {

void CopyImageToClipboard(const QImage& image) {
  if (QClipboard* c = QGuiApplication::clipboard()) c->setImage(image);
}

bool RenderImageToPrinter(QPrinter& printer, const QImage& image) {
  if (image.isNull()) return false;
  QPainter p;
  if (!p.begin(&printer)) return false;
  const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
  const QSizeF size = QSizeF(image.size()).scaled(page.size(), Qt::KeepAspectRatio);
  p.drawImage(QRectF(QPointF(0, 0), size), image);
  return p.end();
}

bool PrintImage(const QImage& image, QWidget* parent, const TWriteCheck& check) {
  QPrinter printer(QPrinter::HighResolution);
  if (image.width() > image.height()) printer.setPageOrientation(QPageLayout::Landscape);
  QPrintDialog dialog(&printer, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  const std::string file = printer.outputFileName().toStdString();
  if (!file.empty() && check && !check(file)) return false;
  return RenderImageToPrinter(printer, image);
}

QImage GrabScreen(QWidget* on) {
  QScreen* screen = on ? on->screen() : QGuiApplication::primaryScreen();
  if (!screen) return {};
  return screen->grabWindow(0).toImage();
}

int KeyCodeOf(int qtKey, Qt::KeyboardModifiers modifiers) {
  namespace k = display::keys;
  if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
    return (modifiers & Qt::KeypadModifier) && qtKey <= Qt::Key_9 ? 0x60 + (qtKey - Qt::Key_0)
                                                                  : qtKey;
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return k::F1 + (qtKey - Qt::Key_F1);
  const bool keypad = (modifiers & Qt::KeypadModifier) != 0;
  switch (qtKey) {
    case Qt::Key_Backspace:
      return k::Back;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return k::Tab;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return k::Return;
    case Qt::Key_Shift:
      return k::Shift;
    case Qt::Key_Control:
      return k::Control;
    case Qt::Key_Alt:
      return k::Menu;
    case Qt::Key_Pause:
      return k::Pause;
    case Qt::Key_Escape:
      return k::Escape;
    case Qt::Key_Space:
      return k::Space;
    case Qt::Key_PageUp:
      return k::Prior;
    case Qt::Key_PageDown:
      return k::Next;
    case Qt::Key_End:
      return k::End;
    case Qt::Key_Home:
      return k::Home;
    case Qt::Key_Left:
      return k::Left;
    case Qt::Key_Up:
      return k::Up;
    case Qt::Key_Right:
      return k::Right;
    case Qt::Key_Down:
      return k::Down;
    case Qt::Key_Insert:
      return k::Insert;
    case Qt::Key_Delete:
      return k::Delete;
    case Qt::Key_Plus:
      return keypad ? k::Add : 0xBB;
    case Qt::Key_Equal:
      return 0xBB;
    case Qt::Key_Minus:
      return keypad ? k::Subtract : 0xBD;
    case Qt::Key_Asterisk:
      return keypad ? 0x6A : 0;
    case Qt::Key_Slash:
      return keypad ? 0x6F : 0xBF;
    case Qt::Key_Period:
      return keypad ? 0x6E : 0xBE;
    case Qt::Key_Comma:
      return 0xBC;
    case Qt::Key_Semicolon:
      return 0xBA;
    default:
      return 0;
  }
}

QString QtFileFilter(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split('|');
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1].trimmed();
    patterns.replace(';', ' ');
    out << parts[i].trimmed() + " (" + patterns + ")";
  }
  return out.join(";;");
}

}  // namespace ohmora::platform
