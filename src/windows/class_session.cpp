#include "windows/class_session.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "classnet/serve.h"
#include "classnet/server.h"
#include "classroom/session.h"
#include "engine/case_files.h"
#include "engine/event.h"
#include "engine/recorder.h"
#include "engine/step.h"
#include "platform/qt_messages.h"
#include "util/format.h"
#include "util/paths.h"
#include "util/text.h"
#include "windows/main_form.h"
#include "windows/session_report.h"

namespace ohmora::windows {

namespace fs = std::filesystem;

namespace {

std::string Clock(Extended t) {
  return util::FormatTime(t, 0, true, false, true);
}

std::string Stamp() {
  return QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")).toStdString();
}

// A message of the session beside the user's work: the session goes on while it is read.
void Tell(QWidget* parent, const std::string& caption, const std::string& text) {
  auto* box = new QMessageBox(
      QMessageBox::Information,
      QString::fromStdString(caption.empty() ? std::string(platform::ProgramName) : caption),
      QString::fromStdString(text), QMessageBox::Ok, parent);
  box->setObjectName("ClassSessionNotice");
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  box->show();
}

// The display settings are each desktop's own; the window commands too.
bool LocalOnly(const engine::TEvent& e) {
  if (e.Object == engine::ObjWindow) return true;
  if (e.Object != engine::ObjSimulation) return false;
  switch (e.Field) {
    case engine::FldVoltPU:
    case engine::FldVoltKV:
    case engine::FldOnelineDetail:
    case engine::FldAnimatedFlows:
    case engine::FldPieChartStyle:
      return true;
    default:
      return false;
  }
}

// What the options dialog sends for settings that stand as they are: nothing to ask for.
bool ChangesNothing(const engine::TEvent& e, const engine::TSimContext& c) {
  const bool on = e.Value1 != 0;
  if (e.Object == engine::ObjSimulation && e.Field == engine::FldUnexpectedEvents)
    return static_cast<int>(std::lround(e.Value1)) == c.UnexpectedEventsLevel;
  if (e.Object == engine::ObjSimulation && e.Field == engine::FldEnforceGenRampLimits)
    return on == c.Settings.EnforceGenMWRampLimits;
  if (e.Object == engine::ObjArea && e.Field == engine::FldAGC && c.System &&
      e.Index >= 1 && e.Index <= c.System->AreaCount()) {
    const int status = c.System->Area(e.Index).ControlStatus;
    return on ? status == 2 : status == 0;
  }
  return engine::IsOutputRequest(e.Object);
}

std::string AreaLabel(const model::PowerSystem* s, int number) {
  if (!s) return std::to_string(number);
  const int a = s->FindArea(number);
  const std::string name = a ? util::TrimTo(s->Area(a).Name, 0) : std::string();
  return std::to_string(number) + (name.empty() ? "" : " " + name);
}

// --- The host's relay to the main window -------------------------------------------------------

// The hosting desktop's simulation tells its windows, and through the session every client.
class THostRelay : public engine::TSimHost {
 public:
  THostRelay(engine::TSimHost& inner, classroom::TClassSession& session)
      : Inner(inner), Session(session) {}
  void UpdateDisplay(bool mandatory) override {
    Inner.UpdateDisplay(mandatory);
    Session.Publish(mandatory);
  }
  void RefreshAnimated() override {
    Inner.RefreshAnimated();
    Session.Publish();
  }
  void Pause() override {
    Inner.Pause();
    Session.Publish();
  }
  void Continue() override {
    Inner.Continue();
    Session.Publish();
  }
  void RunCommandsChanged() override { Inner.RunCommandsChanged(); }
  bool ClockShown() const override { return Inner.ClockShown(); }
  void UpdateClock(Extended t, Extended start, Extended end, bool seconds) override {
    Inner.UpdateClock(t, start, end, seconds);
  }
  void PaintGrey(bool grey) override { Inner.PaintGrey(grey); }
  void DisplayModeChanged(int mode) override { Inner.DisplayModeChanged(mode); }
  void AnimatedFlowsChanged(int setting) override { Inner.AnimatedFlowsChanged(setting); }
  void PieChartStyleChanged(int style) override { Inner.PieChartStyleChanged(style); }
  // A fixed step set by an event is not passed on: the session keeps the step it is served at,
  // on whose grid its recording replays.
  engine::TSimWindow* FindWindow(const std::string& kind, const std::string& id) override {
    return Inner.FindWindow(kind, id);
  }
  engine::TOpenResult OpenWindow(const std::string& kind, const std::string& id,
                                 engine::TWindowPlacement& placement, bool keep) override {
    return Inner.OpenWindow(kind, id, placement, keep);
  }
  int ShowAnnotation(const std::string& text, int size, Single x, Single y) override {
    const int handle = Inner.ShowAnnotation(text, size, x, y);
    Handles[handle] = Session.ShowAnnotation(text, size, x, y);
    return handle;
  }
  void CloseAnnotation(int handle) override {
    Inner.CloseAnnotation(handle);
    if (auto it = Handles.find(handle); it != Handles.end()) {
      Session.CloseAnnotation(it->second);
      Handles.erase(it);
    }
  }

