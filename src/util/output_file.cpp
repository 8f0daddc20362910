#include "util/output_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ohmora::util {

namespace {

void Say(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

}  // namespace

std::string SystemError(int error) {
  return std::strerror(error);
}

std::FILE* OpenForWriting(const std::filesystem::path& path, bool append, TWriteTarget target,
                          std::string* why) {
  // Not truncated at the open: only once it is known to be a file that may be written.
  const int fd = ::open(
      path.c_str(),
      O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (append ? O_APPEND : 0), 0666);
  if (fd < 0) {
    const int error = errno;
    struct stat st {};
    if (error == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      Say(why, "is a symbolic link");
    else if (error == EISDIR)
      Say(why, "is a folder");
    else if (error == ENXIO)
      Say(why, "is a named pipe (FIFO) nobody reads");
    else
      Say(why, SystemError(error));
    errno = error;
    return nullptr;
  }
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  const bool plain = known && S_ISREG(st.st_mode);
  const bool device = known && S_ISCHR(st.st_mode);
  if (!plain && !(device && target == TWriteTarget::PlainFileOrDevice)) {
    ::close(fd);
    Say(why, !known                          ? "cannot be examined"
             : S_ISFIFO(st.st_mode)          ? "is a named pipe (FIFO), not a plain file"
             : device || S_ISBLK(st.st_mode) ? "is a device, not a plain file"
                                             : "is not a plain file");
    errno = EINVAL;
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (plain && !append && ::ftruncate(fd, 0) != 0) {
    const int error = errno;
    ::close(fd);
    Say(why, SystemError(error));
    errno = error;
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, append ? "ab" : "wb");
  if (!file) {
    const int error = errno;
    ::close(fd);
    Say(why, SystemError(error));
    errno = error;
  }
  return file;
}

TOutputFile::~TOutputFile() {
  if (File) std::fclose(File);
}

bool TOutputFile::Open(const std::filesystem::path& path, bool append, TWriteTarget target) {
  Close();
  Bad = false;
  Why.clear();
  File = OpenForWriting(path, append, target, &Why);
  Bad = File == nullptr;
  return !Bad;
}

void TOutputFile::Fail(int error) {
  if (Bad) return;
  Bad = true;
  Why = SystemError(error != 0 ? error : EIO);
}

bool TOutputFile::Write(std::string_view text) {
  if (Bad || !File) return false;
  if (text.empty()) return true;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), File) != text.size()) Fail(errno);
  return !Bad;
}

bool TOutputFile::Check() {
  if (File && !Bad && std::ferror(File)) Fail(errno);
  return !Bad;
}

bool TOutputFile::Close() {
  if (!File) return !Bad;
  Check();
  errno = 0;
  if (std::fflush(File) != 0) Fail(errno);
  errno = 0;
  if (std::fclose(File) != 0) Fail(errno);
  File = nullptr;
  return !Bad;
}

}  // namespace ohmora::util
