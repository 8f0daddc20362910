/*
 * Shows a script annotation in a frameless window sized to its text, and offers the dialog in
 * which text, duration and font size are typed. The window scales its font to the screen first and
 * then measures the text in that font to find its own size. The dialog's readers turn the typed
 * fields into values and fall back to the caller's default when an entry is unusable.
 */
#include "windows/annotation.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

#include "util/format.h"

namespace ohmora::windows {

// A size of 14 on a screen 1080 high gives 19.69, rounded to 20; on one 768 high it stays 14.
int ScaledAnnotationFontSize(int fontSize, int screenHeight) {
  return static_cast<int>(std::nearbyint(static_cast<double>(fontSize) * screenHeight / 768.0));
}

TMessForm::TMessForm(const std::string& text, int fontSize, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      Edit(new QPlainTextEdit(this)) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Closing deletes the window, so a plain pointer to it is invalid after a double click.
  setAttribute(Qt::WA_DeleteOnClose);
  Edit->setReadOnly(true);
  Edit->setFrameStyle(0);
  Edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Edit->setStyleSheet("QPlainTextEdit { background: black; color: aqua; }");
  Edit->setPlainText(QString::fromStdString(text));
  const int screenHeight = screen() ? screen()->geometry().height() : 768;
  // A point size must be above zero, so a tiny or non-positive script size becomes 1.
  FontSize = std::max(1, ScaledAnnotationFontSize(fontSize, screenHeight));
  QFont font("Times New Roman");
  font.setPointSize(FontSize);
  Edit->setFont(font);
  // Mouse events in the text reach the editor's viewport, not this window, hence the filter.
  Edit->viewport()->installEventFilter(this);
  const QFontMetrics m(font);
  // The rectangle is made huge so that it does not limit the text; the lines break where the text
  // has line breaks.
  const QRect box = m.boundingRect(QRect(0, 0, 100000, 100000), 0, QString::fromStdString(text));
  resize(FontSize + box.width() + 2 * static_cast<int>(Edit->document()->documentMargin()),
         box.height() + 10 + 2 * static_cast<int>(Edit->document()->documentMargin()));
  Edit->setGeometry(rect());
}

bool TMessForm::eventFilter(QObject* watched, QEvent* e) {
  if (watched == Edit->viewport() && e->type() == QEvent::MouseButtonDblClick) {
    close();
    return true;
  }
  return QWidget::eventFilter(watched, e);
}

TAnnotationOptions::TAnnotationOptions(QWidget* parent)
    : QDialog(parent),
      TextEdit(new QLineEdit(this)),
      TimeEdit(new QLineEdit("5.0", this)),
      FontSizeEdit(new QLineEdit("14", this)) {
  setWindowTitle("Ohmora Script Annotation");
  TextEdit->setObjectName("text");
  TimeEdit->setObjectName("time");
  FontSizeEdit->setObjectName("fontsize");
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Annotation Text"), 0, 0);
  grid->addWidget(TextEdit, 0, 1);
  grid->addWidget(new QLabel("Amount of Time (in Simulation Minutes) to Display Annotation"), 1, 0);
  grid->addWidget(TimeEdit, 1, 1);
  grid->addWidget(new QLabel("Annotation font size"), 2, 0);
  grid->addWidget(FontSizeEdit, 2, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(buttons);
  TextEdit->setMinimumWidth(320);
}

std::string TAnnotationOptions::AnnotationText() const {
  return TextEdit->text().toStdString();
}

// An entry of "0", "-1" or "abc" gives the fallback.
Single TAnnotationOptions::Duration(Single fallback) const {
  bool ok = false;
  const double v = TimeEdit->text().trimmed().toDouble(&ok);
  return ok && v > 0 ? static_cast<Single>(v) : fallback;
}

int TAnnotationOptions::FontSize(int fallback) const {
  bool ok = false;
  const double v = FontSizeEdit->text().trimmed().toDouble(&ok);
  // Rounding can turn a small positive entry into 0, so the rounded value is tested as well.
  const std::int64_t rounded = ok ? util::RoundToInt(v) : 0;
  return ok && v > 0 && rounded > 0 ? static_cast<int>(rounded) : fallback;
}

}  // namespace ohmora::windows
