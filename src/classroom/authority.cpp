/*
 * Decides whether a script line sent by a participant may become events of the running case.
 * CheckAction has the engine's script reader parse the line, turns away what is not a single
 * usable command, asks TeamMayAct whether a team has a say over what the event touches, then
 * settles times and sender. The index checks must stay ahead of TeamMayAct, which looks up
 * generators and follows branch references without testing them. A refusal carries a code and a
 * reason for the sender.
 */
#include "classroom/authority.h"

#include <algorithm>

#include "classroom/protocol.h"
#include "dispatch/area_quantities.h"
#include "engine/executor.h"
#include "engine/script.h"
#include "util/findings.h"
#include "util/messages.h"
#include "util/text.h"

namespace ohmora::classroom {

namespace {

using engine::TEvent;

// Takes the area's index but shows its number: index 2 holding number 7, named East, gives "area 7
// (East)".
std::string AreaName(const model::PowerSystem& s, int area) {
  if (area < 1 || area > s.AreaCount()) return "area ?";
  const model::AreaRec& a = s.Area(area);
  const std::string name = util::TrimTo(a.Name, 0);
  return "area " + std::to_string(a.Number) + (name.empty() ? "" : " (" + name + ")");
}

// The range test comes first, so an index of 0 belongs to no area instead of reaching the lookup.
bool BusInArea(const model::PowerSystem& s, int bus, int area) {
  return bus >= 1 && bus <= s.BusCount() && s.Bus(bus).AreaIndex == area;
}

// A team finds its elements on the oneline by their buses' names; the number beside the name
// tells apart buses that share one, and names a bus that has none.
std::string BusShown(const model::PowerSystem& s, int bus) {
  if (bus < 1 || bus > s.BusCount()) return "bus ?";
  const model::BusRec& b = s.Bus(bus);
  const std::string name = util::TrimTo(b.Name, 0);
  const std::string number = "bus " + std::to_string(b.Number);
  return name.empty() ? number : name + " (" + number + ")";
}

// The number comes from the generator's own record, so it can be shown even when BusIndex points
// to no bus; only the name is then left out.
std::string GenShown(const model::PowerSystem& s, const model::GenRec& gen) {
  const std::string id(1, gen.Id);
  const std::string name = gen.BusIndex >= 1 && gen.BusIndex <= s.BusCount()
                               ? util::TrimTo(s.Bus(gen.BusIndex).Name, 0)
                               : std::string();
  const std::string number = "bus " + std::to_string(gen.BusNumber);
  return name.empty() ? "generator " + id + " at " + number
                      : "generator " + name + " " + id + " (" + number + ")";
}

// What a script line makes of its reading: boxes and log lines kept for the refusal's reason.
class TCollectSink : public TMessageSink {
 public:
  // Boxes and notices are kept in order of arrival, without captions; log lines are dropped and
  // cannot become a reason.
  void ShowBox(const std::string& text, const std::string&) override { Said.push_back(text); }
  void LogLine(const std::string&) override {}
  void Notice(const std::string& text) override { Said.push_back(text); }
  std::vector<std::string> Said;
};

TCheckedAction Refuse(const char* code, std::string why) {
  TCheckedAction a;
  a.Code = code;
  a.Problem = std::move(why);
  return a;
}

}  // namespace

// The area is an index from 1 and must be valid, as must the event's index or reference. The
// reason is written only when the answer is false.
bool TeamMayAct(const TEvent& e, int area, const model::PowerSystem& s, std::string& why) {
  const std::string own = AreaName(s, area);
  switch (e.Object) {
    case engine::ObjBus:
    case engine::ObjLoad:
    case engine::ObjCap: {
      if (BusInArea(s, e.Index, area)) return true;
      const char* what = e.Object == engine::ObjLoad ? "the load at "
                         : e.Object == engine::ObjCap ? "the capacitor at "
                                                      : "";
      why = what + BusShown(s, e.Index) + " is not in " + own;
      return false;
    }
    // GenInArea decides here, not the area of the generator's bus as for loads and capacitors.
    case engine::ObjGen: {
      const model::GenRec& gen = s.Gen(e.Index);
      if (dispatch::GenInArea(s, gen, s.Area(area))) return true;
      why = GenShown(s, gen) + " is not in " + own;
      return false;
    }
    case engine::ObjBranch:
    case engine::ObjTransformer: {
      const model::TTRLine& line = *e.Reference;
      // One end is enough: a tie line between areas 1 and 2 may be switched by either team.
      if (BusInArea(s, line.FromBus, area) || BusInArea(s, line.ToBus, area)) return true;
      why = std::string(e.Object == engine::ObjTransformer ? "the transformer" : "the branch") +
            " from " + BusShown(s, line.FromBus) + " to " + BusShown(s, line.ToBus) +
            ", circuit " + std::to_string(line.Circuit) + ", does not touch " + own;
      return false;
    }
    case engine::ObjArea:
      if (e.Index == area) return true;
      why = "a team controls its own area only, " + own;
      return false;
    case engine::ObjTransaction: {
      const auto& t = static_cast<const engine::TTransEvent&>(e);
      if (e.Index == area || t.Seller == area) return true;
      why = "a team trades for its own area only, " + own + ", as the buyer or the seller";
      return false;
    }
    case engine::ObjSimulation:
      why = "the simulation's settings, pauses and annotations are the instructor's";
      return false;
    // Kinds without a case of their own are refused, so a new one stays closed to teams until it
    // is added above.
    default:
      why = "not a command a team may give";
      return false;
  }
}

TCheckedAction CheckAction(const std::string& line, const TActor& actor,
                           engine::TSimContext& context) {
  if (!context.System) return Refuse(RefusedCode, "no case is running");
  if (context.State.Ended) return Refuse(RefusedCode, "the session has ended");
  if (context.State.Blackout)
    return Refuse(RefusedCode, "the system has blacked out: the session is over");
  if (line.size() > MaxLineLength)
    return Refuse(RefusedCode, "the line is longer than " + std::to_string(MaxLineLength) +
                                   " characters");
  // The reader is given the line with a newline added, so a break inside it could pass for a
  // second command.
  for (char c : line)
    if (c == '\n' || c == '\r' || c == '\0')
      return Refuse(RefusedCode, "one script line is one command: no line ends in it");

  model::PowerSystem& s = *context.System;
  TCollectSink sink;
  TFindings findings;
  std::vector<std::unique_ptr<TEvent>> read;
  try {
    read = engine::ReadScriptEvents(actor.Label, line + "\n", s, -1, sink, &findings);
  } catch (const std::exception& e) {
    return Refuse(RefusedCode, std::string("the line cannot be read: ") + e.what());
  }
  if (!findings.Empty())
    return Refuse(RefusedCode, PrintableLine(findings.All().front().Text, 300));
  // Without a finding, the first thing the reader said through the sink serves as the reason.
  if (read.empty())
    return Refuse(RefusedCode, sink.Said.empty() ? "the line makes no event"
                                                 : PrintableLine(sink.Said.front(), 300));
  TEvent& e = *read.front();
  // An annotation is the one command that may read as two events, its start and its end. The
  // checks below look at the first only.
  const bool annotation =
      read.size() == 2 && e.Object == engine::ObjSimulation && e.Field == engine::FldAnnotate;
  if (read.size() != 1 && !annotation)
    return Refuse(RefusedCode, "one line makes one event");

  // These refusals hold for the instructor too, since the actor is not consulted until later.
  switch (e.Object) {
    case engine::ObjWindow:
      return Refuse(UnauthorisedCode, "window commands are each desktop's own");
    case engine::ObjPOut:
    case engine::ObjWrCase:
      return Refuse(UnauthorisedCode, "output requests and case copies are not taken from clients");
    default:
      if (engine::IsOutputRequest(e.Object))
        return Refuse(UnauthorisedCode,
                      "output requests and case copies are not taken from clients");
      break;
  }
  // What the reader could not find it leaves at 0 (and has said so in a finding, above).
  const bool element =
      e.Object == engine::ObjBus || e.Object == engine::ObjLoad || e.Object == engine::ObjCap;
  // Indices run from 1 to the count inclusive: with 30 buses, 0 and 31 are refused. The lookups in
  // TeamMayAct rely on this.
  if ((element && (e.Index < 1 || e.Index > s.BusCount())) ||
      (e.Object == engine::ObjGen && (e.Index < 1 || e.Index > s.GenCount())) ||
      ((e.Object == engine::ObjBranch || e.Object == engine::ObjTransformer) && !e.Reference) ||
      ((e.Object == engine::ObjArea || e.Object == engine::ObjTransaction) &&
       (e.Index < 1 || e.Index > s.AreaCount())))
    return Refuse(RefusedCode, "the line names nothing the case has");
  if (e.Object == engine::ObjSimulation && e.Field == engine::FldContinue)
    return Refuse(RefusedCode,
                  "SIMULATION CONTINUE is not an event of a session: use the session's Continue");

  TCheckedAction result;
  if (e.Object == engine::ObjTransaction) {
    const auto& t = static_cast<const engine::TTransEvent&>(e);
    if (e.Field == engine::FldMWFirm || e.Field == engine::FldMWNonFirm) {
      // Written as a negated "above" so that a NaN is refused along with zero and negative
      // amounts.
      if (!(e.Value1 > 0)) return Refuse(RefusedCode, "a transaction's amount must be above 0 MW");
      if (e.Value2 < 0) return Refuse(RefusedCode, "a transaction's price cannot be negative");
      if (!actor.Instructor) {
        result.Trade = true;
        // The side that is not the sender: for area 2, both Index 2 with Seller 5 and Index 5 with
        // Seller 2 give 5. A team on neither side is refused further down, and this result is
        // discarded.
        result.Counterparty = e.Index == actor.Area ? t.Seller : e.Index;
      }
    } else if (e.Field != engine::FldCancel) {
      return Refuse(RefusedCode, "a transaction is MWFIRM, MWNONFIRM or CANCEL");
    }
  }
  if (!actor.Instructor) {
    std::string why;
    // The range test must come first, because TeamMayAct looks the area up at once. When it fails,
    // the reason is still empty and the fallback text is used.
    if (actor.Area < 1 || actor.Area > s.AreaCount() || !TeamMayAct(e, actor.Area, s, why))
      return Refuse(UnauthorisedCode, why.empty() ? "the team has no area" : why);
  }

  // Timed at the next step, or later when a trade or the instructor asks for later. The end of
  // an annotation moves with it.
  const Extended now = context.State.Time;
  const bool later = actor.Instructor || result.Trade;
  // With now at 100, a team's switching written for 160 moves to 100, while the instructor's stays
  // at 160; one written for 40 moves to 100 for both.
  const Extended time = later ? std::max(e.Time, now) : now;
  const Extended shift = time - e.Time;
  // Every event read moves by the same amount, so an annotation keeps its length: 160 to 170
  // shifted by -60 becomes 100 to 110.
  for (auto& ev : read) ev->Time += shift;
  if (e.Object == engine::ObjTransaction) {
    auto& t = static_cast<engine::TTransEvent&>(e);
    // The end time is a field of its own that the shift does not touch. A trade written for 40 to
    // 90 and moved to 100 would otherwise end before it starts.
    if (t.EndTime < time) t.EndTime = time;
  }

  // Whoever sent it, whatever a comment on its line said.
  for (auto& ev : read) ev->Source = actor.Label;
  e.FromScript = false;
  // What is handed on is the read-back, not the events parsed above, so any change to the event
  // has to be made before this call. It can come back empty, which is a refusal as well.
  result.Events = engine::ReadBackAsRecorded(e, s, context.Settings, sink);
  if (result.Events.empty()) return Refuse(RefusedCode, "the line makes no event");
  return result;
}

}  // namespace ohmora::classroom
