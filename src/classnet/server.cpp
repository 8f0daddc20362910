#include "classnet/server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <atomic>
#include <vector>

namespace ohmora::classnet {

// A connection as the session sees it, in the session's thread; its socket is the network
// thread's, reached by its id.
class TClassServer::TSocketPeer : public classroom::TPeer {
 public:
  TSocketPeer(TClassServer& server, std::uint64_t id, std::string address)
      : Server(server), Id(id), Where(std::move(address)) {}

  void Send(const QByteArray& message) override;
  void Close(const std::string& reason) override;
  std::string Address() const override { return Where; }
  std::int64_t Backlog() const override { return Pending.load(); }

  TClassServer& Server;
  const std::uint64_t Id;
  const std::string Where;
  std::atomic<bool> Closing{false};
  // Bytes handed to the network thread and not yet written by it.
  std::atomic<std::int64_t> Pending{0};
};

// The sockets, in the network thread.
class TClassServer::TNet : public QObject {
 public:
  explicit TNet(TClassServer& owner) : Owner(owner) {}

  bool Listen(const TListenOptions& options, bool tls, std::string& problem, quint16& port,
              QHostAddress& address) {
    Server = new QWebSocketServer(QStringLiteral("ohmora-serve"),
                                  tls ? QWebSocketServer::SecureMode
                                      : QWebSocketServer::NonSecureMode,
                                  this);
    Server->setHandshakeTimeout(5000);
    Server->setMaxPendingConnections(64);
    if (tls) {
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
    port = Server->serverPort();
    address = Server->serverAddress();
    connect(Server, &QWebSocketServer::newConnection, this, [this] { Accept(); });
    return true;
  }

  void Accept() {
    while (QWebSocket* socket = Server->nextPendingConnection()) {
      socket->setParent(this);
      socket->setMaxAllowedIncomingMessageSize(TransportMessageCap);
      socket->setMaxAllowedIncomingFrameSize(TransportMessageCap);
      const std::uint64_t id = NextId++;
      Sockets[id] = socket;
      Open = static_cast<int>(Sockets.size());
      const std::string address = socket->peerAddress().toString().toStdString();
      TClassServer* owner = &Owner;
      QMetaObject::invokeMethod(owner, [owner, id, address] { owner->Opened(id, address); });
      connect(socket, &QWebSocket::binaryMessageReceived, this, [owner, id](const QByteArray& m) {
        QMetaObject::invokeMethod(owner, [owner, id, m] { owner->Arrived(id, m, true); });
      });
      connect(socket, &QWebSocket::textMessageReceived, this, [owner, id](const QString& m) {
        const QByteArray bytes = m.toUtf8().left(classroom::MaxClientMessageBytes + 1);
        QMetaObject::invokeMethod(owner, [owner, id, bytes] { owner->Arrived(id, bytes, false); });
      });
      connect(socket, &QWebSocket::bytesWritten, this, [this, id](qint64 n) { Written(id, n); });
      connect(socket, &QWebSocket::disconnected, this, [this, owner, id] {
        if (auto it = Sockets.find(id); it != Sockets.end()) {
          if (it->second) it->second->deleteLater();
          Sockets.erase(it);
          Open = static_cast<int>(Sockets.size());
        }
        QMetaObject::invokeMethod(owner, [owner, id] { owner->Gone(id); });
      });
    }
  }

  void Send(std::uint64_t id, const QByteArray& message) {
    auto it = Sockets.find(id);
    if (it == Sockets.end() || !it->second) return;
    it->second->sendBinaryMessage(message);
  }

  void Close(std::uint64_t id, const QString& reason) {
    auto it = Sockets.find(id);
    if (it == Sockets.end() || !it->second) return;
    QPointer<QWebSocket> s = it->second;
    s->close(QWebSocketProtocol::CloseCodePolicyViolated, reason);
    // A peer that does not answer the close is cut off.
    QTimer::singleShot(3000, s, [s] {
      if (s) s->abort();
    });
  }

  void Written(std::uint64_t id, qint64 n);

  void CloseAll(const QByteArray& bye, const QString& reason) {
    if (Server) Server->close();
    // A socket whose bytes have all gone tells of its disconnection within its close, which
    // takes it out of Sockets: walking the map itself then lost every client after the first.
    std::vector<QPointer<QWebSocket>> open;
    for (auto& [id, socket] : Sockets)
      if (socket) open.push_back(socket);
    for (const QPointer<QWebSocket>& socket : open) {
      if (!socket) continue;
      socket->sendBinaryMessage(bye);
      // The close frame follows the goodbye, and the connection ends once both are written.
      if (socket) socket->close(QWebSocketProtocol::CloseCodeGoingAway, reason);
    }
  }

  void Stop() {
    if (Server) Server->close();
    for (auto& [id, socket] : Sockets) {
      if (!socket) continue;
      socket->disconnect(this);
      socket->flush();
      socket->abort();
      delete socket.data();
    }
    Sockets.clear();
    Open = 0;
  }

  TClassServer& Owner;
  QWebSocketServer* Server = nullptr;
  std::map<std::uint64_t, QPointer<QWebSocket>> Sockets;
  std::atomic<int> Open{0};  // Sockets' size, read from the session's thread
  std::uint64_t NextId = 1;
  // The peers' pending counts, reached from this thread; set before any send to the peer.
  std::map<std::uint64_t, std::atomic<std::int64_t>*> PendingOf;
};

void TClassServer::TNet::Written(std::uint64_t id, qint64 n) {
  auto it = PendingOf.find(id);
  if (it == PendingOf.end()) return;
  std::atomic<std::int64_t>& p = *it->second;
  std::int64_t now = p.load();
  while (!p.compare_exchange_weak(now, std::max<std::int64_t>(0, now - n))) {
  }
}

void TClassServer::TSocketPeer::Send(const QByteArray& message) {
  if (Closing) return;
  Pending += message.size();
  TNet* net = Server.Net;
  const std::uint64_t id = Id;
  // From a job of the network thread at once, keeping the job's order; else after the jobs
  // handed over before it.
  if (QThread::currentThread() == &Server.Thread)
    net->Send(id, message);
  else
    QMetaObject::invokeMethod(net, [net, id, message] { net->Send(id, message); });
}

void TClassServer::TSocketPeer::Close(const std::string& reason) {
  if (Closing) return;
  Closing = true;
  // The close frame's reason holds at most 123 bytes.
  const QString why = QString::fromStdString(reason).left(100);
  TNet* net = Server.Net;
  const std::uint64_t id = Id;
  QMetaObject::invokeMethod(net, [net, id, why] { net->Close(id, why); });
}

TClassServer::TClassServer(classroom::TClassSession& session, QObject* parent)
    : QObject(parent), Session(session) {
  Net = new TNet(*this);
  Net->moveToThread(&Thread);
  Thread.setObjectName("ohmora-serve network");
  Thread.start();
  Session.SetTransport(this);
}

TClassServer::~TClassServer() {
  Session.SetTransport(nullptr);
  TNet* net = Net;
  QMetaObject::invokeMethod(net, [net] { net->Stop(); }, Qt::BlockingQueuedConnection);
  Thread.quit();
  Thread.wait();
  // Its thread has finished: it goes from here.
  delete Net;
  Net = nullptr;
  for (auto& [id, peer] : Peers) Session.Disconnected(*peer);
  Peers.clear();
  for (TSocketPeer* p : Retired) delete p;
}

bool TClassServer::Listen(const TListenOptions& options, std::string& problem) {
  Tls = !options.CertFile.empty() || !options.KeyFile.empty();
  if (Tls && (options.CertFile.empty() || options.KeyFile.empty())) {
    problem = "TLS needs both the certificate (--tls-cert) and its key (--tls-key)";
    return false;
  }
  bool ok = false;
  QMetaObject::invokeMethod(Net, [&] {
    ok = Net->Listen(options, Tls, problem, BoundPort, BoundAddress);
  }, Qt::BlockingQueuedConnection);
  return ok;
}

QUrl TClassServer::Url() const {
  QUrl url;
  url.setScheme(Tls ? "wss" : "ws");
  url.setHost(BoundAddress.toString());
  url.setPort(BoundPort);
  return url;
}

void TClassServer::Opened(std::uint64_t id, const std::string& address) {
  auto peer = std::make_unique<TSocketPeer>(*this, id, address);
  TSocketPeer* p = peer.get();
  Peers[id] = std::move(peer);
  // The network thread learns where to count what it writes before anything is sent to it.
  TNet* net = Net;
  std::atomic<std::int64_t>* pending = &p->Pending;
  QMetaObject::invokeMethod(net, [net, id, pending] { net->PendingOf[id] = pending; });
  Session.Connected(*p);
}

void TClassServer::Arrived(std::uint64_t id, const QByteArray& message, bool binary) {
  auto it = Peers.find(id);
  if (it == Peers.end() || it->second->Closing) return;
  Session.Received(*it->second, message, binary);
}

void TClassServer::Gone(std::uint64_t id) {
  auto it = Peers.find(id);
  if (it == Peers.end()) return;
  TSocketPeer* peer = it->second.release();
  Peers.erase(it);
  peer->Closing = true;
  Session.Disconnected(*peer);
  // Jobs handed over before this may still name the peer: it goes after them, in the network
  // thread, which stops counting into it then.
  Retired.push_back(peer);
  TNet* net = Net;
  Run([this, net, id, peer] {
    net->PendingOf.erase(id);
    QMetaObject::invokeMethod(this, [this, peer] {
      std::erase(Retired, peer);
      delete peer;
    });
  });
}

void TClassServer::Run(std::function<void()> job) {
  QMetaObject::invokeMethod(Net, std::move(job));
}

void TClassServer::CloseAll(const std::string& reason) {
  for (auto& [id, peer] : Peers) peer->Closing = true;
  const QByteArray bye = classroom::EncodeServer(classroom::TBye{reason});
  const QString why = QString::fromStdString(reason).left(100);
  TNet* net = Net;
  QMetaObject::invokeMethod(net, [net, bye, why] { net->CloseAll(bye, why); },
                            Qt::BlockingQueuedConnection);
}

bool TClassServer::WaitClosed(int limitMs) {
  QElapsedTimer waited;
  waited.start();
  // The network thread writes and closes on its own; this thread only waits for it.
  while (Net->Open.load() > 0) {
    if (waited.elapsed() >= limitMs) return false;
    QThread::msleep(5);
  }
  return true;
}

}  // namespace ohmora::classnet
