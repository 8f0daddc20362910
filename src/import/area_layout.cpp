#include "import/area_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ohmora::import {
namespace {

// World units per pixel of the design window.
constexpr double Ux = 100 / LayoutWindowWidth, Uy = 100 / LayoutWindowHeight;
// A box: 25 characters of a 13-pixel bold face by 3.5 line heights, with its 2-pixel border;
// faces differ from machine to machine, so the widest seen is counted (8.4 pixels a character,
// 16-pixel lines).
constexpr double BoxW = (25 * 8.4 + 4) * Ux, BoxH = (3.5 * 16 + 4) * Uy;
// A field: FlowFieldWidth + 1 + 11 characters of the 16-pixel face (11 pixels each at most)
// and a line of 20 pixels; its arrow a square of one font height left of the text's top left.
constexpr double TextW = (FlowFieldWidth + 1 + 11) * 11 * Ux, TextH = 20 * Uy;
constexpr double ArrowW = 20 * Ux;
// The two fields of a pair as one block, from its top left corner (X, Y).
constexpr double BlockW = ArrowW + TextW, BlockH = FieldSpacing + TextH;
constexpr double Gap = 4 * Ux;  // kept free around every rectangle, x; the same in pixels in y

struct TRect {
  double X1, Y1, X2, Y2;  // X1 < X2, Y1 < Y2 (y up)
};

bool Overlap(const TRect& a, const TRect& b) {
  return a.X1 < b.X2 && b.X1 < a.X2 && a.Y1 < b.Y2 && b.Y1 < a.Y2;
}

TRect Padded(TRect r) {
  r.X1 -= Gap / 2;
  r.X2 += Gap / 2;
  r.Y1 -= Gap / Ux * Uy / 2;
  r.Y2 += Gap / Ux * Uy / 2;
  return r;
}

TRect BoxRect(const TAreaPlace& p) {
  return Padded({p.X - BoxW / 2, p.Y - BoxH / 2, p.X + BoxW / 2, p.Y + BoxH / 2});
}

// The block of the fields whose actual text has its top left at (x, y).
TRect BlockRect(double x, double y) {
  return Padded({x - ArrowW, y - BlockH, x - ArrowW + BlockW, y});
}

// Whether the segment from a to b meets the rectangle (Liang and Barsky's clipping).
bool SegmentMeets(double ax, double ay, double bx, double by, const TRect& r) {
  double t0 = 0, t1 = 1;
  const double dx = bx - ax, dy = by - ay;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {ax - r.X1, r.X2 - ax, ay - r.Y1, r.Y2 - ay};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0) {
      if (q[k] < 0) return false;
      continue;
    }
    const double t = q[k] / p[k];
    if (p[k] < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  return true;
}

bool SegmentsCross(const TAreaPlace& a, const TAreaPlace& b, const TAreaPlace& c,
                   const TAreaPlace& d) {
  auto side = [](const TAreaPlace& p, const TAreaPlace& q, const TAreaPlace& r) {
    return (q.X - p.X) * (r.Y - p.Y) - (q.Y - p.Y) * (r.X - p.X);
  };
  const double d1 = side(c, d, a), d2 = side(c, d, b), d3 = side(a, b, c), d4 = side(a, b, d);
  return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0)) && d1 != 0 && d2 != 0 && d3 != 0 &&
         d4 != 0;
}

// Pixels, so that a unit of x and one of y weigh alike.
double Distance(const TAreaPlace& a, const TAreaPlace& b) {
  return std::hypot((a.X - b.X) / Ux, (a.Y - b.Y) / Uy);
}

struct TGrid {
  int Rows = 1, Columns = 1;
  std::vector<TAreaPlace> Cells;
};

