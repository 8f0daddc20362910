#pragma once
// The area display's layout as the case file describes it (an "AREAFORMBEGIN" block of the
// OPTIONS section): where each area box and each interchange field stands. The area display
// window is built from it; the case keeps it so the window can be rebuilt at any time.

#include <cmath>
#include <string>
#include <vector>

#include "util/types.h"

namespace ohmora::model {

// "AREA" = number X Y ...: a box centred at (X, Y) in the 0..100 world view.
struct TAreaBoxDef {
  int Number = 0;
  Single X = 0, Y = 0;
};

// "AREAFLOW" = kind width decimals A B X Y ...: a value field with its text's top left at (X, Y).
struct TAreaFlowDef {
  int Kind = 0;  // 0 actual, 1 scheduled interchange from A to B
  int FieldWidth = 0;
  int Decimals = 0;
  int AreaA = 0, AreaB = 0;  // area numbers
  Single X = 0, Y = 0;
};

struct TAreaDisplayDef {
  // "AREAFORMBEGIN" = a b: the window's scale value is its height x a / b.
  int ScaleA = 1;
  int ScaleB = 1;
  std::string FontName = "Courier New";
  int FontHeight = 13;  // pixels
  int LayoutMode = 10;  // 10 run; 1 arranging
  std::vector<TAreaBoxDef> Areas;
  std::vector<TAreaFlowDef> Flows;

  // Rounded half to even, as every real-to-integer conversion of the program. The reader
  // rejects b = 0.
  int ScaleFor(int windowHeight) const {
    const long double v = static_cast<long double>(windowHeight) * ScaleA / ScaleB;
    return static_cast<int>(std::nearbyint(v));
  }
};

}  // namespace ohmora::model
