// File > Import Case... driven as a user does: the path typed into each file dialog and Enter
// pressed; the new case and its oneline are written beside it and handed to the opener.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "fake_desktop.h"
#include "platform/qt_app.h"
#include "support/test_paths.h"
#include "import/case_builder.h"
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

// When the import's options dialog shows, lets `choose` set its fields through the widgets,
// then presses OK (or Cancel when `cancel`).
void AnswerOptionsDialog(std::function<void(QDialog&)> choose, bool* seen, bool cancel = false) {
  QTimer::singleShot(50, [=] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || dialog->windowTitle() != ImportOptionsCaption) {
      AnswerOptionsDialog(choose, seen, cancel);
      return;
    }
    *seen = true;
    if (choose) choose(*dialog);
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QTest::mouseClick(
        buttons->button(cancel ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok),
        Qt::LeftButton);
  });
}

// Picks a combo box's entry by its data with the keyboard, as a user steps through a list.
void Choose(QDialog& dialog, const char* field, const QVariant& data) {
  auto* combo = dialog.findChild<QComboBox*>(field);
  ASSERT_NE(combo, nullptr) << field;
  combo->setFocus();
  QTest::keyClick(combo, Qt::Key_Home);
  for (int k = 0; k < combo->count() && combo->currentData() != data; ++k)
    QTest::keyClick(combo, Qt::Key_Down);
  ASSERT_EQ(combo->currentData(), data) << field;
}

void Toggle(QDialog& dialog, const char* field) {
  auto* box = dialog.findChild<QCheckBox*>(field);
  ASSERT_NE(box, nullptr) << field;
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
}

// A temporary folder of the test's own.
struct TTemp : ohmora::test::TTempFolder {
  TTemp() : TTempFolder("import-dialog") {}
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
  bool askedOptions = false;
  AnswerFileDialog(ImportSourceCaption, QString::fromStdString(source.string()), &askedSource);
  AnswerOptionsDialog(nullptr, &askedOptions);
  AnswerFileDialog(ImportTargetCaption, QString::fromStdString(target.string()), &askedTarget);
  std::string opened;
  const std::string written = ImportCaseDialog(desktop, [&](const std::string& path) {
    opened = path;
    desktop.OpenCase(path);
  });
  EXPECT_TRUE(askedSource);
  EXPECT_TRUE(askedOptions);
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
  bool a = false, b = false, c = false;
  AnswerFileDialog(ImportSourceCaption, QString::fromStdString(source.string()), &a);
  AnswerOptionsDialog(nullptr, &c);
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

// The options dialog offers what the command line does; each choice reaches the case written.
TEST(ImportCaseDialog, TheOptionsDialogsChoicesAreTheCommandLines) {
  OHMORA_REQUIRE_SHARED();
  TTemp temp;
  const fs::path source = temp.Path / "case30.m";
  fs::copy_file(ohmora::test::SharedDir() / "cases" / "matpower" / "case30.m", source);
  const fs::path profile = temp.Path / "day.csv";
  std::ofstream(profile) << "hour,multiplier\n0,0.6\n8,0.9\n12,1.0\n18,1.1\n";
  struct TCase {
    const char* What;
    std::function<void(QDialog&)> Choose;
    std::vector<std::string> Written, Not;  // in the case text, and not
    bool Oneline;
  };
  const std::vector<TCase> cases = {
      {"the defaults",
       nullptr,
       {"AREACONTROLSTATUS = 3 2", "\nCHANGES\n", "SYSFREQMODEL = 1", "spring and fall weekday"},
       {},
       true},
      {"one area, no load curve, constant frequency, no Mvar limits, no oneline",
       [](QDialog& d) {
         Choose(d, ImportAreasField, static_cast<int>(import::TAreaGrouping::One));
         Choose(d, ImportProfileField, QString("flat"));
         Choose(d, ImportFrequencyField, 0);
         Toggle(d, ImportVarLimitsField);
         Toggle(d, ImportOnelineField);
       },
       {"SYSFREQMODEL = 0", " 9999 -9999 ", "Mvar limits are widened"},
       {"\nCHANGES\n", "AREACONTROLSTATUS = 2", "MAINONELINE"},
       false},
      {"a CSV profile typed in",
       [&](QDialog& d) {
         Choose(d, ImportProfileField, QString("file"));
         auto* file = d.findChild<QLineEdit*>(ImportProfileFileField);
         QTest::keyClicks(file, QString::fromStdString(profile.string()));
         EXPECT_FALSE(d.findChild<QSpinBox*>(ImportDayField)->isEnabled());  // not a table
       },
       {"the load curve of day.csv"},
       {},
       true},
  };
  platform::test::App();
  int serial = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // A new name each time: the save dialog would ask before writing over the last one.
    const fs::path target = temp.Path / ("thirty" + std::to_string(++serial) + ".omc");
    test::TFakeDesktop desktop;
    bool a = false, b = false, o = false;
    AnswerFileDialog(ImportSourceCaption, QString::fromStdString(source.string()), &a);
    AnswerOptionsDialog(c.Choose, &o);
    AnswerFileDialog(ImportTargetCaption, QString::fromStdString(target.string()), &b);
    ASSERT_EQ(ImportCaseDialog(desktop, nullptr), target.string());
    std::ifstream in(target);
    std::stringstream text;
    text << in.rdbuf();
    for (const std::string& w : c.Written)
      EXPECT_NE(text.str().find(w), std::string::npos) << w;
    for (const std::string& w : c.Not) EXPECT_EQ(text.str().find(w), std::string::npos) << w;
    EXPECT_EQ(fs::exists(fs::path(target).replace_extension(".omd")), c.Oneline);
  }
}

TEST(ImportCaseDialog, AProfileThatDoesNotReadIsReportedAndNothingIsWritten) {
  OHMORA_REQUIRE_SHARED();
  TTemp temp;
  const fs::path source = temp.Path / "case9.m";
  fs::copy_file(ohmora::test::SharedDir() / "cases" / "matpower" / "case9.m", source);
  const fs::path profile = temp.Path / "bad.csv";
  std::ofstream(profile) << "0,1\n30,1.2\n";
  platform::test::App();
  test::TFakeDesktop desktop;
  bool a = false, o = false;
  AnswerFileDialog(ImportSourceCaption, QString::fromStdString(source.string()), &a);
  AnswerOptionsDialog(
      [&](QDialog& d) {
        Choose(d, ImportProfileField, QString("file"));
        QTest::keyClicks(d.findChild<QLineEdit*>(ImportProfileFileField),
                         QString::fromStdString(profile.string()));
      },
      &o);
  EXPECT_EQ(ImportCaseDialog(desktop, nullptr), "");
  ASSERT_FALSE(desktop.Sink.Boxes.empty());
  const std::string& said = desktop.Sink.Boxes.back().Text;
  EXPECT_NE(said.find("bad.csv"), std::string::npos) << said;
  EXPECT_NE(said.find("line 2"), std::string::npos) << said;
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(temp.Path)) ++files;
  EXPECT_EQ(files, 2);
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
