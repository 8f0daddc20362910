#include "report/card_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string_view>
#include <vector>

#include "engine/area_sample.h"
#include "util/format.h"
#include "util/text.h"

namespace ohmora::report {

namespace {

// Lists longer than this are cut in the text card (with how many more there are).
constexpr std::size_t TextListLimit = 20;

std::string Plain(double v) {
  if (std::isnan(v)) return "";
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.10g", v);
  return buffer;
}

std::string JsonNumber(double v) {
  if (!std::isfinite(v)) return "null";
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.10g", v);
  return buffer;
}

// One figure for every area, then the system's (empty when it has none).
template <class F>
std::vector<std::string> PerArea(const TCard& card, F figure, const std::string& system = "") {
  std::vector<std::string> cells;
  for (const TAreaCard& a : card.Areas) cells.push_back(figure(a));
  cells.push_back(system);
  return cells;
}

std::string Periods(long compliant, long periods) {
  return std::to_string(compliant) + "/" + std::to_string(periods);
}

}  // namespace

std::string CardNumber(double value, int decimals) {
  if (!std::isfinite(value)) return "n/a";
  return util::FormatReal(value, 0, decimals);
}

std::string CardMoney(double value, bool sign) {
  if (!std::isfinite(value)) return "n/a";
  const std::string digits = util::FormatReal(std::fabs(value), 0, 0);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  const bool negative = value < 0 && digits != "0";
  return (negative ? "-" : (sign && digits != "0" ? "+" : "")) + grouped;
}

std::string CardClock(Extended t) {
  return util::FormatTime(t, 0, true, false, true);
}

std::string JsonString(const std::string& text) {
  std::string s = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      s += '\\';
      s += ch;
    } else if (c < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      s += buffer;
    } else {
      s += ch;
    }
  }
  return s + "\"";
}

TCardFormat CardFormatFor(const std::string& path) {
  const std::string upper = util::UpperCase(path);
  auto endsWith = [&](const char* ext) {
    const std::string e = ext;
    return upper.size() >= e.size() && upper.compare(upper.size() - e.size(), e.size(), e) == 0;
  };
  if (endsWith(".CSV")) return TCardFormat::Csv;
  if (endsWith(".JSON")) return TCardFormat::Json;
  return TCardFormat::Text;
}

std::string HeadlineText(const TCard& card) {
  const TAreaCard* a = card.Headline();
  if (!a) return "No control area";
  std::string line = "Area " + std::to_string(a->Number) + " " + a->Name + ": cost " +
                     CardMoney(a->GenerationCost) + " $";
  if (std::isfinite(a->PercentAboveOptimum))
    line += " - " + CardNumber(std::fabs(a->PercentAboveOptimum), 1) + " % " +
            (a->PercentAboveOptimum < 0 ? "below" : "above") + " the economic optimum";
  line += ", CPS1 " + CardNumber(a->CPS1, 1) + " %, CPS2 " + CardNumber(a->CPS2, 1) + " %";
  return line;
}

std::string CardTitle(const TCard& card) {
  std::string line = "Session report card: " + card.CaseName + ", " + CardClock(card.StartTime) +
                     " to " + CardClock(card.Time) + " (" + CardNumber(card.Minutes, 1) +
                     " minutes, " + std::to_string(card.Steps) + " steps)";
  if (card.Ended)
    line += ", end time reached";
  else if (!card.System.Blackouts.empty())
    line += ", ended in a blackout";
  else
    line += ", the end time " + CardClock(card.EndTime) + " not reached";
  return line;
}

std::vector<std::string> CardColumns(const TCard& card) {
  std::vector<std::string> heads;
  for (const TAreaCard& a : card.Areas)
    heads.push_back(std::to_string(a.Number) + " " + a.Name + (a.Home ? "*" : ""));
  heads.push_back("system");
  return heads;
}

