// ohmora: the desktop program. The main window, and the case named on the command line opened
// at start (the File menu's way stays), or the class session of a server joined at start
// (--join HOST:PORT --code CODE, as File > Join Class Session joins it).
//
// Qt takes its own options (-platform, -geometry...) off the command line first; the rest follow
// the conventions of the other programs: --help, exit 2 on a usage error. A case that does not
// open at start is reported in a message box and the program goes on without it.
//
// --record never writes over the case or its display, and over the case's own script (the
// lesson it holds) only with --force: refused as the runner refuses an output over the case's
// files, with the reason on standard error and exit status 2, before any window opens.

#include <CLI/CLI.hpp>
#include <QApplication>
#include <QScreen>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "classnet/client.h"
#include "windows/class_session.h"
#include "windows/main_form.h"

// graphviz (the automatic layout of a case without a display), fontconfig and D-Bus (under the
// window system's platform plugin), and OpenSSL (set up by a class session's sockets in their
// network thread) keep a few allocations of their set-up for the life of the process; the leak
// checker of a sanitizer build leaves them alone, and only them.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libgvc.so\nleak:libdbus-1.so\nleak:libcrypto.so\n"
         "leak:libssl.so\n";
}
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}

namespace {

struct TDesktopOptions {
  std::string CasePath;
  std::uint64_t Seed = 0;
  bool SeedGiven = false;
  std::string Record;
  bool Force = false;
  double StepSeconds = 0;
  std::string Join;  // HOST:PORT of a class session's server
  std::string Code;
  bool Tls = false;
  std::string TlsCa;
  int ExitStatus = -1;  // >= 0: stop with this status
};

TDesktopOptions ParseCommandLine(const std::vector<std::string>& args) {
  TDesktopOptions options;
  CLI::App app{"Ohmora simulation program", "ohmora"};
  app.add_option("case", options.CasePath, "simulation case (.omc) to open at start");
  CLI::Option* seed =
      app.add_option("--seed", options.Seed, "seed of the random events (repeatable runs)");
  app.add_option("--record", options.Record,
                 "record every executed event into this script file from the start");
  app.add_flag("--force", options.Force,
               "let --record replace the case's own script (the lesson it holds is lost)");
  app.add_option("--step", options.StepSeconds,
                 "simulated seconds per step instead of the wall clock times the speed-up")
      ->check(CLI::PositiveNumber);
  CLI::Option* join = app.add_option(
      "--join", options.Join, "join the class session of this server (HOST:PORT) at start");
  CLI::Option* code =
      app.add_option("--code", options.Code, "the join code of the team's area, or the instructor's");
  join->needs(code);
  code->needs(join);
  app.add_flag("--tls", options.Tls, "the session's server speaks TLS (wss://)");
  app.add_option("--tls-ca", options.TlsCa,
                 "a certificate (PEM) to trust for the server's, e.g. its own self-signed one");
  join->excludes(app.get_option("case"));
  std::vector<std::string> reversed(args.rbegin(), args.rend() - 1);  // CLI11 takes them reversed
  try {
    app.parse(reversed);
    options.SeedGiven = seed->count() > 0;
  } catch (const CLI::ParseError& e) {
    options.ExitStatus = app.exit(e) == 0 ? 0 : 2;
    return options;
  }
  std::string host;
  quint16 port = 0;
  if (!options.Join.empty() && !ohmora::classnet::ParseHostPort(options.Join, host, port)) {
    std::fprintf(stderr, "Error: --join %s: write HOST:PORT\n", options.Join.c_str());
    options.ExitStatus = 2;
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  // The help needs no display: answered before Qt looks for one.
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h")
      return ParseCommandLine({argv[0], "--help"}).ExitStatus;

  QApplication application(argc, argv);
  const auto refused = [](const std::string& problem) {
    std::fprintf(stderr, "Error: %s\n", problem.c_str());
    return 2;
  };
  QApplication::setApplicationName("ohmora");
  std::vector<std::string> args;
  for (const QString& a : QApplication::arguments()) args.push_back(a.toStdString());
  const TDesktopOptions options = ParseCommandLine(args);
  if (options.ExitStatus >= 0) return options.ExitStatus;
  if (options.Force && options.Record.empty()) return refused("--force goes with --record");
  if (!options.Record.empty() && !options.CasePath.empty())
    if (const std::string problem = ohmora::windows::CommandLineRecordingProblem(
            options.CasePath, options.Record, options.Force);
        !problem.empty())
      return refused("--record " + options.Record + ": " + problem);

  ohmora::windows::TMainForm form;
  if (options.SeedGiven) form.SetSeed(options.Seed);
  if (!options.Record.empty()) form.RecordFromStart(options.Record, options.Force);
  if (options.StepSeconds > 0) form.SetFixedStep(options.StepSeconds);
  // The whole screen, also where no window manager maximises it (a bare X server).
  if (QScreen* screen = QGuiApplication::primaryScreen())
    form.setGeometry(screen->availableGeometry());
  form.showMaximized();
  if (!options.CasePath.empty()) form.OpenCasePath(options.CasePath);
  if (!options.Join.empty()) {
    ohmora::classnet::TJoinOptions join;
    ohmora::classnet::ParseHostPort(options.Join, join.Host, join.Port);
    join.Code = options.Code;
    join.Tls = options.Tls || !options.TlsCa.empty();
    join.CaFile = options.TlsCa;
    ohmora::windows::JoinClassSession(form, join);
  }
  return QApplication::exec();
}
