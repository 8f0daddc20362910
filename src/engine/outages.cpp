#include "engine/outages.h"

#include <iterator>

#include "engine/observer.h"
#include "solution/solution.h"
#include "util/format.h"

namespace ohmora::engine {

namespace {

bool InArea(const model::PowerSystem& system, int busIndex, int areaNumber) {
  return busIndex >= 1 && busIndex <= system.BusCount() &&
         system.Bus(busIndex).AreaNumber == areaNumber;
}

// Step 1 of both checks: outages whose time has passed end, each with one message.
template <class Announce>
void EndOutages(model::PowerSystem& system, Extended t, Announce announce) {
  for (model::TTRLine* b = system.BranchHead; b; b = b->Next) {
    if (b->OutageEndTime > 0 && t > b->OutageEndTime) {
      b->OutageEndTime = -1;
      announce(ReturnToServiceText(*b));
    }
  }
}

}  // namespace

int PickIndex(const double* probabilities, int count, double r) {
  double low = 0;
  for (int i = 0; i < count; ++i) {
    const double high = low + probabilities[i];
    if (r >= low && r < high) return i;
    low = high;
  }
  return count - 1;
}

const TOutageCause& PickOutageCause(TRandom& random) {
  constexpr int n = static_cast<int>(std::size(OutageCauses));
  double p[n];
  for (int i = 0; i < n; ++i) p[i] = OutageCauses[i].Probability;
  return OutageCauses[PickIndex(p, n, random.Uniform())];
}

const TOverheatConsequence& PickOverheatConsequence(TRandom& random) {
  constexpr int n = static_cast<int>(std::size(OverheatConsequences));
  double p[n];
  for (int i = 0; i < n; ++i) p[i] = OverheatConsequences[i].Probability;
  return OverheatConsequences[PickIndex(p, n, random.Uniform())];
}

std::string LineLabel(const model::TTRLine& branch) {
  return util::FormatInt(branch.FromNumber, 5) + "-" + util::FormatInt(branch.ToNumber, 5);
}

std::string ReturnToServiceText(const model::TTRLine& branch) {
  return "You may now return line " + LineLabel(branch) + " to service.";
}

void CheckOverheating(TSimContext& context, Extended t, Extended dt, Extended& stepCost,
                      bool& topologyChanged) {
  model::PowerSystem& system = *context.System;
  TMessageSink& sink = context.Messages();
  EndOutages(system, t, [&](const std::string& text) { sink.ShowBox(text, "End of Line Outage"); });

  for (model::TTRLine* b = system.BranchHead; b; b = b->Next) {
    const bool overheated =
        solution::AccumulateOverload(system, *b, static_cast<Single>(dt), !context.Solver.FullWork);
    if (!overheated || !b->InService || !(b->OutageEndTime < 0)) continue;
    solution::ChangeLineStatus(system, *b, false, context.Solver);
    topologyChanged = true;
    sink.Beep();
    const TOverheatConsequence& c = PickOverheatConsequence(context.Random);
    const std::string text =
        std::string(c.Message) + " Cost of $" + util::FormatReal(c.Cost, 10, 0);
    sink.ShowBox(text, "Line " + LineLabel(*b) + " Overheats!");
    stepCost += c.Cost;
    b->OutageEndTime = static_cast<Single>(t + c.Duration);
    if (context.Observer)
      context.Observer->LineTripped(context, *b, TTripCause::Overheating, c.Cost, text);
  }
}

void CheckUnexpectedEvents(TSimContext& context, Extended t, Extended dt, bool& topologyChanged) {
  model::PowerSystem& system = *context.System;
  TMessageSink& sink = context.Messages();
  EndOutages(system, t, [&](const std::string& text) { sink.ShowInfo(text); });

  const double p =
      static_cast<double>(dt) / 3600 * UnexpectedRatePerHour * context.UnexpectedEventsLevel;
  // A draw of exactly 0 would otherwise hit a line even with events switched off.
  if (!(p > 0)) return;
  const int home = context.Settings.HomeAreaNumber;
  for (model::TTRLine* b = system.BranchHead; b; b = b->Next) {
    if (!(b->OutageEndTime < 0) || !b->InService) continue;
    if (!InArea(system, b->FromBus, home) && !InArea(system, b->ToBus, home)) continue;
    if (context.Random.Uniform() > p) continue;
    solution::ChangeLineStatus(system, *b, false, context.Solver);
    topologyChanged = true;
    sink.Beep();
    const TOutageCause& cause = PickOutageCause(context.Random);
    sink.ShowBox(cause.Message,
                 "Line " + LineLabel(*b) + " Has Experienced An Unexpected Outage - ");
    b->OutageEndTime = static_cast<Single>(t + cause.Duration);
    if (context.Observer)
      context.Observer->LineTripped(context, *b, TTripCause::UnexpectedEvent, 0, cause.Message);
    return;
  }
}

}  // namespace ohmora::engine
