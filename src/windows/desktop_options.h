#pragma once
// The fixed time step of a graded session as the simulation options dialog's "Fixed time step
// (s)" box gives it (the desktop program's "--step S" gives the same): 0, the default, paces the
// steps by the wall clock; any other value makes every step that long (engine::SetFixedStep).

#include <string>

#include "util/types.h"

namespace ohmora::windows {

// The box's text as seconds: a finite number of 0 or more (blank is 0). False, and seconds
// unchanged, for anything else.
bool ParseFixedStep(const std::string& text, Extended& seconds);

inline constexpr const char* FixedStepCaption = "Fixed time step (s)";

// The "Maximum time step (s)" box (the case's MAXTIMESTEP): the longest step the simulation
// takes, a longer one being taken in several. A finite number above 0, or blank for the
// default of 10 s; false, and seconds unchanged, for anything else.
bool ParseMaxTimeStep(const std::string& text, Extended& seconds);

inline constexpr const char* MaxTimeStepCaption = "Maximum time step (s)";

}  // namespace ohmora::windows
