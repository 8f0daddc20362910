#pragma once
// Where a new window goes: a free place in the main window's workspace, so that charts, curve
// windows and the area display opened one after another stand side by side instead of on one
// spot, and a window never lands over the menu bar.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

#include "windows/desktop.h"

namespace ohmora::windows {

// The top-left corner for a window of the size within the area: of the places on a grid of half
// the window's size, one that overlaps the occupied rectangles least, the nearest to the
// preferred corner among those. A window larger than the area goes to its top-left corner.
QPoint FreePlace(const QRect& area, QSize size, const std::vector<QRect>& occupied,
                 QPoint preferred);

// The rectangles the desktop's windows cover, in the workspace's coordinates: its subwindows
// shown and not minimised, and its floating windows where they lie over it. Windows covering
// most of the workspace (the main oneline, a maximised window) are the background every other
// window is opened over, and do not count; nor does `except`.
std::vector<QRect> OccupiedPlaces(TDesktop& desktop, const QWidget* except = nullptr);

// The workspace's rectangle in screen coordinates.
QRect WorkspaceOnScreen(TDesktop& desktop);

}  // namespace ohmora::windows
