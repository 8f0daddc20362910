#pragma once
// The report card as text: a card for people (a table per area and for the system, then the
// lists of trips, overloads, buses and blackouts), CSV with one figure a row, and JSON.
//
// CSV columns: scope, id, name, figure, unit, value. The scope is "session", "system", "area"
// (id its number), "branch" (id "from-to circuit"), "bus" (id its number), "unit trip",
// "line trip" and "blackout" (id the clock time); a figure that cannot be formed has an empty
// value. JSON holds the same figures as nested objects (null for those), and the minute series.

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "report/card.h"

namespace ohmora::report {

enum class TCardFormat { Text, Csv, Json };

// By the file's extension, ignoring its case: ".csv", ".json", anything else (and "-") text.
TCardFormat CardFormatFor(const std::string& path);

// The parts of the card for people, shared by the text card and the desktop's window.
std::string CardTitle(const TCard& card);
// The table's column heads: each area ("2 CENTRAL*", the home area marked), then "system".
std::vector<std::string> CardColumns(const TCard& card);
// Its rows: section titles, and figures with a cell per column (depth 1: a detail of the row
// above).
struct TCardRow {
  std::string Label;
  std::vector<std::string> Cells;
  bool Section = false;
  int Depth = 0;
};
std::vector<TCardRow> CardTable(const TCard& card);
// "Frequency: lowest ... Hz at ..., highest ...; ... minutes beyond 0.05 Hz, ..."
std::string FrequencyText(const TCard& card);
// The lists after the table (generator trips, overloaded branches, line trips, buses outside the
// band, blackouts), each cut to `limit` lines with how many more there are.
struct TCardList {
  std::string Title;
  std::vector<std::string> Lines;
  std::size_t More = 0;
};
std::vector<TCardList> CardLists(const TCard& card, std::size_t limit);

void WriteCardText(std::ostream& out, const TCard& card);
void WriteCardCsv(std::ostream& out, const TCard& card);
void WriteCardJson(std::ostream& out, const TCard& card);
void WriteCard(std::ostream& out, const TCard& card, TCardFormat format);

// The card's headline in one line: "Area 2 CENTRAL: cost 6,939 $ - 3.2 % above the economic
// optimum, CPS1 152.0 %, CPS2 96.0 %".
std::string HeadlineText(const TCard& card);

// Numbers as the card writes them: "n/a" for a figure that cannot be formed, thousands
// separated by "," in money ("6,939"), a sign when asked.
std::string CardNumber(double value, int decimals);
std::string CardMoney(double value, bool sign = false);
std::string CardClock(Extended t);

// Text for JSON: quoted, with quotes, backslashes and control characters escaped.
std::string JsonString(const std::string& text);

}  // namespace ohmora::report
