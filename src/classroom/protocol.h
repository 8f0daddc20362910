#pragma once
// The messages of a class session, as they travel: one CBOR map per WebSocket binary message,
// whose "type" names the message and whose "v" (in "hello" and "welcome") the protocol version.
// docs/class-protocol.md is the schema: every message, every field, its type and its limits.
//
// Decoding is strict and total: any byte string gives either a message whose every field has
// been checked for its type and its range, or the reason it is not one. Nothing past a decoder
// ever sees a field of the wrong type. A client's messages are small (MaxClientMessageBytes);
// what a client may do with them is the authority's to say (classroom/authority.h).

#include <QByteArray>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "classroom/state.h"

namespace ohmora::classroom {

inline constexpr int ProtocolVersion = 1;
// The largest message a client may send, and the longest text in one.
inline constexpr qsizetype MaxClientMessageBytes = 4096;
inline constexpr std::size_t MaxLineLength = 512;
// The largest message a server may send (the welcome carries the case and its display).
inline constexpr qsizetype MaxServerMessageBytes = 256LL * 1024 * 1024;

// --- From a client ----------------------------------------------------------------------------

struct THello {
  int Version = ProtocolVersion;
  std::string Code;     // as typed
  std::string Program;  // the client's name and version, for the server's log
};
// One script line: what the desktop's windows build for a user action.
struct TAction {
  std::int64_t Id = 0;  // the client's number, echoed in the reply
  std::string Line;
};
// A team's answer to an offer made to it.
struct TAnswer {
  std::int64_t Id = 0;
  std::int64_t Offer = 0;
  bool Accept = false;
};
// The instructor's pause and continue.
enum class TControlKind { Pause, Continue };
struct TControl {
  std::int64_t Id = 0;
  TControlKind What = TControlKind::Pause;
};
using TClientMessage = std::variant<THello, TAction, TAnswer, TControl>;

QByteArray EncodeClient(const TClientMessage& message);
// False, with the reason, when the bytes are not a well-formed client message.
bool DecodeClient(const QByteArray& bytes, TClientMessage& message, std::string& problem);

// --- From the server --------------------------------------------------------------------------

struct TTeamInfo {
  int Area = 0;  // area number
  std::string Name;
  bool Joined = false;     // its team has joined at least once: offers to it wait for it
  bool Connected = false;  // its team is connected now
};

struct TWelcome {
  int Version = ProtocolVersion;
  bool Instructor = false;
  int Area = 0;  // the team's area number; 0 for the instructor
  std::string Label;  // "team North (area 1)", "instructor"
  std::string CaseName;  // the case file's name, without folders
  QByteArray CaseText;
  std::string DisplayName;  // the main oneline's file name; empty when the case has none
  QByteArray Display;
  double Step = 10;          // simulated seconds per step
  double OfferSeconds = 60;  // wall seconds an offer stays open
  std::vector<TTeamInfo> Teams;
};

struct TStateMessage {
  TStateDelta Delta;
};

struct TAck {
  std::int64_t Id = 0;
  std::string Text;
};

struct TError {
  std::int64_t Id = 0;  // the request it answers; 0 when it answers none
  std::string Code;     // "malformed", "unauthorised", "refused", "rate", "ended", ...
  std::string Text;
};

enum class TOfferState { Pending, Accepted, Declined, Expired, Withdrawn };
const char* OfferStateWord(TOfferState state);

struct TOfferInfo {
  std::int64_t Id = 0;
  int From = 0;  // area number of the team that made it
  int To = 0;    // area number of the team asked
  int Buyer = 0, Seller = 0;  // area numbers
  double MW = 0, Price = 0;   // MW, $/MWh
  double Start = 0, End = 0;  // simulated seconds
  double ExpiresIn = 0;       // wall seconds left while pending
  TOfferState State = TOfferState::Pending;
};

struct TTeams {
  std::vector<TTeamInfo> Teams;
};

struct TAnnotate {
  std::int64_t Handle = 0;
  std::string Text;
  int FontSize = 14;
  float X = 0, Y = 0;  // percent of the main window
};
struct TAnnotateEnd {
  std::int64_t Handle = 0;
};

// A message box of the simulation (a trip, a blackout, the end of the run).
struct TNotice {
  std::string Text, Caption;
};

// The report card's figures, a row per area, as the server formats them.
struct TCards {
  double Time = 0;
  std::vector<std::string> Columns;
  std::vector<std::vector<std::string>> Rows;
};

struct TBye {
  std::string Reason;
};

using TServerMessage = std::variant<TWelcome, TStateMessage, TAck, TError, TOfferInfo, TTeams,
                                    TAnnotate, TAnnotateEnd, TNotice, TCards, TBye>;

QByteArray EncodeServer(const TServerMessage& message);
bool DecodeServer(const QByteArray& bytes, TServerMessage& message, std::string& problem);

// A text that may travel: at most `limit` bytes of printable characters (tabs and other control
// characters become blanks, a line end ends it), so that nothing read from a peer can break a
// log line or a recording's comment.
std::string PrintableLine(const std::string& text, std::size_t limit);

}  // namespace ohmora::classroom
