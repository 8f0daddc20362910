#include "import/load_profile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "import/matpower_reader.h"
#include "util/embedded_text.h"
#include "util/errors.h"

namespace ohmora {
// profiles/*.csv, compiled in by cmake/EmbedText.cmake.
extern const TEmbeddedText NamedLoadProfileFiles[];
extern const std::size_t NamedLoadProfileFilesCount;
}  // namespace ohmora

namespace ohmora::import {
namespace {

std::string Trimmed(std::string s) {
  const std::size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const std::size_t last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

bool Number(const std::string& s, double& v) {
  if (s.empty()) return false;
  const char* begin = s.data() + (s[0] == '+' ? 1 : 0);
  const auto [end, ec] = std::from_chars(begin, s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(v);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && Lower(s.substr(s.size() - tail.size())) == tail;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw TFileError("The load profile cannot be opened", path);
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw TFileError("The load profile cannot be read", path);
  return text.str();
}

void SortCurves(TLoadProfile& profile) {
  for (auto& [area, curve] : profile.Curves)
    std::sort(curve.begin(), curve.end(),
              [](const TLoadPoint& a, const TLoadPoint& b) { return a.Hour < b.Hour; });
}

}  // namespace

std::vector<std::string> NamedLoadProfiles() {
  std::vector<std::string> names;
  for (std::size_t k = 0; k < NamedLoadProfileFilesCount; ++k)
    names.emplace_back(NamedLoadProfileFiles[k].Name);
  std::sort(names.begin(), names.end());
  return names;
}

TLoadProfile NamedLoadProfile(const std::string& name) {
  for (std::size_t k = 0; k < NamedLoadProfileFilesCount; ++k) {
    const TEmbeddedText& file = NamedLoadProfileFiles[k];
    if (name != file.Name) continue;
    TLoadProfile profile = ReadLoadProfileCsv(file.Text, name + ".csv");
    // "# Shape: winter weekday, the IEEE ..." says what the shape is.
    std::istringstream in(file.Text);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("# Shape: ", 0) == 0) profile.Description = Trimmed(line.substr(9));
    if (profile.Description.empty()) profile.Description = name;
    return profile;
  }
  std::string names;
  for (const std::string& n : NamedLoadProfiles()) names += (names.empty() ? "" : ", ") + n;
  throw TOhmoraError("\"" + name + "\" is not a load profile: give one of " + names +
                     ", \"flat\", a CSV file (.csv) or a MATPOWER change table (.m)");
}

TLoadProfile ReadLoadProfileCsv(const std::string& text, const std::string& fileName) {
  TLoadProfile profile;
  profile.Description = "the load curve of " + std::filesystem::path(fileName).filename().string();
  std::istringstream in(text);
  long number = 0;
  bool first = true;
  std::map<std::int64_t, std::set<double>> hours;
  for (std::string line; std::getline(in, line);) {
    ++number;
    const std::size_t comment = line.find('#');
    if (comment != std::string::npos) line.resize(comment);
    line = Trimmed(line);
    if (line.empty()) continue;
    std::vector<std::string> fields;
    std::istringstream row(line);
    for (std::string f; std::getline(row, f, ',');) fields.push_back(Trimmed(f));
    double v = 0;
    if (first && !Number(fields[0], v)) {
      first = false;  // the column names
      continue;
    }
    first = false;
    if (fields.size() != 2 && fields.size() != 3)
      throw TFileError("A load profile row is hour,multiplier or hour,area,multiplier", fileName,
                       number, "row", line);
    double hour = 0, value = 0, area = 0;
    if (!Number(fields[0], hour) || hour < 0 || hour > 24)
      throw TFileError("An hour must be a number from 0 to 24", fileName, number, "hour",
                       fields[0]);
    if (fields.size() == 3 &&
        (!Number(fields[1], area) || area < 1 || area != std::floor(area) || area > 1e9))
      throw TFileError("An area must be a whole number from 1 up", fileName, number, "area",
                       fields[1]);
    const std::string& valueText = fields.back();
    if (!Number(valueText, value) || !(value > 0))
      throw TFileError("A multiplier must be a positive number", fileName, number, "multiplier",
                       valueText);
    const auto a = static_cast<std::int64_t>(area);
    if (!hours[a].insert(hour).second)
      throw TFileError("An hour is given twice for the same area", fileName, number, "hour",
                       fields[0]);
    profile.Curves[a].push_back({hour, value});
  }
  if (profile.Curves.empty())
    throw TFileError("The load profile has no rows", fileName, number, "row");
  SortCurves(profile);
  return profile;
}

TLoadProfile ReadChangeTableProfile(const std::string& text, const std::string& fileName,
                                    int day) {
  const std::vector<TChangeRow> rows = ReadMatpowerChangeTable(text, fileName);
  if (day < 1 || day > 366)
    throw TFileError("A day of the year lies from 1 to 366", fileName, 0, "day",
                     std::to_string(day));
  constexpr std::int64_t AreaLoad = 8;  // CT_TAREALOAD
  constexpr std::int64_t Replace = 1, Relative = 2;
  const double firstLabel = (day - 1) * 24.0 + 1;
  TLoadProfile profile;
  std::map<std::int64_t, std::int64_t> typeOf;  // area -> CT_REP or CT_REL
  std::map<std::int64_t, std::set<double>> hours;
  int ignored = 0;
  for (const TChangeRow& row : rows) {
    const std::int64_t column = row.Column < 0 ? -row.Column : row.Column;
    // Every load or the fixed ones, in P or in P and Q: the area's P load either way.
    const bool pLoad = column == 1 || column == 2 || column == 4 || column == 5;
    if (row.Table != AreaLoad || !pLoad || (row.Type != Replace && row.Type != Relative)) {
      ++ignored;
      continue;
    }
    if (row.Label < firstLabel || row.Label >= firstLabel + 24) continue;
    if (row.Label != std::floor(row.Label))
      throw TFileError("A change table's label is the hour of the year, a whole number",
                       fileName, row.Line, row.Where + "CT_LABEL");
    if (!(row.Value > 0))
      throw TFileError("An area's load must be positive", fileName, row.Line,
                       row.Where + "CT_NEWVAL", std::to_string(row.Value));
    const std::int64_t area = row.Row;
    const auto [at, fresh] = typeOf.emplace(area, row.Type);
    if (!fresh && at->second != row.Type)
      throw TFileError("An area's rows mix totals (CT_REP) and factors (CT_REL)", fileName,
                       row.Line, row.Where + "CT_CHGTYPE");
    const double hour = row.Label - firstLabel;
    if (!hours[area].insert(hour).second)
      throw TFileError("An area's load is given twice for the same hour", fileName, row.Line,
                       row.Where + "CT_LABEL");
    profile.Curves[area].push_back({hour, row.Value});
  }
  if (profile.Curves.empty())
    throw TFileError("The change table sets no area's load on day " + std::to_string(day) +
                         " (labels " + std::to_string(static_cast<long>(firstLabel)) + " to " +
                         std::to_string(static_cast<long>(firstLabel) + 23) + ")",
                     fileName, 0, "CT_LABEL");
  SortCurves(profile);
  profile.Description = "the hourly area loads of day " + std::to_string(day) + " in " +
                        std::filesystem::path(fileName).filename().string();
  if (ignored > 0)
    profile.Description += " (" + std::to_string(ignored) +
                           (ignored == 1 ? " row" : " rows") + " of other changes left out)";
  return profile;
}

TLoadProfile LoadProfileFor(const std::string& argument, int day) {
  if (Lower(argument) == FlatLoadProfileName) {
    TLoadProfile flat;
    flat.Flat = true;
    flat.Description = "none (flat)";
    return flat;
  }
  if (EndsWith(argument, ".csv")) return ReadLoadProfileCsv(ReadFile(argument), argument);
  if (EndsWith(argument, ".m")) return ReadChangeTableProfile(ReadFile(argument), argument, day);
  return NamedLoadProfile(argument);
}

double ValueAt(const std::vector<TLoadPoint>& curve, double hour) {
  if (curve.empty()) return 1;
  if (curve.size() == 1) return curve.front().Value;
  // The points of the day before and of the next day close the gap over midnight.
  const TLoadPoint before{curve.back().Hour - 24, curve.back().Value};
  const TLoadPoint after{curve.front().Hour + 24, curve.front().Value};
  const TLoadPoint* lo = &before;
  const TLoadPoint* hi = &after;
  for (const TLoadPoint& p : curve) {
    if (p.Hour <= hour) lo = &p;
    if (p.Hour >= hour) {
      hi = &p;
      break;
    }
  }
  if (hi->Hour == lo->Hour) return lo->Value;
  return lo->Value + (hour - lo->Hour) / (hi->Hour - lo->Hour) * (hi->Value - lo->Value);
}

}  // namespace ohmora::import
