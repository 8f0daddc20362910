#pragma once
// The instructor's live table: each team's report card (report/card.h) in a row, the figures a
// lecturer follows while the class plays, as the card writes them.

#include <vector>

#include "classroom/protocol.h"
#include "classroom/session.h"
#include "report/card.h"

namespace ohmora::classroom {

// A row per area of the card: its number and name, who plays it ("connected", "left",
// "automatic"), control performance (CPS1, CPS2, minutes of |ACE| beyond the area's tolerance,
// the largest |ACE|), economics (the area's total cost, its generation cost above the economic
// optimum, its transactions' balance), inadvertent energy, overload minutes, transactions made
// and operator actions.
TCards CardsTable(const report::TCard& card, const std::vector<TSeat>& seats);

}  // namespace ohmora::classroom
