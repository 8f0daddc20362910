#include "engine/script.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "engine/case_files.h"
#include "engine/executor.h"
#include "util/errors.h"
#include "util/format.h"
#include "util/paths.h"
#include "util/text.h"

namespace ohmora::engine {

using model::PowerSystem;
using util::TTextReader;

namespace {

constexpr std::int64_t Int16Min = -32768, Int16Max = 32767;

// The largest value of an element a script may set (MW, Mvar, per unit, cost coefficients).
constexpr Single MaxScriptValue = 1e7F;
// The largest window position or size a script may give, percent of the main window.
constexpr Single MaxPlacementPercent = 1e4F;
// The largest transaction a script may schedule: MW and $/MWH.
constexpr Single MaxTransactionMW = 1e6F;
constexpr Single MaxTransactionPrice = 1e6F;

// How many values a bus, load, capacitor or generator command carries.
int BusLikeValueCount(std::uint8_t field, bool isGen) {
  switch (field) {
    case FldMW:
    case FldMWDelta:
    case FldMvr:
    case FldMvrDelta:
    case FldSetVolt:
    case FldMWBase:
    case FldMvrBase:
      return 1;
    case FldMWLimits:
    case FldMvrLimits:
      return 2;
    case FldCostModel1:
      return 4;
    case FldAGC:
    case FldAVR:
    case FldDamping:
    case FldInertia:
      return isGen ? 1 : 0;
    case FldMWRampLimits:
      return isGen ? 2 : 0;
    default:
      return 0;
  }
}

int BranchValueCount(std::uint8_t field) {
  switch (field) {
    case FldImpedance:
    case FldRatioLimits:
    case FldPhaseLimits:
    case FldMWLimits:
    case FldVoltLimits:
      return 2;
    case FldSusceptance:
    case FldRating:
    case FldRatio:
    case FldPhase:
    case FldRatioStep:
    case FldPhaseStep:
    case FldAVR:
    case FldAWR:
      return 1;
    default:
      return 0;
  }
}

std::vector<std::string_view> Keywords(const auto& table) {
  return std::vector<std::string_view>(table.begin() + 1, table.end());
}

// " (did you mean X?)" when a keyword is near enough to the word to be the one meant.
std::string Suggestion(std::string_view word, const std::vector<std::string_view>& keywords) {
  const std::string nearest = util::NearestWord(word, keywords);
  return nearest.empty() ? std::string() : " (did you mean " + nearest + "?)";
}

// At most 40 characters of a text from the file, control and other odd bytes as "?", for messages.
std::string PrintableText(const std::string& text) {
  std::string shown = text.substr(0, 40);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
  return shown;
}

// What is wrong with a clock time as written, "" when nothing is. ParseTime reads any text as
// some time (it drops every character but digits, ":" and "."), so a slip of the keyboard moves
// an event silently; these are the slips worth a word.
std::string ClockProblem(const std::string& word) {
  if (word.empty()) return "the time is missing";
  if (word.front() == '-') return "a negative time is read as the time without its sign";
  std::string body = word;
  if (!body.empty() && (body.back() == 'm' || body.back() == 'M')) body.pop_back();
  if (!body.empty() && (body.back() == 'p' || body.back() == 'P')) body.pop_back();
  std::vector<std::string> parts(1);
  for (char c : body) {
    if (c == ':')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  if (parts.size() > 3) return "the time " + PrintableText(word) + " has more than three fields";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    const bool fractional = i + 1 == parts.size();
    std::size_t digits = 0, dots = 0;
    for (char c : part) {
      if (std::isdigit(static_cast<unsigned char>(c)))
        ++digits;
      else if (c == '.' && fractional)
        ++dots;
      else
        return "the time " + PrintableText(word) + " is not written HH:MM:SS";
    }
    if (digits == 0 || dots > 1)
      return "the time " + PrintableText(word) + " is not written HH:MM:SS";
    if (i > 0 && std::strtod(part.c_str(), nullptr) >= 60)
      return "the time " + PrintableText(word) + " has " + (i == 1 ? "minutes" : "seconds") +
             " above 59";
  }
  return {};
}

class TScriptReader {
 public:
  TScriptReader(TTextReader& in, const PowerSystem& system, TScriptEventList& list, Extended offset,
                TMessageSink& sink, TFindings* findings)
      : In(in), System(system), Offset(offset), Sink(sink), Findings(findings), List(list) {}

