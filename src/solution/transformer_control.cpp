#include "solution/transformer_control.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "solution/sensitivity.h"
#include "solution/workspace.h"
#include "util/format.h"

namespace ohmora::solution {

namespace {

using Complex = std::complex<double>;
using model::LTCRec;
using model::PowerSystem;
using model::TTRLine;

constexpr std::int16_t TapChangerType = 2;
constexpr std::int16_t PhaseShifterType = 4;
// A phase shifter whose flow hardly answers its angle is left where it is.
constexpr Extended MinPhaseSensitivity = 0.001;

bool ValidBus(const PowerSystem& system, int busIndex) {
  return busIndex >= 1 && busIndex <= system.BusCount();
}

Complex BusVoltage(const PowerSystem& system, int busIndex) {
  const model::BusRec& bus = system.Bus(busIndex);
  return {static_cast<double>(bus.Re), static_cast<double>(bus.Im)};
}

std::string Ends(const TTRLine& branch) {
  return " from " + util::FormatInt(branch.FromNumber, 5) + " to " +
         util::FormatInt(branch.ToNumber, 5);
}

// The second equation of the bus is its voltage, held by a regulating generator.
bool HoldsVoltage(const PowerSystem& system, int busIndex) {
  return system.Bus(busIndex).Type == 2 && RegulatingGen(system, busIndex) != 0;
}

// Why a control cannot act, or an empty text when it can.
std::string Unusable(const PowerSystem& system, const LTCRec& control) {
  const TTRLine& branch = *control.Branch;
  if (!ValidBus(system, control.RegBus))
    return "Regulated bus for transformer" + Ends(branch) + " not found";
  if (branch.Type == PhaseShifterType && control.RegBus != branch.FromBus &&
      control.RegBus != branch.ToBus)
    return "Phase shifter" + Ends(branch) + " not regulating terminal bus";
  return {};
}

void SwitchOff(LTCRec& control, const std::string& why, TMessageSink& sink) {
  control.ControlOn = 0;
  sink.LogLine(why + " - control switched off");
}

}  // namespace

Extended ControlMiddle(const LTCRec& control) {
  return (static_cast<Extended>(control.Minimum) + control.Maximum) / 2;
}

int TapPosition(const LTCRec& control, Extended value) {
  if (control.Step <= 0) return 0;
  return static_cast<int>(util::RoundToInt((value - ControlMiddle(control)) / control.Step));
}

Extended SnapToStep(const LTCRec& control, Extended value) {
  const Extended middle = ControlMiddle(control);
  Extended snapped = value;
  if (control.Step > 0)
    snapped = middle + util::RoundHalfEven((value - middle) / control.Step) * control.Step;
  return std::clamp(snapped, static_cast<Extended>(control.Minimum),
                    static_cast<Extended>(control.Maximum));
}

Extended CalculateXFTapSense(PowerSystem& system, TTRLine& branch, int meteredBus,
                             const TSolverContext& ctx, bool refactor) {
  const int from = branch.FromBus;
  const int to = branch.ToBus;
  const bool phase = branch.Type == PhaseShifterType;
  if (phase && meteredBus != from && meteredBus != to) {
    ctx.Messages().LogLine("Error in CalculateXFTapSense - meter end not on desired line");
    return 0;
  }
  if (!ValidBus(system, from) || !ValidBus(system, to) || !ValidBus(system, meteredBus) ||
      !branch.InService)
    return 0;
  if (refactor) BuildAndFactorJacobian(system, !ctx.FullWork);

  // Derivatives of the branch's terminal injections (see the header).
  const Complex vi = BusVoltage(system, from);
  const Complex vj = BusVoltage(system, to);
  const Complex y = 1.0 / Complex(branch.R, branch.X);
  const double a = branch.TapRatio;
  const double theta = static_cast<double>(branch.PhaseShift) * std::numbers::pi / 180.0;
  const Complex shift = std::polar(1.0, theta);
  Complex dIi, dIj;
  if (phase) {
    const Complex j(0, 1);
    dIi = -j * y * shift * vj / a;
    dIj = j * y * std::conj(shift) * vi / a;
  } else {
    const Complex charge(0, static_cast<double>(branch.B) / 2.0);
    dIi = -2.0 * (y + charge) * vi / (a * a * a) + y * shift * vj / (a * a);
    dIj = y * std::conj(shift) * vi / (a * a);
  }
  const Complex dSi = vi * std::conj(dIi);
  const Complex dSj = vj * std::conj(dIj);

  std::vector<TBusPair> rhs(static_cast<std::size_t>(system.BusCount()) + 1);
  auto put = [&](int bus, Complex dS) {
    const model::BusRec& rec = system.Bus(bus);
    if (rec.Type == 3 || rec.Energised == 0) return;
    TBusPair& entry = rhs[static_cast<std::size_t>(bus)];
    entry.First = static_cast<Single>(dS.real());
    entry.Second = HoldsVoltage(system, bus) ? 0.0F : static_cast<Single>(dS.imag());
  };
  put(from, dSi);
  put(to, dSj);
  SolveFactored(system, rhs);

  if (phase) {
    const double direct = meteredBus == from ? dSi.real() : dSj.real();
    const double change = FlowChange(BranchFlowGradient(system, branch, meteredBus), rhs);
    return static_cast<Extended>(direct + change) * std::numbers::pi_v<Extended> / 180;
  }
  const model::BusRec& k = system.Bus(meteredBus);
  if (k.Voltage == 0) return 0;
  const TBusPair& dx = rhs[static_cast<std::size_t>(meteredBus)];
  return (k.Re * dx.First + k.Im * dx.Second) / k.Voltage;
}

void SetBranchTapPhase(PowerSystem& system, TTRLine& branch, Single tap, Single phaseDeg) {
  if (const LTCRec* control = branch.Control) {
    if (branch.Type == TapChangerType)
      tap = std::clamp(tap, control->Minimum, control->Maximum);
    else if (branch.Type == PhaseShifterType)
      phaseDeg = std::clamp(phaseDeg, control->Minimum, control->Maximum);
  }
  SetBranchParameters(system, branch, tap, phaseDeg, branch.R, branch.X, branch.B);
}

bool MoveDevice(PowerSystem& system, LTCRec& control, Extended t, bool timed, Extended delta,
                const TSolverContext& ctx) {
  if (control.Branch == nullptr) return false;
  const Extended step = control.Step;
  if (timed) {
    if (t - control.LastInBandTime < control.Delay) {
      // Still waiting out the delay; the first step is counted from when it ends.
      delta = 0;
      control.LastMoveTime = t;
    } else if (t - control.LastMoveTime >= control.StepInterval) {
      if (control.StepInterval > 0) {
        const Extended steps =
            util::RoundHalfEven((t - control.LastMoveTime) / control.StepInterval);
        delta = std::clamp(delta, -steps * step, steps * step);
      }
    } else {
      delta = 0;
    }
  } else {
    if (control.MovesLeft >= 1) --control.MovesLeft;
    const Extended allowed = control.MovesLeft * step;
    if (std::fabs(delta) > allowed) delta = std::copysign(allowed, delta);
  }
  if (!(std::fabs(delta) > 0)) return false;

  control.LastMoveTime = t;
  TTRLine& branch = *control.Branch;
  if (branch.Type == PhaseShifterType) {
    const Extended angle = SnapToStep(control, branch.PhaseShift + delta);
    ctx.Messages().LogLine("Phase on Transformer" + Ends(branch) + " moved to " +
                           util::FormatReal(angle, 0, 2));
    SetBranchParameters(system, branch, branch.TapRatio, static_cast<Single>(angle), branch.R,
                        branch.X, branch.B);
  } else {
    const Extended tap = SnapToStep(control, branch.TapRatio + delta);
    ctx.Messages().LogLine("Tap on transformer" + Ends(branch) + " moved to " +
                           std::to_string(TapPosition(control, tap)));
    SetBranchParameters(system, branch, static_cast<Single>(tap), branch.PhaseShift, branch.R,
                        branch.X, branch.B);
  }
  return true;
}

namespace {

// Calls visit(branch) for every branch with a control record, in list order. Only the case
// reader gives a branch its control (listing it in the system's controls as it does) and only
// it adds branches, always at the head of the list; so the branches it visits stand as long as
// the head, the number of branches and the number of controls do, and the workspace keeps them
// rather than walking every line of a large network twice a solution.
template <class Visit>
void ForEachControlled(PowerSystem& system, bool reuse, Visit visit) {
  if (system.Controls.empty()) return;  // then no branch has one
  TSolutionWorkspace* ws = reuse ? FindWorkspace(system) : nullptr;
  if (ws == nullptr) {
    for (TTRLine* branch = system.BranchHead; branch != nullptr; branch = branch->Next)
      if (branch->Control != nullptr) visit(*branch);
    return;
  }
  if (ws->ControlledHead != system.BranchHead ||
      ws->ControlledBranchCount != system.BranchCount() ||
      ws->ControlCount != system.Controls.size()) {
    ws->ControlledBranches.clear();
    for (TTRLine* branch = system.BranchHead; branch != nullptr; branch = branch->Next)
      if (branch->Control != nullptr) ws->ControlledBranches.push_back(branch);
    ws->ControlledHead = system.BranchHead;
    ws->ControlledBranchCount = system.BranchCount();
    ws->ControlCount = system.Controls.size();
  }
  for (TTRLine* branch : ws->ControlledBranches) visit(*branch);
}

}  // namespace

bool TransformerControlPass(Extended t, bool timed, PowerSystem& system, TSolverContext& ctx) {
  bool moved = false;
  bool first = true;  // the Jacobian is factorised once per pass, for its first device
  ForEachControlled(system, !ctx.FullWork, [&](TTRLine& line) {
    TTRLine* const branch = &line;
    LTCRec* control = branch->Control;
    if (!branch->InService || control == nullptr || control->ControlOn == 0) return;
    if (branch->Type != TapChangerType && branch->Type != PhaseShifterType) return;
    if (const std::string why = Unusable(system, *control); !why.empty()) {
      SwitchOff(*control, why, ctx.Messages());
      return;
    }
    const Extended middle = (static_cast<Extended>(control->BandLow) + control->BandHigh) / 2;
    const Extended value = branch->Type == TapChangerType
                               ? system.Bus(control->RegBus).Voltage
                               : BranchFlow(system, *branch, control->RegBus).P;
    if (value >= control->BandLow && value <= control->BandHigh) {
      control->LastInBandTime = t;
      return;
    }
    control->Sensitivity = CalculateXFTapSense(system, *branch, control->RegBus, ctx, first);
    first = false;
    const Extended sensitivity = control->Sensitivity;
    // A tap whose bus voltage does not answer it (a bus held by a generator) has nothing to
    // correct; dividing by its zero sensitivity would ask for an infinite move.
    const bool acts = branch->Type == TapChangerType
                          ? sensitivity != 0 && std::isfinite(sensitivity)
                          : std::fabs(sensitivity) > MinPhaseSensitivity;
    if (!acts) return;
    moved = MoveDevice(system, *control, t, timed, (middle - value) / sensitivity, ctx) || moved;
  });
  return moved;
}

void RearmMoves(PowerSystem& system) {
  ForEachControlled(system, true, [](TTRLine& branch) {
    LTCRec* control = branch.Control;
    const auto allowance = util::RoundToInt(control->HalfRange / 2.0L);
    control->MovesLeft = static_cast<std::int16_t>(std::min<std::int64_t>(allowance, 10));
  });
}

int DisableUnusableControls(PowerSystem& system, TMessageSink& sink) {
  int count = 0;
  for (TTRLine* branch = system.BranchHead; branch != nullptr; branch = branch->Next) {
    LTCRec* control = branch->Control;
    if (control == nullptr || control->ControlOn == 0) continue;
    if (branch->Type != TapChangerType && branch->Type != PhaseShifterType) continue;
    if (const std::string why = Unusable(system, *control); !why.empty()) {
      SwitchOff(*control, why, sink);
      ++count;
    }
  }
  return count;
}

void InstallTransformerControl(TSolverContext& ctx) {
  ctx.TransformerControlPass = [](Extended t, bool timed, PowerSystem& system, TSolverContext& c) {
    return TransformerControlPass(t, timed, system, c);
  };
  ctx.RearmMoves = [](PowerSystem& system) { RearmMoves(system); };
}

}  // namespace ohmora::solution
