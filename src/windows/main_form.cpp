#include "windows/main_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScreen>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>

#include "autodisplay/auto_display.h"
#include "display/window.h"
#include "engine/case_check.h"
#include "engine/case_files.h"
#include "engine/event.h"
#include "engine/executor.h"
#include "engine/output.h"
#include "engine/script.h"
#include "engine/session.h"
#include "engine/step.h"
#include "oneline/display_builder.h"
#include "platform/drawing_widget.h"
#include "util/errors.h"
#include "util/format.h"
#include "util/paths.h"
#include "util/text.h"
#include "windows/annotation.h"
#include "windows/area_display.h"
#include "windows/charts.h"
#include "windows/clock.h"
#include "windows/element_dialogs.h"
#include "windows/import_dialog.h"
#include "windows/list_windows.h"
#include "windows/oneline_child.h"
#include "windows/session_report.h"
#include "windows/sim_options.h"

namespace ohmora::windows {

namespace fs = std::filesystem;

namespace {

// The main window's colour, handed to the windows that take it (the clock).
const QColor FormColour(Qt::white);

std::string WithExtension(const std::string& path, const std::string& extension) {
  return fs::path(path).replace_extension(extension).string();
}

std::string FileNameOf(const std::string& path) {
  return fs::path(path).filename().string();
}

bool IsWritableFolder(const fs::path& folder) {
  const fs::path f = folder.empty() ? fs::path(".") : folder;
  const QFileInfo info(QString::fromStdString(f.string()));
  return info.isDir() && info.isWritable() && !util::IsLaidOutReadOnly(f);
}

// Starts the recorder into file, or says why it cannot; true when it records.
bool StartRecorder(engine::TRecorder& recorder, const std::string& file, TMessageSink& sink) {
  const std::string problem = engine::ReadOnlyFolderProblem(file);
  if (problem.empty() && recorder.Start(file)) return true;
  sink.ShowInfo("Cannot create the script file " + file + (problem.empty() ? "" : ": " + problem));
  return false;
}

}  // namespace

namespace {

// The frame a child's widget is shown in: its MDI subwindow, or the widget itself.
QWidget* FrameOf(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget())
    if (qobject_cast<QMdiSubWindow*>(w)) return w;
  return widget;
}

// A window closed by a command is deleted only once control returns to the event loop; no
// command or refresh is to find it meanwhile. Closing a frame that deletes itself on close
// takes that flag off it just before the deletion is queued, which tells it from a frame that
// was merely hidden.
bool IsClosing(const QPointer<QWidget>& frame, bool deletesOnClose) {
  return deletesOnClose && frame && !frame->testAttribute(Qt::WA_DeleteOnClose);
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent), Sink(this), Ctx(Sink) {
  setWindowTitle(CreationCaption);
  QFont font("Times New Roman");
  setFont(font);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, FormColour);
  setPalette(pal);

  Mdi = new QMdiArea(this);
  Mdi->setBackground(QBrush(FormColour));
  Mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  Mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(Mdi);

  Welcome = new QPlainTextEdit(Mdi->viewport());
  Welcome->setObjectName("Welcome");
  Welcome->setReadOnly(true);
  Welcome->setPlainText(
      "Welcome to the Ohmora simulation program. \n"
      "To begin the program, choose Open Simulation Case\n"
      "under the File menu.  Then select a Ohmora \n"
      "case (i.e., a *.omc file).  ");
  Welcome->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Welcome->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  {
    QFont big("Times New Roman");
    big.setPointSize(14);
    Welcome->setFont(big);
    const QFontMetrics m(big);
    Welcome->resize(m.horizontalAdvance("To begin the program, choose Open Simulation Case") + 40,
                    m.lineSpacing() * 4 + 24);
  }
  Mdi->viewport()->installEventFilter(this);

  Ctx.Host = this;
  Ctx.Scripts = std::make_unique<engine::TCaseScriptPlayer>();
  Ctx.Output = std::make_unique<engine::TCaseOutputWriter>();
  // No case: t and the start time 0, the end time 100.
  Ctx.Settings.StartTime = 0;
  Ctx.Settings.EndTime = 100;
  Ctx.State.Time = 0;
  Ctx.State.Dt = 0;

  Idle.setInterval(0);
  connect(&Idle, &QTimer::timeout, this, [this] { OnIdle(); });
  HoldTimer.setInterval(100);
  connect(&HoldTimer, &QTimer::timeout, this, [this] {
    // The window may have closed meanwhile: only one still among the children is driven.
    TChildEntry* e = HeldWindow ? EntryOf(*HeldWindow) : nullptr;
    if (!e) {
      HoldTimer.stop();
      HeldWindow = nullptr;
      return;
    }
    if (Ctx.State.Running > 0 || InStep) return;
    if (auto* w = dynamic_cast<display::TNWin*>(HeldWindow)) w->CheckHold();
  });

