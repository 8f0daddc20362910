#pragma once
// A class session: one simulation, run by its server, that a whole class operates together, a
// team per control area, each from its own desktop, and an instructor who sees everything.
//
// The session is the server's authority over its clients, apart from the transport: a
// connection is a TPeer that hands the session the bytes it receives and sends what the session
// gives it. The simulation itself is the server's own context, stepped by whoever drives it (the
// headless server's loop, the hosting desktop's idle time); the session is told after every step
// (Publish) and looks in now and then (Poll).
//
//   Joining      A client's first message is "hello" with a code: an area's join code makes it
//                that area's team, the instructor code the instructor. It gets the "welcome"
//                (the case and its display) and a snapshot of the state, then a delta after
//                every step. A team may sit at several machines (MaxPerCode), all acting for its
//                area; a team whose desktop crashed joins again with its code and continues
//                where its area stands.
//   Acting       Every action is one script line, checked by the authority rules
//                (classroom/authority.h) and queued for the next step; the sender is told
//                "ack" or why not. While the simulation is paused what is queued plays at once,
//                at the frozen time, as the paused program plays its script.
//   Trading      A team's sale or purchase with an area whose team has joined becomes an offer
//                that team accepts or declines; accepted, the firm transaction is queued, from
//                the next step (or the offer's start) to its end; unanswered, it expires after
//                OfferSeconds of the wall clock. With an area that has no team it is made at once,
//                as the desktop makes it with an area on automatic control.
//   Instructor   Pauses (a recorded "SIMULATION PAUSE") and continues (the driver's Continue,
//                which a replay does by itself after a pause), injects any script event and
//                annotations, and gets the report cards' table every simulated minute.
//   Limits       A message over MaxClientMessageBytes, one that does not decode, or one the
//                authority refuses is answered with an error and counted; a client past
//                MaxBadMessages of them, or sending faster than MessagesPerSecond (a burst of
//                Burst allowed), or too slow to take what it is sent (MaxBacklogBytes), is
//                disconnected. A client that sends no hello in HelloSeconds is disconnected; an
//                address that gives MaxCodeFailures wrong codes is refused for LockoutSeconds.
//
// Replaying: the session's recording (the context's recorder) holds every executed event, each
// with the team it came from as a comment (engine/recorder.h, TRecorder::Comment); played by the
// headless runner with the session's step and seed it runs the session again, step for step.
// The rules above keep it so: every event is timed and played where the replay plays it.

#include <QByteArray>
#include <atomic>
#include <mutex>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "classroom/authority.h"
#include "classroom/codes.h"
#include "classroom/protocol.h"
#include "classroom/state.h"
#include "engine/context.h"

namespace ohmora::report {
class TReportCard;
}

namespace ohmora::classroom {

// One connection, as the transport keeps it.
class TPeer {
 public:
  virtual ~TPeer() = default;
  virtual void Send(const QByteArray& message) = 0;
  // Ends the connection once what was sent has gone; the transport then calls Disconnected.
  virtual void Close(const std::string& reason) = 0;
  virtual std::string Address() const = 0;
  // Bytes given to Send not yet written to the network.
  virtual std::int64_t Backlog() const { return 0; }
};

// The thread a transport writes in. The session hands it what is to be sent (a message to many
// peers, a step's frame of the state) as jobs, run there in the order given; a peer's Send
// called from a job writes at once. Without one the session runs the jobs itself, at once.
class TTransportThread {
 public:
  virtual ~TTransportThread() = default;
  virtual void Run(std::function<void()> job) = 0;
};

// The clients' state from the frames the session takes after each step: of every frame the
// delta from the one sent before, encoded once and sent to every peer that follows the state,
// and to a peer that joins its welcome and then the snapshot of the last frame sent (or of the
// one taken for it when none has been). Runs in the transport's thread, so that a step of the
// simulation costs only the taking of its frame; a frame that comes while the one before still
// waits takes its place (a client skips a state rather than the server falling behind).
class TStatePublisher {
 public:
  // Any thread: the step's frame. True when the transport is to be given a Flush, false when
  // one is on its way already.
  bool Offer(std::shared_ptr<TStateFrame> frame, bool mandatory);
  // The transport's thread.
  void Flush();
  void Join(TPeer& peer, const QByteArray& welcome, std::shared_ptr<TStateFrame> fresh);
  void Leave(TPeer& peer);
  // A frame to take the next state into, from those the publisher is done with (any thread).
  std::shared_ptr<TStateFrame> Spare();
  long StatesSent() const { return States.load(); }
  std::int64_t StateBytes() const { return Bytes.load(); }

