#include "classroom/state.h"

#include <QCborArray>
#include <QCborValue>
#include <QtEndian>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "model/case_reader.h"
#include "model/changes.h"
#include "model/ltc.h"
#include "solution/case_run.h"
#include "solution/solution.h"

namespace ohmora::classroom {

namespace {

using model::AreaRec;
using model::BusRec;
using model::GenRec;
using model::LTCRec;
using model::TTRLine;

// What a column's change asks of the copy beyond its value.
enum class TEffect : std::uint8_t { None, Voltage, Network };

template <class R>
struct TCol {
  std::string_view Name;
  TValueKind Kind;
  double (*Get)(const R&);
  void (*Set)(R&, double);
  TEffect Effect = TEffect::None;
};

constexpr auto F32 = TValueKind::F32;
constexpr auto F64 = TValueKind::F64;
constexpr auto I32 = TValueKind::I32;
constexpr auto U8 = TValueKind::U8;

// A whole number of the value, within the field's range (a NaN is 0).
template <class T>
T Whole(double v) {
  if (!(v == v)) return 0;
  const double lo = static_cast<double>(std::numeric_limits<T>::min());
  const double hi = static_cast<double>(std::numeric_limits<T>::max());
  return static_cast<T>(std::clamp(std::nearbyint(v), lo, hi));
}

float Real(double v) {
  return static_cast<float>(v);
}

#define OHMORA_F(field) \
  [](const auto& r) { return static_cast<double>(r.field); }, [](auto& r, double v) { r.field = Real(v); }
#define OHMORA_X(field) \
  [](const auto& r) { return static_cast<double>(r.field); }, \
      [](auto& r, double v) { r.field = static_cast<Extended>(v); }
#define OHMORA_B(field) \
  [](const auto& r) { return r.field ? 1.0 : 0.0; }, [](auto& r, double v) { r.field = v != 0; }
#define OHMORA_I(field, T) \
  [](const auto& r) { return static_cast<double>(r.field); }, \
      [](auto& r, double v) { r.field = Whole<T>(v); }

// Bus voltages first: the voltage effect reads both once they are set.
constexpr TCol<BusRec> BusColumns[] = {
    {"bus.vm", F32, OHMORA_X(Voltage), TEffect::Voltage},
    {"bus.va", F32, OHMORA_X(Angle), TEffect::Voltage},
    {"bus.p", F32, OHMORA_F(LoadP)},
    {"bus.q", F32, OHMORA_F(LoadQ)},
    {"bus.sp", F32, OHMORA_F(SchedLoadP)},
    {"bus.sq", F32, OHMORA_F(SchedLoadQ)},
    {"bus.pf", F32, OHMORA_F(LoadPFactor)},
    {"bus.qf", F32, OHMORA_F(LoadQFactor)},
    {"bus.g", F32, OHMORA_F(ShuntG), TEffect::Network},
    {"bus.b", F32, OHMORA_F(CapacitorB), TEffect::Network},
    {"bus.capon", U8, OHMORA_B(CapacitorOn), TEffect::Network},
    {"bus.loadon", U8, OHMORA_B(LoadConnected)},
    {"bus.live", U8, OHMORA_I(Energised, std::uint8_t)},
    {"bus.aslack", U8, OHMORA_B(AreaSlack)},
    {"bus.type", I32, OHMORA_I(Type, std::int16_t)},
};

// The generator's bus first: a row the copy does not have yet is a generator a scheduled change
// added, made at that bus before its other values are set.
constexpr TCol<GenRec> GenColumns[] = {
    {"gen.bus", I32, OHMORA_I(BusIndex, std::int32_t)},
    {"gen.on", U8, OHMORA_B(InService)},
    {"gen.agc", U8, OHMORA_B(OnAGC)},
    {"gen.avr", U8, OHMORA_B(AVROn)},
    {"gen.varlim", U8, OHMORA_B(AtVarLimit)},
    {"gen.costed", U8, OHMORA_B(HasDispatchData)},
    {"gen.fixavg", U8, OHMORA_B(FixedAverageCostFlag)},
    {"gen.regbus", I32, OHMORA_I(RegBus, std::int32_t)},
    {"gen.p", F32, OHMORA_F(P)},
    {"gen.pset", F32, OHMORA_F(PSetpoint)},
    {"gen.pact", F32, OHMORA_F(PActual)},
    {"gen.q", F32, OHMORA_F(Q)},
    {"gen.slackadj", F32, OHMORA_F(SlackMWAdjust)},
    {"gen.vset", F32, OHMORA_F(VoltageSetpoint)},
    {"gen.qmax", F32, OHMORA_F(QMax)},
    {"gen.qmin", F32, OHMORA_F(QMin)},
    {"gen.pmax", F32, OHMORA_F(PMax)},
    {"gen.pmin", F32, OHMORA_F(PMin)},
    {"gen.rampup", F32, OHMORA_F(RampUp)},
    {"gen.rampdown", F32, OHMORA_F(RampDown)},
    {"gen.ca", F32, OHMORA_F(CostA)},
    {"gen.cb", F32, OHMORA_F(CostB)},
    {"gen.cc", F32, OHMORA_F(CostC)},
    {"gen.cd", F32, OHMORA_F(CostD)},
    {"gen.avgcost", F32, OHMORA_F(FixedAverageCost)},
    {"gen.part", F32, OHMORA_F(ParticipationFactor)},
    {"gen.lsens", F32, OHMORA_F(LossSensitivity)},
    {"gen.plsens", F32, OHMORA_F(PrevLossSensitivity)},
    {"gen.target", F32, OHMORA_F(DispatchTarget)},
    {"gen.qmaxslope", F32, OHMORA_F(QMaxSlope)},
    {"gen.qminslope", F32, OHMORA_F(QMinSlope)},
    {"gen.damping", F32, OHMORA_F(Damping)},
    {"gen.h", F32, OHMORA_F(H)},
    {"gen.inertia", F32, OHMORA_F(InertiaTerm)},
    {"gen.gain", F32, OHMORA_F(RegulationGain)},
};

constexpr TCol<TTRLine> BranchColumns[] = {
    {"br.on", U8, OHMORA_B(InService), TEffect::Network},
    {"br.r", F32, OHMORA_F(R), TEffect::Network},
    {"br.x", F32, OHMORA_F(X), TEffect::Network},
    {"br.b", F32, OHMORA_F(B), TEffect::Network},
    {"br.tap", F32, OHMORA_F(TapRatio), TEffect::Network},
    {"br.phase", F32, OHMORA_F(PhaseShift), TEffect::Network},
    {"br.rate1", F32, OHMORA_F(Rating1)},
    {"br.rate2", F32, OHMORA_F(Rating2)},
    {"br.rate3", F32, OHMORA_F(Rating3)},
    {"br.heat", F32, OHMORA_F(HeatAccum)},
    {"br.outage", F32, OHMORA_F(OutageEndTime)},
};

constexpr TCol<AreaRec> AreaColumns[] = {
    {"area.status", U8, OHMORA_I(ControlStatus, std::uint8_t)},
    {"area.slack", I32, OHMORA_I(SlackBus, std::int32_t)},
    {"area.export", F32, OHMORA_F(ScheduledExport)},
    {"area.tol", F32, OHMORA_F(Tolerance)},
    {"area.pmult", F32, OHMORA_F(LoadPMultiplier)},
    {"area.qmult", F32, OHMORA_F(LoadQMultiplier)},
    {"area.inadv", F32, OHMORA_F(Inadvertent)},
    {"area.cost", F64, OHMORA_X(AccumulatedCost)},
    {"area.result", U8, OHMORA_I(DispatchResult, std::uint8_t)},
    {"area.lambda", F32, OHMORA_F(Lambda)},
};

constexpr TCol<LTCRec> ControlColumns[] = {
    {"ltc.on", U8, OHMORA_I(ControlOn, std::uint8_t)},
    {"ltc.low", F32, OHMORA_F(BandLow)},
    {"ltc.high", F32, OHMORA_F(BandHigh)},
    {"ltc.min", F32, OHMORA_F(Minimum)},
    {"ltc.max", F32, OHMORA_F(Maximum)},
    {"ltc.step", F64, OHMORA_X(Step)},
    {"ltc.half", I32, OHMORA_I(HalfRange, std::int16_t)},
};

#undef OHMORA_F
#undef OHMORA_X
#undef OHMORA_B
#undef OHMORA_I

constexpr std::size_t BusCount = std::size(BusColumns);
constexpr std::size_t GenCount = std::size(GenColumns);
constexpr std::size_t BranchCount = std::size(BranchColumns);
constexpr std::size_t AreaCount = std::size(AreaColumns);
constexpr std::size_t ControlCount = std::size(ControlColumns);
constexpr std::size_t ColumnCount = BusCount + GenCount + BranchCount + AreaCount + ControlCount;

const std::vector<TColumnInfo>& Infos() {
  static const std::vector<TColumnInfo> infos = [] {
    std::vector<TColumnInfo> v;
    for (const auto& c : BusColumns) v.push_back({c.Name, TTable::Bus, c.Kind});
    for (const auto& c : GenColumns) v.push_back({c.Name, TTable::Gen, c.Kind});
    for (const auto& c : BranchColumns) v.push_back({c.Name, TTable::Branch, c.Kind});
    for (const auto& c : AreaColumns) v.push_back({c.Name, TTable::Area, c.Kind});
    for (const auto& c : ControlColumns) v.push_back({c.Name, TTable::Control, c.Kind});
    return v;
  }();
  return infos;
}

// --- The run's scalar values ---------------------------------------------------------------

struct TSystemValue {
  std::string_view Name;
  double (*Get)(const engine::TSimContext&);
  void (*Set)(engine::TSimContext&, double);
};

const TSystemValue SystemValues[] = {
    {"time", [](const engine::TSimContext& c) { return static_cast<double>(c.State.Time); },
     [](engine::TSimContext& c, double v) { c.State.Time = v; }},
    {"dt", [](const engine::TSimContext& c) { return static_cast<double>(c.State.Dt); },
     [](engine::TSimContext& c, double v) { c.State.Dt = v; }},
    {"freq", [](const engine::TSimContext& c) { return static_cast<double>(c.Settings.Frequency); },
     [](engine::TSimContext& c, double v) { c.Settings.Frequency = v; }},
    {"speedup",
     [](const engine::TSimContext& c) { return static_cast<double>(c.Settings.SimTimeSpeedup); },
     [](engine::TSimContext& c, double v) { c.Settings.SimTimeSpeedup = Real(v); }},
    {"running", [](const engine::TSimContext& c) { return static_cast<double>(c.State.Running); },
     [](engine::TSimContext& c, double v) { c.State.Running = Whole<std::int16_t>(v); }},
    {"paused", [](const engine::TSimContext& c) { return c.State.Paused ? 1.0 : 0.0; },
     [](engine::TSimContext& c, double v) { c.State.Paused = v != 0; }},
    {"blackout", [](const engine::TSimContext& c) { return c.State.Blackout ? 1.0 : 0.0; },
     [](engine::TSimContext& c, double v) { c.State.Blackout = v != 0; }},
    {"ended", [](const engine::TSimContext& c) { return c.State.Ended ? 1.0 : 0.0; },
     [](engine::TSimContext& c, double v) { c.State.Ended = v != 0; }},
    {"steps", [](const engine::TSimContext& c) { return static_cast<double>(c.State.StepCount); },
     [](engine::TSimContext& c, double v) { c.State.StepCount = Whole<std::int64_t>(v); }},
    {"error",
     [](const engine::TSimContext& c) { return c.System ? c.System->ErrorCode * 1.0 : 0.0; },
     [](engine::TSimContext& c, double v) {
       if (c.System) c.System->ErrorCode = Whole<std::int16_t>(v);
     }},
    {"slackbus",
     [](const engine::TSimContext& c) { return c.System ? c.System->SlackBus * 1.0 : 0.0; },
     [](engine::TSimContext& c, double v) {
       if (c.System) c.System->SlackBus = Whole<std::int32_t>(v);
     }},
    {"slackoff",
     [](const engine::TSimContext& c) {
       return c.System && c.System->SlackOfflinePermitted ? 1.0 : 0.0;
     },
     [](engine::TSimContext& c, double v) {
       if (c.System) c.System->SlackOfflinePermitted = v != 0;
     }},
    {"ramplimits",
     [](const engine::TSimContext& c) { return c.Settings.EnforceGenMWRampLimits ? 1.0 : 0.0; },
     [](engine::TSimContext& c, double v) { c.Settings.EnforceGenMWRampLimits = v != 0; }},
    {"heating", [](const engine::TSimContext& c) { return c.Settings.CheckHeating ? 1.0 : 0.0; },
     [](engine::TSimContext& c, double v) { c.Settings.CheckHeating = v != 0; }},
    {"unexpected",
     [](const engine::TSimContext& c) { return static_cast<double>(c.UnexpectedEventsLevel); },
     [](engine::TSimContext& c, double v) { c.UnexpectedEventsLevel = Whole<int>(v); }},
    {"freqmodel",
     [](const engine::TSimContext& c) { return static_cast<double>(c.Settings.SysFreqModel); },
     [](engine::TSimContext& c, double v) { c.Settings.SysFreqModel = Whole<int>(v); }},
    {"block", [](const engine::TSimContext& c) { return static_cast<double>(c.Settings.PowerBlock); },
     [](engine::TSimContext& c, double v) { c.Settings.PowerBlock = Real(v); }},
    {"ramptime",
     [](const engine::TSimContext& c) { return static_cast<double>(c.Settings.TransRampTime); },
     [](engine::TSimContext& c, double v) { c.Settings.TransRampTime = Real(v); }},
    {"fixedstep", [](const engine::TSimContext& c) { return static_cast<double>(c.FixedStep); },
     [](engine::TSimContext& c, double v) { c.FixedStep = v; }},
    {"start", [](const engine::TSimContext& c) { return static_cast<double>(c.Settings.StartTime); },
     [](engine::TSimContext& c, double v) { c.Settings.StartTime = v; }},
    {"end", [](const engine::TSimContext& c) { return static_cast<double>(c.Settings.EndTime); },
     [](engine::TSimContext& c, double v) { c.Settings.EndTime = v; }},
};

const std::vector<std::string_view>& SystemNames() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> v;
    for (const auto& s : SystemValues) v.push_back(s.Name);
    return v;
  }();
  return names;
}

