#pragma once
// One QApplication for the whole test program, on the off-screen platform unless the
// environment asks for another. It is made on first use and freed by a test environment after
// the last test, before the program's static objects go away.

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace ohmora::platform::test {

QApplication& App();

// Runs the event loop until the condition holds or the limit passes; the result of the
// condition. The limit only bounds a wait for queued events and timers, it measures nothing.
inline bool ProcessEventsUntil(const std::function<bool()>& done, int limitMs = 3000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

}  // namespace ohmora::platform::test
