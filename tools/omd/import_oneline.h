#pragma once
// The main oneline of an imported case: its home area laid out automatically.

#include <string>

namespace ohmora::omd {

// Buses drawn at most; a larger home area is shown breadth first from its best connected bus.
constexpr int ImportOnelineMaxBuses = 300;

// Reads the case, lays out the buses of area homeArea (all buses when it has none) and writes
// the display file. Throws TOhmoraError when the case cannot be laid out.
void WriteImportOneline(const std::string& casePath, const std::string& displayPath, int homeArea);

}  // namespace ohmora::omd
