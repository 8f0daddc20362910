// The oneline display file reader on any bytes, in a window linked to a small solved case: read,
// link, paint (animated and still), press every symbol with either button, hold and double-click
// it, play what the presses asked for and paint again; then store what was read and read that
// back. A damaged file keeps the objects before the damage and says where it stopped; what we
// wrote ourselves must always read back. The case is opened afresh for every input, since the
// presses change it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "display/byte_stream.h"
#include "display/recording.h"
#include "engine/context.h"
#include "engine/script.h"
#include "engine/session.h"
#include "fuzz_support.h"
#include "oneline/oneline_window.h"

namespace {

using namespace ohmora;

// Presses a symbol the way a user does: down, held past the hold delay, up; then the right
// button; then a double click.
void PressEverything(oneline::TPwrflowOneline& window, display::TRecordingHost& host,
                     engine::TSimContext& context) {
  std::vector<display::TRect> boxes;
  for (auto& obj : window.Objects) {
    display::TRect r;
    if (obj.GetScreenRect(r)) boxes.push_back(r);
    if (boxes.size() >= 64) break;
  }
  for (const display::TRect& r : boxes) {
    const int x = r.Left + r.Width() / 2, y = r.Top + r.Height() / 2;
    for (const auto button : {display::TMouseButton::Left, display::TMouseButton::Right}) {
      const display::TShiftState held =
          button == display::TMouseButton::Left ? display::ssLeft : display::ssRight;
      window.MouseDown(button, held, x, y);
      window.MouseMove(held, x + 1, y + 1);
      host.Now += 1;
      window.UpdateDisplay(0);
      window.MouseUp(button, 0, x + 1, y + 1);
    }
    window.DoubleClick(x, y);
    engine::PlayEvents(context);
  }
  window.UpdateDisplay(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string caseText = fuzz::RepoCaseText("controls/CONTROLS.omc");
  const std::string casePath = fuzz::WriteScratchFile("DISPLAY.omc", caseText);
  const std::string path = fuzz::WriteScratchFile("FUZZ.omd", data, size);

  fuzz::TCountingSink sink;
  engine::TSimContext context(sink);
  engine::TLogHost simHost(context);
  engine::LoadCase(context, casePath, /*readOptions=*/true);
  context.Host = &simHost;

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
  try {
    PressEverything(window, host, context);
  } catch (const TOhmoraError& e) {
    fuzz::CheckRejection(e);
  }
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
