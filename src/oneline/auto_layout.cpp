#include "oneline/auto_layout.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numeric>
#include <set>

namespace ohmora::oneline {

using model::PowerSystem;
using model::TTRLine;

bool IsTransformer(const TTRLine& branch) {
  return branch.Type >= 1 || std::fabs(branch.TapRatio - 1.0F) > 1e-6F ||
         std::fabs(branch.PhaseShift) > 1e-6F;
}

std::vector<int> SelectBuses(const PowerSystem& system, int area, int maxBuses,
                             std::int32_t around) {
  const int n = system.BusCount();
  std::vector<bool> eligible(static_cast<std::size_t>(n) + 1, false);
  for (int i = 1; i <= n; ++i) eligible[i] = area <= 0 || system.Bus(i).AreaNumber == area;

  std::vector<int> chosen;
  if (maxBuses <= 0) {
    for (int i = 1; i <= n; ++i)
      if (eligible[i]) chosen.push_back(i);
    return chosen;
  }

  // Breadth first from the start bus, so the part shown is one connected piece of the network.
  auto degree = [&](int i) { return system.Bus(i).Connections.size(); };
  int start = around != 0 ? system.FindBus(around) : 0;
  if (start != 0 && !eligible[start]) start = 0;
  if (start == 0) {
    for (int i = 1; i <= n; ++i)
      if (eligible[i] && (start == 0 || degree(i) > degree(start))) start = i;
  }
  if (start == 0) return chosen;
  std::vector<bool> seen(static_cast<std::size_t>(n) + 1, false);
  std::deque<int> queue{start};
  seen[start] = true;
  while (!queue.empty() && static_cast<int>(chosen.size()) < maxBuses) {
    const int b = queue.front();
    queue.pop_front();
    chosen.push_back(b);
    for (const model::TConnection& c : system.Bus(b).Connections) {
      const int o = c.OtherBus;
      if (o >= 1 && o <= n && eligible[o] && !seen[o]) {
        seen[o] = true;
        queue.push_back(o);
      }
    }
  }
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

namespace {

struct TPlacedBus {
  int Index = 0;
  TLayoutPoint Centre;
  TLayoutPoint Start;  // left end of the bar
  Single Length = 0;
  int LinesPlaced = 0;
};

// Where a branch leaves a bar: the point of the bar nearest to the far bus, kept off the ends,
// and spread apart for parallel circuits and for branches that would otherwise share a point.
TLayoutPoint Attach(TPlacedBus& bus, const TLayoutPoint& towards, int parallel) {
  const Single inset = 0.1F * bus.Length;
  Single x = std::clamp(towards.X, bus.Start.X + inset, bus.Start.X + bus.Length - inset);
  x += 0.08F * bus.Length * static_cast<Single>(parallel);
  x = std::clamp(x, bus.Start.X, bus.Start.X + bus.Length);
  ++bus.LinesPlaced;
  return {x, bus.Centre.Y};
}

}  // namespace

TLayout AutoLayout(const PowerSystem& system, const std::vector<int>& busIndices,
                   const std::vector<TLayoutPoint>& positions, const TAutoLayoutOptions& options) {
  TLayout layout;
  const std::size_t count = std::min(busIndices.size(), positions.size());
  if (count == 0) return layout;

  // Scale the positions into the world, keeping the margin free.
  Single minX = std::numeric_limits<Single>::max(), maxX = -minX, minY = minX, maxY = -minX;
  for (std::size_t k = 0; k < count; ++k) {
    minX = std::min(minX, positions[k].X);
    maxX = std::max(maxX, positions[k].X);
    minY = std::min(minY, positions[k].Y);
    maxY = std::max(maxY, positions[k].Y);
  }
  const Single margin = std::clamp(options.Margin, 0.0F, 40.0F);
  // Each centre is scaled into its own box; the box leaves room at the edges for the bar and the
  // symbols around it, which are sized only after a first scaling shows how dense the drawing is.
  Single left = margin, right = margin, bottom = margin, top = margin;
  auto scale = [&](const TLayoutPoint& p) {
    const Single fx = maxX > minX ? (p.X - minX) / (maxX - minX) : 0.5F;
    const Single fy = maxY > minY ? (p.Y - minY) / (maxY - minY) : 0.5F;
    return TLayoutPoint{left + fx * (100 - left - right), bottom + fy * (100 - bottom - top)};
  };

  // One world unit is TargetWidth/100 pixels across and TargetHeight/100 pixels up; distances
  // are compared in pixels so that the symbol size follows what the eye sees.
  const Single pxX = static_cast<Single>(std::max(options.TargetWidth, 100)) / 100;
  const Single pxY = static_cast<Single>(std::max(options.TargetHeight, 100)) / 100;
  std::vector<TLayoutPoint> world(count);
  for (std::size_t k = 0; k < count; ++k) world[k] = scale(positions[k]);

  // Median nearest-neighbour distance, in pixels, sets the symbol scale: a bar about half of it.
  auto medianSpacing = [&](const std::vector<TLayoutPoint>& at) {
    std::vector<Single> nearest;
    if (count > 1) {
      // A grid of cells makes this linear for the large cases.
      const int cells = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(count))));
      std::vector<std::vector<std::size_t>> grid(static_cast<std::size_t>(cells * cells));
      auto cellOf = [&](const TLayoutPoint& p) {
        const int cx = std::clamp(static_cast<int>(p.X / 100 * cells), 0, cells - 1);
        const int cy = std::clamp(static_cast<int>(p.Y / 100 * cells), 0, cells - 1);
        return std::pair{cx, cy};
      };
      for (std::size_t k = 0; k < count; ++k) {
        auto [cx, cy] = cellOf(at[k]);
        grid[static_cast<std::size_t>(cy * cells + cx)].push_back(k);
      }
      for (std::size_t k = 0; k < count; ++k) {
        auto [cx, cy] = cellOf(at[k]);
        Single best = std::numeric_limits<Single>::max();
        for (int r = 1; r <= cells && best == std::numeric_limits<Single>::max(); ++r) {
          for (int y = std::max(0, cy - r); y <= std::min(cells - 1, cy + r); ++y)
            for (int x = std::max(0, cx - r); x <= std::min(cells - 1, cx + r); ++x)
              for (std::size_t j : grid[static_cast<std::size_t>(y * cells + x)]) {
                if (j == k) continue;
                const Single dist =
                    std::hypot((at[j].X - at[k].X) * pxX, (at[j].Y - at[k].Y) * pxY);
                best = std::min(best, dist);
              }
        }
        if (best < std::numeric_limits<Single>::max()) nearest.push_back(best);
      }
    }
    if (nearest.empty()) return Single{200};
    std::nth_element(nearest.begin(), nearest.begin() + nearest.size() / 2, nearest.end());
    return nearest[nearest.size() / 2];
  };
  Single spacingPx = medianSpacing(world);
  // A graph layout crowds the well-meshed core and leaves the edges empty. When that leaves too
  // little room for text at the window's font, each axis is evened out by rank (a monotone map:
  // left stays left of right, so the drawing keeps its shape) and kept when it spaces the buses
  // wider.
  const Single needPx = 10.0F * static_cast<Single>(std::max(1, options.FontHeight));
  std::vector<TLayoutPoint> evened;
  if (count > 2 && spacingPx < needPx) {
    std::vector<TLayoutPoint> even(positions.begin(), positions.begin() + static_cast<long>(count));
    for (const bool alongX : {true, false}) {
      std::vector<std::size_t> order(count);
      std::iota(order.begin(), order.end(), std::size_t{0});
      auto coord = [&](std::size_t k) { return alongX ? positions[k].X : positions[k].Y; };
      std::stable_sort(order.begin(), order.end(),
                       [&](std::size_t a, std::size_t b) { return coord(a) < coord(b); });
      const Single lo = coord(order.front()), hi = coord(order.back());
      for (std::size_t r = 0; r < count;) {
        std::size_t e = r;  // equal coordinates share their mean rank
        while (e + 1 < count && coord(order[e + 1]) == coord(order[r])) ++e;
        const Single rank = static_cast<Single>(r + e) / 2 / static_cast<Single>(count - 1);
        for (std::size_t q = r; q <= e; ++q) {
          const Single own = hi > lo ? (coord(order[q]) - lo) / (hi - lo) : 0.5F;
          // Mostly by rank, a little by the layout's own distances.
          const Single v = lo + (hi - lo) * (0.75F * rank + 0.25F * own);
          (alongX ? even[order[q]].X : even[order[q]].Y) = v;
        }
        r = e + 1;
      }
    }
    std::vector<TLayoutPoint> evenWorld(count);
    for (std::size_t k = 0; k < count; ++k) evenWorld[k] = scale(even[k]);
    const Single evenSpacing = medianSpacing(evenWorld);
    if (evenSpacing > spacingPx) {
      spacingPx = evenSpacing;
      evened = std::move(even);
      world = std::move(evenWorld);
    }
  }
  const std::vector<TLayoutPoint>& source =
      evened.empty() ? positions : static_cast<const std::vector<TLayoutPoint>&>(evened);
  // Bar length: half the typical spacing, between 12 and 160 pixels.
  const Single barPx = std::clamp(0.5F * spacingPx, 12.0F, 160.0F);
  // Every field needs about five character heights of bar; a bus's name and voltage alone about
  // three. A drawing too dense for the window font gets a smaller one (down to 9 pixels with every
  // field, 8 with the names and voltages alone) before any text is left out; names and voltages
  // are never left out: where even 8 pixels crowd them, they read once the window zooms in.
  int font = std::max(1, options.FontHeight);
  const int fitting = static_cast<int>(barPx / 5);
  const int fittingNames = static_cast<int>(barPx / 3.2F);
  if (fitting < font) {
    if (fitting >= std::min(font, 9))
      font = fitting;
    else
      font = std::clamp(fittingNames, std::min(font, 8), font);
  }
  layout.Display.FontHeight = font;
  // The symbols reach half a bar to each side, a generator (three machine radii, 0.75 of its
  // size) plus a label above, a load and its field below.
  const Single firstSpan = 100 - left - right;
  {
    const Single bar = barPx / pxX;
    const Single text = static_cast<Single>(font) / pxY;
    left = right = margin + bar / 2;
    top = margin + 0.75F * 0.7F * bar * pxX / pxY + text;
    bottom = margin + 0.6F * bar * pxX / pxY + text;
    if (left + right > 90) left = right = 45;
    if (top + bottom > 90) top = bottom = 45;
    for (std::size_t k = 0; k < count; ++k) world[k] = scale(source[k]);
  }
  // The symbols are sized from the bar as the spacing gives it; the bar itself may be drawn
  // longer (below), the symbols keep that size.
  const Single symbolBar = barPx / pxX * (100 - left - right) / firstSpan;
  TLayoutDefaults& d = layout.Defaults;
  d.GenSize = 0.7F * symbolBar;
  d.LoadSize = 0.6F * symbolBar;
  d.CapSize = 0.6F * symbolBar;
  d.TransformerSize = std::clamp(0.5F * barPx, 10.0F, 80.0F) / pxY;
  d.BreakerSize = std::clamp(0.08F * barPx, 5.0F, 14.0F) / pxX;
  d.PieSize = std::clamp(0.35F * barPx, 10.0F, 60.0F) / pxX;
  d.BusWidth = barPx >= 40 ? 4 : 3;
  d.SymbolWidth = barPx >= 40 ? 2 : 1;
  d.LineWidth = barPx >= 40 ? 2 : 1;
  // The generator, load and line fields are worth drawing only when they fit beside the
  // symbols; the bus names and voltages always are.
  const bool roomForText = barPx >= 5.0F * static_cast<Single>(font);
  const Single textHeight = static_cast<Single>(font) / pxY;
  // The voltage field under the left end of the bar ("132.72 KV": nine characters of a
  // monospaced face about 0.6 of its height wide) is drawn over its own background, so the load
  // and the capacitor hang to the right of it, and the bar is made long enough for that; a
  // switch box under the text would be wiped out by it.
  const bool voltageFields = options.BusFields;
  const Single voltageWidth = (9 * 0.6F * static_cast<Single>(font) + 4) / pxX;
  const Single barLength =
      voltageFields ? std::max(symbolBar, voltageWidth + 0.5F * symbolBar) : symbolBar;
  d.BusSize = barLength;
  // Along the bar from its left end: the load near the right end, the capacitor before it.
  const Single loadAt = voltageFields ? barLength - 0.12F * symbolBar : 0.8F * barLength;
  const Single capAt = voltageFields ? loadAt - 0.25F * symbolBar : 0.55F * barLength;

  std::vector<TPlacedBus> placed(count);
  std::vector<int> slot(static_cast<std::size_t>(system.BusCount()) + 1, -1);
  for (std::size_t k = 0; k < count; ++k) {
    TPlacedBus& b = placed[k];
    b.Index = busIndices[k];
    b.Centre = world[k];
    b.Length = barLength;
    b.Start = {b.Centre.X - barLength / 2, b.Centre.Y};
    if (b.Index >= 1 && b.Index <= system.BusCount()) slot[b.Index] = static_cast<int>(k);
  }

  std::vector<TLayoutItem> branches, symbols, fields, labels;
  for (const TPlacedBus& b : placed) {
    const model::BusRec& bus = system.Bus(b.Index);
    TLayoutItem bar;
    bar.Kind = TLayoutKind::Bus;
    bar.Bus = bus.Number;
    bar.Orientation = BusHorizontal;
    bar.Points = {b.Start};
    layout.Items.push_back(bar);

    // Generators rise from the left of the bar; loads and capacitors hang below it.
    const bool hasGen = !bus.Gens.empty();
    const bool hasLoad = bus.SchedLoadP != 0 || bus.SchedLoadQ != 0;
    const bool hasCap = bus.CapacitorB != 0;
    if (hasGen) {
      TLayoutItem g;
      g.Kind = TLayoutKind::Gen;
      g.Bus = bus.Number;
      g.Orientation = DirUp;
      g.Points = {PointOnBusBar(b.Start, BusHorizontal, barLength, 0.25F * barLength)};
      symbols.push_back(g);
      if (options.SymbolFields && roomForText) {
        // Beside the machine circle, whose centre is two radii above the bar.
        const Single r = 0.25F * d.GenSize;
        TLayoutItem f;
        f.Kind = TLayoutKind::BusField;
        f.Bus = bus.Number;
        f.ValueKind = FieldGenMW;
        f.Points = {{g.Points[0].X + r * 1.3F, g.Points[0].Y + 2.5F * r * pxX / pxY + textHeight}};
        fields.push_back(f);
      }
    }
    if (hasLoad) {
      TLayoutItem l;
      l.Kind = TLayoutKind::Load;
      l.Bus = bus.Number;
      l.Orientation = DirDown;
      l.Points = {PointOnBusBar(b.Start, BusHorizontal, barLength, loadAt)};
      symbols.push_back(l);
      if (options.SymbolFields && roomForText) {
        TLayoutItem f;
        f.Kind = TLayoutKind::BusField;
        f.Bus = bus.Number;
        f.ValueKind = FieldLoadMW;
        f.Points = {{l.Points[0].X + 0.15F * d.LoadSize, l.Points[0].Y - 0.5F * d.LoadSize}};
        fields.push_back(f);
      }
    }
    if (hasCap) {
      TLayoutItem c;
      c.Kind = TLayoutKind::Cap;
      c.Bus = bus.Number;
      c.Orientation = DirDown;
      c.Points = {PointOnBusBar(b.Start, BusHorizontal, barLength, hasLoad ? capAt : loadAt)};
      symbols.push_back(c);
    }
    if (options.BusFields) {
      TLayoutItem f;
      f.Kind = TLayoutKind::BusField;
      f.Bus = bus.Number;
      f.ValueKind = FieldVoltage;
      f.Points = {{b.Start.X, b.Start.Y - 0.3F * textHeight}};
      fields.push_back(f);
    }
    if (options.Labels) {
      TLayoutItem t;
      t.Kind = TLayoutKind::Text;
      std::string name = bus.Name;
      while (!name.empty() && name.back() == ' ') name.pop_back();
      // Where space is short the name stands alone, and so does a name that only repeats the
      // number.
      const std::string number = std::to_string(bus.Number);
      const bool justTheNumber = name == number || name == "Bus " + number;
      t.Text = name.empty()                    ? number
               : roomForText && !justTheNumber ? name + " (" + number + ")"
                                               : name;
      t.Points = {{b.Start.X, b.Start.Y + 1.3F * textHeight}};
      if (hasGen) t.Points[0].X = b.Start.X + 0.45F * barLength;
      labels.push_back(t);
    }
  }

  // Branches between shown buses, in file order; parallel circuits are spread along the bars.
  std::map<std::pair<int, int>, int> parallels;
  for (const auto& owned : system.BranchStore) {
    const TTRLine& br = *owned;
    if (br.FromBus < 1 || br.ToBus < 1 || br.FromBus > system.BusCount() ||
        br.ToBus > system.BusCount())
      continue;
    const int sa = slot[br.FromBus], sb = slot[br.ToBus];
    if (sa < 0 || sb < 0 || sa == sb) continue;
    TPlacedBus& a = placed[static_cast<std::size_t>(sa)];
    TPlacedBus& b = placed[static_cast<std::size_t>(sb)];
    const int nth = parallels[{std::min(sa, sb), std::max(sa, sb)}]++;
    const int spread = nth == 0 ? 0 : (nth % 2 == 1 ? (nth + 1) / 2 : -(nth / 2));
    const TLayoutPoint pa = Attach(a, b.Centre, spread);
    const TLayoutPoint pb = Attach(b, a.Centre, spread);

    TLayoutItem base;
    base.FromBus = br.FromNumber;
    base.ToBus = br.ToNumber;
    base.Circuit = br.Circuit;

    std::vector<TLayoutItem> pieces;  // line halves, each starting at its bus
    if (IsTransformer(br)) {
      // The transformer sits in the middle, turned to the way the branch runs on the screen.
      const Single mx = (pa.X + pb.X) / 2, my = (pa.Y + pb.Y) / 2;
      const Single L = d.TransformerSize;
      const bool horizontal = std::fabs((pb.X - pa.X) * pxX) > std::fabs((pb.Y - pa.Y) * pxY);
      TLayoutItem xf = base;
      xf.Kind = TLayoutKind::Transformer;
      TLayoutPoint endA, endB;
      if (horizontal) {
        // Horizontal coils run from (X, Y) to (X + L', Y); L' in x units keeps the pixel size.
        const Single Lx = L * pxY / pxX;
        xf.Orientation = TransformerHorizontal;
        xf.Size = Lx;
        xf.Points = {{mx - Lx / 2, my}};
        const TLayoutPoint westEnd{mx - Lx / 2, my}, eastEnd{mx + Lx / 2, my};
        endA = pa.X <= pb.X ? westEnd : eastEnd;
        endB = pa.X <= pb.X ? eastEnd : westEnd;
      } else {
        xf.Orientation = TransformerVertical;
        xf.Points = {{mx, my + L / 2}};
        const TLayoutPoint upperEnd{mx, my + L / 2}, lowerEnd{mx, my - L / 2};
        endA = pa.Y >= pb.Y ? upperEnd : lowerEnd;
        endB = pa.Y >= pb.Y ? lowerEnd : upperEnd;
      }
      symbols.push_back(xf);
      TLayoutItem h1 = base, h2 = base;
      h1.Kind = h2.Kind = TLayoutKind::Line;
      h1.Points = {pa, endA};
      h2.Points = {pb, endB};
      if (options.Breakers) h1.BreakersAt = h2.BreakersAt = {0.35F};
      if (options.PieCharts) h1.PieAt = 0.75F;
      pieces = {h1, h2};
      if (options.SymbolFields && roomForText && br.Control != nullptr) {
        TLayoutItem f = base;
        f.Kind = TLayoutKind::TransformerField;
        f.ValueKind = br.Type == 4 ? 1 : 0;
        f.Points = {{mx + 0.4F * L * pxY / pxX, my + textHeight / 2}};
        fields.push_back(f);
      }
    } else {
      TLayoutItem line = base;
      line.Kind = TLayoutKind::Line;
      line.Points = {pa, pb};
      if (options.Breakers) line.BreakersAt = {0.12F, 0.88F};
      if (options.PieCharts) line.PieAt = 0.5F;
      pieces = {line};
    }
    if (options.LineFields && roomForText) {
      // MW into the branch at its from end, beside the line a third of the way along: the
      // text's box is pushed off the line along the line's normal (the upper side), by half its
      // own extent in that direction plus a few pixels, measured in pixels.
      TLayoutPoint dir;
      const TLayoutPoint at = PointAlongPath(pieces[0].Points, 0.3F, &dir);
      // "  -123 MW" in a monospaced face.
      const Single h = static_cast<Single>(font), w = 8 * 0.6F * h;
      Single nx = -dir.Y * pxY, ny = dir.X * pxX;  // normal in pixels, y up
      const Single len = std::hypot(nx, ny);
      if (len > 0) {
        nx /= len;
        ny /= len;
      } else {
        nx = 0;
        ny = 1;
      }
      if (ny < 0 || (ny == 0 && nx < 0)) {
        nx = -nx;
        ny = -ny;
      }
      const Single push = std::fabs(nx) * w / 2 + std::fabs(ny) * h / 2 + 4;
      const Single cx = at.X + nx * push / pxX, cy = at.Y + ny * push / pxY;
      TLayoutItem f = base;
      f.Kind = TLayoutKind::LineField;
      f.ValueKind = 0;
      f.Points = {{cx - w / 2 / pxX, cy + h / 2 / pxY}};
      fields.push_back(f);
    }
    for (TLayoutItem& p : pieces) branches.push_back(std::move(p));
  }

  // Drawing order inside a layer is file order: lines first, then symbols, then text.
  std::vector<TLayoutItem> ordered;
  ordered.reserve(layout.Items.size() + branches.size() + symbols.size() + fields.size() + labels.size());
  for (TLayoutItem& it : branches) ordered.push_back(std::move(it));
  for (TLayoutItem& it : layout.Items) ordered.push_back(std::move(it));
  for (TLayoutItem& it : symbols) ordered.push_back(std::move(it));
  for (TLayoutItem& it : fields) ordered.push_back(std::move(it));
  for (TLayoutItem& it : labels) ordered.push_back(std::move(it));
  layout.Items = std::move(ordered);
  return layout;
}

}  // namespace ohmora::oneline
