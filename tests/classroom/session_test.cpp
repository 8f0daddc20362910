// The session's rules over its clients, without a network: joining, limits, actions, trades and
// the instructor's pause and continue.

#include <gtest/gtest.h>

#include "class_fixture.h"
#include "engine/recorder.h"
#include "support/run_runner.h"
#include "util/format.h"

namespace ohmora::classroom {
namespace {

using test::TFakePeer;
using test::TTempFolder;

struct TSessionTest : ::testing::Test {
  TTempFolder Folder{"session"};
  TRecordingSink Sink;
  engine::TSimContext Ctx{Sink};
  engine::TRecorder Recorder;
  double Wall = 1000;
  std::unique_ptr<TClassSession> Session;
  int Continues = 0;

  void SetUp() override {
    const std::string path = test::CopyDemo(Folder.Path());
    engine::LoadCase(Ctx, path, true);
    engine::SetFixedStep(Ctx, 10);
    Ctx.Scripts = std::make_unique<engine::TCaseScriptPlayer>();
    Recorder.Start(Folder.Path() / "rec.scp");
    Recorder.Comment = [](const engine::TEvent& e) { return e.Source; };
    Ctx.Recorder = &Recorder;
    TSessionOptions o;
    o.WallClock = [this] { return Wall; };
    o.MinStateSeconds = 0;  // a state for every step, however fast this clock runs
    std::uint32_t n = 12345;
    o.Random32 = [n]() mutable { return n = n * 1103515245U + 12345U; };
    Session = std::make_unique<TClassSession>(Ctx, TSessionFiles::Read(path, ""), o);
    Session->ContinueRequested = [this] {
      ++Continues;
      engine::ContinueSimulation(Ctx);
    };
    engine::StartSimulation(Ctx);
    Step();  // the demo's standing transactions are made at the first step
  }
  void TearDown() override { Recorder.Stop(); }

  std::string Code(int area) const {
    for (const TSeat& s : Session->Seats())
      if (s.Number == area) return s.Code.Shown();
    return {};
  }
  void Hello(TFakePeer& p, const std::string& code) {
    Session->Connected(p);
    Session->Received(p, EncodeClient(THello{ProtocolVersion, code, "test"}));
  }
  void Act(TFakePeer& p, std::int64_t id, const std::string& line) {
    Session->Received(p, EncodeClient(TAction{id, line}));
  }
  const TError* ErrorTo(const TFakePeer& p, std::int64_t id) const {
    for (const auto& m : p.Messages)
      if (const auto* e = std::get_if<TError>(&m); e && e->Id == id) return e;
    return nullptr;
  }
  const TAck* AckTo(const TFakePeer& p, std::int64_t id) const {
    for (const auto& m : p.Messages)
      if (const auto* a = std::get_if<TAck>(&m); a && a->Id == id) return a;
    return nullptr;
  }
  // One step, due at once.
  void Step() {
    Ctx.State.NextStepWall = 0;
    engine::IdleHandler(Ctx);
    Session->Publish();
  }
  std::string Line(const std::string& rest) const {
    return "  0  " + util::FormatTime(Ctx.State.Time, 0, true, false, true) + " " + rest;
  }
};

TEST_F(TSessionTest, AnAreasCodeMakesItsTeamAndAWrongOneIsRefused) {
  TFakePeer central;
  Hello(central, Code(2));
  const TWelcome* w = central.Last<TWelcome>();
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->Instructor);
  EXPECT_EQ(w->Area, 2);
  EXPECT_EQ(w->Label, "team CENTRAL (area 2)");
  EXPECT_EQ(w->CaseName, "DEMO.omc");
  EXPECT_FALSE(w->Display.isEmpty());
  const TStateMessage* s = central.Last<TStateMessage>();
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->Delta.Full);
  EXPECT_TRUE(Session->Seats()[1].Connected);

  TFakePeer teacher;
  Hello(teacher, Session->InstructorSeat().Code.Canonical());
  ASSERT_NE(teacher.Last<TWelcome>(), nullptr);
  EXPECT_TRUE(teacher.Last<TWelcome>()->Instructor);

