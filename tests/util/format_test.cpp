#include "util/format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace ohmora::util {
namespace {

constexpr Extended NaN = std::numeric_limits<Extended>::quiet_NaN();
constexpr Extended Inf = std::numeric_limits<Extended>::infinity();

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  struct Case {
    const char* Name;
    Extended X;
    Extended Expected;
  };
  const Case cases[] = {
      {"2.5 down to 2", 2.5L, 2},
      {"3.5 up to 4", 3.5L, 4},
      {"-2.5 to -2", -2.5L, -2},
      {"-3.5 to -4", -3.5L, -4},
      {"0.5 to 0", 0.5L, 0},
      {"-0.5 to 0", -0.5L, 0},
      {"just above a half rounds up", 2.5L + 1e-15L, 3},
      {"just below a half rounds down", 3.5L - 1e-15L, 3},
      {"not a tie", 2.6L, 3},
      {"large whole value unchanged", 1e20L, 1e20L},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundHalfEven(c.X), c.Expected) << c.Name;
}

TEST(RoundHalfEven, IntegerFormsSaturateAndNeverMisbehave) {
  constexpr auto Max = std::numeric_limits<std::int64_t>::max();
  constexpr auto Min = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(RoundToInt(2.5L), 2);
  EXPECT_EQ(RoundToInt(-7.5L), -8);
  EXPECT_EQ(RoundToInt(NaN), 0);
  EXPECT_EQ(RoundToInt(1e30L), Max);
  EXPECT_EQ(RoundToInt(-1e30L), Min);
  EXPECT_EQ(RoundToInt(Inf), Max);
  EXPECT_EQ(TruncToInt(-2.9L), -2);
  EXPECT_EQ(TruncToInt(2.9L), 2);
  EXPECT_EQ(TruncToInt(-Inf), Min);
}

// What an edit box shows reads back as the value the record holds.
TEST(FormatRealExact, KeepsTheDecimalsAskedForOnlyWhenTheyHoldTheValue) {
  const struct {
    Single Held;
    Extended Factor;
    int Decimals;
    const char* Expected;
  } cases[] = {
      {3, 100, 1, "300.0"},
      {0.6F, 100, 1, "60.0"},     // not 60.000004, the Single nearest 100 x 0.6F
      {100, 1e-4L, 4, "0.0100"},  // c per unit, shown per MW^2
      {20, 1e-6L, 4, "0.00002"},  // d per unit, shown per MW^3: not 0.0000
      {0.000123F, 1, 4, "0.000123"},
      {0.22125F, 100, 1, "22.125"},
      {-0.5F, 1, 0, "-0.5"},
      {0, 100, 1, "0.0"},
      {1e-9F, 1, 4, "1e-09"},
      {3e20F, 1, 1, "3e+20"},
  };
  for (const auto& c : cases) {
    const std::string s = FormatRealExact(c.Held, c.Factor, c.Decimals);
    EXPECT_EQ(s, c.Expected) << c.Held;
    Single back = 0;
    EXPECT_TRUE(StrToReal(s, back)) << s;
    EXPECT_EQ(static_cast<Single>(back / c.Factor), c.Held) << s;
  }
  // A Single read from the box and divided by the factor cannot always land on the value held
  // (0.1 shown times 1e-4): the text is then as near as a Single in the box's unit gets.
  for (const Single v : {0.1F, 1.0F / 3, 12345.678F, -98.765F, 6.02e-7F, 0.0123457F}) {
    for (const Extended factor : {1.0L, 100.0L, 1e-4L}) {
      Single back = 0;
      const std::string s = FormatRealExact(v, factor, 2);
      EXPECT_TRUE(StrToReal(s, back));
      EXPECT_NEAR(back / factor, v, 1e-6 * std::fabs(v)) << s;
    }
  }
}

