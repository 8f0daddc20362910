#pragma once
// Importing one source file into a simulation case on disk: what the ohmora-import program and
// the desktop program's File > Import share.
//
// The format is taken from the file's extension (".m" MATPOWER, ".raw" PSS/E raw data), or
// from its content when the extension says neither. The case is written under a temporary
// name and renamed into place only when everything (the oneline included) was written, so a
// refused or failed import leaves nothing behind.

#include <functional>
#include <string>
#include <vector>

#include "import/case_builder.h"

namespace ohmora::import {

enum class TSourceFormat { Guess, Matpower, Raw };

// Writes the main oneline of a case that has just been written: casePath the case (already
// readable), displayPath the ".omd" to write, homeArea the number of the area to show.
using TOnelineWriter =
    std::function<void(const std::string& casePath, const std::string& displayPath, int homeArea)>;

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

// Throws TFileError (the source refused: file, line, field) or TOhmoraError.
TImportReport ImportCase(const TImportRequest& request);

TSourceFormat GuessFormat(const std::string& path, const std::string& text);

// The network of a source file, read as its format asks.
TSourceNetwork ReadSource(const std::string& path, TSourceFormat format, int rawRevision);

}  // namespace ohmora::import
