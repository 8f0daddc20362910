#include "engine/recorder.h"

#include <cerrno>
#include <charconv>
#include <cmath>

#include "util/format.h"
#include "util/output_file.h"

namespace ohmora::engine {

using model::PowerSystem;
using model::TSimSettings;

namespace {

std::string Real(Extended value, int width, int decimals) {
  return util::FormatReal(value, width, decimals);
}

std::string Int(long value, int width) {
  return util::FormatInt(static_cast<std::int32_t>(value), width);
}

// Rounding half to even, as every real-to-integer conversion of the program.
long RoundEven(Single value) {
  const double r = std::nearbyint(static_cast<double>(value));
  if (!(std::fabs(r) < 2e9)) return 0;
  return static_cast<long>(r);
}

std::string Time(Extended t, int decimals) {
  return util::FormatTime(t, decimals, true, false, true);
}

bool ValidBus(const PowerSystem& system, int index) {
  return index >= 1 && index <= system.BusCount();
}

bool IsBusObject(std::uint8_t object) {
  return object == ObjBus || object == ObjLoad || object == ObjCap;
}

// The identifiers of the event's element, each followed by a blank; false when it does not exist.
bool Identifiers(const TEvent& e, const PowerSystem& system, std::uint8_t plain, std::string& ids) {
  if (IsBusObject(plain)) {
    if (!ValidBus(system, e.Index)) return false;
    ids = Int(system.Bus(e.Index).Number, 6) + " ";
    return true;
  }
  switch (plain) {
    case ObjGen: {
      if (e.Index < 1 || e.Index > system.GenCount()) return false;
      const model::GenRec& gen = system.Gen(e.Index);
      ids = Int(gen.BusNumber, 6) + " " + std::string(1, gen.Id) + " ";
      return true;
    }
    case ObjBranch:
    case ObjTransformer: {
      const model::TTRLine* line = e.Reference;
      if (!line) return false;
      // The end named first in the script stays first: a branch's flow is measured from it.
      std::int32_t from = line->FromNumber, to = line->ToNumber;
      if (ValidBus(system, e.Index) && e.Index == line->ToBus && line->ToBus != line->FromBus)
        std::swap(from, to);
      ids = Int(from, 6) + " " + Int(to, 6) + " " + Int(line->Circuit, 3) + " ";
      return true;
    }
    case ObjArea:
      if (e.Index < 1 || e.Index > system.AreaCount()) return false;
      ids = Int(system.Area(e.Index).Number, 3) + " ";
      return true;
    case ObjTransaction: {
      const auto* t = dynamic_cast<const TTransEvent*>(&e);
      if (!t || e.Index < 1 || e.Index > system.AreaCount() || t->Seller < 1 ||
          t->Seller > system.AreaCount())
        return false;
      ids = Int(system.Area(e.Index).Number, 3) + " " + Int(system.Area(t->Seller).Number, 3) + " ";
      return true;
    }
    case ObjWindow: {
      const auto* w = dynamic_cast<const TFormEvent*>(&e);
      if (!w) return false;
      ids = w->Kind + " " + w->Identifier + " ";
      return true;
    }
    default:
      ids.clear();
      return true;
  }
}

void Add(TLineValues& values, std::string text, bool glued = false) {
  values.push_back({std::move(text), glued});
}

// The values a bus-like or generator command carries: those of the generator's table; a bus,
// load or capacitor command writes MW-like values as its own table gives them (8, 2).
void GenLikeValues(const TEvent& e, bool isGen, TLineValues& v) {
  switch (e.Field) {
    case FldMW:
    case FldMvr:
      if (isGen)
        Add(v, FreeValue(e.Value1));
      else
        Add(v, Real(e.Value1, 8, 2));
      break;
    case FldMWBase:
    case FldMvrBase:
      Add(v, Real(e.Value1, 8, 2));
      break;
    case FldMWDelta:
    case FldMvrDelta:
      Add(v, Real(e.Value1, 7, 2));
      break;
    case FldSetVolt:
      Add(v, Real(e.Value1, 7, 4));
      break;
    case FldMWLimits:
    case FldMvrLimits:
      Add(v, Real(e.Value1, 7, 1));
      Add(v, Real(e.Value2, 7, 1));
      break;
    case FldMWRampLimits:
      if (!isGen) break;
      Add(v, Real(e.Value1, 7, 1));
      Add(v, Real(e.Value2, 7, 1));
      break;
    case FldAGC:
    case FldAVR:
    case FldDamping:
    case FldInertia:
      if (isGen) Add(v, FreeValue(e.Value1));
      break;
    case FldCostModel1: {
      const auto* e4 = dynamic_cast<const TEvent4*>(&e);
      Add(v, Real(e.Value1, 7, 1));
      Add(v, Real(e.Value2, 7, 2));
      Add(v, Real(e4 ? e4->Value3 : 0, 7, 4));
      Add(v, Real(e4 ? e4->Value4 : 0, 8, 5), true);
      break;
    }
    default:
      break;
  }
}

void BranchValues(const TEvent& e, TLineValues& v) {
  switch (e.Field) {
    case FldImpedance:
    case FldVoltLimits:
    case FldRatioLimits:
      Add(v, Real(e.Value1, 9, 5));
      Add(v, Real(e.Value2, 9, 5));
      break;
    case FldRating:
      Add(v, Real(e.Value1, 7, 1));
      break;
    case FldSusceptance:
      Add(v, Real(e.Value1, 9, 4));
      break;
    case FldRatio:
    case FldRatioStep:
      Add(v, Real(e.Value1, 8, 5));
      break;
    case FldPhase:
    case FldPhaseStep:
      Add(v, Real(e.Value1, 8, 1));
      break;
    case FldMWLimits:
    case FldPhaseLimits:
      Add(v, Real(e.Value1, 8, 1));
      Add(v, Real(e.Value2, 8, 1));
      break;
    // Written for a branch too: the reader reads a value for either object.
    case FldAVR:
    case FldAWR:
      Add(v, FreeValue(e.Value1));
      break;
    default:
      break;
  }
}

// 0 minimal .. 2 complete, from display mode 10 + 2 x (2 - detail index) + (1 in per unit).
int DetailIndex(const TSimSettings& settings) {
  const int detail = (settings.DisplayMode - 10) / 2;
  return 2 - detail;
}

void SimulationValues(const TEvent& e, const TSimSettings& settings, TLineValues& v) {
  switch (e.Field) {
    case FldAnimatedFlows:
    case FldEnforceGenRampLimits:
    case FldUnexpectedEvents:
    case FldCheckHeating:
    case FldPieChartStyle:
    case FldSysFreqModel:
      Add(v, Int(RoundEven(e.Value1), 2));
      break;
    case FldFixedTimeStep:
    case FldMaxTimeStep:
      Add(v, FreeValue(e.Value1));
      break;
    case FldOnelineDetail:
      Add(v, Int(DetailIndex(settings), 2));
      break;
    case FldSpeed:
    case FldPause:
      Add(v, FreeValue(e.Value1));
      break;
    case FldAnnotate: {
      const auto* t = dynamic_cast<const TTextEvent*>(&e);
      if (!t) break;
      Add(v, Int(t->Count, 3));
      Add(v, Real(t->Duration, 6, 1));
      Add(v, Int(t->FontSize, 3));
      Add(v, Real(t->X, 6, 1), true);
      Add(v, Real(t->Y, 6, 1), true);
      Add(v, " '" + t->Text + "'", true);
      break;
    }
    default:
      break;
  }
}

void WindowValues(const TEvent& e, TLineValues& v) {
  const auto* w = dynamic_cast<const TFormEvent*>(&e);
  if (!w) return;
  switch (e.Field) {
    case FldOpen:
      for (Single x : {w->X, w->Y, w->Width, w->Height}) Add(v, Real(x, 6, 1));
      break;
    case FldMove:
      Add(v, Real(w->X, 6, 1));
      Add(v, Real(w->Y, 6, 1));
      break;
    case FldResize:
      Add(v, Real(w->Width, 6, 1));
      Add(v, Real(w->Height, 6, 1));
      break;
    case FldXAxisScale:
    case FldYAxisScale:
      for (Single x : {w->X, w->Y, w->Width}) Add(v, FreeValue(x));
      break;
    default:
      break;
  }
}

TLineValues EventValues(const TEvent& e, const TSimSettings& settings) {
  TLineValues v;
  if (IsOutputRequest(e.Object)) return v;  // a request carries no values until it is served
  switch (e.Object) {
    case ObjBus:
    case ObjLoad:
    case ObjCap:
      GenLikeValues(e, false, v);
      break;
    case ObjGen:
      GenLikeValues(e, true, v);
      break;
    case ObjBranch:
    case ObjTransformer:
      BranchValues(e, v);
      break;
    case ObjArea:
      if (e.Field == FldAGC) Add(v, FreeValue(e.Value1), true);
      break;
    case ObjTransaction: {
      const auto* t = dynamic_cast<const TTransEvent*>(&e);
      Add(v, Time(t ? t->EndTime : 0, 1));
      Add(v, Real(static_cast<Extended>(e.Value1) * 100, 6, 1));
      Add(v, Real(static_cast<Extended>(e.Value2) / 100, 7, 2));
      break;
    }
    case ObjSimulation:
      SimulationValues(e, settings, v);
      break;
    case ObjWindow:
      WindowValues(e, v);
      break;
    default:
      break;
  }
  return v;
}

std::string Compose(const TEvent& e, const PowerSystem& system, const TSimSettings& settings,
                    const TLineValues& values) {
  const std::uint8_t plain = PlainObject(e.Object);
  std::string ids;
  if (!Identifiers(e, system, plain, ids)) return {};

  const int decimals = settings.SimTimeSpeedup < 5 ? 1 : 0;
  std::string line =
      "  0  " + Time(e.Time, decimals) + " " + std::string(ObjectWord(e.Object)) + " ";

  if (e.Object == ObjPOut) return line;
  if (e.Object == ObjWrCase) {
    const auto* f = dynamic_cast<const TFileEvent*>(&e);
    return line + std::string(FieldWord(e.Field)) + " " + (f ? f->FileName : std::string());
  }

  line += ids;
  line += FieldWord(e.Field);
  // An area's values follow its field directly (their widths supply the blank); elsewhere one
  // blank stands between the field and the values.
  const bool areaLayout = plain == ObjArea;
  if (!areaLayout) line += " ";
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string& text = values[i].Text;
    const bool glued = i == 0 ? areaLayout : values[i].Glued;
    const bool ownBlank = !text.empty() && text.front() == ' ';
    // The first value of a non-area line already has the blank after the field.
    if (glued ? !ownBlank : i > 0) line += " ";
    line += text;
  }
  return line;
}

}  // namespace

