#pragma once
// Numeric and text types shared by every subsystem.
//
// Network values, geometry and chart data are 4-byte reals; voltages, simulated time and running
// sums are 10-byte extended reals. The aliases keep that choice visible at every declaration.

#include <cstdint>
#include <string>

namespace ohmora {

using Single = float;          // 4-byte real
using Extended = long double;  // 10-byte extended real (x87 80-bit on x86-64)

// Text is held in strings of at most 255 characters where the records say so; std::string is used
// throughout and the readers cut to the record widths.
constexpr std::size_t MaxShortString = 255;

// Colours are 32-bit values laid out 0x00BBGGRR.
using TColor = std::uint32_t;

}  // namespace ohmora
