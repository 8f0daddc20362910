// ohmora-serve as a lecturer runs it: the codes and the replay command it prints, a team that
// joins it, a stop that leaves the recording and every team's report card, and what it refuses.

#include <gtest/gtest.h>

#include <QProcess>
#include <csignal>
#include <regex>

#include "class_fixture.h"
#include "support/run_runner.h"

namespace ohmora::classroom {
namespace {

using test::TClientRig;
using test::TTempFolder;
using test::Until;
namespace fs = std::filesystem;

QString ServePath() {
  return QString::fromStdString((ohmora::test::BinaryDir() / "src" / "app" / "ohmora-serve").string());
}

struct TServeRun {
  int Status = -1;
  std::string Out, Err;
};

TServeRun RunToEnd(const QStringList& args, int limitMs = 60000) {
  test::App();
  QProcess p;
  p.start(ServePath(), args);
  TServeRun r;
  if (!p.waitForFinished(limitMs)) {
    p.kill();
    p.waitForFinished();
  }
  r.Status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.Out = p.readAllStandardOutput().toStdString();
  r.Err = p.readAllStandardError().toStdString();
  return r;
}

TEST(ServeProgram, PrintsTheCodesServesATeamAndLeavesItsRecordingAndCardsWhenStopped) {
  TTempFolder folder("serve");
  const std::string casePath = test::CopyDemo(folder.Path());
  const std::string rec = (folder.Path() / "class.scp").string();
  test::App();
  QProcess server;
  server.setWorkingDirectory(QString::fromStdString(folder.Path().string()));
  server.start(ServePath(), {QString::fromStdString(casePath), "--port", "0", "--record",
                             QString::fromStdString(rec), "--seed", "3"});
  std::string out;
  const std::regex listening(R"(Listening on 127\.0\.0\.1:(\d+))");
  const std::regex central(R"(team CENTRAL \(area 2\)\s+([0-9A-Z]{5}-[0-9A-Z]{5}))");
  std::smatch port, code;
  ASSERT_TRUE(Until([&] {
    server.waitForReadyRead(50);
    out += server.readAllStandardOutput().toStdString();
    return std::regex_search(out, port, listening) && out.find("replay with") != std::string::npos;
  })) << out;
  ASSERT_TRUE(std::regex_search(out, code, central)) << out;
  EXPECT_NE(out.find("ohmora-run " + casePath + " --script " + rec + " --step 10 --seed 3"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("instructor"), std::string::npos);

  TClientRig team;
  ASSERT_TRUE(team.Join(static_cast<quint16>(std::stoi(port[1])), code[1])) << team.ClosedReason;
  const std::int64_t id = team.Client->Act("  0  08:00:00 GEN 7 1 MWDELTA 12.5");
  ASSERT_TRUE(team.WaitReply(id));
  EXPECT_TRUE(team.ReplyTo(id)->Ok) << team.ReplyTo(id)->Text;
  ASSERT_TRUE(Until([&] { return team.Context->State.Time > 8 * 3600 + 60; }));

  server.terminate();  // Ctrl+C, as a lecturer stops the class
  ASSERT_TRUE(Until([&] { return server.state() == QProcess::NotRunning; }, 10000));
  out += server.readAllStandardOutput().toStdString();
  const std::string err = server.readAllStandardError().toStdString();
  EXPECT_EQ(server.exitStatus(), QProcess::NormalExit) << err;
  EXPECT_EQ(server.exitCode(), 0) << err;
  EXPECT_NE(out.find("The session was stopped at"), std::string::npos) << out;
  // Every team's card: a column per area.
  EXPECT_NE(out.find("1 WEST"), std::string::npos) << out;
  EXPECT_NE(out.find("2 CENTRAL"), std::string::npos) << out;
  EXPECT_NE(out.find("CPS1"), std::string::npos) << out;
  EXPECT_TRUE(Until([&] { return team.Closed; }));
  const std::string recorded = ohmora::test::Slurp(rec);
  EXPECT_NE(recorded.find("GEN      7 1 MWDELTA   12.50  # team CENTRAL (area 2)"),
            std::string::npos)
      << recorded;
  EXPECT_NE(recorded.find("# the case's script"), std::string::npos);
}

// Starts ohmora-serve in the folder and reads what it prints up to its running; the port it
// listens on, 0 when it did not come up.
quint16 StartServe(QProcess& server, const fs::path& folder, const QStringList& args,
                   std::string& out) {
  test::App();
  server.setWorkingDirectory(QString::fromStdString(folder.string()));
  // A sanitizer build leaves freed memory as it was, where a plain allocator soon reuses it: a
  // walk over a freed connection would go on as if nothing had happened.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":max_free_fill_size=4096");
  server.setProcessEnvironment(env);
  server.start(ServePath(), QStringList{"--port", "0"} + args);
  const std::regex listening(R"(Listening on 127\.0\.0\.1:(\d+))");
  std::smatch port;
  if (!Until([&] {
        server.waitForReadyRead(50);
        out += server.readAllStandardOutput().toStdString();
        return out.find("Running.") != std::string::npos;
      }) ||
      !std::regex_search(out, port, listening))
    return 0;
  return static_cast<quint16>(std::stoi(port[1]));
}

// The join code printed for the seat ("team EAST (area 3)").
std::string CodeOf(const std::string& out, const std::string& seat) {
  std::smatch code;
  const std::regex row(std::regex_replace(seat, std::regex(R"([()])"), R"(\$&)") +
                       R"(\s+([0-9A-Z]{5}-[0-9A-Z]{5}))");
  return std::regex_search(out, code, row) ? code[1].str() : std::string();
}

// Every team is told the session ended, by the same message as the instructor's end, however the
// lecturer stops the server: a desktop that misses it takes the stop for a lost network and keeps
// knocking on a closed port.
TEST(ServeProgram, ASignalEndsTheSessionForEveryTeamAndLeavesTheRecordingWhole) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
    TTempFolder folder("serve-signal");
    const std::string casePath = test::CopyDemo(folder.Path());
    const std::string rec = (folder.Path() / "class.scp").string();
    QProcess server;
    std::string out;
    const quint16 at = StartServe(
        server, folder.Path(), {QString::fromStdString(casePath), "--record", QString::fromStdString(rec)},
        out);
    ASSERT_NE(at, 0) << out;

    TClientRig teamWest, teamEast;
    ASSERT_TRUE(teamWest.Join(at, CodeOf(out, "team WEST (area 1)"))) << teamWest.ClosedReason;
    ASSERT_TRUE(teamEast.Join(at, CodeOf(out, "team EAST (area 3)"))) << teamEast.ClosedReason;
    const std::int64_t id = teamEast.Client->Act("  0  08:00:00 GEN 12 1 MWDELTA 5");
    ASSERT_TRUE(teamEast.WaitReply(id));
    ASSERT_TRUE(Until([&] { return teamWest.Context->State.Time > 8 * 3600 + 60; }));

    ASSERT_EQ(::kill(static_cast<pid_t>(server.processId()), sig), 0);
    ASSERT_TRUE(Until([&] { return server.state() == QProcess::NotRunning; }, 10000));
    out += server.readAllStandardOutput().toStdString();
    const std::string err = server.readAllStandardError().toStdString();
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit) << err;
    EXPECT_EQ(server.exitCode(), 0) << err;
    std::smatch stopped;
    ASSERT_TRUE(std::regex_search(out, stopped,
                                  std::regex(R"(The session was stopped at \d\d:\d\d:\d\d)")))
        << out;
    for (TClientRig* team : {&teamWest, &teamEast}) {
      EXPECT_TRUE(Until([&] { return team->Closed; }));
      EXPECT_EQ(team->ClosedReason, stopped[0].str());
      EXPECT_TRUE(team->Client->Dismissed());
    }
    const std::string recorded = ohmora::test::Slurp(rec);
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(recorded.back(), '\n');
    EXPECT_NE(recorded.find("GEN     12 1 MWDELTA    5.00  # team EAST (area 3)"), std::string::npos)
        << recorded;
  }
}

