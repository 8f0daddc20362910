#pragma once
// Inter-area MW transactions: a scheduled sale of a block of power from a seller area to a buyer
// area at a price, between a start and an end time of the simulated clock.
//
// Amounts are per unit on the 100 MVA base (MW = x 100); prices are $ per per-unit hour
// ($/MWh x 100), so Current x Price is a rate in $/h. While active, a transaction raises the
// seller's scheduled export and lowers the buyer's by Current (see RampTransactions).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/power_system.h"
#include "util/types.h"

namespace ohmora::engine {

class TMWTransaction {
 public:
  TMWTransaction(TMWTransaction* next, std::int16_t buyer, std::int16_t seller, Extended startTime,
                 Extended endTime, Single amount, Single price)
      : Amount(amount),
        Price(price),
        StartTime(startTime),
        EndTime(endTime),
        Buyer(buyer),
        Seller(seller),
        Next(next) {}

  Single Amount = 0;        // contracted transfer, pu
  Single Current = 0;       // transfer in effect after ramping, pu
  Single Price = 0;         // $ per pu-hour
  Extended StartTime = 0;   // starts to ramp in, s
  Extended EndTime = 0;     // starts to ramp out, s
  std::int16_t Buyer = 0;   // area index
  std::int16_t Seller = 0;  // area index
  TMWTransaction* Next = nullptr;
};

// The case's transactions, newest first. The list owns its records; they live until the case is
// closed (ended transactions stay, they read " had sold ").
class TTransactionList {
 public:
  TTransactionList() = default;
  TTransactionList(const TTransactionList&) = delete;
  TTransactionList& operator=(const TTransactionList&) = delete;

  TMWTransaction* Head() const { return HeadPtr; }
  bool Empty() const { return HeadPtr == nullptr; }
  std::size_t Count() const { return Store.size(); }

  // A new transaction at the head of the list; Current starts at 0.
  TMWTransaction& Add(std::int16_t buyer, std::int16_t seller, Extended startTime, Extended endTime,
                      Single amount, Single price);
  void Clear();

 private:
  std::vector<std::unique_ptr<TMWTransaction>> Store;
  TMWTransaction* HeadPtr = nullptr;
};

// The transaction event effects. Both "MWFIRM" and "MWNONFIRM" create the same record.
TMWTransaction& AddFirmTransaction(TTransactionList& list, std::int16_t buyer, std::int16_t seller,
                                   Extended startTime, Extended endTime, Single amount,
                                   Single price);

// "CANCEL": the first transaction in list order whose end time, amount and price, each rounded
// to the nearest whole number, and whose buyer and seller equal the event's, is made to ramp out
// from now (EndTime := now). Returns it, or nullptr when none matches.
TMWTransaction* CancelTransaction(TTransactionList& list, Extended now, std::int16_t buyer,
                                  std::int16_t seller, Extended endTime, Single amount,
                                  Single price);

// The lines of the transactions list for the pair of areas (either direction), newest first, seen
// at the simulated time now; a single "No power transactions between area ..." line when none.
std::vector<std::string> TransactionLines(const TTransactionList& list,
                                          const model::PowerSystem& system, int areaA, int areaB,
                                          Extended now);

// What a sale of this amount from start to end has in effect at t, ramping in over the ramp time
// r from its start and out over r from its end, as RampTransactions puts it in effect (pu).
Extended AmountInEffect(Extended start, Extended end, Extended amount, Extended t, Extended r);

// The k-th transaction (from 0, list order) between the two areas, or nullptr.
TMWTransaction* NthTransactionBetween(const TTransactionList& list, int areaA, int areaB, int k);

// Ending a transaction from its options dialog: a parsed end time replaces EndTime (pass
// nullptr when the text did not parse); an end in the past, or a ticked "Immediately End
// Transaction", ends it now.
void EditTransactionEnd(TMWTransaction& transaction, const Extended* parsedEndTime,
                        bool endImmediately, Extended now);

}  // namespace ohmora::engine
