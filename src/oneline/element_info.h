#pragma once
// What a oneline tells of the element under the mouse: which element a pixel shows (for the
// context menu the desktop opens there), a tooltip naming it with its present values, and the
// switch the menu throws, as the element's own switch box or breaker throws it.

#include <string>

#include "display/window_host.h"

namespace ohmora::model {
class TTRLine;
}

namespace ohmora::oneline {

class TPwrflowOneline;
class TBasicPwrflowObject;

enum class TElementKind { None, Bus, Generator, Load, Capacitor, Line, Transformer, Breaker };

// The element under a pixel: the symbol that shows it (for a line's pie chart or flow field,
// the line's own symbol when the display has one) and the element in the case.
struct TElementHit {
  TElementKind Kind = TElementKind::None;
  TBasicPwrflowObject* Symbol = nullptr;
  int BusIndex = 0;                  // bus, load, capacitor, generator: the bus
  int GenIndex = 0;                  // generator
  model::TTRLine* Branch = nullptr;  // line, transformer, breaker
  explicit operator bool() const { return Kind != TElementKind::None; }
};

// The linked element at the pixel. Where symbols overlap, a generator, load or capacitor before
// a breaker, a breaker before a transformer or line (or the pie chart or field on it), any of
// them before the bus bar they stand on.
TElementHit ElementAt(TPwrflowOneline& window, int x, int y);

// "Generator at bus 6 METRO: 140.0 MW, 12.3 Mvar, in service" and the like; empty for no
// element.
std::string ElementToolTip(const TPwrflowOneline& window, const TElementHit& hit);

// Whether the element is closed (in service, connected); whether the menu can switch it to the
// other state (a slack generator has no switch, a branch locked out after a trip does not close).
bool ElementClosed(const TPwrflowOneline& window, const TElementHit& hit);
bool ElementSwitchable(const TPwrflowOneline& window, const TElementHit& hit);

// Switches the element as its switch box or breaker does: an "OPEN" or "CLOSE" script event at
// the present time, executed with a new solution (and so recorded like the press).
void SwitchElement(TPwrflowOneline& window, const TElementHit& hit, bool close);

}  // namespace ohmora::oneline