std::vector<TCardRow> CardTable(const TCard& card) {
  std::vector<TCardRow> t;
  const TSystemCard& sys = card.System;
  auto section = [&t](const std::string& title) { t.push_back({title, {}, true, 0}); };
  auto row = [&t](const std::string& label, std::vector<std::string> cells, int depth = 0) {
    t.push_back({label, std::move(cells), false, depth});
  };

  section("Control performance");
  row("CPS1 (%)", PerArea(card, [](const TAreaCard& a) { return CardNumber(a.CPS1, 1); }));
  row("minutes counted",
      PerArea(card, [](const TAreaCard& a) { return std::to_string(a.CPS1Minutes); }), 1);
  row("CPS2 (%)", PerArea(card, [](const TAreaCard& a) { return CardNumber(a.CPS2, 1); }));
  row("periods within L10",
      PerArea(card, [](const TAreaCard& a) { return Periods(a.CPS2Compliant, a.CPS2Periods); }), 1);
  row("L10 (MW)", PerArea(card, [](const TAreaCard& a) { return CardNumber(a.L10, 1); }));
  row("bias (MW/Hz)",
      PerArea(card, [](const TAreaCard& a) { return CardNumber(a.BiasMWPerHz, 1); }));
  row("minutes |ACE| beyond tolerance",
      PerArea(card, [](const TAreaCard& a) { return CardNumber(a.MinutesBeyondTolerance, 1); }));
  row("share of the session (%)",
      PerArea(card, [](const TAreaCard& a) { return CardNumber(a.ShareBeyondTolerance, 1); }), 1);
  row("tolerance (MW)",
      PerArea(card, [](const TAreaCard& a) { return CardNumber(a.ToleranceMW, 1); }), 1);
  row("largest |ACE| (MW)",
      PerArea(card, [](const TAreaCard& a) { return CardNumber(a.MaxAbsACE, 1); }));

  section("Economics ($)");
  row("generation cost", PerArea(
                             card, [](const TAreaCard& a) { return CardMoney(a.GenerationCost); },
                             CardMoney(sys.GenerationCost)));
  row("at the economic optimum",
      PerArea(
          card, [](const TAreaCard& a) { return CardMoney(a.OptimumCost); },
          CardMoney(sys.OptimumCost)));
  row("above the optimum (%)",
      PerArea(
          card, [](const TAreaCard& a) { return CardNumber(a.PercentAboveOptimum, 1); },
          CardNumber(sys.PercentAboveOptimum, 1)),
      1);
  row("transaction balance",
      PerArea(card, [](const TAreaCard& a) { return CardMoney(a.TransactionBalance, true); }));
  row("bought / sold (MWh)",
      PerArea(card,
              [](const TAreaCard& a) {
                return CardNumber(a.BoughtMWh, 1) + " / " + CardNumber(a.SoldMWh, 1);
              }),
      1);
  row("heating penalties",
      PerArea(card, [](const TAreaCard& a) { return CardMoney(a.HeatingPenalty); }));
  row("inadvertent penalty", PerArea(card, [](const TAreaCard& a) {
        return CardMoney(a.InadvertentPenalty) + (a.PenaltyCharged ? "" : " due");
      }));
  row("total cost", PerArea(
                        card, [](const TAreaCard& a) { return CardMoney(a.TotalCost); },
                        CardMoney(sys.TotalCost)));

  section("Security");
  row("overload minutes",
      PerArea(
          card, [](const TAreaCard& a) { return CardNumber(a.OverloadMinutes, 1); },
          CardNumber(sys.OverloadMinutes, 1)));
  row("branches overloaded",
      PerArea(
          card, [](const TAreaCard& a) { return std::to_string(a.BranchesOverloaded); },
          std::to_string(sys.Overloads.size())));
  row("trips by heating",
      PerArea(
          card, [](const TAreaCard& a) { return std::to_string(a.HeatingTrips); },
          std::to_string(sys.HeatingTrips)));
  row("unexpected outages",
      PerArea(
          card, [](const TAreaCard& a) { return std::to_string(a.UnexpectedOutages); },
          std::to_string(sys.UnexpectedOutages)));
  row("buses outside 0.95-1.05 pu",
      PerArea(
          card, [](const TAreaCard& a) { return std::to_string(a.BusesOutsideBand); },
          std::to_string(sys.BusesOutsideBand)));
  row("bus-minutes outside",
      PerArea(
          card, [](const TAreaCard& a) { return CardNumber(a.BusMinutesOutside, 1); },
          CardNumber(sys.BusMinutesOutside, 1)),
      1);

  section("Conduct");
  row("inadvertent energy (MWh)",
      PerArea(card, [](const TAreaCard& a) { return CardNumber(a.InadvertentMWh, 2); }));
  row("transactions made / cancelled", PerArea(
                                           card,
                                           [](const TAreaCard& a) {
                                             return std::to_string(a.TransactionsMade) + " / " +
                                                    std::to_string(a.TransactionsCancelled);
                                           },
                                           std::to_string(sys.TransactionsMade) + " / " +
                                               std::to_string(sys.TransactionsCancelled)));
  row("operator actions",
      PerArea(
          card, [](const TAreaCard& a) { return std::to_string(a.ActionsTotal); },
          std::to_string(sys.ActionsTotal)));
  for (int k = 0; k < ActionKindCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    if (sys.Actions[i] == 0) continue;
    row(ActionKindName(static_cast<TActionKind>(k)),
        PerArea(
            card, [i](const TAreaCard& a) { return std::to_string(a.Actions[i]); },
            std::to_string(sys.Actions[i])),
        1);
  }
  return t;
}

