#pragma once
// Importing one source file into a simulation case on disk: what the ohmora-import program and
// the desktop program's File > Import share.
//
// The format is taken from the file's extension (".m" MATPOWER, ".raw" PSS/E raw data), or
// from its content when the extension says neither. The source must be a plain file of at most
// MaxSourceBytes; a folder, a pipe or a device is refused for what it is.
//
// Everything is checked before anything is written: the case's name, its folder (which must
// exist and not be laid out read-only), each of the files the import writes (the case, its
// script, its display: none may be a symbolic link or anything but a plain file, and none may be
// the source itself). The case is then built, read back and its oneline drawn in memory; only
// then are the files written, each under a temporary name of its own created afresh in the
// case's folder (never through a link), and renamed into place one after the other, the case
// last, while no other import renames files in that folder. A refused or failed import leaves
// nothing behind, and two imports to one name at once leave the files of one of them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "import/case_builder.h"

namespace ohmora::import {

enum class TSourceFormat { Guess, Matpower, Raw };

// No source of a network a case can hold comes near this; the limit keeps a wrong file from
// exhausting memory.
inline constexpr std::size_t MaxSourceBytes = 64u << 20;

// The main oneline of a case that has just been built: caseText the case (it reads back),
// casePath the name it will have, homeArea the number of the area to show; the display file's
// bytes.
using TOnelineWriter = std::function<std::vector<std::uint8_t>(
    const std::string& caseText, const std::string& casePath, int homeArea)>;

struct TImportRequest {
  std::string Source;  // the MATPOWER or PSS/E file
  std::string Output;  // the ".omc" to write
  TSourceFormat Format = TSourceFormat::Guess;
  int RawRevision = 0;  // 0: from the file's header
  TImportOptions Options;
  TOnelineWriter Oneline;  // empty: no oneline is written or named
};

struct TImportReport {
  TImportedCase Case;
  std::string DisplayPath;  // the oneline written, or empty
};

// Throws TFileError (the source refused: file, line, field; or a file the import may not
// write) or TOhmoraError.
TImportReport ImportCase(const TImportRequest& request);

TSourceFormat GuessFormat(const std::string& path, const std::string& text);

// The network of a source file, read as its format asks.
TSourceNetwork ReadSource(const std::string& path, TSourceFormat format, int rawRevision);

}  // namespace ohmora::import
