#pragma once
// Generator cost and output model: the functions evaluated on one generator.
//
// P is per unit of 100 MVA and cost rates are $/h throughout:
//   Cost(P)            = a + b P + c P^2 + d P^3
//   IncrementalCost(P) = b + 2 c P + 3 d P^2        ($/h per pu; / 100 gives $/MWh)
// The fuel cost is chosen so that the best heat rate is 9.0: for a + bP + cP^2 the average cost
// Cost(P)/P is least at P* = sqrt(a / c), so FuelCost = Cost(P*) / (9 P*).
// The curves and the inverse of the incremental cost are worked in Extended and rounded to Single
// once, as the records hold them.

#include "model/power_system.h"
#include "model/settings.h"

namespace ohmora::dispatch {

using model::GenRec;

Single Cost(const GenRec& gen, Single p);
Single IncrementalCost(const GenRec& gen, Single p);
Single FuelCost(const GenRec& gen);
// The fuel burnt per hour at P, MBtu/h: the heat rate (MBtu/MWh) times the output in MW. With P
// in per unit the heat rate is Cost(P) / (FuelCost P), so the input is 100 Cost(P) / FuelCost
// (FuelCost is a price per MBtu and per unit of 100 MW). 0 when the fuel cost is 0 (a free
// unit burns no priced fuel).
Single InputOutput(const GenRec& gen, Single p);
// MBtu/MWh at P per unit; 200 at or below 0.01 pu or without a fuel cost.
Single HeatRate(const GenRec& gen, Single p, Single fuelCost);

// The MW the generator is ordered to produce: the P setpoint when in service, else 0.
Single ScheduledMW(const GenRec& gen);
// With the uniform frequency model the governor's droop answers the frequency deviation (Hz),
// within [P min, P max] except for a unit at a slack bus (GenRec::AtSlackBus).
Single GovernorMW(const GenRec& gen, const model::TSimSettings& settings);
// The droop would take the unit past one of its MW limits: its governor stands at the limit and
// no longer answers a small change of frequency.
bool GovernorAtLimit(const GenRec& gen, const model::TSimSettings& settings);
// What the power flow injects: the governor output less the slack adjustment.
Single MWOutput(const GenRec& gen, const model::TSimSettings& settings);
void SetPSetpoint(GenRec& gen, Single p);
Single QOutput(const GenRec& gen);
// Q := Q + dQ limited to [Q min, Q max]; returns the change actually made.
Single AdjustQ(GenRec& gen, Single dQ);
// The participation factor, or 0 when the generator is at the limit in that direction.
Single MovableParticipation(const GenRec& gen, Single direction);
// 1 / (1 - loss sensitivity): what a MW of the generator costs delivered; 1e10 for a
// sensitivity of exactly 1 (all of it lost).
Extended PenaltyFactor(const GenRec& gen);
// The output at which the loss-penalised incremental cost equals lambda (not limited). When a
// cubic curve never reaches lambda the answer is the lowest Single (lambda is below every
// incremental cost: the unit goes to its minimum) or the highest (above all: to its maximum).
// A linear curve has no unique point: its present output P actual.
Single PFromIncrementalCost(const GenRec& gen, Single lambda);
// The P setpoints MoveMW can reach from the present one in one step of dt minutes: the ramp
// rates' reach [P - ramp down x dt, P + ramp up x dt] when ramp limits are enforced (the whole
// line otherwise, and on the very first step), within [P min, P max] where MoveMW keeps the
// generator there. Low <= High always.
struct TMWReach {
  Single Low, High;
};
TMWReach ReachableMW(const GenRec& gen, const model::PowerSystem& system,
                     const model::TSimSettings& settings, Single dtMinutes);
// Moves the P setpoint by dP within ramp rates (dt in minutes; negative on the very first step,
// when ramp limits do not apply) and MW limits, then updates the reactive limits from the
// capability curve at P actual. Returns the change actually made.
Single MoveMW(GenRec& gen, const model::PowerSystem& system, const model::TSimSettings& settings,
              Single dtMinutes, Single dP);
// Q max, Q min and their slopes from the capability curve at P actual (no-op without a curve).
void ApplyCapabilityCurve(GenRec& gen);

}  // namespace ohmora::dispatch
