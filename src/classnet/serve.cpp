/*
 * Drives the case from two timers: a single-shot one that Tick sets again for the next step's due
 * time, and a steady one that polls the session. A Continue, from the engine through the host or
 * from the session's request, raises StepNow, which Tick turns into a step without waiting for the
 * timer. TServedSession puts the parts together and needs its calls in order: Load, Record if
 * wanted, Open, Listen if wanted, Start. Open reads the path that Load stored; Listen and Start
 * use what Open made.
 */
#include "classnet/serve.h"

#include <cmath>
#include <exception>

#include "engine/output.h"
#include "engine/script.h"
#include "engine/step.h"
#include "util/errors.h"

namespace ohmora::classnet {

void TServeHost::Pause() {
  engine::TLogHost::Pause();
  Session.Publish();
}

void TServeHost::Continue() {
  engine::TLogHost::Continue();
  if (Continued) Continued();
}

int TServeHost::ShowAnnotation(const std::string& text, int fontSize, Single x, Single y) {
  const int handle = engine::TLogHost::ShowAnnotation(text, fontSize, x, y);
  Handles[handle] = Session.ShowAnnotation(text, fontSize, x, y);
  return handle;
}

// A handle missing from the map closes in the log host only; erasing the entry keeps a second
// close from reaching the session.
void TServeHost::CloseAnnotation(int handle) {
  engine::TLogHost::CloseAnnotation(handle);
  auto it = Handles.find(handle);
  if (it == Handles.end()) return;
  Session.CloseAnnotation(it->second);
  Handles.erase(it);
}

TSessionLoop::TSessionLoop(engine::TSimContext& context, classroom::TClassSession& session,
                           TServeHost& host, QObject* parent)
    : QObject(parent), Ctx(context), Session(session) {
  StepTimer.setSingleShot(true);
  connect(&StepTimer, &QTimer::timeout, this, [this] { Tick(); });
  PollTimer.setInterval(100);
  connect(&PollTimer, &QTimer::timeout, this, [this] {
    Session.Poll();
    if (Polled) Polled();
  });
  PollTimer.start();
  // Only raises the flag: the engine may continue in the middle of an idle call, and Tick's loop
  // then steps as soon as that call returns.
  host.Continued = [this] { StepNow = true; };
  Session.ContinueRequested = [this] { Continue(); };
}

void TSessionLoop::Start(bool hold) {
  if (!hold) {
    engine::StartSimulation(Ctx);
    StartedOnce = true;
  }
  Session.Publish();
  Schedule();
}

// After Start(true) the first call starts the clock; after a pause it resumes it; while the case
// runs it does nothing.
void TSessionLoop::Continue() {
  if (!Ctx.System || Ctx.State.Ended || Ctx.State.Blackout) return;
  if (!StartedOnce && !Ctx.State.Paused && Ctx.State.Running <= 0) {
    engine::StartSimulation(Ctx);
    StartedOnce = true;
  } else if (Ctx.State.Paused) {
    engine::ContinueSimulation(Ctx);
  } else {
    return;
  }
  StepNow = true;
  if (!InTick) Tick();
}

void TSessionLoop::Tick() {
  if (InTick || !Ctx.System) return;
  InTick = true;
  engine::GuardedIdleHandler(Ctx);
  // Zeroing NextStepWall makes the step due whatever the pacing says. A step that pauses and
  // continues again raises StepNow anew and gets another round.
  while (StepNow && Ctx.State.Running > 0) {
    StepNow = false;
    Ctx.State.NextStepWall = 0;  // due now
    engine::GuardedIdleHandler(Ctx);
  }
  // A request left over when the case is not running is dropped, or it would force an extra step
  // later.
  StepNow = false;
  InTick = false;
  if ((Ctx.State.Ended || Ctx.State.Blackout) && !EndTold) {
    EndTold = true;
    Session.Publish(true);
    if (Ended) Ended();
  }
  Schedule();
}

void TSessionLoop::Schedule() {
  if (!Ctx.System) return;
  // Rounded up so the timer does not fire before the step is due: 0.0123 s gives 13 ms. A paused
  // case still ticks every 50 ms, which lets a timed pause end.
  if (Ctx.State.Running > 0)
    StepTimer.start(static_cast<int>(std::ceil(engine::SecondsUntilStepDue(Ctx) * 1000)));
  else if (Ctx.State.Paused)
    StepTimer.start(50);
  else
    StepTimer.stop();
}

std::string RecordingComment(const engine::TEvent& e, const char* driver) {
  if (!e.Source.empty()) return e.Source;
  return e.FromScript ? "the case's script" : driver;
}

TServedSession::~TServedSession() {
  Loop.reset();
  Server.reset();  // before the session it serves
  // Ctx is declared before Host and so outlives it; the pointer must not be left behind.
  Ctx.Host = nullptr;
  Recorder.Stop();
}

void TServedSession::Load(const std::string& casePath, Extended step, std::uint64_t seed,
                          engine::TStepObserver* observer) {
  Ctx.Observer = observer;
  engine::LoadCase(Ctx, casePath, /*readOptions=*/true);
  CasePath = casePath;
  Ctx.Random.Seed(seed);
  engine::SetFixedStep(Ctx, step);
  Ctx.Scripts = std::make_unique<engine::TCaseScriptPlayer>();
  Ctx.Output = std::make_unique<engine::TCaseOutputWriter>();
}

bool TServedSession::Record(const std::string& path) {
  if (!Recorder.Start(path)) return false;
  Recorder.Comment = [](const engine::TEvent& e) { return RecordingComment(e); };
  Ctx.Recorder = &Recorder;
  return true;
}

void TServedSession::Open(classroom::TSessionOptions options) {
  Session = std::make_unique<classroom::TClassSession>(
      Ctx, classroom::TSessionFiles::Read(CasePath, Ctx.Settings.MainOneline),
      std::move(options));
  Sink.Session = Session.get();
  Host = std::make_unique<TServeHost>(Ctx, *Session);
  Ctx.Host = Host.get();
  Loop = std::make_unique<TSessionLoop>(Ctx, *Session, *Host);
}

bool TServedSession::Listen(const TListenOptions& options, std::string& problem) {
  Server = std::make_unique<TClassServer>(*Session);
  return Server->Listen(options, problem);
}

void TServedSession::Start(bool hold) {
  Loop->Start(hold);
}

std::string TServedSession::Code(int areaNumber) const {
  for (const classroom::TSeat& seat : Session->Seats())
    if (seat.Number == areaNumber) return seat.Code.Shown();
  return {};
}

}  // namespace ohmora::classnet
