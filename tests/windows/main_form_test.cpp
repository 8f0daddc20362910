// The desktop program's main window, driven as a user drives it: its menu items triggered, the
// oneline clicked, dialogs filled through their widgets. Every message box and question is
// caught instead of shown, so no test waits on a modal box.

#include "windows/main_form.h"

#include "main_form_fixture.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/event.h"
#include "engine/executor.h"
#include "engine/script.h"
#include "engine/session.h"
#include "engine/step.h"
#include "oneline/branches.h"
#include "oneline/fields.h"
#include "platform/qt_app.h"
#include "solution/solution.h"
#include "support/test_paths.h"
#include "util/errors.h"
#include "util/format.h"
#include "windows/annotation.h"
#include "windows/import_dialog.h"
#include "windows/oneline_child.h"
#include "windows/real_spin.h"
#include "windows/sim_options.h"

// The leak checker leaves graphviz and fontconfig alone by the off-screen drawing library's
// suppressions, which this program links.

namespace ohmora::windows {
namespace {

using namespace fixture;  // the main window fixture and its helpers
using platform::test::ProcessEventsUntil;
namespace fs = std::filesystem;

struct MainFormTest : TMainFormFixture {};

// What the open command says about the file it is given, and what stays open afterwards.
TEST_F(MainFormTest, OpenCaseMessages) {
  const fs::path good = CopyDemo("messages-good", {".omc", ".omd"});
  const fs::path noDisplay = CopyDemo("messages-nodisplay", {".omc"});
  const fs::path other = good.parent_path() / "DEMO.txt";
  std::ofstream(other) << "text\n";
  const fs::path upper = good.parent_path() / "UPPER.OMC";
  fs::copy_file(good, upper);
  fs::copy_file(good.parent_path() / "DEMO.omd", good.parent_path() / "UPPER.omd");
  const fs::path broken = good.parent_path() / "BROKEN.omc";
  std::ofstream(broken) << "BUS\n1 garbage\n";

  struct TCase {
    fs::path File;
    int Answer;
    std::string Message;  // the first message box, empty for none
    bool CaseOpenAfter;   // a case is open afterwards
    bool SameCaseAfter;   // and it is the one open before
  };
  const std::vector<TCase> cases = {
      {other, QMessageBox::Yes, WrongSuffixText, true, true},
      {good.parent_path() / "NONE.omc", QMessageBox::Yes, MissingCaseText, true, true},
      {broken, QMessageBox::Yes, "?", true, true},  // the reader's own message
      {noDisplay, QMessageBox::No, MissingDisplayText, false, false},
      {upper, QMessageBox::Yes, "", true, false},  // the extension in capitals is a case too
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File.filename().string());
    Form->OpenCasePath(good.string());
    ASSERT_TRUE(Ctx().HasCase());
    const model::PowerSystem* before = Ctx().System.get();
    Messages.clear();
    Questions.clear();
    Answer = c.Answer;
    Form->OpenCasePath(c.File.string());
    if (c.Message.empty()) {
      EXPECT_TRUE(Messages.empty()) << Messages.front();
    } else {
      ASSERT_FALSE(Messages.empty());
      if (c.Message != "?") {
        EXPECT_EQ(Messages.front(), c.Message);
      }
    }
    EXPECT_EQ(Ctx().HasCase(), c.CaseOpenAfter);
    if (c.SameCaseAfter) {
      EXPECT_EQ(Ctx().System.get(), before);
      EXPECT_NE(Form->MainOneline(), nullptr) << "the open case keeps its oneline";
    }
    if (c.Message == MissingDisplayText) {
      EXPECT_EQ(Questions, std::vector<std::string>{DrawAutomaticallyText});
      EXPECT_TRUE(Form->Children().empty());
      EXPECT_FALSE(Form->Action("StartRestart1")->isEnabled());
      EXPECT_EQ(Form->CaptionText(), CaptionBase);
    }
  }
}

// Saved beside the case when its folder takes files; a folder laid out read-only (as the
// shared cases are) is left as it is, even for the administrator, and the case still opens.
TEST_F(MainFormTest, AMissingDisplayIsDrawnWhenTheUserAgrees) {
  const struct {
    const char* Name;
    bool ReadOnly;
  } cases[] = {{"auto-display", false}, {"auto-display-read-only", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Messages.clear();
    Questions.clear();
    const fs::path omc = CopyDemo(c.Name, {".omc"});
    const fs::path folder = omc.parent_path();
    const fs::perms mode = fs::status(folder).permissions();
    if (c.ReadOnly)
      fs::permissions(folder,
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    Answer = QMessageBox::Yes;
    const bool opened = Form->OpenCasePath(omc.string());
    const bool beside = fs::exists(folder / "DEMO.omd");
    fs::permissions(folder, mode);
    ASSERT_TRUE(opened);
    EXPECT_EQ(Messages, std::vector<std::string>{MissingDisplayText});
    EXPECT_EQ(Questions, std::vector<std::string>{DrawAutomaticallyText});
    EXPECT_EQ(beside, !c.ReadOnly) << "saved beside the case";
    TOnelineChild* main = Form->MainOneline();
    ASSERT_NE(main, nullptr);
    EXPECT_GT(main->Form().Objects.Count(), 20);
    EXPECT_EQ(main->SubWindow()->windowTitle().toStdString(), "Simulation Oneline for DEMO.omd");
  }
}

// A case naming its display without an extension (as imports named "lesson 1.omc" once did:
// "MAINONELINE = lesson") gets the drawn "lesson.omd" as its main oneline and opens; one whose
// display cannot be drawn says that it is not opened, and why.
TEST_F(MainFormTest, ACaseOpensWithTheDisplayItNamesOrSaysWhyNot) {
  const struct {
    const char* Name;
    const char* Option;
    bool MakeFolder;  // the display's name is taken by a folder
  } cases[] = {{"display-without-extension", "MAINONELINE = lesson", false},
               {"display-name-taken", "MAINONELINE = taken.omd", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path omc = CopyDemo(c.Name, {".omc"});
    std::ofstream(omc, std::ios::app) << "OPTIONS\n" << c.Option << "\n";
    if (c.MakeFolder) fs::create_directory(omc.parent_path() / "taken.omd");
    Messages.clear();
    Questions.clear();
    Answer = QMessageBox::Yes;
    const bool opened = Form->OpenCasePath(omc.string());
    EXPECT_EQ(Questions, std::vector<std::string>{DrawAutomaticallyText});
    ASSERT_FALSE(Messages.empty());
    EXPECT_EQ(Messages.front(), MissingDisplayText);
    if (!c.MakeFolder) {
      EXPECT_TRUE(opened);
      EXPECT_EQ(Messages.size(), 1u) << Messages.back();
      EXPECT_TRUE(fs::exists(omc.parent_path() / "lesson.omd"));
      ASSERT_NE(Form->MainOneline(), nullptr);
      EXPECT_TRUE(Form->Action("StartRestart1")->isEnabled());
    } else {
      EXPECT_FALSE(opened);
      ASSERT_EQ(Messages.size(), 2u);
      EXPECT_NE(Messages.back().find("taken.omd"), std::string::npos) << Messages.back();
      EXPECT_NE(Messages.back().find(NotOpenedWithoutOnelineText), std::string::npos)
          << Messages.back();
      EXPECT_FALSE(Ctx().HasCase());
    }
  }
}

TEST_F(MainFormTest, MenusFollowTheCase) {
  for (const char* item : {"StartRestart1", "Pause1", "Continue1", "SimulationOptions1",
                           "OpenOnelineFile1", "StartRecording1", "ClearScript"})
    EXPECT_FALSE(Form->Action(item)->isEnabled()) << item;
  EXPECT_TRUE(Form->Action("OpenSImulationCase1")->isEnabled());
  EXPECT_EQ(Form->CaptionText(), CreationCaption);
  EXPECT_TRUE(Form->findChild<QPlainTextEdit*>("Welcome")->isVisible());

  const fs::path omc = CopyDemo("menus", {".omc", ".omd", ".scp"});
  ASSERT_TRUE(Form->OpenCasePath(omc.string()));
  EXPECT_FALSE(Form->findChild<QPlainTextEdit*>("Welcome")->isVisible());
  EXPECT_EQ(Form->CaptionText(), std::string(CaptionBase) + " (using script)");
  EXPECT_TRUE(Form->Action("StartRestart1")->isEnabled());
  EXPECT_FALSE(Form->Action("Pause1")->isEnabled());
  EXPECT_FALSE(Form->Action("Continue1")->isEnabled());

  Trigger("ClearScript");
  EXPECT_EQ(Form->CaptionText(), CaptionBase);
  EXPECT_EQ(engine::FindScriptList(*Ctx().System)->Count(), 0u);

  // The families' items reach their windows through the main window.
  Trigger("SystemPowerFlowListDisplay1");
  EXPECT_NE(Form->FindWindow("POUT", "0"), nullptr);
  const int home = Ctx().System->Area(Ctx().Settings.HomeArea).Number;
  Trigger("ACEChart1");
  Trigger("SystemFrequencyChart1");
  engine::TSimWindow* ace = Form->FindWindow("ACE", std::to_string(home));
  ASSERT_NE(ace, nullptr);
  // A quarter of the workspace, where it covers the fewest windows (the power flow list is up).
  EXPECT_NEAR(ace->Placement().Height, 25, 1);
  EXPECT_NEAR(ace->Placement().Width, 25, 1);
  EXPECT_NE(Form->FindWindow("SYSFREQ", "0"), nullptr);
}

// After an open the case checker's findings are listed; a clean case shows nothing.
TEST_F(MainFormTest, TheCheckersFindingsAreListedAfterOpening) {
  const fs::path clean = CopyDemo("findings-clean", {".omc", ".omd", ".scp"});
  ASSERT_TRUE(Form->OpenCasePath(clean.string()));
  EXPECT_TRUE(Form->CaseFindings().empty()) << Form->CaseFindings().front();
  EXPECT_TRUE(Dialogs.empty());

  const fs::path typo = CopyDemo("findings-typo", {".omc", ".omd", ".scp"});
  std::string text = ReadAll(typo);
  const std::size_t options = text.find("STARTTIME");
  ASSERT_NE(options, std::string::npos);
  text.insert(options, "STARTIME = 100\n");
  std::ofstream(typo) << text;
  // The list as the user sees it: every finding readable whole, without scrolling sideways
  // (a finding begins with the case's full path, wider than the dialog).
  int sideways = -1;
  std::string listed;
  Form->AskDialog = [&](QDialog& d) {
    Dialogs.push_back(d.objectName().toStdString());
    d.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
    if (auto* list = d.findChild<QPlainTextEdit*>()) {
      QApplication::processEvents();
      sideways = list->horizontalScrollBar()->maximum();
      listed = list->toPlainText().toStdString();
    }
    return int(QDialog::Accepted);
  };
  ASSERT_TRUE(Form->OpenCasePath(typo.string()));
  EXPECT_EQ(sideways, 0) << "a finding runs out of the list";
  EXPECT_NE(listed.find("STARTTIME"), std::string::npos) << listed;
  ASSERT_EQ(Form->CaseFindings().size(), 1u);
  EXPECT_NE(Form->CaseFindings()[0].find("STARTTIME"), std::string::npos)
      << Form->CaseFindings()[0];
  EXPECT_EQ(Dialogs, std::vector<std::string>{"CaseCheck"});
  EXPECT_TRUE(Ctx().HasCase()) << "the findings do not keep the case from opening";
}

// Start, steps from idle time, pause, continue, and a restart that keeps an edit.
TEST_F(MainFormTest, StartPauseContinueRestart) {
  const fs::path omc = CopyDemo("run", {".omc", ".omd"});
  ASSERT_TRUE(Form->OpenCasePath(omc.string()));
  const Extended start = Ctx().Settings.StartTime;
  EXPECT_EQ(Ctx().State.Time, start);

  // The demo asks for the clock; it follows the steps.
  ASSERT_NE(Form->Clock(), nullptr);
  EXPECT_TRUE(Form->ClockShown());

  // Start/Restart at the start time does not read the case again.
  const model::PowerSystem* first = Ctx().System.get();
  Trigger("StartRestart1");
  EXPECT_EQ(Ctx().System.get(), first);
  EXPECT_TRUE(Form->Action("Pause1")->isEnabled());
  EXPECT_FALSE(Form->Action("Continue1")->isEnabled());
  // Every step 10 s (the fixed step).
  IdleSteps(5);
  EXPECT_EQ(Ctx().State.Time, start + 50);
  // The clock shows the time its last step began at.
  EXPECT_EQ(Form->Clock()->Clock().CurrentTime, static_cast<Single>(start + 40));

  Trigger("Pause1");
  EXPECT_FALSE(Form->Action("Pause1")->isEnabled());
  EXPECT_TRUE(Form->Action("Continue1")->isEnabled());
  IdleSteps(3);
  EXPECT_EQ(Ctx().State.Time, start + 50) << "paused: the clock stands";

  Trigger("Continue1");
  IdleSteps(2);
  EXPECT_EQ(Ctx().State.Time, start + 70);

  // The user's edit of a generator's cost survives the restart; the clock goes back.
  Ctx().System->Gen(1).CostB = 4321;
  Trigger("StartRestart1");
  EXPECT_NE(Ctx().System.get(), first);
  EXPECT_EQ(Ctx().State.Time, start);
  EXPECT_EQ(Ctx().System->Gen(1).CostB, 4321);
  TOnelineChild* main = Form->MainOneline();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->Form().Case(), Ctx().System.get()) << "the oneline shows the new case";
  ASSERT_NE(Form->Clock(), nullptr) << "the clock comes back with the restarted case";
  EXPECT_EQ(Form->Clock()->Clock().CurrentTime, static_cast<Single>(start));
  IdleSteps(1);
  EXPECT_EQ(Ctx().State.Time, start + 10);
}

// Running from the event loop: every step returns to it, so a menu command issued meanwhile is
// handled at once, and a step is never entered twice.
TEST_F(MainFormTest, TheEventLoopRunsBetweenSteps) {
  const fs::path omc = CopyDemo("loop", {".omc", ".omd"});
  ASSERT_TRUE(Form->OpenCasePath(omc.string()));
  Trigger("StartRestart1");
  ASSERT_TRUE(Form->IdleRunning());
  ASSERT_TRUE(ProcessEventsUntil([&] { return Ctx().State.StepCount >= 5; }));
  bool sawStepping = false;
  QTimer::singleShot(0, Form.get(), [&] {
    sawStepping = Form->Stepping();
    Form->Action("Pause1")->trigger();
  });
  ASSERT_TRUE(ProcessEventsUntil([&] { return Ctx().State.Running == 0; }));
  EXPECT_FALSE(sawStepping) << "a queued command ran inside a step";
  const std::int64_t steps = Ctx().State.StepCount;
  QTest::qWait(50);
  EXPECT_EQ(Ctx().State.StepCount, steps);
}

// A message box during a step runs its own event loop; the idle timer firing inside it must not
// start another step.
TEST_F(MainFormTest, AMessageDuringAStepDoesNotStepAgain) {
  const fs::path omc = CopyDemo("reenter", {".omc", ".omd"});
  ASSERT_TRUE(Form->OpenCasePath(omc.string()));
  Trigger("StartRestart1");
  int nestedSteps = -1;
  Form->Messages().Exec = [&](QMessageBox&) {
    const std::int64_t before = Ctx().State.StepCount;
    QTest::qWait(30);  // the nested loop of a modal box
    nestedSteps = static_cast<int>(Ctx().State.StepCount - before);
  };
  // The end of the run shows its message from inside the idle handler.
  Ctx().Settings.EndTime = Ctx().State.Time + 20;
  ASSERT_TRUE(ProcessEventsUntil([&] { return nestedSteps >= 0; }));
  EXPECT_EQ(nestedSteps, 0);
}

TEST_F(MainFormTest, ABlackoutGreysTheWindowsAndOnlyStartRunsAgain) {
  const fs::path omc = CopyDemo("blackout", {".omc", ".omd"});
  ASSERT_TRUE(Form->OpenCasePath(omc.string()));
  TOnelineChild* main = Form->MainOneline();
  ASSERT_NE(main, nullptr);
  const TColor own = main->Form().WindowColor;
  Trigger("StartRestart1");
  IdleSteps(2);
  std::vector<TColor> colourDuringMessage;
  Form->Messages().Exec = [&](QMessageBox& box) {
    Messages.push_back(box.text().toStdString());
    colourDuringMessage.push_back(main->Form().WindowColor);
  };
  // Every line out of service: the network collapses.
  for (auto& line : Ctx().System->BranchStore)
    solution::ChangeLineStatus(*Ctx().System, *line, false);
  Ctx().State.TopologyChanged = true;
  IdleSteps(1);
  ASSERT_FALSE(Messages.empty());
  ASSERT_EQ(colourDuringMessage.size(), Messages.size());
  EXPECT_EQ(colourDuringMessage.front(), display::RGBColor(100, 100, 100));
  EXPECT_EQ(main->Form().WindowColor, own) << "colours come back after the message";
  EXPECT_EQ(Ctx().State.Running, 0);
  EXPECT_FALSE(Form->Action("Continue1")->isEnabled());
  Form->ContinueCommand();
  EXPECT_EQ(Ctx().State.Running, 0) << "Continue does nothing after a blackout";
}

// A step that raises an error (an exhausted table, a solver failure) ends as a blackout with the
// error's message, and the program goes on.
TEST_F(MainFormTest, AStepThatFailsEndsAsABlackout) {
  const fs::path omc = CopyDemo("step-fails", {".omc", ".omd"});
  ASSERT_TRUE(Form->OpenCasePath(omc.string()));
  struct TFailingScripts : engine::TScriptPlayer {
    void ReadInjected(engine::TSimContext&) override {}
    void PlayDue(engine::TSimContext&) override {
      throw TOhmoraError("The table of scheduled changes is full", "Error");
    }
  };
  Trigger("StartRestart1");
  Ctx().Scripts = std::make_unique<TFailingScripts>();
  IdleSteps(1);
  EXPECT_EQ(Messages, std::vector<std::string>{"The table of scheduled changes is full"});
  EXPECT_TRUE(Ctx().State.Blackout);
  EXPECT_EQ(Ctx().State.Running, 0);
  EXPECT_FALSE(Form->Action("Continue1")->isEnabled());
  EXPECT_TRUE(Form->Action("StartRestart1")->isEnabled());
  EXPECT_NE(Form->MainOneline(), nullptr);
}

// The options dialog, its speed-up typed and stepped through the spin edit.
TEST_F(MainFormTest, OptionsDialogSetsTheSpeedupAndRecordsItsEvents) {
  const fs::path omc = CopyDemo("options", {".omc", ".omd"});
  ASSERT_TRUE(Form->OpenCasePath(omc.string()));
  Trigger("StartRecording1");
  EXPECT_TRUE(Questions.empty()) << "a new file is no question";
  EXPECT_EQ(Form->Action("StartRecording1")->text(), "Stop Recording");
  EXPECT_EQ(Form->CaptionText(), std::string(CaptionBase) + " (recording)");

  std::string shownSpeedup, shownMaxStep;
  Form->AskDialog = [&](QDialog& d) {
    auto* o = dynamic_cast<TOMSimulationOptions*>(&d);
    if (!o) return int(QDialog::Rejected);
    d.show();
    shownSpeedup = o->Speedup->Text().toStdString();
    o->Speedup->setFocus();
    o->Speedup->selectAll();
    QTest::keyClicks(o->Speedup, "120");
    QTest::keyClick(o->Speedup, Qt::Key_Up);
    o->DisplayOptions->button(1)->click();  // Moderate
    o->VoltageOptions->button(1)->click();  // kV
    shownMaxStep = o->MaxStep->text().toStdString();
    o->MaxStep->clear();
    QTest::keyClicks(o->MaxStep, "5");
    return int(QDialog::Accepted);
  };
  Trigger("SimulationOptions1");
  EXPECT_EQ(shownSpeedup, "     60");
  EXPECT_EQ(shownMaxStep, "10");
  EXPECT_EQ(Ctx().Settings.MaxTimeStep, 5);
  EXPECT_EQ(Ctx().Settings.SimTimeSpeedup, 121);
  EXPECT_EQ(Ctx().Settings.DisplayMode, 12);
  EXPECT_EQ(Form->MainOneline()->Form().Objects.Head() != nullptr, true);

  Trigger("StartRecording1");  // the second time stops
  EXPECT_EQ(Form->Action("StartRecording1")->text(), "Start Recording");
  EXPECT_EQ(Form->CaptionText(), CaptionBase);
  const std::string script = ReadAll(omc.parent_path() / "DEMO-recording-1.scp");
  for (const char* line :
       {"SIMULATION VOLTKV", "SIMULATION ONELINEDETAIL  1", "SIMULATION UNEXPECTEDEVENTS", "AREA",
        "SIMULATION ANIMATEDFLOWS", "SIMULATION ENFORCEGENRAMPLIMITS"})
    EXPECT_NE(script.find(line), std::string::npos) << line << " in\n" << script;
}

// Every setting of the options dialog the user changes is a recorded event, and the recording
// replayed headless sets the same: the maximum and fixed steps, the frequency model, the pie
// chart style and the heating check (which were once set without a trace). OK without changes
// records none of them.
TEST_F(MainFormTest, OptionsDialogRecordsEverySettingChangedAndItReplays) {
  const fs::path omc = CopyDemo("options-all", {".omc", ".omd"});
  ASSERT_TRUE(Form->OpenCasePath(omc.string()));
  const bool heating = Ctx().Settings.CheckHeating;
  const int model = Ctx().Settings.SysFreqModel;
  ASSERT_NE(Ctx().Settings.PieChartStyle, 2);
  Trigger("StartRecording1");
  Form->AskDialog = [](QDialog&) { return int(QDialog::Accepted); };  // OK, nothing changed
  Trigger("SimulationOptions1");
  Form->AskDialog = [&](QDialog& d) {
    auto* o = dynamic_cast<TOMSimulationOptions*>(&d);
    if (!o) return int(QDialog::Rejected);
    d.show();
    o->MaxStep->clear();
    QTest::keyClicks(o->MaxStep, "2.5");
    o->FixedStep->clear();
    QTest::keyClicks(o->FixedStep, "5");
    o->SystemFreqOptions->button(1 - model)->click();
    o->LinePieChartStyle->button(2)->click();  // Mvar
    o->CheckHeating->click();
    return int(QDialog::Accepted);
  };
  Trigger("SimulationOptions1");
  EXPECT_EQ(Ctx().Settings.MaxTimeStep, 2.5);
  EXPECT_EQ(Ctx().FixedStep, 5);
  EXPECT_EQ(Ctx().Settings.SysFreqModel, 1 - model);
  EXPECT_EQ(Ctx().Settings.PieChartStyle, 2);
  EXPECT_EQ(Ctx().Settings.CheckHeating, !heating);
  Trigger("StartRecording1");  // stops
  const std::string script = ReadAll(omc.parent_path() / "DEMO-recording-1.scp");
  for (const char* field :
       {"MAXTIMESTEP", "FIXEDTIMESTEP", "SYSFREQMODEL", "PIECHARTSTYLE", "CHECKHEATING"}) {
    const std::string line = std::string("SIMULATION ") + field;
    const std::size_t at = script.find(line);
    EXPECT_NE(at, std::string::npos) << line << " in\n" << script;
    EXPECT_EQ(script.find(line, at + 1), std::string::npos) << "the unchanged OK recorded " << line;
  }

  // Played back by the engine on a fresh copy of the case, the recording sets them all; the
  // fixed step goes to the host, which paces the steps.
  const fs::path replay = CopyDemo("options-all-replay", {".omc", ".omd"}, script);
  struct THost : engine::TLogHost {
    using engine::TLogHost::TLogHost;
    void FixedStepChanged(Extended seconds) override { Step = seconds; }
    Extended Step = -1;
  };
  TSilentSink sink;
  engine::TSimContext c(sink);
  THost host(c);
  c.Host = &host;
  engine::LoadCase(c, replay.string(), /*readOptions=*/true);
  c.Scripts = std::make_unique<engine::TCaseScriptPlayer>();
  c.State.RealTimePacing = false;
  engine::StartSimulation(c);
  c.State.Dt = 1;
  engine::Step(c);
  EXPECT_EQ(c.Settings.MaxTimeStep, 2.5);
  EXPECT_EQ(host.Step, 5);
  EXPECT_EQ(c.Settings.SysFreqModel, 1 - model);
  EXPECT_EQ(c.Settings.PieChartStyle, 2);
  EXPECT_EQ(c.Settings.CheckHeating, !heating);
}

// A recorded session: a switch opened with a right press on the oneline, the window dragged by
// its title bar, an annotation with Ctrl+A.
TEST_F(MainFormTest, RecordingASession) {
  const fs::path omc = CopyDemo("record", {".omc", ".omd"});
  ASSERT_TRUE(Form->OpenCasePath(omc.string()));
  TOnelineChild* main = Form->MainOneline();
  ASSERT_NE(main, nullptr);
  main->SubWindow()->showNormal();
  {
    platform::TDrawingWidget::TProgrammaticChange own(*main);
    main->SubWindow()->setGeometry(0, 0, 900, 600);
  }
  QTest::qWait(platform::TDrawingWidget::UserActionQuietMs + 50);
  Trigger("StartRecording1");
  ASSERT_TRUE(Form->Context().Recorder);
  const fs::path recording = omc.parent_path() / "DEMO-recording-1.scp";
  EXPECT_EQ(Suggested, std::vector<std::string>{recording.string()});

  // The first closed breaker of the display.
  main->Form().RepaintStill();
  oneline::TCBObject* breaker = nullptr;
  for (auto* n = main->Form().Objects.Head(); n && !breaker; n = n->Next)
    if (auto* cb = dynamic_cast<oneline::TCBObject*>(n->Obj.get()); cb && cb->IsClosed())
      breaker = cb;
  ASSERT_NE(breaker, nullptr);
  const QPoint at(main->Form().WorldToScreenX(breaker->X), main->Form().WorldToScreenY(breaker->Y));
  QTest::mousePress(main, Qt::RightButton, Qt::NoModifier, at);
  QTest::mouseRelease(main, Qt::RightButton, Qt::NoModifier, at);
  EXPECT_FALSE(breaker->IsClosed());

  // A user's drag of the subwindow's title bar.
  QMdiSubWindow* sub = main->SubWindow();
  const int titleHeight = sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub);
  const QPoint title(sub->width() / 2, titleHeight / 2 + 2);
  QTest::mouseMove(sub, title);  // the hover chooses the operation the press starts
  QTest::mousePress(sub, Qt::LeftButton, Qt::NoModifier, title);
  QTest::mouseMove(sub, title + QPoint(30, 20));
  QTest::mouseMove(sub, title + QPoint(60, 40));
  QTest::mouseRelease(sub, Qt::LeftButton, Qt::NoModifier, title + QPoint(60, 40));
  QTest::qWait(platform::TDrawingWidget::UserActionQuietMs + 100);
  EXPECT_NE(sub->pos(), QPoint(0, 0));

  // ... and of its bottom-right corner.
  const QSize before = sub->size();
  const QPoint corner(sub->width() - 2, sub->height() - 2);
  QTest::mouseMove(sub, corner);
  QTest::mousePress(sub, Qt::LeftButton, Qt::NoModifier, corner);
  QTest::mouseMove(sub, corner - QPoint(40, 30));
  QTest::mouseMove(sub, corner - QPoint(80, 60));
  QTest::mouseRelease(sub, Qt::LeftButton, Qt::NoModifier, corner - QPoint(80, 60));
  QTest::qWait(platform::TDrawingWidget::UserActionQuietMs + 100);
  EXPECT_NE(sub->size(), before);

  // A second display: opened from the menu, then minimised, restored and closed by the user.
  fs::copy_file(omc.parent_path() / "DEMO.omd", omc.parent_path() / "SECOND.omd");
  Form->OpenOnelinePath((omc.parent_path() / "SECOND.omd").string());
  auto* second = dynamic_cast<TOnelineChild*>(Form->FindWindow("ONELINE", "SECOND.OMD"));
  ASSERT_NE(second, nullptr);
  second->SubWindow()->showMinimized();
  second->SubWindow()->showNormal();
  second->SubWindow()->close();
  QApplication::processEvents();

  // Ctrl+A in the oneline opens the annotation dialog; OK puts the annotation in the script.
  Form->AskDialog = [&](QDialog& d) {
    auto* a = dynamic_cast<TAnnotationOptions*>(&d);
    if (!a) return int(QDialog::Rejected);
    a->TextEdit->setText("Watch the tie line");
    a->TimeEdit->setText("2");
    return int(QDialog::Accepted);
  };
  QTest::keyClick(main, Qt::Key_A, Qt::ControlModifier);
  const engine::TScriptEventList* list = engine::FindScriptList(*Ctx().System);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count(), 2u);
  // It plays at the next step and shows its window.
  Trigger("StartRestart1");
  IdleSteps(2);
  ASSERT_EQ(Form->Annotations().size(), 1u);
  EXPECT_EQ(Form->Annotations()[0]->Text().toStdString(), "Watch the tie line");

  Trigger("StartRecording1");
  const std::string script = ReadAll(recording);
  EXPECT_NE(script.find(" BRANCH "), std::string::npos) << script;
  EXPECT_NE(script.find(" OPEN"), std::string::npos) << script;
  for (const char* line : {"WINDOW ONELINE DEMO.OMD MOVE", "WINDOW ONELINE DEMO.OMD RESIZE",
                           "WINDOW ONELINE SECOND.omd OPEN", "WINDOW ONELINE SECOND.OMD MINIMIZE",
                           "WINDOW ONELINE SECOND.OMD RESTORE", "WINDOW ONELINE SECOND.OMD CLOSE"})
    EXPECT_NE(script.find(line), std::string::npos) << line << " in\n" << script;
  EXPECT_NE(script.find("SIMULATION ANNOTATE"), std::string::npos) << script;
  EXPECT_NE(script.find("'Watch the tie line'"), std::string::npos) << script;
}

// What a replay needs to show the session as the user ran it: the menu's pauses (as timed
// pauses of the wall time they lasted), a changed speed-up, and where the user dragged the area
// display (it was written as 25 25 wherever it stood).
TEST_F(MainFormTest, RecordingKeepsPausesTheSpeedupAndWhereTheAreaDisplayWent) {
  const fs::path omc = CopyDemo("record-pauses", {".omc", ".omd"});
  ASSERT_TRUE(Form->OpenCasePath(omc.string()));
  double wall = 100;
  Ctx().WallClock = [&wall] { return wall; };
  Answer = QMessageBox::Ok;
  Trigger("StartRecording1");
  Trigger("StartRestart1");
  for (int i = 0; i < 3; ++i) {
    wall += 1;
    IdleSteps(1);
  }
  const std::string pausedAt = util::FormatTime(Ctx().State.Time, 0, true, false, true);
  Trigger("Pause1");
  EXPECT_TRUE(Ctx().State.Paused);
  wall += 12.34;  // the student reads the charts
  Trigger("Continue1");
  EXPECT_EQ(Ctx().State.Running, 1);
  Trigger("Pause1");  // paused again, and still paused when the recording stops

  Form->AskDialog = [&](QDialog& d) {
    auto* o = dynamic_cast<TOMSimulationOptions*>(&d);
    if (!o) return int(QDialog::Rejected);
    o->Speedup->SetValue(120);
    return int(QDialog::Accepted);
  };
  Trigger("SimulationOptions1");
  EXPECT_EQ(Ctx().Settings.SimTimeSpeedup, 120);

  Trigger("AreaTransactions1");
  auto* area = dynamic_cast<QWidget*>(Form->FindWindow("AREA", "0"));
  ASSERT_NE(area, nullptr);
  QTest::qWait(platform::TDrawingWidget::UserActionQuietMs + 50);
  // The user's drag of its frame, a button held as the window moves.
  QWidget* frame = dynamic_cast<platform::TDrawingWidget&>(*area).Frame();
  QTest::mousePress(area, Qt::MiddleButton, {}, QPoint(3, 3));
  frame->move(frame->pos() + QPoint(120, 80));
  QTest::mouseRelease(area, Qt::MiddleButton, {}, QPoint(3, 3));
  QTest::qWait(platform::TDrawingWidget::UserActionQuietMs + 100);
  const engine::TWindowPlacement where = Form->FindWindow("AREA", "0")->Placement();

  Trigger("StartRecording1");  // stops
  const std::string script = ReadAll(omc.parent_path() / "DEMO-recording-1.scp");
  EXPECT_NE(script.find(pausedAt + " SIMULATION PAUSE 12.3"), std::string::npos) << script;
  EXPECT_NE(script.find("SIMULATION PAUSE 0\n"), std::string::npos) << script;
  EXPECT_NE(script.find("SIMULATION SPEED 120"), std::string::npos) << script;
  const std::string move = "WINDOW AREA 0 MOVE " + util::FormatReal(where.X, 6, 1) + " " +
                           util::FormatReal(where.Y, 6, 1);
  EXPECT_NE(script.find(move), std::string::npos) << move << " in\n" << script;
  EXPECT_EQ(script.find("WINDOW AREA 0 MOVE   25.0   25.0"), std::string::npos) << script;
}

// A script's window commands reach the program's windows by name.
TEST_F(MainFormTest, ScriptWindowCommands) {
  const fs::path omc = CopyDemo("window-commands", {".omc", ".omd"},
                                "0 08:00:10 WINDOW ONELINE SECOND.omd OPEN 10 10 40 40\n"
                                "0 08:00:20 WINDOW ONELINE SECOND.omd MOVE 30 20\n"
                                "0 08:00:30 WINDOW ONELINE SECOND.omd RESIZE 50 60\n"
                                "0 08:00:40 WINDOW ONELINE SECOND.omd MINIMIZE\n"
                                "0 08:00:50 WINDOW ONELINE SECOND.omd RESTORE\n"
                                "0 08:01:00 WINDOW ONELINE SECOND.omd CLOSE\n"
                                "0 08:01:00 WINDOW ACE 1 OPEN 50 50 25 25\n");
  fs::copy_file(omc.parent_path() / "DEMO.omd", omc.parent_path() / "SECOND.omd");
  ASSERT_TRUE(Form->OpenCasePath(omc.string()));
  Trigger("StartRestart1");
  auto second = [&]() -> engine::TSimWindow* { return Form->FindWindow("ONELINE", "SECOND.OMD"); };
  auto placement = [&] { return second()->Placement(); };

  IdleSteps(2);  // 08:00:10
  ASSERT_NE(second(), nullptr);
  EXPECT_NEAR(placement().X, 10, 1);
  EXPECT_NEAR(placement().Width, 40, 1);
  IdleSteps(1);
  EXPECT_NEAR(placement().X, 30, 1);
  EXPECT_NEAR(placement().Y, 20, 1);
  IdleSteps(1);
  EXPECT_NEAR(placement().Width, 50, 1);
  EXPECT_NEAR(placement().Height, 60, 1);
  IdleSteps(1);
  auto* child = dynamic_cast<TOnelineChild*>(second());
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(child->SubWindow()->isMinimized());
  IdleSteps(1);
  EXPECT_FALSE(child->SubWindow()->isMinimized());
  IdleSteps(1);
  EXPECT_EQ(second(), nullptr) << "closed at once for the commands after it";
  // Another family's kind opens through the kind it registered, where the script says.
  engine::TSimWindow* ace = Form->FindWindow("ACE", "1");
  ASSERT_NE(ace, nullptr);
  EXPECT_NEAR(ace->Placement().X, 50, 1);
  EXPECT_NEAR(ace->Placement().Width, 25, 1);
  EXPECT_NE(Form->MainOneline(), nullptr);
}

// A case named on the command line and recording from the start (what --record does).
TEST_F(MainFormTest, RecordFromStartWritesTheNamedFile) {
  const fs::path omc = CopyDemo("record-from-start", {".omc", ".omd"});
  const fs::path file = omc.parent_path() / "session.scp";
  Form->RecordFromStart(file.string());
  ASSERT_TRUE(Form->OpenCasePath(omc.string()));
  EXPECT_EQ(Form->CaptionText(), std::string(CaptionBase) + " (recording)");
  Trigger("StartRestart1");
  IdleSteps(2);
  Ctx().System->Gen(1).OnAGC = true;
  auto e = std::make_unique<engine::TEvent>(engine::ObjGen, engine::FldMWDelta, Ctx().State.Time);
  e->Index = 1;
  e->Value1 = 5;
  engine::ExecuteNow(std::move(e), Ctx(), false);
  // With a fixed step the action plays, and is recorded, at the next step.
  IdleSteps(1);
  Trigger("StartRecording1");
  EXPECT_NE(ReadAll(file).find("MWDELTA"), std::string::npos);
  EXPECT_FALSE(fs::exists(omc.parent_path() / "DEMO.scp"));
}

// Recording into a folder laid out read-only is refused with the reason, from the menu as from
// the command line, though the tests run as the administrator who could write there.
TEST_F(MainFormTest, NoRecordingIntoAFolderLaidOutReadOnly) {
  for (const bool fromStart : {false, true}) {
    SCOPED_TRACE(fromStart ? "from the start" : "from the menu");
    Messages.clear();
    const fs::path omc =
        CopyDemo(fromStart ? "record-ro-start" : "record-ro-menu", {".omc", ".omd"});
    const fs::path folder = omc.parent_path();
    const fs::path file = folder / (fromStart ? "session.scp" : "DEMO.scp");
    fs::permissions(folder, fs::perms(0555));
    if (fromStart) Form->RecordFromStart(file.string());
    const bool opened = Form->OpenCasePath(omc.string());
    if (!fromStart && opened) {
      SaveAnswer = file.string();
      Trigger("StartRecording1");
    }
    const bool written = fs::exists(file);
    fs::permissions(folder, fs::perms(0755));
    ASSERT_TRUE(opened);
    EXPECT_FALSE(written);
    EXPECT_EQ(Ctx().Recorder, nullptr);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].rfind("Cannot create the script file " + file.string() + ": ", 0), 0u)
        << Messages[0];
    EXPECT_NE(Messages[0].find("read-only"), std::string::npos) << Messages[0];
    EXPECT_NE(Form->Action("StartRecording1")->text().toStdString(), "Stop Recording");
  }
}

}  // namespace
}  // namespace ohmora::windows

