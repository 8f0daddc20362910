#include "fuzz_support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <signal.h>
#include <unistd.h>

namespace ohmora::fuzz {

namespace {

void RemoveScratch() {
  std::error_code ec;
  std::filesystem::remove_all(ScratchFolder(), ec);
}

constexpr std::string_view ScratchPrefix = "ohmora-fuzz-";

// libFuzzer ends its processes without running exit handlers (timeouts, crashes, the end of a
// forked job), so the folders of processes that are gone are cleared when a new one starts.
void RemoveOrphanedScratch(const std::filesystem::path& temp) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(ScratchPrefix, 0) != 0) continue;
    const std::string digits = name.substr(ScratchPrefix.size());
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const long pid = std::strtol(digits.c_str(), nullptr, 10);
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      std::error_code removeError;
      std::filesystem::remove_all(it->path(), removeError);
    }
  }
}

}  // namespace

// The path is never destroyed: the exit handler is registered while the static is being
// initialised, so it runs after any destructor of that static would have, and must still find
// the path alive.
const std::filesystem::path& ScratchFolder() {
  static const std::filesystem::path* const folder = [] {
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    RemoveOrphanedScratch(temp);
    auto* p =
        new std::filesystem::path(temp / (std::string(ScratchPrefix) + std::to_string(::getpid())));
    std::filesystem::create_directories(*p);
    std::atexit(RemoveScratch);
    return p;
  }();
  return *folder;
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
