// The power flow report: one block of lines per bus. MW and Mvar are per unit x 100; currents
// are |S| / V x 100 MVA / (sqrt 3 x base kV) in amperes. The mismatch line balances the block's
// own figures, so it shows up exactly where the printed flows do not add up.

#include <cmath>
#include <numbers>
#include <string>

#include "cost/cost_model.h"
#include "solution/solution.h"
#include "util/format.h"

namespace ohmora::solution {

namespace {

std::string Fixed(double v, int width, int decimals) {
  return util::FormatReal(v, width, decimals);
}
std::string Int(std::int32_t v, int width) {
  return util::FormatInt(v, width);
}
// A bus name in the column names are laid out for: eight characters (a longer name takes the
// room it needs and pushes the numbers after it along).
std::string Name(const std::string& name) {
  return name.size() < NameWidth ? name + std::string(NameWidth - name.size(), ' ') : name;
}

constexpr double ReportTolerance = 0.05;  // MW / Mvar: the convergence tolerance x 100

}  // namespace

void BusReportBlock(std::vector<std::string>& lines, int busIndex, const model::PowerSystem& system,
                    const TSolverContext& ctx) {
  const model::BusRec& bus = system.Bus(busIndex);
  const double v = static_cast<double>(bus.Voltage);
  // A blank between the name and the base kV, which a name of the full eight characters would
  // otherwise run into ("RIVERTON345.0").
  lines.push_back("BUS " + Int(bus.Number, 5) + " " + Name(bus.Name) + " " +
                  Fixed(bus.BaseKV, 5, 1) + "  MW    MVR  " + Fixed(v, 5, 3) + " " +
                  Fixed(static_cast<double>(bus.Angle) * 180.0 / std::numbers::pi, 5, 1) +
                  Int(bus.AreaNumber, 3));
  double sumP = 0, sumQ = 0;

  if (!bus.Gens.empty()) {
    double mw = 0, mvar = 0;
    bool any = false;
    for (std::int32_t gi : bus.Gens) {
      const model::GenRec& gen = system.Gen(gi);
      if (!gen.InService) continue;
      any = true;
      mw += dispatch::MWOutput(gen, *ctx.Settings);
      mvar += gen.Q;
    }
    if (any) {
      lines.push_back(" GENERATION          " + Fixed(mw * 100, 7, 1) + Fixed(mvar * 100, 7, 1));
      sumP += mw * 100;
      sumQ += mvar * 100;
    } else {
      lines.push_back(" GENERATION             0.0    0.0   (OPEN)");
    }
  }

  if (BusHasShunt(bus)) {
    const double g = static_cast<double>(bus.ShuntG) * v * v * 100;
    const double cap = bus.CapacitorOn ? static_cast<double>(bus.CapacitorB) * v * v * 100 : 0.0;
    lines.push_back(" SHUNT [GEN = +]     " + Fixed(g, 7, 1) + Fixed(cap, 7, 1));
    sumP -= g;
    sumQ += cap;
  }

  if (bus.LoadP != 0 || bus.LoadQ != 0) {
    lines.push_back(" LOAD                " + Fixed(bus.LoadP * 100.0, 7, 1) +
                    Fixed(bus.LoadQ * 100.0, 7, 1));
    sumP -= bus.LoadP * 100.0;
    sumQ -= bus.LoadQ * 100.0;
  }

  for (const model::TConnection& c : bus.Connections) {
    const model::TTRLine& line = *c.Line;
    const int far = c.OtherBus;
    const bool farValid = far >= 1 && far <= system.BusCount();
    const TBranchFlow flow = BranchFlow(system, line, busIndex);
    const double amps = bus.BaseKV > 0
                            ? static_cast<double>(BranchCurrent(system, line, busIndex)) * 1000.0 *
                                  100.0 / (std::sqrt(3.0) * bus.BaseKV)
                            : 0.0;
    std::string text = " TO " + Int(farValid ? system.Bus(far).Number : 0, 5) + " " +
                       Name(farValid ? system.Bus(far).Name : std::string()) +
                       Int(line.Circuit, 3) + Fixed(flow.P * 100.0, 7, 1) +
                       Fixed(flow.Q * 100.0, 7, 1) + Fixed(amps, 5, 0);
    const bool tapFields =
        line.FromBus == busIndex && (line.TapRatio != 1.0F || line.PhaseShift != 0.0F);
    if (tapFields) text += "  " + Fixed(line.TapRatio, 5, 3) + Fixed(line.PhaseShift, 5, 1);
    if (!line.InService) text += tapFields ? " OP" : "         OP";
    lines.push_back(text);
    sumP -= flow.P * 100.0;
    sumQ -= flow.Q * 100.0;
  }

  if (std::fabs(sumP) > ReportTolerance || std::fabs(sumQ) > ReportTolerance)
    lines.push_back("Mismatch              " + Fixed(sumP, 6, 1) + " " + Fixed(sumQ, 6, 1));
  lines.push_back(" ");
}

std::vector<std::string> ReportColumnHeadings() {
  auto right = [](const std::string& s, std::size_t width) {
    return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
  };
  // Each heading in the width of its figure, as BusReportBlock writes them.
  const std::string bus = "BUS " + right("No.", 5) + " " + Name("Name") + " " + right("kV", 5) +
                          "  MW    MVR  " + right("V pu", 5) + " " + right("Deg", 5) + " Area";
  const std::string branch = " TO " + right("No.", 5) + " " + Name("Name") + right("Ckt", 3) +
                             right("MW", 7) + right("Mvar", 7) + right("Amps", 5) + "  " +
                             right("Tap", 5) + right("Deg", 5);
  return {bus, branch, " "};
}

}  // namespace ohmora::solution