// --- Rows of the tables ------------------------------------------------------------------

std::array<int, TableCount> TableRows(const model::PowerSystem& s) {
  return {s.BusCount(), s.GenCount(), s.BranchCount(), s.AreaCount(),
          static_cast<int>(s.Controls.size())};
}

// A value as the frame keeps it: a float's bits, an integer, or the 8-byte real itself. What a
// getter gives for an integer column is that field's own integer, which converts exactly; any
// other value is rounded into the column's range.
template <TValueKind Kind, bool FromField = false>
void Store(void* column, int k, double v) {
  if constexpr (Kind == TValueKind::F64) {
    static_cast<double*>(column)[k] = v;
  } else if constexpr (Kind == TValueKind::F32) {
    static_cast<std::uint32_t*>(column)[k] = std::bit_cast<std::uint32_t>(static_cast<float>(v));
  } else if constexpr (Kind == TValueKind::I32) {
    static_cast<std::uint32_t*>(column)[k] = static_cast<std::uint32_t>(
        FromField ? static_cast<std::int32_t>(v) : Whole<std::int32_t>(v));
  } else {
    static_cast<std::uint32_t*>(column)[k] =
        FromField ? static_cast<std::uint32_t>(v) : Whole<std::uint8_t>(v);
  }
}

void* Storage(TColumnValues& c, TValueKind kind, int rows) {
  if (kind == TValueKind::F64) {
    c.Narrow.clear();
    c.Wide.resize(static_cast<std::size_t>(rows));
    return c.Wide.data();
  }
  c.Wide.clear();
  c.Narrow.resize(static_cast<std::size_t>(rows));
  return c.Narrow.data();
}

