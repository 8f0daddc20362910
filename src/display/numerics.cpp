#include "display/numerics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "util/format.h"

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
  return util::FormatReal(v, width, decimals);
}

}  // namespace ohmora::display
