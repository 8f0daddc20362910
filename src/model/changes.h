#pragma once
// Applying the scheduled changes of a case at one moment of simulated time.
//
// A change acts at every step whose time t lies in [start, end], and only when start < end (a
// change whose two times are equal never acts). Codes 11, 12, 22 and 23 add their start value
// once per step while active, so their total effect depends on the number of steps.
//
//   1, 2, 3    bus load P factor, Q factor, both := value at t; the bus's load recomputed
//   4          a load bus becomes a generator bus with a new, unlimited generator
//   11, 12     bus scheduled load P, Q += start value / 100; load recomputed
//   22, 23     branch tap ratio += start value, phase shift += start value (degrees)
//   41, 42, 43 area load multiplier P, Q, both := value at t; the area's loads recomputed
//   50, 51     area (on control) scheduled export += value at t; 51 permits, 50 forbids dispatch
//              to take an area slack generator offline
//   5, 6, 20 and any other code: no effect

#include "model/power_system.h"
#include "util/messages.h"
#include "util/types.h"

namespace ohmora::model {

// The network solution's way of changing a branch's tap or phase: it limits the value to the
// device's range and restamps the branch in the admittance matrix.
class TBranchRestamper {
 public:
  virtual ~TBranchRestamper() = default;
  virtual void SetBranchTapPhase(TTRLine& branch, Single tap, Single phase) = 0;
};

// Applies every change active at t. Without a restamper, codes 22 and 23 only store the new tap
// or phase in the branch (for a case whose admittance matrix is not built yet).
void ApplyChanges(PowerSystem& system, Extended t, TMessageSink& sink,
                  TBranchRestamper* restamper = nullptr);

// Code 4's effect on one bus: a load bus (type 0) becomes type 2 with a new generator at its
// present voltage. Returns false, changing nothing, when the bus is not a load bus or the
// generator table is full.
bool AddGeneratorAtBus(PowerSystem& system, int busIndex);

}  // namespace ohmora::model
