#pragma once
// The network solution: admittance matrix, sparse Jacobian, Newton power flow with the optimal
// multiplier, generator reactive limits, energisation and the power flow report.
//
// Per unit on the 100 MVA system base throughout; angles in radians; bus voltages are held both
// in polar form (Voltage, Angle) and in rectangular form (Re = e = V cos d, Im = f = V sin d).
// Powers are positive flowing from a bus into the network; generation enters a bus, load and
// shunt conductance leave it.
//
// Bus equations (rectangular form). With the admittance row Y_ik = G_ik + j B_ik,
//     a_i = sum_k (G_ik e_k - B_ik f_k)      b_i = sum_k (G_ik f_k + B_ik e_k)    (I_i = a_i + j b_i)
//     P_i = e_i a_i + f_i b_i                Q_i = f_i a_i - e_i b_i              (S_i = V_i conj I_i)
// the power flowing from bus i into the network. The mismatches of a non-slack energised bus are
//     first  = Pgen - Pload - P_i
//     second = Qgen - Qload - Q_i            (load bus, or generators all at a Mvar limit)
//     second = Vset^2 - (e_k^2 + f_k^2)      (a regulating generator holds bus k at Vset)
// and are 0 for slack and de-energised buses.
//
// Jacobian: 2x2 blocks J_ik = d(first, second)_i / d(e_k, f_k), so that one Newton step is
//     J dx = m,   x := x - mu dx.
// Off the diagonal (k != i):
//     J11 = -(e_i G_ik + f_i B_ik)    J12 = e_i B_ik - f_i G_ik    J21 = J12    J22 = -J11
// (for a voltage equation J21 = J22 = 0, except at the regulated bus: J21 = -2 e_k, J22 = -2 f_k).
// On the diagonal, with
//     d = -sum_{k!=i} (G_ik e_k - B_ik f_k),   c = -sum_{k!=i} (B_ik e_k + G_ik f_k):
//     J11 = -2 e_i G_ii + d    J12 = -2 f_i G_ii + c
//     J21 =  2 e_i B_ii - c    J22 =  2 f_i B_ii + d
// (a voltage equation for its own bus: J21 = -2 e_i, J22 = -2 f_i; for a remote bus the small
// -0.02 e_i, -0.02 f_i keeps the pivot regular). A de-energised bus has J11 = J22 = -1.
//
// Optimal multiplier. The mismatch is quadratic in (e, f), so along the step exactly
//     m(x - mu dx) = (1 - mu) a + mu^2 c,
// with a = m(x) and c the mismatch's quadratic part evaluated at dx (c = -(dE Re I_d + dF Im I_d)
// and -(dF Re I_d - dE Im I_d) with I_d = Y dx; c = -(dE_k^2 + dF_k^2) for a voltage equation).
// The mu that makes sum m^2 stationary solves
//     g3 mu^3 + g2 mu^2 + g1 mu + g0 = 0,
//     g0 = -sum a^2,  g1 = sum a^2 + 2 sum a c,  g2 = -3 sum a c,  g3 = 2 sum c^2,
// in closed form (Solvecubic). Convergence: the largest mismatch below 0.0005 pu.
//
// Everything here runs on the caller's thread and allocates nothing while iterating: the matrix
// pattern, the Jacobian pattern and the elimination order are fixed when the case is opened.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "model/power_system.h"
#include "model/settings.h"
#include "util/messages.h"
#include "util/types.h"

