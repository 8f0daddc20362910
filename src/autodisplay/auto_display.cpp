#include "autodisplay/auto_display.h"

#include "autodisplay/graph_placement.h"
#include "oneline/display_builder.h"
#include "util/errors.h"

namespace ohmora::autodisplay {

TAutoDisplayChoice DesktopChoice(const model::PowerSystem& system, int homeAreaNumber) {
  TAutoDisplayChoice choice;
  if (system.BusCount() <= DesktopBusLimit) return choice;
  choice.MaxBuses = DesktopBusLimit;
  for (int i = 1; i <= system.BusCount(); ++i)
    if (system.Bus(i).AreaNumber == homeAreaNumber) {
      choice.Area = homeAreaNumber;
      break;
    }
  return choice;
}

oneline::TLayout AutoDisplayLayout(const model::PowerSystem& system,
                                   const TAutoDisplayChoice& choice, std::vector<int>& buses) {
  buses = oneline::SelectBuses(system, choice.Area, choice.MaxBuses, choice.Around);
  if (buses.empty()) throw TOhmoraError("No bus of the case is to be shown");
  const std::vector<oneline::TLayoutPoint> where = PlaceBuses(system, buses, choice.Engine);
  oneline::TLayout layout = oneline::AutoLayout(system, buses, where, choice.Layout);
  layout.Display.ScreenHeight = choice.Layout.TargetHeight;
  return layout;
}

std::vector<std::uint8_t> AutoDisplayBytes(const model::PowerSystem& system,
                                           const TAutoDisplayChoice& choice, int* busCount) {
  std::vector<int> buses;
  const oneline::TLayout layout = AutoDisplayLayout(system, choice, buses);
  if (busCount) *busCount = static_cast<int>(buses.size());
  return oneline::BuildDisplayBytes(layout, choice.Layout.TargetWidth, choice.Layout.TargetHeight);
}

int WriteAutoDisplay(const model::PowerSystem& system, const TAutoDisplayChoice& choice,
                     const std::string& path) {
  std::vector<int> buses;
  const oneline::TLayout layout = AutoDisplayLayout(system, choice, buses);
  oneline::WriteDisplayFile(layout, path, choice.Layout.TargetWidth, choice.Layout.TargetHeight);
  return static_cast<int>(buses.size());
}

}  // namespace ohmora::autodisplay
