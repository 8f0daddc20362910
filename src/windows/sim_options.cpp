#include "windows/sim_options.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>
#include <memory>

#include "engine/event.h"
#include "engine/executor.h"
#include "engine/step.h"
#include "windows/desktop_options.h"

namespace ohmora::windows {

namespace {

void Check(QButtonGroup* group, int id) {
  if (QAbstractButton* b = group->button(id)) {
    b->setChecked(true);
    return;
  }
  // No item: leave every button unchecked (an exclusive group does not allow that directly).
  group->setExclusive(false);
  for (QAbstractButton* b : group->buttons()) b->setChecked(false);
  group->setExclusive(true);
}

void Execute(engine::TSimContext& c, std::uint8_t object, std::uint8_t field, Single v1,
             std::int32_t index = 0) {
  auto e = std::make_unique<engine::TEvent>(object, field, c.State.Time);
  e->Value1 = v1;
  e->Index = index;
  engine::ExecuteNow(std::move(e), c, /*refresh=*/false);
}

}  // namespace

QGroupBox* TOMSimulationOptions::Group(const QString& title, QButtonGroup*& group,
                                       const std::vector<QString>& items) {
  auto* box = new QGroupBox(title, this);
  auto* layout = new QVBoxLayout(box);
  group = new QButtonGroup(box);
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(items[i], box);
    group->addButton(b, static_cast<int>(i));
    layout->addWidget(b);
  }
  return box;
}

TOMSimulationOptions::TOMSimulationOptions(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Ohmora Simulation Options");
  Speedup = new TRealSpinEdit(this);
  Speedup->setObjectName("Speedup");
  Speedup->Decimals = 0;
  Speedup->Increment = 1.0F;
  Speedup->MinValue = 0;
  Speedup->MaxValue = 3600;
  Speedup->setFixedSize(62, 26);
  Speedup->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  auto* grid = new QGridLayout;
  auto* speed = new QHBoxLayout;
  speed->addWidget(new QLabel("Simulation Time Speedup", this));
  speed->addWidget(Speedup);
  speed->addStretch();
  // The step boxes after the speed-up, each with its caption.
  auto stepBox = [&](const char* name, const char* caption) {
    auto* box = new QLineEdit(this);
    box->setObjectName(name);
    box->setFixedWidth(62);
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    speed->addSpacing(16);
    speed->addWidget(new QLabel(caption, this));
    speed->addWidget(box);
    return box;
  };
  FixedStep = stepBox("FixedStep", FixedStepCaption);
  MaxStep = stepBox("MaxStep", MaxTimeStepCaption);
  grid->addLayout(speed, 0, 0, 1, 2);
  grid->addWidget(Group("Display Detail", DisplayOptions, {"Minimal", "Moderate", "Complete"}), 1,
                  0);
  grid->addWidget(
      Group("Voltage Display", VoltageOptions, {"Voltage in Per Unit", "Voltage in kV"}), 1, 1);
  grid->addWidget(Group("Unexpected Events", UnexpectedEvents, {"Never", "Occasionally", "Often"}),
                  2, 0);
  grid->addWidget(
      Group("Area Control", AreaControlOptions, {"No Area Control", "Economic Dispatch Control"}),
      2, 1);
  grid->addWidget(
      Group("System Frequency", SystemFreqOptions, {"Constant Frequency", "Uniform Frequency"}), 3,
      0);
  grid->addWidget(Group("Line Pie Charts", LinePieChartStyle,
                        {"Total power (MVA)", "Real power (MW)", "Reactive power (Mvar)"}),
                  3, 1);
  DisplayOptions->button(0)->parentWidget()->setObjectName("DisplayOptions");
  EnforceGenMWRampLimits = new QCheckBox("Enforce Generator MW Ramp Limits", this);
  ShowAnimatedFlows = new QCheckBox("Show Animated Flows", this);
  CheckHeating = new QCheckBox("Check Line Heating", this);
  EnforceGenMWRampLimits->setObjectName("EnforceGenMWRampLimits");
  ShowAnimatedFlows->setObjectName("ShowAnimatedFlows");
  CheckHeating->setObjectName("CheckHeating");
  grid->addWidget(EnforceGenMWRampLimits, 4, 0);
  grid->addWidget(ShowAnimatedFlows, 4, 1);
  grid->addWidget(CheckHeating, 5, 0);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(buttons);
}

