#pragma once
// Loading a case into a simulation context and running it without windows.
//
// LoadCase is the model side of opening (or restarting) a case: read it, prepare the network
// solution, put every generator once through the MW move (which keeps its setpoint inside its
// limits and takes its Mvar limits from its capability curve), reset the clock to the start time
// and solve the initial power flow. The desktop main window and the headless runner share it.
//
// RunHeadless drives the idle handler as fast as the machine allows, every step the same length
// of simulated time: real-time pacing is off. A pause asked for by a script is logged and the
// run goes on at once (there is nobody to press Continue); a blackout ends the run.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/host.h"

namespace ohmora::engine {

// Reads the case and prepares it for stepping. Throws what the readers and the solution setup
// throw (TFileError, TOhmoraError); the context keeps its previous case then.
void LoadCase(TSimContext& context, const std::string& casePath, bool readOptions);

// Start/Restart once the clock has left the start time: the same case read again (its options are
// not: the user's settings stay), the user's edits of the old case carried over into it (see
// CarryOverEdits) and the power flow solved with them. The area control statuses come back as
// they were saved. Throws as LoadCase does; the old case then stays open, unchanged.
void RestartCase(TSimContext& context);

// What a restart keeps of the case the user ran: every bus's fixed shunt G and switched shunt
// (susceptance and state); every generator's cost coefficients, voltage setpoint, MW and Mvar
// limits, ramp rates, damping and inertia; every branch's R, X and B (restamped with the new
// branch's own tap and phase) and its first rating. The tables are matched by position: the
// same file read twice gives the same order. A table whose length differs (the file was edited
// on disk meanwhile) is not carried over at all, since nothing ties its rows together then.
void CarryOverEdits(const model::PowerSystem& from, model::PowerSystem& to);

// Wires the solution's hooks to this context: scheduled changes and the transformer controls.
void AttachSolverHooks(TSimContext& context);

struct TRunOptions {
  std::optional<Extended> Until;  // simulated time to stop at; the case's end time when absent
  // Simulated seconds per step; a longer step than the case's maximum (MAXTIMESTEP) is taken
  // in equal steps of at most the maximum, each one step of the run.
  Extended StepSeconds = 10;
  // After every step, with the time the step solved for (the clock has moved on by then).
  std::function<void(const TSimContext&, Extended t)> AfterStep;
};

// Why a step length or an end time cannot drive the clock of a case that starts at `start`;
// empty when it can. A step must be a positive number that moves the clock at every time of
// the run (at 10^15 s an extended real still resolves about 10^-4 s) and no longer than the
// clock's range, so no cost or energy summed over it overflows.
std::string StepLengthProblem(Extended step, Extended start, Extended end);

// A clock time (HH:MM:SS) at which a run of a case that starts at `start` is to stop: empty, with
// `until` set, when it is one; else the reason, worded to follow the text in a message
// (": not a clock time ...", " is before ..."). The time parser reads any text as some time, so
// the form is checked first: "noon" must not quietly mean midnight.
std::string UntilTimeProblem(const std::string& text, Extended start, Extended& until);

// The wall time of the steps of a run, kept in constant memory however long the run: the
// samples themselves while there are few (an exact median), then a histogram of bins half a
// percent wide from 0.1 us to 10^4 s, whose median is within a quarter percent.
class TStepTiming {
 public:
  void Add(double seconds);
  std::int64_t Count() const { return N; }
  double Median() const;
  double Mean() const { return N ? Sum / static_cast<double>(N) : 0; }
  double Max() const { return Largest; }

  static constexpr std::size_t MaxSamples = 4096;

 private:
  void Bin(double seconds);
  std::int64_t N = 0;
  double Sum = 0, Largest = 0;
  std::vector<double> Samples;     // while N <= MaxSamples
  std::vector<std::int64_t> Bins;  // afterwards
};

struct TRunResult {
  bool Blackout = false;
  bool ReachedEndTime = false;  // End of simulation ran
  bool ClockStuck = false;      // a step did not move the clock; the run was stopped
  std::int64_t Steps = 0;
  TStepTiming StepTiming;  // wall duration of the steps
  double MedianStepSeconds() const { return StepTiming.Median(); }
};

TRunResult RunHeadless(TSimContext& context, const TRunOptions& options);

// A long headless run's progress as its runner shows it on a terminal: the clock time reached,
// the share of the run done, the steps a second and the wall time still to go, e.g.
// "09:15:30   31.2 %   1250 steps/s   about 2 min 05 s left". `wallSeconds` is the wall time
// the run has taken so far, `steps` the steps it has made.
std::string ProgressText(Extended t, Extended start, Extended end, std::int64_t steps,
                         double wallSeconds);

// One line per area: number, name, accumulated cost, inadvertent energy, ACE, scheduled export,
// load and generation; then the frequency.
std::vector<std::string> AreaSummaryLines(const TSimContext& context);
std::string FrequencyLine(const TSimContext& context);

// A host without windows: every window command, pause and continue becomes one line of the
// message log, so a run's window traffic can be read afterwards. Opened windows are remembered
// so that later commands on them find them.
class TLogHost : public TSimHost {
 public:
  explicit TLogHost(TSimContext& context) : Context(context) {}
  ~TLogHost() override;

  void UpdateDisplay(bool mandatory) override;
  void Pause() override;
  void Continue() override;
  void PaintGrey(bool grey) override;
  TSimWindow* FindWindow(const std::string& kind, const std::string& identifier) override;
  TOpenResult OpenWindow(const std::string& kind, const std::string& identifier,
                         TWindowPlacement& placement, bool keepPlacement) override;
  int ShowAnnotation(const std::string& text, int fontSize, Single xPercent,
                     Single yPercent) override;
  void CloseAnnotation(int handle) override;

  void Log(const std::string& line);
  void Forget(const TSimWindow* window);

 private:
  TSimContext& Context;
  std::vector<std::unique_ptr<TSimWindow>> Windows;  // in opening order
  std::map<int, std::string> Annotations;
  int NextAnnotation = 1;
};

}  // namespace ohmora::engine
