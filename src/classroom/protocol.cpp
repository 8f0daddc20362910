#include "classroom/protocol.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborParserError>
#include <QCborValue>
#include <cmath>
#include <limits>

namespace ohmora::classroom {

namespace {

QLatin1String Key(const char* k) {
  return QLatin1String(k);
}

QString Text(const std::string& s) {
  return QString::fromStdString(s);
}

// Reads a CBOR map of a message; false with the reason otherwise.
bool ReadMap(const QByteArray& bytes, qsizetype limit, QCborMap& map, std::string& type,
             std::string& problem) {
  if (bytes.isEmpty()) {
    problem = "an empty message";
    return false;
  }
  if (bytes.size() > limit) {
    problem = "a message of " + std::to_string(bytes.size()) + " bytes (at most " +
              std::to_string(limit) + ")";
    return false;
  }
  QCborParserError error;
  const QCborValue value = QCborValue::fromCbor(bytes, &error);
  if (error.error != QCborError::NoError) {
    problem = "not CBOR: " + error.errorString().toStdString();
    return false;
  }
  if (error.offset != bytes.size()) {
    problem = "bytes after the message's CBOR value";
    return false;
  }
  if (!value.isMap()) {
    problem = "the message is not a CBOR map";
    return false;
  }
  map = value.toMap();
  const QCborValue t = map.value(Key("type"));
  if (!t.isString()) {
    problem = "the message has no \"type\"";
    return false;
  }
  type = t.toString().toStdString();
  return true;
}

// The field readers: each says, in the problem, which field of which message is wrong.
class TFields {
 public:
  TFields(const QCborMap& map, std::string type, std::string& problem)
      : Map(map), Type(std::move(type)), Problem(problem) {}

