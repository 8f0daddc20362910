#pragma once
// Script events: one timed command of a script, of injected input or of a user action.
//
// An event names its target by codes from two fixed keyword tables (a keyword's position is its
// code, 0 = not found) and carries its values as written in the script, without unit conversion:
// "GEN 7 1 MW 150" holds 150, and the executor divides by 100. Every consumer treats an event
// through `TEvent`; the subclasses add what one family of commands needs.
//
// The case owns its time-ordered event list through `TScriptEventListBase`; `TScriptEventList` is
// that list. Equal times keep their order of insertion, so two commands of one second run in file
// order.

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "model/power_system.h"
#include "util/types.h"

namespace ohmora::engine {

// Codes of `ObjectKeywords`.
enum ObjectCode : std::uint8_t {
  ObjNotFound = 0,
  ObjBus,
  ObjLoad,
  ObjCap,
  ObjGen,
  ObjBranch,
  ObjTransformer,
  ObjArea,
  ObjTransaction,
  ObjSimulation,
  ObjPOut,
  ObjWindow,
  ObjWrArea,
  ObjWrBranch,
  ObjWrBus,
  ObjWrCap,
  ObjWrCase,
  ObjWrGen,
  ObjWrLoad,
  ObjWrTransformer,
};

// Codes of `FieldKeywords`.
enum FieldCode : std::uint8_t {
  FldNotFound = 0,
  FldACE,
  FldAGC,
  FldAMP,
  FldAnimatedFlows,
  FldAnnotate,
  FldAnnotateEnd,
  FldAVR,
  FldAWR,
  FldBeep,
  FldCancel,
  FldClose,
  FldContinue,
  FldCostModel1,
  FldEnforceGenRampLimits,
  FldFlow,
  FldGen,
  FldIEEE,
  FldImpedance,
  FldLoad,
  FldLosses,
  FldMaximize,
  FldMinimize,
  FldMove,
  FldMvr,
  FldMvrBase,
  FldMvrDelta,
  FldMvrLimits,
  FldMW,
  FldMWBase,
  FldMWDelta,
  FldMWFirm,
  FldMWLimits,
  FldMWNonFirm,
  FldMWRampLimits,
  FldOneline,
  FldOnelineDetail,
  FldOpen,
  FldPause,
  FldPFList,
  FldPhase,
  FldPhaseLimits,
  FldPhaseStep,
  FldPTI,
  FldRating,
  FldRatio,
  FldRatioLimits,
  FldRatioStep,
  FldRegBus,
  FldResize,
  FldRestore,
  FldSetVolt,
  FldSpeed,
  FldStatus,
  FldSusceptance,
  FldUnexpectedEvents,
  FldVoltKV,
  FldVoltLimits,
  FldVoltPU,
  FldVoltRad,
  FldXAxisScale,
  FldYAxisScale,
  // The simulation options dialog's settings that the table above has no word for, added after
  // it so that every code before keeps its place; named as the OPTIONS section names them.
  FldCheckHeating,
  FldFixedTimeStep,
  FldMaxTimeStep,
  FldPieChartStyle,
  FldSysFreqModel,
  // A generator's inertia constant H (s) and damping (pu per pu), as the generator dialog
  // changes them.
  FldDamping,
  FldInertia,
};

extern const std::array<std::string_view, 20> ObjectKeywords;
extern const std::array<std::string_view, 69> FieldKeywords;

// The code of an upper-case word, 0 when it is not a keyword.
std::uint8_t LookupObject(std::string_view word);
std::uint8_t LookupField(std::string_view word);

// The keyword of a code; "NOTFOUND" for a code outside the table.
std::string_view ObjectWord(std::uint8_t code);
std::string_view FieldWord(std::uint8_t code);

// The output requests stay in the list after execution until the output writer serves them.
bool IsOutputRequest(std::uint8_t object);
// The plain object an output request is written as ("WRBUS" -> "BUS"); the code itself otherwise.
std::uint8_t PlainObject(std::uint8_t object);

class TEvent {
 public:
  TEvent(std::uint8_t object, std::uint8_t field, Extended time)
      : Object(object), Time(time), Field(field) {}
  virtual ~TEvent() = default;
  TEvent(const TEvent&) = default;
  TEvent& operator=(const TEvent&) = default;
  virtual std::unique_ptr<TEvent> Clone() const { return std::make_unique<TEvent>(*this); }

