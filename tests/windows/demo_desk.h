#pragma once
// The demo case open in the stand-in main window, with its oneline on screen, the element
// dialogs and the area display registered, every executed event captured as its script line;
// and a driver for the modal dialogs and popup menus that a click opens, so a test presses the
// dialog's keys and buttons while the click that opened it is still running.
//
// The case is copied into a folder of the test's own, so what a run writes beside the case (its
// output, a recording) stays apart from other tests running at the same time.

#include <unistd.h>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/output.h"
#include "engine/recorder.h"
#include "engine/script.h"
#include "fake_desktop.h"
#include "oneline/branches.h"
#include "oneline/oneline_window.h"
#include "oneline/symbols.h"
#include "platform/drawing_widget.h"
#include "platform/qt_app.h"
#include "support/test_paths.h"
#include "windows/area_display.h"
#include "windows/element_dialogs.h"
#include "windows/power_trans.h"

namespace ohmora::windows::test {

// A copy of cases/demo in a fresh folder; `script` replaces DEMO.scp when given.
inline std::filesystem::path CopyDemo(const std::string& folder, const std::string* script) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("ohmora-" + folder + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* name : {"DEMO.omc", "DEMO.omd", "DEMO.scp"})
    fs::copy_file(ohmora::test::SourceDir() / "cases/demo" / name, dir / name);
  if (script) {
    std::ofstream out(dir / "DEMO.scp", std::ios::trunc);
    out << *script;
  }
  return dir;
}

// The oneline as a child of the stand-in, so that every step repaints it.
class TOnelineChild : public platform::TDrawingWidget, public TQuietChild {
 public:
  explicit TOnelineChild(engine::TSimContext& c) : Form(Install<oneline::TOnelineForm>(&c)) {}
  oneline::TOnelineForm& Form;
  std::string DisplayPath;
  void Read() { oneline::PrepareOnelineForm(Form, DisplayPath, "Oneline", true); }
  QWidget* Widget() override { return this; }
  void Refresh(bool) override { Form.UpdateDisplay(0); }
  // The symbols point into the case that was replaced: read and link them again.
  void CaseRestarted() override {
    Form.ClearObjects();
    Read();
    Form.RepaintAll();
  }
  std::string Kind() const override { return "ONELINE"; }
  std::string Identifier() const override { return "DEMO.OMD"; }
};

// Hands every modal dialog or popup menu that comes up to the next handler in line. One that
// finds no handler, or that its handler left open for long, is closed and noted, so a test that
// expected nothing learns of it and never hangs.
class TModalDriver {
 public:
  using THandler = std::function<void(QWidget&)>;
  TModalDriver() {
    Timer.setInterval(5);
    QObject::connect(&Timer, &QTimer::timeout, [this] { Poll(); });
    Timer.start();
  }
  void Expect(THandler h) { Handlers.push_back(std::move(h)); }
  // Window titles (object names for menus) of what came up, in order.
  std::vector<std::string> Seen;
  std::vector<std::string> Unexpected;
  bool Done() const { return Next == Handlers.size(); }

 private:
  void Poll() {
    QWidget* w = QApplication::activePopupWidget();
    if (!w) w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    if (w == Current) {
      if (++Polls > 400) Dismiss(*w, "left open: ");
      return;
    }
    Current = w;
    Polls = 0;
    const std::string name =
        (qobject_cast<QMenu*>(w) ? w->objectName() : w->windowTitle()).toStdString();
    Seen.push_back(name);
    if (Next >= Handlers.size()) {
      Dismiss(*w, "");
      return;
    }
    // From a timer of its own, so that a dialog the handler opens at once (a menu item's) runs
    // its event loop with this poll's timer free to fire in it.
    QTimer::singleShot(0, w, [h = Handlers[Next++], target = QPointer<QWidget>(w)] {
      if (target) h(*target);
    });
  }
  void Dismiss(QWidget& w, const std::string& why) {
    Unexpected.push_back(
        why + (qobject_cast<QMenu*>(&w) ? w.objectName() : w.windowTitle()).toStdString());
    if (auto* d = qobject_cast<QDialog*>(&w))
      d->reject();
    else
      w.close();
  }

  QTimer Timer;
  std::vector<THandler> Handlers;
  std::size_t Next = 0;
  QPointer<QWidget> Current;
  int Polls = 0;
};

// A dialog's box by its control name. The transaction dialog's boxes are its members.
inline QLineEdit* Box(QWidget& dialog, const std::string& name) {
  if (auto* e = dialog.findChild<QLineEdit*>(QString::fromStdString(name))) return e;
  if (auto* t = qobject_cast<TPowerTransOptions*>(&dialog)) {
    const std::pair<const char*, QLineEdit*> boxes[] = {
        {"Buyer", t->Buyer}, {"Seller", t->Seller},       {"Amount", t->Amount},
        {"Price", t->Price}, {"StartTime", t->StartTime}, {"EndTime", t->EndTime}};
    for (const auto& [n, e] : boxes)
      if (name == n) return e;
  }
  return nullptr;
}

