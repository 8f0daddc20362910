#pragma once
// The step observer: what a running simulation tells whoever keeps account of it (the session
// report card of the runner, of the desktop and of the classroom server) without being changed
// by it. Every call comes from the simulation's own thread, inside the step or the case load, and
// hands the context as it stands at that point; an observer reads it and must not change it.
//
// In one step the calls come in this order:
//
//   CostsCharged     step 3: every area's cost of the last solved state over dt was added to its
//                    accumulated cost (the state is still the one the previous step solved)
//   LineTripped      a line opened by heating (with the consequence's cost) or by an
//                    unexpected event
//   EventExecuted    each event the executor applied, script or user action alike (refused
//                    events and output requests are not told)
//   BlackoutOccurred the step ended in a blackout or an error (the message the user is shown)
//   StepSolved       the end of the step's solutions: dispatch, power flow, frequency and
//                    inadvertent energy of time t; this state holds for the step's dt seconds
//
// SessionStarted comes when a case has been loaded or restarted and its initial power flow
// solved (a new session: the accumulated cost and inadvertent energy are back at 0);
// SimulationEnded when the end time was reached and the inadvertent penalty charged.
//
// Events executed while paused or between steps (a user's click) are told as they happen.

#include <string>

#include "model/power_system.h"
#include "util/types.h"

namespace ohmora::engine {

struct TSimContext;
class TEvent;

// Why a line was opened by the simulation itself.
enum class TTripCause { Overheating, UnexpectedEvent };

class TStepObserver {
 public:
  virtual ~TStepObserver() = default;
  virtual void SessionStarted(const TSimContext& /*context*/) {}
  virtual void CostsCharged(const TSimContext& /*context*/, Extended /*dt*/) {}
  // cost: dollars charged to the home area (overheating consequences), 0 otherwise; message:
  // the text the user is shown.
  virtual void LineTripped(const TSimContext& /*context*/, const model::TTRLine& /*branch*/,
                           TTripCause /*cause*/, Extended /*cost*/,
                           const std::string& /*message*/) {}
  virtual void EventExecuted(const TSimContext& /*context*/, const TEvent& /*event*/) {}
  virtual void BlackoutOccurred(const TSimContext& /*context*/, const std::string& /*message*/) {}
  virtual void StepSolved(const TSimContext& /*context*/, Extended /*t*/, Extended /*dt*/) {}
  virtual void SimulationEnded(const TSimContext& /*context*/) {}
};

}  // namespace ohmora::engine