  std::uint8_t Object = ObjNotFound;
  // The branch of a branch or transformer command; null otherwise, or when it was not found.
  model::TTRLine* Reference = nullptr;
  // Bus index (load, capacitor, bus), generator index, area index (area; the buyer of a
  // transaction), or the number in a window's identifier; 0 when unused or not found.
  std::int32_t Index = 0;
  Extended Time = 0;  // simulated seconds at which the event is due
  std::uint8_t Field = FldNotFound;
  Single Value1 = 0, Value2 = 0;
  // An output request is handed to the executor at every step until it is served; this keeps
  // the recorder from writing it more than once.
  bool Recorded = false;
  // Read from a script or injected file rather than made by the user interface: the file names
  // it carries come from outside and must stay inside the case's folder.
  bool FromScript = false;
  // Who made the event in a class session (a team, the instructor, an accepted trade); empty
  // elsewhere. A session's recording names it in a comment after the event's line, and the
  // script reader takes it back from there.
  std::string Source;
};

// The Source of the instructor's events in a class session: disturbances of the exercise, not
// actions of the operators.
inline constexpr const char* InstructorSource = "instructor";

// "COSTMODEL1": four coefficients.
class TEvent4 : public TEvent {
 public:
  using TEvent::TEvent;
  std::unique_ptr<TEvent> Clone() const override { return std::make_unique<TEvent4>(*this); }
  Single Value3 = 0, Value4 = 0;
};

// "WRCASE": the field is the format word, the file name the target.
class TFileEvent : public TEvent {
 public:
  using TEvent::TEvent;
  std::unique_ptr<TEvent> Clone() const override { return std::make_unique<TFileEvent>(*this); }
  std::string FileName;
  // A file that cannot be created is tried again at every step, but said once in the log.
  bool FailureReported = false;
};

// "WINDOW" commands. Placement is in percent of the main window's client area; the axis
// commands keep their three values in X, Y and Width.
class TFormEvent : public TEvent {
 public:
  using TEvent::TEvent;
  std::unique_ptr<TEvent> Clone() const override { return std::make_unique<TFormEvent>(*this); }
  std::string Kind;
  std::string Identifier;
  Single X = 0, Y = 0, Width = 0, Height = 0;
  bool KeepPlacement = false;
};

// The window an annotation shows, shared by the annotation and its end event: whichever of the
// two is released first, the other still finds (or no longer finds) the window, never a freed
// event.
struct TAnnotationSlot {
  std::int64_t Window = 0;  // the host's handle; 0 while not shown
};

// "ANNOTATE" and its "ANNOTATEEND".
class TTextEvent : public TEvent {
 public:
  using TEvent::TEvent;
  std::unique_ptr<TEvent> Clone() const override { return std::make_unique<TTextEvent>(*this); }
  Single Duration = 0;  // simulated minutes the annotation stays
  std::shared_ptr<TAnnotationSlot> Slot = std::make_shared<TAnnotationSlot>();
  Single X = 0, Y = 0;  // percent
  std::int16_t Count = 1;
  std::int16_t FontSize = 14;
  std::string Text;
};

// "TRANSACTION": the event's time is the start, Index the buyer area index. Value 1 is the
// amount in per unit (MW / 100), value 2 the price in $ per per-unit hour ($/MWh x 100).
class TTransEvent : public TEvent {
 public:
  using TEvent::TEvent;
  std::unique_ptr<TEvent> Clone() const override { return std::make_unique<TTransEvent>(*this); }
  Extended EndTime = 0;
  std::int32_t Seller = 0;  // area index
};

// An annotation at `time` and its end event `60 x duration` later, sharing one window slot.
struct TAnnotationPair {
  std::unique_ptr<TTextEvent> Show, End;
};
TAnnotationPair MakeAnnotation(Extended time, Single durationMinutes, std::int16_t fontSize,
                               Single x, Single y, std::string text);

// The case's event list in time order.
class TScriptEventList : public model::TScriptEventListBase {
 public:
  using Container = std::list<std::unique_ptr<TEvent>>;
  using iterator = Container::iterator;

  std::size_t Count() const override { return Events.size(); }
  bool Empty() const { return Events.empty(); }
  TEvent* Front() const { return Events.empty() ? nullptr : Events.front().get(); }

  // Links the event after every event whose time is less than or equal to its own.
  TEvent& Insert(std::unique_ptr<TEvent> event);
  void Clear() {
    Events.clear();
    LastAt.clear();
  }

  iterator begin() { return Events.begin(); }
  iterator end() { return Events.end(); }
  iterator Erase(iterator it);

 private:
  Container Events;
  // The last event of every time in the list. Scripts joined from several files, or full of
  // annotations (whose end events lie ahead of the next command), put most events before the
  // back; a walk along the list would make reading them quadratic.
  std::map<Extended, iterator> LastAt;
};

// The case's list, created on first use.
TScriptEventList& ScriptList(model::PowerSystem& system);
// The case's list when it has one, else null.
TScriptEventList* FindScriptList(const model::PowerSystem& system);

}  // namespace ohmora::engine
