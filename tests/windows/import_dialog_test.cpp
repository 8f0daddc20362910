// File > Import Case... driven as a user does: the path typed into each file dialog and Enter
// pressed; the new case and its oneline are written beside it and handed to the opener.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "fake_desktop.h"
#include "platform/qt_app.h"
#include "support/test_paths.h"
#include "windows/import_dialog.h"

// graphviz's allocations of its set-up (the oneline's layout) are left alone by the leak
// checker's suppressions, declared once for this test program in main_form_test.cpp.

namespace ohmora::windows {
namespace {

namespace fs = std::filesystem;

// When the next modal file dialog with this caption shows, types the answer into its file name
// field and presses Enter (or Escape for an empty answer).
void AnswerFileDialog(const QString& caption, const QString& answer, bool* seen) {
  QTimer::singleShot(50, [=] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || dialog->windowTitle() != caption) {
      AnswerFileDialog(caption, answer, seen);  // not up yet
      return;
    }
    *seen = true;
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (answer.isEmpty() || !name) {
      QTest::keyClick(dialog, Qt::Key_Escape);
      return;
    }
    // Typed text would open the name completer, which takes the Enter key for itself.
    name->setText(answer);
    QTest::keyClick(name, Qt::Key_Return);
  });
}

struct TTemp {
  TTemp() {
    Path = fs::temp_directory_path() / ("ohmora-import-dialog-" + std::to_string(::getpid()));
    fs::create_directories(Path);
  }
  ~TTemp() {
    std::error_code ec;
    fs::remove_all(Path, ec);
  }
  fs::path Path;
};

TEST(ImportCaseDialog, ImportsTheChosenFileWritesTheCaseAndItsOnelineAndOpensIt) {
  OHMORA_REQUIRE_SHARED();
  TTemp temp;
  const fs::path source = temp.Path / "case9.m";
  fs::copy_file(ohmora::test::SharedDir() / "cases" / "matpower" / "case9.m", source);
  const fs::path target = temp.Path / "nine.omc";

  platform::test::App();
  test::TFakeDesktop desktop;
  bool askedSource = false, askedTarget = false;
  AnswerFileDialog(ImportSourceCaption, QString::fromStdString(source.string()), &askedSource);
  AnswerFileDialog(ImportTargetCaption, QString::fromStdString(target.string()), &askedTarget);
  std::string opened;
  const std::string written = ImportCaseDialog(desktop, [&](const std::string& path) {
    opened = path;
    desktop.OpenCase(path);
  });
  EXPECT_TRUE(askedSource);
  EXPECT_TRUE(askedTarget);
  EXPECT_EQ(written, target.string());
  EXPECT_EQ(opened, target.string());
  EXPECT_TRUE(fs::exists(target));
  EXPECT_TRUE(fs::exists(fs::path(target).replace_extension(".omd")));
  ASSERT_NE(desktop.Context().System, nullptr);
  EXPECT_EQ(desktop.Context().System->BusCount(), 9);
  ASSERT_FALSE(desktop.Sink.Boxes.empty());
  EXPECT_NE(desktop.Sink.Boxes.back().Text.find("nine.omc was written"), std::string::npos);
  EXPECT_EQ(desktop.ModalDepth, 0);
  // Nothing but the case, its oneline and the source is left in the folder.
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(temp.Path)) ++files;
  EXPECT_EQ(files, 3);
}

TEST(ImportCaseDialog, ARefusedSourceIsReportedWithItsLineAndNothingIsWritten) {
  TTemp temp;
  const fs::path source = temp.Path / "broken.m";
  std::ofstream(source) << "function mpc = broken\nmpc.baseMVA = 100;\n"
                           "mpc.bus = [\n 1 3 0 0 0 0 1 1 0 345 1 1.1 0.9;\n"
                           " 2 1 90 30 0 0 1 1 0 345 1\n];\n"
                           "mpc.gen = [1 0 0 300 -300 1 100 1 250 10];\n"
                           "mpc.branch = [1 2 0 0.1 0 250 250 250 0 0 1 -360 360];\n";
  const fs::path target = temp.Path / "broken.omc";
  platform::test::App();
  test::TFakeDesktop desktop;
  bool a = false, b = false;
  AnswerFileDialog(ImportSourceCaption, QString::fromStdString(source.string()), &a);
  AnswerFileDialog(ImportTargetCaption, QString::fromStdString(target.string()), &b);
  bool opened = false;
  EXPECT_EQ(ImportCaseDialog(desktop, [&](const std::string&) { opened = true; }), "");
  EXPECT_FALSE(opened);
  ASSERT_FALSE(desktop.Sink.Boxes.empty());
  const std::string& text = desktop.Sink.Boxes.back().Text;
  EXPECT_NE(text.find("too few columns"), std::string::npos) << text;
  EXPECT_NE(text.find("line 5"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(fs::path(target).replace_extension(".omd")));
}

TEST(ImportCaseDialog, CancellingTheSourceDialogDoesNothing) {
  platform::test::App();
  test::TFakeDesktop desktop;
  bool asked = false;
  AnswerFileDialog(ImportSourceCaption, "", &asked);
  bool opened = false;
  EXPECT_EQ(ImportCaseDialog(desktop, [&](const std::string&) { opened = true; }), "");
  EXPECT_TRUE(asked);
  EXPECT_FALSE(opened);
  EXPECT_TRUE(desktop.Sink.Boxes.empty());
}

}  // namespace
}  // namespace ohmora::windows
