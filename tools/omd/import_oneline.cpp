#include "import_oneline.h"

#include <memory>

#include "graph_placement.h"
#include "model/case_reader.h"
#include "oneline/auto_layout.h"
#include "oneline/display_builder.h"
#include "util/errors.h"
#include "util/messages.h"

namespace ohmora::omd {

namespace {
class TSilentSink : public TMessageSink {
 public:
  void ShowBox(const std::string&, const std::string&) override {}
  void LogLine(const std::string&) override {}
};
}  // namespace

void WriteImportOneline(const std::string& casePath, const std::string& displayPath, int homeArea) {
  TSilentSink sink;
  model::TSimSettings settings;
  std::unique_ptr<model::PowerSystem> system =
      model::ReadCase(casePath, /*readOptions=*/true, settings, sink);
  std::vector<int> buses = oneline::SelectBuses(*system, homeArea, ImportOnelineMaxBuses, 0);
  if (buses.empty()) buses = oneline::SelectBuses(*system, 0, ImportOnelineMaxBuses, 0);
  if (buses.empty()) throw TOhmoraError("The case has no bus to draw");
  const std::vector<oneline::TLayoutPoint> where = PlaceBuses(*system, buses, "");
  oneline::TAutoLayoutOptions options;
  oneline::TLayout layout = oneline::AutoLayout(*system, buses, where, options);
  layout.Display.ScreenHeight = options.TargetHeight;
  oneline::WriteDisplayFile(layout, displayPath, options.TargetWidth, options.TargetHeight);
}

}  // namespace ohmora::omd
