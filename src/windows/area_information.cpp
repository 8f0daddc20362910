/*
 * Shows one control area's costs, generation, load, losses and interchange in a non-modal dialog,
 * and lets the user switch the area between no control and economic dispatch. OpenAreaInformation
 * turns an area number into a model index, creates the dialog and hands it to the desktop. The
 * constructor and the Refresh button both fill the fields through ShowFigures, which gets its text
 * from AreaFigures. A changed radio button has no effect until OK, when Apply sends an event to
 * the executor instead of writing to the area itself.
 */
#include "windows/area_information.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>

#include "dispatch/area_quantities.h"
#include "engine/area_time.h"
#include "engine/event.h"
#include "engine/executor.h"
#include "platform/qt_canvas.h"
#include "util/format.h"
#include "util/text.h"

namespace ohmora::windows {

TAreaFigures AreaFigures(const engine::TSimContext& c, int areaIndex) {
  TAreaFigures f;
  if (!c.System || areaIndex < 1 || areaIndex > c.System->AreaCount()) return f;
  const model::PowerSystem& s = *c.System;
  const model::AreaRec& area = s.Area(areaIndex);
  auto real = [](Extended v, int width, int decimals) {
    return util::FormatReal(v, width, decimals);
  };
  const Extended ace = dispatch::AreaACE(s, areaIndex, c.Frequency(), c.ScheduledFrequency());
  // A step of 3600 seconds makes the step cost an hourly one. With an ACE of 0.02 inside the
  // tolerance and a lambda of 1230, the correction below takes off 24.6 $/h; a negative ACE raises
  // the figure instead.
  Extended hourly = engine::AreaStepCost(s, c.Settings, c.Transactions, areaIndex, 3600);
  // Within its tolerance the unscheduled part of the output (the ACE) is taken back out at the
  // area's marginal cost (lambda, $/h per unit): the figure is then the cost of running to
  // schedule, not of the small error the control is still removing.
  if (std::fabs(ace) < area.Tolerance) hourly -= ace * static_cast<Extended>(area.Lambda);
  f.TotalArCost = real(area.AccumulatedCost, 8, 0);
  f.HourlyCost = real(hourly, 8, 0);
  // Lambda is per unit-hour, so it is divided where the powers are multiplied: 1230 becomes 12.30
  // $/MWH.
  f.Lambda = real(static_cast<Extended>(area.Lambda) / 100, 6, 2);
  f.Load =
      real(static_cast<Extended>(dispatch::AreaLoad(s, areaIndex, dispatch::KindMW)) * 100, 7, 1);
  f.Generation = real(
      static_cast<Extended>(dispatch::AreaGeneration(s, c.Settings, areaIndex, dispatch::KindMW)) *
          100,
      7, 1);
  f.Losses = real(
      static_cast<Extended>(dispatch::AreaLosses(s, c.Settings, areaIndex, dispatch::KindMW)) * 100,
      6, 2);
  f.SchedMW = real(static_cast<Extended>(area.ScheduledExport) * 100, 6, 1);
  f.ACE = real(ace * 100, 6, 1);
  f.Inadvert = real(area.Inadvertent, 10, 1);
  return f;
}

namespace {

QLineEdit* AddFigure(QFormLayout& form, const char* label) {
  auto* edit = new QLineEdit;
  edit->setReadOnly(true);
  edit->setAlignment(Qt::AlignRight);
  form.addRow(label, edit);
  return edit;
}

// The window is identified by the area's number, not its index. "0" stands for no area, matching
// OpenAreaInformation, which refuses number 0.
std::string AreaNumberText(const engine::TSimContext& c, int areaIndex) {
  if (!c.System || areaIndex < 1 || areaIndex > c.System->AreaCount()) return "0";
  return std::to_string(c.System->Area(areaIndex).Number);
}

}  // namespace

TAreaInformation::TAreaInformation(TDesktop& desktop, int areaIndex)
    : QDialog(&desktop.MainWidget(), Qt::Tool | Qt::WindowStaysOnTopHint),
      TFormWindow(desktop, "AREAINFO", AreaNumberText(desktop.Context(), areaIndex)),
      AreaIndex(static_cast<std::int16_t>(areaIndex)) {
  // Closing destroys the dialog, so it must be created with new and not be used after close().
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  setWindowTitle("Area Information");
  auto* layout = new QVBoxLayout(this);

  AreaControl = new QGroupBox("Area Control Options");
  auto* radios = new QVBoxLayout(AreaControl);
  NoControl = new QRadioButton("No Area Control");
  EconomicDispatch = new QRadioButton("Economic Dispatch Control");
  // Both buttons share the group box as parent, which makes them exclusive: checking one clears
  // the other.
  radios->addWidget(NoControl);
  radios->addWidget(EconomicDispatch);
  layout->addWidget(AreaControl);

  auto* form = new QFormLayout;
  TotalArCost = AddFigure(*form, "Total Area Cost ($)");
  HourlyCost = AddFigure(*form, "Hourly Cost ($/hr)");
  Lambda = AddFigure(*form, "Lambda ($/MWH)");
  Load = AddFigure(*form, "Load (MW)");
  Generation = AddFigure(*form, "Generation (MW)");
  Losses = AddFigure(*form, "Losses (MW)");
  SchedMW = AddFigure(*form, "Scheduled Interchange (MW)");
  ACE = AddFigure(*form, "Area Control Error (MW)");
  Inadvert = AddFigure(*form, "Inadvertent Interchange (MWH)");
  layout->addLayout(form);

  auto* buttons = new QHBoxLayout;
  OkButton = new QPushButton("OK");
  RefreshButton = new QPushButton("Refresh");
  CancelButton = new QPushButton("Cancel");
  OkButton->setDefault(true);
  buttons->addWidget(OkButton);
  buttons->addWidget(RefreshButton);
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);

