#include "windows/main_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTemporaryDir>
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
#include "model/case_reader.h"
#include "oneline/display_builder.h"
#include "platform/drawing_widget.h"
#include "util/errors.h"
#include "util/format.h"
#include "util/messages.h"
#include "util/paths.h"
#include "util/text.h"
#include "util/vector_state.h"
#include "windows/annotation.h"
#include "windows/area_display.h"
#include "windows/charts.h"
#include "windows/class_session.h"
#include "windows/clock.h"
#include "windows/element_dialogs.h"
#include "windows/import_dialog.h"
#include "windows/list_windows.h"
#include "windows/menu_table.h"
#include "windows/oneline_child.h"
#include "windows/placement.h"
#include "windows/session_report.h"
#include "windows/sim_options.h"

namespace ohmora::windows {

namespace fs = std::filesystem;

namespace {

// The main window's colour, handed to the windows that take it (the clock).
const QColor FormColour(Qt::white);

// Replaces only the last extension, or adds one where there is none: "a/ring.omc" with ".omd"
// becomes "a/ring.omd", and so does "a/ring".
std::string WithExtension(const std::string& path, const std::string& extension) {
  return fs::path(path).replace_extension(extension).string();
}

std::string FileNameOf(const std::string& path) {
  return fs::path(path).filename().string();
}

// An empty folder is what parent_path() gives for a bare file name, so it stands for the working
// folder.
bool IsWritableFolder(const fs::path& folder) {
  const fs::path f = folder.empty() ? fs::path(".") : folder;
  const QFileInfo info(QString::fromStdString(f.string()));
  return info.isDir() && info.isWritable() && !util::IsLaidOutReadOnly(f);
}

// The case's own script, when it has one.
std::string CaseScriptOf(const std::string& casePath) {
  return util::FindFileIgnoringExtensionCase(util::ChangeExtension(casePath, ".scp"));
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return !a.empty() && !b.empty() && fs::equivalent(a, b, ec) && !ec;
}

}  // namespace

std::string RecordingFileProblem(const std::string& casePath, const std::string& mainOneline,
                                 const std::string& file, bool overScript) {
  engine::TCaseFiles files = engine::CaseFilesOf(casePath, mainOneline);
  const std::string script = CaseScriptOf(casePath);
  if (SameFile(file, script)) {
    if (!overScript)
      return file + " is the case's own script: the lesson it holds is not recorded over " +
             "(unless asked for with --force)";
    std::erase_if(files.Own, [&](const fs::path& p) { return SameFile(p.string(), script); });
  }
  return engine::ChosenFileProblem(files, file);
}

std::string CommandLineRecordingProblem(const std::string& casePath, const std::string& file,
                                        bool overScript) {
  // The display's name is an option of the case; a case that does not read is reported when
  // it is opened, and its files are then the ones named after it.
  std::string mainOneline;
  try {
    TRecordingSink quiet;
    model::TSimSettings settings;
    model::ReadCase(casePath, /*readOptions=*/true, settings, quiet);
    mainOneline = settings.MainOneline;
  } catch (const std::exception&) {
  }
  return RecordingFileProblem(casePath, mainOneline, file, overScript);
}

std::string FreshRecordingName(const std::string& casePath, const std::string& folder) {
  const std::string stem = fs::path(casePath).stem().string();
  for (int n = 1;; ++n) {
    const fs::path candidate =
        fs::path(folder) / (stem + "-recording-" + std::to_string(n) + ".scp");
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate.string();
  }
}

namespace {

// The frame a child's widget is shown in: its MDI subwindow, or the widget itself.
QWidget* FrameOf(QWidget* widget) {
  // The search begins at the widget itself and climbs through its parents, so a widget deeper
  // inside a subwindow still finds its frame.
  for (QWidget* w = widget; w; w = w->parentWidget())
    if (qobject_cast<QMdiSubWindow*>(w)) return w;
  return widget;
}

// A window closed by a command is deleted only once control returns to the event loop; no
// command or refresh is to find it meanwhile. Closing a frame that deletes itself on close
// takes that flag off it just before the deletion is queued, which tells it from a frame that
// was merely hidden.
bool IsClosing(const QPointer<QWidget>& frame, bool deletesOnClose) {
  // A frame that is already gone gives false here; Purge catches that case through the entry's
  // widget pointer.
  return deletesOnClose && frame && !frame->testAttribute(Qt::WA_DeleteOnClose);
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent), Sink(this), Ctx(Sink) {
  setWindowTitle(CreationCaption);
  // The values under the mouse show also while another program has the focus (a lecturer's
  // projector, the class's own notes).
  setAttribute(Qt::WA_AlwaysShowToolTips);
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
  Status = new QLabel(this);
  Status->setObjectName("SimulationStatus");
  statusBar()->addWidget(Status, 1);
  // A note stands in the status line in place of the run's state for a while, long enough to
  // read; the whole of it in the line's tooltip when the window is too narrow for it.
  Hooks.Note = [this](const std::string& text) {
    statusBar()->showMessage(QString::fromStdString(text), NoteShownMs);
    statusBar()->setToolTip(QString::fromStdString(text));
  };
  connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& message) {
    if (message.isEmpty()) statusBar()->setToolTip({});
  });
  EnableCaseItems(false);
  RunCommandsChanged();  // no session to leave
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
  // An annotation that was already closed and deleted leaves a null pointer in the map, hence the
  // test.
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

// Registering a kind a second time replaces its earlier opener.
void TMainForm::RegisterWindowKind(const std::string& kind, TWindowOpener opener) {
  Openers[kind] = std::move(opener);
}

void TMainForm::AddChild(TChildWindow& child, const std::string& name) {
  QWidget* w = child.Widget();
  // Saved pictures and data belong with the case; a folder that takes no files is not offered,
  // the working folder is (not wherever the last dialog was).
  if (auto* drawing = dynamic_cast<platform::TDrawingWidget*>(w)) {
    drawing->SetSaveFolder([this] { return SaveFolder(); });
    drawing->SetWriteCheck([this](const std::string& path) { return OutputFileAllowed(path); });
  }
  QWidget* frame = FrameOf(w);
  Entries.push_back({&child, QPointer<QWidget>(w), name, QPointer<QWidget>(frame),
                     frame->testAttribute(Qt::WA_DeleteOnClose)});
  ChildConnections.push_back(
      connect(w, &QObject::destroyed, this, [this](QObject* o) { Forget(o); }));
}

// Called from the widget's destroyed signal, when its derived parts are already gone. The address
// is only compared and nothing is called on the child. Entries whose pointer Qt has already
// cleared are dropped along with it.
void TMainForm::Forget(QObject* widget) {
  for (auto& e : Entries)
    if (e.Widget.data() == widget || e.Widget.isNull()) e.Child = nullptr;
  Purge();
}

// Removal shifts the later entries, so a pointer obtained from EntryOf must not be used after
// another purge or after a child is added.
void TMainForm::Purge() {
  Entries.erase(std::remove_if(Entries.begin(), Entries.end(),
                               [](const TChildEntry& e) {
                                 return !e.Child || e.Widget.isNull() ||
                                        IsClosing(e.Frame, e.DeletesOnClose);
                               }),
                Entries.end());
}

// Hands out a separate list, so that a window which adds or removes entries while it is being
// called does not upset the caller's loop over it.
std::vector<TChildWindow*> TMainForm::Children() const {
  std::vector<TChildWindow*> out;
  for (const auto& e : Entries)
    if (e.Child && !e.Widget.isNull()) out.push_back(e.Child);
  return out;
}

// The main oneline is recognised by its form, the one whose CloseFrees() is false. OpenOneline
// relies on the nullptr result to decide whether a new display may become the main one.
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
  // Each command of the menu table by its name.
  const std::map<std::string, std::function<void()>> commands = {
      {"OpenSImulationCase1", [this] { OpenSimulationCase(); }},
      // A MATPOWER or PSS/E file made into a case beside it, which then opens like any other.
      {"ImportCase1",
       [this] {
         ImportCaseDialog(*this, [this](const std::string& path) { OpenCasePath(path); });
       }},
      {"HostClassSession1", [this] { HostClassSessionDialog(*this); }},
      {"JoinClassSession1", [this] { JoinClassSessionDialog(*this); }},
      {"LeaveClassSession1", [this] { SetClassMode(nullptr); }},
      {"ExitProgram1", [this] { close(); }},
      {"StartRestart1", [this] { StartRestart(); }},
      {"Pause1", [this] { PauseCommand(); }},
      {"Continue1", [this] { ContinueCommand(); }},
      {"SessionReport1", [this] { OpenSessionReport(*this); }},
      {"SimulationOptions1", [this] { SimulationOptions(); }},
      {"AreaTransactions1", openAreaDisplay},
      {"ACEChart1", openChart("ACE")},
      {"LoadGenChart1", openChart("LOADGEN")},
      {"ScheduledMWTransactionsChart1", openChart("SCHEDTRANS")},
      {"AverageCostperMWHChart1", openChart("AVGMWHCOST")},
      {"SystemFrequencyChart1", openChart("SYSFREQ")},
      {"SimulationCaseSummary1",
       [this] {
         if (Ctx.System) ShowCaseSummary(*this);
       }},
      {"About1", [this] { ShowAbout(*this); }},
      {"SystemPowerFlowListDisplay1",
       [this] {
         if (Ctx.System) OpenPowerFlowList(*this);
       }},
      {"OpenOnelineFile1", [this] { OpenOnelineFile(); }},
      {"StartRecording1", [this] { StartRecording(); }},
      {"ClearScript", [this] { ClearScriptCommand(); }},
      {"CascadeWindows1", [this] { CascadeWindows(); }},
      {"TileWindows1", [this] { Mdi->tileSubWindows(); }},
      {"ArrangeIcons1", [this] { ArrangeIcons(); }},
  };
  std::map<std::string, QMenu*> menus;
  for (const TMenuItem& item : MenuTable) {
    QMenu*& menu = menus[item.Menu];
    if (!menu) menu = menuBar()->addMenu(item.Menu);
    if (std::string_view(item.Caption) == "-") {
      menu->addSeparator();
      continue;
    }
    if (std::string_view(item.Name) == WindowListName) {
      // Filled each time the menu opens: the windows open then.
      WindowMenu = menu;
      connect(menu, &QMenu::aboutToShow, this, [this] { FillWindowList(); });
      continue;
    }
    QAction* a = menu->addAction(item.Caption);
    a->setObjectName(item.Name);
    if (*item.Shortcut) a->setShortcut(QKeySequence(item.Shortcut));
    const auto command = commands.find(item.Name);
    if (command != commands.end()) connect(a, &QAction::triggered, this, command->second);
    Actions[item.Name] = a;
  }
}

