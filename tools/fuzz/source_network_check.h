#pragma once
// What every source-format reader must hand the case builder, whatever text it was given: bus
// numbers that are unique, and branches and generators that name only those buses. A reader
// that lets one through has turned a refusal into a wrong case, so the fuzzer stops there.
#include <cstdint>
#include <cstdlib>
#include <set>

#include "import/source_network.h"

namespace ohmora::fuzz {

inline void CheckSourceNetwork(const import::TSourceNetwork& net) {
  std::set<std::int64_t> buses;
  for (const auto& b : net.Buses)
    if (!buses.insert(b.Number).second) std::abort();
  for (const auto& br : net.Branches)
    if (buses.count(br.From) == 0 || buses.count(br.To) == 0) std::abort();
  for (const auto& g : net.Gens)
    if (buses.count(g.Bus) == 0) std::abort();
}

}  // namespace ohmora::fuzz
