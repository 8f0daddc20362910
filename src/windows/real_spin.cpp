#include "windows/real_spin.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QProxyStyle>
#include <cctype>
#include <cstdlib>

#include "util/format.h"

namespace ohmora::windows {

namespace {

// The arrows' repeat timing is a style hint of the platform's spin box.
class TRepeatStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_SpinBox_ClickAutoRepeatThreshold) return TRealSpinEdit::RepeatDelayMs;
    if (hint == SH_SpinBox_ClickAutoRepeatRate) return TRealSpinEdit::RepeatIntervalMs;
    if (hint == SH_SpinBox_KeyPressAutoRepeatRate) return TRealSpinEdit::RepeatIntervalMs;
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

QChar DecimalSeparator() {
  const QString point = QLocale().decimalPoint();
  return point.isEmpty() ? QChar('.') : point.front();
}

}  // namespace

std::string SpinText(Single value, int digits, int decimals) {
  return util::FormatReal(static_cast<Extended>(value), digits, decimals);
}

bool ParseSpinText(const std::string& text, Single& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const std::string s = text.substr(i);
  // sign, digits with at most one point and at least one digit, an optional exponent
  std::size_t k = 0;
  if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
  int digits = 0;
  bool point = false;
  for (; k < s.size(); ++k) {
    const unsigned char ch = static_cast<unsigned char>(s[k]);
    if (std::isdigit(ch)) {
      ++digits;
    } else if (s[k] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (k < s.size() && (s[k] == 'e' || s[k] == 'E')) {
    std::size_t e = k + 1;
    if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
    const std::size_t first = e;
    while (e < s.size() && std::isdigit(static_cast<unsigned char>(s[e]))) ++e;
    if (e == first) return false;
    k = e;
  }
  if (k != s.size()) return false;
  value = static_cast<Single>(std::strtod(s.c_str(), nullptr));
  return true;
}

TRealSpinEdit::TRealSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
  auto* style = new TRepeatStyle;
  style->setParent(this);
  setStyle(style);
  Beep = [] { QApplication::beep(); };
  setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  setAlignment(Qt::AlignLeft);
  // The text is ours to keep as typed; the box is not to correct it.
  setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
  setKeyboardTracking(true);
  lineEdit()->setText("0");
}

void TRealSpinEdit::SetReadOnly(bool on) {
  ReadOnlyV = on;
  lineEdit()->setReadOnly(on);
}

QString TRealSpinEdit::Text() const {
  return lineEdit()->text();
}

void TRealSpinEdit::SetText(const QString& text) {
  lineEdit()->setText(text);
}

Single TRealSpinEdit::Value() const {
  QString text = Text();
  const QChar sep = DecimalSeparator();
  if (sep != '.') text.replace(sep, '.');
  Single v = 0;
  return ParseSpinText(text.toStdString(), v) ? v : MinValue;
}

void TRealSpinEdit::SetValue(Single x) {
  QString text = QString::fromStdString(SpinText(LimitValue(x), Digits, Decimals));
  const QChar sep = DecimalSeparator();
  if (sep != '.') text.replace('.', sep);
  SetText(text);
}

Single TRealSpinEdit::LimitValue(Single x) const {
  if (MaxValue == MinValue) return x;
  if (x < MinValue) return MinValue;
  if (x > MaxValue) return MaxValue;
  return x;
}

bool TRealSpinEdit::AcceptsChar(char32_t c) const {
  const bool control = c < 32 && c != 13;
  bool ok = control || c == '+' || c == '-' || (c >= '0' && c <= '9') ||
            c == static_cast<char32_t>(DecimalSeparator().unicode());
  if (ok && !EditorEnabled && (c >= 32 || c == 8)) ok = false;
  return ok;
}

void TRealSpinEdit::StepUp() {
  if (ReadOnlyV) {
    Beep();
    return;
  }
  SetValue(Value() + Increment);
}

void TRealSpinEdit::StepDown() {
  if (ReadOnlyV) {
    Beep();
    return;
  }
  SetValue(Value() - Increment);
}

void TRealSpinEdit::stepBy(int steps) {
  for (; steps > 0; --steps) StepUp();
  for (; steps < 0; ++steps) StepDown();
}

QAbstractSpinBox::StepEnabled TRealSpinEdit::stepEnabled() const {
  return StepUpEnabled | StepDownEnabled;
}

void TRealSpinEdit::keyPressEvent(QKeyEvent* e) {
  const bool editable = EditorEnabled && !ReadOnlyV;
  if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut)) {
    if (!editable) {
      e->accept();  // ignored without a sound
      return;
    }
    QAbstractSpinBox::keyPressEvent(e);
    return;
  }
  if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) {
    // The box steps through stepBy, which beeps on a read-only field.
    QAbstractSpinBox::keyPressEvent(e);
    return;
  }
  // The characters a key types, including the control characters of Backspace and Enter.
  char32_t c = 0;
  switch (e->key()) {
    case Qt::Key_Backspace:
      c = 8;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      c = 13;
      break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
      QAbstractSpinBox::keyPressEvent(e);
      return;
    default: {
      const QString text = e->text();
      if (text.isEmpty() || (e->modifiers() & Qt::ControlModifier)) {
        QAbstractSpinBox::keyPressEvent(e);
        return;
      }
      c = text.toUcs4().value(0);
    }
  }
  if (!AcceptsChar(c)) {
    Beep();
    e->accept();
    return;
  }
  QAbstractSpinBox::keyPressEvent(e);
}

void TRealSpinEdit::focusOutEvent(QFocusEvent* e) {
  QAbstractSpinBox::focusOutEvent(e);
  const Single v = Value();
  if (LimitValue(v) != v) SetValue(v);
}

void TRealSpinEdit::contextMenuEvent(QContextMenuEvent* e) {
  // Its paste and cut would bypass the editor rules.
  if (!EditorEnabled || ReadOnlyV) {
    e->accept();
    return;
  }
  QAbstractSpinBox::contextMenuEvent(e);
}

}  // namespace ohmora::windows
