#pragma once
// An edit field for a real number with up/down arrows (`TRealSpinEdit`), on the platform's spin
// box: the box supplies the arrows, their mouse and key handling and the focus; this adds the
// value kept in a range and shown blank-padded with a fixed number of decimals, the characters
// a number may be typed with, the read-only and editor-disabled rules and the arrows'
// auto-repeat timing (first repeat after 400 ms, then every 100 ms).

#include <QAbstractSpinBox>
#include <functional>
#include <string>

#include "util/types.h"

namespace ohmora::windows {

class TRealSpinEdit : public QAbstractSpinBox {
  Q_OBJECT

 public:
  explicit TRealSpinEdit(QWidget* parent = nullptr);

  Single MinValue = 0;
  // When MaxValue equals MinValue the value is not limited at all.
  Single MaxValue = 0;
  Single Increment = 1.0F;
  // Minimum width in characters of the shown value (right-aligned, blank-padded).
  std::int16_t Digits = 7;
  std::int16_t Decimals = 0;
  // False: only the arrows change the value.
  bool EditorEnabled = true;
  // Our own read-only state rather than the box's, whose arrows would fall silent: here every
  // step on a read-only field beeps.
  void SetReadOnly(bool on);
  bool ReadOnly() const { return ReadOnlyV; }

  // The text as a number (leading blanks allowed, nothing else around it); MinValue when it is
  // not one.
  Single Value() const;
  // The value limited, written blank-padded to Digits with Decimals after the point.
  void SetValue(Single x);
  Single LimitValue(Single x) const;

  // Whether a typed character may enter the text.
  virtual bool AcceptsChar(char32_t c) const;
  virtual void StepUp();
  virtual void StepDown();

  QString Text() const;
  void SetText(const QString& text);

  // The system beep; tests count it.
  std::function<void()> Beep;

  static constexpr int RepeatDelayMs = 400;
  static constexpr int RepeatIntervalMs = 100;

  void stepBy(int steps) override;

 protected:
  StepEnabled stepEnabled() const override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  bool ReadOnlyV = false;
};

// The text a value is shown with: fixed notation, `decimals` after the point, blank-padded on
// the left to `digits` characters (a wider value is not cut).
std::string SpinText(Single value, int digits, int decimals);
// A decimal real with optional leading blanks and nothing after it; false otherwise.
bool ParseSpinText(const std::string& text, Single& value);

}  // namespace ohmora::windows