// A table's columns, row by row: each record read once, every getter known at compile time so
// that the loop reads the fields directly. The frame is taken after every step, of every record,
// and a step may take less than a millisecond.
template <const auto& Columns, std::size_t... C>
void CaptureTable(std::index_sequence<C...>, std::size_t first, int rows, const auto& row,
                  TStateFrame& frame) {
  void* out[] = {Storage(frame.Columns[first + C], Columns[C].Kind, rows)...};
  for (int k = 0; k < rows; ++k) {
    const auto& r = row(k);
    (Store<Columns[C].Kind, true>(out[C], k, Columns[C].Get(r)), ...);
  }
}

template <const auto& Columns>
void CaptureTable(std::size_t first, int rows, const auto& row, TStateFrame& frame) {
  CaptureTable<Columns>(std::make_index_sequence<std::size(Columns)>(), first, rows, row, frame);
}

double FromNarrow(TValueKind kind, std::uint32_t u) {
  switch (kind) {
    case TValueKind::F32:
      return std::bit_cast<float>(u);
    case TValueKind::I32:
      return static_cast<std::int32_t>(u);
    default:
      return u;
  }
}

bool SameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

std::span<const TColumnInfo> StateColumns() {
  return Infos();
}

std::span<const std::string_view> SystemValueNames() {
  return SystemNames();
}

