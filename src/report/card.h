#pragma once
// The session report card: the figures by which a session is judged, gathered step by step and
// readable at any moment, per control area and for the whole system.
//
// One accumulator serves every program: the headless runner (--score), the grader, the desktop's
// Session Report window and the classroom server, which shows every team's card while the teams
// play. It is the engine's step observer (engine/observer.h): set it as the context's Observer
// before the case is loaded and it starts afresh with every session (open, restart), takes in
// every step, and Snapshot() gives the figures as they stand, as a value that owes nothing to the
// running case. Snapshot may be called from another thread than the one that steps (the server
// reads each team's card while its simulation runs); each step's accounting is one locked update.
//
// What a step gives the card (TStepFacts, TCostFacts, TActionFacts, TTripFacts) is taken from the
// context by report/facts.h; the accumulator itself (Begin, Charge, Accumulate, ...) knows only
// those facts, so its arithmetic can be fed and checked by hand.
//
// Time. Each solved state holds until the next one, as the engine's costs count it: the state of
// time t over the step the clock takes from t (known only once the next state comes; until then
// the last state counts for the step it was told). Clock-minutes and ten-minute periods are those of the simulated
// clock; one counts once the session has covered at least half of it (the session's first and
// last minute may be partial), and a partial one at the end counts as soon as it has.
//
// Costs are the engine's own: at step 3 of every step the engine charges each area the cost of
// the last solved state over dt, and the card takes the same state's generation cost,
// transactions and economic optimum over the same dt (CostsCharged). So the generation cost, the
// net purchases, the heating penalties and the inadvertent penalty add up to the area's
// accumulated cost.
//
// Operator actions are the events the executor applied, counted by kind (TActionKind) and by the
// areas they touch, except those that the case's own script (the ".scp" beside it) plays: a
// recording made while that script ran holds its lines too, and they are the lecturer's, not the
// student's. Window commands, annotations, pauses and output requests are no actions.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/observer.h"
#include "report/measures.h"
#include "util/types.h"

