#include "oneline/branches.h"

#include <algorithm>
#include <cmath>

#include "display/numerics.h"
#include "display/window.h"
#include "engine/context.h"
#include "engine/event.h"
#include "engine/executor.h"
#include "model/power_system.h"
#include "oneline/oneline_window.h"
#include "solution/solution.h"

namespace ohmora::oneline {

using display::RoundEven;
using display::TByteReader;
using display::TByteWriter;
using display::TCanvas;
using display::TMouseButton;
using display::TShiftState;

namespace {

constexpr int MaxDotsPerLine = 20000;  // see the symbols: a damaged file cannot hang a repaint

}  // namespace

// ---------------------------------------------------------------------------------------------
// TBranchObject

TBranchObject::TBranchObject(Single x, Single y, display::TNWin* window, std::int32_t fromBus,
                             std::int32_t toBus, std::int32_t circuit, Single size, int lineWidth,
                             int orientation)
    : TBasicPwrflowObject(x, y, window, 0, size, lineWidth, orientation),
      FromBus(fromBus),
      ToBus(toBus),
      Circuit(circuit) {}

TBranchObject::TBranchObject(TByteReader& in, display::TNWin* window)
    : TBasicPwrflowObject(in, window),
      FromBus(in.ReadI32("FromBus")),
      ToBus(in.ReadI32("ToBus")),
      Circuit(in.ReadI32("Circuit")) {}

TBranchObject::~TBranchObject() {
  if (Window && Window->Captured == this) Window->Captured = nullptr;
}

void TBranchObject::Store(TByteWriter& out) {
  TBasicPwrflowObject::Store(out);
  out.WriteI32(FromBus);
  out.WriteI32(ToBus);
  out.WriteI32(Circuit);
}

bool TBranchObject::Link() {
  Branch = nullptr;
  const model::PowerSystem* ps = Case();
  if (!ps) return false;
  const int circuit = Circuit & 0xFFFF;
  for (model::TTRLine* b = ps->BranchHead; b; b = b->Next) {
    const bool same = b->FromNumber == FromBus && b->ToNumber == ToBus;
    const bool reversed = b->FromNumber == ToBus && b->ToNumber == FromBus;
    if ((same || reversed) && b->Circuit == circuit) {
      Branch = b;
      break;
    }
  }
  return Branch != nullptr;
}

// ---------------------------------------------------------------------------------------------
// TMultiLineObject

TMultiLineObject::TMultiLineObject(Single x, Single y, display::TNWin* window,
                                   std::int32_t fromBus, std::int32_t toBus, std::int32_t circuit,
                                   int lineWidth)
    : TLineObject(x, y, window, fromBus, toBus, circuit, 0, lineWidth, 0), EndX(X), EndY(Y) {
  UpdateExtent();
}

TMultiLineObject::TMultiLineObject(TByteReader& in, display::TNWin* window)
    : TLineObject(in, window), EndX(X), EndY(Y) {
  const std::int16_t count = in.ReadI16("segment count");
  if (count > 0) {
    // The count is checked against what the file still holds before anything is allocated.
    in.RequireItems(static_cast<std::size_t>(count), 8, "segments");
    Segments.reserve(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
      TMLType s;
      s.DX = in.ReadSingle("segment DX");
      s.DY = in.ReadSingle("segment DY");
      Segments.push_back(s);
      EndX += s.DX;
      EndY += s.DY;
    }
  }
  UpdateExtent();
}

void TMultiLineObject::Store(TByteWriter& out) {
  TLineObject::Store(out);
  const std::size_t n = std::min(Segments.size(), MaxSegments);
  out.WriteI16(static_cast<std::int16_t>(n));
  for (std::size_t k = 0; k < n; ++k) {
    out.WriteSingle(Segments[k].DX);
    out.WriteSingle(Segments[k].DY);
  }
}

void TMultiLineObject::AddPoint(Single x, Single y) {
  Segments.push_back({x - EndX, y - EndY});
  EndX = x;
  EndY = y;
  UpdateExtent();
}

std::vector<std::pair<Single, Single>> TMultiLineObject::Vertices() const {
  std::vector<std::pair<Single, Single>> v;
  v.reserve(Segments.size() + 1);
  Single x = X, y = Y;
  v.emplace_back(x, y);
  for (const TMLType& s : Segments) {
    x += s.DX;
    y += s.DY;
    v.emplace_back(x, y);
  }
  return v;
}

void TMultiLineObject::UpdateExtent() {
  Extent = {X, Y, X, Y};
  Single x = X, y = Y;
  for (const TMLType& s : Segments) {
    x += s.DX;
    y += s.DY;
    Extent.X1 = std::min(Extent.X1, x);
    Extent.X2 = std::max(Extent.X2, x);
    Extent.Y1 = std::min(Extent.Y1, y);
    Extent.Y2 = std::max(Extent.Y2, y);
  }
  NormalizeExtent();
}

void TMultiLineObject::MoveTo(Single x, Single y) {
  EndX += x - X;
  EndY += y - Y;
  TLineObject::MoveTo(x, y);
}

int TMultiLineObject::BusUnder(Single x, Single y) {
  if (!Window) return 0;
  const int px = Window->WorldToScreenX(x), py = Window->WorldToScreenY(y);
  int found = 0;
  for (auto& obj : Window->Objects) {
    auto* bus = dynamic_cast<TBusObject*>(&obj);
    if (!bus) continue;
    // The bar's box from its geometry in this window (a bus placed by a program has none yet).
    bus->UpdateExtent();
    display::TRect r;
    if (!bus->GetScreenRect(r)) continue;
    r = r.Inflated(3, 3);
    if (px >= r.Left && px <= r.Right && py >= r.Top && py <= r.Bottom) {
      bus->Link();
      found = bus->LinkRef;
    }
  }
  return found;
}

bool TMultiLineObject::Link() {
  TLineObject::Link();
  StartBusIndex = static_cast<std::int32_t>(BusUnder(X, Y));
  EndBusIndex = static_cast<std::int32_t>(BusUnder(EndX, EndY));
  if (Branch) {
    auto ofBranch = [&](int bus) { return bus == Branch->FromBus || bus == Branch->ToBus; };
    if (!ofBranch(StartBusIndex)) StartBusIndex = 0;
    if (!(StartBusIndex != 0 && EndBusIndex != StartBusIndex && ofBranch(EndBusIndex)))
      EndBusIndex = 0;
  }
  return Branch != nullptr;
}

Single TMultiLineObject::StartFlow() const {
  const model::PowerSystem* ps = Case();
  if (!Branch || !ps || StartBusIndex <= 0 || !Branch->InService) return 0;
  return solution::BranchFlow(*ps, *Branch, StartBusIndex).P;
}

void TMultiLineObject::Animate() {
  if (!(Branch && Branch->Rating1 > 0 && PokeMode >= 10 && StartBusIndex > 0 && Animation() == 1))
    return;
  const Single step = std::clamp(0.1F * StartFlow(), -0.35F, 0.35F);
  DotPhase += step * DotSpacing;
  if (DotSpacing > 0 && std::isfinite(DotPhase)) {
    if (DotPhase < 0 || DotPhase > DotSpacing) {
      DotPhase = std::fmod(DotPhase, DotSpacing);
      if (DotPhase < 0) DotPhase += DotSpacing;
    }
  } else {
    DotPhase = 0;
  }
}

void TMultiLineObject::DrawPolyline(TCanvas& c, bool erase) {
  SymbolPen(c, erase);
  if (Segments.empty()) return;
  // Drawn again wherever a live part passed before it: the points' storage is kept.
  std::vector<display::TPoint>& pts = ScreenPoints;
  pts.clear();
  Single x = X, y = Y;
  pts.push_back({Window->WorldToScreenX(x), Window->WorldToScreenY(y)});
  for (const TMLType& s : Segments) {
    x += s.DX;
    y += s.DY;
    pts.push_back({Window->WorldToScreenX(x), Window->WorldToScreenY(y)});
  }
  c.Polyline(pts);
}

bool TMultiLineObject::DotsShown() const {
  return Animation() > 0 && StartBusIndex > 0 && !Segments.empty();
}

void TMultiLineObject::Draw(TCanvas& c, bool erase) {
  if (!Window) return;
  Animate();
  DrawPolyline(c, erase);
  if (DotsShown() || erase) DrawDots(c, erase);
  RestorePen(c);
}

void TMultiLineObject::DrawFixed(TCanvas& c) {
  if (!Window) return;
  DrawPolyline(c, false);
  RestorePen(c);
}

void TMultiLineObject::DrawLive(TCanvas& c, display::TLiveArea& area) {
  if (!Window || !DotsShown()) return;
  SymbolPen(c, false);
  DrawDotsIn(c, &area);
  RestorePen(c);
}

bool TMultiLineObject::FixedBounds(TCanvas&, std::vector<display::TRect>& out) {
  if (!Window) return false;
  const int margin = std::max<int>(1, LineWidth) / 2 + 2;
  Single x = X, y = Y;
  for (const TMLType& s : Segments) {
    Window->StrokeRectsW(x, y, x + s.DX, y + s.DY, margin, out);
    x += s.DX;
    y += s.DY;
  }
  return true;
}

void TMultiLineObject::DrawDots(TCanvas& c, bool erase) {
  (void)erase;  // the pen Draw left is already the window colour when erasing
  DrawDotsIn(c, nullptr);
}

void TMultiLineObject::DrawDotsIn(TCanvas& c, display::TLiveArea* area) {
  if (!Window || Segments.empty() || !(DotSpacing > 0) || !std::isfinite(DotPhase)) return;
  c.SetBrush({Background(), display::TBrushStyle::Solid});
  const int margin = DotRadius + std::max<int>(1, c.Pen().Width) / 2 + 2;
  double next = DotPhase;
  double travelled = 0;
  int drawn = 0;
  Single x0 = X, y0 = Y;
  for (const TMLType& s : Segments) {
    const double len = std::hypot(s.DX, s.DY);
    if (!std::isfinite(len)) return;
    while (next <= travelled + len && drawn < MaxDotsPerLine) {
      const double f = len > 0 ? (next - travelled) / len : 0;
      const Single x = static_cast<Single>(x0 + f * s.DX), y = static_cast<Single>(y0 + f * s.DY);
      if (!area || area->Add(Window->ScreenRectW(x, y, x, y, margin)))
        Window->CircleW(c, x, y, DotRadius);
      next += DotSpacing;
      ++drawn;
    }
    travelled += len;
    x0 += s.DX;
    y0 += s.DY;
  }
}

bool TMultiLineObject::HitTest(Single px, Single py) {
  if (!TPokeObject::HitTest(px, py) || !Window) return false;
  Single x = X, y = Y;
  for (const TMLType& s : Segments) {
    if (Window->PointNearSegment(x, y, x + s.DX, y + s.DY, px, py, DotRadius)) return true;
    x += s.DX;
    y += s.DY;
  }
  return false;
}

bool TMultiLineObject::Act() {
  TPwrflowOneline* w = Oneline();
  if (!Branch || !w || !w->Dialogs) return false;
  return w->Dialogs->ShowLine(*this);
}

// ---------------------------------------------------------------------------------------------
// TTransformerObject

void TTransformerObject::Draw(TCanvas& c, bool erase) {
  if (!Window) return;
  SymbolPen(c, erase);
  const Single L = Size;
  auto coil = [&](auto point) {
    std::vector<display::TPoint> pts;
    for (int k = 0; k <= 6; ++k) {
      const auto [x, y] = point(k);
      pts.push_back({Window->WorldToScreenX(x), Window->WorldToScreenY(y)});
    }
    c.Polyline(pts);
  };
  if (Orientation == 0) {
    Window->LineW(c, X, Y - L, X, Y - 0.55F * L);
    Window->LineW(c, X, Y - 0.45F * L, X, Y);
    // Six strokes of 0.05 L across, zigzagging between two heights.
    coil([&](int k) {
      return std::pair{X - 0.15F * L + 0.05F * L * k, k % 2 == 0 ? Y - 0.7F * L : Y - 0.55F * L};
    });
    coil([&](int k) {
      return std::pair{X - 0.15F * L + 0.05F * L * k, k % 2 == 0 ? Y - 0.45F * L : Y - 0.3F * L};
    });
  } else if (Orientation == 1) {
    Window->LineW(c, X, Y, X + 0.45F * L, Y);
    Window->LineW(c, X + 0.55F * L, Y, X + L, Y);
    coil([&](int k) {
      return std::pair{k % 2 == 0 ? X + 0.3F * L : X + 0.45F * L, Y + 0.15F * L - 0.05F * L * k};
    });
    coil([&](int k) {
      return std::pair{k % 2 == 0 ? X + 0.75F * L : X + 0.55F * L, Y + 0.15F * L - 0.05F * L * k};
    });
  }
  RestorePen(c);
}

bool TTransformerObject::FixedBounds(TCanvas&, std::vector<display::TRect>& out) {
  UpdateExtent();
  out.push_back(PenRect(Extent.X1, Extent.Y1, Extent.X2, Extent.Y2));
  return true;
}

void TTransformerObject::UpdateExtent() {
  const Single L = Size;
  if (Orientation == 0)
    Extent = {X - 0.15F * L, Y - L, X + 0.15F * L, Y};
  else if (Orientation == 1)
    Extent = {X, Y - 0.15F * L, X + L, Y + 0.15F * L};
  NormalizeExtent();
}

bool TTransformerObject::Act() {
  TPwrflowOneline* w = Oneline();
  if (!Branch || !w || !w->Dialogs) return false;
  return w->Dialogs->ShowTransformer(*this);
}

// ---------------------------------------------------------------------------------------------
// TCBObject

TCBObject::TCBObject(Single x, Single y, display::TNWin* window, std::int32_t fromBus,
                     std::int32_t toBus, std::int32_t circuit, Single size)
    : TBranchObject(x, y, window, fromBus, toBus, circuit, size, 3, 0) {
  Layer = 1;
  UpdateExtent();
}

TCBObject::TCBObject(TByteReader& in, display::TNWin* window) : TBranchObject(in, window) {
  Layer = 1;
}

bool TCBObject::IsClosed() const { return Branch ? Branch->InService : true; }

void TCBObject::UpdateExtent() {
  const Single d = 0.5F * Size;
  Single half = d;
  if (Window) {
    const Single upx = Window->UnitsPerPixelX();
    const int n = upx != 0 ? std::clamp(RoundEven(d / upx), -30000, 30000) : 0;
    half = Window->UnitsPerPixelY() * static_cast<Single>(n);
  }
  Extent = {X - d, Y - half, X + d, Y + half};
  NormalizeExtent();
}

void TCBObject::Draw(TCanvas& c, bool erase) {
  if (!Window) return;
  // The square follows the present transform, so it stays square after a resize.
  UpdateExtent();
  const TColor bg = Background();
  const display::TExtent& e = Extent;
  if (erase) {
    Window->FilledRectW(c, e.X1, e.Y1, e.X2, e.Y2, 3, bg, bg);
  } else if (IsClosed()) {
    Window->FilledRectW(c, e.X1, e.Y1, e.X2, e.Y2, 3, display::ColorRed, display::ColorRed);
  } else {
    Window->FilledRectW(c, e.X1, e.Y1, e.X2, e.Y2, 3, display::ColorLime, bg);
    if (Branch && Branch->OutageEndTime > 0) {
      // Still locked out after a trip: it may not be closed yet.
      c.SetPen(2, display::ColorLime);
      Window->LineW(c, e.X1, e.Y1, e.X2, e.Y2);
      Window->LineW(c, e.X1, e.Y2, e.X2, e.Y1);
    }
  }
  c.SetPen(1, display::ColorBlack);
}

void TCBObject::DrawLive(TCanvas& c, display::TLiveArea& area) {
  if (!Window) return;
  UpdateExtent();
  // A 3-pixel pen about the square's edge.
  if (area.Add(Window->ScreenRectW(Extent.X1, Extent.Y1, Extent.X2, Extent.Y2, 3))) Draw(c, false);
}

void TCBObject::Switch(bool close) {
  TPwrflowOneline* w = Oneline();
  if (!w || !w->Context || !w->Case() || !Branch) return;
  auto event = std::make_unique<engine::TEvent>(engine::ObjBranch,
                                                close ? engine::FldClose : engine::FldOpen, w->Now());
  event->Reference = Branch;
  event->Index = Branch->FromBus;
  engine::ExecuteNow(std::move(event), *w->Context, true);
}

void TCBObject::LeftDown(TMouseButton button, TShiftState shift, int x, int y) {
  TBranchObject::LeftDown(button, shift, x, y);
  if (PokeMode >= 10 && Branch && !IsClosed() && !(Branch->OutageEndTime > 0)) Switch(true);
}

void TCBObject::RightDown(TMouseButton button, TShiftState shift, int x, int y) {
  TBranchObject::RightDown(button, shift, x, y);
  if (PokeMode >= 10 && Branch && IsClosed()) Switch(false);
}

bool TCBObject::TakesPress(TMouseButton button, Single x, Single y) const {
  if (PokeMode < 10) return TBranchObject::TakesPress(button, x, y);
  return Branch != nullptr;
}

void TCBObject::DblClick(int, int) { Grabbed = false; }

}  // namespace ohmora::oneline
