#include "util/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace ohmora::util {
namespace {

TEST(WallSeconds, CountsSecondsForward) {
  const Extended a = WallSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const Extended b = WallSeconds();
  // Seconds, not milliseconds or ticks: 20 ms reads as about 0.02.
  EXPECT_GE(b - a, 0.015L);
  EXPECT_LT(b - a, 5.0L);
  for (int i = 0; i < 1000; ++i) {
    const Extended c = WallSeconds();
    const Extended d = WallSeconds();
    ASSERT_GE(d, c);
  }
}

}  // namespace
}  // namespace ohmora::util