// How a placement of the boxes reads: short ties, few crossings, no tie through a third box.
double BoxCost(const std::vector<TAreaPlace>& at, const std::vector<std::pair<int, int>>& pairs) {
  double cost = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const TAreaPlace &a = at[static_cast<std::size_t>(pairs[i].first)],
                     &b = at[static_cast<std::size_t>(pairs[i].second)];
    cost += Distance(a, b);
    for (std::size_t j = i + 1; j < pairs.size(); ++j) {
      const auto& q = pairs[j];
      if (q.first == pairs[i].first || q.first == pairs[i].second || q.second == pairs[i].first ||
          q.second == pairs[i].second)
        continue;
      if (SegmentsCross(a, b, at[static_cast<std::size_t>(q.first)],
                        at[static_cast<std::size_t>(q.second)]))
        cost += 150;
    }
    for (std::size_t k = 0; k < at.size(); ++k) {
      if (static_cast<int>(k) == pairs[i].first || static_cast<int>(k) == pairs[i].second) continue;
      if (SegmentMeets(a.X, a.Y, b.X, b.Y, BoxRect(at[k]))) cost += 400;
    }
  }
  return cost;
}

}  // namespace

TAreaLayout LayOutAreas(const std::vector<int>& areas,
                        const std::vector<std::pair<int, int>>& pairNumbers) {
  const int n = static_cast<int>(areas.size());
  TAreaLayout best;
  if (n == 0) return best;
  std::map<int, int> indexOf;
  for (int k = 0; k < n; ++k) indexOf[areas[static_cast<std::size_t>(k)]] = k;
  std::vector<std::pair<int, int>> pairs;  // by index
  for (const auto& [a, b] : pairNumbers)
    if (indexOf.count(a) > 0 && indexOf.count(b) > 0) pairs.emplace_back(indexOf[a], indexOf[b]);

  // The grids whose cells hold a box each; a big interconnection, for which none does, gets the
  // squarest grid, as best it goes.
  // Grids no more than twice as long one way as the other, so that the boxes spread over the
  // window and their ties stay short.
  std::vector<int> shapes;
  for (int columns = 1; columns <= n; ++columns) {
    const int rows = (n + columns - 1) / columns;
    if ((rows - 1) * columns >= n) continue;  // an empty row
    if (n > 3 && (rows > 2 * columns || columns > 2 * rows)) continue;
    if (100.0 / columns >= BoxW && 100.0 / rows >= BoxH) shapes.push_back(columns);
  }
  if (shapes.empty())
    shapes.push_back(std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))))));
  double bestScore = std::numeric_limits<double>::max();
  for (const int columns : shapes) {
    TGrid grid;
    grid.Columns = columns;
    grid.Rows = (n + columns - 1) / columns;
    // The boxes of the outer rows and columns at the window's edges, the others evenly between:
    // the room between them is where the fields go.
    auto spread = [](int k, int count, double size) {
      const double margin = size / 2 + 1;
      return count == 1 ? 50.0 : margin + k * (100 - 2 * margin) / (count - 1);
    };
    for (int r = 0; r < grid.Rows; ++r)
      for (int c = 0; c < columns; ++c)
        grid.Cells.push_back({spread(c, columns, BoxW), 100 - spread(r, grid.Rows, BoxH)});

    // Areas into cells: in breadth-first order along the rows, every other row reversed so that
    // neighbours in the order stay side by side, then better by swapping two cells (an empty
    // one too) while that shortens the ties and uncrosses them. Swapping is quadratic in the
    // areas and in the ties: only small interconnections are worth it.
    const int cells = static_cast<int>(grid.Cells.size());
    std::vector<int> cellOf(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
      const int r = k / columns;
      const int c = r % 2 == 1 ? columns - 1 - k % columns : k % columns;
      cellOf[static_cast<std::size_t>(k)] = r * columns + c;
    }
    auto places = [&] {
      std::vector<TAreaPlace> at(static_cast<std::size_t>(n));
      for (int k = 0; k < n; ++k)
        at[static_cast<std::size_t>(k)] = grid.Cells[static_cast<std::size_t>(cellOf[static_cast<std::size_t>(k)])];
      return at;
    };
    double cost = BoxCost(places(), pairs);
    for (int pass = 0; pass < 20 && n <= 16; ++pass) {
      bool better = false;
      for (int a = 0; a < n; ++a)
        for (int cell = 0; cell < cells; ++cell) {
          const int old = cellOf[static_cast<std::size_t>(a)];
          if (cell == old) continue;
          const auto other = std::find(cellOf.begin(), cellOf.end(), cell);
          cellOf[static_cast<std::size_t>(a)] = cell;
          if (other != cellOf.end() && other - cellOf.begin() != a) *other = old;
          const double c = BoxCost(places(), pairs);
          if (c < cost - 1e-9) {
            cost = c;
            better = true;
          } else {
            cellOf[static_cast<std::size_t>(a)] = old;
            if (other != cellOf.end() && other - cellOf.begin() != a) *other = cell;
          }
        }
      if (!better) break;
    }
    const std::vector<TAreaPlace> at = places();

    // The fields, the shortest ties first (least room).
    std::vector<TRect> taken;
    for (const TAreaPlace& p : at) taken.push_back(BoxRect(p));
    std::vector<std::size_t> order(pairs.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
      return Distance(at[static_cast<std::size_t>(pairs[x].first)],
                      at[static_cast<std::size_t>(pairs[x].second)]) <
             Distance(at[static_cast<std::size_t>(pairs[y].first)],
                      at[static_cast<std::size_t>(pairs[y].second)]);
    });
    std::vector<TFlowPlace> flows(pairs.size());
    int overlaps = 0;
    double displacement = 0;
    for (std::size_t k : order) {
      const TAreaPlace &a = at[static_cast<std::size_t>(pairs[k].first)],
                       &b = at[static_cast<std::size_t>(pairs[k].second)];
      double chosenX = 0, chosenY = 0, chosenScore = std::numeric_limits<double>::max();
      int chosenHits = std::numeric_limits<int>::max();
      // Every spot of the window, a unit apart: the nearest to its tie (in pixels, from the
      // block's centre) that meets no box and no field, crossing other ties as little as it can.
      for (double x = ArrowW + Gap; x + TextW + Gap <= 100; x += 1)
        for (double y = BlockH + Gap; y + Gap <= 100; y += 1) {
          const TRect r = BlockRect(x, y);
          int hits = 0;
          for (const TRect& other : taken) hits += Overlap(r, other);
          if (hits > chosenHits) continue;
          const TAreaPlace centre{(r.X1 + r.X2) / 2, (r.Y1 + r.Y2) / 2};
          // Distance from the centre to the tie's segment, in pixels.
          const double vx = (b.X - a.X) / Ux, vy = (b.Y - a.Y) / Uy;
          const double wx = (centre.X - a.X) / Ux, wy = (centre.Y - a.Y) / Uy;
          const double len2 = vx * vx + vy * vy;
          const double t = len2 > 0 ? std::clamp((wx * vx + wy * vy) / len2, 0.0, 1.0) : 0;
          double score = std::hypot(wx - t * vx, wy - t * vy) + 60 * std::fabs(t - 0.5);
          for (const auto& p : pairs) {
            const TAreaPlace &u = at[static_cast<std::size_t>(p.first)],
                             &v = at[static_cast<std::size_t>(p.second)];
            if (SegmentMeets(u.X, u.Y, v.X, v.Y, r)) score += &p == &pairs[k] ? 120 : 300;
          }
          if (hits < chosenHits || score < chosenScore) {
            chosenHits = hits;
            chosenScore = score;
            chosenX = x;
            chosenY = y;
          }
        }
      if (chosenHits == std::numeric_limits<int>::max()) {
        chosenX = (a.X + b.X) / 2 - BlockW / 2 + ArrowW;
        chosenY = (a.Y + b.Y) / 2 + BlockH / 2;
        chosenHits = 1;
      }
      overlaps += chosenHits;
      displacement += chosenScore;
      taken.push_back(BlockRect(chosenX, chosenY));
      flows[k] = {areas[static_cast<std::size_t>(pairs[k].first)],
                  areas[static_cast<std::size_t>(pairs[k].second)], chosenX, chosenY};
    }
    const double score = overlaps * 1e6 + cost + displacement;
    if (score < bestScore) {
      bestScore = score;
      best.Boxes.clear();
      for (int k = 0; k < n; ++k) best.Boxes[areas[static_cast<std::size_t>(k)]] = at[static_cast<std::size_t>(k)];
      best.Flows = flows;
      best.Overlaps = overlaps;
    }
  }
  return best;
}

}  // namespace ohmora::import