std::string FrequencyText(const TCard& card) {
  const TSystemCard& sys = card.System;
  return "Frequency: lowest " + CardNumber(sys.MinFrequency, 3) + " Hz at " +
         CardClock(sys.MinFrequencyTime) + ", highest " + CardNumber(sys.MaxFrequency, 3) +
         " Hz at " + CardClock(sys.MaxFrequencyTime) + "; " + CardNumber(sys.MinutesBeyond005, 1) +
         " minutes beyond 0.05 Hz, " + CardNumber(sys.MinutesBeyond01, 1) + " beyond 0.1 Hz";
}

namespace {

template <class T, class F>
TCardList MakeList(const std::string& title, const std::vector<T>& items, std::size_t limit,
                   F line) {
  TCardList list;
  list.Title = title;
  const std::size_t n = std::min(items.size(), limit);
  for (std::size_t i = 0; i < n; ++i) list.Lines.push_back(line(items[i]));
  list.More = items.size() - n;
  return list;
}

}  // namespace

std::vector<TCardList> CardLists(const TCard& card, std::size_t limit) {
  const TSystemCard& sys = card.System;
  std::vector<TCardList> lists;
  lists.push_back(MakeList("Generator trips", sys.Trips, limit, [](const TTripNadir& trip) {
    return CardClock(trip.Time) + "  unit " + trip.Units + ", " + CardNumber(trip.LostMW, 1) +
           " MW lost: " + CardNumber(trip.FrequencyBefore, 3) + " Hz, nadir " +
           CardNumber(trip.Nadir, 3) + " Hz at " + CardClock(trip.NadirTime);
  }));
  lists.push_back(
      MakeList("Branches above their rating", sys.Overloads, limit, [](const TBranchOverload& b) {
        return b.Label + "  " + CardNumber(b.Minutes, 1) + " minutes, up to " +
               CardNumber(b.MaxLoading, 1) + " %";
      }));
  lists.push_back(MakeList("Line trips", sys.LineTrips, limit, [](const TLineTrip& trip) {
    return CardClock(trip.Time) + "  " + trip.Label + "  " +
           (trip.Cause == engine::TTripCause::Overheating ? "overheated: " : "outage: ") +
           util::TrimTo(trip.Message, 0);
  }));
  TCardList buses =
      MakeList("Buses outside 0.95-1.05 pu", sys.Buses, limit, [](const TBusExcursion& b) {
        return "bus " + std::to_string(b.Number) + "  " + CardNumber(b.Minutes, 1) + " minutes, " +
               CardNumber(b.MinVoltage, 4) + " to " + CardNumber(b.MaxVoltage, 4) + " pu";
      });
  if (!sys.Buses.empty())
    buses.Title += " (at most " + std::to_string(sys.MostBusesOutsideAtOnce) + " at once)";
  lists.push_back(buses);
  lists.push_back(MakeList("Blackouts", sys.Blackouts, limit, [](const TBlackoutRecord& b) {
    return CardClock(b.Time) + "  " + b.Cause;
  }));
  return lists;
}

