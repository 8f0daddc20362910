#include "util/vector_state.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define OHMORA_X86_VECTOR_STATE 1
#endif

namespace ohmora::util {

#if OHMORA_X86_VECTOR_STATE
namespace {

// Compiled for AVX on its own, so the rest of the program keeps to the baseline; called only
// where the processor has it.
__attribute__((target("avx"))) void ZeroUpper() { _mm256_zeroupper(); }

}  // namespace

void ClearUpperVectorState() {
  static const bool hasAvx = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
  }();
  if (hasAvx) ZeroUpper();
}
#else
void ClearUpperVectorState() {}
#endif

}  // namespace ohmora::util