double TStateFrame::Value(std::size_t column, std::size_t row) const {
  const TColumnValues& c = Columns[column];
  if (Infos()[column].Kind == TValueKind::F64) return c.Wide[row];
  return FromNarrow(Infos()[column].Kind, c.Narrow[row]);
}

void TStateFrame::SetValue(std::size_t column, std::size_t row, double value) {
  TColumnValues& c = Columns[column];
  switch (Infos()[column].Kind) {
    case TValueKind::F64:
      c.Wide[row] = value;
      break;
    case TValueKind::F32:
      Store<TValueKind::F32>(c.Narrow.data(), static_cast<int>(row), value);
      break;
    case TValueKind::I32:
      Store<TValueKind::I32>(c.Narrow.data(), static_cast<int>(row), value);
      break;
    case TValueKind::U8:
      Store<TValueKind::U8>(c.Narrow.data(), static_cast<int>(row), value);
      break;
  }
}

std::size_t TStateFrame::RowsOf(std::size_t column) const {
  const TColumnValues& c = Columns[column];
  return Infos()[column].Kind == TValueKind::F64 ? c.Wide.size() : c.Narrow.size();
}

TStateFrame CaptureState(const engine::TSimContext& context) {
  TStateFrame frame;
  CaptureState(context, frame);
  return frame;
}

void CaptureState(const engine::TSimContext& context, TStateFrame& frame) {
  frame.Columns.resize(ColumnCount);
  frame.System.resize(std::size(SystemValues));
  for (std::size_t i = 0; i < std::size(SystemValues); ++i)
    frame.System[i] = SystemValues[i].Get(context);
  frame.Transactions.clear();
  if (!context.System) {
    frame.Rows = {};
    for (auto& c : frame.Columns) c = {};
    return;
  }
  const model::PowerSystem& s = *context.System;
  frame.Rows = TableRows(s);
  std::size_t first = 0;
  CaptureTable<BusColumns>(first, frame.Rows[0],
                           [&](int k) -> const BusRec& { return s.Bus(k + 1); }, frame);
  first += BusCount;
  CaptureTable<GenColumns>(first, frame.Rows[1],
                           [&](int k) -> const GenRec& { return s.Gen(k + 1); }, frame);
  first += GenCount;
  CaptureTable<BranchColumns>(
      first, frame.Rows[2],
      [&](int k) -> const TTRLine& { return *s.BranchStore[static_cast<std::size_t>(k)]; }, frame);
  first += BranchCount;
  CaptureTable<AreaColumns>(first, frame.Rows[3],
                            [&](int k) -> const AreaRec& { return s.Area(k + 1); }, frame);
  first += AreaCount;
  CaptureTable<ControlColumns>(
      first, frame.Rows[4],
      [&](int k) -> const LTCRec& { return *s.Controls[static_cast<std::size_t>(k)]; }, frame);
  for (const engine::TMWTransaction* t = context.Transactions.Head(); t; t = t->Next)
    frame.Transactions.push_back({t->Buyer, t->Seller, static_cast<double>(t->StartTime),
                                  static_cast<double>(t->EndTime), t->Amount, t->Current,
                                  t->Price});
}

