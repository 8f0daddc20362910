#include "display/numerics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

namespace ohmora::display {

int RoundEven(double v) {
  if (std::isnan(v)) return 0;
  constexpr double lo = std::numeric_limits<int>::min();
  constexpr double hi = std::numeric_limits<int>::max();
  // nearbyint uses the current rounding mode, which the program never changes from
  // round-to-nearest-even.
  return static_cast<int>(std::clamp(std::nearbyint(v), lo, hi));
}

std::string FormatFixed(double v, int width, int decimals) {
  decimals = std::clamp(decimals, 0, 40);
  width = std::clamp(width, 0, 255);
  if (!std::isfinite(v)) v = 0;
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%*.*f", width, decimals, v);
  return buffer;
}

double AngleOf(double y, double x) {
  if (x == 0) return y >= 0 ? std::numbers::pi / 2 : -std::numbers::pi / 2;
  double a = std::atan(y / x);
  if (x < 0) a += (y >= 0) ? std::numbers::pi : -std::numbers::pi;
  return a;
}

}  // namespace ohmora::display
