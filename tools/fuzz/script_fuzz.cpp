// The script reader on any text, into the event list of a small case read once: as the case's
// own script (offset -1) or as injected input at 10:00 (offset 36000), by the first byte. Bad
// lines are skipped; the list must stay in time order.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "engine/event.h"
#include "engine/script.h"
#include "fuzz_support.h"
#include "model/case_reader.h"
#include "util/text_reader.h"

namespace {

ohmora::model::PowerSystem& BaseCase() {
  static std::unique_ptr<ohmora::model::PowerSystem> system = [] {
    using namespace ohmora;
    const std::string path =
        fuzz::WriteScratchFile("SCRIPT.omc", fuzz::RepoCaseText("controls/CONTROLS.omc"));
    model::TSimSettings settings;
    fuzz::TCountingSink sink;
    return model::ReadCase(path, true, settings, sink);
  }();
  return *system;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ohmora;
  if (size == 0) return 0;
  model::PowerSystem& system = BaseCase();
  const Extended offset = (data[0] & 1) != 0 ? 36000 : -1;
  util::TTextReader text("FUZZ.scp",
                         std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  fuzz::TCountingSink sink;
  engine::ReadScript(text, system, offset, sink);

  if (engine::TScriptEventList* list = engine::FindScriptList(system)) {
    const engine::TEvent* last = nullptr;
    for (auto& event : *list) {
      if (last && event->Time < last->Time) {
        std::fprintf(stderr, "fuzz: the event list is out of time order\n");
        std::abort();
      }
      last = event.get();
    }
  }
  engine::ClearScript(system);
  return 0;
}