  TFakePeer guess("10.0.0.9");
  Hello(guess, "AAAAA-AAAAA");
  ASSERT_NE(guess.Last<TError>(), nullptr);
  EXPECT_EQ(guess.Last<TError>()->Code, UnauthorisedCode);
  EXPECT_TRUE(guess.Closed);
  EXPECT_EQ(guess.Last<TWelcome>(), nullptr);
  EXPECT_EQ(Session->Counters().CodeFailures, 1);
}

TEST_F(TSessionTest, AnAddressThatKeepsGuessingCodesIsShutOutForAWhile) {
  std::vector<std::unique_ptr<TFakePeer>> peers;
  for (int i = 0; i < 10; ++i) {
    peers.push_back(std::make_unique<TFakePeer>("10.0.0.9"));
    Hello(*peers.back(), "AAAAA-AAAA" + std::string(1, "0123456789"[i]));
  }
  TFakePeer right("10.0.0.9");
  Session->Connected(right);  // even with the right code to come
  EXPECT_TRUE(right.Closed);
  TFakePeer elsewhere("10.0.0.10");
  Hello(elsewhere, Code(1));
  EXPECT_NE(elsewhere.Last<TWelcome>(), nullptr);
  Wall += 61;
  TFakePeer later("10.0.0.9");
  Hello(later, Code(3));
  EXPECT_NE(later.Last<TWelcome>(), nullptr);
  for (auto& p : peers) Session->Disconnected(*p);
  Session->Disconnected(right);
}

TEST_F(TSessionTest, TheFirstMessageIsHelloAndItComesInTime) {
  TFakePeer early;
  Session->Connected(early);
  Act(early, 1, Line("GEN 7 1 OPEN"));
  EXPECT_TRUE(early.Closed);
  TFakePeer silent;
  Session->Connected(silent);
  Wall += 5;
  Session->Poll();
  EXPECT_FALSE(silent.Closed);
  Wall += 6;
  Session->Poll();
  EXPECT_TRUE(silent.Closed);
  ASSERT_NE(silent.Last<TBye>(), nullptr);
  EXPECT_NE(silent.Last<TBye>()->Reason.find("hello"), std::string::npos);
}

TEST_F(TSessionTest, ATeamSitsAtSeveralMachinesAndRejoinsWithItsCode) {
  TFakePeer first, second;
  Hello(first, Code(2));
  Hello(second, Code(2));
  EXPECT_FALSE(first.Closed);
  ASSERT_NE(second.Last<TWelcome>(), nullptr);
  Act(first, 1, Line("GEN 7 1 MWDELTA 5"));
  Act(second, 2, Line("GEN 6 1 MWDELTA 5"));
  EXPECT_NE(AckTo(first, 1), nullptr);
  EXPECT_NE(AckTo(second, 2), nullptr);
  // A crashed desktop: its connection goes, the team stays connected through the other.
  Session->Disconnected(first);
  EXPECT_TRUE(Session->Seats()[1].Connected);
  Session->Disconnected(second);
  EXPECT_FALSE(Session->Seats()[1].Connected);
  EXPECT_TRUE(Session->Seats()[1].Joined);
  TFakePeer again;
  Hello(again, Code(2));
  ASSERT_NE(again.Last<TWelcome>(), nullptr);
  EXPECT_EQ(again.Last<TWelcome>()->Area, 2);
  EXPECT_TRUE(Session->Seats()[1].Connected);
  // A code takes so many machines and no more.
  std::vector<std::unique_ptr<TFakePeer>> more;
  for (int i = 0; i < 16; ++i) {
    more.push_back(std::make_unique<TFakePeer>("10.0.1." + std::to_string(i)));
    Hello(*more.back(), Code(2));
  }
  EXPECT_FALSE(more[14]->Closed);
  EXPECT_TRUE(more[15]->Closed);
  for (auto& p : more) Session->Disconnected(*p);
}

