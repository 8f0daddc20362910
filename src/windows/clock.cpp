#include "windows/clock.h"

#include <QScreen>
#include <algorithm>
#include <cmath>

#include "display/numerics.h"
#include "engine/step.h"
#include "util/format.h"

namespace ohmora::windows {

namespace {

// The clock's font: Courier New with a character height of 16 pixels (12 points at 96 dpi).
constexpr int ClockFontHeight = -16;

std::string ClockTime(Single t, bool showSeconds) {
  return util::FormatTime(t, 0, true, true, showSeconds);
}

}  // namespace

TClockWin::TClockWin(display::TWindowHost& host) : TNWin(host) {
  FontFace = "Courier New";
  FontHeight = ClockFontHeight;
}

void TClockWin::SetClockTimes(Single currentTime, Single startTime, Single endTime) {
  CurrentTime = currentTime;
  StartTime = startTime;
  EndTime = endTime;
  RepaintAll();
}

std::vector<std::string> TClockWin::Lines() const {
  // The literals line up by their blanks.
  std::vector<std::string> lines = {
      "Starting time: " + ClockTime(StartTime, ShowSeconds),
      (Paused ? "Paused at    : " : "Current time : ") + ClockTime(CurrentTime, ShowSeconds),
      "Ending time  : " + ClockTime(EndTime, ShowSeconds)};
  if (Behind)
    lines.push_back("Speed-up     : " + util::FormatReal(AchievedSpeedup, 0, 0) + "/" +
                    util::FormatReal(AskedSpeedup, 0, 0));
  return lines;
}

void TClockWin::DrawBackground(display::TCanvas& c) {
  display::TFont f = WindowFont();
  f.Bold = FontBold;
  c.SetFont(f);
  const std::vector<std::string> lines = Lines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    c.SetFontColor(i == 1 && Paused ? display::ColorRed : display::ColorBlack);
    c.TextOut(0, std::abs(display::RoundEven(1.2 * static_cast<double>(i) * FontHeight)), lines[i]);
  }
  c.SetFontColor(display::ColorBlack);
}

display::TSize TClockWin::PreferredClientSize(display::TCanvas& c, int dotsPerInch) const {
  // Points from the character height: size = |height| x 72 / dpi, as the font itself reckons.
  const int points = display::RoundEven(std::abs(static_cast<double>(FontHeight)) * 72.0 /
                                        std::max(1, dotsPerInch));
  display::TFont f = WindowFont();
  f.Bold = FontBold;
  c.SetFont(f);
  // Wide enough for the longest time the clock shows, the end of a day with its seconds.
  const int widest = c.TextWidth("Current time : 12:00:00 midnight") + 4;
  return {std::max(21 * points, widest),
          display::RoundEven((Behind ? 4.7 : 3.5) * c.TextHeight(" "))};
}

// =============================================================================================

TClock::TClock(TDesktop& desktop, TColor color)
    : TDrawingWidget(&desktop.MainWidget()), TFormWindow(desktop, "CLOCK", "0"), OwnColor(color) {
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                 Qt::WindowTitleHint);
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Clock");
  ClockWin = &Install<TClockWin>();
  ClockWin->WindowColor = color;
  // The window is sized to its font, not the font to the window: the first size it is given
  // (and the one before it, whatever the window system chose) must not scale the 16 pixels.
  ClockWin->ScaleFonts = false;
}

void TClock::Update(Extended t, Extended start, Extended end, bool showSeconds) {
  ClockWin->ShowSeconds = showSeconds;
  const engine::TSimContext& c = Desktop.Context();
  ClockWin->Paused = c.System && c.State.Paused;
  const bool behind = c.State.Running > 0 && engine::FallingBehind(c);
  ClockWin->AchievedSpeedup = engine::AchievedSpeedup(c);
  ClockWin->AskedSpeedup = c.Settings.SimTimeSpeedup;
  if (behind != ClockWin->Behind) {
    // The speed-up line comes and goes with the window's height, in the same corner.
    ClockWin->Behind = behind;
    if (isVisible()) PlaceWithBottomRightAt(frameGeometry().bottomRight());
  }
  ClockWin->SetClockTimes(static_cast<Single>(t), static_cast<Single>(start),
                          static_cast<Single>(end));
}

void TClock::Refresh(bool) {
  const engine::TSimContext& c = Desktop.Context();
  Update(c.State.Time, c.Settings.StartTime, c.Settings.EndTime, c.Settings.SimTimeSpeedup < 10);
}

void TClock::PaintGrey(bool grey) {
  ClockWin->WindowColor = grey ? display::RGBColor(100, 100, 100) : OwnColor;
  ClockWin->RepaintAll();
}

void TClock::PlaceBottomRight() {
  QScreen* s = Desktop.MainWidget().screen();
  PlaceWithBottomRightAt(s ? s->availableGeometry().bottomRight() : QPoint(-1, -1));
}

void TClock::PlaceWithBottomRightAt(QPoint corner) {
  // Sized to its font, not the font to its size.
  ClockWin->ScaleFonts = false;
  const display::TSize client = ClockWin->PreferredClientSize(WindowCanvas(), logicalDpiY());
  resize(client.Width, client.Height);
  if (corner.x() < 0) return;
  const QSize decoration = frameGeometry().size() - size();
  move(corner.x() + 1 - (client.Width + decoration.width()),
       corner.y() + 1 - (client.Height + decoration.height()));
  // The window keeps its place as percentages of the screen, as every drawing window does.
  ClockWin->WidthPct = static_cast<Single>(ClockWin->PctFromPixelsX(Width()));
  ClockWin->HeightPct = static_cast<Single>(ClockWin->PctFromPixelsY(Height()));
  ClockWin->LeftPct = static_cast<Single>(ClockWin->PctFromPixelsX(Left()));
  ClockWin->TopPct = static_cast<Single>(ClockWin->PctFromPixelsY(Top()));
  // From here on the text follows the user's resizes, relative to this size.
  ClockWin->ScaleFonts = true;
}

TClock* OpenClock(TDesktop& desktop, TColor color) {
  auto* clock = new TClock(desktop, color);
  // Its screen bitmap (Ctrl+D) keeps the rules of every file the user names.
  clock->SetWriteCheck(
      [&desktop](const std::string& path) { return desktop.OutputFileAllowed(path); });
  clock->show();
  // The frame's decoration is known once the window is shown.
  clock->PlaceBottomRight();
  clock->Refresh(true);
  return clock;
}

}  // namespace ohmora::windows
