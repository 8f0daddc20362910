// A recording made while the demo's script plays is itself a script: played in place of the
// original (same seed, same step), it produces the same output, byte for byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/output.h"
#include "engine/recorder.h"
#include "engine/script.h"
#include "engine/session.h"
#include "script_fixture.h"

namespace ohmora::engine {
namespace {

namespace fs = std::filesystem;

const fs::path DemoFolder = test::SourceDir() / "cases" / "demo";

// The demo case in a folder of its own with the given script beside it.
fs::path CopyDemo(const std::string& name, const std::string& script) {
  const fs::path folder = test::FreshFolder(name);
  for (const fs::directory_entry& entry : fs::directory_iterator(DemoFolder)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".omc" || ext == ".omd"))
      fs::copy_file(entry.path(), folder / entry.path().filename());
  }
  test::WriteText(folder / "DEMO.scp", script);
  return folder;
}

// What the runner does: load, wire the script player, the output writer and the recorder, run
// with a fixed step and seed.
struct TDemoRun {
  std::string Output;
  std::string Messages;
};

TDemoRun RunDemo(const fs::path& folder, const fs::path& record) {
  const std::string casePath = (folder / "DEMO.omc").string();
  TRecordingSink sink;
  TSimContext context(sink);
  TLogHost host(context);
  DeleteOutputFile(casePath);
  LoadCase(context, casePath, true);
  context.Random.Seed(20261222);
  context.Host = &host;
  context.Scripts = std::make_unique<TCaseScriptPlayer>();
  context.Output = std::make_unique<TCaseOutputWriter>();
  TRecorder recorder;
  if (!record.empty()) {
    EXPECT_TRUE(recorder.Start(record));
    context.Recorder = &recorder;
  }
  TRunOptions options;
  options.StepSeconds = 10;
  RunHeadless(context, options);
  recorder.Stop();

  TDemoRun run;
  run.Output = test::ReadText(OutputFileName(casePath));
  for (const auto& box : sink.Boxes) run.Messages += box.Caption + ": " + box.Text + "\n";
  return run;
}

TEST(ScriptReplay, RecordingOfTheDemoReplaysToTheSameOutput) {
  ASSERT_TRUE(fs::exists(DemoFolder / "DEMO.omc"));
  ASSERT_TRUE(fs::exists(DemoFolder / "DEMO.scp"));

  const fs::path first = CopyDemo("replay-original", test::ReadText(DemoFolder / "DEMO.scp"));
  const fs::path recording = first / "recorded.scp";
  const TDemoRun original = RunDemo(first, recording);
  ASSERT_FALSE(original.Output.empty());

  const fs::path second = CopyDemo("replay-recorded", test::ReadText(recording));
  const TDemoRun replayed = RunDemo(second, {});
  EXPECT_EQ(replayed.Output, original.Output);
  EXPECT_EQ(replayed.Messages, original.Messages);

  // The case copies the script asks for come out the same too.
  for (const fs::directory_entry& entry : fs::directory_iterator(first)) {
    const std::string name = entry.path().filename().string();
    const std::string ext = entry.path().extension().string();
    if (ext == ".omc" || ext == ".omd" || ext == ".scp" || ext == ".out") continue;
    ASSERT_TRUE(fs::exists(second / name)) << name;
    EXPECT_EQ(test::ReadText(second / name), test::ReadText(entry.path())) << name;
  }
}

}  // namespace
}  // namespace ohmora::engine