void WriteCardText(std::ostream& out, const TCard& card) {
  out << CardTitle(card) << "\n";
  out << "Targets of frequency error: epsilon1 " << CardNumber(card.Epsilon1, 4)
      << " Hz, epsilon10 " << CardNumber(card.Epsilon10, 4) << " Hz; * marks the home area\n\n";

  // A label column, then one right-aligned column per area and one for the system.
  const std::vector<std::string> heads = CardColumns(card);
  const std::vector<TCardRow> rows = CardTable(card);
  auto labelOf = [](const TCardRow& r) {
    return r.Section ? r.Label
                     : std::string(2 + 2 * static_cast<std::size_t>(r.Depth), ' ') + r.Label;
  };
  std::size_t labelWidth = 0;
  std::vector<std::size_t> widths;
  for (const std::string& h : heads) widths.push_back(h.size());
  for (const TCardRow& r : rows) {
    labelWidth = std::max(labelWidth, labelOf(r).size());
    for (std::size_t c = 0; c < r.Cells.size() && c < widths.size(); ++c)
      widths[c] = std::max(widths[c], r.Cells[c].size());
  }
  out << std::string(labelWidth, ' ');
  for (std::size_t c = 0; c < heads.size(); ++c)
    out << "  " << std::string(widths[c] - heads[c].size(), ' ') << heads[c];
  out << "\n";
  for (const TCardRow& r : rows) {
    std::string line = labelOf(r);
    if (!r.Section) {
      line += std::string(labelWidth - line.size(), ' ');
      for (std::size_t c = 0; c < widths.size(); ++c) {
        const std::string cell = c < r.Cells.size() ? r.Cells[c] : "";
        line += "  " + std::string(widths[c] - cell.size(), ' ') + cell;
      }
      line.erase(line.find_last_not_of(' ') + 1);
    }
    out << line << "\n";
  }

  out << "\n" << FrequencyText(card) << "\n";
  for (const TCardList& list : CardLists(card, TextListLimit)) {
    out << list.Title << ": "
        << (list.Lines.empty() ? "none" : std::to_string(list.Lines.size() + list.More)) << "\n";
    for (const std::string& line : list.Lines) out << "  " << line << "\n";
    if (list.More > 0) out << "  ... and " << list.More << " more\n";
  }
  out << "\n" << HeadlineText(card) << "\n";
}

// --- The figures of CSV and JSON ---------------------------------------------------------------

