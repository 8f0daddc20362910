#pragma once
// Draws a complete layout for a case from nothing but a position per bus: bars, generators,
// loads, capacitors, lines and transformers with their breakers and pie charts, and value
// fields. Where the positions come from (a graph layout, a hand-made table) is the caller's
// business; ohmora-omd places buses with graphviz.

#include <cstdint>
#include <map>
#include <vector>

#include "model/power_system.h"
#include "oneline/layout.h"

namespace ohmora::oneline {

struct TAutoLayoutOptions {
  // Value fields: bus voltages, generator and load MW, capacitor Mvar, line MW at the from end.
  bool BusFields = true;
  bool SymbolFields = true;
  bool LineFields = true;
  bool Labels = true;      // bus name and number above each bar
  bool Breakers = true;    // one at each end of a branch
  bool PieCharts = true;
  Single Margin = 4;       // world units kept clear at each edge of 0..100
  // The pixel shape of the window the display is meant for: world units are stretched to it,
  // so symbols are sized by the narrower direction.
  int TargetWidth = 1600, TargetHeight = 1000;
  int FontHeight = 13;
};

// Buses of a case that an automatic display shows.
//   area > 0: only the buses of that area number;
//   maxBuses > 0: at most that many, taken breadth first through the branches from the bus
//   numbered `around` (or from the best connected bus when it is 0).
std::vector<int> SelectBuses(const model::PowerSystem& system, int area, int maxBuses,
                             std::int32_t around);

// Lays out the given buses at the given positions (any units; they are scaled into the world
// with the margin). Branches are drawn when both of their buses are shown.
TLayout AutoLayout(const model::PowerSystem& system, const std::vector<int>& busIndices,
                   const std::vector<TLayoutPoint>& positions, const TAutoLayoutOptions& options);

// Whether a branch is drawn as a transformer: an off-nominal ratio, a phase shift or a
// controlled type.
bool IsTransformer(const model::TTRLine& branch);

}  // namespace ohmora::oneline
