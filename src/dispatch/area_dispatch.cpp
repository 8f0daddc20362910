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

// One unit's part in a participation move: its normalised share, where its move starts, and
// the setpoints it can reach this step.
struct TShare {
  double Share;
  Single Base;
  TMWReach Reach;
};

// The moves that share `wanted` among the units by their shares, each within its reach: what a
// unit cannot take (its ramp or its limit stops it) goes to the others by their shares, as far
// as they can take it. When no unit is stopped these are the shares themselves, wanted x share.
// Cut separately by each unit's ramp, a large error moved the area by far less than its units
// could together (and the less, the longer the step); found over the reach, the area moves by
// what it needs, or by all its units can.
std::vector<double> ShareWithinReach(const std::vector<TShare>& units, double wanted) {
  std::vector<double> moves(units.size());
  auto within = [&](std::size_t k, double move) {
    const TShare& u = units[k];
    return std::min(std::max(move, static_cast<double>(u.Reach.Low) - u.Base),
                    static_cast<double>(u.Reach.High) - u.Base);
  };
  bool stopped = false;
  for (std::size_t k = 0; k < units.size(); ++k) {
    moves[k] = wanted * units[k].Share;
    stopped = stopped || within(k, moves[k]) != moves[k];
  }
  if (!stopped) return moves;
  // sum_k within(k, x share_k) rises with x: find the x at which it is what is wanted, between
  // 0 and the x at which every unit with a share stands at the end of its reach.
  auto total = [&](double x) {
    double sum = 0;
    for (std::size_t k = 0; k < units.size(); ++k) sum += within(k, x * units[k].Share);
    return sum;
  };
  const double sign = wanted < 0 ? -1 : 1;
  double far = 0;
  for (std::size_t k = 0; k < units.size(); ++k)
    if (units[k].Share > 0) {
      const TShare& u = units[k];
      const double end = sign > 0 ? static_cast<double>(u.Reach.High) - u.Base
                                  : static_cast<double>(u.Reach.Low) - u.Base;
      far = std::max(far, std::fabs(end) / u.Share);
    }
  double lo = 0, hi = far;  // |x|
  if (sign * total(sign * hi) > sign * wanted) {
    for (int i = 0; i < 200 && hi - lo > 1e-12 * std::max(1.0, hi); ++i) {
      const double mid = (lo + hi) / 2;
      if (sign * total(sign * mid) < sign * wanted)
        lo = mid;
      else
        hi = mid;
    }
  }
  for (std::size_t k = 0; k < units.size(); ++k) moves[k] = within(k, sign * hi * units[k].Share);
  return moves;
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
  //
  // With the uniform frequency model the move starts from the unit's setpoint. What the unit
  // gives beyond it, its governor's droop and its share of the imbalance its inertia meets,
  // answers the frequency deviation that the ACE's bias term already counts: taken as the base
  // as well, the deviation is corrected twice. For an area that is most of the interconnection
  // (bias = governor response) the error e then follows e' = e'' - 2 e, which grows by 2.4 a
  // step until the ramps hold it: a 25 GW area swung its ACE by +-150 MW every 20 s at 10 s
  // steps. From its setpoint the correction is the error's, once. With constant frequency every
  // unit gives its setpoint but the slack's, which starts from what it gives (it takes that
  // over as its setpoint at the end of the step anyway).
  const bool uniform = scope.Settings.SysFreqModel == 1;
  std::vector<TShare> shares;
  shares.reserve(gens.Movable.size());
  for (int g : gens.Movable) {
    const GenRec& gen = scope.System.Gen(g);
    const Single base = uniform ? ScheduledMW(gen) : MWOutput(gen, scope.Settings);
    shares.push_back({MovableParticipation(gen, -req) / total, base,
                      ReachableMW(gen, scope.System, scope.Settings, dtMinutes)});
  }
  const std::vector<double> moves = ShareWithinReach(shares, -static_cast<double>(req));
  for (std::size_t k = 0; k < gens.Movable.size(); ++k)
    scope.System.Gen(gens.Movable[k]).DispatchTarget =
        static_cast<Single>(shares[k].Base + moves[k]);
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
// What each movable generator can reach this step, in the order of TAreaGens::Movable. With ramp
// limits enforced a unit moves at most its ramp rate times the step, whatever lambda asks: were
// the targets searched beyond that reach, MoveMW would clip each unit's move on its own and the
// area's net move would be anything but its requirement (a fast cheap unit rising its full ramp
// while a slow dear one falls by a fraction of that adds power nobody asked for, at every step).
std::vector<TMWReach> Reaches(const PowerSystem& system, const model::TSimSettings& settings,
                              const TAreaGens& gens, Single dtMinutes) {
  std::vector<TMWReach> reach;
  reach.reserve(gens.Movable.size());
  for (int g : gens.Movable)
    reach.push_back(ReachableMW(system.Gen(g), system, settings, dtMinutes));
  return reach;
}

TDispatchSum DispatchAt(PowerSystem& system, const model::TSimSettings& settings,
                        const TAreaGens& gens, const std::vector<TMWReach>& reach, double lambda) {
  TDispatchSum sum;
  for (std::size_t k = 0; k < gens.Movable.size(); ++k) {
    GenRec& gen = system.Gen(gens.Movable[k]);
    const Single p = PFromIncrementalCost(gen, static_cast<Single>(lambda));
    const Single high = std::min(gen.PMax, reach[k].High);
    const Single low = std::min(std::max(gen.PMin, reach[k].Low), high);
    gen.DispatchTarget = std::min(std::max(p, low), high);
    sum.Generation += gen.DispatchTarget;
    if (gen.DispatchTarget != high) sum.AllAtMax = false;
    if (gen.DispatchTarget != low) sum.AllAtMin = false;
  }
  for (int g : gens.Others) sum.Generation += MWOutput(system.Gen(g), settings);
  return sum;
}

}  // namespace

