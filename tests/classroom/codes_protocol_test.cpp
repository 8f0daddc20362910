// Join codes and the message format: what is drawn, what is read back, what is refused.

#include <gtest/gtest.h>

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <cmath>
#include <random>
#include <set>

#include "class_fixture.h"
#include "classroom/codes.h"
#include "classroom/protocol.h"

namespace ohmora::classroom {
namespace {

TEST(JoinCode, DrawnCodesUseTheAlphabetAndCarryFiftyBits) {
  std::mt19937 random(7);
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    const TJoinCode code = TJoinCode::Draw([&] { return static_cast<std::uint32_t>(random()); });
    ASSERT_EQ(code.Canonical().size(), static_cast<std::size_t>(CodeLength));
    for (char c : code.Canonical()) EXPECT_NE(std::string(CodeAlphabet).find(c), std::string::npos);
    seen.insert(code.Canonical());
  }
  EXPECT_GE(CodeBits, 40);
  EXPECT_EQ(seen.size(), 2000U);  // 2000 draws of 50 bits do not repeat
  const TJoinCode one = TJoinCode::Draw([] { return 3U; });
  EXPECT_EQ(one.Shown(), "33333-33333");
}

TEST(JoinCode, TypedCodesAreReadLeniently) {
  const TJoinCode code = TJoinCode::Read("7KQ2M-XRD9A");
  ASSERT_FALSE(code.Empty());
  struct {
    const char* Typed;
    bool Same;
  } cases[] = {
      {"7KQ2M-XRD9A", true},   {"7kq2mxrd9a", true},   {" 7KQ2M XRD9A ", true},
      {"7KQ2M-XRD9", false},   {"7KQ2M-XRD9AA", false}, {"7KQ2M-XRD9U", false},
      {"", false},             {"7KQ2M-XRD9B", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SameCode(TJoinCode::Read(c.Typed), code), c.Same) << c.Typed;
  // Letters that look like digits are read as the digits.
  EXPECT_EQ(TJoinCode::Read("oilOILoil0").Canonical(), "0110110110");
  EXPECT_FALSE(SameCode(TJoinCode(), TJoinCode()));
}

template <class T>
T RoundTrip(const TServerMessage& m) {
  TServerMessage back;
  std::string problem;
  EXPECT_TRUE(DecodeServer(EncodeServer(m), back, problem)) << problem;
  const T* t = std::get_if<T>(&back);
  EXPECT_NE(t, nullptr);
  return t ? *t : T{};
}

TEST(Protocol, EveryMessageReadsBackAsItWasSent) {
  TClientMessage back;
  std::string problem;
  ASSERT_TRUE(DecodeClient(EncodeClient(THello{1, "7KQ2M-XRD9A", "ohmora 0.1"}), back, problem));
  EXPECT_EQ(std::get<THello>(back).Code, "7KQ2M-XRD9A");
  ASSERT_TRUE(DecodeClient(EncodeClient(TAction{5, "  0  08:00:00 GEN 7 1 OPEN"}), back, problem));
  EXPECT_EQ(std::get<TAction>(back).Id, 5);
  EXPECT_EQ(std::get<TAction>(back).Line, "  0  08:00:00 GEN 7 1 OPEN");
  ASSERT_TRUE(DecodeClient(EncodeClient(TAnswer{6, 3, true}), back, problem));
  EXPECT_TRUE(std::get<TAnswer>(back).Accept);
  ASSERT_TRUE(DecodeClient(EncodeClient(TControl{7, TControlKind::Continue}), back, problem));
  EXPECT_EQ(std::get<TControl>(back).What, TControlKind::Continue);

  TWelcome w;
  w.Area = 2;
  w.Label = "team CENTRAL (area 2)";
  w.CaseName = "DEMO.omc";
  w.CaseText = QByteArray("BUS\n", 4);
  w.DisplayName = "DEMO.omd";
  w.Display = QByteArray("\x01\x02\x00\x03", 4);
  w.Teams = {{1, "WEST", true, false}, {2, "CENTRAL", true, true}};
  const TWelcome rw = RoundTrip<TWelcome>(w);
  EXPECT_EQ(rw.Display, w.Display);
  EXPECT_EQ(rw.Teams.size(), 2U);
  EXPECT_TRUE(rw.Teams[1].Connected);
  EXPECT_FALSE(rw.Instructor);

  TOfferInfo o;
  o.Id = 4;
  o.From = 1;
  o.To = 2;
  o.Buyer = 2;
  o.Seller = 1;
  o.MW = 50;
  o.Price = 24.5;
  o.Start = 30000;
  o.End = 36000;
  o.ExpiresIn = 41.5;
  o.State = TOfferState::Declined;
  const TOfferInfo ro = RoundTrip<TOfferInfo>(o);
  EXPECT_EQ(ro.State, TOfferState::Declined);
  EXPECT_DOUBLE_EQ(ro.Price, 24.5);

  const TCards rc = RoundTrip<TCards>(TCards{3600, {"Area", "CPS1"}, {{"1 WEST", "112 %"}}});
  ASSERT_EQ(rc.Rows.size(), 1U);
  EXPECT_EQ(rc.Rows[0][1], "112 %");
  EXPECT_EQ(RoundTrip<TAnnotate>(TAnnotate{9, "Watch the ACE", 16, 5, 5}).Text, "Watch the ACE");
  EXPECT_EQ(RoundTrip<TError>(TError{3, "unauthorised", "not yours"}).Code, "unauthorised");
}

QByteArray Cbor(const QCborMap& m) {
  return m.toCborValue().toCbor();
}

TEST(Protocol, MalformedClientMessagesAreRefusedWithTheirReason) {
  QCborMap hello;
  hello[QLatin1String("type")] = QLatin1String("hello");
  hello[QLatin1String("v")] = 1;
  QCborMap badLine;
  badLine[QLatin1String("type")] = QLatin1String("action");
  badLine[QLatin1String("id")] = 1;
  badLine[QLatin1String("line")] = 42;
  QCborMap longLine = badLine;
  longLine[QLatin1String("line")] = QString(600, QLatin1Char('x'));
  QCborMap negativeId = badLine;
  negativeId[QLatin1String("line")] = QLatin1String("x");
  negativeId[QLatin1String("id")] = -1;
  QCborMap unknown;
  unknown[QLatin1String("type")] = QLatin1String("shutdown");
  QCborMap control;
  control[QLatin1String("type")] = QLatin1String("control");
  control[QLatin1String("id")] = 1;
  control[QLatin1String("do")] = QLatin1String("restart");
  struct {
    const char* What;
    QByteArray Bytes;
    const char* Says;
  } cases[] = {
      {"empty", QByteArray(), "empty"},
      {"not CBOR", QByteArray("\xff\xff\xff", 3), "not CBOR"},
      {"not a map", QCborValue(5).toCbor(), "not a CBOR map"},
      {"no type", Cbor(QCborMap{{QLatin1String("v"), 1}}), "no \"type\""},
      {"hello without its code", Cbor(hello), "\"code\""},
      {"a line that is a number", Cbor(badLine), "\"line\""},
      {"a line too long", Cbor(longLine), "at most 512"},
      {"a negative id", Cbor(negativeId), "\"id\""},
      {"an unknown type", Cbor(unknown), "unknown message type"},
      {"an unknown control", Cbor(control), "\"pause\" or \"continue\""},
      {"bytes after the value", Cbor(unknown) + QByteArray("x"), "after"},
      {"too large", QByteArray(MaxClientMessageBytes + 1, 'a'), "at most"},
  };
  for (const auto& c : cases) {
    TClientMessage m;
    std::string problem;
    EXPECT_FALSE(DecodeClient(c.Bytes, m, problem)) << c.What;
    EXPECT_NE(problem.find(c.Says), std::string::npos) << c.What << ": " << problem;
  }
}

TEST(Protocol, PrintableLinesCannotBreakALogOrAComment) {
  EXPECT_EQ(PrintableLine("team\tA\x01", 40), "team A ");
  EXPECT_EQ(PrintableLine("two\nlines", 40), "two");
  EXPECT_EQ(PrintableLine("abcdef", 3), "abc");
  // A cut never leaves half a character: "é" is two bytes.
  EXPECT_EQ(PrintableLine("ab\xc3\xa9", 3), "ab");
}

}  // namespace
}  // namespace ohmora::classroom
