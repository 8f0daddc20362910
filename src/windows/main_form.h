#pragma once
// The desktop program's main window: an MDI frame whose children are the displays of the open
// case. It owns the simulation context, opens cases, starts, pauses, continues and restarts the
// simulation, steps it from the application's idle time, records the user's actions, and is the
// engine's host: every window command of a script reaches the program's windows through it.
//
// Idle time: a zero-interval timer fires whenever Qt has emptied its event queue; each firing
// runs one call of the engine's idle handler (one step while running) and returns to the event
// loop, so a menu command or a click waits at most one step at any speed-up. The handler is never
// re-entered: a message box shown inside a step runs a nested event loop, whose timer firings
// are skipped, and so are those while any modal dialog is open. The timer stops when the case is
// neither running nor paused, and slows to 50 ms while paused (script events still play at the
// frozen time) or while a dialog holds the simulation.

#include <QDialog>
#include <QMainWindow>
#include <QMdiArea>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "autodisplay/auto_display.h"
#include "display/window_host.h"
#include "engine/context.h"
#include "engine/host.h"
#include "engine/recorder.h"
#include "engine/step.h"
#include "oneline/oneline_window.h"
#include "platform/qt_messages.h"
#include "windows/class_mode.h"
#include "windows/clock.h"
#include "windows/desktop.h"
#include "windows/element_dialogs.h"

class QAction;
class QLabel;
class QMenu;

