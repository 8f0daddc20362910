#include "windows/desktop_options.h"

#include "model/settings.h"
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

bool ParseMaxTimeStep(const std::string& text, Extended& seconds) {
  if (text.find_first_not_of(" \t") == std::string::npos) {
    seconds = model::DefaultMaxTimeStep;
    return true;
  }
  Extended v = 0;
  if (!util::StrToReal(text, v) || !(v > 0) || v > model::MaxClockSeconds) return false;
  seconds = v;
  return true;
}

}  // namespace ohmora::windows
