#include "snapshot.h"

#include <QGuiApplication>
#include <chrono>
#include <cstdlib>

#include "platform/qt_canvas.h"

// fontconfig (under Qt's font database) and graphviz keep a few allocations of their set-up for
// the life of the process; in a sanitizer build they would fail every program that draws, so the
// leak checker leaves them alone, and only them.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libgvc.so\n";
}
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace ohmora::omd {

void EnsureGuiApplication() {
  if (QGuiApplication::instance()) return;
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The application lives as long as the process; Qt keeps pointers to argc and argv.
  static int argc = 1;
  static char name[] = "ohmora";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
}

TSnapshotHost::TSnapshotHost(int width, int height) : W(width), H(height), Screen(width, height) {}

std::unique_ptr<display::TSurface> TSnapshotHost::CreateSurface(int width, int height) {
  return std::make_unique<platform::TQtSurface>(width, height);
}

Extended TSnapshotHost::WallSeconds() const {
  using namespace std::chrono;
  return duration<Extended>(steady_clock::now().time_since_epoch()).count();
}

TOnelineSnapshot::TOnelineSnapshot(int width, int height, engine::TSimContext* context)
    : Host(width, height), Window(Host, context) {
  Window.SetPlacement(100, 100, 0, 0);
  Window.HandleResize();
}

const QImage& TOnelineSnapshot::Repaint() {
  Window.UpdateDisplay(0);
  return Host.Image();
}

const QImage& TOnelineSnapshot::RepaintStill() {
  Window.RepaintStill();
  return Host.Image();
}

bool TOnelineSnapshot::SavePng(const std::string& fileName) {
  return platform::SaveImagePng(Host.Image(), fileName);
}

std::unique_ptr<TOnelineSnapshot> OpenSnapshot(const std::string& displayPath,
                                               engine::TSimContext* context, int width,
                                               int height) {
  EnsureGuiApplication();
  auto snap = std::make_unique<TOnelineSnapshot>(width, height, context);
  snap->Read = snap->Window.ReadDisplay(displayPath);
  if (!snap->Read.Found) return nullptr;
  return snap;
}

}  // namespace ohmora::omd
