#include "engine/step.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cost/cost_model.h"
#include "dispatch/area_dispatch.h"
#include "dispatch/loss_sensitivity.h"
#include "engine/area_time.h"
#include "engine/host.h"
#include "engine/observer.h"
#include "engine/outages.h"
#include "engine/recorder.h"
#include "solution/solution.h"
#include "util/errors.h"

namespace ohmora::engine {

namespace {

void Solve(TSimContext& c) {
  solution::SolvePowerFlow(c.State.Time, *c.System, c.Solver);
}

dispatch::TDispatchScope Scope(TSimContext& c) {
  return dispatch::TDispatchScope{*c.System, c.Settings, c.Messages()};
}

// Dispatch and solutions. With the uniform frequency model, or with ramp limits enforced, one
// control action between two solutions; otherwise up to two passes that refresh the loss
// sensitivities between their dispatches, the second dispatch using the mean of the last two
// sensitivities so that the penalty factors do not oscillate from pass to pass.
void DispatchAndSolve(TSimContext& c) {
  model::PowerSystem& system = *c.System;
  const Extended f0 = c.ScheduledFrequency();
  const bool uniform = c.Settings.SysFreqModel == 1;
  if (uniform || c.Settings.EnforceGenMWRampLimits) {
    Solve(c);
    // The first step moves without ramp limits: area control reads a negative step as that. The
    // marker is kept to the dispatch so that frequency, inadvertent energy and the clock never
    // integrate over a negative step.
    const Extended dt = c.State.Time == c.Settings.StartTime ? -1 : c.State.Dt;
    bool again = false;
    dispatch::AreaDispatch(Scope(c), f0, c.Frequency(), static_cast<Single>(dt / 60), again);
    Solve(c);
    return;
  }
  const Single dtMinutes = static_cast<Single>(c.State.Dt / 60);
  for (int pass = 0; pass < 2; ++pass) {
    Solve(c);
    dispatch::ComputeLossSensitivities(system, !c.Solver.FullWork);
    for (int a = 1; a <= system.AreaCount(); ++a) system.Area(a).DispatchResult = 0;
    bool again = false;
    dispatch::AreaDispatch(Scope(c), f0, c.Frequency(), dtMinutes, again);
    Solve(c);
    dispatch::ComputeLossSensitivities(system, !c.Solver.FullWork);
    for (int g = 1; g <= system.GenCount(); ++g) {
      model::GenRec& gen = system.Gen(g);
      gen.LossSensitivity = (gen.LossSensitivity + gen.PrevLossSensitivity) / 2;
    }
    bool againSecond = false;
    dispatch::AreaDispatch(Scope(c), f0, c.Frequency(), dtMinutes, againSecond, true);
    Solve(c);
    if (!againSecond) break;
  }
}

// With constant frequency the slack generator's governor takes over what it produced, so the
// next dispatch starts from the output the network actually drew.
void SlackTakesOverItsOutput(TSimContext& c) {
  model::PowerSystem& system = *c.System;
  if (system.SlackBus < 1) return;
  for (const std::int32_t g : system.Bus(system.SlackBus).Gens) {
    model::GenRec& gen = system.Gen(g);
    gen.PSetpoint = dispatch::MWOutput(gen, c.Settings);
    gen.SlackMWAdjust = 0;
  }
}

// The system slack stands for the rest of the interconnection and is not held inside its MW
// limits; once it runs past its maximum the lesson's figures say more about the neighbours than
// about the unit, and the log says so, once a run.
void NoteSlackBeyondMax(TSimContext& c) {
  model::PowerSystem& system = *c.System;
  if (c.State.SlackBeyondMaxSaid || system.SlackBus < 1 || system.SlackBus > system.BusCount())
    return;
  for (const std::int32_t g : system.Bus(system.SlackBus).Gens) {
    const model::GenRec& gen = system.Gen(g);
    const Single output = dispatch::MWOutput(gen, c.Settings);
    // Half a megawatt over is the least an area's control would see: less is the losses'
    // rounding of a unit that stands at its maximum.
    if (!gen.InService || !(output > gen.PMax + model::MinAreaTolerance)) continue;
    char text[240];
    std::snprintf(text, sizeof text,
                  "The slack unit at bus %d is driven to %.1f MW, beyond its P max of %.1f MW: "
                  "from here on it stands for the rest of the interconnection",
                  system.Bus(system.SlackBus).Number, static_cast<double>(output) * 100,
                  static_cast<double>(gen.PMax) * 100);
    c.Messages().LogLine(text);
    c.State.SlackBeyondMaxSaid = true;
    return;
  }
}

int EnergisedCount(const model::PowerSystem& system) {
  int n = 0;
  for (int b = 1; b <= system.BusCount(); ++b)
    if (system.Bus(b).Energised) ++n;
  return n;
}

bool FrequencyOutOfRange(const TSimContext& c) {
  const Extended f = c.Frequency(), f0 = c.ScheduledFrequency();
  return f > 1.1L * f0 || f < 0.9L * f0;
}

void ApplyScheduledChanges(TSimContext& c) {
  if (c.Solver.ApplyScheduledChanges) c.Solver.ApplyScheduledChanges(c.State.Time, *c.System);
}

// A stopped clock is not measured: the window starts again when the run does.
void RestartSpeedWindow(TSimState& s) {
  s.LastGroupEnd = 0;
  s.SpeedWindowWall = 0;
  s.AchievedSpeedup = 0;
  s.BehindSpeedup = false;
}

// The speed-up achieved over about a second of running. Behind once it falls below 90 % of the
// speed-up asked for, caught up again at 97 %, so that the clock's line does not flicker.
void MeasureSpeedup(TSimContext& c) {
  TSimState& s = c.State;
  constexpr double WindowSeconds = 1.0;
  const double now = c.WallClock();
  if (!(s.SpeedWindowWall > 0)) {
    s.SpeedWindowWall = now;
    s.SpeedWindowTime = s.Time;
    return;
  }
  const double wall = now - s.SpeedWindowWall;
  if (wall < WindowSeconds) return;
  s.AchievedSpeedup = static_cast<double>(s.Time - s.SpeedWindowTime) / wall;
  const double asked = c.Settings.SimTimeSpeedup;
  if (s.AchievedSpeedup < 0.9 * asked) s.BehindSpeedup = true;
  if (s.AchievedSpeedup >= 0.97 * asked) s.BehindSpeedup = false;
  s.SpeedWindowWall = now;
  s.SpeedWindowTime = s.Time;
}

}  // namespace

TStepSplit SplitSpan(Extended span, Extended maxStep) {
  if (!(maxStep > 0) || !(span > maxStep)) return {1, span};
  // Far beyond any run's length in steps; the clock's own range ends every run long before.
  constexpr Extended MostSteps = 1e15L;
  Extended count = std::ceil(span / maxStep);
  if (count > MostSteps) count = MostSteps;
  auto n = static_cast<std::int64_t>(count);
  // The quotient may round to a hair above the maximum.
  if (span / static_cast<Extended>(n) > maxStep && count < MostSteps) ++n;
  return {n, span / static_cast<Extended>(n)};
}

Extended StepWithin(const TSimContext& c, Extended span) {
  return SplitSpan(span, c.Settings.MaxTimeStep).Length;
}

bool SetFixedStep(TSimContext& c, Extended seconds) {
  if (!std::isfinite(static_cast<double>(seconds)) || seconds < 0) return false;
  c.FixedStep = seconds;
  if (seconds > 0) {
    c.State.RealTimePacing = false;
    c.State.Dt = StepWithin(c, seconds);
  } else {
    c.State.RealTimePacing = true;
  }
  c.State.SpanStepsLeft = 0;
  c.State.NextStepWall = 0;
  return true;
}

Single AchievedSpeedup(const TSimContext& c) {
  return c.State.AchievedSpeedup > 0 ? static_cast<Single>(c.State.AchievedSpeedup)
                                     : c.Settings.SimTimeSpeedup;
}

bool FallingBehind(const TSimContext& c) {
  return c.State.BehindSpeedup;
}

double SecondsUntilStepDue(const TSimContext& c) {
  if (c.FixedStep <= 0 || c.State.NextStepWall <= 0) return 0;
  return std::max(0.0, c.State.NextStepWall - c.WallClock());
}

void StartSimulation(TSimContext& c) {
  // Loading a case resets the clock state; the program's fixed step outlives it.
  if (c.FixedStep > 0) SetFixedStep(c, c.FixedStep);
  c.State.PauseEnabled = true;
  c.State.ContinueEnabled = false;
  c.State.Paused = false;
  c.State.ResumeTime = -1;
  c.State.Running = 1;
  c.State.Ended = false;
  c.State.Blackout = false;
  RestartSpeedWindow(c.State);
  if (c.Host) c.Host->RunCommandsChanged();
}

void PauseSimulation(TSimContext& c) {
  c.State.Running = 0;
  c.State.PauseEnabled = false;
  c.State.ContinueEnabled = true;
  c.State.Paused = true;
  if (c.Host) c.Host->RunCommandsChanged();
}

void ContinueSimulation(TSimContext& c) {
  // After a blackout only Start/Restart goes on: neither the menu nor a scripted "CONTINUE" or
  // the end of a timed pause may run the collapsed network again.
  if (c.State.Blackout) return;
  c.State.Running = 1;
  c.State.ContinueEnabled = false;
  c.State.PauseEnabled = true;
  c.State.Paused = false;
  c.State.ResumeTime = -1;
  RestartSpeedWindow(c.State);
  if (c.Host) c.Host->RunCommandsChanged();
}

void RequestPause(TSimContext& c) {
  if (c.Host)
    c.Host->Pause();
  else
    PauseSimulation(c);
}

void RequestContinue(TSimContext& c) {
  if (c.Host)
    c.Host->Continue();
  else
    ContinueSimulation(c);
}

namespace {

bool Recording(const TSimContext& c) {
  return c.Recorder && c.Recorder->Active() && c.HasCase();
}

// The user's pause as the script line that replays it: `seconds` of wall time, 0 = until
// Continue.
void RecordUserPause(TSimContext& c, double seconds) {
  TSimState& s = c.State;
  if (!s.UserPauseOpen) return;
  s.UserPauseOpen = false;
  if (!Recording(c)) return;
  TEvent pause(ObjSimulation, FldPause, s.UserPauseTime);
  // Tenths of a second: what a replay can keep to, and a short line.
  pause.Value1 = static_cast<Single>(std::round(std::max(seconds, 0.0) * 10) / 10);
  if (seconds > 0 && pause.Value1 == 0) pause.Value1 = 0.1F;
  c.Recorder->Record(pause, *c.System, c.Settings);
}

}  // namespace

void UserPause(TSimContext& c) {
  const bool wasRunning = c.State.Running > 0;
  RequestPause(c);
  if (!wasRunning || !Recording(c)) return;
  c.State.UserPauseOpen = true;
  c.State.UserPauseWall = c.WallClock();
  c.State.UserPauseTime = c.State.Time;
}

void UserContinue(TSimContext& c) {
  RecordUserPause(c, c.WallClock() - c.State.UserPauseWall);
  RequestContinue(c);
}

void RecordingStops(TSimContext& c) {
  RecordUserPause(c, 0);
}

namespace {

// How one step sits among the steps of its idle call.
struct TStepPlace {
  // The windows are refreshed after it (a step inside a group leaves that to the group's last;
  // one that pauses or blacks out the run refreshes them anyway).
  bool Refresh = true;
  // The last step of its group: with real-time pacing the next span is the wall time since
  // SpanWallStart (the step's own start when 0) times the speed-up.
  bool EndsGroup = true;
  double SpanWallStart = 0;
};

void RunStep(TSimContext& c, const TStepPlace& place) {
  model::PowerSystem& system = *c.System;
  TSimState& s = c.State;
  const double wallStart = c.WallClock();
  s.DispatchPhase = true;
  c.Solver.Timed = true;
  c.Solver.TransformerControl = true;
  c.Solver.MessageLevel = -1;
  s.StepPenalty = 0;

  if (place.Refresh && c.Host && c.Host->ClockShown())
    c.Host->UpdateClock(s.Time, c.Settings.StartTime, c.Settings.EndTime,
                        c.Settings.SimTimeSpeedup < 10);

  for (int a = 1; a <= system.AreaCount(); ++a)
    system.Area(a).AccumulatedCost += AreaStepCost(system, c.Settings, c.Transactions, a, s.Dt);
  if (c.Observer) c.Observer->CostsCharged(c, s.Dt);

  if (c.Settings.CheckHeating) CheckOverheating(c, s.Time, s.Dt, s.StepPenalty, s.TopologyChanged);

  if (c.Scripts) c.Scripts->ReadInjected(c);
  ApplyScheduledChanges(c);
  if (c.Scripts) c.Scripts->PlayDue(c);

  const int home = c.Settings.HomeArea;
  if (home >= 1 && home <= system.AreaCount()) system.Area(home).AccumulatedCost += s.StepPenalty;

  CheckUnexpectedEvents(c, s.Time, s.Dt, s.TopologyChanged);

  RampTransactions(system, c.Transactions, s.Time, c.Settings.TransRampTime);

  if (s.TopologyChanged) {
    solution::EnergizeFromSlack(system, true, c.Solver);
    s.TopologyChanged = false;
  }

  s.DispatchPhase = true;
  DispatchAndSolve(c);
  s.DispatchPhase = false;

  bool noInertia = false;
  if (c.Settings.SysFreqModel == 0) SlackTakesOverItsOutput(c);
  if (c.Settings.SysFreqModel == 1) {
    noInertia = !UpdateFrequency(system, c.Settings, s.Dt);
    Solve(c);
  }

  NoteSlackBeyondMax(c);
  AccumulateInadvertent(system, s.Dt);

  // A network reduced to one live bus, a failed solution, a system that no machine's inertia
  // holds any more, or a frequency the protective relays will not tolerate: blackout.
  // A network with no unit at all has lost its inertia too; the first cause is the one said.
  if (noInertia && system.ErrorCode == solution::SolvedCode)
    system.ErrorCode = solution::NoInertiaCode;
  if (IsBlackout(c)) {
    RequestPause(c);
    Blackout(c);
  }
  if (c.Observer) c.Observer->StepSolved(c, s.Time, s.Dt);

  if (c.Output) c.Output->WriteDue(c);

  if (place.Refresh || s.Running <= 0 || s.Blackout) {
    bool mandatory = false;
    if (s.Time - s.LastFullRefresh > c.Settings.MandatoryRefreshDelay) {
      mandatory = true;
      s.LastFullRefresh = static_cast<Single>(s.Time);
    }
    if (c.Host) c.Host->UpdateDisplay(mandatory);
  }

  const double wallEnd = c.WallClock();
  s.LastStepWallSeconds = wallEnd - wallStart;
  const double speedup = c.Settings.SimTimeSpeedup > 0 ? c.Settings.SimTimeSpeedup : 1.0;
  if (c.FixedStep > 0) {
    // A graded session's steps lie on one grid whatever the machine: the fixed step, taken in
    // equal steps of at most the maximum, each due at the speed-up.
    s.Dt = StepWithin(c, c.FixedStep);
    s.NextStepWall = wallStart + static_cast<double>(s.Dt) / speedup;
  } else if (s.RealTimePacing) {
    if (!place.EndsGroup && s.SpanStepsLeft > 0) {
      --s.SpanStepsLeft;
    } else {
      // The next span keeps simulated time at the speed-up times the wall time that went by,
      // in steps of at most the maximum.
      const double spanStart = place.SpanWallStart > 0 ? place.SpanWallStart : wallStart;
      const TStepSplit split =
          SplitSpan(static_cast<Extended>(wallEnd - spanStart) * c.Settings.SimTimeSpeedup,
                    c.Settings.MaxTimeStep);
      s.Dt = split.Length;
      s.SpanStepsLeft = split.Count - 1;
    }
  }
  ++s.StepCount;
  if (!s.IsMainCase) return;
  // Far out on the clock a short paced step (a small speed-up) is below the resolution of the
  // time itself: the clock would stand still while the steps go on. (The headless run, whose
  // step is fixed, stops for it itself.)
  if (s.RealTimePacing && s.Dt > 0 && !(s.Time + s.Dt > s.Time)) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "The step of %g s does not move the clock at %.0f s: the simulation is paused",
                  static_cast<double>(s.Dt), static_cast<double>(s.Time));
    RequestPause(c);
    c.Messages().ShowBox(text, "Error");
    return;
  }
  s.Time += s.Dt;
}