namespace {

// One figure as CSV and JSON write it: its group in JSON (an object of the area's), its name in
// CSV and its key in JSON (with the unit in it, which JSON has no column for), its unit, its value.
// A flag is a yes/no: 1 or 0 in CSV, true or false in JSON.
template <class T>
struct TFigure {
  const char* Group;
  const char* Csv;
  const char* Json;
  const char* Unit;
  double (*Get)(const T&);
  bool Flag = false;
};

double Count(long n) {
  return static_cast<double>(n);
}

const std::vector<TFigure<TAreaCard>>& AreaFigures() {
  using A = TAreaCard;
  static const std::vector<TFigure<A>> figures = {
      {"", "home", "home", "", [](const A& a) { return a.Home ? 1.0 : 0.0; }, true},
      {"control", "cps1", "cps1_percent", "%", [](const A& a) { return a.CPS1; }},
      {"control", "cps1 minutes", "cps1_minutes", "min",
       [](const A& a) { return Count(a.CPS1Minutes); }},
      {"control", "cps2", "cps2_percent", "%", [](const A& a) { return a.CPS2; }},
      {"control", "cps2 periods", "cps2_periods", "",
       [](const A& a) { return Count(a.CPS2Periods); }},
      {"control", "cps2 periods within l10", "cps2_periods_within_l10", "",
       [](const A& a) { return Count(a.CPS2Compliant); }},
      {"control", "l10", "l10_mw", "MW", [](const A& a) { return a.L10; }},
      {"control", "bias", "bias_mw_per_hz", "MW/Hz", [](const A& a) { return a.BiasMWPerHz; }},
      {"control", "tolerance", "tolerance_mw", "MW", [](const A& a) { return a.ToleranceMW; }},
      {"control", "minutes beyond tolerance", "minutes_beyond_tolerance", "min",
       [](const A& a) { return a.MinutesBeyondTolerance; }},
      {"control", "share beyond tolerance", "share_beyond_tolerance_percent", "%",
       [](const A& a) { return a.ShareBeyondTolerance; }},
      {"control", "largest ace", "largest_ace_mw", "MW", [](const A& a) { return a.MaxAbsACE; }},
      {"economics", "generation cost", "generation_cost", "$",
       [](const A& a) { return a.GenerationCost; }},
      {"economics", "optimum cost", "optimum_cost", "$", [](const A& a) { return a.OptimumCost; }},
      {"economics", "above optimum", "above_optimum_percent", "%",
       [](const A& a) { return a.PercentAboveOptimum; }},
      {"economics", "purchases", "purchases", "$", [](const A& a) { return a.Purchases; }},
      {"economics", "sales", "sales", "$", [](const A& a) { return a.Sales; }},
      {"economics", "transaction balance", "transaction_balance", "$",
       [](const A& a) { return a.TransactionBalance; }},
      {"economics", "bought", "bought_mwh", "MWh", [](const A& a) { return a.BoughtMWh; }},
      {"economics", "sold", "sold_mwh", "MWh", [](const A& a) { return a.SoldMWh; }},
      {"economics", "generated", "generated_mwh", "MWh", [](const A& a) { return a.GeneratedMWh; }},
      {"economics", "heating penalties", "heating_penalties", "$",
       [](const A& a) { return a.HeatingPenalty; }},
      {"economics", "inadvertent penalty", "inadvertent_penalty", "$",
       [](const A& a) { return a.InadvertentPenalty; }},
      {"economics", "inadvertent penalty charged", "inadvertent_penalty_charged", "",
       [](const A& a) { return a.PenaltyCharged ? 1.0 : 0.0; }, true},
      {"economics", "total cost", "total_cost", "$", [](const A& a) { return a.TotalCost; }},
      {"security", "overload minutes", "overload_minutes", "min",
       [](const A& a) { return a.OverloadMinutes; }},
      {"security", "branches overloaded", "branches_overloaded", "",
       [](const A& a) { return Count(a.BranchesOverloaded); }},
      {"security", "trips by heating", "trips_by_heating", "",
       [](const A& a) { return Count(a.HeatingTrips); }},
      {"security", "unexpected outages", "unexpected_outages", "",
       [](const A& a) { return Count(a.UnexpectedOutages); }},
      {"security", "buses outside band", "buses_outside_band", "",
       [](const A& a) { return Count(a.BusesOutsideBand); }},
      {"security", "bus minutes outside band", "bus_minutes_outside_band", "min",
       [](const A& a) { return a.BusMinutesOutside; }},
      {"conduct", "inadvertent energy", "inadvertent_mwh", "MWh",
       [](const A& a) { return a.InadvertentMWh; }},
      {"conduct", "transactions made", "transactions_made", "",
       [](const A& a) { return Count(a.TransactionsMade); }},
      {"conduct", "transactions cancelled", "transactions_cancelled", "",
       [](const A& a) { return Count(a.TransactionsCancelled); }},
      {"conduct", "actions", "actions_total", "", [](const A& a) { return Count(a.ActionsTotal); }},
  };
  return figures;
}

const std::vector<TFigure<TSystemCard>>& SystemFigures() {
  using S = TSystemCard;
  static const std::vector<TFigure<S>> figures = {
      {"", "lowest frequency", "lowest_frequency_hz", "Hz",
       [](const S& s) { return s.MinFrequency; }},
      {"", "lowest frequency time", "lowest_frequency_time_s", "s",
       [](const S& s) { return static_cast<double>(s.MinFrequencyTime); }},
      {"", "highest frequency", "highest_frequency_hz", "Hz",
       [](const S& s) { return s.MaxFrequency; }},
      {"", "highest frequency time", "highest_frequency_time_s", "s",
       [](const S& s) { return static_cast<double>(s.MaxFrequencyTime); }},
      {"", "minutes beyond 0.05 Hz", "minutes_beyond_0_05_hz", "min",
       [](const S& s) { return s.MinutesBeyond005; }},
      {"", "minutes beyond 0.1 Hz", "minutes_beyond_0_1_hz", "min",
       [](const S& s) { return s.MinutesBeyond01; }},
      {"", "generation cost", "generation_cost", "$", [](const S& s) { return s.GenerationCost; }},
      {"", "optimum cost", "optimum_cost", "$", [](const S& s) { return s.OptimumCost; }},
      {"", "above optimum", "above_optimum_percent", "%",
       [](const S& s) { return s.PercentAboveOptimum; }},
      {"", "total cost", "total_cost", "$", [](const S& s) { return s.TotalCost; }},
      {"", "overload minutes", "overload_minutes", "min",
       [](const S& s) { return s.OverloadMinutes; }},
      {"", "trips by heating", "trips_by_heating", "",
       [](const S& s) { return Count(s.HeatingTrips); }},
      {"", "unexpected outages", "unexpected_outages", "",
       [](const S& s) { return Count(s.UnexpectedOutages); }},
      {"", "buses outside band", "buses_outside_band", "",
       [](const S& s) { return Count(s.BusesOutsideBand); }},
      {"", "most buses outside at once", "most_buses_outside_at_once", "",
       [](const S& s) { return Count(s.MostBusesOutsideAtOnce); }},
      {"", "bus minutes outside band", "bus_minutes_outside_band", "min",
       [](const S& s) { return s.BusMinutesOutside; }},
      {"", "blackouts", "blackouts_total", "",
       [](const S& s) { return Count(static_cast<long>(s.Blackouts.size())); }},
      {"", "transactions made", "transactions_made", "",
       [](const S& s) { return Count(s.TransactionsMade); }},
      {"", "transactions cancelled", "transactions_cancelled", "",
       [](const S& s) { return Count(s.TransactionsCancelled); }},
      {"", "actions", "actions_total", "", [](const S& s) { return Count(s.ActionsTotal); }},
  };
  return figures;
}

}  // namespace