TEST(FormatReal, RoundsTheExactBinaryValueAndPadsToAMinimumWidth) {
  struct Case {
    const char* Name;
    Extended V;
    int Width, Decimals;
    const char* Expected;
  };
  const Case cases[] = {
      {"exact tie goes away from zero", 0.125L, 0, 2, "0.13"},
      {"negative exact tie goes away from zero", -0.125L, 0, 2, "-0.13"},
      {"nor with no decimals", -0.4L, 3, 0, "  0"},
      {"negative zero", -0.0L, 0, 1, "0.0"},
      {"the sign stays while a digit shows", -0.0078125L, 0, 2, "-0.01"},
      {"tie with no decimals", 2.5L, 0, 0, "3"},
      {"tie below one with no decimals", 0.5L, 0, 0, "1"},
      {"odd tie with no decimals", 1.5L, 0, 0, "2"},
      {"tie carries into a new digit", 9.5L, 0, 0, "10"},
      {"tie carries through the point", 9.75L, 0, 1, "9.8"},
      {"tie at the fourth decimal", 0.96875L, 0, 4, "0.9688"},
      {"not a tie: rounds to nearest", 0.9375L, 0, 2, "0.94"},
      {"a float below its decimal look-alike", 2.675F, 0, 2, "2.67"},
      {"a float above its decimal look-alike", 0.1F, 0, 10, "0.1000000015"},
      {"extended keeps its 64-bit mantissa", 1.0L / 3.0L, 0, 19, "0.3333333333333333333"},
      {"rounding up to the next power of ten", 9.9999L, 0, 2, "10.00"},
      {"right-aligned in the width", 3.14159L, 8, 3, "   3.142"},
      {"never cut to the width", 12345.678L, 3, 1, "12345.7"},
      {"negative width gives no padding", 1.5L, -5, 1, "1.5"},
      {"small negative that rounds to zero has no sign", -0.001L, 6, 2, "  0.00"},
      {"negative zero is not negative", -0.0L, 0, 2, "0.00"},
      {"negative decimals mean none", 2.4L, 0, -3, "2"},
      {"large whole value in full", 1e20L, 0, 0, "100000000000000000000"},
      {"NaN padded like a number", NaN, 5, 2, "  NAN"},
      {"positive infinity", Inf, 0, 2, "INF"},
      {"negative infinity", -Inf, 5, 0, " -INF"},
      // Checked by length below.
      {"padding is bounded by the short-string length", 1, 100000, 0, nullptr},
  };
  for (const Case& c : cases) {
    const std::string s = FormatReal(c.V, c.Width, c.Decimals);
    if (c.Expected)
      EXPECT_EQ(s, c.Expected) << c.Name;
    else
      EXPECT_EQ(s.size(), MaxShortString) << c.Name;
  }
  // The integer part of the largest extended value is written out, not cut or turned into "INF".
  const std::string big = FormatReal(std::numeric_limits<Extended>::max(), 0, 1);
  EXPECT_EQ(big.size(), 4933u + 2u);
  EXPECT_EQ(big.substr(0, 5), "11897");
}

