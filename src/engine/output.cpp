#include "engine/output.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "cost/cost_model.h"
#include "dispatch/area_quantities.h"
#include "engine/case_files.h"
#include "engine/case_writer.h"
#include "engine/event.h"
#include "engine/recorder.h"
#include "engine/script.h"
#include "solution/solution.h"
#include "util/format.h"
#include "util/output_file.h"
#include "util/paths.h"

namespace ohmora::engine {

using model::PowerSystem;

namespace {

std::string Real(Extended v, int width, int decimals) {
  return util::FormatReal(v, width, decimals);
}

std::string Flag(bool on) {
  return util::FormatInt(on ? 1 : 0, 2);
}

// The measured values of one quantity request: filled into the event and formatted for its line.
class TMeasure {
 public:
  TMeasure(TEvent& event, TSimContext& context) : E(event), C(context), System(*context.System) {}

  // False when the request's element does not exist: there is nothing to measure.
  bool Fill(TLineValues& values) {
    V = &values;
    switch (E.Object) {
      case ObjWrArea:
        return Area();
      case ObjWrBranch:
      case ObjWrTransformer:
        return Branch();
      case ObjWrBus:
        return Bus();
      case ObjWrCap:
        return Cap();
      case ObjWrLoad:
        return Load();
      case ObjWrGen:
        return Gen();
      default:
        return false;
    }
  }

 private:
  void Put(Extended v1, const std::string& text) {
    E.Value1 = static_cast<Single>(v1);
    V->push_back({text, false});
  }
  void Put2(Extended v1, Extended v2, int width, int decimals) {
    E.Value1 = static_cast<Single>(v1);
    E.Value2 = static_cast<Single>(v2);
    V->push_back({Real(v1, width, decimals), false});
    V->push_back({Real(v2, width, decimals), false});
  }

  bool ValidBus() const { return E.Index >= 1 && E.Index <= System.BusCount(); }

  bool Area() {
    if (E.Index < 1 || E.Index > System.AreaCount()) return false;
    const auto& s = C.Settings;
    const int a = E.Index;
    switch (E.Field) {
      case FldACE: {
        const Extended ace =
            dispatch::AreaACE(System, a, C.Frequency(), C.ScheduledFrequency()) * 100.0L;
        Put(ace, Real(ace, 7, 1));
        break;
      }
      case FldFlow:
        Put2(dispatch::AreaExport(System, a, dispatch::KindMW) * 100.0L,
             dispatch::AreaExport(System, a, dispatch::KindMvar) * 100.0L, 8, 1);
        break;
      case FldGen:
        Put2(dispatch::AreaGeneration(System, s, a, dispatch::KindMW) * 100.0L,
             dispatch::AreaGeneration(System, s, a, dispatch::KindMvar) * 100.0L, 8, 1);
        break;
      case FldLoad:
        Put2(dispatch::AreaLoad(System, a, dispatch::KindMW) * 100.0L,
             dispatch::AreaLoad(System, a, dispatch::KindMvar) * 100.0L, 8, 1);
        break;
      case FldLosses:
        Put2(dispatch::AreaLosses(System, s, a, dispatch::KindMW) * 100.0L,
             dispatch::AreaLosses(System, s, a, dispatch::KindMvar) * 100.0L, 8, 2);
        break;
      default:
        Unlisted();
        break;
    }
    return true;
  }

  bool Branch() {
    const model::TTRLine* line = E.Reference;
    if (!line) return false;
    // Measured from the end the script named first.
    const int from = ValidBus() ? E.Index : line->FromBus;
    switch (E.Field) {
      case FldMW: {
        const Extended p = solution::BranchFlow(System, *line, from).P * 100.0L;
        Put(p, Real(p, 8, 1));
        break;
      }
      case FldMvr: {
        const Extended q = solution::BranchFlow(System, *line, from).Q * 100.0L;
        Put(q, Real(q, 8, 1));
        break;
      }
      case FldAMP: {
        // |S| / V in pu of 100 MVA; a bus without a base voltage has no current in amperes.
        const Extended kv = from >= 1 && from <= System.BusCount() ? System.Bus(from).BaseKV : 0;
        const Extended amps = kv > 0 ? solution::BranchCurrent(System, *line, from) * 100.0L *
                                           1000.0L / (std::sqrt(3.0L) * kv)
                                     : 0;
        Put(amps, Real(amps, 8, 1));
        break;
      }
      case FldRatio:
        Put(line->TapRatio, Real(line->TapRatio, 8, 5));
        break;
      case FldPhase:
        Put(line->PhaseShift, Real(line->PhaseShift, 8, 1));
        break;
      case FldRating: {
        const Extended mva = line->Rating1 * 100.0L;
        Put(mva, Real(mva, 7, 1));
        break;
      }
      case FldImpedance:
        Put2(line->R, line->X, 9, 5);
        break;
      case FldSusceptance:
        Put(line->B, Real(line->B, 9, 4));
        break;
      case FldStatus:
        Put(line->InService ? 1 : 0, Flag(line->InService));
        break;
      default:
        Unlisted();
        break;
    }
    return true;
  }

