#pragma once
// The headless server's simulation: the session's case stepped from the event loop at its fixed
// step, paced at the case's speed-up, with the runner's log host, whose annotations, pauses,
// refreshes and message boxes also reach the session's clients.
//
// Between steps the event loop serves the connections; a step is never re-entered. After a
// Continue the next step runs at once, in the same call, so that nothing a client sends meanwhile
// falls between the pause and the step (where no replay could put it).

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <string>

#include "classroom/session.h"
#include "engine/session.h"

namespace ohmora::classnet {

// Message boxes to the program's own sink and to every client.
class TSessionSink : public TMessageSink {
 public:
  explicit TSessionSink(TMessageSink& inner) : Inner(inner) {}
  void ShowBox(const std::string& text, const std::string& caption) override {
    Inner.ShowBox(text, caption);
    if (Session) Session->Notice(text, caption);
  }
  void LogLine(const std::string& text) override { Inner.LogLine(text); }
  void Beep() override { Inner.Beep(); }
  void Notice(const std::string& text) override { Inner.Notice(text); }

  classroom::TClassSession* Session = nullptr;

 private:
  TMessageSink& Inner;
};

class TServeHost : public engine::TLogHost {
 public:
  TServeHost(engine::TSimContext& context, classroom::TClassSession& session)
      : engine::TLogHost(context), Session(session) {}

  void UpdateDisplay(bool mandatory) override { Session.Publish(mandatory); }
  void Pause() override;
  void Continue() override;
  int ShowAnnotation(const std::string& text, int fontSize, Single x, Single y) override;
  void CloseAnnotation(int handle) override;

  // The engine continued by itself (a timed pause ended, a script's CONTINUE): the loop steps
  // before it serves anything else.
  std::function<void()> Continued;

 private:
  classroom::TClassSession& Session;
  std::map<int, std::int64_t> Handles;  // the log host's annotation handles -> the session's
};

class TSessionLoop : public QObject {
 public:
  TSessionLoop(engine::TSimContext& context, classroom::TClassSession& session, TServeHost& host,
               QObject* parent = nullptr);

  // Starts the clock, or (hold) leaves it at the start time until the instructor continues.
  void Start(bool hold);
  // The instructor's Continue: the clock starts or goes on and the next step runs now.
  void Continue();
  // Once, when the simulation has reached its end time or blacked out.
  std::function<void()> Ended;
  // Every poll, for the program's own checks (a signal to stop).
  std::function<void()> Polled;
  bool Started() const { return StartedOnce; }

 private:
  void Tick();
  void Schedule();

  engine::TSimContext& Ctx;
  classroom::TClassSession& Session;
  QTimer StepTimer, PollTimer;
  bool StepNow = false;
  bool InTick = false;
  bool StartedOnce = false;
  bool EndTold = false;
};

}  // namespace ohmora::classnet
