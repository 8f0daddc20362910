// After 256-bit vector code the upper halves of the vector registers are in use; clearing them
// must leave them unused, as the processor reports it (XGETBV with ECX = 1, bit 2: the AVX
// state). Where the processor has neither AVX nor that report, the call must simply do nothing.

#include <gtest/gtest.h>

#include "util/vector_state.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>

namespace {

bool ReportsStateInUse() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid_count(0xD, 1, &a, &b, &c, &d)) return false;
  return (a & (1U << 2)) != 0;  // XGETBV with ECX = 1
}

unsigned AvxStateInUse() {
  unsigned lo = 0, hi = 0;
  asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(1));
  return lo & (1U << 2);
}

TEST(VectorState, ClearingLeavesTheUpperHalvesUnused) {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx") || !ReportsStateInUse())
    GTEST_SKIP() << "this processor cannot show its vector state";
  // All ones in a 256-bit register, as library code might leave it.
  asm volatile("vcmptrueps %%ymm1, %%ymm1, %%ymm1" ::: "xmm1");
  ASSERT_NE(AvxStateInUse(), 0U) << "the upper halves should be in use now";
  ohmora::util::ClearUpperVectorState();
  EXPECT_EQ(AvxStateInUse(), 0U);
}

}  // namespace
#else
TEST(VectorState, ClearingDoesNothingElsewhere) { ohmora::util::ClearUpperVectorState(); }
#endif
