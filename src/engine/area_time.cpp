#include "engine/area_time.h"

#include <cmath>

#include "dispatch/area_quantities.h"
#include "cost/cost_model.h"

namespace ohmora::engine {

Extended AreaGenerationCostRate(const model::PowerSystem& system,
                                const model::TSimSettings& settings, int areaIndex) {
  const model::AreaRec& area = system.Area(areaIndex);
  Extended rate = 0;  // $/h
  for (int g = 1; g <= system.GenCount(); ++g) {
    const model::GenRec& gen = system.Gen(g);
    if (!dispatch::GenInArea(system, gen, area)) continue;
    // A unit cut off from the network costs what one out of service costs.
    rate += dispatch::Cost(
        gen, dispatch::GenOnLine(system, gen) ? dispatch::MWOutput(gen, settings) : 0.0F);
  }
  return rate;
}

Extended AreaTransactionCostRate(const TTransactionList& transactions, int areaIndex) {
  Extended rate = 0;  // $/h
  for (const TMWTransaction* tr = transactions.Head(); tr; tr = tr->Next) {
    const Extended payment = static_cast<Extended>(tr->Current) * tr->Price;
    if (tr->Buyer == areaIndex) rate += payment;
    if (tr->Seller == areaIndex) rate -= payment;
  }
  return rate;
}

Extended AreaStepCost(const model::PowerSystem& system, const model::TSimSettings& settings,
                      const TTransactionList& transactions, int areaIndex, Extended dt) {
  const Extended rate = AreaGenerationCostRate(system, settings, areaIndex) +
                        AreaTransactionCostRate(transactions, areaIndex);
  return rate * dt / 3600;
}

Extended AreaAverageCost(const model::PowerSystem& system, const model::TSimSettings& settings,
                         const TTransactionList& transactions, int areaIndex) {
  const Single load = dispatch::AreaLoad(system, areaIndex, dispatch::KindMW);
  if (load == 0) return 0;
  return AreaStepCost(system, settings, transactions, areaIndex, 3600) /
         (static_cast<Extended>(load) * 100);
}

Extended ScheduledAmountAt(Extended s, Extended e, Extended amount, Extended t, Extended r) {
  Extended sum = 0;
  if (s + r <= t && t <= e) sum += amount;
  if (s <= t && t < s + r) sum += (t - s) * amount / r;
  if (e < t && t < e + r) sum += (e + r - t) * amount / r;
  return sum;
}

void RampTransactions(model::PowerSystem& system, TTransactionList& transactions, Extended t,
                      Extended rampTime) {
  for (int a = 1; a <= system.AreaCount(); ++a) system.Area(a).ScheduledExport = 0;
  const Extended r = rampTime;
  auto shift = [&](const TMWTransaction& tr) {
    if (tr.Seller >= 1 && tr.Seller <= system.AreaCount())
      system.Area(tr.Seller).ScheduledExport += tr.Current;
    if (tr.Buyer >= 1 && tr.Buyer <= system.AreaCount())
      system.Area(tr.Buyer).ScheduledExport -= tr.Current;
  };
  for (TMWTransaction* tr = transactions.Head(); tr; tr = tr->Next) {
    const Extended s = tr->StartTime, e = tr->EndTime, amount = tr->Amount;
    if (s + r <= t && t <= e) {
      tr->Current = static_cast<Single>(amount);
      shift(*tr);
    }
    if (s <= t && t < s + r) {
      tr->Current = static_cast<Single>((t - s) * amount / r);
      shift(*tr);
    }
    if (e < t && t < e + r) {
      tr->Current = static_cast<Single>((e + r - t) * amount / r);
      shift(*tr);
    }
    if (t >= e + r) tr->Current = 0;
  }
}

void AccumulateInadvertent(model::PowerSystem& system, Extended dt) {
  for (int a = 1; a <= system.AreaCount(); ++a) {
    model::AreaRec& area = system.Area(a);
    const Extended deviation =
        static_cast<Extended>(dispatch::AreaExport(system, a, dispatch::KindMW)) -
        area.ScheduledExport;
    area.Inadvertent += static_cast<Single>(deviation * 100 * dt / 3600);
  }
}

bool UpdateFrequency(model::PowerSystem& system, model::TSimSettings& settings, Extended dt) {
  Extended p = 0, h = 0, d = 0, rg = 0;
  for (int g = 1; g <= system.GenCount(); ++g) {
    const model::GenRec& gen = system.Gen(g);
    if (!dispatch::GenOnLine(system, gen)) continue;
    p += gen.SlackMWAdjust;
    h += gen.H;
    d += gen.Damping;
    // A governor standing at its unit's limit does not answer the frequency's change.
    if (gen.RegulationGain > 0 && !dispatch::GovernorAtLimit(gen, settings))
      rg += 1.0L / gen.RegulationGain;
  }
  if (!(h > 0)) return false;
  // What the governors give at the present frequency, to tell their answer over the step.
  Extended governed = 0;
  for (int g = 1; g <= system.GenCount(); ++g) {
    const model::GenRec& gen = system.Gen(g);
    if (dispatch::GenOnLine(system, gen)) governed += dispatch::GovernorMW(gen, settings);
  }
  const Extended f0 = settings.SchedSysFreq;
  const Extended m = 2 * h / f0;
  const Extended k = dt / (2 * m);
  const Extended df = settings.Frequency - f0;
  settings.Frequency = f0 + (df * (1 - (d - rg) * k) + p * k) / (1 + (d + rg) * k);
  // The imbalance the machines' inertia carries at the step's end is P less what the governors
  // took back of it as the frequency moved: left = P + sum (governor output at f' - at f), about
  // P - Rg (f' - f) (exactly that where no governor reaches its unit's limit on the way), that is
  // P / (1 + Rg k) without damping. With Rg k well above 1 at 10 s steps that is little: the
  // frequency has nearly settled. Sharing P itself instead left every unit short by its
  // share of an imbalance the governors had already met, and the slack, which the next solution
  // makes balance the network, made the sum good alone: its area's export carried the whole
  // system's governor answer for one step and lost it again at the next sharing, so that area's
  // ACE jumped by about Rg (f' - f) (1 - H_slack / H) from step to step (+-3 MW on a small case,
  // up to 100 MW on a large one) while the frequency did not.
  Extended left = p;
  for (int g = 1; g <= system.GenCount(); ++g) {
    const model::GenRec& gen = system.Gen(g);
    if (dispatch::GenOnLine(system, gen)) left += dispatch::GovernorMW(gen, settings);
  }
  left -= governed;
  for (int g = 1; g <= system.GenCount(); ++g) {
    model::GenRec& gen = system.Gen(g);
    if (dispatch::GenOnLine(system, gen)) gen.SlackMWAdjust = static_cast<Single>(gen.H / h * left);
  }
  return true;
}

void ChargeInadvertentPenalty(model::PowerSystem& system) {
  for (int a = 1; a <= system.AreaCount(); ++a) {
    model::AreaRec& area = system.Area(a);
    if (area.Inadvertent < 0)
      area.AccumulatedCost += InadvertentPenaltyPerMWh * std::fabs(area.Inadvertent);
  }
}

}  // namespace ohmora::engine
