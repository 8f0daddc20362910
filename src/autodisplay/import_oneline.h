#pragma once
// The main oneline of an imported case: the part the desktop program would draw for it (the
// home area, within the desktop's limit for large cases), laid out automatically.

#include <string>

namespace ohmora::autodisplay {

// Reads the case and writes the display file of DesktopChoice for area homeArea. Throws
// TOhmoraError when the case cannot be laid out.
void WriteImportOneline(const std::string& casePath, const std::string& displayPath,
                        int homeArea);

}  // namespace ohmora::autodisplay
