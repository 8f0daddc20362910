// Forty headless clients on loopback send random valid and invalid traffic for a bounded time;
// the server survives them all, and the session's recording, replayed by the headless runner,
// writes the same output file byte for byte and ends in the same state.

#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <random>

#include "class_fixture.h"
#include "support/run_runner.h"
#include "util/format.h"

namespace ohmora::classroom {
namespace {

using test::TClientRig;
using test::TServerRig;
using test::TTempFolder;
using test::Until;
namespace fs = std::filesystem;

std::string Clock(Extended t) {
  return util::FormatTime(t, 0, true, false, true);
}

// One client of a team or of the instructor, acting at random intervals.
class TTrafficClient {
 public:
  TTrafficClient(quint16 port, std::string code, bool instructor, unsigned seed)
      : Port(port), Code(std::move(code)), Instructor(instructor), Random(seed) {
    Rig.Client->Closed = [this](const std::string& reason) {
      Rig.Closed = true;
      Rig.ClosedReason = reason;
      ++Drops;
      // Rejoin after a while, as a student whose desktop lost the session does.
      if (Running) QTimer::singleShot(150, &Timer, [this] { Join(); });
    };
    QObject::connect(&Timer, &QTimer::timeout, &Timer, [this] { Tick(); });
  }
  void Start() {
    Running = true;
    Join();
    Timer.start(std::uniform_int_distribution<int>(80, 300)(Random));
  }
  void Stop() {
    Running = false;
    Timer.stop();
  }

  TClientRig Rig;
  int Sent = 0, Joins = 0, Drops = 0;

 private:
  void Join() {
    if (!Running) return;
    classnet::TJoinOptions o;
    o.Port = Port;
    o.Code = Code;
    Rig.Closed = false;
    ++Joins;
    Rig.Client->Join(o);
  }

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(Random); }

  std::string At() const { return "  0  " + Clock(Rig.Context->State.Time) + " "; }

  // Elements of the area (index) from the client's copy.
  std::vector<int> GensOf(int area) const {
    std::vector<int> out;
    const model::PowerSystem& s = *Rig.Context->System;
    for (int g = 1; g <= s.GenCount(); ++g)
      if (s.Bus(s.Gen(g).BusIndex).AreaIndex == area) out.push_back(g);
    return out;
  }

  void Tick() {
    if (!Rig.Client->Joined() || !Rig.Context->System) return;
    const model::PowerSystem& s = *Rig.Context->System;
    ++Sent;
    if (Instructor) return InstructorTick(s);
    const int area = Rig.Client->AreaIndex();
    const int other = 1 + (area + Pick(s.AreaCount() - 1)) % s.AreaCount();
    const int roll = Pick(100);
    if (roll < 30) {
      const std::vector<int> gens = GensOf(area);
      const model::GenRec& g = s.Gen(gens[static_cast<std::size_t>(Pick(static_cast<int>(gens.size())))]);
      // Three decimals: the recording keeps two, and the session plays what it records.
      Rig.Client->Act(At() + "GEN " + std::to_string(g.BusNumber) + " " + g.Id + " MWDELTA " +
                      util::FormatReal(Pick(10001) / 1000.0 - 5, 0, 3));
    } else if (roll < 40) {
      for (int b = 1 + Pick(s.BusCount()), n = 0; n < s.BusCount(); ++n, b = b % s.BusCount() + 1)
        if (s.Bus(b).AreaIndex == area && s.Bus(b).SchedLoadP > 0) {
          Rig.Client->Act(At() + "LOAD " + std::to_string(s.Bus(b).Number) + " MW " +
                          util::FormatReal(s.Bus(b).LoadP * 100 * (0.97 + 0.06 * Pick(100) / 100.0), 0, 2));
          break;
        }
    } else if (roll < 45) {
      Rig.Client->Act(At() + "AREA " + std::to_string(s.Area(area).Number) + " AGC 1");
    } else if (roll < 58) {
      const bool buy = Pick(2) == 0;
      const int buyer = buy ? area : other, seller = buy ? other : area;
      Rig.Client->Act(At() + "TRANSACTION " + std::to_string(s.Area(buyer).Number) + " " +
                      std::to_string(s.Area(seller).Number) + " MWFIRM " +
                      Clock(Rig.Context->State.Time + 1800 + 60 * Pick(60)) + " " +
                      std::to_string(10 + 10 * Pick(4)) + " " + std::to_string(15 + Pick(20)));
    } else if (roll < 72) {
      for (const auto& [id, offer] : Rig.Client->Offers())
        if (offer.State == TOfferState::Pending && offer.To == s.Area(area).Number) {
          Rig.Client->Answer(id, Pick(3) != 0);
          break;
        }
    } else {
      Invalid(s, area, other);
    }
  }

  void Invalid(const model::PowerSystem& s, int area, int other) {
    (void)area;
    switch (Pick(9)) {
      case 0: {
        const std::vector<int> gens = GensOf(other);
        const model::GenRec& g = s.Gen(gens.front());
        Rig.Client->Act(At() + "GEN " + std::to_string(g.BusNumber) + " 1 OPEN");
        break;
      }
      case 1:
        Rig.Client->SendRaw(QByteArray("\xa1\x64type\x01garbage", 14));
        break;
      case 2:
        Rig.Client->Act(At() + "WRCASE PTI ../../copy.raw");
        break;
      case 3:
        Rig.Client->SendRaw("{\"type\":\"action\"}", /*binary=*/false);
        break;
      case 4:
        Rig.Client->Act(At() + "GEN 1 1 MWDELTAX 5");
        break;
      case 5:
        Rig.Client->Act(At() + "SIMULATION SPEED 10");
        break;
      case 6:
        Rig.Client->Act(std::string(600, 'G'));
        break;
      case 7:
        Rig.Client->Answer(999999, true);
        break;
      default:
        Rig.Client->Control(TControlKind::Pause);
        break;
    }
  }

