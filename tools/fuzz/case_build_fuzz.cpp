// The case builder behind the source readers, on text of any content: the source is refused
// with a message naming it, or built into a case and script that read back as the programs read
// them (tools/fuzz/case_build_check.h). The area grouping changes with the input's length, so
// all three are taken.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "case_build_check.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ohmora;
  const std::string text(reinterpret_cast<const char*>(data), size);
  static const import::TAreaGrouping groupings[] = {
      import::TAreaGrouping::Areas, import::TAreaGrouping::Zones, import::TAreaGrouping::One};
  const std::string fault = fuzz::CheckCaseBuild(text, "FUZZ", groupings[size % 3]);
  if (!fault.empty()) {
    std::fprintf(stderr, "fuzz: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
