#pragma once
// The wall clock, for measuring how long things took (a simulation step, a button held down).

#include "util/types.h"

namespace ohmora::util {

// Seconds on a monotonic clock from an arbitrary origin; only differences mean anything. It never
// runs backwards: a clock built from the day of the month and the time of day would jump back at
// every month's turn and at a change of the system time, and a step measured across it would be
// negative.
Extended WallSeconds();

}  // namespace ohmora::util
