#include "autodisplay/import_oneline.h"

#include <memory>

#include "autodisplay/auto_display.h"
#include "model/case_reader.h"
#include "util/messages.h"

namespace ohmora::autodisplay {

std::vector<std::uint8_t> ImportOnelineBytes(const std::string& caseText,
                                             const std::string& casePath, int homeArea) {
  TSilentSink sink;
  model::TSimSettings settings;
  std::unique_ptr<model::PowerSystem> system =
      model::ReadCaseText(caseText, casePath, /*readOptions=*/true, settings, sink);
  return AutoDisplayBytes(*system, DesktopChoice(*system, homeArea));
}

}  // namespace ohmora::autodisplay