// The time a stopped session names is the one its replay stops at: the replay the server prints
// gives its output file and its report card to the byte, not one step more.
TEST(ServeProgram, AStoppedSessionReplaysToItsStopWithTheSameCard) {
  TTempFolder folder("serve-replay");
  const std::string casePath = test::CopyDemo(folder.Path());
  const std::string rec = (folder.Path() / "class.scp").string();
  const std::string served = (folder.Path() / "served-card.txt").string();
  QProcess server;
  std::string out;
  const quint16 at = StartServe(server, folder.Path(),
                                {QString::fromStdString(casePath), "--record",
                                 QString::fromStdString(rec), "--seed", "4", "--score",
                                 QString::fromStdString(served)},
                                out);
  ASSERT_NE(at, 0) << out;
  TClientRig team;
  ASSERT_TRUE(team.Join(at, CodeOf(out, "team CENTRAL (area 2)"))) << team.ClosedReason;
  const std::int64_t id = team.Client->Act("  0  08:00:00 LOAD 8 MWDELTA 25");
  ASSERT_TRUE(team.WaitReply(id));
  // Past the case's first output, at 08:05:00.
  ASSERT_TRUE(Until([&] { return team.Context->State.Time > 8 * 3600 + 320; }, 30000));
  ASSERT_EQ(::kill(static_cast<pid_t>(server.processId()), SIGINT), 0);
  ASSERT_TRUE(Until([&] { return server.state() == QProcess::NotRunning; }, 10000));
  out += server.readAllStandardOutput().toStdString();
  ASSERT_EQ(server.exitCode(), 0) << server.readAllStandardError().toStdString();

  std::smatch stopped;
  ASSERT_TRUE(std::regex_search(
      out, stopped,
      std::regex(R"(The session was stopped at (\d\d:\d\d:\d\d)\nReplay it to here with:\n  )"
                 R"(ohmora-run (.*)\n)")))
      << out;
  const std::string replay = stopped[2].str();
  EXPECT_EQ(replay, casePath + " --script " + rec + " --step 10 --seed 4 --until " +
                        stopped[1].str());
  // The step stopped at is the session's last: from 08:00:00 in steps of 10 s.
  const std::string card = ohmora::test::Slurp(served);
  const std::string t = stopped[1].str();
  const int last = std::stoi(t.substr(0, 2)) * 3600 + std::stoi(t.substr(3, 2)) * 60 +
                   std::stoi(t.substr(6, 2));
  EXPECT_NE(card.find(", " + std::to_string((last - 8 * 3600) / 10 + 1) + " steps)"),
            std::string::npos)
      << card;
  const fs::path output = fs::path(casePath).replace_extension(".out");
  ASSERT_TRUE(fs::exists(output));
  const fs::path servedOutput = folder.Path() / "served.out";
  fs::rename(output, servedOutput);

  const std::string replayed = (folder.Path() / "replayed-card.txt").string();
  const ohmora::test::TRunnerRun run = ohmora::test::RunRunner(
      replay + " --score " + ohmora::test::Quoted(replayed), 300);
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(ohmora::test::Slurp(replayed), card);
  EXPECT_EQ(ohmora::test::Slurp(output), ohmora::test::Slurp(servedOutput));
}

