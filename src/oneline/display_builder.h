#pragma once
// From a layout to a display file: the layout's items become oneline objects in a window of the
// size the display is meant for (the square boxes of breakers, switch boxes and pie charts are
// stored for that size), preceded by the settings record, and the window's objects are written
// with their type codes.

#include <cstdint>
#include <string>
#include <vector>

#include "oneline/layout.h"
#include "oneline/oneline_window.h"

namespace ohmora::oneline {

// Appends the objects of the layout to the window, in layout order, after a settings record.
// A line's breakers and pie chart follow the line.
void BuildObjects(const TLayout& layout, TPwrflowOneline& window);

// The bytes of a display file for the layout, laid out for a window of width x height pixels.
std::vector<std::uint8_t> BuildDisplayBytes(const TLayout& layout, int width = 1600,
                                            int height = 1000);

// Writes the display file; throws TFileError when it cannot be written.
void WriteDisplayFile(const TLayout& layout, const std::string& path, int width = 1600,
                      int height = 1000);

}  // namespace ohmora::oneline
