#include "windows/clock.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QScreen>

#include "display/numerics.h"
#include "window_test_helpers.h"

namespace ohmora::windows::test {
namespace {

struct TClockCase {
  const char* Name;
  Single Speedup;
  Extended Time, Start, End;
  const char* Starting;
  const char* Current;
  const char* Ending;
};

// The lines after a step of the demo, as the step itself updates the clock.
TEST(Clock, LinesFollowTheStepAndTheSecondsRule) {
  const TClockCase cases[] = {
      {"speed-up 60 hides seconds", 60, 8 * 3600 + 15 * 60 + 30, 8 * 3600, 9 * 3600,
       "Starting time: 8:00 AM", "Current time : 8:15 AM", "Ending time  : 9:00 AM"},
      {"speed-up 5 shows seconds", 5, 8 * 3600 + 15 * 60 + 30, 8 * 3600, 9 * 3600,
       "Starting time: 8:00:00 AM", "Current time : 8:15:30 AM", "Ending time  : 9:00:00 AM"},
      {"speed-up 10 is not below 10", 10, 13 * 3600 + 5, 0, 23 * 3600 + 59 * 60,
       "Starting time: 12:00 AM", "Current time : 1:00 PM", "Ending time  : 11:59 PM"},
      {"start of the first day", 1, 0, 0, 3600, "Starting time: 12:00:00 AM",
       "Current time : 12:00:00 AM", "Ending time  : 1:00:00 AM"},
      {"a day-long case at its end", 60, 86400, 0, 86400, "Starting time: 12:00 AM",
       "Current time : 12:00 midnight", "Ending time  : 12:00 midnight"},
  };
  for (const TClockCase& tc : cases) {
    SCOPED_TRACE(tc.Name);
    auto d = DemoDesktop();
    engine::TSimContext& c = d->Context();
    c.Settings.SimTimeSpeedup = tc.Speedup;
    c.Settings.StartTime = tc.Start;
    c.Settings.EndTime = tc.End;
    c.State.Time = tc.Time;
    QPointer<TClock> clock = OpenClock(*d);
    d->ClockUpdate = [clock](Extended t, Extended s, Extended e, bool secs) {
      if (clock) clock->Update(t, s, e, secs);
    };
    d->RunSteps(1);
    ASSERT_TRUE(clock);
    const std::vector<std::string> lines = clock->Clock().Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], tc.Starting);
    EXPECT_EQ(lines[1], tc.Current);
    EXPECT_EQ(lines[2], tc.Ending);
  }
}

// Dark pixels in a band of rows of the clock's image: a line of text was drawn there.
int InkInRows(const QImage& img, int top, int bottom) {
  int ink = 0;
  // The band is half-open and clipped to the image: 38 to 54 counts rows 38 through 53. The limit
  // of 96 also leaves out a background grey of 100.
  for (int y = std::max(0, top); y < std::min(img.height(), bottom); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qGray(img.pixel(x, y)) < 96) ++ink;
  return ink;
}

TEST(Clock, StaysOnTopInTheBottomRightCornerSizedToItsFont) {
  auto d = DemoDesktop();
  QPointer<TClock> clock = OpenClock(*d);
  ASSERT_TRUE(clock);
  // Whatever the window system still has to say about the new window is said first.
  platform::test::ProcessEventsUntil([] { return false; }, 200);
  EXPECT_EQ(std::abs(clock->Clock().FontHeight), 16) << "sizing the window must not scale its font";
  EXPECT_EQ(clock->windowTitle(), "Clock");
  EXPECT_TRUE(clock->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(clock->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(clock->windowFlags() & Qt::WindowMinMaxButtonsHint);

  // 21 x 12 points wide (16-pixel characters at 96 dpi), or as wide as the longest time it shows
  // needs, 3.5 blank heights high.
  const int points = display::RoundEven(16.0 * 72 / clock->logicalDpiY());
  EXPECT_GE(clock->width(), 21 * points);
  EXPECT_GT(clock->width(), clock->WindowCanvas().TextWidth("Current time : 12:00:00 midnight"));
  const int blank = clock->WindowCanvas().TextHeight(" ");
  EXPECT_EQ(clock->height(), display::RoundEven(3.5 * blank));

  const QRect screen = d->screen()->availableGeometry();
  EXPECT_EQ(clock->frameGeometry().right(), screen.right());
  EXPECT_EQ(clock->frameGeometry().bottom(), screen.bottom());

  // The three lines at 0, 19 and 38 pixels (1.2 and 2.4 character heights), white around them.
  const QImage img = clock->ScreenImage().copy();
  EXPECT_EQ(img.pixel(img.width() - 1, img.height() - 1), qRgb(255, 255, 255));
  EXPECT_GT(InkInRows(img, 0, 16), 50);
  EXPECT_GT(InkInRows(img, 19, 35), 50);
  EXPECT_GT(InkInRows(img, 38, 54), 50);

  clock->PaintGrey(true);
  EXPECT_EQ(clock->ScreenImage().pixel(img.width() - 1, img.height() - 1), qRgb(100, 100, 100));
  clock->PaintGrey(false);
  EXPECT_EQ(clock->ScreenImage().pixel(img.width() - 1, img.height() - 1), qRgb(255, 255, 255));
  clock->Close();
  platform::test::ProcessEventsUntil([&] { return clock.isNull(); });
  EXPECT_TRUE(clock.isNull());
}

// A machine that cannot keep up with the speed-up: the clock says what it achieves, on a fourth
// line that comes and goes with the window's height, the window's bottom edge where it was.
TEST(Clock, SaysTheSpeedupAchievedWhileItFallsBehind) {
  auto d = DemoDesktop();
  engine::TSimContext& c = d->Context();
  QPointer<TClock> clock = OpenClock(*d);
  ASSERT_TRUE(clock);
  platform::test::ProcessEventsUntil([] { return false; }, 200);
  const int bottom = clock->frameGeometry().bottom();
  const int blank = clock->WindowCanvas().TextHeight(" ");
  c.Settings.SimTimeSpeedup = 3600;
  c.State.Running = 1;
  c.State.AchievedSpeedup = 1234.4;
  c.State.BehindSpeedup = true;
  clock->Refresh(false);
  std::vector<std::string> lines = clock->Clock().Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], "Speed-up     : 1234/3600");
  EXPECT_EQ(clock->height(), display::RoundEven(4.7 * blank));
  EXPECT_EQ(clock->frameGeometry().bottom(), bottom);
  EXPECT_GT(InkInRows(clock->ScreenImage().copy(), 57, 73), 50) << "the fourth line is drawn";
  EXPECT_EQ(std::abs(clock->Clock().FontHeight), 16);

  c.State.BehindSpeedup = false;  // caught up
  clock->Refresh(false);
  EXPECT_EQ(clock->Clock().Lines().size(), 3u);
  EXPECT_EQ(clock->height(), display::RoundEven(3.5 * blank));
  EXPECT_EQ(clock->frameGeometry().bottom(), bottom);
  clock->Close();
}

}  // namespace
}  // namespace ohmora::windows::test
