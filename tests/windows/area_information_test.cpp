/*
 * Drives the area information dialog through its own widgets on a demo desktop and compares what
 * it shows with values read from the simulated system. Tests open the dialog directly or through
 * an executed window event, click its buttons, then look at the area record, the generators and
 * the recorded lines. Area settings are written before the dialog opens or is refreshed, because
 * its figures are read only at those moments. Where a test loops over cases, it waits for the
 * dialog to be destroyed before going on.
 */
#include "windows/area_information.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <cmath>

#include "dispatch/area_quantities.h"
#include "engine/area_time.h"
#include "engine/event.h"
#include "engine/executor.h"
#include "engine/recorder.h"
#include "util/format.h"
#include "window_test_helpers.h"
#include "windows/list_windows.h"

namespace ohmora::windows::test {
namespace {

// Records what the executor finishes, as the recorder writes it.
struct TRecorded {
  engine::TRecorder Recorder;
  std::vector<std::string> Lines;
  // The listener captures this and the context keeps a plain pointer to Recorder, so the object
  // must stay where it was built for as long as the context uses it.
  explicit TRecorded(engine::TSimContext& c) {
    Recorder.Listener = [this](const std::string& l) { Lines.push_back(l); };
    c.Recorder = &Recorder;
  }
};

// OK turns the choice into an "AREA" "AGC" event: executed (the status changes as the executor
// changes it) and recorded. Cancel changes and records nothing.
TEST(AreaInformation, OkBecomesAnAreaControlEvent) {
  struct TCase {
    const char* Name;
    std::uint8_t Status;
    bool ShowsEconomicDispatch;
    bool ChooseEconomicDispatch;
    bool Ok;
    std::uint8_t ExpectedStatus;
    const char* Recorded;  // the end of the recorded line; nullptr when none
  };
  // The recorded number is the choice, not the status: dispatch is recorded as 1 and leaves status
  // 2. The first case clicks the choice already shown, yet OK still moves status 1 to 0.
  const TCase cases[] = {
      {"status 1 shows no control; OK sets 0", 1, false, false, true, 0, "AREA   2 AGC 0"},
      {"status 2 shows dispatch; OK keeps 2", 2, true, true, true, 2, "AREA   2 AGC 1"},
      {"choosing dispatch from 0 sets 2", 0, false, true, true, 2, "AREA   2 AGC 1"},
      {"Cancel keeps 1", 1, false, true, false, 1, nullptr},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.Name);
    // A fresh desktop for each case keeps statuses, generator flags and open windows from leaking
    // into the next.
    auto d = DemoDesktop();
    RegisterListWindows(*d);
    engine::TSimContext& c = d->Context();
    TRecorded rec(c);
    const int area = c.System->FindArea(2);
    c.System->Area(area).ControlStatus = tc.Status;
    // With every flag cleared first, any flag found set at the end was set by pressing OK.
    for (int g = 1; g <= c.System->GenCount(); ++g) c.System->Gen(g).OnAGC = false;

    // QPointer turns null when the dialog is destroyed, so the test can watch for that without
    // touching a dead object.
    QPointer<TAreaInformation> info = ShowAreaInformation(*d, area);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->windowTitle(), "CENTRAL Area Information");
    EXPECT_EQ(info->EconomicDispatch->isChecked(), tc.ShowsEconomicDispatch);
    EXPECT_EQ(info->NoControl->isChecked(), !tc.ShowsEconomicDispatch);
    QTest::mouseClick(tc.ChooseEconomicDispatch ? info->EconomicDispatch : info->NoControl,
                      Qt::LeftButton);
    QTest::mouseClick(tc.Ok ? info->OkButton : info->CancelButton, Qt::LeftButton);
    platform::test::ProcessEventsUntil([&] { return info.isNull(); });
    EXPECT_TRUE(info.isNull()) << "both buttons close the dialog";
    EXPECT_EQ(c.System->Area(area).ControlStatus, tc.ExpectedStatus);
    if (tc.Recorded) {
      ASSERT_EQ(rec.Lines.size(), 1u);
      const std::string& line = rec.Lines[0];
      // Only the end of the line is compared, so whatever the recorder writes before the command
      // doesn't matter.
      EXPECT_EQ(line.substr(line.size() - std::string(tc.Recorded).size()), tc.Recorded) << line;
    } else {
      EXPECT_TRUE(rec.Lines.empty());
    }
    // From no control to dispatch, the area's generators join the control.
    bool anyOnAGC = false;
    for (int g = 1; g <= c.System->GenCount(); ++g) anyOnAGC = anyOnAGC || c.System->Gen(g).OnAGC;
    // True for the third case alone. The second ends at 2 as well, but it started there, so no
    // generator joins.
    EXPECT_EQ(anyOnAGC, tc.Status == 0 && tc.ExpectedStatus == 2);
    // Detached while rec is still alive, since rec is destroyed before the desktop at the end of
    // the pass.
    c.Recorder = nullptr;
  }
}

