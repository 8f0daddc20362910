// Daily load profiles of imported cases: the shapes shipped with the program, CSV files and
// MATPOWER change tables of hourly area loads, and the curve they make over the day.

#include "import/load_profile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/test_paths.h"
#include "util/errors.h"

namespace ohmora::import {
namespace {

namespace fs = std::filesystem;

std::string Fixture(const std::string& name) {
  std::ifstream in(test::SourceDir() / "tests" / "import" / "data" / name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LoadProfile, TheShippedShapesAreHourlyDaysWithTheirSource) {
  const std::vector<std::string> names = NamedLoadProfiles();
  EXPECT_EQ(names, (std::vector<std::string>{"spring-fall-weekday", "spring-fall-weekend",
                                             "summer-weekday", "summer-weekend", "winter-weekday",
                                             "winter-weekend"}));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const TLoadProfile p = NamedLoadProfile(name);
    EXPECT_NE(p.Description.find("IEEE Reliability Test System"), std::string::npos);
    ASSERT_EQ(p.Curves.size(), 1u);
    const std::vector<TLoadPoint>& day = p.Curves.at(0);
    ASSERT_EQ(day.size(), 24u);
    double peak = 0;
    for (std::size_t h = 0; h < day.size(); ++h) {
      EXPECT_DOUBLE_EQ(day[h].Hour, h + 0.5);  // each hour's load at the middle of its hour
      EXPECT_GT(day[h].Value, 0.5);
      peak = std::max(peak, day[h].Value);
    }
    EXPECT_DOUBLE_EQ(peak, 1.0);  // per unit of the day's peak
  }
  // The default: a spring or fall weekday, night valley, morning ramp, midday, evening peak;
  // from 08:00 to 10:00 its load rises by more than 5 %.
  EXPECT_EQ(std::string(DefaultLoadProfile), "spring-fall-weekday");
  const std::vector<TLoadPoint> day = NamedLoadProfile(DefaultLoadProfile).Curves.at(0);
  EXPECT_LT(ValueAt(day, 4), 0.6);
  EXPECT_DOUBLE_EQ(ValueAt(day, 10.5), 1.0);
  EXPECT_LT(ValueAt(day, 15.5), 0.9);
  EXPECT_GT(ValueAt(day, 19.5), 0.95);
  EXPECT_GT(ValueAt(day, 10) / ValueAt(day, 8), 1.05);
}

TEST(LoadProfile, TheCurveRunsStraightBetweenItsPointsAndWrapsAroundMidnight) {
  const std::vector<TLoadPoint> curve = {{6, 0.8}, {12, 1.0}, {18, 0.9}};
  struct TCase {
    double Hour, Value;
  };
  for (const TCase& c : {TCase{6, 0.8}, TCase{9, 0.9}, TCase{15, 0.95}, TCase{18, 0.9},
                         TCase{24, 0.85}, TCase{0, 0.85}, TCase{3, 0.825}, TCase{21, 0.875}}) {
    SCOPED_TRACE(c.Hour);
    EXPECT_NEAR(ValueAt(curve, c.Hour), c.Value, 1e-12);
  }
  EXPECT_DOUBLE_EQ(ValueAt({{5, 1.2}}, 20), 1.2);
}

TEST(LoadProfile, ACsvFileGivesOneCurveOrOnePerArea) {
  const TLoadProfile all = ReadLoadProfileCsv(
      "# a day\nhour,multiplier\n0,0.7\n\n12, 1.0  # noon\n18,1.1\n", "day.csv");
  ASSERT_EQ(all.Curves.size(), 1u);
  EXPECT_EQ(all.Curves.at(0).size(), 3u);
  EXPECT_NE(all.Description.find("day.csv"), std::string::npos);
  const TLoadProfile areas = ReadLoadProfileCsv("12,2,1.0\n0,2,0.8\n0,1,0.5\n", "areas.csv");
  ASSERT_EQ(areas.Curves.size(), 2u);
  ASSERT_EQ(areas.Curves.at(2).size(), 2u);
  EXPECT_DOUBLE_EQ(areas.Curves.at(2)[0].Hour, 0);  // sorted by the hour
  EXPECT_DOUBLE_EQ(areas.Curves.at(1)[0].Value, 0.5);

  struct TCase {
    const char* What;
    const char* Text;
    long Line;
    const char* Field;
  };
  const std::vector<TCase> bad = {
      {"an hour past the day", "0,1\n25,1\n", 2, "hour"},
      {"a zero multiplier", "0,0\n", 1, "multiplier"},
      {"a multiplier that is not a number", "0,1\n3,high\n", 2, "multiplier"},
      {"area 0", "0,0,1\n", 1, "area"},
      {"an hour twice", "0,1\n6,2,1\n6,2,1.1\n", 3, "hour"},
      {"four fields", "0,1,2,3\n", 1, "row"},
      {"nothing but a header", "hour,multiplier\n", 1, "row"},
  };
  for (const TCase& c : bad) {
    SCOPED_TRACE(c.What);
    try {
      ReadLoadProfileCsv(c.Text, "bad.csv");
      ADD_FAILURE() << "accepted";
    } catch (const TFileError& e) {
      EXPECT_EQ(e.File, "bad.csv");
      EXPECT_EQ(e.Line, c.Line);
      EXPECT_EQ(e.Field, c.Field);
    }
  }
}

TEST(LoadProfile, AChangeTableGivesEachAreasHourlyLoadOfTheDayChosen) {
  const std::string table = Fixture("two_areas_chgtab.m");
  ASSERT_FALSE(table.empty());
  const TLoadProfile day1 = ReadChangeTableProfile(table, "two_areas_chgtab.m", 1);
  ASSERT_EQ(day1.Curves.size(), 2u);
  // Label h holds the load from the start of hour h of the year: label 9 is 08:00.
  const std::vector<TLoadPoint>& one = day1.Curves.at(1);
  ASSERT_EQ(one.size(), 4u);
  EXPECT_DOUBLE_EQ(one[1].Hour, 8);
  EXPECT_DOUBLE_EQ(one[1].Value, 900);
  EXPECT_DOUBLE_EQ(ValueAt(one, 9), 945);
  // A negative load code (costs of dispatchable loads scaled too) is the same load change.
  EXPECT_DOUBLE_EQ(day1.Curves.at(2).back().Value, 420);
  EXPECT_NE(day1.Description.find("1 row of other changes left out"), std::string::npos)
      << day1.Description;

  const TLoadProfile day2 = ReadChangeTableProfile(table, "two_areas_chgtab.m", 2);
  ASSERT_EQ(day2.Curves.size(), 1u);
  EXPECT_DOUBLE_EQ(day2.Curves.at(1)[1].Hour, 10);
  EXPECT_DOUBLE_EQ(ValueAt(day2.Curves.at(1), 5), 650);

  struct TCase {
    const char* What;
    std::string Text;
    int Day;
    const char* Says;
  };
  const std::vector<TCase> bad = {
      {"a day without rows", table, 3, "sets no area's load on day 3"},
      {"a day beyond the year", table, 367, "from 1 to 366"},
      {"an unknown constant in a load row",
       "chgtab = [1 0 CT_TAREALOAD 1 CT_LOAD_SOME_P CT_REP 5];\n", 1, "unknown name"},
      {"totals and factors mixed",
       "chgtab = [1 0 8 1 4 1 500; 2 0 8 1 4 2 1.1];\n", 1, "mix totals"},
      {"not a change table", "function mpc = x\nmpc.bus = [1 3];\n", 1, "not a MATPOWER change"},
      {"too few columns", "chgtab = [1 0 8 1 4 1];\n", 1, "too few columns"},
  };
  for (const TCase& c : bad) {
    SCOPED_TRACE(c.What);
    try {
      ReadChangeTableProfile(c.Text, "t.m", c.Day);
      ADD_FAILURE() << "accepted";
    } catch (const TFileError& e) {
      EXPECT_NE(e.Text.find(c.Says), std::string::npos) << e.Text;
      EXPECT_EQ(e.File, "t.m");
    }
  }
}

TEST(LoadProfile, TheArgumentNamesAShapeAFileOrFlat) {
  EXPECT_TRUE(LoadProfileFor("flat", 1).Flat);
  EXPECT_TRUE(LoadProfileFor("FLAT", 1).Flat);
  EXPECT_EQ(LoadProfileFor("summer-weekend", 1).Curves.at(0).size(), 24u);
  try {
    LoadProfileFor("autumn", 1);
    ADD_FAILURE() << "accepted";
  } catch (const TOhmoraError& e) {
    EXPECT_NE(e.Text.find("winter-weekday"), std::string::npos) << e.Text;
    EXPECT_NE(e.Text.find(".csv"), std::string::npos) << e.Text;
  }
  const fs::path dir = fs::temp_directory_path() / ("ohmora-profile-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "mine.CSV") << "0,0.5\n12,1\n";
  EXPECT_EQ(LoadProfileFor((dir / "mine.CSV").string(), 1).Curves.at(0).size(), 2u);
  const fs::path table = test::SourceDir() / "tests" / "import" / "data" / "two_areas_chgtab.m";
  EXPECT_EQ(LoadProfileFor(table.string(), 2).Curves.size(), 1u);
  EXPECT_THROW(LoadProfileFor((dir / "missing.csv").string(), 1), TFileError);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ohmora::import
