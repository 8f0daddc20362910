#include "util/format.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace ohmora::util {

namespace {

constexpr int MaxDecimals = 64;
constexpr int MaxPad = static_cast<int>(MaxShortString);

// Padding is bounded by the short-string length; only the number itself may run longer.
std::string PadLeft(std::string s, int width, char fill = ' ') {
  width = std::min(width, MaxPad);
  if (width > 0 && s.size() < static_cast<std::size_t>(width))
    s.insert(0, static_cast<std::size_t>(width) - s.size(), fill);
  return s;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Exact fixed-point digits of a finite a >= 0, rounded to nearest by the library (which sends
// exact ties to even; the caller deals with ties).
std::string FixedDigits(Extended a, int decimals) {
  char small[128];
  auto r = std::to_chars(small, small + sizeof small, a, std::chars_format::fixed, decimals);
  if (r.ec == std::errc()) return std::string(small, r.ptr);
  // The integer part of the largest long double has LDBL_MAX_10_EXP + 1 digits.
  std::string big(LDBL_MAX_10_EXP + MaxDecimals + 8, '\0');
  r = std::to_chars(big.data(), big.data() + big.size(), a, std::chars_format::fixed, decimals);
  big.resize(static_cast<std::size_t>(r.ptr - big.data()));
  return big;
}

// a * 10^d ends in exactly one half iff 2 a 10^d = (2^(d+1) a) 5^d is an odd integer, and since
// 5^d is odd that holds iff 2^(d+1) a is an odd integer. Scaling by a power of two is exact, so
// the test is exact; an a so large that the scaling overflows is an even integer, never a tie.
bool IsDecimalTie(Extended a, int decimals) {
  const Extended y = std::ldexp(a, decimals + 1);
  return std::isfinite(y) && std::fmod(y, 2.0L) == 1.0L;
}

// Adds one unit in the last written digit, carrying through "9"s and past the point.
void IncrementLastDigit(std::string& s) {
  for (std::size_t i = s.size(); i-- > 0;) {
    if (s[i] == '.') continue;
    if (s[i] != '9') {
      ++s[i];
      return;
    }
    s[i] = '0';
  }
  s.insert(s.begin(), '1');
}

std::string FixedMagnitudeHalfAway(Extended a, int decimals) {
  if (!IsDecimalTie(a, decimals)) return FixedDigits(a, decimals);
  // A tie has exactly decimals + 1 fractional digits, the last a "5": write them exactly, drop the
  // 5 and round the magnitude up.
  std::string s = FixedDigits(a, decimals + 1);
  s.pop_back();
  if (decimals == 0) s.pop_back();  // the point
  IncrementLastDigit(s);
  return s;
}

std::int64_t SaturatedInt(Extended r) {
  if (std::isnan(r)) return 0;
  if (r >= 0x1p63L) return std::numeric_limits<std::int64_t>::max();
  if (r < -0x1p63L) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// Checks the decimal syntax of a trimmed number and prepares it for std::from_chars (which takes
// no "+"). Also tells whether the value's leading digit lies below 10^0 after the exponent, which
// is how an out-of-range result is told apart as underflow rather than overflow.
struct TDecimalText {
  std::string_view Body;  // without a leading "+"
  bool Negative = false;
  bool BelowOne = false;
};

bool ScanDecimal(std::string_view s, TDecimalText& out) {
  s = TrimBlanks(s);
  out = {};
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    out.Negative = s[i] == '-';
    ++i;
  }
  const std::size_t signEnd = i;
  long long leadExp = 0;
  bool seenNonZero = false;
  std::size_t digits = 0;
  long long intDigits = 0;
  while (i < s.size() && IsDigit(s[i])) {
    if (!seenNonZero && s[i] != '0') {
      seenNonZero = true;
      intDigits = 0;
    }
    if (seenNonZero) ++intDigits;
    ++digits;
    ++i;
  }
  if (seenNonZero) leadExp = intDigits - 1;
  if (i < s.size() && s[i] == '.') {
    ++i;
    long long place = 0;
    while (i < s.size() && IsDigit(s[i])) {
      ++place;
      if (!seenNonZero && s[i] != '0') {
        seenNonZero = true;
        leadExp = -place;
      }
      ++digits;
      ++i;
    }
  }
  if (digits == 0) return false;
  long long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      expNegative = s[i] == '-';
      ++i;
    }
    if (i >= s.size() || !IsDigit(s[i])) return false;
    while (i < s.size() && IsDigit(s[i])) {
      if (exponent < 1000000000) exponent = exponent * 10 + (s[i] - '0');
      ++i;
    }
    if (expNegative) exponent = -exponent;
  }
  if (i != s.size()) return false;
  out.BelowOne = seenNonZero && leadExp + exponent < 0;
  out.Body = s.substr(out.Negative ? signEnd - 1 : signEnd);
  return true;
}

template <typename T>
bool ParseReal(std::string_view s, T& v, T largest) {
  TDecimalText text;
  if (!ScanDecimal(s, text)) return false;
  T x{};
  const char* end = text.Body.data() + text.Body.size();
  const auto r = std::from_chars(text.Body.data(), end, x, std::chars_format::general);
  if (r.ptr != end) return false;
  if (r.ec == std::errc::result_out_of_range) {
    if (!text.BelowOne) return false;
    x = text.Negative ? -T(0) : T(0);
  } else if (r.ec != std::errc()) {
    return false;
  }
  if (!(std::fabs(x) <= largest)) return false;
  v = x;
  return true;
}

}  // namespace