namespace ohmora::report {

// --- Operator actions ---------------------------------------------------------------------------

enum class TActionKind : int {
  GeneratorOutput,    // "GEN" "MW", "MWDELTA"
  GeneratorStatus,    // "GEN" "OPEN", "CLOSE"
  GeneratorSettings,  // the other "GEN" fields: AGC, voltage, limits, costs, ramp rates
  LineSwitching,      // "BRANCH", "TRANSFORMER" "OPEN", "CLOSE", "STATUS"
  BranchSettings,     // their other fields: taps, phase, ratings, impedance
  Load,               // "LOAD"
  Capacitor,          // "CAP"
  AreaControl,        // "AREA" "AGC"
  Transaction,        // "TRANSACTION" "MWFIRM", "MWNONFIRM", "CANCEL"
  SimulationSettings  // "SIMULATION" "ENFORCEGENRAMPLIMITS", "UNEXPECTEDEVENTS"
};
inline constexpr int ActionKindCount = 10;
const char* ActionKindName(TActionKind kind);
using TActionCounts = std::array<long, ActionKindCount>;

// --- What the card is told ----------------------------------------------------------------------

// What stays fixed through a session. Areas, branches, buses and generators are listed in the
// case's table order (branches in the order of the case file); area references are positions in
// Areas, -1 for none.
struct TCardLayout {
  struct TArea {
    int Number = 0;
    std::string Name;
    double BiasMWPerHz = 0;  // the bias setting: the area's frequency bias at the session's start
    double ToleranceMW = 0;
  };
  struct TBranch {
    std::string Label;  // "4-9 1": from and to bus numbers, circuit
    int FromArea = -1, ToArea = -1;
  };
  struct TBus {
    int Number = 0;
    int Area = -1;
  };
  struct TGen {
    std::string Label;  // "7 1": bus number and id
    int Area = -1;
  };
  std::string CaseName;  // the case file's name
  Extended StartTime = 0, EndTime = 0;
  double ScheduledHz = 60;
  double Epsilon1 = 0.018, Epsilon10 = 0.0057;  // Hz
  int HomeArea = -1;
  std::vector<TArea> Areas;
  std::vector<TBranch> Branches;
  std::vector<TBus> Buses;
  std::vector<TGen> Gens;
};

// One solved state, holding for [Time, Time + Dt). Per-element vectors follow the layout.
struct TStepFacts {
  Extended Time = 0;
  double Dt = 0;                        // s
  double Frequency = 60;                // Hz
  bool Solved = true;                   // a failed or collapsed solution gives no voltages or flows
  std::vector<double> ACE;              // MW, by area
  std::vector<double> GenerationMW;     // by area
  std::vector<double> Inadvertent;      // MWh by area, the engine's running total
  std::vector<double> AccumulatedCost;  // $ by area, the engine's running total
  // % of rating at the from end where a branch may be overloaded (solution::BranchOverloadPercent);
  // 0 where it is certainly below 99 % of it, out of service or unrated.
  std::vector<float> BranchLoading;
  std::vector<float> BusVoltage;        // pu; 0 for a dead bus
  std::vector<unsigned char> GenOnLine;  // in service on a live bus
  std::vector<float> GenMW;
};

// The costs the engine charged at the start of a step: rates of the state charged, $/h, over Dt.
struct TCostFacts {
  double Dt = 0;                                    // s
  std::vector<double> GenerationRate, OptimumRate;  // by area
  std::vector<double> PurchaseRate, SaleRate;       // what its purchases cost, its sales earn
  std::vector<double> BoughtMW, SoldMW;             // the transactions' present amounts
};

struct TActionFacts {
  Extended Time = 0;
  TActionKind Kind = TActionKind::GeneratorOutput;
  std::vector<int> Areas;  // the areas it touches (a tie line both of its areas)
  int Transaction = 0;     // +1 a transaction made, -1 one cancelled, 0 neither
};

struct TTripFacts {
  Extended Time = 0;
  int Branch = -1;  // position in the layout's branches
  engine::TTripCause Cause = engine::TTripCause::Overheating;
  double Cost = 0;  // $ charged to the home area
  std::string Message;
};

// --- What the card shows ------------------------------------------------------------------------

struct TAreaCard {
  int Number = 0;
  std::string Name;
  bool Home = false;
  // Control performance.
  double BiasMWPerHz = 0, ToleranceMW = 0, L10 = NotAvailable;
  double CPS1 = NotAvailable;  // %
  long CPS1Minutes = 0;
  double CPS2 = NotAvailable;  // %
  long CPS2Periods = 0, CPS2Compliant = 0;
  double MinutesBeyondTolerance = 0;
  double ShareBeyondTolerance = NotAvailable;  // % of the session
  double MaxAbsACE = 0;                        // MW
  // Economics, $ (the transaction balance is what sales earned less what purchases cost).
  double GenerationCost = 0, OptimumCost = 0;
  double PercentAboveOptimum = NotAvailable;
  double Purchases = 0, Sales = 0, TransactionBalance = 0;
  double BoughtMWh = 0, SoldMWh = 0, GeneratedMWh = 0;
  double HeatingPenalty = 0, InadvertentPenalty = 0;
  bool PenaltyCharged = false;  // the end time was reached and the engine charged it
  double TotalCost = 0;         // the engine's accumulated cost, with the penalty due
  // Security.
  double OverloadMinutes = 0;  // summed over the branches that touch the area
  int BranchesOverloaded = 0, HeatingTrips = 0, UnexpectedOutages = 0;
  int BusesOutsideBand = 0;  // buses of the area outside 0.95-1.05 pu at some time
  double BusMinutesOutside = 0;
  // Conduct.
  double InadvertentMWh = 0;
  int TransactionsMade = 0, TransactionsCancelled = 0;
  TActionCounts Actions{};
  long ActionsTotal = 0;
};

struct TTripNadir {
  Extended Time = 0;                      // of the first step without the unit(s)
  std::string Units;                      // "7 1", several joined by ", "
  double LostMW = 0;                      // what they produced the step before
  double FrequencyBefore = 0, Nadir = 0;  // Hz
  Extended NadirTime = 0;
};

struct TBranchOverload {
  std::string Label;
  double Minutes = 0;
  double MaxLoading = 0;  // %
};

struct TBusExcursion {
  int Number = 0;
  double Minutes = 0;
  double MinVoltage = 0, MaxVoltage = 0;  // pu, while live
};

struct TLineTrip {
  Extended Time = 0;
  std::string Label;
  engine::TTripCause Cause = engine::TTripCause::Overheating;
  double Cost = 0;
  std::string Message;
};

struct TBlackoutRecord {
  Extended Time = 0;
  std::string Cause;
};

// Minute by minute (coarser on long runs: neighbouring points merge once there are more than
// MaxSeriesPoints), for the card's charts.
struct TCardSeries {
  std::vector<double> Time;                                   // s, start of each point's span
  std::vector<double> Frequency, FrequencyMin, FrequencyMax;  // Hz
  std::vector<std::vector<double>> ACE;                       // MW average, by area
  std::vector<std::vector<double>> Cost;                      // cumulative generation cost, by area
  std::vector<std::vector<double>> Optimum;                   // cumulative optimum, by area
};
inline constexpr std::size_t MaxSeriesPoints = 2048;

struct TSystemCard {
  // Frequency.
  double MinFrequency = NotAvailable, MaxFrequency = NotAvailable;
  Extended MinFrequencyTime = 0, MaxFrequencyTime = 0;
  double MinutesBeyond005 = 0, MinutesBeyond01 = 0;
  std::vector<TTripNadir> Trips;
  // Economics (sums over the areas).
  double GenerationCost = 0, OptimumCost = 0, PercentAboveOptimum = NotAvailable, TotalCost = 0;
  // Security.
  std::vector<TBranchOverload> Overloads;  // every branch overloaded at some time, longest first
  double OverloadMinutes = 0;
  std::vector<TLineTrip> LineTrips;  // by heating and by unexpected events, in order
  int HeatingTrips = 0, UnexpectedOutages = 0;
  int BusesOutsideBand = 0, MostBusesOutsideAtOnce = 0;
  double BusMinutesOutside = 0;
  std::vector<TBusExcursion> Buses;  // the buses outside the band, longest first
  std::vector<TBlackoutRecord> Blackouts;
  // Conduct.
  int TransactionsMade = 0, TransactionsCancelled = 0;
  TActionCounts Actions{};
  long ActionsTotal = 0;
};

struct TCard {
  std::string CaseName;
  Extended StartTime = 0, EndTime = 0;  // the case's
  Extended Time = 0;                    // the end of the last step counted
  double Minutes = 0;                   // covered by the steps
  long Steps = 0;
  bool Ended = false;  // the end time was reached
  double ScheduledHz = 60, Epsilon1 = 0, Epsilon10 = 0;
  int HomeArea = -1;  // position in Areas
  std::vector<TAreaCard> Areas;
  TSystemCard System;
  TCardSeries Series;
  // The home area's card, else the first area's; null without areas.
  const TAreaCard* Headline() const;
};

// --- The accumulator ----------------------------------------------------------------------------

class TReportCard : public engine::TStepObserver {
 public:
  TReportCard();
  ~TReportCard() override;

