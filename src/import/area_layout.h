#pragma once
// Where an imported case's area display puts its area boxes and its interchange fields, so that
// no text lies over another text, a box or an arrow in the window as it opens.
//
// The display draws in a 0..100 world view, each axis on its own scale, and sizes its texts in
// pixels: a box is 25 characters of its 13-pixel font wide and 3.5 font heights tall, a field's
// text FieldWidth + 1 + 11 characters of a 16-pixel font ("1234.5 MW (Actual)") with its arrow,
// half a font height wide, to its left. The layout is made for the window the display opens as,
// half a 1600 x 1000 screen; a larger window only spreads it out.

#include <map>
#include <utility>
#include <vector>

namespace ohmora::import {

struct TAreaPlace {
  double X = 0, Y = 0;  // the box's centre, world units (y up)
};

// The actual and the scheduled interchange fields of one pair of areas, stacked: the actual
// one's text has its top left at (X, Y), the scheduled one's FieldSpacing below it.
struct TFlowPlace {
  int AreaA = 0, AreaB = 0;
  double X = 0, Y = 0;
};

struct TAreaLayout {
  std::map<int, TAreaPlace> Boxes;  // by area number
  std::vector<TFlowPlace> Flows;    // one per connected pair
  int Overlaps = 0;  // pairs of drawn rectangles that still overlap (0 when the layout is clean)
};

// The design window and the display's sizes in it, in world units.
constexpr double LayoutWindowWidth = 800, LayoutWindowHeight = 500;  // pixels
constexpr int FlowFieldWidth = 6;                                     // characters of the value
constexpr double FieldSpacing = 4.4;  // world y units from the actual field to the scheduled one

// areas: the area numbers, in the order a breadth-first walk through the ties meets them;
// pairs: the connected pairs (first < second).
TAreaLayout LayOutAreas(const std::vector<int>& areas,
                        const std::vector<std::pair<int, int>>& pairs);

}  // namespace ohmora::import
