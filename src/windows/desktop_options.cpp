#include "windows/desktop_options.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <sstream>
#include <vector>

#include "util/format.h"

namespace ohmora::windows {

bool ParseFixedStep(const std::string& text, Extended& seconds) {
  if (text.find_first_not_of(" \t") == std::string::npos) {
    seconds = 0;
    return true;
  }
  Extended v = 0;
  if (!util::StrToReal(text, v) || !(v >= 0)) return false;
  seconds = v;
  return true;
}

TDesktopCommandLine ParseDesktopCommandLine(int argc, const char* const* argv) {
  TDesktopCommandLine parsed;
  CLI::App app{"Ohmora power system operations simulator"};
  app.add_option("case", parsed.CasePath, "simulation case (.omc) to open");
  std::string step;
  app.add_option("--step", step,
                 "simulated seconds per step, every step (0: follow the wall clock; default 0)");
  try {
    app.parse(argc, argv);
    if (!step.empty() && !ParseFixedStep(step, parsed.FixedStep))
      throw CLI::ValidationError("--step", "not a number of seconds of 0 or more: " + step);
  } catch (const CLI::ParseError& e) {
    std::ostringstream out, err;
    const int code = app.exit(e, out, err);
    parsed.ExitStatus = code == 0 ? 0 : 2;
    parsed.Message = code == 0 ? out.str() : err.str();
  }
  return parsed;
}

}  // namespace ohmora::windows