namespace ohmora::windows {
namespace {

// The screen bitmap's save dialog starts in the case's folder, where the case's other files are;
// a folder laid out read-only is not offered, the working folder is.
TEST_F(MainFormTest, TheBitmapDialogStartsInTheCasesFolder) {
  for (const bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "writable");
    const fs::path omc = CopyDemo(readOnly ? "bitmap-dir-ro" : "bitmap-dir", {".omc", ".omd"});
    const fs::path folder = omc.parent_path();
    if (readOnly) fs::permissions(folder, fs::perms(0555));
    const bool opened = Form->OpenCasePath(omc.string());
    TOnelineChild* main = Form->MainOneline();
    QString start;
    if (opened && main) {
      QTimer::singleShot(0, [&] {
        ASSERT_TRUE(ProcessEventsUntil(
            [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); }));
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        start = dialog->directory().absolutePath();
        QMetaObject::invokeMethod(dialog, "reject");
      });
      QTest::keyClick(main, Qt::Key_D, Qt::ControlModifier);
    }
    fs::permissions(folder, fs::perms(0755));
    ASSERT_TRUE(opened);
    ASSERT_NE(main, nullptr);
    const fs::path expected = readOnly ? fs::current_path() : folder;
    EXPECT_EQ(fs::weakly_canonical(start.toStdString()), fs::weakly_canonical(expected));
  }
}

