// The session over loopback: its WebSocket server, headless clients that join it, trade with one
// another and follow the instructor's trip, over plain and TLS connections.

#include <gtest/gtest.h>

#include "class_fixture.h"
#include "support/run_runner.h"

namespace ohmora::classroom {
namespace {

using test::TClientRig;
using test::TServerRig;
using test::TTempFolder;
using test::Until;
namespace fs = std::filesystem;

const engine::TMWTransaction* FindTransaction(const engine::TSimContext& c, int buyerNumber,
                                              int sellerNumber, float amount) {
  for (const engine::TMWTransaction* t = c.Transactions.Head(); t; t = t->Next)
    if (c.System->Area(t->Buyer).Number == buyerNumber &&
        c.System->Area(t->Seller).Number == sellerNumber && t->Amount == amount)
      return t;
  return nullptr;
}

model::TTRLine* Branch(const engine::TSimContext& c, int from, int to) {
  return c.System->FindLine(from, to, 1);
}

TEST(Loopback, TwoTeamsTradeAndEveryoneSeesTheInstructorsTrip) {
  TTempFolder folder("loopback");
  TServerRig server(test::CopyDemo(folder.Path()), 10, 1, /*speedup=*/600);
  server.Loop->Start(/*hold=*/false);
  TClientRig west, central, teacher;
  ASSERT_TRUE(west.Join(server.Server->Port(), server.Code(1))) << west.ClosedReason;
  ASSERT_TRUE(central.Join(server.Server->Port(), server.Code(2))) << central.ClosedReason;
  ASSERT_TRUE(teacher.Join(server.Server->Port(), server.Code(0))) << teacher.ClosedReason;
  EXPECT_TRUE(teacher.Client->Instructor());
  EXPECT_EQ(central.Client->AreaIndex(), 2);
  // A team's desktop charts its own area.
  EXPECT_EQ(central.Context->Settings.HomeAreaNumber, 2);
  EXPECT_TRUE(Until([&] { return central.Context->State.Time > server.Context->Settings.StartTime; }));

  // Central offers to buy 40 MW from West; West accepts; both copies then carry the sale.
  const std::int64_t id =
      central.Client->Act("  0  08:00:00 TRANSACTION   2   1 MWFIRM 11:30:00   40.0   26.50");
  ASSERT_TRUE(central.WaitReply(id));
  ASSERT_TRUE(central.ReplyTo(id)->Ok) << central.ReplyTo(id)->Text;
  ASSERT_TRUE(Until([&] { return !west.Client->Offers().empty(); }));
  const TOfferInfo offer = west.Client->Offers().begin()->second;
  EXPECT_EQ(offer.State, TOfferState::Pending);
  EXPECT_EQ(offer.From, 2);
  EXPECT_DOUBLE_EQ(offer.Price, 26.5);
  // The time to answer counts down on the team's machine between the server's news.
  EXPECT_TRUE(Until([&] {
    return west.Client->Offers().at(offer.Id).ExpiresIn < offer.ExpiresIn - 0.2;
  }));
  EXPECT_GT(west.Client->Offers().at(offer.Id).ExpiresIn, 50);
  const std::int64_t answer = west.Client->Answer(offer.Id, true);
  ASSERT_TRUE(west.WaitReply(answer));
  EXPECT_TRUE(west.ReplyTo(answer)->Ok) << west.ReplyTo(answer)->Text;
  for (TClientRig* c : {&west, &central, &teacher})
    EXPECT_TRUE(Until([&] { return FindTransaction(*c->Context, 2, 1, 0.4F) != nullptr; }));
  EXPECT_TRUE(Until([&] {
    return central.Client->Offers().at(offer.Id).State == TOfferState::Accepted;
  }));

  // West may not touch Central's line; the instructor trips it and every copy shows it open.
  const std::int64_t refused = west.Client->Act("  0  08:00:00 BRANCH 7 8 1 OPEN");
  ASSERT_TRUE(west.WaitReply(refused));
  EXPECT_FALSE(west.ReplyTo(refused)->Ok);
  EXPECT_EQ(west.ReplyTo(refused)->Code, UnauthorisedCode);
  const std::int64_t trip = teacher.Client->Act("  0  08:00:00 BRANCH 7 8 1 OPEN");
  ASSERT_TRUE(teacher.WaitReply(trip));
  EXPECT_TRUE(teacher.ReplyTo(trip)->Ok) << teacher.ReplyTo(trip)->Text;
  for (TClientRig* c : {&west, &central, &teacher})
    EXPECT_TRUE(Until([&] { return !Branch(*c->Context, 7, 8)->InService; }));
  EXPECT_FALSE(Branch(*server.Context, 7, 8)->InService);

  // Annotations of the instructor reach the teams, each below the case's own (at 5 %) and below
  // the instructor's still shown, so that none covers another.
  EXPECT_EQ(server.Session->Annotate("Line 7-8 is out: watch the ACE of Central", 2), "");
  EXPECT_EQ(server.Session->Annotate("West: offer Central a block", 2), "");
  auto shownAt = [&](const std::string& text) {
    for (const TAnnotate& a : central.Annotations)
      if (a.Text == text) return static_cast<double>(a.Y);
    return -1.0;
  };
  EXPECT_TRUE(Until([&] { return shownAt("West: offer Central a block") > 0; }));
  const double upper = shownAt("Line 7-8 is out: watch the ACE of Central");
  const double lower = shownAt("West: offer Central a block");
  EXPECT_GE(upper, 11);
  EXPECT_GE(lower - upper, 5.5);

  // The instructor's table of the teams' report cards, a row per area, once a minute.
  ASSERT_TRUE(Until([&] { return teacher.Client->Cards() != nullptr; }));
  const TCards cards = *teacher.Client->Cards();
  ASSERT_EQ(cards.Rows.size(), 3U);
  EXPECT_EQ(cards.Columns[2], "CPS1 %");
  EXPECT_EQ(cards.Rows[1][0], "2 CENTRAL");
  EXPECT_EQ(cards.Rows[1][1], "connected");
  EXPECT_EQ(cards.Rows[2][1], "automatic");
  EXPECT_EQ(central.Client->Cards(), nullptr);  // the table is the instructor's
  const double first = cards.Time;
  EXPECT_TRUE(Until([&] { return teacher.Client->Cards()->Time > first; }));

  server.Recorder.Stop();
  const std::string rec = ohmora::test::Slurp(server.Recording);
  EXPECT_NE(rec.find("MWFIRM 11:30:00.0   40.0   26.50  # team CENTRAL (area 2) offer, accepted by "
                     "team WEST (area 1)"),
            std::string::npos)
      << rec;
  EXPECT_NE(rec.find("BRANCH      7      8   1 OPEN   # instructor"), std::string::npos) << rec;
}

TEST(Loopback, APausedSessionHoldsItsClientsAndGoesOnWhenTheInstructorContinues) {
  TTempFolder folder("pause");
  TServerRig server(test::CopyDemo(folder.Path()), 10, 1, 600);
  server.Loop->Start(/*hold=*/true);
  TClientRig teacher, east;
  ASSERT_TRUE(teacher.Join(server.Server->Port(), server.Code(0)));
  ASSERT_TRUE(east.Join(server.Server->Port(), server.Code(3)));
  const Extended start = server.Context->Settings.StartTime;
  // Held at the start: nothing moves until the instructor continues.
  Until([] { return false; }, 300);
  EXPECT_EQ(server.Context->State.Time, start);
  teacher.Client->Control(TControlKind::Continue);
  ASSERT_TRUE(Until([&] { return east.Context->State.Time > start + 60; }));
  const std::int64_t pause = teacher.Client->Control(TControlKind::Pause);
  ASSERT_TRUE(teacher.WaitReply(pause));
  ASSERT_TRUE(Until([&] { return east.Context->State.Paused; }));
  const Extended frozen = server.Context->State.Time;
  Until([] { return false; }, 300);
  EXPECT_EQ(server.Context->State.Time, frozen);
  // A team's action in the pause happens at once, at the frozen time.
  const std::int64_t id = east.Client->Act("  0  08:00:00 GEN 12 1 OPEN");
  ASSERT_TRUE(east.WaitReply(id));
  EXPECT_TRUE(east.ReplyTo(id)->Ok) << east.ReplyTo(id)->Text;
  const int gen = east.Context->System->FindGenAtBus(east.Context->System->FindBus(12), '1');
  EXPECT_TRUE(Until([&] { return !east.Context->System->Gen(gen).InService; }));
  EXPECT_EQ(server.Context->State.Time, frozen);
  // Only the instructor continues.
  const std::int64_t no = east.Client->Control(TControlKind::Continue);
  ASSERT_TRUE(east.WaitReply(no));
  EXPECT_FALSE(east.ReplyTo(no)->Ok);
  teacher.Client->Control(TControlKind::Continue);
  EXPECT_TRUE(Until([&] { return east.Context->State.Time > frozen && !east.Context->State.Paused; }));
}

TEST(Loopback, ATeamThatLosesItsConnectionRejoinsWithItsCodeAndKeepsItsCopy) {
  TTempFolder folder("rejoin");
  TServerRig server(test::CopyDemo(folder.Path()), 10, 1, 600);
  server.Loop->Start(false);
  TClientRig central;
  bool fresh = true;
  central.Client->Welcomed = [&](bool f) { fresh = f; };
  ASSERT_TRUE(central.Join(server.Server->Port(), server.Code(2)));
  EXPECT_TRUE(fresh);
  const model::PowerSystem* copy = central.Context->System.get();
  central.Client->Leave();
  ASSERT_TRUE(Until([&] { return central.Closed; }));
  ASSERT_TRUE(Until([&] { return !server.Session->Seats()[1].Connected; }));
  // Meanwhile the session goes on, and the area's generator is tripped.
  EXPECT_EQ(server.Session->Inject("  0  08:00:00 GEN 7 1 OPEN"), "");
  server.RunUntil(server.Context->State.Time + 120);
  ASSERT_TRUE(central.Join(server.Server->Port(), server.Code(2)));
  EXPECT_FALSE(fresh);
  EXPECT_EQ(central.Context->System.get(), copy);  // the same copy, brought up to date
  const int gen = copy->FindGenAtBus(copy->FindBus(7), '1');
  EXPECT_FALSE(copy->Gen(gen).InService);
  EXPECT_TRUE(server.Session->Seats()[1].Connected);
}

TEST(Loopback, OversizedAndForeignMessagesAreRefusedAndTheServerGoesOn) {
  TTempFolder folder("hostile");
  TServerRig server(test::CopyDemo(folder.Path()), 10, 1, 600);
  server.Loop->Start(false);
  TClientRig team, big;
  ASSERT_TRUE(team.Join(server.Server->Port(), server.Code(1)));
  ASSERT_TRUE(big.Join(server.Server->Port(), server.Code(3)));
  // Above the session's cap, below the transport's: an error, and the client stays.
  team.Client->SendRaw(QByteArray(8000, 'x'));
  ASSERT_TRUE(Until([&] { return !team.Replies.empty(); }));
  EXPECT_EQ(team.Replies.back().Code, "malformed");
  EXPECT_NE(team.Replies.back().Text.find("at most"), std::string::npos);
  team.Client->SendRaw("{\"type\":\"hello\"}", /*binary=*/false);
  ASSERT_TRUE(Until([&] { return team.Replies.size() >= 2; }));
  EXPECT_EQ(team.Replies.back().Code, "malformed");
  EXPECT_FALSE(team.Closed);
  // Above the transport's cap: the connection is closed before anything reads it.
  big.Client->SendRaw(QByteArray(200 * 1024, 'y'));
  EXPECT_TRUE(Until([&] { return big.Closed; }));
  // The others are served as before.
  const std::int64_t id = team.Client->Act("  0  08:00:00 GEN 2 1 MWDELTA 5");
  ASSERT_TRUE(team.WaitReply(id));
  EXPECT_TRUE(team.ReplyTo(id)->Ok);
  EXPECT_GE(server.Session->Counters().Malformed, 2);
}

TEST(Loopback, AClientJoinsOverTLS) {
  TTempFolder folder("tls");
  const std::filesystem::path data = ohmora::test::SourceDir() / "tests" / "classroom" / "data";
  classnet::TListenOptions tls;
  tls.Port = 0;
  // A self-signed certificate for "localhost" and 127.0.0.1, made for these tests only.
  tls.CertFile = (data / "localhost-cert.pem").string();
  tls.KeyFile = (data / "localhost-key.pem").string();
  TServerRig server(test::CopyDemo(folder.Path()), 10, 1, 600, {}, true, &tls);
  ASSERT_TRUE(server.Server->Secure());
  server.Loop->Start(false);
  TClientRig trusted;
  ASSERT_TRUE(trusted.Join(server.Server->Port(), server.Code(2), true, tls.CertFile))
      << trusted.ClosedReason;
  EXPECT_TRUE(Until([&] { return trusted.Client->StateMessages() > 2; }));
  // Without the certificate to trust, the client refuses the server.
  TClientRig wary;
  EXPECT_FALSE(wary.Join(server.Server->Port(), server.Code(2), true));
  EXPECT_NE(wary.ClosedReason.find("certificate"), std::string::npos) << wary.ClosedReason;
  // A plain client cannot talk to a TLS server.
  TClientRig plain;
  EXPECT_FALSE(plain.Join(server.Server->Port(), server.Code(2)));
}

}  // namespace
}  // namespace ohmora::classroom
