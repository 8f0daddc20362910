#include "report/facts.h"

#include <cmath>

#include "cost/cost_model.h"
#include "dispatch/area_quantities.h"
#include "dispatch/economic_optimum.h"
#include "engine/area_time.h"
#include "engine/recorder.h"
#include "engine/script.h"
#include "solution/solution.h"
#include "util/paths.h"
#include "util/text.h"

namespace ohmora::report {

namespace {

using engine::TEvent;
using engine::TSimContext;
using model::PowerSystem;

// Position of the area of a bus index in the layout's areas; -1 for none.
int AreaOfBus(const PowerSystem& system, int busIndex) {
  if (busIndex < 1 || busIndex > system.BusCount()) return -1;
  const int a = system.Bus(busIndex).AreaIndex;
  return a >= 1 && a <= system.AreaCount() ? a - 1 : -1;
}

std::string BranchLabel(const model::TTRLine& b) {
  return std::to_string(b.FromNumber) + "-" + std::to_string(b.ToNumber) + " " +
         std::to_string(static_cast<int>(b.Circuit));
}

double Epsilon(Single option, double fallback) {
  return option > 0 ? static_cast<double>(option) : fallback;
}

}  // namespace

TCardLayout LayoutOf(const TSimContext& c) {
  TCardLayout layout;
  const PowerSystem& s = *c.System;
  layout.CaseName = util::FileNameOf(c.CasePath);
  layout.StartTime = c.Settings.StartTime;
  layout.EndTime = c.Settings.EndTime;
  layout.ScheduledHz = static_cast<double>(c.Settings.SchedSysFreq);
  layout.Epsilon1 = Epsilon(c.Settings.CpsEpsilon1, DefaultEpsilon1(layout.ScheduledHz));
  layout.Epsilon10 = Epsilon(c.Settings.CpsEpsilon10, DefaultEpsilon10(layout.ScheduledHz));
  layout.HomeArea = c.Settings.HomeArea >= 1 && c.Settings.HomeArea <= s.AreaCount()
                        ? c.Settings.HomeArea - 1
                        : -1;
  for (int a = 1; a <= s.AreaCount(); ++a) {
    const model::AreaRec& area = s.Area(a);
    layout.Areas.push_back({area.Number, util::TrimTo(area.Name, 0),
                            dispatch::FrequencyBias(s, a) * 100.0, area.Tolerance * 100.0});
  }
  for (const auto& b : s.BranchStore)
    layout.Branches.push_back({BranchLabel(*b), AreaOfBus(s, b->FromBus), AreaOfBus(s, b->ToBus)});
  for (int i = 1; i <= s.BusCount(); ++i)
    layout.Buses.push_back({s.Bus(i).Number, AreaOfBus(s, i)});
  for (int g = 1; g <= s.GenCount(); ++g) {
    const model::GenRec& gen = s.Gen(g);
    layout.Gens.push_back(
        {std::to_string(gen.BusNumber) + " " + std::string(1, gen.Id), AreaOfBus(s, gen.BusIndex)});
  }
  return layout;
}

void StepFactsOf(const TSimContext& c, Extended t, Extended dt, TStepFacts& f) {
  const PowerSystem& s = *c.System;
  f.Time = t;
  f.Dt = static_cast<double>(dt);
  f.Frequency = static_cast<double>(c.Settings.Frequency);
  f.Solved = s.ErrorCode == solution::SolvedCode;
  const std::size_t areas = static_cast<std::size_t>(s.AreaCount());
  f.ACE.assign(areas, 0);
  f.GenerationMW.assign(areas, 0);
  f.Inadvertent.assign(areas, 0);
  f.AccumulatedCost.assign(areas, 0);
  for (int a = 1; a <= s.AreaCount(); ++a) {
    const std::size_t k = static_cast<std::size_t>(a - 1);
    const model::AreaRec& area = s.Area(a);
    f.Inadvertent[k] = area.Inadvertent;
    f.AccumulatedCost[k] = static_cast<double>(area.AccumulatedCost);
    if (!f.Solved) continue;
    f.ACE[k] = dispatch::AreaACE(s, a, c.Settings.Frequency, c.Settings.SchedSysFreq) * 100.0;
    f.GenerationMW[k] = dispatch::AreaGeneration(s, c.Settings, a, dispatch::KindMW) * 100.0;
  }
  f.BranchLoading.assign(s.BranchStore.size(), 0.0F);
  f.BusVoltage.assign(static_cast<std::size_t>(s.BusCount()), 0.0F);
  if (f.Solved) {
    for (std::size_t k = 0; k < s.BranchStore.size(); ++k) {
      const model::TTRLine& b = *s.BranchStore[k];
      if (b.InService) f.BranchLoading[k] = solution::BranchOverloadPercent(s, b, /*reuse=*/true);
    }
    for (int i = 1; i <= s.BusCount(); ++i)
      if (s.Bus(i).Energised)
        f.BusVoltage[static_cast<std::size_t>(i - 1)] = static_cast<float>(s.Bus(i).Voltage);
  }
  f.GenOnLine.assign(static_cast<std::size_t>(s.GenCount()), 0);
  f.GenMW.assign(static_cast<std::size_t>(s.GenCount()), 0.0F);
  for (int g = 1; g <= s.GenCount(); ++g) {
    const model::GenRec& gen = s.Gen(g);
    const std::size_t k = static_cast<std::size_t>(g - 1);
    f.GenOnLine[k] = dispatch::GenOnLine(s, gen) ? 1 : 0;
    if (f.GenOnLine[k]) f.GenMW[k] = dispatch::MWOutput(gen, c.Settings) * 100.0F;
  }
}

TCostFacts CostFactsOf(const TSimContext& c, Extended dt) {
  const PowerSystem& s = *c.System;
  TCostFacts f;
  f.Dt = static_cast<double>(dt);
  const std::size_t areas = static_cast<std::size_t>(s.AreaCount());
  f.GenerationRate.assign(areas, 0);
  f.OptimumRate.assign(areas, 0);
  f.PurchaseRate.assign(areas, 0);
  f.SaleRate.assign(areas, 0);
  f.BoughtMW.assign(areas, 0);
  f.SoldMW.assign(areas, 0);
  const bool solved = s.ErrorCode == solution::SolvedCode;
  for (int a = 1; a <= s.AreaCount(); ++a) {
    const std::size_t k = static_cast<std::size_t>(a - 1);
    f.GenerationRate[k] = static_cast<double>(engine::AreaGenerationCostRate(s, c.Settings, a));
    // A state the solution did not reach has no losses or flows to dispatch against: the
    // optimum is then taken to be what was charged.
    f.OptimumRate[k] =
        solved ? dispatch::AreaEconomicOptimum(s, c.Settings, a).CostRate : f.GenerationRate[k];
  }
  for (const engine::TMWTransaction* tr = c.Transactions.Head(); tr; tr = tr->Next) {
    const double mw = static_cast<double>(tr->Current) * 100.0;
    const double rate = static_cast<double>(static_cast<Extended>(tr->Current) * tr->Price);
    if (tr->Buyer >= 1 && tr->Buyer <= s.AreaCount()) {
      f.PurchaseRate[static_cast<std::size_t>(tr->Buyer - 1)] += rate;
      f.BoughtMW[static_cast<std::size_t>(tr->Buyer - 1)] += mw;
    }
    if (tr->Seller >= 1 && tr->Seller <= s.AreaCount()) {
      f.SaleRate[static_cast<std::size_t>(tr->Seller - 1)] += rate;
      f.SoldMW[static_cast<std::size_t>(tr->Seller - 1)] += mw;
    }
  }
  return f;
}

std::optional<TActionFacts> ActionOf(const TSimContext& c, const TEvent& e) {
  using namespace engine;
  const PowerSystem& s = *c.System;
  TActionFacts action;
  action.Time = e.Time;
  auto busArea = [&](int busIndex) {
    if (const int a = AreaOfBus(s, busIndex); a >= 0) action.Areas.push_back(a);
  };
  switch (e.Object) {
    case ObjGen: {
      if (e.Index < 1 || e.Index > s.GenCount()) return std::nullopt;
      busArea(s.Gen(e.Index).BusIndex);
      action.Kind = e.Field == FldMW || e.Field == FldMWDelta   ? TActionKind::GeneratorOutput
                    : e.Field == FldOpen || e.Field == FldClose ? TActionKind::GeneratorStatus
                                                                : TActionKind::GeneratorSettings;
      break;
    }
    case ObjBranch:
    case ObjTransformer: {
      if (!e.Reference) return std::nullopt;
      const int from = AreaOfBus(s, e.Reference->FromBus), to = AreaOfBus(s, e.Reference->ToBus);
      if (from >= 0) action.Areas.push_back(from);
      if (to >= 0 && to != from) action.Areas.push_back(to);
      action.Kind = e.Field == FldOpen || e.Field == FldClose || e.Field == FldStatus
                        ? TActionKind::LineSwitching
                        : TActionKind::BranchSettings;
      break;
    }
    case ObjLoad:
    case ObjCap:
      busArea(e.Index);
      action.Kind = e.Object == ObjLoad ? TActionKind::Load : TActionKind::Capacitor;
      break;
    case ObjArea:
      if (e.Field != FldAGC || e.Index < 1 || e.Index > s.AreaCount()) return std::nullopt;
      action.Areas.push_back(e.Index - 1);
      action.Kind = TActionKind::AreaControl;
      break;
    case ObjTransaction: {
      const auto* trans = dynamic_cast<const TTransEvent*>(&e);
      if (!trans) return std::nullopt;
      action.Kind = TActionKind::Transaction;
      if (e.Index >= 1 && e.Index <= s.AreaCount()) action.Areas.push_back(e.Index - 1);
      if (trans->Seller >= 1 && trans->Seller <= s.AreaCount() && trans->Seller != e.Index)
        action.Areas.push_back(trans->Seller - 1);
      action.Transaction =
          e.Field == FldCancel ? -1 : (e.Field == FldMWFirm || e.Field == FldMWNonFirm ? 1 : 0);
      break;
    }
    case ObjSimulation:
      if (e.Field != FldEnforceGenRampLimits && e.Field != FldUnexpectedEvents &&
          e.Field != FldCheckHeating && e.Field != FldSysFreqModel && e.Field != FldMaxTimeStep)
        return std::nullopt;
      action.Kind = TActionKind::SimulationSettings;
      break;
    default:
      return std::nullopt;
  }
  return action;
}

std::string ScriptLineKey(const engine::TEvent& event, const model::PowerSystem& system) {
  static const model::TSimSettings tenths = [] {
    model::TSimSettings s;
    s.SimTimeSpeedup = 1;
    return s;
  }();
  return engine::RecordLine(event, system, tenths);
}

std::map<std::string, int> CaseScriptLines(const TSimContext& c) {
  std::map<std::string, int> lines;
  if (!c.System || c.CasePath.empty()) return lines;
  const std::string path =
      util::FindFileIgnoringExtensionCase(util::ChangeExtension(c.CasePath, ".scp"));
  if (path.empty()) return lines;
  engine::TScriptEventList list;
  TSilentSink quiet;
  if (!engine::ReadScriptFileInto(path, *c.System, list, -1, quiet)) return lines;
  for (const auto& event : list) {
    const std::string line = ScriptLineKey(*event, *c.System);
    if (!line.empty()) ++lines[line];
  }
  return lines;
}

std::string BlackoutCause(const TSimContext& c, const std::string& message) {
  const double f = static_cast<double>(c.Settings.Frequency);
  const double f0 = static_cast<double>(c.Settings.SchedSysFreq);
  char text[160];
  if (f > 1.1 * f0 || f < 0.9 * f0) {
    std::snprintf(text, sizeof text, "frequency %.2f Hz, beyond %.0f Hz +-10 %%", f, f0);
    return text;
  }
  switch (c.System ? c.System->ErrorCode : solution::NoCaseCode) {
    case solution::SolvedCode:
      return message;  // an error of the step itself: its own words
    case solution::CollapsedCode:
      return "network collapsed: at most one live bus";
    case solution::NoGenerationCode:
      return "no generator in service";
    case solution::NoInertiaCode:
      return "no generator with inertia on line";
    default:
      std::snprintf(text, sizeof text, "power flow failed (code %d)",
                    static_cast<int>(c.System->ErrorCode));
      return text;
  }
}

}  // namespace ohmora::report
