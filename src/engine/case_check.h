#pragma once
// The case checker: reads a case, its script and names its display as opening the case does,
// and collects every finding instead of stopping at the first or saying nothing. The headless
// runner's --check prints them; the desktop program lists them after opening a case.
//
// Errors are what the readers refuse (the case cannot be opened); warnings are lines and values
// that are read but do not do what they seem to, and settings that make a run teach the wrong
// lesson (an area that cannot dispatch, a schedule the first step throws away, a part of the
// network that no slack reaches).

#include <functional>
#include <string>
#include <vector>

#include "util/findings.h"

namespace ohmora::engine {

struct TCheckOptions {
  // The script to read instead of the one beside the case; empty for the one beside it.
  std::string ScriptPath;
  // Reads the main oneline display (which exists) as opening the case would, and says what is
  // wrong with it ("" when nothing is). The engine cannot read displays; a program that can
  // (the desktop program, the runner when it draws snapshots) passes its reader.
  std::function<std::string(const std::string& displayPath)> ReadDisplay;
};

TFindings CheckCase(const std::string& casePath, const TCheckOptions& options = {});

// Every finding as its "FILE:LINE: warning|error: text" line, in the order found.
std::vector<std::string> FindingLines(const TFindings& findings);

}  // namespace ohmora::engine
