// ohmora-serve: the server of a class session. It runs the case's one simulation at a fixed
// step, paced at the case's speed-up, for a class whose teams each operate a control area from
// their own desktop (`ohmora --join HOST:PORT --code CODE`) and an instructor who sees and steers
// the whole (the instructor code, or the hosting desktop's File > Host Class Session).
//
// It prints a join code per area and the instructor code, the address the teams join and the
// command that replays the session's recording, then serves until it is stopped (Ctrl+C, or the
// end of the simulation with --exit-at-end). Every executed event is recorded, each with the team
// it came from as a comment; played by `ohmora-run CASE --script REC --step S --seed N` the
// recording gives the same output file, byte for byte.
//
// Exit status: 0 served and stopped, 1 the case, the recording or the address was refused (the
// reason on stderr), 2 a usage error.

#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <optional>
#include <string>

#include "classnet/serve.h"
#include "classnet/server.h"
#include "classroom/cards.h"
#include "classroom/session.h"
#include "engine/case_files.h"
#include "engine/context.h"
#include "engine/output.h"
#include "engine/recorder.h"
#include "engine/script.h"
#include "engine/session.h"
#include "engine/step.h"
#include "report/card.h"
#include "report/card_writer.h"
#include "util/errors.h"
#include "util/format.h"
#include "util/messages.h"
#include "util/text.h"

