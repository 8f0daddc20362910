#include "report/card.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "engine/context.h"
#include "report/facts.h"

namespace ohmora::report {

const char* ActionKindName(TActionKind kind) {
  switch (kind) {
    case TActionKind::GeneratorOutput:
      return "generator output";
    case TActionKind::GeneratorStatus:
      return "generator on/off";
    case TActionKind::GeneratorSettings:
      return "generator settings";
    case TActionKind::LineSwitching:
      return "line switching";
    case TActionKind::BranchSettings:
      return "line and transformer settings";
    case TActionKind::Load:
      return "load";
    case TActionKind::Capacitor:
      return "capacitor";
    case TActionKind::AreaControl:
      return "area control";
    case TActionKind::Transaction:
      return "transactions";
    case TActionKind::SimulationSettings:
      return "simulation settings";
  }
  return "?";
}

const TAreaCard* TCard::Headline() const {
  if (Areas.empty()) return nullptr;
  return HomeArea >= 0 && HomeArea < static_cast<int>(Areas.size())
             ? &Areas[static_cast<std::size_t>(HomeArea)]
             : &Areas.front();
}

namespace {

// Piecewise-constant values (each holding over [t, t + dt)) cut into clock bins [k W, (k+1) W):
// per channel the time integral, the least and the greatest value met in the bin.
class TClockBins {
 public:
  struct TBin {
    long Index = 0;
    double Covered = 0;  // s of the bin the values held for
    std::vector<double> Sum, Min, Max;
    double Mean(std::size_t c) const { return Covered > 0 ? Sum[c] / Covered : 0; }
  };

  void Reset(double width, std::size_t channels) {
    Width = width;
    Channels = channels;
    Open = false;
    Completed = 0;
  }

  // Calls done(bin) for every bin the values move past.
  template <class F>
  void Add(double t, double dt, const std::vector<double>& values, F done) {
    if (!(dt > 0)) {
      // A state that holds no time still counts for the extremes of its bin.
      Enter(t, done);
      Extremes(values);
      return;
    }
    double left = dt;
    while (left > 0) {
      Enter(t, done);
      const double end = static_cast<double>(Bin.Index + 1) * Width;
      const double span = std::min(left, end - t);
      if (!(span > 0)) {  // t at the end of the bin, to rounding
        Bin.Index += 1;
        ResetBin(Bin.Index);
        continue;
      }
      for (std::size_t c = 0; c < Channels; ++c) Bin.Sum[c] += values[c] * span;
      Extremes(values);
      Bin.Covered += span;
      t += span;
      left -= span;
    }
  }

  // The bin being filled; null before the first value.
  const TBin* Present() const { return Open ? &Bin : nullptr; }
  long CompletedCount() const { return Completed; }
  double BinWidth() const { return Width; }

 private:
  template <class F>
  void Enter(double t, F done) {
    const long k = static_cast<long>(std::floor(t / Width));
    if (Open && k == Bin.Index) return;
    if (Open) {
      done(Bin);
      ++Completed;
    }
    ResetBin(k);
  }
  void ResetBin(long k) {
    Open = true;
    Bin.Index = k;
    Bin.Covered = 0;
    Bin.Sum.assign(Channels, 0);
    Bin.Min.assign(Channels, std::numeric_limits<double>::infinity());
    Bin.Max.assign(Channels, -std::numeric_limits<double>::infinity());
  }
  void Extremes(const std::vector<double>& values) {
    for (std::size_t c = 0; c < Channels; ++c) {
      Bin.Min[c] = std::min(Bin.Min[c], values[c]);
      Bin.Max[c] = std::max(Bin.Max[c], values[c]);
    }
  }

