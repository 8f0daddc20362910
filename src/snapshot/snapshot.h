#pragma once
// Oneline displays drawn off-screen: a window host whose screen and client area are one image
// of a chosen size, so a display can be opened, linked to a case, repainted and saved as a PNG
// without a display server. The runner's --snapshot, ohmora-omd render, the rendering tests and
// the repaint benchmark use it.

#include <QImage>
#include <memory>
#include <string>

#include "display/window_host.h"
#include "oneline/oneline_window.h"
#include "platform/qt_canvas.h"

namespace ohmora::engine {
struct TSimContext;
}

namespace ohmora::snapshot {

// Makes sure a QGuiApplication exists (fonts need one). When the environment names no Qt
// platform, the off-screen one is used, so nothing needs a display server.
void EnsureGuiApplication();

class TSnapshotHost : public display::TWindowHost {
 public:
  TSnapshotHost(int width, int height);

  int ScreenWidth() const override { return W; }
  int ScreenHeight() const override { return H; }
  int Left() const override { return 0; }
  int Top() const override { return 0; }
  int Width() const override { return W; }
  int Height() const override { return H; }
  // The image keeps its size: the snapshot is of a window filling its screen.
  void SetLeft(int) override {}
  void SetTop(int) override {}
  void SetWidth(int) override {}
  void SetHeight(int) override {}
  int ClientWidth() const override { return W; }
  int ClientHeight() const override { return H; }
  display::TCanvas& WindowCanvas() override { return Screen.Canvas(); }
  std::unique_ptr<display::TSurface> CreateSurface(int width, int height) override;
  void Invalidate() override {}
  void CaptureMouse() override {}
  void ReleaseMouse() override {}
  display::TPoint CursorPos() const override { return {}; }
  Extended WallSeconds() const override;
  void Beep() override {}
  void CopyToClipboard(display::TSurface&) override {}
  void PrintWindow() override {}
  bool AskSaveFileName(const std::string&, const std::string&, std::string&) override {
    return false;
  }
  bool SaveScreenBitmap(const std::string&) override { return false; }
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }

  // What the window shows, every drawing finished.
  const QImage& Image() { return Screen.Image(); }

 private:
  int W, H;
  platform::TQtSurface Screen;
};

// A oneline form drawn off-screen.
struct TOnelineSnapshot {
  TOnelineSnapshot(int width, int height, engine::TSimContext* context);
  TSnapshotHost Host;
  oneline::TOnelineForm Window;
  oneline::TDisplayReadResult Read;

  // The whole diagram, as the simulation step repaints it (the dots move once when animated).
  const QImage& Repaint();
  // The same without moving the dots.
  const QImage& RepaintStill();
  // Writes the picture as a PNG file (or a device such as /dev/null), following no symbolic
  // link; false when it could not be written in full, why then saying why.
  bool SavePng(const std::string& fileName, std::string* why = nullptr);
};

// A picture takes about 12 bytes a pixel while it is drawn and saved (the window's image, the
// buffer it is drawn in, the encoding): at most this many pixels, some 500 MB, are drawn.
inline constexpr long long MaxSnapshotPixels = 40'000'000;

// Opens the display file in an off-screen form of the given size (at most MaxSnapshotPixels;
// a larger one throws TOhmoraError), linked to the context's case
// (none: drawn without live values). Null when the file does not exist; a damaged file gives
// the objects read before the damage and the message in Read.Error.
std::unique_ptr<TOnelineSnapshot> OpenSnapshot(const std::string& displayPath,
                                               engine::TSimContext* context, int width,
                                               int height);

}  // namespace ohmora::snapshot