  BuildMenus();
  EnableCaseItems(false);
  RegisterFamilies();
  resize(1200, 800);
}

TMainForm::~TMainForm() {
  Idle.stop();
  HoldTimer.stop();
  // Children still being deleted (a closed window awaiting its deferred delete) go after this
  // part of the window is gone; they are not to call back into it.
  for (const QMetaObject::Connection& c : ChildConnections) disconnect(c);
  ChildConnections.clear();
  StopRecording();
  CloseClock();
  CloseChildren();
  for (auto& [handle, window] : AnnotationWindows)
    if (window) delete window.data();
  Ctx.Host = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Window families

void TMainForm::RegisterFamilies() {
  RegisterWindowKind("ONELINE",
                     [this](const std::string& identifier, engine::TWindowPlacement& placement,
                            bool keep) { return OpenOneline(identifier, placement, keep); });
  RegisterListWindows(*this);   // the power flow list, area information, transactions list
  RegisterChartWindows(*this);  // the strip charts, the generator menu and curve windows
  // The element dialogs keep the charts' generator menu, whose first item opens theirs.
  RegisterElementDialogs(*this);
  RegisterAreaDisplay(*this);
  RegisterSessionReport(*this);  // the report card of every session, and its window
}

void TMainForm::RegisterWindowKind(const std::string& kind, TWindowOpener opener) {
  Openers[kind] = std::move(opener);
}

void TMainForm::AddChild(TChildWindow& child, const std::string& name) {
  QWidget* w = child.Widget();
  // Saved pictures and data belong with the case; a folder that takes no files is not offered,
  // the working folder is (not wherever the last dialog was).
  if (auto* drawing = dynamic_cast<platform::TDrawingWidget*>(w))
    drawing->SetSaveFolder([this] {
      const fs::path folder = fs::path(Ctx.CasePath).parent_path();
      return !Ctx.CasePath.empty() && IsWritableFolder(folder) ? fs::absolute(folder).string()
                                                               : QDir::currentPath().toStdString();
    });
  QWidget* frame = FrameOf(w);
  Entries.push_back({&child, QPointer<QWidget>(w), name, QPointer<QWidget>(frame),
                     frame->testAttribute(Qt::WA_DeleteOnClose)});
  ChildConnections.push_back(
      connect(w, &QObject::destroyed, this, [this](QObject* o) { Forget(o); }));
}

void TMainForm::Forget(QObject* widget) {
  for (auto& e : Entries)
    if (e.Widget.data() == widget || e.Widget.isNull()) e.Child = nullptr;
  Purge();
}

void TMainForm::Purge() {
  Entries.erase(std::remove_if(Entries.begin(), Entries.end(),
                               [](const TChildEntry& e) {
                                 return !e.Child || e.Widget.isNull() ||
                                        IsClosing(e.Frame, e.DeletesOnClose);
                               }),
                Entries.end());
}

std::vector<TChildWindow*> TMainForm::Children() const {
  std::vector<TChildWindow*> out;
  for (const auto& e : Entries)
    if (e.Child && !e.Widget.isNull()) out.push_back(e.Child);
  return out;
}

TOnelineChild* TMainForm::MainOneline() const {
  for (TChildWindow* c : Children())
    if (auto* o = dynamic_cast<TOnelineChild*>(c))
      if (!o->Form().CloseFrees()) return o;
  return nullptr;
}

std::vector<TMessForm*> TMainForm::Annotations() const {
  std::vector<TMessForm*> out;
  for (const auto& [handle, window] : AnnotationWindows)
    if (window) out.push_back(window.data());
  return out;
}

// ---------------------------------------------------------------------------------------------
// Menus

void TMainForm::BuildMenus() {
  auto add = [this](QMenu* menu, const QString& text, const std::string& name, auto slot) {
    QAction* a = menu->addAction(text);
    a->setObjectName(QString::fromStdString(name));
    connect(a, &QAction::triggered, this, slot);
    Actions[name] = a;
    return a;
  };
  // The area display at its stored size, through the window command so that it is recorded.
  auto openAreaDisplay = [this] {
    if (!Ctx.System) return;
    auto e =
        std::make_unique<engine::TFormEvent>(engine::ObjWindow, engine::FldOpen, Ctx.State.Time);
    e->Kind = "AREA";
    e->Identifier = "0";
    e->KeepPlacement = true;
    engine::ExecuteNow(std::move(e), Ctx, /*refresh=*/false);
  };
  // The strip charts as their family opens them from a menu (a recorded window command).
  auto openChart = [this](const char* kind) {
    return [this, kind] {
      if (Ctx.System) OpenStripChart(*this, kind);
    };
  };

  QMenu* file = menuBar()->addMenu("&File");
  add(file, "&Open Simulation Case", "OpenSImulationCase1", [this] { OpenSimulationCase(); });
  // A MATPOWER or PSS/E file made into a case beside it, which then opens like any other.
  add(file, "&Import Case...", "ImportCase1", [this] {
    ImportCaseDialog(*this, [this](const std::string& path) { OpenCasePath(path); });
  });
  add(file, "E&xit Program", "ExitProgram1", [this] { close(); });

  QMenu* sim = menuBar()->addMenu("&Simulation Control");
  add(sim, "Start/Restart", "StartRestart1", [this] { StartRestart(); });
  add(sim, "Pause", "Pause1", [this] { PauseCommand(); });
  add(sim, "Continue", "Continue1", [this] { ContinueCommand(); });
  add(sim, "Session Report", "SessionReport1", [this] { OpenSessionReport(*this); });

  QMenu* options = menuBar()->addMenu("&Options");
  add(options, "Simulation Options", "SimulationOptions1", [this] { SimulationOptions(); });
  add(options, "Area Transactions/Information", "AreaTransactions1", openAreaDisplay);
  add(options, "ACE Chart", "ACEChart1", openChart("ACE"));
  add(options, "Load and Generation Chart", "LoadGenChart1", openChart("LOADGEN"));
  add(options, "Scheduled MW Transactions Chart", "ScheduledMWTransactionsChart1",
      openChart("SCHEDTRANS"));
  add(options, "Average Cost per MWH Chart", "AverageCostperMWHChart1", openChart("AVGMWHCOST"));
  add(options, "System Frequency Chart", "SystemFrequencyChart1", openChart("SYSFREQ"));
  add(options, "Simulation Case Summary", "SimulationCaseSummary1", [this] {
    if (Ctx.System) ShowCaseSummary(*this);
  });
  add(options, "About", "About1", [this] { ShowAbout(*this); });

  QMenu* advanced = menuBar()->addMenu("&Advanced");
  add(advanced, "System Power Flow List Display", "SystemPowerFlowListDisplay1", [this] {
    if (Ctx.System) OpenPowerFlowList(*this);
  });
  add(advanced, "Open Oneline File", "OpenOnelineFile1", [this] { OpenOnelineFile(); });
  add(advanced, "Study Mode", "StudyMode1", [this] { StudyMode(); });
  add(advanced, "Start Recording Script File", "StartRecording1", [this] { StartRecording(); });
  add(advanced, "Clear Script", "ClearScript", [this] { ClearScriptCommand(); });
}

QAction* TMainForm::Action(const std::string& name) const {
  auto it = Actions.find(name);
  return it == Actions.end() ? nullptr : it->second;
}

void TMainForm::EnableCaseItems(bool on) {
  for (const char* name :
       {"StartRestart1", "Pause1", "Continue1", "SessionReport1", "SimulationOptions1",
        "AreaTransactions1",
        "ACEChart1", "LoadGenChart1", "ScheduledMWTransactionsChart1", "AverageCostperMWHChart1",
        "SystemFrequencyChart1", "SystemPowerFlowListDisplay1", "SimulationCaseSummary1",
        "StudyMode1", "OpenOnelineFile1", "StartRecording1", "ClearScript"})
    Actions[name]->setEnabled(on);
  if (on) RunCommandsChanged();
}

void TMainForm::UpdateCaption() {
  std::string caption = CaptionBase;
  if (Ctx.System) {
    const engine::TScriptEventList* list = engine::FindScriptList(*Ctx.System);
    if (list && !list->Empty()) caption += " (using script)";
  }
  if (Rec.Recording()) caption += " (recording)";
  setWindowTitle(QString::fromStdString(caption));
}

void TMainForm::RunCommandsChanged() {
  if (!Ctx.System) return;
  Actions["Pause1"]->setEnabled(Ctx.State.PauseEnabled);
  Actions["Continue1"]->setEnabled(Ctx.State.ContinueEnabled);
}

int TMainForm::AskQuestion(const QString& text, QMessageBox::StandardButtons buttons,
                           QMessageBox::StandardButton preferred) {
  TModalScope scope(*this);
  QMessageBox box(QMessageBox::Question, platform::ProgramName, text, buttons, this);
  box.setDefaultButton(preferred);
  box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
  return Ask(box);
}

// ---------------------------------------------------------------------------------------------
// Opening a case

std::string TMainForm::AskExistingFile(const QString& title, const QString& kind,
                                       const QString& extension, const QString& folder) {
  if (AskOpenFileName) return AskOpenFileName(title, kind + " (*." + extension + ")");
  TModalScope scope(*this);
  QFileDialog dialog(this, title);
  // The file system model matches name filters without regard to case; the upper-case pattern
  // is there for the eye.
  dialog.setNameFilter(kind + " (*." + extension + " *." + extension.toUpper() + ")");
  dialog.setDefaultSuffix(extension);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (!folder.isEmpty()) dialog.setDirectory(folder);
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    return dialog.selectedFiles().first().toStdString();
  return {};
}

void TMainForm::OpenSimulationCase() {
  Welcome->hide();
  const std::string path =
      AskExistingFile("Open Simulation Case", "Ohmora Case", "omc", QString());
  if (path.empty()) return;
  OpenCasePath(path);
}

bool TMainForm::OpenCasePath(const std::string& given) {
  Welcome->hide();
  // Absolute, so that the displays and scripts beside it are found whatever the working folder.
  std::error_code ec;
  const std::string path =
      given.empty() ? given : fs::absolute(given, ec).lexically_normal().string();
  if (util::UpperCase(fs::path(path).extension().string()) != ".OMC") {
    Sink.ShowInfo(WrongSuffixText);
    return false;
  }
  if (!fs::is_regular_file(path, ec)) {
    // The open case, if any, stays open: nothing has been read yet.
    Sink.ShowInfo(MissingCaseText);
    return false;
  }

  // While the case is read (its messages run their own event loops) no step runs and no window
  // of the old case paints: once the read succeeds those windows point into a freed case.
  const bool wasInStep = InStep;
  InStep = true;
  Mdi->setUpdatesEnabled(false);
  try {
    engine::LoadCase(Ctx, path, /*readOptions=*/true);
  } catch (const TOhmoraError& e) {
    Mdi->setUpdatesEnabled(true);
    InStep = wasInStep;
    Sink.ShowBox(e.Text, e.Caption);
    return false;
  } catch (const std::exception& e) {
    Mdi->setUpdatesEnabled(true);
    InStep = wasInStep;
    Sink.ShowBox(e.what(), "Error");
    return false;
  }
  // The new case replaced the old one.
  StopRecording();
  CloseClock();
  CloseChildren();
  CloseAnnotations();
  Mdi->setUpdatesEnabled(true);
  InStep = wasInStep;
  Ctx.Random.Seed(Seed ? *Seed : engine::TRandom::ClockSeed());
  if (FixedStep > 0) Ctx.State.RealTimePacing = false;
  EnableCaseItems(true);
  UpdateCaption();

  if (!OpenMainOneline()) {
    CloseCase();
    return false;
  }
  if (!PendingRecordPath.empty()) {
    const std::string file = PendingRecordPath;
    PendingRecordPath.clear();
    if (StartRecorder(Rec, file, Sink)) {
      Ctx.Recorder = &Rec;
      Actions["StartRecording1"]->setText("Stop Recording");
    }
    UpdateCaption();
  }
  ShowClockIfWanted();
  UpdateDisplay(true);
  ShowCaseFindings();
  if (Ctx.Settings.AutoStart) StartRestart();
  return true;
}

void TMainForm::ShowCaseFindings() {
  // The same reading again, collecting what the open let pass without a word: lines read
  // otherwise than they look, settings that make the run teach the wrong lesson.
  std::vector<std::string> lines;
  try {
    lines = engine::FindingLines(engine::CheckCase(Ctx.CasePath));
  } catch (const std::exception&) {
    return;  // the case opened; a check that cannot run has nothing to add
  }
  LastFindings = lines;
  if (lines.empty()) return;
  TModalScope scope(*this);
  QDialog dialog(this);
  dialog.setObjectName("CaseCheck");
  dialog.setWindowTitle("Case Check");
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(
      "The case is open. These lines of it are read otherwise than they look:", &dialog));
  auto* list = new QPlainTextEdit(&dialog);
  list->setReadOnly(true);
  // A finding starts with the case's full path: wrapped, each is read whole without scrolling.
  list->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  QStringList text;
  for (const std::string& line : lines) text << QString::fromStdString(line);
  list->setPlainText(text.join('\n'));
  QFont fixed("Courier New");
  fixed.setStyleHint(QFont::TypeWriter);
  list->setFont(fixed);
  list->setMinimumSize(720, 240);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  layout->addWidget(buttons);
  AskDialog(dialog);
}

