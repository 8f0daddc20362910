#pragma once
// The section readers of a case file, each reading from the present position of the text. Used
// by ReadCase; exposed for the tools that read a single section.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/power_system.h"
#include "model/settings.h"
#include "util/findings.h"
#include "util/messages.h"
#include "util/text_reader.h"

namespace ohmora::model {

// The network up to and including the line that begins with "END", then the slack-bus check.
// strict: references to missing buses, branches and areas, and a missing slack bus, reject the
// case (a case being opened is always read strictly).
// findings, when given, hears of lines between the sections that are not a section header (the
// title line before the first section aside).
void ReadNetwork(util::TTextReader& text, PowerSystem& system, TMessageSink& sink, bool strict,
                 TFindings* findings = nullptr);

class TBusLookup;

// From the line after the "DYNAMICS" header to "END DYNAMICS" (or the end of the file).
void ReadDynamics(util::TTextReader& text, PowerSystem& system);
// The same with the case's bus lookup, built once for all its sections: a file of many short
// sections must not pay for a new lookup in each. findings, when given, receives the lines that
// are skipped or read otherwise than they look (unknown block names, a lone inertia constant).
void ReadDynamics(util::TTextReader& text, PowerSystem& system, const TBusLookup& findBus,
                  TFindings* findings = nullptr);

// From the line after the "CHANGES" header to the first line that does not begin with a number.
void ReadChangesSection(util::TTextReader& text, PowerSystem& system, TMessageSink& sink);
// findings, when given, hears of a section header that ends the section and is skipped with it.
void ReadChangesSection(util::TTextReader& text, PowerSystem& system, TMessageSink& sink,
                        const TBusLookup& findBus, TFindings* findings = nullptr);

// From the line after the "OPTIONS" header to the end of the file.
// findings, when given, receives unknown keywords and lines without "=" (with the nearest
// keyword), and values the reader ignores: an area the case does not have, a control status
// outside 0-2.
void ReadOptions(util::TTextReader& text, PowerSystem& system, TSimSettings& settings,
                 TFindings* findings = nullptr);

// The keywords the OPTIONS section knows, for suggestions.
const std::vector<std::string_view>& OptionKeywords();

// The readers' bus lookup: the answers of PowerSystem::FindBus, without its cost on large
// cases. FindBus trusts its binary search for 10 probes only (about 1000 buses) and scans the
// table after that. When the numbers are strictly ascending each number has one index, which a
// full binary search finds, so the answers agree; otherwise this is FindBus itself. Built after
// the buses are read; the bus table must not change while it is used.
class TBusLookup {
 public:
  explicit TBusLookup(const PowerSystem& system);
  int operator()(std::int32_t busNumber) const;
  // The answer of PowerSystem::FindLine: the first connection of the from bus that reaches the
  // to bus with the circuit (0..255).
  TTRLine* FindLine(std::int32_t fromNumber, std::int32_t toNumber, std::int64_t circuit) const;

 private:
  const PowerSystem& System;
  bool Ascending = true;
};

// n right-aligned in width characters (never cut), as the readers' messages write numbers.
std::string PadNumber(std::int64_t n, int width);

// Round to nearest, ties to even, limited to the 16-bit range (a count that cannot be stored
// is held at the nearest value that can).
std::int16_t RoundToInt16(long double x);

}  // namespace ohmora::model
