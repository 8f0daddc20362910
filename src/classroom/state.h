#pragma once
// The simulation's state as a class session's clients see it: what the server sends after every
// step so that each desktop draws the case from the server's simulation and never runs its own.
//
// A frame is every value of the case that a step, a scheduled change or an event can change and
// that a window reads: bus voltages and loads, generator outputs and settings, branch states and
// parameters, area quantities, transformer controls, the clock and the settings of the run, and
// the transactions. Its values sit in named columns, one per record field, a row per record in
// the case's table order (branches in file order). A delta is what changed from the frame sent
// before: per column the changed rows and their values, or every row when that is shorter. A
// client that joins gets a full delta (a snapshot), later ones the changes.
//
// Network values travel as 4-byte reals, as the case holds them; voltages and angles, which the
// case holds as extended reals, too (a client draws and lists them, it does not solve with them);
// money and times as 8-byte reals.
//
// The column names are the message format's (docs/class-protocol.md lists them): a client skips
// a column it does not know, so a later server may add columns without breaking older clients of
// the same protocol version.

#include <QCborMap>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/context.h"

namespace ohmora::classroom {

enum class TTable : std::uint8_t { Bus, Gen, Branch, Area, Control };
inline constexpr int TableCount = 5;
enum class TValueKind : std::uint8_t { F32, F64, I32, U8 };

struct TColumnInfo {
  std::string_view Name;
  TTable Table;
  TValueKind Kind;
};
// Every column, in the schema's order.
std::span<const TColumnInfo> StateColumns();
// The scalar values of the run (the clock, its state, the settings every client shares).
std::span<const std::string_view> SystemValueNames();

// One transaction; areas by index. Amount, current and price as the record holds them (per unit,
// $ per per-unit hour).
struct TTransactionRow {
  int Buyer = 0, Seller = 0;
  double Start = 0, End = 0;
  float Amount = 0, Current = 0, Price = 0;
  bool operator==(const TTransactionRow&) const = default;
};

// One column's values as the frame holds them: the 4-byte kinds as their 32 bits (a float's
// bit pattern, an integer), f64 as 8-byte reals.
struct TColumnValues {
  std::vector<std::uint32_t> Narrow;
  std::vector<double> Wide;
  bool operator==(const TColumnValues&) const = default;
};

struct TStateFrame {
  std::array<int, TableCount> Rows{};
  std::vector<TColumnValues> Columns;          // by StateColumns(), a value per row
  std::vector<double> System;                  // by SystemValueNames()
  std::vector<TTransactionRow> Transactions;  // newest first

  // A value as a real (a float, an integer), and its setting; the column's rows.
  double Value(std::size_t column, std::size_t row) const;
  void SetValue(std::size_t column, std::size_t row, double value);
  std::size_t RowsOf(std::size_t column) const;
};

// The frame of the context's case as it stands.
TStateFrame CaptureState(const engine::TSimContext& context);
// The same into a frame that already holds one, reusing its storage: the server takes a frame
// after every step, and its steps may take less than a millisecond.
void CaptureState(const engine::TSimContext& context, TStateFrame& into);

struct TColumnDelta {
  std::uint16_t Column = 0;
  std::vector<std::uint32_t> Rows;  // 0-based rows; empty: every row, in order
  std::vector<double> Values;
};

struct TStateDelta {
  std::int64_t Seq = 0;
  bool Full = false;       // a snapshot: every value
  bool Mandatory = false;  // the step counted its refresh as mandatory
  std::array<int, TableCount> Rows{};
  std::vector<std::pair<std::uint16_t, double>> System;  // by SystemValueNames()
  std::vector<TColumnDelta> Columns;
  bool TransactionsChanged = false;
  std::vector<TTransactionRow> Transactions;
  // Nothing changed (a delta that need not be sent).
  bool Empty() const { return !Full && System.empty() && Columns.empty() && !TransactionsChanged; }
};

// What changed from `before` to `now`; everything (a snapshot) when before is null. Values are
// compared as stored, bit for bit, so a value that stays NaN is not sent again.
TStateDelta DiffState(const TStateFrame* before, const TStateFrame& now);

// Brings a client's copy of the case to the state of the delta: the values set, the voltages'
// rectangular parts and the admittance matrix made to follow, the generators a scheduled change
// added on the server added here. False, with the reason and nothing changed, when the delta
// does not fit the copy (another case: its tables differ; a row or an area out of range).
bool ApplyState(const TStateDelta& delta, engine::TSimContext& context, std::string& problem);

// The delta as the "state" message's body and back. Decoding checks the shape of everything it
// reads (types, lengths, sizes) and refuses rather than guesses.
QCborMap EncodeState(const TStateDelta& delta);
bool DecodeState(const QCborMap& body, TStateDelta& delta, std::string& problem);

// The case read for a client: the network, its sections and options, its solution prepared (the
// admittance matrix, for the flows the windows show), without its script (the server plays it)
// and without a power flow (the server's state comes next). The context's clock is at the case's
// start time, stopped. Throws what the readers throw.
void LoadClientCase(engine::TSimContext& context, const std::string& casePath);

}  // namespace ohmora::classroom
