#include "engine/session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>

#include "cost/cost_model.h"
#include "dispatch/area_quantities.h"
#include "engine/case_files.h"
#include "engine/observer.h"
#include "engine/output.h"
#include "engine/script.h"
#include "engine/step.h"
#include "model/case_reader.h"
#include "model/changes.h"
#include "solution/case_run.h"
#include "solution/solution.h"
#include "solution/transformer_control.h"
#include "util/errors.h"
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

// A number as a user would write it back: the shortest text that reads back the same double.
std::string Number(Extended v) {
  char buffer[64];
  if (v == std::floor(v) && std::fabs(v) < 1e16L) {
    std::snprintf(buffer, sizeof buffer, "%.0f", static_cast<double>(v));
    return buffer;
  }
  std::snprintf(buffer, sizeof buffer, "%.17g", static_cast<double>(v));
  // Shortest round-trip form.
  for (int precision = 1; precision <= 17; ++precision) {
    char shorter[64];
    std::snprintf(shorter, sizeof shorter, "%.*g", precision, static_cast<double>(v));
    if (std::strtod(shorter, nullptr) == static_cast<double>(v)) return shorter;
  }
  return buffer;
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
  const std::string ownScript = c.ScriptPath;
  std::unique_ptr<model::PowerSystem> system = model::ReadCase(
      casePath, readOptions, settings, sink,
      [&sink, &ownScript](model::PowerSystem& s, const std::string& path, Extended offset) {
        if (ownScript.empty()) ReadScriptFile(path, s, offset, sink);
      });
  if (!ownScript.empty() && !ReadScriptFile(ownScript, *system, -1, sink))
    throw TFileError("The script cannot be read", ownScript);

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
  c.NoticesGiven.clear();
  c.OutputsIncomplete = false;
  // Deleted only now that the case is read: the case may itself be named like its output file.
  if (!c.KeepCaseFolder)
    if (const std::string refused = DeleteOutputFile(casePath, c.Settings.MainOneline);
        !refused.empty())
      NoticeOnce(c, refused);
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
  if (c.Observer) c.Observer->SessionStarted(c);
}

void CarryOverEdits(const model::PowerSystem& from, model::PowerSystem& to) {
  if (from.BusCount() == to.BusCount()) {
    for (int i = 1; i <= to.BusCount(); ++i) {
      const model::BusRec& old = from.Bus(i);
      solution::SetBusShunt(to, i, old.ShuntG, old.CapacitorB);
      solution::SetCapStatus(to, i, old.CapacitorOn);
    }
  }
  if (from.GenCount() == to.GenCount()) {
    for (int g = 1; g <= to.GenCount(); ++g) {
      const model::GenRec& old = from.Gen(g);
      model::GenRec& gen = to.Gen(g);
      gen.CostA = old.CostA;
      gen.CostB = old.CostB;
      gen.CostC = old.CostC;
      gen.CostD = old.CostD;
      gen.VoltageSetpoint = old.VoltageSetpoint;
      gen.PMax = old.PMax;
      gen.PMin = old.PMin;
      gen.RampUp = old.RampUp;
      gen.RampDown = old.RampDown;
      gen.QMax = old.QMax;
      gen.QMin = old.QMin;
      gen.Damping = old.Damping;
      gen.H = old.H;
      // Both follow from values carried over: 2 H / 60 and 3 / (P max - P min).
      gen.InertiaTerm = old.InertiaTerm;
      gen.RegulationGain = old.RegulationGain;
    }
  }
  if (from.BranchCount() == to.BranchCount()) {
    for (std::size_t k = 0; k < to.BranchStore.size(); ++k) {
      const model::TTRLine& old = *from.BranchStore[k];
      model::TTRLine& line = *to.BranchStore[k];
      if (old.R != line.R || old.X != line.X || old.B != line.B)
        solution::SetBranchParameters(to, line, line.TapRatio, line.PhaseShift, old.R, old.X,
                                      old.B);
      line.Rating1 = old.Rating1;
    }
  }
}

void RestartCase(TSimContext& c) {
  if (!c.System) return;
  std::unique_ptr<model::PowerSystem> old = std::move(c.System);
  const std::string path = c.CasePath;
  try {
    // Read with no case open, so that LoadCase's fallback on a failure has nothing of its own
    // to restore and ours puts the case the user ran back.
    LoadCase(c, path, /*readOptions=*/false);
  } catch (...) {
    c.System = std::move(old);
    c.CasePath = path;
    throw;
  }
  CarryOverEdits(*old, *c.System);
  old.reset();
  TSimState& st = c.State;
  st.DispatchPhase = true;
  solution::SolveCommand(st.Time, c.System.get(), c.Solver);
  st.DispatchPhase = false;
  // The session starts again from the edited case as it now stands.
  if (c.Observer) c.Observer->SessionStarted(c);
}

std::string StepLengthProblem(Extended step, Extended start, Extended end) {
  if (!std::isfinite(step) || step <= 0) return "The step must be a positive number of seconds";
  if (step > model::MaxClockSeconds)
    return "The step of " + Number(step) + " s is beyond the clock's range (1E15 s)";
  // The clock only grows from the start, so the largest time it is asked to move from is the
  // end time (or the start, when the end is before it).
  const Extended far = std::max(std::fabs(start), std::fabs(end));
  if (far + step == far)
    return "The step of " + Number(step) + " s is too short to move the clock at " + Number(far) +
           " s";
  return {};
}

