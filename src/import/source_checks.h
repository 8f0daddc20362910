#pragma once
// Checks every source reader makes before its network is used: every value within its range,
// bus numbers unique, every generator and branch on buses that exist.

#include <string>

#include "import/source_network.h"

namespace ohmora::import {

// The largest magnitude a value of a source may have: beyond any real network (MW, Mvar, MVA,
// per-unit impedances, kV, $/h), yet small enough that what the case builder derives from it
// (sums over a bus, base changes, shunts moved across a ratio) stays within what a case holds.
// A reader refuses a value beyond it with the value's file, line and field.
inline constexpr double MaxSourceValue = 1e9;
// A system base in MVA, and a turns ratio (0: none), divide other values: a tiny one would make
// them overflow.
inline constexpr double MinBaseMVA = 1e-3, MaxBaseMVA = 1e6;
inline constexpr double MinRatio = 1e-3, MaxRatio = 1e3;

// Throws TFileError ("A value is out of range ...") when v is not finite or beyond limit in
// magnitude; v otherwise.
double CheckedValue(double v, const std::string& fileName, long line, const std::string& field,
                    double limit = MaxSourceValue);
// The same for a turns ratio: 0 (no transformer) or between MinRatio and MaxRatio.
double CheckedRatio(double v, const std::string& fileName, long line, const std::string& field);

// Throws a TFileError naming the file, the line of the offending record and its field.
void CheckReferences(const TSourceNetwork& net, const std::string& fileName);

}  // namespace ohmora::import
