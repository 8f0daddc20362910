#include "cost/cost_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ohmora::dispatch {

namespace {

// The curves in Extended, rounded to Single once at the end.
Extended CostX(const GenRec& g, Extended p) {
  return g.CostA + p * (g.CostB + p * (g.CostC + p * static_cast<Extended>(g.CostD)));
}

Extended IncrementalCostX(const GenRec& g, Extended p) {
  return g.CostB +
         p * (2 * static_cast<Extended>(g.CostC) + 3 * p * static_cast<Extended>(g.CostD));
}

}  // namespace

Single Cost(const GenRec& g, Single p) {
  return static_cast<Single>(CostX(g, p));
}

Single IncrementalCost(const GenRec& g, Single p) {
  return static_cast<Single>(IncrementalCostX(g, p));
}

Single FuelCost(const GenRec& g) {
  if (g.FixedAverageCostFlag) return g.FixedAverageCost;
  if (g.CostC == 0) {
    // A linear curve has no interior optimum; rate it at full output. A generator without
    // capacity would divide by zero: it takes the limit as P goes to 0 instead.
    if (g.PMax == 0) return g.CostB / 9.0F;
    return static_cast<Single>(CostX(g, g.PMax) / (g.PMax * 9.0L));
  }
  if (g.CostA == 0) return g.CostB / 9.0F;  // lim Cost(P) / (9 P) as P -> 0
  const Extended ratio = static_cast<Extended>(g.CostA) / g.CostC;
  if (ratio <= 0) return g.CostB / 9.0F;  // no real P*: a and c of opposite signs
  const Extended pStar = std::sqrt(ratio);
  return static_cast<Single>(CostX(g, pStar) / (pStar * 9.0L));
}

Single InputOutput(const GenRec& g, Single p) {
  const Single fuel = FuelCost(g);
  if (fuel == 0) return 0;
  return static_cast<Single>(100.0L * Cost(g, p) / fuel);
}

Single HeatRate(const GenRec& g, Single p, Single fuelCost) {
  if (p <= 0.01F || fuelCost == 0) return 200.0F;
  return Cost(g, p) / (fuelCost * p);
}

Single ScheduledMW(const GenRec& g) {
  return g.InService ? g.PSetpoint : 0.0F;
}

namespace {

// The droop line alone: the setpoint less (1 / regulation gain) x (f - f0).
Single DroopMW(const GenRec& g, const model::TSimSettings& s) {
  return ScheduledMW(g) -
         static_cast<Single>((1.0L / g.RegulationGain) * (s.Frequency - s.SchedSysFreq));
}

bool Governed(const GenRec& g, const model::TSimSettings& s) {
  return g.InService && s.SysFreqModel == 1 && g.RegulationGain != 0;
}

}  // namespace

Single GovernorMW(const GenRec& g, const model::TSimSettings& s) {
  if (!g.InService) return 0;
  if (!Governed(g, s)) return ScheduledMW(g);
  const Single droop = DroopMW(g, s);
  // A governor cannot open its turbine past the unit's maximum nor close it below its minimum.
  // A unit at a slack bus answers its island's balance and is not held.
  if (g.AtSlackBus) return droop;
  return std::min(std::max(droop, g.PMin), g.PMax);
}

bool GovernorAtLimit(const GenRec& g, const model::TSimSettings& s) {
  if (!Governed(g, s) || g.AtSlackBus) return false;
  const Single droop = DroopMW(g, s);
  return droop > g.PMax || droop < g.PMin;
}

Single MWOutput(const GenRec& g, const model::TSimSettings& s) {
  if (!g.InService) return 0;
  return GovernorMW(g, s) - g.SlackMWAdjust;
}

void SetPSetpoint(GenRec& g, Single p) {
  g.PSetpoint = p;
}

Single QOutput(const GenRec& g) {
  return g.InService ? g.Q : 0.0F;
}

Single AdjustQ(GenRec& g, Single dQ) {
  const Single old = g.Q;
  g.Q = std::min(std::max(g.Q + dQ, g.QMin), g.QMax);
  return g.Q - old;
}

Single MovableParticipation(const GenRec& g, Single direction) {
  if (direction > 0 && g.PActual == g.PMax) return 0;
  if (direction < 0 && g.PActual == g.PMin) return 0;
  return g.ParticipationFactor;
}

Extended PenaltyFactor(const GenRec& g) {
  return g.LossSensitivity == 1.0F ? 1e10L
                                   : 1.0L / (1.0L - static_cast<Extended>(g.LossSensitivity));
}