  double Width = 60;
  std::size_t Channels = 0;
  bool Open = false;
  long Completed = 0;
  TBin Bin;
};

struct TAreaSums {
  double SumCF1 = 0;
  long Minutes = 0;
  long Periods = 0, Compliant = 0;
  double BeyondTolerance = 0;  // s
  double MaxAbsACE = 0;
  double GenerationCost = 0, OptimumCost = 0, Purchases = 0, Sales = 0;
  double BoughtMWh = 0, SoldMWh = 0, GeneratedMWh = 0;
  double HeatingPenalty = 0;
  double Inadvertent = 0, AccumulatedCost = 0;
  int HeatingTrips = 0, UnexpectedOutages = 0;
  int TransactionsMade = 0, TransactionsCancelled = 0;
  TActionCounts Actions{};
  long ActionsTotal = 0;
};

struct TBranchSums {
  double Minutes = 0;
  double MaxLoading = 0;
  bool Overloaded = false;
};

struct TBusSums {
  double Minutes = 0;
  double MinV = std::numeric_limits<double>::infinity();
  double MaxV = -std::numeric_limits<double>::infinity();
  bool Outside = false;
};

}  // namespace

struct TReportCard::TState {
  TCardLayout Layout;
  double L10Sys = 0;
  std::vector<double> L10;
  std::vector<TAreaSums> Areas;
  std::vector<TBranchSums> Branches;
  std::vector<TBusSums> Buses;
  TClockBins Minutes, Periods;
  std::vector<double> MinuteValues, PeriodValues;  // scratch: channel values of a step
  double Covered = 0;                              // s
  long Steps = 0;
  Extended Time = 0;  // end of the last step
  bool Ended = false;
  double MinF = NotAvailable, MaxF = NotAvailable;
  Extended MinFTime = 0, MaxFTime = 0;
  double Beyond005 = 0, Beyond01 = 0;  // s
  int MostOutside = 0;
  std::vector<TTripNadir> Trips;
  bool TripOpen = false;
  std::vector<unsigned char> GenOnLine;
  std::vector<float> GenMW;
  double LastFrequency = 60;
  std::vector<TLineTrip> LineTrips;
  std::vector<TBlackoutRecord> Blackouts;
  TActionCounts Actions{};
  long ActionsTotal = 0;
  int TransactionsMade = 0, TransactionsCancelled = 0;
  TCardSeries Series;
  // The last state told, not yet counted: it holds until the next one comes (the engine's
  // clock moves on by the step it takes after the state was solved, which with real-time
  // pacing is known only then).
  std::optional<TStepFacts> Pending;

  std::size_t AreaCount() const { return Layout.Areas.size(); }

  // A state counted over [its time, until).
  void Account(const TStepFacts& state, Extended until) {
    TStepFacts held = state;
    held.Dt = until > state.Time ? static_cast<double>(until - state.Time) : 0;
    Frequency(held);
    Electrical(held);
    Bins(held, state.Time);
    Covered += held.Dt;
    Time = std::max(Time, state.Time + static_cast<Extended>(held.Dt));
  }

  // The pending state counted for the step it was told to hold (at a snapshot), or until the
  // time given (at the end).
  void Settle(std::optional<Extended> until = std::nullopt) {
    if (!Pending) return;
    const Extended nominal =
        Pending->Time + static_cast<Extended>(Pending->Dt > 0 ? Pending->Dt : 0);
    Account(*Pending, until ? std::max(*until, Pending->Time) : nominal);
    Pending.reset();
  }

  // A completed clock-minute: CPS1's factors and a point of the series.
  void MinuteDone(const TClockBins::TBin& bin) {
    if (bin.Covered >= Minutes.BinWidth() / 2) AddCF1(bin, Areas);
    AddSeriesPoint(bin);
  }

  // The factors of a minute into the sums given (the state's, or a snapshot's copy).
  void AddCF1(const TClockBins::TBin& bin, std::vector<TAreaSums>& into) const {
    const double df = bin.Mean(0);
    for (std::size_t a = 0; a < AreaCount(); ++a) {
      const double cf1 = ComplianceFactor1(bin.Mean(a + 1), df, Layout.Areas[a].BiasMWPerHz);
      if (std::isnan(cf1)) continue;
      into[a].SumCF1 += cf1;
      ++into[a].Minutes;
    }
  }

  void PeriodDone(const TClockBins::TBin& bin, std::vector<TAreaSums>& into) const {
    if (bin.Covered < Periods.BinWidth() / 2) return;
    for (std::size_t a = 0; a < AreaCount(); ++a) {
      if (std::isnan(L10[a])) continue;
      ++into[a].Periods;
      if (CPS2Complies(bin.Mean(a), L10[a])) ++into[a].Compliant;
    }
  }

