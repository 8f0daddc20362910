#include "oneline/fields.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>

#include "cost/cost_model.h"
#include "display/numerics.h"
#include "display/window.h"
#include "engine/context.h"
#include "engine/event.h"
#include "engine/executor.h"
#include "model/ltc.h"
#include "model/power_system.h"
#include "oneline/element_info.h"
#include "oneline/oneline_window.h"
#include "solution/solution.h"
#include "solution/transformer_control.h"
#include "util/format.h"

namespace ohmora::oneline {

using display::RoundEven;
using display::TByteReader;
using display::TByteWriter;
using display::TCanvas;
using display::TMouseButton;
using display::TShiftState;

TPwrflowOneline* OnelineOf(const display::TScreenObject& obj) {
  return dynamic_cast<TPwrflowOneline*>(obj.Window);
}

namespace {

model::PowerSystem* CaseOf(const display::TScreenObject& obj) {
  const TPwrflowOneline* w = OnelineOf(obj);
  return w ? w->Case() : nullptr;
}

// A value field's press as the event it executes: the executor applies it at once (with a fixed
// step it waits for the next step, as every user action does) and a recording keeps it, so a
// session that uses the field replays. Without a simulation behind the window (a display opened
// for editing) there is nothing to record, and the change is made directly.
void ExecutePress(const display::TScreenObject& obj, std::unique_ptr<engine::TEvent> event,
                  const std::function<void()>& direct) {
  const TPwrflowOneline* w = OnelineOf(obj);
  if (!w || !w->Context || !w->Context->System) {
    direct();
    return;
  }
  event->Time = w->Now();
  engine::ExecuteNow(std::move(event), *w->Context, /*refresh=*/false);
}

std::unique_ptr<engine::TEvent> BusEvent(std::uint8_t object, std::uint8_t field, int busIndex,
                                         Single value) {
  auto event = std::make_unique<engine::TEvent>(object, field, 0);
  event->Index = busIndex;
  event->Value1 = value;
  return event;
}

bool FreshBufferOf(const display::TScreenObject& obj) {
  const TPwrflowOneline* w = OnelineOf(obj);
  return w && w->FreshBuffer;
}

// The flow into a branch from one of its buses; nothing flows through an open branch.
solution::TBranchFlow FlowAt(const model::PowerSystem& ps, const model::TTRLine& branch, int bus) {
  if (!branch.InService || bus < 1 || bus > ps.BusCount()) return {};
  return solution::BranchFlow(ps, branch, bus);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TBusAnaObject

TBusAnaObject::TBusAnaObject(Single x, Single y, display::TNWin* window, std::string unitText,
                             std::int32_t busNumber, int fieldWidth, int decimals, int valueKind,
                             Single clickStep)
    : TAnalogObject(x, y, window, std::move(unitText), 0, busNumber, fieldWidth, decimals),
      ValueKind(static_cast<std::int16_t>(valueKind)),
      ClickStep(clickStep) {
  CaptureMouse = true;
}

TBusAnaObject::TBusAnaObject(TByteReader& in, display::TNWin* window)
    : TAnalogObject(in, window),
      ValueKind(in.ReadI16("ValueKind")),
      ClickStep(in.ReadSingle("ClickStep")) {
  CaptureMouse = true;
}

void TBusAnaObject::Store(TByteWriter& out) {
  TAnalogObject::Store(out);
  out.WriteI16(ValueKind);
  out.WriteSingle(ClickStep);
}

bool TBusAnaObject::Link() {
  const model::PowerSystem* ps = CaseOf(*this);
  LinkRef = ps && ps->BusCount() > 0 ? ps->FindBus(Number) : 0;
  if (ValueKind >= 4 && ValueKind <= 6 && LinkRef > 0) LinkRef = ps->FindGenAtBus(LinkRef, '1');
  return LinkRef > 0;
}

bool TBusAnaObject::Linked() const {
  const model::PowerSystem* ps = CaseOf(*this);
  if (!ps || LinkRef <= 0) return false;
  if (ValueKind >= 4 && ValueKind <= 6) return LinkRef <= ps->GenCount();
  return LinkRef <= ps->BusCount();
}

std::int16_t TBusAnaObject::TakeValue() {
  const std::int16_t decimals = Decimals;
  const model::PowerSystem* ps = CaseOf(*this);
  if (!Linked()) {
    Value = 0;
  } else if (ValueKind >= 0 && ValueKind <= 3) {
    const model::BusRec& bus = ps->Bus(LinkRef);
    switch (ValueKind) {
      case 0:
        if (PokeMode % 2 != 0) {
          Value = static_cast<Single>(bus.Voltage);
          Text = "PU";
        } else {
          // Fewer decimals for the higher voltages: 138.00 kV would claim a precision of
          // 10 V; above 50 kV one decimal less, above 200 kV another.
          int d = Decimals;
          if (bus.BaseKV > 50) --d;
          if (bus.BaseKV > 200) --d;
          Decimals = static_cast<std::int16_t>(std::max(d, 0));
          Value = static_cast<Single>(bus.Voltage * bus.BaseKV);
          Text = "KV";
        }
        break;
      case 1: Value = bus.LoadP * 100; break;
      case 2: Value = bus.LoadQ * 100; break;
      case 3:
        Value = bus.CapacitorOn
                    ? static_cast<Single>(bus.Voltage * bus.Voltage * bus.CapacitorB * 100)
                    : 0.0F;
        break;
    }
  } else if (ValueKind >= 4 && ValueKind <= 6) {
    const model::GenRec& gen = ps->Gen(LinkRef);
    const TPwrflowOneline* w = OnelineOf(*this);
    switch (ValueKind) {
      case 4:
        Value = (w && w->Context ? dispatch::MWOutput(gen, w->Context->Settings) : gen.P) * 100;
        break;
      case 5: Value = gen.InService ? gen.Q * 100 : 0.0F; break;
      case 6: Value = dispatch::ScheduledMW(gen) * 100; break;
    }
  }
  return decimals;
}

void TBusAnaObject::Draw(TCanvas& c, bool erase) {
  // Bus voltages are hidden at minimal detail; every other quantity shows at every level.
  if (!Shown()) return;
  if (!FreshBufferOf(*this)) TTextObject::Draw(c, true);
  const std::int16_t decimals = TakeValue();
  TTextObject::Draw(c, erase);
  Decimals = decimals;
}

void TBusAnaObject::DrawLive(TCanvas& c, display::TLiveArea& area) {
  if (!Shown() || !Window) return;
  const std::int16_t decimals = TakeValue();
  if (area.Add(TextRect(c))) TTextObject::Draw(c, false);
  Decimals = decimals;
}

void TBusAnaObject::LeftDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (PokeMode < 10) {
    TAnalogObject::LeftDown(button, shift, x, y);
    return;
  }
  if (!Linked()) return;
  if (CaptureMouse && Window) Window->CaptureTo();
  ApplyStep(ClickStep);
}

void TBusAnaObject::RightDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (PokeMode < 10) {
    TAnalogObject::RightDown(button, shift, x, y);
    return;
  }
  if (!Linked()) return;
  if (CaptureMouse && Window) Window->CaptureTo();
  ApplyStep(-ClickStep);
}

bool TBusAnaObject::TakesPress(TMouseButton button, Single x, Single y) const {
  if (PokeMode < 10) return TAnalogObject::TakesPress(button, x, y);
  return Linked();
}

void TBusAnaObject::LeftHold(int, int) {
  if (PokeMode >= 10 && Linked()) ApplyStep(5 * ClickStep);
}

void TBusAnaObject::RightHold(int, int) {
  if (PokeMode >= 10 && Linked()) ApplyStep(-5 * ClickStep);
}

void TBusAnaObject::ApplyStep(Single d) {
  if (!Linked()) return;
  model::PowerSystem* ps = CaseOf(*this);
  const int busIndex = LinkRef;
  switch (ValueKind) {
    case 1:
      ExecutePress(*this, BusEvent(engine::ObjLoad, engine::FldMWDelta, busIndex, 100 * d),
                   [&] { ps->Bus(busIndex).SchedLoadP += d; });
      break;
    case 2:
      ExecutePress(*this, BusEvent(engine::ObjLoad, engine::FldMvrDelta, busIndex, 100 * d),
                   [&] { ps->Bus(busIndex).SchedLoadQ += d; });
      break;
    case 3:
      // An open capacitor gets the step as its susceptance, to be seen once it is closed.
      ExecutePress(*this, BusEvent(engine::ObjCap, engine::FldMvrDelta, busIndex, 100 * d), [&] {
        const model::BusRec& bus = ps->Bus(busIndex);
        solution::SetBusShunt(*ps, busIndex, bus.ShuntG,
                              (bus.CapacitorOn ? bus.CapacitorB : 0) + d);
      });
      break;
    case 4:
    case 5:
    case 6: {
      // The generator's change goes through the script list, so the next step applies (and a
      // recording keeps) it like any scripted change.
      const TPwrflowOneline* w = OnelineOf(*this);
      auto event = std::make_unique<engine::TEvent>(
          engine::ObjGen, ValueKind == 5 ? engine::FldMvrDelta : engine::FldMWDelta,
          w ? w->Now() : 0);
      event->Index = LinkRef;
      event->Value1 = 100 * d;
      event->Value2 = 0;
      // The event is what it always was; the student hears that the unit's area dispatch has
      // a say in its output, and how to take the unit off it.
      if (ValueKind != 5 && w && w->Dialogs)
        if (const std::string note = GeneratorControlNote(*ps, LinkRef); !note.empty())
          w->Dialogs->ShowNote(note);
      // As the user's action: where a class session's server runs the case, it goes there.
      if (w && w->Context)
        engine::QueueUserEvent(std::move(event), *w->Context);
      else
        engine::ScriptList(*ps).Insert(std::move(event));
      break;
    }
    default: break;
  }
}

// ---------------------------------------------------------------------------------------------
// TLineAnaObject

TLineAnaObject::TLineAnaObject(Single x, Single y, display::TNWin* window, std::string unitText,
                               std::int32_t fromBus, std::int32_t toBus, std::int32_t circuit,
                               int fieldWidth, int decimals, int valueKind)
    : TAnalogObject(x, y, window, std::move(unitText), 0, 0, fieldWidth, decimals),
      FromBus(fromBus),
      ToBus(toBus),
      Circuit(circuit),
      ValueKind(static_cast<std::int16_t>(valueKind)) {}

TLineAnaObject::TLineAnaObject(TByteReader& in, display::TNWin* window)
    : TAnalogObject(in, window),
      FromBus(in.ReadI32("FromBus")),
      ToBus(in.ReadI32("ToBus")),
      Circuit(in.ReadI32("Circuit")),
      ValueKind(in.ReadI16("ValueKind")),
      ClickStep(in.ReadSingle("ClickStep")) {}

void TLineAnaObject::Store(TByteWriter& out) {
  TAnalogObject::Store(out);
  out.WriteI32(FromBus);
  out.WriteI32(ToBus);
  out.WriteI32(Circuit);
  out.WriteI16(ValueKind);
  out.WriteSingle(ClickStep);
}

bool TLineAnaObject::Link() {
  Branch = nullptr;
  MeteredBus = 0;
  const model::PowerSystem* ps = CaseOf(*this);
  if (!ps || ps->BranchCount() < 1) return false;
  const int from = ps->FindBus(FromBus), to = ps->FindBus(ToBus);
  if (from > 0 && to > 0) {
    for (const model::TConnection& c : ps->Bus(from).Connections)
      if (c.OtherBus == to && c.Line && c.Line->Circuit == Circuit) {
        Branch = c.Line;
        break;
      }
    MeteredBus = static_cast<std::int32_t>(from);
  }
  return Branch != nullptr;
}

void TLineAnaObject::WipeOldText(TCanvas& c) {
  if (!FreshBufferOf(*this)) TTextObject::Draw(c, true);
}

void TLineAnaObject::MeteredFlow(Single& p, Single& q) const {
  p = q = 0;
  const model::PowerSystem* ps = CaseOf(*this);
  if (!Branch || !ps) return;
  const solution::TBranchFlow f = FlowAt(*ps, *Branch, MeteredBus);
  p = f.P;
  q = f.Q;
}

bool TLineAnaObject::TakeValue() {
  // Line flows appear only at complete detail.
  if (PokeMode > 11) return false;
  if (!Branch || !CaseOf(*this)) {
    Value = 0;
  } else {
    Single p, q;
    MeteredFlow(p, q);
    if (ValueKind == 0)
      Value = 100 * p;
    else if (ValueKind == 1)
      Value = 100 * q;
  }
  return true;
}

void TLineAnaObject::Draw(TCanvas& c, bool erase) {
  if (PokeMode > 11) return;
  WipeOldText(c);
  TakeValue();
  TTextObject::Draw(c, erase);
}

void TLineAnaObject::DrawText(TCanvas& c, display::TLiveArea& area) {
  if (area.Add(TextRect(c))) TTextObject::Draw(c, false);
}

void TLineAnaObject::DrawLive(TCanvas& c, display::TLiveArea& area) {
  if (!Window || !TakeValue()) return;
  DrawText(c, area);
}

// ---------------------------------------------------------------------------------------------
// TTransAnaObject

bool TTransAnaObject::TakeValue() {
  Value = 0;
  if (Branch && CaseOf(*this)) {
    switch (ValueKind) {
      case 0: Value = Branch->TapRatio; break;
      case 1: Value = Branch->PhaseShift; break;
      case 2:
        if (Branch->Control) {
          // A phase shifter counts its steps in degrees of angle, a tap changer in ratio.
          const Extended v = Branch->Type == 4 ? Branch->PhaseShift : Branch->TapRatio;
          const int p = solution::TapPosition(*Branch->Control, v);
          Text = p >= 0 ? "R" : "L";
          Value = static_cast<Single>(std::abs(p));
        } else {
          Text = " ";
        }
        break;
      default: break;
    }
  }
  return true;
}

void TTransAnaObject::Draw(TCanvas& c, bool erase) {
  WipeOldText(c);
  TakeValue();
  TTextObject::Draw(c, erase);
}

namespace {

// Where a press of a transformer field starts from: the device's setting, or the setting a
// press still waiting for the next step (a fixed step holds user actions until then) gives it,
// so that two presses before the step move the device two steps.
Single PressBase(model::PowerSystem& ps, const model::TTRLine& branch, std::uint8_t field,
                 Single present, Extended now) {
  Single base = present;
  if (engine::TScriptEventList* list = engine::FindScriptList(ps))
    for (const auto& e : *list) {
      if (e->Time > now) break;  // a script's later command is no press
      if (e->Object == engine::ObjBranch && e->Field == field && e->Reference == &branch)
        base = e->Value1;
    }
  return base;
}

}  // namespace

void TTransAnaObject::Step(int direction) {
  model::PowerSystem* ps = CaseOf(*this);
  if (!ps || !Branch || !Branch->Control) return;
  const model::LTCRec& control = *Branch->Control;
  const Single s = static_cast<Single>(control.Step) * static_cast<Single>(direction);
  const bool tap = ValueKind == 0 || ValueKind == 2;
  if (ValueKind < 0 || ValueKind > 2 || (ValueKind != 0 && control.ControlOn)) return;
  // The move as the branch command it executes, so that a recording keeps it: the new setting,
  // kept within the device's limits by the executor's tap setting.
  const std::uint8_t field = tap ? engine::FldRatio : engine::FldPhase;
  const TPwrflowOneline* w = OnelineOf(*this);
  const Single value = PressBase(*ps, *Branch, field, tap ? Branch->TapRatio : Branch->PhaseShift,
                                 w ? w->Now() : 0) +
                       s;
  auto event = std::make_unique<engine::TEvent>(engine::ObjBranch, field, 0);
  event->Reference = Branch;
  event->Index = ps->FindBus(Branch->FromNumber);
  event->Value1 = value;
  model::TTRLine& branch = *Branch;
  ExecutePress(*this, std::move(event), [&] {
    solution::SetBranchTapPhase(*ps, branch, tap ? value : branch.TapRatio,
                                tap ? branch.PhaseShift : value);
  });
}

void TTransAnaObject::LeftDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (PokeMode < 10)
    TLineAnaObject::LeftDown(button, shift, x, y);
  else
    Step(+1);
}

