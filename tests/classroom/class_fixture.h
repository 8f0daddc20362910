#pragma once
// What the class session's tests share: a copy of a case in a folder of its own, the session's
// server (its simulation, recording and WebSocket server on a free loopback port) and headless
// clients that join it, and the event loop run until something has happened.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classnet/client.h"
#include "classnet/serve.h"
#include "classnet/server.h"
#include "classroom/protocol.h"
#include "classroom/session.h"
#include "engine/context.h"
#include "engine/output.h"
#include "engine/recorder.h"
#include "engine/script.h"
#include "engine/session.h"
#include "engine/step.h"
#include "report/card.h"
#include "support/test_paths.h"
#include "util/messages.h"

namespace ohmora::classroom::test {

namespace fs = std::filesystem;

QCoreApplication& App();

// Runs the event loop until the condition holds or the limit passes (it bounds a wait, it
// measures nothing); the condition's last value.
inline bool Until(const std::function<bool()>& done, int limitMs = 10000) {
  App();
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// A folder of the test's own, removed with it.
class TTempFolder {
 public:
  explicit TTempFolder(const std::string& name);
  ~TTempFolder();
  const fs::path& Path() const { return Folder; }

 private:
  fs::path Folder;
};

// The demo case (its case, display and script) copied into the folder; its ".omc" path.
std::string CopyDemo(const fs::path& folder);
// A shared simulation case copied into the folder; empty when the shared cases are missing.
std::string CopyShared(const fs::path& folder, const std::string& name);

// The server of a session, as ohmora-serve sets it up, in this process.
struct TServerRig {
  // Loads the case with the step and seed; speedup, when above 0, replaces the case's (tests
  // run fast); the server listens on a free loopback port unless listen says otherwise.
  TServerRig(const std::string& casePath, double step = 10, std::uint64_t seed = 1,
             double speedup = 0, TSessionOptions options = {}, bool listen = true,
             const classnet::TListenOptions* listenOptions = nullptr);

  // The join code of the area with this number; the instructor's for 0.
  std::string Code(int areaNumber) const { return Served.Code(areaNumber); }
  // Steps the simulation until the clock reaches the time (or it ends), serving the clients in
  // between.
  void RunUntil(Extended t, int limitMs = 60000);

  TRecordingSink Console;
  report::TReportCard Card;  // the session's report cards, from the case's load
  classnet::TServedSession Served{Console};
  engine::TSimContext* Context = &Served.Ctx;
  engine::TRecorder& Recorder = Served.Recorder;
  fs::path Recording;
  std::unique_ptr<TClassSession>& Session = Served.Session;
  std::unique_ptr<classnet::TClassServer>& Server = Served.Server;
  std::unique_ptr<classnet::TSessionLoop>& Loop = Served.Loop;
};

// A headless client: a context of its own that the client keeps as the server's case.
struct TClientRig {
  TClientRig();
  ~TClientRig();
  // Joins and waits for the snapshot; false when it did not come (or the join was refused).
  bool Join(quint16 port, const std::string& code, bool tls = false, const std::string& ca = {});
  // The reply to the request of this id, once it has come.
  bool WaitReply(std::int64_t id, int limitMs = 10000);

  struct TReply {
    std::int64_t Id = 0;
    bool Ok = false;
    std::string Code, Text;
  };
  TRecordingSink Sink;
  std::unique_ptr<engine::TSimContext> Context;
  std::unique_ptr<classnet::TClassClient> Client;
  std::vector<TReply> Replies;
  std::vector<TNotice> Notices;
  std::vector<TAnnotate> Annotations;
  std::string ClosedReason;
  bool Closed = false;
  const TReply* ReplyTo(std::int64_t id) const;
};

// A peer without a network, for the session's own tests: what is sent to it, decoded.
class TFakePeer : public TPeer {
 public:
  explicit TFakePeer(std::string address = "10.0.0.1") : Where(std::move(address)) {}
  void Send(const QByteArray& bytes) override;
  void Close(const std::string& reason) override {
    Closed = true;
    CloseReason = reason;
  }
  std::string Address() const override { return Where; }

  std::vector<TServerMessage> Messages;
  bool Closed = false;
  std::string CloseReason;
  template <class T>
  std::vector<T> All() const {
    std::vector<T> out;
    for (const auto& m : Messages)
      if (const T* t = std::get_if<T>(&m)) out.push_back(*t);
    return out;
  }
  template <class T>
  const T* Last() const {
    for (auto it = Messages.rbegin(); it != Messages.rend(); ++it)
      if (const T* t = std::get_if<T>(&*it)) return t;
    return nullptr;
  }

 private:
  std::string Where;
};

}  // namespace ohmora::classroom::test