  bool Int(const char* key, std::int64_t lo, std::int64_t hi, std::int64_t& out,
           bool required = true) {
    const QCborValue v = Map.value(Key(key));
    if (v.isUndefined() && !required) return true;
    if (!v.isInteger() || v.toInteger() < lo || v.toInteger() > hi)
      return Fail(key, "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
    out = v.toInteger();
    return true;
  }
  bool Int(const char* key, int lo, int hi, int& out, bool required = true) {
    std::int64_t n = out;
    if (!Int(key, static_cast<std::int64_t>(lo), static_cast<std::int64_t>(hi), n, required))
      return false;
    out = static_cast<int>(n);
    return true;
  }
  bool Real(const char* key, double& out, bool required = true) {
    const QCborValue v = Map.value(Key(key));
    if (v.isUndefined() && !required) return true;
    double x = 0;
    if (v.isDouble())
      x = v.toDouble();
    else if (v.isInteger())
      x = static_cast<double>(v.toInteger());
    else
      return Fail(key, "a number");
    if (!std::isfinite(x)) return Fail(key, "a finite number");
    out = x;
    return true;
  }
  bool Bool(const char* key, bool& out, bool required = true) {
    const QCborValue v = Map.value(Key(key));
    if (v.isUndefined() && !required) return true;
    if (!v.isBool()) return Fail(key, "true or false");
    out = v.toBool();
    return true;
  }
  bool String(const char* key, std::size_t limit, std::string& out, bool required = true) {
    const QCborValue v = Map.value(Key(key));
    if (v.isUndefined() && !required) return true;
    if (!v.isString()) return Fail(key, "a text");
    const QByteArray utf8 = v.toString().toUtf8();
    if (static_cast<std::size_t>(utf8.size()) > limit)
      return Fail(key, "a text of at most " + std::to_string(limit) + " bytes");
    out = utf8.toStdString();
    return true;
  }
  bool Bytes(const char* key, qsizetype limit, QByteArray& out, bool required = true) {
    const QCborValue v = Map.value(Key(key));
    if (v.isUndefined() && !required) return true;
    if (!v.isByteArray() || v.toByteArray().size() > limit) return Fail(key, "a byte string");
    out = v.toByteArray();
    return true;
  }
  bool Fail(const char* key, const std::string& what) {
    Problem = "\"" + Type + "\": field \"" + key + "\" must be " + what;
    return false;
  }

 private:
  const QCborMap& Map;
  std::string Type;
  std::string& Problem;
};

constexpr std::int64_t MaxId = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t MaxShortText = 200;
constexpr std::size_t MaxLongText = 4000;

QCborMap TeamMap(const TTeamInfo& t) {
  QCborMap m;
  m[Key("area")] = t.Area;
  m[Key("name")] = Text(t.Name);
  m[Key("joined")] = t.Joined;
  m[Key("connected")] = t.Connected;
  return m;
}

bool ReadTeams(const QCborMap& map, const char* key, std::vector<TTeamInfo>& teams,
               std::string& problem) {
  const QCborValue v = map.value(Key(key));
  if (!v.isArray() || v.toArray().size() > 4 * 255) {
    problem = std::string("field \"") + key + "\" must be a list of teams";
    return false;
  }
  const QCborArray list = v.toArray();
  for (const QCborValue& e : list) {
    if (!e.isMap()) {
      problem = "a team is not a map";
      return false;
    }
    TTeamInfo t;
    const QCborMap team = e.toMap();
    TFields f(team, "team", problem);
    if (!f.Int("area", 0, 32767, t.Area) || !f.String("name", MaxShortText, t.Name) ||
        !f.Bool("joined", t.Joined) || !f.Bool("connected", t.Connected))
      return false;
    teams.push_back(std::move(t));
  }
  return true;
}

const char* const OfferStates[] = {"pending", "accepted", "declined", "expired", "withdrawn"};

}  // namespace

const char* OfferStateWord(TOfferState state) {
  return OfferStates[static_cast<int>(state)];
}

std::string PrintableLine(const std::string& text, std::size_t limit) {
  std::string out;
  for (char c : text) {
    if (c == '\n' || c == '\r') break;
    const auto u = static_cast<unsigned char>(c);
    out += u < 32 || u == 127 ? ' ' : c;
    if (out.size() >= limit) break;
  }
  // A cut must not leave half a UTF-8 character: the last character's lead byte says how many
  // bytes it needs.
  if (!out.empty()) {
    std::size_t lead = out.size() - 1;
    while (lead > 0 && (static_cast<unsigned char>(out[lead]) & 0xC0) == 0x80) --lead;
    const auto l = static_cast<unsigned char>(out[lead]);
    const std::size_t need = l >= 0xF0 ? 4 : l >= 0xE0 ? 3 : l >= 0xC0 ? 2 : 1;
    if (out.size() - lead < need) out.resize(lead);
  }
  return out;
}

// --- Client messages ------------------------------------------------------------------------

QByteArray EncodeClient(const TClientMessage& message) {
  QCborMap m;
  std::visit(
      [&m](const auto& msg) {
        using T = std::decay_t<decltype(msg)>;
        if constexpr (std::is_same_v<T, THello>) {
          m[Key("type")] = QLatin1String("hello");
          m[Key("v")] = msg.Version;
          m[Key("code")] = Text(msg.Code);
          m[Key("program")] = Text(msg.Program);
        } else if constexpr (std::is_same_v<T, TAction>) {
          m[Key("type")] = QLatin1String("action");
          m[Key("id")] = static_cast<qint64>(msg.Id);
          m[Key("line")] = Text(msg.Line);
        } else if constexpr (std::is_same_v<T, TAnswer>) {
          m[Key("type")] = QLatin1String("answer");
          m[Key("id")] = static_cast<qint64>(msg.Id);
          m[Key("offer")] = static_cast<qint64>(msg.Offer);
          m[Key("accept")] = msg.Accept;
        } else {
          m[Key("type")] = QLatin1String("control");
          m[Key("id")] = static_cast<qint64>(msg.Id);
          m[Key("do")] = QLatin1String(msg.What == TControlKind::Pause ? "pause" : "continue");
        }
      },
      message);
  return m.toCborValue().toCbor();
}

bool DecodeClient(const QByteArray& bytes, TClientMessage& message, std::string& problem) {
  QCborMap map;
  std::string type;
  if (!ReadMap(bytes, MaxClientMessageBytes, map, type, problem)) return false;
  TFields f(map, type, problem);
  if (type == "hello") {
    THello h;
    if (!f.Int("v", 0, 1000, h.Version) || !f.String("code", 64, h.Code) ||
        !f.String("program", MaxShortText, h.Program, false))
      return false;
    message = std::move(h);
    return true;
  }
  if (type == "action") {
    TAction a;
    if (!f.Int("id", 0, MaxId, a.Id) || !f.String("line", MaxLineLength, a.Line)) return false;
    message = std::move(a);
    return true;
  }
  if (type == "answer") {
    TAnswer a;
    if (!f.Int("id", 0, MaxId, a.Id) || !f.Int("offer", 1, MaxId, a.Offer) ||
        !f.Bool("accept", a.Accept))
      return false;
    message = a;
    return true;
  }
  if (type == "control") {
    TControl c;
    std::string what;
    if (!f.Int("id", 0, MaxId, c.Id) || !f.String("do", 16, what)) return false;
    if (what == "pause")
      c.What = TControlKind::Pause;
    else if (what == "continue")
      c.What = TControlKind::Continue;
    else
      return f.Fail("do", "\"pause\" or \"continue\"");
    message = c;
    return true;
  }
  problem = "unknown message type \"" + PrintableLine(type, 40) + "\"";
  return false;
}

// --- Server messages ------------------------------------------------------------------------

QByteArray EncodeServer(const TServerMessage& message) {
  QCborMap m;
  std::visit(
      [&m](const auto& msg) {
        using T = std::decay_t<decltype(msg)>;
        if constexpr (std::is_same_v<T, TWelcome>) {
          m[Key("type")] = QLatin1String("welcome");
          m[Key("v")] = msg.Version;
          m[Key("role")] = QLatin1String(msg.Instructor ? "instructor" : "team");
          m[Key("area")] = msg.Area;
          m[Key("label")] = Text(msg.Label);
          m[Key("case")] = Text(msg.CaseName);
          m[Key("caseText")] = msg.CaseText;
          if (!msg.DisplayName.empty()) {
            m[Key("display")] = Text(msg.DisplayName);
            m[Key("displayBytes")] = msg.Display;
          }
          m[Key("step")] = msg.Step;
          m[Key("offerSeconds")] = msg.OfferSeconds;
          QCborArray teams;
          for (const TTeamInfo& t : msg.Teams) teams.append(TeamMap(t));
          m[Key("teams")] = teams;
        } else if constexpr (std::is_same_v<T, TStateMessage>) {
          m = EncodeState(msg.Delta);
          m[Key("type")] = QLatin1String("state");
        } else if constexpr (std::is_same_v<T, TAck>) {
          m[Key("type")] = QLatin1String("ack");
          m[Key("id")] = static_cast<qint64>(msg.Id);
          m[Key("text")] = Text(msg.Text);
        } else if constexpr (std::is_same_v<T, TError>) {
          m[Key("type")] = QLatin1String("error");
          m[Key("id")] = static_cast<qint64>(msg.Id);
          m[Key("code")] = Text(msg.Code);
          m[Key("text")] = Text(msg.Text);
        } else if constexpr (std::is_same_v<T, TOfferInfo>) {
          m[Key("type")] = QLatin1String("offer");
          m[Key("id")] = static_cast<qint64>(msg.Id);
          m[Key("from")] = msg.From;
          m[Key("to")] = msg.To;
          m[Key("buyer")] = msg.Buyer;
          m[Key("seller")] = msg.Seller;
          m[Key("mw")] = msg.MW;
          m[Key("price")] = msg.Price;
          m[Key("start")] = msg.Start;
          m[Key("end")] = msg.End;
          m[Key("expiresIn")] = msg.ExpiresIn;
          m[Key("state")] = QLatin1String(OfferStateWord(msg.State));
        } else if constexpr (std::is_same_v<T, TTeams>) {
          m[Key("type")] = QLatin1String("teams");
          QCborArray teams;
          for (const TTeamInfo& t : msg.Teams) teams.append(TeamMap(t));
          m[Key("teams")] = teams;
        } else if constexpr (std::is_same_v<T, TAnnotate>) {
          m[Key("type")] = QLatin1String("annotate");
          m[Key("handle")] = static_cast<qint64>(msg.Handle);
          m[Key("text")] = Text(msg.Text);
          m[Key("size")] = msg.FontSize;
          m[Key("x")] = static_cast<double>(msg.X);
          m[Key("y")] = static_cast<double>(msg.Y);
        } else if constexpr (std::is_same_v<T, TAnnotateEnd>) {
          m[Key("type")] = QLatin1String("annotate-end");
          m[Key("handle")] = static_cast<qint64>(msg.Handle);
        } else if constexpr (std::is_same_v<T, TNotice>) {
          m[Key("type")] = QLatin1String("notice");
          m[Key("text")] = Text(msg.Text);
          m[Key("caption")] = Text(msg.Caption);
        } else if constexpr (std::is_same_v<T, TCards>) {
          m[Key("type")] = QLatin1String("cards");
          m[Key("time")] = msg.Time;
          QCborArray columns;
          for (const std::string& c : msg.Columns) columns.append(Text(c));
          m[Key("columns")] = columns;
          QCborArray rows;
          for (const auto& row : msg.Rows) {
            QCborArray r;
            for (const std::string& cell : row) r.append(Text(cell));
            rows.append(r);
          }
          m[Key("rows")] = rows;
        } else {
          m[Key("type")] = QLatin1String("bye");
          m[Key("reason")] = Text(msg.Reason);
        }
      },
      message);
  return m.toCborValue().toCbor();
}

namespace {

bool ReadStringList(const QCborValue& v, std::size_t count, std::vector<std::string>& out) {
  const QCborArray list = v.toArray();
  if (!v.isArray() || static_cast<std::size_t>(list.size()) > count) return false;
  for (const QCborValue& e : list) {
    if (!e.isString()) return false;
    out.push_back(PrintableLine(e.toString().toStdString(), MaxShortText));
  }
  return true;
}

}  // namespace

bool DecodeServer(const QByteArray& bytes, TServerMessage& message, std::string& problem) {
  QCborMap map;
  std::string type;
  if (!ReadMap(bytes, MaxServerMessageBytes, map, type, problem)) return false;
  TFields f(map, type, problem);
  if (type == "welcome") {
    TWelcome w;
    std::string role;
    if (!f.Int("v", 0, 1000, w.Version) || !f.String("role", 16, role) ||
        !f.Int("area", 0, 32767, w.Area) || !f.String("label", MaxShortText, w.Label) ||
        !f.String("case", 255, w.CaseName) ||
        !f.Bytes("caseText", MaxServerMessageBytes, w.CaseText) ||
        !f.String("display", 255, w.DisplayName, false) ||
        !f.Bytes("displayBytes", MaxServerMessageBytes, w.Display, !w.DisplayName.empty()) ||
        !f.Real("step", w.Step) || !f.Real("offerSeconds", w.OfferSeconds) ||
        !ReadTeams(map, "teams", w.Teams, problem))
      return false;
    if (role != "instructor" && role != "team") return f.Fail("role", "\"team\" or \"instructor\"");
    w.Instructor = role == "instructor";
    message = std::move(w);
    return true;
  }
  if (type == "state") {
    TStateMessage s;
    if (!DecodeState(map, s.Delta, problem)) return false;
    message = std::move(s);
    return true;
  }
  if (type == "ack") {
    TAck a;
    if (!f.Int("id", 0, MaxId, a.Id) || !f.String("text", MaxLongText, a.Text)) return false;
    message = std::move(a);
    return true;
  }
  if (type == "error") {
    TError e;
    if (!f.Int("id", 0, MaxId, e.Id) || !f.String("code", 32, e.Code) ||
        !f.String("text", MaxLongText, e.Text))
      return false;
    message = std::move(e);
    return true;
  }
  if (type == "offer") {
    TOfferInfo o;
    std::string state;
    if (!f.Int("id", 1, MaxId, o.Id) || !f.Int("from", 0, 32767, o.From) ||
        !f.Int("to", 0, 32767, o.To) || !f.Int("buyer", 0, 32767, o.Buyer) ||
        !f.Int("seller", 0, 32767, o.Seller) || !f.Real("mw", o.MW) || !f.Real("price", o.Price) ||
        !f.Real("start", o.Start) || !f.Real("end", o.End) ||
        !f.Real("expiresIn", o.ExpiresIn) || !f.String("state", 16, state))
      return false;
    bool known = false;
    for (int i = 0; i < 5; ++i)
      if (state == OfferStates[i]) {
        o.State = static_cast<TOfferState>(i);
        known = true;
      }
    if (!known) return f.Fail("state", "an offer's state");
    message = o;
    return true;
  }
  if (type == "teams") {
    TTeams t;
    if (!ReadTeams(map, "teams", t.Teams, problem)) return false;
    message = std::move(t);
    return true;
  }
  if (type == "annotate") {
    TAnnotate a;
    double x = 0, y = 0;
    if (!f.Int("handle", 1, std::numeric_limits<std::int64_t>::max(), a.Handle) ||
        !f.String("text", MaxLongText, a.Text) || !f.Int("size", 1, 400, a.FontSize) ||
        !f.Real("x", x) || !f.Real("y", y))
      return false;
    if (x < 0 || x > 100 || y < 0 || y > 100) return f.Fail("x", "a percentage");
    a.X = static_cast<float>(x);
    a.Y = static_cast<float>(y);
    message = std::move(a);
    return true;
  }
  if (type == "annotate-end") {
    TAnnotateEnd a;
    if (!f.Int("handle", 1, std::numeric_limits<std::int64_t>::max(), a.Handle)) return false;
    message = a;
    return true;
  }
  if (type == "notice") {
    TNotice n;
    if (!f.String("text", MaxLongText, n.Text) || !f.String("caption", MaxShortText, n.Caption))
      return false;
    message = std::move(n);
    return true;
  }
  if (type == "cards") {
    TCards c;
    if (!f.Real("time", c.Time)) return false;
    if (!ReadStringList(map.value(Key("columns")), 64, c.Columns))
      return f.Fail("columns", "a list of texts");
    const QCborValue rows = map.value(Key("rows"));
    const QCborArray rowList = rows.toArray();
    if (!rows.isArray() || rowList.size() > 255) return f.Fail("rows", "a list of rows");
    for (const QCborValue& r : rowList) {
      std::vector<std::string> row;
      if (!ReadStringList(r, 64, row)) return f.Fail("rows", "a list of rows of texts");
      c.Rows.push_back(std::move(row));
    }
    message = std::move(c);
    return true;
  }
  if (type == "bye") {
    TBye b;
    if (!f.String("reason", MaxLongText, b.Reason)) return false;
    message = std::move(b);
    return true;
  }
  problem = "unknown message type \"" + PrintableLine(type, 40) + "\"";
  return false;
}

}  // namespace ohmora::classroom
