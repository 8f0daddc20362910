#include "engine/session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dispatch/area_quantities.h"
#include "cost/cost_model.h"
#include "engine/output.h"
#include "engine/script.h"
#include "engine/step.h"
#include "model/case_reader.h"
#include "model/changes.h"
#include "solution/case_run.h"
#include "solution/solution.h"
#include "solution/transformer_control.h"
#include "util/format.h"
#include "util/paths.h"
#include "util/text.h"

namespace ohmora::engine {

namespace {

std::string Fixed(Extended value, int width, int decimals) {
  return util::FormatReal(value, width, decimals);
}

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

std::string Clock(Extended t) {
  return util::FormatTime(t, 0, true, false, true);
}

// A window of the headless host: it only remembers its placement and tells the log what is
// done to it.
class TLogWindow : public TSimWindow {
 public:
  TLogWindow(TLogHost& host, std::string kind, std::string identifier, TWindowPlacement placement)
      : Host(host), KindText(std::move(kind)), Id(std::move(identifier)), Place(placement) {}
  std::string Kind() const override { return KindText; }
  std::string Identifier() const override { return Id; }
  void BringToFront() override { Say("to front"); }
  void ShowAgain(const TWindowPlacement& p) override {
    Place = p;
    Say("shown again");
  }
  void Close() override {
    Say("closed");
    Host.Forget(this);  // releases this object
  }
  void Minimise() override { Say("minimised"); }
  void Maximise() override { Say("maximised"); }
  void Restore() override { Say("restored"); }
  void MoveTo(Single x, Single y) override {
    Place.X = x;
    Place.Y = y;
    Say("moved to " + Fixed(x, 0, 1) + " " + Fixed(y, 0, 1));
  }
  void ResizeTo(Single w, Single h) override {
    Place.Width = w;
    Place.Height = h;
    Say("resized to " + Fixed(w, 0, 1) + " " + Fixed(h, 0, 1));
  }
  bool SetAxisScale(TAxis axis, Single low, Single high, int divisions) override {
    Say(std::string(axis == TAxis::X ? "x" : "y") + " axis " + Fixed(low, 0, 2) + " to " +
        Fixed(high, 0, 2) +
        (divisions >= 0 ? ", " + std::to_string(divisions) + " divisions" : ""));
    return true;
  }
  TWindowPlacement Placement() const override { return Place; }

