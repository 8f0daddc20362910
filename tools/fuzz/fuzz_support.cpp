#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace ohmora::fuzz {

namespace {

void RemoveScratch() {
  std::error_code ec;
  std::filesystem::remove_all(ScratchFolder(), ec);
}

}  // namespace

const std::filesystem::path& ScratchFolder() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path p =
        std::filesystem::temp_directory_path() / ("ohmora-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    std::atexit(RemoveScratch);
    return p;
  }();
  return folder;
}

std::string WriteScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path path = ScratchFolder() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) {
    std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
    std::abort();
  }
  return path.string();
}

std::string WriteScratchFile(const std::string& name, std::string_view text) {
  return WriteScratchFile(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string RepoCaseText(const std::string& relative) {
  std::ifstream in(std::filesystem::path(OHMORA_FUZZ_CASES_DIR) / relative, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "fuzz: cannot read cases/%s\n", relative.c_str());
    std::abort();
  }
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void TCountingSink::ShowBox(const std::string&, const std::string&) {
  ++Boxes;
}
void TCountingSink::LogLine(const std::string&) {
  ++Lines;
}

void CheckRejection(const TOhmoraError& error) {
  if (error.Text.empty()) {
    std::fprintf(stderr, "fuzz: a rejection without a message\n");
    std::abort();
  }
  if (const auto* file = dynamic_cast<const TFileError*>(&error)) {
    if (file->Message.empty() || file->File.empty()) {
      std::fprintf(stderr, "fuzz: a file rejection that does not say what or where:\n%s\n",
                   error.Text.c_str());
      std::abort();
    }
  }
}

}  // namespace ohmora::fuzz
