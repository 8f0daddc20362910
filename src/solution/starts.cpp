// Where the Newton power flow starts, and the starts it falls back on.
//
// The first solution of a case starts flat (each bus at its generator's set point or 1.0 pu, at
// the slack's angle), as it always has. Where that fails (large phase shifters put whole regions
// at +150 degrees, far from any flat start) the solution is tried again from the angles of a DC
// power flow that carries every branch's phase shift, then from the voltages the case file
// gives; the message log says which start solved. A solution after dead buses were brought back
// (their voltages borrowed from a neighbour or set to 1.0 pu) falls back the same way.
//
// The DC angles would also save the flat start an iteration on most public networks: from a
// flat start the rectangular Newton step moves each bus along the tangent of its voltage
// circle (an angle of 0.5 rad comes with a magnitude 12 % too high) and the optimal multiplier
// shortens the whole step to stay near the circle (0.89 on the 2383-bus winter case), where the
// DC angles put every bus on its circle at about its angle for the price of one factorisation.
// They are not the first start all the same: the solution they lead to differs from the flat
// start's within the tolerance, and every simulation that starts from it would differ with it.
// (bench/solution_bench.cpp sets the two side by side.)
//
// DC power flow. With every voltage magnitude at 1, resistances and charging neglected and the
// angles small, the flow into branch f-t at its from end is
//     P_ft = b (theta_f - theta_t - phi),   b = 1 / (x a),
// a the branch's tap ratio and phi its phase shift (the ideal transformer a e^{j phi} sits at
// the from end). Summed at every bus, B' theta = P - P_phi with B' the usual Laplacian of the
// b and P_phi the shifts' own injections, -b phi at the from bus and +b phi at the to bus; P is
// the generation less the load and the shunt conductance. The slack buses hold their angles
// (their terms move to the right-hand side); dead buses stay out. B' has the pattern of the
// Jacobian's first equations, so it is factorised on the Jacobian's structure and elimination
// order, fill-in included, with one double per position where the Jacobian has a 2x2 block.

#include <cmath>
#include <iterator>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "cost/cost_model.h"
#include "model/ltc.h"
#include "solution/solution.h"
#include "solution/workspace.h"
#include "util/format.h"

namespace ohmora::solution {

using model::BusRec;
using model::GenRec;
using model::PowerSystem;
using model::TTRLine;

namespace {

std::size_t U(int i) {
  return static_cast<std::size_t>(i);
}

// What a solution changes in the case, so that each start begins from the same case.
class TAttemptState {
 public:
  explicit TAttemptState(const PowerSystem& system)
      : Buses(static_cast<std::size_t>(system.BusCount())),
        Gens(static_cast<std::size_t>(system.GenCount())) {
    for (int i = 1; i <= system.BusCount(); ++i) {
      const BusRec& b = system.Bus(i);
      Buses[U(i) - 1] = {b.Voltage, b.Angle, b.Re, b.Im, b.AngleCopy};
    }
    for (int g = 1; g <= system.GenCount(); ++g) {
      const GenRec& gen = system.Gen(g);
      Gens[U(g) - 1] = {gen.Q, gen.SlackMWAdjust, gen.PActual, gen.AtVarLimit};
    }
    // From the controls, not along the branch list: every controlled branch has its record
    // among them.
    for (const auto& control : system.Controls)
      if (TTRLine* b = control->Branch; b && b->Control == control.get())
        Controls.push_back({b, b->TapRatio, b->PhaseShift, *control});
  }

  void Restore(PowerSystem& system) const {
    for (int i = 1; i <= system.BusCount() && U(i) <= Buses.size(); ++i) {
      BusRec& b = system.Bus(i);
      const TBus& s = Buses[U(i) - 1];
      b.Voltage = s.Voltage;
      b.Angle = s.Angle;
      b.Re = s.Re;
      b.Im = s.Im;
      b.AngleCopy = s.AngleCopy;
    }
    for (int g = 1; g <= system.GenCount() && U(g) <= Gens.size(); ++g) {
      GenRec& gen = system.Gen(g);
      const TGen& s = Gens[U(g) - 1];
      gen.Q = s.Q;
      gen.SlackMWAdjust = s.SlackMWAdjust;
      gen.PActual = s.PActual;
      gen.AtVarLimit = s.AtVarLimit;
    }
    // Transformer controls in count mode may have moved during the attempt.
    for (const TControl& c : Controls) {
      TTRLine& b = *c.Line;
      if (b.TapRatio != c.Tap || b.PhaseShift != c.Phase)
        SetBranchParameters(system, b, c.Tap, c.Phase, b.R, b.X, b.B);
      *b.Control = c.Record;
    }
  }

