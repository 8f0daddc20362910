#pragma once
// The processor's wide vector registers left in use by library code.
//
// Our code is built for the baseline x86-64 instruction set: its floating point runs in the
// legacy SSE encoding. Some libraries run 256- and 512-bit vector code (Qt's raster painting
// picks AVX2 paths at run time) and may return with the upper halves of the vector registers
// still in use. Until they are cleared, x86 processors run every legacy-SSE instruction with a
// dependency on the whole register it writes (and on some, a merge with the upper half): scalar
// code such as a sparse factorisation then runs several times slower (measured on the 2,000-bus
// case: 0.65 ms a factorisation instead of 0.20 ms, right after the clock or a oneline was drawn).
// Clearing the upper halves costs a cycle; it is done where control comes back from such code.

namespace ohmora::util {

// VZEROUPPER where the processor has AVX; nothing elsewhere.
void ClearUpperVectorState();

}  // namespace ohmora::util
