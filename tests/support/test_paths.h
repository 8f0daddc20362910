#pragma once
// Where tests find their data: the shared reference cases beside the clone, and our own files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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

}  // namespace ohmora::test
