#pragma once
// The simulation context: everything one running simulation needs, passed explicitly to the step,
// the script executor and the windows (no global mutable state).
//
//   Settings       the simulation settings of the open case (OPTIONS section, options dialog);
//                  Settings.Frequency is the present system frequency f, Settings.SchedSysFreq f0
//   System         the open case; null when no case is open
//   Sink           message boxes and the message log
//   Host           the windows of the program (null when headless: nothing to refresh)
//   Random         the one random generator of the run, seeded once
//   Transactions   the case's inter-area transactions, newest first
//   Clock state    present time, step length, running / paused, resume time, counters
//   Scripts        the script player (due events, injected input) and the output writer; when
//                  absent the step simply has no script events and writes no output
//   Observer       who keeps account of the session (the report card); told of every step
//
// Times are simulated seconds since the midnight of the first day, except the resume time and the
// wall clock, which are seconds of a monotonic clock (the pacing must never see time run back).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/transactions.h"
#include "model/power_system.h"
#include "model/settings.h"
#include "solution/solution.h"
#include "util/messages.h"
#include "util/types.h"

namespace ohmora::engine {

class TSimHost;
struct TSimContext;
class TRecorder;
class TEvent;
class TStepObserver;

// A uniform generator whose stream depends only on its seed, on every platform: 53 random bits of
// a 64-bit Mersenne twister scaled to [0, 1). Seeded once per run, so draws never repeat because
// two checks fell within the same second of the wall clock, and a seed reproduces a run exactly.
class TRandom {
 public:
  explicit TRandom(std::uint64_t seed = ClockSeed()) { Seed(seed); }
  void Seed(std::uint64_t seed);
  std::uint64_t SeedValue() const { return SeedUsed; }
  // r uniform in [0, 1).
  double Uniform();
  // A seed from the wall clock, for runs that are not asked to repeat.
  static std::uint64_t ClockSeed();

 private:
  std::uint64_t SeedUsed = 0;
  std::mt19937_64 Engine;  // its output sequence is fixed by the language standard
};

// Seconds of a monotonic clock (steady_clock); its origin is arbitrary.
double MonotonicSeconds();

// Script events and injected input, implemented by the script subsystem. The step calls
// ReadInjected then (after the scheduled changes) PlayDue; the idle handler calls both while
// paused.
class TScriptPlayer {
 public:
  virtual ~TScriptPlayer() = default;
  // Reads the injected input beside the case (a ".inu" file), if any, into the event list.
  virtual void ReadInjected(TSimContext& context) = 0;
  // Executes every event due at or before the present time.
  virtual void PlayDue(TSimContext& context) = 0;
};

// Where the user's actions go when this program does not simulate the case itself: a desktop
// joined to a class session sends them to the session's server, whose simulation is the only
// one. Forward takes the event, or leaves it (returns false) for the executor here: window
// commands and display settings, which are the user's own view.
class TActionForwarder {
 public:
  virtual ~TActionForwarder() = default;
  virtual bool Forward(std::unique_ptr<TEvent>& event) = 0;
};

// The output that due script events request, written at the end of every step (not while paused).
class TOutputWriter {
 public:
  virtual ~TOutputWriter() = default;
  virtual void WriteDue(TSimContext& context) = 0;
};

// The clock and step values of the running simulation.
struct TSimState {
  Extended Time = 0;         // present simulated time t, s
  // Length of the step now due: 0 after loading options; at most the maximum time step (a longer
  // span that the pacing asks for is taken in SpanStepsLeft + 1 steps of this length).
  Extended Dt = 0;
  std::int64_t SpanStepsLeft = 0;  // steps of the present paced span after the one now due
  std::int16_t Running = 0;  // > 0 while the simulation runs
  bool Paused = false;       // paused: script events and injected input still play at the frozen t
  double ResumeTime = -1;    // monotonic seconds at which a timed pause ends; <= 0 means none
  bool RealTimePacing = true;    // dt follows the wall clock; off in the headless runner
  Single LastFullRefresh = 0;    // simulated time of the last refresh counted as mandatory
  bool TopologyChanged = false;  // a line switched; the step rebuilds the topology
  bool DispatchPhase = false;    // set while the step re-dispatches and solves
  bool IsMainCase = true;        // a study copy does not advance the clock
  Extended StepPenalty = 0;      // the step's penalty accumulator ($), for the home area
  bool Ended = false;            // End of simulation has run
  bool Blackout = false;         // the last step ended in a blackout
  bool PauseEnabled = false, ContinueEnabled = false;  // the menu commands' states
  std::int64_t StepCount = 0;                          // steps executed since the start
  double LastStepWallSeconds = 0;                      // wall duration of the last step
  double NextStepWall = 0;  // with a fixed step: monotonic seconds before which none is due
  bool SlackBeyondMaxSaid = false;  // the log has said the slack unit ran past its P max
  // The speed-up achieved while running, measured over about a second of wall time (0 until
  // measured), and the window it is being measured over.
  double LastGroupEnd = 0;  // monotonic s at which the desktop's last steps ended; 0 when none
  double AchievedSpeedup = 0;
  double SpeedWindowWall = 0;  // monotonic s at the window's start; 0 when none is open
  Extended SpeedWindowTime = 0;
  bool BehindSpeedup = false;  // the achieved speed-up has fallen well short of the asked one
  // A pause the user made from the menu while recording: when it began (wall and simulated).
  bool UserPauseOpen = false;
  double UserPauseWall = 0;
  Extended UserPauseTime = 0;
};

struct TSimContext {
  explicit TSimContext(TMessageSink& sink) : Sink(&sink) {}
  TSimContext(const TSimContext&) = delete;
  TSimContext& operator=(const TSimContext&) = delete;

