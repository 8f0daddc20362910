#include "classnet/client.h"

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>
#include <QWebSocket>
#include <algorithm>
#include <charconv>

#include "classroom/state.h"
#include "engine/recorder.h"
#include "util/errors.h"

namespace ohmora::classnet {

namespace {

// A file name from the server made safe to write: letters, digits, ".", "-" and "_" kept, no
// folder, no leading dot, and the extension the reader expects.
std::string SafeFileName(const std::string& given, const std::string& extension) {
  std::string name;
  for (char c : given) {
    if (c == '/' || c == '\\') {
      name.clear();  // only what follows the last folder
      continue;
    }
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    name += ok ? c : '_';
  }
  while (!name.empty() && name.front() == '.') name.erase(name.begin());
  if (name.size() > 100) name.resize(100);
  const std::size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  if (stem.empty()) stem = "case";
  return stem + extension;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace

bool ParseHostPort(const std::string& text, std::string& host, quint16& port) {
  std::string h = text, p;
  if (!h.empty() && h.front() == '[') {
    const std::size_t close = h.find(']');
    if (close == std::string::npos) return false;
    host = h.substr(1, close - 1);
    if (close + 1 < h.size()) {
      if (h[close + 1] != ':') return false;
      p = h.substr(close + 2);
    }
  } else {
    const std::size_t colon = h.rfind(':');
    if (colon == std::string::npos) {
      host = h;
    } else {
      host = h.substr(0, colon);
      p = h.substr(colon + 1);
    }
  }
  if (host.empty()) host = "127.0.0.1";
  if (p.empty()) {
    port = 7420;
    return !host.empty();
  }
  unsigned value = 0;
  const auto r = std::from_chars(p.data(), p.data() + p.size(), value);
  if (r.ec != std::errc() || r.ptr != p.data() + p.size() || value == 0 || value > 65535)
    return false;
  port = static_cast<quint16>(value);
  return true;
}

TClassClient::TClassClient(engine::TSimContext& context, QObject* parent)
    : QObject(parent), Ctx(context) {}

TClassClient::~TClassClient() {
  if (Socket) {
    Socket->disconnect(this);
    Socket->abort();
    delete Socket;
  }
}

bool TClassClient::Connected() const {
  return Socket && Socket->state() == QAbstractSocket::ConnectedState;
}

int TClassClient::AreaIndex() const {
  if (!HasWelcome || Greeting.Instructor || !Ctx.System) return 0;
  return Ctx.System->FindArea(Greeting.Area);
}

void TClassClient::Join(const TJoinOptions& options) {
  Options = options;
  if (Socket) {
    Socket->disconnect(this);
    Socket->abort();
    Socket->deleteLater();
  }
  Socket = new QWebSocket(QStringLiteral("ohmora"), QWebSocketProtocol::VersionLatest, this);
  Socket->setMaxAllowedIncomingMessageSize(static_cast<quint64>(classroom::MaxServerMessageBytes));
  Socket->setMaxAllowedIncomingFrameSize(static_cast<quint64>(classroom::MaxServerMessageBytes));
  CloseReason.clear();
  ClosedTold = false;
  ByeReceived = false;
  HasState = false;
  Seq = -1;
  connect(Socket, &QWebSocket::connected, this, [this] { Opened(); });
  connect(Socket, &QWebSocket::binaryMessageReceived, this,
          [this](const QByteArray& m) { Message(m); });
  connect(Socket, &QWebSocket::textMessageReceived, this,
          [this](const QString&) { Fail("the server sent a text message"); });
  connect(Socket, &QWebSocket::disconnected, this, [this] { Dropped(); }, Qt::QueuedConnection);
  // A connection that never opens ends in an error without a disconnection.
  connect(
      Socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
      [this](QAbstractSocket::SocketError) {
        if (Socket && Socket->state() == QAbstractSocket::UnconnectedState) Dropped();
      },
      Qt::QueuedConnection);
  connect(Socket, &QWebSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
    if (!errors.isEmpty() && CloseReason.empty())
      CloseReason = "the server's certificate is not trusted: " +
                    errors.front().errorString().toStdString();
  });
  QUrl url;
  url.setScheme(options.Tls ? "wss" : "ws");
  url.setHost(QString::fromStdString(options.Host));
  url.setPort(options.Port);
  if (options.Tls) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    if (!options.CaFile.empty()) {
      const QList<QSslCertificate> extra =
          QSslCertificate::fromPath(QString::fromStdString(options.CaFile), QSsl::Pem);
      if (extra.isEmpty()) {
        CloseReason = "no PEM certificate in " + options.CaFile;
        QTimer::singleShot(0, this, [this] { Dropped(); });
        return;
      }
      config.addCaCertificates(extra);
    }
    Socket->setSslConfiguration(config);
  }
  Socket->open(url);
}

void TClassClient::Leave() {
  if (!Socket) return;
  CloseReason = "left the session";
  Socket->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("left"));
}