void TTransAnaObject::RightDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (PokeMode < 10)
    TLineAnaObject::RightDown(button, shift, x, y);
  else
    Step(-1);
}

bool TTransAnaObject::TakesPress(TMouseButton button, Single x, Single y) const {
  return PokeMode < 10 ? TLineAnaObject::TakesPress(button, x, y) : true;
}

// A held button repeats the press itself, single steps in run mode and the movable object's
// press in edit mode.
void TTransAnaObject::LeftHold(int x, int y) {
  LeftDown(TMouseButton::Left, 0, x, y);
}

void TTransAnaObject::RightHold(int x, int y) {
  RightDown(TMouseButton::Right, 0, x, y);
}

// ---------------------------------------------------------------------------------------------
// TLinePieChartObject

TLinePieChartObject::TLinePieChartObject(Single x, Single y, display::TNWin* window,
                                         std::int32_t fromBus, std::int32_t toBus,
                                         std::int32_t circuit, Single pieSize, int style)
    : TLineAnaObject(x, y, window, "", fromBus, toBus, circuit, 0, 0, style), PieSize(pieSize) {
  Layer = 1;
  UpdateExtent();
}

TLinePieChartObject::TLinePieChartObject(TByteReader& in, display::TNWin* window)
    : TLineAnaObject(in, window), PieSize(in.ReadSingle("PieSize")) {
  Layer = 1;
}

