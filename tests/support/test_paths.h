#pragma once
// Where tests find their data: the shared reference cases beside the clone, and our own files.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace ohmora::test {

inline std::filesystem::path SourceDir() { return OHMORA_SOURCE_DIR; }
inline std::filesystem::path BinaryDir() { return OHMORA_BINARY_DIR; }

// The shared folder (OHMORA_SHARED overrides the configured one).
inline std::filesystem::path SharedDir() {
  if (const char* env = std::getenv("OHMORA_SHARED")) return env;
  return OHMORA_SHARED_DIR;
}

// Fails the calling test with a clear message when the shared cases are not beside the clone.
#define OHMORA_REQUIRE_SHARED()                                                          \
  do {                                                                                   \
    if (!std::filesystem::is_directory(::ohmora::test::SharedDir() / "cases"))           \
      FAIL() << "the shared test cases are missing: expected them in "                   \
             << (::ohmora::test::SharedDir() / "cases").string()                          \
             << " (set OHMORA_SHARED to the folder that holds cases/)";                   \
  } while (0)

// A fresh folder under the system's temporary folder, its name unique to the process and to the
// instance (tests of one binary may run in parallel processes), removed with what it holds.
class TTempFolder {
 public:
  explicit TTempFolder(const std::string& purpose = "readers") {
    static std::atomic<int> counter{0};
    Path = std::filesystem::temp_directory_path() /
           ("ohmora-" + purpose + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(Path);
    std::filesystem::create_directories(Path);
  }
  ~TTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  // Writes a file of the folder; its path.
  std::string Write(const std::string& name, const std::string& contents) const {
    const auto file = Path / name;
    std::ofstream out(file, std::ios::binary);
    out << contents;
    return file.string();
  }
  std::filesystem::path Path;
};

}  // namespace ohmora::test
