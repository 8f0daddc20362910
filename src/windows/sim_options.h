#pragma once
// The simulation options dialog (`TOMSimulationOptions`): the speed-up, the display detail and
// voltage unit, unexpected events, the home area's control, ramp limits, animated flows, line
// heating, the frequency model and the pie chart style. Filling it reads the context; applying
// it sets the speed-up and executes the simulation events that carry the rest, so a recording
// holds every change the user made.

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <string>
#include <vector>

#include "engine/context.h"
#include "windows/real_spin.h"

namespace ohmora::windows {

class TOMSimulationOptions : public QDialog {
  Q_OBJECT

 public:
  explicit TOMSimulationOptions(QWidget* parent = nullptr);

  TRealSpinEdit* Speedup;
  // "Fixed time step (s)": 0 paces the steps by the wall clock; any other value makes every step
  // that long (a graded session).
  QLineEdit* FixedStep;
  // "Maximum time step (s)": the longest step taken; the wall clock's longer steps, and a longer
  // fixed step, are taken in several of at most this length.
  QLineEdit* MaxStep;
  // Radio groups: the checked button's id is the item index (-1 when none is checked).
  QButtonGroup* DisplayOptions;      // "Minimal", "Moderate", "Complete"
  QButtonGroup* VoltageOptions;      // "Voltage in Per Unit", "Voltage in kV"
  QButtonGroup* UnexpectedEvents;    // "Never", "Occasionally", "Often"
  QButtonGroup* AreaControlOptions;  // "No Area Control", "Economic Dispatch Control"
  QButtonGroup* SystemFreqOptions;   // "Constant Frequency", "Uniform Frequency"
  QButtonGroup*
      LinePieChartStyle;  // "Total power (MVA)", "Real power (MW)", "Reactive power (Mvar)"
  QCheckBox* EnforceGenMWRampLimits;
  QCheckBox* ShowAnimatedFlows;
  QCheckBox* CheckHeating;

  // The controls from the simulation's present settings.
  void Fill(const engine::TSimContext& context);
  // OK: the speed-up set, the events executed at the present time (without a refresh), then the
  // frequency model, pie chart style and heating check set. The caller applies the pie chart
  // style to its oneline windows and refreshes.
  void Apply(engine::TSimContext& context) const;

 private:
  QGroupBox* Group(const QString& title, QButtonGroup*& group, const std::vector<QString>& items);
};

}  // namespace ohmora::windows
