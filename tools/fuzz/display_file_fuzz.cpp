// The oneline display file reader on any bytes, in a window linked to a small solved case: read,
// link, paint (animated and still), then store what was read and read that back. A damaged file
// keeps the objects before the damage and says where it stopped; what we wrote ourselves must
// always read back.
#include <cstdio>
#include <cstdlib>

#include "display/byte_stream.h"
#include "display/recording.h"
#include "engine/context.h"
#include "engine/session.h"
#include "fuzz_support.h"
#include "oneline/oneline_window.h"

namespace {

ohmora::engine::TSimContext& LinkedCase() {
  using namespace ohmora;
  static fuzz::TCountingSink sink;
  static engine::TSimContext* context = [] {
    auto* c = new engine::TSimContext(sink);
    const std::string path =
        fuzz::WriteScratchFile("DISPLAY.omc", fuzz::RepoCaseText("controls/CONTROLS.omc"));
    engine::LoadCase(*c, path, /*readOptions=*/true);
    return c;
  }();
  return *context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ohmora;
  engine::TSimContext& context = LinkedCase();
  const std::string path = fuzz::WriteScratchFile("FUZZ.omd", data, size);

  display::TRecordingHost host(1600, 1000);
  host.Screen.RecordState = false;
  oneline::TPwrflowOneline window(host, &context);
  host.Attach(&window);
  window.SetPlacement(100, 100, 0, 0);
  window.HandleResize();
  const oneline::TDisplayReadResult read = window.ReadDisplay(path);
  if (!read.Found) std::abort();
  window.UpdateDisplay(0);
  window.UpdateDisplay(1);
  window.RepaintStill();
  host.Screen.Clear();

  display::TByteWriter out;
  window.StoreAll(out);
  display::TRecordingHost host2(1600, 1000);
  oneline::TPwrflowOneline again(host2, &context);
  host2.Attach(&again);
  again.SetPlacement(100, 100, 0, 0);
  display::TByteReader in(out.Bytes(), "STORED.omd");
  try {
    again.LoadFromStream(in);
  } catch (const TOhmoraError& e) {
    std::fprintf(stderr, "fuzz: a display we stored does not read back:\n%s\n", e.Text.c_str());
    std::abort();
  }
  return 0;
}