void TMainForm::FillWindowList() {
  if (!WindowMenu) return;
  for (QAction* a : WindowListItems) {
    WindowMenu->removeAction(a);
    delete a;
  }
  WindowListItems.clear();
  // The active window: a floating one when it has the focus, else the workspace's active one.
  QWidget* focused = QApplication::activeWindow();
  QMdiSubWindow* active = focused && focused != this ? nullptr : Mdi->activeSubWindow();
  int n = 0;
  auto add = [&](QWidget* window, bool checked, std::function<void()> show) {
    const QString title = window->windowTitle();
    QAction* a = WindowMenu->addAction((++n < 10 ? "&" + QString::number(n) : QString::number(n)) +
                                       " " + title);
    a->setObjectName("WindowListItem");
    a->setCheckable(true);
    a->setChecked(checked);
    connect(a, &QAction::triggered, this, std::move(show));
    WindowListItems.push_back(a);
  };
  for (QMdiSubWindow* sub : Mdi->subWindowList(QMdiArea::CreationOrder))
    add(sub, sub == active, [this, sub = QPointer(sub)] {
      if (!sub) return;
      if (sub->isMinimized()) sub->showNormal();
      Mdi->setActiveSubWindow(sub);
    });
  // The windows that float above the workspace: lists, information dialogs, the area display.
  for (TChildWindow* c : Children()) {
    QWidget* w = c->Widget();
    if (!w || !w->isWindow() || !w->isVisible()) continue;
    add(w, focused == w, [w = QPointer(w)] {
      if (!w) return;
      w->showNormal();
      w->raise();
      w->activateWindow();
    });
  }
  if (WindowListItems.empty()) {
    QAction* none = WindowMenu->addAction("(no window open)");
    none->setEnabled(false);
    WindowListItems.push_back(none);
  }
}

