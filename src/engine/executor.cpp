#include "engine/executor.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "cost/cost_model.h"
#include "dispatch/area_quantities.h"
#include "engine/case_files.h"
#include "engine/host.h"
#include "engine/observer.h"
#include "engine/recorder.h"
#include "engine/script.h"
#include "engine/step.h"
#include "engine/transactions.h"
#include "model/load_model.h"
#include "model/ltc.h"
#include "solution/solution.h"
#include "solution/transformer_control.h"
#include "util/format.h"
#include "util/paths.h"
#include "util/text.h"

namespace ohmora::engine {

using model::PowerSystem;

namespace {

// A value written in MW, Mvar or MVA, in per unit.
Single PerUnit(Single v) {
  return v / 100;
}

int RoundedInt(Single v) {
  return static_cast<int>(util::RoundToInt(v));
}

// The identifier a oneline window's name splits back into: the display's file name without its
// folder, in capitals, with the name's other characters as window names keep them.
std::string OnelineWindowIdentifier(const std::string& file) {
  std::string kind, id;
  SplitWindowName(WindowName("ONELINE", util::UpperCase(util::FileNameOf(file))), kind, id);
  return id;
}

class TExecution {
 public:
  TExecution(TEvent& event, TSimContext& context) : E(event), C(context), System(*context.System) {}

  // True when the event was applied (and is to be recorded); false when refused.
  bool Apply() {
    switch (E.Object) {
      case ObjBus:
        return Bus() != nullptr || Refuse("no such bus");
      case ObjLoad:
        return Load();
      case ObjCap:
        return Cap();
      case ObjGen:
        return Gen();
      case ObjBranch:
        return Branch();
      case ObjTransformer:
        return Transformer();
      case ObjArea:
        return Area();
      case ObjTransaction:
        return Transaction();
      case ObjSimulation:
        return Simulation();
      case ObjWindow:
        return Window();
      default:
        return Refuse("not a command");
    }
  }

 private:
  bool Refuse(const std::string& why) {
    C.Messages().LogLine("Script event " + std::string(ObjectWord(E.Object)) + " " +
                         std::string(FieldWord(E.Field)) + " due at " +
                         util::FormatTime(E.Time, 0, true, false, true) + " refused: " + why);
    return false;
  }

  model::BusRec* Bus() {
    return E.Index >= 1 && E.Index <= System.BusCount() ? &System.Bus(E.Index) : nullptr;
  }

  bool Load() {
    model::BusRec* bus = Bus();
    if (!bus) return Refuse("no such bus");
    switch (E.Field) {
      case FldClose:
      case FldOpen:
        bus->LoadConnected = E.Field == FldClose;
        break;
      case FldMWBase:
        bus->SchedLoadP = PerUnit(E.Value1);
        break;
      case FldMvrBase:
        bus->SchedLoadQ = PerUnit(E.Value1);
        break;
      // A load value field's press, as the oneline records it: the scheduled load moves by the
      // value, and the present load with it (times the area's multiplier).
      case FldMWDelta:
        bus->SchedLoadP += PerUnit(E.Value1);
        break;
      case FldMvrDelta:
        bus->SchedLoadQ += PerUnit(E.Value1);
        break;
      case FldMW:
      case FldMvr: {
        // The area multiplier scales every scheduled load of the area: dividing by it makes the
        // present load the value asked for.
        const bool p = E.Field == FldMW;
        Single multiplier = 1;
        if (bus->AreaIndex >= 1 && bus->AreaIndex <= System.AreaCount()) {
          const model::AreaRec& area = System.Area(bus->AreaIndex);
          multiplier = p ? area.LoadPMultiplier : area.LoadQMultiplier;
        }
        if (multiplier == 0) return Refuse("the area's load multiplier is 0");
        (p ? bus->SchedLoadP : bus->SchedLoadQ) = E.Value1 / (100 * multiplier);
        break;
      }
      default:
        return true;
    }
    model::UpdateLoad(System, E.Index);
    return true;
  }

