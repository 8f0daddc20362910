#pragma once
// What a family of windows (charts, lists, dialogs, the area display) needs of the desktop
// program's main window, and what the main window needs of each child window.
//
// The main window owns the simulation context and the MDI workspace. A family registers an
// opener for each window kind it provides ("ACE", "AREAINFO", ...); the window commands of
// scripts, the menus and other windows then open windows of that kind by name through the
// engine's host interface, so every such action can be recorded and played back. Each open child
// window is refreshed after every step, painted grey on a blackout, told when a restart replaced
// the case, and found again by its kind and identifier.
//
// Element dialogs: a double click on a oneline symbol in run mode reaches the hooks below; a hook
// left empty means the dialog does not exist (yet) and the double click does nothing.

#include <QMdiArea>
#include <QWidget>
#include <functional>
#include <string>

#include "display/window_host.h"
#include "engine/context.h"
#include "engine/host.h"

namespace ohmora::oneline {
class TPwrflowOneline;
struct TElementHit;
class TBusObject;
class TCapObject;
class TLoadObject;
class TGenObject;
class TMultiLineObject;
class TTransformerObject;
}  // namespace ohmora::oneline

namespace ohmora::windows {

// A child window of the main window. Implemented by the forms (usually beside QWidget); the
// engine's window commands reach it as a TSimWindow.
class TChildWindow : public engine::TSimWindow {
 public:
  // The widget the main window shows (an MDI subwindow's content, or a stay-on-top window).
  virtual QWidget* Widget() = 0;
  // Redraws for the present simulated time; after every step and after events that ask for it.
  virtual void Refresh(bool mandatory) = 0;
  // A restart replaced the open case's PowerSystem (the same case re-read): drop every pointer
  // into the old one, rebind to Context().System and, for charts, start again empty at t.
  virtual void CaseRestarted() {}
  // Blackout: grey (red, green, blue 100) until false restores the window's own colour.
  virtual void PaintGrey(bool /*grey*/) {}
};

// Opens a window of one kind: for the identifier (an area number, "0", a display file name),
// at the placement unless keepPlacement (then the window's stored size and place, written back
// into placement). Returns what engine::TSimHost::OpenWindow returns.
using TWindowOpener = std::function<engine::TOpenResult(
    const std::string& identifier, engine::TWindowPlacement& placement, bool keepPlacement)>;

// The dialogs and the generator menu that a double click in run mode opens. Each returns whether
// it showed anything.
struct TElementDialogHooks {
  std::function<bool(oneline::TBusObject&)> Bus;
  std::function<bool(oneline::TCapObject&)> Capacitor;
  std::function<bool(oneline::TLoadObject&)> Load;
  // The generator's information dialog: the "Information Dialog" item of the generator menu.
  std::function<bool(oneline::TGenObject&)> Generator;
  // The generator's popup menu at (x, y) pixels of the oneline's client area.
  std::function<bool(oneline::TGenObject&, int x, int y)> GeneratorMenu;
  std::function<bool(oneline::TMultiLineObject&)> Line;
  std::function<bool(oneline::TTransformerObject&)> Transformer;
  // The context menu of a right click on a oneline at (x, y) pixels of its client area: the
  // element's actions (hit), or the view's alone when the click hit no element.
  std::function<bool(oneline::TPwrflowOneline&, const oneline::TElementHit& hit, int x, int y)>
      ContextMenu;
};

class TDesktop {
 public:
  virtual ~TDesktop() = default;

  virtual engine::TSimContext& Context() = 0;
  // The MDI workspace the child windows live in, and the main window itself (parent of dialogs).
  virtual QMdiArea& Workspace() = 0;
  virtual QWidget& MainWidget() = 0;

  // Makes a kind of window openable by name (menus, scripts, other windows). A later
  // registration of the same kind replaces the earlier one.
  virtual void RegisterWindowKind(const std::string& kind, TWindowOpener opener) = 0;
  // Adds a window the family created to the main window's children. `name` is its window name
  // (engine::WindowName(kind, identifier)); the main window then refreshes it, finds it by that
  // name, records the user's moves and resizes of it, and forgets it when its widget is destroyed.
  // A window that is an MDI child is added to the workspace by the family before this call.
  virtual void AddChild(TChildWindow& child, const std::string& name) = 0;

  virtual TElementDialogHooks& ElementDialogs() = 0;

  // Whether a file the user named (a screen bitmap, a chart's data or picture, a printout to a
  // file) may be written. Not one of the open case's own files, a symbolic link, anything but a
  // plain file or a file in a folder laid out read-only: the user is then told why and nothing
  // is to be written.
  virtual bool OutputFileAllowed(const std::string& /*path*/) { return true; }

  // The listener a family's drawing windows tell their keys, moves, resizes and window commands
  // to (TBWin::Listener): the main window records them while recording and handles Ctrl+A.
  virtual display::TWindowListener& WindowListener() = 0;

  // Around every modal dialog: the simulation does not step and the stay-on-top windows (the
  // clock, annotations) are lowered beneath it; both are restored when the scope ends.
  class TModalScope {
   public:
    explicit TModalScope(TDesktop& desktop) : D(desktop) { D.BeginModal(); }
    ~TModalScope() { D.EndModal(); }
    TModalScope(const TModalScope&) = delete;
    TModalScope& operator=(const TModalScope&) = delete;

   private:
    TDesktop& D;
  };

 protected:
  virtual void BeginModal() = 0;
  virtual void EndModal() = 0;
};

}  // namespace ohmora::windows
