#pragma once
// File > Import Case...: a MATPOWER case file or PSS/E raw data becomes a simulation case with
// its oneline, and the main window opens it.

#include <functional>
#include <string>

#include "windows/desktop.h"

namespace ohmora::windows {

// Opens a case the way the main window's File > Open does.
using TCaseOpener = std::function<void(const std::string& casePath)>;

// Asks for the source file (the two formats), then for the import's choices (the same as
// ohmora-import's options: control areas from the source's areas, its zones or one; the day's
// load profile, a shipped shape, a CSV file or a change table with its day, or none; Mvar limits;
// the frequency model; the source format and raw revision; the oneline), then where to put the
// new case (beside the source by default), imports it, tells the user what the import kept and
// changed, and opens the case with openCase. A refused source or profile is reported with its
// file, line and field, and nothing is written. Returns the case written, or empty when nothing
// was.
std::string ImportCaseDialog(TDesktop& desktop, const TCaseOpener& openCase);

// The dialogs' own captions, by which tests find them.
inline constexpr const char* ImportSourceCaption = "Import Case";
inline constexpr const char* ImportOptionsCaption = "Import Options";
inline constexpr const char* ImportTargetCaption = "Save Imported Case As";

// The options dialog's fields, by object name.
inline constexpr const char* ImportAreasField = "areas";            // QComboBox
inline constexpr const char* ImportProfileField = "profile";        // QComboBox
inline constexpr const char* ImportProfileFileField = "profileFile";  // QLineEdit
inline constexpr const char* ImportDayField = "day";                // QSpinBox
inline constexpr const char* ImportVarLimitsField = "varLimits";    // QCheckBox
inline constexpr const char* ImportFrequencyField = "frequency";    // QComboBox
inline constexpr const char* ImportFormatField = "format";          // QComboBox
inline constexpr const char* ImportRevisionField = "revision";      // QSpinBox
inline constexpr const char* ImportOnelineField = "oneline";        // QCheckBox

}  // namespace ohmora::windows
