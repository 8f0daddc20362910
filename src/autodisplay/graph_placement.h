#pragma once
// Bus positions from a graph layout of the network: buses are nodes, branches edges (parallel
// circuits once). Small networks use stress majorisation (neato), large ones the multilevel
// force-directed layout (sfdp); both are seeded so a case always gets the same drawing.

#include <string>
#include <vector>

#include "model/power_system.h"
#include "oneline/layout.h"

namespace ohmora::autodisplay {

// Positions in graphviz points, in the order of busIndices. engine: "neato", "sfdp" or empty
// (chosen by size). Throws TOhmoraError when graphviz cannot lay the graph out.
std::vector<oneline::TLayoutPoint> PlaceBuses(const model::PowerSystem& system,
                                              const std::vector<int>& busIndices,
                                              const std::string& engine);

}  // namespace ohmora::autodisplay