 private:
  engine::TSimHost& Inner;
  classroom::TClassSession& Session;
  std::map<int, std::int64_t> Handles;
};

// --- Hosting -------------------------------------------------------------------------------------

class THostedSession : public TClassMode {
 public:
  THostedSession(TMainForm& form, const THostOptions& o)
      : Form(form), Ctx(form.Context()), Options(o), Sink(form.Messages()) {}

  ~THostedSession() override {
    Changed = nullptr;
    if (Session) Session->Changed = nullptr;
    if (Server) {
      Server->CloseAll("the instructor ended the session");
      Server->WaitClosed(1000);
    }
    if (Ctx.Host == Relay.get()) Ctx.Host = &static_cast<engine::TSimHost&>(Form);
    if (Ctx.Sink == &Sink) Ctx.Sink = &Form.Messages();
    if (Ctx.Recorder == &Recorder) Ctx.Recorder = nullptr;
    Recorder.Stop();
    delete Window.data();
    Server.reset();  // before the session it serves
  }

  bool Start(std::string& problem) {
    QHostAddress bind;
    if (!bind.setAddress(QString::fromStdString(Options.Bind))) {
      problem = "\"" + Options.Bind + "\" is not an IP address";
      return false;
    }
    RecordPath = Options.Record;
    if (RecordPath.empty()) {
      const fs::path folder = fs::path(Ctx.CasePath).parent_path();
      const std::string name =
          fs::path(Ctx.CasePath).stem().string() + "-session-" +
          QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss").toStdString() + ".scp";
      const bool writable = QFileInfo(QString::fromStdString(folder.string())).isWritable() &&
                            !util::IsLaidOutReadOnly(folder);
      RecordPath =
          ((writable ? folder
                     : fs::path(QStandardPaths::writableLocation(QStandardPaths::TempLocation)
                                    .toStdString())) /
           name)
              .string();
    }
    if (engine::IsOwnFile(engine::CaseFilesOf(Ctx), RecordPath)) {
      problem = "the recording " + RecordPath + " would overwrite one of the case's own files";
      return false;
    }
    if (const std::string p = engine::ReadOnlyFolderProblem(RecordPath); !p.empty()) {
      problem = "the recording " + RecordPath + ": " + p;
      return false;
    }
    if (!Recorder.Start(RecordPath)) {
      problem = "the recording " + RecordPath + " cannot be created";
      return false;
    }
    Recorder.Comment = [](const engine::TEvent& e) {
      return classnet::RecordingComment(e, engine::InstructorSource);
    };
    classroom::TSessionOptions so;
    so.OfferSeconds = Options.OfferSeconds;
    try {
      Session = std::make_unique<classroom::TClassSession>(
          Ctx, classroom::TSessionFiles::Read(Ctx.CasePath, Ctx.Settings.MainOneline), so);
    } catch (const TOhmoraError& e) {
      problem = e.Text;
      return false;
    }
    if (const report::TReportCard* card = SessionCard(Form)) Session->ShowCards(*card);
    Session->ContinueRequested = [this] {
      if (Ctx.State.Time == Ctx.Settings.StartTime && Ctx.State.Running <= 0 &&
          !Ctx.State.Paused)
        Form.StartRestart();
      else
        Form.Continue();
    };
    Session->Changed = [this] {
      if (Changed) Changed();
    };
    Server = std::make_unique<classnet::TClassServer>(*Session);
    classnet::TListenOptions l;
    l.Address = bind;
    l.Port = Options.Port;
    l.CertFile = Options.CertFile;
    l.KeyFile = Options.KeyFile;
    if (!Server->Listen(l, problem)) return false;
    Relay = std::make_unique<THostRelay>(static_cast<engine::TSimHost&>(Form), *Session);
    Ctx.Host = Relay.get();
    Sink.Session = Session.get();
    Ctx.Sink = &Sink;
    Ctx.Recorder = &Recorder;
    Poll.setInterval(100);
    QObject::connect(&Poll, &QTimer::timeout, &Poll, [this] { Session->Poll(); });
    Poll.start();
    Window = new TClassSessionWindow(*this, &Form);
    Window->show();
    return true;
  }

  quint16 Port() const { return Server ? Server->Port() : 0; }
  classroom::TClassSession& TheSession() { return *Session; }

  // --- engine::TActionForwarder: the instructor's own actions are queued as the session's ---
  bool Forward(std::unique_ptr<engine::TEvent>& event) override {
    if (!event || LocalOnly(*event)) return false;
    if (ChangesNothing(*event, Ctx)) return true;
    std::string why;
    if (!Session->InjectEvent(*event, why)) {
      Messages_.push_back(Stamp() + "  not done: " + why);
      Tell(&Form, "Class Session", "Not done: " + why);
    }
    if (Changed) Changed();
    return true;
  }