TStateDelta DiffState(const TStateFrame* before, const TStateFrame& now) {
  TStateDelta delta;
  delta.Full = before == nullptr;
  delta.Rows = now.Rows;
  for (std::size_t i = 0; i < now.System.size(); ++i)
    if (!before || i >= before->System.size() || !SameBits(before->System[i], now.System[i]))
      delta.System.emplace_back(static_cast<std::uint16_t>(i), now.System[i]);
  const auto& infos = Infos();
  for (std::size_t c = 0; c < now.Columns.size() && c < infos.size(); ++c) {
    const TValueKind kind = infos[c].Kind;
    const std::size_t n = now.RowsOf(c);
    if (n == 0) continue;
    TColumnDelta d;
    d.Column = static_cast<std::uint16_t>(c);
    const TColumnValues* old = before && c < before->Columns.size() ? &before->Columns[c] : nullptr;
    auto every = [&] {
      d.Rows.clear();
      d.Values.resize(n);
      for (std::size_t k = 0; k < n; ++k) d.Values[k] = now.Value(c, k);
    };
    if (!old) {
      every();
      delta.Columns.push_back(std::move(d));
      continue;
    }
    // Most columns (limits, costs, ratings) stand still from step to step: one comparison of
    // the whole column tells.
    if (*old == now.Columns[c]) continue;
    if (kind == TValueKind::F64) {
      const std::vector<double>& v = now.Columns[c].Wide;
      for (std::size_t k = 0; k < n; ++k)
        if (k >= old->Wide.size() || !SameBits(old->Wide[k], v[k])) {
          d.Rows.push_back(static_cast<std::uint32_t>(k));
          d.Values.push_back(v[k]);
        }
    } else {
      const std::vector<std::uint32_t>& v = now.Columns[c].Narrow;
      for (std::size_t k = 0; k < n; ++k)
        if (k >= old->Narrow.size() || old->Narrow[k] != v[k]) {
          d.Rows.push_back(static_cast<std::uint32_t>(k));
          d.Values.push_back(FromNarrow(kind, v[k]));
        }
    }
    if (d.Rows.empty()) continue;
    // Every row sent as it stands costs a value a row; a row named costs its index besides.
    if (d.Rows.size() * 2 >= n) every();
    delta.Columns.push_back(std::move(d));
  }
  delta.TransactionsChanged = !before || before->Transactions != now.Transactions;
  if (delta.TransactionsChanged) delta.Transactions = now.Transactions;
  return delta;
}

namespace {

// The values of one delta column for one table, after its checks.
template <class R, std::size_t N>
void SetTable(const TCol<R> (&columns)[N], std::size_t first, const TColumnDelta& d,
              const auto& row, bool& voltage, bool& network, std::vector<char>& voltageRows) {
  const TCol<R>& col = columns[d.Column - first];
  const bool dense = d.Rows.empty();
  for (std::size_t i = 0; i < d.Values.size(); ++i) {
    const std::uint32_t k = dense ? static_cast<std::uint32_t>(i) : d.Rows[i];
    R& r = row(static_cast<int>(k));
    const double before = col.Get(r);
    col.Set(r, d.Values[i]);
    if (SameBits(before, col.Get(r))) continue;
    if (col.Effect == TEffect::Network) network = true;
    if (col.Effect == TEffect::Voltage) {
      voltage = true;
      if (k < voltageRows.size()) voltageRows[k] = 1;
    }
  }
}

}  // namespace