 private:
  void Say(const std::string& what) { Host.Log("window " + WindowName(KindText, Id) + " " + what); }
  TLogHost& Host;
  std::string KindText, Id;
  TWindowPlacement Place;
};

}  // namespace

void AttachSolverHooks(TSimContext& c) {
  c.Solver.ApplyScheduledChanges = [&c](Extended t, model::PowerSystem& system) {
    if (!c.ScriptsEnabled) return;
    solution::TSolutionRestamper restamper(system);
    model::ApplyChanges(system, t, c.Messages(), &restamper);
  };
  solution::InstallTransformerControl(c.Solver);
}

void LoadCase(TSimContext& c, const std::string& casePath, bool readOptions) {
  model::TSimSettings settings = c.Settings;
  TMessageSink& sink = c.Messages();
  DeleteOutputFile(casePath);
  std::unique_ptr<model::PowerSystem> system =
      model::ReadCase(casePath, readOptions, settings, sink,
                      [&sink](model::PowerSystem& s, const std::string& path, Extended offset) {
                        ReadScriptFile(path, s, offset, sink);
                      });

  // From here on the new case replaces the old one. A case can read well and still be beyond
  // the solution's tables (too many buses, a bus coupled to too many others); the open case then
  // comes back as it was, rather than leaving one that cannot be solved in its place.
  model::TSimSettings oldSettings = c.Settings;
  std::unique_ptr<model::PowerSystem> oldSystem = std::move(c.System);
  std::string oldPath = c.CasePath;
  const int oldLevel = c.Solver.MessageLevel;
  const bool oldTimed = c.Solver.Timed;
  c.Settings = settings;
  c.System = std::move(system);
  c.CasePath = casePath;
  AttachSolverHooks(c);
  model::PowerSystem& s = *c.System;
  c.Solver.MessageLevel = 0;
  // Transformer control stays as the last run left it: off until the program's first Start, so
  // a case opened at program start solves without it; a restart, or a case opened after a run,
  // solves with the controls in count mode (a bounded number of moves in this one solution).
  c.Solver.Timed = false;
  try {
    solution::PrepareCaseForSolution(s, c.Solver);
  } catch (...) {
    c.Settings = std::move(oldSettings);
    c.System = std::move(oldSystem);
    c.CasePath = std::move(oldPath);
    c.Solver.MessageLevel = oldLevel;
    c.Solver.Timed = oldTimed;
    throw;
  }
  oldSystem.reset();
  c.Transactions.Clear();
  solution::DisableUnusableControls(s, sink);
  // A fresh open remembers the areas' control statuses; a restart gives them back, so that the
  // control the user chose survives re-reading the case.
  if (readOptions || c.SavedAreaStatus.size() != static_cast<std::size_t>(s.AreaCount()) + 1) {
    c.SavedAreaStatus.assign(static_cast<std::size_t>(s.AreaCount()) + 1, 0);
    for (int a = 1; a <= s.AreaCount(); ++a)
      c.SavedAreaStatus[static_cast<std::size_t>(a)] = s.Area(a).ControlStatus;
  } else {
    for (int a = 1; a <= s.AreaCount(); ++a)
      s.Area(a).ControlStatus = c.SavedAreaStatus[static_cast<std::size_t>(a)];
  }
  s.CaseState = 1;

  TSimState& st = c.State;
  st = TSimState{};
  st.Time = c.Settings.StartTime;
  st.Dt = 0;
  st.LastFullRefresh = static_cast<Single>(c.Settings.StartTime);
  st.ResumeTime = -1;

  st.DispatchPhase = true;
  solution::SolveCommand(st.Time, &s, c.Solver);
  st.DispatchPhase = false;
}

double TRunResult::MedianStepSeconds() const {
  if (StepWallSeconds.empty()) return 0;
  std::vector<double> v = StepWallSeconds;
  const std::size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
  if (v.size() % 2 == 1) return v[mid];
  const double upper = v[mid];
  const double lower = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid));
  return (lower + upper) / 2;
}

TRunResult RunHeadless(TSimContext& c, const TRunOptions& options) {
  TRunResult result;
  TSimState& s = c.State;
  s.RealTimePacing = false;
  s.Dt = options.StepSeconds;
  StartSimulation(c);
  for (;;) {
    if (s.Running > 0) {
      if (options.Until && s.Time > *options.Until + s.Dt / 2) break;
      const std::int64_t before = s.StepCount;
      const Extended stepTime = s.Time;
      IdleHandler(c);
      if (s.StepCount > before) {
        result.StepWallSeconds.push_back(s.LastStepWallSeconds);
        if (options.AfterStep) options.AfterStep(c, stepTime);
      }
      if (s.Ended) {
        result.ReachedEndTime = true;
        break;
      }
      if (s.Blackout) {
        result.Blackout = true;
        break;
      }
    } else if (s.Paused) {
      // A scripted pause: what is due at the frozen time plays, then the run goes on.
      IdleHandler(c);
      if (!(s.Running > 0)) ContinueSimulation(c);
    } else {
      break;
    }
  }
  result.Steps = static_cast<std::int64_t>(result.StepWallSeconds.size());
  return result;
}