  bool Cap() {
    model::BusRec* bus = Bus();
    if (!bus) return Refuse("no such bus");
    switch (E.Field) {
      case FldMvrBase:
        solution::SetBusShunt(System, E.Index, bus->ShuntG, PerUnit(E.Value1));
        break;
      case FldMvrDelta:
        // A capacitor value field's press: an open capacitor gets the value as its susceptance,
        // to be seen once it is closed.
        solution::SetBusShunt(System, E.Index, bus->ShuntG,
                              (bus->CapacitorOn ? bus->CapacitorB : 0) + PerUnit(E.Value1));
        break;
      case FldOpen:
        solution::SetCapStatus(System, E.Index, false);
        break;
      case FldClose:
        solution::SetCapStatus(System, E.Index, true);
        break;
      default:
        break;
    }
    return true;
  }

  bool Gen() {
    if (E.Index < 1 || E.Index > System.GenCount()) return Refuse("no such generator");
    model::GenRec& gen = System.Gen(E.Index);
    switch (E.Field) {
      case FldOpen:
        gen.InService = false;
        break;
      case FldClose:
        gen.InService = true;
        break;
      case FldMWDelta:
        // Leaving AGC first, so that area control does not take the move back; dt -1: no ramp.
        gen.OnAGC = false;
        dispatch::MoveMW(gen, System, C.Settings, -1, PerUnit(E.Value1));
        break;
      case FldMvrDelta:
        if (!gen.AVROn) dispatch::AdjustQ(gen, PerUnit(E.Value1));
        break;
      case FldSetVolt:
        gen.VoltageSetpoint = E.Value1;
        if (gen.BusIndex == System.SlackBus && gen.BusIndex >= 1 &&
            gen.BusIndex <= System.BusCount()) {
          model::BusRec& bus = System.Bus(gen.BusIndex);
          solution::SetVoltage(bus, E.Value1, bus.Angle);
        }
        break;
      case FldAGC:
        gen.OnAGC = E.Value1 != 0;
        break;
      case FldAVR:
        gen.AVROn = E.Value1 != 0;
        break;
      case FldMvr:
        gen.Q = PerUnit(E.Value1);
        break;
      case FldInertia:
        // The frequency model works with the inertia term 2 H / f0 (f0 = 60 Hz), as read.
        if (!(E.Value1 >= 0) || !std::isfinite(E.Value1)) return Refuse("not an inertia constant");
        gen.H = E.Value1;
        gen.InertiaTerm = static_cast<Single>(2.0L * E.Value1 / 60.0L);
        break;
      case FldDamping:
        if (!(E.Value1 >= 0) || !std::isfinite(E.Value1)) return Refuse("not a damping");
        gen.Damping = E.Value1;
        break;
      case FldMW:
        dispatch::SetPSetpoint(gen, PerUnit(E.Value1));
        break;
      case FldMvrLimits:
        gen.QMin = PerUnit(E.Value1);
        gen.QMax = PerUnit(E.Value2);
        break;
      case FldMWLimits:
        gen.PMin = PerUnit(E.Value1);
        gen.PMax = PerUnit(E.Value2);
        break;
      case FldMWRampLimits:
        gen.RampUp = PerUnit(E.Value1);
        gen.RampDown = PerUnit(E.Value2);
        break;
      case FldCostModel1: {
        // The script's coefficients are per MW ($/MWh, $/MW^2h, $/MW^3h); the record's are per
        // unit of 100 MW: b x 100, c x 100^2, d x 100^3.
        const auto* e4 = dynamic_cast<const TEvent4*>(&E);
        gen.CostA = E.Value1;
        gen.CostB = E.Value2 * 100;
        gen.CostC = (e4 ? e4->Value3 : 0) * 1e4F;
        gen.CostD = (e4 ? e4->Value4 : 0) * 1e6F;
        break;
      }
      default:
        break;
    }
    return true;
  }

