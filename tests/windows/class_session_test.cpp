// Class sessions on the desktop, driven as users drive them: two desktops join a server's
// session offscreen and trade through their area displays and the Class Session window; a
// desktop hosts a session that another joins, and its instructor trips a line and pauses.

#include <gtest/gtest.h>

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "classnet/serve.h"
#include "classnet/server.h"
#include "classroom/session.h"
#include "engine/executor.h"
#include "engine/output.h"
#include "engine/recorder.h"
#include "engine/script.h"
#include "engine/session.h"
#include "engine/step.h"
#include "platform/drawing_widget.h"
#include "platform/qt_app.h"
#include "support/test_paths.h"
#include "windows/annotation.h"
#include "windows/area_display.h"
#include "windows/class_session.h"
#include "windows/main_form.h"
#include "windows/power_trans.h"
#include "window_test_helpers.h"

namespace ohmora::windows {
namespace {

namespace fs = std::filesystem;
using platform::test::ProcessEventsUntil;

fs::path DemoCopy(const std::string& name) {
  const fs::path folder =
      ohmora::test::BinaryDir() / "tests" / "class-session" / (name + "-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const char* f : {"DEMO.omc", "DEMO.omd", "DEMO.scp"})
    fs::copy_file(ohmora::test::SourceDir() / "cases" / "demo" / f, folder / f);
  return folder / "DEMO.omc";
}

// The server of a session in this process, as ohmora-serve sets it up, fast.
struct TServer {
  TRecordingSink Console;
  classnet::TServedSession Served{Console};
  engine::TSimContext& Ctx = Served.Ctx;
  std::unique_ptr<classroom::TClassSession>& Session = Served.Session;
  std::unique_ptr<classnet::TClassServer>& Server = Served.Server;

  explicit TServer(const fs::path& casePath) {
    platform::test::App();  // its timers and sockets need the application's event loop
    Served.Load(casePath.string(), 10, 1);
    Ctx.Settings.SimTimeSpeedup = 300;
    Served.Open();
    classnet::TListenOptions l;
    l.Port = 0;
    std::string problem;
    EXPECT_TRUE(Served.Listen(l, problem)) << problem;
    Served.Start(false);
  }
  std::string Code(int area) const { return Served.Code(area); }
};

// A desktop whose questions are answered yes and whose boxes are noted, not shown.
std::unique_ptr<TMainForm> Desktop(std::vector<std::string>& said) {
  platform::test::App();
  auto form = std::make_unique<TMainForm>();
  form->Messages().Exec = [&said](QMessageBox& box) { said.push_back(box.text().toStdString()); };
  form->Ask = [](QMessageBox&) { return int(QMessageBox::Yes); };
  form->resize(1200, 800);
  form->show();
  return form;
}

const engine::TMWTransaction* Sale(const engine::TSimContext& c, int buyer, int seller) {
  for (const engine::TMWTransaction* t = c.Transactions.Head(); t; t = t->Next)
    if (c.System->Area(t->Buyer).Number == buyer && c.System->Area(t->Seller).Number == seller &&
        t->StartTime > c.Settings.StartTime)
      return t;
  return nullptr;
}

// A point of an area's box on the area display: 1 its sell line, 2 its buy line.
QPoint LineOf(TOMAreaWin& w, int area, int line) {
  TAreaObject& b = *w.BoxOf(area);
  const Single h = b.Extent.Y2 - b.Extent.Y1;
  const Single at[] = {0.85F, 0.54F, 0.19F};
  return {w.WorldToScreenX(b.X), w.WorldToScreenY(b.Extent.Y1 + at[line] * h)};
}

void RightClick(QWidget* w, QPoint p) {
  QTest::mousePress(w, Qt::RightButton, {}, p);
  QTest::mouseRelease(w, Qt::RightButton, {}, p);
  QCoreApplication::processEvents();
}

TEST(ClassSessionDesktop, TwoJoinedDesktopsTradeThroughTheirAreaDisplays) {
  TServer server(DemoCopy("trade"));
  std::vector<std::string> saidCentral, saidWest;
  auto central = Desktop(saidCentral);
  auto west = Desktop(saidWest);
  classnet::TJoinOptions o;
  o.Port = server.Server->Port();
  o.Code = server.Code(2);
  JoinClassSession(*central, o);
  o.Code = server.Code(1);
  JoinClassSession(*west, o);
  const Extended start = server.Ctx.Settings.StartTime;
  for (TMainForm* f : {central.get(), west.get()})
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return f->MainOneline() && f->Context().State.Time > start + 30; }, 20000))
        << (ClassSessionWindow(*f) ? ClassSessionWindow(*f)->MessageList->toPlainText().toStdString()
                                   : std::string("no window"))
        << " / " << f->Context().State.Time;
  EXPECT_NE(central->CaptionText().find("team CENTRAL (area 2)"), std::string::npos);
  // A joined desktop runs nothing itself: Start/Restart and the recording are the session's.
  EXPECT_FALSE(central->Action("StartRestart1")->isEnabled());
  EXPECT_FALSE(central->Action("StartRecording1")->isEnabled());
  EXPECT_FALSE(central->Action("Pause1")->isEnabled());
  EXPECT_TRUE(central->Action("LeaveClassSession1")->isEnabled());

