#include "import/source_checks.h"

#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "util/errors.h"

namespace ohmora::import {

namespace {

std::string Shown(double v) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.6g", v);
  return buffer;
}

}  // namespace

double CheckedValue(double v, const std::string& fileName, long line, const std::string& field,
                    double limit) {
  if (!std::isfinite(v) || std::fabs(v) > limit)
    throw TFileError("A value is out of range (beyond +-" + Shown(limit) + ")", fileName, line,
                     field, Shown(v));
  return v;
}

double CheckedRatio(double v, const std::string& fileName, long line, const std::string& field) {
  if (v != 0 && !(v >= MinRatio && v <= MaxRatio))
    throw TFileError(
        "A turns ratio must be 0 (none) or from " + Shown(MinRatio) + " to " + Shown(MaxRatio),
        fileName, line, field, Shown(v));
  return v;
}

void CheckReferences(const TSourceNetwork& net, const std::string& fileName) {
  std::unordered_map<std::int64_t, long> lineOf;
  lineOf.reserve(net.Buses.size() * 2);
  for (const TSourceBus& b : net.Buses) {
    auto [it, fresh] = lineOf.emplace(b.Number, b.Line);
    if (!fresh)
      throw TFileError("Duplicate bus number " + std::to_string(b.Number) + " (first on line " +
                           std::to_string(it->second) + ")",
                       fileName, b.Line, "bus number", std::to_string(b.Number));
  }
  auto known = [&](std::int64_t number) { return lineOf.count(number) > 0; };
  for (const TSourceGen& g : net.Gens)
    if (!known(g.Bus))
      throw TFileError("A generator is at bus " + std::to_string(g.Bus) + ", which does not exist",
                       fileName, g.Line, "generator bus", std::to_string(g.Bus));
  for (const TSourceBranch& br : net.Branches) {
    if (!known(br.From))
      throw TFileError(
          "A branch starts at bus " + std::to_string(br.From) + ", which does not exist", fileName,
          br.Line, "branch from bus", std::to_string(br.From));
    if (!known(br.To))
      throw TFileError("A branch ends at bus " + std::to_string(br.To) + ", which does not exist",
                       fileName, br.Line, "branch to bus", std::to_string(br.To));
    if (br.From == br.To)
      throw TFileError("A branch joins bus " + std::to_string(br.From) + " to itself", fileName,
                       br.Line, "branch to bus", std::to_string(br.To));
  }
}

}  // namespace ohmora::import