// Within its tolerance the area's hourly cost is taken back by ACE x lambda; outside it is not.
TEST(AreaInformation, HourlyCostAdjustedOnlyWithinTheTolerance) {
  auto d = DemoDesktop();
  d->RunSteps(3);
  engine::TSimContext& c = d->Context();
  const int area = c.System->FindArea(1);
  model::AreaRec& a = c.System->Area(area);
  // Lambda is stored at 100 times the displayed figure, so 2500 shows as 25.00. An ACE of 0.02
  // shows as 2.0 and takes 0.02 x 2500 = 50 off the cost; a negative ACE adds to it.
  a.Lambda = 2500;
  const Extended ace = dispatch::AreaACE(*c.System, area, c.Frequency(), c.ScheduledFrequency());
  ASSERT_GT(std::fabs(ace), 1e-4) << "the fixture needs an error to adjust by";
  const Extended hourly = engine::AreaStepCost(*c.System, c.Settings, c.Transactions, area, 3600);
  struct TCase {
    const char* Name;
    Single Tolerance;
    Extended Expected;
  };
  // Tolerances are scaled from the measured ACE, so the cases hold for whatever size or sign it
  // has: 0.02 gives 0.01 and 0.04.
  const TCase cases[] = {
      {"ACE outside the tolerance: unadjusted", static_cast<Single>(std::fabs(ace) / 2), hourly},
      {"ACE within the tolerance: less ACE x lambda", static_cast<Single>(std::fabs(ace) * 2),
       hourly - ace * 2500},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.Name);
    a.Tolerance = tc.Tolerance;
    QPointer<TAreaInformation> info = ShowAreaInformation(*d, area);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->HourlyCost->text().toStdString(), util::FormatReal(tc.Expected, 8, 0));
    EXPECT_EQ(info->ACE->text().toStdString(), util::FormatReal(ace * 100, 6, 1));
    EXPECT_EQ(info->Lambda->text().toStdString(), " 25.00");
    info->close();
    platform::test::ProcessEventsUntil([&] { return info.isNull(); });
  }
}

// The figures are a snapshot: "Refresh" reads them again.
TEST(AreaInformation, RefreshReadsTheFiguresAgain) {
  auto d = DemoDesktop();
  engine::TSimContext& c = d->Context();
  const int area = c.System->FindArea(3);
  QPointer<TAreaInformation> info = ShowAreaInformation(*d, area);
  ASSERT_TRUE(info);
  const QString shown = info->TotalArCost->text();
  c.System->Area(area).AccumulatedCost = 123456;
  c.System->Area(area).Inadvertent = -42.25f;
  d->RunSteps(1);
  EXPECT_EQ(info->TotalArCost->text(), shown) << "not refreshed by the step";
  QTest::mouseClick(info->RefreshButton, Qt::LeftButton);
  // The expected value is read back from the area instead of being 123456, because the step in
  // between may have added to it.
  EXPECT_EQ(info->TotalArCost->text().toStdString(),
            util::FormatReal(c.System->Area(area).AccumulatedCost, 8, 0));
  EXPECT_EQ(info->Inadvert->text().toStdString(),
            util::FormatReal(c.System->Area(area).Inadvertent, 10, 1));
  EXPECT_EQ(info->Load->text().toStdString(),
            util::FormatReal(static_cast<Extended>(dispatch::AreaLoad(*c.System, area, 'W')) * 100,
                             7, 1));
  info->close();
}

// Scripts open the dialog by its keyword with the area number, at the event's placement; an
// area the case does not have opens nothing.
TEST(AreaInformation, ScriptsOpenItByKeyword) {
  auto d = DemoDesktop();
  // One call registers all three kinds checked below; the tests that call ShowAreaInformation
  // without scripts do without it.
  RegisterListWindows(*d);
  EXPECT_TRUE(d->HasKind("AREAINFO"));
  EXPECT_TRUE(d->HasKind("POUT"));
  EXPECT_TRUE(d->HasKind("TRANSACTIONS"));
  engine::TSimContext& c = d->Context();
  auto open = [&](const std::string& id) {
    auto e = std::make_unique<engine::TFormEvent>(engine::ObjWindow, engine::FldOpen, 0);
    e->Kind = "AREAINFO";
    e->Identifier = id;
    e->X = 10;
    e->Y = 20;
    engine::ExecuteNow(std::move(e), c, false);
  };
  open("3");
  auto* info = dynamic_cast<TAreaInformation*>(d->FindWindow("AREAINFO", "3"));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->windowTitle(), "EAST Area Information");
  const engine::TWindowPlacement p = info->Placement();
  EXPECT_NEAR(p.X, 10, 0.5);
  EXPECT_NEAR(p.Y, 20, 0.5);
  open("7");
  EXPECT_EQ(d->FindWindow("AREAINFO", "7"), nullptr);
  // The count also catches a window opened under some other identifier, which the lookup by "7"
  // would miss.
  EXPECT_EQ(d->LiveChildren().size(), 1u);
  info->close();
}

}  // namespace
}  // namespace ohmora::windows::test
