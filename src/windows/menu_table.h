#pragma once
// The main window's menus, declared in this one table: every menu, its items in order, the name
// of each item's command, its shortcut and whether it needs an open case. The main window builds
// its menu bar from the table and binds each name to its command; the student's guide names the
// items by their captions and shortcuts, and a test holds the two to each other. A family of
// windows that adds a command adds its row here.
//
// No Qt: the table is plain data, read by the windows and by the manual's tests alike.

#include <cstddef>
#include <string_view>

namespace ohmora::windows {

struct TMenuItem {
  const char* Menu;      // the menu's title, "&" before its mnemonic
  const char* Caption;   // the item's caption; "-" a separator
  const char* Name;      // the command's name (the Qt object name of its action)
  const char* Shortcut;  // a key sequence as Qt reads it ("Ctrl+O", "F5"); "" for none
  bool NeedsCase;        // enabled only while a case is open
};

// The place in the Window menu where the list of open windows goes.
inline constexpr const char* WindowListName = "WindowList";

inline constexpr TMenuItem MenuTable[] = {
    {"&File", "&Open Simulation Case", "OpenSImulationCase1", "Ctrl+O", false},
    {"&File", "&Import Case...", "ImportCase1", "", false},
    {"&File", "-", "", "", false},
    // One simulation for a whole class (windows/class_session.h): this desktop serves it, or
    // joins the one a server runs; Leave while in one, on its case.
    {"&File", "&Host Class Session...", "HostClassSession1", "", false},
    {"&File", "&Join Class Session...", "JoinClassSession1", "", false},
    {"&File", "&Leave Class Session", "LeaveClassSession1", "", true},
    {"&File", "-", "", "", false},
    {"&File", "E&xit Program", "ExitProgram1", "Ctrl+Q", false},

    // F6 both pauses and continues: only one of the two is enabled at a time.
    {"&Simulation Control", "Start/Restart", "StartRestart1", "F5", true},
    {"&Simulation Control", "Pause", "Pause1", "F6", true},
    {"&Simulation Control", "Continue", "Continue1", "F6", true},
    {"&Simulation Control", "Session Report", "SessionReport1", "", true},

    {"&Options", "Simulation Options", "SimulationOptions1", "", true},
    {"&Options", "Area Transactions/Information", "AreaTransactions1", "", true},
    {"&Options", "ACE Chart", "ACEChart1", "", true},
    {"&Options", "Load and Generation Chart", "LoadGenChart1", "", true},
    {"&Options", "Scheduled MW Transactions Chart", "ScheduledMWTransactionsChart1", "", true},
    {"&Options", "Average Cost per MWH Chart", "AverageCostperMWHChart1", "", true},
    {"&Options", "System Frequency Chart", "SystemFrequencyChart1", "", true},
    {"&Options", "Simulation Case Summary", "SimulationCaseSummary1", "", true},
    {"&Options", "About", "About1", "", false},

    {"&Advanced", "System Power Flow List Display", "SystemPowerFlowListDisplay1", "", true},
    {"&Advanced", "Open Oneline File", "OpenOnelineFile1", "", true},
    {"&Advanced", "Start Recording Script File", "StartRecording1", "", true},
    {"&Advanced", "Clear Script", "ClearScript", "", true},

    {"&Window", "&Cascade", "CascadeWindows1", "", false},
    {"&Window", "&Tile", "TileWindows1", "", false},
    {"&Window", "&Arrange Icons", "ArrangeIcons1", "", false},
    {"&Window", "-", "", "", false},
    {"&Window", "", WindowListName, "", false},
};

// The keys the windows take themselves, besides the menus' shortcuts: in every drawing window
// the screen bitmap, the clipboard and printing (display/window.cpp) and an annotation while
// recording (the main window); on a oneline the zoom in, out and to the whole display
// (oneline/oneline_window.cpp). As Qt writes key sequences.
inline constexpr const char* WindowKeys[] = {"Ctrl+D", "Ctrl+C", "Ctrl+P", "Ctrl+A",
                                             "Ctrl++", "Ctrl+-", "Ctrl+0"};

// The row of a command's name; null when no row has it.
constexpr const TMenuItem* FindMenuItem(std::string_view name) {
  for (const TMenuItem& item : MenuTable)
    if (name == item.Name) return &item;
  return nullptr;
}

}  // namespace ohmora::windows
