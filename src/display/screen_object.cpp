#include "display/screen_object.h"

#include <algorithm>
#include <cmath>

#include "display/window.h"

namespace ohmora::display {

// ---------------------------------------------------------------------------------------------
// TBasicPoint

TBasicPoint::TBasicPoint(TByteReader& in) : X(in.ReadSingle("X")), Y(in.ReadSingle("Y")) {}

void TBasicPoint::Store(TByteWriter& out) {
  out.WriteSingle(X);
  out.WriteSingle(Y);
}

// ---------------------------------------------------------------------------------------------
// TScreenObject

TScreenObject::TScreenObject(Single x, Single y, TNWin* window, int pokeMode)
    : TBasicPoint(x, y),
      Window(window),
      StoredVersion(BaseVersion),
      PokeMode(static_cast<std::int16_t>(pokeMode)) {
  TScreenObject::Constrain(X, Y);
}

TScreenObject::TScreenObject(TByteReader& in, TNWin* window)
    : TBasicPoint(in), Window(window), StoredVersion(0), PokeMode(0) {
  PenWidth = in.ReadI16("PenWidth");
  Color = in.ReadU32("Color");
  PokeMode = in.ReadI16("PokeMode");
  StoredVersion = in.ReadU32("Version");
}

void TScreenObject::Store(TByteWriter& out) {
  StoredVersion = Version();
  TBasicPoint::Store(out);
  out.WriteI16(PenWidth);
  out.WriteU32(Color);
  out.WriteI16(PokeMode);
  out.WriteU32(StoredVersion);
}

std::uint32_t TScreenObject::Version() const {
  return BaseVersion;
}

void TScreenObject::Draw(TCanvas&, bool) {}

void TScreenObject::Erase(TCanvas& canvas, bool repaintBehind) {
  Draw(canvas, true);
  TExtent box;
  TRect r;
  if (repaintBehind && Window && GetExtent(box, r)) {
    r = r.Inflated(1, 1);
    Drawable = false;
    Window->RepaintRect(canvas, r);
    Drawable = true;
  }
}

bool TScreenObject::Refresh(TCanvas&) {
  return false;
}
void TScreenObject::ViewChanged(Single, Single, Single, Single) {}
bool TScreenObject::HitTest(Single, Single) {
  return false;
}
bool TScreenObject::TakesPress(TMouseButton, Single, Single) const {
  return false;
}
bool TScreenObject::GetExtent(TExtent&, TRect&) {
  return false;
}
bool TScreenObject::GetScreenRect(TRect&) {
  return false;
}
bool TScreenObject::RepaintIn(TCanvas*, const TRect&) {
  return false;
}

void TScreenObject::MoveTo(Single x, Single y) {
  X = x;
  Y = y;
}

void TScreenObject::Constrain(Single& x, Single& y) {
  if (!Window) return;
  const TNWin& w = *Window;
  // Written so that NaN ends up at the minimum rather than passing through.
  if (x > w.XMax) x = w.XMax;
  if (!(x >= w.XMin)) x = w.XMin;
  if (y > w.YMax) y = w.YMax;
  if (!(y >= w.YMin)) y = w.YMin;
  if (w.SnapToGrid) {
    x = w.SnapX(x);
    y = w.SnapY(y);
  }
}

void TScreenObject::LeftDown(TMouseButton, TShiftState, int, int) {
  Grabbed = true;
}
void TScreenObject::LeftUp(TMouseButton, TShiftState, int, int) {
  Grabbed = false;
}
void TScreenObject::LeftDrag(TShiftState, int, int) {}
void TScreenObject::LeftHold(int, int) {}
void TScreenObject::DblClick(int, int) {
  Grabbed = false;
}
void TScreenObject::RightDown(TMouseButton, TShiftState, int, int) {}
void TScreenObject::RightUp(TMouseButton, TShiftState, int, int) {}
void TScreenObject::RightDrag(TShiftState, int, int) {}
void TScreenObject::RightHold(int, int) {}
void TScreenObject::Hover(TShiftState, int, int) {}

void TScreenObject::DrawFixed(TCanvas& canvas) {
  if (LayerUse() == TLayerUse::Fixed) Draw(canvas, false);
}

void TScreenObject::DrawLive(TCanvas& canvas, TLiveArea& area) {
  if (LayerUse() != TLayerUse::Live) return;
  area.AddAll();
  Draw(canvas, false);
}

bool TScreenObject::FixedBounds(TCanvas&, std::vector<TRect>&) {
  return false;
}

// ---------------------------------------------------------------------------------------------
// TPokeObject

TPokeObject::TPokeObject(Single x, Single y, TNWin* window, int pokeMode, std::int32_t number)
    : TScreenObject(x, y, window, pokeMode), Number(number) {
  Extent = {X, Y, X, Y};
  TPokeObject::UpdateExtent();
}

TPokeObject::TPokeObject(TByteReader& in, TNWin* window, bool oldLineRule)
    : TScreenObject(in, window), Number(0) {
  if (!oldLineRule || StoredVersion >= BaseVersion) {
    Number = in.ReadI32("Number");
    Extent.X1 = in.ReadSingle("X1");
    Extent.X2 = in.ReadSingle("X2");
    Extent.Y1 = in.ReadSingle("Y1");
    Extent.Y2 = in.ReadSingle("Y2");
  }
  TPokeObject::ResetDrag();
}

void TPokeObject::Store(TByteWriter& out) {
  TScreenObject::Store(out);
  out.WriteI32(Number);
  out.WriteSingle(Extent.X1);
  out.WriteSingle(Extent.X2);
  out.WriteSingle(Extent.Y1);
  out.WriteSingle(Extent.Y2);
}

void TPokeObject::Draw(TCanvas& canvas, bool erase) {
  if (!Window) return;
  const TPen pen = canvas.Pen();
  if (erase) canvas.SetPenColor(Window->WindowColor);
  const int sx = Window->WorldToScreenX(X), sy = Window->WorldToScreenY(Y);
  canvas.MoveTo(sx, sy);
  canvas.LineTo(sx + 50, sy + 50);
  if (erase) canvas.SetPen(pen);
}

bool TPokeObject::HitTest(Single x, Single y) {
  if (!Window) return false;
  const Single ux = std::fabs(Window->UnitsPerPixelX()), uy = std::fabs(Window->UnitsPerPixelY());
  return Extent.X1 - ux <= x && x <= Extent.X2 + ux && Extent.Y1 - uy <= y && y <= Extent.Y2 + uy;
}

TRect TPokeObject::ScreenBox() const {
  return TRect{Window->WorldToScreenX(Extent.X1), Window->WorldToScreenY(Extent.Y1),
               Window->WorldToScreenX(Extent.X2), Window->WorldToScreenY(Extent.Y2)}
      .Normalized();
}

bool TPokeObject::GetExtent(TExtent& box, TRect& screen) {
  if (!Window) return false;
  box = Extent;
  screen = ScreenBox();
  return true;
}

bool TPokeObject::GetScreenRect(TRect& screen) {
  if (!Window) return false;
  screen = ScreenBox();
  return true;
}

bool TPokeObject::RepaintIn(TCanvas* canvas, const TRect& clip) {
  TExtent box;
  TRect r;
  if (!GetExtent(box, r)) return false;
  if (!r.Inflated(1, 1).Intersects(clip)) return false;
  if (canvas) Draw(*canvas, false);
  return true;
}

void TPokeObject::MoveTo(Single x, Single y) {
  const Single dx = x - X, dy = y - Y;
  Extent.X1 += dx;
  Extent.X2 += dx;
  Extent.Y1 += dy;
  Extent.Y2 += dy;
  X = x;
  Y = y;
}

bool TPokeObject::TakesPress(TMouseButton, Single, Single) const {
  return PokeMode >= 1 && PokeMode <= 9;
}

void TPokeObject::LeftDown(TMouseButton button, TShiftState shift, int x, int y) {
  Grabbed = true;
  if (!Window) return;
  if (CaptureMouse) Window->CaptureTo();
  switch (PokeMode) {
    case 1:
      PokeMode = 2;
      DragDX = Window->ScreenToWorldX(x) - X;
      DragDY = Window->ScreenToWorldY(y) - Y;
      break;
    case 2:
      X = Window->ScreenToWorldX(x) - DragDX;
      Y = Window->ScreenToWorldY(y) - DragDY;
      break;
    case 3:
      CustomDown(button, shift, x, y);
      break;
    default:
      break;
  }
}

void TPokeObject::LeftDrag(TShiftState, int x, int y) {
  if (PokeMode != 2 || !Window) return;
  TCanvas& canvas = Window->Canvas();
  Erase(canvas, true);
  Single nx = Window->ScreenToWorldX(x) - DragDX;
  Single ny = Window->ScreenToWorldY(y) - DragDY;
  Constrain(nx, ny);
  MoveTo(nx, ny);
  Draw(canvas, false);
}

void TPokeObject::LeftUp(TMouseButton, TShiftState, int, int) {
  Grabbed = false;
  if (CaptureMouse && Window) Window->ReleaseCapture();
  if (PokeMode == 2 || PokeMode == 3) {
    PokeMode = 1;
    DragDX = DragDY = 0;
  }
}

void TPokeObject::DblClick(int, int) {
  Grabbed = false;
  if (PokeMode == 1)
    Edit();
  else if (PokeMode >= 10)
    Act();
}

void TPokeObject::RightDown(TMouseButton, TShiftState, int, int) {
  if (CaptureMouse && Window) Window->ReleaseCapture();
}

void TPokeObject::ResetDrag() {
  DragDX = DragDY = 0;
  CaptureMouse = false;
  LinkRef = 0;
}

void TPokeObject::UpdateExtent() {
  NormalizeExtent();
}

void TPokeObject::NormalizeExtent() {
  if (Extent.X1 > Extent.X2) std::swap(Extent.X1, Extent.X2);
  if (Extent.Y1 > Extent.Y2) std::swap(Extent.Y1, Extent.Y2);
}

void TPokeObject::CustomDown(TMouseButton, TShiftState, int, int) {}

// ---------------------------------------------------------------------------------------------
// TScreenLList

TScreenObject& TScreenLList::Append(std::unique_ptr<TScreenObject> obj) {
  auto* node = new TNode{std::move(obj), nullptr};
  if (TailV)
    TailV->Next = node;
  else
    HeadV = node;
  TailV = node;
  ++CountV;
  ++GenerationV;
  return *node->Obj;
}

std::unique_ptr<TScreenObject> TScreenLList::Remove(TScreenObject* obj, TNode** before) {
  if (before) *before = nullptr;
  TNode* prev = nullptr;
  for (TNode* n = HeadV; n; prev = n, n = n->Next) {
    if (n->Obj.get() != obj) continue;
    (prev ? prev->Next : HeadV) = n->Next;
    if (TailV == n) TailV = prev;
    --CountV;
    ++GenerationV;
    std::unique_ptr<TScreenObject> out = std::move(n->Obj);
    delete n;
    if (before) *before = prev;
    return out;
  }
  return nullptr;
}

bool TScreenLList::Contains(const TScreenObject* obj) const {
  for (TNode* n = HeadV; n; n = n->Next)
    if (n->Obj.get() == obj) return true;
  return false;
}

void TScreenLList::Clear() {
  TNode* n = HeadV;
  HeadV = TailV = nullptr;
  CountV = 0;
  ++GenerationV;
  while (n) {
    TNode* next = n->Next;
    n->Obj->Freeing = true;
    delete n;
    n = next;
  }
}

}  // namespace ohmora::display