// Ctrl+D in a drawing window saves the screen, as BMP or, by the name's extension, PNG; Ctrl+C
// puts the window on the clipboard.
TEST_F(MainFormTest, ScreenBitmapAndClipboardKeys) {
  const fs::path omc = CopyDemo("bitmap", {".omc", ".omd"});
  ASSERT_TRUE(Form->OpenCasePath(omc.string()));
  TOnelineChild* main = Form->MainOneline();
  ASSERT_NE(main, nullptr);
  for (const char* name : {"screen.png", "screen.bmp"}) {
    SCOPED_TRACE(name);
    const fs::path file = omc.parent_path() / name;
    QStringList filters;
    QTimer::singleShot(0, [&] {
      ASSERT_TRUE(ProcessEventsUntil(
          [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); }));
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      filters = dialog->nameFilters();
      dialog->selectFile(QString::fromStdString(file.string()));
      QMetaObject::invokeMethod(dialog, "accept");
    });
    QTest::keyClick(main, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(filters, QStringList({"Bitmap Files (*.bmp)", "PNG Images (*.png)"}));
    const std::string bytes = ReadAll(file);
    ASSERT_GT(bytes.size(), 100u);
    if (file.extension() == ".png")
      EXPECT_EQ(bytes.substr(1, 3), "PNG");
    else
      EXPECT_EQ(bytes.substr(0, 2), "BM");
  }
  QApplication::clipboard()->clear();
  QTest::keyClick(main, Qt::Key_C, Qt::ControlModifier);
  const QImage copied = QApplication::clipboard()->image();
  EXPECT_EQ(copied.size(), main->size());
  EXPECT_TRUE(Messages.empty());
}

}  // namespace
}  // namespace ohmora::windows

