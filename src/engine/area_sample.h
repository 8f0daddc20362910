#pragma once
// What the strip charts and the runner's trace record of one step: the system frequency and, per
// control area, the quantities it is judged by, in MW, Hz and dollars. Both take them from here,
// so a chart saved as CSV and a trace of the same run agree (to the chart's 4-byte reals).
//
//   ACE, load, generation, losses, scheduled export   the area functions of the present solution
//                                                     and transactions, per unit x 100 = MW
//   cost per hour                                     the area's cost over a step of 3600 s
//   average cost                                      cost per hour / load in MW; 0 at zero load

#include <ostream>
#include <string>
#include <vector>

#include "engine/context.h"
#include "util/types.h"

namespace ohmora::engine {

struct TAreaSample {
  int Number = 0;
  std::string Name;  // trimmed
  double ACE = 0, Load = 0, Generation = 0, Losses = 0, ScheduledExport = 0;  // MW
  double CostPerHour = 0;                                                    // $/h
  double AverageCost = 0;                                                    // $/MWh
};

struct TStepSample {
  Extended Time = 0;
  double Frequency = 0;  // Hz
  std::vector<TAreaSample> Areas;
};

// The area of index a (1-based) of the context's case.
TAreaSample SampleArea(const TSimContext& context, int areaIndex);
// The whole system at time t (no case: the frequency alone).
TStepSample SampleStep(const TSimContext& context, Extended t);

// CSV helpers shared by the trace and the charts' data files: a field quoted when it holds a
// comma, a quote or a line break; the two time columns (seconds, then the clock time).
std::string CsvField(const std::string& text);
std::string CsvTimeColumns(Extended t);
extern const char* const CsvTimeHeader;  // "Time (s),Clock"

// The runner's trace: one header line naming every column with its unit, then one row per step.
class TTraceWriter {
 public:
  explicit TTraceWriter(std::ostream& out) : Out(out) {}
  // The header is written before the first row, from the areas of the case at that time.
  void Write(const TSimContext& context, Extended t);
  bool Failed() const { return !Out; }

 private:
  std::ostream& Out;
  bool HeaderWritten = false;
  int AreaCount = 0;
};

}  // namespace ohmora::engine
