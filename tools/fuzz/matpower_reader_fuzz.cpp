// The matpower source reader on text of any content: a network whose references all hold, or a
// refusal with a message; nothing else.
#include <string>

#include "fuzz_support.h"
#include "import/matpower_reader.h"
#include "source_network_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ohmora;
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const import::TSourceNetwork net = import::ReadMatpowerCase(text, "FUZZ");
    fuzz::CheckSourceNetwork(net);
  } catch (const TOhmoraError& e) {
    fuzz::CheckRejection(e);
  }
  return 0;
}
