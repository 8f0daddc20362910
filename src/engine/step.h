#pragma once
// The simulation clock and time step.
//
// The step runs in the idle time of the user interface: whenever no message is pending and the
// simulation runs, the steps that are due. With real-time pacing the simulated time to cover next
// is the wall-clock duration of the steps just done times the speed-up, so simulated time keeps
// pace with speed-up x wall time while the machine can; that span is taken in steps of at most
// the maximum time step, and what the machine cannot do is dropped, the clock then showing the
// speed-up achieved. Without pacing (the headless runner) every step is the run's step, taken
// in steps of at most the maximum the same way.
//
// One step, in order:
//   clock window; area costs; line heating; injected input; scheduled changes; due script events;
//   the step's penalties to the home area; unexpected events; transaction ramps and scheduled
//   exports; topology when lines switched; dispatch and power flow solutions; slack setpoint
//   (constant frequency) or frequency update (uniform frequency); inadvertent energy; blackout
//   test; requested output; refresh; pacing; t := t + dt.

#include <cstdint>
#include <string>

#include "engine/context.h"

namespace ohmora::engine {

// The idle handler: while running the steps that are due (see RunDueSteps in step.cpp: one step
// headless, on the desktop as many as fit in IdleCallSeconds), or the end of the simulation once
// t has passed the end time by more than half a step; while paused, injected input, due script
// events and the end of a timed pause. Returns true ("done") when it wants no further idle calls
// until the next message.
bool IdleHandler(TSimContext& context);

// The idle handler as a program's event loop calls it: a step that raises an error ends the run
// as StepFailed does (the error's message shown, only Start/Restart goes on) instead of leaving
// the program. Returns what the idle handler returns (true after a failure).
bool GuardedIdleHandler(TSimContext& context);

// One time step of the open case, refreshing the windows after it. With real-time pacing the
// next step is the wall time of this one times the speed-up, split by the maximum time step: the
// rest of that span is State.SpanStepsLeft steps of the same length.
void Step(TSimContext& context);

// Sets the simulation running from the present time (the menu's Start once the case is loaded
// at its start time): Pause enabled, not paused, no timed pause, running.
void StartSimulation(TSimContext& context);
// The state part of the Pause and Continue commands; hosts call these from their own Pause and
// Continue, and a context without a host uses them directly. After a blackout Continue does
// nothing: only Start/Restart runs the case again.
void PauseSimulation(TSimContext& context);
void ContinueSimulation(TSimContext& context);
// Asks the host to pause or continue (the script events' way), or does it directly when headless.
void RequestPause(TSimContext& context);
void RequestContinue(TSimContext& context);
// The user's own Pause and Continue (the menu's), which a recording keeps so that a replay pauses
// where the user did and as long: a pause the user ended is written at its simulated time as a
// timed pause of the wall time it lasted ("SIMULATION PAUSE 12.5"). RecordingStops writes a pause
// still on when the recording ends as a pause until Continue ("SIMULATION PAUSE 0").
void UserPause(TSimContext& context);
void UserContinue(TSimContext& context);
void RecordingStops(TSimContext& context);

// Graded sessions. With a fixed step S > 0 every step is S simulated seconds long, as in the
// headless runner, so that a session played by hand and recorded replays headless to the same
// output; the steps are still paced so that simulated time runs at the speed-up (one step is
// due S / speed-up wall seconds after the previous one began). User actions then wait in the
// event list for the next step (ExecuteNow), where they meet the step at the same point as when
// they are played back. S = 0 gives real-time pacing. A negative or non-finite S is refused.
bool SetFixedStep(TSimContext& context, Extended seconds);
// Wall seconds until the next step is due (0 when it is due now or there is no fixed step).
double SecondsUntilStepDue(const TSimContext& context);

// The maximum time step. A span of simulated time longer than the case's maximum step
// ("MAXTIMESTEP", 10 s by default) is taken as Count equal steps of Length, each at most the
// maximum: the span the wall clock times the speed-up asks for, a graded session's fixed step,
// the runner's --step. The dispatch, the governors and the frequency then answer alike whatever
// the speed-up or the machine. A span not above the maximum (or no maximum) is one step.
struct TStepSplit {
  std::int64_t Count = 1;
  Extended Length = 0;
};
TStepSplit SplitSpan(Extended span, Extended maxStep);
// The length of the steps in which a fixed span is taken under the context's maximum step.
Extended StepWithin(const TSimContext& context, Extended span);
// The desktop's steps of one idle call take at most about this much wall time, and one step
// more, before the call returns to the event loop (at least one step is taken): a menu command
// waits no longer than it did when every idle call made one step.
inline constexpr double IdleCallSeconds = 0.010;

// The speed-up the running simulation achieves, measured over about a second of wall time; the
// asked speed-up until it has been measured. When the machine cannot keep up, this is what the
// clock shows (FallingBehind).
Single AchievedSpeedup(const TSimContext& context);
// The achieved speed-up has fallen below 90 % of the asked one (and not yet come back to 97 %).
bool FallingBehind(const TSimContext& context);

// End of simulation: running stops, areas that owe inadvertent energy pay 200 $/MWh of it, the
// windows refresh and "Endtime Reached - Simulation Completed" is shown.
void EndOfSimulation(TSimContext& context);

// The blackout test of the step: true when the network has collapsed (at most one energised
// bus: the solution code becomes 5), the solution failed, or the frequency left f0 +- 10 %.
bool IsBlackout(TSimContext& context);
// Blackout: windows grey, Continue disabled, the message, colours back; the run stays paused.
void Blackout(TSimContext& context);

// A step that raised an error (an exhausted table, a solver failure beyond its codes): the run
// stops as on a blackout, the windows grey while the error's own message is shown, and only
// Start/Restart goes on, since the case may be left half-stepped.
void StepFailed(TSimContext& context, const std::string& text, const std::string& caption);

// The two blackout messages.
inline constexpr const char* FrequencyBlackoutText =
    "Severe System Frequency Error - Protective Relays Operate BLACKOUT!!! Simulation MUST BE "
    "ReStarted";
inline constexpr const char* SupplyBlackoutText =
    "System Can No Longer Supply Load BLACKOUT!!! Simulation MUST BE ReStarted";
// What caused a supply blackout whose figures alone do not show it.
inline constexpr const char* NoGenerationText =
    "No generator is in service: nothing supplies the load";
inline constexpr const char* NoInertiaText =
    "No generator with inertia is on line: nothing holds the system frequency";
inline constexpr const char* EndTimeText = "Endtime Reached - Simulation Completed";

}  // namespace ohmora::engine
