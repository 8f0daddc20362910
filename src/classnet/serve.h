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

#include "classnet/server.h"
#include "classroom/session.h"
#include "engine/recorder.h"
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

// A class session's server as ohmora-serve runs it: the case loaded as the runner loads it, at the
// session's fixed step and seed, with its script and output; the recording, each event's line
// marked with whose it was; the session with its codes, its host and its sink; the WebSocket
// server; the loop that steps it. The hosting desktop and the benchmarks set the same up; each
// step below may be left out (a test without a network, a recording).
class TServedSession {
 public:
  explicit TServedSession(TMessageSink& console) : Sink(console), Ctx(Sink) {}
  ~TServedSession();

  // Reads the case (the observer, when given, keeps account from its load on); throws what the
  // readers throw.
  void Load(const std::string& casePath, Extended step, std::uint64_t seed,
            engine::TStepObserver* observer = nullptr);
  // Records every executed event into the file; false when it cannot be created.
  bool Record(const std::string& path);
  // The session (its codes drawn), its host and its loop, not yet started. Throws TFileError
  // when the case's files cannot be read for the welcome.
  void Open(classroom::TSessionOptions options = {});
  // The WebSocket server; false, with the reason, when it cannot listen.
  bool Listen(const TListenOptions& options, std::string& problem);
  // The loop started (or held at the start time).
  void Start(bool hold);

  // The join code of the area with this number ("7KQ2M-XRD9A"); the instructor's for 0.
  std::string Code(int areaNumber) const;

  TSessionSink Sink;
  engine::TSimContext Ctx;
  engine::TRecorder Recorder;
  std::string CasePath;
  std::unique_ptr<classroom::TClassSession> Session;
  std::unique_ptr<TServeHost> Host;
  std::unique_ptr<TClassServer> Server;
  std::unique_ptr<TSessionLoop> Loop;
};

// What a session's recording says of an event after its line: the team's or the instructor's
// label, the case's own script, else whoever drives the simulation (the server, the hosting
// desktop's instructor).
std::string RecordingComment(const engine::TEvent& event, const char* driver = "the server");

}  // namespace ohmora::classnet
