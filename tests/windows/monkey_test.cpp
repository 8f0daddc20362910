// The monkey: a seeded stream of random presses, double clicks, drags and right clicks on the
// demo's oneline and area display while the simulation runs, with random text typed into every
// dialog that comes up and OK or Cancel pressed. Nothing may crash, hang or trip the sanitizers,
// and the case must stay solvable or end in a clean blackout (after which it is restarted and
// the monkey goes on).
//
// The suite runs a short stream. A long one, from the build folder, with the environment
//   OHMORA_MONKEY_ACTIONS=20000 OHMORA_MONKEY_SEED=7 QT_QPA_PLATFORM=offscreen
// and the command
//   tests/windows_tests --gtest_filter='Monkey.*'

#include <gtest/gtest.h>

#include <QCheckBox>
#include <algorithm>
#include <cstdlib>
#include <random>

#include "demo_desk.h"
#include "engine/session.h"
#include "engine/step.h"
#include "windows/charts.h"
#include "windows/list_windows.h"

namespace ohmora::windows::test {
namespace {

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

class TMonkey {
 public:
  explicit TMonkey(unsigned seed) : Random(seed) {
    Timer.setInterval(2);
    QObject::connect(&Timer, &QTimer::timeout, [this] { Poll(); });
    Timer.start();
  }
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(Random); }
  QPoint PointIn(const QWidget& w) { return {Pick(std::max(1, w.width())), Pick(std::max(1, w.height()))}; }
  std::string Junk() {
    static const char* words[] = {"nan", "inf", "-inf", "1e38", "-1e30", "99999999", "0",
                                  "-0", "", "abc", "1e-40", "0.5", "-3", "12:30", "2.5e3"};
    if (Pick(3) == 0) return words[Pick(static_cast<int>(std::size(words)))];
    std::string s;
    const int n = Pick(8);
    static const char chars[] = "0123456789.-eE+aZ: ";
    for (int i = 0; i < n; ++i) s += chars[Pick(static_cast<int>(sizeof chars - 1))];
    return s;
  }
  int Dialogs = 0, Menus = 0;

 private:
  // Whatever modal dialog or popup menu is up gets random treatment, and is always closed. The
  // treatment runs from a timer of its own: a menu item or a button may open another dialog at
  // once, whose event loop must see this poll's timer fire again.
  void Poll() {
    QWidget* w = QApplication::activePopupWidget();
    if (!w) w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    for (const QPointer<QWidget>& h : Handling)
      if (h == w) return;
    Handling.push_back(w);
    QTimer::singleShot(0, w, [this, target = QPointer<QWidget>(w)] {
      if (target) Treat(*target);
      Handling.erase(std::remove_if(Handling.begin(), Handling.end(),
                                    [&](const QPointer<QWidget>& h) {
                                      return h.isNull() || h == target;
                                    }),
                     Handling.end());
    });
  }
  void Treat(QWidget& w) {
    if (auto* menu = qobject_cast<QMenu*>(&w)) {
      ++Menus;
      const auto actions = menu->actions();
      if (!actions.isEmpty() && Pick(3) != 0)
        QTest::mouseClick(menu, Qt::LeftButton, {},
                          menu->actionGeometry(actions[Pick(static_cast<int>(actions.size()))]).center());
      else
        menu->close();
    } else if (auto* d = qobject_cast<QDialog*>(&w)) {
      ++Dialogs;
      QPointer<QDialog> alive(d);
      const auto edits = d->findChildren<QLineEdit*>();
      for (int k = Pick(4); k > 0 && !edits.isEmpty(); --k) {
        QLineEdit* e = edits[Pick(static_cast<int>(edits.size()))];
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, QString::fromStdString(Junk()));
      }
      for (QCheckBox* c : d->findChildren<QCheckBox*>())
        if (Pick(4) == 0) QTest::mouseClick(c, Qt::LeftButton);
      if (Pick(3) != 0) {
        if (QPushButton* ok = Button(*d, "OK")) QTest::mouseClick(ok, Qt::LeftButton);
      }
      // A refused OK leaves the dialog up; Cancel then.
      if (alive && alive->isVisible()) alive->reject();
    } else {
      w.close();
    }
  }

  std::mt19937 Random;
  QTimer Timer;
  std::vector<QPointer<QWidget>> Handling;
};

