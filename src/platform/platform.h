#pragma once
// Our thin layer over Qt 6: everything the displays and windows need from the toolkit, behind
// the interfaces of display/ and util/.
//
// - qt_canvas.h: TQtCanvas (the display canvas over QPainter on a QImage, with the classic font
//   faces mapped to Liberation fonts at their pixel heights), TQtSurface (an off-screen image,
//   saved as PNG or Windows BMP).
// - drawing_widget.h: TDrawingWidget, the widget that hosts a drawing window, paints it from its
//   image, and forwards mouse, keys, resizes, moves and window commands into it.
// - qt_messages.h: TQtMessageSink, modal message boxes and the message log.
// - qt_services.h: clipboard, printing, screen capture, key codes, file-dialog filters.

#include "platform/drawing_widget.h"
#include "platform/qt_canvas.h"
#include "platform/qt_messages.h"
#include "platform/qt_services.h"