Single PFromIncrementalCost(const GenRec& g, Single lambda) {
  const Extended target = lambda / PenaltyFactor(g);
  const Extended b = g.CostB, c = g.CostC, d = g.CostD;
  if (c == 0 && d == 0) return g.PActual;
  if (d == 0) return static_cast<Single>((target - b) / (2 * c));
  // Rising root of 3d P^2 + 2c P + (b - lambda/pf) = 0. When d is small beside c the root is the
  // difference of two nearly equal numbers (sqrt(disc) is close to 2c); Extended keeps enough
  // digits for the Single result, where Single arithmetic would lose most of them.
  //
  // The incremental cost 3d P^2 + 2c P + b turns at P = -c / (3d), where it is b - c^2 / (3d):
  // its least value when d > 0, its greatest when d < 0. A negative discriminant says that the
  // target lies beyond that turning value: below every incremental cost the curve reaches
  // (d > 0), where no output is cheap enough and the unit belongs at its minimum, or above all
  // of them (d < 0), where every output is cheap enough and it belongs at its maximum. The
  // answer then lies outside any range of outputs, and the caller's limits place the unit.
  const Extended disc = 4 * c * c - 12 * d * (b - target);
  if (disc < 0)
    return d > 0 ? std::numeric_limits<Single>::lowest() : std::numeric_limits<Single>::max();
  return static_cast<Single>((-2 * c + std::sqrt(disc)) / (6 * d));
}

void ApplyCapabilityCurve(GenRec& g) {
  const auto& curve = g.CapabilityCurve;
  if (curve.empty()) return;
  std::size_t k = 0;
  while (k < curve.size() && !(curve[k].MW > g.PActual)) ++k;
  if (k == curve.size() || k == 0) {
    const model::VarLimitPoint& p = k == 0 ? curve.front() : curve.back();
    g.QMaxSlope = 0;
    g.QMinSlope = 0;
    g.QMax = p.QMax;
    g.QMin = p.QMin;
    return;
  }
  const model::VarLimitPoint& prev = curve[k - 1];
  const model::VarLimitPoint& next = curve[k];
  const Single span = next.MW - prev.MW;  // > 0: next.MW > PActual >= prev.MW
  g.QMaxSlope = (next.QMax - prev.QMax) / span;
  g.QMinSlope = (next.QMin - prev.QMin) / span;
  g.QMax = prev.QMax + (g.PActual - prev.MW) * g.QMaxSlope;
  g.QMin = prev.QMin + (g.PActual - prev.MW) * g.QMinSlope;
}

namespace {

bool RampLimited(const GenRec& g, const model::TSimSettings& s, Single dtMinutes) {
  return s.EnforceGenMWRampLimits && g.RampUp > 0 && g.RampDown > 0 && dtMinutes >= 0;
}

// MoveMW keeps a unit with dispatch data inside its MW limits, except at the slack bus, whose
// unit answers the network's balance.
bool KeptWithinLimits(const GenRec& g, const model::PowerSystem& system) {
  const bool atSlack =
      g.BusIndex > 0 && g.BusIndex <= system.BusCount() && system.Bus(g.BusIndex).Type == 3;
  return g.HasDispatchData && !atSlack;
}

Single WithinLimits(const GenRec& g, Single p) {
  return std::min(std::max(p, g.PMin), g.PMax);
}

}  // namespace

TMWReach ReachableMW(const GenRec& g, const model::PowerSystem& system,
                     const model::TSimSettings& s, Single dtMinutes) {
  // The same sums MoveMW makes, so that a target inside the reach is met exactly.
  TMWReach reach{std::numeric_limits<Single>::lowest(), std::numeric_limits<Single>::max()};
  if (RampLimited(g, s, dtMinutes))
    reach = {g.PSetpoint + -g.RampDown * dtMinutes, g.PSetpoint + g.RampUp * dtMinutes};
  if (KeptWithinLimits(g, system)) {
    reach.Low = WithinLimits(g, reach.Low);
    reach.High = WithinLimits(g, reach.High);
  }
  return reach;
}

Single MoveMW(GenRec& g, const model::PowerSystem& system, const model::TSimSettings& s,
              Single dtMinutes, Single dP) {
  const Single old = g.PSetpoint;
  if (RampLimited(g, s, dtMinutes))
    dP = std::min(std::max(dP, -g.RampDown * dtMinutes), g.RampUp * dtMinutes);
  g.PSetpoint += dP;
  if (KeptWithinLimits(g, system)) g.PSetpoint = WithinLimits(g, g.PSetpoint);
  ApplyCapabilityCurve(g);
  return g.PSetpoint - old;
}

}  // namespace ohmora::dispatch
