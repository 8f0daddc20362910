#include "bench_support.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "import/import_job.h"
#include "support/tiled_case.h"

#ifdef OHMORA_BENCH_ONELINE
#include "autodisplay/import_oneline.h"
#endif

namespace ohmora::bench {

namespace fs = std::filesystem;

std::string SharedDir() {
  if (const char* env = std::getenv("OHMORA_SHARED"); env && *env) return env;
  return OHMORA_SHARED_DIR;
}

bool SmokeRun() {
  static const bool smoke = std::getenv("OHMORA_BENCH_SMOKE") != nullptr;
  return smoke;
}

benchmark::IterationCount Iterations(benchmark::IterationCount n) {
  return SmokeRun() ? 1 : n;
}

double MinTime(double seconds) {
  return SmokeRun() ? 0.001 : seconds;
}

int Repetitions(int n) {
  return SmokeRun() ? 1 : n;
}

namespace {

// The process's folder of made cases, removed at its end.
struct TMadeCases {
  TMadeCases()
      : Folder(fs::temp_directory_path() / ("ohmora-bench-cases-" + std::to_string(::getpid()))) {
    fs::create_directories(Folder);
  }
  ~TMadeCases() {
    std::error_code ec;
    fs::remove_all(Folder, ec);
  }
  fs::path Folder;
};

const fs::path& MadeCasesFolder() {
  static TMadeCases made;
  return made.Folder;
}

// The home area's oneline drawn beside the case when asked; false, with the reason, where the
// build draws none.
bool AskForOneline(import::TImportRequest& request, bool withOneline, std::string& why) {
#ifdef OHMORA_BENCH_ONELINE
  if (withOneline) request.Oneline = autodisplay::ImportOnelineBytes;
#endif
  if (withOneline && !request.Oneline) {
    why = "this build draws no onelines";
    return false;
  }
  return true;
}

}  // namespace

std::string ImportedCase(const std::string& source, bool noVarLimits, std::string& why,
                         bool withOneline) {
  fs::path target;
  try {
    target = MadeCasesFolder() / (fs::path(source).stem().string() +
                                  (noVarLimits ? "-novarlim" : "") +
                                  (withOneline ? "-oneline" : "") + ".omc");
    if (fs::exists(target)) return target.string();
    if (!fs::exists(source)) {
      why = "no such case on this machine: " + source;
      return {};
    }
    import::TImportRequest request;
    request.Source = source;
    request.Output = target.string();
    request.Options.NoVarLimits = noVarLimits;
    if (!AskForOneline(request, withOneline, why)) return {};
    import::ImportCase(request);
  } catch (const std::exception& e) {
    why = "the case " + source + " could not be imported: " + e.what();
    return {};
  }
  return target.string();
}

namespace {

fs::path Synthetic2000Source() {
  const char* folder = std::getenv("OHMORA_EXTRA_CASES");
  return fs::path(folder && *folder ? folder : "/work/extra-cases") / "case_ACTIVSg2000.m";
}

}  // namespace

bool Synthetic2000Available(std::string* why) {
  const fs::path source = Synthetic2000Source();
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) {
    if (why) *why = "the 2,000-bus case " + source.string() + " is not there";
    return false;
  }
  // A file still being copied stops inside a matrix; a complete one closes its gencost matrix,
  // the last of the file.
  std::ifstream in(source, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t gencost = text.find("mpc.gencost");
  if (gencost == std::string::npos || text.find("];", gencost) == std::string::npos) {
    if (why) *why = "the 2,000-bus case " + source.string() + " is incomplete";
    return false;
  }
  return true;
}

std::string Synthetic2000Case(bool withOneline, std::string& why) {
  if (!Synthetic2000Available(&why)) return {};
  return ImportedCase(Synthetic2000Source().string(), /*noVarLimits=*/false, why, withOneline);
}

std::string TiledCase(bool withOneline, std::string& why) {
  const std::string name = withOneline ? "tiled-oneline" : "tiled";
  fs::path target;
  try {
    target = MadeCasesFolder() / (name + ".omc");
    if (fs::exists(target)) return target.string();
    const fs::path source = fs::path(SharedDir()) / "cases" / "matpower" / "case2383wp.m";
    if (!fs::exists(source)) {
      why = "the shared case " + source.string() + " is missing";
      return {};
    }
    const fs::path tiled = fs::path(target).replace_extension(".m");
    test::WriteTiledMatpowerCase(source, tiled);
    import::TImportRequest request;
    request.Source = tiled.string();
    request.Output = target.string();
    if (!AskForOneline(request, withOneline, why)) return {};
    import::ImportCase(request);
  } catch (const std::exception& e) {
    why = std::string("the tiled case could not be made: ") + e.what();
    return {};
  }
  return target.string();
}

namespace {
std::vector<std::function<void()>>& EndWork() {
  static std::vector<std::function<void()>> work;
  return work;
}
}  // namespace

void AtEnd(std::function<void()> work) {
  EndWork().push_back(std::move(work));
}

void RunAtEnd() {
  auto& work = EndWork();
  while (!work.empty()) {
    const std::function<void()> last = std::move(work.back());
    work.pop_back();
    last();
  }
}

}  // namespace ohmora::bench