namespace ohmora::solution {

// --- Solver constants ---------------------------------------------------------------------------
constexpr Extended ConvergenceTolerance = 0.0005;  // on the largest mismatch: 0.05 MW / Mvar
constexpr int MaxIterations = 25;                  // over the whole call
constexpr Extended MinMultiplier = 1e-6;           // a smaller |mu| fails with code 4
constexpr int MaxLimitPasses = 8;                  // outer passes forced by Mvar-limit switches
constexpr Extended VarBackOffTolerance = 0.0005;   // pu of voltage past the set point
constexpr Extended ForcedLargest = 99999.0;        // `Largest` after a limit switch

// The network solution's tables grow with the case, up to the most buses a case file holds, so
// that the solution takes every case the reader accepts; only a system built otherwise can be
// refused.
constexpr int MXJacBus = model::MXBus - 1;

// `ErrorCode` values.
constexpr std::int16_t SolvedCode = 0;
constexpr std::int16_t IterationLimitCode = 2;
constexpr std::int16_t SmallMultiplierCode = 4;
constexpr std::int16_t CollapsedCode = 5;     // set by the simulation step, never by the solver
constexpr std::int16_t NoGenerationCode = 6;  // no unit in service anywhere on the live network
constexpr std::int16_t NoInertiaCode = 7;     // set by the step: no unit with inertia on line
constexpr std::int16_t NoCaseCode = 10;

// --- The caller's side of a solution -------------------------------------------------------------

struct TSolverContext;

// The transformer tap and phase-shifter control pass, provided by the simulation engine. Called
// after every converged pass while transformer control is enabled; returns true when any device
// moved (the solver then runs another pass). `timed` is false in count mode (initial solution).
using TTransformerControlPass =
    std::function<bool(Extended t, bool timed, model::PowerSystem& system, TSolverContext& ctx)>;

// What a solution needs from its caller. The engine keeps one per running simulation; the open
// and start commands and the tests build their own.
struct TSolverContext {
  TSolverContext(TMessageSink& sink, const model::TSimSettings& settings)
      : Sink(&sink), Settings(&settings) {}

  TMessageSink* Sink;                   // boxes and the message log
  const model::TSimSettings* Settings;  // frequency model and ramp-limit flag (MW outputs)
  // Solver message level: < 0 silent; 0 errors; 1 also Mvar-limit switches; 2 also one progress
  // line per iteration.
  int MessageLevel = 0;
  bool TransformerControl = false;  // run the control pass after each converged pass
  bool Timed = false;               // the pass acts in timed mode (cleared by SolveCommand)
  // Recompute everything from the records at every call: no factorisation, bus power, angle or
  // sensitivity is taken over from an earlier call whose inputs were the same. The results are
  // the same bit for bit either way (the tests run both and compare); reuse is what makes a step
  // cheap, and this switch is what proves it changes nothing.
  bool FullWork = false;
  TTransformerControlPass TransformerControlPass;
  // Re-arms the transformer controls' per-solution move allowance at the end of a solution.
  std::function<void(model::PowerSystem& system)> RearmMoves;
  // Applies the scheduled changes due at t (the first solution of a case).
  std::function<void(Extended t, model::PowerSystem& system)> ApplyScheduledChanges;

