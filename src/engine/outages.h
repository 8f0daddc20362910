#pragma once
// Unexpected events and line overheating: the two hazards that take lines out during a run.
//
// Overheating: a branch loaded above its rating accumulates heat at (L - 1) rating-seconds per
// second, L the loading as a fraction of the rating at the from end; at or below the rating the
// accumulator is cleared at once. Above 600 (10 % over for 6000 s, twice the rating for 600 s)
// the line trips with a consequence drawn from a table (its cost goes to the home area).
//
// Unexpected events: each step, every in-service line touching the home area that is not in a
// forced outage is hit with probability dt / 3600 x 0.015 x level (level 0 never, 1
// occasionally, 5 often); at most one line per step, with a cause drawn from a table.
//
// A tripped line stays out until its OutageEndTime; the first step after it says the line may be
// returned to service. The checks never close a line themselves.

#include <string>

#include "engine/context.h"

namespace ohmora::engine {

struct TOutageCause {
  const char* Message;
  double Probability;
  Extended Duration;  // s
};

struct TOverheatConsequence {
  const char* Message;
  Extended Cost;  // $
  double Probability;
  Extended Duration;  // s
};

inline constexpr TOutageCause OutageCauses[] = {
    {"A lightning strike takes out line. ", 0.80, 30},
    {"Vandals shoot out insulators.", 0.06, 10800},
    {"A tornado blows down transmission tower.", 0.03, 1209600},
    {"A flock of geese short the lines.", 0.04, 10800},
    {"Hot air balloon lands on line.", 0.02, 259200},
    {"Earthquake destroys line.", 0.03, 2592000},
    {"Low flying helicopter gets tangled in line.", 0.02, 259200},
};

inline constexpr TOverheatConsequence OverheatConsequences[] = {
    {"Line sags into distribution line  -  large explosion! ", 50000, 0.05, 172800},
    {"I'm glad my house isn't under that line.", 250000, 0.13, 86400},
    {"Protective measures take effect.", 0, 0.55, 600},
    {"You could fry eggs on that line.", 10000, 0.20, 1200},
    {"Line sags into playground.  Major lawsuit!", 20000000, 0.05, 172800},
    {"Line sags into Farmer Quillet's hay barn-big fire.", 250000, 0.02, 86400},
};

// Heat above which an overloaded line trips, rating-seconds.
constexpr Single OverheatLimit = 600;
// Chance per candidate line per hour at level 1.
constexpr double UnexpectedRatePerHour = 0.015;

// The entry whose interval [low, high) of the cumulative probabilities, in table order, holds r;
// a draw at or above the last bound selects the last entry.
int PickIndex(const double* probabilities, int count, double r);
const TOutageCause& PickOutageCause(TRandom& random);
const TOverheatConsequence& PickOverheatConsequence(TRandom& random);

// "ffff-ttttt": the from-bus and to-bus numbers, each right-aligned in 5.
std::string LineLabel(const model::TTRLine& branch);
// "You may now return line " + label + " to service."
std::string ReturnToServiceText(const model::TTRLine& branch);

// Heating for one step (runs the end-of-outage messages first, with the caption
// "End of Line Outage"). Adds the cost of every consequence to stepCost and sets
// topologyChanged when a line trips.
void CheckOverheating(TSimContext& context, Extended t, Extended dt, Extended& stepCost,
                      bool& topologyChanged);

// Unexpected events for one step (end-of-outage messages first, as information boxes).
void CheckUnexpectedEvents(TSimContext& context, Extended t, Extended dt, bool& topologyChanged);

}  // namespace ohmora::engine
