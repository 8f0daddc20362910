#include "classnet/server.h"

#include <QFile>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

namespace ohmora::classnet {

class TClassServer::TSocketPeer : public classroom::TPeer {
 public:
  explicit TSocketPeer(QWebSocket* socket) : Socket(socket) {}

  void Send(const QByteArray& message) override {
    if (!Socket || Closing) return;
    Pending += message.size();
    Socket->sendBinaryMessage(message);
  }
  void Close(const std::string& reason) override {
    if (!Socket || Closing) return;
    Closing = true;
    // The close frame's reason holds at most 123 bytes.
    const QString why = QString::fromStdString(reason).left(100);
    QPointer<QWebSocket> s = Socket;
    // Closed from the event loop, never inside the session's own call: the session goes on
    // with its lists while it asks for a close.
    QTimer::singleShot(0, Socket, [s, why] {
      if (s) s->close(QWebSocketProtocol::CloseCodePolicyViolated, why);
    });
    // A peer that does not answer the close is cut off.
    QTimer::singleShot(3000, Socket, [s] {
      if (s) s->abort();
    });
  }
  std::string Address() const override {
    return Socket ? Socket->peerAddress().toString().toStdString() : std::string();
  }
  std::int64_t Backlog() const override { return Pending; }
  void Written(qint64 bytes) { Pending = std::max<std::int64_t>(0, Pending - bytes); }

  QPointer<QWebSocket> Socket;
  bool Closing = false;
  std::int64_t Pending = 0;
};

TClassServer::TClassServer(classroom::TClassSession& session, QObject* parent)
    : QObject(parent), Session(session) {}

TClassServer::~TClassServer() {
  if (Server) Server->close();
  for (auto& [socket, peer] : Peers) {
    Session.Disconnected(*peer);
    if (socket) {
      socket->disconnect(this);
      socket->abort();
      socket->deleteLater();
    }
  }
  Peers.clear();
}

bool TClassServer::Listen(const TListenOptions& options, std::string& problem) {
  Tls = !options.CertFile.empty() || !options.KeyFile.empty();
  if (Tls && (options.CertFile.empty() || options.KeyFile.empty())) {
    problem = "TLS needs both the certificate (--tls-cert) and its key (--tls-key)";
    return false;
  }
  Server = new QWebSocketServer(QStringLiteral("ohmora-serve"),
                                Tls ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode,
                                this);
  Server->setHandshakeTimeout(5000);
  Server->setMaxPendingConnections(64);
  if (Tls) {
    const QList<QSslCertificate> certs =
        QSslCertificate::fromPath(QString::fromStdString(options.CertFile), QSsl::Pem);
    if (certs.isEmpty()) {
      problem = "no PEM certificate in " + options.CertFile;
      return false;
    }
    QFile keyFile(QString::fromStdString(options.KeyFile));
    if (!keyFile.open(QIODevice::ReadOnly)) {
      problem = "the key " + options.KeyFile + " cannot be read";
      return false;
    }
    const QByteArray pem = keyFile.readAll();
    QSslKey key(pem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull()) key = QSslKey(pem, QSsl::Ec, QSsl::Pem);
    if (key.isNull()) {
      problem = "no PEM private key (RSA or EC) in " + options.KeyFile;
      return false;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(certs);
    config.setPrivateKey(key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients are known by their codes
    Server->setSslConfiguration(config);
  }
  if (!Server->listen(options.Address, options.Port)) {
    problem = "cannot listen on " + options.Address.toString().toStdString() + " port " +
              std::to_string(options.Port) + ": " + Server->errorString().toStdString();
    return false;
  }
  connect(Server, &QWebSocketServer::newConnection, this, [this] { Accept(); });
  return true;
}

quint16 TClassServer::Port() const {
  return Server ? Server->serverPort() : 0;
}

QUrl TClassServer::Url() const {
  QUrl url;
  url.setScheme(Tls ? "wss" : "ws");
  url.setHost(Server ? Server->serverAddress().toString() : QString());
  url.setPort(Port());
  return url;
}

void TClassServer::Accept() {
  while (QWebSocket* socket = Server->nextPendingConnection()) {
    socket->setParent(this);
    socket->setMaxAllowedIncomingMessageSize(TransportMessageCap);
    socket->setMaxAllowedIncomingFrameSize(TransportMessageCap);
    auto peer = std::make_unique<TSocketPeer>(socket);
    TSocketPeer* p = peer.get();
    Peers[socket] = std::move(peer);
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, p](const QByteArray& m) {
      if (!p->Closing) Session.Received(*p, m, true);
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, p](const QString& m) {
      if (!p->Closing) Session.Received(*p, m.toUtf8().left(classroom::MaxClientMessageBytes + 1), false);
    });
    connect(socket, &QWebSocket::bytesWritten, this, [p](qint64 n) { p->Written(n); });
    // Told from the event loop: the session never sees a peer go inside its own call.
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { Gone(socket); },
            Qt::QueuedConnection);
    Session.Connected(*p);
  }
}

void TClassServer::Gone(QWebSocket* socket) {
  auto it = Peers.find(socket);
  if (it == Peers.end()) return;
  std::unique_ptr<TSocketPeer> peer = std::move(it->second);
  Peers.erase(it);
  Session.Disconnected(*peer);
  socket->deleteLater();
}

void TClassServer::CloseAll(const std::string& reason) {
  for (auto& [socket, peer] : Peers) {
    if (!peer->Closing) peer->Send(classroom::EncodeServer(classroom::TBye{reason}));
    // Out now: the server may be gone before the event loop would write it.
    if (socket) socket->flush();
    peer->Close(reason);
  }
  if (Server) Server->close();
}

}  // namespace ohmora::classnet
