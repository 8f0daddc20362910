#pragma once
// Shared pieces of the fuzz targets: a private scratch folder for readers that take a path, a
// message sink that keeps nothing, and the check every rejection must pass.
//
// Only TOhmoraError (and its kin) is an acceptable way for a reader to refuse a file. Any other
// exception is left to escape the target, so libFuzzer reports it as a crash: std::bad_alloc,
// std::out_of_range from an unchecked index or std::length_error from a count taken on trust
// are faults of the reader, not of the file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/errors.h"
#include "util/messages.h"

namespace ohmora::fuzz {

// A folder of this process, removed at exit. Several workers run at once, so it is per process.
const std::filesystem::path& ScratchFolder();

// Writes the bytes to a file of the scratch folder and returns its path.
std::string WriteScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size);
std::string WriteScratchFile(const std::string& name, std::string_view text);

// The text of a file of the repository's cases/ folder ("controls/CONTROLS.omc").
std::string RepoCaseText(const std::string& relative);

// Counts what it is told; a run of a million bad lines must not grow the fuzzer's memory.
class TCountingSink : public TMessageSink {
 public:
  void ShowBox(const std::string& text, const std::string& caption) override;
  void LogLine(const std::string& text) override;
  long Boxes = 0;
  long Lines = 0;
};

// A rejection must say what is wrong and in which file; an empty message is a fault (abort).
void CheckRejection(const TOhmoraError& error);

}  // namespace ohmora::fuzz
