#include "classroom/cards.h"

#include "report/card_writer.h"

namespace ohmora::classroom {

TCards CardsTable(const report::TCard& card, const std::vector<TSeat>& seats) {
  TCards t;
  t.Time = static_cast<double>(card.Time);
  t.Columns = {"Area",         "Team",         "CPS1 %",        "CPS2 %",
               "Min > tol.",   "Max |ACE| MW", "Cost $",        "Above opt. %",
               "Trades $",     "Inadv. MWh",   "Overload min",  "Trades",
               "Actions"};
  for (const report::TAreaCard& a : card.Areas) {
    std::string team = "automatic";
    for (const TSeat& s : seats)
      if (s.Area > 0 && s.Number == a.Number)
        team = s.Connected ? "connected" : s.Joined ? "left" : "automatic";
    t.Rows.push_back({std::to_string(a.Number) + " " + a.Name, team,
                      report::CardNumber(a.CPS1, 1), report::CardNumber(a.CPS2, 1),
                      report::CardNumber(a.MinutesBeyondTolerance, 0),
                      report::CardNumber(a.MaxAbsACE, 1), report::CardMoney(a.TotalCost),
                      report::CardNumber(a.PercentAboveOptimum, 1),
                      report::CardMoney(a.TransactionBalance, true),
                      report::CardNumber(a.InadvertentMWh, 1),
                      report::CardNumber(a.OverloadMinutes, 0),
                      std::to_string(a.TransactionsMade), std::to_string(a.ActionsTotal)});
  }
  return t;
}

void TClassSession::ShowCards(const report::TReportCard& card) {
  const report::TReportCard* c = &card;
  CardsMinutes = [c] { return c->Started() ? c->MinutesCompleted() : 0L; };
  CardsTable = [this, c] { return classroom::CardsTable(c->Snapshot(), Seats()); };
}

}  // namespace ohmora::classroom
