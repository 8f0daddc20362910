#include "display/layers.h"

#include <algorithm>

#include "display/window.h"

namespace ohmora::display {

// The frame's damage: the rectangles live parts drew in, looked up by the cells they meet.
class TLayeredRepaint::TDamage : public TLiveArea {
 public:
  void Begin(const TRect& client, const std::vector<TRect>& visible) {
    Client = client;
    Visible = visible;
    AllVisible = visible.size() == 1 && visible[0] == client;
    Rects.clear();
    Columns = std::max(1, (client.Width() + CellSize - 1) / CellSize);
    RowsV = std::max(1, (client.Height() + CellSize - 1) / CellSize);
    Cells.resize(static_cast<std::size_t>(Columns) * static_cast<std::size_t>(RowsV));
    for (auto& cell : Cells) cell.clear();
    Marks.clear();
    Box = {};
  }

  bool Add(const TRect& r) override {
    const TRect n = r.Normalized();
    if (!n.Intersects(Client)) return false;
    const TRect in = n.Intersected(Client);
    if (!AllVisible &&
        std::none_of(Visible.begin(), Visible.end(), [&](const TRect& v) { return v.Intersects(in); }))
      return false;
    const int index = static_cast<int>(Rects.size());
    Rects.push_back(in);
    Marks.push_back(0);
    Box = Box.IsEmpty() ? in
                        : TRect{std::min(Box.Left, in.Left), std::min(Box.Top, in.Top),
                                std::max(Box.Right, in.Right), std::max(Box.Bottom, in.Bottom)};
    ForCells(in, [&](std::vector<int>& cell) { cell.push_back(index); });
    return true;
  }

  void AddAll() override { Add(Client); }

  bool Any() const { return !Rects.empty(); }
  const std::vector<TRect>& All() const { return Rects; }

  // The damage rectangles that meet any of the bounds, each once.
  void Meeting(const std::vector<TRect>& bounds, bool anywhere, std::vector<int>& out) {
    out.clear();
    if (anywhere) {
      for (int i = 0; i < static_cast<int>(Rects.size()); ++i) out.push_back(i);
      return;
    }
    ++Stamp;
    for (const TRect& b : bounds) {
      const TRect n = b.Normalized();
      if (!n.Intersects(Box)) continue;
      ForCells(n.Intersected(Client), [&](std::vector<int>& cell) {
        for (int i : cell)
          if (Marks[static_cast<std::size_t>(i)] != Stamp && Rects[static_cast<std::size_t>(i)].Intersects(n)) {
            Marks[static_cast<std::size_t>(i)] = Stamp;
            out.push_back(i);
          }
      });
    }
  }

 private:
  template <class F>
  void ForCells(const TRect& r, F f) {
    if (r.IsEmpty()) return;
    const int c0 = std::clamp((r.Left - Client.Left) / CellSize, 0, Columns - 1);
    const int c1 = std::clamp((r.Right - 1 - Client.Left) / CellSize, 0, Columns - 1);
    const int r0 = std::clamp((r.Top - Client.Top) / CellSize, 0, RowsV - 1);
    const int r1 = std::clamp((r.Bottom - 1 - Client.Top) / CellSize, 0, RowsV - 1);
    for (int y = r0; y <= r1; ++y)
      for (int x = c0; x <= c1; ++x) f(Cells[static_cast<std::size_t>(y * Columns + x)]);
  }