  bool Branch() {
    model::TTRLine* line = E.Reference;
    if (!line) return Refuse("no such branch");
    switch (E.Field) {
      case FldClose:
      case FldOpen: {
        solution::ChangeLineStatus(System, *line, E.Field == FldClose, C.Solver);
        C.State.TopologyChanged = true;
        break;
      }
      case FldImpedance: {
        // The reader's substitutions keep the admittance finite: 1 / (R + jX) of a zero
        // impedance has no value.
        Single r = E.Value1, x = E.Value2;
        if (r == 0) r = model::MinBranchR;
        if (std::fabs(x) < model::SmallXLimit) x = model::SmallXValue;
        solution::SetBranchParameters(System, *line, line->TapRatio, line->PhaseShift, r, x,
                                      line->B);
        break;
      }
      case FldSusceptance:
        solution::SetBranchParameters(System, *line, line->TapRatio, line->PhaseShift, line->R,
                                      line->X, E.Value1);
        break;
      case FldRating:
        line->Rating1 = PerUnit(E.Value1);
        break;
      case FldRatio:
        solution::SetBranchTapPhase(System, *line, E.Value1, line->PhaseShift);
        break;
      case FldPhase:
        solution::SetBranchTapPhase(System, *line, line->TapRatio, E.Value1);
        break;
      default:
        break;
    }
    return true;
  }

  bool Transformer() {
    model::TTRLine* line = E.Reference;
    if (!line) return Refuse("no such branch");
    switch (E.Field) {
      case FldRatioStep:
      case FldPhaseStep:
      case FldRatioLimits:
      case FldPhaseLimits:
      case FldMWLimits:
      case FldVoltLimits:
      case FldAVR:
      case FldAWR:
        break;
      default:
        return true;
    }
    model::LTCRec* control = line->Control;
    if (!control) return Refuse("the branch has no transformer control");
    switch (E.Field) {
      case FldRatioStep:
      case FldPhaseStep:
        control->Step = E.Value1;
        break;
      case FldRatioLimits:
      case FldPhaseLimits:
        control->Minimum = E.Value1;
        control->Maximum = E.Value2;
        break;
      case FldMWLimits:
        control->BandLow = PerUnit(E.Value1);
        control->BandHigh = PerUnit(E.Value2);
        break;
      case FldVoltLimits:
        control->BandLow = E.Value1;
        control->BandHigh = E.Value2;
        break;
      default:
        control->ControlOn = E.Value1 != 0 ? 1 : 0;
        break;
    }
    return true;
  }

  bool Area() {
    if (E.Index < 1 || E.Index > System.AreaCount()) return Refuse("no such area");
    if (E.Field != FldAGC) return true;
    model::AreaRec& area = System.Area(E.Index);
    if (E.Value1 != 0) {
      if (area.ControlStatus == 0)
        for (int g = 1; g <= System.GenCount(); ++g)
          if (dispatch::GenInArea(System, System.Gen(g), area)) System.Gen(g).OnAGC = true;
      area.ControlStatus = 2;
    } else {
      area.ControlStatus = 0;
    }
    auto& saved = C.SavedAreaStatus;
    if (saved.size() <= static_cast<std::size_t>(E.Index))
      saved.resize(static_cast<std::size_t>(E.Index) + 1, 0);
    saved[static_cast<std::size_t>(E.Index)] = area.ControlStatus;
    return true;
  }

  bool Transaction() {
    const auto* t = dynamic_cast<const TTransEvent*>(&E);
    if (!t || E.Index < 1 || E.Index > System.AreaCount() || t->Seller < 1 ||
        t->Seller > System.AreaCount())
      return Refuse("no such area");
    const auto buyer = static_cast<std::int16_t>(E.Index);
    const auto seller = static_cast<std::int16_t>(t->Seller);
    switch (E.Field) {
      case FldMWFirm:
      case FldMWNonFirm:
        AddFirmTransaction(C.Transactions, buyer, seller, E.Time, t->EndTime, E.Value1, E.Value2);
        break;
      case FldCancel:
        if (!CancelTransaction(C.Transactions, C.State.Time, buyer, seller, t->EndTime, E.Value1,
                               E.Value2))
          C.Messages().LogLine("Script CANCEL at " +
                               util::FormatTime(E.Time, 0, true, false, true) +
                               ": no matching transaction");
        break;
      default:
        break;
    }
    return true;
  }