void TLinePieChartObject::Store(TByteWriter& out) {
  TLineAnaObject::Store(out);
  out.WriteSingle(PieSize);
}

void TLinePieChartObject::ComputePieRadius() {
  PieRadius = 0;
  PieRadiusX = PieRadiusY = 0;
  if (!Window) return;
  const Single upx = Window->UnitsPerPixelX();
  PieRadius = static_cast<std::int16_t>(
      upx != 0 ? std::clamp(RoundEven(0.25 * PieSize / upx), -30000, 30000) : 0);
  PieRadiusX = upx * PieRadius;
  PieRadiusY = Window->UnitsPerPixelY() * PieRadius;
}

void TLinePieChartObject::UpdateExtent() {
  ComputePieRadius();
  Extent = {X - PieRadiusX, Y - PieRadiusY, X + PieRadiusX, Y + PieRadiusY};
  NormalizeExtent();
}

void TLinePieChartObject::Draw(TCanvas& c, bool erase) { DrawChart(c, erase, nullptr); }

void TLinePieChartObject::DrawLive(TCanvas& c, display::TLiveArea& area) {
  DrawChart(c, false, &area);
}

void TLinePieChartObject::DrawChart(TCanvas& c, bool erase, display::TLiveArea* area) {
  if (!Window) return;
  ComputePieRadius();
  LoadFraction = 0;
  const model::PowerSystem* ps = CaseOf(*this);
  if (Branch && ps) {
    Single p, q;
    MeteredFlow(p, q);
    const Single r = Branch->Rating1;
    if (r > 0) {
      switch (ValueKind) {
        case 0:
          LoadFraction = std::sqrt(p * p + q * q) / r;
          if (p < 0) LoadFraction = -LoadFraction;
          break;
        case 1: LoadFraction = p / r; break;
        case 2: LoadFraction = q / r; break;
        default: break;
      }
      PieAngle = static_cast<Single>(2 * std::numbers::pi * LoadFraction);
    }
  }
  const Single magnitude = std::fabs(LoadFraction);
  // At minimal detail only the lines loaded to 80 % or more show their chart.
  if (PokeMode >= 14 && magnitude < 0.8F) return;

  const int cx = Window->WorldToScreenX(X), cy = Window->WorldToScreenY(Y);
  const int R = std::abs(PieRadius);
  const int ex = RoundEven(std::cos(PieAngle) * R), ey = RoundEven(std::sin(PieAngle) * R);
  const TColor bg = Window->WindowColor;
  static constexpr TColor styleColours[3] = {display::RGBColor(0, 0, 255),
                                             display::RGBColor(255, 0, 255),
                                             display::RGBColor(100, 100, 100)};
  const TColor styleColour = styleColours[std::clamp<int>(ValueKind, 0, 2)];

  // An overloaded line's percentage, centred on the disc when it fits inside; a small disc (a
  // zoomed-out display) would have the number spill over the line and its neighbours, so it
  // goes beside the disc.
  std::string text;
  display::TSize size;
  int top = 0;
  bool inside = false;
  if (magnitude >= 1 && !erase) {
    const int fontHeight = std::abs(c.Font().Height);
    text = util::FormatReal(magnitude * 100, 3, 0) + "%";
    size = c.MeasureText(text);
    top = cy - RoundEven(fontHeight / 2.0);
    inside = size.Width <= 2 * R && std::max(size.Height, fontHeight) <= 2 * R;
  }
  if (area) {
    // The disc with its 2-pixel pen, and the percentage.
    bool seen = area->Add(display::TRect{cx - R, cy - R, cx + R, cy + R}.Inflated(3, 3));
    if (!text.empty()) {
      const int left = inside ? cx - size.Width / 2 : cx + R + 2;
      seen |= area->Add(
          display::TRect{left, top, left + size.Width, top + size.Height}.Inflated(3, 3));
    }
    if (!seen) return;
  }
  c.SetBrush({bg, display::TBrushStyle::Solid});
  if (erase) c.SetPen(2, bg);
  if (magnitude < 1) {
    if (!erase) c.SetPen(2, styleColour);
    c.Ellipse(cx - R, cy - R, cx + R, cy + R);
    if (!erase) c.SetBrushColor(styleColour);
    // A sector whose two radii round to the same pixel is thinner than a pixel; drawn, the
    // canvas would take equal radii for the whole disc; one just short of a full turn is drawn
    // as the full disc it then looks like.
    const bool sameRadius = ex == R && ey == 0;
    if (std::fabs(LoadFraction) > 0.01F && sameRadius) {
      if (magnitude >= 0.5F) c.Ellipse(cx - R, cy - R, cx + R, cy + R);
    } else if (LoadFraction > 0.01F) {
      c.Pie(cx - R, cy - R, cx + R, cy + R, cx + R, cy, cx + ex, cy - ey);
    } else if (LoadFraction < -0.01F) {
      c.Pie(cx - R, cy - R, cx + R, cy + R, cx + ex, cy - ey, cx + R, cy);
    }
  } else {
    if (!erase) {
      c.SetPen(2, display::ColorRed);
      c.SetBrushColor(display::ColorRed);
    }
    c.Ellipse(cx - R, cy - R, cx + R, cy + R);
    if (!erase) {
      c.SetFontColor(display::ColorBlack);
      if (inside) {
        c.SetTextAlign({display::THAlign::Center, display::TVAlign::Top});
        c.TextOut(cx, top, text);
      } else {
        c.SetTextAlign({display::THAlign::Left, display::TVAlign::Top});
        c.TextOut(cx + R + 2, top, text);
      }
    }
  }
  c.SetPen(1, display::ColorBlack);
  c.SetBrush({bg, display::TBrushStyle::Solid});
  c.SetTextAlign({});
}

}  // namespace ohmora::oneline
