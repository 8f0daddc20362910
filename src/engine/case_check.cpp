#include "engine/case_check.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

#include "dispatch/area_quantities.h"
#include "engine/case_files.h"
#include "engine/area_time.h"
#include "engine/event.h"
#include "engine/script.h"
#include "model/case_reader.h"
#include "util/errors.h"
#include "util/paths.h"

namespace ohmora::engine {

namespace {

using model::AreaRec;
using model::PowerSystem;

std::string AreaLabel(const AreaRec& area) {
  std::string name = area.Name;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return "Area " + std::to_string(area.Number) + (name.empty() ? "" : " (" + name + ")");
}

std::string Megawatts(Extended pu) {
  char buffer[32];
  const double mw = std::round(static_cast<double>(pu) * 1000.0) / 10.0;  // 0.1 MW
  std::snprintf(buffer, sizeof buffer, "%.1f", mw == 0 ? 0.0 : mw);
  std::string s = buffer;
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

// Bus numbers as runs: "4-7, 9, 12"; a list of hundreds is cut after the first runs, since a
// line that long helps nobody find the break.
std::string BusRuns(const std::vector<std::int32_t>& numbers) {
  constexpr int MaxRuns = 40;
  std::string s;
  int runs = 0;
  for (std::size_t i = 0; i < numbers.size(); ++runs) {
    if (runs == MaxRuns) {
      s += " and " + std::to_string(numbers.size() - i) + " more";
      break;
    }
    std::size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    if (!s.empty()) s += ", ";
    s += std::to_string(numbers[i]);
    if (j > i) s += (j == i + 1 ? ", " : "-") + std::to_string(numbers[j]);
    i = j + 1;
  }
  return s;
}

void CheckAreas(const std::string& file, const PowerSystem& system, TFindings& findings) {
  for (int a = 1; a <= system.AreaCount(); ++a) {
    const AreaRec& area = system.Area(a);
    if (area.ControlStatus == 0) continue;
    bool onControl = false, curved = false;
    for (int g = 1; g <= system.GenCount(); ++g) {
      const model::GenRec& gen = system.Gen(g);
      if (!gen.InService || !gen.OnAGC || !dispatch::GenInArea(system, gen, area)) continue;
      onControl = true;
      if (gen.HasDispatchData && (gen.CostC != 0 || gen.CostD != 0)) curved = true;
    }
    if (!onControl)
      findings.Warn(file, 0,
                    AreaLabel(area) +
                        " is on automatic control but has no generator on control: give its "
                        "generators DYNAMICS data, or set its AREACONTROLSTATUS to 0");
    else if (area.ControlStatus == 2 && !curved)
      findings.Warn(file, 0,
                    AreaLabel(area) +
                        " is on economic dispatch, but none of its generators on control has a "
                        "rising incremental cost (cost c or d): it cannot dispatch; give them "
                        "GEN NEW ED INFO costs, or use participation factors (status 1)");
  }
}

// The file's schedule stands only until the first step, which rebuilds every area's export from
// the transactions in effect.
void CheckSchedules(const std::string& file, PowerSystem& system,
                    const model::TSimSettings& settings, TFindings& findings) {
  std::map<int, Extended> net;
  if (TScriptEventList* list = FindScriptList(system))
    for (const auto& event : *list) {
      const auto* t = dynamic_cast<const TTransEvent*>(event.get());
      if (!t || (t->Field != FldMWFirm && t->Field != FldMWNonFirm)) continue;
      // What the first step's ramping gives: a sale starting at the start time adds nothing
      // yet, one that has ended may still be ramping out.
      const Extended amount = ScheduledAmountAt(t->Time, t->EndTime, t->Value1,
                                                settings.StartTime, settings.TransRampTime);
      net[t->Seller] += amount;
      net[t->Index] -= amount;
    }
  for (int a = 1; a <= system.AreaCount(); ++a) {
    const AreaRec& area = system.Area(a);
    const Extended scheduled = area.ScheduledExport, fromTransactions = net[a];
    if (std::fabs(scheduled - fromTransactions) < 0.0005L) continue;
    findings.Warn(file, 0,
                  AreaLabel(area) + " schedules " + Megawatts(scheduled) +
                      " MW in the case; its transactions give " + Megawatts(fromTransactions) +
                      " MW from the first step: add TRANSACTION lines to the script to keep the "
                      "schedule");
  }
}

void CheckReach(const std::string& file, const PowerSystem& system, TFindings& findings) {
  const std::vector<bool> reached = system.ReachableFromSlack();
  std::vector<std::int32_t> dark;
  for (int i = 1; i <= system.BusCount(); ++i)
    if (!reached[static_cast<std::size_t>(i)]) dark.push_back(system.Bus(i).Number);
  if (dark.empty()) return;
  findings.Warn(file, 0,
                std::string(dark.size() == 1 ? "bus " : "buses ") + BusRuns(dark) +
                    (dark.size() == 1 ? " is" : " are") +
                    " reached by no slack bus; the first solution de-energises " +
                    (dark.size() == 1 ? "it" : "them"));
}

void CheckDisplay(const std::string& casePath, const model::TSimSettings& settings,
                  const TCheckOptions& options, TFindings& findings) {
  const std::string display = MainOnelineFileOf(casePath, settings.MainOneline);
  if (const std::string found = util::FindFileIgnoringExtensionCase(display); !found.empty()) {
    if (options.ReadDisplay)
      if (const std::string problem = options.ReadDisplay(found); !problem.empty())
        findings.Warn(found, 0, problem);
    return;
  }
  findings.Warn(casePath, 0,
                "the oneline display " + settings.MainOneline +
                    " does not exist; draw one with: ohmora-omd auto " + casePath + " -o " +
                    display);
}

}  // namespace

TFindings CheckCase(const std::string& casePath, const TCheckOptions& options) {
  TFindings findings;
  TSilentSink sink;  // the checker speaks only in findings
  model::TSimSettings settings;
  std::unique_ptr<PowerSystem> system;
  const bool ownScript = !options.ScriptPath.empty();
  try {
    system = model::ReadCase(
        casePath, /*readOptions=*/true, settings, sink,
        [&](PowerSystem& s, const std::string& path, Extended offset) {
          if (!ownScript) ReadScriptFile(path, s, offset, sink, &findings);
        },
        &findings);
    if (ownScript && !ReadScriptFile(options.ScriptPath, *system, -1, sink, &findings))
      return findings;
  } catch (const TFileError& e) {
    std::string text = e.Message;
    if (!e.Field.empty()) text += " (" + e.Field + ")";
    if (!e.Offending.empty()) text += ": \"" + e.Offending.substr(0, 80) + "\"";
    findings.Error(e.File.empty() ? casePath : e.File, e.Line, text);
    return findings;
  } catch (const TOhmoraError& e) {
    findings.Error(casePath, 0, e.Text);
    return findings;
  }
  const std::string file = util::FindFileIgnoringExtensionCase(casePath);
  CheckAreas(file, *system, findings);
  CheckSchedules(file, *system, settings, findings);
  CheckReach(file, *system, findings);
  CheckDisplay(casePath, settings, options, findings);
  return findings;
}

std::vector<std::string> FindingLines(const TFindings& findings) {
  std::vector<std::string> lines;
  for (const TFinding& f : findings.All()) lines.push_back(FormatFinding(f));
  return lines;
}

}  // namespace ohmora::engine
