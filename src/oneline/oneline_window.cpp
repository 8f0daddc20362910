/*
 * Runs the window that shows a oneline display: its objects are created from record codes in a
 * file, linked to the case, drawn, and stored again under the same codes. ReadDisplay comes first,
 * because it fixes the home view against which zooming, fitting and the opening view are measured.
 * Wheel, drag and key input ends in ChangeView, which moves the view, renews the transform and
 * repaints without a simulation step. A settings record in the file hands its font, grid and
 * colours to the window and collects them again on storing. Links resolve a display name to a file
 * and open it through an engine event.
 */
#include "oneline/oneline_window.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <typeinfo>
#include <vector>

#include "display/numerics.h"
#include "engine/context.h"
#include "engine/event.h"
#include "engine/executor.h"
#include "engine/host.h"
#include "oneline/branches.h"
#include "oneline/element_info.h"
#include "oneline/fields.h"
#include "oneline/symbols.h"
#include "util/paths.h"

namespace ohmora::oneline {

using display::RoundEven;
using display::TByteReader;
using display::TByteWriter;
using display::TCanvas;

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// TPwrflowOneline

TPwrflowOneline::TPwrflowOneline(display::TWindowHost& host, engine::TSimContext* context)
    : TNWin(host), Context(context) {
  Layered = true;
  FontBold = true;
  WindowColor = display::RGBColor(BackRed, BackGreen, BackBlue);
  KeepFixedLayer = true;
}

// Null without a context, and also when the context holds no system, so callers test the result
// before indexing buses or generators.
model::PowerSystem* TPwrflowOneline::Case() const {
  return Context ? Context->System.get() : nullptr;
}

// The override counts only while the setting is 1. With the setting at 0 an override of 2 still
// gives 0, so a still repaint cannot switch on flows that the user has turned off.
int TPwrflowOneline::Animation() const {
  if (!Context) return 0;
  const int setting = Context->Settings.ShowAnimatedFlows;
  if (AnimationOverride >= 0 && setting == 1) return AnimationOverride;
  return setting;
}

Extended TPwrflowOneline::Now() const { return Context ? Context->State.Time : 0; }

// Each constructor reads its own fields from the stream, so the cases here and the table in
// StoreObject must pair the same type with the same code. Codes not listed are left to the base
// class.
bool TPwrflowOneline::LoadObject(TByteReader& in, std::uint16_t code) {
  switch (code) {
    case CodeBasicPwrflow: AddObject(std::make_unique<TBasicPwrflowObject>(in, this)); return true;
    case CodeDisplayInfo: AddObject(std::make_unique<TOneLineDisplayInfo>(in, this)); return true;
    case CodeOnelineLink: AddObject(std::make_unique<TOnelinePokeObject>(in, this)); return true;
    case CodeBus: AddObject(std::make_unique<TBusObject>(in, this)); return true;
    case CodeBusAna: AddObject(std::make_unique<TBusAnaObject>(in, this)); return true;
    case CodeCap: AddObject(std::make_unique<TCapObject>(in, this)); return true;
    case CodeLoad: AddObject(std::make_unique<TLoadObject>(in, this)); return true;
    case CodeGen: AddObject(std::make_unique<TGenObject>(in, this)); return true;
    case CodeLineAna: AddObject(std::make_unique<TLineAnaObject>(in, this)); return true;
    case CodeMultiLine: AddObject(std::make_unique<TMultiLineObject>(in, this)); return true;
    case CodeTransformer: AddObject(std::make_unique<TTransformerObject>(in, this)); return true;
    case CodeTransAna: AddObject(std::make_unique<TTransAnaObject>(in, this)); return true;
    case CodeCB: AddObject(std::make_unique<TCBObject>(in, this)); return true;
    case CodePieChart: AddObject(std::make_unique<TLinePieChartObject>(in, this)); return true;
    default: return TNWin::LoadObject(in, code);
  }
}

// Writes the record code ahead of the object's own fields, the order in which LoadObject's caller
// and the constructors take them back.
bool TPwrflowOneline::StoreObject(TByteWriter& out, display::TScreenObject& obj) {
  const std::type_info& t = typeid(obj);
  struct TEntry {
    const std::type_info* Type;
    std::uint16_t Code;
  };
  static const TEntry table[] = {
      {&typeid(TBasicPwrflowObject), CodeBasicPwrflow},
      {&typeid(TOneLineDisplayInfo), CodeDisplayInfo},
      {&typeid(TOnelinePokeObject), CodeOnelineLink},
      {&typeid(TBusObject), CodeBus},
      {&typeid(TBusAnaObject), CodeBusAna},
      {&typeid(TCapObject), CodeCap},
      {&typeid(TLoadObject), CodeLoad},
      {&typeid(TGenObject), CodeGen},
      {&typeid(TLineAnaObject), CodeLineAna},
      {&typeid(TMultiLineObject), CodeMultiLine},
      {&typeid(TTransformerObject), CodeTransformer},
      {&typeid(TTransAnaObject), CodeTransAna},
      {&typeid(TCBObject), CodeCB},
      {&typeid(TLinePieChartObject), CodePieChart},
  };
  // The match is on the exact dynamic type. An object of a class derived from a listed one is not
  // found here and goes to the base class, so a new stored type needs its own entry and its own
  // case in LoadObject.
  for (const TEntry& e : table) {
    if (*e.Type == t) {
      out.WriteU16(e.Code);
      obj.Store(out);
      return true;
    }
  }
  return TNWin::StoreObject(out, obj);
}

void TPwrflowOneline::Paint(TCanvas& canvas) {
  // An expose is not a simulation step: the dots are drawn where they are.
  const int saved = AnimationOverride;
  AnimationOverride = 2;
  FreshBuffer = true;
  TNWin::Paint(canvas);
  FreshBuffer = false;
  AnimationOverride = saved;
}

// Unlike Paint and RepaintStill this sets no override, so the animation setting applies as it is.
// A mouse button still down is checked after each such repaint.
void TPwrflowOneline::UpdateDisplay(Single) {
  FreshBuffer = true;
  RepaintLayered();
  FreshBuffer = false;
  if (LeftDown || RightDown) CheckHold();
}

// Repaints at once with the override at 2, so dragging or zooming the view does not push the flow
// dots along. The earlier override is put back afterwards.
void TPwrflowOneline::RepaintStill() {
  const int saved = AnimationOverride;
  AnimationOverride = 2;
  FreshBuffer = true;
  RepaintLayered();
  FreshBuffer = false;
  AnimationOverride = saved;
}

// A path that matches no file returns with Found false and leaves the window as it was. After a
// damaged file the remaining steps still run, so the objects that were read are linked and shown;
// Error and Empty may then both be set.
TDisplayReadResult TPwrflowOneline::ReadDisplay(const std::string& path) {
  TDisplayReadResult result;
  const std::string found = util::FindFileIgnoringExtensionCase(path);
  if (found.empty()) return result;
  result.Found = true;
  DisplayPath = found;
  try {
    LoadFromFile(found, false);
  } catch (const TOhmoraError& e) {
    // What was read before the damage stays on the display.
    result.Error = e.Text;
    if (Context) Context->Messages().ShowBox(e.Text, "Display File Error");
  }
  // Linking finds bus bars under line ends by their pixels, so the transform must be current.
  RecalcTransform();
  LinkAll();
  // The view the display is drawn for, as it was first read: a display read again (the case
  // restarted) keeps the view the user zoomed to, and its home.
  if (!HomeKnown) {
    // HomeKnown is set once per window, so a second read leaves these four limits alone.
    HomeXMin = XMin;
    HomeXMax = XMax;
    HomeYMin = YMin;
    HomeYMax = YMax;
    HomeKnown = true;
  }
  if (Objects.Count() == 0) {
    EmptyMark = -999;
    result.Empty = true;
  } else {
    SetDisplayMode(Context ? Context->Settings.DisplayMode : 10);
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// The view

namespace {

// The box the drawing takes in world units: every object's box, or its point when it has no box
// yet, of the objects `which` accepts; false when none is.
template <class F>
bool DrawingBox(const display::TScreenLList& objects, display::TExtent& box, F which) {
  // Tells whether box holds anything yet. The first accepted object replaces the caller's box
  // instead of widening it, otherwise the box's initial corner would count as part of the drawing.
  bool any = false;
  auto add = [&](Single x1, Single y1, Single x2, Single y2) {
    // An object with one bad coordinate is left out whole. A NaN taken first would stay in the box
    // for good, since each comparison with it is false, and an infinity would stretch the box
    // without end.
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2))
      return;
    box = any ? display::TExtent{std::min(box.X1, x1), std::min(box.Y1, y1), std::max(box.X2, x2),
                                 std::max(box.Y2, y2)}
              : display::TExtent{x1, y1, x2, y2};
    any = true;
  };
  for (const auto& obj : objects) {
    // The settings record is invisible and sits at the origin.
    if (dynamic_cast<const TOneLineDisplayInfo*>(&obj) || !which(obj)) continue;
    // A box that is flat in one direction still counts as a box; only one with both sides zero
    // falls back to the object's point.
    if (const auto* p = dynamic_cast<const display::TPokeObject*>(&obj);
        p && (p->Extent.X1 != p->Extent.X2 || p->Extent.Y1 != p->Extent.Y2))
      add(p->Extent.X1, p->Extent.Y1, p->Extent.X2, p->Extent.Y2);
    else
      add(obj.X, obj.Y, obj.X, obj.Y);
  }
  return any;
}

// The fraction is added on each side, so a box 50 wide grown by 0.02 gains 1 left and 1 right and
// becomes 52 wide. A box of no size stays so, and ShowBox deals with that.
display::TExtent Grown(const display::TExtent& b, Single fraction) {
  const Single dx = fraction * (b.X2 - b.X1), dy = fraction * (b.Y2 - b.Y1);
  return {b.X1 - dx, b.Y1 - dy, b.X2 + dx, b.Y2 + dy};
}

}  // namespace

// Home width over present width: with a home of 0..100 and 25..75 in view the zoom is 2. Only the
// horizontal limits are compared. A view of no width gives 1.
double TPwrflowOneline::Zoom() const {
  const double now = static_cast<double>(XMax) - XMin;
  return now != 0 ? (static_cast<double>(HomeXMax) - HomeXMin) / now : 1;
}

// The common end of zooming, panning and fitting. Limits that are not finite or that enclose
// nothing are dropped here, so callers need not check their results.
void TPwrflowOneline::ChangeView(Single xMin, Single xMax, Single yMin, Single yMax) {
  if (!std::isfinite(xMin) || !std::isfinite(xMax) || !std::isfinite(yMin) ||
      !std::isfinite(yMax) || xMin == xMax || yMin == yMax)
    return;
  // ScrollView is given the change of each limit, not its new value. The transform has to be
  // renewed after it and before the repaint, which places objects by it.
  ScrollView(xMin - XMin, xMax - XMax, yMin - YMin, yMax - YMax);
  RecalcTransform();
  RepaintStill();
}

// Scales the view about the world point under the pixel, which keeps its place on the screen. With
// 0..100 in view, the point at 20 and a factor of 2, the new limits are 20 - 20/2 = 10 and 20 +
// 80/2 = 60; the point is again a fifth of the way across.
void TPwrflowOneline::ZoomAbout(double factor, int px, int py) {
  // Written as a negated comparison so that a NaN factor is refused as well as zero and negative
  // ones.
  if (!(factor > 0) || XMax == XMin || YMax == YMin) return;
  RecalcTransform();
  const double zoom = Zoom();
  // The limits apply to the total zoom, not to one step, so the factor shrinks to what is left. At
  // a limit it becomes 1 and the next line skips a pointless repaint.
  factor = std::clamp(zoom * factor, MinZoom, MaxZoom) / zoom;
  if (std::fabs(factor - 1) < 1e-9) return;
  const double wx = ScreenToWorldX(px), wy = ScreenToWorldY(py);
  ChangeView(static_cast<Single>(wx - (wx - XMin) / factor),
             static_cast<Single>(wx + (XMax - wx) / factor),
             static_cast<Single>(wy - (wy - YMin) / factor),
             static_cast<Single>(wy + (YMax - wy) / factor));
}

// Moves the drawing with the pointer, so the limits go the other way. At 0.1 units per pixel a
// drag 50 pixels to the right turns 0..100 into -5..95. The vertical sign is opposite because
// pixels count downward and world y upward.
void TPwrflowOneline::PanBy(int dx, int dy) {
  if (dx == 0 && dy == 0) return;
  RecalcTransform();
  const Single ux = UnitsPerPixelX() * static_cast<Single>(dx);
  const Single uy = UnitsPerPixelY() * static_cast<Single>(dy);
  ChangeView(XMin - ux, XMax - ux, YMin + uy, YMax + uy);
}

// Centres the box in a view with the proportions of the home view. For a home of 100 by 100 and a
// box of 20 by 10, k is the larger of 0.2 and 0.1, so 20 by 20 units come into view.
void TPwrflowOneline::ShowBox(Single x1, Single y1, Single x2, Single y2) {
  const double homeW = static_cast<double>(HomeXMax) - HomeXMin;
  const double homeH = static_cast<double>(HomeYMax) - HomeYMin;
  if (homeW == 0 || homeH == 0) return;
  // The scale of the new view against the home view: the box whole in both directions.
  double k = std::max((static_cast<double>(x2) - x1) / std::fabs(homeW),
                      (static_cast<double>(y2) - y1) / std::fabs(homeH));
  // A single point, or a box that is not a number, gives no usable scale and is shown at the home
  // scale.
  if (!(k > 0)) k = 1;
  // k is the inverse of the zoom, hence the swapped limits: the greatest zoom gives the smallest
  // k.
  k = std::clamp(k, 1 / MaxZoom, 1 / MinZoom);
  const double cx = (static_cast<double>(x1) + x2) / 2, cy = (static_cast<double>(y1) + y2) / 2;
  // homeW and homeH keep their signs here, so a home view whose minimum exceeds its maximum stays
  // the same way round.
  ChangeView(static_cast<Single>(cx - k * homeW / 2), static_cast<Single>(cx + k * homeW / 2),
             static_cast<Single>(cy - k * homeH / 2), static_cast<Single>(cy + k * homeH / 2));
}

// Without a single object to measure the view stays as it is.
void TPwrflowOneline::FitToWindow() {
  display::TExtent all;
  if (!DrawingBox(Objects, all, [](const display::TScreenObject&) { return true; })) return;
  // A drawing within the view it was drawn for goes back to that view, as it was laid out.
  const Single x1 = std::min(HomeXMin, HomeXMax), x2 = std::max(HomeXMin, HomeXMax);
  const Single y1 = std::min(HomeYMin, HomeYMax), y2 = std::max(HomeYMin, HomeYMax);
  if (all.X1 >= x1 && all.X2 <= x2 && all.Y1 >= y1 && all.Y2 <= y2) {
    ChangeView(HomeXMin, HomeXMax, HomeYMin, HomeYMax);
    return;
  }
  const display::TExtent b = Grown(all, 0.02F);
  ShowBox(b.X1, b.Y1, b.X2, b.Y2);
}

// Chooses the first view of a display. A legibleBuses of zero or less turns the selection off and
// shows the whole drawing.
void TPwrflowOneline::OpenView(int homeAreaNumber, int legibleBuses) {
  const model::PowerSystem* s = Case();
  std::vector<const TBusObject*> all, home;
  for (const auto& obj : Objects) {
    const auto* bus = dynamic_cast<const TBusObject*>(&obj);
    if (!bus) continue;
    all.push_back(bus);
    // LinkRef counts from 1. A bus bar not linked to a bus of the case still counts in all, but
    // cannot belong to the home area.
    if (s && bus->LinkRef >= 1 && bus->LinkRef <= s->BusCount() &&
        s->Bus(bus->LinkRef).AreaNumber == homeAreaNumber)
      home.push_back(bus);
  }
  if (static_cast<int>(all.size()) > legibleBuses && legibleBuses > 0) {
    // As many buses as stay legible, the home area's (all of them when it has no more) nearest
    // its middle: a laid-out network mixes its areas, so the home area's own box may be the
    // whole drawing.
    std::vector<const TBusObject*> shown = home.empty() ? all : home;
    // Takes the median, so a few bars far out do not pull the middle away. An even count gives the
    // upper of the two: 1, 2, 3, 90 gives 3. The list must not be empty, which holds because all
    // has more entries than legibleBuses and home is used only when it has some.
    auto middle = [&](auto coordinate) {
      std::vector<Single> v;
      for (const TBusObject* b : shown) v.push_back(coordinate(*b));
      std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
      return v[v.size() / 2];
    };
    const Single mx = middle([](const TBusObject& b) { return b.X; });
    const Single my = middle([](const TBusObject& b) { return b.Y; });
    const double w = std::fabs(static_cast<double>(HomeXMax) - HomeXMin);
    const double h = std::fabs(static_cast<double>(HomeYMax) - HomeYMin);
    // Distances are measured as shares of the home view, so both directions weigh alike: 10 units
    // are 0.1 of a width of 100 but 0.2 of a height of 50. The square is enough, as only the order
    // matters.
    auto distance = [&](const TBusObject* b) {
      const double dx = (b->X - mx) / (w > 0 ? w : 1), dy = (b->Y - my) / (h > 0 ? h : 1);
      return dx * dx + dy * dy;
    };
    if (static_cast<int>(shown.size()) > legibleBuses) {
      // This only brings the nearest legibleBuses bars to the front, in no particular order,
      // before the rest are cut off.
      std::nth_element(
          shown.begin(), shown.begin() + legibleBuses, shown.end(),
          [&](const TBusObject* a, const TBusObject* b) { return distance(a) < distance(b); });
      shown.resize(static_cast<std::size_t>(legibleBuses));
    }
    display::TExtent box;
    // Objects are matched by address, so only the chosen bars set the box and not the fields or
    // branches near them. If none has finite coordinates, the whole drawing is fitted instead.
    if (DrawingBox(Objects, box, [&](const display::TScreenObject& obj) {
          return std::find(shown.begin(), shown.end(), &obj) != shown.end();
        })) {
      const display::TExtent b = Grown(box, 0.05F);
      ShowBox(b.X1, b.Y1, b.X2, b.Y2);
      return;
    }
  }
  // Else the whole drawing: as it was laid out when it lies within the view it was made for.
  FitToWindow();
}

// ---------------------------------------------------------------------------------------------
// Mouse and keys

void TPwrflowOneline::MouseDown(display::TMouseButton button, display::TShiftState shift, int x,
                                int y) {
  // Such a press goes straight to the base class and arms neither a pan nor the menu.
  if (SkipNextDown) {
    TNWin::MouseDown(button, shift, x, y);
    return;
  }
  RecalcTransform();
  // The middle button pans from the first movement. The left one pans only where nothing takes the
  // press, and stays a possible click until MouseMove sees enough movement.
  if (button == display::TMouseButton::Middle ||
      (button == display::TMouseButton::Left && !PressTaken(button, x, y))) {
    PanArmed = true;
    Panning = button == display::TMouseButton::Middle;
    PanX = x;
    PanY = y;
  }
  if (button == display::TMouseButton::Right) MenuPress = !PressTaken(button, x, y);
  TNWin::MouseDown(button, shift, x, y);
}

void TPwrflowOneline::MouseMove(display::TShiftState shift, int x, int y) {
  // The button state is tested as well as PanArmed, so a release that never arrived here does not
  // leave the drawing stuck to the pointer.
  if (PanArmed && (shift & (display::ssLeft | display::ssMiddle))) {
    // A press that moves no further than a click's tremble is still a click.
    if (!Panning && std::abs(x - PanX) + std::abs(y - PanY) > 3) Panning = true;
    // PanX and PanY stay at the press until panning starts. Moving 2 across and 1 down makes 3 and
    // is still a click; at 4 the pan begins and covers the whole distance at once. Moves used for
    // panning are not passed on.
    if (Panning) {
      PanBy(x - PanX, y - PanY);
      PanX = x;
      PanY = y;
      return;
    }
  }
  TNWin::MouseMove(shift, x, y);
}

void TPwrflowOneline::MouseUp(display::TMouseButton button, display::TShiftState shift, int x,
                              int y) {
  // Releasing either of the other buttons ends a pan, whichever of them began it.
  if (button != display::TMouseButton::Right) {
    PanArmed = Panning = false;
    TNWin::MouseUp(button, shift, x, y);
    return;
  }
  TNWin::MouseUp(button, shift, x, y);
  if (!MenuPress) return;
  // Cleared before the menu is shown, so one right press opens at most one menu.
  MenuPress = false;
  if (Dialogs) Dialogs->ShowContextMenu(*this, ElementAt(*this, x, y), x, y);
}

// Returns false when there is no movement to act on. With Ctrl the wheel zooms about the pointer,
// with Shift it moves sideways, and Ctrl goes first when both are held.
bool TPwrflowOneline::MouseWheel(int delta, int dx, display::TShiftState shift, int x, int y) {
  if (shift & display::ssCtrl) {
    if (delta == 0) return false;
    // 20 % a notch, and as much for a part of one (a touchpad's smooth scroll).
    ZoomAbout(std::pow(1.2, delta / 120.0), x, y);
    return true;
  }
  int across = dx, down = delta;
  if (shift & display::ssShift) {
    across = delta;
    down = 0;
  }
  if (across == 0 && down == 0) return false;
  // The product comes before the integer division, so a part of a notch still counts; 60 / 120 on
  // its own would be 0.
  PanBy(across * WheelStep / 120, down * WheelStep / 120);
  return true;
}

std::string TPwrflowOneline::ToolTipAt(int x, int y) {
  RecalcTransform();
  // A generator's MW value tells of its generator, the control that sets its output with it.
  const model::PowerSystem* s = Case();
  const Single wx = ScreenToWorldX(x), wy = ScreenToWorldY(y);
  for (auto& obj : Objects) {
    auto* field = dynamic_cast<TBusAnaObject*>(&obj);
    // Value kinds 4 and 6 are the generator's MW and scheduled MW. For these LinkRef is used as a
    // generator number counted from 1, and is checked against the case before Gen is called. The
    // first field hit in list order wins, ahead of whatever ElementAt would find.
    if (!s || !field || (field->ValueKind != 4 && field->ValueKind != 6) ||
        field->LinkRef < 1 || field->LinkRef > s->GenCount() || !field->HitTest(wx, wy))
      continue;
    TElementHit hit;
    hit.Kind = TElementKind::Generator;
    hit.GenIndex = field->LinkRef;
    hit.BusIndex = s->Gen(field->LinkRef).BusIndex;
    return ElementToolTip(*this, hit);
  }
  return ElementToolTip(*this, ElementAt(*this, x, y));
}

void TPwrflowOneline::HandleKey(int key, bool ctrl) {
  TNWin::HandleKey(key, ctrl);
  if (!ctrl) return;
  // OriginY is the lower edge of the drawing area, so the middle lies half the height above it, at
  // a smaller pixel value.
  const int cx = OriginX + DrawWidth / 2, cy = OriginY - DrawHeight / 2;
  switch (key) {
    case 0xBB:  // "=" and "+" on the main keys
    case display::keys::Add:
      // The factors 1.25 and 0.8 are inverses, so one key undoes the other except where a zoom
      // limit cut a step short.
      ZoomAbout(1.25, cx, cy);
      break;
    case 0xBD:  // "-"
    case display::keys::Subtract:
      ZoomAbout(0.8, cx, cy);
      break;
    case '0':
      FitToWindow();
      break;
    default:
      break;
  }
}

// Works from the first settings record in the list and ignores further ones. A display without
// such a record keeps its font.
void TPwrflowOneline::FitFontToWindow() {
  for (auto& obj : Objects)
    if (auto* info = dynamic_cast<TOneLineDisplayInfo*>(&obj)) {
      info->ApplyToWindow();
      HandleResize();
      return;
    }
}

// The mode is copied into each object rather than looked up in the window, so objects added later
// do not have it until this runs again. ReadDisplay therefore calls it after loading.
void TPwrflowOneline::SetDisplayMode(int mode) {
  for (auto& obj : Objects) obj.PokeMode = static_cast<std::int16_t>(mode);
  FixedLayerChanged();
}

void TPwrflowOneline::SetPieChartStyle(int style) {
  for (auto& obj : Objects)
    if (auto* pie = dynamic_cast<TLinePieChartObject*>(&obj))
      pie->ValueKind = static_cast<std::int16_t>(style);
  FixedLayerChanged();
}

TOnelineForm::TOnelineForm(display::TWindowHost& host, engine::TSimContext* context)
    : TPwrflowOneline(host, context) {
  // Starting values: a settings record in the display replaces the height through ApplyToWindow,
  // but holds no font face.
  FontFace = "Courier New";
  FontHeight = 13;
}

// ---------------------------------------------------------------------------------------------
// TOneLineDisplayInfo

TOneLineDisplayInfo::TOneLineDisplayInfo(TPwrflowOneline* window)
    : TScreenObject(0, 0, window, 0), Oneline(window) {}

// The reads must keep the order of the writes in Store. Fields that came with later versions are
// read only when the stored version has them; otherwise the members keep their initial values.
TOneLineDisplayInfo::TOneLineDisplayInfo(TByteReader& in, TPwrflowOneline* window)
    : TScreenObject(in, window), Oneline(window) {
  SavedFontHeight = in.ReadI16("SavedFontHeight");
  SavedWidthPct = in.ReadI16("SavedWidthPct");
  SavedHeightPct = in.ReadI16("SavedHeightPct");
  SpareFlag = in.ReadU8("SpareFlag");
  ScaleFonts = in.ReadU8("ScaleFonts");
  SnapToGrid = in.ReadU8("SnapToGrid");
  GridX = in.ReadI16("GridX");
  GridY = in.ReadI16("GridY");
  const int screen = window ? window->Host().ScreenHeight() : 0;
  // A record without a screen height is given the present one, so the screen ratio in
  // ApplyToWindow becomes 1 and the font depends on the window height alone.
  SavedScreenHeight = StoredVersion >= ScreenHeightVersion
                          ? in.ReadI16("SavedScreenHeight")
                          : static_cast<std::int16_t>(std::clamp(screen, 0, 32767));
  if (StoredVersion >= ColourVersion) {
    BackRed = in.ReadU8("BackRed");
    BackGreen = in.ReadU8("BackGreen");
    BackBlue = in.ReadU8("BackBlue");
  }
  if (StoredVersion >= BoldVersion) FontBold = in.ReadU8("FontBold");
  // Applied while the record is still being constructed, before it joins the object list, so the
  // window has its settings as soon as the record is read.
  if (Oneline) {
    ApplyToWindow();
    Oneline->HandleResize();
  }
}

void TOneLineDisplayInfo::ApplyToWindow() {
  if (!Oneline) return;
  TPwrflowOneline& w = *Oneline;
  // The text keeps its proportion to the window and the screen it was drawn for:
  //   h = HeightPct x SavedFontHeight / SavedHeightPct x screen / SavedScreenHeight.
  // Stored zeros (a damaged record) count as "the same as now".
  const double screen = w.Host().ScreenHeight();
  const double savedScreen = SavedScreenHeight > 0 ? SavedScreenHeight : screen;
  const double savedPct = SavedHeightPct > 0 ? SavedHeightPct : w.HeightPct;
  // A font of 14 stored at 100 percent becomes 7 in a window at 50 percent, and 14 again if the
  // screen is also twice as high as the stored one. The saved width plays no part.
  double h = savedPct > 0 && savedScreen > 0
                 ? w.HeightPct * SavedFontHeight / savedPct * screen / savedScreen
                 : SavedFontHeight;
  // A font taller than any screen serves no display and only costs the platform.
  w.FontHeight = static_cast<std::int16_t>(std::clamp(std::abs(RoundEven(h)), 1, 1000));
  w.SpareFlag = SpareFlag;
  w.ScaleFonts = ScaleFonts != 0;
  w.SnapToGrid = SnapToGrid != 0;
  w.GridX = GridX;
  w.GridY = GridY;
  w.BackRed = BackRed;
  w.BackGreen = BackGreen;
  w.BackBlue = BackBlue;
  w.FontBold = FontBold != 0;
  w.WindowColor = display::RGBColor(BackRed, BackGreen, BackBlue);
}

// Takes the window's present values first, so changes made since loading are stored. Font height,
// window percentage and screen height are saved together because ApplyToWindow scales the font by
// the other two. Without a window the record's own values are written.
void TOneLineDisplayInfo::Store(TByteWriter& out) {
  if (Oneline) {
    const TPwrflowOneline& w = *Oneline;
    SavedFontHeight = static_cast<std::int16_t>(std::abs(w.FontHeight));
    SavedWidthPct = static_cast<std::int16_t>(RoundEven(w.WidthPct));
    SavedHeightPct = static_cast<std::int16_t>(RoundEven(w.HeightPct));
    SpareFlag = w.SpareFlag;
    ScaleFonts = w.ScaleFonts ? 1 : 0;
    SnapToGrid = w.SnapToGrid ? 1 : 0;
    GridX = w.GridX;
    GridY = w.GridY;
    SavedScreenHeight = static_cast<std::int16_t>(std::clamp(w.Host().ScreenHeight(), 0, 32767));
    BackRed = w.BackRed;
    BackGreen = w.BackGreen;
    BackBlue = w.BackBlue;
    FontBold = w.FontBold ? 1 : 0;
  }
  TScreenObject::Store(out);
  out.WriteI16(SavedFontHeight);
  out.WriteI16(SavedWidthPct);
  out.WriteI16(SavedHeightPct);
  out.WriteU8(SpareFlag);
  out.WriteU8(ScaleFonts);
  out.WriteU8(SnapToGrid);
  out.WriteI16(GridX);
  out.WriteI16(GridY);
  out.WriteI16(SavedScreenHeight);
  out.WriteU8(BackRed);
  out.WriteU8(BackGreen);
  out.WriteU8(BackBlue);
  out.WriteU8(FontBold);
}

// ---------------------------------------------------------------------------------------------
// TOnelinePokeObject

TOnelinePokeObject::TOnelinePokeObject(Single x, Single y, display::TNWin* window,
                                       std::string text, std::string fileName, bool drawBox,
                                       int pokeMode)
    : TTextObject(x, y, window, std::move(text), pokeMode, 0),
      FileName(std::move(fileName)),
      DrawBox(drawBox) {
  // Store writes the name as a short string, so a longer one is cut to that limit here.
  if (FileName.size() > MaxShortString) FileName.resize(MaxShortString);
}

// Members are initialised in the order of their declaration, not of this list. FileName must stay
// declared ahead of DrawBox, or the two reads would swap and no longer match Store.
TOnelinePokeObject::TOnelinePokeObject(TByteReader& in, display::TNWin* window)
    : TTextObject(in, window),
      FileName(in.ReadShortString("FileName")),
      DrawBox(in.ReadBool("DrawBox")) {}

void TOnelinePokeObject::Store(TByteWriter& out) {
  TTextObject::Store(out);
  out.WriteShortString(FileName);
  out.WriteBool(DrawBox);
}

// Erasing draws the same frame again in the window's background colour.
void TOnelinePokeObject::Draw(TCanvas& c, bool erase) {
  TTextObject::Draw(c, erase);
  if (!DrawBox || !Window) return;
  c.SetPen(2, erase ? Window->WindowColor : Color);
  const int x1 = Window->WorldToScreenX(Extent.X1), x2 = Window->WorldToScreenX(Extent.X2);
  const int y1 = Window->WorldToScreenY(Extent.Y1), y2 = Window->WorldToScreenY(Extent.Y2);
  // Five points, as the first corner is repeated to close the frame.
  c.Polyline({{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, y1}});
  c.SetPen(1, display::ColorBlack);
}

// The frame lies around the text's extent, so it gets a rectangle of its own, with a margin of 3
// for the pen of width 2.
bool TOnelinePokeObject::FixedBounds(TCanvas& c, std::vector<display::TRect>& out) {
  if (!TTextObject::FixedBounds(c, out)) return false;
  if (DrawBox && Window)
    out.push_back(Window->ScreenRectW(Extent.X1, Extent.Y1, Extent.X2, Extent.Y2, 3));
  return true;
}

std::string TOnelinePokeObject::ResolvedFileName() const {
  const auto* w = dynamic_cast<const TPwrflowOneline*>(Window);
  std::string displayFolder, caseFolder;
  auto folderOf = [](const std::string& file) {
    // A file named without a folder lies in the current one. It becomes "." because
    // ResolveDisplayFile skips an empty folder as unknown.
    const std::string folder = fs::path(file).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
  };
  if (w && !w->DisplayPath.empty()) displayFolder = folderOf(w->DisplayPath);
  if (w && w->Context && !w->Context->CasePath.empty()) caseFolder = folderOf(w->Context->CasePath);
  return ResolveDisplayFile(FileName, displayFolder, caseFolder);
}

void TOnelinePokeObject::DblClick(int x, int y) {
  // Modes up to 9 leave the double click to the text object; only higher ones follow the link.
  if (PokeMode <= 9) {
    TTextObject::DblClick(x, y);
    return;
  }
  Grabbed = false;
  auto* w = dynamic_cast<TPwrflowOneline*>(Window);
  if (!w || !w->Context) return;
  // The link names a display beside the one holding it; the window command gets the file found
  // there (the recorder writes the bare name), or the bare name when there is none, so that
  // opening it fails the way a missing display fails.
  std::string target = ResolvedFileName();
  // The window command takes a path with a folder as it stands, and looks for a bare name
  // beside the case only.
  if (!target.empty()) {
    // With the error code the call does not throw, and on failure the path stays as it was found.
    std::error_code ec;
    const fs::path full = fs::absolute(target, ec);
    if (!ec) target = full.string();
  }
  if (target.empty()) {
    target = FileName;
    const std::size_t cut = target.find_last_of("/\\");
    if (cut != std::string::npos) target = target.substr(cut + 1);
  }
  auto event = std::make_unique<engine::TFormEvent>(engine::ObjWindow, engine::FldOpen, w->Now());
  event->Kind = "ONELINE";
  event->Identifier = target;
  engine::ExecuteNow(std::move(event), *w->Context, false);
}

// The folder is dropped and the case folded, so "maps\North.omd" and "north.OMD" give the same
// key, as do files of one name in different folders. The backslash is cut separately for names
// written on Windows and read elsewhere.
std::string OnelineWindowKey(const std::string& fileName) {
  std::string name = util::FileNameOf(fileName);
  const std::size_t cut = name.find_last_of('\\');
  if (cut != std::string::npos) name = name.substr(cut + 1);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return engine::WindowName("ONELINE", name);
}

// The comparison ignores folder and case. Only the option has a missing extension filled in, so
// "main" matches "MAIN.OMD", while fileName must already carry its own.
bool IsMainOneline(const std::string& fileName, const std::string& mainOneline) {
  if (mainOneline.empty()) return false;
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  // The option names the file as the case's folder holds it; its extension may be written in
  // either case there, or left out: a display is then looked for with ".omd", as every name of
  // a display is.
  std::string main = util::FileNameOf(mainOneline);
  if (fs::path(main).extension().empty()) main += ".omd";
  return upper(util::FileNameOf(fileName)) == upper(main);
}

TDisplayReadResult PrepareOnelineForm(TOnelineForm& form, const std::string& fileName,
                                      const std::string& caption, bool mainOneline) {
  std::string path = fileName;
  // The extension is added before the key is made, so a name given with or without it leads to the
  // same window key.
  if (fs::path(path).extension().empty()) path += ".omd";
  form.Caption = caption;
  form.CloseAction = mainOneline ? 3 : 2;
  form.WindowKey = OnelineWindowKey(path);
  return form.ReadDisplay(path);
}

// Looks for "sub/east" first as "sub/east.omd" where it stands, then as "east.omd" in the first
// folder and then in the second. Returns an empty string when none exists.
std::string ResolveDisplayFile(const std::string& name, const std::string& firstFolder,
                               const std::string& secondFolder) {
  if (name.empty()) return {};
  auto withExtension = [](std::string n) {
    if (fs::path(n).extension().empty()) n += ".omd";
    return n;
  };
  // A name with a folder is taken as it stands when it exists there.
  const std::size_t cut = name.find_last_of("/\\");
  if (cut != std::string::npos) {
    const std::string asGiven = util::FindFileIgnoringExtensionCase(withExtension(name));
    if (!asGiven.empty()) return asGiven;
  }
  // Otherwise the bare name (a folder written on another system means nothing here).
  const std::string bare = withExtension(cut == std::string::npos ? name : name.substr(cut + 1));
  // A name that ends in a separator, such as "maps/", leaves only the added extension and names no
  // file.
  if (bare.empty() || bare == ".omd") return {};
  for (const std::string& folder : {firstFolder, secondFolder}) {
    // An empty folder would turn the search into one of the current directory, so it is passed
    // over.
    if (folder.empty()) continue;
    const std::string found = util::FindFileIgnoringExtensionCase((fs::path(folder) / bare).string());
    if (!found.empty()) return found;
  }
  return {};
}

}  // namespace ohmora::oneline