void TClassClient::Opened() {
  Send(classroom::THello{classroom::ProtocolVersion, Options.Code, Options.Program});
}

std::int64_t TClassClient::Send(classroom::TClientMessage message) {
  if (!Connected()) return 0;
  std::int64_t id = 0;
  std::visit(
      [&](auto& m) {
        if constexpr (requires { m.Id; }) {
          m.Id = NextId++;
          id = m.Id;
        }
      },
      message);
  Socket->sendBinaryMessage(classroom::EncodeClient(message));
  return id;
}

std::int64_t TClassClient::Act(const std::string& line) {
  return Send(classroom::TAction{0, line});
}

std::int64_t TClassClient::Act(const engine::TEvent& event) {
  if (!Ctx.System) return 0;
  const std::string line = engine::RecordLine(event, *Ctx.System, Ctx.Settings);
  return line.empty() ? 0 : Act(line);
}

std::int64_t TClassClient::Answer(std::int64_t offer, bool accept) {
  return Send(classroom::TAnswer{0, offer, accept});
}

std::int64_t TClassClient::Control(classroom::TControlKind what) {
  return Send(classroom::TControl{0, what});
}

void TClassClient::SendRaw(const QByteArray& bytes, bool binary) {
  if (!Connected()) return;
  if (binary)
    Socket->sendBinaryMessage(bytes);
  else
    Socket->sendTextMessage(QString::fromUtf8(bytes));
}

bool TClassClient::LoadWelcome(const classroom::TWelcome& w, std::string& problem) {
  if (w.Version != classroom::ProtocolVersion) {
    problem = "the server speaks version " + std::to_string(w.Version) +
              " of the session protocol, this program version " +
              std::to_string(classroom::ProtocolVersion);
    return false;
  }
  const bool same = HasWelcome && Ctx.System && LoadedCase == w.CaseText &&
                    Ctx.CasePath == CaseFile;
  Greeting = w;
  HasWelcome = true;
  TeamList = w.Teams;
  FreshLoad = !same;
  if (same) return true;
  if (BeforeLoad) BeforeLoad();
  Folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/ohmora-session-XXXXXX");
  if (!Folder->isValid()) {
    problem = "no folder for the session's case: " + Folder->errorString().toStdString();
    return false;
  }
  const QDir dir(Folder->path());
  CaseFile = dir.filePath(QString::fromStdString(SafeFileName(w.CaseName, ".omc"))).toStdString();
  DisplayFile.clear();
  if (!WriteFile(QString::fromStdString(CaseFile), w.CaseText)) {
    problem = "the session's case cannot be written into " + Folder->path().toStdString();
    return false;
  }
  if (!w.DisplayName.empty()) {
    DisplayFile =
        dir.filePath(QString::fromStdString(SafeFileName(w.DisplayName, ".omd"))).toStdString();
    if (!WriteFile(QString::fromStdString(DisplayFile), w.Display)) DisplayFile.clear();
  }
  try {
    classroom::LoadClientCase(Ctx, CaseFile);
  } catch (const TOhmoraError& e) {
    problem = "the session's case cannot be read: " + e.Text;
    return false;
  } catch (const std::exception& e) {
    problem = std::string("the session's case cannot be read: ") + e.what();
    return false;
  }
  LoadedCase = w.CaseText;
  // The team's own area is its home: the menus chart it, the display drawn for it shows it.
  if (!w.Instructor)
    if (const int a = Ctx.System->FindArea(w.Area)) {
      Ctx.Settings.HomeAreaNumber = w.Area;
      Ctx.Settings.HomeArea = a;
    }
  return true;
}

