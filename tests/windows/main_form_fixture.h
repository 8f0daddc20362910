#pragma once
// The desktop program's main window as the window tests drive it: a fresh main window per test,
// every message box and question caught instead of shown (the texts kept, the answer chosen by
// the test), dialogs a test does not answer cancelled, a fixed step paced by a clock that moves
// a second at every reading, and copies of the demo case in folders of the test's own.

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/qt_app.h"
#include "support/test_paths.h"
#include "windows/main_form.h"

namespace ohmora::windows::fixture {

namespace fs = std::filesystem;
using platform::test::ProcessEventsUntil;

inline const fs::path DemoFolder = ohmora::test::SourceDir() / "cases" / "demo";

// A folder of the test's own under the build tree, emptied.
inline fs::path FreshFolder(const std::string& name) {
  const fs::path folder = ohmora::test::BinaryDir() / "tests" / "main-form" / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// The demo case copied with the files chosen (by extension) beside it.
inline fs::path CopyDemo(const std::string& name, const std::vector<std::string>& extensions,
                         const std::string& script = {}) {
  const fs::path folder = FreshFolder(name);
  for (const std::string& ext : extensions)
    fs::copy_file(DemoFolder / ("DEMO" + ext), folder / ("DEMO" + ext));
  if (!script.empty()) std::ofstream(folder / "DEMO.scp") << script;
  return folder / "DEMO.omc";
}

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct TMainFormFixture : ::testing::Test {
  std::unique_ptr<TMainForm> Form;
  std::vector<std::string> Messages;
  std::vector<std::string> Questions;
  std::vector<std::string> Dialogs;  // the object names of the dialogs cancelled
  int Answer = QMessageBox::Yes;
  // The save dialog's stand-in: the file it suggested each time, and what it answers (the
  // suggestion itself unless SaveAnswer is set; "" is a cancel).
  std::vector<std::string> Suggested;
  std::optional<std::string> SaveAnswer;

  void SetUp() override {
    platform::test::App();
    Form = std::make_unique<TMainForm>();
    Form->Messages().Exec = [this](QMessageBox& box) {
      Messages.push_back(box.text().toStdString());
    };
    Form->Ask = [this](QMessageBox& box) {
      Questions.push_back(box.text().toStdString());
      return Answer;
    };
    // Dialogs a test does not answer itself are cancelled rather than left waiting.
    Form->AskDialog = [this](QDialog& d) {
      Dialogs.push_back(d.objectName().toStdString());
      return int(QDialog::Rejected);
    };
    Form->AskSaveFileName = [this](const QString&, const QString&, const QString& suggested) {
      Suggested.push_back(suggested.toStdString());
      return SaveAnswer ? *SaveAnswer : suggested.toStdString();
    };
    Form->SetFixedStep(10);
    // A fixed step is paced to the speed-up; every reading of this clock is a second on, so
    // each idle call finds its step due.
    Ctx().WallClock = [t = 0.0]() mutable { return t += 1; };
    Form->SetSeed(7);
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  }
  void TearDown() override { Form.reset(); }

  void Trigger(const std::string& action) {
    QAction* a = Form->Action(action);
    ASSERT_NE(a, nullptr) << action;
    ASSERT_TRUE(a->isEnabled()) << action << " is disabled";
    a->trigger();
  }
  engine::TSimContext& Ctx() { return Form->Context(); }
  // n firings of the idle handler, as the event loop gives them.
  void IdleSteps(int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(Form->IdleStep());
  }
};

}  // namespace ohmora::windows::fixture
