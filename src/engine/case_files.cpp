#include "engine/case_files.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/context.h"
#include "util/paths.h"

namespace ohmora::engine {

namespace fs = std::filesystem;

namespace {

void AddIfPresent(std::vector<fs::path>& own, const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  if (fs::exists(path, ec)) own.emplace_back(path);
}

// True when path lies in folder or below it; both already free of links, "." and "..".
bool IsInside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

TCaseFiles CaseFilesOf(const std::string& casePath, const std::string& mainOneline) {
  TCaseFiles files;
  files.Folder = fs::path(casePath).parent_path();
  if (files.Folder.empty()) files.Folder = ".";
  AddIfPresent(files.Own, casePath);
  AddIfPresent(files.Own,
               util::FindFileIgnoringExtensionCase(util::ChangeExtension(casePath, ".scp")));
  const std::string display = mainOneline.empty() ? util::ChangeExtension(casePath, ".omd")
                                                  : (files.Folder / mainOneline).string();
  AddIfPresent(files.Own, util::FindFileIgnoringExtensionCase(display));
  return files;
}

TCaseFiles CaseFilesOf(const TSimContext& context) {
  return CaseFilesOf(context.CasePath, context.Settings.MainOneline);
}

bool IsOwnFile(const TCaseFiles& files, const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return false;
  for (const fs::path& own : files.Own) {
    std::error_code eq;
    if (fs::equivalent(own, path, eq) && !eq) return true;
  }
  return false;
}

namespace {

// The rules every write keeps wherever it goes: no link, nothing but a plain file, none of the
// case's own files.
std::string FileKindProblem(const TCaseFiles& files, const fs::path& target) {
  const std::string name = target.string();
  std::error_code ec;
  const fs::file_status link = fs::symlink_status(target, ec);
  if (!ec && fs::is_symlink(link)) return name + " is a symbolic link";
  if (!ec && fs::exists(link) && !fs::is_regular_file(link))
    return name + (fs::is_directory(link) ? " is a folder" : " is not a plain file");
  if (IsOwnFile(files, target))
    return name + " is one of the case's own files (the case, its script or its display)";
  return {};
}

}  // namespace

std::string ChosenFileProblem(const TCaseFiles& files, const fs::path& target) {
  if (std::string problem = FileKindProblem(files, target); !problem.empty()) return problem;
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(fs::absolute(target, ec), ec);
  return ReadOnlyFolderProblem(ec ? target : resolved);
}

std::string WriteProblem(const TCaseFiles& files, const fs::path& target) {
  const std::string name = target.string();
  if (std::string problem = FileKindProblem(files, target); !problem.empty()) return problem;
  std::error_code ec;
  const fs::path folder = fs::canonical(files.Folder, ec);
  if (ec) return "the case's folder " + files.Folder.string() + " cannot be resolved";
  const fs::path resolved = fs::weakly_canonical(fs::absolute(target, ec), ec);
  if (ec) return name + " cannot be resolved";
  if (!IsInside(resolved, folder))
    return name + " lies outside the case's folder (it resolves to " + resolved.string() + ")";
  // The folder the file really lands in, its links resolved.
  return ReadOnlyFolderProblem(resolved);
}

std::string ReadOnlyFolderProblem(const fs::path& target) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  if (!util::IsLaidOutReadOnly(folder)) return {};
  return "the folder " + folder.string() + " is laid out read-only (no one may write in it)";
}

std::FILE* OpenOutputFile(const fs::path& path, bool append) {
  // Not truncated at the open: only once it is known to be a plain file.
  const int fd = ::open(
      path.c_str(),
      O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (append ? O_APPEND : 0), 0666);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (!append && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, append ? "ab" : "wb");
  if (!file) ::close(fd);
  return file;
}

void NoticeOnce(TSimContext& context, const std::string& text) {
  if (!context.NoticesGiven.insert(text).second) return;
  context.Messages().LogLine(text);
  context.Messages().Notice(text);
}

}  // namespace ohmora::engine