  void ReadAll() {
    while (!In.SeekEof()) {
      const long line = In.Line();
      StartLine = line;
      ShortLineSaid = false;
      Added.clear();
      try {
        ReadCommand();
        // Numbers are read across line ends, so a line short of a value takes it from the next
        // line, whose command is then lost.
        if (In.Line() != line && !ShortLineSaid)
          Note("the command runs on into line " + std::to_string(In.Line()) +
               ", which is read as part of it");
      } catch (const TFileError& e) {
        Sink.LogLine("Script " + In.FileName() + ", line " +
                     std::to_string(e.Line > 0 ? e.Line : line) + ": " + e.Message +
                     (e.Offending.empty() ? std::string() : " \"" + Printable(e.Offending) + "\"") +
                     " - line skipped");
        Note(e.Message + (e.Field.empty() ? std::string() : " (" + e.Field + ")") +
                 (e.Offending.empty() ? std::string() : ": \"" + Printable(e.Offending) + "\"") +
                 "; the line is skipped",
             /*logged=*/true);
        Added.clear();
      }
      // A session's recording says who made each event in a comment after its line
      // ("  # team CENTRAL (area 2)"); the event carries it again, so that a replay tells the
      // instructor's disturbances from the teams' actions as the session did.
      std::string rest = In.ReadLineRest();
      while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\t')) rest.pop_back();
      const std::size_t mark = rest.find_first_not_of(" \t");
      if (!Added.empty() && mark != std::string::npos && rest[mark] == '#') {
        std::string source = util::TrimTo(rest.substr(mark + 1), 0).substr(0, MaxSourceLength);
        for (char& c : source)
          if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
        for (TEvent* e : Added) e->Source = source;
      }
    }
  }

 private:
  static std::string Printable(const std::string& text) { return PrintableText(text); }

  // A line that does not do what it seems to: said in the log, so that --log names it, and
  // kept as a finding when the read collects them.
  void Note(const std::string& text, bool logged = false) {
    if (!logged)
      Sink.LogLine("Script " + In.FileName() + ", line " + std::to_string(StartLine) + ": " + text);
    if (Findings) Findings->Warn(In.FileName(), StartLine, text);
  }

  Extended ReadClock(const char* what = "time") {
    const std::string word = In.ReadWord();
    if (const std::string problem = ClockProblem(word); !problem.empty())
      Note(std::string(what) == "time" ? problem : std::string(what) + ": " + problem);
    Extended t = 0;
    util::ParseTime(word, t);
    return t;
  }

  std::uint8_t ReadField() {
    const std::string word = In.ReadWord();
    const std::uint8_t code = LookupField(word);
    if (code == FldNotFound)
      Note(word.empty() ? "the field word is missing"
                        : "unknown field word " + Printable(word) +
                              Suggestion(word, Keywords(FieldKeywords)));
    return code;
  }

  // A value of the command: said when the line has ended before it, since the number reader
  // would take it from the next line.
  Single Value(const char* field) {
    if (!ShortLineSaid && In.Line() == StartLine && In.SeekEoln()) {
      Note(std::string("too few numbers: the ") + field +
           " is missing and is taken from the next line");
      ShortLineSaid = true;
    }
    return In.ReadSingle(field);
  }
  std::int64_t Integer(const char* field,
                       std::int64_t lo = std::numeric_limits<std::int32_t>::min(),
                       std::int64_t hi = std::numeric_limits<std::int32_t>::max()) {
    if (!ShortLineSaid && In.Line() == StartLine && In.SeekEoln()) {
      Note(std::string("too few numbers: the ") + field +
           " is missing and is taken from the next line");
      ShortLineSaid = true;
    }
    return In.ReadInteger(field, lo, hi);
  }

  std::string AreaName(std::int64_t number) const {
    return "area " + std::to_string(number) + " is not in the case";
  }

  void Add(std::unique_ptr<TEvent> event) {
    event->FromScript = true;
    Added.push_back(event.get());
    List.Insert(std::move(event));
  }