namespace ohmora::windows {
namespace {

// Every shared reference case opens, its oneline drawn automatically (a large case: its home
// area's part), and steps.
TEST_F(MainFormTest, EverySharedCaseOpens) {
  OHMORA_REQUIRE_SHARED();
  const fs::path from = ohmora::test::SharedDir() / "cases" / "sim";
  std::vector<fs::path> cases;
  for (const fs::directory_entry& e : fs::directory_iterator(from))
    if (e.path().extension() == ".omc") cases.push_back(e.path());
  ASSERT_FALSE(cases.empty());
  for (const fs::path& source : cases) {
    SCOPED_TRACE(source.filename().string());
    const fs::path folder = FreshFolder("shared-" + source.stem().string());
    fs::copy_file(source, folder / source.filename());
    Messages.clear();
    Answer = QMessageBox::Yes;
    ASSERT_TRUE(Form->OpenCasePath((folder / source.filename()).string()));
    TOnelineChild* main = Form->MainOneline();
    ASSERT_NE(main, nullptr);
    EXPECT_GT(main->Form().Objects.Count(), 10);
    EXPECT_LT(main->Form().Objects.Count(), 2000) << "a large case shows a part of itself";
    Trigger("StartRestart1");
    IdleSteps(3);
    EXPECT_FALSE(Ctx().State.Blackout);
  }
}

}  // namespace
}  // namespace ohmora::windows