TEST(Monkey, RandomInputLeavesTheProgramSound) {
  OHMORA_REQUIRE_SHARED();
  const int actions = EnvInt("OHMORA_MONKEY_ACTIONS", 300);
  const unsigned seed = static_cast<unsigned>(EnvInt("OHMORA_MONKEY_SEED", 1));
  TDemoDesk desk("monkey");
  // The other families the main window registers: charts (whose generator menu then replaces
  // ours and offers the curve windows), the area information and the lists.
  RegisterChartWindows(desk.D);
  RegisterListWindows(desk.D);
  TMonkey monkey(seed);
  engine::TSimContext& c = desk.C();
  double wall = 0;
  c.WallClock = [&wall] { return wall += 1; };
  ASSERT_TRUE(engine::SetFixedStep(c, 10));
  OpenAreaDisplay(desk.D);
  auto areaWidget = [&]() -> QWidget* {
    TChildWindow* a = desk.D.Child("AREA_0");
    return a ? a->Widget() : nullptr;
  };
  engine::StartSimulation(c);

  int blackouts = 0, restarts = 0, steps = 0;
  for (int i = 0; i < actions; ++i) {
    QWidget* target = desk.Oneline;
    if (QWidget* a = areaWidget(); a && a->isVisible() && monkey.Pick(3) == 0) target = a;
    // Half the time somewhere on an object (symbols, fields, boxes), else anywhere.
    QPoint p = monkey.PointIn(*target);
    if (monkey.Pick(2)) {
      auto* host = dynamic_cast<platform::TDrawingWidget*>(target);
      auto* win = host ? dynamic_cast<display::TNWin*>(host->Window()) : nullptr;
      if (win && win->Objects.Count() > 0) {
        int k = monkey.Pick(win->Objects.Count());
        for (auto& obj : win->Objects) {
          display::TRect r;
          if (k-- == 0 && obj.GetScreenRect(r)) {
            r = r.Normalized();
            p = QPoint(r.Left + monkey.Pick(std::max(1, r.Width() + 1)),
                       r.Top + monkey.Pick(std::max(1, r.Height() + 1)));
            break;
          }
        }
      }
    }
    switch (monkey.Pick(9)) {
      case 0:
        QTest::mouseClick(target, Qt::LeftButton, {}, p);
        break;
      case 1:
        QTest::mouseClick(target, Qt::RightButton, {}, p);
        break;
      case 2:
      case 3:
        TDemoDesk::DoubleClick(target, p);
        break;
      case 4: {
        const QPoint q = monkey.PointIn(*target);
        const Qt::MouseButton b = monkey.Pick(2) ? Qt::LeftButton : Qt::RightButton;
        QTest::mousePress(target, b, {}, p);
        QTest::mouseMove(target, (p + q) / 2);
        QTest::mouseMove(target, q);
        QTest::mouseRelease(target, b, {}, q);
        break;
      }
      case 5:
        // Options > Area Transactions/Information, or closing the display; now and then a chart.
        if (monkey.Pick(4) == 0) {
          static const char* kinds[] = {"ACE", "LOADGEN", "SCHEDTRANS", "AVGMWHCOST", "SYSFREQ"};
          OpenStripChart(desk.D, kinds[monkey.Pick(5)]);
        } else if (QWidget* a = areaWidget(); a && a->isVisible() && monkey.Pick(2)) {
          desk.D.Child("AREA_0")->Close();
        } else {
          OpenAreaDisplay(desk.D);
        }
        break;
      default:
        for (int k = monkey.Pick(4); k >= 0; --k) {
          const std::int64_t before = c.State.StepCount;
          engine::IdleHandler(c);
          steps += c.State.StepCount > before;
        }
        break;
    }
    QCoreApplication::processEvents();
    ASSERT_EQ(desk.D.ModalDepth, 0) << "action " << i;
    if (c.State.Blackout || c.State.Ended) {
      // A clean end: the run stopped, the message said why; then Start/Restart.
      EXPECT_EQ(c.State.Running, 0) << "action " << i;
      blackouts += c.State.Blackout;
      c.Recorder = nullptr;
      engine::LoadCase(c, c.CasePath, false);
      c.Recorder = &desk.Recorder;
      for (TChildWindow* child : desk.D.LiveChildren()) child->CaseRestarted();
      engine::StartSimulation(c);
      ++restarts;
    }
  }
  // Stepping on from wherever the monkey left it: solved, or a clean blackout.
  for (int k = 0; k < 5 && !c.State.Blackout && !c.State.Ended; ++k) engine::Step(c);
  EXPECT_TRUE(c.State.Blackout || c.System->ErrorCode == 0) << "code " << c.System->ErrorCode;
  std::printf("monkey seed %u: %d actions, %d steps, %d dialogs, %d menus, %d blackouts, %d restarts\n",
              seed, actions, steps, monkey.Dialogs, monkey.Menus, blackouts, restarts);
}

}  // namespace
}  // namespace ohmora::windows::test