bool ApplyState(const TStateDelta& delta, engine::TSimContext& context, std::string& problem) {
  if (!context.System) {
    problem = "no case is open";
    return false;
  }
  model::PowerSystem& s = *context.System;
  const std::array<int, TableCount> rows = TableRows(s);
  for (int t = 0; t < TableCount; ++t) {
    // Generators alone may grow: a scheduled change adds them.
    const bool fits = t == 1 ? delta.Rows[1] >= rows[1] && delta.Rows[1] <= model::MXGen
                             : delta.Rows[static_cast<std::size_t>(t)] == rows[static_cast<std::size_t>(t)];
    if (!fits) {
      problem = "the server's case does not match this copy (table " + std::to_string(t) +
                " has " + std::to_string(delta.Rows[static_cast<std::size_t>(t)]) +
                " rows, the copy " + std::to_string(rows[static_cast<std::size_t>(t)]) + ")";
      return false;
    }
  }
  const auto& infos = Infos();
  const std::size_t genBusColumn = BusCount;  // "gen.bus"
  std::vector<double> newGenBuses(static_cast<std::size_t>(delta.Rows[1] - rows[1]), -1);
  // Every check before any change: a delta is taken whole or not at all.
  for (const TColumnDelta& d : delta.Columns) {
    if (d.Column >= infos.size()) {
      problem = "unknown column";
      return false;
    }
    const int n = delta.Rows[static_cast<std::size_t>(infos[d.Column].Table)];
    if (d.Rows.empty() ? d.Values.size() != static_cast<std::size_t>(n)
                       : d.Rows.size() != d.Values.size()) {
      problem = "column " + std::string(infos[d.Column].Name) + " has " +
                std::to_string(d.Values.size()) + " values for its rows";
      return false;
    }
    for (std::uint32_t k : d.Rows)
      if (k >= static_cast<std::uint32_t>(n)) {
        problem = "column " + std::string(infos[d.Column].Name) + " names row " +
                  std::to_string(k) + " of " + std::to_string(n);
        return false;
      }
    if (d.Column == genBusColumn)
      for (std::size_t i = 0; i < d.Values.size(); ++i) {
        const std::uint32_t k = d.Rows.empty() ? static_cast<std::uint32_t>(i) : d.Rows[i];
        if (k >= static_cast<std::uint32_t>(rows[1])) newGenBuses[k - static_cast<std::uint32_t>(rows[1])] = d.Values[i];
      }
  }
  for (double bus : newGenBuses)
    if (!(bus >= 1 && bus <= s.BusCount() && s.Bus(static_cast<int>(bus)).Type == 0)) {
      problem = "a generator the server added stands at no load bus of this copy";
      return false;
    }
  for (const TTransactionRow& t : delta.Transactions)
    if (t.Buyer < 1 || t.Buyer > s.AreaCount() || t.Seller < 1 || t.Seller > s.AreaCount()) {
      problem = "a transaction names an area the case does not have";
      return false;
    }
  for (const auto& [index, value] : delta.System)
    if (index >= std::size(SystemValues)) {
      problem = "unknown value of the run";
      return false;
    }

  for (double bus : newGenBuses) model::AddGeneratorAtBus(s, static_cast<int>(bus));
  s.GenAddedFlag = false;  // nobody solves here

  bool voltage = false, network = false;
  std::vector<char> voltageRows(static_cast<std::size_t>(s.BusCount()), 0);
  for (const TColumnDelta& d : delta.Columns) {
    switch (infos[d.Column].Table) {
      case TTable::Bus:
        SetTable(BusColumns, 0, d, [&](int k) -> BusRec& { return s.Bus(k + 1); }, voltage,
                 network, voltageRows);
        break;
      case TTable::Gen:
        SetTable(GenColumns, BusCount, d, [&](int k) -> GenRec& { return s.Gen(k + 1); }, voltage,
                 network, voltageRows);
        break;
      case TTable::Branch:
        SetTable(BranchColumns, BusCount + GenCount, d,
                 [&](int k) -> TTRLine& { return *s.BranchStore[static_cast<std::size_t>(k)]; },
                 voltage, network, voltageRows);
        break;
      case TTable::Area:
        SetTable(AreaColumns, BusCount + GenCount + BranchCount, d,
                 [&](int k) -> AreaRec& { return s.Area(k + 1); }, voltage, network, voltageRows);
        break;
      case TTable::Control:
        SetTable(ControlColumns, BusCount + GenCount + BranchCount + AreaCount, d,
                 [&](int k) -> LTCRec& { return *s.Controls[static_cast<std::size_t>(k)]; },
                 voltage, network, voltageRows);
        break;
    }
  }
  if (voltage)
    for (int b = 1; b <= s.BusCount(); ++b)
      if (voltageRows[static_cast<std::size_t>(b - 1)]) {
        BusRec& bus = s.Bus(b);
        solution::SetVoltage(bus, bus.Voltage, bus.Angle);
      }
  // The flows the windows show come from the admittance matrix's stamps: a branch or shunt
  // changed on the server is stamped afresh here.
  if (network) solution::BuildYbus(s);

  for (const auto& [index, value] : delta.System) SystemValues[index].Set(context, value);
  if (delta.TransactionsChanged) {
    context.Transactions.Clear();
    // The list runs newest first and adds at its head: the oldest goes in first.
    for (auto it = delta.Transactions.rbegin(); it != delta.Transactions.rend(); ++it) {
      engine::TMWTransaction& t = context.Transactions.Add(
          static_cast<std::int16_t>(it->Buyer), static_cast<std::int16_t>(it->Seller), it->Start,
          it->End, it->Amount, it->Price);
      t.Current = it->Current;
    }
  }
  return true;
}

// --- CBOR ------------------------------------------------------------------------------------

