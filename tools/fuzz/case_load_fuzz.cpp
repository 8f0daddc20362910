// Opening a case the way the program does: read it, prepare the network solution, solve the
// first power flow, then run a few simulation steps. A case the readers accept must not be able
// to crash what comes after them, and one that cannot be opened must leave the context alone.
#include <cstdio>
#include <cstdlib>

#include "engine/context.h"
#include "engine/session.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ohmora;
  const std::string path = fuzz::WriteScratchFile("LOAD.omc", data, size);
  fuzz::TCountingSink sink;
  engine::TSimContext context(sink);
  engine::TLogHost host(context);
  try {
    engine::LoadCase(context, path, /*readOptions=*/true);
  } catch (const TOhmoraError& e) {
    fuzz::CheckRejection(e);
    // A case that cannot be opened must leave the context as it was: here, without a case.
    if (context.System || !context.CasePath.empty()) {
      std::fprintf(stderr, "fuzz: a rejected case took the open case's place\n");
      std::abort();
    }
    return 0;
  }
  context.Random.Seed(1);
  context.Host = &host;
  engine::TRunOptions run;
  run.StepSeconds = 10;
  run.Until = context.State.Time + 30;
  try {
    engine::RunHeadless(context, run);
  } catch (const TOhmoraError& e) {
    fuzz::CheckRejection(e);
  }
  return 0;
}