  void ReadCommand() {
    Extended time = 0;
    std::string first;
    {
      const std::string_view line = In.CurrentLineText();
      const std::size_t b = line.find_first_not_of(" \t");
      if (b != std::string_view::npos)
        first = Printable(std::string(line.substr(b, line.find_first_of(" \t,", b) - b)));
    }
    if (In.TryReadInteger()) {
      time = ReadClock();
      if (time >= 0 && time < Offset) time = Offset;
    } else {
      Note("the leading field (a whole number, 0 as the recorder writes it) is missing before \"" +
           first + "\": the time is not read and the next word is taken as the object");
    }
    const std::string objectWord = In.ReadWord();
    if (objectWord.empty()) return;
    const std::uint8_t object = LookupObject(objectWord);
    if (object == ObjNotFound)
      Note("unknown object word " + Printable(objectWord) +
           Suggestion(objectWord, Keywords(ObjectKeywords)) + "; the line is skipped");
    switch (object) {
      case ObjBus:
      case ObjLoad:
      case ObjCap:
      case ObjGen:
      case ObjWrBus:
      case ObjWrCap:
      case ObjWrGen:
      case ObjWrLoad:
        ReadBusLike(object, time);
        break;
      case ObjBranch:
      case ObjTransformer:
      case ObjWrBranch:
      case ObjWrTransformer:
        ReadBranch(object, time);
        break;
      case ObjArea:
      case ObjWrArea:
        ReadArea(object, time);
        break;
      case ObjTransaction:
        ReadTransaction(time);
        break;
      case ObjSimulation:
        ReadSimulation(time);
        break;
      case ObjPOut:
        Add(std::make_unique<TEvent>(ObjPOut, FldNotFound, time));
        break;
      case ObjWindow:
        ReadWindow(time);
        break;
      case ObjWrCase:
        ReadWrCase(time);
        break;
      default:
        break;  // not a command: the line is skipped
    }
  }

  void ReadBusLike(std::uint8_t object, Extended time) {
    const auto busNumber = static_cast<std::int32_t>(Integer("bus number"));
    const int busIndex = System.FindBus(busNumber);
    const bool isGen = object == ObjGen || object == ObjWrGen;
    int index = busIndex;
    if (isGen) {
      // The generator of that id at the bus; a script that names an id the bus lacks means its
      // only (first) generator, as scripts did before ids were kept.
      const std::string id = In.ReadWord(nullptr, true);
      index = 0;
      if (busIndex != 0) {
        if (!id.empty()) index = System.FindGenAtBus(busIndex, id.front());
        if (index == 0) index = System.FindGenAtBus(busIndex, '1');
      }
      if (busIndex != 0 && index == 0)
        Note("bus " + std::to_string(busNumber) + " has no generator");
    }
    if (busIndex == 0) Note("bus " + std::to_string(busNumber) + " is not in the case");
    const std::uint8_t field = ReadField();
    std::unique_ptr<TEvent> event;
    if (field == FldCostModel1 && object != ObjWrBus && object != ObjWrCap && object != ObjWrLoad)
      event = std::make_unique<TEvent4>(object, field, time);
    else
      event = std::make_unique<TEvent>(object, field, time);
    event->Index = index;
    if (!IsOutputRequest(object) && !ReadValues(*event, BusLikeValueCount(field, isGen))) return;
    Add(std::move(event));
  }

  void ReadBranch(std::uint8_t object, Extended time) {
    const auto from = static_cast<std::int32_t>(Integer("from bus number"));
    const auto to = static_cast<std::int32_t>(Integer("to bus number"));
    const auto circuit = Integer("circuit");
    const std::uint8_t field = ReadField();
    auto event = std::make_unique<TEvent>(object, field, time);
    event->Reference = System.FindLine(from, to, static_cast<int>(circuit));
    event->Index = System.FindBus(from);
    if (!event->Reference) {
      Note("the branch from bus " + std::to_string(from) + " to bus " + std::to_string(to) +
           " circuit " + std::to_string(circuit) + " is not in the case");
      Sink.Beep();
      Sink.ShowInfo("Line from bus " + std::to_string(from) + " to bus " + std::to_string(to) +
                    " circuit " + std::to_string(circuit) + " not found.");
    }
    if (!IsOutputRequest(object) && !ReadValues(*event, BranchValueCount(field))) return;
    Add(std::move(event));
  }

  void ReadArea(std::uint8_t object, Extended time) {
    const auto number = Integer("area number");
    const std::uint8_t field = ReadField();
    auto event = std::make_unique<TEvent>(object, field, time);
    event->Index = System.FindArea(static_cast<int>(number));
    if (event->Index == 0) Note(AreaName(number));
    if (object == ObjArea && field == FldAGC && !ReadValues(*event, 1)) return;
    Add(std::move(event));
  }

