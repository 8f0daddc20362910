/*
 * Ties the list and information windows to the desktop in two ways: openers registered by kind for
 * window commands, and functions that the menu commands call directly. Both ways end in the same
 * creating functions. The menu functions first look for a window already open under the same kind
 * and identifier and bring that one forward instead of making a second. Area indices are turned
 * into area numbers for the identifiers, and AreaPair turns them back.
 */
#include "windows/list_windows.h"

#include "util/text.h"
#include "windows/area_information.h"
#include "windows/info_dialogs.h"
#include "windows/list_form.h"
#include "windows/power_trans.h"

namespace ohmora::windows {

namespace {

// The open window of this kind and identifier, as the main window finds it.
template <class W>
W* OpenWindow(TDesktop& desktop, const std::string& kind, const std::string& identifier) {
  engine::TSimHost* host = desktop.Context().Host;
  if (!host) return nullptr;
  // The cast yields nullptr when the window found is of another class, which callers treat like no
  // open window.
  return dynamic_cast<W*>(host->FindWindow(kind, identifier));
}

// Indices count from 1 and AreaCount() itself is valid; without an open case no index is.
bool ValidArea(const engine::TSimContext& c, int index) {
  return c.System && index >= 1 && index <= c.System->AreaCount();
}

// "<number>.<number>" back to area indices.
bool AreaPair(const engine::TSimContext& c, const std::string& identifier, int& a, int& b) {
  // The identifier "3.12" is split at its first dot into area numbers 3 and 12.
  const std::string id = util::TrimTo(identifier, 0);
  const auto dot = id.find('.');
  if (!c.System || dot == std::string::npos) return false;
  int na = 0, nb = 0;
  const std::string_view v = id;
  if (!util::ParseWholeInt(v.substr(0, dot), na) || !util::ParseWholeInt(v.substr(dot + 1), nb))
    return false;
  a = c.System->FindArea(na);
  b = c.System->FindArea(nb);
  // FindArea's 0 counts as no such area. On false, a and b may already have been overwritten, so
  // callers use them only on true.
  return a != 0 && b != 0;
}

}  // namespace

void RegisterListWindows(TDesktop& desktop) {
  // The openers keep a reference to the desktop, so it must outlive them.
  desktop.RegisterWindowKind(
      "AREAINFO", [&desktop](const std::string& id, engine::TWindowPlacement& p, bool keep) {
        return OpenAreaInformation(desktop, id, p, keep);
      });
  desktop.RegisterWindowKind(
      "POUT", [&desktop](const std::string&, engine::TWindowPlacement& p, bool keep) {
        if (!desktop.Context().System) return engine::TOpenResult::Failed;
        CreatePowerFlowList(desktop, p, keep);
        return engine::TOpenResult::Opened;
      });
  desktop.RegisterWindowKind(
      "TRANSACTIONS", [&desktop](const std::string& id, engine::TWindowPlacement& p, bool keep) {
        int a = 0, b = 0;
        if (!AreaPair(desktop.Context(), id, a, b)) return engine::TOpenResult::Failed;
        CreateTransactionsList(desktop, a, b, p, keep);
        return engine::TOpenResult::Opened;
      });
}

void ShowCaseSummary(TDesktop& desktop) {
  TPFCaseSummary dialog(&desktop.MainWidget(), desktop.Context());
  // Declared after the dialog, the scope ends before the dialog is destroyed.
  TDesktop::TModalScope modal(desktop);
  dialog.exec();
}

void ShowAbout(TDesktop& desktop) {
  TAboutBox dialog(&desktop.MainWidget(), MachineMemory());
  TDesktop::TModalScope modal(desktop);
  dialog.exec();
}

TPout* OpenPowerFlowList(TDesktop& desktop) {
  if (!desktop.Context().System) return nullptr;
  if (auto* open = OpenWindow<TPout>(desktop, "POUT", "0")) {
    open->RefreshList();
    open->BringToFront();
    return open;
  }
  engine::TWindowPlacement placement;
  return CreatePowerFlowList(desktop, placement, true);
}

TAreaInformation* ShowAreaInformation(TDesktop& desktop, int area) {
  const engine::TSimContext& c = desktop.Context();
  if (!ValidArea(c, area)) return nullptr;
  // The identifier holds the area's number, not the index passed in.
  const std::string number = std::to_string(c.System->Area(area).Number);
  if (auto* open = OpenWindow<TAreaInformation>(desktop, "AREAINFO", number)) {
    open->BringToFront();
    return open;
  }
  engine::TWindowPlacement placement;
  if (OpenAreaInformation(desktop, number, placement, true) != engine::TOpenResult::Opened)
    return nullptr;
  // Opening reports only a result, so the new window is looked up by its name.
  return OpenWindow<TAreaInformation>(desktop, "AREAINFO", number);
}

TPowerTrans* OpenTransactionsList(TDesktop& desktop, int areaA, int areaB) {
  const engine::TSimContext& c = desktop.Context();
  if (!ValidArea(c, areaA) || !ValidArea(c, areaB)) return nullptr;
  const std::string id = TransactionsIdentifier(*c.System, areaA, areaB);
  if (auto* open = OpenWindow<TPowerTrans>(desktop, "TRANSACTIONS", id)) {
    open->RefreshList();
    open->BringToFront();
    return open;
  }
  engine::TWindowPlacement placement;
  return CreateTransactionsList(desktop, areaA, areaB, placement, true);
}

}  // namespace ohmora::windows
