#pragma once
// Class sessions in the desktop program: File > Host Class Session runs the session's server in
// this desktop, on the case open in it (this desktop is the instructor: its own actions are the
// instructor's, its Pause and Continue the session's); File > Join Class Session (or `ohmora
// --join HOST:PORT --code CODE`) joins a server's session as a team or as the instructor: the
// desktop shows the server's case, oneline, charts, area display, clock and lists as the server
// runs it, and sends what its windows would have executed to the server instead.
//
// A joined desktop never steps the case. Its window commands and its display settings (the
// oneline's detail, kV or per unit, animated flows) stay its own; an options dialog's settings
// that did not change send nothing; everything else goes to the server, which says whether it
// was done. A connection lost after joining is tried again every two seconds for two minutes:
// the team continues where its area stands.
//
// The Class Session window shows the session: who is connected (and, on the host, each area's
// join code), the trade offers (a team accepts or declines those made to it), the instructor's
// live table of the report cards with Pause, Continue, an event to inject and an annotation to
// broadcast, and what the session has said.

#include <QHostAddress>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "classnet/client.h"
#include "windows/class_mode.h"

class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QGroupBox;

namespace ohmora::windows {

class TMainForm;

struct THostOptions {
  std::string CasePath;  // the case to serve; it is opened afresh
  std::string Bind = "127.0.0.1";
  quint16 Port = 7420;   // 0: any free port
  double Step = 10;      // whole seconds
  std::uint64_t Seed = 1;
  std::string Record;    // empty: CASE-session-DATE-TIME.scp beside the case (or in the temporary folder)
  double OfferSeconds = 60;
  std::string CertFile, KeyFile;  // both for TLS
};

// File > Host Class Session: the dialog, then HostClassSession.
void HostClassSessionDialog(TMainForm& form);
// Opens the case afresh at the step and seed, starts the session's recording and its server,
// and shows the Class Session window with the join codes; the clock starts with Start/Restart.
// False, with the reason, when the case does not open or the server cannot listen.
bool HostClassSession(TMainForm& form, const THostOptions& options, std::string& problem);

// File > Join Class Session: the dialog, then JoinClassSession.
void JoinClassSessionDialog(TMainForm& form);
// Leaves any session and joins the server's; the case opens once the server has sent it.
void JoinClassSession(TMainForm& form, const classnet::TJoinOptions& options);

// The session's window, owned by the session (the main window's ClassMode).
class TClassSessionWindow : public QWidget {
 public:
  TClassSessionWindow(TClassMode& mode, QWidget* parent);
  ~TClassSessionWindow() override;
  // Fills every part again from the session.
  void Rebuild();

  QLabel* Header;
  QGroupBox *TeamsBox, *OffersBox, *CardsBox, *ControlsBox;
  QTableWidget *TeamTable, *OfferTable, *CardTable;
  QPushButton *AcceptButton, *DeclineButton;
  QPushButton *PauseButton, *ContinueButton, *InjectButton, *AnnotateButton;
  QLineEdit *InjectEdit, *AnnotationEdit;
  QDoubleSpinBox* AnnotationMinutes;
  QPlainTextEdit* MessageList;

 private:
  void AnswerSelected(bool accept);
  void Say(const std::string& problem);
  TClassMode& Mode;
  std::vector<std::int64_t> OfferRows;  // the offer of each row
  std::size_t MessagesShown = 0;
};

// The Class Session window of the main window's session; null when it has none.
TClassSessionWindow* ClassSessionWindow(TMainForm& form);
// The port the desktop's hosted session listens on; 0 when it hosts none.
quint16 ClassSessionPort(TMainForm& form);

}  // namespace ohmora::windows