TEST_F(TSessionTest, RefusedMessagesAreAnsweredCountedAndTooManyDisconnect) {
  TFakePeer team;
  Hello(team, Code(2));
  Session->Received(team, QByteArray("\x01\x02", 2));
  ASSERT_NE(team.Last<TError>(), nullptr);
  EXPECT_EQ(team.Last<TError>()->Code, "malformed");
  Session->Received(team, QByteArray("{\"type\":\"hello\"}"), /*binary=*/false);
  EXPECT_EQ(team.Last<TError>()->Code, "malformed");
  Act(team, 7, Line("GEN 1 1 OPEN"));  // WEST's generator
  ASSERT_NE(ErrorTo(team, 7), nullptr);
  EXPECT_EQ(ErrorTo(team, 7)->Code, UnauthorisedCode);
  Act(team, 8, Line("WRCASE PTI copy.raw"));
  EXPECT_EQ(ErrorTo(team, 8)->Code, UnauthorisedCode);
  EXPECT_EQ(Session->Counters().Malformed, 2);
  EXPECT_EQ(Session->Counters().Unauthorised, 2);
  EXPECT_FALSE(team.Closed);
  for (int i = 0; i < 20; ++i) {
    Wall += 1;  // slowly enough for the rate
    Act(team, 100 + i, Line("GEN 1 1 OPEN"));
  }
  EXPECT_TRUE(team.Closed);
  EXPECT_NE(team.Last<TBye>()->Reason.find("refused"), std::string::npos);
}

TEST_F(TSessionTest, AClientFasterThanTheRateIsDisconnected) {
  TFakePeer team;
  Hello(team, Code(2));
  for (int i = 0; i < 39 && !team.Closed; ++i) Act(team, i + 1, Line("GEN 7 1 MWDELTA 1"));
  EXPECT_FALSE(team.Closed);  // a burst of 40 with the hello
  Act(team, 99, Line("GEN 7 1 MWDELTA 1"));
  EXPECT_TRUE(team.Closed);
  EXPECT_NE(team.Last<TBye>()->Reason.find("a second"), std::string::npos);
}

TEST_F(TSessionTest, AnActionPlaysAtTheNextStepAndIsRecordedWithItsTeam) {
  TFakePeer team;
  Hello(team, Code(2));
  const Extended next = Ctx.State.Time;
  Act(team, 1, Line("GEN 7 1 OPEN"));
  ASSERT_NE(AckTo(team, 1), nullptr) << (ErrorTo(team, 1) ? ErrorTo(team, 1)->Text : "");
  const int gen = Ctx.System->FindGenAtBus(Ctx.System->FindBus(7), '1');
  EXPECT_TRUE(Ctx.System->Gen(gen).InService);
  Step();
  EXPECT_FALSE(Ctx.System->Gen(gen).InService);
  Recorder.Stop();
  const std::string rec = ohmora::test::Slurp(Folder.Path() / "rec.scp");
  EXPECT_NE(rec.find(util::FormatTime(next, 0, true, false, true) +
                     " GEN      7 1 OPEN   # team CENTRAL (area 2)"),
            std::string::npos)
      << rec;
  // Every joined client saw the step.
  const TStateMessage* s = team.Last<TStateMessage>();
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->Delta.Full);
}