  // --- TClassMode ---
  bool Hosting() const override { return true; }
  bool Instructor() const override { return true; }
  bool StartCommand() override {
    if (Ctx.State.Time == Ctx.Settings.StartTime) return false;  // the first start
    Tell(&Form, "Class Session",
         "A class session runs once, from its start: to play it again, host a new session.");
    return true;
  }
  bool PauseCommand() override {
    Session->Pause();
    return true;
  }
  bool ContinueCommand() override {
    Session->Continue();
    return true;
  }
  std::string CaptionNote() const override {
    return " - hosting a class session on port " + std::to_string(Port());
  }
  std::string Title() const override {
    return "Instructor: serving " + fs::path(Ctx.CasePath).filename().string() + " on " +
           Options.Bind + ":" + std::to_string(Port()) + (Server && Server->Secure() ? " (TLS)" : "") +
           ", step " + util::FormatReal(Options.Step, 0, 0) + " s, seed " +
           std::to_string(Options.Seed) + "\nRecording into " + RecordPath;
  }
  std::vector<TTeamRow> Teams() const override {
    std::vector<TTeamRow> rows;
    for (const classroom::TSeat& s : Session->Seats())
      rows.push_back({s.Number, s.Area ? s.Name : "Instructor", s.Code.Shown(),
                      s.Connected ? "connected" : s.Joined ? "left" : s.Area ? "automatic" : ""});
    return rows;
  }
  std::vector<classroom::TOfferInfo> Offers() const override { return Session->Offers(); }
  int OwnArea() const override { return 0; }
  const classroom::TCards* Cards() const override {
    return Session->LastCards() ? &*Session->LastCards() : nullptr;
  }
  const std::vector<std::string>& Messages() const override {
    Merged = Session->Log();
    Merged.insert(Merged.end(), Messages_.begin(), Messages_.end());
    return Merged;
  }
  void Answer(std::int64_t, bool) override {}
  std::string Inject(const std::string& line) override { return Session->Inject(line); }
  std::string Annotate(const std::string& text, double minutes) override {
    return Session->Annotate(text, minutes);
  }

  QPointer<TClassSessionWindow> Window;

 private:
  TMainForm& Form;
  engine::TSimContext& Ctx;
  THostOptions Options;
  classnet::TSessionSink Sink;
  engine::TRecorder Recorder;
  std::string RecordPath;
  std::unique_ptr<classroom::TClassSession> Session;
  std::unique_ptr<classnet::TClassServer> Server;
  std::unique_ptr<THostRelay> Relay;
  QTimer Poll;
  std::vector<std::string> Messages_;
  mutable std::vector<std::string> Merged;
};

// --- Joining -------------------------------------------------------------------------------------

class TJoinedSession : public TClassMode {
 public:
  TJoinedSession(TMainForm& form, classnet::TJoinOptions options)
      : Form(form), Ctx(form.Context()), Options(std::move(options)), Client(form.Context()) {
    Client.BeforeLoad = [this] { Form.CloseCaseWindows(); };
    Client.Welcomed = [this](bool fresh) { Welcomed(fresh); };
    Client.StateApplied = [this](const classroom::TStateDelta& d) { Applied(d); };
    Client.Replied = [this](std::int64_t id, bool ok, const std::string& code,
                            const std::string& text) { Reply(id, ok, code, text); };
    Client.OfferChanged = [this](const classroom::TOfferInfo& o) { Offered(o); };
    Client.TeamsChanged = [this] { Touch(); };
    Client.CardsChanged = [this](const classroom::TCards&) { Touch(); };
    Client.AnnotationShown = [this](const classroom::TAnnotate& a) {
      Annotations[a.Handle] = Form.ShowAnnotation(a.Text, a.FontSize, a.X, a.Y);
    };
    Client.AnnotationEnded = [this](std::int64_t handle) {
      if (auto it = Annotations.find(handle); it != Annotations.end()) {
        Form.CloseAnnotation(it->second);
        Annotations.erase(it);
      }
    };
    Client.Noticed = [this](const classroom::TNotice& n) {
      Note((n.Caption.empty() ? "" : n.Caption + ": ") + n.Text);
      Tell(&Form, n.Caption, n.Text);
    };
    Client.Closed = [this](const std::string& reason) { Lost(reason); };
    Retry.setSingleShot(true);
    QObject::connect(&Retry, &QTimer::timeout, &Retry, [this] { Client.Join(Options); });
    Tick.setInterval(500);
    QObject::connect(&Tick, &QTimer::timeout, &Tick, [this] { Touch(); });
  }

  ~TJoinedSession() override {
    Changed = nullptr;
    Retry.stop();
    Client.Closed = nullptr;
    Client.Leave();
    delete Window.data();
  }

  void Join() {
    Note("joining " + Options.Host + ":" + std::to_string(Options.Port) + "...");
    Window = new TClassSessionWindow(*this, &Form);
    Window->show();
    Tick.start();
    Client.Join(Options);
  }

  // --- engine::TActionForwarder ---
  bool Forward(std::unique_ptr<engine::TEvent>& event) override {
    if (!event || LocalOnly(*event)) return false;
    if (ChangesNothing(*event, Ctx)) return true;
    if (!Client.Joined()) {
      Tell(&Form, "Class Session", "Not connected to the session: the action is not sent.");
      return true;
    }
    const std::string line = Ctx.System ? engine::RecordLine(*event, *Ctx.System, Ctx.Settings)
                                        : std::string();
    if (const std::int64_t id = Client.Act(line)) Sent[id] = util::TrimTo(line, 0);
    return true;
  }