namespace {

// The typed arrays of RFC 8746, little-endian.
constexpr quint64 TagUint8 = 64;
constexpr quint64 TagUint32LE = 70;
constexpr quint64 TagSint32LE = 78;
constexpr quint64 TagFloat32LE = 85;
constexpr quint64 TagFloat64LE = 86;

template <class T>
QByteArray Packed(const std::vector<double>& values, T (*convert)(double)) {
  QByteArray bytes(static_cast<qsizetype>(values.size() * sizeof(T)), Qt::Uninitialized);
  char* out = bytes.data();
  for (double v : values) {
    const T x = convert(v);
    if constexpr (sizeof(T) == 1) {
      std::memcpy(out, &x, 1);
    } else if constexpr (std::is_floating_point_v<T>) {
      using U = std::conditional_t<sizeof(T) == 4, quint32, quint64>;
      U u;
      std::memcpy(&u, &x, sizeof u);
      qToLittleEndian(u, out);
    } else {
      qToLittleEndian(x, out);
    }
    out += sizeof(T);
  }
  return bytes;
}

QCborValue TypedValues(TValueKind kind, const std::vector<double>& values) {
  switch (kind) {
    case TValueKind::F32:
      return QCborValue(QCborTag(TagFloat32LE), Packed<float>(values, [](double v) { return static_cast<float>(v); }));
    case TValueKind::F64:
      return QCborValue(QCborTag(TagFloat64LE), Packed<double>(values, [](double v) { return v; }));
    case TValueKind::I32:
      return QCborValue(QCborTag(TagSint32LE), Packed<qint32>(values, [](double v) { return Whole<qint32>(v); }));
    case TValueKind::U8:
      return QCborValue(QCborTag(TagUint8), Packed<quint8>(values, [](double v) { return Whole<quint8>(v); }));
  }
  return {};
}

// The byte string of a typed array of the tag; false when the value is not one.
bool TypedBytes(const QCborValue& value, quint64 tag, std::size_t width, QByteArray& bytes) {
  if (!value.isTag() || static_cast<quint64>(value.tag()) != tag) return false;
  const QCborValue inner = value.taggedValue();
  if (!inner.isByteArray()) return false;
  bytes = inner.toByteArray();
  return static_cast<std::size_t>(bytes.size()) % width == 0;
}

bool ReadTyped(const QCborValue& value, TValueKind kind, std::vector<double>& out) {
  QByteArray b;
  const char* p = nullptr;
  switch (kind) {
    case TValueKind::F32: {
      if (!TypedBytes(value, TagFloat32LE, 4, b)) return false;
      p = b.constData();
      for (qsizetype i = 0; i < b.size(); i += 4) {
        const quint32 u = qFromLittleEndian<quint32>(p + i);
        float f;
        std::memcpy(&f, &u, 4);
        out.push_back(f);
      }
      return true;
    }
    case TValueKind::F64: {
      if (!TypedBytes(value, TagFloat64LE, 8, b)) return false;
      p = b.constData();
      for (qsizetype i = 0; i < b.size(); i += 8) {
        const quint64 u = qFromLittleEndian<quint64>(p + i);
        double d;
        std::memcpy(&d, &u, 8);
        out.push_back(d);
      }
      return true;
    }
    case TValueKind::I32: {
      if (!TypedBytes(value, TagSint32LE, 4, b)) return false;
      p = b.constData();
      for (qsizetype i = 0; i < b.size(); i += 4) out.push_back(qFromLittleEndian<qint32>(p + i));
      return true;
    }
    case TValueKind::U8: {
      if (!TypedBytes(value, TagUint8, 1, b)) return false;
      for (char c : b) out.push_back(static_cast<unsigned char>(c));
      return true;
    }
  }
  return false;
}

// A whole number of the value when it is one within [lo, hi].
bool WholeNumber(const QCborValue& v, std::int64_t lo, std::int64_t hi, std::int64_t& n) {
  if (!v.isInteger()) return false;
  n = v.toInteger();
  return n >= lo && n <= hi;
}

bool Number(const QCborValue& v, double& x) {
  if (v.isDouble()) {
    x = v.toDouble();
    return true;
  }
  if (v.isInteger()) {
    x = static_cast<double>(v.toInteger());
    return true;
  }
  return false;
}

const char* const TableKeys[TableCount] = {"buses", "gens", "branches", "areas", "controls"};

}  // namespace

QCborMap EncodeState(const TStateDelta& delta) {
  QCborMap m;
  m[QLatin1String("seq")] = static_cast<qint64>(delta.Seq);
  m[QLatin1String("full")] = delta.Full;
  m[QLatin1String("mandatory")] = delta.Mandatory;
  QCborMap rows;
  for (int t = 0; t < TableCount; ++t)
    rows[QLatin1String(TableKeys[t])] = delta.Rows[static_cast<std::size_t>(t)];
  m[QLatin1String("rows")] = rows;
  QCborMap sys;
  for (const auto& [index, value] : delta.System)
    sys[QLatin1String(SystemValues[index].Name.data(),
                      static_cast<qsizetype>(SystemValues[index].Name.size()))] = value;
  m[QLatin1String("sys")] = sys;
  QCborMap cols;
  const auto& infos = Infos();
  for (const TColumnDelta& d : delta.Columns) {
    const TColumnInfo& info = infos[d.Column];
    QCborMap col;
    if (!d.Rows.empty()) {
      QByteArray idx(static_cast<qsizetype>(d.Rows.size() * 4), Qt::Uninitialized);
      for (std::size_t i = 0; i < d.Rows.size(); ++i)
        qToLittleEndian(static_cast<quint32>(d.Rows[i]), idx.data() + i * 4);
      col[QLatin1String("r")] = QCborValue(QCborTag(TagUint32LE), idx);
    }
    col[QLatin1String("v")] = TypedValues(info.Kind, d.Values);
    cols[QLatin1String(info.Name.data(), static_cast<qsizetype>(info.Name.size()))] = col;
  }
  m[QLatin1String("cols")] = cols;
  if (delta.TransactionsChanged) {
    QCborArray tx;
    for (const TTransactionRow& t : delta.Transactions)
      tx.append(QCborArray{t.Buyer, t.Seller, t.Start, t.End, static_cast<double>(t.Amount),
                           static_cast<double>(t.Current), static_cast<double>(t.Price)});
    m[QLatin1String("tx")] = tx;
  }
  return m;
}

