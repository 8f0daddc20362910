#include "engine/area_sample.h"

#include "dispatch/area_quantities.h"
#include "engine/area_time.h"
#include "util/format.h"

namespace ohmora::engine {

namespace {

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

std::string Num(double v, int decimals) {
  return util::FormatReal(v, 0, decimals);
}

}  // namespace

const char* const CsvTimeHeader = "Time (s),Clock";

TAreaSample SampleArea(const TSimContext& c, int a) {
  const model::PowerSystem& s = *c.System;
  const model::AreaRec& area = s.Area(a);
  TAreaSample out;
  out.Number = area.Number;
  out.Name = Trim(area.Name);
  out.ACE = static_cast<double>(dispatch::AreaACE(s, a, c.Settings.Frequency,
                                                  c.Settings.SchedSysFreq)) * 100;
  out.Load = static_cast<double>(dispatch::AreaLoad(s, a, dispatch::KindMW)) * 100;
  out.Generation =
      static_cast<double>(dispatch::AreaGeneration(s, c.Settings, a, dispatch::KindMW)) * 100;
  out.Losses = static_cast<double>(dispatch::AreaLosses(s, c.Settings, a, dispatch::KindMW)) * 100;
  out.ScheduledExport = static_cast<double>(area.ScheduledExport) * 100;
  out.CostPerHour = static_cast<double>(AreaStepCost(s, c.Settings, c.Transactions, a, 3600));
  out.AverageCost = static_cast<double>(AreaAverageCost(s, c.Settings, c.Transactions, a));
  return out;
}

TStepSample SampleStep(const TSimContext& c, Extended t) {
  TStepSample out;
  out.Time = t;
  out.Frequency = static_cast<double>(c.Settings.Frequency);
  if (!c.System) return out;
  out.Areas.reserve(static_cast<std::size_t>(c.System->AreaCount()));
  for (int a = 1; a <= c.System->AreaCount(); ++a) out.Areas.push_back(SampleArea(c, a));
  return out;
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string q = "\"";
  for (char ch : text) {
    if (ch == '"') q += '"';
    q += ch;
  }
  return q + "\"";
}

std::string CsvTimeColumns(Extended t) {
  return util::FormatReal(t, 0, 1) + "," + util::FormatTime(t, 0, true, false, true);
}

void TTraceWriter::Write(const TSimContext& c, Extended t) {
  const TStepSample sample = SampleStep(c, t);
  if (!HeaderWritten) {
    Out << CsvTimeHeader << ",Frequency (Hz)";
    for (const TAreaSample& a : sample.Areas) {
      const std::string who = "Area " + std::to_string(a.Number) +
                              (a.Name.empty() ? std::string() : " " + a.Name) + " ";
      for (const char* series :
           {"ACE (MW)", "Load (MW)", "Generation (MW)", "Losses (MW)",
            "Scheduled Interchange (MW)", "Cost ($/h)", "Average Cost ($/MWh)"})
        Out << ',' << CsvField(who + series);
    }
    Out << '\n';
    HeaderWritten = true;
    AreaCount = static_cast<int>(sample.Areas.size());
  }
  Out << CsvTimeColumns(t) << ',' << Num(sample.Frequency, 6);
  // A case keeps its areas for the whole run; the columns stay those of the header.
  for (int i = 0; i < AreaCount; ++i) {
    if (i >= static_cast<int>(sample.Areas.size())) {
      Out << ",,,,,,,";
      continue;
    }
    const TAreaSample& a = sample.Areas[static_cast<std::size_t>(i)];
    Out << ',' << Num(a.ACE, 4) << ',' << Num(a.Load, 4) << ',' << Num(a.Generation, 4) << ','
        << Num(a.Losses, 4) << ',' << Num(a.ScheduledExport, 4) << ',' << Num(a.CostPerHour, 2)
        << ',' << Num(a.AverageCost, 4);
  }
  Out << '\n';
}

}  // namespace ohmora::engine