TEST(FormatInt, WidthsAreMinimumsAndNegativeWidthGivesTheBareNumber) {
  struct Case {
    const char* Name;
    std::string Actual;
    const char* Expected;
  };
  const Case cases[] = {
      {"16-bit right-aligned", FormatIntW(42, 5), "   42"},
      {"16-bit negative width", FormatIntW(-42, -6), "-42"},
      {"16-bit not cut", FormatIntW(-32768, 3), "-32768"},
      {"16-bit zero width", FormatIntW(7, 0), "7"},
      {"32-bit right-aligned", FormatInt(123456, 8), "  123456"},
      {"32-bit negative width", FormatInt(-5, -3), "-5"},
      {"32-bit extreme", FormatInt(std::numeric_limits<std::int32_t>::min(), 12), " -2147483648"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Actual, c.Expected) << c.Name;
}

TEST(ZeroPad, PadsWithZerosAndPutsTheSignFirst) {
  struct Case {
    const char* Name;
    std::int64_t N;
    int Width;
    const char* Expected;
  };
  const Case cases[] = {
      {"negative keeps its sign in front", -5, 3, "-05"},
      {"two digits", 7, 2, "07"},
      {"zero", 0, 2, "00"},
      {"longer than the width", 123, 2, "123"},
      {"negative with no room", -5, 0, "-5"},
      {"negative longer than the width", -123, 3, "-123"},
      {"most negative 64-bit value", std::numeric_limits<std::int64_t>::min(), 0,
       "-9223372036854775808"},
  };
  for (const Case& c : cases) EXPECT_EQ(ZeroPad(c.N, c.Width), c.Expected) << c.Name;
}

TEST(FormatTime, FollowsTheClockRules) {
  struct Case {
    const char* Name;
    Extended T;
    int Decimals;
    bool Hours, AmPm, Seconds;
    const char* Expected;
  };
  const Case cases[] = {
      {"12.5 h with AM/PM, no seconds", 12.5L * 3600, 0, true, true, false, "12:30 PM"},
      {"one hour without AM/PM", 3600, 0, true, false, false, "01:00"},
      {"a minute before the first midnight", -60, 0, true, false, false, "23:59"},
      {"afternoon on the 12-hour clock", 13 * 3600 + 17 * 60, 0, true, true, false, "1:17 PM"},
      {"the last minute of the day", 23 * 3600 + 59 * 60, 0, true, true, false, "11:59 PM"},
      {"morning", 8 * 3600, 0, true, true, false, "8:00 AM"},
      {"the first midnight", 0, 0, true, true, false, "12:00 AM"},
      {"after midnight", 5 * 60, 0, true, true, false, "12:05 AM"},
      {"the end of the day", 86400, 0, true, true, false, "12:00 midnight"},
      {"the end of the day with seconds", 86400, 0, true, true, true, "12:00:00 midnight"},
      {"a second into the next day", 86401, 0, true, true, true, "12:00:01 AM"},
      {"second day with AM/PM wraps the hour", 86400 + 3600, 0, true, true, false, "1:00 AM"},
      {"second day without AM/PM counts on", 86400 + 3600, 0, true, false, false, "25:00"},
      {"the end of the day without AM/PM", 86400, 0, true, false, false, "24:00"},
      {"seconds shown", 8 * 3600 + 5, 0, true, false, true, "08:00:05"},
      {"seconds with AM/PM", 13 * 3600 + 7, 0, true, true, true, "1:00:07 PM"},
      {"no hours: minutes count on", 2 * 3600 + 60, 0, false, false, false, "121"},
      {"whole second with one decimal", 8 * 3600, 1, true, false, true, "08:00:00.0"},
      {"half a second with one decimal", 30.5L, 1, false, false, true, "00:30.5"},
      {"tenth truncated, not carried into the seconds", 30.94L, 1, false, false, true, "00:30.9"},
      {"the 0.05 makes the tenth the nearest one", 30.96L, 1, false, false, true, "00:31.0"},
      {"seconds truncate below the 0.05 mark", 59.94L, 0, false, false, true, "00:59"},
      {"seconds roll over at the 0.05 mark", 59.96L, 0, false, false, true, "01:00"},
      // 0.125 s is 12.5 hundredths: half to even keeps 12, then + 5 gives .17 (not .18).
      {"hundredths round half to even", 0.125L, 2, false, false, true, "00:00.17"},
      {"more than a day before the first midnight", -86400 - 60, 0, true, false, false, "23:59"},
      {"unreadable time reads as midnight", NaN, 0, true, false, true, "00:00:00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatTime(c.T, c.Decimals, c.Hours, c.AmPm, c.Seconds), c.Expected) << c.Name;

  // A time far out stays a short string of digits rather than overflowing a field.
  const std::string far = FormatTime(1e300L, 0, true, false, true);
  EXPECT_LT(far.size(), 30u);
  EXPECT_EQ(far.find('-'), std::string::npos);
}

TEST(ParseTime, ReadsFieldsDigitByDigit) {
  struct Case {
    const char* Name;
    const char* Text;
    Extended Expected;
  };
  const Case cases[] = {
      {"afternoon", "1:30 pm", 48600},
      {"hours and minutes", "07:15", 7 * 3600 + 15 * 60},
      {"12 PM also gains 12 hours", "12:00 PM", 24 * 3600},
      {"P anywhere", "p8", 20 * 3600},
      {"seconds with a fraction", "08:00:05.5", 8 * 3600 + 5.5L},
      {"fraction followed by text does not parse", "8:00:05.5 pm", 20 * 3600 + 5},
      {"other characters are skipped", "a1:b2", 3600 + 120},
      {"a point outside the seconds is skipped", "10.30", 1030 * 3600},
      {"a fourth field is read on into the seconds", "1:2:3:4", 3600 + 120 + 34},
      {"empty text is midnight", "", 0},
      {"blank seconds field with a fraction", "0:0:.25", 0.25L},
  };
  for (const Case& c : cases) {
    Extended t = -1;
    EXPECT_TRUE(ParseTime(c.Text, t)) << c.Name;
    EXPECT_NEAR(static_cast<double>(t), static_cast<double>(c.Expected), 1e-12) << c.Name;
  }
  Extended t = 0;
  ParseTime(std::string(6000, '9'), t);
  EXPECT_TRUE(std::isfinite(t)) << "a long run of digits must not overflow to infinity";
}

TEST(ParseTime, ReadsBackWhatFormatTimeWrites) {
  // The recorder writes times with one decimal and the script reader reads them back: the round
  // trip must land on the nearest tenth (within the hundredth rounding of the first step).
  for (int k = 0; k < 4000; ++k) {
    const Extended t = k * 21.37L;
    Extended back = -1;
    const std::string text = FormatTime(t, 1, true, false, true);
    ParseTime(text, back);
    EXPECT_NEAR(static_cast<double>(back), static_cast<double>(t), 0.0551) << text;
  }
}

TEST(StrToReal, AcceptsOnlyAWholeFiniteDecimalNumber) {
  struct Case {
    const char* Text;
    bool Ok;
    Extended Expected;  // when Ok
  };
  const Case cases[] = {
      {"12.5", true, 12.5L},
      {"  -3.25\t ", true, -3.25L},
      {"+4", true, 4},
      {".5", true, 0.5L},
      {"5.", true, 5},
      {"1e3", true, 1000},
      {"1E-2", true, 0.01L},
      {"-0", true, 0},
      {"1e-5000", true, 0},  // underflow reads as zero
      {"1e308", true, 1e308L},
      {"", false, 0},
      {"   ", false, 0},
      {"abc", false, 0},
      {"12abc", false, 0},
      {"12 3", false, 0},
      {"1.2.3", false, 0},
      {"1e", false, 0},
      {"e5", false, 0},
      {".", false, 0},
      {"--1", false, 0},
      {"+-1", false, 0},
      {"nan", false, 0},
      {"NaN", false, 0},
      {"inf", false, 0},
      {"-inf", false, 0},
      {"infinity", false, 0},
      {"0x10", false, 0},
      {"1e400", false, 0},
      {"-1e400", false, 0},
      {"1e99999999999999999999", false, 0},
      {"1,5", false, 0},
  };
  for (const Case& c : cases) {
    Extended v = 7;
    EXPECT_EQ(StrToReal(c.Text, v), c.Ok) << '"' << c.Text << '"';
    if (c.Ok)
      EXPECT_NEAR(static_cast<double>(v), static_cast<double>(c.Expected),
                  1e-15 * std::fabs(static_cast<double>(c.Expected)))
          << c.Text;
    else
      EXPECT_EQ(v, 7) << "value changed on failure: \"" << c.Text << '"';
  }
}

TEST(StrToReal, SingleRejectsWhatDoesNotFitAFloat) {
  struct Case {
    const char* Text;
    bool Ok;
    Single Expected;
  };
  const Case cases[] = {
      {"3e38", true, 3e38F},
      // Correctly rounded straight to float, not through a double.
      {"0.1", true, 0.1F},
      {"1e-50", true, 0},
      {"-1e-50", true, -0.0F},
      {"1e39", false, 0},
      {"-1e39", false, 0},
      {"1e400", false, 0},
  };
  for (const Case& c : cases) {
    Single v = 7;
    EXPECT_EQ(StrToReal(c.Text, v), c.Ok) << c.Text;
    EXPECT_EQ(v, c.Ok ? c.Expected : 7.0F) << c.Text;
  }
  Single v = 7;
  ASSERT_TRUE(StrToReal("-1e-50", v));
  EXPECT_TRUE(std::signbit(v));
}

TEST(StrToInt16, AcceptsOnlyAWholeIntegerInRange) {
  struct Case {
    const char* Text;
    bool Ok;
    std::int16_t Expected;
  };
  const Case cases[] = {
      {"123", true, 123},     {" -32768 ", true, -32768},
      {"32767", true, 32767}, {"+5", true, 5},
      {"-0", true, 0},        {"32768", false, 0},
      {"-32769", false, 0},   {"1.0", false, 0},
      {"12x", false, 0},      {"", false, 0},
      {"-", false, 0},        {"+-5", false, 0},
      {"0x1F", false, 0},     {"1e2", false, 0},
  };
  for (const Case& c : cases) {
    std::int16_t n = 9;
    EXPECT_EQ(StrToInt16(c.Text, n), c.Ok) << c.Text;
    EXPECT_EQ(n, c.Ok ? c.Expected : 9) << c.Text;
  }
}

// The desktop toolkit adopts the user's locale at start-up; numbers in files and listings must
// keep the "." whatever that locale's decimal separator is.
TEST(FormatAndParse, IgnoreTheCLocale) {
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  const char* commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"};
  const char* found = nullptr;
  for (const char* name : commaLocales)
    if (std::setlocale(LC_NUMERIC, name)) {
      found = name;
      break;
    }
  if (!found) GTEST_SKIP() << "no locale with a decimal comma is installed";
  EXPECT_EQ(FormatReal(1.25L, 0, 2), "1.25");
  Extended v = 0;
  EXPECT_TRUE(StrToReal("1.5", v));
  EXPECT_EQ(v, 1.5L);
  EXPECT_FALSE(StrToReal("1,5", v));
  std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
}  // namespace ohmora::util