std::string TMainForm::MainOnelinePath() const {
  const fs::path casePath(Ctx.CasePath);
  const std::string name = Ctx.Settings.MainOneline.empty()
                               ? WithExtension(casePath.filename().string(), ".OMD")
                               : Ctx.Settings.MainOneline;
  std::string found =
      oneline::ResolveDisplayFile(name, casePath.parent_path().string(), std::string());
  return found;
}

bool TMainForm::OpenMainOneline() {
  std::string display = MainOnelinePath();
  if (display.empty()) {
    Sink.ShowInfo(MissingDisplayText);
    if (AskQuestion(DrawAutomaticallyText, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) !=
        QMessageBox::Yes)
      return false;
    display = DrawOnelineAutomatically();
    if (display.empty()) return false;
  }
  auto e = std::make_unique<engine::TFormEvent>(engine::ObjWindow, engine::FldOpen, Ctx.State.Time);
  e->Kind = "ONELINE";
  e->Identifier = fs::absolute(display).lexically_normal().string();
  e->KeepPlacement = true;
  engine::ExecuteNow(std::move(e), Ctx, /*refresh=*/false);
  if (MainOneline()) return true;
  // Without its oneline the case is closed again: the user is told why, never left with a
  // window whose Start stays grey.
  Sink.ShowInfo(NotOpenedWithoutOnelineText + std::string(": ") + display +
                " cannot be opened as its main oneline");
  return false;
}