Extended RoundHalfEven(Extended x) {
  if (!std::isfinite(x)) return x;
  if (std::fabs(x - std::trunc(x)) == 0.5L) return 2.0L * std::round(x / 2.0L);
  return std::round(x);
}

std::int64_t RoundToInt(Extended x) {
  return SaturatedInt(RoundHalfEven(x));
}

std::int64_t TruncToInt(Extended x) {
  return SaturatedInt(std::trunc(x));
}

std::string FormatReal(Extended v, int width, int decimals) {
  decimals = std::clamp(decimals, 0, MaxDecimals);
  std::string s;
  if (std::isnan(v))
    s = "NAN";
  else if (std::isinf(v))
    s = v < 0 ? "-INF" : "INF";
  else {
    s = FixedMagnitudeHalfAway(std::fabs(v), decimals);
    // A value that rounds to zero is written without a sign: "-0.0" on a oneline reads as a
    // flow against the arrow that is not there.
    if (v < 0 && s.find_first_of("123456789") != std::string::npos) s.insert(0, 1, '-');
  }
  return PadLeft(std::move(s), width);
}

std::string FormatRealExact(Single held, Extended factor, int decimals) {
  const Extended shown = static_cast<Extended>(held) * factor;
  if (!std::isfinite(shown) || held == 0 || factor == 0) return FormatReal(shown, 0, decimals);
  // Reading the text back as an edit box is read (a Single) and taking it into the record's
  // unit must give the value held.
  auto holds = [&](const std::string& text) {
    Single v = 0;
    return StrToReal(text, v) && static_cast<Single>(static_cast<Extended>(v) / factor) == held;
  };
  if (std::fabs(shown) >= 1e-6L && std::fabs(shown) < 1e9L) {
    // A Single has 9 significant digits at most; from 1e-6 on that is at most 15 decimals.
    for (int d = std::max(decimals, 0); d <= std::max(decimals, 0) + 16; ++d)
      if (std::string s = FormatReal(shown, 0, d); holds(s)) return s;
  }
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<Single>(shown));
  return r.ec == std::errc() ? std::string(buffer, r.ptr) : FormatReal(shown, 0, decimals);
}

std::string FormatIntW(std::int16_t n, int width) {
  return PadLeft(std::to_string(n), width);
}

std::string FormatInt(std::int32_t n, int width) {
  return PadLeft(std::to_string(n), width);
}

