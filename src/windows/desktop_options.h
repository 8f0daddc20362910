#pragma once
// The desktop program's command line, shared in form with the headless runner's: the case to
// open and "--step S", the fixed time step of a graded session (0, the default, paces the steps
// by the wall clock). The main window parses it before it shows; the options dialog's "Fixed
// time step (s)" field reads its text with ParseFixedStep.

#include <string>

#include "util/types.h"

namespace ohmora::windows {

struct TDesktopCommandLine {
  std::string CasePath;  // empty: start without a case
  Extended FixedStep = 0;
  // >= 0: stop with this status (0 after --help, 2 on a usage error); Message then holds the
  // help or the error to show.
  int ExitStatus = -1;
  std::string Message;
};

TDesktopCommandLine ParseDesktopCommandLine(int argc, const char* const* argv);

// The text of a "Fixed time step (s)" box as seconds: a finite number of 0 or more (blank is 0).
// False, and seconds unchanged, for anything else.
bool ParseFixedStep(const std::string& text, Extended& seconds);

inline constexpr const char* FixedStepCaption = "Fixed time step (s)";

}  // namespace ohmora::windows
