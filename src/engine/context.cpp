#include "engine/context.h"

#include <chrono>

namespace ohmora::engine {

void TRandom::Seed(std::uint64_t seed) {
  SeedUsed = seed;
  Engine.seed(seed);
}

double TRandom::Uniform() {
  // The top 53 bits give every double of [0, 1) on a 2^-53 grid; never 1.
  return static_cast<double>(Engine() >> 11) * 0x1.0p-53;
}

std::uint64_t TRandom::ClockSeed() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto tick = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
             std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) ^
         (static_cast<std::uint64_t>(
              std::chrono::duration_cast<std::chrono::nanoseconds>(tick).count())
          << 1);
}

double MonotonicSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace ohmora::engine
