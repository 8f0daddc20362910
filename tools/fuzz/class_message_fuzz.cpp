// The class session's message decoders and what stands behind them, on any bytes. The first byte
// says who the rest comes from:
//   0  a team's joined client: decoded and handled by the session (actions, answers, controls)
//   1  the instructor's joined client, likewise
//   2  a connection that has not said hello yet
//   3  the server, to a client: decoded and, when it is a state, applied to the client's copy
// Every message the session sends back must decode; a client message that decodes must encode
// back to bytes that decode to the same; the case's event list stays in time order; a refused
// state leaves the copy as it was. The demo case is read once; the session lives on between
// inputs, as a server lives on between messages.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "classroom/protocol.h"
#include "classroom/session.h"
#include "classroom/state.h"
#include "engine/event.h"
#include "engine/script.h"
#include "engine/session.h"
#include "engine/step.h"
#include "fuzz_support.h"

namespace {

using namespace ohmora;

void Fault(const char* what) {
  std::fprintf(stderr, "fuzz: %s\n", what);
  std::abort();
}

class TCheckedPeer : public classroom::TPeer {
 public:
  explicit TCheckedPeer(std::string address) : Where(std::move(address)) {}
  void Send(const QByteArray& bytes) override {
    classroom::TServerMessage m;
    std::string problem;
    if (!classroom::DecodeServer(bytes, m, problem)) Fault("the session sent what does not decode");
  }
  void Close(const std::string&) override { Closed = true; }
  std::string Address() const override { return Where; }
  bool Closed = false;

 private:
  std::string Where;
};

struct TRig {
  fuzz::TCountingSink Sink, ClientSink;
  engine::TSimContext Server{Sink}, Client{ClientSink};
  double Wall = 0;
  std::unique_ptr<classroom::TClassSession> Session;
  std::unique_ptr<TCheckedPeer> Team, Teacher;

  TRig() {
    const std::string path =
        fuzz::WriteScratchFile("CLASS.omc", fuzz::RepoCaseText("demo/DEMO.omc"));
    engine::LoadCase(Server, path, true);
    engine::SetFixedStep(Server, 10);
    engine::StartSimulation(Server);
    classroom::TSessionOptions o;
    o.WallClock = [this] { return Wall; };
    o.Random32 = [n = 7U]() mutable { return n = n * 1103515245U + 12345U; };
    o.Limits.MaxBadMessages = 1 << 30;
    Session = std::make_unique<classroom::TClassSession>(
        Server, classroom::TSessionFiles::Read(path, ""), o);
    Team = Join("10.0.0.2", Session->Seats()[1].Code.Canonical());
    Teacher = Join("10.0.0.3", Session->InstructorSeat().Code.Canonical());
    classroom::LoadClientCase(Client, path);
    std::string problem;
    if (!classroom::ApplyState(classroom::DiffState(nullptr, classroom::CaptureState(Server)),
                               Client, problem))
      Fault("the snapshot of the case does not fit its own copy");
  }

  std::unique_ptr<TCheckedPeer> Join(const std::string& address, const std::string& code) {
    auto p = std::make_unique<TCheckedPeer>(address);
    Session->Connected(*p);
    Session->Received(*p, classroom::EncodeClient(classroom::THello{1, code, "fuzz"}));
    return p;
  }
};

TRig& Rig() {
  static TRig rig;
  return rig;
}

void CheckRoundTrip(const QByteArray& bytes) {
  classroom::TClientMessage m, again;
  std::string problem;
  if (!classroom::DecodeClient(bytes, m, problem)) return;
  const QByteArray encoded = classroom::EncodeClient(m);
  if (!classroom::DecodeClient(encoded, again, problem)) Fault("a decoded message does not encode");
  if (classroom::EncodeClient(again) != encoded) Fault("a message reads back otherwise");
}

void CheckTimeOrder(const model::PowerSystem& system) {
  if (const engine::TScriptEventList* list = engine::FindScriptList(system)) {
    const engine::TEvent* last = nullptr;
    for (const auto& e : const_cast<engine::TScriptEventList&>(*list)) {
      if (last && e->Time < last->Time) Fault("the event list is out of time order");
      last = e.get();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  TRig& r = Rig();
  r.Wall += 1;  // within every rate
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  switch (data[0] & 3) {
    case 0:
    case 1: {
      CheckRoundTrip(bytes);
      TCheckedPeer& p = (data[0] & 3) == 0 ? *r.Team : *r.Teacher;
      r.Session->Received(p, bytes, (data[0] & 4) == 0);
      CheckTimeOrder(*r.Server.System);
      // What was queued is left for no step: the list is emptied for the next input.
      engine::ClearScript(*r.Server.System);
      break;
    }
    case 2: {
      TCheckedPeer stranger("10.0.1." + std::to_string(data[0] >> 2));
      r.Session->Connected(stranger);
      r.Session->Received(stranger, bytes);
      r.Session->Disconnected(stranger);
      break;
    }
    default: {
      classroom::TServerMessage m;
      std::string problem;
      if (!classroom::DecodeServer(bytes, m, problem)) break;
      if (const auto* s = std::get_if<classroom::TStateMessage>(&m)) {
        const classroom::TStateFrame before = classroom::CaptureState(r.Client);
        if (!classroom::ApplyState(s->Delta, r.Client, problem) &&
            classroom::CaptureState(r.Client).Columns != before.Columns)
          Fault("a refused state changed the copy");
      }
      break;
    }
  }
  return 0;
}