std::string TMainForm::DrawOnelineAutomatically() {
  const model::PowerSystem& s = *Ctx.System;
  ohmora::autodisplay::TAutoDisplayChoice choice = ohmora::autodisplay::DesktopChoice(s, Ctx.Settings.HomeAreaNumber);
  const QSize room =
      Mdi->viewport()->size().isEmpty() ? QSize(1600, 1000) : Mdi->viewport()->size();
  choice.Layout.TargetWidth = std::max(640, room.width());
  choice.Layout.TargetHeight = std::max(480, room.height());
  // Beside the case as the name the case asks for, when its folder takes it; else in a
  // temporary folder, so the case still opens.
  const fs::path casePath(Ctx.CasePath);
  const std::string name = Ctx.Settings.MainOneline.empty()
                               ? WithExtension(casePath.filename().string(), ".omd")
                               : FileNameOf(WithExtension(Ctx.Settings.MainOneline, ".omd"));
  fs::path target = casePath.parent_path() / name;
  if (!IsWritableFolder(casePath.parent_path()))
    target =
        fs::path(QStandardPaths::writableLocation(QStandardPaths::TempLocation).toStdString()) /
        name;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    ohmora::autodisplay::WriteAutoDisplay(s, choice, target.string());
  } catch (const TOhmoraError& e) {
    QGuiApplication::restoreOverrideCursor();
    Sink.ShowBox(e.Text + "\n\n" + NotOpenedWithoutOnelineText + ".", e.Caption);
    return {};
  }
  QGuiApplication::restoreOverrideCursor();
  return target.string();
}

