#include "oneline/element_info.h"

#include <memory>

#include "cost/cost_model.h"
#include "engine/context.h"
#include "engine/event.h"
#include "engine/executor.h"
#include "model/power_system.h"
#include "oneline/branches.h"
#include "oneline/fields.h"
#include "oneline/oneline_window.h"
#include "oneline/symbols.h"
#include "solution/solution.h"
#include "util/format.h"
#include "util/text.h"

namespace ohmora::oneline {

namespace {

using util::FormatReal;

// Overlapping symbols: the more particular element wins.
int Precedence(TElementKind k) {
  switch (k) {
    case TElementKind::Generator:
    case TElementKind::Load:
    case TElementKind::Capacitor:
      return 4;
    case TElementKind::Breaker:
      return 3;
    case TElementKind::Transformer:
    case TElementKind::Line:
      return 2;
    case TElementKind::Bus:
      return 1;
    case TElementKind::None:
      break;
  }
  return 0;
}

// The display's own symbol of a branch: a line or transformer (not a breaker on it).
TBasicPwrflowObject* BranchSymbol(TPwrflowOneline& w, const model::TTRLine* branch) {
  TBasicPwrflowObject* found = nullptr;
  for (auto& obj : w.Objects) {
    auto* b = dynamic_cast<TBranchObject*>(&obj);
    if (!b || b->Branch != branch || dynamic_cast<TCBObject*>(b)) continue;
    found = b;
    break;
  }
  return found;
}

TElementKind BranchKind(const TBranchObject& b) {
  if (dynamic_cast<const TCBObject*>(&b)) return TElementKind::Breaker;
  if (dynamic_cast<const TTransformerObject*>(&b)) return TElementKind::Transformer;
  return TElementKind::Line;
}

// What the object shows, when it shows a linked element.
TElementHit HitOf(TPwrflowOneline& w, display::TScreenObject& obj) {
  const model::PowerSystem* s = w.Case();
  TElementHit hit;
  if (!s) return hit;
  if (auto* gen = dynamic_cast<TGenObject*>(&obj)) {
    if (gen->LinkRef < 1 || gen->LinkRef > s->GenCount()) return hit;
    hit.Kind = TElementKind::Generator;
    hit.GenIndex = gen->LinkRef;
    hit.BusIndex = s->Gen(gen->LinkRef).BusIndex;
    hit.Symbol = gen;
  } else if (auto* b = dynamic_cast<TBranchObject*>(&obj)) {
    if (!b->Branch) return hit;
    hit.Kind = BranchKind(*b);
    hit.Branch = b->Branch;
    hit.Symbol = b;
  } else if (auto* field = dynamic_cast<TLineAnaObject*>(&obj)) {
    // A pie chart or flow field tells of the branch it sits on.
    if (!field->Branch) return hit;
    hit.Branch = field->Branch;
    hit.Symbol = BranchSymbol(w, field->Branch);
    hit.Kind = hit.Symbol ? BranchKind(static_cast<TBranchObject&>(*hit.Symbol))
                          : (field->Branch->TapRatio != 1 || field->Branch->PhaseShift != 0
                                 ? TElementKind::Transformer
                                 : TElementKind::Line);
  } else if (auto* p = dynamic_cast<TBasicPwrflowObject*>(&obj)) {
    if (p->LinkRef < 1 || p->LinkRef > s->BusCount()) return hit;
    if (dynamic_cast<TLoadObject*>(p))
      hit.Kind = TElementKind::Load;
    else if (dynamic_cast<TCapObject*>(p))
      hit.Kind = TElementKind::Capacitor;
    else if (dynamic_cast<TBusObject*>(p))
      hit.Kind = TElementKind::Bus;
    else
      return hit;
    hit.BusIndex = p->LinkRef;
    hit.Symbol = p;
  }
  return hit;
}

std::string BusName(const model::PowerSystem& s, int busIndex) {
  if (busIndex < 1 || busIndex > s.BusCount()) return {};
  const model::BusRec& b = s.Bus(busIndex);
  const std::string name = util::TrimTo(b.Name, 0);
  return std::to_string(b.Number) + (name.empty() ? "" : " " + name);
}

std::string MW(Extended perUnit) {
  return FormatReal(100 * perUnit, 0, 1) + " MW";
}
std::string Mvar(Extended perUnit) {
  return FormatReal(100 * perUnit, 0, 1) + " Mvar";
}

}  // namespace

TElementHit ElementAt(TPwrflowOneline& w, int x, int y) {
  const Single wx = w.ScreenToWorldX(x), wy = w.ScreenToWorldY(y);
  TElementHit best;
  for (auto& obj : w.Objects) {
    if (!obj.HitTest(wx, wy)) continue;
    const TElementHit hit = HitOf(w, obj);
    // The last one drawn of a kind is the one on top.
    if (hit && Precedence(hit.Kind) >= Precedence(best.Kind)) best = hit;
  }
  return best;
}

std::string ElementToolTip(const TPwrflowOneline& w, const TElementHit& hit) {
  const model::PowerSystem* s = w.Case();
  if (!hit || !s) return {};
  switch (hit.Kind) {
    case TElementKind::Bus: {
      const model::BusRec& b = s->Bus(hit.BusIndex);
      return "Bus " + BusName(*s, hit.BusIndex) + " (area " + std::to_string(b.AreaNumber) +
             "): " + FormatReal(b.Voltage, 0, 3) + " pu, " +
             FormatReal(b.Voltage * b.BaseKV, 0, 1) + " kV, angle " +
             FormatReal(b.Angle * 180 / 3.14159265358979323846L, 0, 1) + " deg";
    }
    case TElementKind::Generator: {
      const model::GenRec& g = s->Gen(hit.GenIndex);
      const model::TSimSettings& settings = w.Context->Settings;
      return "Generator at bus " + BusName(*s, hit.BusIndex) + ": " +
             MW(dispatch::MWOutput(g, settings)) + ", " + Mvar(g.InService ? g.Q : 0) + " (" +
             FormatReal(100.0L * g.PMin, 0, 0) + " to " + FormatReal(100.0L * g.PMax, 0, 0) +
             " MW), " + (g.InService ? "in service" : "out of service") +
             (g.InService && g.OnAGC ? ", on AGC" : "");
    }
    case TElementKind::Load: {
      const model::BusRec& b = s->Bus(hit.BusIndex);
      return "Load at bus " + BusName(*s, hit.BusIndex) + ": " +
             (b.LoadConnected ? MW(b.LoadP) + ", " + Mvar(b.LoadQ) + ", connected"
                              : "disconnected (" + MW(b.LoadP) + " when connected)");
    }
    case TElementKind::Capacitor: {
      const model::BusRec& b = s->Bus(hit.BusIndex);
      return "Capacitor at bus " + BusName(*s, hit.BusIndex) + ": " + Mvar(b.CapacitorB) +
             " nominal, " + (b.CapacitorOn ? "switched on" : "switched off");
    }
    case TElementKind::Line:
    case TElementKind::Transformer:
    case TElementKind::Breaker: {
      const model::TTRLine& l = *hit.Branch;
      const char* what = hit.Kind == TElementKind::Transformer ? "Transformer " : "Line ";
      std::string text = what + std::to_string(l.FromNumber) + " - " + std::to_string(l.ToNumber) +
                         " circuit " + std::to_string(l.Circuit);
      if (!l.InService) return text + ": open";
      const solution::TBranchFlow f = solution::BranchFlow(*s, l, l.FromBus);
      text += ": " + MW(f.P) + ", " + Mvar(f.Q) + " from bus " + std::to_string(l.FromNumber);
      if (l.Rating1 > 0)
        text += ", " + FormatReal(solution::BranchLoadingPercent(*s, l, l.FromBus), 0, 0) +
                " % of " + FormatReal(100.0L * l.Rating1, 0, 0) + " MVA";
      if (hit.Kind == TElementKind::Transformer)
        text += ", tap " + FormatReal(l.TapRatio, 0, 3) + ", phase " +
                FormatReal(l.PhaseShift, 0, 1) + " deg";
      return text;
    }
    case TElementKind::None:
      break;
  }
  return {};
}

bool ElementClosed(const TPwrflowOneline& w, const TElementHit& hit) {
  const model::PowerSystem* s = w.Case();
  if (!hit || !s) return false;
  switch (hit.Kind) {
    case TElementKind::Generator:
      return s->Gen(hit.GenIndex).InService;
    case TElementKind::Load:
      return s->Bus(hit.BusIndex).LoadConnected;
    case TElementKind::Capacitor:
      return s->Bus(hit.BusIndex).CapacitorOn;
    case TElementKind::Line:
    case TElementKind::Transformer:
    case TElementKind::Breaker:
      return hit.Branch->InService;
    default:
      return true;
  }
}

bool ElementSwitchable(const TPwrflowOneline& w, const TElementHit& hit) {
  if (!hit || !w.Case() || !w.Context) return false;
  switch (hit.Kind) {
    case TElementKind::Generator: {
      auto* g = dynamic_cast<const TGenObject*>(hit.Symbol);
      return g && g->HasSwitchBox();
    }
    case TElementKind::Load:
    case TElementKind::Capacitor:
      return true;
    case TElementKind::Line:
    case TElementKind::Transformer:
    case TElementKind::Breaker:
      // A branch still locked out after a trip does not close, as at its breaker.
      return hit.Branch->InService || !(hit.Branch->OutageEndTime > 0);
    default:
      return false;
  }
}

void SwitchElement(TPwrflowOneline& w, const TElementHit& hit, bool close) {
  if (!ElementSwitchable(w, hit)) return;
  std::uint8_t object = 0;
  switch (hit.Kind) {
    case TElementKind::Generator:
      object = engine::ObjGen;
      break;
    case TElementKind::Load:
      object = engine::ObjLoad;
      break;
    case TElementKind::Capacitor:
      object = engine::ObjCap;
      break;
    default:
      object = engine::ObjBranch;
      break;
  }
  auto event =
      std::make_unique<engine::TEvent>(object, close ? engine::FldClose : engine::FldOpen, w.Now());
  if (object == engine::ObjBranch) {
    event->Reference = hit.Branch;
    event->Index = hit.Branch->FromBus;
  } else {
    event->Index = object == engine::ObjGen ? hit.GenIndex : hit.BusIndex;
  }
  engine::ExecuteNow(std::move(event), *w.Context, true);
}

}  // namespace ohmora::oneline
