#include "dispatch/cost_model.h"

#include <algorithm>
#include <cmath>

namespace ohmora::dispatch {

Single Cost(const GenRec& g, Single p) {
  return g.CostA + p * (g.CostB + p * (g.CostC + p * g.CostD));
}

Single IncrementalCost(const GenRec& g, Single p) {
  return g.CostB + p * (2.0F * g.CostC + 3.0F * g.CostD * p);
}

Single FuelCost(const GenRec& g) {
  if (g.FixedAverageCostFlag) return g.FixedAverageCost;
  if (g.CostC == 0) {
    // A linear curve has no interior optimum; rate it at full output. A generator without
    // positive capacity falls back to the limit as P goes to 0.
    if (g.PMax <= 0) return g.CostB / 9.0F;
    return Cost(g, g.PMax) / (g.PMax * 9.0F);
  }
  if (g.CostA == 0) return g.CostB / 9.0F;  // lim Cost(P) / (9 P) as P -> 0
  const Single ratio = g.CostA / g.CostC;
  if (ratio <= 0) return g.CostB / 9.0F;  // no real P*: a and c of opposite signs
  const Single pStar = std::sqrt(ratio);
  return Cost(g, pStar) / (pStar * 9.0F);
}

Single InputOutput(const GenRec& g, Single p) {
  const Single fuel = FuelCost(g);
  if (fuel == 0) return 0;
  return Cost(g, p) / fuel;
}

Single HeatRate(const GenRec& g, Single p, Single fuelCost) {
  if (p <= 0.01F || fuelCost == 0) return 200.0F;
  return Cost(g, p) / (fuelCost * p);
}

Single ScheduledMW(const GenRec& g) { return g.InService ? g.PSetpoint : 0.0F; }

Single GovernorMW(const GenRec& g, const model::TSimSettings& s) {
  if (!g.InService) return 0;
  if (s.SysFreqModel == 1 && g.RegulationGain != 0)
    return ScheduledMW(g) -
           static_cast<Single>((1.0L / g.RegulationGain) * (s.Frequency - s.SchedSysFreq));
  return ScheduledMW(g);
}

Single MWOutput(const GenRec& g, const model::TSimSettings& s) {
  if (!g.InService) return 0;
  return GovernorMW(g, s) - g.SlackMWAdjust;
}

void SetPSetpoint(GenRec& g, Single p) { g.PSetpoint = p; }

Single QOutput(const GenRec& g) { return g.InService ? g.Q : 0.0F; }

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

Single PFromIncrementalCost(const GenRec& g, Single lambda) {
  const Single pf = g.LossSensitivity == 1.0F ? 1e10F : 1.0F / (1.0F - g.LossSensitivity);
  const Single target = lambda / pf;
  if (g.CostC == 0 && g.CostD == 0) return g.PActual;
  if (g.CostD == 0) return (target - g.CostB) / (2.0F * g.CostC);
  // Rising root of 3d P^2 + 2c P + (b - lambda/pf) = 0.
  const Single disc = 4.0F * g.CostC * g.CostC - 12.0F * g.CostD * (g.CostB - target);
  if (disc < 0) return g.PActual;
  return (-2.0F * g.CostC + std::sqrt(disc)) / (6.0F * g.CostD);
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

Single MoveMW(GenRec& g, const model::PowerSystem& system, const model::TSimSettings& s,
              Single dtMinutes, Single dP) {
  const Single old = g.PSetpoint;
  if (s.EnforceGenMWRampLimits && g.RampUp > 0 && g.RampDown > 0 && dtMinutes >= 0)
    dP = std::min(std::max(dP, -g.RampDown * dtMinutes), g.RampUp * dtMinutes);
  g.PSetpoint += dP;
  const bool atSlack = g.BusIndex > 0 && g.BusIndex <= system.BusCount() &&
                       system.Bus(g.BusIndex).Type == 3;
  if (g.HasDispatchData && !atSlack) g.PSetpoint = std::min(std::max(g.PSetpoint, g.PMin), g.PMax);
  ApplyCapabilityCurve(g);
  return g.PSetpoint - old;
}

}  // namespace ohmora::dispatch