 private:
  void Recycle(std::shared_ptr<TStateFrame> frame);
  std::shared_ptr<TStateFrame> Last;
  std::vector<TPeer*> Followers;
  std::int64_t Seq = 0;
  std::mutex Lock;  // the waiting frame and the pool
  std::shared_ptr<TStateFrame> Waiting;
  bool WaitingMandatory = false;
  std::vector<std::shared_ptr<TStateFrame>> Pool;
  std::atomic<long> States{0};
  std::atomic<std::int64_t> Bytes{0};
};

struct TSessionLimits {
  double MessagesPerSecond = 20;
  double Burst = 40;
  int MaxBadMessages = 20;
  double HelloSeconds = 10;
  int MaxPendingOffers = 8;  // a team's offers waiting at once
  std::int64_t MaxBacklogBytes = 64LL * 1024 * 1024;
  int MaxClients = 256;
  int MaxPerCode = 16;       // connections with one code at once
  int MaxCodeFailures = 10;  // per address, within LockoutSeconds
  double LockoutSeconds = 60;
};

struct TSessionOptions {
  double OfferSeconds = 60;
  // The state goes out after every step, but not more often than this (wall seconds): a run
  // faster than any display sends the newest state at this rate, the rest on the next Poll.
  double MinStateSeconds = 0.02;
  TSessionLimits Limits;
  // Wall seconds (offer expiry, rates, timeouts); monotonic.
  std::function<double()> WallClock = engine::MonotonicSeconds;
  // Uniform 32-bit values for the codes; a cryptographic source unless a test fixes it.
  std::function<std::uint32_t()> Random32;
};

// The case's files as clients get them in their welcome.
struct TSessionFiles {
  std::string CaseName;
  QByteArray CaseText;
  std::string DisplayName;  // empty when the case has no display beside it
  QByteArray Display;
  // The case file and its main oneline ("MAINONELINE", else the case's name with ".omd") beside
  // it. Throws TFileError when the case cannot be read.
  static TSessionFiles Read(const std::string& casePath, const std::string& mainOneline);
};

struct TSeat {
  int Area = 0;    // area index; 0 for the instructor
  int Number = 0;  // area number
  std::string Name;   // the area's name, trimmed
  std::string Label;  // "team North (area 1)", "instructor"
  TJoinCode Code;
  bool Joined = false;  // has been connected
  bool Connected = false;
};

struct TSessionCounters {
  long Joins = 0, CodeFailures = 0;
  long Actions = 0;                    // accepted
  long Malformed = 0, Unauthorised = 0, Refused = 0;  // answered with an error
  long Disconnected = 0;               // by the session, for a limit
  long StatesSent = 0;
  std::int64_t StateBytes = 0;         // state messages, summed over the clients sent to
};

class TClassSession {
 public:
  // The context runs the session's simulation, its case loaded. Codes are drawn here.
  TClassSession(engine::TSimContext& context, TSessionFiles files, TSessionOptions options = {});
  ~TClassSession();
  TClassSession(const TClassSession&) = delete;
  TClassSession& operator=(const TClassSession&) = delete;

  // --- The transport ---
  void Connected(TPeer& peer);
  // A binary message; a text message (binary false) is refused as malformed.
  void Received(TPeer& peer, const QByteArray& message, bool binary = true);
  void Disconnected(TPeer& peer);

  // --- The simulation's driver ---
  // After a step (and whenever the windows would be refreshed): the state's delta to everyone,
  // at most every MinStateSeconds (a later Poll sends one held back).
  void Publish(bool mandatory = false);
  // Now and then (every 100 ms or so): timeouts, offers expiring, a state changed between
  // steps (a pause), the cards' table once a simulated minute.
  void Poll();
  // The driver's Continue (and start, when the clock has not run yet); set by the driver.
  std::function<void()> ContinueRequested;
  // The simulation's message boxes, annotations: to every client.
  void Notice(const std::string& text, const std::string& caption);
  std::int64_t ShowAnnotation(const std::string& text, int fontSize, float x, float y);
  void CloseAnnotation(std::int64_t handle);