std::string FreeValue(Single value) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc()) return "0";
  return std::string(buffer, result.ptr);
}

std::string RecordLine(const TEvent& event, const PowerSystem& system,
                       const TSimSettings& settings) {
  if (event.Object == ObjSimulation && event.Field == FldAnnotateEnd) return {};
  if (event.Object == ObjNotFound) return {};
  return Compose(event, system, settings, EventValues(event, settings));
}

std::string RecordLineWith(const TEvent& event, const PowerSystem& system,
                           const TSimSettings& settings, const TLineValues& values) {
  return Compose(event, system, settings, values);
}

bool RecordEvent(const TEvent& event, const PowerSystem& system, const TSimSettings& settings,
                 std::FILE* file) {
  const std::string line = RecordLine(event, system, settings);
  if (line.empty() || !file) return false;
  std::fputs(line.c_str(), file);
  std::fputc('\n', file);
  return true;
}

bool TRecorder::Start(const std::filesystem::path& file) {
  Stop();
  WriteFailed = false;
  Why.clear();
  File = util::OpenForWriting(file, /*append=*/false, util::TWriteTarget::PlainFileOrDevice, &Why);
  if (!File) return false;
  Path = file;
  return true;
}

void TRecorder::Stop() {
  if (!File) return;
  errno = 0;
  CheckWrite(std::fclose(File) == 0);
  File = nullptr;
}

void TRecorder::CheckWrite(bool ok) {
  if (ok || WriteFailed) return;
  WriteFailed = true;
  Why = util::SystemError(errno != 0 ? errno : EIO);
}

void TRecorder::Record(const TEvent& event, const PowerSystem& system,
                       const TSimSettings& settings) {
  const std::string line = RecordLine(event, system, settings);
  if (line.empty()) return;
  if (File && !WriteFailed) {
    // Flushed line by line, so a recording cut short by a crash keeps what was done.
    std::string written = line;
    if (Comment)
      if (const std::string note = Comment(event); !note.empty()) written += "  # " + note;
    errno = 0;
    CheckWrite(std::fputs(written.c_str(), File) >= 0 && std::fputc('\n', File) != EOF &&
               std::fflush(File) == 0);
  }
  if (Listener) Listener(line);
}

}  // namespace ohmora::engine