std::string ZeroPad(std::int64_t n, int width) {
  if (n < 0) {
    const std::uint64_t magnitude = 0 - static_cast<std::uint64_t>(n);
    return "-" + PadLeft(std::to_string(magnitude), width - 1, '0');
  }
  return PadLeft(std::to_string(n), width, '0');
}

std::string FormatTime(Extended t, int secDecimals, bool showHours, bool amPm, bool showSeconds) {
  constexpr Extended Day = 86400;
  constexpr Extended Limit = 1e15L;  // keeps every field within a 64-bit integer
  if (std::isnan(t)) t = 0;
  t = std::clamp(t, -Limit, Limit);

  t = RoundHalfEven(t * 100) / 100 + 0.05L;
  // A time before the first midnight reads as the clock of its own day (-60 s is 23:59).
  if (t < 0) t += Day * std::ceil(-t / Day);

  Extended h = 0;
  if (showHours) {
    h = std::trunc(t / 3600);
    t -= 3600 * h;
  }
  const Extended m = std::trunc(t / 60);
  t -= 60 * m;
  const Extended sec = std::trunc(t);
  // A quotient that rounds up to a whole number can leave t a hair below zero.
  const Extended frac = std::max(t - sec, 0.0L);

  std::string out;
  if (showSeconds) {
    out = ":" + ZeroPad(TruncToInt(sec), 2);
    if (secDecimals > 0) {
      const int d = std::min(secDecimals, 18);  // 10^18 still fits the digit count
      const Extended scale = std::pow(10.0L, d);
      const std::int64_t digits = std::clamp<std::int64_t>(TruncToInt(frac * scale), 0,
                                                           static_cast<std::int64_t>(scale) - 1);
      out += "." + ZeroPad(digits, d);
    }
  }
  out = ZeroPad(TruncToInt(m), 2) + out;
  if (showHours) {
    const std::int64_t hour = TruncToInt(h);
    if (!amPm) return ZeroPad(hour, 2) + ":" + out;
    // The 12-hour clock: 0:xx is 12:xx AM, 13:xx is 1:xx PM. A time at the end of a day (the
    // end time of a day-long case) is that day's midnight, not the next day's morning.
    const bool dayEnd = hour > 0 && hour % 24 == 0 && m == 0 && sec == 0 && frac < 0.1L;
    const std::int64_t clock = hour % 12 == 0 ? 12 : hour % 12;
    out = std::to_string(clock) + ":" + out;
    out += dayEnd ? " midnight" : hour % 24 < 12 ? " AM" : " PM";
  }
  return out;
}

bool ParseTime(std::string_view s, Extended& t) {
  constexpr Extended FieldLimit = 1e15L;
  Extended field[3] = {0, 0, 0};
  Extended fraction = 0;
  int k = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ':') {
      if (k < 2) ++k;  // a fourth field is read on into the seconds
      continue;
    }
    if (k == 2 && c == '.') {
      Extended f = 0;
      if (!StrToReal(s.substr(i), f)) f = 0;
      fraction = f;
      break;
    }
    if (IsDigit(c) && field[k] < FieldLimit) field[k] = 10 * field[k] + (c - '0');
  }
  if (s.find_first_of("pP") != std::string_view::npos) field[0] += 12;
  t = 3600 * field[0] + 60 * field[1] + field[2] + fraction;
  return true;
}

bool StrToReal(std::string_view s, Extended& v) {
  return ParseReal<Extended>(s, v, static_cast<Extended>(DBL_MAX));
}

bool StrToReal(std::string_view s, Single& v) {
  return ParseReal<Single>(s, v, FLT_MAX);
}

bool StrToInt16(std::string_view s, std::int16_t& n) {
  s = TrimBlanks(s);
  const bool plus = !s.empty() && s.front() == '+';
  if (plus) s.remove_prefix(1);  // std::from_chars takes no "+"
  const std::size_t first = !plus && !s.empty() && s.front() == '-' ? 1 : 0;
  if (first >= s.size() || !std::all_of(s.begin() + first, s.end(), IsDigit)) return false;
  std::int16_t x = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), x);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  n = x;
  return true;
}

}  // namespace ohmora::util
