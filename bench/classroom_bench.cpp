// The class session's server with a class attached, on loopback: the shared 2383-bus case, its
// clients in a thread of their own (the other machines of a lab), each keeping its own copy of
// the case from the server's snapshot and deltas.
//
// BM_ClassServerStep/N/every: the server's step, unpaced, with N clients attached: the step
// itself, the state's frame taken (its delta made, encoded once and written to every client in
// the server's network thread). The server sends the state after every step but at most 50 times
// a wall second (every = 0, as it runs); every = 1 sends it after each step however fast they
// come. The step rate with 40 clients is to fall by less than 10 % against none;
// bytes_per_client_per_state is what one client is sent for a state, bytes_per_client_per_step
// the same over the steps run.
//
// BM_ClassRoundTrip/N: at the case's speed-up of 60 and the session's 10 s step (a step every
// 1/6 s of wall time), a team's action from its desktop until every one of the N clients shows
// it: sent, checked, played at the next step, the state delta applied everywhere. It is to take
// less than 50 ms plus one step (217 ms).
#include <benchmark/benchmark.h>

#ifdef OHMORA_BENCH_CLASSROOM

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "classnet/client.h"
#include "classnet/serve.h"
#include "classnet/server.h"
#include "classroom/session.h"
#include "engine/output.h"
#include "engine/script.h"
#include "engine/session.h"
#include "engine/step.h"
#include "util/format.h"
#include "util/messages.h"