engine::TOpenResult TMainForm::OpenOneline(const std::string& path,
                                           engine::TWindowPlacement& placement,
                                           bool keepPlacement) {
  if (!Ctx.System) return engine::TOpenResult::NotAvailable;
  const std::string mainName = Ctx.Settings.MainOneline.empty()
                                   ? WithExtension(FileNameOf(Ctx.CasePath), ".omd")
                                   : Ctx.Settings.MainOneline;
  const bool isMain = oneline::IsMainOneline(path, mainName) && !MainOneline();
  const std::string caption =
      isMain ? "Simulation Oneline for " + WithExtension(FileNameOf(Ctx.CasePath), ".omd")
             : FileNameOf(path);

  auto* child = new TOnelineChild(*this, &HookedDialogs);
  const oneline::TDisplayReadResult read =
      oneline::PrepareOnelineForm(child->Form(), path, caption, isMain);
  if (!read.Found) {
    delete child->SubWindow();
    return engine::TOpenResult::Failed;
  }
  child->Name = child->Form().WindowKey;
  child->SubWindow()->setWindowTitle(QString::fromStdString(caption));
  child->Form().SetDisplayMode(Ctx.Settings.DisplayMode);
  child->Form().SetPieChartStyle(Ctx.Settings.PieChartStyle);
  {
    platform::TDrawingWidget::TProgrammaticChange own(*child);
    child->SubWindow()->show();
    if (keepPlacement) {
      // The size the display was saved with, at the top left of the workspace.
      Single w = 100, h = 100;
      for (auto* n = child->Form().Objects.Head(); n; n = n->Next)
        if (auto* info = dynamic_cast<oneline::TOneLineDisplayInfo*>(n->Obj.get())) {
          w = std::clamp<Single>(info->SavedWidthPct, 10, 100);
          h = std::clamp<Single>(info->SavedHeightPct, 10, 100);
          break;
        }
      child->Form().SetPlacement(w, h, 0, 0);
    } else {
      child->Form().SetPlacement(placement.Width, placement.Height, placement.X, placement.Y);
    }
  }
  placement = child->Placement();
  AddChild(*child, child->Name);
  if (!read.Error.empty()) Sink.ShowInfo(read.Error);
  child->Form().RepaintStill();
  return engine::TOpenResult::Opened;
}

void TMainForm::ShowClockIfWanted() {
  if (!Ctx.Settings.ShowClock || !Ctx.System) return;
  if (ClockForm) {
    ClockForm->Refresh(true);
    return;
  }
  ClockForm = OpenClock(*this, display::ColorWhite);
}

void TMainForm::CloseClock() {
  if (ClockForm) delete ClockForm.data();
}

void TMainForm::CloseChildren() {
  Purge();
  std::vector<QPointer<QWidget>> widgets;
  for (auto& e : Entries) widgets.push_back(e.Widget);
  Entries.clear();
  for (auto& w : widgets) {
    if (w.isNull()) continue;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget()))
      delete sub;
    else
      delete w.data();
  }
}

void TMainForm::CloseAnnotations() {
  for (auto& [handle, window] : AnnotationWindows)
    if (window) delete window.data();
  AnnotationWindows.clear();
}

