#pragma once
// Script annotations: the borderless stay-on-top window that shows an annotation's text
// (`TMessForm`), and the dialog that writes one into the script while recording
// (`TAnnotationOptions`, Ctrl+A in a drawing window).

#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>
#include <string>

#include "util/types.h"

namespace ohmora::windows {

// Black, with aqua Times New Roman text; a double click on the text closes it.
class TMessForm : public QWidget {
  Q_OBJECT

 public:
  // fontSize in points as scripts give it; it is scaled to this screen (x screen height / 768).
  TMessForm(const std::string& text, int fontSize, QWidget* parent = nullptr);
  QString Text() const { return Edit->toPlainText(); }
  QPlainTextEdit* Editor() const { return Edit; }
  // The font size after scaling to the screen.
  int ScaledFontSize() const { return FontSize; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPlainTextEdit* Edit;
  int FontSize;
};

// The font size an annotation gets on a screen of that height: the script's size x height / 768.
int ScaledAnnotationFontSize(int fontSize, int screenHeight);

class TAnnotationOptions : public QDialog {
  Q_OBJECT

 public:
  explicit TAnnotationOptions(QWidget* parent = nullptr);
  QLineEdit* TextEdit;      // `text`
  QLineEdit* TimeEdit;      // `time`: minutes of simulated time, 5.0 at first
  QLineEdit* FontSizeEdit;  // `fontsize`: 14 at first

  // What the fields hold: a positive number replaces the given default, anything else keeps it.
  std::string AnnotationText() const;
  Single Duration(Single fallback) const;
  int FontSize(int fallback) const;
};

}  // namespace ohmora::windows
