#pragma once
// File > Import Case...: a MATPOWER case file or PSS/E raw data becomes a simulation case with
// its oneline, and the main window opens it.

#include <functional>
#include <string>

#include "windows/desktop.h"

namespace ohmora::windows {

// Opens a case the way the main window's File > Open does.
using TCaseOpener = std::function<void(const std::string& casePath)>;

// Asks for the source file (the two formats), then where to put the new case (beside the
// source by default), imports it, tells the user what the import kept and changed, and opens
// the case with openCase. A refused source is reported with its file, line and field, and
// nothing is written. Returns the case written, or empty when nothing was.
std::string ImportCaseDialog(TDesktop& desktop, const TCaseOpener& openCase);

// The dialogs' own captions, by which tests find them.
inline constexpr const char* ImportSourceCaption = "Import Case";
inline constexpr const char* ImportTargetCaption = "Save Imported Case As";

}  // namespace ohmora::windows
