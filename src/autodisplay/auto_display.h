#pragma once
// A complete oneline display for a case that comes without one: the buses chosen, placed with
// the graph layout and drawn with the automatic layout. ohmora-omd auto and the desktop program
// (a case whose display file is missing) both draw through here.

#include <cstdint>
#include <string>
#include <vector>

#include "model/power_system.h"
#include "oneline/auto_layout.h"
#include "oneline/layout.h"

namespace ohmora::autodisplay {

// Which buses to draw and how (see oneline::SelectBuses for the first three).
struct TAutoDisplayChoice {
  int Area = 0;        // area number; 0 every area
  int MaxBuses = 0;    // 0 no limit
  int Around = 0;      // bus number to start from; 0 the best connected bus
  std::string Engine;  // graph layout: "neato", "sfdp" or empty (chosen by size)
  oneline::TAutoLayoutOptions Layout;
};

// The buses of a large case that a display the program draws by itself shows: a diagram that
// repaints at every step stays legible and within a step's time up to about this many buses
// (some 1,100 objects with their machines, lines, breakers, pies and fields).
inline constexpr int DesktopBusLimit = 160;

// The choice the desktop program makes: the whole network when it has at most DesktopBusLimit
// buses; otherwise the home area's buses (the part the student operates), at most
// DesktopBusLimit of them taken breadth first, or the whole network's first DesktopBusLimit
// when the home area has no bus.
TAutoDisplayChoice DesktopChoice(const model::PowerSystem& system, int homeAreaNumber);

// The layout of the choice; `buses` receives the bus indices drawn. Throws TOhmoraError when no
// bus is to be shown or graphviz cannot place them.
oneline::TLayout AutoDisplayLayout(const model::PowerSystem& system,
                                   const TAutoDisplayChoice& choice, std::vector<int>& buses);

// The same as the bytes of a display file; busCount (when given) receives the buses drawn.
std::vector<std::uint8_t> AutoDisplayBytes(const model::PowerSystem& system,
                                           const TAutoDisplayChoice& choice,
                                           int* busCount = nullptr);

// The same written as a display file; the number of buses drawn. Throws TFileError when the
// file cannot be written.
int WriteAutoDisplay(const model::PowerSystem& system, const TAutoDisplayChoice& choice,
                     const std::string& path);

}  // namespace ohmora::autodisplay