// --- CSV -----------------------------------------------------------------------------------------

void WriteCardCsv(std::ostream& out, const TCard& card) {
  using engine::CsvField;
  out << "scope,id,name,figure,unit,value\n";
  auto row = [&out](const std::string& scope, const std::string& id, const std::string& name,
                    const std::string& figure, const std::string& unit, const std::string& value) {
    out << CsvField(scope) << "," << CsvField(id) << "," << CsvField(name) << ","
        << CsvField(figure) << "," << CsvField(unit) << "," << CsvField(value) << "\n";
  };
  auto num = [&](const std::string& scope, const std::string& id, const std::string& name,
                 const std::string& figure, const std::string& unit,
                 double value) { row(scope, id, name, figure, unit, Plain(value)); };
  num("session", "", card.CaseName, "start", "s", static_cast<double>(card.StartTime));
  num("session", "", card.CaseName, "time", "s", static_cast<double>(card.Time));
  num("session", "", card.CaseName, "minutes", "min", card.Minutes);
  num("session", "", card.CaseName, "steps", "", static_cast<double>(card.Steps));
  num("session", "", card.CaseName, "ended", "", card.Ended ? 1 : 0);
  num("session", "", card.CaseName, "epsilon1", "Hz", card.Epsilon1);
  num("session", "", card.CaseName, "epsilon10", "Hz", card.Epsilon10);
  for (const TAreaCard& a : card.Areas) {
    const std::string id = std::to_string(a.Number);
    for (const TFigure<TAreaCard>& f : AreaFigures())
      num("area", id, a.Name, f.Csv, f.Unit, f.Get(a));
    for (int k = 0; k < ActionKindCount; ++k)
      num("area", id, a.Name,
          std::string("actions: ") + ActionKindName(static_cast<TActionKind>(k)), "",
          static_cast<double>(a.Actions[static_cast<std::size_t>(k)]));
  }
  const TSystemCard& s = card.System;
  for (const TFigure<TSystemCard>& f : SystemFigures())
    num("system", "", "", f.Csv, f.Unit, f.Get(s));
  for (const TTripNadir& t : s.Trips) {
    const std::string when = CardClock(t.Time);
    num("unit trip", when, t.Units, "lost", "MW", t.LostMW);
    num("unit trip", when, t.Units, "frequency before", "Hz", t.FrequencyBefore);
    num("unit trip", when, t.Units, "nadir", "Hz", t.Nadir);
    num("unit trip", when, t.Units, "nadir time", "s", static_cast<double>(t.NadirTime));
  }
  for (const TBranchOverload& b : s.Overloads) {
    num("branch", b.Label, "", "overload minutes", "min", b.Minutes);
    num("branch", b.Label, "", "largest loading", "%", b.MaxLoading);
  }
  for (const TLineTrip& t : s.LineTrips)
    num("line trip", CardClock(t.Time), t.Label,
        t.Cause == engine::TTripCause::Overheating ? "overheated" : "unexpected outage", "$",
        t.Cost);
  for (const TBusExcursion& b : s.Buses) {
    const std::string id = std::to_string(b.Number);
    num("bus", id, "", "minutes outside band", "min", b.Minutes);
    num("bus", id, "", "lowest voltage", "pu", b.MinVoltage);
    num("bus", id, "", "highest voltage", "pu", b.MaxVoltage);
  }
  for (const TBlackoutRecord& b : s.Blackouts)
    row("blackout", CardClock(b.Time), "", "cause", "", b.Cause);
}