std::map<std::int64_t, classroom::TOfferInfo> TClassClient::Offers() const {
  // The server says how long was left when it told; the wall clock here runs on from there.
  std::map<std::int64_t, classroom::TOfferInfo> offers = OfferMap;
  const double now = engine::MonotonicSeconds();
  for (auto& [id, o] : offers)
    if (auto it = OfferTold.find(id); it != OfferTold.end())
      o.ExpiresIn = std::max(0.0, o.ExpiresIn - (now - it->second));
  return offers;
}

void TClassClient::Message(const QByteArray& bytes) {
  Received += bytes.size();
  classroom::TServerMessage message;
  std::string problem;
  if (!classroom::DecodeServer(bytes, message, problem)) {
    Fail("the server sent what this program cannot read (" + problem + ")");
    return;
  }
  if (auto* w = std::get_if<classroom::TWelcome>(&message)) {
    if (!LoadWelcome(*w, problem)) Fail(problem);
    return;
  }
  if (!HasWelcome) {
    if (auto* b = std::get_if<classroom::TBye>(&message)) CloseReason = b->Reason;
    if (auto* e = std::get_if<classroom::TError>(&message)) CloseReason = e->Text;
    return;
  }
  if (auto* s = std::get_if<classroom::TStateMessage>(&message)) {
    const classroom::TStateDelta& d = s->Delta;
    if (!d.Full && (!HasState || d.Seq != Seq + 1)) {
      Fail("a state of the session was missed");
      return;
    }
    if (!classroom::ApplyState(d, Ctx, problem)) {
      Fail(problem);
      return;
    }
    ++States;
    Seq = d.Seq;
    const bool first = !HasState;
    HasState = true;
    if (first && Welcomed) Welcomed(FreshLoad);
    if (StateApplied) StateApplied(d);
    return;
  }
  if (auto* a = std::get_if<classroom::TAck>(&message)) {
    if (Replied) Replied(a->Id, true, std::string(), a->Text);
  } else if (auto* e = std::get_if<classroom::TError>(&message)) {
    if (Replied) Replied(e->Id, false, e->Code, e->Text);
  } else if (auto* o = std::get_if<classroom::TOfferInfo>(&message)) {
    OfferMap[o->Id] = *o;
    OfferTold[o->Id] = engine::MonotonicSeconds();
    if (OfferChanged) OfferChanged(*o);
  } else if (auto* t = std::get_if<classroom::TTeams>(&message)) {
    TeamList = t->Teams;
    if (TeamsChanged) TeamsChanged();
  } else if (auto* an = std::get_if<classroom::TAnnotate>(&message)) {
    if (AnnotationShown) AnnotationShown(*an);
  } else if (auto* ae = std::get_if<classroom::TAnnotateEnd>(&message)) {
    if (AnnotationEnded) AnnotationEnded(ae->Handle);
  } else if (auto* n = std::get_if<classroom::TNotice>(&message)) {
    if (Noticed) Noticed(*n);
  } else if (auto* c = std::get_if<classroom::TCards>(&message)) {
    LastCards = *c;
    HasCards = true;
    if (CardsChanged) CardsChanged(*c);
  } else if (auto* b = std::get_if<classroom::TBye>(&message)) {
    CloseReason = b->Reason;
    ByeReceived = true;
  }
}

void TClassClient::Fail(const std::string& reason) {
  if (CloseReason.empty()) CloseReason = reason;
  if (Socket) Socket->close(QWebSocketProtocol::CloseCodeProtocolError, QStringLiteral("error"));
}

void TClassClient::Dropped() {
  if (ClosedTold) return;
  ClosedTold = true;
  std::string reason = CloseReason;
  if (reason.empty() && Socket) {
    reason = Socket->closeReason().toStdString();
    if (reason.empty()) reason = Socket->errorString().toStdString();
  }
  if (reason.empty()) reason = "the connection ended";
  if (Closed) Closed(reason);
}

}  // namespace ohmora::classnet