  // Display mode 10 + 2 x detail + (1 in per unit), detail 0 complete .. 2 minimal.
  void SetDisplay(int detail, bool perUnit) {
    C.Settings.DisplayDetail = detail;
    C.Settings.VoltageInPU = perUnit;
    C.Settings.DisplayMode = 10 + 2 * detail + (perUnit ? 1 : 0);
    if (C.Host) C.Host->DisplayModeChanged(C.Settings.DisplayMode);
  }

  int PresentDetail() const {
    const int detail = (C.Settings.DisplayMode - 10) / 2;
    return detail < 0 ? 0 : (detail > 2 ? 2 : detail);
  }

  bool Simulation() {
    switch (E.Field) {
      case FldAnnotate: {
        auto* text = dynamic_cast<TTextEvent*>(&E);
        if (!text) return Refuse("not an annotation");
        if (C.Host)
          text->Slot->Window = C.Host->ShowAnnotation(text->Text, text->FontSize, text->X, text->Y);
        break;
      }
      case FldAnnotateEnd: {
        auto* text = dynamic_cast<TTextEvent*>(&E);
        if (text && text->Slot && text->Slot->Window != 0) {
          if (C.Host) C.Host->CloseAnnotation(static_cast<int>(text->Slot->Window));
          text->Slot->Window = 0;
        }
        break;
      }
      case FldContinue:
        RequestContinue(C);
        break;
      case FldPause:
        RequestPause(C);
        if (E.Value1 > 0) C.State.ResumeTime = C.WallClock() + E.Value1;
        break;
      case FldSpeed:
        // A clock that stands still or runs backwards is no simulation: the speed-up stays.
        if (!(E.Value1 > 0)) {
          char shown[64];
          std::snprintf(shown, sizeof shown, "%g", static_cast<double>(E.Value1));
          NoticeOnce(C, "SIMULATION SPEED " + std::string(shown) +
                            " refused: the speed-up must be above 0");
          break;
        }
        C.Settings.SimTimeSpeedup = E.Value1;
        break;
      case FldBeep:
        C.Messages().Beep();
        break;
      case FldAnimatedFlows:
        C.Settings.ShowAnimatedFlows = RoundedInt(E.Value1);
        if (C.Host) C.Host->AnimatedFlowsChanged(C.Settings.ShowAnimatedFlows);
        break;
      case FldEnforceGenRampLimits:
        C.Settings.EnforceGenMWRampLimits = E.Value1 != 0;
        break;
      case FldCheckHeating:
        C.Settings.CheckHeating = E.Value1 != 0;
        break;
      case FldSysFreqModel:
        // 0 constant, 1 uniform frequency; anything else is no model.
        if (E.Value1 == 0 || E.Value1 == 1) C.Settings.SysFreqModel = RoundedInt(E.Value1);
        break;
      case FldPieChartStyle: {
        const int style = RoundedInt(E.Value1);
        if (style < 0 || style > 2) break;  // MVA, MW or Mvar
        C.Settings.PieChartStyle = style;
        if (C.Host) C.Host->PieChartStyleChanged(style);
        break;
      }
      case FldMaxTimeStep:
        // A step of no length, or none at all, would never reach the end time.
        if (std::isfinite(E.Value1) && E.Value1 > 0) C.Settings.MaxTimeStep = E.Value1;
        break;
      case FldFixedTimeStep:
        // How the steps are paced is the host's: the desktop takes the graded session's step,
        // the headless runner keeps its own (--step).
        if (std::isfinite(E.Value1) && E.Value1 >= 0 && C.Host) C.Host->FixedStepChanged(E.Value1);
        break;
      case FldUnexpectedEvents:
        C.UnexpectedEventsLevel = RoundedInt(E.Value1);
        break;
      case FldOnelineDetail: {
        // The script counts up from minimal (0) to complete (2); the display mode counts down.
        int index = RoundedInt(E.Value1);
        index = index < 0 ? 0 : (index > 2 ? 2 : index);
        SetDisplay(2 - index, C.Settings.VoltageInPU);
        break;
      }
      case FldVoltKV:
        SetDisplay(PresentDetail(), false);
        break;
      case FldVoltPU:
        SetDisplay(PresentDetail(), true);
        break;
      default:
        break;
    }
    return true;
  }