  void ReadTransaction(Extended time) {
    const auto buyerNumber = Integer("buyer area");
    const auto sellerNumber = Integer("seller area");
    const std::uint8_t field = ReadField();
    const Extended endTime = ReadClock("end time");
    const Single amount = Value("amount");
    if (!ShortLineSaid && In.SeekEoln()) {
      Note("the transaction has no price ($/MWh); the price is taken from the next line");
      ShortLineSaid = true;
    }
    const Single price = In.ReadSingle("price");
    const int buyer = System.FindArea(static_cast<int>(buyerNumber));
    const int seller = System.FindArea(static_cast<int>(sellerNumber));
    if (buyer == 0) Note("buyer " + AreaName(buyerNumber) + "; no transaction is made");
    if (seller == 0) Note("seller " + AreaName(sellerNumber) + "; no transaction is made");
    if (buyer != 0 && buyer == seller)
      Note("the buyer and the seller are the same area; no transaction is made");
    if (buyer == 0 || seller == 0 || buyer == seller) return;
    // Beyond these the areas' schedules, payments and costs leave the range of the reals that
    // hold them (a price times 100 overflows a Single near 3E36 $/MWH) and come out as INF or
    // NAN; no power system trades within a thousand times of them.
    const auto refuse = [&](const char* what, Single value, Single limit, const char* unit) {
      char shown[80];
      std::snprintf(shown, sizeof shown, "%s %g %s is beyond +-%.0f %s", what,
                    static_cast<double>(value), unit, static_cast<double>(limit), unit);
      const std::string text = "Script " + In.FileName() + ", line " + std::to_string(In.Line()) +
                               ": TRANSACTION " + shown + " - line skipped";
      Sink.LogLine(text);
      Sink.Notice(text);
    };
    if (!(std::fabs(amount) <= MaxTransactionMW))
      return refuse("amount", amount, MaxTransactionMW, "MW");
    if (!(std::fabs(price) <= MaxTransactionPrice))
      return refuse("price", price, MaxTransactionPrice, "$/MWH");
    auto event = std::make_unique<TTransEvent>(ObjTransaction, field, time);
    event->Index = buyer;
    event->Seller = seller;
    event->EndTime = endTime;
    event->Value1 = amount / 100;
    event->Value2 = price * 100;
    Add(std::move(event));
  }

  void ReadSimulation(Extended time) {
    const std::uint8_t field = ReadField();
    switch (field) {
      case FldAnnotate: {
        Integer("annotation count");
        const Single duration = Value("annotation duration");
        const auto fontSize = Integer("font size", Int16Min, Int16Max);
        const Single x = Value("annotation x");
        const Single y = Value("annotation y");
        // Only this line's quotes: a line without its text must not swallow the lines after it
        // in search of one.
        std::string text;
        if (In.CurrentLineText().find('\'') != std::string_view::npos) {
          bool atEnd = false;
          text = In.ReadQuoted(atEnd);
        }
        TAnnotationPair pair = MakeAnnotation(time, duration, static_cast<std::int16_t>(fontSize),
                                              x, y, std::move(text));
        Add(std::move(pair.Show));
        Add(std::move(pair.End));
        break;
      }
      case FldBeep:
        Add(std::make_unique<TEvent>(ObjSimulation, field, time));
        break;
      case FldContinue:
        Add(std::make_unique<TEvent>(ObjSimulation, field, Offset));
        break;
      case FldAnimatedFlows:
      case FldEnforceGenRampLimits:
      case FldCheckHeating:
      case FldFixedTimeStep:
      case FldMaxTimeStep:
      case FldPieChartStyle:
      case FldSysFreqModel:
      case FldOnelineDetail:
      case FldSpeed:
      case FldUnexpectedEvents:
      case FldPause: {
        auto event = std::make_unique<TEvent>(ObjSimulation, field, time);
        if (!ReadValues(*event, 1)) return;
        Add(std::move(event));
        break;
      }
      default:
        break;  // "VOLTPU", "VOLTKV" and the rest: no event
    }
  }

