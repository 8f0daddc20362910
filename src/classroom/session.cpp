#include "classroom/session.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/executor.h"
#include "engine/recorder.h"
#include "engine/script.h"
#include "util/errors.h"
#include "util/format.h"
#include "util/text.h"

namespace ohmora::classroom {

namespace fs = std::filesystem;

struct TClassSession::TClient {
  TPeer* Peer = nullptr;
  TSeat* Seat = nullptr;  // null until its hello is taken
  std::string Address;
  double Since = 0;
  double Tokens = 0, Last = 0;
  int Bad = 0;
  bool Closing = false;
};

struct TClassSession::TOffer {
  std::int64_t Id = 0;
  int From = 0, To = 0;  // area indices: the team that offered, the team asked
  std::unique_ptr<engine::TTransEvent> Event;  // as checked: buyer, seller, times, amount, price
  double Expires = 0;
  TOfferState State = TOfferState::Pending;
};

namespace {

QByteArray ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw TFileError("The file cannot be read", path.string());
  std::ostringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::string Clock(Extended t) {
  return util::FormatTime(t, 0, true, false, true);
}

std::string MWText(double mw) {
  return util::FormatReal(mw, 0, 1) + " MW";
}

}  // namespace

TSessionFiles TSessionFiles::Read(const std::string& casePath, const std::string& mainOneline) {
  TSessionFiles f;
  const fs::path path(casePath);
  f.CaseName = path.filename().string();
  f.CaseText = ReadBytes(path);
  const std::string name = mainOneline.empty()
                               ? path.stem().string() + ".omd"
                               : fs::path(mainOneline).filename().string();
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  const fs::path display = engine::MatchExistingFile(folder / name);
  std::error_code ec;
  if (fs::is_regular_file(display, ec)) {
    f.DisplayName = display.filename().string();
    f.Display = ReadBytes(display);
  }
  return f;
}

TClassSession::TClassSession(engine::TSimContext& context, TSessionFiles files,
                             TSessionOptions options)
    : Ctx(context), Files(std::move(files)), Options(std::move(options)) {
  if (!Options.Random32)
    Options.Random32 = [] { return QRandomGenerator::system()->generate(); };
  const model::PowerSystem* s = Ctx.System.get();
  const int areas = s ? s->AreaCount() : 0;
  SeatList.reserve(static_cast<std::size_t>(areas) + 1);
  auto drawUnique = [this] {
    for (;;) {
      TJoinCode code = TJoinCode::Draw(Options.Random32);
      const bool taken = std::any_of(SeatList.begin(), SeatList.end(), [&](const TSeat& seat) {
        return seat.Code.Canonical() == code.Canonical();
      });
      if (!taken) return code;
    }
  };
  for (int a = 1; a <= areas; ++a) {
    TSeat seat;
    seat.Area = a;
    seat.Number = s->Area(a).Number;
    seat.Name = PrintableLine(util::TrimTo(s->Area(a).Name, 0), 40);
    seat.Label = "team " + (seat.Name.empty() ? std::string() : seat.Name + " ") + "(area " +
                 std::to_string(seat.Number) + ")";
    seat.Code = drawUnique();
    SeatList.push_back(std::move(seat));
  }
  TSeat instructor;
  instructor.Label = engine::InstructorSource;
  instructor.Name = "Instructor";
  instructor.Code = drawUnique();
  SeatList.push_back(std::move(instructor));
}

TClassSession::~TClassSession() = default;

// --- Connections --------------------------------------------------------------------------

void TClassSession::Connected(TPeer& peer) {
  auto client = std::make_unique<TClient>();
  client->Peer = &peer;
  client->Address = PrintableLine(peer.Address(), 80);
  client->Since = Options.WallClock();
  client->Last = client->Since;
  client->Tokens = Options.Limits.Burst;
  TClient& c = *client;
  Clients[&peer] = std::move(client);
  if (static_cast<int>(Clients.size()) > Options.Limits.MaxClients) {
    Drop(c, "the session has as many connections as it takes");
    return;
  }
  auto& failures = Failures[c.Address];
  const double now = Options.WallClock();
  std::erase_if(failures, [&](double t) { return t < now - Options.Limits.LockoutSeconds; });
  if (static_cast<int>(failures.size()) >= Options.Limits.MaxCodeFailures)
    Drop(c, "too many wrong codes from this address: try again in a minute");
}

void TClassSession::Disconnected(TPeer& peer) {
  auto it = Clients.find(&peer);
  if (it == Clients.end()) return;
  TPeer* gone = &peer;
  Run([pub = Publisher, gone] { pub->Leave(*gone); });
  TSeat* seat = it->second->Seat;
  Clients.erase(it);
  if (seat) {
    const bool another = std::any_of(Clients.begin(), Clients.end(),
                                     [seat](const auto& c) { return c.second->Seat == seat; });
    seat->Connected = another;
    if (!another) {
      Note(seat->Label + " left");
      TellTeams();
    }
  }
}

void TClassSession::Received(TPeer& peer, const QByteArray& message, bool binary) {
  auto it = Clients.find(&peer);
  if (it == Clients.end()) return;
  TClient& client = *it->second;
  if (client.Closing) return;
  if (!Admit(client)) {
    Drop(client, "more than " + std::to_string(static_cast<int>(Options.Limits.MessagesPerSecond)) +
                     " messages a second");
    return;
  }
  if (!binary) {
    Bad(client, 0, "malformed", "messages are binary CBOR maps");
    return;
  }
  TClientMessage decoded;
  std::string problem;
  if (!DecodeClient(message, decoded, problem)) {
    Bad(client, 0, "malformed", problem);
    return;
  }
  Handle(client, decoded);
}

bool TClassSession::Admit(TClient& client) {
  const double now = Options.WallClock();
  client.Tokens = std::min(Options.Limits.Burst,
                           client.Tokens + (now - client.Last) * Options.Limits.MessagesPerSecond);
  client.Last = now;
  if (client.Tokens < 1) return false;
  client.Tokens -= 1;
  return true;
}

void TClassSession::Handle(TClient& client, const TClientMessage& message) {
  if (const auto* hello = std::get_if<THello>(&message)) {
    if (client.Seat) {
      Bad(client, 0, "malformed", "already joined");
      return;
    }
    HandleHello(client, *hello);
    return;
  }
  if (!client.Seat) {
    Drop(client, "the first message is \"hello\" with a code");
    return;
  }
  if (const auto* action = std::get_if<TAction>(&message)) HandleAction(client, *action);
  if (const auto* answer = std::get_if<TAnswer>(&message)) HandleAnswer(client, *answer);
  if (const auto* control = std::get_if<TControl>(&message)) HandleControl(client, *control);
}

void TClassSession::HandleHello(TClient& client, const THello& hello) {
  if (hello.Version != ProtocolVersion) {
    Send(client, TError{0, "version",
                        "this server speaks version " + std::to_string(ProtocolVersion) +
                            " of the session protocol, the client version " +
                            std::to_string(hello.Version)});
    Drop(client, "protocol version");
    return;
  }
  const TJoinCode typed = TJoinCode::Read(hello.Code);
  // Every seat's code is compared, whichever matches, so the time says nothing of the code.
  TSeat* found = nullptr;
  for (TSeat& seat : SeatList)
    if (SameCode(typed, seat.Code) && !found) found = &seat;
  if (!found) {
    ++Count.CodeFailures;
    Failures[client.Address].push_back(Options.WallClock());
    Note("a wrong code from " + client.Address);
    Send(client, TError{0, UnauthorisedCode, "that is not a code of this session"});
    Drop(client, "wrong code");
    return;
  }
  const auto already = std::count_if(Clients.begin(), Clients.end(), [found](const auto& c) {
    return c.second->Seat == found && !c.second->Closing;
  });
  if (already >= Options.Limits.MaxPerCode) {
    Send(client, TError{0, RefusedCode,
                        found->Label + " is connected from " + std::to_string(already) +
                            " machines already, as many as a code takes"});
    Drop(client, "too many connections with one code");
    return;
  }
  client.Seat = found;
  found->Joined = true;
  found->Connected = true;
  ++Count.Joins;
  Note(found->Label + " joined from " + client.Address +
       (hello.Program.empty() ? std::string() : " (" + PrintableLine(hello.Program, 60) + ")"));
  Welcome(client);
  TellTeams();
}

void TClassSession::Welcome(TClient& client) {
  const TSeat& seat = *client.Seat;
  TWelcome w;
  w.Instructor = seat.Area == 0;
  w.Area = seat.Number;
  w.Label = seat.Label;
  w.CaseName = Files.CaseName;
  w.CaseText = Files.CaseText;
  w.DisplayName = Files.DisplayName;
  w.Display = Files.Display;
  w.Step = static_cast<double>(Ctx.FixedStep);
  w.OfferSeconds = Options.OfferSeconds;
  for (const TSeat& s : SeatList)
    if (s.Area > 0) w.Teams.push_back({s.Number, s.Name, s.Joined, s.Connected});
  // The welcome and the snapshot go out together, in the publisher's order of frames.
  std::shared_ptr<TStateFrame> fresh = Publisher->Spare();
  CaptureState(Ctx, *fresh);
  const QByteArray welcome = EncodeServer(w);
  TPeer* peer = client.Peer;
  // A frame offered before the welcome goes out first, to those who followed already.
  Run([pub = Publisher, peer, welcome, fresh] {
    pub->Flush();
    pub->Join(*peer, welcome, fresh);
  });
  for (const auto& [handle, note] : Shown) Send(client, note);
  // The offers it has a part in, whatever became of them (a team that rejoins sees its trades).
  for (const auto& offer : OfferList)
    if (w.Instructor || offer->From == seat.Area || offer->To == seat.Area)
      Send(client, InfoOf(*offer));
  if (w.Instructor && CardsShown) Send(client, *CardsShown);
}

void TClassSession::Send(TClient& client, const TServerMessage& message) {
  if (client.Closing) return;
  client.Peer->Send(EncodeServer(message));
}

void TClassSession::SendToJoined(const QByteArray& bytes, bool instructorsOnly) {
  std::vector<TClient*> slow;
  std::vector<TPeer*> to;
  for (auto& [peer, client] : Clients) {
    if (!client->Seat || client->Closing) continue;
    if (instructorsOnly && client->Seat->Area != 0) continue;
    if (client->Peer->Backlog() > Options.Limits.MaxBacklogBytes) {
      slow.push_back(client.get());
      continue;
    }
    to.push_back(client->Peer);
  }
  if (!to.empty())
    Run([to = std::move(to), bytes] {
      for (TPeer* p : to) p->Send(bytes);
    });
  for (TClient* c : slow) Drop(*c, "too slow to take the session's state");
}

void TClassSession::Run(std::function<void()> job) {
  if (Transport)
    Transport->Run(std::move(job));
  else
    job();
}

const TSessionCounters& TClassSession::Counters() const {
  Count.StatesSent = Publisher->StatesSent();
  Count.StateBytes = Publisher->StateBytes();
  return Count;
}

// --- The publisher ---------------------------------------------------------------------------

std::shared_ptr<TStateFrame> TStatePublisher::Spare() {
  {
    const std::lock_guard<std::mutex> lock(Lock);
    if (!Pool.empty()) {
      std::shared_ptr<TStateFrame> f = std::move(Pool.back());
      Pool.pop_back();
      return f;
    }
  }
  return std::make_shared<TStateFrame>();
}

void TStatePublisher::Recycle(std::shared_ptr<TStateFrame> frame) {
  if (!frame || frame.use_count() != 1) return;
  const std::lock_guard<std::mutex> lock(Lock);
  if (Pool.size() < 4) Pool.push_back(std::move(frame));
}

bool TStatePublisher::Offer(std::shared_ptr<TStateFrame> frame, bool mandatory) {
  std::shared_ptr<TStateFrame> replaced;
  bool flush = false;
  {
    const std::lock_guard<std::mutex> lock(Lock);
    flush = !Waiting;
    replaced = std::exchange(Waiting, std::move(frame));
    WaitingMandatory = WaitingMandatory || mandatory;
  }
  Recycle(std::move(replaced));
  return flush;
}

void TStatePublisher::Flush() {
  std::shared_ptr<TStateFrame> frame;
  bool mandatory = false;
  {
    const std::lock_guard<std::mutex> lock(Lock);
    frame = std::move(Waiting);
    Waiting.reset();
    mandatory = std::exchange(WaitingMandatory, false);
  }
  if (!frame) return;
  if (!Last || Followers.empty()) {
    Recycle(std::exchange(Last, std::move(frame)));
    return;
  }
  TStateDelta delta = DiffState(Last.get(), *frame);
  Recycle(std::exchange(Last, std::move(frame)));
  if (delta.Empty()) return;
  delta.Seq = ++Seq;
  delta.Mandatory = mandatory;
  const QByteArray bytes = EncodeServer(TStateMessage{std::move(delta)});
  for (TPeer* p : Followers) p->Send(bytes);
  ++States;
  Bytes += static_cast<std::int64_t>(bytes.size()) * static_cast<std::int64_t>(Followers.size());
}

void TStatePublisher::Join(TPeer& peer, const QByteArray& welcome,
                           std::shared_ptr<TStateFrame> fresh) {
  // Every follower has been sent the last frame; a newcomer starts from it too.
  if (!Last)
    Last = std::move(fresh);
  else
    Recycle(std::move(fresh));
  peer.Send(welcome);
  TStateDelta snapshot = DiffState(nullptr, *Last);
  snapshot.Seq = Seq;
  snapshot.Mandatory = true;
  peer.Send(EncodeServer(TStateMessage{std::move(snapshot)}));
  Followers.push_back(&peer);
}

void TStatePublisher::Leave(TPeer& peer) {
  std::erase(Followers, &peer);
}

void TClassSession::Bad(TClient& client, std::int64_t id, const std::string& code,
                        const std::string& text) {
  if (code == "malformed")
    ++Count.Malformed;
  else if (code == UnauthorisedCode)
    ++Count.Unauthorised;
  else
    ++Count.Refused;
  Send(client, TError{id, code, text});
  if (++client.Bad > Options.Limits.MaxBadMessages)
    Drop(client, "more than " + std::to_string(Options.Limits.MaxBadMessages) +
                     " messages refused");
}

void TClassSession::Drop(TClient& client, const std::string& reason) {
  if (client.Closing) return;
  Send(client, TBye{reason});
  client.Closing = true;
  TPeer* peer = client.Peer;
  Run([pub = Publisher, peer] { pub->Leave(*peer); });
  ++Count.Disconnected;
  Note((client.Seat ? client.Seat->Label : "a connection from " + client.Address) +
       " disconnected: " + reason);
  client.Peer->Close(reason);
}

// --- Actions -------------------------------------------------------------------------------

TActor TClassSession::ActorOf(const TSeat& seat) const {
  return TActor{seat.Area == 0, seat.Area, seat.Label};
}

TSeat* TClassSession::SeatOfArea(int area) {
  for (TSeat& s : SeatList)
    if (s.Area == area && area > 0) return &s;
  return nullptr;
}

void TClassSession::Queue(std::vector<std::unique_ptr<engine::TEvent>> events) {
  if (!Ctx.System || events.empty()) return;
  engine::TScriptEventList& list = engine::ScriptList(*Ctx.System);
  for (auto& e : events) list.Insert(std::move(e));
  // Paused, the program plays what is due at the frozen time; so does a replay, once, before it
  // goes on. After a Continue, what comes before the next step came in the pause for a replay.
  if (Ctx.State.Paused) StepsAtPause = Ctx.State.StepCount;
  const bool now =
      Ctx.State.Paused || (Ctx.State.Running > 0 && StepsAtPause == Ctx.State.StepCount);
  if (now) engine::PlayEvents(Ctx);
}

std::string TClassSession::Queued(TCheckedAction& checked, const TSeat& seat, std::int64_t id) {
  (void)id;
  const Extended at = checked.Events.front()->Time;
  const std::string line = checked.Events.empty()
                               ? std::string()
                               : engine::RecordLine(*checked.Events.front(), *Ctx.System,
                                                    Ctx.Settings);
  ++Count.Actions;
  Note(seat.Label + ":" + line);
  Queue(std::move(checked.Events));
  Touch();
  return "done at " + Clock(at);
}

void TClassSession::HandleAction(TClient& client, const TAction& action) {
  TSeat& seat = *client.Seat;
  TCheckedAction checked = CheckAction(action.Line, ActorOf(seat), Ctx);
  if (!checked.Problem.empty()) {
    Bad(client, action.Id, checked.Code, checked.Problem);
    return;
  }
  if (checked.Trade) {
    TSeat* other = SeatOfArea(checked.Counterparty);
    if (other && other->Joined) {
      const auto pending = std::count_if(OfferList.begin(), OfferList.end(), [&](const auto& o) {
        return o->From == seat.Area && o->State == TOfferState::Pending;
      });
      if (pending >= Options.Limits.MaxPendingOffers) {
        Bad(client, action.Id, RefusedCode,
            "your area has " + std::to_string(pending) + " offers waiting already");
        return;
      }
      auto offer = std::make_unique<TOffer>();
      offer->Id = NextOffer++;
      offer->From = seat.Area;
      offer->To = other->Area;
      offer->Expires = Options.WallClock() + Options.OfferSeconds;
      auto* t = dynamic_cast<engine::TTransEvent*>(checked.Events.front().get());
      if (!t) {
        Bad(client, action.Id, RefusedCode, "not a transaction");
        return;
      }
      checked.Events.front().release();
      offer->Event.reset(t);
      const TOffer& o = *offer;
      OfferList.push_back(std::move(offer));
      Note(seat.Label + " offers " + other->Label + " " + MWText(o.Event->Value1 * 100.0) +
           " at " + util::FormatReal(o.Event->Value2 / 100.0, 0, 2) + " $/MWh");
      Send(client, TAck{action.Id, "offered to " + other->Label + ", who has " +
                                       util::FormatReal(Options.OfferSeconds, 0, 0) +
                                       " s to answer"});
      TellOffer(o);
      Touch();
      return;
    }
  }
  const std::string text = Queued(checked, seat, action.Id);
  Send(client, TAck{action.Id, checked.Trade ? "made with an area that has no team, " + text
                                             : text});
}

void TClassSession::HandleAnswer(TClient& client, const TAnswer& answer) {
  TSeat& seat = *client.Seat;
  auto it = std::find_if(OfferList.begin(), OfferList.end(),
                         [&](const auto& o) { return o->Id == answer.Offer; });
  if (it == OfferList.end() || (*it)->To != seat.Area || seat.Area == 0) {
    Bad(client, answer.Id, RefusedCode, "no such offer was made to your area");
    return;
  }
  TOffer& offer = **it;
  if (offer.State != TOfferState::Pending) {
    Bad(client, answer.Id, RefusedCode,
        std::string("the offer is ") + OfferStateWord(offer.State) + " already");
    return;
  }
  if (!answer.Accept) {
    offer.State = TOfferState::Declined;
    Note(seat.Label + " declines offer " + std::to_string(offer.Id));
    Send(client, TAck{answer.Id, "declined"});
    TellOffer(offer);
    Touch();
    return;
  }
  if (Ctx.State.Ended || Ctx.State.Blackout || !Ctx.System) {
    Bad(client, answer.Id, RefusedCode, "the session is over");
    return;
  }
  // From the next step, or the offer's own start; an end already past ends it at its start.
  engine::TTransEvent e = *offer.Event;
  e.Time = std::max(e.Time, Ctx.State.Time);
  if (e.EndTime < e.Time) e.EndTime = e.Time;
  const TSeat* from = SeatOfArea(offer.From);
  e.Source = (from ? from->Label : std::string("a team")) + " offer, accepted by " + seat.Label;
  TCheckedAction checked;
  checked.Events = engine::ReadBackAsRecorded(e, *Ctx.System, Ctx.Settings, Ctx.Messages());
  if (checked.Events.empty()) {
    Bad(client, answer.Id, RefusedCode, "the offer names areas the case no longer has");
    return;
  }
  offer.State = TOfferState::Accepted;
  Note(seat.Label + " accepts offer " + std::to_string(offer.Id) + " of " +
       (from ? from->Label : std::string("a team")));
  // The table of offers shows the transaction as it runs: from its acceptance on.
  offer.Event->Time = e.Time;
  offer.Event->EndTime = e.EndTime;
  const std::string text = Queued(checked, seat, answer.Id);
  Send(client, TAck{answer.Id, "accepted, " + text});
  TellOffer(offer);
}

void TClassSession::HandleControl(TClient& client, const TControl& control) {
  if (client.Seat->Area != 0) {
    Bad(client, control.Id, UnauthorisedCode, "pausing and continuing are the instructor's");
    return;
  }
  if (control.What == TControlKind::Pause)
    Pause();
  else
    Continue();
  Send(client, TAck{control.Id, control.What == TControlKind::Pause ? "pause" : "continue"});
}

std::string TClassSession::Inject(const std::string& line) {
  TSeat& seat = SeatList.back();
  TCheckedAction checked = CheckAction(line, ActorOf(seat), Ctx);
  if (!checked.Problem.empty()) return checked.Problem;
  Queued(checked, seat, 0);
  return {};
}

bool TClassSession::InjectEvent(const engine::TEvent& event, std::string& why) {
  if (!Ctx.System) {
    why = "no case is running";
    return false;
  }
  const std::string line = engine::RecordLine(event, *Ctx.System, Ctx.Settings);
  if (line.empty()) {
    why = "the event names nothing the case has";
    return false;
  }
  why = Inject(line);
  return why.empty();
}

void TClassSession::Pause() {
  if (!Ctx.System || Ctx.State.Paused || Ctx.State.Running <= 0) return;
  const std::string problem =
      Inject("  0  " + Clock(Ctx.State.Time) + " SIMULATION PAUSE 0");
  if (!problem.empty()) Note("pause refused: " + problem);
}

void TClassSession::Continue() {
  if (!Ctx.System || Ctx.State.Ended || Ctx.State.Blackout) return;
  if (Ctx.State.Paused) {
    // What the pause holds plays first, as a replay plays it before it goes on.
    engine::PlayEvents(Ctx);
    StepsAtPause = Ctx.State.StepCount;
  } else if (Ctx.State.Running > 0) {
    return;
  }
  if (ContinueRequested) ContinueRequested();
  Publish();
}

std::string TClassSession::Annotate(const std::string& text, double minutes, int fontSize) {
  std::string shown = PrintableLine(text, 200);
  std::replace(shown.begin(), shown.end(), '\'', '`');
  if (shown.empty()) return "the annotation has no text";
  if (!(minutes > 0) || minutes > 24 * 60) return "an annotation shows for 0 to 1440 minutes";
  // Below where a case's script shows its own (at 5 %, 5 %) and below the instructor's still
  // shown, so that none covers another: a line of 16 pixels stands about 5 % of the main
  // window high.
  // The instructor's own count from when they are asked for: they show only at the next step.
  const Extended now = Ctx.State.Time;
  std::erase_if(AnnotationSlots, [now](const auto& slot) { return slot.second < now; });
  auto taken = [this](float y) {
    return std::any_of(Shown.begin(), Shown.end(),
                       [y](const auto& a) { return std::fabs(a.second.Y - y) < 5.5F; }) ||
           std::any_of(AnnotationSlots.begin(), AnnotationSlots.end(),
                       [y](const auto& slot) { return std::fabs(slot.first - y) < 5.5F; });
  };
  float y = 12;
  while (y < 84 && taken(y)) y += 6;
  const std::string problem = Inject("  0  " + Clock(Ctx.State.Time) + " SIMULATION ANNOTATE 1 " +
                util::FormatReal(minutes, 0, 1) + " " + std::to_string(fontSize) + " 5.0 " +
                util::FormatReal(y, 0, 1) + " '" + shown + "'");
  if (problem.empty())
    AnnotationSlots.emplace_back(y, now + static_cast<Extended>(minutes) * 60 +
                                        static_cast<Extended>(Ctx.FixedStep));
  return problem;
}

// --- Offers --------------------------------------------------------------------------------

TOfferInfo TClassSession::InfoOf(const TOffer& o) const {
  const model::PowerSystem* s = Ctx.System.get();
  auto number = [s](int area) { return s && area >= 1 && area <= s->AreaCount() ? s->Area(area).Number : 0; };
  TOfferInfo info;
  info.Id = o.Id;
  info.From = number(o.From);
  info.To = number(o.To);
  info.Buyer = number(o.Event->Index);
  info.Seller = number(o.Event->Seller);
  info.MW = o.Event->Value1 * 100.0;
  info.Price = o.Event->Value2 / 100.0;
  info.Start = static_cast<double>(o.Event->Time);
  info.End = static_cast<double>(o.Event->EndTime);
  info.ExpiresIn =
      o.State == TOfferState::Pending ? std::max(0.0, o.Expires - Options.WallClock()) : 0;
  info.State = o.State;
  return info;
}

std::vector<TOfferInfo> TClassSession::Offers() const {
  std::vector<TOfferInfo> out;
  for (const auto& o : OfferList) out.push_back(InfoOf(*o));
  return out;
}

void TClassSession::TellOffer(const TOffer& offer) {
  const QByteArray bytes = EncodeServer(InfoOf(offer));
  for (auto& [peer, client] : Clients) {
    if (!client->Seat || client->Closing) continue;
    const int area = client->Seat->Area;
    if (area == 0 || area == offer.From || area == offer.To) client->Peer->Send(bytes);
  }
}

void TClassSession::Expire() {
  const double now = Options.WallClock();
  for (auto& o : OfferList)
    if (o->State == TOfferState::Pending && o->Expires <= now) {
      o->State = TOfferState::Expired;
      Note("offer " + std::to_string(o->Id) + " expired");
      TellOffer(*o);
      Touch();
    }
}

void TClassSession::TellTeams() {
  TTeams t;
  for (const TSeat& s : SeatList)
    if (s.Area > 0) t.Teams.push_back({s.Number, s.Name, s.Joined, s.Connected});
  SendToJoined(EncodeServer(t));
  Touch();
}

// --- The simulation's side -----------------------------------------------------------------

void TClassSession::Publish(bool mandatory) {
  if (!Ctx.System) return;
  if (Ctx.State.Paused) StepsAtPause = Ctx.State.StepCount;
  std::vector<TPeer*> to;
  std::vector<TClient*> slow;
  for (const auto& [peer, client] : Clients) {
    if (!client->Seat || client->Closing) continue;
    if (client->Peer->Backlog() > Options.Limits.MaxBacklogBytes)
      slow.push_back(client.get());
    else
      to.push_back(client->Peer);
  }
  for (TClient* c : slow) Drop(*c, "too slow to take the session's state");
  // Nobody to tell: the step costs nothing more.
  if (to.empty()) return;
  const double now = Options.WallClock();
  if (now - LastStateWall < Options.MinStateSeconds) {
    DeferredMandatory = DeferredMandatory || mandatory;  // held for the next one
    return;
  }
  mandatory = mandatory || std::exchange(DeferredMandatory, false);
  LastStateWall = now;
  std::shared_ptr<TStateFrame> frame = Publisher->Spare();
  CaptureState(Ctx, *frame);
  if (Publisher->Offer(std::move(frame), mandatory)) Run([pub = Publisher] { pub->Flush(); });
}

void TClassSession::Poll() {
  const double now = Options.WallClock();
  std::vector<TClient*> silent;
  for (auto& [peer, client] : Clients)
    if (!client->Seat && !client->Closing && now - client->Since > Options.Limits.HelloSeconds)
      silent.push_back(client.get());
  for (TClient* c : silent) Drop(*c, "no \"hello\" within " +
                                         util::FormatReal(Options.Limits.HelloSeconds, 0, 0) + " s");
  Expire();
  Publish();
  if (CardsMinutes && CardsTable) {
    const long minute = CardsMinutes();
    if (minute != CardsMinute && minute > 0) {
      CardsMinute = minute;
      CardsShown = CardsTable();
      SendToJoined(EncodeServer(*CardsShown), /*instructorsOnly=*/true);
      Touch();
    }
  }
}

void TClassSession::Notice(const std::string& text, const std::string& caption) {
  SendToJoined(EncodeServer(TNotice{PrintableLine(text, 1000), PrintableLine(caption, 100)}));
}

std::int64_t TClassSession::ShowAnnotation(const std::string& text, int fontSize, float x,
                                           float y) {
  TAnnotate a;
  a.Handle = NextAnnotation++;
  a.Text = PrintableLine(text, 1000);
  a.FontSize = std::clamp(fontSize, 1, 400);
  a.X = std::clamp(x, 0.0F, 100.0F);
  a.Y = std::clamp(y, 0.0F, 100.0F);
  Shown[a.Handle] = a;
  SendToJoined(EncodeServer(a));
  return a.Handle;
}

void TClassSession::CloseAnnotation(std::int64_t handle) {
  if (Shown.erase(handle) == 0) return;
  SendToJoined(EncodeServer(TAnnotateEnd{handle}));
}

void TClassSession::Note(const std::string& line) {
  LogLines.push_back(Clock(Ctx.State.Time) + "  " + line);
  if (LogLines.size() > 2000) LogLines.erase(LogLines.begin(), LogLines.begin() + 500);
}

void TClassSession::Touch() {
  if (Changed) Changed();
}

}  // namespace ohmora::classroom
