#pragma once
// Numbers and clock times as text, and text back to numbers.
//
// Rounding. A real becomes an integer by rounding half to even (RoundHalfEven) unless truncation
// is named. The decimal conversion of FormatReal is a different matter: it works on the exact
// binary value of its argument and sends an exact decimal tie away from zero (0.125 with two
// decimals is "0.13", 2.5 with none is "3"), the way a fixed-point listing is read. Values that
// only look like ties in decimal (2.675 is 2.67499999... in binary) round to their true nearest.
//
// Widths are minimum widths: a longer result is never cut. A negative width asks for no padding.
// Output never depends on the C locale: the decimal separator is always ".".
//
// Parsing is strict because the text often comes from files we did not write: a number must be the
// whole text (blanks around it allowed), decimal, finite and within the range of its type.

#include <cstdint>
#include <string>
#include <string_view>

#include "util/types.h"

namespace ohmora::util {

// x rounded to the nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -0.5 -> -0).
// Non-finite values pass through.
Extended RoundHalfEven(Extended x);
// RoundHalfEven as an integer; NaN gives 0 and values beyond the 64-bit range saturate, so a
// wild value read from a file cannot reach undefined behaviour.
std::int64_t RoundToInt(Extended x);
// Truncation towards zero as an integer, with the same NaN and saturation rules.
std::int64_t TruncToInt(Extended x);

// v in fixed-point notation with `decimals` decimals (0..64; outside values are held to that
// range), right-aligned in at least `width` characters. NaN and infinities read "NAN", "INF",
// "-INF". A value that rounds to zero has no sign (-0.001 with 2 decimals is "0.00"), so a
// display never shows "-0".
std::string FormatReal(Extended v, int width, int decimals);
// A value of a record, `held`, shown in another unit (held x factor) as an edit box shows it:
// with `decimals` decimals when the text taken back into the record's unit (the text read as a
// Single, divided by factor) is held again, else with as many more as it takes, so that a box
// left alone means exactly what the record holds (a cubic cost term of 0.00002 $/MW^3h is not
// shown as 0.0000, a 0.6 pu capacitor is 60.0 Mvar, not 60.000004). An exponent beyond the
// range a box shows whole. No padding.
std::string FormatRealExact(Single held, Extended factor, int decimals);
// n right-aligned in `width` characters; a negative width gives the bare number.
std::string FormatIntW(std::int16_t n, int width);
std::string FormatInt(std::int32_t n, int width);
// n right-aligned in `width` characters, padded with "0"; a negative n is "-" followed by |n|
// zero-padded to width - 1 (ZeroPad(-5, 3) is "-05").
std::string ZeroPad(std::int64_t n, int width);

// Clock time of t simulated seconds since the first midnight: [HH:]MM[:SS[.f]] [AM|PM].
//   t := RoundHalfEven(100 t) / 100 + 0.05, then a negative t is moved into the day before the
//   first midnight; hours (when shown), minutes and seconds are truncated from it.
// The 0.05 makes a fraction written with one decimal by truncation come out as the nearest tenth
// (30.96 s is "31.0"); the seconds fraction is therefore always truncated, never rounded, so it
// cannot carry into seconds that were already written. With AM/PM the hour is on the 12-hour clock
// without a leading zero ("8:15 AM", "12:30 PM", "1:30 PM", "12:05 AM" after midnight) and the end
// of a day, a whole number of days after the first midnight, reads "12:00 midnight"; without
// AM/PM, hours past a day keep counting ("25:00").
// Times beyond +-1e15 s are held there and NaN reads as 0.
std::string FormatTime(Extended t, int secDecimals, bool showHours, bool amPm, bool showSeconds);

// Reads a clock time: up to three ":"-separated fields of hours, minutes and seconds; in each field
// every digit d makes field := 10 field + d and other characters are skipped; in the seconds field
// a "." starts a decimal fraction, the rest of the text read as a number (0 when it is not one).
// A "p" or "P" anywhere adds 12 hours (12:30 PM is 24:30). A field stops growing at 1e15 so t stays
// finite. Always succeeds and returns true, as the dialogs and scripts expect.
bool ParseTime(std::string_view s, Extended& t);

// The whole text (blanks and tabs around it allowed) as a decimal number: optional sign, digits
// with an optional point, optional exponent. Hexadecimal, "nan", "inf", trailing junk and values
// beyond the type's range give false and leave v unchanged; a value too small for the type reads
// as a signed zero. Extended values are kept within the range of a double, the narrowest form
// Extended takes on the platforms we build for, so a file means the same number everywhere.
bool StrToReal(std::string_view s, Extended& v);
bool StrToReal(std::string_view s, Single& v);
// The whole text as a decimal integer in -32768..32767; false and n unchanged otherwise.
bool StrToInt16(std::string_view s, std::int16_t& n);

}  // namespace ohmora::util