void TMainForm::CloseCase() {
  StopRecording();
  CloseClock();
  CloseChildren();
  CloseAnnotations();
  Ctx.Transactions.Clear();
  Ctx.System.reset();
  Ctx.CasePath.clear();
  Ctx.State = engine::TSimState{};
  Ctx.State.RealTimePacing = FixedStep <= 0;
  EnableCaseItems(false);
  UpdateCaption();
}

// ---------------------------------------------------------------------------------------------
// Simulation control

void TMainForm::StartRestart() {
  if (!Ctx.System) return;
  if (Ctx.State.Time != Ctx.Settings.StartTime) {
    StopRecording();
    CloseClock();
    CloseAnnotations();
    const bool wasInStep = InStep;
    InStep = true;
    Mdi->setUpdatesEnabled(false);
    try {
      engine::RestartCase(Ctx);
    } catch (const TOhmoraError& e) {
      Mdi->setUpdatesEnabled(true);
      InStep = wasInStep;
      Sink.ShowBox(e.Text, e.Caption);
      return;
    }
    // Every window drops its pointers into the freed case before anything paints.
    for (TChildWindow* c : Children()) c->CaseRestarted();
    Mdi->setUpdatesEnabled(true);
    InStep = wasInStep;
    if (FixedStep > 0) Ctx.State.RealTimePacing = false;
    EnableCaseItems(true);
    ShowClockIfWanted();
    UpdateCaption();
  }
  engine::StartSimulation(Ctx);
  RunCommandsChanged();
  StartIdle();
}

// The menu's commands are the user's, which a recording keeps (the host's Pause and Continue
// below also serve the scripts' own).
void TMainForm::PauseCommand() {
  engine::UserPause(Ctx);
}

void TMainForm::ContinueCommand() {
  engine::UserContinue(Ctx);
}

void TMainForm::Pause() {
  engine::PauseSimulation(Ctx);
  RunCommandsChanged();
  StartIdle();  // a paused case still plays its due script events
}

void TMainForm::Continue() {
  engine::ContinueSimulation(Ctx);
  RunCommandsChanged();
  StartIdle();
}

void TMainForm::StartIdle() {
  if (!Idle.isActive()) Idle.start();
}

void TMainForm::OnIdle() {
  if (!Ctx.System) {
    Idle.stop();
    return;
  }
  if (!IdleStep() && (InStep || ModalDepth > 0)) {
    Idle.setInterval(50);
    return;
  }
  // Nothing to do until the next command: no timer spinning a core meanwhile. A paused case
  // keeps it, slower, for the script events that play at the frozen time and timed pauses.
  // With a fixed step the next one is due when simulated time has caught up with the speed-up.
  if (Ctx.State.Running > 0)
    Idle.setInterval(static_cast<int>(std::ceil(engine::SecondsUntilStepDue(Ctx) * 1000)));
  else if (Ctx.State.Paused)
    Idle.setInterval(50);
  else
    Idle.stop();
}

bool TMainForm::IdleStep() {
  if (InStep || ModalDepth > 0 || !Ctx.System) return false;
  InStep = true;
  try {
    engine::IdleHandler(Ctx);
  } catch (const TOhmoraError& e) {
    engine::StepFailed(Ctx, e.Text, e.Caption);
  } catch (const std::exception& e) {
    engine::StepFailed(Ctx, e.what(), "Error");
  }
  InStep = false;
  return true;
}

void TMainForm::UpdateDisplay(bool mandatory) {
  RefreshAll(mandatory);
}

void TMainForm::RefreshAnimated() {
  RefreshAll(false);
}

void TMainForm::RefreshAll(bool mandatory) {
  for (TChildWindow* c : Children()) c->Refresh(mandatory);
}

bool TMainForm::ClockShown() const {
  return ClockForm && ClockForm->isVisible();
}

void TMainForm::UpdateClock(Extended t, Extended start, Extended end, bool showSeconds) {
  if (ClockForm) ClockForm->Update(t, start, end, showSeconds);
}

void TMainForm::PaintGrey(bool grey) {
  for (TChildWindow* c : Children()) c->PaintGrey(grey);
  if (ClockForm) ClockForm->PaintGrey(grey);
}

void TMainForm::DisplayModeChanged(int mode) {
  for (TChildWindow* c : Children())
    if (auto* o = dynamic_cast<TOnelineChild*>(c)) {
      o->Form().SetDisplayMode(mode);
      o->Form().RepaintStill();
    }
}

// ---------------------------------------------------------------------------------------------
// Options and the Advanced menu

