// The case checker on a case file of any content, with a script beside it made of the same
// bytes: it never throws, whatever it reads, and every finding names a file.
#include <cstdio>
#include <cstdlib>

#include "engine/case_check.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ohmora;
  const std::string path = fuzz::WriteScratchFile("FUZZ.omc", data, size);
  const std::string script = fuzz::WriteScratchFile("FUZZ.scp", data, size);
  try {
    const TFindings findings = engine::CheckCase(path);
    for (const TFinding& f : findings.All())
      if (f.File.empty() || f.Text.empty() || f.Line < 0) {
        std::fprintf(stderr, "fuzz: a finding without its file, line or text\n");
        std::abort();
      }
    engine::FindingLines(findings);
  } catch (...) {
    std::fprintf(stderr, "fuzz: the checker threw\n");
    std::abort();
  }
  (void)script;
  return 0;
}
