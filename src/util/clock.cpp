/*
 * Converts steady clock ticks to floating-point seconds, so 1500 ms would give 1.5.
 */
#include "util/clock.h"

#include <chrono>

namespace ohmora::util {

Extended WallSeconds() {
  using Clock = std::chrono::steady_clock;
  const auto since = Clock::now().time_since_epoch();
  return std::chrono::duration<Extended>(since).count();
}

}  // namespace ohmora::util
