#include "windows/placement.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <limits>

namespace ohmora::windows {

namespace {

std::int64_t OverlapArea(const QRect& a, const QRect& b) {
  const QRect i = a.intersected(b);
  return i.isEmpty() ? 0 : static_cast<std::int64_t>(i.width()) * i.height();
}

// A window that covers this much of the workspace is its background.
bool CoversMost(const QRect& window, const QRect& workspace) {
  return OverlapArea(window, workspace) * 4 >=
         static_cast<std::int64_t>(workspace.width()) * workspace.height() * 3;
}

}  // namespace

QPoint FreePlace(const QRect& area, QSize size, const std::vector<QRect>& occupied,
                 QPoint preferred) {
  if (size.width() >= area.width() || size.height() >= area.height()) return area.topLeft();
  const int stepX = std::max(1, size.width() / 2), stepY = std::max(1, size.height() / 2);
  const int lastX = area.right() + 1 - size.width(), lastY = area.bottom() + 1 - size.height();
  std::vector<int> xs, ys;
  for (int x = area.left(); x <= lastX; x += stepX) xs.push_back(x);
  for (int y = area.top(); y <= lastY; y += stepY) ys.push_back(y);
  // The corners themselves, and the preferred place, are always among the candidates.
  xs.push_back(lastX);
  ys.push_back(lastY);
  const QPoint wanted(std::clamp(preferred.x(), area.left(), lastX),
                      std::clamp(preferred.y(), area.top(), lastY));
  xs.push_back(wanted.x());
  ys.push_back(wanted.y());
  QPoint best = wanted;
  std::int64_t bestOverlap = std::numeric_limits<std::int64_t>::max();
  std::int64_t bestDistance = 0;
  for (int y : ys)
    for (int x : xs) {
      const QRect r(QPoint(x, y), size);
      std::int64_t overlap = 0;
      for (const QRect& o : occupied) overlap += OverlapArea(r, o);
      const std::int64_t dx = x - wanted.x(), dy = y - wanted.y();
      const std::int64_t distance = dx * dx + dy * dy;
      if (overlap < bestOverlap || (overlap == bestOverlap && distance < bestDistance)) {
        best = {x, y};
        bestOverlap = overlap;
        bestDistance = distance;
      }
    }
  return best;
}

QRect WorkspaceOnScreen(TDesktop& desktop) {
  QWidget* viewport = desktop.Workspace().viewport();
  return {viewport->mapToGlobal(QPoint(0, 0)), viewport->size()};
}

std::vector<QRect> OccupiedPlaces(TDesktop& desktop, const QWidget* except) {
  QMdiArea& mdi = desktop.Workspace();
  const QRect workspace(QPoint(0, 0), mdi.viewport()->size());
  const QRect onScreen = WorkspaceOnScreen(desktop);
  std::vector<QRect> out;
  auto consider = [&](const QWidget* w, const QRect& r) {
    if (w == except || r.isEmpty() || CoversMost(r, workspace)) return;
    out.push_back(r);
  };
  for (QMdiSubWindow* sub : mdi.subWindowList())
    if (sub->isVisible() && !sub->isMinimized() && sub->widget() != except)
      consider(sub, sub->geometry());
  for (QObject* o : desktop.MainWidget().children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || !w->isWindow() || !w->isVisible() || w->isMinimized()) continue;
    consider(w, w->frameGeometry().translated(-onScreen.topLeft()));
  }
  return out;
}

}  // namespace ohmora::windows
