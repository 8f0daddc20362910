#pragma once
// A network case of any size, written as case file text: buses numbered 1..n joined as a binary
// tree (bus i hangs from bus i / 2), generators spread evenly over the numbers, areas of
// consecutive numbers. Every range of numbers holds its share of generation, so each branch
// carries little, and the tree is at most 2 log2 n branches across: unlike a chain, whose
// Jacobian's conditioning grows with the square of its length, it solves in single precision at
// any size.

#include <cstdio>
#include <string>
#include <vector>

namespace ohmora::test {

struct TGeneratedCaseSize {
  int Buses = 3;
  int Generators = 1;  // bus 1, the slack, is the first
  int Areas = 1;
};

// Bus i (1-based) lies in this area.
inline int GeneratedArea(const TGeneratedCaseSize& size, int bus) {
  return 1 + static_cast<int>(static_cast<long long>(bus - 1) * size.Areas / size.Buses);
}

// Whether bus i carries a generator: the slack and Generators - 1 of the others, evenly spaced.
inline bool GeneratedGenBus(const TGeneratedCaseSize& size, int bus) {
  if (bus == 1) return true;
  const long long others = size.Generators - 1, span = size.Buses - 1;
  return (bus - 1) * others / span > (bus - 2) * others / span;
}

inline std::string GeneratedCaseText(const TGeneratedCaseSize& size) {
  const int loads = size.Buses - size.Generators;
  // 1 MW at every load bus, shared by the generators (the slack takes the losses).
  const double genMW = static_cast<double>(loads) / size.Generators;
  std::string text = "GENERATED CASE\nBUS DATA FOLLOWS\n";
  text.reserve(static_cast<std::size_t>(size.Buses) * 130 +
               static_cast<std::size_t>(size.Areas) * 60);
  char line[256];
  for (int i = 1; i <= size.Buses; ++i) {
    const bool gen = GeneratedGenBus(size, i);
    const int type = i == 1 ? 3 : gen ? 2 : 0;
    std::snprintf(
        line, sizeof line,
        "%6d B%-7d 100 %3d 1 %d 1.0 0.0 %6.1f %5.1f %8.3f 0.0 138.0 1.0 %6.1f %6.1f 0 0\n", i, i,
        GeneratedArea(size, i), type, gen ? 0.0 : 1.0, gen ? 0.0 : 0.2, gen ? genMW : 0.0,
        gen ? 50.0 : 0.0, gen ? -50.0 : 0.0);
    text += line;
  }
  text += "-9999\nBRANCH DATA FOLLOWS\n";
  for (int i = 2; i <= size.Buses; ++i) {
    std::snprintf(line, sizeof line,
                  "%6d %6d 1 1 1 0 0.001 0.01 0.002 200 200 200 0 0 0 0 0 0 0 0 0\n", i / 2, i);
    text += line;
  }
  text += "-9999\nINTERCHANGE DATA FOLLOWS\n";
  // Each area's first generator bus is its interchange slack (0: an area without one).
  std::vector<int> slack(static_cast<std::size_t>(size.Areas) + 1, 0);
  for (int i = size.Buses; i >= 1; --i)
    if (GeneratedGenBus(size, i)) slack[static_cast<std::size_t>(GeneratedArea(size, i))] = i;
  for (int a = 1; a <= size.Areas; ++a) {
    std::snprintf(line, sizeof line, "%3d %6d  AREA%-4d    0.0   1.00 AREA%d\n", a,
                  slack[static_cast<std::size_t>(a)], a, a);
    text += line;
  }
  text += "-9\nTIE LINES FOLLOW\n-999\nEND OF DATA\n";
  return text;
}

}  // namespace ohmora::test
