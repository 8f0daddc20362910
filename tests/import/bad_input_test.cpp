// A source the readers refuse is named with its file, line and field, and the import leaves
// nothing behind.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "import/import_job.h"
#include "import/matpower_reader.h"
#include "util/errors.h"

namespace ohmora::import {
namespace {

namespace fs = std::filesystem;

const char* const GoodBus =
    "mpc.bus = [\n"
    " 1 3 0 0 0 0 1 1 0 345 1 1.1 0.9;\n"
    " 2 1 90 30 0 0 1 1 0 345 1 1.1 0.9;\n"
    "];\n";
const char* const GoodRest =
    "mpc.gen = [1 0 0 300 -300 1 100 1 250 10];\n"
    "mpc.branch = [1 2 0 0.1 0 250 250 250 0 0 1 -360 360];\n";

std::string Matpower(const std::string& bus, const std::string& rest) {
  return "function mpc = t\nmpc.version = '2';\nmpc.baseMVA = 100;\n" + bus + rest;
}

const char* const RawHead = " 0, 100.00, 33 / test\ntitle\nsecond\n";

struct TBad {
  const char* What;
  const char* FileName;
  std::string Text;
  long Line;
  const char* Field;    // a part of the field named
  const char* Message;  // a part of the message
};

TEST(ImportBadInput, IsRefusedWithFileLineAndFieldAndWritesNothing) {
  const std::vector<TBad> cases = {
      {"not a case", "x.m", "hello = 3;\n", 0, "mpc.bus", "not a MATPOWER case"},
      {"truncated matrix", "x.m",
       "function mpc = t\nmpc.baseMVA = 100;\nmpc.bus = [\n 1 3 0 0 0 0 1 1 0 345 1 1.1 0.9;\n", 3,
       "mpc.bus", "not closed"},
      {"too few columns", "x.m",
       Matpower("mpc.bus = [\n 1 3 0 0 0 0 1 1 0 345 1 1.1 0.9;\n 2 1 90 30 0 0 1\n];\n", GoodRest),
       6, "mpc.bus row 2", "too few columns"},
      {"unknown bus", "x.m",
       Matpower(GoodBus,
                "mpc.gen = [7 0 0 300 -300 1 100 1 250 10];\n"
                "mpc.branch = [1 2 0 0.1 0 250 250 250 0 0 1 -360 360];\n"),
       8, "generator bus", "does not exist"},
      {"duplicate bus", "x.m",
       Matpower("mpc.bus = [\n 1 3 0 0 0 0 1 1 0 345 1 1.1 0.9;\n"
                " 1 1 90 30 0 0 1 1 0 345 1 1.1 0.9;\n];\n",
                GoodRest),
       6, "bus number", "Duplicate bus number 1"},
      {"NaN", "x.m",
       Matpower("mpc.bus = [\n 1 3 0 0 0 0 1 1 0 345 1 1.1 0.9;\n"
                " 2 1 NaN 30 0 0 1 1 0 345 1 1.1 0.9;\n];\n",
                GoodRest),
       6, "mpc.bus row 2", "not a number"},
      {"raw: not raw data", "x.raw", "this is\nnot\nraw data\n", 1, "header", "not PSS/E raw"},
      {"raw: revision not read", "x.raw", " 0, 100.00, 26 / old\nt\nt\n 0 /\n", 1, "REV",
       "revision 26"},
      {"raw: too few fields", "x.raw",
       std::string(RawHead) + "1,'A',345,3,1,1,1,1.0,0\n2,'B',345,1,1,1,1,1.0,0\n"
                              "0 / END OF BUS DATA, BEGIN BRANCH DATA\n1,2,'1',0\n0 /\n",
       7, "branch X", "too few fields"},
      {"raw: NaN", "x.raw", std::string(RawHead) + "1,'A',nan,3,1,1,1,1.0,0\n0 /\n", 4, "bus BASKV",
       "not a number"},
      {"raw: branch to a missing bus", "x.raw",
       std::string(RawHead) + "1,'A',345,3,1,1,1,1.0,0\n0 / END OF BUS DATA, BEGIN BRANCH DATA\n"
                              "1,9,'1',0,0.1,0\n0 /\n",
       6, "branch J", "does not exist"},
      // Values beyond any network: refused where they stand, not as the builder's own fault
      // once the case it wrote does not read back.
      {"a load beyond range", "x.m",
       Matpower("mpc.bus = [\n 1 3 0 0 0 0 1 1 0 345 1 1.1 0.9;\n"
                " 2 1 1e300 30 0 0 1 1 0 345 1 1.1 0.9;\n];\n",
                GoodRest),
       6, "mpc.bus row 2, PD", "out of range"},
      {"a voltage setpoint beyond range", "x.m",
       Matpower(GoodBus,
                "mpc.gen = [1 0 0 300 -300 1e18 100 1 250 10];\n"
                "mpc.branch = [1 2 0 0.1 0 250 250 250 0 0 1 -360 360];\n"),
       8, "mpc.gen row 1, VG", "out of range"},
      {"a rating beyond range", "x.m",
       Matpower(GoodBus,
                "mpc.gen = [1 0 0 300 -300 1 100 1 250 10];\n"
                "mpc.branch = [1 2 0 0.1 0 1e300 250 250 0 0 1 -360 360];\n"),
       9, "mpc.branch row 1, RATE_A", "out of range"},
      {"a turns ratio next to nothing", "x.m",
       Matpower(GoodBus,
                "mpc.gen = [1 0 0 300 -300 1 100 1 250 10];\n"
                "mpc.branch = [1 2 0 0.1 0 250 250 250 1e-300 0 1 -360 360];\n"),
       9, "mpc.branch row 1, TAP", "turns ratio"},
      {"a system base next to nothing", "x.m",
       "function mpc = t\nmpc.version = '2';\nmpc.baseMVA = 1e-300;\n" + std::string(GoodBus) +
           GoodRest,
       3, "mpc.baseMVA", "from 0.001 to 1000000"},
      {"a polynomial cost whose values overflow", "x.m",
       Matpower(
           GoodBus, std::string(GoodRest) + "mpc.gencost = [2 0 0 60" +
                        [] {
                          std::string c;
                          for (int k = 0; k < 60; ++k) c += " 1e9";
                          return c;
                        }() +
                        "];\n"),
       10, "generator cost", "cannot be fitted"},
      // Flows no network has: the rating cannot follow them.
      {"a charging current that no rating can follow", "x.m",
       Matpower(GoodBus,
                "mpc.gen = [1 0 0 300 -300 10000 100 1 250 10];\n"
                "mpc.branch = [1 2 0 0.1 1 250 250 250 0 0 1 -360 360];\n"),
       9, "branch rating", "its rating cannot be raised that far"},
      {"raw: a load beyond range", "x.raw",
       std::string(RawHead) + "1,'A',345,3,1,1,1,1.0,0\n2,'B',345,1,1,1,1,1.0,0\n"
                              "0 / END OF BUS DATA, BEGIN LOAD DATA\n2,'1',1,1,1,1e300,0\n0 /\n",
       7, "load PL", "out of range"},
      {"raw: a winding of no voltage", "x.raw",
       std::string(RawHead) + "1,'A',345,3,1,1,1,1.0,0\n2,'B',345,1,1,1,1,1.0,0\n"
                              "0 / END OF BUS DATA, BEGIN TRANSFORMER DATA\n"
                              "1,2,0,'1',1,1,1,0,0,2,'T1',1\n0,0.1,100\n1.0,0,0,100\n0.0,0\n0 /\n",
       10, "transformer WINDV2", "must be above 0"},
      {"raw: a bus name whose quote is not closed", "x.raw",
       std::string(RawHead) + "1,'A',345,3,1,1,1,1.0,0\n2,'B,345,2,1,1,1,1.0,0\n0 /\n", 5,
       "field 2", "not closed on its line"},
  };
  const fs::path dir =
      fs::temp_directory_path() / ("ohmora-import-bad-" + std::to_string(::getpid()));
  for (const TBad& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path source = dir / c.FileName;
    std::ofstream(source, std::ios::binary) << c.Text;
    TImportRequest request;
    request.Source = source.string();
    request.Output = (dir / "out.omc").string();
    try {
      ImportCase(request);
      ADD_FAILURE() << "accepted";
    } catch (const TFileError& e) {
      EXPECT_EQ(e.File, source.string());
      EXPECT_EQ(e.Line, c.Line) << e.Text;
      EXPECT_NE(e.Field.find(c.Field), std::string::npos) << e.Text;
      EXPECT_NE(e.Message.find(c.Message), std::string::npos) << e.Text;
    }
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 1) << "the import left files behind";
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ohmora::import

namespace ohmora::import {
namespace {

// A NUL byte between statements once stopped the statement scanner from moving on: the read
// never ended. It is text like any other.
TEST(ImportBadInput, ANulByteBetweenStatementsIsSkippedLikeOtherText) {
  std::string text = Matpower(GoodBus, GoodRest);
  text.insert(text.find("mpc.gen"), std::string("\0\0 x\n", 5));
  const TSourceNetwork net = ReadMatpowerCase(text, "nul.m");
  EXPECT_EQ(net.Buses.size(), 2u);
  EXPECT_EQ(net.Gens.size(), 1u);
}

}  // namespace
}  // namespace ohmora::import