TEST(ServeProgram, RefusesWhatCannotBeServedOrReplayed) {
  TTempFolder folder("serve-refused");
  const std::string casePath = test::CopyDemo(folder.Path());
  const QString c = QString::fromStdString(casePath);
  struct {
    QStringList Args;
    int Status;
    const char* Says;
  } cases[] = {
      {{c, "--step", "2.5"}, 2, "whole number of seconds"},
      {{c, "--step", "ten"}, 2, "not a number"},
      {{c, "--bind", "lab-server"}, 2, "not an IP address"},
      {{c, "--record", c}, 2, "case's own files"},
      {{c, "--score", c}, 2, "case's own files"},
      {{c, "--tls-cert", c}, 1, "TLS needs both"},
      {{c, "--offer-time", "1"}, 2, "offer-time"},
      {{QString::fromStdString((folder.Path() / "missing.omc").string())}, 1, ""},
      {{}, 2, "case"},
  };
  for (const auto& k : cases) {
    QStringList args = k.Args;
    args << "--port" << "0" << "--record"
         << QString::fromStdString((folder.Path() / "r.scp").string());
    if (k.Args.contains("--record")) args = k.Args;
    const TServeRun r = RunToEnd(args, 20000);
    EXPECT_EQ(r.Status, k.Status) << k.Args.join(' ').toStdString() << "\n" << r.Err;
    EXPECT_NE(r.Err.find(k.Says), std::string::npos) << k.Args.join(' ').toStdString() << "\n"
                                                    << r.Err;
  }
  // The case and its display are as they were.
  EXPECT_EQ(ohmora::test::Slurp(casePath),
            ohmora::test::Slurp(ohmora::test::SourceDir() / "cases" / "demo" / "DEMO.omc"));
}

}  // namespace
}  // namespace ohmora::classroom
