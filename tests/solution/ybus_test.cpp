// The admittance matrix under switching and parameter changes, branch flows and topology.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <vector>

#include "solution/workspace.h"
#include "solution_fixture.h"
#include "support/test_paths.h"
#include "util/errors.h"

namespace ohmora::test {
namespace {

using solution::Workspace;

// A snapshot of the matrix. The columns are compared along with the values, so a changed pattern
// fails a test as surely as a changed number does. Equality is exact, except that 0 and -0 count
// as equal.
struct TMatrixValues {
  std::vector<std::int32_t> Col;
  std::vector<Single> G, B;
  bool operator==(const TMatrixValues&) const = default;
};

// Copies the vectors out of the live workspace, so a snapshot taken before a switching operation
// still holds the old values afterwards.
TMatrixValues Values(model::PowerSystem& system) {
  const solution::TSolutionWorkspace& ws = Workspace(system);
  return {ws.YCol, ws.YG, ws.YB};
}

// Starting from NAN means that a lookup which fails without writing its outputs also fails the
// caller's equality or tolerance check, instead of passing on a leftover zero.
Single G(const model::PowerSystem& system, int row, int col) {
  Single g = NAN, b = NAN;
  EXPECT_TRUE(solution::YbusValue(system, row, col, g, b)) << "(" << row << ", " << col << ")";
  return g;
}

Single B(const model::PowerSystem& system, int row, int col) {
  Single g = NAN, b = NAN;
  EXPECT_TRUE(solution::YbusValue(system, row, col, g, b)) << "(" << row << ", " << col << ")";
  return b;
}

// Slack 1, buses 2 and 3; a phase-shifting transformer 1-2 and lines 2-3, 1-3.
struct TShifterNet : TNet {
  TShifterNet() {
    Bus(1, 3, 0, 0, 0, 1.02);
    Bus(2, 0, 60, 20);
    Bus(3, 0, 40, 10);
    Shifter = &Line(1, 2, 0.003, 0.07, 0.0);
    // Ratio and angle are set before Open(), which builds the matrix from the branch records as
    // they stand then.
    Shifter->TapRatio = 1.05F;
    Shifter->PhaseShift = 12.0F;
    Line(2, 3, 0.02, 0.11, 0.04);
    Line(1, 3, 0.015, 0.09, 0.03);
    System.Bus(3).CapacitorB = 0.15F;
    System.Bus(2).ShuntG = 0.01F;
    Open();
  }
  model::TTRLine* Shifter = nullptr;
};

TEST(Ybus, StampHasTheTransformerAtTheFromEnd) {
  TShifterNet net;
  const solution::TBranchStamp st = solution::BranchStamp(*net.Shifter);
  // -y e^{j theta} / a and -y e^{-j theta} / a with y = 1 / (R + jX).
  const std::complex<double> y = 1.0 / std::complex<double>(0.003, 0.07);
  // Because of the shift the two off-diagonal entries differ: the from-to entry is turned by +12
  // degrees and the to-from entry by -12, so the matrix is not symmetric here.
  const std::complex<double> rot = std::polar(1.0, 12.0 * std::numbers::pi / 180);
  const std::complex<double> ft = -y * rot / 1.05, tf = -y * std::conj(rot) / 1.05;
  EXPECT_NEAR(st.GFromTo, ft.real(), 1e-4);
  EXPECT_NEAR(st.BFromTo, ft.imag(), 1e-4);
  EXPECT_NEAR(st.GToFrom, tf.real(), 1e-4);
  EXPECT_NEAR(st.BToFrom, tf.imag(), 1e-4);
  // Only the from end is divided by the ratio squared. With y about 0.611 - j14.26, the from-from
  // conductance is 0.611 / 1.1025 = 0.554, while the to-to susceptance stays at -14.26.
  EXPECT_NEAR(st.GFromFrom, (y / (1.05 * 1.05)).real(), 1e-4);
  EXPECT_NEAR(st.BToTo, y.imag(), 1e-4);
  // The shifter is alone between its buses, so the matrix holds its stamp exactly.
  EXPECT_EQ(G(net.System, 1, 2), st.GFromTo);
  EXPECT_EQ(B(net.System, 2, 1), st.BToFrom);
  // Shunts sit on the diagonal: G always, the capacitor while it is closed.
  const solution::TBranchStamp s23 = solution::BranchStamp(*net.System.BranchHead->Next);
  // The list runs from the newest branch to the oldest, so the head is 1-3 and the one after it
  // 2-3.
  const solution::TBranchStamp s13 = solution::BranchStamp(*net.System.BranchHead);
  // Bus 3 is the to end of both lines: -8.78 from 2-3 and -10.796 from 1-3, each with half its
  // charging, plus the capacitor's 0.15, give about -19.43.
  EXPECT_NEAR(B(net.System, 3, 3), s23.BToTo + s13.BToTo + 0.15F, 1e-5);
}

// The from half of a transformer's charging is seen through its ratio, as the reference
// solutions of the public networks model it; added untransformed it acted as a false shunt of
// (B/2)(1 - 1/a^2) and moved the 2383-bus case by 5e-5 pu.
TEST(Ybus, ChargingOfAnOffNominalTransformerIsSeenThroughItsRatio) {
  // The record belongs to no network; the stamp depends on the branch's own fields alone.
  model::TTRLine branch;
  branch.R = 0.002F;
  branch.X = 0.05F;
  branch.B = -0.3F;
  branch.TapRatio = 1.1F;
  const solution::TBranchStamp st = solution::BranchStamp(branch);
  const std::complex<double> y = 1.0 / std::complex<double>(0.002, 0.05);
  const std::complex<double> charge(0, -0.15);
  // Half of B, -0.15, joins y before the division by 1.21. The from susceptance is then -20.118 /
  // 1.21 = -16.626; adding the charging after the division would give -16.653, far outside the
  // tolerance.
  const std::complex<double> ff = (y + charge) / (1.1 * 1.1), tt = y + charge;
  EXPECT_NEAR(st.GFromFrom, ff.real(), 1e-4);
  EXPECT_NEAR(st.BFromFrom, ff.imag(), 1e-4);
  EXPECT_NEAR(st.GToTo, tt.real(), 1e-4);
  EXPECT_NEAR(st.BToTo, tt.imag(), 1e-4);
}

// The comparison is exact on purpose. Subtracting a stamp and adding it back in 4-byte reals can
// leave a last-digit residue on the diagonals, which would build up over repeated switching.
TEST(Ybus, OpeningAndClosingAPhaseShifterRestoresEveryValueBitForBit) {
  TShifterNet net;
  const TMatrixValues before = Values(net.System);
  solution::ChangeLineStatus(net.System, *net.Shifter, false, net.Ctx);
  EXPECT_TRUE(net.Shifter->Changed);
  // The entry reads zero but is still found, since G() also expects the lookup to succeed: opening
  // a branch keeps its position in the pattern.
  EXPECT_EQ(G(net.System, 1, 2), 0.0F);
  EXPECT_EQ(B(net.System, 2, 1), 0.0F);
  EXPECT_NE(Values(net.System), before);
  solution::ChangeLineStatus(net.System, *net.Shifter, true, net.Ctx);
  EXPECT_EQ(Values(net.System), before);
}

TEST(Ybus, ParallelCircuitsShareOnePairAndOpeningOneLeavesTheOther) {
  TNet net;
  net.Bus(1, 3);
  net.Bus(2, 0, 50, 10);
  model::TTRLine& a = net.Line(1, 2, 0.01, 0.1, 0.02, 1);
  model::TTRLine& b = net.Line(1, 2, 0.02, 0.2, 0.01, 2);
  net.Open();
  // A reference to the live workspace, so the size check after the switching sees the current
  // pattern and not a copy.
  const solution::TSolutionWorkspace& ws = Workspace(net.System);
  EXPECT_EQ(ws.YCol.size(), 4u);  // two diagonals and one pair
  const solution::TBranchStamp sa = solution::BranchStamp(a);
  solution::ChangeLineStatus(net.System, b, false, net.Ctx);
  // Exact equality again: what is left must be the first circuit's stamp itself, not a sum from
  // which the second was subtracted with rounding.
  EXPECT_EQ(G(net.System, 1, 2), sa.GFromTo);
  EXPECT_EQ(B(net.System, 1, 2), sa.BFromTo);
  EXPECT_EQ(B(net.System, 2, 2), sa.BToTo);
  EXPECT_EQ(ws.YCol.size(), 4u);
  ASSERT_EQ(net.Solve(), 0);
}

TEST(Ybus, ABranchOpenWhenTheCaseIsOpenedCanBeClosedLater) {
  // Mended: the open branch has its positions from the start (holding zero), so closing it
  // neither fails nor changes the pattern the Jacobian was ordered for.
  auto build = [](bool inService) {
    auto net = std::make_unique<TNet>();
    net->Bus(1, 3, 0, 0, 0, 1.0);
    net->Bus(2, 0, 30, 10);
    net->Bus(3, 0, 30, 10);
    net->Line(1, 2, 0.01, 0.1, 0.02);
    net->Line(2, 3, 0.01, 0.1, 0.02);
    net->Line(1, 3, 0.01, 0.1, 0.02, 1, inService);
    net->Open();
    return net;
  };
  auto net = build(false);
  EXPECT_EQ(G(net->System, 1, 3), 0.0F);
  const std::vector<std::int32_t> order(solution::EliminationOrder(net->System).begin(),
                                        solution::EliminationOrder(net->System).end());
  ASSERT_EQ(net->Solve(), 0);
  const Extended openV3 = net->B(3).Voltage;

  solution::ChangeLineStatus(net->System, *net->System.BranchHead, true, net->Ctx);
  auto closedFromTheStart = build(true);
  EXPECT_EQ(Values(net->System), Values(closedFromTheStart->System));
  EXPECT_EQ(std::vector<std::int32_t>(solution::EliminationOrder(net->System).begin(),
                                      solution::EliminationOrder(net->System).end()),
            order);
  ASSERT_EQ(solution::SolvePowerFlow(0, net->System, net->Ctx), 0);
  ASSERT_EQ(closedFromTheStart->Solve(), 0);
  EXPECT_GT(net->B(3).Voltage, openV3);
  EXPECT_NEAR(static_cast<double>(net->B(3).Voltage),
              static_cast<double>(closedFromTheStart->B(3).Voltage), 1e-5);
}

TEST(Ybus, ClosingABranchWithoutAPositionIsFatal) {
  TNet net;
  net.Bus(1, 3);
  net.Bus(2, 0, 10, 0);
  net.Bus(3, 0, 10, 0);
  net.Line(1, 2, 0.01, 0.1);
  net.Line(1, 3, 0.01, 0.1);
  net.Open();
  // A branch added to the list after the matrix was built, between buses it never joined.
  model::TTRLine& late = net.Line(2, 3, 0.01, 0.1, 0, 1, false);
  try {
    solution::ChangeLineStatus(net.System, late, true, net.Ctx);
    FAIL() << "closing a branch without a matrix position succeeded";
  } catch (const TFatalError& e) {
    EXPECT_EQ(e.Text, "In ChangeLineStatus - Connection not in Ybus");
    EXPECT_EQ(e.Caption, "Error");
  }
  // The refusal is reported once through the sink, and the branch record must still say out of
  // service, so that records and matrix agree after the exception.
  EXPECT_EQ(net.Sink.Beeps, 1);
  EXPECT_FALSE(late.InService);
}

// Guards the incremental updates: whatever order the operations come in, the patched matrix must
// equal one built from the final records. A new operation that edits the matrix in place belongs
// in this sequence.
TEST(Ybus, AfterAnySequenceOfChangesTheMatrixEqualsAFreshBuild) {
  OHMORA_REQUIRE_SHARED();
  const std::string path = (SharedDir() / "cases" / "reference" / "case14.omc").string();
  TOpenCase patched(path);
  TOpenCase fresh(path);
  // The same record changes: through the operations on one case, directly on the other.
  auto nth = [](model::PowerSystem& s, int n) {
    // Counts links from the head, starting at 0, without checking for the end of the list, so the
    // case must hold more than 10 branches for the indices used here.
    model::TTRLine* b = s.BranchHead;
    while (n-- > 0) b = b->Next;
    return b;
  };
  model::PowerSystem& p = *patched.System;
  model::PowerSystem& f = *fresh.System;
  solution::ChangeLineStatus(p, *nth(p, 3), false, patched.Ctx);
  solution::ChangeLineStatus(p, *nth(p, 7), false, patched.Ctx);
  solution::SetBranchParameters(p, *nth(p, 10), 1.1F, -5.0F, 0.001F, 0.2F, 0.0F);
  // Branch 3 is open at this point, so its new parameters may change the record but must not enter
  // the matrix. Branch 10 above is changed while in service, and branch 7 is opened and closed
  // again.
  solution::SetBranchParameters(p, *nth(p, 3), 0.95F, 0.0F, 0.05F, 0.15F, 0.03F);
  solution::ChangeLineStatus(p, *nth(p, 7), true, patched.Ctx);
  solution::SetCapStatus(p, 9, false);
  // The susceptance is replaced between opening and closing the capacitor, so the closing must add
  // the new 0.3 and not the value that was taken off.
  solution::SetBusShunt(p, 9, 0.02F, 0.3F);
  solution::SetBusShunt(p, 4, 0.01F, -0.1F);
  solution::SetCapStatus(p, 9, true);

  nth(f, 3)->InService = false;
  for (model::TTRLine* b : {nth(f, 10), nth(f, 3)}) {
    // Takes the parameters from the patched case, so the numbers are written only once. Branch 7
    // needs no edit because it ends as it began.
    model::TTRLine& src = *nth(p, b == nth(f, 10) ? 10 : 3);
    b->TapRatio = src.TapRatio;
    b->PhaseShift = src.PhaseShift;
    b->R = src.R;
    b->X = src.X;
    b->B = src.B;
  }
  f.Bus(9).ShuntG = 0.02F;
  f.Bus(9).CapacitorB = 0.3F;
  f.Bus(4).ShuntG = 0.01F;
  f.Bus(4).CapacitorB = -0.1F;
  solution::BuildYbus(f);
  EXPECT_EQ(Values(p), Values(f));
}

TEST(Ybus, CapacitorAndShuntChangesReachTheDiagonal) {
  TShifterNet net;
  const Single b33 = B(net.System, 3, 3);
  const Single g33 = G(net.System, 3, 3);
  // The diagonal is about -19.6, where 4-byte reals step by 1.9e-6; each side rounds apart.
  const double ulp = 4e-6;
  solution::SetCapStatus(net.System, 3, false);
  EXPECT_NEAR(B(net.System, 3, 3), b33 - 0.15F, ulp);
  // While the capacitor is open a new susceptance is only stored.
  solution::SetBusShunt(net.System, 3, 0.05F, 0.25F);
  // The conductance of the same call takes effect at once, as the next check shows, because the
  // capacitor switch governs only the susceptance.
  EXPECT_NEAR(B(net.System, 3, 3), b33 - 0.15F, ulp);
  EXPECT_NEAR(G(net.System, 3, 3), g33 + 0.05F, ulp);
  EXPECT_EQ(net.B(3).CapacitorB, 0.25F);
  solution::SetCapStatus(net.System, 3, true);
  // The stored 0.25 comes in where 0.15 went out, so the diagonal moves from about -19.58 to
  // -19.33.
  EXPECT_NEAR(B(net.System, 3, 3), b33 - 0.15F + 0.25F, ulp);
  EXPECT_TRUE(solution::BusHasShunt(net.B(3)));
  EXPECT_FALSE(solution::BusHasShunt(net.B(1)));
}

TEST(BranchFlow, FlowsBalanceEveryBusAndOpenBranchesCarryNothing) {
  TShifterNet net;
  ASSERT_EQ(net.Solve(), 0);
  model::PowerSystem& s = net.System;
  for (int i = 1; i <= s.BusCount(); ++i) {
    // What the bus sends into its branches plus its shunts is its injection P_i, Q_i.
    double p = 0, q = 0;
    for (const model::TConnection& c : s.Bus(i).Connections) {
      // The last argument picks the end from which the flow is seen. Losses and charging make the
      // two ends differ, so each bus must ask for its own.
      const solution::TBranchFlow flow = solution::BranchFlow(s, *c.Line, i);
      p += flow.P;
      q += flow.Q;
    }
    const double v2 = static_cast<double>(s.Bus(i).Voltage * s.Bus(i).Voltage);
    p += s.Bus(i).ShuntG * v2;
    // A capacitor produces reactive power, so it is subtracted where the conductance's consumption
    // is added; an open one contributes nothing.
    q -= (s.Bus(i).CapacitorOn ? s.Bus(i).CapacitorB : 0.0F) * v2;
    const solution::TBusPair inj = solution::BusPower(s, i);
    EXPECT_NEAR(p, inj.First, 1e-5) << "bus " << i;
    EXPECT_NEAR(q, inj.Second, 1e-5) << "bus " << i;
  }
  const model::TTRLine& line = *s.BranchHead;  // 1-3
  const double mva =
      std::hypot(solution::BranchFlow(s, line, 1).P, solution::BranchFlow(s, line, 1).Q);
  EXPECT_NEAR(solution::BranchMVA(s, line, 1), mva, 1e-6);
  EXPECT_NEAR(solution::BranchCurrent(s, line, 1), mva / static_cast<double>(s.Bus(1).Voltage),
              1e-6);
  // Loading is measured in MVA, not current. With bus 1 at 1.02 pu a loading based on current
  // would read about 2 % lower.
  EXPECT_NEAR(solution::BranchLoadingPercent(s, line, 1), mva / line.Rating1 * 100, 1e-4);

  solution::ChangeLineStatus(s, *net.Shifter, false, net.Ctx);
  ASSERT_EQ(solution::SolvePowerFlow(0, s, net.Ctx), 0);
  EXPECT_EQ(solution::BranchFlow(s, *net.Shifter, 1).P, 0.0F);
  EXPECT_EQ(solution::BranchFlow(s, *net.Shifter, 2).Q, 0.0F);
  EXPECT_EQ(solution::BranchMVA(s, *net.Shifter, 2), 0.0F);
  // Switched since the last solution: reads 0 until the next one.
  solution::ChangeLineStatus(s, *net.Shifter, true, net.Ctx);
  EXPECT_EQ(solution::BranchFlow(s, *net.Shifter, 1).P, 0.0F);
  ASSERT_EQ(solution::SolvePowerFlow(0, s, net.Ctx), 0);
  EXPECT_GT(std::fabs(solution::BranchFlow(s, *net.Shifter, 1).P), 0.1F);
}

TEST(BranchFlow, OverloadHeatsUntilItTripsAndCoolsAtOnce) {
  TNet net;
  net.Bus(1, 3);
  net.Bus(2, 0, 100, 0);  // about 1 pu through the line
  model::TTRLine& line = net.Line(1, 2, 0.001, 0.05);
  net.Open();
  ASSERT_EQ(net.Solve(), 0);
  // The ratings below are derived from the solved flow, so the loadings come out at 1.5 and 0.8
  // whatever the losses are.
  const double mva = solution::BranchMVA(net.System, line, 1);
  struct Row {
    const char* name;
    Single rating;  // pu
    Single dt;
    Single heatBefore;
    bool trips;
  };
  const Row rows[] = {
      {"50 % over for 100 s adds 50", static_cast<Single>(mva / 1.5), 100, 0, false},
      {"beyond 600 trips", static_cast<Single>(mva / 1.5), 100, 560, true},
      {"within the rating cools at once", static_cast<Single>(mva * 1.25), 100, 500, false},
      {"no rating never heats", 0, 100, 0, false},
  };
  for (const Row& row : rows) {
    line.Rating1 = row.rating;
    line.HeatAccum = row.heatBefore;
    const double loading = row.rating > 0 ? mva / row.rating : 0;
    // Heat grows by the time multiplied by the overload fraction: 100 s at 1.5 adds 50, so 560
    // becomes 610 and passes the limit of 600. At or below the rating it drops to 0 in one step,
    // even from 500.
    const double expected = loading > 1 ? row.heatBefore + row.dt * (loading - 1) : 0;
    EXPECT_EQ(solution::AccumulateOverload(net.System, line, row.dt), row.trips) << row.name;
    EXPECT_NEAR(line.HeatAccum, expected, 1e-2) << row.name;
  }
  // A rating of 0 means no limit, and the loading must read 0 rather than divide by it.
  line.Rating1 = 0;
  EXPECT_EQ(solution::BranchLoadingPercent(net.System, line, 1), 0.0F);
}

// The heating check settles lines well inside their rating from a cheaper flow; around the
// rating, and on either side of where that shortcut stops, it decides as the full computation,
// and so does the overload the report card counts.
TEST(BranchFlow, TheHeatingShortcutDecidesAsTheFullComputationAtEveryLoading) {
  TNet net;
  net.Bus(1, 3);
  net.Bus(2, 0, 100, 30);
  model::TTRLine& line = net.Line(1, 2, 0.001, 0.05);
  net.Open();
  ASSERT_EQ(net.Solve(), 0);
  const double mva = solution::BranchMVA(net.System, line, 1);
  int heated = 0;
  for (double loading = 0.95; loading < 1.05; loading += 0.0003) {
    for (const Single heatBefore : {0.0F, 250.0F}) {
      SCOPED_TRACE(testing::Message() << "loading " << loading << ", heat " << heatBefore);
      line.Rating1 = static_cast<Single>(mva / loading);
      line.HeatAccum = heatBefore;
      const bool fullTrips = solution::AccumulateOverload(net.System, line, 400, false);
      const Single full = line.HeatAccum;
      line.HeatAccum = heatBefore;
      EXPECT_EQ(solution::AccumulateOverload(net.System, line, 400, true), fullTrips);
      EXPECT_EQ(std::memcmp(&line.HeatAccum, &full, sizeof full), 0) << line.HeatAccum;
      heated += full > heatBefore;
      // The report card counts overload by the same shortcut: over the rating exactly where the
      // full computation is, and then with its loading.
      const Single loadingPercent = solution::BranchLoadingPercent(net.System, line, 1);
      const Single overload = solution::BranchOverloadPercent(net.System, line, true);
      EXPECT_EQ(overload > 100, loadingPercent > 100);
      if (overload > 0) {
        EXPECT_EQ(overload, loadingPercent);
      }
    }
  }
  EXPECT_GT(heated, 100);
}

// A branch's admittance is computed again whenever one of its parameters differs from those it
// was last computed from, however the parameter was changed.
TEST(BranchFlow, TheKeptAdmittanceFollowsEveryParameter) {
  TNet net;
  net.Bus(1, 3);
  net.Bus(2, 0, 100, 30);
  model::TTRLine& line = net.Line(1, 2, 0.01, 0.05);
  net.Open();
  struct Row {
    const char* name;
    std::function<void()> change;
  };
  const Row rows[] = {
      {"R", [&] { line.R = 0.02F; }},
      {"X", [&] { line.X = 0.07F; }},
      {"B", [&] { line.B = 0.3F; }},
      {"tap", [&] { line.TapRatio = 1.05F; }},
      {"phase", [&] { line.PhaseShift = -4.0F; }},
      {"through the matrix",
       [&] { solution::SetBranchParameters(net.System, line, 0.97F, 2.0F, 0.015F, 0.06F, 0.1F); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const solution::TBranchStamp before = solution::BranchStamp(line);
    row.change();
    const solution::TBranchStamp kept = solution::BranchStamp(line);
    const solution::TBranchStamp fresh = solution::BranchStamp(line, false);
    EXPECT_EQ(std::memcmp(&kept, &fresh, sizeof kept), 0);
    EXPECT_NE(std::memcmp(&kept, &before, sizeof kept), 0);
  }
}

TEST(Topology, ClosingOntoADeadBusBringsItUpAtTheLiveEndsVoltage) {
  TNet net;
  net.Bus(1, 3, 0, 0, 0, 1.0);
  net.Bus(2, 0, 50, 20);
  net.Bus(3, 2, 10, 0, 10, 1.01);
  net.Line(1, 2, 0.01, 0.1);
  // The only branch to bus 3 starts open, so the bus is dead once the case is opened and its
  // generator is out of service.
  model::TTRLine& tie = net.Line(2, 3, 0.01, 0.1, 0, 1, false);
  net.Open();
  ASSERT_EQ(net.B(3).Energised, 0);
  ASSERT_EQ(net.Solve(), 0);
  // Taken before the tie closes, since bus 3 must receive exactly these values.
  const Extended v2 = net.B(2).Voltage, a2 = net.B(2).Angle;
  model::GenRec& gen = net.System.Gen(net.B(3).Gens.front());
  ASSERT_FALSE(gen.InService);

  solution::ChangeLineStatus(net.System, tie, true, net.Ctx);
  EXPECT_EQ(net.B(3).Energised, 1);
  EXPECT_EQ(net.B(3).Voltage, v2);
  EXPECT_EQ(net.B(3).Angle, a2);
  // The rectangular voltage must be set together with the polar one.
  EXPECT_NEAR(static_cast<double>(net.B(3).Re), static_cast<double>(v2 * std::cos(a2)), 1e-15);
  EXPECT_TRUE(gen.InService);
  EXPECT_EQ(net.B(3).LoadP, 0.1F);
  ASSERT_EQ(solution::SolvePowerFlow(0, net.System, net.Ctx), 0);
  // The returned generator regulates again and pulls the bus from the copied voltage to its own
  // 1.01 setpoint.
  EXPECT_NEAR(static_cast<double>(net.B(3).Voltage), 1.01, 1e-4);
}

TEST(Topology, EnergizeFromSlackFollowsTheInServiceBranches) {
  TNet net;
  net.Bus(1, 3, 0, 0, 0, 1.0);
  net.Bus(2, 0, 50, 20);
  net.Bus(3, 2, 10, 0, 10, 1.01);
  net.Bus(4, 0, 5, 1);
  net.Line(1, 2, 0.01, 0.1);
  model::TTRLine& tie = net.Line(2, 3, 0.01, 0.1);
  net.Line(3, 4, 0.01, 0.1);
  net.Open();
  ASSERT_EQ(net.Solve(), 0);

  // Opening the tie does not de-energise anything by itself; that takes the search below with its
  // flag set.
  solution::ChangeLineStatus(net.System, tie, false, net.Ctx);
  solution::EnergizeFromSlack(net.System, false, net.Ctx);
  EXPECT_EQ(net.B(3).Energised, 1) << "without de-energising, unreached buses keep their state";
  solution::EnergizeFromSlack(net.System, true, net.Ctx);
  // Bus 4 hangs on bus 3 alone, so it dies too although its own branch is still closed.
  for (int bus : {3, 4}) {
    EXPECT_EQ(net.B(bus).Energised, 0);
    EXPECT_EQ(net.B(bus).Voltage, 0);
    EXPECT_EQ(net.B(bus).LoadP, 0.0F);
  }
  EXPECT_FALSE(net.System.Gen(net.B(3).Gens.front()).InService);
  ASSERT_EQ(solution::SolvePowerFlow(0, net.System, net.Ctx), 0);

  // Reconnected through the topology search alone, the dead buses restart from 1.0 pu.
  tie.InService = true;
  solution::EnergizeFromSlack(net.System, true, net.Ctx);
  // The tie was closed by writing its flag, past ChangeLineStatus, so matrix and Jacobian are
  // brought up to date here before solving: admittances first, then the Jacobian's pattern, then
  // its elimination order.
  solution::BuildYbus(net.System);
  solution::BuildJacobianStructure(net.System);
  solution::OrderJacobian(net.System);
  for (int bus : {3, 4}) {
    EXPECT_EQ(net.B(bus).Energised, 1);
    EXPECT_EQ(net.B(bus).Voltage, 1.0L);
    EXPECT_EQ(net.B(bus).Angle, 0.0L);
  }
  EXPECT_EQ(net.B(4).LoadP, 0.05F);
  EXPECT_TRUE(net.System.Gen(net.B(3).Gens.front()).InService);
  EXPECT_EQ(solution::SolvePowerFlow(0, net.System, net.Ctx), 0);
}

}  // namespace
}  // namespace ohmora::test
