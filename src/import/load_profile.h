#pragma once
// A day of load for imported cases: how each area's load moves through the day.
//
// A profile gives, for the source's areas (or zones), values by the hour of the day; the case
// builder scales each area's load by the value at the time over its value at the exercise's
// start, so that the start is the source's own loading and its solution the source's. Values
// are per unit of any base (multipliers, MW totals): only their ratios count.
//
// Where a profile comes from:
// - a named shape shipped with the program (profiles/*.csv: hourly per-unit load of a typical
//   day, each file stating its source);
// - a CSV file of "hour,multiplier" or "hour,area,multiplier" rows;
// - a MATPOWER change table (a chgtab function file) of hourly area loads, rows of
//   "label 0 CT_TAREALOAD area CT_LOAD_ALL_P CT_REP MW", labelled by the hour of the year, of
//   which one day is taken;
// - "flat": no curve, the load stays as the source gives it.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ohmora::import {

struct TLoadPoint {
  double Hour = 0;  // of the day, 0 to 24
  double Value = 0;
};

struct TLoadProfile {
  std::string Description;  // what it is, for the summary
  bool Flat = false;
  // By the source's area (or zone) number; 0 stands for every area not listed.
  std::map<std::int64_t, std::vector<TLoadPoint>> Curves;
};

constexpr const char* DefaultLoadProfile = "spring-fall-weekday";
constexpr const char* FlatLoadProfileName = "flat";

// The names of the shapes shipped with the program, in alphabetical order.
std::vector<std::string> NamedLoadProfiles();
// Throws TOhmoraError for a name that is not one of them (the message lists them).
TLoadProfile NamedLoadProfile(const std::string& name);

// "hour,multiplier" or "hour,area,multiplier" rows; "#" starts a comment; blank lines and a
// first line of column names are skipped. Hours lie in [0, 24], multipliers are positive, an
// area's hours are all different. Throws TFileError (file, line, field) otherwise.
TLoadProfile ReadLoadProfileCsv(const std::string& text, const std::string& fileName);

// The hours of day `day` (1 = 1 January) from a change table of hourly area loads: the rows
// labelled (day - 1) x 24 + 1 to day x 24 that set an area's P load (CT_TAREALOAD with
// CT_LOAD_ALL_P, CT_LOAD_FIX_P, CT_LOAD_ALL_PQ or CT_LOAD_FIX_PQ; CT_REP a total in MW, CT_REL a
// factor). Label h is the load from the start of hour h of the year. Other rows are ignored and
// counted in the description. Throws TFileError when the day has no such rows.
TLoadProfile ReadChangeTableProfile(const std::string& text, const std::string& fileName, int day);

// What --load-profile names: "flat", a shipped shape's name, a ".csv" file or a MATPOWER change
// table (".m"); files are read from disk.
TLoadProfile LoadProfileFor(const std::string& argument, int day);

// The value at an hour of the day, straight between the curve's points. The day wraps around:
// before the first point and after the last the curve runs between the last point and the
// first one of the next day. A curve of one point is constant.
double ValueAt(const std::vector<TLoadPoint>& curve, double hour);

}  // namespace ohmora::import