  bool Window() {
    auto* form = dynamic_cast<TFormEvent*>(&E);
    if (!form) return Refuse("not a window command");
    {
      std::int32_t number = 0;
      const std::string& id = form->Identifier;
      const auto r = std::from_chars(id.data(), id.data() + id.size(), number);
      E.Index = (r.ec == std::errc() && r.ptr == id.data() + id.size()) ? number : 0;
    }
    if (!C.Host) return Refuse("no windows to command");

    // What the window is opened from (a oneline's display file), and what its name splits back
    // into: a oneline window is named after its file without the folder, in capitals.
    std::string identifier = form->Identifier;
    if (form->Kind == "ONELINE" && !OnelineFile(*form, identifier)) return false;
    const std::string windowId =
        form->Kind == "ONELINE" ? OnelineWindowIdentifier(identifier) : identifier;

    if (E.Field == FldOpen) return Open(*form, identifier, windowId);

    TSimWindow* window = C.Host->FindWindow(form->Kind, windowId);
    if (!window) return Refuse("no window " + form->Kind + " " + form->Identifier);
    switch (E.Field) {
      case FldClose:
        window->Close();
        break;
      case FldMaximize:
        window->Maximise();
        break;
      case FldMinimize:
        window->Minimise();
        break;
      case FldRestore:
        window->Restore();
        break;
      case FldMove:
        window->MoveTo(form->X, form->Y);
        break;
      case FldResize:
        window->ResizeTo(form->Width, form->Height);
        break;
      case FldXAxisScale:
      case FldYAxisScale: {
        const int divisions = form->Width >= 0 ? RoundedInt(form->Width) : -1;
        if (!window->SetAxisScale(E.Field == FldXAxisScale ? TAxis::X : TAxis::Y, form->X, form->Y,
                                  divisions))
          return Refuse("not a graph window");
        break;
      }
      default:
        break;
    }
    return true;
  }

  // The display file a oneline command names, resolved against the case's folder (only there,
  // for names from scripts); ".omd" when it has no extension.
  bool OnelineFile(TFormEvent& form, std::string& file) {
    std::filesystem::path path(form.Identifier);
    if (form.FromScript || !path.is_absolute()) {
      std::string reason;
      if (!ResolveCaseFile(C.CasePath, form.Identifier, path, reason)) {
        // A name refused is said to the user, once: the log alone is read by nobody.
        NoticeOnce(C, "WINDOW " + form.Kind + " OPEN " + form.Identifier + " refused: " + reason);
        return Refuse(reason);
      }
    }
    if (!path.has_extension()) path += ".omd";
    file = MatchExistingFile(path).string();
    // A recording names the display without its folder, so that it plays beside any copy of
    // the case.
    if (C.Recorder && C.Recorder->Active()) form.Identifier = util::FileNameOf(file);
    return true;
  }

  bool Open(TFormEvent& form, const std::string& identifier, const std::string& windowId) {
    TWindowPlacement placement{form.X, form.Y, form.Width, form.Height};
    if (TSimWindow* existing = C.Host->FindWindow(form.Kind, windowId)) {
      if (form.Kind == "AREA")
        existing->ShowAgain(placement);
      else
        existing->BringToFront();
      return true;
    }
    const std::string& kind = form.Kind;
    const bool areaChart = kind == "ACE" || kind == "AVGMWHCOST" || kind == "LOADGEN" ||
                           kind == "SCHEDTRANS" || kind == "AREAINFO";
    if (areaChart && (E.Index == 0 || System.FindArea(E.Index) == 0))
      return Refuse("no area " + form.Identifier);
    if (!areaChart && kind != "SYSFREQ" && kind != "ONELINE" && kind != "AREA")
      return Refuse("no window kind " + kind);
    // The area display is made from the case file's layout block only; without one there is
    // nothing any host could show.
    // A display that is not there opens no window (and so is not recorded as opened).
    std::error_code ec;
    if (kind == "ONELINE" && !std::filesystem::is_regular_file(identifier, ec))
      return Refuse("no display file " + identifier);
    if (kind == "AREA" && !System.AreaDisplay) {
      C.Messages().ShowInfo(AreaDisplayMissingText);
      return Refuse("the case has no area display");
    }
    switch (C.Host->OpenWindow(kind, identifier, placement, form.KeepPlacement)) {
      case TOpenResult::Opened:
        form.X = placement.X;
        form.Y = placement.Y;
        form.Width = placement.Width;
        form.Height = placement.Height;
        return true;
      case TOpenResult::Existing:
        return true;
      case TOpenResult::NotAvailable:
        if (kind == "AREA") C.Messages().ShowInfo(AreaDisplayMissingText);
        return Refuse("the window cannot be opened here");
      case TOpenResult::Failed:
        return Refuse("the window could not be opened");
    }
    return false;
  }