  bool Bus() {
    if (!ValidBus()) return false;
    const model::BusRec& bus = System.Bus(E.Index);
    switch (E.Field) {
      case FldStatus:
        Put(bus.Energised, Flag(bus.Energised != 0));
        break;
      case FldVoltPU:
        Put(bus.Voltage, Real(bus.Voltage, 6, 4));
        break;
      case FldVoltKV: {
        const Extended kv = bus.Voltage * bus.BaseKV;
        Put(kv, Real(kv, 8, 2));
        break;
      }
      default:
        Unlisted();
        break;
    }
    return true;
  }

  bool Cap() {
    if (!ValidBus()) return false;
    const model::BusRec& bus = System.Bus(E.Index);
    const Extended b = bus.CapacitorOn ? bus.CapacitorB : 0;
    switch (E.Field) {
      case FldMvr: {
        // Q = V^2 B: a shunt's Mvar fall with the square of its voltage.
        const Extended q = bus.Voltage * bus.Voltage * b * 100.0L;
        Put(q, Real(q, 8, 2));
        break;
      }
      case FldMvrBase:
        Put(b * 100.0L, Real(b * 100.0L, 8, 2));
        break;
      case FldStatus:
        Put(bus.CapacitorOn ? 1 : 0, Flag(bus.CapacitorOn));
        break;
      default:
        Unlisted();
        break;
    }
    return true;
  }

  bool Load() {
    if (!ValidBus()) return false;
    const model::BusRec& bus = System.Bus(E.Index);
    switch (E.Field) {
      case FldMW:
        Put(bus.LoadP * 100.0L, Real(bus.LoadP * 100.0L, 8, 2));
        break;
      case FldMvr:
        Put(bus.LoadQ * 100.0L, Real(bus.LoadQ * 100.0L, 8, 2));
        break;
      case FldMWBase:
        Put(bus.SchedLoadP * 100.0L, Real(bus.SchedLoadP * 100.0L, 8, 2));
        break;
      case FldMvrBase:
        Put(bus.SchedLoadQ * 100.0L, Real(bus.SchedLoadQ * 100.0L, 8, 2));
        break;
      case FldStatus:
        Put(bus.LoadConnected ? 1 : 0, Flag(bus.LoadConnected));
        break;
      default:
        Unlisted();
        break;
    }
    return true;
  }

  bool Gen() {
    if (E.Index < 1 || E.Index > System.GenCount()) return false;
    const model::GenRec& gen = System.Gen(E.Index);
    switch (E.Field) {
      case FldMW: {
        const Single mw = dispatch::MWOutput(gen, C.Settings) * 100;
        Put(mw, FreeValue(mw));
        break;
      }
      case FldMvr: {
        const Single mvar = dispatch::QOutput(gen) * 100;
        Put(mvar, FreeValue(mvar));
        break;
      }
      case FldMWLimits:
        Put2(gen.PMin * 100.0L, gen.PMax * 100.0L, 7, 1);
        break;
      case FldMvrLimits:
        Put2(gen.QMin * 100.0L, gen.QMax * 100.0L, 7, 1);
        break;
      case FldStatus:
        Put(gen.InService ? 1 : 0, Flag(gen.InService));
        break;
      case FldCostModel1: {
        // The record's coefficients are per unit of 100 MW; the line gives them per MW.
        const Extended a = gen.CostA, b = gen.CostB / 100.0L, c = gen.CostC / 1e4L,
                       d = gen.CostD / 1e6L;
        E.Value1 = static_cast<Single>(a);
        E.Value2 = static_cast<Single>(b);
        if (auto* e4 = dynamic_cast<TEvent4*>(&E)) {
          e4->Value3 = static_cast<Single>(c);
          e4->Value4 = static_cast<Single>(d);
        }
        V->push_back({Real(a, 7, 1), false});
        V->push_back({Real(b, 7, 2), false});
        V->push_back({Real(c, 7, 4), false});
        V->push_back({Real(d, 8, 5), true});
        break;
      }
      default:
        Unlisted();
        break;
    }
    return true;
  }

  // A field the writer does not measure: written as the recorder writes it, with values 0.
  void Unlisted() { Plain = true; }

 public:
  bool Plain = false;

