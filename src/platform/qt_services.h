#pragma once
// Platform services the windows use besides drawing: the clipboard, printing an image, the
// screen capture, key codes, and the save-file filter in the form the displays name it.

#include <QImage>
#include <QString>
#include <Qt>
#include <functional>
#include <string>

class QPrinter;
class QWidget;

namespace ohmora::platform {

// Puts the image on the clipboard as a bitmap.
void CopyImageToClipboard(const QImage& image);

// Draws the image on the printer's page, as large as it fits with its proportions kept; false
// when the printer could not be started.
bool RenderImageToPrinter(QPrinter& printer, const QImage& image);
// Whether a file the user chose may be written; the check tells the user why not.
using TWriteCheck = std::function<bool(const std::string&)>;
// Asks for a printer and prints the image; false on cancel, failure or a printout to a file the
// check refuses.
bool PrintImage(const QImage& image, QWidget* parent, const TWriteCheck& check = {});

// The whole screen the widget is on (null image when the platform cannot capture it).
QImage GrabScreen(QWidget* on);

// The key code of a Qt key as the main window and the scripts know it: letters and digits are
// their upper-case characters, the other keys the classic virtual-key numbers; 0 when unknown.
int KeyCodeOf(int qtKey, Qt::KeyboardModifiers modifiers);

// "Bitmap Files |*.bmp" (description, bar, patterns; more pairs after further bars) as a Qt
// file-dialog filter: "Bitmap Files (*.bmp)".
QString QtFileFilter(const std::string& filter);

}  // namespace ohmora::platform