  // Central buys a block from West on its area display, as a user does: West's sell line, then
  // its own buy line, then OK in the transaction dialog.
  central->Action("AreaTransactions1")->trigger();
  ASSERT_TRUE(ProcessEventsUntil([&] { return central->FindWindow("AREA", "0") != nullptr; }));
  auto* child = dynamic_cast<TChildWindow*>(central->FindWindow("AREA", "0"));
  ASSERT_NE(child, nullptr);
  auto* widget = dynamic_cast<platform::TDrawingWidget*>(child->Widget());
  widget->resize(700, 500);
  ASSERT_TRUE(ProcessEventsUntil([&] { return widget->isVisible(); }));
  auto* area = dynamic_cast<TOMAreaWin*>(widget->Window());
  area->RepaintAll();
  RightClick(widget, LineOf(*area, 1, 1));
  const auto confirmed = test::WhenModal<TPowerTransOptions>([](TPowerTransOptions& d) { d.accept(); });
  RightClick(widget, LineOf(*area, 2, 2));
  ASSERT_TRUE(*confirmed) << "the transaction dialog did not come up";

  // West is offered the sale in its Class Session window and accepts it there.
  TClassSessionWindow* window = ClassSessionWindow(*west);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(ProcessEventsUntil([&] {
    for (int r = 0; r < window->OfferTable->rowCount(); ++r)
      if (window->OfferTable->item(r, 7) &&
          window->OfferTable->item(r, 7)->text().contains("(to you)"))
        return true;
    return false;
  }, 10000)) << "no offer reached West";
  EXPECT_EQ(window->OfferTable->item(0, 1)->text(), "1");  // West sells
  EXPECT_EQ(window->OfferTable->item(0, 2)->text(), "2");  // to Central
  window->OfferTable->selectRow(0);
  ASSERT_TRUE(window->AcceptButton->isEnabled());
  QTest::mouseClick(window->AcceptButton, Qt::LeftButton);

  // The firm transaction runs on the server, and both desktops show it.
  for (TMainForm* f : {central.get(), west.get()})
    EXPECT_TRUE(ProcessEventsUntil([&] { return Sale(f->Context(), 2, 1) != nullptr; }, 10000));
  ASSERT_NE(Sale(server.Ctx, 2, 1), nullptr);
  EXPECT_FLOAT_EQ(Sale(server.Ctx, 2, 1)->Amount, server.Ctx.Settings.PowerBlock);
  TClassSessionWindow* centralWindow = ClassSessionWindow(*central);
  EXPECT_TRUE(ProcessEventsUntil([&] {
    return centralWindow->OfferTable->rowCount() > 0 && centralWindow->OfferTable->item(0, 7) &&
           centralWindow->OfferTable->item(0, 7)->text() == "accepted";
  }));

