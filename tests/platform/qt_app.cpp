/*
 * Holds the shared QApplication in a googletest global environment, which App() reaches through a
 * pointer set during static initialisation.
 */
#include "qt_app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace ohmora::platform::test {

namespace {

// QApplication keeps references to these, so they must outlive it.
int Argc = 1;
char Name[] = "platform_tests";
char* Argv[] = {Name, nullptr};

class TQtEnvironment : public ::testing::Environment {
 public:
  QApplication& Get() {
    if (!Application) {
      // Qt reads this while the application is being built.
      if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
      Application = std::make_unique<QApplication>(Argc, Argv);
    }
    return *Application;
  }
  void TearDown() override { Application.reset(); }

 private:
  std::unique_ptr<QApplication> Application;
};

TQtEnvironment* const Environment =
    static_cast<TQtEnvironment*>(::testing::AddGlobalTestEnvironment(new TQtEnvironment));

}  // namespace

QApplication& App() {
  return Environment->Get();
}

}  // namespace ohmora::platform::test