 private:
  TEvent& E;
  TSimContext& C;
  PowerSystem& System;
  TLineValues* V = nullptr;
};

bool IsQuantityRequest(std::uint8_t object) {
  return IsOutputRequest(object) && object != ObjPOut && object != ObjWrCase;
}

std::string OutputFileRefusal(const std::string& problem) {
  return "The output file is neither deleted nor written: " + problem;
}

std::string Due(const TEvent& e) {
  return util::FormatTime(e.Time, 0, true, false, true);
}

// Serves a quantity request; false when nothing could be measured (the request is dropped).
bool WriteQuantity(TEvent& e, TSimContext& context, util::TOutputFile& out) {
  TLineValues values;
  TMeasure measure(e, context);
  if (!measure.Fill(values)) {
    // A branch that was not found was already reported when the script was read.
    if (e.Object != ObjWrBranch && e.Object != ObjWrTransformer)
      context.Messages().LogLine("Output request " + std::string(ObjectWord(e.Object)) + " " +
                                 std::string(FieldWord(e.Field)) + " due at " + Due(e) +
                                 " skipped: its element does not exist");
    return false;
  }
  e.Object = PlainObject(e.Object);
  const std::string line = measure.Plain
                               ? RecordLine(e, *context.System, context.Settings)
                               : RecordLineWith(e, *context.System, context.Settings, values);
  if (!line.empty()) out.Write(line + "\n");
  return true;
}

// Serves a "WRCASE" request; false when the file cannot be created now (tried again later).
bool WriteCase(TFileEvent& e, TSimContext& context) {
  std::filesystem::path path;
  std::string reason;
  if (ResolveCaseFile(context.CasePath, e.FileName, path, reason))
    reason = WriteProblem(CaseFilesOf(context), path);
  if (!reason.empty()) {
    NoticeIncompleteOutput(context,
                           "WRCASE " + e.FileName + " due at " + Due(e) + " refused: " + reason);
    return true;  // released: a name that is refused now is refused at every step
  }
  util::TOutputFile file;
  if (!file.Open(path)) {
    if (!e.FailureReported)
      NoticeIncompleteOutput(context, "WRCASE due at " + Due(e) + ": " + path.string() +
                                          " cannot be created (" + file.Problem() +
                                          "); trying again at every step");
    e.FailureReported = true;
    return false;
  }
  const PowerSystem& system = *context.System;
  switch (e.Field) {
    case FldIEEE:
      file.Write(IEEECaseText(system, context.Settings));
      break;
    case FldPTI:
      file.Write(PTICaseText(system, context.Settings));
      break;
    case FldPFList:
      file.Write("Ohmora Simulation at " +
                 util::FormatTime(context.State.Time, 0, true, false, true) + "\n \n");
      break;
    default:
      break;
  }
  // Said once for the file, whichever request wrote it: a full disk fails every copy.
  if (!file.Close())
    NoticeIncompleteOutput(context, "WRCASE copy " + path.string() +
                                        " could not be written in full: " + file.Problem());
  return true;
}

}  // namespace

std::string OutputFileName(const std::string& casePath) {
  return util::ChangeExtension(casePath, ".out");
}

std::string DeleteOutputFile(const std::string& casePath, const std::string& mainOneline) {
  const std::string name = OutputFileName(casePath);
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(name, ec))) return {};
  const std::string problem = WriteProblem(CaseFilesOf(casePath, mainOneline), name);
  if (!problem.empty()) return OutputFileRefusal(problem);
  std::filesystem::remove(name, ec);
  return {};
}

void WriteOutput(TSimContext& context, TOutputState& state) {
  if (!context.System) return;
  TScriptEventList* list = FindScriptList(*context.System);
  const Extended t = context.State.Time;
  if (!list || list->Empty() || list->Front()->Time > t) return;

  const std::string name = OutputFileName(context.CasePath);
  // Refused for good (the requests then wait for ever, quietly): the same reason every step.
  if (const std::string problem = WriteProblem(CaseFilesOf(context), name); !problem.empty()) {
    // In the words of the refusal at the load, which said it for this file already.
    NoticeIncompleteOutput(context, OutputFileRefusal(problem));
    return;
  }
  util::TOutputFile out;
  if (!out.Open(name, /*append=*/true)) {
    if (!state.OpenFailureReported)
      NoticeIncompleteOutput(context, "Output file " + name + " cannot be opened (" +
                                          out.Problem() + "); the requests wait for the next step");
    state.OpenFailureReported = true;
    return;
  }
  state.OpenFailureReported = false;

  for (auto it = list->begin(); it != list->end() && (*it)->Time <= t;) {
    TEvent& e = **it;
    bool release = false;
    if (IsQuantityRequest(e.Object)) {
      WriteQuantity(e, context, out);
      release = true;
    } else if (e.Object == ObjWrCase) {
      auto* file = dynamic_cast<TFileEvent*>(&e);
      release = !file || WriteCase(*file, context);
    }
    it = release ? list->Erase(it) : std::next(it);
  }
  if (!out.Close())
    NoticeIncompleteOutput(
        context, "Output file " + name + " could not be written in full: " + out.Problem());
}

}  // namespace ohmora::engine
