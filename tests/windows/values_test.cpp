// Values and labels a power engineer would accept, read off the windows as a user reads them:
// the generator curves against each other, the power flow list's columns, the dialogs' captions.

#include <gtest/gtest.h>

#include <QLabel>
#include <cmath>
#include <map>

#include "demo_desk.h"
#include "windows/charts.h"

namespace ohmora::windows::test {
namespace {

struct Values : ::testing::Test {
  void SetUp() override {
    Desk = std::make_unique<TDemoDesk>(
        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The curve windows are items of the generator menu that the charts provide.
    RegisterChartWindows(Desk->D);
    Driver = std::make_unique<TModalDriver>();
  }
  void TearDown() override {
    Driver.reset();
    Desk.reset();
  }

  // The curve window the generator menu's item opens for the generator at the bus.
  TGenCurveChild* OpenCurve(int busNumber, const char* item) {
    auto* g = Desk->Find<oneline::TGenObject>([&](auto& s) { return s.Number == busNumber; });
    EXPECT_NE(g, nullptr);
    if (!g) return nullptr;
    Driver->Expect([item](QWidget& menu) { Choose(menu, item); });
    Desk->DoubleClick(Desk->Oneline, Desk->CentreOf(*g));
    EXPECT_TRUE(Driver->Done()) << item;
    TGenCurveChild* found = nullptr;
    for (TGenCurveChild* c : Desk->D.Workspace().findChildren<TGenCurveChild*>())
      if (std::find(Opened.begin(), Opened.end(), c) == Opened.end()) found = c;
    Opened.push_back(found);
    return found;
  }

  std::unique_ptr<TDemoDesk> Desk;
  std::unique_ptr<TModalDriver> Driver;
  std::vector<TGenCurveChild*> Opened;
};

// The fuel burnt per hour at an output is the heat rate there times the output in MW, for every
// point both curves have, and for the operating points their markers show.
TEST_F(Values, InputOutputCurveIsTheHeatRateTimesTheOutput) {
  for (const int bus : {6, 7}) {  // METRO, CITYGEN
    SCOPED_TRACE(bus);
    TGenCurveChild* io = OpenCurve(bus, "Input-output Curve");
    TGenCurveChild* hr = OpenCurve(bus, "Heat-rate Curve");
    ASSERT_NE(io, nullptr);
    ASSERT_NE(hr, nullptr);
    std::map<int, Single> heatRate;  // by tenths of a MW
    for (const auto& p : hr->Form().Curve->Points) heatRate[std::lround(p->X * 10)] = p->Y;
    int compared = 0;
    for (const auto& p : io->Form().Curve->Points) {
      const auto at = heatRate.find(std::lround(p->X * 10));
      if (at == heatRate.end()) continue;
      ++compared;
      EXPECT_NEAR(p->Y, at->second * p->X, 1e-4 * p->Y) << p->X << " MW";
    }
    EXPECT_GT(compared, 40);
    // The axis holds the curve: its top is at or above the input at full output.
    EXPECT_GE(io->Form().YMax, io->Form().Curve->Points.back()->Y);
    EXPECT_NE(io->Form().YAxis->Title.find("MBtu/hr"), std::string::npos);
  }
  EXPECT_TRUE(Driver->Unexpected.empty()) << Driver->Unexpected.front();
}

// The line dialog calls B what it is: the total charging susceptance, in per unit.
TEST_F(Values, TheLineDialogNamesItsQuantitiesAndUnits) {
  auto* line = Desk->Find<oneline::TMultiLineObject>(
      [](auto& l) { return l.Branch && !l.Segments.empty(); });
  ASSERT_NE(line, nullptr);
  std::map<std::string, std::string> labels;
  Driver->Expect([&](QWidget& d) {
    for (const char* box : {"R", "X", "C", "MVA"})
      if (auto* l = d.findChild<QLabel*>(QString(box) + "Label"))
        labels[box] = l->text().toStdString();
    Press(d, "Cancel");
  });
  const auto v = line->Vertices();
  Desk->DoubleClick(Desk->Oneline, Desk->At(v[0].first + 0.25F * (v[1].first - v[0].first),
                                            v[0].second + 0.25F * (v[1].second - v[0].second)));
  EXPECT_EQ(labels["C"], "Charging susceptance B (per unit)");
  EXPECT_EQ(labels["R"], "Resistance R (per unit)");
  EXPECT_EQ(labels["X"], "Reactance X (per unit)");
  EXPECT_EQ(labels["MVA"], "MVA Rating");
}

}  // namespace
}  // namespace ohmora::windows::test