  // --- TClassMode ---
  bool Hosting() const override { return false; }
  bool Instructor() const override { return Client.Instructor(); }
  bool StartCommand() override { return true; }  // the server's clock is the instructor's
  bool PauseCommand() override {
    if (Client.Instructor()) Client.Control(classroom::TControlKind::Pause);
    return true;
  }
  bool ContinueCommand() override {
    if (Client.Instructor()) Client.Control(classroom::TControlKind::Continue);
    return true;
  }
  std::string CaptionNote() const override {
    const std::string who = Client.Welcome().Label.empty() ? "joining" : Client.Welcome().Label;
    return " - class session: " + who + (Client.Joined() ? "" : " (not connected)");
  }
  std::string Title() const override {
    const std::string at = Options.Host + ":" + std::to_string(Options.Port);
    if (!Client.Joined()) return "Not connected to " + at;
    const std::string who = Client.Instructor() ? "Instructor" : Client.Welcome().Label;
    return who + ", connected to " + at + (Options.Tls ? " (TLS)" : "") +
           "\nThe server runs the case at steps of " +
           util::FormatReal(Client.Welcome().Step, 0, 0) + " s; offers stay open " +
           util::FormatReal(Client.Welcome().OfferSeconds, 0, 0) + " s";
  }
  std::vector<TTeamRow> Teams() const override {
    std::vector<TTeamRow> rows;
    // Away from the session this desktop knows nothing of who is connected now.
    const bool here = !Away;
    for (const classroom::TTeamInfo& t : Client.Teams())
      rows.push_back({t.Area, t.Name, "",
                      !here         ? "not known"
                      : t.Connected ? "connected"
                      : t.Joined    ? "left"
                                    : "automatic"});
    return rows;
  }
  std::vector<classroom::TOfferInfo> Offers() const override {
    std::vector<classroom::TOfferInfo> out;
    for (const auto& [id, o] : Client.Offers()) out.push_back(o);
    return out;
  }
  int OwnArea() const override { return Client.Instructor() ? 0 : Client.Welcome().Area; }
  const classroom::TCards* Cards() const override { return Client.Cards(); }
  const std::vector<std::string>& Messages() const override { return Log; }
  void Answer(std::int64_t offer, bool accept) override {
    if (const std::int64_t id = Client.Answer(offer, accept))
      Sent[id] = std::string(accept ? "accept" : "decline") + " offer " + std::to_string(offer);
  }
  std::string Inject(const std::string& line) override {
    if (!Client.Joined()) return "not connected";
    if (const std::int64_t id = Client.Act(line)) Sent[id] = util::TrimTo(line, 0);
    return {};
  }
  std::string Annotate(const std::string& text, double minutes) override {
    std::string shown = classroom::PrintableLine(text, 200);
    std::replace(shown.begin(), shown.end(), '\'', '`');
    if (shown.empty()) return "the annotation has no text";
    return Inject("  0  " + Clock(Ctx.State.Time) + " SIMULATION ANNOTATE 1 " +
                  util::FormatReal(minutes, 0, 1) + " 16 2.0 2.0 '" + shown + "'");
  }

  QPointer<TClassSessionWindow> Window;

 private:
  void Note(const std::string& line) {
    Log.push_back(Stamp() + "  " + line);
    if (Log.size() > 1000) Log.erase(Log.begin(), Log.begin() + 200);
    Touch();
  }
  void Touch() {
    if (Changed) Changed();
  }

  void Welcomed(bool fresh) {
    Tries = 0;
    Away = false;
    WasJoined = true;
    Grey = false;
    Note("joined as " + Client.Welcome().Label);
    if (fresh) {
      if (!Form.ShowSessionCase()) Note("the session's case has no oneline to show");
    } else {
      Form.UpdateDisplay(true);
    }
    Form.RunCommandsChanged();
    Form.UpdateCaption();
    if (Window) Window->raise();
  }

  void Applied(const classroom::TStateDelta& d) {
    if (Form.ClockShown())
      Form.UpdateClock(Ctx.State.Time, Ctx.Settings.StartTime, Ctx.Settings.EndTime,
                       Ctx.Settings.SimTimeSpeedup < 10);
    Form.UpdateDisplay(d.Mandatory);
    Form.RunCommandsChanged();
    if (Ctx.State.Blackout && !Grey) {
      Grey = true;
      Form.PaintGrey(true);
    }
  }

  void Reply(std::int64_t id, bool ok, const std::string& code, const std::string& text) {
    const auto it = Sent.find(id);
    const std::string what = it == Sent.end() ? std::string() : it->second;
    if (it != Sent.end()) Sent.erase(it);
    if (ok) {
      Note((what.empty() ? "" : what + ": ") + text);
      return;
    }
    Note("not done" + (what.empty() ? "" : " (" + what + ")") + ": " + text);
    if (code != "malformed") Tell(&Form, "Class Session", "Not done: " + text);
  }

