// The real spin edit: the value kept in its range and shown blank-padded, the characters it
// takes, the arrows and the keys, driven through the widget.

#include "windows/real_spin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt_app.h"

namespace ohmora::windows {
namespace {

struct RealSpinTest : ::testing::Test {
  std::unique_ptr<QWidget> Form;
  TRealSpinEdit* Spin = nullptr;
  QLineEdit* Other = nullptr;  // somewhere for the focus to go
  int Beeps = 0;

  void SetUp() override {
    platform::test::App();
    Form = std::make_unique<QWidget>();
    Spin = new TRealSpinEdit(Form.get());
    Other = new QLineEdit(Form.get());
    Other->move(0, 40);
    Spin->Beep = [this] { ++Beeps; };
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  }
  // The speed-up field of the options dialog.
  void SpeedupField() {
    Spin->Decimals = 0;
    Spin->Increment = 1;
    Spin->MinValue = 0;
    Spin->MaxValue = 3600;
  }
  std::string Text() const { return Spin->Text().toStdString(); }
  void TypeAndLeave(const std::string& text) {
    Spin->setFocus();
    Spin->selectAll();
    QTest::keyClick(Spin, Qt::Key_Delete);
    QTest::keyClicks(Spin, QString::fromStdString(text));
    Other->setFocus();
    QApplication::processEvents();
  }
};

TEST_F(RealSpinTest, StartsAtZero) {
  EXPECT_EQ(Text(), "0");
  EXPECT_EQ(Spin->Digits, 7);
  EXPECT_EQ(Spin->Decimals, 0);
  EXPECT_EQ(Spin->Increment, 1.0F);
  EXPECT_TRUE(Spin->EditorEnabled);
}

// Writing Value: limited, then formatted to the width and decimals.
TEST_F(RealSpinTest, WrittenValues) {
  struct TCase {
    Single Min, Max;
    int Decimals;
    Single Written;
    const char* Shown;
  };
  const std::vector<TCase> cases = {
      {0, 3600, 0, 60, "     60"},
      {0, 3600, 0, 5000, "   3600"},
      {0, 3600, 0, -3, "      0"},
      {0, 0, 2, -7.25F, "  -7.25"},          // equal bounds: no limit at all
      {0, 0, 0, 123456789.0F, "123456792"},  // wider than Digits: not cut (a 4-byte real)
      {1, 10, 1, 2.5F, "    2.5"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Shown);
    Spin->MinValue = c.Min;
    Spin->MaxValue = c.Max;
    Spin->Decimals = static_cast<std::int16_t>(c.Decimals);
    Spin->SetValue(c.Written);
    EXPECT_EQ(Text(), c.Shown);
  }
}

// Reading Value: the text as a number, MinValue when it is not one.
TEST_F(RealSpinTest, ReadValues) {
  Spin->MinValue = 5;
  Spin->MaxValue = 50;
  struct TCase {
    const char* Text;
    Single Value;
  };
  const std::vector<TCase> cases = {
      {"   12", 12}, {"12.5", 12.5F}, {"-3", -3}, {"+4", 4},    {"1e2", 100},
      {"", 5},       {"12 ", 5},      {"abc", 5}, {"1.2.3", 5}, {".", 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    Spin->SetText(c.Text);
    EXPECT_EQ(Spin->Value(), c.Value);
  }
}

// Leaving the field rewrites the text only when the typed value lies outside the range.
TEST_F(RealSpinTest, LeavingTheField) {
  SpeedupField();
  struct TCase {
    const char* Typed;
    const char* After;
  };
  const std::vector<TCase> cases = {
      {"12.5", "12.5"}, {"4000", "   3600"}, {"-5", "      0"}, {"", ""}, {"7-", "7-"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    TypeAndLeave(c.Typed);
    EXPECT_EQ(Text(), c.After);
  }
}

TEST_F(RealSpinTest, ArrowKeysAndButtonsStep) {
  SpeedupField();
  Spin->SetText("");
  Spin->setFocus();
  QTest::keyClick(Spin, Qt::Key_Up);
  EXPECT_EQ(Text(), "      1") << "an empty text reads as MinValue";
  QTest::keyClick(Spin, Qt::Key_Up);
  QTest::keyClick(Spin, Qt::Key_Down);
  QTest::keyClick(Spin, Qt::Key_Down);
  QTest::keyClick(Spin, Qt::Key_Down);
  EXPECT_EQ(Text(), "      0") << "held at MinValue";
  Spin->SetValue(3600);
  QTest::keyClick(Spin, Qt::Key_Up);
  EXPECT_EQ(Text(), "   3600");

  // The platform's arrows: a click in the upper half steps up.
  Spin->SetValue(10);
  const QPoint up(Spin->width() - 5, 3);
  QTest::mouseClick(Spin, Qt::LeftButton, Qt::NoModifier, up);
  EXPECT_EQ(Text(), "     11");
  EXPECT_EQ(Beeps, 0);
}

// Held down, an arrow repeats after 400 ms, then every 100 ms.
TEST_F(RealSpinTest, HeldArrowRepeats) {
  SpeedupField();
  Spin->SetValue(0);
  const QPoint up(Spin->width() - 5, 3);
  QTest::mousePress(Spin, Qt::LeftButton, Qt::NoModifier, up);
  const Single first = Spin->Value();
  QTest::qWait(300);
  EXPECT_EQ(Spin->Value(), first) << "no repeat before 400 ms";
  QTest::qWait(450);  // 750 ms in all: the first repeat and a few at 100 ms
  QTest::mouseRelease(Spin, Qt::LeftButton, Qt::NoModifier, up);
  // At least the first repeat; at most one per 100 ms after the 400 (a loaded machine fires
  // timers late, never early).
  EXPECT_GE(Spin->Value() - first, 1);
  EXPECT_LE(Spin->Value() - first, 5);
}

TEST_F(RealSpinTest, TypedCharacters) {
  struct TCase {
    bool EditorEnabled;
    std::vector<char32_t> Accepted, Refused;
  };
  const std::vector<TCase> cases = {
      {true, {'0', '9', '+', '-', '.', 8, 3, 22, 24}, {'a', ' ', 13, 'e', ','}},
      {false, {3, 22, 24, 27}, {'0', '9', '+', '.', 8, 13, ' '}},
  };
  for (const TCase& c : cases) {
    Spin->EditorEnabled = c.EditorEnabled;
    for (char32_t ch : c.Accepted) EXPECT_TRUE(Spin->AcceptsChar(ch)) << int(ch);
    for (char32_t ch : c.Refused) EXPECT_FALSE(Spin->AcceptsChar(ch)) << int(ch);
  }
}

TEST_F(RealSpinTest, RefusedKeysBeepAndChangeNothing) {
  SpeedupField();
  Spin->SetText("12");
  Spin->setFocus();
  QTest::keyClick(Spin, Qt::Key_End);
  QTest::keyClick(Spin, Qt::Key_A);
  QTest::keyClick(Spin, Qt::Key_Return);
  EXPECT_EQ(Text(), "12");
  EXPECT_EQ(Beeps, 2);
  QTest::keyClick(Spin, Qt::Key_5);
  EXPECT_EQ(Text(), "125");
  EXPECT_EQ(Beeps, 2);
}

TEST_F(RealSpinTest, EditorDisabledOnlyTheArrowsChangeIt) {
  SpeedupField();
  Spin->EditorEnabled = false;
  Spin->SetValue(20);
  Spin->setFocus();
  QApplication::clipboard()->setText("99");
  for (int key : {int(Qt::Key_5), int(Qt::Key_Period), int(Qt::Key_Backspace)})
    QTest::keyClick(Spin, static_cast<Qt::Key>(key));
  EXPECT_EQ(Beeps, 3);
  QTest::keyClick(Spin, Qt::Key_V, Qt::ControlModifier);  // paste: silently nothing
  QTest::keyClick(Spin, Qt::Key_X, Qt::ControlModifier);  // cut: the same
  EXPECT_EQ(Text(), "     20");
  EXPECT_EQ(Beeps, 3);
  QTest::keyClick(Spin, Qt::Key_Up);
  EXPECT_EQ(Text(), "     21");
}

TEST_F(RealSpinTest, ReadOnlyBeepsOnEveryStep) {
  SpeedupField();
  Spin->SetValue(20);
  Spin->SetReadOnly(true);
  Spin->setFocus();
  QTest::keyClick(Spin, Qt::Key_Up);
  QTest::keyClick(Spin, Qt::Key_Down);
  QTest::mouseClick(Spin, Qt::LeftButton, Qt::NoModifier, QPoint(Spin->width() - 5, 3));
  EXPECT_EQ(Text(), "     20");
  EXPECT_EQ(Beeps, 3);
}

}  // namespace
}  // namespace ohmora::windows
