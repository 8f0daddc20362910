/*
 * Opens the about box and the case summary on a demo desktop and checks their texts while they are
 * up. Each test arms a WhenModal callback before the call that shows the dialog, because that call
 * returns only once the callback has clicked OK. The seen flag fails a test whose callback never
 * ran, since its expectations would otherwise be skipped silently.
 */
#include "windows/info_dialogs.h"

#include <gtest/gtest.h>

#include "engine/event.h"
#include "util/format.h"
#include "window_test_helpers.h"
#include "windows/list_windows.h"

namespace ohmora::windows::test {
namespace {

TEST(SmallDialogs, AboutShowsVersionAndFreeMemory) {
  auto d = DemoDesktop();
  TMemoryFigures memory;
  bool seen = false;
  auto answered = WhenModal<TAboutBox>([&](TAboutBox& box) {
    seen = true;
    EXPECT_EQ(box.windowTitle(), "AboutBox");
    EXPECT_EQ(box.ProgTitle->text(), "Ohmora Simulation Program");
    EXPECT_EQ(box.Version->text(), "Version 2.0c");
    memory = MachineMemory();
    const std::string bytes = box.FreeSpace->text().toStdString();
    EXPECT_GE(bytes.size(), 10u);
    // std::stod skips leading blanks, stops at the first character that is not part of the number,
    // and throws if there is none.
    const double shown = std::stod(bytes);
    EXPECT_GT(shown, 0);
    EXPECT_LE(shown, static_cast<double>(memory.TotalBytes));
    const int percent = box.FreeMemory->text().toInt();
    EXPECT_GE(percent, 0);
    EXPECT_LE(percent, 100);
    EXPECT_EQ(d->ModalDepth, 1) << "the simulation is held while the box is up";
    QTest::mouseClick(box.OkButton, Qt::LeftButton);
  });
  ShowAbout(*d);
  EXPECT_TRUE(seen);
  EXPECT_EQ(d->ModalDepth, 0);
  EXPECT_GT(memory.TotalBytes, memory.AvailableBytes);
}

TEST(SmallDialogs, CaseSummaryCountsAndScript) {
  struct TCase {
    const char* Name;
    bool ClearScript;
  };
  for (const TCase tc : {TCase{"the demo comes with a script", false},
                         TCase{"a cleared script is not mentioned", true}}) {
    SCOPED_TRACE(tc.Name);
    auto d = DemoDesktop();
    engine::TSimContext& c = d->Context();
    // Without a script to begin with, the cleared case would pass without proving anything.
    ASSERT_TRUE(c.System->ScriptEvents && c.System->ScriptEvents->Count() > 0)
        << "the demo case is expected to have a script beside it";
    if (tc.ClearScript) engine::ScriptList(*c.System).Clear();
    bool seen = false;
    auto answered = WhenModal<TPFCaseSummary>([&](TPFCaseSummary& box) {
      seen = true;
      EXPECT_EQ(box.windowTitle(), "Case Summary");
      EXPECT_EQ(box.lvbus->text().toStdString(), util::FormatInt(c.System->BusCount(), 5));
      EXPECT_EQ(box.lvgen->text().toStdString(), util::FormatInt(c.System->GenCount(), 5));
      EXPECT_EQ(box.lvlin->text().toStdString(), util::FormatInt(c.System->BranchCount(), 5));
      // Written out rather than formatted, so the padding is checked independently of FormatInt:
      // four blanks and one digit fill the width of 5.
      EXPECT_EQ(box.lvarea->text().toStdString(), "    3");
      EXPECT_EQ(box.CasePathName->text().toStdString(), c.CasePath);
      EXPECT_EQ(box.UsesScript->isVisibleTo(&box), !tc.ClearScript);
      QTest::mouseClick(box.OkButton, Qt::LeftButton);
    });
    ShowCaseSummary(*d);
    EXPECT_TRUE(seen);
  }
}

}  // namespace
}  // namespace ohmora::windows::test