  void Offered(const classroom::TOfferInfo& o) {
    const model::PowerSystem* s = Ctx.System.get();
    const std::string deal = util::FormatReal(o.MW, 0, 0) + " MW at " +
                             util::FormatReal(o.Price, 0, 2) + " $/MWh, " + AreaLabel(s, o.Seller) +
                             " selling to " + AreaLabel(s, o.Buyer);
    Note("offer " + std::to_string(o.Id) + " " + classroom::OfferStateWord(o.State) + ": " + deal);
    if (o.State == classroom::TOfferState::Pending && o.To == OwnArea() && Window) {
      Window->show();
      Window->raise();
    }
  }

  void Lost(const std::string& reason) {
    Away = true;
    Note("the connection ended: " + reason);
    Form.UpdateCaption();
    Form.RunCommandsChanged();
    // Refused at the door (a wrong code, a full session), or sent away: there is nothing to try
    // again.
    if (!WasJoined || Client.Dismissed()) {
      Tell(&Form, "Class Session",
           (WasJoined ? "The class session has ended for this desktop: "
                      : "The session could not be joined: ") +
               reason);
      return;
    }
    if (++Tries > 60) {
      Tell(&Form, "Class Session", "The session is lost: " + reason);
      return;
    }
    Retry.start(2000);
  }

  TMainForm& Form;
  engine::TSimContext& Ctx;
  classnet::TJoinOptions Options;
  classnet::TClassClient Client;
  std::vector<std::string> Log;
  std::map<std::int64_t, std::string> Sent;
  std::map<std::int64_t, int> Annotations;
  QTimer Retry, Tick;
  int Tries = 0;
  bool WasJoined = false;
  bool Away = false;  // the connection ended since the last welcome
  bool Grey = false;
};

// --- Dialogs -------------------------------------------------------------------------------------

QLineEdit* FileField(QWidget* parent, QFormLayout* form, const QString& label,
                     const QString& filter, bool save) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  auto* edit = new QLineEdit(row);
  auto* browse = new QPushButton("...", row);
  browse->setFixedWidth(32);
  h->addWidget(edit);
  h->addWidget(browse);
  QObject::connect(browse, &QPushButton::clicked, edit, [edit, filter, save, parent] {
    const QString f = save ? QFileDialog::getSaveFileName(parent, QString(), edit->text(), filter)
                           : QFileDialog::getOpenFileName(parent, QString(), edit->text(), filter);
    if (!f.isEmpty()) edit->setText(f);
  });
  form->addRow(label, row);
  return edit;
}

}  // namespace

// --- The window ----------------------------------------------------------------------------------