namespace ohmora::windows {
namespace {

// A value field held down repeats its change also while the simulation is paused, when no step
// drives the hold.
TEST_F(MainFormTest, AHeldValueFieldRepeatsWhilePaused) {
  const fs::path omc = CopyDemo("hold", {".omc", ".omd"});
  ASSERT_TRUE(Form->OpenCasePath(omc.string()));
  TOnelineChild* main = Form->MainOneline();
  ASSERT_NE(main, nullptr);
  Trigger("StartRestart1");
  IdleSteps(1);
  Trigger("Pause1");
  oneline::TBusAnaObject* field = nullptr;
  for (auto* n = main->Form().Objects.Head(); n && !field; n = n->Next)
    if (auto* f = dynamic_cast<oneline::TBusAnaObject*>(n->Obj.get());
        f && f->ValueKind == 1 && f->LinkRef > 0)
      field = f;
  ASSERT_NE(field, nullptr) << "the demo shows a load's MW";
  main->Form().RepaintStill();
  const model::BusRec& bus = Ctx().System->Bus(field->LinkRef);
  const Single before = bus.SchedLoadP;
  const QPoint at(main->Form().WorldToScreenX(field->X), main->Form().WorldToScreenY(field->Y));
  QCursor::setPos(main->mapToGlobal(at));  // the hold follows the cursor
  QTest::mousePress(main, Qt::LeftButton, Qt::NoModifier, at);
  const Single afterPress = bus.SchedLoadP;
  QTest::qWait(1300);  // past the hold delay of 0.75 s, then a tick every 100 ms
  QTest::mouseRelease(main, Qt::LeftButton, Qt::NoModifier, at);
  ASSERT_NE(afterPress, before) << "the press itself changes the load";
  EXPECT_GE(bus.SchedLoadP - afterPress, 5 * field->ClickStep - 1e-6F);
  EXPECT_EQ(Ctx().State.Running, 0);
}

}  // namespace
}  // namespace ohmora::windows

