// Injected input: another program drops a ".inu" file beside the running case. The file is read
// at the next step and its commands are executed at once or when due, so the executor sees
// whatever the file says. A fresh copy of a small case is opened for every input and run for a
// minute of simulated time. Case copies that the commands ask for land in a folder that is
// emptied for every input, so no input sees what an earlier one wrote.
#include <filesystem>

#include "engine/context.h"
#include "engine/output.h"
#include "engine/script.h"
#include "engine/session.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ohmora;
  static const std::string caseText = fuzz::RepoCaseText("controls/CONTROLS.omc");
  const std::filesystem::path folder = fuzz::ScratchFolder() / "inject";
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder);
  const std::string casePath = fuzz::WriteScratchFile("inject/INJECT.omc", caseText);

  fuzz::TCountingSink sink;
  engine::TSimContext context(sink);
  engine::TLogHost host(context);
  engine::LoadCase(context, casePath, /*readOptions=*/true);
  context.Random.Seed(1);
  context.Host = &host;
  context.Scripts = std::make_unique<engine::TCaseScriptPlayer>();
  context.Output = std::make_unique<engine::TCaseOutputWriter>();

  fuzz::WriteScratchFile("inject/INJECT.inu", data, size);
  engine::TRunOptions run;
  run.StepSeconds = 10;
  run.Until = context.State.Time + 60;
  try {
    engine::RunHeadless(context, run);
  } catch (const TOhmoraError& e) {
    fuzz::CheckRejection(e);
  }
  return 0;
}