bool DecodeState(const QCborMap& body, TStateDelta& delta, std::string& problem) {
  delta = TStateDelta{};
  std::int64_t n = 0;
  if (!WholeNumber(body.value(QLatin1String("seq")), 0, std::numeric_limits<std::int64_t>::max(),
                   n)) {
    problem = "state: no sequence number";
    return false;
  }
  delta.Seq = n;
  delta.Full = body.value(QLatin1String("full")).toBool(false);
  delta.Mandatory = body.value(QLatin1String("mandatory")).toBool(false);
  const QCborValue rows = body.value(QLatin1String("rows"));
  if (!rows.isMap()) {
    problem = "state: no table sizes";
    return false;
  }
  const QCborMap sizes = rows.toMap();
  for (int t = 0; t < TableCount; ++t) {
    if (!WholeNumber(sizes.value(QLatin1String(TableKeys[t])), 0, model::MXBus * 4, n)) {
      problem = std::string("state: no size of ") + TableKeys[t];
      return false;
    }
    delta.Rows[static_cast<std::size_t>(t)] = static_cast<int>(n);
  }
  const QCborValue sys = body.value(QLatin1String("sys"));
  if (!sys.isUndefined()) {
    if (!sys.isMap()) {
      problem = "state: the run's values are not a map";
      return false;
    }
    const auto& names = SystemNames();
    const QCborMap values = sys.toMap();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
      const std::string key = it.key().toString().toStdString();
      const auto found = std::find(names.begin(), names.end(), key);
      if (found == names.end()) continue;  // a value of a later server
      double x = 0;
      if (!Number(it.value(), x)) {
        problem = "state: " + key + " is not a number";
        return false;
      }
      delta.System.emplace_back(static_cast<std::uint16_t>(found - names.begin()), x);
    }
  }
  const QCborValue cols = body.value(QLatin1String("cols"));
  if (!cols.isUndefined()) {
    if (!cols.isMap()) {
      problem = "state: the columns are not a map";
      return false;
    }
    const auto& infos = Infos();
    const QCborMap map = cols.toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
      const std::string key = it.key().toString().toStdString();
      const auto found = std::find_if(infos.begin(), infos.end(),
                                      [&](const TColumnInfo& c) { return c.Name == key; });
      if (found == infos.end()) continue;  // a column of a later server
      if (!it.value().isMap()) {
        problem = "state: column " + key + " is not a map";
        return false;
      }
      const QCborMap col = it.value().toMap();
      TColumnDelta d;
      d.Column = static_cast<std::uint16_t>(found - infos.begin());
      if (!ReadTyped(col.value(QLatin1String("v")), found->Kind, d.Values)) {
        problem = "state: column " + key + " has no values of its type";
        return false;
      }
      const QCborValue r = col.value(QLatin1String("r"));
      if (!r.isUndefined()) {
        QByteArray b;
        if (!TypedBytes(r, TagUint32LE, 4, b)) {
          problem = "state: column " + key + " names its rows otherwise than by a uint32 array";
          return false;
        }
        for (qsizetype i = 0; i < b.size(); i += 4)
          d.Rows.push_back(qFromLittleEndian<quint32>(b.constData() + i));
        if (d.Rows.empty() || d.Rows.size() != d.Values.size()) {
          problem = "state: column " + key + " names other rows than it has values";
          return false;
        }
      }
      delta.Columns.push_back(std::move(d));
    }
  }
  const QCborValue tx = body.value(QLatin1String("tx"));
  if (!tx.isUndefined()) {
    if (!tx.isArray()) {
      problem = "state: the transactions are not a list";
      return false;
    }
    delta.TransactionsChanged = true;
    const QCborArray rowsOfTx = tx.toArray();
    for (const QCborValue& row : rowsOfTx) {
      const QCborArray a = row.toArray();
      TTransactionRow t;
      std::int64_t buyer = 0, seller = 0;
      double v[5];
      bool ok = row.isArray() && a.size() == 7 && WholeNumber(a.at(0), 0, model::MXarea, buyer) &&
                WholeNumber(a.at(1), 0, model::MXarea, seller);
      for (int i = 0; ok && i < 5; ++i) ok = Number(a.at(2 + i), v[i]);
      if (!ok) {
        problem = "state: a transaction is not [buyer, seller, start, end, amount, current, price]";
        return false;
      }
      t.Buyer = static_cast<int>(buyer);
      t.Seller = static_cast<int>(seller);
      t.Start = v[0];
      t.End = v[1];
      t.Amount = static_cast<float>(v[2]);
      t.Current = static_cast<float>(v[3]);
      t.Price = static_cast<float>(v[4]);
      delta.Transactions.push_back(t);
    }
  }
  return true;
}

// --- The client's copy of the case ---------------------------------------------------------

void LoadClientCase(engine::TSimContext& c, const std::string& casePath) {
  model::TSimSettings settings = c.Settings;
  std::unique_ptr<model::PowerSystem> system =
      model::ReadCase(casePath, /*readOptions=*/true, settings, c.Messages(), {});
  c.Solver.MessageLevel = 0;
  c.Solver.Timed = false;
  {
    // The solution's own setup is given a context of its own settings, so that a failure
    // leaves the context's case as it was.
    model::TSimSettings scratch = settings;
    solution::TSolverContext solver(c.Messages(), scratch);
    solution::PrepareCaseForSolution(*system, solver);
  }
  c.Settings = settings;
  c.System = std::move(system);
  c.CasePath = casePath;
  c.Transactions.Clear();
  c.NoticesGiven.clear();
  c.SavedAreaStatus.assign(static_cast<std::size_t>(c.System->AreaCount()) + 1, 0);
  c.State = engine::TSimState{};
  c.State.Time = c.Settings.StartTime;
  c.State.LastFullRefresh = static_cast<Single>(c.Settings.StartTime);
  c.State.ResumeTime = -1;
  c.State.RealTimePacing = false;
  c.System->CaseState = 2;
}

}  // namespace ohmora::classroom