TClassSessionWindow::TClassSessionWindow(TClassMode& mode, QWidget* parent)
    : QWidget(parent, Qt::Tool), Mode(mode) {
  setObjectName("ClassSession");
  setWindowTitle("Class Session");
  auto* layout = new QVBoxLayout(this);
  Header = new QLabel(this);
  QFont bold = Header->font();
  bold.setBold(true);
  Header->setFont(bold);
  Header->setWordWrap(true);
  layout->addWidget(Header);

  auto table = [this](QGroupBox* box, const QStringList& heads) {
    auto* t = new QTableWidget(0, heads.size(), box);
    t->setHorizontalHeaderLabels(heads);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return t;
  };
  TeamsBox = new QGroupBox("Teams", this);
  TeamTable = table(TeamsBox, {"Area", "Team", "Join code", "State"});
  (new QVBoxLayout(TeamsBox))->addWidget(TeamTable);
  layout->addWidget(TeamsBox);

  OffersBox = new QGroupBox("Trade offers", this);
  OfferTable = table(OffersBox, {"Offer", "Seller", "Buyer", "MW", "$/MWh", "From", "Until",
                                 "State", "Answer within"});
  auto* offerLayout = new QVBoxLayout(OffersBox);
  offerLayout->addWidget(OfferTable);
  auto* answers = new QHBoxLayout;
  AcceptButton = new QPushButton("Accept", OffersBox);
  DeclineButton = new QPushButton("Decline", OffersBox);
  answers->addStretch();
  answers->addWidget(AcceptButton);
  answers->addWidget(DeclineButton);
  offerLayout->addLayout(answers);
  layout->addWidget(OffersBox);
  connect(AcceptButton, &QPushButton::clicked, this, [this] { AnswerSelected(true); });
  connect(DeclineButton, &QPushButton::clicked, this, [this] { AnswerSelected(false); });
  connect(OfferTable, &QTableWidget::itemSelectionChanged, this, [this] { Rebuild(); });

  CardsBox = new QGroupBox("Report cards", this);
  CardTable = table(CardsBox, {});
  // The table keeps its height when the first cards come in, so that the buttons below it stay
  // where the instructor found them.
  CardTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  (new QVBoxLayout(CardsBox))->addWidget(CardTable);
  layout->addWidget(CardsBox);

  ControlsBox = new QGroupBox("Instructor", this);
  auto* controls = new QFormLayout(ControlsBox);
  auto* run = new QHBoxLayout;
  PauseButton = new QPushButton("Pause", ControlsBox);
  ContinueButton = new QPushButton("Continue", ControlsBox);
  run->addWidget(PauseButton);
  run->addWidget(ContinueButton);
  run->addStretch();
  controls->addRow("Simulation", run);
  auto* inject = new QHBoxLayout;
  InjectEdit = new QLineEdit(ControlsBox);
  InjectEdit->setPlaceholderText("0 08:40:00 BRANCH 7 8 1 OPEN");
  InjectButton = new QPushButton("Inject", ControlsBox);
  inject->addWidget(InjectEdit);
  inject->addWidget(InjectButton);
  controls->addRow("Script event", inject);
  auto* note = new QHBoxLayout;
  AnnotationEdit = new QLineEdit(ControlsBox);
  AnnotationMinutes = new QDoubleSpinBox(ControlsBox);
  AnnotationMinutes->setRange(0.5, 240);
  AnnotationMinutes->setValue(5);
  AnnotationMinutes->setSuffix(" min");
  AnnotateButton = new QPushButton("Broadcast", ControlsBox);
  note->addWidget(AnnotationEdit);
  note->addWidget(AnnotationMinutes);
  note->addWidget(AnnotateButton);
  controls->addRow("Annotation", note);
  layout->addWidget(ControlsBox);
  connect(PauseButton, &QPushButton::clicked, this, [this] { Mode.PauseCommand(); });
  connect(ContinueButton, &QPushButton::clicked, this, [this] { Mode.ContinueCommand(); });
  connect(InjectButton, &QPushButton::clicked, this, [this] {
    Say(Mode.Inject(InjectEdit->text().toStdString()));
    InjectEdit->clear();
  });
  connect(AnnotateButton, &QPushButton::clicked, this, [this] {
    Say(Mode.Annotate(AnnotationEdit->text().toStdString(), AnnotationMinutes->value()));
    AnnotationEdit->clear();
  });

  MessageList = new QPlainTextEdit(this);
  MessageList->setReadOnly(true);
  MessageList->setMaximumBlockCount(500);
  MessageList->setMinimumHeight(90);
  layout->addWidget(new QLabel("Messages", this));
  layout->addWidget(MessageList);

  Mode.Changed = [this] { Rebuild(); };
  Rebuild();
  // A pending offer's time to answer counts down by the second, between the server's news.
  auto* countdown = new QTimer(this);
  countdown->setInterval(1000);
  connect(countdown, &QTimer::timeout, this, [this] {
    const std::vector<classroom::TOfferInfo> offers = Mode.Offers();
    if (std::any_of(offers.begin(), offers.end(), [](const classroom::TOfferInfo& o) {
          return o.State == classroom::TOfferState::Pending;
        }))
      Rebuild();
  });
  countdown->start();
  resize(Mode.Instructor() ? 860 : 620, Mode.Instructor() ? 760 : 520);
  // At the main window's right edge, clear of the oneline's left side where its case begins.
  if (parent) {
    const QRect room = parent->geometry();
    move(std::max(room.left(), room.right() - width() - 24), room.top() + 60);
  }
}

TClassSessionWindow::~TClassSessionWindow() {
  Mode.Changed = nullptr;
}

namespace {

// A table as tall as its rows (up to `most` of them), so that a short list needs no scrolling.
void FitRows(QTableWidget* t, int most) {
  const int rows = std::clamp(t->rowCount(), 1, most);
  const int row = t->verticalHeader()->defaultSectionSize();
  const int height = t->horizontalHeader()->height() + rows * row + 2 * t->frameWidth() +
                     (t->horizontalScrollBar()->isVisible() ? t->horizontalScrollBar()->height() : 0);
  t->setFixedHeight(height);
}

}  // namespace

void TClassSessionWindow::Say(const std::string& problem) {
  if (!problem.empty()) MessageList->appendPlainText(QString::fromStdString("not done: " + problem));
}

void TClassSessionWindow::AnswerSelected(bool accept) {
  const int row = OfferTable->currentRow();
  if (row < 0 || row >= static_cast<int>(OfferRows.size())) return;
  Mode.Answer(OfferRows[static_cast<std::size_t>(row)], accept);
}

