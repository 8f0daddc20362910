#include "dispatch/area_dispatch.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dispatch/area_quantities.h"
#include "cost/cost_model.h"
#include "util/format.h"

namespace ohmora::dispatch {

namespace {

using model::AreaRec;
using model::GenRec;
using model::PowerSystem;

bool Movable(const PowerSystem& system, const GenRec& gen) {
  return gen.OnAGC && GenOnLine(system, gen);
}

// Generators of one area in table order, split into those that follow its control and the rest.
struct TAreaGens {
  std::vector<int> Movable;
  std::vector<int> Others;  // in service, not movable
};

TAreaGens CollectAreaGens(const PowerSystem& system, const AreaRec& area) {
  TAreaGens gens;
  for (int g = 1; g <= system.GenCount(); ++g) {
    const GenRec& gen = system.Gen(g);
    if (!GenInArea(system, gen, area)) continue;
    if (Movable(system, gen))
      gens.Movable.push_back(g);
    else if (GenOnLine(system, gen))
      gens.Others.push_back(g);
  }
  return gens;
}

// Moves every movable generator of the area towards its dispatch target.
void MoveToTargets(TDispatchScope scope, const std::vector<int>& movable, Single dtMinutes) {
  for (int g : movable) {
    GenRec& gen = scope.System.Gen(g);
    MoveMW(gen, scope.System, scope.Settings, dtMinutes, gen.DispatchTarget - ScheduledMW(gen));
  }
}

void ParticipationControl(TDispatchScope scope, int areaIndex, Single dtMinutes, Single req,
                          bool& again) {
  AreaRec& area = scope.System.Area(areaIndex);
  const TAreaGens gens = CollectAreaGens(scope.System, area);
  for (int g : gens.Movable) scope.System.Gen(g).DispatchTarget = ScheduledMW(scope.System.Gen(g));

  double total = 0;
  for (int g : gens.Movable) total += MovableParticipation(scope.System.Gen(g), -req);
  if (total == 0) {
    if (area.SlackBus == 0)
      area.DispatchResult = DispatchShort;
    else
      AreaSlackResponse(scope, areaIndex, dtMinutes, req, again);
    return;
  }

  // A generator at its limit in the direction of the move has a movable share of 0, so the
  // shares of the others sum to the whole correction.
  for (int g : gens.Movable) {
    GenRec& gen = scope.System.Gen(g);
    const double share = MovableParticipation(gen, -req) / total;
    gen.DispatchTarget =
        static_cast<Single>(MWOutput(gen, scope.Settings) - static_cast<double>(req) * share);
  }
  again = true;
  for (int g : gens.Movable) {
    GenRec& gen = scope.System.Gen(g);
    req +=
        MoveMW(gen, scope.System, scope.Settings, dtMinutes, gen.DispatchTarget - ScheduledMW(gen));
  }
  if (std::fabs(req) > area.Tolerance) area.DispatchResult = DispatchExcess;
}

void SetAreaSlack(PowerSystem& system, AreaRec& area, int busIndex) {
  if (area.SlackBus >= 1 && area.SlackBus <= system.BusCount())
    system.Bus(area.SlackBus).AreaSlack = false;
  area.SlackBus = static_cast<std::int32_t>(busIndex);
  if (busIndex >= 1 && busIndex <= system.BusCount())
    system.Bus(busIndex).AreaSlack = system.InServiceGenAtBus(busIndex) != 0;
}

// Targets of the movable generators at lambda, and what the area then generates.
struct TDispatchSum {
  double Generation = 0;
  bool AllAtMax = true;
  bool AllAtMin = true;
};

TDispatchSum DispatchAt(PowerSystem& system, const model::TSimSettings& settings,
                        const TAreaGens& gens, double lambda) {
  TDispatchSum sum;
  for (int g : gens.Movable) {
    GenRec& gen = system.Gen(g);
    const Single p = PFromIncrementalCost(gen, static_cast<Single>(lambda));
    gen.DispatchTarget = std::min(std::max(p, gen.PMin), gen.PMax);
    sum.Generation += gen.DispatchTarget;
    if (gen.DispatchTarget != gen.PMax) sum.AllAtMax = false;
    if (gen.DispatchTarget != gen.PMin) sum.AllAtMin = false;
  }
  for (int g : gens.Others) sum.Generation += MWOutput(system.Gen(g), settings);
  return sum;
}

}  // namespace

bool SlackOfflinePermitted(const model::PowerSystem& system) {
  return system.SlackOfflinePermitted;
}

int NewAreaSlack(const model::PowerSystem& system, int areaIndex, Single x) {
  const AreaRec& area = system.Area(areaIndex);
  int best = 0;
  Single bestPMax = 0;
  for (int g = 1; g <= system.GenCount(); ++g) {
    const GenRec& gen = system.Gen(g);
    if (!Movable(system, gen) || !GenInArea(system, gen, area)) continue;
    const Single scheduled = ScheduledMW(gen);
    const bool canMove = (x > 0 && scheduled < gen.PMax) || (x < 0 && scheduled > gen.PMin);
    if (!canMove) continue;
    if (best == 0 || gen.PMax > bestPMax) {
      best = g;
      bestPMax = gen.PMax;
    }
  }
  return best == 0 ? 0 : system.Gen(best).BusIndex;
}

void AreaSlackResponse(TDispatchScope scope, int areaIndex, Single dtMinutes, Single req,
                       bool& again) {
  PowerSystem& system = scope.System;
  AreaRec& area = system.Area(areaIndex);
  // Each generator answers once per response: one whose move was cut short by its ramp rate
  // would otherwise be chosen again and again, each time moving another ramp's worth (and with
  // a zero-length step it could never move at all, so the response would never end).
  std::vector<bool> answered(static_cast<std::size_t>(system.GenCount()) + 1, false);
  while (area.SlackBus >= 1 && area.SlackBus <= system.BusCount() &&
         std::fabs(req) > area.Tolerance) {
    const int g = system.InServiceGenAtBus(area.SlackBus);
    if (g == 0 || answered[static_cast<std::size_t>(g)]) break;
    answered[static_cast<std::size_t>(g)] = true;
    GenRec& gen = system.Gen(g);
    gen.DispatchTarget = ScheduledMW(gen) - req;
    req += MoveMW(gen, system, scope.Settings, dtMinutes, gen.DispatchTarget - ScheduledMW(gen));
    again = true;
    if (std::fabs(req) <= area.Tolerance) break;
    if (ScheduledMW(gen) == gen.PMin && SlackOfflinePermitted(system)) {
      gen.InService = false;
      scope.Sink.LogLine("Area slack generator at bus " +
                         util::FormatInt(system.Bus(area.SlackBus).Number, 5) + " taken offline");
    }
    SetAreaSlack(system, area, NewAreaSlack(system, areaIndex, -req));
  }
  if (std::fabs(req) > area.Tolerance) area.DispatchResult = DispatchExcess;
}

Single EconomicDispatch(model::PowerSystem& system, const model::TSimSettings& settings,
                        int areaIndex) {
  AreaRec& area = system.Area(areaIndex);
  area.DispatchResult = DispatchMet;
  const TAreaGens gens = CollectAreaGens(system, area);
  for (int g : gens.Movable) system.Gen(g).DispatchTarget = ScheduledMW(system.Gen(g));

  const double required = static_cast<double>(AreaLoad(system, areaIndex, KindMW)) +
                          AreaLosses(system, settings, areaIndex, KindMW) + area.ScheduledExport;

  // lambda is carried in double: near 1e4 a float's spacing (about 1e-3) is wider than the
  // bisection's stopping width, which it could then never reach.
  double lo = 0;
  double hi = LambdaStart;
  if (DispatchAt(system, settings, gens, 0).Generation > required) {
    area.DispatchResult = DispatchExcess;
    return 0;
  }
  // A float lambda overflows near 3e38; long before that every target has stopped moving.
  constexpr double LambdaCeiling = 1e30;
  TDispatchSum sum;
  do {
    hi *= 2;
    sum = DispatchAt(system, settings, gens, hi);
  } while (sum.Generation < required && !sum.AllAtMax && !sum.AllAtMin && hi < LambdaCeiling);
  if (sum.Generation < required) {
    area.DispatchResult = DispatchShort;
    return static_cast<Single>(hi);
  }
  while (hi - lo > LambdaTolerance) {
    const double mid = (lo + hi) / 2;
    // Above about 1e12 (a penalty factor near 1e10) neighbouring doubles lie further apart than
    // the stopping width and the midpoint is one of the bounds: the interval cannot shrink more.
    if (!(mid > lo && mid < hi)) break;
    if (DispatchAt(system, settings, gens, mid).Generation <= required)
      lo = mid;
    else
      hi = mid;
  }
  const double lambda = (lo + hi) / 2;
  DispatchAt(system, settings, gens, lambda);
  return static_cast<Single>(lambda);
}

void AreaDispatch(TDispatchScope scope, Extended fScheduled, Extended f, Single dtMinutes,
                  bool& again, bool forceEconomic) {
  PowerSystem& system = scope.System;
  again = false;
  for (int a = 1; a <= system.AreaCount(); ++a) system.Area(a).DispatchResult = DispatchMet;
  for (int a = 1; a <= system.AreaCount(); ++a) {
    AreaRec& area = system.Area(a);
    if (area.ControlStatus == 1) {
      const Single req = AreaACE(system, a, f, fScheduled);
      if (std::fabs(req) <= area.Tolerance) continue;
      ParticipationControl(scope, a, dtMinutes, req, again);
    } else if (area.ControlStatus == 2) {
      const Single req = AreaACE(system, a, f, fScheduled);
      if (std::fabs(req) <= area.Tolerance && !forceEconomic) continue;
      again = true;
      area.Lambda = EconomicDispatch(system, scope.Settings, a);
      MoveToTargets(scope, CollectAreaGens(system, area).Movable, dtMinutes);
    }
  }
}

}  // namespace ohmora::dispatch