// Every connection's socket asks Qt for the default TLS configuration, which sets OpenSSL up in
// the network thread; OpenSSL keeps that thread's random generators and its set-up for the life
// of the process. In a sanitizer build the leak checker leaves them alone, and only them.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libcrypto.so\nleak:libssl.so\n";
}
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace {

namespace fs = std::filesystem;

std::atomic<bool> StopAsked{false};

extern "C" void AskStop(int) {
  StopAsked = true;
}

struct TServeOptions {
  std::string CasePath;
  quint16 Port = 7420;
  std::string Bind = "127.0.0.1";
  std::uint64_t Seed = 1;
  std::string StepText = "10";
  double Step = 10;
  std::string Record;
  std::string TlsCert, TlsKey;
  double OfferSeconds = 60;
  bool Hold = false;
  bool ExitAtEnd = false;
  bool Log = false;
  std::string Score = "-";
};

// "caption: text" lines on standard output, as the runner prints its boxes.
class TServeSink : public ohmora::TMessageSink {
 public:
  explicit TServeSink(bool log) : ShowLog(log) {}
  void ShowBox(const std::string& text, const std::string& caption) override {
    std::printf("%s%s%s\n", caption.c_str(), caption.empty() ? "" : ": ", text.c_str());
    std::fflush(stdout);
  }
  void LogLine(const std::string& text) override {
    if (ShowLog) std::fprintf(stderr, "log: %s\n", text.c_str());
  }
  void Notice(const std::string& text) override {
    std::fprintf(stderr, "Warning: %s\n", text.c_str());
  }

 private:
  bool ShowLog;
};

int ParseCommandLine(int argc, char** argv, TServeOptions& o) {
  CLI::App app{"Ohmora class session server"};
  app.add_option("case", o.CasePath, "simulation case (.omc)")->required();
  app.add_option("--port", o.Port, "port to listen on (default 7420; 0 any free port)");
  app.add_option("--bind", o.Bind,
                 "address to listen on (default 127.0.0.1; the lab's own address, or 0.0.0.0 "
                 "for every interface)");
  app.add_option("--seed", o.Seed, "seed of the random events (default 1)");
  app.add_option("--step", o.StepText, "simulated seconds per step, a whole number (default 10)");
  app.add_option("--record", o.Record,
                 "record the session into this script file (default CASE-session-DATE-TIME.scp "
                 "in the working folder)");
  app.add_option("--tls-cert", o.TlsCert, "certificate (PEM) to serve wss:// with");
  app.add_option("--tls-key", o.TlsKey, "the certificate's private key (PEM)");
  app.add_option("--offer-time", o.OfferSeconds,
                 "wall seconds a team has to answer a trade offer (default 60)")
      ->check(CLI::Range(5.0, 3600.0));
  app.add_flag("--hold", o.Hold,
               "hold the clock at the start time until the instructor continues");
  app.add_flag("--exit-at-end", o.ExitAtEnd,
               "stop serving once the simulation has ended (its end time, a blackout)");
  app.add_flag("--log", o.Log, "print the message log and the session's log on stderr");
  app.add_option("--score", o.Score,
                 "write the session's report card, every team's, when it ends or is stopped "
                 "(- standard output, the default; .csv or .json by the extension)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  ohmora::Extended step = 0;
  if (!ohmora::util::StrToReal(o.StepText, step)) {
    std::fprintf(stderr, "Error: --step %s: not a number of seconds\n", o.StepText.c_str());
    return 2;
  }
  o.Step = static_cast<double>(step);
  return -1;
}

std::string DefaultRecording(const std::string& casePath) {
  const std::string stamp =
      QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
  return fs::path(casePath).stem().string() + "-session-" + stamp + ".scp";
}

// Why the session's step cannot be replayed exactly; "" when it can. A recording writes whole
// seconds (one decimal only below a speed-up of 5), so every step's time must be one.
std::string StepProblem(double step, const ohmora::model::TSimSettings& settings) {
  const std::string base = ohmora::engine::StepLengthProblem(step, settings.StartTime,
                                                             settings.EndTime);
  if (!base.empty()) return base;
  if (step != std::floor(step)) return "the step must be a whole number of seconds";
  if (settings.StartTime != std::floor(settings.StartTime))
    return "the case starts at a fraction of a second; a recording writes whole seconds";
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ohmora;
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("ohmora-serve");
  TServeOptions o;
  if (const int status = ParseCommandLine(argc, argv, o); status >= 0) return status;

  QHostAddress bind;
  if (!bind.setAddress(QString::fromStdString(o.Bind))) {
    std::fprintf(stderr, "Error: --bind %s: not an IP address\n", o.Bind.c_str());
    return 2;
  }

  TServeSink console(o.Log);
  // The report card keeps account from the case's load on (and outlives the session it observes).
  report::TReportCard card;
  classnet::TServedSession served(console);
  engine::TSimContext& context = served.Ctx;
  try {
    served.Load(o.CasePath, o.Step > 0 ? o.Step : 10, o.Seed, &card);
  } catch (const TOhmoraError& e) {
    std::fprintf(stderr, "%s: %s\n", e.Caption.c_str(), e.Text.c_str());
    return 1;
  }
  if (const std::string problem = StepProblem(o.Step, context.Settings); !problem.empty()) {
    std::fprintf(stderr, "Error: --step %s: %s\n", o.StepText.c_str(), problem.c_str());
    return 2;
  }

  // The recording: every executed event, with who made it.
  if (o.Record.empty()) o.Record = DefaultRecording(o.CasePath);
  if (engine::IsOwnFile(engine::CaseFilesOf(o.CasePath, context.Settings.MainOneline), o.Record)) {
    std::fprintf(stderr, "Error: --record %s: one of the case's own files is not overwritten\n",
                 o.Record.c_str());
    return 2;
  }
  if (const std::string problem = engine::ReadOnlyFolderProblem(o.Record); !problem.empty()) {
    std::fprintf(stderr, "Error: --record %s: %s\n", o.Record.c_str(), problem.c_str());
    return 1;
  }
  if (o.Score != "-") {
    if (engine::IsOwnFile(engine::CaseFilesOf(o.CasePath, context.Settings.MainOneline), o.Score)) {
      std::fprintf(stderr, "Error: --score %s: one of the case's own files is not overwritten\n",
                   o.Score.c_str());
      return 2;
    }
    if (const std::string problem = engine::ReadOnlyFolderProblem(o.Score); !problem.empty()) {
      std::fprintf(stderr, "Error: --score %s: %s\n", o.Score.c_str(), problem.c_str());
      return 1;
    }
  }
  if (!served.Record(o.Record)) {
    std::fprintf(stderr, "Error: cannot create %s\n", o.Record.c_str());
    return 1;
  }
  classroom::TSessionOptions sessionOptions;
  sessionOptions.OfferSeconds = o.OfferSeconds;
  try {
    served.Open(sessionOptions);
  } catch (const TOhmoraError& e) {
    std::fprintf(stderr, "%s: %s\n", e.Caption.c_str(), e.Text.c_str());
    return 1;
  }
  classroom::TClassSession& session = *served.Session;
  session.ShowCards(card);
  classnet::TListenOptions listen;
  listen.Address = bind;
  listen.Port = o.Port;
  listen.CertFile = o.TlsCert;
  listen.KeyFile = o.TlsKey;
  std::string problem;
  if (!served.Listen(listen, problem)) {
    std::fprintf(stderr, "Error: %s\n", problem.c_str());
    return 1;
  }

  classnet::TClassServer& server = *served.Server;
  const model::TSimSettings& s = context.Settings;
  std::printf("Ohmora class session: %s, %s to %s, step %s s, speed-up %s, seed %llu\n",
              fs::path(o.CasePath).filename().string().c_str(),
              util::FormatTime(s.StartTime, 0, true, false, true).c_str(),
              util::FormatTime(s.EndTime, 0, true, false, true).c_str(), o.StepText.c_str(),
              util::FormatReal(s.SimTimeSpeedup, 0, 0).c_str(),
              static_cast<unsigned long long>(o.Seed));
  std::printf("Listening on %s:%u%s\n\nJoin codes:\n", o.Bind.c_str(),
              static_cast<unsigned>(server.Port()), server.Secure() ? " (TLS)" : "");
  for (const classroom::TSeat& seat : session.Seats())
    std::printf("  %-32s %s\n", seat.Label.c_str(), seat.Code.Shown().c_str());
  std::printf("\nA team joins with: ohmora --join %s:%u --code CODE%s\n", o.Bind.c_str(),
              static_cast<unsigned>(server.Port()), server.Secure() ? " --tls" : "");
  std::printf("Recording into %s; replay with:\n  ohmora-run %s --script %s --step %s --seed %llu\n",
              o.Record.c_str(), o.CasePath.c_str(), o.Record.c_str(), o.StepText.c_str(),
              static_cast<unsigned long long>(o.Seed));
  std::printf("%s\n", o.Hold ? "The clock waits for the instructor's Continue." : "Running.");
  std::fflush(stdout);

  std::signal(SIGINT, AskStop);
  std::signal(SIGTERM, AskStop);

  engine::TRecorder& recorder = served.Recorder;
  std::size_t logShown = 0;
  bool scored = false;
  auto score = [&] {
    if (scored || o.Score.empty()) return;
    scored = true;
    const report::TCard result = card.Snapshot();
    const report::TCardFormat format = report::CardFormatFor(o.Score);
    if (o.Score == "-") {
      std::ostringstream text;
      report::WriteCard(text, result, format);
      std::printf("\n%s", text.str().c_str());
      std::fflush(stdout);
      return;
    }
    std::ofstream out(o.Score, std::ios::binary);
    if (out) report::WriteCard(out, result, format);
    if (!out) std::fprintf(stderr, "Error: cannot write %s\n", o.Score.c_str());
  };
  // As the instructor ends a session: every client told why, its connection closed once that has
  // gone (a client that has not taken it within a second is cut off), then the recording closed
  // and the cards written.
  auto stop = [&](const std::string& why, const std::string& replay) {
    std::printf("%s\n%s", why.c_str(), replay.c_str());
    std::fflush(stdout);
    server.CloseAll(why);
    server.WaitClosed(1000);
    recorder.Stop();
    score();
    QCoreApplication::quit();
  };
  // A run is named by its last step, as the case's end time and the runner's --until name it:
  // the clock stands a step further on. Named by the clock, a replay to the time said ran one
  // step more than the session.
  auto lastStep = [&]() -> std::optional<Extended> {
    if (context.State.StepCount <= 0) return std::nullopt;
    return context.State.Time - context.State.Dt;
  };
  auto stopAt = [&](const char* what) {
    const std::optional<Extended> last = lastStep();
    std::string why = std::string("The session ") + what + " at " +
                      util::FormatTime(last ? *last : s.StartTime, 0, true, false, true);
    if (!last) why += ", before its first step";
    std::string replay;
    if (last && !context.State.Ended)
      replay = "Replay it to here with:\n  ohmora-run " + o.CasePath + " --script " + o.Record +
               " --step " + o.StepText + " --seed " + std::to_string(o.Seed) + " --until " +
               util::FormatTime(*last, 0, true, false, true) + "\n";
    stop(why, replay);
  };
  bool stopping = false;
  served.Start(o.Hold);
  classnet::TSessionLoop& loop = *served.Loop;
  loop.Polled = [&] {
    if (o.Log)
      for (const auto& lines = session.Log(); logShown < lines.size(); ++logShown)
        std::fprintf(stderr, "session: %s\n", lines[logShown].c_str());
    if (StopAsked && !stopping) {
      stopping = true;
      stopAt("was stopped");
    }
  };
  loop.Ended = [&] {
    score();
    if (o.ExitAtEnd && !stopping) {
      stopping = true;
      stopAt("has ended");
    }
  };
  const int status = QCoreApplication::exec();
  recorder.Stop();
  return status;
}