void TClassSessionWindow::Rebuild() {
  const bool instructor = Mode.Instructor();
  Header->setText(QString::fromStdString(Mode.Title()));
  ControlsBox->setVisible(instructor);
  CardsBox->setVisible(instructor);

  const auto teams = Mode.Teams();
  TeamTable->setColumnHidden(2, !Mode.Hosting());
  TeamTable->setRowCount(static_cast<int>(teams.size()));
  for (int r = 0; r < static_cast<int>(teams.size()); ++r) {
    const TClassMode::TTeamRow& t = teams[static_cast<std::size_t>(r)];
    const QString cells[] = {t.Area ? QString::number(t.Area) : QString(),
                             QString::fromStdString(t.Name), QString::fromStdString(t.Code),
                             QString::fromStdString(t.State)};
    for (int c = 0; c < 4; ++c) TeamTable->setItem(r, c, new QTableWidgetItem(cells[c]));
  }

  // Offers: the pending ones first, then the newest.
  std::vector<classroom::TOfferInfo> offers = Mode.Offers();
  std::stable_sort(offers.begin(), offers.end(), [](const auto& a, const auto& b) {
    const bool pa = a.State == classroom::TOfferState::Pending;
    const bool pb = b.State == classroom::TOfferState::Pending;
    return pa != pb ? pa : a.Id > b.Id;
  });
  const std::int64_t selected =
      OfferTable->currentRow() >= 0 &&
              OfferTable->currentRow() < static_cast<int>(OfferRows.size())
          ? OfferRows[static_cast<std::size_t>(OfferTable->currentRow())]
          : 0;
  OfferRows.clear();
  const QSignalBlocker quiet(OfferTable);
  OfferTable->setRowCount(static_cast<int>(offers.size()));
  bool canAnswer = false;
  for (int r = 0; r < static_cast<int>(offers.size()); ++r) {
    const classroom::TOfferInfo& o = offers[static_cast<std::size_t>(r)];
    OfferRows.push_back(o.Id);
    const bool pending = o.State == classroom::TOfferState::Pending;
    const QString cells[] = {
        QString::number(o.Id),
        QString::number(o.Seller),
        QString::number(o.Buyer),
        QString::fromStdString(util::FormatReal(o.MW, 0, 0)),
        QString::fromStdString(util::FormatReal(o.Price, 0, 2)),
        QString::fromStdString(Clock(o.Start)),
        QString::fromStdString(Clock(o.End)),
        QString::fromStdString(std::string(classroom::OfferStateWord(o.State)) +
                               (o.To == Mode.OwnArea() && pending ? " (to you)" : "")),
        pending ? QString::number(std::ceil(o.ExpiresIn)) + " s" : QString()};
    for (int c = 0; c < 9; ++c) OfferTable->setItem(r, c, new QTableWidgetItem(cells[c]));
    if (o.Id == selected) {
      OfferTable->selectRow(r);
      canAnswer = pending && o.To == Mode.OwnArea() && o.To != 0;
    }
  }
  FitRows(TeamTable, 16);
  FitRows(OfferTable, 6);
  AcceptButton->setVisible(!instructor);
  DeclineButton->setVisible(!instructor);
  AcceptButton->setEnabled(canAnswer);
  DeclineButton->setEnabled(canAnswer);

  if (instructor) {
    if (const classroom::TCards* cards = Mode.Cards()) {
      CardsBox->setTitle(QString::fromStdString("Report cards at " + Clock(cards->Time)));
      CardTable->setColumnCount(static_cast<int>(cards->Columns.size()));
      QStringList heads;
      for (const std::string& c : cards->Columns) heads << QString::fromStdString(c);
      CardTable->setHorizontalHeaderLabels(heads);
      CardTable->setRowCount(static_cast<int>(cards->Rows.size()));
      for (int r = 0; r < static_cast<int>(cards->Rows.size()); ++r)
        for (int c = 0; c < static_cast<int>(cards->Rows[static_cast<std::size_t>(r)].size()); ++c)
          CardTable->setItem(r, c, new QTableWidgetItem(QString::fromStdString(
                                       cards->Rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)])));
    } else {
      CardsBox->setTitle("Report cards (after the first simulated minute)");
      // A row per area already, as the cards will stand.
      std::vector<TClassMode::TTeamRow> areas = Mode.Teams();
      std::erase_if(areas, [](const TClassMode::TTeamRow& t) { return t.Area == 0; });
      CardTable->setColumnCount(2);
      CardTable->setHorizontalHeaderLabels({"Area", "Team"});
      CardTable->setRowCount(static_cast<int>(areas.size()));
      for (int r = 0; r < static_cast<int>(areas.size()); ++r) {
        const TClassMode::TTeamRow& t = areas[static_cast<std::size_t>(r)];
        CardTable->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(
                                     std::to_string(t.Area) + " " + t.Name)));
        CardTable->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(t.State)));
      }
    }
    FitRows(CardTable, 16);
  }

  const auto& messages = Mode.Messages();
  if (messages.size() < MessagesShown) MessagesShown = 0;
  for (; MessagesShown < messages.size(); ++MessagesShown)
    MessageList->appendPlainText(QString::fromStdString(messages[MessagesShown]));
}

TClassSessionWindow* ClassSessionWindow(TMainForm& form) {
  if (auto* h = dynamic_cast<THostedSession*>(form.ClassMode())) return h->Window.data();
  if (auto* j = dynamic_cast<TJoinedSession*>(form.ClassMode())) return j->Window.data();
  return nullptr;
}

quint16 ClassSessionPort(TMainForm& form) {
  const auto* h = dynamic_cast<THostedSession*>(form.ClassMode());
  return h ? h->Port() : 0;
}

// --- Commands ------------------------------------------------------------------------------------

