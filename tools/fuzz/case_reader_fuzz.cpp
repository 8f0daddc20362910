// The case reader on a file of any content: read as when opening a case, then as when
// restarting it (OPTIONS skipped). It loads or it is rejected with a message; nothing else.
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "model/case_reader.h"
#include "model/power_system.h"
#include "model/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ohmora;
  const std::string path = fuzz::WriteScratchFile("FUZZ.omc", data, size);
  for (const bool readOptions : {true, false}) {
    model::TSimSettings settings;
    const model::TSimSettings before = settings;
    fuzz::TCountingSink sink;
    try {
      const auto system = model::ReadCase(path, readOptions, settings, sink);
      if (!system) std::abort();
      model::TieLineCount(*system);
    } catch (const TOhmoraError& e) {
      fuzz::CheckRejection(e);
      // A rejected case must leave the settings it was given alone.
      if (settings.StartTime != before.StartTime || settings.EndTime != before.EndTime ||
          settings.SimTimeSpeedup != before.SimTimeSpeedup) {
        std::fprintf(stderr, "fuzz: a rejected case changed the settings\n");
        std::abort();
      }
    }
  }
  return 0;
}