TEST_F(TSessionTest, AnOfferToATeamWaitsForItsAnswer) {
  TFakePeer west, central;
  Hello(west, Code(1));
  Hello(central, Code(2));
  const std::size_t before = Ctx.Transactions.Count();
  Act(central, 1, Line("TRANSACTION 2 1 MWFIRM 11:00:00 50 25"));
  ASSERT_NE(AckTo(central, 1), nullptr);
  EXPECT_NE(AckTo(central, 1)->Text.find("offered"), std::string::npos);
  ASSERT_NE(west.Last<TOfferInfo>(), nullptr);
  const TOfferInfo o = *west.Last<TOfferInfo>();
  const TOfferInfo* offer = &o;
  EXPECT_EQ(offer->State, TOfferState::Pending);
  EXPECT_EQ(offer->Buyer, 2);
  EXPECT_EQ(offer->Seller, 1);
  EXPECT_DOUBLE_EQ(offer->MW, 50);
  EXPECT_DOUBLE_EQ(offer->Price, 25);
  Step();
  EXPECT_EQ(Ctx.Transactions.Count(), before);  // nothing until it is accepted

  // Only the team asked may answer.
  Session->Received(central, EncodeClient(TAnswer{2, offer->Id, true}));
  EXPECT_NE(ErrorTo(central, 2), nullptr);
  const Extended acceptedAt = Ctx.State.Time;
  Session->Received(west, EncodeClient(TAnswer{3, offer->Id, true}));
  ASSERT_NE(AckTo(west, 3), nullptr);
  EXPECT_EQ(central.Last<TOfferInfo>()->State, TOfferState::Accepted);
  // Told as it runs: from the step after its acceptance, not from when it was offered.
  EXPECT_GT(acceptedAt, offer->Start);
  EXPECT_EQ(central.Last<TOfferInfo>()->Start, static_cast<double>(acceptedAt));
  Step();
  ASSERT_EQ(Ctx.Transactions.Count(), before + 1);
  const engine::TMWTransaction* t = Ctx.Transactions.Head();
  EXPECT_EQ(Ctx.System->Area(t->Buyer).Number, 2);
  EXPECT_EQ(Ctx.System->Area(t->Seller).Number, 1);
  EXPECT_FLOAT_EQ(t->Amount, 0.5F);
  EXPECT_EQ(t->EndTime, 11 * 3600);
  // Answered once only.
  Session->Received(west, EncodeClient(TAnswer{4, offer->Id, false}));
  EXPECT_NE(ErrorTo(west, 4), nullptr);
  Recorder.Stop();
  EXPECT_NE(ohmora::test::Slurp(Folder.Path() / "rec.scp")
                .find("# team CENTRAL (area 2) offer, accepted by team WEST (area 1)"),
            std::string::npos);
}

TEST_F(TSessionTest, ADeclinedOrExpiredOfferMakesNothing) {
  TFakePeer west, central;
  Hello(west, Code(1));
  Hello(central, Code(2));
  const std::size_t before = Ctx.Transactions.Count();
  Act(central, 1, Line("TRANSACTION 2 1 MWFIRM 11:00:00 50 25"));
  Act(west, 2, Line("TRANSACTION 2 1 MWFIRM 11:00:00 40 30"));  // West offers to sell
  ASSERT_EQ(Session->Offers().size(), 2U);
  Session->Received(west, EncodeClient(TAnswer{3, Session->Offers()[0].Id, false}));
  EXPECT_EQ(Session->Offers()[0].State, TOfferState::Declined);
  Wall += 61;
  Session->Poll();
  EXPECT_EQ(Session->Offers()[1].State, TOfferState::Expired);
  EXPECT_EQ(central.Last<TOfferInfo>()->State, TOfferState::Expired);
  Session->Received(central, EncodeClient(TAnswer{4, Session->Offers()[1].Id, true}));
  EXPECT_NE(ErrorTo(central, 4), nullptr);
  Step();
  Step();
  EXPECT_EQ(Ctx.Transactions.Count(), before);
}

TEST_F(TSessionTest, ATradeWithAnAreaWithoutATeamIsMadeAsToday) {
  TFakePeer central;
  Hello(central, Code(2));
  const std::size_t before = Ctx.Transactions.Count();
  Act(central, 1, Line("TRANSACTION 2 3 MWFIRM 11:00:00 30 28"));  // East has no team
  ASSERT_NE(AckTo(central, 1), nullptr);
  EXPECT_NE(AckTo(central, 1)->Text.find("no team"), std::string::npos);
  EXPECT_TRUE(Session->Offers().empty());
  Step();
  EXPECT_EQ(Ctx.Transactions.Count(), before + 1);
}