// --- JSON ----------------------------------------------------------------------------------------

namespace {

// Members of one object, written "key": value with commas between.
class TJsonObject {
 public:
  explicit TJsonObject(std::ostream& out, int indent) : Out(out), Indent(indent) { Out << "{"; }
  void Number(const std::string& key, double v) { Raw(key, JsonNumber(v)); }
  void Text(const std::string& key, const std::string& v) { Raw(key, JsonString(v)); }
  void Flag(const std::string& key, bool v) { Raw(key, v ? "true" : "false"); }
  void Raw(const std::string& key, const std::string& value) {
    Key(key);
    Out << value;
  }
  // The key, then the caller writes the value.
  void Key(const std::string& key) {
    Out << (First ? "\n" : ",\n") << std::string(static_cast<std::size_t>(Indent + 2), ' ')
        << JsonString(key) << ": ";
    First = false;
  }
  void Close() { Out << "\n" << std::string(static_cast<std::size_t>(Indent), ' ') << "}"; }

 private:
  std::ostream& Out;
  int Indent;
  bool First = true;
};

template <class T, class F>
void JsonArray(std::ostream& out, const std::vector<T>& items, int indent, F item) {
  out << "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    out << (i ? ",\n" : "\n") << std::string(static_cast<std::size_t>(indent + 2), ' ');
    item(items[i]);
  }
  if (!items.empty()) out << "\n" << std::string(static_cast<std::size_t>(indent), ' ');
  out << "]";
}

void JsonNumbers(std::ostream& out, const std::vector<double>& values) {
  out << "[";
  for (std::size_t i = 0; i < values.size(); ++i) out << (i ? "," : "") << JsonNumber(values[i]);
  out << "]";
}

void JsonActions(std::ostream& out, const TActionCounts& actions, int indent) {
  TJsonObject o(out, indent);
  for (int k = 0; k < ActionKindCount; ++k)
    o.Number(ActionKindName(static_cast<TActionKind>(k)),
             static_cast<double>(actions[static_cast<std::size_t>(k)]));
  o.Close();
}

// The figures of one group into the object.
template <class T>
void JsonFigures(TJsonObject& o, const std::vector<TFigure<T>>& figures, const char* group,
                 const T& of) {
  for (const TFigure<T>& f : figures) {
    if (std::string_view(f.Group) != group) continue;
    if (f.Flag)
      o.Flag(f.Json, f.Get(of) != 0);
    else
      o.Number(f.Json, f.Get(of));
  }
}

void JsonArea(std::ostream& out, const TAreaCard& a, int indent) {
  TJsonObject o(out, indent);
  o.Number("number", a.Number);
  o.Text("name", a.Name);
  JsonFigures(o, AreaFigures(), "", a);
  for (const char* group : {"control", "economics", "security", "conduct"}) {
    o.Key(group);
    TJsonObject g(out, indent + 2);
    JsonFigures(g, AreaFigures(), group, a);
    if (std::string_view(group) == "conduct") {
      g.Key("actions");
      JsonActions(out, a.Actions, indent + 4);
    }
    g.Close();
  }
  o.Close();
}

}  // namespace

