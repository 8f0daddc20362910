#pragma once
// Files the programs write, opened and checked one way.
//
// A name that reaches a program can be a symbolic link planted to redirect the write, a pipe
// that blocks the program for ever, a folder, or a file on a full disk. A file is therefore
// opened without following a link at its last component and without waiting on a pipe, and only
// a plain file (or, where the user named it, a device such as /dev/null) is written. Every write,
// the flush and the close are checked: a disk that fills half-way through is a failed write,
// never a quiet short file.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace ohmora::util {

// What may stand at a path the program writes.
enum class TWriteTarget {
  PlainFile,          // a plain file (created when missing)
  PlainFileOrDevice,  // also a character device the user named (/dev/null, /dev/stdout's tty)
};

// Opens path for writing: created when missing, truncated unless appending (only once it is
// known to be a target of the allowed kind), without following a symbolic link at the last
// component and without blocking on a pipe. Null when it cannot be opened so; why is then set
// to the reason ("is a symbolic link", "is a folder", "Permission denied", ...).
std::FILE* OpenForWriting(const std::filesystem::path& path, bool append, TWriteTarget target,
                          std::string* why = nullptr);

// The reason of the last failed system call, as a user reads it.
std::string SystemError(int error);

// One output file with every write checked. The first failure is kept with its reason; later
// writes are not tried, so a full disk is reported once.
class TOutputFile {
 public:
  TOutputFile() = default;
  ~TOutputFile();
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  // False (Problem says why) when the file cannot be opened as OpenForWriting opens it.
  bool Open(const std::filesystem::path& path, bool append = false,
            TWriteTarget target = TWriteTarget::PlainFile);
  bool IsOpen() const { return File != nullptr; }
  // The stream, for writers that take one; Check() then looks at its error state.
  std::FILE* Stream() const { return File; }

  // Writes all of text; false once anything failed.
  bool Write(std::string_view text);
  // Looks at the stream's error state after others wrote to it; false once anything failed.
  bool Check();
  // Flushes and closes; false when any write, the flush or the close failed (a file system
  // that reports a full disk only at the close is caught there). Not open: true, or false after
  // a failed open.
  bool Close();

  bool Failed() const { return Bad; }
  const std::string& Problem() const { return Why; }

 private:
  void Fail(int error);
  std::FILE* File = nullptr;
  bool Bad = false;
  std::string Why;
};

}  // namespace ohmora::util
