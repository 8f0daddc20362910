#include "class_fixture.h"

#include <unistd.h>

#include <atomic>
#include <cmath>

namespace ohmora::classroom::test {

namespace {

int Argc = 1;
char Name[] = "classroom_tests";
char* Argv[] = {Name, nullptr};

class TQtEnvironment : public ::testing::Environment {
 public:
  QCoreApplication& Get() {
    if (!Application) Application = std::make_unique<QCoreApplication>(Argc, Argv);
    return *Application;
  }
  void TearDown() override { Application.reset(); }

 private:
  std::unique_ptr<QCoreApplication> Application;
};

TQtEnvironment* const Environment =
    static_cast<TQtEnvironment*>(::testing::AddGlobalTestEnvironment(new TQtEnvironment));

}  // namespace

QCoreApplication& App() {
  return Environment->Get();
}

TTempFolder::TTempFolder(const std::string& name) {
  static std::atomic<int> counter{0};
  Folder = fs::temp_directory_path() /
           ("ohmora-class-" + name + "-" + std::to_string(::getpid()) + "-" +
            std::to_string(counter++));
  fs::remove_all(Folder);
  fs::create_directories(Folder);
}

TTempFolder::~TTempFolder() {
  std::error_code ec;
  fs::remove_all(Folder, ec);
}

std::string CopyDemo(const fs::path& folder) {
  const fs::path demo = ohmora::test::SourceDir() / "cases" / "demo";
  for (const char* f : {"DEMO.omc", "DEMO.omd", "DEMO.scp"})
    fs::copy_file(demo / f, folder / f, fs::copy_options::overwrite_existing);
  return (folder / "DEMO.omc").string();
}

std::string CopyShared(const fs::path& folder, const std::string& name) {
  const fs::path from = ohmora::test::SharedDir() / "cases" / name;
  if (!fs::is_regular_file(from)) return {};
  const fs::path to = folder / from.filename();
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  const fs::path script = fs::path(from).replace_extension(".scp");
  if (fs::is_regular_file(script))
    fs::copy_file(script, fs::path(to).replace_extension(".scp"),
                  fs::copy_options::overwrite_existing);
  return to.string();
}

TServerRig::TServerRig(const std::string& casePath, double step, std::uint64_t seed,
                       double speedup, TSessionOptions options, bool listen,
                       const classnet::TListenOptions* listenOptions) {
  App();
  Served.Load(casePath, step, seed, &Card);
  if (speedup > 0) Context->Settings.SimTimeSpeedup = static_cast<Single>(speedup);
  Recording = fs::path(casePath).parent_path() / "session.scp";
  Served.Record(Recording.string());
  Served.Open(std::move(options));
  Session->ShowCards(Card);
  if (listen) {
    classnet::TListenOptions l;
    l.Port = 0;
    if (listenOptions) l = *listenOptions;
    std::string problem;
    if (!Served.Listen(l, problem)) ADD_FAILURE() << "the server does not listen: " << problem;
  }
}

void TServerRig::RunUntil(Extended t, int limitMs) {
  Until([&] { return Context->State.Time >= t || Context->State.Ended || Context->State.Blackout; },
        limitMs);
}

TClientRig::TClientRig() {
  App();
  Context = std::make_unique<engine::TSimContext>(Sink);
  Client = std::make_unique<classnet::TClassClient>(*Context);
  Client->Replied = [this](std::int64_t id, bool ok, const std::string& code,
                           const std::string& text) { Replies.push_back({id, ok, code, text}); };
  Client->Noticed = [this](const TNotice& n) { Notices.push_back(n); };
  Client->AnnotationShown = [this](const TAnnotate& a) { Annotations.push_back(a); };
  Client->Closed = [this](const std::string& reason) {
    Closed = true;
    ClosedReason = reason;
  };
}

TClientRig::~TClientRig() {
  Client.reset();
}

bool TClientRig::Join(quint16 port, const std::string& code, bool tls, const std::string& ca) {
  classnet::TJoinOptions o;
  o.Host = tls ? "localhost" : "127.0.0.1";
  o.Port = port;
  o.Code = code;
  o.Tls = tls;
  o.CaFile = ca;
  o.Program = "classroom test";
  Closed = false;
  Client->Join(o);
  return Until([&] { return Closed || (Client->Joined() && Client->LastSeq() >= 0); }) &&
         !Closed;
}

const TClientRig::TReply* TClientRig::ReplyTo(std::int64_t id) const {
  for (const TReply& r : Replies)
    if (r.Id == id) return &r;
  return nullptr;
}

bool TClientRig::WaitReply(std::int64_t id, int limitMs) {
  return Until([&] { return ReplyTo(id) != nullptr || Closed; }, limitMs) && ReplyTo(id);
}

void TFakePeer::Send(const QByteArray& bytes) {
  TServerMessage m;
  std::string problem;
  if (DecodeServer(bytes, m, problem))
    Messages.push_back(std::move(m));
  else
    ADD_FAILURE() << "the session sent what does not decode: " << problem;
}

}  // namespace ohmora::classroom::test
