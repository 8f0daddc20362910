#include "display/window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <typeinfo>

#include "display/layers.h"
#include "display/lines.h"
#include "display/numerics.h"
#include "display/text_objects.h"
#include "util/geometry.h"

namespace ohmora::display {

namespace {

// Device coordinates stay within what 16-bit drawing calls accept.
constexpr double PixelLimit = 30000;

double Ratio(double num, double den) {
  return den == 0 ? 0 : num / den;
}

}  // namespace

TPctPoint PixelsToPct(const TWindowHost& host, int x, int y) {
  return {static_cast<Single>(Ratio(x, host.ScreenWidth()) * 100),
          static_cast<Single>(Ratio(y, host.ScreenHeight()) * 100)};
}

TPoint PctToPixels(const TWindowHost& host, Single xPct, Single yPct) {
  return {RoundEven(host.ScreenWidth() * static_cast<double>(xPct) / 100),
          RoundEven(host.ScreenHeight() * static_cast<double>(yPct) / 100)};
}

// =============================================================================================
// TBWin

TBWin::TBWin(TWindowHost& host) : HostV(&host) {
  SetWidthPct(50);
  SetHeightPct(50);
  TopPct = 25;
  LeftPct = 25;
}

void TBWin::SetWidthPct(Single p) {
  WidthPct = p;
  Host().SetWidth(RoundEven(Host().ScreenWidth() * static_cast<double>(p) / 100));
}

void TBWin::SetHeightPct(Single p) {
  HeightPct = p;
  Host().SetHeight(RoundEven(Host().ScreenHeight() * static_cast<double>(p) / 100));
}

void TBWin::SetLeftPct(Single p) {
  LeftPct = p;
  Host().SetLeft(RoundEven(Host().ScreenWidth() * static_cast<double>(p) / 100));
}

void TBWin::SetTopPct(Single p) {
  TopPct = p;
  Host().SetTop(RoundEven(Host().ScreenHeight() * static_cast<double>(p) / 100));
}

void TBWin::SetPlacement(Single widthPct, Single heightPct, Single leftPct, Single topPct) {
  SetWidthPct(widthPct);
  SetHeightPct(heightPct);
  SetLeftPct(leftPct);
  SetTopPct(topPct);
}

int TBWin::PctFromPixelsX(int px) const {
  return RoundEven(Ratio(px, Host().ScreenWidth()) * 100);
}

int TBWin::PctFromPixelsY(int py) const {
  return RoundEven(Ratio(py, Host().ScreenHeight()) * 100);
}

void TBWin::UpdateDisplay(Single) {}
void TBWin::CopyToClipboard() {}

void TBWin::Paint(TCanvas& canvas) {
  canvas.SetBrush({WindowColor, TBrushStyle::Solid});
  canvas.FillRect({0, 0, Host().ClientWidth(), Host().ClientHeight()});
}

void TBWin::Notify(TWindowMessage message, long first, long second, bool tagged) {
  if (!Listener) return;
  struct TTagScope {
    int& T;
    bool On;
    ~TTagScope() {
      if (On) T = 0;
    }
  } scope{Tag, tagged};
  if (tagged) Tag = 1;
  Listener->WindowMessage(*this, message, first, second);
}

void TBWin::HandleResize() {
  if (Sizing) {
    Notify(TWindowMessage::NotifyResized, Host().Width(), Host().Height(), true);
    Sizing = false;
  }
  HeightPct = static_cast<Single>(PctFromPixelsY(Host().Height()));
  WidthPct = static_cast<Single>(PctFromPixelsX(Host().Width()));
}

void TBWin::HandleMoved() {
  if (!Moving) return;
  Notify(TWindowMessage::NotifyMoved, Host().Left(), Host().Top(), true);
  Moving = false;
}

void TBWin::HandleSysCommand(int command) {
  if (command == ScMove) Moving = true;
  if (command == ScSize) Sizing = true;
  Notify(TWindowMessage::NotifySysCommand, command, 1, true);
}

void TBWin::HandleKey(int key, bool ctrl) {
  Notify(TWindowMessage::NotifyKey, key, ctrl ? 1 : 0, false);
  if (!ctrl) return;
  switch (key) {
    case 'P':
      Host().PrintWindow();
      break;
    case 'C':
      CopyToClipboard();
      break;
    case 'D':
      SaveScreenBitmap();
      break;
    default:
      break;
  }
}

void TBWin::SaveScreenBitmap() {
  std::string name;
  if (!Host().AskSaveFileName("Bitmap Files |*.bmp",
                              "Saving Screen Bitmap to File - Select File Name", name))
    return;
  Notify(TWindowMessage::NotifyRefreshAll, 0, 0, false);
  Host().SaveScreenBitmap(name);
}

TFont TBWin::WindowFont() const {
  TFont f;
  f.Face = FontFace;
  f.Height = FontHeight;
  return f;
}

// =============================================================================================
// TNWin

TNWin::TNWin(TWindowHost& host) : TBWin(host) {}

TNWin::~TNWin() {
  Layers.reset();
  Buffer.reset();
  Captured = nullptr;
  Objects.Clear();
}

void TNWin::RecalcTransform() {
  const double h = std::abs(FontHeight);
  const double cw = Host().ClientWidth(), ch = Host().ClientHeight();
  DrawWidth = RoundEven(cw - 1.5 * MarginX * h);
  DrawHeight = RoundEven(ch - 1.5 * MarginY * h);
  OriginX = RoundEven(h * MarginX);
  OriginY = RoundEven(ch - h * MarginY);
}

int TNWin::WorldToScreenX(Single x) const {
  if (XMax == XMin) return OriginX;
  const double v =
      (static_cast<double>(x) - XMin) / (static_cast<double>(XMax) - XMin) * DrawWidth + OriginX;
  return RoundEven(std::clamp(v, -PixelLimit, PixelLimit));
}

int TNWin::WorldToScreenY(Single y) const {
  if (YMax == YMin) return OriginY;
  const double v =
      -(static_cast<double>(y) - YMin) / (static_cast<double>(YMax) - YMin) * DrawHeight + OriginY;
  return RoundEven(std::clamp(v, -PixelLimit, PixelLimit));
}

// A drawing area of no pixels (a window squeezed below its margins) maps every pixel to the
// minimum rather than to an infinity.
Single TNWin::ScreenToWorldX(int px) const {
  if (DrawWidth == 0) return XMin;
  return static_cast<Single>(XMin + static_cast<double>(px - OriginX) *
                                        (static_cast<double>(XMax) - XMin) / DrawWidth);
}

Single TNWin::ScreenToWorldY(int py) const {
  if (DrawHeight == 0) return YMin;
  return static_cast<Single>(YMin + static_cast<double>(OriginY - py) *
                                        (static_cast<double>(YMax) - YMin) / DrawHeight);
}

Single TNWin::UnitsPerPixelX() const {
  return static_cast<Single>(Ratio(static_cast<double>(XMax) - XMin, DrawWidth));
}

Single TNWin::UnitsPerPixelY() const {
  return static_cast<Single>(Ratio(static_cast<double>(YMax) - YMin, DrawHeight));
}

// The grid is anchored at world 0; a cell is the visible extent divided by the grid count.
Single TNWin::SnapX(Single x) const {
  if (!SnapToGrid || GridX <= 0 || XMax == XMin) return x;
  const double span = static_cast<double>(XMax) - XMin;
  return static_cast<Single>(std::nearbyint(x * GridX / span) * span / GridX);
}

Single TNWin::SnapY(Single y) const {
  if (!SnapToGrid || GridY <= 0 || YMax == YMin) return y;
  const double span = static_cast<double>(YMax) - YMin;
  return static_cast<Single>(std::nearbyint(y * GridY / span) * span / GridY);
}

void TNWin::SetMarginX(Single m) {
  MarginX = m;
  RecalcTransform();
  Host().Invalidate();
}

void TNWin::SetMarginY(Single m) {
  MarginY = m;
  RecalcTransform();
  Host().Invalidate();
}

void TNWin::SetView(Single widthPct, Single heightPct, Single leftPct, Single topPct,
                    Single marginX, Single marginY, Single xMin, Single xMax, Single yMin,
                    Single yMax) {
  SetPlacement(widthPct, heightPct, leftPct, topPct);
  SetMarginX(marginX);
  SetMarginY(marginY);
  XMin = xMin;
  XMax = xMax;
  YMin = yMin;
  YMax = yMax;
}

void TNWin::ScrollView(Single dXMin, Single dXMax, Single dYMin, Single dYMax) {
  XMin += dXMin;
  XMax += dXMax;
  YMin += dYMin;
  YMax += dYMax;
  for (auto& obj : Objects) obj.ViewChanged(dXMin, dXMax, dYMin, dYMax);
}

// ---------------------------------------------------------------------------------------------
// Drawing in world units

void TNWin::MoveToW(TCanvas& c, Single x, Single y) const {
  c.MoveTo(WorldToScreenX(x), WorldToScreenY(y));
}

void TNWin::LineToW(TCanvas& c, Single x, Single y) const {
  c.LineTo(WorldToScreenX(x), WorldToScreenY(y));
}

void TNWin::LineW(TCanvas& c, Single x1, Single y1, Single x2, Single y2) const {
  MoveToW(c, x1, y1);
  LineToW(c, x2, y2);
}

void TNWin::RectW(TCanvas& c, Single x1, Single y1, Single x2, Single y2) const {
  c.Rectangle(WorldToScreenX(x1), WorldToScreenY(y1), WorldToScreenX(x2), WorldToScreenY(y2));
}

void TNWin::CircleW(TCanvas& c, Single x, Single y, int r) const {
  const int sx = WorldToScreenX(x), sy = WorldToScreenY(y);
  c.Ellipse(sx - r, sy - r, sx + r, sy + r);
}

void TNWin::SetPen(TCanvas& c, int width, TColor color) const {
  c.SetPen(width, color);
}

void TNWin::FilledRectW(TCanvas& c, Single x1, Single y1, Single x2, Single y2, int penWidth,
                        TColor penColor, TColor fillColor) const {
  c.SetPen(penWidth, penColor);
  c.SetBrushColor(fillColor);
  RectW(c, x1, y1, x2, y2);
  c.SetPen(1, ColorBlack);
  c.SetBrushColor(WindowColor);
}

void TNWin::ArrowW(TCanvas& c, Single x, Single y, Single dx, Single dy, int size,
                   bool drawShaft) const {
  constexpr double pi = std::numbers::pi;
  if (size != 0) {
    // The direction is turned into pixels so that the barbs keep their 30 degrees on the screen
    // however unequal the two scales are; the result goes back to world units the same way.
    const double ux = UnitsPerPixelX(), uy = UnitsPerPixelY();
    double px = Ratio(dx, ux), py = Ratio(dy, uy);
    const double len = std::hypot(px, py);
    if (len != 0) {
      px /= len;
      py /= len;
    }
    const double theta = static_cast<double>(util::ArcTan2(py, px));
    auto at = [&](double angle, double length) {
      return std::pair<Single, Single>{static_cast<Single>(x - ux * std::cos(angle) * length),
                                       static_cast<Single>(y - uy * std::sin(angle) * length)};
    };
    if (drawShaft) {
      const auto [tx, ty] = at(theta, size);
      LineW(c, x, y, tx, ty);
    }
    for (double turn : {pi / 6, -pi / 6}) {
      const auto [bx, by] = at(theta + turn, size / 2.0);
      LineW(c, x, y, bx, by);
    }
    return;
  }
  const double l = dx, phi = dy;
  const Single hx = static_cast<Single>(x + l * std::cos(phi));
  const Single hy = static_cast<Single>(y + l * std::sin(phi));
  LineW(c, static_cast<Single>(x - l * std::cos(phi)), static_cast<Single>(y - l * std::sin(phi)),
        hx, hy);
  for (double turn : {150.0, 210.0}) {
    const double a = phi + turn * pi / 180;
    LineW(c, hx, hy, static_cast<Single>(hx + l * std::cos(a)),
          static_cast<Single>(hy + l * std::sin(a)));
  }
}

bool TNWin::PointNearSegment(Single x1, Single y1, Single x2, Single y2, Single px, Single py,
                             Single tol) const {
  // One pixel along x serves for both directions; its magnitude, so that the reversed time axis
  // of a strip chart (negative units per pixel) does not turn every tolerance negative.
  const double t = std::fabs(static_cast<double>(UnitsPerPixelX())) * tol;
  auto between = [](double a, double b, double v) {
    if (a > b) std::swap(a, b);
    return a <= v && v <= b;
  };
  if (x1 == x2) return between(y1, y2, py) && std::fabs(static_cast<double>(px) - x2) <= t;
  if (y1 == y2) return between(x1, x2, px) && std::fabs(static_cast<double>(py) - y2) <= t;
  // Foot of the perpendicular from P: intersect y = m x + b1 with y = mp x + b2, mp = -1/m.
  const double m = (static_cast<double>(y2) - y1) / (static_cast<double>(x2) - x1);
  const double b1 = y1 - m * x1;
  const double mp = -1 / m;
  const double b2 = py - mp * px;
  const double xf = (b2 - b1) / (m - mp);
  const double yf = m * xf + b1;
  // The foot, not P, must lie on the segment: asking P to lie inside the segment's box would
  // make a steep segment unclickable from beside it, however close the cursor.
  return between(x1, x2, xf) && between(y1, y2, yf) && std::hypot(px - xf, py - yf) <= t;
}

TRect TNWin::ScreenRectW(Single x1, Single y1, Single x2, Single y2, int margin) const {
  return TRect{WorldToScreenX(x1), WorldToScreenY(y1), WorldToScreenX(x2), WorldToScreenY(y2)}
      .Normalized()
      .Inflated(margin, margin);
}

void TNWin::StrokeRectsW(Single x1, Single y1, Single x2, Single y2, int margin,
                         std::vector<TRect>& out) const {
  const int px = std::abs(WorldToScreenX(x2) - WorldToScreenX(x1));
  const int py = std::abs(WorldToScreenY(y2) - WorldToScreenY(y1));
  const int pieces = std::clamp(std::max(px, py) / 32, 1, 1024);
  if (pieces == 1) {
    out.push_back(ScreenRectW(x1, y1, x2, y2, margin));
    return;
  }
  // Each piece's ends rounded as the stroke's own points are, and a pixel more for the walk
  // between them.
  for (int k = 0; k < pieces; ++k) {
    const Single f0 = static_cast<Single>(k) / static_cast<Single>(pieces);
    const Single f1 = static_cast<Single>(k + 1) / static_cast<Single>(pieces);
    out.push_back(ScreenRectW(x1 + f0 * (x2 - x1), y1 + f0 * (y2 - y1), x1 + f1 * (x2 - x1),
                              y1 + f1 * (y2 - y1), margin + 1));
  }
}

TFont TNWin::RotatedFont(const TCanvas& c) const {
  TFont f = c.Font();
  f.Height = std::abs(f.Height);
  f.Escapement = 900;
  return f;
}

// ---------------------------------------------------------------------------------------------
// Objects

void TNWin::RemoveObject(TScreenObject* obj, TCanvas* c) {
  if (!obj || !Objects.Contains(obj)) return;
  if (c) obj->Erase(*c, true);
  if (Captured == obj) Captured = nullptr;
  std::unique_ptr<TScreenObject> owned = Objects.Remove(obj);
  owned->Freeing = true;
}

void TNWin::ClearObjects() {
  Captured = nullptr;
  Objects.Clear();
}

void TNWin::RepaintRect(TCanvas& c, const TRect& r) {
  for (auto& obj : Objects)
    if (obj.Drawable) obj.RepaintIn(&c, r);
}

void TNWin::LinkAll() {
  for (auto& obj : Objects) obj.Link();
  FixedLayerChanged();
}

void DisposeObject(std::unique_ptr<TScreenObject> obj) {
  if (obj && !obj->Freeing && obj->Window) obj->Erase(obj->Window->Canvas(), obj->RepaintOnErase);
}

// ---------------------------------------------------------------------------------------------
// Display files

void TNWin::LoadFromFile(const std::string& fileName, bool paintAfter) {
  TByteReader in = TByteReader::FromFile(fileName);
  LoadFromStream(in);
  if (paintAfter) Host().Invalidate();
}

void TNWin::LoadFromStream(TByteReader& in) {
  while (in.Remaining() >= 2) {
    const std::size_t at = in.Offset();
    const std::uint16_t code = in.ReadU16("type code");
    if (!LoadObject(in, code))
      in.Fail("Unknown display object type " + std::to_string(code), at, "type code");
  }
  if (!in.AtEnd()) in.Fail("Display file ends inside a type code", in.Offset(), "type code");
}

bool TNWin::LoadObject(TByteReader& in, std::uint16_t code) {
  switch (code) {
    case CodeLine:
      AddObject(std::make_unique<TLine>(in, this));
      return true;
    case CodeDeluxeLine:
      AddObject(std::make_unique<TDeluxeLine>(in, this));
      return true;
    case CodeScreenObject:
      AddObject(std::make_unique<TScreenObject>(in, this));
      return true;
    case CodePokeObject:
      AddObject(std::make_unique<TPokeObject>(in, this));
      return true;
    case CodeTextObject:
      AddObject(std::make_unique<TTextObject>(in, this));
      return true;
    case CodeAnalogObject:
      AddObject(std::make_unique<TAnalogObject>(in, this));
      return true;
    default:
      return false;
  }
}

bool TNWin::StoreObject(TByteWriter& out, TScreenObject& obj) {
  const std::type_info& t = typeid(obj);
  std::uint16_t code;
  if (t == typeid(TLine))
    code = CodeLine;
  else if (t == typeid(TDeluxeLine))
    code = CodeDeluxeLine;
  else if (t == typeid(TScreenObject))
    code = CodeScreenObject;
  else if (t == typeid(TPokeObject))
    code = CodePokeObject;
  else if (t == typeid(TTextObject))
    code = CodeTextObject;
  else if (t == typeid(TAnalogObject))
    code = CodeAnalogObject;
  else {
    Host().Beep();
    return false;
  }
  out.WriteU16(code);
  obj.Store(out);
  return true;
}

void TNWin::StoreAll(TByteWriter& out) {
  for (auto& obj : Objects) StoreObject(out, obj);
}

// ---------------------------------------------------------------------------------------------
// Painting

void TNWin::PrepareCanvas(TCanvas& c) const {
  c.SetPen(TPen{});
  c.SetBrush({WindowColor, TBrushStyle::Solid});
  c.SetFont(WindowFont());
  c.SetTextAlign({});
}

void TNWin::DrawObjects(TCanvas& c) {
  // Every object starts from the canvas as the background left it, whatever the one before it
  // left behind: an object draws the same wherever it stands in the order, and so the same in
  // a full repaint as in the layered one.
  const TCanvasState start = TCanvasState::Of(c);
  auto draw = [&](TScreenObject& obj) {
    start.ApplyTo(c);
    obj.Draw(c, false);
  };
  if (Layered) {
    for (int layer : {-1, 0, 1})
      for (auto& obj : Objects)
        if (obj.Layer == layer) draw(obj);
  } else {
    for (auto& obj : Objects) draw(obj);
  }
}

void TNWin::Paint(TCanvas& canvas) {
  // The platform erases the client area in the window colour before it paints.
  TBWin::Paint(canvas);
  PrepareCanvas(canvas);
  RecalcTransform();
  DrawBackground(canvas);
  DrawObjects(canvas);
  if (Layers) Layers->ScreenRepainted();
}

void TNWin::RepaintAll() {
  RecalcTransform();
  const int cw = Host().ClientWidth(), ch = Host().ClientHeight();
  if (!Buffer || Buffer->Width() != cw || Buffer->Height() != ch)
    Buffer = Host().CreateSurface(cw, ch);
  TCanvas& bc = Buffer->Canvas();
  PrepareCanvas(bc);
  bc.FillRect({0, 0, cw, ch});
  DrawBackground(bc);
  DrawObjects(bc);
  Host().WindowCanvas().CopyImage(0, 0, *Buffer);
  if (Layers) Layers->ScreenRepainted();
}

void TNWin::RepaintLayered() {
  if (!KeepFixedLayer) {
    RepaintAll();
    return;
  }
  if (!Layers) Layers = std::make_unique<TLayeredRepaint>(*this);
  Layers->Frame();
}

void TNWin::PrepareShown(const std::vector<TRect>& rects) {
  if (Layers) Layers->PrepareShown(rects);
}

void TNWin::FixedLayerChanged() {
  if (Layers) Layers->FixedChanged();
}

void TNWin::UpdateDisplay(Single) {
  RecalcTransform();
  TCanvas& c = Canvas();
  c.SetBrush({WindowColor, TBrushStyle::Solid});
  c.SetFontHeight(FontHeight);
  DrawBackground(c);
  if (Layered) {
    for (int layer : {-1, 0, 1})
      for (auto& obj : Objects)
        if (obj.Layer == layer) obj.Refresh(c);
  } else {
    for (auto& obj : Objects) obj.Refresh(c);
  }
}

void TNWin::HandleResize() {
  const Single oldHeightPct = HeightPct, oldWidthPct = WidthPct;
  TBWin::HandleResize();
  if (ScaleFonts) ScaleFontToWindow(oldHeightPct, oldWidthPct);
  RecalcTransform();
  Buffer = Host().CreateSurface(Host().ClientWidth(), Host().ClientHeight());
  Buffer->Canvas().SetBrushColor(WindowColor);
  if (ScaleFonts) Buffer->Canvas().SetFontHeight(FontHeight);
  Host().Invalidate();
}

// Text keeps its proportion to the window: h = h0 x min(H / H0, W / W0), with h0 the font as
// last given and H0, W0 the window's height and width percentages then. Given means set other
// than by this scaling: the font itself, or the percentages (a placement by percentages gives
// the window its font as it stands). Measured from that size and not from the last one, a
// window squeezed to almost nothing (cascaded to its caption, minimised) gets its font back
// whole when it grows again; scaled step by step, the rounding to whole percentages and pixels
// lost it (13 px at 25 % became 1 px at 2 %, then 24 px at 48 %). The smaller of the two
// proportions: text grows no wider than its window did, so labels laid out along a tall,
// narrow window do not run into each other.
void TNWin::ScaleFontToWindow(Single oldHeightPct, Single oldWidthPct) {
  const int now = std::abs(static_cast<int>(FontHeight));
  if (now != FontScaledHeight || oldHeightPct != FontScaledHeightPct ||
      oldWidthPct != FontScaledWidthPct || FontBaseHeightPct <= 0) {
    FontBaseHeight = now;
    FontBaseHeightPct = oldHeightPct;
    FontBaseWidthPct = oldWidthPct;
  }
  FontScaledHeightPct = HeightPct;
  FontScaledWidthPct = WidthPct;
  FontScaledHeight = now;
  // A window at 0 % says nothing about its size: the font waits for a real one.
  if (FontBaseHeightPct <= 0 || HeightPct <= 0) return;
  double ratio = static_cast<double>(HeightPct) / FontBaseHeightPct;
  if (FontBaseWidthPct > 0 && WidthPct > 0)
    ratio = std::min(ratio, static_cast<double>(WidthPct) / FontBaseWidthPct);
  const int h = std::abs(RoundEven(FontBaseHeight * ratio));
  FontHeight = static_cast<std::int16_t>(std::clamp(h, 1, 32767));
  FontScaledHeight = FontHeight;
}

void TNWin::CopyToClipboard() {
  if (!Buffer) return;
  RepaintAll();
  Host().CopyToClipboard(*Buffer);
  Host().Beep();
}

// ---------------------------------------------------------------------------------------------
// Mouse dispatch

template <class F>
TScreenObject* TNWin::DeliverToHit(int x, int y, F deliver) {
  const Single wx = ScreenToWorldX(x), wy = ScreenToWorldY(y);
  TScreenObject* last = nullptr;
  const unsigned long generation = Objects.Generation();
  for (auto* n = Objects.Head(); n;) {
    TScreenObject* obj = n->Obj.get();
    auto* next = n->Next;
    if (obj->HitTest(wx, wy)) {
      last = obj;
      deliver(*obj);
      // An object that removed or added objects has changed the list under the walk; the nodes
      // ahead may be gone, so the event stops here.
      if (Objects.Generation() != generation) break;
      if (!DeliverToAll) break;
    }
    n = next;
  }
  return last;
}

bool TNWin::PressTaken(TMouseButton button, int x, int y) {
  const Single wx = ScreenToWorldX(x), wy = ScreenToWorldY(y);
  for (auto& obj : Objects)
    if (obj.HitTest(wx, wy) && obj.TakesPress(button, wx, wy)) return true;
  return false;
}

void TNWin::HoldWanted() {
  if (Listener) Listener->HoldTicksWanted(*this, LeftDown || RightDown);
}

void TNWin::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (SkipNextDown) {
    SkipNextDown = false;
    return;
  }
  if (button == TMouseButton::Middle) return;
  const bool left = button == TMouseButton::Left;
  if (left) {
    LeftDown = true;
    LeftDownTime = Host().WallSeconds();
  } else {
    RightDown = true;
    RightDownTime = Host().WallSeconds();
  }
  if (Captured && Captured->Grabbed) {
    if (left)
      Captured->LeftDown(button, shift, x, y);
    else
      Captured->RightDown(button, shift, x, y);
  } else {
    Captured = nullptr;
    DeliverToHit(x, y, [&](TScreenObject& obj) {
      Captured = &obj;
      if (left)
        obj.LeftDown(button, shift, x, y);
      else
        obj.RightDown(button, shift, x, y);
    });
  }
  LastDownX = ScreenToWorldX(x);
  LastDownY = ScreenToWorldY(y);
  HoldWanted();
}

