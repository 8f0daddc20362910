#pragma once
// The simulation clock and time step.
//
// The step runs in the idle time of the user interface: whenever no message is pending and the
// simulation runs, one step. With real-time pacing the length of the next step is the wall-clock
// duration of the step just done times the speed-up, so simulated time keeps pace with
// speed-up x wall time whatever the machine; without it (the headless runner) dt stays as set.
//
// One step, in order:
//   clock window; area costs; line heating; injected input; scheduled changes; due script events;
//   the step's penalties to the home area; unexpected events; transaction ramps and scheduled
//   exports; topology when lines switched; dispatch and power flow solutions; slack setpoint
//   (constant frequency) or frequency update (uniform frequency); inadvertent energy; blackout
//   test; requested output; refresh; pacing; t := t + dt.

#include <string>

#include "engine/context.h"

namespace ohmora::engine {

// The idle handler: one step while running (or the end of the simulation once t has passed the
// end time by more than half a step); while paused, injected input, due script events and the end
// of a timed pause. Returns true ("done") when it wants no further idle calls until the next
// message.
bool IdleHandler(TSimContext& context);

// One time step of the open case.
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

// Graded sessions. With a fixed step S > 0 every step is S simulated seconds long, as in the
// headless runner, so that a session played by hand and recorded replays headless to the same
// output; the steps are still paced so that simulated time runs at the speed-up (one step is
// due S / speed-up wall seconds after the previous one began). User actions then wait in the
// event list for the next step (ExecuteNow), where they meet the step at the same point as when
// they are played back. S = 0 gives real-time pacing. A negative or non-finite S is refused.
bool SetFixedStep(TSimContext& context, Extended seconds);
// Wall seconds until the next step is due (0 when it is due now or there is no fixed step).
double SecondsUntilStepDue(const TSimContext& context);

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