  void ReadWindow(Extended time) {
    const std::string kind = In.ReadWord();
    // File names keep their case: they name files on systems where case matters.
    const std::string identifier = In.ReadWord(nullptr, true);
    const std::uint8_t field = ReadField();
    int count = 0;
    switch (field) {
      case FldOpen:
        count = 4;
        break;
      case FldMove:
      case FldResize:
        count = 2;
        break;
      case FldXAxisScale:
      case FldYAxisScale:
        count = 3;
        break;
      case FldClose:
      case FldMinimize:
      case FldMaximize:
      case FldRestore:
        count = 0;
        break;
      default:
        return;
    }
    Single v[4] = {0, 0, 0, 0};
    const bool placement = field == FldOpen || field == FldMove || field == FldResize;
    for (int i = 0; i < count; ++i) {
      v[i] = Value("window placement");
      // Percentages of the main window: far beyond it a window could not be placed in pixels.
      if (placement && !Within(v[i], MaxPlacementPercent, "placement")) return;
    }
    auto event = std::make_unique<TFormEvent>(ObjWindow, field, time);
    event->Kind = kind;
    event->Identifier = identifier;
    if (field == FldResize) {
      event->Width = v[0];
      event->Height = v[1];
    } else {
      event->X = v[0];
      event->Y = v[1];
      event->Width = v[2];
      event->Height = v[3];
    }
    Add(std::move(event));
  }

  void ReadWrCase(Extended time) {
    const std::uint8_t field = ReadField();
    auto event = std::make_unique<TFileEvent>(ObjWrCase, field, time);
    event->FileName = In.ReadWord(nullptr, true);
    Add(std::move(event));
  }

  // True when |value| <= limit; else the line is refused aloud, naming the value.
  bool Within(Single value, Single limit, const char* what) {
    if (std::fabs(value) <= limit) return true;
    char shown[96];
    std::snprintf(shown, sizeof shown, "%s %g is beyond +-%.0f", what, static_cast<double>(value),
                  static_cast<double>(limit));
    const std::string text = "Script " + In.FileName() + ", line " + std::to_string(In.Line()) +
                             ": " + shown + " - line skipped";
    Sink.LogLine(text);
    Sink.Notice(text);
    return false;
  }

  // False, with the line refused aloud, when a value is beyond what any element of a power
  // system takes: such a value overflows the Single figures computed from it (a cost
  // coefficient of 3E38 turns the dispatch into NAN).
  bool ReadValues(TEvent& event, int count) {
    Single v[4] = {0, 0, 0, 0};
    for (int i = 0; i < count; ++i) {
      v[i] = Value("value");
      if (!Within(v[i], MaxScriptValue, "value")) return false;
    }
    event.Value1 = v[0];
    event.Value2 = v[1];
    if (auto* e4 = dynamic_cast<TEvent4*>(&event)) {
      e4->Value3 = v[2];
      e4->Value4 = v[3];
    }
    return true;
  }

