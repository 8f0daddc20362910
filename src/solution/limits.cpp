// Generator Mvar sharing and limits, generator outputs from the solved network, loads and
// energisation.
//
// Sharing. Within the combined range [sum Qmin, sum Qmax] of a bus's online generators every
// generator sits at the same fraction r of its own range:
//     Q_g = Qmin_g + r (Qmax_g - Qmin_g),   r = (Qreq - sum Qmin) / (sum Qmax - sum Qmin).
// Outside it, each starts from its limit (r = 1 above, r = 0 below) and the excess
//     e = Qreq - sum Qmax (above, and when the range is empty), e = Qreq - sum Qmin (below)
// is divided in proportion to the generators' own ranges, or equally when every range is empty,
// so the group total always equals the requirement and a single generator carries all of it.
// The limit rule then decides whether the bus keeps regulating.

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "cost/cost_model.h"
#include "model/load_model.h"
#include "solution/solution.h"
#include "solution/workspace.h"
#include "util/format.h"

namespace ohmora::solution {

using model::BusRec;
using model::GenRec;
using model::PowerSystem;

namespace {

std::string Int5(std::int32_t v) {
  return util::FormatInt(v, 5);
}

struct TGroup {
  int Online = 0;
  Single Q = 0, QMax = 0, QMin = 0;
};

TGroup Group(const PowerSystem& system, const BusRec& bus) {
  TGroup g;
  for (std::int32_t gi : bus.Gens) {
    const GenRec& gen = system.Gen(gi);
    if (!gen.InService) continue;
    ++g.Online;
    g.Q += gen.Q;
    g.QMax += gen.QMax;
    g.QMin += gen.QMin;
  }
  return g;
}

}  // namespace

bool IsRegulating(const GenRec& gen) {
  return gen.InService && gen.AVROn && !gen.AtVarLimit;
}

int RegulatingGen(const PowerSystem& system, int busIndex) {
  int found = 0;
  for (std::int32_t gi : system.Bus(busIndex).Gens)
    if (IsRegulating(system.Gen(gi))) found = gi;
  return found;
}

int LastOnlineGen(const PowerSystem& system, int busIndex) {
  int found = 0;
  for (std::int32_t gi : system.Bus(busIndex).Gens)
    if (system.Gen(gi).InService) found = gi;
  return found;
}

int OnlineGenCount(const PowerSystem& system, int busIndex) {
  int count = 0;
  for (std::int32_t gi : system.Bus(busIndex).Gens)
    if (system.Gen(gi).InService) ++count;
  return count;
}

void ShareVars(PowerSystem& system, int busIndex, Single qReq) {
  const BusRec& bus = system.Bus(busIndex);
  const TGroup group = Group(system, bus);
  if (group.Online == 0) return;
  Single r = 1.0F;
  Single excess = qReq - group.QMax;
  if (group.QMax != group.QMin) {
    r = (qReq - group.QMin) / (group.QMax - group.QMin);
    if (r > 1.0F) {
      r = 1.0F;
    } else if (r < 0.0F) {
      r = 0.0F;
      excess = qReq - group.QMin;
    } else {
      excess = 0;
    }
  }
  const Single range = group.QMax - group.QMin;
  for (std::int32_t gi : bus.Gens) {
    GenRec& gen = system.Gen(gi);
    if (!gen.InService) continue;
    gen.Q = gen.QMin + r * (gen.QMax - gen.QMin);
    if (excess != 0)
      gen.Q += range > 0 ? excess * ((gen.QMax - gen.QMin) / range)
                         : excess / static_cast<Single>(group.Online);
  }
}

namespace {

std::vector<std::int32_t> AllBuses(const PowerSystem& system) {
  std::vector<std::int32_t> all(static_cast<std::size_t>(system.BusCount()));
  for (int i = 1; i <= system.BusCount(); ++i) all[static_cast<std::size_t>(i) - 1] = i;
  return all;
}

}  // namespace

bool CheckVarLimitsOver(PowerSystem& system, TSolutionWorkspace& ws,
                        std::span<const std::int32_t> buses, Extended tolerance,
                        const TSolverContext& ctx, bool reuse, bool watch) {
  GenOutputsOver(system, ws, buses, TGenOutputMode::VarSharing, ctx, reuse);
  // Within one solution a bus limited again and again at a limit it keeps being released from
  // is switching in turn (each pass moves the voltages just so that the other state is called
  // for): it is held at that limit from then on.
  auto mark = [&](int bus) -> TLimitMark& {
    TLimitMark& m = ws.LimitMarks[static_cast<std::size_t>(bus)];
    if (!m.Marked()) ws.MarkedBuses.push_back(bus);
    return m;
  };
  auto held = [&](int bus) { return watch && ws.LimitMarks[static_cast<std::size_t>(bus)].Held; };
  auto limited = [&](int bus, bool atMax) {
    if (!watch) return;
    TLimitMark& m = ws.LimitMarks[static_cast<std::size_t>(bus)];
    if ((atMax ? m.FromMax : m.FromMin) >= ReleasesBeforeHold) mark(bus).Held = true;
  };
  if (watch) ws.LastSwitched.clear();
  bool anySwitched = false;
  auto log = [&](const BusRec& bus, const char* what) {
    if (ctx.MessageLevel >= 1) ctx.Messages().LogLine("Gen at " + Int5(bus.Number) + what);
  };
  const Extended x = tolerance;
  for (const std::int32_t i : buses) {
    BusRec& bus = system.Bus(i);
    // A dead bus has no network Mvar to compare with its limits (the solution skips it).
    if (!bus.Energised) continue;
    const TGroup g = Group(system, bus);
    if (g.Online == 0) continue;
    auto setAll = [&](bool atLimit, bool toMax) {
      for (std::int32_t gi : bus.Gens) {
        GenRec& gen = system.Gen(gi);
        if (!gen.InService) continue;
        gen.AtVarLimit = atLimit;
        if (atLimit) gen.Q = toMax ? gen.QMax : gen.QMin;
      }
    };
    const Extended q = g.Q, qmax = g.QMax, qmin = g.QMin;
    const bool isHeld = held(i);
    if (!isHeld && RegulatingGen(system, i) == 0 && qmin + x < q && q < qmax - x)
      setAll(false, false);
    bool switched = false;
    if (q > qmax + x) {
      setAll(true, true);
      log(bus, " at max vars");
      switched = true;
      limited(i, true);
    } else if (q < qmin - x) {
      setAll(true, false);
      log(bus, " at min vars");
      switched = true;
      limited(i, false);
    }
    if (!switched && !isHeld && g.QMax != g.QMin) {
      // At a limit, with the regulated voltage past the set point on the side the limit cannot
      // correct: the generators can take the voltage back, so they rejoin regulation.
      const GenRec& last = system.Gen(LastOnlineGen(system, i));
      const int k = last.RegBus >= 1 && last.RegBus <= system.BusCount() ? last.RegBus : i;
      BusRec& regulated = system.Bus(k);
      const Extended vset = last.VoltageSetpoint;
      const Extended vk = regulated.Voltage;
      const bool fromMax = vk - vset > VarBackOffTolerance && g.Q == g.QMax;
      const bool fromMin = vset - vk > VarBackOffTolerance && g.Q == g.QMin;
      if (fromMax || fromMin) {
        bool anyAvr = false;
        for (std::int32_t gi : bus.Gens) {
          GenRec& gen = system.Gen(gi);
          if (!gen.InService) continue;
          gen.AtVarLimit = false;
          anyAvr = anyAvr || gen.AVROn;
        }
        if (anyAvr) {
          SetVoltage(regulated, vset, regulated.Angle);
          ++ws.NetworkEpoch;  // a voltage has moved: the network powers with it
          log(bus, " has backed off var limit");
          switched = true;
          if (watch) {
            TLimitMark& m = mark(i);
            std::uint8_t& count = fromMax ? m.FromMax : m.FromMin;
            if (count < 255) ++count;
          }
        }
      }
    }
    if (switched && watch) ws.LastSwitched.push_back(i);
    anySwitched = anySwitched || switched;
  }
  return anySwitched;
}

bool CheckVarLimits(PowerSystem& system, Extended tolerance, const TSolverContext& ctx) {
  return CheckVarLimitsOver(system, Workspace(system), AllBuses(system), tolerance, ctx, false,
                            false);
}

void GenOutputsOver(PowerSystem& system, TSolutionWorkspace& ws,
                    std::span<const std::int32_t> buses, TGenOutputMode mode,
                    const TSolverContext& ctx, bool reuse) {
  for (const std::int32_t i : buses) {
    BusRec& bus = system.Bus(i);
    if (!bus.Energised || OnlineGenCount(system, i) == 0) continue;
    const int reg = RegulatingGen(system, i);
    // Only the buses that take something from the network have their power computed.
    if (mode == TGenOutputMode::VarSharing) {
      if (bus.Type != 2 || reg == 0) continue;
      const TBusPair s = NetworkPower(system, ws, i, reuse);
      const Single qInj = s.Second + bus.LoadQ;
      ShareVars(system, i, qInj);
    } else if (bus.Type == 3 && reg != 0) {
      const TBusPair s = NetworkPower(system, ws, i, reuse);
      const Single pInj = s.First + bus.LoadP;
      const Single qInj = s.Second + bus.LoadQ;
      GenRec& gen = system.Gen(reg);
      gen.SlackMWAdjust = dispatch::GovernorMW(gen, *ctx.Settings) - pInj;
      gen.PActual = dispatch::MWOutput(gen, *ctx.Settings);
      gen.Q = qInj;
    }
  }
}

void GenOutputsFromNetwork(PowerSystem& system, TGenOutputMode mode, const TSolverContext& ctx) {
  GenOutputsOver(system, Workspace(system), AllBuses(system), mode, ctx, false);
}

void DetermineCnstLoad(BusRec& bus) {
  // A dead bus or a switched-off load shows 0 by rule, not because the case asks for none.
  if (!bus.Energised || !bus.LoadConnected) return;
  bus.SchedLoadP = bus.LoadP;
  bus.SchedLoadQ = bus.LoadQ;
}

void SetVoltage(BusRec& bus, Extended v, Extended angle) {
  bus.Voltage = v;
  bus.Angle = angle;
  bus.AngleCopy = static_cast<Single>(angle);
  bus.Re = v * std::cos(angle);
  bus.Im = v * std::sin(angle);
}

namespace {

void EnergizeImpl(PowerSystem& system, int busIndex, Extended v, Extended angle, bool rampLimits) {
  BusRec& bus = system.Bus(busIndex);
  // A borrowed voltage may not be a start the network solves from.
  if (TSolutionWorkspace* ws = FindWorkspace(system); ws && ws->PendingStarts == TStartKind::None)
    ws->PendingStarts = TStartKind::Reenergised;
  bus.Energised = 1;
  SetVoltage(bus, v, angle);
  model::UpdateLoad(system, busIndex);
  for (std::int32_t gi : bus.Gens) {
    GenRec& gen = system.Gen(gi);
    if (gen.InService) continue;
    gen.InService = true;
    if (rampLimits) gen.PSetpoint = gen.PMin;
  }
}

}  // namespace

void Energize(PowerSystem& system, int busIndex, Extended v, Extended angle,
              const TSolverContext& ctx) {
  EnergizeImpl(system, busIndex, v, angle, ctx.Settings->EnforceGenMWRampLimits);
}

void Energize(PowerSystem& system, int busIndex, Extended v, Extended angle) {
  EnergizeImpl(system, busIndex, v, angle, false);
}

void DeEnergize(PowerSystem& system, int busIndex) {
  BusRec& bus = system.Bus(busIndex);
  bus.Energised = 0;
  SetVoltage(bus, 0, 0);
  model::UpdateLoad(system, busIndex);
  for (std::int32_t gi : bus.Gens) system.Gen(gi).InService = false;
}

Extended SlackAngle(const PowerSystem& system) {
  return system.SlackBus >= 1 && system.SlackBus <= system.BusCount()
             ? system.Bus(system.SlackBus).Angle
             : 0.0L;
}

void FlatStart(PowerSystem& system) {
  const Extended angle = SlackAngle(system);
  for (int i = 1; i <= system.BusCount(); ++i) {
    BusRec& bus = system.Bus(i);
    if (bus.Type == 3) continue;
    const int g = RegulatingGen(system, i);
    SetVoltage(bus, g != 0 ? static_cast<Extended>(system.Gen(g).VoltageSetpoint) : 1.0L, angle);
  }
}

}  // namespace ohmora::solution