  void AddSeriesPoint(const TClockBins::TBin& bin) {
    if (!(bin.Covered > 0)) return;
    TCardSeries& s = Series;
    const double f0 = Layout.ScheduledHz;
    s.Time.push_back(static_cast<double>(bin.Index) * Minutes.BinWidth());
    s.Frequency.push_back(f0 + bin.Mean(0));
    s.FrequencyMin.push_back(f0 + bin.Min[0]);
    s.FrequencyMax.push_back(f0 + bin.Max[0]);
    for (std::size_t a = 0; a < AreaCount(); ++a) {
      s.ACE[a].push_back(bin.Mean(a + 1));
      s.Cost[a].push_back(Areas[a].GenerationCost);
      s.Optimum[a].push_back(Areas[a].OptimumCost);
    }
    if (s.Time.size() > MaxSeriesPoints) HalveSeries();
  }

  // Neighbouring points merged: means averaged, extremes kept, running totals at the later.
  void HalveSeries() {
    TCardSeries& s = Series;
    const std::size_t n = s.Time.size() / 2;
    auto merge = [n](std::vector<double>& v, auto how) {
      for (std::size_t i = 0; i < n; ++i) v[i] = how(v[2 * i], v[2 * i + 1]);
      if (v.size() % 2 == 1) {
        v[n] = v.back();
        v.resize(n + 1);
      } else {
        v.resize(n);
      }
    };
    auto mean = [](double x, double y) { return (x + y) / 2; };
    auto least = [](double x, double y) { return std::min(x, y); };
    auto most = [](double x, double y) { return std::max(x, y); };
    auto later = [](double, double y) { return y; };
    merge(s.Time, least);
    merge(s.Frequency, mean);
    merge(s.FrequencyMin, least);
    merge(s.FrequencyMax, most);
    for (auto& v : s.ACE) merge(v, mean);
    for (auto& v : s.Cost) merge(v, later);
    for (auto& v : s.Optimum) merge(v, later);
  }

  // The generators that left the network since the last state, and the nadirs that follow.
  void TrackTrips(const TStepFacts& step) {
    const std::size_t n = std::min(GenOnLine.size(), step.GenOnLine.size());
    TTripNadir trip;
    for (std::size_t g = 0; g < n; ++g) {
      if (!GenOnLine[g] || step.GenOnLine[g]) continue;
      if (!trip.Units.empty()) trip.Units += ", ";
      trip.Units += g < Layout.Gens.size() ? Layout.Gens[g].Label : std::to_string(g + 1);
      trip.LostMW += GenMW[g];
    }
    if (!trip.Units.empty()) {
      trip.Time = step.Time;
      trip.FrequencyBefore = LastFrequency;
      trip.Nadir = step.Frequency;
      trip.NadirTime = step.Time;
      Trips.push_back(trip);
      TripOpen = true;
    } else if (TripOpen) {
      TTripNadir& open = Trips.back();
      if (static_cast<double>(step.Time - open.Time) >= NadirWindowSeconds) {
        TripOpen = false;
      } else if (step.Frequency < open.Nadir) {
        open.Nadir = step.Frequency;
        open.NadirTime = step.Time;
      }
    }
    GenOnLine = step.GenOnLine;
    GenMW = step.GenMW;
    LastFrequency = step.Frequency;
  }

  void Frequency(const TStepFacts& step) {
    const double f = step.Frequency;
    if (std::isnan(MinF) || f < MinF) {
      MinF = f;
      MinFTime = step.Time;
    }
    if (std::isnan(MaxF) || f > MaxF) {
      MaxF = f;
      MaxFTime = step.Time;
    }
    const double df = f - Layout.ScheduledHz;
    if (BeyondBand(df, 0.05)) Beyond005 += step.Dt;
    if (BeyondBand(df, 0.1)) Beyond01 += step.Dt;
  }

  void Electrical(const TStepFacts& step) {
    if (!step.Solved) return;
    const double dt = step.Dt;
    for (std::size_t a = 0; a < AreaCount() && a < step.ACE.size(); ++a) {
      TAreaSums& area = Areas[a];
      const double ace = std::fabs(step.ACE[a]);
      if (ace > Layout.Areas[a].ToleranceMW) area.BeyondTolerance += dt;
      area.MaxAbsACE = std::max(area.MaxAbsACE, ace);
      area.GeneratedMWh += step.GenerationMW[a] * dt / 3600;
    }
    for (std::size_t k = 0; k < Branches.size() && k < step.BranchLoading.size(); ++k) {
      const double loading = step.BranchLoading[k];
      TBranchSums& b = Branches[k];
      if (!Overloaded(loading)) continue;
      b.Overloaded = true;
      b.Minutes += dt / 60;
      b.MaxLoading = std::max(b.MaxLoading, loading);
    }
    int outside = 0;
    for (std::size_t i = 0; i < Buses.size() && i < step.BusVoltage.size(); ++i) {
      const double v = step.BusVoltage[i];
      if (!(v > 0)) continue;
      TBusSums& bus = Buses[i];
      bus.MinV = std::min(bus.MinV, v);
      bus.MaxV = std::max(bus.MaxV, v);
      if (!OutsideVoltageBand(v)) continue;
      bus.Outside = true;
      bus.Minutes += dt / 60;
      ++outside;
    }
    MostOutside = std::max(MostOutside, outside);
  }

