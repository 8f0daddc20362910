#pragma once
// The display framework: drawing windows with world coordinates, zoom and mouse dispatch, and
// the drawable, clickable screen objects they hold.
//
// - canvas.h: the drawing surface (pen, brush, font, lines, shapes, text, off-screen images)
//   that every object draws on; no toolkit behind it. The Qt canvas is in platform/.
// - window.h: TBWin (placement in percent of the screen, key and window notifications to the
//   main window, print/copy/save hot keys) and TNWin (world transform with margins, snapping,
//   drawing in world units, the object list, double-buffered repaint, mouse dispatch with
//   capture, holds and double clicks, display files).
// - screen_object.h: TScreenObject, TPokeObject (box, poke modes, dragging) and TScreenLList.
// - lines.h, text_objects.h: TLine, TDeluxeLine, TTextObject, TAnalogObject.
// - byte_stream.h: the checked little-endian reader and writer of display file records.
// - window_host.h: what a window needs from the platform (TWindowHost) and tells the main
//   window (TWindowListener).
// - recording.h: a recording canvas and a headless host, so that the geometry and the mouse
//   behaviour of every display can be tested without a screen.

#include "display/byte_stream.h"
#include "display/canvas.h"
#include "display/lines.h"
#include "display/numerics.h"
#include "display/recording.h"
#include "display/screen_object.h"
#include "display/text_objects.h"
#include "display/window.h"
#include "display/window_host.h"
