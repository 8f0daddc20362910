#include "engine/transactions.h"

#include <cmath>
#include "util/format.h"
#include "util/text.h"

namespace ohmora::engine {

namespace {

bool Between(const TMWTransaction& tr, int areaA, int areaB) {
  return (tr.Seller == areaA && tr.Buyer == areaB) || (tr.Seller == areaB && tr.Buyer == areaA);
}

const std::string& AreaName(const model::PowerSystem& system, int areaIndex) {
  static const std::string none;
  if (areaIndex < 1 || areaIndex > system.AreaCount()) return none;
  return system.Area(areaIndex).Name;
}

}  // namespace

TMWTransaction& TTransactionList::Add(std::int16_t buyer, std::int16_t seller, Extended startTime,
                                      Extended endTime, Single amount, Single price) {
  Store.push_back(
      std::make_unique<TMWTransaction>(HeadPtr, buyer, seller, startTime, endTime, amount, price));
  HeadPtr = Store.back().get();
  return *HeadPtr;
}

void TTransactionList::Clear() {
  HeadPtr = nullptr;
  Store.clear();
}

TMWTransaction& AddFirmTransaction(TTransactionList& list, std::int16_t buyer, std::int16_t seller,
                                   Extended startTime, Extended endTime, Single amount,
                                   Single price) {
  return list.Add(buyer, seller, startTime, endTime, amount, price);
}

TMWTransaction* CancelTransaction(TTransactionList& list, Extended now, std::int16_t buyer,
                                  std::int16_t seller, Extended endTime, Single amount,
                                  Single price) {
  // Amounts are compared in whole MW: rounding the per-unit amount itself would make every
  // block below 50 MW match every other.
  const long double end = util::RoundHalfEven(endTime);
  const long double mw = util::RoundHalfEven(static_cast<long double>(amount) * 100);
  const long double pr = util::RoundHalfEven(price);
  for (TMWTransaction* tr = list.Head(); tr; tr = tr->Next) {
    if (util::RoundHalfEven(tr->EndTime) == end && tr->Buyer == buyer && tr->Seller == seller &&
        util::RoundHalfEven(static_cast<long double>(tr->Amount) * 100) == mw &&
        util::RoundHalfEven(tr->Price) == pr) {
      tr->EndTime = now;
      return tr;
    }
  }
  return nullptr;
}

std::vector<std::string> TransactionLines(const TTransactionList& list,
                                          const model::PowerSystem& system, int areaA, int areaB,
                                          Extended now) {
  std::vector<std::string> lines;
  for (const TMWTransaction* tr = list.Head(); tr; tr = tr->Next) {
    if (!Between(*tr, areaA, areaB)) continue;
    std::string verb = " is selling ";
    if (now > tr->EndTime) verb = " had sold ";
    if (now < tr->StartTime) verb = " will sell ";
    lines.push_back("Area " + util::TrimTo(AreaName(system, tr->Seller), 0) + verb +
                    util::TrimTo(AreaName(system, tr->Buyer), 0) + " " +
                    util::FormatReal(std::fabs(static_cast<Extended>(tr->Amount) * 100), 4, 0) +
                    " MW at " + util::FormatReal(static_cast<Extended>(tr->Price) / 100, 6, 2) +
                    " $/MWH");
  }
  if (lines.empty())
    lines.push_back("No power transactions between area " + AreaName(system, areaA) + " and area " +
                    AreaName(system, areaB));
  return lines;
}

TMWTransaction* NthTransactionBetween(const TTransactionList& list, int areaA, int areaB, int k) {
  if (k < 0) return nullptr;
  for (TMWTransaction* tr = list.Head(); tr; tr = tr->Next) {
    if (!Between(*tr, areaA, areaB)) continue;
    if (k-- == 0) return tr;
  }
  return nullptr;
}

void EditTransactionEnd(TMWTransaction& transaction, const Extended* parsedEndTime,
                        bool endImmediately, Extended now) {
  if (parsedEndTime) transaction.EndTime = *parsedEndTime;
  if (transaction.EndTime < now) transaction.EndTime = now;
  if (endImmediately) transaction.EndTime = now;
}

Extended AmountInEffect(Extended start, Extended end, Extended amount, Extended t, Extended r) {
  if (start + r <= t && t <= end) return amount;
  if (start <= t && t < start + r) return (t - start) * amount / r;
  if (end < t && t < end + r) return (end + r - t) * amount / r;
  return 0;
}

}  // namespace ohmora::engine