void TOMSimulationOptions::Fill(const engine::TSimContext& c) {
  const model::TSimSettings& s = c.Settings;
  Speedup->SetValue(s.SimTimeSpeedup);
  FixedStep->setText(QString::number(static_cast<double>(c.FixedStep)));
  MaxStep->setText(QString::number(static_cast<double>(s.MaxTimeStep)));
  // Display mode 10 + 2 d + v, d 0 complete .. 2 minimal, v 1 in per unit; the detail buttons
  // run the other way (0 minimal .. 2 complete).
  const int mode = s.DisplayMode;
  if (mode >= 10 && mode <= 15) {
    Check(DisplayOptions, 2 - (mode - 10) / 2);
    Check(VoltageOptions, (mode % 2 == 1) ? 0 : 1);
  } else {
    Check(DisplayOptions, -1);
    Check(VoltageOptions, -1);
  }
  Check(UnexpectedEvents, c.UnexpectedEventsLevel == 5 ? 2 : c.UnexpectedEventsLevel);
  int control = 0;
  if (c.System && s.HomeArea >= 1 && s.HomeArea <= c.System->AreaCount())
    control = c.System->Area(s.HomeArea).ControlStatus == 2 ? 1 : 0;
  Check(AreaControlOptions, control);
  EnforceGenMWRampLimits->setChecked(s.EnforceGenMWRampLimits);
  ShowAnimatedFlows->setChecked(s.ShowAnimatedFlows == 1);
  CheckHeating->setChecked(s.CheckHeating);
  Check(SystemFreqOptions, s.SysFreqModel);
  Check(LinePieChartStyle, s.PieChartStyle);
}

void TOMSimulationOptions::Apply(engine::TSimContext& c) const {
  using namespace engine;
  // A changed speed-up as the script's command, so that a recording keeps it.
  if (Speedup->Value() != c.Settings.SimTimeSpeedup)
    Execute(c, ObjSimulation, FldSpeed, Speedup->Value());
  // A text that is not a step of 0 or more (above 0 for the maximum) leaves the step as it was.
  // The maximum first: a fixed step is taken in steps of at most it. Each setting the user
  // changed is also executed as its script event, so that a recording holds it; it is set
  // here as well, since a class session's forwarder carries events elsewhere.
  Extended maxStep = 0;
  if (ParseMaxTimeStep(MaxStep->text().toStdString(), maxStep) &&
      maxStep != c.Settings.MaxTimeStep) {
    Execute(c, ObjSimulation, FldMaxTimeStep, static_cast<Single>(maxStep));
    c.Settings.MaxTimeStep = maxStep;
  }
  Extended step = 0;
  if (ParseFixedStep(FixedStep->text().toStdString(), step) && step != c.FixedStep) {
    Execute(c, ObjSimulation, FldFixedTimeStep, static_cast<Single>(step));
    SetFixedStep(c, step);
  }
  if (VoltageOptions->checkedId() >= 0)
    Execute(c, ObjSimulation, VoltageOptions->checkedId() == 0 ? FldVoltPU : FldVoltKV, 0);
  if (DisplayOptions->checkedId() >= 0)
    Execute(c, ObjSimulation, FldOnelineDetail, static_cast<Single>(DisplayOptions->checkedId()));
  if (UnexpectedEvents->checkedId() >= 0) {
    const int level = UnexpectedEvents->checkedId() == 2 ? 5 : UnexpectedEvents->checkedId();
    Execute(c, ObjSimulation, FldUnexpectedEvents, static_cast<Single>(level));
  }
  if (c.System && c.Settings.HomeArea >= 1 && c.Settings.HomeArea <= c.System->AreaCount())
    Execute(c, ObjArea, FldAGC, AreaControlOptions->checkedId() == 1 ? 1.0F : 0.0F,
            c.Settings.HomeArea);
  Execute(c, ObjSimulation, FldEnforceGenRampLimits, EnforceGenMWRampLimits->isChecked() ? 1 : 0);
  Execute(c, ObjSimulation, FldAnimatedFlows, ShowAnimatedFlows->isChecked() ? 1 : 0);
  const int model = SystemFreqOptions->checkedId();
  if (model >= 0 && model != c.Settings.SysFreqModel) {
    Execute(c, ObjSimulation, FldSysFreqModel, static_cast<Single>(model));
    c.Settings.SysFreqModel = model;
  }
  const int style = LinePieChartStyle->checkedId();
  if (style >= 0 && style != c.Settings.PieChartStyle) {
    Execute(c, ObjSimulation, FldPieChartStyle, static_cast<Single>(style));
    c.Settings.PieChartStyle = style;
  }
  if (CheckHeating->isChecked() != c.Settings.CheckHeating) {
    Execute(c, ObjSimulation, FldCheckHeating, CheckHeating->isChecked() ? 1 : 0);
    c.Settings.CheckHeating = CheckHeating->isChecked();
  }
}

}  // namespace ohmora::windows
