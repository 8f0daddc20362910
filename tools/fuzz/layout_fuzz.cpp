// The layout text reader on any text. A layout it accepts is written back out and must read
// again to as many items, and the display file built from it must read back without error.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "display/byte_stream.h"
#include "display/recording.h"
#include "fuzz_support.h"
#include "oneline/display_builder.h"
#include "oneline/layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ohmora;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  oneline::TLayout layout;
  try {
    layout = oneline::ParseLayout(text, "FUZZ.layout");
  } catch (const TOhmoraError& e) {
    fuzz::CheckRejection(e);
    return 0;
  }

  const std::string written = oneline::WriteLayout(layout);
  try {
    const oneline::TLayout again = oneline::ParseLayout(written, "WRITTEN.layout");
    if (again.Items.size() != layout.Items.size()) {
      std::fprintf(stderr, "fuzz: a written layout reads back to %zu items, not %zu\n",
                   again.Items.size(), layout.Items.size());
      std::abort();
    }
  } catch (const TOhmoraError& e) {
    std::fprintf(stderr, "fuzz: a written layout does not read back:\n%s\n--\n%s\n", e.Text.c_str(),
                 written.c_str());
    std::abort();
  }

  const std::vector<std::uint8_t> bytes = oneline::BuildDisplayBytes(layout);
  display::TRecordingHost host(1600, 1000);
  oneline::TPwrflowOneline window(host, nullptr);
  host.Attach(&window);
  window.SetPlacement(100, 100, 0, 0);
  display::TByteReader in(bytes, "BUILT.omd");
  try {
    window.LoadFromStream(in);
  } catch (const TOhmoraError& e) {
    std::fprintf(stderr, "fuzz: a display built from a layout does not read back:\n%s\n",
                 e.Text.c_str());
    std::abort();
  }
  return 0;
}