void TNWin::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == TMouseButton::Middle) return;
  const bool left = button == TMouseButton::Left;
  (left ? LeftDown : RightDown) = false;
  if (Captured) {
    if (left)
      Captured->LeftUp(button, shift, x, y);
    else
      Captured->RightUp(button, shift, x, y);
  } else {
    DeliverToHit(x, y, [&](TScreenObject& obj) {
      if (left)
        obj.LeftUp(button, shift, x, y);
      else
        obj.RightUp(button, shift, x, y);
    });
  }
  HoldWanted();
}

void TNWin::MouseMove(TShiftState shift, int x, int y) {
  if (!Captured) return;
  TScreenObject* obj = Captured;
  // Dragging in an edit mode moves objects: what the fixed layer holds is no longer so.
  if ((LeftDown || RightDown) && obj->PokeMode < 10) FixedLayerChanged();
  if (LeftDown) obj->LeftDrag(shift, x, y);
  if (RightDown && Captured == obj) obj->RightDrag(shift, x, y);
  if (!LeftDown && !RightDown) obj->Hover(shift, x, y);
}

void TNWin::DoubleClick(int x, int y) {
  SkipNextDown = true;
  if (!DblClickEnabled) return;
  if (Captured)
    Captured->DblClick(x, y);
  else
    DeliverToHit(x, y, [&](TScreenObject& obj) { obj.DblClick(x, y); });
}

void TNWin::CheckHold() {
  const TPoint p = Host().CursorPos();
  if (p.X < 0 || p.X > Host().ClientWidth() || p.Y < 0 || p.Y > Host().ClientHeight()) return;
  const Extended now = Host().WallSeconds();
  const bool leftHeld = LeftDown && now - LeftDownTime > HoldDelay;
  const bool rightHeld = RightDown && now - RightDownTime > HoldDelay;
  if (!leftHeld && !rightHeld) return;
  if (Captured) {
    TScreenObject* obj = Captured;
    if (leftHeld) obj->LeftHold(p.X, p.Y);
    if (rightHeld && Captured == obj) obj->RightHold(p.X, p.Y);
  } else {
    DeliverToHit(p.X, p.Y, [&](TScreenObject& obj) {
      if (leftHeld) obj.LeftHold(p.X, p.Y);
      if (rightHeld) obj.RightHold(p.X, p.Y);
    });
  }
}

void TNWin::CaptureTo() {
  Host().CaptureMouse();
}
void TNWin::ReleaseCapture() {
  Host().ReleaseMouse();
}

}  // namespace ohmora::display