void TMainForm::CascadeWindows() {
  // Qt's own cascade gives every window its size hint, which a drawing window does not have:
  // each shrank to its caption. The windows shown and not minimised, the active one in front.
  std::vector<QMdiSubWindow*> subs;
  QMdiSubWindow* active = Mdi->activeSubWindow();
  for (QMdiSubWindow* sub : Mdi->subWindowList(QMdiArea::StackingOrder))
    if (sub->isVisible() && !sub->isMinimized() && sub != active) subs.push_back(sub);
  if (active && active->isVisible() && !active->isMinimized()) subs.push_back(active);
  if (subs.empty()) return;
  QStyleOptionTitleBar option;
  option.initFrom(subs.front());
  const int caption =
      subs.front()->style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, subs.front());
  const std::vector<QRect> places =
      CascadePlaces(QRect(QPoint(0, 0), Mdi->viewport()->size()), static_cast<int>(subs.size()),
                    caption + 4);
  for (std::size_t i = 0; i < subs.size(); ++i) {
    QMdiSubWindow* sub = subs[i];
    if (sub->isMaximized()) sub->showNormal();
    sub->setGeometry(places[i]);
    sub->raise();
  }
  if (active) Mdi->setActiveSubWindow(active);
}

void TMainForm::ArrangeIcons() {
  // The minimised windows in a row along the bottom of the workspace, left to right, in the
  // order they were opened; a row full goes on above.
  const QSize room = Mdi->viewport()->size();
  int x = 0, y = room.height();
  for (QMdiSubWindow* sub : Mdi->subWindowList(QMdiArea::CreationOrder)) {
    if (!sub->isMinimized()) continue;
    const QSize icon = sub->size();
    if (x > 0 && x + icon.width() > room.width()) {
      x = 0;
      y -= icon.height();
    }
    if (x == 0 && y == room.height()) y -= icon.height();
    sub->move(x, y);
    x += icon.width();
  }
}