void WriteCardJson(std::ostream& out, const TCard& card) {
  TJsonObject o(out, 0);
  o.Text("case", card.CaseName);
  o.Number("start_s", static_cast<double>(card.StartTime));
  o.Number("end_time_s", static_cast<double>(card.EndTime));
  o.Number("time_s", static_cast<double>(card.Time));
  o.Number("minutes", card.Minutes);
  o.Number("steps", static_cast<double>(card.Steps));
  o.Flag("ended", card.Ended);
  o.Number("scheduled_hz", card.ScheduledHz);
  o.Number("epsilon1_hz", card.Epsilon1);
  o.Number("epsilon10_hz", card.Epsilon10);
  o.Number("home_area",
           card.Headline() && card.HomeArea >= 0 ? card.Headline()->Number : NotAvailable);
  o.Text("headline", HeadlineText(card));
  o.Key("areas");
  JsonArray(out, card.Areas, 2, [&](const TAreaCard& a) { JsonArea(out, a, 4); });
  const TSystemCard& s = card.System;
  o.Key("system");
  {
    TJsonObject y(out, 2);
    JsonFigures(y, SystemFigures(), "", s);
    y.Key("actions");
    JsonActions(out, s.Actions, 4);
    y.Key("unit_trips");
    JsonArray(out, s.Trips, 4, [&](const TTripNadir& t) {
      TJsonObject j(out, 6);
      j.Number("time_s", static_cast<double>(t.Time));
      j.Text("units", t.Units);
      j.Number("lost_mw", t.LostMW);
      j.Number("frequency_before_hz", t.FrequencyBefore);
      j.Number("nadir_hz", t.Nadir);
      j.Number("nadir_time_s", static_cast<double>(t.NadirTime));
      j.Close();
    });
    y.Key("overloads");
    JsonArray(out, s.Overloads, 4, [&](const TBranchOverload& b) {
      TJsonObject j(out, 6);
      j.Text("branch", b.Label);
      j.Number("minutes", b.Minutes);
      j.Number("largest_loading_percent", b.MaxLoading);
      j.Close();
    });
    y.Key("line_trips");
    JsonArray(out, s.LineTrips, 4, [&](const TLineTrip& t) {
      TJsonObject j(out, 6);
      j.Number("time_s", static_cast<double>(t.Time));
      j.Text("branch", t.Label);
      j.Text("cause", t.Cause == engine::TTripCause::Overheating ? "overheating" : "unexpected");
      j.Number("cost", t.Cost);
      j.Text("message", t.Message);
      j.Close();
    });
    y.Key("buses_outside_band");
    JsonArray(out, s.Buses, 4, [&](const TBusExcursion& b) {
      TJsonObject j(out, 6);
      j.Number("bus", b.Number);
      j.Number("minutes", b.Minutes);
      j.Number("lowest_pu", b.MinVoltage);
      j.Number("highest_pu", b.MaxVoltage);
      j.Close();
    });
    y.Key("blackouts");
    JsonArray(out, s.Blackouts, 4, [&](const TBlackoutRecord& b) {
      TJsonObject j(out, 6);
      j.Number("time_s", static_cast<double>(b.Time));
      j.Text("cause", b.Cause);
      j.Close();
    });
    y.Close();
  }
  o.Key("series");
  {
    const TCardSeries& series = card.Series;
    TJsonObject j(out, 2);
    j.Key("time_s");
    JsonNumbers(out, series.Time);
    j.Key("frequency_hz");
    JsonNumbers(out, series.Frequency);
    j.Key("frequency_min_hz");
    JsonNumbers(out, series.FrequencyMin);
    j.Key("frequency_max_hz");
    JsonNumbers(out, series.FrequencyMax);
    for (std::size_t a = 0; a < card.Areas.size() && a < series.ACE.size(); ++a) {
      j.Key("ace_mw_area_" + std::to_string(card.Areas[a].Number));
      JsonNumbers(out, series.ACE[a]);
    }
    j.Close();
  }
  o.Close();
  out << "\n";
}

void WriteCard(std::ostream& out, const TCard& card, TCardFormat format) {
  switch (format) {
    case TCardFormat::Text:
      WriteCardText(out, card);
      break;
    case TCardFormat::Csv:
      WriteCardCsv(out, card);
      break;
    case TCardFormat::Json:
      WriteCardJson(out, card);
      break;
  }
}

}  // namespace ohmora::report