bool HostClassSession(TMainForm& form, const THostOptions& options, std::string& problem) {
  if (!(options.Step > 0) || options.Step != std::floor(options.Step)) {
    problem = "the step must be a whole number of seconds";
    return false;
  }
  form.SetClassMode(nullptr);
  form.SetSeed(options.Seed);
  form.SetFixedStep(options.Step);
  if (!form.OpenCasePath(options.CasePath)) {
    problem = "the case " + options.CasePath + " does not open";
    return false;
  }
  engine::TSimContext& c = form.Context();
  if (c.Settings.StartTime != std::floor(c.Settings.StartTime)) {
    problem = "the case starts at a fraction of a second; a recording writes whole seconds";
    return false;
  }
  auto mode = std::make_unique<THostedSession>(form, options);
  if (!mode->Start(problem)) return false;
  form.SetClassMode(std::move(mode));
  return true;
}

void HostClassSessionDialog(TMainForm& form) {
  TDesktop::TModalScope scope(form);
  QDialog dialog(&form);
  dialog.setObjectName("HostClassSession");
  dialog.setWindowTitle("Host Class Session");
  dialog.setMinimumWidth(620);  // a case's path and the recording's read whole
  auto* layout = new QFormLayout(&dialog);
  QLineEdit* casePath =
      FileField(&dialog, layout, "Case", "Ohmora Case (*.omc *.OMC)", /*save=*/false);
  casePath->setText(QString::fromStdString(form.Context().CasePath));
  auto* bind = new QLineEdit("127.0.0.1", &dialog);
  bind->setToolTip("127.0.0.1 for this machine only; the lab's own address, or 0.0.0.0 for "
                   "every network of this machine");
  layout->addRow("Listen on address", bind);
  auto* port = new QSpinBox(&dialog);
  port->setRange(0, 65535);
  port->setValue(7420);
  layout->addRow("Port", port);
  auto* step = new QSpinBox(&dialog);
  step->setRange(1, 3600);
  step->setValue(10);
  step->setSuffix(" s");
  layout->addRow("Fixed time step", step);
  auto* seed = new QSpinBox(&dialog);
  seed->setRange(0, 2147483647);
  seed->setValue(1);
  layout->addRow("Seed of the random events", seed);
  auto* offers = new QSpinBox(&dialog);
  offers->setRange(5, 3600);
  offers->setValue(60);
  offers->setSuffix(" s");
  layout->addRow("Time to answer an offer", offers);
  QLineEdit* record =
      FileField(&dialog, layout, "Recording", "Ohmora Script (*.scp)", /*save=*/true);
  record->setPlaceholderText("beside the case: CASE-session-DATE-TIME.scp");
  QLineEdit* cert = FileField(&dialog, layout, "TLS certificate (optional)", "PEM (*.pem *.crt)", false);
  QLineEdit* key = FileField(&dialog, layout, "TLS key", "PEM (*.pem *.key)", false);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addRow(buttons);
  if (form.AskDialog(dialog) != QDialog::Accepted) return;
  THostOptions o;
  o.CasePath = casePath->text().toStdString();
  o.Bind = bind->text().trimmed().toStdString();
  o.Port = static_cast<quint16>(port->value());
  o.Step = step->value();
  o.Seed = static_cast<std::uint64_t>(seed->value());
  o.OfferSeconds = offers->value();
  o.Record = record->text().toStdString();
  o.CertFile = cert->text().toStdString();
  o.KeyFile = key->text().toStdString();
  std::string problem;
  if (!HostClassSession(form, o, problem))
    form.Messages().ShowBox("The class session is not hosted: " + problem, "Host Class Session");
}

void JoinClassSession(TMainForm& form, const classnet::TJoinOptions& options) {
  form.SetClassMode(nullptr);
  auto mode = std::make_unique<TJoinedSession>(form, options);
  TJoinedSession* joined = mode.get();
  form.SetClassMode(std::move(mode));
  joined->Join();
}

void JoinClassSessionDialog(TMainForm& form) {
  TDesktop::TModalScope scope(form);
  QDialog dialog(&form);
  dialog.setObjectName("JoinClassSession");
  dialog.setWindowTitle("Join Class Session");
  dialog.setMinimumWidth(480);
  auto* layout = new QFormLayout(&dialog);
  auto* server = new QLineEdit("127.0.0.1:7420", &dialog);
  layout->addRow("Server (host:port)", server);
  auto* code = new QLineEdit(&dialog);
  code->setPlaceholderText("7KQ2M-XRD9A");
  layout->addRow("Code", code);
  auto* tls = new QCheckBox("The server speaks TLS (wss://)", &dialog);
  layout->addRow(QString(), tls);
  QLineEdit* ca = FileField(&dialog, layout, "Trust this certificate", "PEM (*.pem *.crt)", false);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addRow(buttons);
  if (form.AskDialog(dialog) != QDialog::Accepted) return;
  classnet::TJoinOptions o;
  if (!classnet::ParseHostPort(server->text().trimmed().toStdString(), o.Host, o.Port)) {
    form.Messages().ShowBox("\"" + server->text().toStdString() + "\" is not HOST:PORT",
                            "Join Class Session");
    return;
  }
  o.Code = code->text().toStdString();
  o.Tls = tls->isChecked() || !ca->text().isEmpty();
  o.CaFile = ca->text().toStdString();
  JoinClassSession(form, o);
}

}  // namespace ohmora::windows
