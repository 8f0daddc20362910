#pragma once
// The event executor: the one way a script or the user changes the running simulation.
//
// An event is applied to the case, to the simulation settings or, through the host interface, to
// the windows; while recording, each event it finishes is written as a script line. Output
// requests ("POUT" and the "WR..." objects) are not finished: they stay in the script list until
// the output writer serves them.
//
// Values arrive as written in the script: MW, Mvar and MVA are divided by 100 here; voltages,
// ratios, impedances and angles are used as they stand.
//
// An event whose bus, generator, branch or area was not found when it was read (index or
// reference 0), or a transformer command for a branch without a transformer control, has nothing
// to act on: it is refused with a log line and neither applied nor recorded.

#include <memory>
#include <vector>

#include "engine/context.h"
#include "engine/event.h"

namespace ohmora::engine {

// Applies the event; returns false only for output requests, which stay in the list.
bool ExecuteEvent(TEvent& event, TSimContext& context);

// A user action: executes the event at once and, when refresh is asked, refreshes every window
// with one animation step. A finished event is released; an output request joins the script
// list for the output writer. While a run with a fixed step goes on, the event joins the script
// list instead and plays at the next step (see SetFixedStep). With a forwarder the event goes to
// it; what it leaves is executed here at once.
void ExecuteNow(std::unique_ptr<TEvent> event, TSimContext& context, bool refresh);

// Puts a user action into the case's event list for the step at its time. With a fixed step the
// event is first written as its script line and read back, so that it carries exactly the values
// its recording will carry when the session is played back.
void QueueUserEvent(std::unique_ptr<TEvent> event, TSimContext& context);

// The events the event's script line reads back as (an annotation is two), marked as the event
// was (its source, whether it came from a script): what plays when its recording is played
// back. Empty when the event has no line (its element is gone).
std::vector<std::unique_ptr<TEvent>> ReadBackAsRecorded(const TEvent& event,
                                                        model::PowerSystem& system,
                                                        const model::TSimSettings& settings,
                                                        TMessageSink& sink);

// The message of "WINDOW" "OPEN" for the area display, which only the case file can create.
inline constexpr const char* AreaDisplayMissingText =
    "The Area Display must first be created using Mapwright";

}  // namespace ohmora::engine