  model::TSimSettings Settings;
  std::unique_ptr<model::PowerSystem> System;
  std::string CasePath;  // the ".omc" file; scripts, injected input and output lie beside it
  // The script that opening (and restarting) the case reads instead of the one beside it, so a
  // recording replays without renaming files; empty for the one beside the case.
  std::string ScriptPath;

  TMessageSink* Sink;
  // The power flow's view of this run: settings, sink, message level, transformer control.
  solution::TSolverContext Solver{*Sink, Settings};
  TSimHost* Host = nullptr;
  TRandom Random;
  TTransactionList Transactions;
  TSimState State;

  // Program-wide values that the options dialog and script events change.
  int UnexpectedEventsLevel = 0;  // 0 never, 1 occasionally, 5 often
  // Simulated seconds of every step; 0 lets the wall clock set them (real-time pacing). See
  // SetFixedStep (engine/step.h).
  Extended FixedStep = 0;
  bool ScriptsEnabled = true;
  // Each area's control status as a restart restores it, by area index (entry 0 unused); the
  // open command saves it and an "AREA" "AGC" event changes it.
  std::vector<std::uint8_t> SavedAreaStatus;
  // What the user has been told once since the case was loaded (refused and failed writes):
  // such a thing recurs at every step, the notice does not (engine/case_files.h, NoticeOnce).
  std::set<std::string> NoticesGiven;
  // Set since the case was loaded when an output the case's script asked for (the output file,
  // a "WRCASE" copy) was refused or could not be written in full: the run's outputs are
  // incomplete (the runner's exit status says so).
  bool OutputsIncomplete = false;

  std::unique_ptr<TScriptPlayer> Scripts;
  std::unique_ptr<TOutputWriter> Output;
  // Writes every executed event as a script line while recording (engine/recorder.h); null when
  // nothing records.
  TRecorder* Recorder = nullptr;
  // Told of the session's steps, trips, events and end (engine/observer.h); null when nobody
  // keeps account.
  TStepObserver* Observer = nullptr;
  // A replay that grades a recording leaves the case's folder as it found it: loading the case
  // does not delete its output file. (Its script player and output writer, the grader's own,
  // read no injected input and write nothing.)
  bool KeepCaseFolder = false;

  // The user's actions go here instead of to the executor (ExecuteNow, QueueUserEvent) when set;
  // null while this program runs the case itself.
  TActionForwarder* Forward = nullptr;

  // Read at the start and the end of every step for real-time pacing, and for timed pauses.
  std::function<double()> WallClock = MonotonicSeconds;

  TMessageSink& Messages() const { return *Sink; }
  bool HasCase() const { return System != nullptr; }
  Extended Frequency() const { return Settings.Frequency; }
  Extended ScheduledFrequency() const { return Settings.SchedSysFreq; }
};

}  // namespace ohmora::engine