TEST_F(TSessionTest, TheInstructorPausesAndWhatComesInThePausePlaysAtOnce) {
  TFakePeer teacher, central;
  Hello(teacher, Session->InstructorSeat().Code.Canonical());
  Hello(central, Code(2));
  Session->Received(central, EncodeClient(TControl{1, TControlKind::Pause}));
  EXPECT_EQ(ErrorTo(central, 1)->Code, UnauthorisedCode);
  Session->Received(teacher, EncodeClient(TControl{2, TControlKind::Pause}));
  ASSERT_NE(AckTo(teacher, 2), nullptr);
  EXPECT_FALSE(Ctx.State.Paused);  // the pause is an event of the next step
  Step();
  ASSERT_TRUE(Ctx.State.Paused);
  const Extended frozen = Ctx.State.Time;
  const int gen = Ctx.System->FindGenAtBus(Ctx.System->FindBus(7), '1');
  Act(central, 3, Line("GEN 7 1 OPEN"));
  ASSERT_NE(AckTo(central, 3), nullptr);
  EXPECT_FALSE(Ctx.System->Gen(gen).InService);  // played at the frozen time
  EXPECT_EQ(Ctx.State.Time, frozen);
  Session->Received(teacher, EncodeClient(TControl{4, TControlKind::Continue}));
  EXPECT_EQ(Continues, 1);
  EXPECT_GT(Ctx.State.Running, 0);
  // Before the next step, what a team sends still belongs to the pause.
  Act(central, 5, Line("GEN 7 1 CLOSE"));
  EXPECT_TRUE(Ctx.System->Gen(gen).InService);
  Step();
  Act(central, 6, Line("GEN 7 1 OPEN"));
  EXPECT_TRUE(Ctx.System->Gen(gen).InService);  // now it waits for the next step
  Recorder.Stop();
  EXPECT_NE(ohmora::test::Slurp(Folder.Path() / "rec.scp").find("SIMULATION PAUSE 0  # instructor"),
            std::string::npos);
}

// Steps faster than any display: the newest state goes out at the session's rate, and what is
// held back follows with the next poll.
TEST(SessionRate, StatesFasterThanTheRateAreHeldForTheNextPoll) {
  test::TTempFolder folder("rate");
  TRecordingSink sink;
  engine::TSimContext ctx(sink);
  engine::LoadCase(ctx, test::CopyDemo(folder.Path()), true);
  engine::SetFixedStep(ctx, 10);
  double wall = 100;
  TSessionOptions o;
  o.WallClock = [&wall] { return wall; };
  o.Random32 = [n = 1U]() mutable { return n = n * 1103515245U + 12345U; };
  TClassSession session(ctx, TSessionFiles::Read(test::CopyDemo(folder.Path()), ""), o);
  TFakePeer team;
  session.Connected(team);
  session.Received(team, EncodeClient(THello{ProtocolVersion, session.Seats()[0].Code.Canonical(), ""}));
  engine::StartSimulation(ctx);
  auto step = [&] {
    ctx.State.NextStepWall = 0;
    engine::IdleHandler(ctx);
    session.Publish();
  };
  step();  // the first frame after the snapshot is the publisher's own
  const std::size_t before = team.All<TStateMessage>().size();
  wall += 1;
  step();
  step();  // the same wall instant: held back
  step();
  EXPECT_EQ(team.All<TStateMessage>().size(), before + 1);
  wall += 0.5;
  session.Poll();
  ASSERT_EQ(team.All<TStateMessage>().size(), before + 2);
  // The state held back is the newest: the clock of the last step.
  bool timed = false;
  const TStateMessage last = team.All<TStateMessage>().back();
  for (const auto& [index, value] : last.Delta.System)
    if (SystemValueNames()[index] == "time") {
      timed = true;
      EXPECT_EQ(value, static_cast<double>(ctx.State.Time));
    }
  EXPECT_TRUE(timed);
}

TEST_F(TSessionTest, OnlyJoinedClientsAreSentTheState) {
  TFakePeer team, stranger;
  Hello(team, Code(2));
  Session->Connected(stranger);
  const std::size_t seen = team.All<TStateMessage>().size();
  Step();
  Step();
  const auto states = team.All<TStateMessage>();
  ASSERT_EQ(states.size(), seen + 2);
  EXPECT_EQ(states.back().Delta.Seq, states[states.size() - 2].Delta.Seq + 1);
  EXPECT_TRUE(stranger.Messages.empty());
}

}  // namespace
}  // namespace ohmora::classroom
