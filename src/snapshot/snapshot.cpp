#include "snapshot/snapshot.h"

#include <QGuiApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/qt_canvas.h"
#include "util/errors.h"
#include "util/output_file.h"

// fontconfig (under Qt's font database) and graphviz keep a few allocations of their set-up for
// the life of the process; in a sanitizer build they would fail every program that draws, so the
// leak checker leaves them alone, and only them.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libgvc.so\n";
}
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace ohmora::snapshot {

void EnsureGuiApplication() {
  if (QGuiApplication::instance()) return;
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt wants a private runtime folder and complains on stderr when the session names none (a
  // headless run usually has no session); one of our own, readable only by the user, serves.
  if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ec) /
                                      ("ohmora-runtime-" + std::to_string(::getuid()));
    std::filesystem::create_directories(dir, ec);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
    // Only a folder that is ours: one made by someone else in the shared temporary folder is
    // left alone, and Qt then chooses as it would.
    struct stat info {};
    if (!ec && ::lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == ::getuid())
      qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir.string()));
  }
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

bool TOnelineSnapshot::SavePng(const std::string& fileName, std::string* why) {
  const std::string png = platform::EncodePng(Host.Image());
  if (png.empty()) {
    if (why) *why = "the picture cannot be encoded";
    return false;
  }
  util::TOutputFile out;
  if (out.Open(fileName, /*append=*/false, util::TWriteTarget::PlainFileOrDevice) &&
      out.Write(png) && out.Close())
    return true;
  if (why) *why = out.Problem();
  return false;
}

std::unique_ptr<TOnelineSnapshot> OpenSnapshot(const std::string& displayPath,
                                               engine::TSimContext* context, int width,
                                               int height) {
  if (static_cast<long long>(width) * height > MaxSnapshotPixels)
    throw TOhmoraError("A picture of " + std::to_string(width) + "x" + std::to_string(height) +
                       " pixels is larger than the " + std::to_string(MaxSnapshotPixels) +
                       " pixels a picture may have");
  EnsureGuiApplication();
  auto snap = std::make_unique<TOnelineSnapshot>(width, height, context);
  snap->Read = snap->Window.ReadDisplay(displayPath);
  if (!snap->Read.Found) return nullptr;
  return snap;
}

}  // namespace ohmora::snapshot