void TMainForm::SimulationOptions() {
  if (!Ctx.System) return;
  TModalScope scope(*this);
  const std::int16_t running = Ctx.State.Running;
  Ctx.State.Running = 0;
  TOMSimulationOptions dialog(this);
  dialog.Fill(Ctx);
  if (AskDialog(dialog) == QDialog::Accepted) {
    dialog.Apply(Ctx);
    FixedStep = Ctx.FixedStep;
    for (TChildWindow* c : Children())
      if (auto* o = dynamic_cast<TOnelineChild*>(c))
        o->Form().SetPieChartStyle(Ctx.Settings.PieChartStyle);
  }
  RefreshAll(false);
  for (TChildWindow* c : Children())
    if (auto* o = dynamic_cast<TOnelineChild*>(c)) o->Form().RepaintStill();
  Ctx.State.Running = running;
}

void TMainForm::StudyMode() {
  Sink.Beep();
  Sink.ShowInfo(StudyModeText);
}

void TMainForm::OpenOnelineFile() {
  if (!Ctx.System) return;
  const std::string path =
      AskExistingFile("Display File Open", "Oneline Display File", "omd",
                      QString::fromStdString(fs::path(Ctx.CasePath).parent_path().string()));
  if (!path.empty()) OpenOnelinePath(path);
}

void TMainForm::OpenOnelinePath(const std::string& path) {
  std::error_code ec;
  if (!Ctx.System || !fs::is_regular_file(path, ec)) return;
  auto e = std::make_unique<engine::TFormEvent>(engine::ObjWindow, engine::FldOpen, Ctx.State.Time);
  e->Kind = "ONELINE";
  e->Identifier = fs::absolute(path, ec).lexically_normal().string();
  e->KeepPlacement = true;
  engine::ExecuteNow(std::move(e), Ctx, /*refresh=*/false);
}

void TMainForm::StartRecording() {
  if (!Ctx.System) return;
  if (Rec.Recording()) {
    StopRecording();
    UpdateCaption();
    return;
  }
  const std::string file = WithExtension(Ctx.CasePath, ".scp");
  if (AskQuestion(QString::fromStdString("Start Recording into file " + file),
                  QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) == QMessageBox::Ok) {
    if (StartRecorder(Rec, file, Sink)) {
      Ctx.Recorder = &Rec;
      Actions["StartRecording1"]->setText("Stop Recording");
    }
  }
  UpdateCaption();
}

void TMainForm::StopRecording() {
  if (!Rec.Recording()) return;
  engine::RecordingStops(Ctx);
  Rec.Stop();
  Ctx.Recorder = nullptr;
  if (QAction* a = Action("StartRecording1")) a->setText("Start Recording");
}

void TMainForm::ClearScriptCommand() {
  if (!Ctx.System) return;
  engine::ClearScript(*Ctx.System);
  UpdateCaption();
}

// ---------------------------------------------------------------------------------------------
// Window commands

engine::TSimWindow* TMainForm::FindWindow(const std::string& kind, const std::string& identifier) {
  Purge();
  const std::string id = util::TrimTo(identifier, 0);
  for (auto it = Entries.rbegin(); it != Entries.rend(); ++it) {
    std::string k, i;
    engine::SplitWindowName(it->Name, k, i);
    if (k == kind && (id.empty() || i == id)) return it->Child;
  }
  return nullptr;
}

engine::TOpenResult TMainForm::OpenWindow(const std::string& kind, const std::string& identifier,
                                          engine::TWindowPlacement& placement, bool keepPlacement) {
  auto it = Openers.find(kind);
  if (it == Openers.end()) return engine::TOpenResult::NotAvailable;
  // The opener may register children or open dialogs of its own; a copy survives a
  // re-registration during the call.
  TWindowOpener opener = it->second;
  return opener(identifier, placement, keepPlacement);
}

int TMainForm::ShowAnnotation(const std::string& text, int fontSize, Single x, Single y) {
  auto* form = new TMessForm(text, fontSize, this);
  const QPoint at = Mdi->viewport()->mapToGlobal(
      QPoint(static_cast<int>(std::lround(Mdi->viewport()->width() * x / 100.0)),
             static_cast<int>(std::lround(Mdi->viewport()->height() * y / 100.0))));
  form->move(at);
  form->show();
  activateWindow();
  const int handle = NextAnnotation++;
  AnnotationWindows[handle] = form;
  return handle;
}

void TMainForm::CloseAnnotation(int handle) {
  auto it = AnnotationWindows.find(handle);
  if (it == AnnotationWindows.end()) return;
  if (it->second) it->second->close();  // deletes itself
  AnnotationWindows.erase(it);
}

// ---------------------------------------------------------------------------------------------
// What the drawing windows tell the main window

TMainForm::TChildEntry* TMainForm::EntryOf(const display::TBWin& window) {
  Purge();
  for (auto& e : Entries) {
    if (auto* w = dynamic_cast<platform::TDrawingWidget*>(e.Widget.data()))
      if (w->Window() == &window) return &e;
  }
  return nullptr;
}