  TTextReader& In;
  const PowerSystem& System;
  Extended Offset;
  TMessageSink& Sink;
  TFindings* Findings;
  TScriptEventList& List;
  long StartLine = 0;
  bool ShortLineSaid = false;  // one word about a short line is enough
  std::vector<TEvent*> Added;  // the events of the line being read
  static constexpr std::size_t MaxSourceLength = 200;
};

}  // namespace

void ReadScript(TTextReader& file, PowerSystem& system, Extended offset, TMessageSink& sink,
                TFindings* findings) {
  TScriptReader(file, system, ScriptList(system), offset, sink, findings).ReadAll();
}

bool ReadScriptFileInto(const std::string& path, const PowerSystem& system, TScriptEventList& list,
                        Extended offset, TMessageSink& sink, TFindings* findings) {
  try {
    TTextReader reader = TTextReader::FromFile(path);
    if (reader.LooksBinary()) {
      const std::string text = "The script " + path + " is not a text file; it is not read";
      sink.LogLine(text);
      sink.Notice(text);
      if (findings) findings->Error(path, 0, "the script is not a text file");
      return false;
    }
    TScriptReader(reader, system, list, offset, sink, findings).ReadAll();
    return true;
  } catch (const TFileError& e) {
    sink.LogLine("Script " + path + " not read: " + e.Message);
    if (findings) findings->Error(path, 0, "the script cannot be read: " + e.Message);
    return false;
  }
}

std::vector<std::unique_ptr<TEvent>> ReadScriptEvents(const std::string& name,
                                                      const std::string& text,
                                                      const PowerSystem& system, Extended offset,
                                                      TMessageSink& sink, TFindings* findings) {
  TScriptEventList list;
  TTextReader reader(name, text);
  TScriptReader(reader, system, list, offset, sink, findings).ReadAll();
  std::vector<std::unique_ptr<TEvent>> events;
  for (auto& e : list) events.push_back(std::move(e));
  return events;
}

bool ReadScriptFile(const std::string& path, PowerSystem& system, Extended offset,
                    TMessageSink& sink, TFindings* findings) {
  return ReadScriptFileInto(path, system, ScriptList(system), offset, sink, findings);
}

void LoadCaseScript(const std::string& casePath, PowerSystem& system, TMessageSink& sink) {
  const std::string script =
      util::FindFileIgnoringExtensionCase(util::ChangeExtension(casePath, ".scp"));
  if (!script.empty()) ReadScriptFile(script, system, -1, sink);
}

void ClearScript(PowerSystem& system) {
  if (TScriptEventList* list = FindScriptList(system)) list->Clear();
}

std::string InjectedFileName(const std::string& casePath) {
  return util::ChangeExtension(casePath, ".inu");
}

bool ReadInjected(TSimContext& context, TInjectedMemo& memo) {
  if (!context.System || context.CasePath.empty()) return false;
  const std::string path = util::FindFileIgnoringExtensionCase(InjectedFileName(context.CasePath));
  if (path.empty()) {
    memo.Stuck = false;
    return false;
  }
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  const auto time = std::filesystem::last_write_time(path, ec);
  if (memo.Stuck && size == memo.Size && time == memo.Time) return false;
  // A case named "a.inu" is its own injected input: read as a script and deleted it would be
  // lost at the first step.
  if (IsOwnFile(CaseFilesOf(context), path)) {
    NoticeOnce(context, "Injected input " + path +
                            " is one of the case's own files; it is neither read nor deleted");
    memo = TInjectedMemo{true, size, time};
    return false;
  }

  ReadScriptFile(path, *context.System, context.State.Time, context.Messages());
  // Read but left in place: it is then read again only when it changes, as one that cannot be
  // deleted is.
  if (const std::string problem = ReadOnlyFolderProblem(path); !problem.empty()) {
    NoticeOnce(context, "Injected input " + path + " is read but not deleted: " + problem);
    memo = TInjectedMemo{true, size, time};
    return true;
  }
  if (!std::filesystem::remove(path, ec) || ec) {
    if (!memo.Stuck)
      context.Messages().LogLine("Injected input " + path +
                                 " could not be deleted; it is read again only when it changes");
    memo = TInjectedMemo{true, size, time};
  } else {
    memo.Stuck = false;
  }
  return true;
}

void PlayEvents(TSimContext& context) {
  if (!context.ScriptsEnabled || !context.System) return;
  PowerSystem* system = context.System.get();
  TScriptEventList* list = FindScriptList(*system);
  if (!list || list->Empty()) return;
  const Extended t = context.State.Time;
  if (list->Front()->Time > t) return;
  for (auto it = list->begin(); it != list->end() && (*it)->Time <= t;) {
    const bool finished = ExecuteEvent(**it, context);
    // An event may not take the case away; if one ever did, its list went with it.
    if (context.System.get() != system) return;
    if (finished)
      it = list->Erase(it);
    else
      ++it;
  }
}

bool ResolveCaseFile(const std::string& casePath, const std::string& name,
                     std::filesystem::path& resolved, std::string& reason) {
  std::string n = name;
  std::replace(n.begin(), n.end(), '\\', '/');
  if (n.empty()) {
    reason = "no file name was given";
    return false;
  }
  const bool drive =
      n.size() >= 2 && n[1] == ':' && std::isalpha(static_cast<unsigned char>(n[0])) != 0;
  if (n.front() == '/' || drive) {
    reason = "the file name " + name + " is absolute; only names inside the case's folder are used";
    return false;
  }
  std::size_t start = 0;
  while (start <= n.size()) {
    const std::size_t slash = std::min(n.find('/', start), n.size());
    if (n.compare(start, slash - start, "..") == 0 && slash - start == 2) {
      reason = "the file name " + name + " leaves the case's folder";
      return false;
    }
    start = slash + 1;
  }
  std::filesystem::path folder = std::filesystem::path(casePath).parent_path();
  if (folder.empty()) folder = ".";
  resolved = folder / std::filesystem::path(n);
  return true;
}

std::filesystem::path MatchExistingFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return path;
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string wanted = lower(path.filename().string());
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::filesystem::path best;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (lower(name) == wanted && (best.empty() || name < best.filename().string()))
      best = it->path();
  }
  return best.empty() ? path : best;
}

void TCaseScriptPlayer::ReadInjected(TSimContext& context) {
  engine::ReadInjected(context, Memo);
}

void TCaseScriptPlayer::PlayDue(TSimContext& context) {
  PlayEvents(context);
}

}  // namespace ohmora::engine
