#pragma once
// A bus's present load follows from the load it was scheduled with and two sets of multipliers:
//   P = scheduled P x bus P factor x area P multiplier
//   Q = scheduled Q x bus Q factor x area Q multiplier
// and is 0 while the bus is de-energised or its load is switched off. A bus outside every area
// (area index 0) has area multipliers of 1.

#include "model/power_system.h"

namespace ohmora::model {

// Recomputes the present load of one bus. Run whenever a scheduled load, a factor, a multiplier,
// the load switch or the energisation of the bus changes.
void UpdateLoad(PowerSystem& system, int busIndex);

// UpdateLoad for every bus whose area number is the number of the given area.
void UpdateAreaLoads(PowerSystem& system, int areaIndex);

}  // namespace ohmora::model
