#pragma once
// The session's WebSocket server: every connection a peer of the session (classroom/session.h),
// its binary messages handed over as they come, what the session sends written back. Messages
// larger than the transport's cap close the connection (close code 1009) before anything reads
// them; the session caps them again, more tightly, with an error.
//
// It listens on the loopback interface unless told an address (a lab's network: its own
// address, or 0.0.0.0 for every interface), and speaks TLS (wss://) when given a certificate and
// its key.

#include <QHostAddress>
#include <QObject>
#include <QUrl>
#include <map>
#include <memory>
#include <string>

#include "classroom/session.h"

class QWebSocket;
class QWebSocketServer;

namespace ohmora::classnet {

// The largest message the transport reads at all; the session refuses most of these itself.
inline constexpr qint64 TransportMessageCap = 64 * 1024;

struct TListenOptions {
  QHostAddress Address = QHostAddress::LocalHost;
  quint16 Port = 7420;  // 0: any free port
  std::string CertFile, KeyFile;  // both, for TLS
};

class TClassServer : public QObject {
 public:
  explicit TClassServer(classroom::TClassSession& session, QObject* parent = nullptr);
  ~TClassServer() override;

  // False, with the reason, when it cannot listen (the port is taken, the certificate or key
  // cannot be read).
  bool Listen(const TListenOptions& options, std::string& problem);
  quint16 Port() const;
  bool Secure() const { return Tls; }
  // "ws://127.0.0.1:7420"
  QUrl Url() const;
  // Tells every client the session is over and closes the connections.
  void CloseAll(const std::string& reason);

 private:
  class TSocketPeer;
  void Accept();
  void Gone(QWebSocket* socket);

  classroom::TClassSession& Session;
  QWebSocketServer* Server = nullptr;
  bool Tls = false;
  std::map<QWebSocket*, std::unique_ptr<TSocketPeer>> Peers;
};

}  // namespace ohmora::classnet
