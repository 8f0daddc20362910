/*
 * Checks the string helpers: trimming, padding, replacing, building safe names, rounding a number
 * to a yes or no, suggesting the nearest known word and parsing whole integers. Each test is a
 * table of rows run through one loop, with the row's name or input in the failure message. Empty
 * text, negative widths and values just past a limit sit in the same tables as the ordinary cases.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace ohmora::util {
namespace {

TEST(Text, StringFunctions) {
  struct Case {
    const char* Name;
    std::string Actual;
    std::string Expected;
  };
  // TrimTo and PadRight both drop leading blanks but treat length differently. TrimTo takes a
  // minimum, so "abcdef" with 3 stays whole; PadRight takes an exact width and cuts it to "abc".
  // SafeName works byte by byte and replaces dots too, so "../etc" becomes "___etc".
  const Case cases[] = {
      {"upper case", UpperCase("Bus 12a"), "BUS 12A"},
      {"upper case leaves non-ASCII bytes", UpperCase("\xc3\xa9t\xc3\xa9"), "\xc3\xa9T\xc3\xa9"},
      {"trim to 0", TrimTo("  ab  ", 0), "ab"},
      {"trim to 4 keeps trailing blanks up to 4", TrimTo("  ab  ", 4), "ab  "},
      {"trim to 4 drops trailing blanks past 4", TrimTo("  ab      ", 4), "ab  "},
      {"trim pads a short text", TrimTo("ab", 5), "ab   "},
      {"trim never cuts text", TrimTo("abcdef", 3), "abcdef"},
      {"trim keeps inner blanks", TrimTo(" a b ", 0), "a b"},
      {"all blanks give min-length blanks", TrimTo("     ", 3), "   "},
      {"all blanks to 0", TrimTo("   ", 0), ""},
      {"negative min length as 0", TrimTo(" ab ", -2), "ab"},
      {"pad right", PadRight("  ab", 4), "ab  "},
      {"pad right cuts", PadRight("abcdef", 3), "abc"},
      {"pad right to nothing", PadRight("x", 0), ""},
      {"pad right negative width", PadRight("x", -2), ""},
      {"copy until", CopyUntil("AREA1,rest", ','), "AREA1"},
      {"copy until, no such character", CopyUntil("none", ','), "none"},
      {"copy until, at the start", CopyUntil(",lead", ','), ""},
      {"replace char", ReplaceChar("a b c", ' ', '_'), "a_b_c"},
      {"safe name", SafeName("case 30/x.omc"), "case_30_x_omc"},
      {"safe name replaces every byte of a non-ASCII letter", SafeName("\xc3\xa9"), "__"},
      {"safe name of a path climb", SafeName("../etc"), "___etc"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Actual, c.Expected) << c.Name;
}

TEST(Text, IntToBoolRoundsHalfToEven) {
  struct Case {
    Extended X;
    bool Expected;
  };
  // The halves near zero decide the rounding rule: 0.5 and -0.5 go to the even 0 and give false,
  // where rounding away from zero would give true. 1.5 and 2.5 both round to 2. NaN counts as
  // false.
  const Case cases[] = {
      {0, false},    {0.5L, false},  {-0.5L, false},
      {0.51L, true}, {1.5L, true},   {2.5L, true},
      {-1, true},    {0.49L, false}, {std::numeric_limits<Extended>::quiet_NaN(), false}};
  for (const Case& c : cases) EXPECT_EQ(IntToBool(c.X), c.Expected) << static_cast<double>(c.X);
}

TEST(Text, NearestWordSuggestsOnlyWhatIsNearEnough) {
  // MW and MVR are short on purpose: XYZ is two edits from MW, which would pass under the limit
  // the longer words get.
  const std::vector<std::string_view> words = {"STARTTIME", "ENDTIME", "HOMEAREA", "MW", "MVR"};
  struct Case {
    const char* Word;
    const char* Expected;
  } cases[] = {
      {"STARTIME", "STARTTIME"},  // a letter left out
      {"STARTIEM", "STARTTIME"},  // a letter out and two swapped: two edits
      {"homearea", ""},           // the word itself, whatever its case: nothing to suggest
      {"HOMERAEA", "HOMEAREA"},   // a swap of neighbours is one edit
      {"MWW", "MW"},
      {"XYZ", ""},          // short words get one edit only
      {"ENDTIMEXXXX", ""},  // four edits away
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NearestWord(c.Word, words), c.Expected) << c.Word;
}

// Window identifiers name areas by number: only a whole number is one, and a failed parse leaves
// the caller's value alone.
TEST(Text, ParseWholeIntTakesTheWholeTextOrNothing) {
  struct Case {
    const char* Text;
    bool Ok;
    int Value;
  } cases[] = {
      {"12", true, 12},         {"-3", true, -3},  {"0", true, 0},    {"", false, 7},
      {" 12", false, 7},        {"12 ", false, 7}, {"1.5", false, 7}, {"+4", false, 7},
      {"2147483648", false, 7}, {"x", false, 7},
  };
  for (const Case& c : cases) {
    // No row that succeeds expects 7, so finding it afterwards shows that a failed parse wrote
    // nothing.
    int n = 7;
    EXPECT_EQ(ParseWholeInt(c.Text, n), c.Ok) << c.Text;
    EXPECT_EQ(n, c.Value) << c.Text;
  }
}

}  // namespace
}  // namespace ohmora::util