  // --- engine::TStepObserver: the facts taken from the context, then the calls below ---
  void SessionStarted(const engine::TSimContext& context) override;
  void CostsCharged(const engine::TSimContext& context, Extended dt) override;
  void LineTripped(const engine::TSimContext& context, const model::TTRLine& branch,
                   engine::TTripCause cause, Extended cost, const std::string& message) override;
  void EventExecuted(const engine::TSimContext& context, const engine::TEvent& event) override;
  void BlackoutOccurred(const engine::TSimContext& context, const std::string& message) override;
  void StepSolved(const engine::TSimContext& context, Extended t, Extended dt) override;
  void SimulationEnded(const engine::TSimContext& context) override;

  // --- The accumulation itself ---
  // A new session: the layout and the state solved at its start (Dt ignored).
  void Begin(const TCardLayout& layout, const TStepFacts& initial);
  void Charge(const TCostFacts& costs);
  void Accumulate(const TStepFacts& step);
  void Action(const TActionFacts& action);
  void Trip(const TTripFacts& trip);
  void Blackout(Extended t, const std::string& cause);
  // The end time reached, with the clock at `clock` (the last state held until then; for the
  // step it was told to hold when absent): the inadvertent penalty is charged.
  void End(std::optional<Extended> clock = std::nullopt);

  // The figures as they stand.
  TCard Snapshot() const;
  // Clock-minutes of the session completed so far: a live display redraws when it grows.
  long MinutesCompleted() const;
  bool Started() const;
  // What a live display compares to know whether its copy is out of date, without a snapshot:
  // sessions begun (a restart is a new one), minutes completed, blackouts, the end reached.
  struct TProgress {
    long Session = 0, Minutes = 0, Blackouts = 0;
    bool Ended = false;
    bool operator==(const TProgress&) const = default;
  };
  TProgress Progress() const;

 private:
  struct TState;
  mutable std::mutex Lock;
  std::unique_ptr<TState> S;
  long Sessions = 0;
  // The lines of the case's own script (as the recorder writes them) not yet met: what plays
  // them is the lecturer's script, not an operator's action.
  std::map<std::string, int> ScriptLines;
};

}  // namespace ohmora::report
