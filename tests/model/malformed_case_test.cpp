// Files that are not cases, or are broken ones: each is rejected with a message that says what
// and where, and nothing crashes, hangs or runs out of memory on the way.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "case_fixture.h"
#include "support/test_paths.h"

namespace ohmora::model {
namespace {

using test::RejectionOf;
using test::TCaseText;

std::string Replaced(std::string s, const std::string& from, const std::string& to) {
  const std::size_t p = s.find(from);
  EXPECT_NE(p, std::string::npos) << "fixture text not found: " << from;
  if (p != std::string::npos) s.replace(p, from.size(), to);
  return s;
}

TEST(MalformedCase, EachIsRejectedWithItsMessageAndPlace) {
  const std::string good = TCaseText{}.Text();
  TCaseText twoAreas;
  twoAreas.Buses = Replaced(twoAreas.Buses, "100   1   1 0", "100   2   1 0");
  twoAreas.Areas += "  2     3  South          0.0   1.00    AREA2\n";
  std::string manyAreas;
  for (int a = 1; a <= MXarea + 1; ++a)
    manyAreas += "  " + std::to_string(a) + "     1  North          0.0   1.00    AREA\n";
  std::string manyGens;
  for (int i = 4; i <= MXGen + 2; ++i)
    manyGens += std::to_string(i) + " Gen      0 1 1 2 1 0 0 0 0 0 100 1 0 0 0 0\n";

  struct Row {
    const char* name;
    std::string text;
    std::string message;
    long line;              // 0: not checked
    std::string field;      // empty: not checked
    std::string offending;  // empty: not checked
  };
  const Row rows[] = {
      {"empty file", "", "Error in case file - abort", 0, "", ""},
      {"no END line", "just some text\nand more\n", "Error in case file - abort", 0, "", ""},
      {"binary garbage",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0",
                   20),
       "Error in case file - abort", 0, "", ""},
      {"truncated inside a bus record", good.substr(0, good.find("Middle") + 20),
       "Unexpected end of file", 4, "", ""},
      {"a missing slack bus", Replaced(good, "1   1 3 1.05", "1   1 2 1.05"),
       "You must have a slack bus [category 3 bus] - abort", 0, "", ""},
      {"text where a number belongs", Replaced(good, "1 0 1.00 0.0 150.0", "1 0 one 0.0 150.0"),
       "Not a valid number", 5, "bus record, voltage", "one"},
      {"NUL bytes in a number", Replaced(good, "150.0  40.0", std::string("15\0\0.0  40.0", 11)),
       "Not a valid number", 5, "bus record, load MW", ""},
      {"1e400", Replaced(good, "150.0  40.0", "1e400  40.0"), "Number out of range", 5,
       "bus record, load MW", "1e400"},
      {"1e39 does not fit a 4-byte real", Replaced(good, "150.0  40.0", "1e39  40.0"),
       "Number out of range", 5, "bus record, load MW", "1e39"},
      {"NaN", Replaced(good, "150.0  40.0", "NaN  40.0"), "Not a valid number", 5, "", "NaN"},
      {"inf where no limit is meant", Replaced(good, "150.0  40.0", "inf  40.0"),
       "Not a valid number", 5, "bus record, load MW", "inf"},
      {"a lone minus", Replaced(good, "150.0  40.0", "-  40.0"), "Not a valid number", 5, "", "-"},
      {"a real where a whole number belongs", Replaced(good, "1   1 0 1.00", "1   1 0.5 1.00"),
       "A whole number was expected", 5, "bus record, type", "0.5"},
      {"a huge bus number", Replaced(good, "    3 South", "99999999999 South"),
       "Number out of range (-2147483648 to 2147483647)", 5, "bus number", ""},
      {"a circuit beyond a byte", Replaced(good, "2     3  1  1   1 0", "2     3  1  1 300 0"),
       "Number out of range (-255 to 255)", 9, "branch record, circuit", "300"},
      {"a megabyte number", Replaced(good, "150.0  40.0", std::string(1 << 20, '7') + " 40.0"),
       "Not a valid number", 5, "bus record, load MW", ""},
      {"a branch to a bus that does not exist", Replaced(good, "2     3  1  1", "2    99  1  1"),
       "Line from     2 to    99 not found ", 9, "", ""},
      {"a tie line that does not exist",
       [] {
         TCaseText c;
         c.Ties = "     2   1     3   1   5\n";
         return c.Text();
       }(),
       "Tieline from     2 to     3 not found", 16, "", ""},
      {"a tie line's area that does not exist",
       [] {
         TCaseText c;
         c.Ties = "     2   1     3   9   1\n";
         return c.Text();
       }(),
       "Area 9 not found for tieline - Abort", 16, "", ""},
      {"too many areas",
       [&] {
         TCaseText c;
         c.Areas = manyAreas;
         return c.Text();
       }(),
       "Too many areas in data file - Increase size of MXarea in Globals", MXarea + 13, "", ""},
      {"too many generators",
       [&] {
         TCaseText c;
         c.Buses += manyGens;
         return c.Text();
       }(),
       "Maximum number of generators reached - Increase MXGen", MXGen + 4, "", ""},
      {"DYNAMICS for a bus without a generator",
       [] {
         TCaseText c;
         c.Tail = "DYNAMICS\nGEN PARTICIPAT\n    3  1\n-1\n";
         return c.Text();
       }(),
       "Bus     3 *.dyn file is not a generator - abort", 20, "", ""},
      {"DYNAMICS for a bus that does not exist",
       [] {
         TCaseText c;
         c.Tail = "DYNAMICS\nGEN PARTICIPAT\n   42  1\n-1\n";
         return c.Text();
       }(),
       "Bus    42 in DYNAMICS section not found - abort", 20, "", ""},
      {"a capability curve that never ends",
       [] {
         TCaseText c;
         c.Tail = "DYNAMICS\nGEN VAR LIMITS\n    2\n 0 10 -10\n 50 10 -10\n";
         return c.Text();
       }(),
       "Unexpected end of file", 0, "GEN VAR LIMITS, MW", ""},
      {"a DYNAMICS block cut short",
       [] {
         TCaseText c;
         c.Tail = "DYNAMICS\nGEN NEW ED INFO\n    2  0 10 0.01 0 0 0 100 1\n";
         return c.Text();
       }(),
       "Unexpected end of file", 0, "GEN NEW ED INFO, ramp up", ""},
      {"a change at a bus that does not exist",
       [] {
         TCaseText c;
         c.Tail = "CHANGES\n  1  77  0 10 1 2\n";
         return c.Text();
       }(),
       "Bus    77 in change file not found - abort", 19, "", ""},
      {"a change in an area that does not exist",
       [] {
         TCaseText c;
         c.Tail = "CHANGES\n 43  77  0 10 1 2\n";
         return c.Text();
       }(),
       "Area     77 in *.chg file not found - abort", 19, "", ""},
      {"a change code beyond 16 bits",
       [] {
         TCaseText c;
         c.Tail = "CHANGES\n 70000  0 10 1 2\n";
         return c.Text();
       }(),
       "Number out of range (-32768 to 32767)", 19, "change code", ""},
      {"an option without its value at the end of the file",
       [] {
         TCaseText c;
         c.Tail = "OPTIONS\nSTARTTIME =";
         return c.Text();
       }(),
       "Unexpected end of file", 0, "STARTTIME", ""},
      {"a start time so far off that no step moves the clock",
       [] {
         TCaseText c;
         c.Tail = "OPTIONS\nSTARTTIME = -1e300\n";
         return c.Text();
       }(),
       "Number out of range (-1E15 to 1E15)", 19, "STARTTIME", "STARTTIME = -1e300"},
      {"an area display scale divided by 0",
       [] {
         TCaseText c;
         c.Tail = "OPTIONS\nAREAFORMBEGIN = 1 0\nAREAFORMEND\n";
         return c.Text();
       }(),
       "The area display's scale divisor must not be 0", 19, "", ""},
      {"an area flow field of absurd width",
       [] {
         TCaseText c;
         c.Tail = "OPTIONS\nAREAFORMBEGIN = 1 1\nAREAFLOW = 0 100000 1 1 1 5 5 0\n";
         return c.Text();
       }(),
       "Number out of range (0 to 255)", 20, "AREAFLOW, field width", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TFileError e = RejectionOf(row.text);
    EXPECT_EQ(e.Message, row.message) << e.Text;
    EXPECT_NE(e.File.find("BAD.omc"), std::string::npos);
    if (row.line) {
      EXPECT_EQ(e.Line, row.line) << e.Text;
    }
    if (!row.field.empty()) {
      EXPECT_EQ(e.Field, row.field) << e.Text;
    }
    if (!row.offending.empty()) {
      EXPECT_EQ(e.Offending, row.offending) << e.Text;
    }
    // What the user reads names the problem and the place.
    EXPECT_NE(e.Text.find(row.message), std::string::npos);
    EXPECT_NE(e.Text.find("File: "), std::string::npos);
  }
}

TEST(MalformedCase, AMissingFileIsRejected) {
  test::TTempFolder folder;
  TSimSettings settings;
  TRecordingSink sink;
  try {
    ReadCase((folder.Path / "absent.omc").string(), true, settings, sink);
    FAIL();
  } catch (const TFileError& e) {
    EXPECT_EQ(e.Message, "File not found");
  }
  try {
    ReadCase(folder.Path.string() + "/", true, settings, sink);
    FAIL();
  } catch (const TFileError& e) {
    EXPECT_FALSE(e.Message.empty());
  }
}

// Every prefix of a complete case, and the case with bytes overwritten at random, either loads
// or is rejected with a TFileError: no other outcome (and, under the sanitizers, no report).
TEST(MalformedCase, TruncatedAndCorruptedCasesNeverFailOtherwise) {
  OHMORA_REQUIRE_SHARED();
  std::ifstream in(test::SharedDir() / "cases" / "sim" / "case30-sim.omc", std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string full = buffer.str();
  ASSERT_GT(full.size(), 1000u);

  auto outcome = [](const std::string& text) {
    test::TTempFolder folder;
    const std::string path = folder.Write("X.omc", text);
    TSimSettings settings;
    TRecordingSink sink;
    try {
      const auto ps = ReadCase(path, true, settings, sink);
      return ps != nullptr ? 1 : 0;
    } catch (const TFileError& e) {
      return e.Message.empty() ? 0 : 2;
    } catch (...) {
      return 0;
    }
  };

  int loaded = 0, rejected = 0;
  for (std::size_t n = 0; n <= full.size(); n += 13) {
    const int r = outcome(full.substr(0, n));
    ASSERT_NE(r, 0) << "prefix of " << n << " bytes";
    (r == 1 ? loaded : rejected)++;
  }
  EXPECT_GT(rejected, 0);
  EXPECT_EQ(outcome(full), 1);

  std::mt19937 random(12345);
  for (int trial = 0; trial < 300; ++trial) {
    std::string text = full;
    const int hits = 1 + static_cast<int>(random() % 8);
    for (int h = 0; h < hits; ++h) text[random() % text.size()] = static_cast<char>(random() % 256);
    ASSERT_NE(outcome(text), 0) << "trial " << trial;
  }
}

}  // namespace
}  // namespace ohmora::model