namespace ohmora::windows {

class TOnelineChild;
class TMessForm;
class TClock;

// The program's messages of opening a case.
inline constexpr const char* WrongSuffixText = "The case you select must have a *.OMC suffix";
inline constexpr const char* MissingCaseText = "That case does not exist (in this directory)";
inline constexpr const char* MissingDisplayText =
    "The necessary *.omd file does not exist for this case";
inline constexpr const char* DrawAutomaticallyText = "Draw a oneline automatically?";
inline constexpr const char* NotOpenedWithoutOnelineText =
    "The case is not opened without its oneline display";
inline constexpr const char* CreationCaption = "Brenvale Ohmora Simulation Program";

// Why the file may not receive a recording of the case at casePath whose main oneline is
// mainOneline (empty: the case's name); empty when it may. Never the case or its display, nor
// the case's own script unless overScript; otherwise the rules of every file the user names
// (engine::ChosenFileProblem).
std::string RecordingFileProblem(const std::string& casePath, const std::string& mainOneline,
                                 const std::string& file, bool overScript);
// The same for --record on the command line: the case's options are read for its display.
std::string CommandLineRecordingProblem(const std::string& casePath, const std::string& file,
                                        bool overScript);
// A name for a new recording in the folder that no file there has: "DEMO-recording-1.scp",
// "-2", ... after the case's name.
std::string FreshRecordingName(const std::string& casePath, const std::string& folder);
inline constexpr const char* CaptionBase = "Brenvale Ohmora Simulation";

class TMainForm : public QMainWindow,
                  public TDesktop,
                  public engine::TSimHost,
                  public display::TWindowListener {
  Q_OBJECT

 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // --- Program start ---
  // The random events' seed for every case opened (the clock's otherwise).
  void SetSeed(std::uint64_t seed) { Seed = seed; }
  // Records into this file from the next case opened on. Never over the case or its display,
  // and over the case's own script only when overScript is set (the command line's --force).
  void RecordFromStart(const std::string& path, bool overScript = false) {
    PendingRecordPath = path;
    PendingOverScript = overScript;
  }

  // --- Commands (the menu items) ---
  // File > Open Simulation Case: the file dialog, then OpenCasePath.
  void OpenSimulationCase();
  // The open-case steps after the dialog: the suffix, the case read, the main oneline opened
  // (drawn automatically when the user agrees and the display is missing), AUTOSTART. False
  // when no new case is open afterwards.
  bool OpenCasePath(const std::string& path);
  void StartRestart();
  void PauseCommand();
  void ContinueCommand();
  void SimulationOptions();
  // Advanced > Open Oneline File: the dialog, then OpenOnelinePath.
  void OpenOnelineFile();
  void OpenOnelinePath(const std::string& path);
  void StartRecording();
  void ClearScriptCommand();

  // --- Class sessions (windows/class_session.h) ---
  // The session this desktop hosts or has joined; null ends the present one (a joined case is
  // closed with it, a hosted one stays open).
  void SetClassMode(std::unique_ptr<TClassMode> mode);
  TClassMode* ClassMode() const { return Mode.get(); }
  // Before a joined session's client reads its case into the context: the windows of the case
  // open now close (they point into it).
  void CloseCaseWindows();
  // After it: the windows of the session's case (its main oneline, drawn when it has none, and
  // the clock); the case is shown as the server runs it and never stepped here.
  bool ShowSessionCase();
  // The caption again: the case, its script, the recording, the session.
  void UpdateCaption();

  // One firing of the idle timer: the engine's idle handler once, unless a step is under way or
  // a modal dialog is open, then the status line. True when the handler ran.
  bool IdleStep();
  bool Stepping() const { return InStep; }
  bool IdleRunning() const { return Idle.isActive(); }

  // --- TDesktop ---
  engine::TSimContext& Context() override { return Ctx; }
  QMdiArea& Workspace() override { return *Mdi; }
  QWidget& MainWidget() override { return *this; }
  void RegisterWindowKind(const std::string& kind, TWindowOpener opener) override;
  void AddChild(TChildWindow& child, const std::string& name) override;
  TElementDialogHooks& ElementDialogs() override { return Hooks; }
  display::TWindowListener& WindowListener() override { return *this; }
  bool OutputFileAllowed(const std::string& path) override;

  // --- engine::TSimHost ---
  void UpdateDisplay(bool mandatory) override;
  void RefreshAnimated() override;
  void Pause() override;
  void Continue() override;
  void RunCommandsChanged() override;
  bool ClockShown() const override;
  void UpdateClock(Extended t, Extended start, Extended end, bool showSeconds) override;
  void PaintGrey(bool grey) override;
  void DisplayModeChanged(int displayMode) override;
  void PieChartStyleChanged(int style) override;
  void FixedStepChanged(Extended seconds) override { SetFixedStep(seconds); }
  engine::TSimWindow* FindWindow(const std::string& kind, const std::string& identifier) override;
  engine::TOpenResult OpenWindow(const std::string& kind, const std::string& identifier,
                                 engine::TWindowPlacement& placement, bool keepPlacement) override;
  int ShowAnnotation(const std::string& text, int fontSize, Single xPercent,
                     Single yPercent) override;
  void CloseAnnotation(int handle) override;

  // --- display::TWindowListener ---
  void WindowMessage(display::TBWin& sender, display::TWindowMessage message, long first,
                     long second) override;
  // A button held on a drawing window: while the simulation does not step (which drives the
  // hold repeat itself), a timer does, so a value field held while paused still repeats.
  void HoldTicksWanted(display::TBWin& sender, bool held) override;

  // --- For the program's parts and tests ---
  platform::TQtMessageSink& Messages() { return Sink; }
  engine::TRecorder& Recorder() { return Rec; }
  // The menu item of a handler name ("StartRestart1", "Pause1", ...); null when none.
  QAction* Action(const std::string& name) const;
  // The clock window while it is shown.
  TClock* Clock() const { return ClockForm.data(); }
  // A display showing more buses than this opens on this many of the home area's buses, those
  // nearest its middle: as many as stay legible at once in a window (the automatic onelines'
  // limit).
  int LegibleBuses = autodisplay::DesktopBusLimit;
  // Steps of fixed simulated length instead of the wall clock times the speed-up (0: paced).
  void SetFixedStep(Extended seconds) {
    if (engine::SetFixedStep(Ctx, seconds)) FixedStep = seconds;
  }
  // Questions (Yes/No, OK/Cancel) are shown through this; tests answer them.
  std::function<int(QMessageBox&)> Ask = [](QMessageBox& box) { return box.exec(); };
  // The program's own modal dialogs (options, annotation) run through this; tests drive them.
  std::function<int(QDialog&)> AskDialog = [](QDialog& dialog) { return dialog.exec(); };
  // The file dialogs; empty when cancelled. Tests may stand in for them. The save dialog starts
  // at the suggested file and asks nothing itself about a file that exists: the program does.
  std::function<std::string(const QString& title, const QString& filter)> AskOpenFileName;
  std::function<std::string(const QString& title, const QString& filter, const QString& suggested)>
      AskSaveFileName;
  // The open children, oldest first.
  std::vector<TChildWindow*> Children() const;
  TOnelineChild* MainOneline() const;
  // The annotation windows shown and not yet closed.
  std::vector<TMessForm*> Annotations() const;
  std::string CaptionText() const { return windowTitle().toStdString(); }
  // The status line: the state of the run and, while it runs, the speed-up achieved.
  std::string StatusText() const;
  // How long a note (TElementDialogHooks::Note) stands in the status line.
  static constexpr int NoteShownMs = 15000;
  // The speed-up the run achieves, as the engine measures it: simulated seconds per wall-clock
  // second over its last second or so of steps; 0 until measured and while not running.
  double AchievedSpeedup() const;
  // What the case checker found in the case opened last ("FILE:LINE: warning: text" lines),
  // listed to the user after the open.
  const std::vector<std::string>& CaseFindings() const { return LastFindings; }

 protected:
  void BeginModal() override;
  void EndModal() override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TChildEntry {
    TChildWindow* Child = nullptr;
    QPointer<QWidget> Widget;
    std::string Name;
    QPointer<QWidget> Frame;  // its MDI subwindow, or the widget
    bool DeletesOnClose = false;
  };

  // The menu bar from the menu table (windows/menu_table.h).
  void BuildMenus();
  // The Window menu's list of the open windows, the active one checked.
  void FillWindowList();
  // Window > Cascade.
  void CascadeWindows();
  // The minimised subwindows in rows along the bottom of the workspace.
  void ArrangeIcons();
  // Each window family registers its kinds of window here.
  void RegisterFamilies();
  // The status line's text for the present state.
  void UpdateStatus();
  void EnableCaseItems(bool on);
  void CloseCase();
  void CloseChildren();
  void StopRecording();
  void StartIdle();
  void OnIdle();
  // Opens the main oneline of the case just loaded; false when the case is to be closed again.
  bool OpenMainOneline();
  // The display file the case names, found beside it; empty when missing.
  std::string MainOnelinePath() const;
  // Lays the case out, writes the display (beside the case when its folder is writable) and
  // returns its path; empty when that failed (the user has been told).
  std::string DrawOnelineAutomatically();
  void CloseAnnotations();
  engine::TOpenResult OpenOneline(const std::string& path, engine::TWindowPlacement& placement,
                                  bool keepPlacement);
  void ShowClockIfWanted();
  // The number of the home area (the options' home area, or the number they name).
  int HomeAreaNumber() const;
  void ShowCaseFindings();
  void CloseClock();
  void AnnotationDialog();
  void RecordWindowEvent(TChildWindow& child, std::uint8_t field, Single a, Single b);
  TChildEntry* EntryOf(const display::TBWin& window);
  void Forget(QObject* widget);
  void Purge();
  void RefreshAll(bool mandatory);
  // A file that exists, through the standard open dialog (or the test's stand-in for it).
  std::string AskExistingFile(const QString& title, const QString& kind, const QString& extension,
                              const QString& folder);
  int AskQuestion(const QString& text, QMessageBox::StandardButtons buttons,
                  QMessageBox::StandardButton preferred);
  // The file to record into, chosen in the save dialog and confirmed when it exists; empty
  // when the user gave none.
  std::string AskRecordingFile();
  // Starts the recorder into the file, or says why it does not; true when it records.
  bool StartRecordingInto(const std::string& file, bool overScript);
  // The folder the save dialogs start in: the case's when it takes files, else the working one.
  std::string SaveFolder() const;

  platform::TQtMessageSink Sink;
  engine::TSimContext Ctx;
  engine::TRecorder Rec;
  QMdiArea* Mdi = nullptr;
  QPlainTextEdit* Welcome = nullptr;
  std::map<std::string, QAction*> Actions;
  QMenu* WindowMenu = nullptr;
  QLabel* Status = nullptr;
  std::vector<QAction*> WindowListItems;
  QTimer Idle;
  bool InStep = false;
  int ModalDepth = 0;
  std::optional<std::uint64_t> Seed;
  std::string PendingRecordPath;
  bool PendingOverScript = false;
  std::map<std::string, TWindowOpener> Openers;
  std::vector<TChildEntry> Entries;
  std::vector<QMetaObject::Connection> ChildConnections;
  TElementDialogHooks Hooks;
  // What the onelines this window opens call on a double click: the hooks above.
  THookedElementDialogs HookedDialogs{*this};
  std::map<int, QPointer<TMessForm>> AnnotationWindows;
  int NextAnnotation = 1;
  Extended FixedStep = 0;
  QPointer<TClock> ClockForm;
  std::vector<std::string> LastFindings;
  QTimer HoldTimer;
  display::TBWin* HeldWindow = nullptr;
  // Where automatic onelines go that may not lie beside their case; removed at exit.
  std::unique_ptr<QTemporaryDir> AutoDisplayFolder;
  // The stay-on-top windows lowered while a modal dialog is open.
  std::vector<QPointer<QWidget>> Lowered;
  std::unique_ptr<TClassMode> Mode;
};

}  // namespace ohmora::windows
