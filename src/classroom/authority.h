#pragma once
// The session's authority rules: what a line from a client may make the server's simulation do.
//
// A client sends its user's action as the one script line the desktop's recorder would write for
// it. The server reads that line with the script reader, exactly as a script is read, and then:
//
//   - refuses what a script may do but a client may not: no window command (the windows are
//     each desktop's own), no output request and no case copy (no file name, path or output
//     comes from a client), nothing the reader had to skip or guess at (every finding refuses);
//   - checks the event against the sender: a team acts on the buses, loads, capacitors and
//     generators of its own area, on the branches that touch it, on its area's control, and
//     trades for its area; the simulation's own settings, pauses and annotations are the
//     instructor's; the instructor may do anything a script may, but for the refused kinds above
//     and "SIMULATION CONTINUE", which a recording cannot replay where it happened (the session's
//     Continue does that);
//   - times it: at the next step (the context's present time: a step plays what is due at its
//     start), or later when the line asks for later (the instructor's events; the start of a
//     trade);
//   - makes it the event its recorded line will read back as (values at the recording's widths),
//     so that the session's recording replays exactly what ran.

#include <memory>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/event.h"

namespace ohmora::classroom {

struct TActor {
  bool Instructor = false;
  int Area = 0;       // area index of a team; 0 for the instructor
  std::string Label;  // "team North (area 1)": the recording's comment
};

struct TCheckedAction {
  // Refused when Problem is set; Code is the error's code then ("refused", "unauthorised").
  std::string Code, Problem;
  // The events to queue: timed, marked with the actor, at the recording's widths.
  std::vector<std::unique_ptr<engine::TEvent>> Events;
  // A firm or non-firm sale between the team's area and another, to be offered to that area's
  // team when it has one; its buyer and seller are the event's.
  bool Trade = false;
  int Counterparty = 0;  // area index
};

inline constexpr const char* RefusedCode = "refused";
inline constexpr const char* UnauthorisedCode = "unauthorised";

TCheckedAction CheckAction(const std::string& line, const TActor& actor,
                           engine::TSimContext& context);

// Whether a team of the area may act on the event's element (the rules above, without the
// instructor's). The area is an index.
bool TeamMayAct(const engine::TEvent& event, int area, const model::PowerSystem& system,
                std::string& why);

}  // namespace ohmora::classroom
