#pragma once
// Automatic generation control and economic dispatch of the control areas.
//
// Every area whose control status is not 0 acts once per call on its area control error
// (AreaACE, positive when the area exports more than scheduled):
//
//   status 1  the correction -ACE is shared among the movable generators (on AGC and in service)
//             by their movable participation factors; when none can move, the area's slack
//             generator takes it up (AreaSlackResponse).
//   status 2  the area is re-dispatched economically: the system incremental cost lambda is found
//             at which the movable generators, each at its loss-penalised incremental cost
//                 IncrementalCost_i(P_i) / (1 - loss sensitivity_i) = lambda,
//             together with the area's other generators, produce
//                 G = area load + area losses + scheduled export.
//             Since every P_i(lambda) is non-decreasing, so is their sum, and lambda is found by
//             doubling an upper bound and then bisecting to 0.0002 $/h per unit. With ramp limits
//             each P_i is held to what the unit can reach in the step, so the sum stays monotone
//             and the movable units together move by exactly what the area requires.
//
// The dispatch result of every area is rewritten by every call: 0 met; 1 not enough raising
// capacity or no movable generation; 2 generation cannot be reduced enough, or the error remains
// above the area's tolerance.
//
// dt is in minutes; a negative dt marks the very first step, whose moves ignore ramp limits.

#include <cstdint>
#include <functional>

#include "model/power_system.h"
#include "model/settings.h"
#include "util/messages.h"

namespace ohmora::dispatch {

constexpr std::uint8_t DispatchMet = 0;
constexpr std::uint8_t DispatchShort = 1;   // cannot raise enough, or nothing can move
constexpr std::uint8_t DispatchExcess = 2;  // cannot lower enough, or error above tolerance

// Lambda search: the first upper bound, and the width at which bisection stops ($/h per pu).
constexpr double LambdaStart = 10000.0;
constexpr double LambdaTolerance = 0.0002;

// What a dispatch at one lambda makes of an area's generation: the sum of its targets (with the
// output of its generators that do not move) and whether every moving one sits at the top (or
// the bottom) of what it can reach.
struct TDispatchSum {
  double Generation = 0;
  bool AllAtMax = true;
  bool AllAtMin = true;
};

// The lambda search over a dispatch whose generation does not fall as lambda rises: DispatchMet
// with lambda bracketed in [Lo, Hi], Hi - Lo at most LambdaTolerance (or as narrow as doubles
// allow); DispatchExcess when lambda 0 already generates more than required (Lo = Hi = 0);
// DispatchShort when doubling Hi never reached it (Lo = Hi = the last bound tried). The last
// call of dispatchAt is made at the lambda of the outcome for the two failures, so targets the
// dispatch writes as it goes stand at their best then.
struct TLambdaSearch {
  std::uint8_t Result = DispatchMet;
  double Lo = 0, Hi = LambdaStart;
};
TLambdaSearch SearchLambda(const std::function<TDispatchSum(double lambda)>& dispatchAt,
                           double required);

// What one dispatch call acts on.
struct TDispatchScope {
  model::PowerSystem& System;
  const model::TSimSettings& Settings;
  TMessageSink& Sink;
};

// Whether an area slack generator held at its minimum may be taken offline (set and cleared by
// the case's scheduled-interchange change codes).
bool SlackOfflinePermitted(const model::PowerSystem& system);

// One control action for every area. `again` is set when any area moved generation; the step
// then solves the power flow again and may call this once more, then with `forceEconomic` set so
// that economic areas re-dispatch with the updated penalty factors even inside their tolerance.
void AreaDispatch(TDispatchScope scope, Extended fScheduled, Extended f, Single dtMinutes,
                  bool& again, bool forceEconomic = false);

// The area's slack generator takes up the remaining error `req` (pu, ACE sign). A slack
// generator that cannot take all of it hands the slack to NewAreaSlack; when it sits at its
// minimum and SlackOfflinePermitted, it is taken offline first. Sets the dispatch result to 2
// when the error stays above tolerance.
void AreaSlackResponse(TDispatchScope scope, int areaIndex, Single dtMinutes, Single req,
                       bool& again);

// The bus of the movable generator of the area with the largest P max that can still move in
// the direction of x (up for x > 0, down for x < 0); the first in table order among equals;
// 0 when none.
int NewAreaSlack(const model::PowerSystem& system, int areaIndex, Single x);

// Sets the dispatch target of every movable generator of the area and its dispatch result;
// returns lambda ($/h per pu) at which the targets were set. With ramp limits enforced and a step
// of dt >= 0 minutes, each target is searched only over what its unit can reach in the step
// (ReachableMW), so that the area moves by its requirement; dt < 0 (the first step, and the area
// display's prices) searches the whole range between the MW limits.
Single EconomicDispatch(model::PowerSystem& system, const model::TSimSettings& settings,
                        int areaIndex, Single dtMinutes = -1);

}  // namespace ohmora::dispatch