// Looks the name up without inserting it: an unknown name gives nullptr, whereas Actions[name]
// would leave a null entry in the map.
QAction* TMainForm::Action(const std::string& name) const {
  auto it = Actions.find(name);
  return it == Actions.end() ? nullptr : it->second;
}

void TMainForm::EnableCaseItems(bool on) {
  for (const TMenuItem& item : MenuTable)
    if (item.NeedsCase)
      if (QAction* a = Action(item.Name)) a->setEnabled(on);
  if (on) RunCommandsChanged();
}

void TMainForm::UpdateCaption() {
  std::string caption = CaptionBase;
  if (Ctx.System) {
    const engine::TScriptEventList* list = engine::FindScriptList(*Ctx.System);
    if (list && !list->Empty()) caption += " (using script)";
  }
  if (Rec.Recording()) caption += " (recording)";
  if (Ctx.System && Ctx.State.Paused) caption += " (Paused)";
  if (Mode) caption += Mode->CaptionNote();
  setWindowTitle(QString::fromStdString(caption));
  UpdateStatus();
}

double TMainForm::AchievedSpeedup() const {
  // The engine measures it over its steps (the clock shows it when the run falls behind).
  return Ctx.System && Ctx.State.Running > 0 ? Ctx.State.AchievedSpeedup : 0;
}

std::string TMainForm::StatusText() const {
  if (!Ctx.System) return "No case open: File > Open Simulation Case (Ctrl+O)";
  const engine::TSimState& st = Ctx.State;
  const std::string now = util::FormatTime(st.Time, 0, true, true, true);
  // A class session runs once and its clock is the instructor's: a team is told what it waits
  // for, never a command it cannot give.
  const bool joined = Mode && !Mode->Hosting();
  const bool team = joined && !Mode->Instructor();
  if (st.Blackout)
    return "Blackout at " + now +
           (Mode ? std::string(": the class session is over")
                 : ": Start/Restart (F5) runs the case again");
  if (st.Paused)
    return "Paused at " + now +
           (team ? std::string(": the instructor continues the session")
                 : ": Continue (F6) runs on");
  if (st.Running > 0) {
    std::string text = "Running at " + now + ", speed-up " +
                       util::FormatReal(Ctx.Settings.SimTimeSpeedup, 0, 0) + " asked";
    if (const double achieved = AchievedSpeedup(); achieved > 0)
      text += ", " + util::FormatReal(achieved, 0, achieved < 10 ? 1 : 0) + " achieved";
    return text;
  }
  if (st.Time >= Ctx.Settings.EndTime && st.Time != Ctx.Settings.StartTime)
    return "Ended at " + now +
           (Mode ? std::string(": the class session is over")
                 : ": Start/Restart (F5) runs the case again");
  if (team) return "Waiting at " + now + " for the instructor to start the session";
  if (joined) return "Ready at " + now + ": Continue (F6) starts the session";
  return "Ready at " + now + ": Start/Restart (F5) starts the simulation";
}

void TMainForm::UpdateStatus() {
  if (Status) Status->setText(QString::fromStdString(StatusText()));
}

void TMainForm::RunCommandsChanged() {
  Actions["LeaveClassSession1"]->setEnabled(Mode != nullptr);
  if (!Ctx.System) return;
  Actions["Pause1"]->setEnabled(Ctx.State.PauseEnabled);
  Actions["Continue1"]->setEnabled(Ctx.State.ContinueEnabled);
  // Paused or running again: the caption, the clock and the status line say which.
  UpdateCaption();
  if (ClockForm) ClockForm->Refresh(true);
  if (!Mode) return;
  // A session records itself and never restarts; a joined desktop runs nothing of its own, and
  // pauses and continues the session only as its instructor.
  Actions["StartRecording1"]->setEnabled(false);
  if (Mode->Hosting()) return;
  Actions["StartRestart1"]->setEnabled(false);
  Actions["ClearScript"]->setEnabled(false);
  Actions["Pause1"]->setEnabled(Mode->Instructor() && Ctx.State.Running > 0);
  // The instructor's Continue also starts a clock held at its start.
  Actions["Continue1"]->setEnabled(Mode->Instructor() && !Ctx.State.Blackout &&
                                   !Ctx.State.Ended &&
                                   (Ctx.State.Paused || Ctx.State.Running <= 0));
}