TLambdaSearch SearchLambda(const std::function<TDispatchSum(double lambda)>& dispatchAt,
                           double required) {
  // lambda is carried in double: near 1e4 a float's spacing (about 1e-3) is wider than the
  // bisection's stopping width, which it could then never reach.
  TLambdaSearch search;
  if (dispatchAt(0).Generation > required) {
    search.Result = DispatchExcess;
    search.Hi = 0;
    return search;
  }
  // A float lambda overflows near 3e38; long before that every target has stopped moving.
  constexpr double LambdaCeiling = 1e30;
  double& lo = search.Lo;
  double& hi = search.Hi;
  TDispatchSum sum;
  do {
    hi *= 2;
    sum = dispatchAt(hi);
  } while (sum.Generation < required && !sum.AllAtMax && !sum.AllAtMin && hi < LambdaCeiling);
  if (sum.Generation < required) {
    search.Result = DispatchShort;
    lo = hi;
    return search;
  }
  while (hi - lo > LambdaTolerance) {
    const double mid = (lo + hi) / 2;
    // Above about 1e12 (a penalty factor near 1e10) neighbouring doubles lie further apart than
    // the stopping width and the midpoint is one of the bounds: the interval cannot shrink more.
    if (!(mid > lo && mid < hi)) break;
    if (dispatchAt(mid).Generation <= required)
      lo = mid;
    else
      hi = mid;
  }
  return search;
}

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
                        int areaIndex, Single dtMinutes) {
  AreaRec& area = system.Area(areaIndex);
  area.DispatchResult = DispatchMet;
  const TAreaGens gens = CollectAreaGens(system, area);
  const std::vector<TMWReach> reach = Reaches(system, settings, gens, dtMinutes);
  for (int g : gens.Movable) system.Gen(g).DispatchTarget = ScheduledMW(system.Gen(g));

  const double required = static_cast<double>(AreaLoad(system, areaIndex, KindMW)) +
                          AreaLosses(system, settings, areaIndex, KindMW) + area.ScheduledExport;

  const TLambdaSearch search = SearchLambda(
      [&](double lambda) { return DispatchAt(system, settings, gens, reach, lambda); }, required);
  area.DispatchResult = search.Result;
  if (search.Result != DispatchMet) return static_cast<Single>(search.Hi);
  const double lambda = (search.Lo + search.Hi) / 2;
  DispatchAt(system, settings, gens, reach, lambda);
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
      area.Lambda = EconomicDispatch(system, scope.Settings, a, dtMinutes);
      MoveToTargets(scope, CollectAreaGens(system, area).Movable, dtMinutes);
    }
  }
}

}  // namespace ohmora::dispatch