 private:
  struct TBus {
    Extended Voltage, Angle, Re, Im;
    Single AngleCopy;
  };
  struct TGen {
    Single Q, SlackMWAdjust, PActual;
    bool AtVarLimit;
  };
  struct TControl {
    TTRLine* Line;
    Single Tap, Phase;
    model::LTCRec Record;
  };
  std::vector<TBus> Buses;
  std::vector<TGen> Gens;
  std::vector<TControl> Controls;
};

const char* CodeText(int code) {
  switch (code) {
    case IterationLimitCode:
      return "Exceeded maximum number of iterations";
    case SmallMultiplierCode:
      return "Optimal multiplier too small";
    default:
      return "Unknown error";
  }
}

}  // namespace

bool StartFromDCAngles(PowerSystem& system, const TSolverContext& ctx) {
  const TSolutionWorkspace* found = FindWorkspace(system);
  if (!found || found->YStart.empty() || found->BusCount != system.BusCount() || !found->Ordered)
    return false;
  const TSolutionWorkspace& ws = *found;
  const int n = system.BusCount();
  const int positions = ws.N;
  // B' in the Jacobian's pattern and elimination order, one double per position (the Jacobian's
  // elements, each a 2x2 block there), and the right-hand side by position.
  std::vector<double> a(ws.JCol.size(), 0.0), x(static_cast<std::size_t>(positions) + 1, 0.0);
  // Row by row from the branch ends at each bus (each knows its matrix position), so that no
  // position has to be searched for.
  for (int i = 1; i <= n; ++i) {
    const BusRec& bus = system.Bus(i);
    if (bus.Type == 3) continue;
    const std::int32_t p = ws.PosOfBus[U(i)];
    const std::size_t d = static_cast<std::size_t>(ws.YJac[U(ws.YDiag[U(i)])]);
    if (!bus.Energised) {
      a[d] = 1;
      continue;
    }
    double injection =
        -static_cast<double>(bus.LoadP) -
        static_cast<double>(bus.ShuntG) * static_cast<double>(bus.Voltage * bus.Voltage);
    for (const auto g : bus.Gens) {
      const GenRec& gen = system.Gen(g);
      if (gen.InService) injection += dispatch::MWOutput(gen, *ctx.Settings);
    }
    double diagonal = 0;
    for (std::int32_t k = ws.EndStart[U(i)]; k < ws.EndStart[U(i) + 1]; ++k) {
      const TBranchEnd& end = ws.Ends[static_cast<std::size_t>(k)];
      const TTRLine& br = *end.Line;
      const BusRec& far = system.Bus(end.AtFrom ? br.ToBus : br.FromBus);
      if (!br.InService || !far.Energised) continue;
      const double tap = br.TapRatio != 0 ? br.TapRatio : 1.0;
      const double b = 1.0 / (static_cast<double>(br.X) * tap);
      const double phi = static_cast<double>(br.PhaseShift) * std::numbers::pi / 180.0;
      diagonal += b;
      injection += end.AtFrom ? b * phi : -b * phi;
      // Off the diagonal -b; toward a slack bus its known angle goes to the right-hand side.
      if (far.Type == 3)
        injection += b * static_cast<double>(far.Angle);
      else if (const std::int32_t e = ws.YJac[U(end.OffDiag)]; e >= 0)
        a[static_cast<std::size_t>(e)] -= b;
    }
    a[d] = diagonal != 0 ? diagonal : 1.0;
    x[static_cast<std::size_t>(p)] = diagonal != 0 ? injection : 0.0;
  }
  // LU by rows in elimination order, the forward substitution in the same sweep, then the back
  // substitution (as the Jacobian's factorisation, with scalars).
  const std::int32_t* start = ws.JStart.data();
  const std::int32_t* diag = ws.RowDiag.data();
  const std::int32_t* col = ws.JCol.data();
  std::vector<double> w(static_cast<std::size_t>(positions) + 1, 0.0);
  std::vector<double> inverse(static_cast<std::size_t>(positions) + 1, 0.0);
  double* av = a.data();
  double* wv = w.data();
  double* xv = x.data();
  double* iv = inverse.data();
  for (int p = 1; p <= positions; ++p) {
    for (std::int32_t k = start[p]; k < start[p + 1]; ++k) wv[col[k]] = av[k];
    for (std::int32_t k = start[p]; k < diag[p]; ++k) {
      const std::int32_t q = col[k];
      const double l = wv[q] * iv[q];
      wv[q] = l;
      for (std::int32_t u = diag[q] + 1; u < start[q + 1]; ++u) wv[col[u]] -= l * av[u];
      xv[p] -= l * xv[q];
    }
    for (std::int32_t k = start[p]; k < start[p + 1]; ++k) av[k] = wv[col[k]];
    if (av[diag[p]] == 0) return false;
    iv[p] = 1.0 / av[diag[p]];
  }
  for (int p = positions; p >= 1; --p) {
    for (std::int32_t u = diag[p] + 1; u < start[p + 1]; ++u) xv[p] -= av[u] * xv[col[u]];
    xv[p] *= iv[p];
  }
  for (int i = 1; i <= n; ++i) {
    const BusRec& bus = system.Bus(i);
    if (bus.Type != 3 && bus.Energised && !std::isfinite(x[U(ws.PosOfBus[U(i)])])) return false;
  }
  for (int i = 1; i <= n; ++i) {
    BusRec& bus = system.Bus(i);
    if (bus.Type == 3 || !bus.Energised) continue;
    // A start needs no extended sine: the double one costs a tenth as much.
    const double angle = x[U(ws.PosOfBus[U(i)])], v = static_cast<double>(bus.Voltage);
    bus.Angle = angle;
    bus.AngleCopy = static_cast<Single>(angle);
    bus.Re = v * std::cos(angle);
    bus.Im = v * std::sin(angle);
  }
  return true;
}

void StartFromCaseFile(PowerSystem& system) {
  for (int i = 1; i <= system.BusCount(); ++i) {
    BusRec& bus = system.Bus(i);
    if (bus.Type == 3 || !bus.Energised) continue;
    // A live bus that the file has at no voltage keeps its magnitude: the equations have no
    // direction at 0.
    const Extended v = bus.FileVoltage > 0.001L ? bus.FileVoltage : bus.Voltage;
    SetVoltage(bus, v, bus.FileAngle);
  }
}

namespace {

// The live bus at the lowest voltage, and that voltage (2 pu when there is none).
std::pair<int, Extended> LowestVoltage(const PowerSystem& system) {
  std::pair<int, Extended> low{0, 2.0L};
  for (int i = 1; i <= system.BusCount(); ++i) {
    const BusRec& bus = system.Bus(i);
    if (bus.Energised && !(bus.Voltage >= low.second)) low = {i, bus.Voltage};
  }
  return low;
}

// The equations have other roots than the operating point, at low voltages; a start far from
// the operating point may find one of them. A solution with a live bus below this is taken only
// when no other start gives one without.
constexpr Extended LowestPlausibleVoltage = 0.5L;

}  // namespace

int SolveFromStarts(Extended t, PowerSystem& system, TSolverContext& ctx, TStartKind kind) {
  // A slack bus without a unit hands the slack on first, so that every start is made for the
  // slack the solution will have (the solution does it too, but then only after the start).
  if (!HandOverSlack(system, ctx)) return SolvePowerFlowOnce(t, system, ctx);
  const TAttemptState start(system);
  TMessageSink& sink = ctx.Messages();
  struct TSinkSwap {
    TSolverContext& Ctx;
    TMessageSink* Old;
    ~TSinkSwap() { Ctx.Sink = Old; }
  } swap{ctx, ctx.Sink};
  TDeferredSink held;
  ctx.Sink = &held;

  struct TStart {
    const char* Name;
    bool (*Apply)(PowerSystem&, const TSolverContext&);
  };
  const auto asItIs = [](PowerSystem&, const TSolverContext&) { return true; };
  const auto caseFile = [](PowerSystem& s, const TSolverContext&) {
    StartFromCaseFile(s);
    return true;
  };
  const TStart opened[] = {
      {"a flat start", asItIs},
      {"the angles of a DC power flow", StartFromDCAngles},
      {"the voltages of the case file", caseFile},
  };
  const TStart reenergised[] = {
      {"the voltages the re-energised buses were given", asItIs},
      {"the angles of a DC power flow", StartFromDCAngles},
      {"the voltages of the case file", caseFile},
  };
  const TStart* starts = kind == TStartKind::CaseOpened ? opened : reenergised;
  constexpr int count = static_cast<int>(std::size(opened));
  std::string tried;
  auto note = [&](const std::string& what) {
    tried += tried.empty() ? "The power flow did not solve from " : ", nor from ";
    tried += what;
  };
  int code = SolvedCode;
  int lowStart = -1;  // the first start that solved only at a low voltage
  for (int k = 0; k < count; ++k) {
    const TStart& s = starts[k];
    if (k > 0) start.Restore(system);
    if (!s.Apply(system, ctx)) {
      note(std::string(s.Name) + " (it gives no finite angles)");
      continue;
    }
    held.Forget();
    code = SolvePowerFlowOnce(t, system, ctx);
    // A network with nothing to supply it is not helped by another start.
    if (k == 0 && code == NoGenerationCode) break;
    if (code != SolvedCode) {
      note(std::string(s.Name) + " (" + CodeText(code) + ")");
      continue;
    }
    const auto [bus, v] = LowestVoltage(system);
    if (v >= LowestPlausibleVoltage) {
      ctx.Sink = swap.Old;
      held.PassOn(sink);
      if (k > 0) sink.LogLine(tried + ": it solved from " + s.Name);
      return code;
    }
    if (lowStart < 0) lowStart = k;
    note(std::string(s.Name) + " (only to a low-voltage root, bus " +
         std::to_string(system.Bus(bus).Number) + " at " + util::FormatReal(v, 0, 3) + " pu)");
  }
  if (lowStart >= 0) {
    // Nothing better: the first low solution, found again.
    start.Restore(system);
    starts[lowStart].Apply(system, ctx);
    held.Forget();
    code = SolvePowerFlowOnce(t, system, ctx);
    ctx.Sink = swap.Old;
    held.PassOn(sink);
    sink.LogLine(tried + ": the solution from " + starts[lowStart].Name + " stands");
    return code;
  }
  // The last start's failure, as it was said, and what was tried before it.
  ctx.Sink = swap.Old;
  held.PassOn(sink);
  if (!tried.empty() && code != NoGenerationCode) sink.LogLine(tried);
  return code;
}

}  // namespace ohmora::solution