namespace ohmora::windows {
namespace {

// When the modal file dialog of this caption shows, types the answer into its file name field
// and presses Enter; until then it looks again at every turn of the event loop.
void AnswerFileDialog(const QString& caption, const QString& answer, bool* seen) {
  QTimer::singleShot(20, [=] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || dialog->windowTitle() != caption) {
      AnswerFileDialog(caption, answer, seen);
      return;
    }
    *seen = true;
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (!name) return;
    name->setText(answer);
    QTest::keyClick(name, Qt::Key_Return);
  });
}

// Presses OK in the import's options dialog when it shows: the command line's defaults.
void AcceptImportOptions(bool* seen) {
  QTimer::singleShot(20, [=] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || dialog->windowTitle() != ImportOptionsCaption) {
      AcceptImportOptions(seen);
      return;
    }
    *seen = true;
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
  });
}

// File > Import Case...: the source, the import's choices and the new case's name asked in
// turn; the case is then open, with its imported oneline.
TEST_F(MainFormTest, FileImportCaseImportsAndOpensTheCase) {
  OHMORA_REQUIRE_SHARED();
  const fs::path folder = FreshFolder("import-case");
  const fs::path source = folder / "case30.m";
  fs::copy_file(test::SharedDir() / "cases" / "matpower" / "case30.m", source);
  const fs::path target = folder / "thirty.omc";
  bool askedSource = false, askedOptions = false, askedTarget = false;
  AnswerFileDialog(ImportSourceCaption, QString::fromStdString(source.string()), &askedSource);
  AcceptImportOptions(&askedOptions);
  AnswerFileDialog(ImportTargetCaption, QString::fromStdString(target.string()), &askedTarget);
  Trigger("ImportCase1");
  EXPECT_TRUE(askedSource);
  EXPECT_TRUE(askedOptions);
  EXPECT_TRUE(askedTarget);
  ASSERT_NE(Ctx().System, nullptr);
  EXPECT_EQ(Ctx().System->BusCount(), 30);
  EXPECT_EQ(fs::path(Ctx().CasePath), target);
  EXPECT_NE(Form->MainOneline(), nullptr);
  EXPECT_TRUE(fs::exists(fs::path(target).replace_extension(".omd")));
}

}  // namespace
}  // namespace ohmora::windows
