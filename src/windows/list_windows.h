#pragma once
// The clock, list windows and small dialogs as the main window uses them: the window kinds they
// register for opening by name, and the commands of its menus.
//
// Kinds: "AREAINFO" (identifier the area number; scripts open it), "POUT" (the power flow list,
// identifier "0") and "TRANSACTIONS" (the transactions list of a pair of areas, identifier
// "<number>.<number>").

#include <string>

#include "windows/desktop.h"

namespace ohmora::windows {

class TPout;
class TPowerTrans;
class TAreaInformation;

void RegisterListWindows(TDesktop& desktop);

// Options > Simulation Case Summary (modal).
void ShowCaseSummary(TDesktop& desktop);
// Options > About (modal).
void ShowAbout(TDesktop& desktop);
// Advanced > System Power Flow List Display. A list already open is refilled and brought to the
// front; nullptr without an open case.
TPout* OpenPowerFlowList(TDesktop& desktop);
// The area information dialog for an area index, centred on the screen, or the open one brought
// to the front; nullptr when the case has no such area.
TAreaInformation* ShowAreaInformation(TDesktop& desktop, int area);
// The transactions list of two areas (indices), centred on the screen, or the open one refilled
// and brought to the front; nullptr when either area does not exist.
TPowerTrans* OpenTransactionsList(TDesktop& desktop, int areaA, int areaB);

}  // namespace ohmora::windows
