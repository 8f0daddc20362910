#pragma once
// Shared pieces of the oneline tests: a headless oneline window of 1600 x 1000 pixels filling its
// screen (16 pixels to a world unit across, 10 up), stored bytes of one object, little-endian
// reads at an offset, and a simulation context holding the demo case, solved.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "display/byte_stream.h"
#include "display/recording.h"
#include "engine/context.h"
#include "engine/host.h"
#include "engine/session.h"
#include "oneline/oneline_window.h"
#include "support/test_paths.h"
#include "util/messages.h"

namespace ohmora::oneline::test {

struct TWindowFixture {
  explicit TWindowFixture(engine::TSimContext* context = nullptr, int width = 1600,
                          int height = 1000)
      : Host(width, height), Window(Host, context) {
    Host.Attach(&Window);
    Window.SetPlacement(100, 100, 0, 0);
    Window.RecalcTransform();
  }
  int PX(Single x) const { return Window.WorldToScreenX(x); }
  int PY(Single y) const { return Window.WorldToScreenY(y); }

  display::TRecordingHost Host;
  TPwrflowOneline Window;
};

// The type code and record of one object, as the window writes it.
inline std::vector<std::uint8_t> StoredBytes(TPwrflowOneline& window, display::TScreenObject& obj) {
  display::TByteWriter out;
  EXPECT_TRUE(window.StoreObject(out, obj));
  return out.Bytes();
}

template <class T>
T ReadAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  T v{};
  if (offset + sizeof(T) <= bytes.size()) std::memcpy(&v, bytes.data() + offset, sizeof(T));
  return v;
}

// A host that counts the refreshes the executor asks for and remembers the windows opened.
class TCountingHost : public engine::TSimHost {
 public:
  void UpdateDisplay(bool) override {}
  void RefreshAnimated() override { ++Refreshes; }
  void Pause() override {}
  void Continue() override {}
  void PaintGrey(bool) override {}
  engine::TSimWindow* FindWindow(const std::string&, const std::string&) override {
    return nullptr;
  }
  engine::TOpenResult OpenWindow(const std::string& kind, const std::string& identifier,
                                 engine::TWindowPlacement&, bool) override {
    Opened.push_back(kind + " " + identifier);
    return engine::TOpenResult::Opened;
  }
  int ShowAnnotation(const std::string&, int, Single, Single) override { return 0; }
  void CloseAnnotation(int) override {}

  int Refreshes = 0;
  std::vector<std::string> Opened;
};

// The demo case, read and solved as the open-case command does.
struct TDemoCase {
  TDemoCase() : Context(Sink) {
    engine::LoadCase(Context, (ohmora::test::SourceDir() / "cases/demo/DEMO.omc").string(), true);
    Context.Host = &Host;
  }
  std::string DisplayPath() const {
    return (ohmora::test::SourceDir() / "cases/demo/DEMO.omd").string();
  }
  TRecordingSink Sink;
  engine::TSimContext Context;
  TCountingHost Host;
};

}  // namespace ohmora::oneline::test