// The steps of one idle call. Without pacing or a fixed step (the headless runner) that is one
// step, so that the runner looks at every one. The desktop runs the steps that are due, each of
// at most the maximum time step, for at most IdleCallSeconds of wall time, and then returns to
// the event loop: with real-time pacing the rest of a span the machine could not do in that
// time is dropped (the clock falls behind the speed-up, and says so, rather than take longer
// steps); the windows are refreshed after the group's last step.
void RunDueSteps(TSimContext& c) {
  TSimState& s = c.State;
  const bool paced = s.RealTimePacing && !(c.FixedStep > 0);
  if (!paced && !(c.FixedStep > 0)) {
    RunStep(c, {});
    return;
  }
  const double groupStart = c.WallClock();
  // The wall time that goes by between two groups is the event loop's: the windows paint there,
  // and a simulation paced by its own steps alone would fall short of the speed-up by it. The
  // next span covers the whole cycle since the last group ended, but no more than a tenth of a
  // second of it, so that a dialog that held the program for a minute does not make the clock
  // leap.
  constexpr double MostCycleSeconds = 0.1;
  const double spanStart =
      s.LastGroupEnd > 0 ? std::max(s.LastGroupEnd, groupStart - MostCycleSeconds) : groupStart;
  double lastWall = 0;
  for (;;) {
    const bool outOfTime = c.WallClock() - groupStart + lastWall > IdleCallSeconds;
    const bool endsRun = s.Time + s.Dt > c.Settings.EndTime + s.Dt / 2;
    const bool endsGroup = !paced || s.SpanStepsLeft == 0 || outOfTime || endsRun;
    RunStep(c,
            {.Refresh = !paced || endsGroup, .EndsGroup = endsGroup, .SpanWallStart = spanStart});
    lastWall = s.LastStepWallSeconds;
    if (s.Running <= 0 || s.Blackout || !c.HasCase()) break;
    if (s.Time > c.Settings.EndTime + s.Dt / 2) break;  // the next call ends the run
    if (paced) {
      if (endsGroup) break;
    } else if (c.WallClock() - groupStart + lastWall > IdleCallSeconds ||
               SecondsUntilStepDue(c) > 0) {
      break;
    }
  }
  s.LastGroupEnd = c.State.Running > 0 ? c.WallClock() : 0;
  MeasureSpeedup(c);
}

}  // namespace

