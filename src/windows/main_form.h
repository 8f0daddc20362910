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
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/window_host.h"
#include "engine/context.h"
#include "engine/host.h"
#include "engine/recorder.h"
#include "engine/step.h"
#include "oneline/oneline_window.h"
#include "platform/qt_messages.h"
#include "windows/clock.h"
#include "windows/desktop.h"
#include "windows/element_dialogs.h"

class QAction;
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
inline constexpr const char* StudyModeText =
    "Study Mode is not available (still under construction)";
inline constexpr const char* CreationCaption = "Brenvale Ohmora Simulation Program";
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
  // Records into this file from the next case opened on, in place of the ".scp" beside it.
  void RecordFromStart(const std::string& path) { PendingRecordPath = path; }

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
  void StudyMode();
  // Advanced > Open Oneline File: the dialog, then OpenOnelinePath.
  void OpenOnelineFile();
  void OpenOnelinePath(const std::string& path);
  void StartRecording();
  void ClearScriptCommand();

  // One firing of the idle timer: the engine's idle handler once, unless a step is under way or
  // a modal dialog is open. True when the handler ran.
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
  // Steps of fixed simulated length instead of the wall clock times the speed-up (0: paced).
  void SetFixedStep(Extended seconds) {
    if (engine::SetFixedStep(Ctx, seconds)) FixedStep = seconds;
  }
  // Questions (Yes/No, OK/Cancel) are shown through this; tests answer them.
  std::function<int(QMessageBox&)> Ask = [](QMessageBox& box) { return box.exec(); };
  // The program's own modal dialogs (options, annotation) run through this; tests drive them.
  std::function<int(QDialog&)> AskDialog = [](QDialog& dialog) { return dialog.exec(); };
  // The file dialogs; empty when cancelled. Tests may stand in for them.
  std::function<std::string(const QString& title, const QString& filter)> AskOpenFileName;
  // The open children, oldest first.
  std::vector<TChildWindow*> Children() const;
  TOnelineChild* MainOneline() const;
  // The annotation windows shown and not yet closed.
  std::vector<TMessForm*> Annotations() const;
  std::string CaptionText() const { return windowTitle().toStdString(); }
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

  void BuildMenus();
  // Each window family registers its kinds of window here.
  void RegisterFamilies();
  void UpdateCaption();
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

  platform::TQtMessageSink Sink;
  engine::TSimContext Ctx;
  engine::TRecorder Rec;
  QMdiArea* Mdi = nullptr;
  QPlainTextEdit* Welcome = nullptr;
  std::map<std::string, QAction*> Actions;
  QTimer Idle;
  bool InStep = false;
  int ModalDepth = 0;
  std::optional<std::uint64_t> Seed;
  std::string PendingRecordPath;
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
  // The stay-on-top windows lowered while a modal dialog is open.
  std::vector<QPointer<QWidget>> Lowered;
};

}  // namespace ohmora::windows