void TMainForm::RecordWindowEvent(TChildWindow& child, std::uint8_t field, Single a, Single b) {
  if (!Rec.Recording() || !Ctx.System) return;
  engine::TFormEvent e(engine::ObjWindow, field, Ctx.State.Time);
  e.Kind = child.Kind();
  e.Identifier = child.Identifier();
  if (field == engine::FldMove) {
    e.X = a;
    e.Y = b;
  } else if (field == engine::FldResize) {
    e.Width = a;
    e.Height = b;
  }
  Rec.Record(e, *Ctx.System, Ctx.Settings);
}

void TMainForm::WindowMessage(display::TBWin& sender, display::TWindowMessage message, long first,
                              long second) {
  using display::TWindowMessage;
  switch (message) {
    case TWindowMessage::NotifyKey:
      if (second == 1 && first == 'A' && Rec.Recording()) AnnotationDialog();
      break;
    case TWindowMessage::NotifyRefreshAll:
      RefreshAll(true);
      break;
    case TWindowMessage::NotifySysCommand: {
      TChildEntry* e = EntryOf(sender);
      if (!e) break;
      std::uint8_t field = 0;
      switch (static_cast<int>(first)) {
        case display::ScMinimize:
          field = engine::FldMinimize;
          break;
        case display::ScMaximize:
          field = engine::FldMaximize;
          break;
        case display::ScRestore:
          field = engine::FldRestore;
          break;
        case display::ScClose:
          field = engine::FldClose;
          break;
        default:
          break;
      }
      if (field) RecordWindowEvent(*e->Child, field, 0, 0);
      break;
    }
    case TWindowMessage::NotifyMoved:
      if (TChildEntry* e = EntryOf(sender)) {
        const engine::TWindowPlacement p = e->Child->Placement();
        RecordWindowEvent(*e->Child, engine::FldMove, p.X, p.Y);
      }
      break;
    case TWindowMessage::NotifyResized:
      if (TChildEntry* e = EntryOf(sender)) {
        const engine::TWindowPlacement p = e->Child->Placement();
        RecordWindowEvent(*e->Child, engine::FldResize, p.Width, p.Height);
      }
      break;
  }
}

void TMainForm::HoldTicksWanted(display::TBWin& sender, bool held) {
  if (held) {
    HeldWindow = &sender;
    HoldTimer.start();
  } else if (HeldWindow == &sender) {
    HoldTimer.stop();
    HeldWindow = nullptr;
  }
}

void TMainForm::AnnotationDialog() {
  if (!Ctx.System) return;
  TModalScope scope(*this);
  const std::int16_t running = Ctx.State.Running;
  Ctx.State.Running = 0;
  TAnnotationOptions dialog(this);
  dialog.move(QCursor::pos());
  if (AskDialog(dialog) == QDialog::Accepted) {
    // The placement is the dialog's top-left corner in percent of the workspace.
    const QPoint at = Mdi->viewport()->mapFromGlobal(dialog.frameGeometry().topLeft());
    const QSize room = Mdi->viewport()->size();
    const Single x = room.width() > 0 ? static_cast<Single>(at.x() * 100.0 / room.width()) : 0;
    const Single y = room.height() > 0 ? static_cast<Single>(at.y() * 100.0 / room.height()) : 0;
    engine::TAnnotationPair pair = engine::MakeAnnotation(
        Ctx.State.Time, dialog.Duration(5.0F), static_cast<std::int16_t>(dialog.FontSize(14)),
        std::clamp<Single>(x, 0, 100), std::clamp<Single>(y, 0, 100), dialog.AnnotationText());
    engine::TScriptEventList& list = engine::ScriptList(*Ctx.System);
    list.Insert(std::move(pair.Show));
    list.Insert(std::move(pair.End));
    UpdateCaption();
  }
  Ctx.State.Running = running;
  StartIdle();
}

// ---------------------------------------------------------------------------------------------
// Modal dialogs and closing

void TMainForm::BeginModal() {
  if (ModalDepth++ > 0) return;
  // The stay-on-top windows (the clock, annotations) go beneath the dialog for its time.
  Lowered.clear();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == this || !w->isVisible()) continue;
    if (w->windowFlags() & Qt::WindowStaysOnTopHint) {
      w->setWindowFlag(Qt::WindowStaysOnTopHint, false);
      w->show();
      Lowered.emplace_back(w);
    }
  }
}

void TMainForm::EndModal() {
  if (--ModalDepth > 0) return;
  for (auto& w : Lowered)
    if (w) {
      w->setWindowFlag(Qt::WindowStaysOnTopHint, true);
      w->show();
    }
  Lowered.clear();
  if (Ctx.System && (Ctx.State.Running > 0 || Ctx.State.Paused)) StartIdle();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  Idle.stop();
  StopRecording();
  CloseClock();
  CloseChildren();
  CloseAnnotations();
  Ctx.System.reset();
  event->accept();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Mdi->viewport() && event->type() == QEvent::Resize) {
    const QSize room = Mdi->viewport()->size();
    Welcome->move((room.width() - Welcome->width()) / 2, (room.height() - Welcome->height()) / 2);
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace ohmora::windows
