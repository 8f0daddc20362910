#pragma once
// Small numeric helpers of the drawing code: rounding to pixels, the format date code of stored
// objects and the fixed-point text of value fields.

#include <cstdint>
#include <string>

#include "util/types.h"

namespace ohmora::display {

// Nearest integer, ties to even. Values outside the int range saturate and NaN gives 0, so a
// degenerate transform can never turn into undefined behaviour in a float-to-int conversion.
int RoundEven(double v);

// The format date code of a stored object: (year - 1900) x 372 + month x 31 + day. The factors
// leave room for every month and day, so later dates always compare greater; 11 September 1995
// is 95 x 372 + 9 x 31 + 11 = 35630.
constexpr std::uint32_t DateVersion(int year, int month, int day) {
  return static_cast<std::uint32_t>((year - 1900) * 372 + month * 31 + day);
}

// V in fixed point with `decimals` decimals, right-aligned in at least `width` characters: the
// program's number format (util::FormatReal), under the name the drawing code has used for it.
std::string FormatFixed(double v, int width, int decimals);

}  // namespace ohmora::display
