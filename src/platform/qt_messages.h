#pragma once
// Message boxes and the message log of the desktop program: modal boxes with an OK button, kept
// above the stay-on-top windows; log lines kept in memory (no window shows them) and, when a
// stream is given, written to it as well.

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>

#include "util/messages.h"

namespace ohmora::platform {

// The program's name, the caption of its own messages and questions. Not set as Qt's
// application display name: the window system's plugin would append that to every window's
// caption ("Clock — Ohmora"), and each window's caption is its own.
inline constexpr const char* ProgramName = "Ohmora";

class TQtMessageSink : public TMessageSink {
 public:
  explicit TQtMessageSink(QWidget* parent = nullptr, std::FILE* logCopy = nullptr)
      : Parent(parent), LogCopy(logCopy) {}

  void ShowBox(const std::string& text, const std::string& caption) override;
  // No icon; the caption is the program's name.
  void ShowInfo(const std::string& text) override;
  void LogLine(const std::string& text) override;
  void Beep() override;

  // The newest lines of the log, oldest first; at most MaxLogLines are kept.
  const std::deque<std::string>& LogLines() const { return Lines; }
  static constexpr std::size_t MaxLogLines = 10000;

  // Runs a prepared box and waits for it; tests replace it to look at the box instead.
  std::function<void(QMessageBox&)> Exec = [](QMessageBox& box) { box.exec(); };

 private:
  void Show(const std::string& text, const QString& caption, QMessageBox::Icon icon);
  QPointer<QWidget> Parent;
  std::FILE* LogCopy;
  std::deque<std::string> Lines;
};

}  // namespace ohmora::platform
