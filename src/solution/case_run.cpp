#include "solution/case_run.h"

#include <numbers>
#include <string>
#include <vector>

#include "cost/cost_model.h"
#include "model/changes.h"
#include "solution/transformer_control.h"
#include "util/format.h"

namespace ohmora::solution {

void PrepareCaseForSolution(model::PowerSystem& system, TSolverContext& ctx) {
  OpenCaseSolverSetup(system, ctx);
  for (int g = 1; g <= system.GenCount(); ++g)
    dispatch::MoveMW(system.Gen(g), system, *ctx.Settings, -1, 0);
  system.CaseState = 1;
}

void UseScheduledChanges(TSolverContext& ctx) {
  TMessageSink* sink = ctx.Sink;
  ctx.ApplyScheduledChanges = [sink](Extended t, model::PowerSystem& system) {
    TSolutionRestamper restamper(system);
    model::ApplyChanges(system, t, *sink, &restamper);
  };
}

void WriteBusCsv(std::ostream& out, const model::PowerSystem& system) {
  out << "number,type,energised,vm,va_deg\n";
  for (int i = 1; i <= system.BusCount(); ++i) {
    const model::BusRec& bus = system.Bus(i);
    out << bus.Number << ',' << bus.Type << ',' << static_cast<int>(bus.Energised) << ','
        << util::FormatReal(bus.Voltage, 0, 8) << ','
        << util::FormatReal(bus.Angle * 180 / std::numbers::pi_v<Extended>, 0, 6) << '\n';
  }
}

void WritePowerFlowReport(std::ostream& out, const model::PowerSystem& system,
                          const TSolverContext& ctx) {
  std::vector<std::string> lines;
  for (int i = 1; i <= system.BusCount(); ++i) {
    lines.clear();
    BusReportBlock(lines, i, system, ctx);
    for (const std::string& line : lines) out << line << '\n';
  }
}

}  // namespace ohmora::solution