bool IdleHandler(TSimContext& c) {
  if (!c.HasCase()) return true;
  if (c.State.Running > 0) {
    if (c.State.Time > c.Settings.EndTime + c.State.Dt / 2) {
      c.State.Running = 0;
      EndOfSimulation(c);
      return true;
    }
    if (SecondsUntilStepDue(c) > 0) return false;
    RunDueSteps(c);
    return false;
  }
  if (c.State.Paused) {
    if (c.Scripts) {
      c.Scripts->ReadInjected(c);
      c.Scripts->PlayDue(c);
    }
    if (c.State.ResumeTime > 0 && c.WallClock() > c.State.ResumeTime) RequestContinue(c);
    return false;
  }
  return true;
}

void Step(TSimContext& c) {
  RunStep(c, {});
}

void EndOfSimulation(TSimContext& c) {
  c.State.Running = 0;
  c.State.PauseEnabled = false;
  c.State.ContinueEnabled = false;
  c.State.Ended = true;
  if (c.Host) c.Host->RunCommandsChanged();
  ChargeInadvertentPenalty(*c.System);
  if (c.Observer) c.Observer->SimulationEnded(c);
  if (c.Host) {
    c.Host->UpdateDisplay(true);
    if (c.Host->ClockShown())
      c.Host->UpdateClock(c.State.Time, c.Settings.StartTime, c.Settings.EndTime,
                          c.Settings.SimTimeSpeedup < 10);
  }
  c.Messages().Beep();
  c.Messages().ShowInfo(EndTimeText);
}

