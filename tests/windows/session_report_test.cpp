// The Session Report window on the real main window: opened from Simulation Control, kept up to
// date while the demo runs, exported as PDF through its menu, and up by itself when a run ends.

#include "windows/session_report.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/step.h"
#include "main_form_fixture.h"
#include "platform/qt_app.h"
#include "window_test_helpers.h"
#include "windows/main_form.h"

namespace ohmora::windows {
namespace {

namespace fs = std::filesystem;
using platform::test::ProcessEventsUntil;

// The demo with its script, in a folder of the test's own.
fs::path DemoCopy(const std::string& name) {
  return fixture::CopyDemo("session-report-" + name, {".omc", ".omd", ".scp"});
}

struct SessionReportTest : fixture::TMainFormFixture {
  // Idle calls until the clock has reached t (the demo's script pauses now and then, and idle
  // calls while paused take no step).
  void RunTo(Extended t) {
    for (int i = 0; i < 100000 && Form->Context().State.Time < t; ++i)
      ASSERT_TRUE(Form->IdleStep());
  }
  TSessionReportWindow* Report() {
    return dynamic_cast<TSessionReportWindow*>(Form->FindWindow("REPORT", "0"));
  }
  std::string Text() { return Report()->Document().toPlainText().toStdString(); }
};

TEST_F(SessionReportTest, OpensFromTheMenuAndFollowsTheSession) {
  EXPECT_FALSE(Form->Action("SessionReport1")->isEnabled()) << "no case, no report";
  ASSERT_TRUE(Form->OpenCasePath(DemoCopy("menu").string()));
  Trigger("StartRestart1");
  RunTo(9 * 3600);  // an hour of the demo
  Trigger("SessionReport1");
  TSessionReportWindow* report = Report();
  ASSERT_NE(report, nullptr);
  EXPECT_TRUE(report->isVisible());
  EXPECT_EQ(report->windowTitle().toStdString(), "Session Report");
  const std::string text = Text();
  for (const char* part :
       {"Session report card: DEMO.omc, 08:00:00 to 09:00:00", "Area 2 CENTRAL: cost ", "CPS1 (%)",
        "2 CENTRAL*", "at the economic optimum", "Generator trips", "Blackouts"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  EXPECT_EQ(report->Shown().Areas.size(), 3U);
  // The charts are in the document, drawn.
  for (const char* chart : {"chart:frequency", "chart:ace", "chart:cost"}) {
    const QImage image =
        report->Document().resource(QTextDocument::ImageResource, QUrl(chart)).value<QImage>();
    EXPECT_GT(image.width(), 200) << chart;
  }

  // The session goes on: the window takes in the new minutes once a second at most, and what
  // it held back it shows once the session pauses.
  const long before = report->Shown().Areas[1].CPS1Minutes;
  RunTo(9 * 3600 + 600);
  Trigger("Pause1");
  EXPECT_TRUE(ProcessEventsUntil(
      [&] { return Report()->Shown().Areas[1].CPS1Minutes == before + 10; }, 3000))
      << before << " then " << Report()->Shown().Areas[1].CPS1Minutes;

  // The menu again brings the same window up to date, not a second one.
  Trigger("SessionReport1");
  EXPECT_EQ(Report(), report);
}

TEST_F(SessionReportTest, ExportsThePDFThroughItsMenu) {
  const fs::path casePath = DemoCopy("pdf");
  ASSERT_TRUE(Form->OpenCasePath(casePath.string()));
  Trigger("StartRestart1");
  RunTo(8 * 3600 + 1200);
  Trigger("SessionReport1");
  TSessionReportWindow* report = Report();
  ASSERT_NE(report, nullptr);
  const fs::path pdf = casePath.parent_path() / "card";
  report->AskPdfFile = [&] { return QString::fromStdString(pdf.string()); };
  test::ClickMenuItem(*report->Menu, *report->PdfItem);
  const fs::path written = pdf.string() + ".pdf";
  ASSERT_TRUE(fs::exists(written)) << "the name takes .pdf when it has none";
  std::ifstream in(written, std::ios::binary);
  std::string head(5, '\0');
  in.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-");
  EXPECT_GT(fs::file_size(written), 10000U) << "the tables and the charts";
  EXPECT_TRUE(Messages.empty()) << Messages.front();
}

TEST_F(SessionReportTest, ComesUpAtTheEndOfARunAndStartsAgainWithTheRestart) {
  ASSERT_TRUE(Form->OpenCasePath(DemoCopy("end").string()));
  Trigger("StartRestart1");
  Form->Context().Settings.EndTime = Form->Context().State.Time + 600;
  ASSERT_TRUE(ProcessEventsUntil([&] { return Report() != nullptr; }, 10000));
  const report::TCard& card = Report()->Shown();
  EXPECT_TRUE(card.Ended);
  EXPECT_TRUE(card.Areas[1].PenaltyCharged);
  EXPECT_NE(Text().find("end time reached"), std::string::npos);

  // A restart is a new session: the open window begins again with it.
  Trigger("StartRestart1");
  IdleSteps(3);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !Report()->Shown().Ended; }, 3000));
  EXPECT_LT(Report()->Shown().Steps, 5);
}

// The end time's message box is modal and runs an event loop of its own while it waits: the
// report, which comes up by itself at the end, waits until the box is answered, so that it never
// covers the box (the program would look frozen).
TEST_F(SessionReportTest, TheEndTimeBoxIsAnsweredBeforeTheReportOpens) {
  ASSERT_TRUE(Form->OpenCasePath(DemoCopy("end-box").string()));
  bool boxShown = false, reportUnderTheBox = false;
  Form->Messages().Exec = [&](QMessageBox& box) {
    Messages.push_back(box.text().toStdString());
    if (box.text().toStdString() != engine::EndTimeText) return;
    boxShown = true;
    // As exec() does: the box is the modal window, and the event loop turns while it is up.
    box.show();
    QTest::qWait(300);
    reportUnderTheBox = Report() != nullptr;
    box.hide();
  };
  Trigger("StartRestart1");
  Form->Context().Settings.EndTime = Form->Context().State.Time + 60;
  ASSERT_TRUE(ProcessEventsUntil([&] { return Report() != nullptr; }, 10000));
  EXPECT_TRUE(boxShown);
  EXPECT_FALSE(reportUnderTheBox) << "the report opened while the end time's box was up";
  EXPECT_TRUE(Report()->Shown().Ended);
}

}  // namespace
}  // namespace ohmora::windows