std::vector<std::string> AreaSummaryLines(const TSimContext& c) {
  std::vector<std::string> lines;
  const model::PowerSystem& s = *c.System;
  for (int a = 1; a <= s.AreaCount(); ++a) {
    const model::AreaRec& area = s.Area(a);
    const double ace =
        dispatch::AreaACE(s, a, c.Settings.Frequency, c.Settings.SchedSysFreq) * 100.0;
    lines.push_back(
        "Area " + std::to_string(area.Number) + " " + Trim(area.Name) + ": cost $" +
        Fixed(static_cast<double>(area.AccumulatedCost), 0, 2) + ", inadvertent " +
        Fixed(area.Inadvertent, 0, 3) + " MWh, ACE " + Fixed(ace, 0, 2) + " MW, scheduled export " +
        Fixed(area.ScheduledExport * 100.0, 0, 2) + " MW, load " +
        Fixed(dispatch::AreaLoad(s, a, dispatch::KindMW) * 100.0, 0, 2) + " MW, generation " +
        Fixed(dispatch::AreaGeneration(s, c.Settings, a, dispatch::KindMW) * 100.0, 0, 2) + " MW");
  }
  return lines;
}

std::string FrequencyLine(const TSimContext& c) {
  return "Frequency: " + Fixed(static_cast<double>(c.Settings.Frequency), 0, 5) + " Hz";
}

// --- TLogHost
// -------------------------------------------------------------------------------------

TLogHost::~TLogHost() = default;

void TLogHost::Log(const std::string& line) {
  Context.Messages().LogLine(line);
}

void TLogHost::Forget(const TSimWindow* window) {
  std::erase_if(Windows,
                [window](const std::unique_ptr<TSimWindow>& w) { return w.get() == window; });
}

void TLogHost::UpdateDisplay(bool) {}

void TLogHost::Pause() {
  Log("pause at " + Clock(Context.State.Time));
  PauseSimulation(Context);
}

void TLogHost::Continue() {
  Log("continue at " + Clock(Context.State.Time));
  ContinueSimulation(Context);
}

void TLogHost::PaintGrey(bool grey) {
  Log(grey ? "windows painted grey" : "window colours restored");
}

TSimWindow* TLogHost::FindWindow(const std::string& kind, const std::string& identifier) {
  const std::string id = Trim(identifier);
  for (auto it = Windows.rbegin(); it != Windows.rend(); ++it) {
    std::string k, i;
    SplitWindowName(WindowName((*it)->Kind(), (*it)->Identifier()), k, i);
    if (k == kind && (id.empty() || i == id)) return it->get();
  }
  return nullptr;
}

TOpenResult TLogHost::OpenWindow(const std::string& kind, const std::string& identifier,
                                 TWindowPlacement& placement, bool keepPlacement) {
  // A oneline is opened from its display file but named, as the oneline window is, after the
  // file without its folder, in capitals.
  const std::string named =
      kind == "ONELINE" ? util::UpperCase(util::FileNameOf(identifier)) : identifier;
  if (TSimWindow* w = FindWindow(kind, named)) {
    if (kind == "AREA")
      w->ShowAgain(placement);
    else
      w->BringToFront();
    placement = w->Placement();
    return TOpenResult::Existing;
  }
  std::string k, id;
  SplitWindowName(WindowName(kind, named), k, id);
  Windows.push_back(std::make_unique<TLogWindow>(*this, kind, id, placement));
  Log("window " + WindowName(kind, named) + " opened" +
      (keepPlacement
           ? std::string(" at its stored place")
           : " at " + Fixed(placement.X, 0, 1) + " " + Fixed(placement.Y, 0, 1) + " size " +
                 Fixed(placement.Width, 0, 1) + " " + Fixed(placement.Height, 0, 1)));
  return TOpenResult::Opened;
}

int TLogHost::ShowAnnotation(const std::string& text, int fontSize, Single x, Single y) {
  const int handle = NextAnnotation++;
  Annotations[handle] = text;
  Log("annotation " + std::to_string(handle) + " at " + Fixed(x, 0, 1) + " " + Fixed(y, 0, 1) +
      " size " + std::to_string(fontSize) + ": " + text);
  return handle;
}

void TLogHost::CloseAnnotation(int handle) {
  if (Annotations.erase(handle)) Log("annotation " + std::to_string(handle) + " closed");
}

}  // namespace ohmora::engine