  TMessageSink& Messages() const { return *Sink; }
};

// The largest mismatches of the present point.
struct TSolutionSummary {
  Extended MaxP = 0;                      // largest |first mismatch|
  Extended MaxQ = 0;                      // largest |second mismatch|
  Extended Largest = 0;                   // the larger of the two: the convergence measure
  std::int32_t MaxPBus = 0, MaxQBus = 0;  // bus indices where they occur
};

// Two equations of one bus: mismatches, right-hand sides or corrections (dE, dF).
struct TBusPair {
  Single First = 0;
  Single Second = 0;
};

// Two equations of one bus in double precision, for right-hand sides summed from many terms.
struct TBusPairD {
  double First = 0;
  double Second = 0;
};

// Complex power flowing from one terminal bus into a branch, pu.
struct TBranchFlow {
  Single P = 0;
  Single Q = 0;
};

// One branch's admittance contributions (its "stamp").
struct TBranchStamp {
  Single GFromFrom = 0, BFromFrom = 0;
  Single GToTo = 0, BToTo = 0;
  Single GFromTo = 0, BFromTo = 0;
  Single GToFrom = 0, BToFrom = 0;
};

// --- Case open and the complete solution --------------------------------------------------------

// Once after the case file has been read: the admittance matrix over all buses and branches (every
// branch gets its position, open ones contribute zero), each generator's cost at its present
// output, the non-slack count, the Jacobian structure and its elimination order, and each slack
// bus's voltage from its last online generator. Throws TOhmoraError for a case of more than
// MXJacBus buses; the system is then not fit to solve.
void OpenCaseSolverSetup(model::PowerSystem& system, TSolverContext& ctx);

// One complete solution at simulated time t: Newton iterations with the optimal multiplier,
// generator Mvar limits and (when enabled) transformer control passes. Leaves the code in
// system.ErrorCode and returns it. The first solution of a case (SolveCommand) and the first
// after dead buses were brought back fall back on other starts when they fail: the angles of a
// DC power flow, then the case file's voltages (the message log says which solved).
int SolvePowerFlow(Extended t, model::PowerSystem& system, TSolverContext& ctx);

// A slack bus whose units are all out of service would go on supplying its island with nothing
// behind it. The slack passes to the largest (by MW maximum) unit in service on an energised bus
// of the same island, with a log line naming it; the old slack bus becomes a generator bus. The
// system slack's island and an island of its own with its own slack are treated alike, except
// where no unit is left: an island of its own is then de-energised (its slack bus no longer a
// slack, the log saying so), while for the system slack the answer is false: nothing can supply
// the network. Called by SolvePowerFlow before it iterates.
bool HandOverSlack(model::PowerSystem& system, const TSolverContext& ctx);

// The open-case and start/continue entry: with no case (null or case state 0) the "no case"
// message and code 10; in case state 1 the loads become the base loads, the scheduled changes
// due at t are applied and the transformer controls are put in count mode; then SolvePowerFlow;
// case state 1 becomes 2. Returns the solution code.
int SolveCommand(Extended t, model::PowerSystem* system, TSolverContext& ctx);

// --- Admittance matrix and branch operations ----------------------------------------------------

// Builds the admittance matrix of every bus and branch (a second call rebuilds it; the Jacobian
// structure must then be rebuilt too).
void BuildYbus(model::PowerSystem& system);
// The branch's contributions to its four positions, from its present parameters; with reuse,
// the ones last computed while the parameters are still those they came from.
TBranchStamp BranchStamp(const model::TTRLine& branch, bool reuse = true);
// The admittance at (row, col); false when the position does not exist.
bool YbusValue(const model::PowerSystem& system, int rowBus, int colBus, Single& g, Single& b);

// Opens or closes a branch; closing onto a de-energised bus energises it from the live end.
// The three-argument form treats MW ramp limits as not enforced and raises the missing-position
// failure as TFatalError without a message sink.
void ChangeLineStatus(model::PowerSystem& system, model::TTRLine& branch, bool inService);
void ChangeLineStatus(model::PowerSystem& system, model::TTRLine& branch, bool inService,
                      const TSolverContext& ctx);
// New tap ratio, phase shift (degrees), R, X and line charging B, re-stamped.
void SetBranchParameters(model::PowerSystem& system, model::TTRLine& branch, Single tap,
                         Single phaseDeg, Single r, Single x, Single b);
void SetCapStatus(model::PowerSystem& system, int busIndex, bool closed);
void SetBusShunt(model::PowerSystem& system, int busIndex, Single g, Single b);
bool BusHasShunt(const model::BusRec& bus);

// Topology: marks every bus reached from a slack bus through in-service branches as energised;
// with deEnergise, every bus not reached is de-energised. An energised bus at exactly zero voltage
// starts from 1.0 pu, angle 0.
void EnergizeFromSlack(model::PowerSystem& system, bool deEnergise);
void EnergizeFromSlack(model::PowerSystem& system, bool deEnergise, const TSolverContext& ctx);

// Branch flow quantities seen from one terminal bus (`endBus` is a bus index).
TBranchFlow BranchFlow(const model::PowerSystem& system, const model::TTRLine& branch, int endBus);
Single BranchCurrent(const model::PowerSystem& system, const model::TTRLine& branch, int endBus);
Single BranchMVA(const model::PowerSystem& system, const model::TTRLine& branch, int endBus);
Single BranchLoadingPercent(const model::PowerSystem& system, const model::TTRLine& branch,
                            int endBus);
// The loading at the from end (% of its rating) of a branch that may be at or over its rating;
// 0 for one certainly below 99 % of it (judged cheaply when reuse allows) or without a rating.
// What line heating and the session report card count as overload.
Single BranchOverloadPercent(const model::PowerSystem& system, const model::TTRLine& branch,
                             bool reuse);
// Heats an overloaded branch by dt x (loading - 1) rating-seconds, cools it fully otherwise;
// true once the heat exceeds 600. With reuse, a branch far enough inside its rating is seen to
// be from a flow in double precision, its admittance the one last computed (the same result).
bool AccumulateOverload(const model::PowerSystem& system, model::TTRLine& branch, Single dt,
                        bool reuse = true);

// --- Lookups by external number (beside the model's FindBus and FindLine) ----------------------

// The first generator of the table at that bus number with that id; 0 when none.
int FindGen(const model::PowerSystem& system, std::int32_t busNumber, char id);
// model::PowerSystem::FindLine; when nothing is found and `report` is set, "Line from bus F to
// bus T circuit C not found." is shown with a beep at the solver message level.
model::TTRLine* FindLine(const model::PowerSystem& system, std::int32_t fromNumber,
                         std::int32_t toNumber, int circuit, bool report,
                         const TSolverContext& ctx);
// The first branch of the list joining the two numbers (either way round) with that circuit, and
// the branch before it in the list (nullptr for the head), so that a caller can unlink it.
model::TTRLine* FindLineInList(const model::PowerSystem& system, std::int32_t numberA,
                               std::int32_t numberB, int circuit, model::TTRLine** previous);
// Removes the connection to busB with that circuit from busA's list and its mirror from busB's;
// returns the branch (nullptr when there is none). Bus indices.
model::TTRLine* RemoveConnections(model::PowerSystem& system, int busA, int busB, int circuit);

// --- Jacobian ------------------------------------------------------------------------------------

void BuildJacobianStructure(model::PowerSystem& system);
// Minimum-degree ordering with symbolic fill-in; throws TOhmoraError when the ordering finds its
// own structure inconsistent.
void OrderJacobian(model::PowerSystem& system);
// Writes the Jacobian values at the present voltages.
void BuildJacobian(model::PowerSystem& system);
// Factorises the values just written and forward-substitutes the mismatch vector in the same
// sweep; BackSubstitute then leaves the corrections (dE, dF) in the mismatch vector.
void FactorAndForward(model::PowerSystem& system);
void BackSubstitute(model::PowerSystem& system);

// For sensitivities: builds and factorises the Jacobian at the present solution, leaving the
// mismatch vector alone. With `reuse`, a factorisation this made at exactly the present state
// (the same voltages, bus roles and admittance values, bit for bit) stands, since it would be
// made again the same. True when it factorised ...
bool BuildAndFactorJacobian(model::PowerSystem& system, bool reuse = false);
// ... then solves J x = u with the present factorisation (forward and back substitution) for
// any number of right-hand sides. `rhs` is indexed by bus (BusCount() + 1 entries, entry 0 unused)
// and is overwritten by x; the entries of slack buses are left as they are.
void SolveFactored(model::PowerSystem& system, std::span<TBusPair> rhs);

// The elimination order: bus indices of the non-slack buses.
std::span<const std::int32_t> EliminationOrder(const model::PowerSystem& system);

// --- Newton steps (exposed for the limits, the sensitivities and the tests) ---------------------

void ComputeMismatch(model::PowerSystem& system, int firstBus, int lastBus,
                     const TSolverContext& ctx);
Extended OptimalMultiplier(model::PowerSystem& system, const TSolverContext& ctx);
void UpdateVoltages(model::PowerSystem& system, Extended mu);
void PolarFromRect(model::PowerSystem& system);
int CheckErrors(model::PowerSystem& system, Extended mu, const TSolverContext& ctx);
// The real root of g3 u^3 + g2 u^2 + g1 u + g0 = 0 that the optimal multiplier takes.
Extended Solvecubic(Extended g0, Extended g1, Extended g2, Extended g3, const TSolverContext& ctx);

// P_i and Q_i: the power flowing from the bus into the network at the present voltages.
TBusPair BusPower(const model::PowerSystem& system, int busIndex);

const TSolutionSummary& Summary(const model::PowerSystem& system);
// The mismatch vector (bus-indexed; between a FactorAndForward and the next ComputeMismatch it
// holds the corrections).
std::span<const TBusPair> Mismatch(const model::PowerSystem& system);

// --- Generators, loads and energisation ---------------------------------------------------------

// A generator regulates when it is online, available for AVR and not at a Mvar limit.
bool IsRegulating(const model::GenRec& gen);
// The last regulating generator in the bus's list; 0 when none.
int RegulatingGen(const model::PowerSystem& system, int busIndex);
// The last online generator in the bus's list; 0 when none.
int LastOnlineGen(const model::PowerSystem& system, int busIndex);
int OnlineGenCount(const model::PowerSystem& system, int busIndex);

// Shares a required Mvar among the bus's online generators: within their combined range each at
// the same fraction of its own range; outside it each from its limit, with the excess divided in
// proportion to the generators' ranges (equally when all ranges are empty), so that the group
// always gives exactly the requirement.
void ShareVars(model::PowerSystem& system, int busIndex, Single qReq);
// The Mvar-limit rule for every generator bus; true when any bus switched.
bool CheckVarLimits(model::PowerSystem& system, Extended tolerance, const TSolverContext& ctx);

enum class TGenOutputMode { VarSharing, Final };
void GenOutputsFromNetwork(model::PowerSystem& system, TGenOutputMode mode,
                           const TSolverContext& ctx);

void DetermineCnstLoad(model::BusRec& bus);
void SetVoltage(model::BusRec& bus, Extended v, Extended angle);
void Energize(model::PowerSystem& system, int busIndex, Extended v, Extended angle,
              const TSolverContext& ctx);
void Energize(model::PowerSystem& system, int busIndex, Extended v, Extended angle);
void DeEnergize(model::PowerSystem& system, int busIndex);
void FlatStart(model::PowerSystem& system);
// The other starts of a solution. StartFromDCAngles gives every live bus that is not a slack the
// angle of a DC power flow that carries every branch's phase shift, keeping its voltage
// magnitude; false (nothing changed) when the DC system gives no finite angles.
// StartFromCaseFile gives each the voltage and angle its case file gave.
bool StartFromDCAngles(model::PowerSystem& system, const TSolverContext& ctx);
void StartFromCaseFile(model::PowerSystem& system);
// The angle the slack bus holds (0 without one): where a bus starts when it has no voltage of its
// own, since a start 90 degrees or more from it lies nearer the equations' non-physical root.
Extended SlackAngle(const model::PowerSystem& system);

// --- Report
// ---------------------------------------------------------------------------------------

// Appends the power flow report lines of one bus. Bus names take eight characters (padded), so
// that the numbers of every block stand in columns.
void BusReportBlock(std::vector<std::string>& lines, int busIndex, const model::PowerSystem& system,
                    const TSolverContext& ctx);
inline constexpr std::size_t NameWidth = 8;
// The column headings over the report's blocks, as its reader sees them: what each figure of a
// bus line and of a branch line is, and in which unit, each above its column.
std::vector<std::string> ReportColumnHeadings();

}  // namespace ohmora::solution