// Typing into a box as a user does: select all, delete, type.
inline void Type(QWidget& dialog, const char* box, const std::string& text) {
  QLineEdit* e = Box(dialog, box);
  ASSERT_NE(e, nullptr) << box;
  e->setFocus();
  e->selectAll();
  QTest::keyClick(e, Qt::Key_Delete);
  QTest::keyClicks(e, QString::fromStdString(text));
}
inline std::string Text(QWidget& dialog, const char* box) {
  QLineEdit* e = Box(dialog, box);
  return e ? e->text().toStdString() : "<no box " + std::string(box) + ">";
}
// "OK" or "Cancel": the button of that name, else the dialog's button of that role.
inline QPushButton* Button(QWidget& dialog, const std::string& name) {
  if (auto* b = dialog.findChild<QPushButton*>(QString::fromStdString(name))) return b;
  if (auto* box = dialog.findChild<QDialogButtonBox*>())
    return box->button(name == "OK" ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
  return nullptr;
}
inline void Press(QWidget& dialog, const char* button) {
  QPushButton* b = Button(dialog, button);
  ASSERT_NE(b, nullptr) << button;
  QTest::mouseClick(b, Qt::LeftButton);
}
// Clicks the menu item with this caption.
inline void Choose(QWidget& popup, const char* item) {
  auto* menu = qobject_cast<QMenu*>(&popup);
  ASSERT_NE(menu, nullptr);
  for (QAction* a : menu->actions())
    if (a->text() == item) {
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
      return;
    }
  ADD_FAILURE() << "no item " << item;
  menu->close();
}

// The application exists before any widget of the desk.
struct TAppFirst {
  TAppFirst() { platform::test::App(); }
};

struct TDemoDesk : TAppFirst {
  explicit TDemoDesk(const std::string& folder, const std::string* script = nullptr)
      : Dir(CopyDemo(folder, script)) {
    D.OpenCase((Dir / "DEMO.omc").string());
    // Loading resets the clock state, real-time pacing included; the tests choose their steps.
    D.Context().State.RealTimePacing = false;
    D.Context().Random.Seed(1);
    D.Context().Scripts = std::make_unique<engine::TCaseScriptPlayer>();
    D.Context().Output = std::make_unique<engine::TCaseOutputWriter>();
    RegisterElementDialogs(D);
    RegisterAreaDisplay(D);
    Recorder.Listener = [this](const std::string& line) { Lines.push_back(line); };
    D.Context().Recorder = &Recorder;
    D.show();
    Oneline = new TOnelineChild(D.Context());
    Oneline->setWindowTitle("Oneline");
    Oneline->resize(1400, 900);
    Oneline->DisplayPath = (Dir / "DEMO.omd").string();
    Oneline->Read();
    Oneline->Form.Dialogs = &Hooked;
    Oneline->Form.Listener = &D.WindowListener();
    Oneline->show();
    platform::test::ProcessEventsUntil([&] { return Oneline->isVisible(); });
    QCoreApplication::processEvents();
    D.AddChild(*Oneline, "ONELINE_DEMO_OMD");
    Oneline->Form.RepaintAll();
  }
  ~TDemoDesk() {
    D.Context().Recorder = nullptr;
    delete Oneline;
  }

  engine::TSimContext& C() { return D.Context(); }
  model::PowerSystem& S() { return *D.Context().System; }
  oneline::TOnelineForm& Form() { return Oneline->Form; }

  // The first symbol of class T for which the test holds.
  template <class T>
  T* Find(const std::function<bool(T&)>& which) {
    for (auto& obj : Form().Objects)
      if (auto* t = dynamic_cast<T*>(&obj); t && which(*t)) return t;
    return nullptr;
  }
  QPoint At(Single x, Single y) const {
    return {Oneline->Form.WorldToScreenX(x), Oneline->Form.WorldToScreenY(y)};
  }
  QPoint CentreOf(display::TPokeObject& obj) const {
    return At((obj.Extent.X1 + obj.Extent.X2) / 2, (obj.Extent.Y1 + obj.Extent.Y2) / 2);
  }
  // As the window system gives a user's double click: a click, then the second press as a
  // double click (QTest's double click alone lacks the first press).
  static void DoubleClick(QWidget* w, QPoint at) {
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
    QTest::mouseDClick(w, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
  }

  // The captured lines' words from the object on: "GEN 1 1 MW 150" rather than the time.
  std::vector<std::string> Commands() const {
    std::vector<std::string> out;
    for (const std::string& l : Lines) {
      std::istringstream in(l);
      std::string marker, time, rest;
      in >> marker >> time;
      std::getline(in, rest);
      std::istringstream words(rest);
      std::string w, joined;
      while (words >> w) joined += (joined.empty() ? "" : " ") + w;
      out.push_back(joined);
    }
    return out;
  }

  std::filesystem::path Dir;
  TFakeDesktop D;
  TOnelineChild* Oneline = nullptr;
  THookedElementDialogs Hooked{D};
  engine::TRecorder Recorder;
  std::vector<std::string> Lines;
};

}  // namespace ohmora::windows::test
