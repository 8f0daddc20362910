#pragma once
// The session's WebSocket server: every connection a peer of the session (classroom/session.h),
// its binary messages handed over as they come, what the session sends written back. Messages
// larger than the transport's cap close the connection (close code 1009) before anything reads
// them; the session caps them again, more tightly, with an error.
//
// The sockets live in a thread of their own: the simulation's thread (the session's) only hands
// over what is to be sent, a step's state to every client at once, and the network thread frames
// and writes it, so that forty clients cost the simulation's step next to nothing. What arrives
// is handed back to the session's thread, in order, one connection's messages after its
// connection and before its disconnection.
//
// It listens on the loopback interface unless told an address (a lab's network: its own
// address, or 0.0.0.0 for every interface), and speaks TLS (wss://) when given a certificate and
// its key.

#include <QHostAddress>
#include <QObject>
#include <QThread>
#include <QUrl>
#include <cstdint>
#include <map>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "classroom/session.h"

namespace ohmora::classnet {

// The largest message the transport reads at all; the session refuses most of these itself.
inline constexpr qint64 TransportMessageCap = 64 * 1024;

struct TListenOptions {
  QHostAddress Address = QHostAddress::LocalHost;
  quint16 Port = 7420;  // 0: any free port
  std::string CertFile, KeyFile;  // both, for TLS
};

class TClassServer : public QObject, public classroom::TTransportThread {
 public:
  // Made in the session's thread, which it tells of its connections.
  explicit TClassServer(classroom::TClassSession& session, QObject* parent = nullptr);
  ~TClassServer() override;

  // False, with the reason, when it cannot listen (the port is taken, the certificate or key
  // cannot be read).
  bool Listen(const TListenOptions& options, std::string& problem);
  quint16 Port() const { return BoundPort; }
  bool Secure() const { return Tls; }
  // "ws://127.0.0.1:7420"
  QUrl Url() const;
  // Tells every client the session is over and closes the connections; no one joins after.
  void CloseAll(const std::string& reason);
  // Blocks until every connection has ended (after CloseAll, once what was sent has gone), at
  // most the limit; false when some are still open then (the destructor cuts them off).
  bool WaitClosed(int limitMs);

  // --- classroom::TTransportThread: the job runs in the network thread ---
  void Run(std::function<void()> job) override;

  class TNet;
  class TSocketPeer;

 private:
  friend class TNet;
  // From the network thread, in the session's thread.
  void Opened(std::uint64_t id, const std::string& address);
  void Arrived(std::uint64_t id, const QByteArray& message, bool binary);
  void Gone(std::uint64_t id);

  classroom::TClassSession& Session;
  QThread Thread;
  TNet* Net = nullptr;  // lives in Thread
  bool Tls = false;
  quint16 BoundPort = 0;
  QHostAddress BoundAddress;
  std::map<std::uint64_t, std::unique_ptr<TSocketPeer>> Peers;
  std::vector<TSocketPeer*> Retired;  // gone, until the jobs that may name them have run
};

}  // namespace ohmora::classnet
