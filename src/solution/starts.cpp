// Where the Newton power flow starts, and the starts it falls back on.
//
// The first solution of a case starts flat (each bus at its generator's set point or 1.0 pu, at
// the slack's angle), as it always has. Where that fails (large phase shifters put whole regions
// at +150 degrees, far from any flat start) the solution is tried again from the angles of a DC
// power flow that carries every branch's phase shift, then from the voltages the case file
// gives; the message log says which start solved. A solution after dead buses were brought back
// (their voltages borrowed from a neighbour or set to 1.0 pu) falls back the same way.
//
// DC power flow. With every voltage magnitude at 1, resistances and charging neglected and the
// angles small, the flow into branch f-t at its from end is
//     P_ft = b (theta_f - theta_t - phi),   b = 1 / (x a),
// a the branch's tap ratio and phi its phase shift (the ideal transformer a e^{j phi} sits at
// the from end). Summed at every bus, B' theta = P - P_phi with B' the usual Laplacian of the
// b and P_phi the shifts' own injections, -b phi at the from bus and +b phi at the to bus; P is
// the generation less the load and the shunt conductance. The slack buses hold their angles
// (their terms move to the right-hand side); dead buses stay out. The system has the pattern
// of the Jacobian's first equations, so it is written into the Jacobian's blocks (the second
// equation an identity) and solved by the same factorisation.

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
  explicit TAttemptState(const PowerSystem& system) {
    for (int i = 1; i <= system.BusCount(); ++i) {
      const BusRec& b = system.Bus(i);
      Buses.push_back({b.Voltage, b.Angle, b.Re, b.Im, b.AngleCopy});
    }
    for (int g = 1; g <= system.GenCount(); ++g) {
      const GenRec& gen = system.Gen(g);
      Gens.push_back({gen.Q, gen.SlackMWAdjust, gen.PActual, gen.AtVarLimit});
    }
    for (TTRLine* b = system.BranchHead; b; b = b->Next)
      if (b->Control) Controls.push_back({b, b->TapRatio, b->PhaseShift, *b->Control});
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

// The Jacobian block at (row bus, column bus), or nullptr when there is none (a slack column).
Single* BlockAt(TSolutionWorkspace& ws, int row, int col) {
  const std::int32_t k = FindY(ws, row, col);
  if (k < 0) return nullptr;
  const std::int32_t j = ws.YJac[U(static_cast<int>(k))];
  return j < 0 ? nullptr : ws.JBlk.data() + 4 * static_cast<std::size_t>(j);
}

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
  TSolutionWorkspace& ws = Workspace(system);
  if (ws.YStart.empty() || ws.BusCount != system.BusCount() || !ws.Ordered) return false;
  const int n = system.BusCount();
  std::vector<double> rhs(U(n) + 1, 0.0), diagonal(U(n) + 1, 0.0);
  for (int i = 1; i <= n; ++i) {
    const BusRec& bus = system.Bus(i);
    if (!bus.Energised || bus.Type == 3) continue;
    double p = -static_cast<double>(bus.LoadP) -
               static_cast<double>(bus.ShuntG) * static_cast<double>(bus.Voltage * bus.Voltage);
    for (const auto g : bus.Gens) {
      const GenRec& gen = system.Gen(g);
      if (gen.InService) p += dispatch::MWOutput(gen, *ctx.Settings);
    }
    rhs[U(i)] = p;
  }
  // The factorisation is about to hold the DC system: no sensitivity may take it for the
  // Jacobian's.
  ws.Factored = false;
  ws.FactorPoint.Valid = false;
  std::fill(ws.JBlk.begin(), ws.JBlk.end(), 0.0F);
  for (const TTRLine* br = system.BranchHead; br; br = br->Next) {
    const int f = br->FromBus, t = br->ToBus;
    if (!br->InService || f < 1 || f > n || t < 1 || t > n || f == t) continue;
    const BusRec& from = system.Bus(f);
    const BusRec& to = system.Bus(t);
    if (!from.Energised || !to.Energised) continue;
    const double a = br->TapRatio != 0 ? br->TapRatio : 1.0;
    const double b = 1.0 / (static_cast<double>(br->X) * a);
    const double phi = static_cast<double>(br->PhaseShift) * std::numbers::pi / 180.0;
    rhs[U(f)] += b * phi;
    rhs[U(t)] -= b * phi;
    diagonal[U(f)] += b;
    diagonal[U(t)] += b;
    // Off the diagonal, -b; toward a slack bus its known angle goes to the right-hand side.
    if (to.Type == 3)
      rhs[U(f)] += b * static_cast<double>(to.Angle);
    else if (Single* block = BlockAt(ws, f, t))
      block[0] -= static_cast<Single>(b);
    if (from.Type == 3)
      rhs[U(t)] += b * static_cast<double>(from.Angle);
    else if (Single* block = BlockAt(ws, t, f))
      block[0] -= static_cast<Single>(b);
  }
  for (int i = 1; i <= n; ++i) {
    if (system.Bus(i).Type == 3) continue;
    Single* d = BlockAt(ws, i, i);
    if (d == nullptr) return false;
    const bool live = system.Bus(i).Energised != 0 && diagonal[U(i)] != 0;
    d[0] = live ? static_cast<Single>(diagonal[U(i)]) : 1.0F;
    d[3] = 1.0F;
    ws.Mismatch[U(i)] = {live ? static_cast<Single>(rhs[U(i)]) : 0.0F, 0.0F};
  }
  FactorAndForward(system);
  BackSubstitute(system);
  ws.Factored = false;
  for (int i = 1; i <= n; ++i) {
    const BusRec& bus = system.Bus(i);
    if (bus.Type == 3 || !bus.Energised) continue;
    if (!std::isfinite(ws.Mismatch[U(i)].First)) return false;
  }
  for (int i = 1; i <= n; ++i) {
    BusRec& bus = system.Bus(i);
    if (bus.Type == 3 || !bus.Energised) continue;
    SetVoltage(bus, bus.Voltage, ws.Mismatch[U(i)].First);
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
  const TStart starts[] = {
      {kind == TStartKind::CaseOpened ? "a flat start"
                                      : "the voltages the re-energised buses were given",
       [](PowerSystem&, const TSolverContext&) { return true; }},
      {"the angles of a DC power flow", StartFromDCAngles},
      {"the voltages of the case file",
       [](PowerSystem& s, const TSolverContext&) {
         StartFromCaseFile(s);
         return true;
       }},
  };
  constexpr int count = static_cast<int>(std::size(starts));
  std::string tried;
  auto note = [&](const std::string& what) {
    tried += tried.empty() ? "The power flow did not solve from " : ", nor from ";
    tried += what;
  };
  int code = SolvedCode;
  int lowStart = -1;  // the first start that solved only at a low voltage
  for (int k = 0; k < count; ++k) {
    const TStart& s = starts[k];
    if (k > 0) {
      start.Restore(system);
      if (!s.Apply(system, ctx)) {
        note(std::string(s.Name) + " (it gives no finite angles)");
        continue;
      }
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
