// The matpower source reader on text of any content: a network whose references all hold, or a
// refusal with a message; nothing else.
#include <cstdlib>
#include <set>
#include <string>

#include "fuzz_support.h"
#include "import/matpower_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ohmora;
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const import::TSourceNetwork net = import::ReadMatpowerCase(text, "FUZZ");
    std::set<std::int64_t> buses;
    for (const auto& b : net.Buses)
      if (!buses.insert(b.Number).second) std::abort();  // duplicates must be refused
    for (const auto& br : net.Branches)
      if (buses.count(br.From) == 0 || buses.count(br.To) == 0) std::abort();
    for (const auto& g : net.Gens)
      if (buses.count(g.Bus) == 0) std::abort();
  } catch (const TOhmoraError& e) {
    fuzz::CheckRejection(e);
  }
  return 0;
}
