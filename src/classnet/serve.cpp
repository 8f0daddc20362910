#include "classnet/serve.h"

#include <cmath>
#include <exception>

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
  auto idle = [this] {
    try {
      engine::IdleHandler(Ctx);
    } catch (const TOhmoraError& e) {
      engine::StepFailed(Ctx, e.Text, e.Caption);
    } catch (const std::exception& e) {
      engine::StepFailed(Ctx, e.what(), "Error");
    }
  };
  idle();
  while (StepNow && Ctx.State.Running > 0) {
    StepNow = false;
    Ctx.State.NextStepWall = 0;  // due now
    idle();
  }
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
  if (Ctx.State.Running > 0)
    StepTimer.start(static_cast<int>(std::ceil(engine::SecondsUntilStepDue(Ctx) * 1000)));
  else if (Ctx.State.Paused)
    StepTimer.start(50);
  else
    StepTimer.stop();
}

}  // namespace ohmora::classnet