  TRect Client;
  std::vector<TRect> Visible;
  bool AllVisible = true;
  TRect Box;
  std::vector<TRect> Rects;
  std::vector<unsigned> Marks;
  unsigned Stamp = 0;
  int Columns = 1, RowsV = 1;
  std::vector<std::vector<int>> Cells;
};

TLayeredRepaint::TLayeredRepaint(TNWin& window) : W(window), Damage(std::make_unique<TDamage>()) {}

TLayeredRepaint::~TLayeredRepaint() = default;

TLayeredRepaint::TKey TLayeredRepaint::CurrentKey() const {
  TKey k;
  k.Width = W.Host().ClientWidth();
  k.Height = W.Host().ClientHeight();
  k.OriginX = W.OriginX;
  k.OriginY = W.OriginY;
  k.DrawWidth = W.DrawWidth;
  k.DrawHeight = W.DrawHeight;
  if (W.FixedLayerFollowsXView()) {
    k.XMin = W.XMin;
    k.XMax = W.XMax;
  }
  k.YMin = W.YMin;
  k.YMax = W.YMax;
  k.Color = W.WindowColor;
  k.FontHeight = W.FontHeight;
  k.FontBold = W.FontBold;
  k.FontFace = W.FontFace;
  k.Generation = W.Objects.Generation();
  k.Revision = Revision;
  return k;
}

TLayeredRepaint::TLayer& TLayeredRepaint::LayerFor(const TKey& key) {
  ++Uses;
  for (auto& layer : Layers)
    if (layer->Key == key) {
      layer->LastUse = Uses;
      return *layer;
    }
  // Layers of an older list of objects or revision can never be asked for again.
  std::erase_if(Layers, [&](const std::unique_ptr<TLayer>& l) {
    return l->Key.Generation != key.Generation || l->Key.Revision != key.Revision;
  });
  if (Layers.size() >= KeptLayers) {
    auto oldest = std::min_element(Layers.begin(), Layers.end(), [](const auto& a, const auto& b) {
      return a->LastUse < b->LastUse;
    });
    Layers.erase(oldest);
  }
  auto layer = std::make_unique<TLayer>();
  layer->Key = key;
  layer->Id = Uses;
  layer->LastUse = Uses;
  Build(*layer);
  Layers.push_back(std::move(layer));
  return *Layers.back();
}

void TLayeredRepaint::Build(TLayer& layer) {
  ++CountsV.LayerBuilds;
  const TKey& k = layer.Key;
  layer.Image = W.Host().CreateSurface(k.Width, k.Height);
  TCanvas& c = layer.Image->Canvas();
  W.PrepareCanvas(c);
  c.FillRect({0, 0, k.Width, k.Height});
  W.DrawBackground(c);
  layer.State = TCanvasState::Of(c);
  layer.Entries.clear();
  layer.Entries.reserve(static_cast<std::size_t>(W.Objects.Count()));
  auto add = [&](TScreenObject& obj) {
    TEntry e;
    e.Obj = &obj;
    e.Use = obj.LayerUse();
    if (e.Use != TLayerUse::Live) {
      layer.State.ApplyTo(c);
      obj.DrawFixed(c);
      e.Anywhere = !obj.FixedBounds(c, e.Bounds);
    }
    layer.Entries.push_back(std::move(e));
  };
  if (W.Layered) {
    for (int l : {-1, 0, 1})
      for (auto& obj : W.Objects)
        if (obj.Layer == l) add(obj);
  } else {
    for (auto& obj : W.Objects) add(obj);
  }
}

void TLayeredRepaint::Redraw(const TEntry& e, TCanvas& canvas, const TCanvasState& state) {
  Damage->Meeting(e.Bounds, e.Anywhere, Meeting);
  for (int i : Meeting) {
    const TClipScope clip(canvas, Damage->All()[static_cast<std::size_t>(i)]);
    state.ApplyTo(canvas);
    e.Obj->DrawFixed(canvas);
    ++CountsV.Redraws;
  }
}

std::vector<TRect> TLayeredRepaint::Tiles(const std::vector<TRect>& a,
                                          const std::vector<TRect>& b) const {
  const int w = W.Host().ClientWidth(), h = W.Host().ClientHeight();
  const int cols = std::max(1, (w + TileSize - 1) / TileSize);
  const int rows = std::max(1, (h + TileSize - 1) / TileSize);
  std::vector<std::uint8_t> marked(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
  for (const auto* list : {&a, &b})
    for (const TRect& r : *list) {
      if (r.IsEmpty()) continue;
      const int c0 = std::clamp(r.Left / TileSize, 0, cols - 1);
      const int c1 = std::clamp((r.Right - 1) / TileSize, 0, cols - 1);
      const int r0 = std::clamp(r.Top / TileSize, 0, rows - 1);
      const int r1 = std::clamp((r.Bottom - 1) / TileSize, 0, rows - 1);
      for (int y = r0; y <= r1; ++y)
        for (int x = c0; x <= c1; ++x) marked[static_cast<std::size_t>(y * cols + x)] = 1;
    }
  // Runs of marked tiles along each row of tiles: rectangles in bands, as a region wants them.
  std::vector<TRect> out;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols;) {
      if (!marked[static_cast<std::size_t>(y * cols + x)]) {
        ++x;
        continue;
      }
      const int x0 = x;
      while (x < cols && marked[static_cast<std::size_t>(y * cols + x)]) ++x;
      out.push_back({x0 * TileSize, y * TileSize, std::min(w, x * TileSize),
                     std::min(h, (y + 1) * TileSize)});
    }
  return out;
}

void TLayeredRepaint::ScreenRepainted() {
  ScreenKnown = false;
  // A whole repaint drew everything.
  LastVisible.clear();
  PartlyHidden = false;
}

void TLayeredRepaint::PrepareShown(const std::vector<TRect>& rects) {
  if (!PartlyHidden) return;
  // After a frame every pixel that could be seen is up to date (what the last frame drew was
  // copied over first); only those hidden then may miss a live part. The visible rectangles
  // come from a region: they do not overlap, so a rectangle lies within them when its parts in
  // them add up to it.
  bool needed = false;
  for (const TRect& r : rects) {
    const TRect n = r.Normalized();
    if (n.IsEmpty()) continue;
    long long inside = 0;
    for (const TRect& v : LastVisible)
      if (v.Intersects(n)) {
        const TRect i = v.Intersected(n);
        inside += static_cast<long long>(i.Width()) * i.Height();
      }
    if (inside < static_cast<long long>(n.Width()) * n.Height()) needed = true;
  }
  if (!needed) return;
  // What is to be shown was left out: everything is drawn, as it stands, without a step.
  ScreenKnown = false;
  ShowAll = true;
  Frame(false);
  ShowAll = false;
}

void TLayeredRepaint::Frame(bool animate) {
  W.RecalcTransform();
  TWindowHost& host = W.Host();
  const TKey key = CurrentKey();
  TLayer& layer = LayerFor(key);
  TCanvas& c = host.WindowCanvasUnshown();
  const TRect all{0, 0, key.Width, key.Height};
  // Back to the fixed layer wherever the last frame drew live parts (everywhere when the
  // screen holds anything else).
  const bool whole = !ScreenKnown || LastLayerId != layer.Id;
  if (whole) {
    c.CopyRect(*layer.Image, all);
  } else {
    c.CopyRects(*layer.Image, LastDamage);
  }
  std::vector<TRect> visible;
  if (ShowAll) {
    visible.push_back(all);
  } else {
    for (const TRect& v : host.VisibleRects())
      if (v.Normalized().Intersects(all)) visible.push_back(v.Normalized().Intersected(all));
  }
  Damage->Begin(all, visible);
  CountsV.Redraws = 0;
  for (const TEntry& e : layer.Entries) {
    if (animate) e.Obj->Animate();
    if (e.Use != TLayerUse::Live && Damage->Any()) Redraw(e, c, layer.State);
    if (e.Use != TLayerUse::Fixed) {
      layer.State.ApplyTo(c);
      e.Obj->DrawLive(c, *Damage);
    }
  }
  CountsV.LiveRects = Damage->All().size();
  CountsV.DamagePixels = 0;
  for (const TRect& r : Damage->All())
    CountsV.DamagePixels += static_cast<long long>(r.Width()) * r.Height();
  host.ShowChanged(whole ? std::vector<TRect>{all} : Tiles(LastDamage, Damage->All()));
  LastDamage = Damage->All();
  LastLayerId = layer.Id;
  ScreenKnown = true;
  PartlyHidden = !(visible.size() == 1 && visible[0] == all);
  LastVisible = std::move(visible);
}

}  // namespace ohmora::display
