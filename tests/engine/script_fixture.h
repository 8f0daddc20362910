#pragma once
// A small two-area case for the script, executor, recorder and output tests, written into a
// fresh folder of its own so that scripts, injected input and output files lie beside it.
//
//   area 1 "NORTH":  bus 1 (slack, 138 kV), bus 2 (generator, 138 kV)
//   area 2 "SOUTH":  bus 5 (generator, 138 kV), bus 7 (load, 69 kV, 15 Mvar capacitor)
//   branches: 1-2, 1-5 (tie), 2-5 circuit 1 (tie), 2-5 circuit 2 (a phase shifter, tie),
//             5-7 (a tap changer holding bus 7)

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/context.h"
#include "engine/session.h"
#include "support/test_paths.h"
#include "util/messages.h"

namespace ohmora::test {

inline constexpr const char* TwoAreaCase = R"(TWO AREA TEACHING CASE
BUS DATA FOLLOWS
    1 NORTH    100  1  1 3 1.02000    0.0000    0.0    0.0  150.0   20.0  138 1.0200   9999.0  -9999.0  0.000  0.000
    2 EAST     100  1  1 2 1.01000    0.0000   50.0   10.0   80.0   10.0  138 1.0100     60.0    -40.0  0.000  0.000
    5 SOUTH    100  2  1 2 1.00000    0.0000   90.0   30.0   60.0   10.0  138 1.0000     50.0    -30.0  0.000  0.000
    7 WEST     100  2  1 0 1.00000    0.0000   80.0   20.0    0.0    0.0   69 1.0000      0.0      0.0  0.000  0.150
-9999
BRANCH DATA FOLLOWS
    1     2  1  1  1 0 0.01 0.05 0.02  120 130 140  0 0 0    0 0 0 0 0 0
    1     5  1  1  1 0 0.02 0.08 0.03  100 100 100  0 0 0    0 0 0 0 0 0
    2     5  1  1  1 0 0.02 0.08 0.03  100 100 100  0 0 0    0 0 0 0 0 0
    2     5  1  1  2 4 0.002 0.06 0.0  100 100 100  2 0 1.0  0 -30 30 1.0 -20 20
    5     7  1  1  1 2 0.0 0.10 0.0    80  80  80  7 0 0.98 0 0.9 1.1 0.00625 0.98 1.02
-9999
INTERCHANGE DATA FOLLOWS
  1     1  NORTH          0.0   1.00    AREA1
  2     5  SOUTH          0.0   1.00    AREA2
-9
TIE LINES FOLLOW
     1   1     5   2   1
     2   1     5   2   1
     5   2     2   1   2
-999
END OF DATA
)";

// A folder of its own under the build tree, emptied first.
inline std::filesystem::path FreshFolder(const std::string& name) {
  const std::filesystem::path folder = BinaryDir() / "tests" / "engine-scratch" / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A simulation context holding the two-area case, loaded from its own folder; a script beside
// the case is read with it.
struct TCaseFixture {
  explicit TCaseFixture(const std::string& name, const std::string& script = {},
                        const std::string& caseText = TwoAreaCase)
      : Folder(FreshFolder(name)), Context(Sink) {
    CasePath = (Folder / "TWO.omc").string();
    WriteText(CasePath, caseText);
    if (!script.empty()) WriteText(Folder / "TWO.scp", script);
    engine::LoadCase(Context, CasePath, true);
  }
  model::PowerSystem& System() { return *Context.System; }

  std::filesystem::path Folder;
  std::string CasePath;
  TRecordingSink Sink;
  engine::TSimContext Context;
};

}  // namespace ohmora::test