std::string UntilTimeProblem(const std::string& text, Extended start, Extended& until) {
  static const std::regex clock(R"(\s*\d{1,9}(:\d{1,2}(:\d{1,2}(\.\d*)?)?)?\s*([pP][mM]?)?\s*)");
  if (!std::regex_match(text, clock)) return ": not a clock time (HH:MM:SS)";
  Extended t = 0;
  util::ParseTime(text, t);
  if (t < start) return " is before the case's start time " + Clock(start);
  until = t;
  return {};
}

namespace {

constexpr double TimingLow = 1e-7, TimingRatio = 1.005;
const double TimingLogRatio = std::log(TimingRatio);
constexpr std::size_t TimingBins = 5100;  // 1e-7 * 1.005^5100 > 1e4

std::size_t TimingBin(double seconds) {
  if (!(seconds > TimingLow)) return 0;
  const double k = std::floor(std::log(seconds / TimingLow) / TimingLogRatio);
  return k >= static_cast<double>(TimingBins - 1) ? TimingBins - 1 : static_cast<std::size_t>(k);
}

}  // namespace

void TStepTiming::Bin(double seconds) {
  ++Bins[TimingBin(seconds)];
}

void TStepTiming::Add(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  ++N;
  Sum += seconds;
  Largest = std::max(Largest, seconds);
  if (Bins.empty()) {
    Samples.push_back(seconds);
    if (Samples.size() <= MaxSamples) return;
    Bins.assign(TimingBins, 0);
    for (const double s : Samples) Bin(s);
    Samples.clear();
    Samples.shrink_to_fit();
    return;
  }
  Bin(seconds);
}

double TStepTiming::Median() const {
  if (N == 0) return 0;
  if (Bins.empty()) {
    std::vector<double> v = Samples;
    const std::size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
    if (v.size() % 2 == 1) return v[mid];
    const double upper = v[mid];
    const double lower = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid));
    return (lower + upper) / 2;
  }
  // The bin that holds the middle sample, read at its geometric centre.
  const std::int64_t half = (N + 1) / 2;
  std::int64_t seen = 0;
  for (std::size_t k = 0; k < Bins.size(); ++k) {
    seen += Bins[k];
    if (seen >= half)
      return k == 0 ? 0 : TimingLow * std::pow(TimingRatio, static_cast<double>(k) + 0.5);
  }
  return Largest;
}

TRunResult RunHeadless(TSimContext& c, const TRunOptions& options) {
  TRunResult result;
  TSimState& s = c.State;
  s.RealTimePacing = false;
  s.Dt = StepWithin(c, options.StepSeconds);
  StartSimulation(c);
  for (;;) {
    if (s.Running > 0) {
      if (options.Until && s.Time > *options.Until + s.Dt / 2) break;
      const std::int64_t before = s.StepCount;
      const Extended timeBefore = s.Time;
      IdleHandler(c);
      if (s.StepCount > before) {
        result.StepTiming.Add(s.LastStepWallSeconds);
        if (options.AfterStep) options.AfterStep(c, timeBefore);
      }
      if (s.Ended) {
        result.ReachedEndTime = true;
        break;
      }
      if (s.Blackout) {
        result.Blackout = true;
        break;
      }
      // A step that leaves the clock where it was would be repeated for ever.
      if (s.StepCount > before && s.IsMainCase && !(s.Time > timeBefore)) {
        result.ClockStuck = true;
        c.Messages().ShowBox("The step of " + Number(s.Dt) + " s does not move the clock at " +
                                 Number(timeBefore) + " s: the simulation is stopped",
                             "Error");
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
  result.Steps = result.StepTiming.Count();
  return result;
}

std::string ProgressText(Extended t, Extended start, Extended end, std::int64_t steps,
                         double wallSeconds) {
  const Extended span = end - start;
  const double done =
      span > 0 ? std::clamp(static_cast<double>((t - start) / span), 0.0, 1.0) : 1.0;
  const double rate = wallSeconds > 0 ? static_cast<double>(steps) / wallSeconds : 0;
  char head[96];
  std::snprintf(head, sizeof head, "%s  %5.1f %%  %.0f steps/s", Clock(t).c_str(), done * 100,
                rate);
  std::string line = head;
  if (done > 0 && done < 1) {
    const double left = wallSeconds * (1 - done) / done;
    char eta[64];
    if (left >= 3600)
      std::snprintf(eta, sizeof eta, "about %.0f h %02.0f min left", std::floor(left / 3600),
                    std::floor(std::fmod(left, 3600) / 60));
    else if (left >= 60)
      std::snprintf(eta, sizeof eta, "about %.0f min %02.0f s left", std::floor(left / 60),
                    std::floor(std::fmod(left, 60)));
    else
      std::snprintf(eta, sizeof eta, "about %.0f s left", std::ceil(left));
    line += std::string("  ") + eta;
  }
  return line;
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
