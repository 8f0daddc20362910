#pragma once
// What the report card takes from a running simulation: the facts of report/card.h read off the
// context, in MW, MWh, Hz, pu and dollars. Nothing here changes the context.

#include <map>
#include <optional>
#include <string>

#include "engine/context.h"
#include "engine/event.h"
#include "report/card.h"

namespace ohmora::report {

// The session's layout; the bias settings are the areas' frequency bias now.
TCardLayout LayoutOf(const engine::TSimContext& context);

// The state solved for time t, holding for dt seconds. `into` keeps its buffers.
void StepFactsOf(const engine::TSimContext& context, Extended t, Extended dt, TStepFacts& into);

// The costs the step charges for the present state over dt, with each area's economic optimum.
TCostFacts CostFactsOf(const engine::TSimContext& context, Extended dt);

// The action an executed event is (its kind and the areas it touches); none for events that are
// not operator actions (window commands, annotations, pauses, output requests).
std::optional<TActionFacts> ActionOf(const engine::TSimContext& context,
                                     const engine::TEvent& event);

// An event as the recorder writes it, with a tenth of a second in its time whatever the
// speed-up (which the recorder's own lines follow): what an event of the case's own script and
// the same event played from a recording have in common.
std::string ScriptLineKey(const engine::TEvent& event, const model::PowerSystem& system);

// The keys of the events of the case's own script beside the case, each with how often it
// occurs; empty when the case has none.
std::map<std::string, int> CaseScriptLines(const engine::TSimContext& context);

// What caused the blackout the step ended in, in a few words (the message the user saw names
// it only roughly).
std::string BlackoutCause(const engine::TSimContext& context, const std::string& message);

}  // namespace ohmora::report
