#include "autodisplay/import_oneline.h"

#include <memory>

#include "autodisplay/auto_display.h"
#include "model/case_reader.h"
#include "util/messages.h"

namespace ohmora::autodisplay {

namespace {
class TSilentSink : public TMessageSink {
 public:
  void ShowBox(const std::string&, const std::string&) override {}
  void LogLine(const std::string&) override {}
};
}  // namespace

void WriteImportOneline(const std::string& casePath, const std::string& displayPath,
                        int homeArea) {
  TSilentSink sink;
  model::TSimSettings settings;
  std::unique_ptr<model::PowerSystem> system =
      model::ReadCase(casePath, /*readOptions=*/true, settings, sink);
  WriteAutoDisplay(*system, DesktopChoice(*system, homeArea), displayPath);
}

}  // namespace ohmora::autodisplay