namespace {

using namespace ohmora;
namespace fs = std::filesystem;

fs::path CasePath() {
  return fs::path(ohmora::bench::SharedDir()) / "cases" / "sim" / "case2383wp-sim.omc";
}

// Runs the event loop of this thread until done() or the limit; done()'s last value.
bool Pump(const std::function<bool()>& done, int limitMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// The session's server as ohmora-serve sets it up; its case copied to a folder of its own (the
// server writes the case's output file beside it).
struct TServer {
  TRecordingSink Console;
  classnet::TServedSession Served{Console};
  engine::TSimContext& Ctx = Served.Ctx;
  std::unique_ptr<classroom::TClassSession>& Session = Served.Session;
  std::unique_ptr<classnet::TServeHost>& Host = Served.Host;
  std::unique_ptr<classnet::TClassServer>& Server = Served.Server;
  fs::path Folder;

  explicit TServer(double minStateSeconds = 0.02) {
    Folder = fs::temp_directory_path() / ("ohmora-class-bench-" + std::to_string(::getpid()));
    fs::create_directories(Folder);
    for (const char* ext : {".omc", ".scp"})
      fs::copy_file(fs::path(CasePath()).replace_extension(ext),
                    Folder / ("case2383wp-sim" + std::string(ext)),
                    fs::copy_options::overwrite_existing);
    Served.Load((Folder / "case2383wp-sim.omc").string(), 10, 1);
    classroom::TSessionOptions options;
    options.MinStateSeconds = minStateSeconds;
    Served.Open(options);
    classnet::TListenOptions l;
    l.Port = 0;
    std::string problem;
    Served.Listen(l, problem);
  }
  ~TServer() {
    std::error_code ec;
    fs::remove_all(Folder, ec);
  }
  std::string Code(int seat) const {
    return Session->Seats()[static_cast<std::size_t>(seat)].Code.Canonical();
  }
  // One step, due now, and its state written out.
  void Step() {
    Ctx.State.NextStepWall = 0;
    engine::IdleHandler(Ctx);
    QCoreApplication::processEvents();
  }
};

// The class: clients in a thread of their own, each with its copy of the case.
class TClass {
 public:
  TClass(quint16 port, const std::vector<std::string>& codes) : Count(static_cast<int>(codes.size())) {
    Home.moveToThread(&Thread);
    Thread.start();
    QMetaObject::invokeMethod(
        &Home,
        [this, port, codes] {
          for (const std::string& code : codes) {
            auto c = std::make_unique<TOne>();
            TOne* one = c.get();
            one->Client.StateApplied = [this, one](const classroom::TStateDelta&) { Seen(*one); };
            one->Client.Welcomed = [this](bool) { ++Ready; };
            classnet::TJoinOptions o;
            o.Port = port;
            o.Code = code;
            one->Client.Join(o);
            Clients.push_back(std::move(c));
          }
        },
        Qt::BlockingQueuedConnection);
  }
  ~TClass() {
    QMetaObject::invokeMethod(&Home, [this] { Clients.clear(); }, Qt::BlockingQueuedConnection);
    Thread.quit();
    Thread.wait();
  }
  bool AllReady(int limitMs) {
    return Pump([this] { return Ready.load() == Count; }, limitMs);
  }
  // The first client sends the line; every client then watches generator `gen` for its AGC flag
  // to become `agc`.
  void ActAndWatch(const std::string& line, int gen, bool agc) {
    WatchGen = gen;
    WatchAgc = agc;
    Seen_ = 0;
    ++Round;
    QMetaObject::invokeMethod(&Home, [this, line] { Clients.front()->Client.Act(line); });
  }
  int SeenCount() const { return Seen_.load(); }
  long States() const { return StatesApplied.load(); }
  std::int64_t Bytes() const { return BytesIn.load(); }
  int Count;

 private:
  struct TOne {
    TRecordingSink Sink;
    engine::TSimContext Ctx{Sink};
    classnet::TClassClient Client{Ctx};
    int RoundSeen = 0;
    std::int64_t BytesSeen = 0;
  };
  void Seen(TOne& one) {
    ++StatesApplied;
    BytesIn += one.Client.BytesReceived() - one.BytesSeen;
    one.BytesSeen = one.Client.BytesReceived();
    const int gen = WatchGen.load();
    if (gen < 1 || !one.Ctx.System || gen > one.Ctx.System->GenCount()) return;
    if (one.RoundSeen != Round.load() && one.Ctx.System->Gen(gen).OnAGC == WatchAgc.load()) {
      one.RoundSeen = Round.load();
      ++Seen_;
    }
  }

  QThread Thread;
  QObject Home;
  std::vector<std::unique_ptr<TOne>> Clients;
  std::atomic<int> Ready{0}, Seen_{0}, WatchGen{0}, Round{0};
  std::atomic<bool> WatchAgc{false};
  std::atomic<long> StatesApplied{0};
  std::atomic<std::int64_t> BytesIn{0};
};

// N clients spread over the areas' codes, as a class of N students in teams.
std::vector<std::string> Codes(const TServer& s, int n) {
  const int areas = s.Ctx.System->AreaCount();
  std::vector<std::string> codes;
  for (int i = 0; i < n; ++i) codes.push_back(s.Code(i % areas));
  return codes;
}

int Clients(const benchmark::State& state) {
  // The smoke run attaches a few, enough to run every part.
  const int n = static_cast<int>(state.range(0));
  return bench::SmokeRun() ? std::min(n, 4) : n;
}

void BM_ClassServerStep(benchmark::State& state) {
  if (!fs::is_regular_file(CasePath())) {
    state.SkipWithError("the shared case cases/sim/case2383wp-sim.omc is missing");
    return;
  }
  TServer server(state.range(1) ? 0 : 0.02);
  const int n = Clients(state);
  std::unique_ptr<TClass> room;
  if (n > 0) {
    room = std::make_unique<TClass>(server.Server->Port(), Codes(server, n));
    if (!room->AllReady(300000)) {
      state.SkipWithError("the clients did not all join");
      return;
    }
  }
  engine::StartSimulation(server.Ctx);
  server.Step();  // past the first step's unlimited moves
  const std::int64_t bytesBefore = server.Session->Counters().StateBytes;
  const long sentBefore = server.Session->Counters().StatesSent;
  for (auto _ : state) {
    server.Step();
    if (server.Ctx.State.Blackout) {
      state.SkipWithError("the case blacked out");
      break;
    }
  }
  state.counters["steps_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["clients"] = n;
  // Whatever is on its way is sent before the figures are read.
  server.Ctx.State.Running = 0;
  Pump([] { return false; }, 100);
  server.Session->Poll();
  Pump([] { return false; }, 100);
  const long sent = server.Session->Counters().StatesSent - sentBefore;
  const double bytes = static_cast<double>(server.Session->Counters().StateBytes - bytesBefore);
  if (n > 0 && sent > 0) {
    state.counters["bytes_per_client_per_state"] = bytes / (static_cast<double>(sent) * n);
    state.counters["bytes_per_client_per_step"] =
        bytes / (static_cast<double>(state.iterations()) * n);
    state.counters["states_per_step"] = static_cast<double>(sent) / state.iterations();
  }
  // The class has taken what it was sent before it goes.
  if (room) Pump([&] { return room->States() >= static_cast<long>(sent) * n; }, 60000);
}
BENCHMARK(BM_ClassServerStep)
    ->ArgNames({"clients", "every"})
    ->Args({0, 0})
    ->Args({40, 0})
    ->Args({40, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ohmora::bench::Iterations(200))
    ->Repetitions(ohmora::bench::Repetitions(3))
    ->ReportAggregatesOnly(true);

void BM_ClassRoundTrip(benchmark::State& state) {
  if (!fs::is_regular_file(CasePath())) {
    state.SkipWithError("the shared case cases/sim/case2383wp-sim.omc is missing");
    return;
  }
  TServer server;
  server.Ctx.Settings.SimTimeSpeedup = 60;
  const int n = Clients(state);
  TClass room(server.Server->Port(), Codes(server, n));
  if (!room.AllReady(300000)) {
    state.SkipWithError("the clients did not all join");
    return;
  }
  server.Served.Start(false);
  // A generator of the first client's area (area index 1), its AGC flag turned off and on.
  const model::PowerSystem& s = *server.Ctx.System;
  int gen = 0;
  for (int g = 1; g <= s.GenCount() && !gen; ++g)
    if (s.Bus(s.Gen(g).BusIndex).AreaIndex == 1 && s.Gen(g).InService) gen = g;
  if (!gen) {
    state.SkipWithError("the first area has no generator");
    return;
  }
  bool agc = s.Gen(gen).OnAGC;
  const std::string ids = std::to_string(s.Gen(gen).BusNumber) + " " + s.Gen(gen).Id;
  for (auto _ : state) {
    agc = !agc;
    const std::string line = "  0  " + util::FormatTime(server.Ctx.State.Time, 0, true, false, true) +
                             " GEN " + ids + " AGC " + (agc ? "1" : "0");
    QElapsedTimer t;
    t.start();
    room.ActAndWatch(line, gen, agc);
    if (!Pump([&] { return room.SeenCount() == n; }, 10000)) {
      state.SkipWithError("the action was not seen at every client");
      break;
    }
    state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) * 1e-9);
  }
  state.counters["clients"] = n;
  state.counters["step_ms"] = 10.0 / 60 * 1000;
}
BENCHMARK(BM_ClassRoundTrip)
    ->Arg(40)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(ohmora::bench::Iterations(30))
    ->Repetitions(ohmora::bench::Repetitions(3))
    ->ReportAggregatesOnly(true);

}  // namespace

#endif  // OHMORA_BENCH_CLASSROOM
