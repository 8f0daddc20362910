#pragma once
// The area information dialog: the operating figures of one control area and the choice of its
// automatic control. Not modal: it stays on top beside the running simulation, a snapshot of the
// figures when it was shown or last refreshed (its "Refresh" button). Opened from scripts and
// menus as window kind "AREAINFO" with the area number as identifier, and from the area display.
//
// OK hands the choice to the event executor as an "AREA" "AGC" event of the present time, so a
// recording holds it: 1 for "Economic Dispatch Control" (status 2, and an area that had no
// control puts its generators on AGC), 0 for "No Area Control" (status 0).

#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <string>

#include "windows/desktop.h"
#include "windows/form_window.h"

namespace ohmora::windows {

// The figures of an area as the dialog shows them, each formatted to its width and decimals.
struct TAreaFigures {
  std::string TotalArCost, HourlyCost, Lambda, Load, Generation, Losses, SchedMW, ACE, Inadvert;
};
// The figures of the area at areaIndex in the open case.
TAreaFigures AreaFigures(const engine::TSimContext& context, int areaIndex);

class TAreaInformation : public QDialog, public TFormWindow {
  Q_OBJECT

 public:
  TAreaInformation(TDesktop& desktop, int areaIndex);

  // The caption, the control choice and every figure from the area as it is now.
  void ShowFigures();
  // OK: the area's control by the choice (an executed event), then close.
  void Apply();

  // --- TChildWindow ---
  QWidget* Widget() override { return this; }
  void Refresh(bool) override {}
  void CaseRestarted() override { ShowFigures(); }

  std::int16_t AreaIndex;
  QGroupBox* AreaControl;
  QRadioButton *NoControl, *EconomicDispatch;
  QLineEdit *TotalArCost, *HourlyCost, *Lambda, *Load, *Generation, *Losses, *SchedMW, *ACE,
      *Inadvert;
  QPushButton *OkButton, *RefreshButton, *CancelButton;
};

// Opens the dialog for the area with this number (placement as for every window kind; centred
// on the screen when the placement is kept). Failed when the case has no such area.
engine::TOpenResult OpenAreaInformation(TDesktop& desktop, const std::string& areaNumber,
                                        engine::TWindowPlacement& placement, bool keepPlacement);

}  // namespace ohmora::windows
