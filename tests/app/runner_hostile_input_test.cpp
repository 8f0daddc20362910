// Hostile and careless input through the runner, as a student or an attacker would give it:
// every row is refused or warned about with a message that names the value, never ends as a
// success with nonsense figures, never hangs, and leaves the case's own files as they were.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/row_folders.h"

namespace {

namespace fs = std::filesystem;
using ohmora::test::Quoted;
using ohmora::test::Slurp;

// What a row sets up in a fresh copy of the demo folder: the case to open (a name in the
// folder) and the options after it.
struct TInput {
  std::string Case = "DEMO.omc";
  std::string Arguments;
};

struct TRow {
  const char* Name;
  std::function<TInput(const fs::path& folder, const fs::path& outside)> SetUp;
  int Status;
  std::string Message;  // expected in what the runner prints (either stream)
};

void AppendLine(const fs::path& file, const std::string& line) {
  std::ofstream(file, std::ios::app) << line << "\n";
}

// Adds a line to the demo case's OPTIONS section (later lines win).
void SetOption(const fs::path& folder, const std::string& line) {
  AppendLine(folder / "DEMO.omc", line);
}

// The files of `before` that are gone or changed in `after`. Injected input is consumed and the
// output file replaced by design: they count only when they are the case itself.
std::vector<std::string> Changed(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after,
                                 const std::string& casePath) {
  std::vector<std::string> changed;
  for (const auto& [name, text] : before) {
    const std::string extension = fs::path(name).extension().string();
    if ((extension == ".inu" || extension == ".out") && name != casePath) continue;
    const auto it = after.find(name);
    if (it == after.end())
      changed.push_back(name + " (gone)");
    else if (it->second != text)
      changed.push_back(name);
  }
  return changed;
}

constexpr const char* Short = "--seed 1 --until 08:01:00";
constexpr const char* PastTheFirstOutput = "--seed 1 --until 08:05:10";

const std::vector<TRow>& Rows() {
  static const std::vector<TRow> rows = {
    // The step and the end of the run.
    {"a step too short to move the clock",
     [](const fs::path&, const fs::path&) {
       return TInput{"DEMO.omc", "--step 1e-300"};
     },
     2, "--step 1e-300: The step of 1e-300 s is too short to move the clock"},
    {"a step that is not a number",
     [](const fs::path&, const fs::path&) {
       return TInput{"DEMO.omc", "--step nan"};
     },
     2, "--step nan: not a number of seconds"},
    {"an infinite step",
     [](const fs::path&, const fs::path&) {
       return TInput{"DEMO.omc", "--step inf"};
     },
     2, "--step inf: not a number of seconds"},
    {"a step beyond the clock's range",
     [](const fs::path&, const fs::path&) {
       return TInput{"DEMO.omc", "--step 1e308"};
     },
     2, "--step 1e308: The step of 1e+308 s is beyond the clock's range"},
    {"a negative step",
     [](const fs::path&, const fs::path&) {
       return TInput{"DEMO.omc", "--step -10"};
     },
     2, "--step -10: The step must be a positive number of seconds"},
    {"an end that is no clock time",
     [](const fs::path&, const fs::path&) {
       return TInput{"DEMO.omc", "--until noon"};
     },
     2, "--until noon: not a clock time (HH:MM:SS)"},
    {"an end before the start",
     [](const fs::path&, const fs::path&) {
       return TInput{"DEMO.omc", "--until 07:00:00"};
     },
     2, "--until 07:00:00 is before the case's start time 08:00:00"},
    {"a snapshot larger than memory should hold",
     [](const fs::path&, const fs::path&) {
       return TInput{"DEMO.omc", "--solve-only --snapshot x.png --size 20000x20000"};
     },
     2, "--size 20000x20000: write WxH, each from 16 to 20000 pixels and at most 40000000"},
    // Options of the case.
    {"an end time beyond the clock's range",
     [](const fs::path& f, const fs::path&) {
       SetOption(f, "ENDTIME = 1e16");
       return TInput{"DEMO.omc", Short};
     },
     1, "Number out of range (-1E15 to 1E15)"},
    {"a start time after the end time",
     [](const fs::path& f, const fs::path&) {
       SetOption(f, "STARTTIME = 50000");
       return TInput{"DEMO.omc", Short};
     },
     1, "The end time (43200 s) is before the start time (50000 s)"},
    {"a scheduled frequency of 0 Hz",
     [](const fs::path& f, const fs::path&) {
       SetOption(f, "SCHEDSYSFREQ = 0");
       return TInput{"DEMO.omc", Short};
     },
     1, "The scheduled frequency must be above 0 Hz"},
    {"a speed-up of 0",
     [](const fs::path& f, const fs::path&) {
       SetOption(f, "SIMTIMESPEEDUP = 0");
       return TInput{"DEMO.omc", Short};
     },
     1, "The speed-up must be above 0"},
    {"a negative speed-up",
     [](const fs::path& f, const fs::path&) {
       SetOption(f, "SIMTIMESPEEDUP = -2");
       return TInput{"DEMO.omc", Short};
     },
     1, "The speed-up must be above 0"},
    {"a scripted speed-up that would run the clock backwards",
     [](const fs::path& f, const fs::path&) {
       AppendLine(f / "DEMO.scp", "0 08:00:10 SIMULATION SPEED -5");
       return TInput{"DEMO.omc", Short};
     },
     0, "SIMULATION SPEED -5 refused: the speed-up must be above 0"},
    // A script's figures.
    {"a transaction whose amount overflows the schedules",
     [](const fs::path& f, const fs::path&) {
       AppendLine(f / "DEMO.scp", "0 08:00:10 TRANSACTION 2 1 MWFIRM 23:59:59 3e38 3e38");
       return TInput{"DEMO.omc", Short};
     },
     0, "TRANSACTION amount 3e+38 MW is beyond +-1000000 MW - line skipped"},
    {"a transaction whose price overflows the costs",
     [](const fs::path& f, const fs::path&) {
       AppendLine(f / "DEMO.scp", "0 08:00:10 TRANSACTION 2 1 MWFIRM 23:59:59 50 3e38");
       return TInput{"DEMO.omc", Short};
     },
     0, "TRANSACTION price 3e+38 $/MWH is beyond +-1000000 $/MWH - line skipped"},
    {"a cost coefficient that overflows the dispatch",
     [](const fs::path& f, const fs::path&) {
       AppendLine(f / "DEMO.scp", "0 08:00:10 GEN 2 1 COSTMODEL1 3e38 3e38 3e38 3e38");
       return TInput{"DEMO.omc", Short};
     },
     0, "value 3e+38 is beyond +-10000000 - line skipped"},
    {"a window placed beyond any screen",
     [](const fs::path& f, const fs::path&) {
       AppendLine(f / "DEMO.scp", "0 08:00:10 WINDOW ACE 2 OPEN 3e38 0 50 33");
       return TInput{"DEMO.omc", Short};
     },
     0, "placement 3e+38 is beyond +-10000 - line skipped"},
    // Names that reach the case's own files.
    {"a case that is named as its own output file",
     [](const fs::path& f, const fs::path&) {
       fs::rename(f / "DEMO.omc", f / "a.out");
       return TInput{"a.out", PastTheFirstOutput};
     },
     0, "a.out is one of the case's own files"},
    {"a case that is named as its own injected input",
     [](const fs::path& f, const fs::path&) {
       fs::rename(f / "DEMO.omc", f / "a.inu");
       return TInput{"a.inu", Short};
     },
     0, "a.inu is one of the case's own files; it is neither read nor deleted"},
    {"a case copy written over the case",
     [](const fs::path& f, const fs::path&) {
       AppendLine(f / "DEMO.scp", "0 08:00:10 WRCASE IEEE DEMO.omc");
       return TInput{"DEMO.omc", Short};
     },
     5, "WRCASE DEMO.omc due at 08:00:10 refused: "},
    {"a case copy written over the script",
     [](const fs::path& f, const fs::path&) {
       AppendLine(f / "DEMO.scp", "0 08:00:10 WRCASE PTI DEMO.scp");
       return TInput{"DEMO.omc", Short};
     },
     5, "DEMO.scp is one of the case's own files"},
    {"a case copy over the display, asked by injected input",
     [](const fs::path& f, const fs::path&) {
       std::ofstream(f / "DEMO.inu") << "0 08:00:00 WRCASE IEEE DEMO.omd\n";
       return TInput{"DEMO.omc", Short};
     },
     5, "DEMO.omd is one of the case's own files"},
    {"a report asked over the case",
     [](const fs::path& f, const fs::path&) {
       return TInput{"DEMO.omc", std::string(Short) + " --report " + Quoted(f / "DEMO.omc")};
     },
     2, "DEMO.omc is one of the case's own files (the case, its script or its display)"},
    {"a recording asked over the display",
     [](const fs::path& f, const fs::path&) {
       return TInput{"DEMO.omc", std::string(Short) + " --record " + Quoted(f / "DEMO.omd")};
     },
     2, "DEMO.omd is one of the case's own files (the case or its display)"},
    {"a trace asked over the script",
     [](const fs::path& f, const fs::path&) {
       return TInput{"DEMO.omc", std::string(Short) + " --trace " + Quoted(f / "DEMO.scp")};
     },
     2, "DEMO.scp is one of the case's own files"},
    // Outputs named like the files the run itself reads, deletes or rewrites.
    {"a recording asked over the injected input",
     [](const fs::path& f, const fs::path&) {
       return TInput{"DEMO.omc", std::string(Short) + " --record " + Quoted(f / "DEMO.inu")};
     },
     2, "DEMO.inu is the case's injected input, which the run reads and deletes"},
    {"a trace asked over the output file, its extension in capitals",
     [](const fs::path& f, const fs::path&) {
       return TInput{"DEMO.omc", std::string(Short) + " --trace " + Quoted(f / "DEMO.OUT")};
     },
     2, "DEMO.OUT is the case's output file, which the run rewrites"},
    {"two outputs on one file",
     [](const fs::path& f, const fs::path&) {
       return TInput{"DEMO.omc", std::string(Short) + " --record " + Quoted(f / "x.txt") +
                                     " --trace " + Quoted(f / "." / "x.txt")};
     },
     2, "--record names the same file; each output needs a file of its own"},
    // Outputs that are no files to write.
    {"a report asked through a link",
     [](const fs::path& f, const fs::path& outside) {
       std::ofstream(outside / "victim.txt") << "kept\n";
       fs::create_symlink(outside / "victim.txt", f / "report.txt");
       return TInput{"DEMO.omc", std::string(Short) + " --report " + Quoted(f / "report.txt")};
     },
     2, "report.txt is a symbolic link"},
    {"a trace asked into a folder",
     [](const fs::path& f, const fs::path&) {
       fs::create_directory(f / "trace.csv");
       return TInput{"DEMO.omc", std::string(Short) + " --trace " + Quoted(f / "trace.csv")};
     },
     2, "trace.csv is a folder"},
    {"a recording asked into a named pipe",
     [](const fs::path& f, const fs::path&) {
       ::mkfifo((f / "pipe.scp").c_str(), 0600);
       return TInput{"DEMO.omc", std::string(Short) + " --record " + Quoted(f / "pipe.scp")};
     },
     2, "pipe.scp is neither a plain file nor a device"},
    // Outputs on a device that takes nothing: each failure told once, the run incomplete.
    {"a recording on a full device",
     [](const fs::path&, const fs::path&) {
       return TInput{"DEMO.omc", std::string(Short) + " --record /dev/full"};
     },
     5, "Warning: --record /dev/full could not be written in full: No space left on device"},
    {"a short trace on a full device",
     [](const fs::path&, const fs::path&) {
       return TInput{"DEMO.omc", std::string(Short) + " --trace /dev/full"};
     },
     5, "Warning: --trace /dev/full could not be written in full: No space left on device"},
    {"a report on a full device",
     [](const fs::path&, const fs::path&) {
       return TInput{"DEMO.omc", std::string(Short) + " --report /dev/full"};
     },
     5, "Warning: --report /dev/full could not be written in full: No space left on device"},
    {"bus voltages of the initial solution on a full device",
     [](const fs::path&, const fs::path&) {
       return TInput{"DEMO.omc", "--solve-only --bus-csv /dev/full"};
     },
     5, "Warning: --bus-csv /dev/full could not be written in full: No space left on device"},
#if OHMORA_HAS_DESKTOP
    {"a snapshot on a full device",
     [](const fs::path&, const fs::path&) {
       return TInput{"DEMO.omc", std::string(Short) + " --snapshot /dev/full --size 64x64"};
     },
     5, "Warning: --snapshot /dev/full could not be written in full: No space left on device"},
    {"a snapshot of a case whose display is gone",
     [](const fs::path& f, const fs::path&) {
       fs::remove(f / "DEMO.omd");
       return TInput{"DEMO.omc", "--solve-only --snapshot " + Quoted(f / "x.png")};
     },
     5, "x.png is not drawn: The necessary *.omd file does not exist for this case"},
#endif
    {"a report to standard output on a full device",
     [](const fs::path&, const fs::path&) {
       return TInput{"DEMO.omc", std::string(Short) + " --report - >/dev/full"};
     },
     5, "Warning: the standard output could not be written in full"},
    // Links out of the case's folder.
    {"a case copy through a linked folder",
     [](const fs::path& f, const fs::path& outside) {
       fs::create_directory_symlink(outside, f / "link");
       AppendLine(f / "DEMO.scp", "0 08:00:10 WRCASE IEEE link/x.cf");
       return TInput{"DEMO.omc", Short};
     },
     5, "lies outside the case's folder"},
    {"a case copy onto a linked file",
     [](const fs::path& f, const fs::path& outside) {
       std::ofstream(outside / "victim.txt") << "kept\n";
       fs::create_symlink(outside / "victim.txt", f / "copy.cf");
       AppendLine(f / "DEMO.scp", "0 08:00:10 WRCASE IEEE copy.cf");
       return TInput{"DEMO.omc", Short};
     },
     5, "copy.cf is a symbolic link"},
    {"an output file that is a link",
     [](const fs::path& f, const fs::path& outside) {
       std::ofstream(outside / "victim.txt") << "kept\n";
       fs::create_symlink(outside / "victim.txt", f / "DEMO.out");
       return TInput{"DEMO.omc", PastTheFirstOutput};
     },
     5, "DEMO.out is a symbolic link"},
    // Paths that are no files.
    {"a case path that is a folder",
     [](const fs::path& f, const fs::path&) {
       fs::create_directory(f / "CASE.omc");
       return TInput{"CASE.omc", Short};
     },
     1, "This is a folder, not a case file"},
    {"a case path that is a named pipe",
     [](const fs::path& f, const fs::path&) {
       ::mkfifo((f / "PIPE.omc").c_str(), 0600);
       return TInput{"PIPE.omc", Short};
     },
     1, "This is a named pipe (FIFO), not a case file"},
    {"a script that is a folder",
     [](const fs::path& f, const fs::path&) {
       fs::remove(f / "DEMO.scp");
       fs::create_directory(f / "DEMO.scp");
       return TInput{"DEMO.omc", Short};
     },
     0, "DEMO.scp is a folder; it is not read"},
    {"a script that is not text",
     [](const fs::path& f, const fs::path&) {
       std::ofstream(f / "DEMO.scp", std::ios::binary) << std::string(
           "\x7f"
           "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0",
           20);
       return TInput{"DEMO.omc", Short};
     },
     0, "DEMO.scp is not a text file; it is not read"},
    // Networks that contradict themselves.
    {"a tie line listed twice",
     [](const fs::path& f, const fs::path&) {
       std::string text = Slurp(f / "DEMO.omc");
       const std::string tie = "     2   1     6   2   1\n";
       text.insert(text.find(tie), tie);
       std::ofstream(f / "DEMO.omc") << text;
       return TInput{"DEMO.omc", Short};
     },
     1, "Tie line from 2 to 6 circuit 1 appears twice: lines 50 and 51"},
    {"a bus number used twice",
     [](const fs::path& f, const fs::path&) {
       std::string text = Slurp(f / "DEMO.omc");
       text.insert(text.find("-9999"),
                   "    7 EXTRA    100   2   1 0 1.00000    0.0000    80.000    24.000     "
                   "0.000     0.000  138.00 1.0000      0.00      0.00  0.000000  0.000000\n");
       std::ofstream(f / "DEMO.omc") << text;
       return TInput{"DEMO.omc", Short};
     },
     1, "Bus 7 appears twice: lines 9 and 18"},
    {"every generator switched off",
     [](const fs::path& f, const fs::path&) {
       for (const int bus : {1, 2, 6, 7, 11, 12})
         AppendLine(f / "DEMO.scp", "0 08:00:00 GEN " + std::to_string(bus) + " 1 OPEN");
       return TInput{"DEMO.omc", Short};
     },
     3, "No generator is in service: nothing supplies the load"},
  };
  return rows;
}

TEST(RunnerHostileInput, RefusedOrWarnedWithTheValueAndTheCaseLeftAlone) {
  ASSERT_TRUE(fs::exists(ohmora::test::RunnerPath()))
      << "build the ohmora-run target first: " << ohmora::test::RunnerPath().string();
  const fs::path demo = ohmora::test::SourceDir() / "cases" / "demo";
  const fs::path root = ohmora::test::BinaryDir() / "tests" / "runner-hostile";
  const std::regex nonsense(R"(\b(nan|inf)\b)", std::regex::icase);
  int row = 0;
  for (const TRow& r : Rows()) {
    SCOPED_TRACE(r.Name);
    const auto [folder, outside] = ohmora::test::FreshRowFolders(root, row++);
    for (const auto& entry : fs::directory_iterator(demo))
      fs::copy_file(entry.path(), folder / entry.path().filename());
    const TInput input = r.SetUp(folder, outside);
    const auto before = ohmora::test::FolderContents(folder);
    const auto outsideBefore = ohmora::test::FolderContents(outside);

    // A run that hangs is killed: a hang is one of the faults.
    const ohmora::test::TRunnerRun run =
        ohmora::test::RunRunner(Quoted(folder / input.Case) + " " + input.Arguments, 120);
    EXPECT_EQ(run.Status, r.Status) << run.Out << run.Err;
    EXPECT_NE((run.Out + run.Err).find(r.Message), std::string::npos)
        << "expected: " << r.Message << "\nstdout:\n"
        << run.Out << "\nstderr:\n"
        << run.Err;
    EXPECT_FALSE(std::regex_search(run.Out, nonsense)) << run.Out;
    // A refusal that recurs at every step is told once.
    std::istringstream err(run.Err);
    std::set<std::string> warnings;
    for (std::string line; std::getline(err, line);) {
      if (line.starts_with("Warning: ")) {
        EXPECT_TRUE(warnings.insert(line).second) << "told more than once: " << line;
      }
    }
    EXPECT_EQ(Changed(before, ohmora::test::FolderContents(folder), input.Case),
              std::vector<std::string>{})
        << "files of the case folder changed";
    EXPECT_EQ(Changed(outsideBefore, ohmora::test::FolderContents(outside), {}),
              std::vector<std::string>{})
        << "files outside the case folder changed";
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(outsideBefore.size()))
        << "a file was written outside the case folder";
  }
}

}  // namespace
