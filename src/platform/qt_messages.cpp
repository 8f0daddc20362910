#include "platform/qt_messages.h"

#include <QApplication>

#include "platform/qt_canvas.h"

namespace ohmora::platform {

void TQtMessageSink::Show(const std::string& text, const QString& caption, QMessageBox::Icon icon) {
  QMessageBox box(icon, caption, ToQString(text), QMessageBox::Ok, Parent);
  box.setWindowModality(Qt::ApplicationModal);
  // Above the stay-on-top windows (the clock), which would otherwise hide a modal box.
  box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
  Exec(box);
}

void TQtMessageSink::ShowBox(const std::string& text, const std::string& caption) {
  Show(text, ToQString(caption), QMessageBox::NoIcon);
}

void TQtMessageSink::ShowInfo(const std::string& text) {
  Show(text, ProgramName, QMessageBox::NoIcon);
}

void TQtMessageSink::LogLine(const std::string& text) {
  Lines.push_back(text);
  if (Lines.size() > MaxLogLines) Lines.pop_front();
  if (LogCopy) {
    std::fputs(text.c_str(), LogCopy);
    std::fputc('\n', LogCopy);
  }
}

void TQtMessageSink::Beep() {
  QApplication::beep();
}

}  // namespace ohmora::platform
