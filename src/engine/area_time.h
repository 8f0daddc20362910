#pragma once
// Area quantities over time: cost, scheduled interchange from the transactions, inadvertent
// energy, and the system frequency of the uniform model.
//
// Cost of a step (dollars), for area A and step length dt (s):
//     c(A) = [ sum over A's generators of Cost(g, MWOutput(g))              ($/h)
//              + sum over A's purchases of Current x Price - sum over its sales ] x dt / 3600
// An out-of-service generator has MWOutput 0 and so still costs its constant term a.
//
// Transactions ramp linearly over the ramp time R: with s, e the start and end time and A the
// amount, Current is (t - s) A / R on [s, s + R), A on [s + R, e], (e + R - t) A / R on
// (e, e + R) and 0 from e + R on. The three ranges are tested one after the other on the same
// transaction, so when the ramps overlap (e < s + R) both the ramp-in and the ramp-out amounts
// count towards the areas' scheduled exports at once; Current is left at the later one.
//
// Inadvertent energy (MWh) grows by (actual export - scheduled export) x 100 x dt / 3600.
//
// Uniform frequency. P is the summed slack MW adjustment of the in-service generators: the
// imbalance left after the governors have answered the present deviation df = f - f0. Over the
// step the governors answer the further change of df with their droop Rg = sum 1 / regulation
// gain (pu per Hz), and the damping D (sum of the generators' damping) acts at the step's mean
// deviation; with H the summed inertia constant and M = 2 H / f0,
//     2 M (df' - df) / dt = P - Rg (df' - df) - D (df' + df).
// With k = dt / (2 M) this solves to
//     df' = (df (1 - (D - Rg) k) + P k) / (1 + (D + Rg) k),
// which for D = 0 is f' = f + P k / (1 + Rg k): no imbalance, no change; and with damping and no
// imbalance |df| shrinks by (1 - (D - Rg) k) / (1 + (D + Rg) k) < 1 every step. Each in-service
// generator then carries the share H_g / H of what is left of P at f': P plus the change of every
// governor's output from f to f' (about P - Rg (df' - df)), so that the network is fed what it was.

#include "engine/transactions.h"
#include "model/power_system.h"
#include "model/settings.h"

namespace ohmora::engine {

// The two parts of the area's cost rate, $/h: its generators' cost at their present output, and
// what its purchases cost less what its sales earn at the transactions' present amounts.
Extended AreaGenerationCostRate(const model::PowerSystem& system,
                                const model::TSimSettings& settings, int areaIndex);
Extended AreaTransactionCostRate(const TTransactionList& transactions, int areaIndex);

// The area's cost over a step of dt seconds, in dollars: both rates times dt / 3600.
Extended AreaStepCost(const model::PowerSystem& system, const model::TSimSettings& settings,
                      const TTransactionList& transactions, int areaIndex, Extended dt);

// The area's cost per MWh of its load ($/MWh); 0 when the load is exactly 0.
Extended AreaAverageCost(const model::PowerSystem& system, const model::TSimSettings& settings,
                         const TTransactionList& transactions, int areaIndex);

// Sets every transaction's Current for time t and rebuilds every area's scheduled export from
// them (the export read from the case holds only until the first step).
void RampTransactions(model::PowerSystem& system, TTransactionList& transactions, Extended t,
                      Extended rampTime);

// What one transaction (start s, end e, amount A) adds to its seller's scheduled export at time
// t by the rules of RampTransactions, overlapping ramps counted both.
Extended ScheduledAmountAt(Extended start, Extended end, Extended amount, Extended t,
                           Extended rampTime);

// Adds each area's inadvertent energy over a step of dt seconds.
void AccumulateInadvertent(model::PowerSystem& system, Extended dt);

// One step of the uniform frequency model: updates settings.Frequency and the generators' slack
// MW adjustments. Returns false, changing nothing, when no in-service generator carries inertia:
// the system can no longer hold its frequency and the step treats it as a collapse. Governors
// standing at their unit's limits (GovernorAtLimit) add nothing to the stiffness Rg.
bool UpdateFrequency(model::PowerSystem& system, model::TSimSettings& settings, Extended dt);

// The end-of-simulation penalty: an area that has received inadvertent energy (negative
// inadvertent) pays 200 $/MWh of it.
constexpr Extended InadvertentPenaltyPerMWh = 200;
void ChargeInadvertentPenalty(model::PowerSystem& system);

}  // namespace ohmora::engine
