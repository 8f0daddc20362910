#include "oneline/symbols.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "cost/cost_model.h"
#include "display/numerics.h"
#include "display/window.h"
#include "engine/context.h"
#include "engine/event.h"
#include "engine/executor.h"
#include "model/power_system.h"
#include "oneline/oneline_window.h"

namespace ohmora::oneline {

using display::RoundEven;
using display::TByteReader;
using display::TByteWriter;
using display::TCanvas;
using display::TMouseButton;
using display::TShiftState;

namespace {

// Pixel sizes derived from stored sizes are kept within the range drawing coordinates have, so a
// damaged file cannot ask for a circle a billion pixels wide.
int PixelSize(double v) { return std::clamp(RoundEven(v), -30000, 30000); }

// Dots drawn along one path at most: a sane display has a few dozen per line; a damaged one
// could ask for a path longer than the universe.
constexpr int MaxDotsPerPath = 20000;

}  // namespace

// ---------------------------------------------------------------------------------------------
// TBasicPwrflowObject

TBasicPwrflowObject::TBasicPwrflowObject(Single x, Single y, display::TNWin* window,
                                         std::int32_t number, Single size, int lineWidth,
                                         int orientation)
    : TPokeObject(x, y, window, 0, number),
      Size(size),
      LineWidth(static_cast<std::int16_t>(lineWidth)),
      Orientation(static_cast<std::int16_t>(orientation)) {}

TBasicPwrflowObject::TBasicPwrflowObject(TByteReader& in, display::TNWin* window)
    : TPokeObject(in, window),
      Size(in.ReadSingle("Size")),
      LineWidth(in.ReadI16("LineWidth")),
      Orientation(in.ReadI16("Orientation")),
      ReservedWord(in.ReadI16("reserved")),
      ReservedByte(in.ReadU8("reserved")) {}

void TBasicPwrflowObject::Store(TByteWriter& out) {
  UpdateExtent();
  TPokeObject::Store(out);
  out.WriteSingle(Size);
  out.WriteI16(LineWidth);
  out.WriteI16(Orientation);
  out.WriteI16(ReservedWord);
  out.WriteU8(ReservedByte);
}

TPwrflowOneline* TBasicPwrflowObject::Oneline() const {
  return dynamic_cast<TPwrflowOneline*>(Window);
}

model::PowerSystem* TBasicPwrflowObject::Case() const {
  const TPwrflowOneline* w = Oneline();
  return w ? w->Case() : nullptr;
}

int TBasicPwrflowObject::Animation() const {
  const TPwrflowOneline* w = Oneline();
  return w ? w->Animation() : 0;
}

bool TBasicPwrflowObject::Link() {
  const model::PowerSystem* ps = Case();
  LinkRef = ps && ps->BusCount() > 0 ? ps->FindBus(Number) : 0;
  return LinkRef > 0;
}

TColor TBasicPwrflowObject::Background() const {
  return Window ? Window->WindowColor : display::ColorWhite;
}

void TBasicPwrflowObject::SymbolPen(TCanvas& c, bool erase) const {
  c.SetPen(LineWidth, erase ? Background() : display::ColorBlack);
}

void TBasicPwrflowObject::RestorePen(TCanvas& c) const { c.SetPen(1, display::ColorBlack); }

void TBasicPwrflowObject::AdvanceDots(Single perUnitPower) {
  const Single c = std::clamp(0.1F * perUnitPower, -0.35F, 0.35F);
  if (std::isfinite(c)) DotPhase += c * DotSpacing;
}

namespace {

// Brings the phase into [0, limit) by whole multiples of limit; a value already inside the
// closed interval [0, limit] is kept.
Single WrapPhase(Single phase, Single limit) {
  if (!(limit > 0) || !std::isfinite(phase)) return 0;
  if (phase >= 0 && phase <= limit) return phase;
  Single r = std::fmod(phase, limit);
  if (r < 0) r += limit;
  return r;
}

}  // namespace

void TBasicPwrflowObject::WrapDotsAlong(Single ax, Single ay, Single bx, Single by) {
  if (!(DotSpacing > 0)) return;
  const double d = std::hypot(static_cast<double>(bx - ax), static_cast<double>(by - ay));
  if (!std::isfinite(d)) return;
  DotPhase = WrapPhase(DotPhase, d > DotSpacing ? DotSpacing : static_cast<Single>(d));
}

void TBasicPwrflowObject::DrawDotsAlong(TCanvas& c, Single ax, Single ay, Single bx, Single by,
                                        int radius, display::TLiveArea* area) {
  if (!(DotSpacing > 0) || !Window) return;
  const double dx = bx - ax, dy = by - ay;
  const double d = std::hypot(dx, dy);
  if (!std::isfinite(d)) return;
  WrapDotsAlong(ax, ay, bx, by);
  c.SetBrush({Background(), display::TBrushStyle::Solid});
  const int margin = radius + std::max<int>(1, LineWidth) / 2 + 2;
  int drawn = 0;
  for (double t = DotPhase; t <= d && drawn < MaxDotsPerPath; t += DotSpacing, ++drawn) {
    const double f = d > 0 ? t / d : 0;
    const Single x = static_cast<Single>(ax + f * dx), y = static_cast<Single>(ay + f * dy);
    if (!area || area->Add(Window->ScreenRectW(x, y, x, y, margin))) Window->CircleW(c, x, y, radius);
  }
}

display::TRect TBasicPwrflowObject::PenRect(Single x1, Single y1, Single x2, Single y2) const {
  return Window ? Window->ScreenRectW(x1, y1, x2, y2, std::max<int>(1, LineWidth) / 2 + 2)
                : display::TRect{};
}

Single TBasicPwrflowObject::WorldX(int px) const { return Window ? Window->ScreenToWorldX(px) : 0; }
Single TBasicPwrflowObject::WorldY(int py) const { return Window ? Window->ScreenToWorldY(py) : 0; }

// ---------------------------------------------------------------------------------------------
// TBusObject

void TBusObject::Draw(TCanvas& c, bool erase) {
  if (!Window) return;
  SymbolPen(c, erase);
  if (Orientation == 1)
    Window->LineW(c, X, Y, X, Y - 1.5F * Size);
  else
    Window->LineW(c, X, Y, X + Size, Y);
  RestorePen(c);
}

bool TBusObject::FixedBounds(TCanvas&, std::vector<display::TRect>& out) {
  if (Orientation == 1)
    out.push_back(PenRect(X, Y, X, Y - 1.5F * Size));
  else
    out.push_back(PenRect(X, Y, X + Size, Y));
  return true;
}

void TBusObject::UpdateExtent() {
  if (Window) {
    if (Orientation == 0) {
      const Single half =
          static_cast<Single>(RoundEven(Window->UnitsPerPixelY() * LineWidth * 0.5));
      Extent = {X, Y - half, X + Size, Y + half};
    } else {
      const Single half =
          static_cast<Single>(RoundEven(Window->UnitsPerPixelX() * LineWidth * 0.5));
      Extent = {X - half, Y - 1.5F * Size, X + half, Y};
    }
  }
  NormalizeExtent();
}

bool TBusObject::Act() {
  TPwrflowOneline* w = Oneline();
  if (LinkRef <= 0 || !w || !w->Dialogs) return false;
  return w->Dialogs->ShowBus(*this);
}

// ---------------------------------------------------------------------------------------------
// Switch boxes

void TSwitchedBusObject::PlaceBox(Single bx, Single by) {
  BoxHalfWidth = 0.05F * Size;
  if (Window) {
    const Single upx = Window->UnitsPerPixelX();
    const int n = upx != 0 ? PixelSize(BoxHalfWidth / upx) : 0;
    BoxHalfHeight = Window->UnitsPerPixelY() * static_cast<Single>(n);
  } else {
    BoxHalfHeight = BoxHalfWidth;
  }
  BoxX = bx;
  BoxY = by;
  Sign = DirectionSign();
}

void TSwitchedBusObject::DrawSwitchBox(TCanvas& c, bool erase, Single bx, Single by,
                                       display::TLiveArea* area) {
  PlaceBox(bx, by);
  if (!Window) return;
  const Single w = BoxHalfWidth, h = BoxHalfHeight;
  // A 2-pixel pen about the box's edge.
  if (area && !area->Add(Window->ScreenRectW(bx - w, by - h, bx + w, by + h, 3))) return;
  const TColor bg = Background();
  if (erase)
    Window->FilledRectW(c, bx - w, by - h, bx + w, by + h, 2, bg, bg);
  else if (IsClosed())
    Window->FilledRectW(c, bx - w, by - h, bx + w, by + h, 2, display::ColorRed, display::ColorRed);
  else
    Window->FilledRectW(c, bx - w, by - h, bx + w, by + h, 2, display::ColorLime, bg);
}

bool TSwitchedBusObject::FixedBounds(TCanvas&, std::vector<display::TRect>& out) {
  UpdateExtent();
  out.push_back(PenRect(Extent.X1, Extent.Y1, Extent.X2, Extent.Y2));
  return true;
}

bool TSwitchedBusObject::InBox(Single px, Single py) const {
  const Single w = std::fabs(BoxHalfWidth), h = std::fabs(BoxHalfHeight);
  return BoxX - w <= px && px <= BoxX + w && BoxY - h <= py && py <= BoxY + h;
}

void TSwitchedBusObject::Switch(std::uint8_t object, bool close, std::int32_t index) {
  TPwrflowOneline* w = Oneline();
  if (!w || !w->Context || !w->Case()) return;
  auto event = std::make_unique<engine::TEvent>(
      object, close ? engine::FldClose : engine::FldOpen, w->Now());
  event->Index = index;
  engine::ExecuteNow(std::move(event), *w->Context, true);
}

// ---------------------------------------------------------------------------------------------
// TCapObject

TCapObject::TCapObject(TByteReader& in, display::TNWin* window)
    : TSwitchedBusObject(in, window), ReservedReal(in.ReadSingle("reserved")) {}

void TCapObject::Store(TByteWriter& out) {
  TSwitchedBusObject::Store(out);
  out.WriteSingle(ReservedReal);
}

bool TCapObject::IsClosed() const {
  const model::PowerSystem* ps = Case();
  if (LinkRef <= 0 || !ps || LinkRef > ps->BusCount()) return true;
  return ps->Bus(LinkRef).CapacitorOn;
}

void TCapObject::SwitchBoxCentre(Single& bx, Single& by) const {
  const Single s = DirectionSign(), L = Size;
  if (Horizontal()) {
    bx = X + 0.15F * s * L;
    by = Y;
  } else {
    bx = X;
    by = Y + 0.3F * s * L;
  }
}

bool TCapObject::DrawPlates(TCanvas& c, bool erase) {
  SymbolPen(c, erase);
  const Single s = DirectionSign(), L = Size;
  if (Horizontal()) {
    Window->LineW(c, X, Y, X + 0.35F * s * L, Y);
    Window->LineW(c, X + 0.35F * s * L, Y + 0.25F * L, X + 0.35F * s * L, Y - 0.25F * L);
    Window->LineW(c, X + 0.5F * s * L, Y + 0.25F * L, X + 0.5F * s * L, Y - 0.25F * L);
    Window->LineW(c, X + 0.5F * s * L, Y, X + 0.75F * s * L, Y);
  } else if (Vertical()) {
    Window->LineW(c, X, Y, X, Y + 0.55F * s * L);
    Window->LineW(c, X - 0.15F * L, Y + 0.55F * s * L, X + 0.15F * L, Y + 0.55F * s * L);
    Window->LineW(c, X - 0.15F * L, Y + 0.7F * s * L, X + 0.15F * L, Y + 0.7F * s * L);
    Window->LineW(c, X, Y + 0.7F * s * L, X, Y + s * L);
  } else {
    RestorePen(c);
    return false;
  }
  return true;
}

void TCapObject::Draw(TCanvas& c, bool erase) {
  if (!Window) return;
  if (!DrawPlates(c, erase)) return;
  Single bx, by;
  SwitchBoxCentre(bx, by);
  DrawSwitchBox(c, erase, bx, by);
  RestorePen(c);
}

void TCapObject::DrawFixed(TCanvas& c) {
  if (!Window) return;
  if (DrawPlates(c, false)) RestorePen(c);
}

void TCapObject::DrawLive(TCanvas& c, display::TLiveArea& area) {
  if (!Window || !(Horizontal() || Vertical())) return;
  Single bx, by;
  SwitchBoxCentre(bx, by);
  DrawSwitchBox(c, false, bx, by, &area);
  RestorePen(c);
}

void TCapObject::UpdateExtent() {
  const Single s = DirectionSign(), L = Size;
  if (Horizontal())
    Extent = {X, Y - 0.25F * L, X + 0.75F * s * L, Y + 0.25F * L};
  else if (Vertical())
    Extent = {X - 0.15F * L, Y, X + 0.15F * L, Y + s * L};
  NormalizeExtent();
}

void TCapObject::LeftDown(TMouseButton button, TShiftState shift, int x, int y) {
  TSwitchedBusObject::LeftDown(button, shift, x, y);
  if (PokeMode < 10 || IsClosed() || LinkRef <= 0) return;
  Single bx, by;
  SwitchBoxCentre(bx, by);
  PlaceBox(bx, by);
  if (InBox(WorldX(x), WorldY(y))) Switch(engine::ObjCap, true, LinkRef);
}

void TCapObject::RightDown(TMouseButton button, TShiftState shift, int x, int y) {
  TSwitchedBusObject::RightDown(button, shift, x, y);
  if (PokeMode < 10 || !IsClosed() || LinkRef <= 0) return;
  Single bx, by;
  SwitchBoxCentre(bx, by);
  PlaceBox(bx, by);
  if (InBox(WorldX(x), WorldY(y))) Switch(engine::ObjCap, false, LinkRef);
}

bool TCapObject::TakesPress(TMouseButton button, Single x, Single y) const {
  if (PokeMode < 10) return TSwitchedBusObject::TakesPress(button, x, y);
  if (LinkRef <= 0) return false;
  Single bx, by;
  SwitchBoxCentre(bx, by);
  // The box as the press finds it (PlaceBox only caches its geometry for the present view).
  const_cast<TCapObject*>(this)->PlaceBox(bx, by);
  return InBox(x, y);
}

bool TCapObject::Act() {
  TPwrflowOneline* w = Oneline();
  if (LinkRef <= 0 || !w || !w->Dialogs) return false;
  return w->Dialogs->ShowCapacitor(*this);
}

// ---------------------------------------------------------------------------------------------
// TLoadObject

TLoadObject::TLoadObject(TByteReader& in, display::TNWin* window)
    : TSwitchedBusObject(in, window),
      ReservedReal1(in.ReadSingle("reserved")),
      ReservedReal2(in.ReadSingle("reserved")) {}

void TLoadObject::Store(TByteWriter& out) {
  TSwitchedBusObject::Store(out);
  out.WriteSingle(ReservedReal1);
  out.WriteSingle(ReservedReal2);
}

bool TLoadObject::IsClosed() const {
  const model::PowerSystem* ps = Case();
  if (LinkRef <= 0 || !ps || LinkRef > ps->BusCount()) return true;
  return ps->Bus(LinkRef).LoadConnected;
}

bool TLoadObject::Geometry(Single& tipX, Single& tipY, Single& bx, Single& by) const {
  const Single s = DirectionSign(), L = Size;
  if (Horizontal()) {
    tipX = X + 0.75F * s * L;
    tipY = Y;
    bx = X + 0.35F * s * L;
    by = Y;
  } else if (Vertical()) {
    tipX = X;
    tipY = Y + s * L;
    bx = X;
    by = Y + 0.35F * s * L;
  } else {
    return false;
  }
  return true;
}

void TLoadObject::Animate() {
  const model::PowerSystem* ps = Case();
  const bool linked = LinkRef > 0 && ps && LinkRef <= ps->BusCount();
  if (!(DotSpacing > 0 && linked && PokeMode >= 10 && Animation() == 1)) return;
  AdvanceDots(ps->Bus(LinkRef).LoadP);
  Single tipX, tipY, bx, by;
  if (Geometry(tipX, tipY, bx, by)) WrapDotsAlong(X, Y, tipX, tipY);
}

void TLoadObject::DrawArrow(TCanvas& c, bool erase) {
  SymbolPen(c, erase);
  Single tipX, tipY, bx, by;
  if (!Geometry(tipX, tipY, bx, by)) return;
  const Single s = DirectionSign(), L = Size;
  Window->LineW(c, X, Y, tipX, tipY);
  if (Horizontal()) {
    Window->LineW(c, X + 0.56F * s * L, Y + 0.15F * L, tipX, tipY);
    Window->LineW(c, X + 0.56F * s * L, Y - 0.15F * L, tipX, tipY);
  } else {
    Window->LineW(c, X - 0.1F * L, Y + 0.75F * s * L, tipX, tipY);
    Window->LineW(c, X + 0.1F * L, Y + 0.75F * s * L, tipX, tipY);
  }
}

void TLoadObject::DrawSwitching(TCanvas& c, bool erase, display::TLiveArea* area) {
  Single tipX, tipY, bx, by;
  if (!Geometry(tipX, tipY, bx, by)) return;
  SymbolPen(c, erase);
  if (Animation() > 0) DrawDotsAlong(c, X, Y, tipX, tipY, 3, area);
  DrawSwitchBox(c, erase, bx, by, area);
}

void TLoadObject::Draw(TCanvas& c, bool erase) {
  if (!Window) return;
  Animate();
  DrawArrow(c, erase);
  DrawSwitching(c, erase, nullptr);
  RestorePen(c);
}

void TLoadObject::DrawFixed(TCanvas& c) {
  if (!Window) return;
  DrawArrow(c, false);
  RestorePen(c);
}

void TLoadObject::DrawLive(TCanvas& c, display::TLiveArea& area) {
  if (!Window) return;
  DrawSwitching(c, false, &area);
  RestorePen(c);
}

void TLoadObject::UpdateExtent() {
  const Single s = DirectionSign(), L = Size;
  if (Horizontal())
    Extent = {X, Y - 0.15F * L, X + 0.75F * s * L, Y + 0.15F * L};
  else if (Vertical())
    Extent = {X - 0.1F * L, Y, X + 0.1F * L, Y + s * L};
  NormalizeExtent();
}

void TLoadObject::LeftDown(TMouseButton button, TShiftState shift, int x, int y) {
  TSwitchedBusObject::LeftDown(button, shift, x, y);
  if (PokeMode >= 10 && !IsClosed() && LinkRef > 0) Switch(engine::ObjLoad, true, LinkRef);
}

void TLoadObject::RightDown(TMouseButton button, TShiftState shift, int x, int y) {
  TSwitchedBusObject::RightDown(button, shift, x, y);
  if (PokeMode >= 10 && IsClosed() && LinkRef > 0 && InBox(WorldX(x), WorldY(y)))
    Switch(engine::ObjLoad, false, LinkRef);
}

bool TLoadObject::TakesPress(TMouseButton button, Single x, Single y) const {
  if (PokeMode < 10) return TSwitchedBusObject::TakesPress(button, x, y);
  if (LinkRef <= 0) return false;
  return button == TMouseButton::Left || InBox(x, y);
}

bool TLoadObject::Act() {
  TPwrflowOneline* w = Oneline();
  if (LinkRef <= 0 || !w || !w->Dialogs) return false;
  return w->Dialogs->ShowLoad(*this);
}

// ---------------------------------------------------------------------------------------------
// TGenObject

TGenObject::TGenObject(TByteReader& in, display::TNWin* window)
    : TSwitchedBusObject(in, window), RotorAngle(in.ReadSingle("RotorAngle")) {}

void TGenObject::Store(TByteWriter& out) {
  TSwitchedBusObject::Store(out);
  out.WriteSingle(RotorAngle);
}

bool TGenObject::Link() {
  const model::PowerSystem* ps = Case();
  LinkRef = 0;
  if (!ps || ps->BusCount() <= 0) return false;
  const int bus = ps->FindBus(Number);
  if (bus > 0) LinkRef = ps->FindGenAtBus(bus, '1');
  if (LinkRef == 0) {
    for (int g = 1; g <= ps->GenCount(); ++g)
      if (ps->Gen(g).BusNumber == Number && ps->Gen(g).Id == '1') {
        LinkRef = g;
        break;
      }
  }
  return LinkRef > 0;
}

bool TGenObject::LinkedGen() const {
  const model::PowerSystem* ps = Case();
  return LinkRef > 0 && ps && LinkRef <= ps->GenCount();
}

bool TGenObject::IsClosed() const {
  if (!LinkedGen()) return true;
  return Case()->Gen(LinkRef).InService;
}

bool TGenObject::HasSwitchBox() const {
  if (!LinkedGen()) return true;
  const model::PowerSystem* ps = Case();
  const int bus = ps->Gen(LinkRef).BusIndex;
  return !(bus >= 1 && bus <= ps->BusCount() && ps->Bus(bus).Type == 3);
}

void TGenObject::ComputeRadius() {
  MachineRadius = 0;
  MachineRadiusX = MachineRadiusY = 0;
  if (!Window) return;
  const Single upx = Window->UnitsPerPixelX();
  MachineRadius = static_cast<std::int16_t>(upx != 0 ? PixelSize(0.25 * Size / upx) : 0);
  MachineRadiusX = upx * MachineRadius;
  MachineRadiusY = Window->UnitsPerPixelY() * MachineRadius;
}

void TGenObject::SwitchBoxCentre(Single& bx, Single& by) const {
  const Single s = DirectionSign(), L = Size;
  if (Horizontal()) {
    bx = X + 0.15F * s * L;
    by = Y;
  } else {
    bx = X;
    by = Y + 0.18F * s * L;
  }
}

void TGenObject::DrawCircle(TCanvas& c, bool erase, Single cx, Single cy) {
  ComputeRadius();
  if (!Window) return;
  SymbolPen(c, erase);
  const int sx = Window->WorldToScreenX(cx), sy = Window->WorldToScreenY(cy);
  const int r = MachineRadius;
  c.Ellipse(sx - r, sy - r, sx + r, sy + r);
}

void TGenObject::DrawGlyph(TCanvas& c, bool erase, Single cx, Single cy) {
  RotorAngle = 0;
  const model::PowerSystem* ps = Case();
  if (ps && LinkRef >= 1 && LinkRef <= ps->GenCount()) {
    const int bus = ps->Gen(LinkRef).BusIndex;
    if (bus >= 1 && bus <= ps->BusCount()) RotorAngle = static_cast<Single>(ps->Bus(bus).Angle);
  }
  RotorCos = std::cos(RotorAngle);
  RotorSin = std::sin(RotorAngle);
  ComputeRadius();
  if (!Window) return;

  SymbolPen(c, erase);
  const int sx = Window->WorldToScreenX(cx), sy = Window->WorldToScreenY(cy);
  const int r = MachineRadius;
  // The glyph, in pixels with v pointing up: two bars joined by a half circle, turned by the bus
  // angle, so that it visibly rotates as the angle moves.
  const int h = RoundEven(0.2 * r), m = RoundEven(0.3 * r);
  struct TUV {
    double U, V;
  };
  TUV p[9] = {{-static_cast<double>(m), -2.0 * h},
              {-static_cast<double>(m), -1.0 * h},
              {static_cast<double>(m), -1.0 * h},
              {static_cast<double>(m), -2.0 * h}};
  for (int k = 1; k <= 5; ++k) {
    const double phi = std::numbers::pi / 2 - k * std::numbers::pi / 5;
    p[3 + k] = {m + 2.0 * h * std::cos(phi), -2.0 * h * std::sin(phi)};
  }
  auto place = [&](const TUV& q) {
    return display::TPoint{sx + RoundEven(q.U * RotorCos - q.V * RotorSin),
                           sy - RoundEven(q.U * RotorSin + q.V * RotorCos)};
  };
  std::vector<display::TPoint> pts;
  pts.reserve(17);
  for (const TUV& q : p) pts.push_back(place(q));
  for (int k = 1; k <= 8; ++k) pts.push_back(place({-p[k].U, -p[k].V}));
  c.Polyline(pts);
}

void TGenObject::DrawMachine(TCanvas& c, bool erase, Single cx, Single cy) {
  DrawCircle(c, erase, cx, cy);
  DrawGlyph(c, erase, cx, cy);
}

bool TGenObject::Geometry(Single& leadX, Single& leadY, Single& cx, Single& cy) const {
  const Single s = DirectionSign();
  const Single rx = MachineRadiusX, ry = MachineRadiusY;
  if (Horizontal()) {
    leadX = X + s * rx;
    leadY = Y;
    cx = X + 2 * s * rx;
    cy = Y;
  } else if (Vertical()) {
    leadX = X;
    leadY = Y + s * ry;
    cx = X;
    cy = Y + 2 * s * ry;
  } else {
    return false;
  }
  return true;
}

void TGenObject::Animate() {
  const model::PowerSystem* ps = Case();
  if (!(DotSpacing > 0 && LinkedGen() && ps->Gen(LinkRef).InService && PokeMode >= 10 &&
        Animation() == 1))
    return;
  const TPwrflowOneline* w = Oneline();
  const Single p = w && w->Context ? dispatch::MWOutput(ps->Gen(LinkRef), w->Context->Settings)
                                   : ps->Gen(LinkRef).P;
  AdvanceDots(-p);
  ComputeRadius();
  Single leadX, leadY, cx, cy;
  if (Geometry(leadX, leadY, cx, cy)) WrapDotsAlong(X, Y, leadX, leadY);
}

void TGenObject::DrawLead(TCanvas& c, bool erase) {
  Single leadX, leadY, cx, cy;
  if (!Geometry(leadX, leadY, cx, cy)) return;
  SymbolPen(c, erase);
  Window->LineW(c, X, Y, leadX, leadY);
}

void TGenObject::DrawSwitching(TCanvas& c, bool erase, display::TLiveArea* area) {
  Single leadX, leadY, cx, cy;
  if (!Geometry(leadX, leadY, cx, cy)) return;
  SymbolPen(c, erase);
  if (Animation() > 0) DrawDotsAlong(c, X, Y, leadX, leadY, 3, area);
  if (HasSwitchBox()) {
    Single bx, by;
    SwitchBoxCentre(bx, by);
    DrawSwitchBox(c, erase, bx, by, area);
  }
}

// The machine's circle and glyph, then the lead: the glyph and the lead are drawn in the same
// pen, so the layered repaint may draw the glyph after the lead without a pixel's difference.
void TGenObject::Draw(TCanvas& c, bool erase) {
  if (!Window) return;
  Animate();
  ComputeRadius();
  Single leadX, leadY, cx, cy;
  if (!Geometry(leadX, leadY, cx, cy)) {
    SymbolPen(c, erase);
    RestorePen(c);
    return;
  }
  DrawMachine(c, erase, cx, cy);
  DrawLead(c, erase);
  DrawSwitching(c, erase, nullptr);
  RestorePen(c);
}

void TGenObject::DrawFixed(TCanvas& c) {
  if (!Window) return;
  ComputeRadius();
  Single leadX, leadY, cx, cy;
  if (!Geometry(leadX, leadY, cx, cy)) return;
  DrawCircle(c, false, cx, cy);
  DrawLead(c, false);
  RestorePen(c);
}

void TGenObject::DrawLive(TCanvas& c, display::TLiveArea& area) {
  if (!Window) return;
  ComputeRadius();
  Single leadX, leadY, cx, cy;
  if (!Geometry(leadX, leadY, cx, cy)) return;
  const int sx = Window->WorldToScreenX(cx), sy = Window->WorldToScreenY(cy);
  const int r = std::abs(MachineRadius) + std::max<int>(1, LineWidth) / 2 + 2;
  if (area.Add({sx - r, sy - r, sx + r + 1, sy + r + 1})) DrawGlyph(c, false, cx, cy);
  DrawSwitching(c, false, &area);
  RestorePen(c);
}

void TGenObject::UpdateExtent() {
  ComputeRadius();
  const Single s = DirectionSign(), rx = MachineRadiusX, ry = MachineRadiusY;
  if (Horizontal())
    Extent = {X, Y - ry, X + 3 * s * rx, Y + ry};
  else if (Vertical())
    Extent = {X - rx, Y, X + rx, Y + 3 * s * ry};
  NormalizeExtent();
}

void TGenObject::LeftDown(TMouseButton button, TShiftState shift, int x, int y) {
  TSwitchedBusObject::LeftDown(button, shift, x, y);
  if (PokeMode < 10 || !LinkedGen() || !HasSwitchBox()) return;
  Single bx, by;
  SwitchBoxCentre(bx, by);
  PlaceBox(bx, by);
  if (InBox(WorldX(x), WorldY(y))) Switch(engine::ObjGen, true, LinkRef);
}

void TGenObject::RightDown(TMouseButton button, TShiftState shift, int x, int y) {
  TSwitchedBusObject::RightDown(button, shift, x, y);
  if (PokeMode < 10 || !LinkedGen() || !HasSwitchBox()) return;
  Single bx, by;
  SwitchBoxCentre(bx, by);
  PlaceBox(bx, by);
  if (InBox(WorldX(x), WorldY(y))) Switch(engine::ObjGen, false, LinkRef);
}

bool TGenObject::TakesPress(TMouseButton button, Single x, Single y) const {
  if (PokeMode < 10) return TSwitchedBusObject::TakesPress(button, x, y);
  if (!LinkedGen() || !HasSwitchBox()) return false;
  Single bx, by;
  SwitchBoxCentre(bx, by);
  const_cast<TGenObject*>(this)->PlaceBox(bx, by);
  return InBox(x, y);
}

void TGenObject::DblClick(int x, int y) {
  Grabbed = false;
  if (PokeMode == 1) {
    Edit();
    return;
  }
  if (PokeMode < 10 || !LinkedGen()) return;
  TPwrflowOneline* w = Oneline();
  if (w && w->Dialogs)
    w->Dialogs->ShowGeneratorMenu(*this, Window->WorldToScreenX(X), Window->WorldToScreenY(Y));
  (void)x;
  (void)y;
}

bool TGenObject::Act() { return false; }

}  // namespace ohmora::oneline