  void Bins(const TStepFacts& step, Extended from) {
    MinuteValues.assign(AreaCount() + 1, 0);
    PeriodValues.assign(AreaCount(), 0);
    MinuteValues[0] = step.Frequency - Layout.ScheduledHz;
    for (std::size_t a = 0; a < AreaCount() && a < step.ACE.size(); ++a) {
      MinuteValues[a + 1] = step.ACE[a];
      PeriodValues[a] = step.ACE[a];
    }
    const double t = static_cast<double>(from);
    Minutes.Add(t, step.Dt, MinuteValues, [this](const TClockBins::TBin& bin) { MinuteDone(bin); });
    Periods.Add(t, step.Dt, PeriodValues,
                [this](const TClockBins::TBin& bin) { PeriodDone(bin, Areas); });
  }
};

TReportCard::TReportCard() = default;
TReportCard::~TReportCard() = default;

// --- The observer ---------------------------------------------------------------------------------

void TReportCard::SessionStarted(const engine::TSimContext& context) {
  if (!context.System) return;
  ScriptLines = CaseScriptLines(context);
  TStepFacts initial;
  StepFactsOf(context, context.State.Time, 0, initial);
  Begin(LayoutOf(context), initial);
}

void TReportCard::CostsCharged(const engine::TSimContext& context, Extended dt) {
  if (!context.System || !Started()) return;
  Charge(CostFactsOf(context, dt));
}

void TReportCard::LineTripped(const engine::TSimContext& context, const model::TTRLine& branch,
                              engine::TTripCause cause, Extended cost, const std::string& message) {
  if (!context.System || !Started()) return;
  TTripFacts trip;
  trip.Time = context.State.Time;
  const auto& store = context.System->BranchStore;
  for (std::size_t k = 0; k < store.size(); ++k)
    if (store[k].get() == &branch) trip.Branch = static_cast<int>(k);
  trip.Cause = cause;
  trip.Cost = static_cast<double>(cost);
  trip.Message = message;
  Trip(trip);
}

void TReportCard::EventExecuted(const engine::TSimContext& context, const engine::TEvent& event) {
  if (!context.System || !Started()) return;
  // A class session's instructor trips lines and moves loads to exercise the teams: no team's
  // action, in the session as in its replay (the recording names the instructor's events).
  if (event.Source == engine::InstructorSource) return;
  std::optional<TActionFacts> action = ActionOf(context, event);
  if (!action) return;
  if (!ScriptLines.empty()) {
    const auto it = ScriptLines.find(ScriptLineKey(event, *context.System));
    if (it != ScriptLines.end()) {
      if (--it->second == 0) ScriptLines.erase(it);
      return;
    }
  }
  Action(*action);
}

void TReportCard::BlackoutOccurred(const engine::TSimContext& context, const std::string& message) {
  if (!context.System || !Started()) return;
  Blackout(context.State.Time, BlackoutCause(context, message));
}

void TReportCard::StepSolved(const engine::TSimContext& context, Extended t, Extended dt) {
  if (!context.System || !Started()) return;
  TStepFacts step;
  StepFactsOf(context, t, dt < 0 ? 0 : dt, step);
  Accumulate(step);
}

void TReportCard::SimulationEnded(const engine::TSimContext& context) {
  if (!context.System || !Started()) return;
  End(context.State.Time);
}

// --- The accumulation -----------------------------------------------------------------------------

bool TReportCard::Started() const {
  std::lock_guard<std::mutex> lock(Lock);
  return S != nullptr;
}

void TReportCard::Begin(const TCardLayout& layout, const TStepFacts& initial) {
  auto s = std::make_unique<TState>();
  s->Layout = layout;
  const std::size_t areas = layout.Areas.size();
  s->Areas.assign(areas, {});
  s->Branches.assign(layout.Branches.size(), {});
  s->Buses.assign(layout.Buses.size(), {});
  double system = 0;
  for (const auto& a : layout.Areas) system += a.BiasMWPerHz > 0 ? a.BiasMWPerHz : 0;
  s->L10Sys = system;
  for (const auto& a : layout.Areas)
    s->L10.push_back(L10MW(layout.Epsilon10, a.BiasMWPerHz, system));
  s->Minutes.Reset(60, areas + 1);
  s->Periods.Reset(600, areas);
  s->Series.ACE.assign(areas, {});
  s->Series.Cost.assign(areas, {});
  s->Series.Optimum.assign(areas, {});
  s->Time = initial.Time;
  s->GenOnLine = initial.GenOnLine;
  s->GenMW = initial.GenMW;
  s->LastFrequency = initial.Frequency;
  for (std::size_t a = 0; a < areas && a < initial.AccumulatedCost.size(); ++a) {
    s->Areas[a].AccumulatedCost = initial.AccumulatedCost[a];
    s->Areas[a].Inadvertent = initial.Inadvertent[a];
  }
  // The state the session starts from counts for the extremes it shows; the first step, at the
  // same time, takes over from it at once.
  s->Account(initial, initial.Time);
  std::lock_guard<std::mutex> lock(Lock);
  S = std::move(s);
  ++Sessions;
}

void TReportCard::Charge(const TCostFacts& costs) {
  std::lock_guard<std::mutex> lock(Lock);
  if (!S || !(costs.Dt > 0)) return;
  const double hours = costs.Dt / 3600;
  for (std::size_t a = 0; a < S->AreaCount() && a < costs.GenerationRate.size(); ++a) {
    TAreaSums& area = S->Areas[a];
    area.GenerationCost += costs.GenerationRate[a] * hours;
    area.OptimumCost += costs.OptimumRate[a] * hours;
    area.Purchases += costs.PurchaseRate[a] * hours;
    area.Sales += costs.SaleRate[a] * hours;
    area.BoughtMWh += costs.BoughtMW[a] * hours;
    area.SoldMWh += costs.SoldMW[a] * hours;
  }
}

void TReportCard::Accumulate(const TStepFacts& step) {
  std::lock_guard<std::mutex> lock(Lock);
  if (!S) return;
  TState& s = *S;
  s.TrackTrips(step);
  if (s.Pending) s.Account(*s.Pending, step.Time);
  s.Pending = step;
  for (std::size_t a = 0; a < s.AreaCount() && a < step.Inadvertent.size(); ++a) {
    s.Areas[a].Inadvertent = step.Inadvertent[a];
    s.Areas[a].AccumulatedCost = step.AccumulatedCost[a];
  }
  ++s.Steps;
}

void TReportCard::Action(const TActionFacts& action) {
  std::lock_guard<std::mutex> lock(Lock);
  if (!S) return;
  const auto kind = static_cast<std::size_t>(action.Kind);
  ++S->Actions[kind];
  ++S->ActionsTotal;
  if (action.Transaction > 0) ++S->TransactionsMade;
  if (action.Transaction < 0) ++S->TransactionsCancelled;
  for (const int a : action.Areas) {
    if (a < 0 || a >= static_cast<int>(S->AreaCount())) continue;
    TAreaSums& area = S->Areas[static_cast<std::size_t>(a)];
    ++area.Actions[kind];
    ++area.ActionsTotal;
    if (action.Transaction > 0) ++area.TransactionsMade;
    if (action.Transaction < 0) ++area.TransactionsCancelled;
  }
}

void TReportCard::Trip(const TTripFacts& trip) {
  std::lock_guard<std::mutex> lock(Lock);
  if (!S) return;
  TState& s = *S;
  const bool heating = trip.Cause == engine::TTripCause::Overheating;
  TLineTrip record;
  record.Time = trip.Time;
  record.Cause = trip.Cause;
  record.Cost = trip.Cost;
  record.Message = trip.Message;
  std::vector<int> areas;
  if (trip.Branch >= 0 && trip.Branch < static_cast<int>(s.Layout.Branches.size())) {
    const TCardLayout::TBranch& b = s.Layout.Branches[static_cast<std::size_t>(trip.Branch)];
    record.Label = b.Label;
    if (b.FromArea >= 0) areas.push_back(b.FromArea);
    if (b.ToArea >= 0 && b.ToArea != b.FromArea) areas.push_back(b.ToArea);
  }
  s.LineTrips.push_back(record);
  for (const int a : areas) {
    TAreaSums& area = s.Areas[static_cast<std::size_t>(a)];
    (heating ? area.HeatingTrips : area.UnexpectedOutages) += 1;
  }
  // The engine charges every consequence to the home area.
  if (heating && s.Layout.HomeArea >= 0 && s.Layout.HomeArea < static_cast<int>(s.AreaCount()))
    s.Areas[static_cast<std::size_t>(s.Layout.HomeArea)].HeatingPenalty += trip.Cost;
}

void TReportCard::Blackout(Extended t, const std::string& cause) {
  std::lock_guard<std::mutex> lock(Lock);
  if (S) S->Blackouts.push_back({t, cause});
}

void TReportCard::End(std::optional<Extended> clock) {
  std::lock_guard<std::mutex> lock(Lock);
  if (!S) return;
  S->Settle(clock);
  S->Ended = true;
}

long TReportCard::MinutesCompleted() const {
  std::lock_guard<std::mutex> lock(Lock);
  return S ? S->Minutes.CompletedCount() : 0;
}

TReportCard::TProgress TReportCard::Progress() const {
  std::lock_guard<std::mutex> lock(Lock);
  TProgress p;
  p.Session = Sessions;
  if (!S) return p;
  p.Minutes = S->Minutes.CompletedCount();
  p.Blackouts = static_cast<long>(S->Blackouts.size());
  p.Ended = S->Ended;
  return p;
}

TCard TReportCard::Snapshot() const {
  std::lock_guard<std::mutex> lock(Lock);
  TCard card;
  if (!S) return card;
  // The last state counted as it stands, on a copy: the card goes on taking steps.
  TState settled = *S;
  settled.Settle();
  const TState& s = settled;
  const TCardLayout& layout = s.Layout;
  card.CaseName = layout.CaseName;
  card.StartTime = layout.StartTime;
  card.EndTime = layout.EndTime;
  card.Time = s.Time;
  card.Minutes = s.Covered / 60;
  card.Steps = s.Steps;
  card.Ended = s.Ended;
  card.ScheduledHz = layout.ScheduledHz;
  card.Epsilon1 = layout.Epsilon1;
  card.Epsilon10 = layout.Epsilon10;
  card.HomeArea = layout.HomeArea;
  card.Series = s.Series;

  // The minute and the period being filled count once they are half covered.
  std::vector<TAreaSums> sums = s.Areas;
  if (const TClockBins::TBin* minute = s.Minutes.Present();
      minute && minute->Covered >= s.Minutes.BinWidth() / 2)
    s.AddCF1(*minute, sums);
  if (const TClockBins::TBin* period = s.Periods.Present()) s.PeriodDone(*period, sums);

  TSystemCard& sys = card.System;
  for (std::size_t a = 0; a < s.AreaCount(); ++a) {
    const TAreaSums& in = sums[a];
    const TCardLayout::TArea& def = layout.Areas[a];
    TAreaCard area;
    area.Number = def.Number;
    area.Name = def.Name;
    area.Home = static_cast<int>(a) == layout.HomeArea;
    area.BiasMWPerHz = def.BiasMWPerHz;
    area.ToleranceMW = def.ToleranceMW;
    area.L10 = s.L10[a];
    area.CPS1Minutes = in.Minutes;
    area.CPS1 = CPS1Percent(in.Minutes > 0 ? in.SumCF1 / static_cast<double>(in.Minutes) : 0,
                            in.Minutes, layout.Epsilon1);
    area.CPS2Periods = in.Periods;
    area.CPS2Compliant = in.Compliant;
    area.CPS2 = CPS2Percent(in.Compliant, in.Periods);
    area.MinutesBeyondTolerance = in.BeyondTolerance / 60;
    area.ShareBeyondTolerance = SharePercent(in.BeyondTolerance, s.Covered);
    area.MaxAbsACE = in.MaxAbsACE;
    area.GenerationCost = in.GenerationCost;
    area.OptimumCost = in.OptimumCost;
    area.PercentAboveOptimum = PercentAbove(in.GenerationCost, in.OptimumCost);
    area.Purchases = in.Purchases;
    area.Sales = in.Sales;
    area.TransactionBalance = in.Sales - in.Purchases;
    area.BoughtMWh = in.BoughtMWh;
    area.SoldMWh = in.SoldMWh;
    area.GeneratedMWh = in.GeneratedMWh;
    area.HeatingPenalty = in.HeatingPenalty;
    area.InadvertentMWh = in.Inadvertent;
    area.InadvertentPenalty = InadvertentPenalty(in.Inadvertent);
    area.PenaltyCharged = s.Ended;
    // The engine's total as of the last step; the penalty comes on top of it at the end.
    area.TotalCost = in.AccumulatedCost + area.InadvertentPenalty;
    area.HeatingTrips = in.HeatingTrips;
    area.UnexpectedOutages = in.UnexpectedOutages;
    area.TransactionsMade = in.TransactionsMade;
    area.TransactionsCancelled = in.TransactionsCancelled;
    area.Actions = in.Actions;
    area.ActionsTotal = in.ActionsTotal;
    card.Areas.push_back(area);

    sys.GenerationCost += area.GenerationCost;
    sys.OptimumCost += area.OptimumCost;
    sys.TotalCost += area.TotalCost;
  }
  sys.PercentAboveOptimum = PercentAbove(sys.GenerationCost, sys.OptimumCost);

  sys.MinFrequency = s.MinF;
  sys.MaxFrequency = s.MaxF;
  sys.MinFrequencyTime = s.MinFTime;
  sys.MaxFrequencyTime = s.MaxFTime;
  sys.MinutesBeyond005 = s.Beyond005 / 60;
  sys.MinutesBeyond01 = s.Beyond01 / 60;
  sys.Trips = s.Trips;

  for (std::size_t k = 0; k < s.Branches.size(); ++k) {
    const TBranchSums& b = s.Branches[k];
    if (!b.Overloaded) continue;
    const TCardLayout::TBranch& def = layout.Branches[k];
    sys.Overloads.push_back({def.Label, b.Minutes, b.MaxLoading});
    sys.OverloadMinutes += b.Minutes;
    if (def.FromArea >= 0) {
      card.Areas[static_cast<std::size_t>(def.FromArea)].OverloadMinutes += b.Minutes;
      ++card.Areas[static_cast<std::size_t>(def.FromArea)].BranchesOverloaded;
    }
    if (def.ToArea >= 0 && def.ToArea != def.FromArea) {
      card.Areas[static_cast<std::size_t>(def.ToArea)].OverloadMinutes += b.Minutes;
      ++card.Areas[static_cast<std::size_t>(def.ToArea)].BranchesOverloaded;
    }
  }
  std::stable_sort(
      sys.Overloads.begin(), sys.Overloads.end(),
      [](const TBranchOverload& x, const TBranchOverload& y) { return x.Minutes > y.Minutes; });
  sys.LineTrips = s.LineTrips;
  for (const TLineTrip& t : s.LineTrips)
    (t.Cause == engine::TTripCause::Overheating ? sys.HeatingTrips : sys.UnexpectedOutages) += 1;

  for (std::size_t i = 0; i < s.Buses.size(); ++i) {
    const TBusSums& b = s.Buses[i];
    if (!b.Outside) continue;
    const TCardLayout::TBus& def = layout.Buses[i];
    sys.Buses.push_back({def.Number, b.Minutes, b.MinV, b.MaxV});
    ++sys.BusesOutsideBand;
    sys.BusMinutesOutside += b.Minutes;
    if (def.Area >= 0) {
      TAreaCard& area = card.Areas[static_cast<std::size_t>(def.Area)];
      ++area.BusesOutsideBand;
      area.BusMinutesOutside += b.Minutes;
    }
  }
  // Longest outside first; among equals the furthest from the band.
  auto beyond = [](const TBusExcursion& b) {
    return std::max(VoltageLow - b.MinVoltage, b.MaxVoltage - VoltageHigh);
  };
  std::stable_sort(sys.Buses.begin(), sys.Buses.end(),
                   [&beyond](const TBusExcursion& x, const TBusExcursion& y) {
                     if (x.Minutes != y.Minutes) return x.Minutes > y.Minutes;
                     return beyond(x) > beyond(y);
                   });
  sys.MostBusesOutsideAtOnce = s.MostOutside;
  sys.Blackouts = s.Blackouts;
  sys.Actions = s.Actions;
  sys.ActionsTotal = s.ActionsTotal;
  sys.TransactionsMade = s.TransactionsMade;
  sys.TransactionsCancelled = s.TransactionsCancelled;
  return card;
}

}  // namespace ohmora::report