bool IsBlackout(TSimContext& c) {
  if (EnergisedCount(*c.System) <= 1) c.System->ErrorCode = solution::CollapsedCode;
  return c.System->ErrorCode != 0 || FrequencyOutOfRange(c);
}

namespace {

// The windows grey, Continue off until Start/Restart, and the user told why while they are grey.
template <class TSay>
void EndInBlackout(TSimContext& c, const std::string& message, TSay say) {
  c.State.Blackout = true;
  if (c.Observer) c.Observer->BlackoutOccurred(c, message);
  if (c.Host) c.Host->PaintGrey(true);
  c.State.ContinueEnabled = false;
  if (c.Host) c.Host->RunCommandsChanged();
  say();
  if (c.Host) c.Host->PaintGrey(false);
}

}  // namespace

void Blackout(TSimContext& c) {
  EndInBlackout(c, FrequencyOutOfRange(c) ? FrequencyBlackoutText : SupplyBlackoutText, [&c] {
    // Figures that look balanced beside a blackout need their cause said.
    if (c.System->ErrorCode == solution::NoGenerationCode) c.Messages().ShowInfo(NoGenerationText);
    if (c.System->ErrorCode == solution::NoInertiaCode) c.Messages().ShowInfo(NoInertiaText);
    c.Messages().ShowInfo(FrequencyOutOfRange(c) ? FrequencyBlackoutText : SupplyBlackoutText);
  });
}

bool GuardedIdleHandler(TSimContext& c) {
  try {
    return IdleHandler(c);
  } catch (const TOhmoraError& e) {
    StepFailed(c, e.Text, e.Caption);
  } catch (const std::exception& e) {
    StepFailed(c, e.what(), "Error");
  }
  return true;
}

void StepFailed(TSimContext& c, const std::string& text, const std::string& caption) {
  c.State.DispatchPhase = false;
  RequestPause(c);
  EndInBlackout(c, text, [&] { c.Messages().ShowBox(text, caption); });
}

}  // namespace ohmora::engine