  TEvent& E;
  TSimContext& C;
  PowerSystem& System;
};

}  // namespace

bool ExecuteEvent(TEvent& event, TSimContext& context) {
  if (IsOutputRequest(event.Object)) {
    // Requests are recorded once, as they are met, so that a recording asks for the same
    // output as the script it was made from.
    if (context.Recorder && context.Recorder->Active() && !event.Recorded && context.System) {
      context.Recorder->Record(event, *context.System, context.Settings);
      event.Recorded = true;
    }
    return false;
  }
  if (!context.System) return true;
  const bool applied = TExecution(event, context).Apply();
  if (applied && context.Recorder && context.Recorder->Active() && context.System)
    context.Recorder->Record(event, *context.System, context.Settings);
  if (applied && context.Observer && context.System)
    context.Observer->EventExecuted(context, event);
  return true;
}

std::vector<std::unique_ptr<TEvent>> ReadBackAsRecorded(const TEvent& event,
                                                        model::PowerSystem& system,
                                                        const model::TSimSettings& settings,
                                                        TMessageSink& sink) {
  const std::string line = RecordLine(event, system, settings);
  if (line.empty()) return {};
  std::vector<std::unique_ptr<TEvent>> read =
      ReadScriptEvents("user action", line + "\n", system, -1, sink);
  for (auto& e : read) {
    // The user's own event, whatever the reading marked: its file names are the user's and its
    // source stays.
    e->FromScript = event.FromScript;
    e->Source = event.Source;
  }
  return read;
}

void QueueUserEvent(std::unique_ptr<TEvent> event, TSimContext& context) {
  if (!event || !context.System) return;
  if (context.Forward) {
    // What the forwarder leaves is the user's own view (a window, a display setting): it has
    // no step to wait for.
    if (!context.Forward->Forward(event)) ExecuteNow(std::move(event), context, false);
    return;
  }
  model::PowerSystem& system = *context.System;
  if (context.FixedStep > 0 && !IsOutputRequest(event->Object)) {
    // The recording writes values in fixed widths; what plays now must be what it plays back.
    if (!RecordLine(*event, system, context.Settings).empty()) {
      for (auto& e : ReadBackAsRecorded(*event, system, context.Settings, context.Messages()))
        ScriptList(system).Insert(std::move(e));
      return;
    }
  }
  ScriptList(system).Insert(std::move(event));
}

void ExecuteNow(std::unique_ptr<TEvent> event, TSimContext& context, bool refresh) {
  if (!event) return;
  if (context.Forward && context.Forward->Forward(event)) {
    if (refresh && context.Host) context.Host->RefreshAnimated();
    return;
  }
  // A graded session: the action meets the next step where its recording will meet it on
  // playback, after the step's costs, heating and scheduled changes. What a forwarder leaves
  // is the user's own view and is carried out at once.
  if (context.FixedStep > 0 && context.System && context.State.Running > 0 && !context.Forward) {
    QueueUserEvent(std::move(event), context);
    return;
  }
  const bool finished = ExecuteEvent(*event, context);
  if (refresh && context.Host) context.Host->RefreshAnimated();
  if (!finished && context.System) ScriptList(*context.System).Insert(std::move(event));
}

}  // namespace ohmora::engine