  void InstructorTick(const model::PowerSystem& s) {
    const int roll = Pick(100);
    if (!OutGen.empty() && roll < 40) {
      Rig.Client->Act(At() + OutGen + " CLOSE");
      OutGen.clear();
    } else if (OutGen.empty() && roll < 25) {
      // A smaller unit, CITYGEN or BAYVIEW, as the lesson trips one.
      const int bus = Pick(2) == 0 ? 7 : 12;
      const model::GenRec& g = s.Gen(s.FindGenAtBus(s.FindBus(bus), '1'));
      if (g.InService) {
        OutGen = "GEN " + std::to_string(g.BusNumber) + " " + g.Id;
        Rig.Client->Act(At() + OutGen + " OPEN");
      }
    } else if (roll < 35) {
      Rig.Client->Act(At() + "LOAD 8 MW " + std::to_string(280 + Pick(40)));
    } else if (roll < 41) {
      Rig.Client->Control(Rig.Context->State.Paused ? TControlKind::Continue : TControlKind::Pause);
    } else if (roll < 45) {
      Rig.Client->Act(At() + "SIMULATION ANNOTATE 1 1 14 5 5 'Step " +
                      std::to_string(Rig.Context->State.StepCount) + "'");
    } else if (Rig.Context->State.Paused) {
      Rig.Client->Control(TControlKind::Continue);
    }
  }

  quint16 Port;
  std::string Code;
  bool Instructor;
  std::mt19937 Random;
  QTimer Timer;
  bool Running = false;
  std::string OutGen;
};

TEST(RandomTraffic, FortyClientsAndTheRecordingStillReplaysByteForByte) {
  TTempFolder folder("traffic");
  const std::string casePath = test::CopyDemo(folder.Path());
  TServerRig server(casePath, 10, 7, /*speedup=*/600);
  server.Loop->Start(false);
  const quint16 port = server.Server->Port();

  std::vector<std::unique_ptr<TTrafficClient>> clients;
  for (int i = 0; i < 40; ++i) {
    const bool instructor = i % 13 == 12;  // three instructors among them
    clients.push_back(std::make_unique<TTrafficClient>(
        port, server.Code(instructor ? 0 : 1 + i % 3), instructor, 1000U + static_cast<unsigned>(i)));
    clients.back()->Start();
  }
  // A bounded time of traffic: the simulated clock runs about half an hour meanwhile.
  Until([&] { return server.Context->State.Ended || server.Context->State.Blackout; }, 8000);
  for (auto& c : clients) c->Stop();
  clients.clear();
  // The session ends as a run ends: running, nothing pending at the frozen time.
  if (server.Context->State.Paused) server.Session->Continue();
  Until([&] { return server.Session->ClientCount() == 0; }, 5000);
  const Extended lastStep = server.Context->State.Time - server.Context->State.Dt;
  server.Loop.reset();
  server.Recorder.Stop();
  const TSessionCounters& n = server.Session->Counters();
  EXPECT_GT(n.Actions, 200);
  EXPECT_GT(n.Malformed + n.Unauthorised + n.Refused, 100);
  EXPECT_GT(server.Context->State.StepCount, 60);
  const std::string rec = ohmora::test::Slurp(server.Recording);
  EXPECT_NE(rec.find("offer, accepted by team"), std::string::npos);
  EXPECT_NE(rec.find("# instructor"), std::string::npos);
  EXPECT_NE(rec.find("GEN      2 1 MWDELTA"), std::string::npos);
  std::printf("[ session  ] %ld actions, %ld refused messages, %ld disconnections, %lld steps, "
              "%zu recorded lines, %zu pauses\n",
              n.Actions, n.Malformed + n.Unauthorised + n.Refused, n.Disconnected,
              static_cast<long long>(server.Context->State.StepCount),
              static_cast<std::size_t>(std::count(rec.begin(), rec.end(), '\n')),
              [&rec] {
                std::size_t k = 0;
                for (std::size_t at = rec.find("PAUSE"); at != std::string::npos;
                     at = rec.find("PAUSE", at + 1))
                  ++k;
                return k;
              }());
  std::vector<std::string> summary = engine::AreaSummaryLines(*server.Context);
  summary.push_back(engine::FrequencyLine(*server.Context));

  const fs::path out = fs::path(casePath).replace_extension(".out");
  ASSERT_TRUE(fs::exists(out));
  const fs::path served = folder.Path() / "served.out";
  fs::rename(out, served);
  const ohmora::test::TRunnerRun replay = ohmora::test::RunRunner(
      ohmora::test::Quoted(casePath) + " --script " + ohmora::test::Quoted(server.Recording) +
          " --step 10 --seed 7 --until " + Clock(lastStep),
      300);
  // A run that blacked out stops there, in the replay too.
  ASSERT_EQ(replay.Status, server.Context->State.Blackout ? 3 : 0) << replay.Err;
  EXPECT_EQ(ohmora::test::Slurp(out), ohmora::test::Slurp(served))
      << "the replay's output file differs from the session's";
  const std::vector<std::string> lines = replay.Lines();
  ASSERT_GE(lines.size(), summary.size());
  const std::vector<std::string> tail(lines.end() - static_cast<std::ptrdiff_t>(summary.size()),
                                      lines.end());
  EXPECT_EQ(tail, summary);
}

}  // namespace
}  // namespace ohmora::classroom