  // West may not switch Central's generator: the server refuses, and West is told.
  auto open = std::make_unique<engine::TEvent>(engine::ObjGen, engine::FldOpen,
                                               west->Context().State.Time);
  open->Index = west->Context().System->FindGenAtBus(west->Context().System->FindBus(6), '1');
  engine::ExecuteNow(std::move(open), west->Context(), true);
  EXPECT_TRUE(ProcessEventsUntil(
      [&] { return window->MessageList->toPlainText().contains("is not in area 1"); }));
  const int metro = server.Ctx.System->FindGenAtBus(server.Ctx.System->FindBus(6), '1');
  EXPECT_TRUE(server.Ctx.System->Gen(metro).InService);

  // Leaving the session closes its case on the desktop.
  central->Action("LeaveClassSession1")->trigger();
  EXPECT_FALSE(central->Context().HasCase());
  EXPECT_EQ(central->ClassMode(), nullptr);
}

TEST(ClassSessionDesktop, AHostingDesktopServesAJoinedOneAndItsInstructorTripsALine) {
  const fs::path casePath = DemoCopy("host");
  std::vector<std::string> saidHost, saidTeam;
  auto host = Desktop(saidHost);
  THostOptions h;
  h.CasePath = casePath.string();
  h.Port = 0;
  h.Record = (casePath.parent_path() / "class.scp").string();
  std::string problem;
  ASSERT_TRUE(HostClassSession(*host, h, problem)) << problem;
  host->Context().Settings.SimTimeSpeedup = 300;
  TClassSessionWindow* panel = ClassSessionWindow(*host);
  ASSERT_NE(panel, nullptr);
  // The instructor reads the codes off the window.
  ASSERT_EQ(panel->TeamTable->rowCount(), 4);
  EXPECT_EQ(panel->TeamTable->item(2, 1)->text(), "EAST");
  const std::string eastCode = panel->TeamTable->item(2, 2)->text().toStdString();
  EXPECT_EQ(eastCode.size(), 11U);
  EXPECT_FALSE(host->Action("StartRecording1")->isEnabled());

  auto team = Desktop(saidTeam);
  classnet::TJoinOptions o;
  o.Port = ClassSessionPort(*host);
  ASSERT_GT(o.Port, 0);
  o.Code = eastCode;
  JoinClassSession(*team, o);
  ASSERT_TRUE(ProcessEventsUntil([&] { return team->MainOneline() != nullptr; }, 20000));
  EXPECT_TRUE(ProcessEventsUntil([&] { return panel->TeamTable->item(2, 3)->text() == "connected"; }));
  // The team is told what its clock waits for, not a command it cannot give.
  auto status = [](TMainForm& f) {
    return f.findChild<QLabel*>("SimulationStatus")->text().toStdString();
  };
  EXPECT_NE(status(*team).find("for the instructor to start the session"), std::string::npos)
      << status(*team);

  // Before the first simulated minute the report cards' table holds a row per area already.
  ASSERT_EQ(panel->CardTable->rowCount(), 3);
  EXPECT_EQ(panel->CardTable->item(0, 0)->text(), "1 WEST");
  const int tableBefore = panel->CardTable->height();
  const QPoint injectBefore = panel->InjectButton->mapTo(panel, QPoint());

  // The clock starts with Start/Restart on the hosting desktop.
  host->Action("StartRestart1")->trigger();
  const Extended start = host->Context().Settings.StartTime;
  ASSERT_TRUE(ProcessEventsUntil([&] { return team->Context().State.Time > start + 60; }, 20000));

  // The instructor trips a tie line from the window; the team's copy shows it open.
  panel->InjectEdit->setText("0 08:00:00 BRANCH 13 10 1 OPEN");
  QTest::mouseClick(panel->InjectButton, Qt::LeftButton);
  model::TTRLine* tie = team->Context().System->FindLine(13, 10, 1);
  ASSERT_NE(tie, nullptr);
  EXPECT_TRUE(ProcessEventsUntil([&] { return !tie->InService; }, 10000));
  EXPECT_FALSE(host->Context().System->FindLine(13, 10, 1)->InService);

  // An annotation typed into the window shows on the team's desktop as on the host's.
  panel->AnnotationEdit->setText("Line 13-10 is out: watch your ACE");
  QTest::mouseClick(panel->AnnotateButton, Qt::LeftButton);
  auto annotated = [](TMainForm& f) {
    for (const TMessForm* m : f.Annotations())
      if (m->Text().contains("watch your ACE")) return true;
    return false;
  };
  EXPECT_TRUE(ProcessEventsUntil([&] { return annotated(*team) && annotated(*host); }, 10000));

  // The live table of the report cards: a row per area, taken again every simulated minute.
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return panel->CardsBox->title().startsWith("Report cards at"); }, 10000));
  ASSERT_EQ(panel->CardTable->rowCount(), 3);
  EXPECT_EQ(panel->CardTable->item(2, 0)->text(), "3 EAST");
  // It stood as tall before the first cards, so the buttons below did not move under the mouse.
  EXPECT_EQ(panel->CardTable->height(), tableBefore);
  EXPECT_EQ(panel->InjectButton->mapTo(panel, QPoint()), injectBefore);
  const QString firstTitle = panel->CardsBox->title();
  EXPECT_TRUE(ProcessEventsUntil([&] { return panel->CardsBox->title() != firstTitle; }, 10000));

  // Pause from the window: the team's desktop holds too.
  QTest::mouseClick(panel->PauseButton, Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return team->Context().State.Paused; }, 10000));
  EXPECT_TRUE(ProcessEventsUntil([&] {
    return status(*team).find("the instructor continues the session") != std::string::npos;
  })) << status(*team);
  EXPECT_NE(status(*host).find("Continue (F6) runs on"), std::string::npos) << status(*host);
  const Extended frozen = host->Context().State.Time;
  ProcessEventsUntil([] { return false; }, 300);
  EXPECT_EQ(host->Context().State.Time, frozen);
  QTest::mouseClick(panel->ContinueButton, Qt::LeftButton);
  EXPECT_TRUE(ProcessEventsUntil([&] { return team->Context().State.Time > frozen; }, 10000));

  host->SetClassMode(nullptr);  // the session ends; the host keeps its case
  EXPECT_TRUE(host->Context().HasCase());
  EXPECT_TRUE(ProcessEventsUntil([&] { return !team->Context().HasCase() || team->ClassMode() == nullptr ||
                                              team->CaptionText().find("not connected") != std::string::npos; }));
  // The team is told its session is over (not that it could not join), and its window no longer
  // claims to know who is connected.
  auto told = [&] {
    for (const QMessageBox* box : team->findChildren<QMessageBox*>("ClassSessionNotice"))
      if (box->text() == "The class session has ended for this desktop: the instructor ended the session")
        return true;
    return false;
  };
  EXPECT_TRUE(ProcessEventsUntil(told));
  if (TClassSessionWindow* teamPanel = ClassSessionWindow(*team)) {
    EXPECT_TRUE(ProcessEventsUntil(
        [&] { return teamPanel->TeamTable->item(2, 3)->text() == "not known"; }));
  }
  std::ifstream in(h.Record);
  const std::string rec((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(rec.find("BRANCH     13     10   1 OPEN   # instructor"), std::string::npos) << rec;
  EXPECT_NE(rec.find("SIMULATION PAUSE 0  # instructor"), std::string::npos) << rec;
}

}  // namespace
}  // namespace ohmora::windows
