#pragma once
// The main oneline of an imported case: the part the desktop program would draw for it (the
// home area, within the desktop's limit for large cases), laid out automatically.

#include <cstdint>
#include <string>
#include <vector>

namespace ohmora::autodisplay {

// The display file, as bytes, of DesktopChoice for area homeArea of the case held in caseText
// (casePath names it in messages). Throws TOhmoraError when the case cannot be laid out.
std::vector<std::uint8_t> ImportOnelineBytes(const std::string& caseText,
                                             const std::string& casePath, int homeArea);

}  // namespace ohmora::autodisplay