void TMainForm::SetClassMode(std::unique_ptr<TClassMode> mode) {
  const bool joinedCase = Mode && !Mode->Hosting();
  Ctx.Forward = nullptr;
  Mode.reset();
  if (joinedCase && Ctx.System) CloseCase();
  Mode = std::move(mode);
  if (Mode) Ctx.Forward = Mode.get();
  if (Ctx.System) EnableCaseItems(true);
  RunCommandsChanged();
  UpdateCaption();
}

void TMainForm::CloseCaseWindows() {
  Idle.stop();
  StopRecording();
  CloseClock();
  CloseChildren();
  CloseAnnotations();
}

bool TMainForm::ShowSessionCase() {
  Welcome->hide();
  LastFindings.clear();
  EnableCaseItems(true);
  UpdateCaption();
  if (!OpenMainOneline()) return false;
  ShowClockIfWanted();
  UpdateDisplay(true);
  return true;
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

std::string TMainForm::SaveFolder() const {
  const fs::path folder = fs::path(Ctx.CasePath).parent_path();
  return !Ctx.CasePath.empty() && IsWritableFolder(folder) ? fs::absolute(folder).string()
                                                           : QDir::currentPath().toStdString();
}

bool TMainForm::OutputFileAllowed(const std::string& path) {
  engine::TCaseFiles files;
  if (!Ctx.CasePath.empty()) files = engine::CaseFilesOf(Ctx);
  const std::string problem = engine::ChosenFileProblem(files, path);
  if (problem.empty()) return true;
  Sink.ShowInfo("Not written: " + problem);
  return false;
}

std::string TMainForm::AskExistingFile(const QString& title, const QString& kind,
                                       const QString& extension, const QString& folder) {
  // A function set in AskOpenFileName answers in place of the dialog. It gets the title and the
  // lower-case pattern, but not the folder.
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

// The welcome text goes before the question is asked, so it stays hidden even when the dialog is
// cancelled.
void TMainForm::OpenSimulationCase() {
  Welcome->hide();
  const std::string path =
      AskExistingFile("Open Simulation Case", "Ohmora Case", "omc", QString());
  if (path.empty()) return;
  OpenCasePath(path);
}

bool TMainForm::OpenCasePath(const std::string& given) {
  // Another case ends the class session this desktop is in.
  if (Mode) SetClassMode(nullptr);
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
    StartRecordingInto(file, PendingOverScript);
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
  // Stored before the test for emptiness, so that a case without findings also replaces the
  // findings of the one opened before it.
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

// For "cases/ring.omc" with no display named in the settings, the name looked for is "ring.OMD",
// with "cases" as the folder. The caller takes an empty result to mean that there is no such
// display.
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
  // Beside the case as the name the case asks for, when its folder takes it; else in a folder of
  // the program's own, made for it and kept while the program runs, so the case still opens. A
  // name that may not be written (a link planted there, a folder, one of the case's own files)
  // is refused with the reason.
  const fs::path casePath(Ctx.CasePath);
  const std::string name = Ctx.Settings.MainOneline.empty()
                               ? WithExtension(casePath.filename().string(), ".omd")
                               : FileNameOf(WithExtension(Ctx.Settings.MainOneline, ".omd"));
  fs::path target = casePath.parent_path() / name;
  if (IsWritableFolder(casePath.parent_path())) {
    if (const std::string problem = engine::WriteProblem(engine::CaseFilesOf(Ctx), target);
        !problem.empty()) {
      Sink.ShowBox("The automatic oneline is not written: " + problem + "\n\n" +
                       NotOpenedWithoutOnelineText + ".",
                   "Error");
      return {};
    }
  } else {
    if (!AutoDisplayFolder || !AutoDisplayFolder->isValid())
      AutoDisplayFolder = std::make_unique<QTemporaryDir>();
    if (!AutoDisplayFolder->isValid()) {
      Sink.ShowInfo("No folder takes the automatic oneline of " + FileNameOf(Ctx.CasePath));
      return {};
    }
    target = fs::path(AutoDisplayFolder->path().toStdString()) / name;
  }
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
    child->Form().FitFontToWindow();
  }
  // Drawn once, so that every text knows its box, then shown as a student can read it.
  child->Form().RepaintStill();
  child->Form().OpenView(HomeAreaNumber(), LegibleBuses);
  placement = child->Placement();
  AddChild(*child, child->Name);
  if (!read.Error.empty()) Sink.ShowInfo(read.Error);
  child->Form().RepaintStill();
  return engine::TOpenResult::Opened;
}

int TMainForm::HomeAreaNumber() const {
  const int home = Ctx.Settings.HomeArea;
  if (Ctx.System && home >= 1 && home <= Ctx.System->AreaCount())
    return Ctx.System->Area(home).Number;
  return Ctx.Settings.HomeAreaNumber;
}

void TMainForm::ShowClockIfWanted() {
  if (!Ctx.Settings.ShowClock || !Ctx.System) return;
  // An open clock is refreshed instead of being opened a second time.
  if (ClockForm) {
    ClockForm->Refresh(true);
    return;
  }
  ClockForm = OpenClock(*this, display::ColorWhite);
}

void TMainForm::CloseClock() {
  // The guarded pointer clears itself when the clock is deleted, so calling this again, as closing
  // the window and then destroying it does, has no effect.
  if (ClockForm) delete ClockForm.data();
}

void TMainForm::CloseChildren() {
  // A note told of an element of the windows that go.
  statusBar()->clearMessage();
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

// The windows go before the system they point into. After that the state is reset to a new one,
// with real-time pacing on unless a fixed step is set, and the case items are disabled.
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
  if (Mode && Mode->StartCommand()) return;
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
  if (Mode && Mode->PauseCommand()) return;
  engine::UserPause(Ctx);
}

void TMainForm::ContinueCommand() {
  if (Mode && Mode->ContinueCommand()) return;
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
  // Starting an active timer would begin its wait again, so a running one is left alone.
  if (!Idle.isActive()) Idle.start();
}

void TMainForm::OnIdle() {
  if (!Ctx.System) {
    Idle.stop();
    return;
  }
  // IdleStep was refused because a step or a dialog is in progress, which happens when this timer
  // fires inside a nested event loop. It tries again every 50 ms instead of spinning at interval 0
  // until the gate opens.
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
  // A joined desktop never steps the session's case: the server does.
  if (Mode && !Mode->Hosting()) {
    Idle.stop();
    return false;
  }
  if (InStep || ModalDepth > 0 || !Ctx.System) return false;
  InStep = true;
  // The event loop has just painted: the step's numerics must not run behind Qt's wide vectors.
  util::ClearUpperVectorState();
  engine::GuardedIdleHandler(Ctx);
  InStep = false;
  UpdateStatus();
  return true;
}

void TMainForm::UpdateDisplay(bool mandatory) {
  RefreshAll(mandatory);
}

void TMainForm::RefreshAnimated() {
  RefreshAll(false);
}

void TMainForm::RefreshAll(bool mandatory) {
  for (TChildWindow* c : Children()) {
    c->Refresh(mandatory);
    util::ClearUpperVectorState();
  }
}

bool TMainForm::ClockShown() const {
  return ClockForm && ClockForm->isVisible();
}

void TMainForm::UpdateClock(Extended t, Extended start, Extended end, bool showSeconds) {
  if (ClockForm) ClockForm->Update(t, start, end, showSeconds);
  // Called in the middle of a step, whose solutions follow.
  util::ClearUpperVectorState();
}

// The clock is not among the child entries, so it has to be told separately.
void TMainForm::PaintGrey(bool grey) {
  for (TChildWindow* c : Children()) c->PaintGrey(grey);
  if (ClockForm) ClockForm->PaintGrey(grey);
}

void TMainForm::PieChartStyleChanged(int style) {
  for (TChildWindow* c : Children())
    if (auto* o = dynamic_cast<TOnelineChild*>(c)) o->Form().SetPieChartStyle(style);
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
  // The run is held at 0 while the dialog is open, and the previous value is put back at the end,
  // after OK and Cancel alike.
  Ctx.State.Running = 0;
  TOMSimulationOptions dialog(this);
  dialog.Fill(Ctx);
  if (AskDialog(dialog) == QDialog::Accepted) {
    dialog.Apply(Ctx);
    // This window keeps its own copy of the fixed step, which IdleStep, StartRestart and
    // OpenCasePath read; without this line they would go on using the old value.
    FixedStep = Ctx.FixedStep;
    for (TChildWindow* c : Children())
      if (auto* o = dynamic_cast<TOnelineChild*>(c))
        o->Form().SetPieChartStyle(Ctx.Settings.PieChartStyle);
  }
  // The redraw happens after Cancel too. It comes before Running is restored.
  RefreshAll(false);
  for (TChildWindow* c : Children())
    if (auto* o = dynamic_cast<TOnelineChild*>(c)) o->Form().RepaintStill();
  Ctx.State.Running = running;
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
  // A missing file or no open case is passed over without a message.
  if (!Ctx.System || !fs::is_regular_file(path, ec)) return;
  auto e = std::make_unique<engine::TFormEvent>(engine::ObjWindow, engine::FldOpen, Ctx.State.Time);
  e->Kind = "ONELINE";
  e->Identifier = fs::absolute(path, ec).lexically_normal().string();
  e->KeepPlacement = true;
  engine::ExecuteNow(std::move(e), Ctx, /*refresh=*/false);
}

// A recording goes into a new file beside the case by default; the case's own script (which
// holds the lesson: its trips, annotations and trades) only when the user says so twice, in
// the dialog and in the question that follows.
void TMainForm::StartRecording() {
  if (!Ctx.System) return;
  if (Rec.Recording()) {
    StopRecording();
    UpdateCaption();
    return;
  }
  const std::string file = AskRecordingFile();
  if (!file.empty())
    StartRecordingInto(file, /*overScript=*/SameFile(file, CaseScriptOf(Ctx.CasePath)));
  UpdateCaption();
}

std::string TMainForm::AskRecordingFile() {
  const QString title = "Record Script File";
  const QString filter = "Script Files (*.scp *.SCP)";
  const QString suggested = QString::fromStdString(FreshRecordingName(Ctx.CasePath, SaveFolder()));
  std::string file;
  if (AskSaveFileName) {
    file = AskSaveFileName(title, filter, suggested);
  } else {
    TModalScope scope(*this);
    QFileDialog dialog(this, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix("scp");
    // The question about a file that exists is the program's: it says what would be lost.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.selectFile(suggested);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      file = dialog.selectedFiles().first().toStdString();
  }
  if (file.empty()) return {};
  const bool script = SameFile(file, CaseScriptOf(Ctx.CasePath));
  // A file that may not take a recording is refused before anyone is asked to replace it.
  if (const std::string problem =
          RecordingFileProblem(Ctx.CasePath, Ctx.Settings.MainOneline, file, script);
      !problem.empty()) {
    Sink.ShowInfo("Cannot create the script file " + file + ": " + problem);
    return {};
  }
  std::error_code ec;
  if (!fs::exists(file, ec)) return file;
  QString question;
  if (script) {
    const engine::TScriptEventList* list = engine::FindScriptList(*Ctx.System);
    const std::size_t events = list ? list->Count() : 0;
    question = QString::fromStdString(
        FileNameOf(file) + " is the case's own script (" + std::to_string(events) +
        " events: the lesson's trips, annotations and trades). Recording replaces it for every "
        "later open of the case. Record over it?");
  } else {
    question = QString::fromStdString(FileNameOf(file) + " exists. Replace it with the recording?");
  }
  if (AskQuestion(question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
      QMessageBox::Yes)
    return {};
  return file;
}

bool TMainForm::StartRecordingInto(const std::string& file, bool overScript) {
  const std::string problem =
      RecordingFileProblem(Ctx.CasePath, Ctx.Settings.MainOneline, file, overScript);
  if (!problem.empty() || !Rec.Start(file)) {
    const std::string why = problem.empty() ? Rec.Problem() : problem;
    Sink.ShowInfo("Cannot create the script file " + file + (why.empty() ? "" : ": " + why));
    UpdateCaption();
    return false;
  }
  Ctx.Recorder = &Rec;
  Actions["StartRecording1"]->setText("Stop Recording");
  UpdateCaption();
  return true;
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
  // Searched from the newest entry back, so when several windows match, the one added last is
  // found. An empty identifier matches any window of the kind.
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
  // An unknown kind is reported as not available, which is distinct from Failed, the result of an
  // opener that could not open its window.
  if (it == Openers.end()) return engine::TOpenResult::NotAvailable;
  // The opener may register children or open dialogs of its own; a copy survives a
  // re-registration during the call.
  TWindowOpener opener = it->second;
  return opener(identifier, placement, keepPlacement);
}

int TMainForm::ShowAnnotation(const std::string& text, int fontSize, Single x, Single y) {
  auto* form = new TMessForm(text, fontSize, this);
  // x and y are percentages of the workspace: with a viewport 800 pixels wide, an x of 25 lies 200
  // pixels from its left edge. The point is mapped to the screen because the annotation is a
  // window of its own.
  const QPoint at = Mdi->viewport()->mapToGlobal(
      QPoint(static_cast<int>(std::lround(Mdi->viewport()->width() * x / 100.0)),
             static_cast<int>(std::lround(Mdi->viewport()->height() * y / 100.0))));
  form->move(at);
  form->show();
  // Gives the focus back to the main window after the annotation has been shown.
  activateWindow();
  // Handles count upward and are not reused when annotations close, so an old handle cannot reach
  // a newer annotation.
  const int handle = NextAnnotation++;
  AnnotationWindows[handle] = form;
  return handle;
}

void TMainForm::CloseAnnotation(int handle) {
  auto it = AnnotationWindows.find(handle);
  // An unknown handle is ignored: the map may have been cleared by a restart, or the annotation
  // already closed by its handle.
  if (it == AnnotationWindows.end()) return;
  if (it->second) it->second->close();  // deletes itself
  AnnotationWindows.erase(it);
}

// ---------------------------------------------------------------------------------------------
// What the drawing windows tell the main window

TMainForm::TChildEntry* TMainForm::EntryOf(const display::TBWin& window) {
  // Purging first means that a window being closed is no longer found. The search compares
  // addresses only and considers just the children that are drawing widgets; for others the result
  // is nullptr.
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
  // What a and b mean depends on the field: position for a move, size for a resize. For the other
  // fields they are ignored.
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
      // The A key opens the annotation dialog only while a recording is on; otherwise it does
      // nothing here.
      if (second == 1 && first == 'A' && Rec.Recording()) AnnotationDialog();
      break;
    case TWindowMessage::NotifyRefreshAll:
      RefreshAll(true);
      break;
    case TWindowMessage::NotifySysCommand: {
      TChildEntry* e = EntryOf(sender);
      if (!e) break;
      // Stays 0 for a system command that has no window event, and then nothing is recorded.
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
        // The position is read from the child at this moment; the message's own numbers are not
        // used. Resizing below works the same way.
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
    // A new hold takes over from an earlier one. A release counts only if it comes from the window
    // now held, so a late release from another window does not stop the ticks.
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
  // Simulated time stands still while the text is entered, so the annotation is made for the time
  // at which the dialog was opened.
  Ctx.State.Running = 0;
  TAnnotationOptions dialog(this);
  dialog.move(QCursor::pos());
  if (AskDialog(dialog) == QDialog::Accepted) {
    // The placement is the dialog's top-left corner in percent of the workspace.
    const QPoint at = Mdi->viewport()->mapFromGlobal(dialog.frameGeometry().topLeft());
    const QSize room = Mdi->viewport()->size();
    // With a workspace 1200 pixels wide, a corner 300 pixels from its left edge gives 25. A corner
    // outside the workspace gives a value below 0 or above 100, which is clamped below. The width
    // test avoids a division by zero.
    const Single x = room.width() > 0 ? static_cast<Single>(at.x() * 100.0 / room.width()) : 0;
    const Single y = room.height() > 0 ? static_cast<Single>(at.y() * 100.0 / room.height()) : 0;
    engine::TAnnotationPair pair = engine::MakeAnnotation(
        Ctx.State.Time, dialog.Duration(5.0F), static_cast<std::int16_t>(dialog.FontSize(14)),
        std::clamp<Single>(x, 0, 100), std::clamp<Single>(y, 0, 100), dialog.AnnotationText());
    engine::TScriptEventList& list = engine::ScriptList(*Ctx.System);
    // Showing and ending are separate script events, and both must go in, or the annotation would
    // not be taken down by the script.
    list.Insert(std::move(pair.Show));
    list.Insert(std::move(pair.End));
    UpdateCaption();
  }
  Ctx.State.Running = running;
  // The timer may have stopped by now, and the new events need it running in order to be played.
  StartIdle();
}

// ---------------------------------------------------------------------------------------------
// Modal dialogs and closing

void TMainForm::BeginModal() {
  // Dialogs can nest. Only the outermost one lowers the windows, and only its end raises them
  // again, so the list in Lowered is not overwritten halfway.
  if (ModalDepth++ > 0) return;
  // The stay-on-top windows (the clock, annotations) go beneath the dialog for its time.
  Lowered.clear();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == this || !w->isVisible()) continue;
    if (w->windowFlags() & Qt::WindowStaysOnTopHint) {
      w->setWindowFlag(Qt::WindowStaysOnTopHint, false);
      // Changing a window flag hides the window in Qt, so it has to be shown again. The same holds
      // when EndModal sets the flag back.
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
  // Restarts stepping after the dialog if the case is running or paused; a stopped one needs no
  // timer.
  if (Ctx.System && (Ctx.State.Running > 0 || Ctx.State.Paused)) StartIdle();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  SetClassMode(nullptr);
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
    // Centred anew at each resize: in a workspace 1200 pixels wide, a text box of 400 starts at
    // 400. The event is still passed on, so the MDI area handles its own resizing.
    Welcome->move((room.width() - Welcome->width()) / 2, (room.height() - Welcome->height()) / 2);
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace ohmora::windows