  connect(OkButton, &QPushButton::clicked, this, [this] { Apply(); });
  connect(RefreshButton, &QPushButton::clicked, this, [this] { ShowFigures(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { close(); });
  ShowFigures();
}

// The index is tested again on each call, and if it no longer fits the case the old text stays.
// The radio buttons are also reset from the model, so Refresh drops a choice not yet applied; any
// ControlStatus other than 2 shows as No Area Control.
void TAreaInformation::ShowFigures() {
  const engine::TSimContext& c = Desktop.Context();
  if (!c.System || AreaIndex < 1 || AreaIndex > c.System->AreaCount()) return;
  const model::AreaRec& area = c.System->Area(AreaIndex);
  setWindowTitle(platform::ToQString(util::TrimTo(area.Name, 0) + " Area Information"));
  (area.ControlStatus == 2 ? EconomicDispatch : NoControl)->setChecked(true);
  const TAreaFigures f = AreaFigures(c, AreaIndex);
  auto put = [](QLineEdit* e, const std::string& text) { e->setText(platform::ToQString(text)); };
  put(TotalArCost, f.TotalArCost);
  put(HourlyCost, f.HourlyCost);
  put(Lambda, f.Lambda);
  put(Load, f.Load);
  put(Generation, f.Generation);
  put(Losses, f.Losses);
  put(SchedMW, f.SchedMW);
  put(ACE, f.ACE);
  put(Inadvert, f.Inadvert);
}

void TAreaInformation::Apply() {
  engine::TSimContext& c = Desktop.Context();
  if (c.System && AreaIndex >= 1 && AreaIndex <= c.System->AreaCount()) {
    // The event carries the current simulation time and is executed at once, even when the choice
    // is unchanged.
    auto event = std::make_unique<engine::TEvent>(engine::ObjArea, engine::FldAGC, c.State.Time);
    event->Index = AreaIndex;
    event->Value1 = EconomicDispatch->isChecked() ? 1 : 0;
    engine::ExecuteNow(std::move(event), c, true);
  }
  close();
}

engine::TOpenResult OpenAreaInformation(TDesktop& desktop, const std::string& areaNumber,
                                        engine::TWindowPlacement& placement, bool keepPlacement) {
  const engine::TSimContext& c = desktop.Context();
  const std::string id = util::TrimTo(areaNumber, 0);
  int number = 0;
  if (!c.System || !util::ParseWholeInt(id, number) || number == 0)
    return engine::TOpenResult::Failed;
  // FindArea gives 0 for a number the case lacks, which is why valid indexes start at 1.
  const int index = c.System->FindArea(number);
  if (index == 0) return engine::TOpenResult::Failed;
  auto* dialog = new TAreaInformation(desktop, index);
  desktop.AddChild(*dialog, engine::WindowName("AREAINFO", dialog->Identifier()));
  dialog->ShowPlaced(placement, keepPlacement);
  return engine::TOpenResult::Opened;
}

}  // namespace ohmora::windows
