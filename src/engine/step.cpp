#include "engine/step.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cost/cost_model.h"
#include "dispatch/area_dispatch.h"
#include "dispatch/loss_sensitivity.h"
#include "engine/area_time.h"
#include "engine/host.h"
#include "engine/outages.h"
#include "solution/solution.h"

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
    dispatch::ComputeLossSensitivities(system);
    for (int a = 1; a <= system.AreaCount(); ++a) system.Area(a).DispatchResult = 0;
    bool again = false;
    dispatch::AreaDispatch(Scope(c), f0, c.Frequency(), dtMinutes, again);
    Solve(c);
    dispatch::ComputeLossSensitivities(system);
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

}  // namespace

bool SetFixedStep(TSimContext& c, Extended seconds) {
  if (!std::isfinite(static_cast<double>(seconds)) || seconds < 0) return false;
  c.FixedStep = seconds;
  if (seconds > 0) {
    c.State.RealTimePacing = false;
    c.State.Dt = seconds;
  } else {
    c.State.RealTimePacing = true;
  }
  c.State.NextStepWall = 0;
  return true;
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

bool IdleHandler(TSimContext& c) {
  if (!c.HasCase()) return true;
  if (c.State.Running > 0) {
    if (c.State.Time > c.Settings.EndTime + c.State.Dt / 2) {
      c.State.Running = 0;
      EndOfSimulation(c);
      return true;
    }
    if (SecondsUntilStepDue(c) > 0) return false;
    Step(c);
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
  model::PowerSystem& system = *c.System;
  TSimState& s = c.State;
  const double wallStart = c.WallClock();
  s.DispatchPhase = true;
  c.Solver.Timed = true;
  c.Solver.TransformerControl = true;
  c.Solver.MessageLevel = -1;
  s.StepPenalty = 0;

  if (c.Host && c.Host->ClockShown())
    c.Host->UpdateClock(s.Time, c.Settings.StartTime, c.Settings.EndTime,
                        c.Settings.SimTimeSpeedup < 10);

  for (int a = 1; a <= system.AreaCount(); ++a)
    system.Area(a).AccumulatedCost += AreaStepCost(system, c.Settings, c.Transactions, a, s.Dt);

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

  if (c.Output) c.Output->WriteDue(c);

  bool mandatory = false;
  if (s.Time - s.LastFullRefresh > c.Settings.MandatoryRefreshDelay) {
    mandatory = true;
    s.LastFullRefresh = static_cast<Single>(s.Time);
  }
  if (c.Host) c.Host->UpdateDisplay(mandatory);

  const double wallEnd = c.WallClock();
  s.LastStepWallSeconds = wallEnd - wallStart;
  if (c.FixedStep > 0) {
    s.Dt = c.FixedStep;
    const double speedup = c.Settings.SimTimeSpeedup > 0 ? c.Settings.SimTimeSpeedup : 1.0;
    s.NextStepWall = wallStart + static_cast<double>(c.FixedStep) / speedup;
  } else if (s.RealTimePacing) {
    s.Dt = static_cast<Extended>(wallEnd - wallStart) * c.Settings.SimTimeSpeedup;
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

void EndOfSimulation(TSimContext& c) {
  c.State.Running = 0;
  c.State.PauseEnabled = false;
  c.State.ContinueEnabled = false;
  c.State.Ended = true;
  if (c.Host) c.Host->RunCommandsChanged();
  ChargeInadvertentPenalty(*c.System);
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
void EndInBlackout(TSimContext& c, TSay say) {
  c.State.Blackout = true;
  if (c.Host) c.Host->PaintGrey(true);
  c.State.ContinueEnabled = false;
  if (c.Host) c.Host->RunCommandsChanged();
  say();
  if (c.Host) c.Host->PaintGrey(false);
}

}  // namespace

void Blackout(TSimContext& c) {
  EndInBlackout(c, [&c] {
    // Figures that look balanced beside a blackout need their cause said.
    if (c.System->ErrorCode == solution::NoGenerationCode) c.Messages().ShowInfo(NoGenerationText);
    if (c.System->ErrorCode == solution::NoInertiaCode) c.Messages().ShowInfo(NoInertiaText);
    c.Messages().ShowInfo(FrequencyOutOfRange(c) ? FrequencyBlackoutText : SupplyBlackoutText);
  });
}

void StepFailed(TSimContext& c, const std::string& text, const std::string& caption) {
  c.State.DispatchPhase = false;
  RequestPause(c);
  EndInBlackout(c, [&] { c.Messages().ShowBox(text, caption); });
}

}  // namespace ohmora::engine
