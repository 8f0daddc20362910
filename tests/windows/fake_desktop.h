#pragma once
// A small stand-in for the desktop program's main window, for the window tests of the families
// that plug into it: a QMainWindow with an MDI workspace and a simulation context, implementing
// the desktop interface and the engine's host interface the way the main window does (children
// refreshed after every step and found by name, openers by kind, modal scopes counted).
//
// Messages are recorded (Sink) instead of shown, so no test ever waits on a modal box.

#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "display/window_host.h"
#include "engine/context.h"
#include "engine/host.h"
#include "engine/session.h"
#include "engine/step.h"
#include "util/messages.h"
#include "util/text.h"
#include "windows/desktop.h"

namespace ohmora::windows::test {

// A child that takes every window command and does nothing with it, for tests whose children
// only need to be found, refreshed and restarted.
struct TQuietChild : TChildWindow {
  void BringToFront() override {}
  void ShowAgain(const engine::TWindowPlacement&) override {}
  void Close() override {}
  void Minimise() override {}
  void Maximise() override {}
  void Restore() override {}
  void MoveTo(Single, Single) override {}
  void ResizeTo(Single, Single) override {}
  bool SetAxisScale(engine::TAxis, Single, Single, int) override { return false; }
  engine::TWindowPlacement Placement() const override { return {}; }
};

class TFakeDesktop : public QMainWindow, public TDesktop, public engine::TSimHost {
 public:
  TFakeDesktop() : Ctx(Sink) {
    Area = new QMdiArea(this);
    setCentralWidget(Area);
    resize(1200, 800);
    Ctx.Host = this;
    // Tests step in simulated time of their own choosing.
    Ctx.State.RealTimePacing = false;
  }
  ~TFakeDesktop() override {
    // Children may be top-level widgets (stay-on-top windows) that this window does not own.
    for (auto& c : Children)
      if (c.Widget) delete c.Widget.data();
    Ctx.Host = nullptr;
  }

  // Opens a case as the main window does (read, prepare, first solution).
  void OpenCase(const std::string& path) { engine::LoadCase(Ctx, path, true); }
  // Runs n steps of dt simulated seconds each, refreshing the windows after each.
  void RunSteps(int n, Extended dt = 10) {
    if (Ctx.State.Running == 0) engine::StartSimulation(Ctx);
    for (int i = 0; i < n; ++i) {
      Ctx.State.Dt = dt;
      engine::Step(Ctx);
    }
  }

  TRecordingSink Sink;
  int ModalDepth = 0, ModalScopes = 0;
  int Refreshes = 0;
  // What the drawing windows told the main window, in order.
  struct TListenerLog : display::TWindowListener {
    std::vector<display::TWindowMessage> Messages;
    void WindowMessage(display::TBWin&, display::TWindowMessage m, long, long) override {
      Messages.push_back(m);
    }
  } Listener;
  // Where the step's clock updates go; the clock is shown while this is set.
  std::function<void(Extended, Extended, Extended, bool)> ClockUpdate;

  // The live children, in the order they were added (closed ones are dropped).
  std::vector<TChildWindow*> LiveChildren() {
    Prune();
    std::vector<TChildWindow*> out;
    for (auto& c : Children) out.push_back(c.Child);
    return out;
  }
  TChildWindow* Child(const std::string& name) {
    Prune();
    for (auto it = Children.rbegin(); it != Children.rend(); ++it)
      if (it->Name == name) return it->Child;
    return nullptr;
  }
  bool HasKind(const std::string& kind) const { return Openers.count(kind) != 0; }

  // --- TDesktop ---
  engine::TSimContext& Context() override { return Ctx; }
  QMdiArea& Workspace() override { return *Area; }
  QWidget& MainWidget() override { return *this; }
  void RegisterWindowKind(const std::string& kind, TWindowOpener opener) override {
    Openers[kind] = std::move(opener);
  }
  void AddChild(TChildWindow& child, const std::string& name) override {
    Children.push_back({&child, QPointer<QWidget>(child.Widget()), name});
  }
  TElementDialogHooks& ElementDialogs() override { return Hooks; }
  display::TWindowListener& WindowListener() override { return Listener; }

  // --- TSimHost ---
  void UpdateDisplay(bool mandatory) override {
    ++Refreshes;
    for (TChildWindow* c : LiveChildren()) c->Refresh(mandatory);
  }
  void Pause() override { engine::PauseSimulation(Ctx); }
  void Continue() override { engine::ContinueSimulation(Ctx); }
  void PaintGrey(bool grey) override {
    for (TChildWindow* c : LiveChildren()) c->PaintGrey(grey);
  }
  engine::TSimWindow* FindWindow(const std::string& kind, const std::string& identifier) override {
    Prune();
    const std::string id = util::TrimTo(identifier, 0);
    for (auto it = Children.rbegin(); it != Children.rend(); ++it) {
      std::string k, i;
      engine::SplitWindowName(it->Name, k, i);
      if (k == kind && (id.empty() || i == id)) return it->Child;
    }
    return nullptr;
  }
  engine::TOpenResult OpenWindow(const std::string& kind, const std::string& identifier,
                                 engine::TWindowPlacement& placement, bool keepPlacement) override {
    if (engine::TSimWindow* w = FindWindow(kind, identifier)) {
      w->BringToFront();
      placement = w->Placement();
      return engine::TOpenResult::Existing;
    }
    auto it = Openers.find(kind);
    if (it == Openers.end()) return engine::TOpenResult::NotAvailable;
    return it->second(identifier, placement, keepPlacement);
  }
  bool ClockShown() const override { return static_cast<bool>(ClockUpdate); }
  void UpdateClock(Extended t, Extended start, Extended end, bool showSeconds) override {
    ClockUpdate(t, start, end, showSeconds);
  }
  int ShowAnnotation(const std::string&, int, Single, Single) override { return 0; }
  void CloseAnnotation(int) override {}

 protected:
  void BeginModal() override {
    ++ModalDepth;
    ++ModalScopes;
  }
  void EndModal() override { --ModalDepth; }

 private:
  struct TEntry {
    TChildWindow* Child;
    QPointer<QWidget> Widget;  // null once the window's widget is destroyed
    std::string Name;
  };
  void Prune() {
    Children.erase(std::remove_if(Children.begin(), Children.end(),
                                  [](const TEntry& e) { return e.Widget.isNull(); }),
                   Children.end());
  }

  engine::TSimContext Ctx;
  QMdiArea* Area = nullptr;
  std::map<std::string, TWindowOpener> Openers;
  std::vector<TEntry> Children;
  TElementDialogHooks Hooks;
};

}  // namespace ohmora::windows::test
