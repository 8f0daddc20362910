#include "engine/event.h"

namespace ohmora::engine {

const std::array<std::string_view, 20> ObjectKeywords = {
    "NOTFOUND", "BUS",         "LOAD",       "CAP",   "GEN",    "BRANCH",        "TRANSFORMER",
    "AREA",     "TRANSACTION", "SIMULATION", "POUT",  "WINDOW", "WRAREA",        "WRBRANCH",
    "WRBUS",    "WRCAP",       "WRCASE",     "WRGEN", "WRLOAD", "WRTRANSFORMER",
};

const std::array<std::string_view, 69> FieldKeywords = {
    "NOTFOUND",
    "ACE",
    "AGC",
    "AMP",
    "ANIMATEDFLOWS",
    "ANNOTATE",
    "ANNOTATEEND",
    "AVR",
    "AWR",
    "BEEP",
    "CANCEL",
    "CLOSE",
    "CONTINUE",
    "COSTMODEL1",
    "ENFORCEGENRAMPLIMITS",
    "FLOW",
    "GEN",
    "IEEE",
    "IMPEDANCE",
    "LOAD",
    "LOSSES",
    "MAXIMIZE",
    "MINIMIZE",
    "MOVE",
    "MVR",
    "MVRBASE",
    "MVRDELTA",
    "MVRLIMITS",
    "MW",
    "MWBASE",
    "MWDELTA",
    "MWFIRM",
    "MWLIMITS",
    "MWNONFIRM",
    "MWRAMPLIMITS",
    "ONELINE",
    "ONELINEDETAIL",
    "OPEN",
    "PAUSE",
    "PFLIST",
    "PHASE",
    "PHASELIMITS",
    "PHASESTEP",
    "PTI",
    "RATING",
    "RATIO",
    "RATIOLIMITS",
    "RATIOSTEP",
    "REGBUS",
    "RESIZE",
    "RESTORE",
    "SETVOLT",
    "SPEED",
    "STATUS",
    "SUSCEPTANCE",
    "UNEXPECTEDEVENTS",
    "VOLTKV",
    "VOLTLIMITS",
    "VOLTPU",
    "VOLTRAD",
    "XAXISSCALE",
    "YAXISSCALE",
    "CHECKHEATING",
    "FIXEDTIMESTEP",
    "MAXTIMESTEP",
    "PIECHARTSTYLE",
    "SYSFREQMODEL",
    "DAMPING",
    "INERTIA",
};

namespace {

template <std::size_t N>
std::uint8_t Lookup(const std::array<std::string_view, N>& table, std::string_view word) {
  for (std::size_t i = 1; i < N; ++i)
    if (table[i] == word) return static_cast<std::uint8_t>(i);
  return 0;
}

}  // namespace

std::uint8_t LookupObject(std::string_view word) {
  return Lookup(ObjectKeywords, word);
}
std::uint8_t LookupField(std::string_view word) {
  return Lookup(FieldKeywords, word);
}

std::string_view ObjectWord(std::uint8_t code) {
  return code < ObjectKeywords.size() ? ObjectKeywords[code] : ObjectKeywords[0];
}

std::string_view FieldWord(std::uint8_t code) {
  return code < FieldKeywords.size() ? FieldKeywords[code] : FieldKeywords[0];
}

bool IsOutputRequest(std::uint8_t object) {
  return object == ObjPOut || object >= ObjWrArea;
}

std::uint8_t PlainObject(std::uint8_t object) {
  switch (object) {
    case ObjWrArea:
      return ObjArea;
    case ObjWrBranch:
      return ObjBranch;
    case ObjWrTransformer:
      return ObjTransformer;
    case ObjWrBus:
      return ObjBus;
    case ObjWrCap:
      return ObjCap;
    case ObjWrGen:
      return ObjGen;
    case ObjWrLoad:
      return ObjLoad;
    default:
      return object;
  }
}

TAnnotationPair MakeAnnotation(Extended time, Single durationMinutes, std::int16_t fontSize,
                               Single x, Single y, std::string text) {
  TAnnotationPair pair;
  pair.Show = std::make_unique<TTextEvent>(ObjSimulation, FldAnnotate, time);
  pair.End = std::make_unique<TTextEvent>(ObjSimulation, FldAnnotateEnd,
                                          time + 60 * static_cast<Extended>(durationMinutes));
  for (TTextEvent* e : {pair.Show.get(), pair.End.get()}) {
    e->Duration = durationMinutes;
    e->FontSize = fontSize;
    e->X = x;
    e->Y = y;
  }
  pair.End->Slot = pair.Show->Slot;
  pair.Show->Text = std::move(text);
  return pair;
}

TEvent& TScriptEventList::Insert(std::unique_ptr<TEvent> event) {
  const Extended time = event->Time;
  // Right after the last event of the latest time not after the new one's.
  auto later = LastAt.upper_bound(time);
  const iterator place =
      later == LastAt.begin() ? Events.begin() : std::next(std::prev(later)->second);
  const iterator inserted = Events.insert(place, std::move(event));
  LastAt.insert_or_assign(time, inserted);
  return **inserted;
}

TScriptEventList::iterator TScriptEventList::Erase(iterator it) {
  const auto last = LastAt.find((*it)->Time);
  if (last != LastAt.end() && last->second == it) {
    if (it != Events.begin() && (*std::prev(it))->Time == (*it)->Time)
      last->second = std::prev(it);
    else
      LastAt.erase(last);
  }
  return Events.erase(it);
}

TScriptEventList& ScriptList(model::PowerSystem& system) {
  if (auto* list = dynamic_cast<TScriptEventList*>(system.ScriptEvents.get())) return *list;
  system.ScriptEvents = std::make_unique<TScriptEventList>();
  return static_cast<TScriptEventList&>(*system.ScriptEvents);
}

TScriptEventList* FindScriptList(const model::PowerSystem& system) {
  return dynamic_cast<TScriptEventList*>(system.ScriptEvents.get());
}

}  // namespace ohmora::engine
