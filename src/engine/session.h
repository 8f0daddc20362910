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

// Wires the solution's hooks to this context: scheduled changes and the transformer controls.
void AttachSolverHooks(TSimContext& context);

struct TRunOptions {
  std::optional<Extended> Until;  // simulated time to stop at; the case's end time when absent
  Extended StepSeconds = 10;      // simulated seconds per step
  // After every step, with the time the step solved for (the clock has moved on by then).
  std::function<void(const TSimContext&, Extended t)> AfterStep;
};

struct TRunResult {
  bool Blackout = false;
  bool ReachedEndTime = false;  // End of simulation ran
  std::int64_t Steps = 0;
  std::vector<double> StepWallSeconds;  // wall duration of every step
  double MedianStepSeconds() const;
};

TRunResult RunHeadless(TSimContext& context, const TRunOptions& options);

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
