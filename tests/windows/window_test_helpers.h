#pragma once
// Helpers of the window tests: a demo case on the stand-in main window, clicks on menu bar
// items, and answering a modal dialog the way a user would once it has come up.

#include <QApplication>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "fake_desktop.h"
#include "platform/qt_app.h"
#include "support/test_paths.h"

namespace ohmora::windows::test {

inline std::string DemoCase() {
  return (ohmora::test::SourceDir() / "cases" / "demo" / "DEMO.omc").string();
}

// The stand-in main window, shown, with the demo case open.
inline std::unique_ptr<TFakeDesktop> DemoDesktop() {
  platform::test::App();
  auto d = std::make_unique<TFakeDesktop>();
  d->show();
  d->OpenCase(DemoCase());
  return d;
}

// Clicks a menu bar item as the user does.
inline void ClickMenuItem(QMenuBar& bar, QAction& item) {
  const QRect r = bar.actionGeometry(&item);
  QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, r.center());
}

// Once a modal dialog of class D is up, hands it to `answer` (which accepts or rejects it).
// Returns a flag that tells afterwards whether the dialog came up at all.
template <class D>
std::shared_ptr<bool> WhenModal(std::function<void(D&)> answer) {
  auto seen = std::make_shared<bool>(false);
  // Owned by the application, so that a dialog that never comes up leaves nothing behind.
  auto* poll = new QTimer(QApplication::instance());
  poll->setInterval(10);
  auto tries = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, seen, tries, answer] {
    auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
    if (!d && ++*tries < 500) return;
    poll->stop();
    poll->deleteLater();
    if (!d) return;
    *seen = true;
    answer(*d);
  });
  poll->start();
  return seen;
}

}  // namespace ohmora::windows::test