  // --- The instructor at the server (the hosting desktop, tests) ---
  // A script line as the instructor's; empty when queued, else why not.
  std::string Inject(const std::string& line);
  // A script event the instructor's own desktop made (an event of its windows), queued as the
  // instructor's. False when the authority refuses it (then `why` says why).
  bool InjectEvent(const engine::TEvent& event, std::string& why);
  void Pause();
  void Continue();
  // An annotation of the instructor for that many simulated minutes, at the top left.
  std::string Annotate(const std::string& text, double minutes, int fontSize = 16);

  // --- What the session shows ---
  const std::vector<TSeat>& Seats() const { return SeatList; }  // the areas', then the instructor's
  const TSeat& InstructorSeat() const { return SeatList.back(); }
  std::vector<TOfferInfo> Offers() const;
  const TSessionCounters& Counters() const;
  const std::optional<TCards>& LastCards() const { return CardsShown; }
  // Lines of what happened (joins, refusals, trades), newest last, for the instructor's window.
  const std::vector<std::string>& Log() const { return LogLines; }
  // Anything above changed.
  std::function<void()> Changed;
  // The report cards: the simulated minutes they have counted, and their table. Once a minute
  // has been completed the session sends the table to the instructor. Unset: no table.
  std::function<long()> CardsMinutes;
  std::function<TCards()> CardsTable;
  // The report cards of a session kept by a card (classroom/cards.h).
  void ShowCards(const report::TReportCard& card);
  int ClientCount() const { return static_cast<int>(Clients.size()); }
  // The transport's writing thread; null: the session sends at once, from its own.
  void SetTransport(TTransportThread* transport) { Transport = transport; }

  engine::TSimContext& Context() { return Ctx; }

 private:
  struct TClient;
  struct TOffer;

  void Handle(TClient& client, const TClientMessage& message);
  void HandleHello(TClient& client, const THello& hello);
  void HandleAction(TClient& client, const TAction& action);
  void HandleAnswer(TClient& client, const TAnswer& answer);
  void HandleControl(TClient& client, const TControl& control);
  void Bad(TClient& client, std::int64_t id, const std::string& code, const std::string& text);
  void Drop(TClient& client, const std::string& reason);
  void Send(TClient& client, const TServerMessage& message);
  void SendToJoined(const QByteArray& bytes, bool instructorsOnly = false);
  void Welcome(TClient& client);
  void Queue(std::vector<std::unique_ptr<engine::TEvent>> events);
  bool Admit(TClient& client);  // the rate limit
  TActor ActorOf(const TSeat& seat) const;
  TOfferInfo InfoOf(const TOffer& offer) const;
  void TellOffer(const TOffer& offer);
  void TellTeams();
  void Expire();
  void Note(const std::string& line);
  void Touch();
  TSeat* SeatOfArea(int area);
  std::string Queued(TCheckedAction& checked, const TSeat& seat, std::int64_t id);

  engine::TSimContext& Ctx;
  TSessionFiles Files;
  TSessionOptions Options;
  std::vector<TSeat> SeatList;
  std::map<TPeer*, std::unique_ptr<TClient>> Clients;
  std::vector<std::unique_ptr<TOffer>> OfferList;
  std::int64_t NextOffer = 1;
  double LastStateWall = -1e300;
  bool DeferredMandatory = false;
  // In the transport's thread once set; shared with the jobs that use it.
  std::shared_ptr<TStatePublisher> Publisher = std::make_shared<TStatePublisher>();
  void Run(std::function<void()> job);
  std::int64_t StepsAtPause = -1;
  std::map<std::int64_t, TAnnotate> Shown;
  std::int64_t NextAnnotation = 1;
  std::vector<std::pair<float, Extended>> AnnotationSlots;  // the instructor's: height, until
  std::map<std::string, std::vector<double>> Failures;  // wrong codes by address
  mutable TSessionCounters Count;
  std::optional<TCards> CardsShown;
  long CardsMinute = -1;
  std::vector<std::string> LogLines;
  TTransportThread* Transport = nullptr;
};

}  // namespace ohmora::classroom
