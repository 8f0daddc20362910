#pragma once
// A client of a class session: the connection to the server and the copy of the case it keeps.
//
// Joining sends the code; the welcome brings the case (written into a folder of the client's
// own, under names it makes safe) and the client reads it into the context it was given; the
// snapshot and every delta after it are applied to that context's case. The context never steps:
// whoever holds it (the desktop's windows, a test) reads the case as the server's simulation
// has it and sends the user's actions (Act, Answer, Control).
//
// The callbacks tell what came, after it has been applied. A connection that drops is told by
// Closed; joining again with the same code (Join) continues where the area stands: when the
// case is the one already loaded, the copy is kept and only brought up to date.

#include <QObject>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "classroom/protocol.h"
#include "engine/context.h"
#include "engine/event.h"

class QWebSocket;

namespace ohmora::classnet {

struct TJoinOptions {
  std::string Host = "127.0.0.1";
  quint16 Port = 7420;
  std::string Code;
  bool Tls = false;
  std::string CaFile;  // a certificate (PEM) to trust besides the system's, e.g. the server's own
  std::string Program = "ohmora";
};

// "HOST:PORT" (a port alone means the local machine; "[::1]:7420" for IPv6); false when the
// text is not one.
bool ParseHostPort(const std::string& text, std::string& host, quint16& port);

class TClassClient : public QObject {
 public:
  explicit TClassClient(engine::TSimContext& context, QObject* parent = nullptr);
  ~TClassClient() override;

  void Join(const TJoinOptions& options);
  // Leaves the session (the context keeps the case as it last was).
  void Leave();

  bool Connected() const;
  bool Joined() const { return HasWelcome && Connected(); }
  const classroom::TWelcome& Welcome() const { return Greeting; }
  bool Instructor() const { return Greeting.Instructor; }
  // The team's area index in the context's case; 0 for the instructor.
  int AreaIndex() const;
  // The case as written for this client.
  std::string CasePath() const { return CaseFile; }
  std::string DisplayPath() const { return DisplayFile; }

  // --- Requests; each returns its id, echoed in the reply ---
  std::int64_t Act(const std::string& line);
  // The event's script line, as the recorder writes it (empty: nothing to send, returns 0).
  std::int64_t Act(const engine::TEvent& event);
  std::int64_t Answer(std::int64_t offer, bool accept);
  std::int64_t Control(classroom::TControlKind what);
  // Any bytes, as they stand (tests of the server's defences).
  void SendRaw(const QByteArray& bytes, bool binary = true);

  // --- What the session has told ---
  // The offers as last told, their time to answer (expiresIn) counted down since.
  std::map<std::int64_t, classroom::TOfferInfo> Offers() const;
  const std::vector<classroom::TTeamInfo>& Teams() const { return TeamList; }
  const classroom::TCards* Cards() const { return HasCards ? &LastCards : nullptr; }
  std::int64_t LastSeq() const { return Seq; }
  std::int64_t BytesReceived() const { return Received; }
  std::int64_t StateMessages() const { return States; }
  // The server ended the connection on purpose ("bye"): the session is over for this client,
  // or it was sent away; joining again will not help.
  bool Dismissed() const { return ByeReceived; }

  // --- Callbacks ---
  // Before the welcome's case replaces the context's: windows that point into it close.
  std::function<void()> BeforeLoad;
  // The case is loaded (fresh: true; a rejoin that kept the copy: false).
  std::function<void(bool fresh)> Welcomed;
  std::function<void(const classroom::TStateDelta&)> StateApplied;
  std::function<void(std::int64_t id, bool ok, const std::string& code, const std::string& text)>
      Replied;
  std::function<void(const classroom::TOfferInfo&)> OfferChanged;
  std::function<void()> TeamsChanged;
  std::function<void(const classroom::TAnnotate&)> AnnotationShown;
  std::function<void(std::int64_t handle)> AnnotationEnded;
  std::function<void(const classroom::TNotice&)> Noticed;
  std::function<void(const classroom::TCards&)> CardsChanged;
  // The connection ended; the reason (the server's, or what went wrong here).
  std::function<void(const std::string& reason)> Closed;

 private:
  void Opened();
  void Message(const QByteArray& bytes);
  void Dropped();
  void Fail(const std::string& reason);
  bool LoadWelcome(const classroom::TWelcome& welcome, std::string& problem);
  std::int64_t Send(classroom::TClientMessage message);

  engine::TSimContext& Ctx;
  QWebSocket* Socket = nullptr;
  TJoinOptions Options;
  std::unique_ptr<QTemporaryDir> Folder;
  std::string CaseFile, DisplayFile;
  QByteArray LoadedCase;  // the case text the context holds
  classroom::TWelcome Greeting;
  bool HasWelcome = false;
  bool HasState = false;
  bool FreshLoad = false;
  std::string CloseReason;
  bool ClosedTold = false;
  bool ByeReceived = false;
  std::int64_t NextId = 1;
  std::int64_t Seq = -1;
  std::int64_t Received = 0, States = 0;
  std::map<std::int64_t, classroom::TOfferInfo> OfferMap;
  std::map<std::int64_t, double> OfferTold;  // this machine's monotonic time of each offer's news
  std::vector<classroom::TTeamInfo> TeamList;
  classroom::TCards LastCards;
  bool HasCards = false;
};

}  // namespace ohmora::classnet
