#include "import/import_job.h"

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <random>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/case_files.h"
#include "import/matpower_reader.h"
#include "import/raw_reader.h"
#include "util/errors.h"
#include "util/output_file.h"

namespace ohmora::import {
namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s) {
  // tolower is undefined for negative values, which a plain char above 127 may be, hence the cast.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Closes a file descriptor when it goes out of scope.
struct TDescriptor {
  int Fd = -1;
  explicit TDescriptor(int fd) : Fd(fd) {}
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  ~TDescriptor() {
    if (Fd >= 0) ::close(Fd);
  }
};

// The whole of a source file. A path that is no plain file is said for what it is, as the
// case reader says it: read, /dev/zero would fill the memory and a pipe would never end.
std::string ReadWhole(const std::string& path) {
  const TDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.Fd < 0) throw TFileError("The file cannot be opened: " + util::SystemError(errno), path);
  struct stat st {};
  if (::fstat(file.Fd, &st) != 0)
    throw TFileError("The file cannot be examined: " + util::SystemError(errno), path);
  if (S_ISDIR(st.st_mode)) throw TFileError("This is a folder, not a case to import", path);
  if (S_ISFIFO(st.st_mode))
    throw TFileError("This is a named pipe (FIFO), not a case to import", path);
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
    throw TFileError("This is a device, not a case to import", path);
  if (!S_ISREG(st.st_mode)) throw TFileError("This is not a plain file", path);
  if (static_cast<std::uintmax_t>(st.st_size) > MaxSourceBytes)
    throw TFileError("The file is larger than the " + std::to_string(MaxSourceBytes >> 20) +
                         " MB a source may be",
                     path);
  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(file.Fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw TFileError("The file cannot be read: " + util::SystemError(errno), path);
    }
    text.append(buffer, static_cast<std::size_t>(n));
    // A file that grows while it is read is held to the same limit.
    if (text.size() > MaxSourceBytes)
      throw TFileError("The file is larger than the " + std::to_string(MaxSourceBytes >> 20) +
                           " MB a source may be",
                       path);
  }
  return text;
}

// One of the files the import writes, checked before anything is: "" when it may be written.
// It replaces a plain file of that name; a link, a folder or anything else stays as it is, and
// so does the source.
std::string OutputProblem(const fs::path& path, const std::string& source) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) return {};
  if (fs::is_symlink(status)) return path.string() + " is a symbolic link; it is not replaced";
  if (fs::is_directory(status)) return path.string() + " is a folder";
  if (!fs::is_regular_file(status)) return path.string() + " is not a plain file";
  std::error_code eq;
  if (fs::equivalent(path, source, eq))
    return path.string() + " is the source itself; import it to a case of another name";
  return {};
}

// The case's folder, held while the import puts its files in place: one import's case, script
// and display are renamed together, never between another's.
class TCaseFolder {
 public:
  explicit TCaseFolder(const fs::path& folder)
      : Fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (Fd < 0)
      throw TFileError("The folder of the case cannot be opened: " + util::SystemError(errno),
                       folder.string());
    // A file system without locks still takes the files; only two imports racing to one name
    // there could interleave.
    while (::flock(Fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~TCaseFolder() { ::close(Fd); }  // the lock goes with the descriptor
  TCaseFolder(const TCaseFolder&) = delete;
  TCaseFolder& operator=(const TCaseFolder&) = delete;
  int Descriptor() const { return Fd; }

 private:
  int Fd;
};

// A file written under a temporary name in the case's folder: created afresh (never an existing
// file, never through a link), removed unless it was renamed into place, and renamed only while
// it is still the plain file created.
class TTempFile {
 public:
  TTempFile(const TCaseFolder& folder, const std::string& finalName, const std::string& bytes)
      : Folder(folder.Descriptor()), FinalName(finalName) {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && Name.empty(); ++attempt) {
      const std::string name = "." + finalName + "." + std::to_string(::getpid()) + "-" +
                               std::to_string(random()) + ".partial";
      const int fd = ::openat(Folder, name.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd < 0) Fail("cannot be created");
      Name = name;
      try {
        Write(fd, bytes);
      } catch (...) {
        ::unlinkat(Folder, Name.c_str(), 0);
        throw;
      }
    }
    if (Name.empty()) Fail("cannot be created under a name of its own");
  }
  ~TTempFile() {
    if (!Name.empty() && !Renamed && StillOurs()) ::unlinkat(Folder, Name.c_str(), 0);
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  void RenameIntoPlace() {
    if (!StillOurs()) {
      errno = EPERM;
      Fail("was replaced while the import wrote it");
    }
    if (::renameat(Folder, Name.c_str(), Folder, FinalName.c_str()) != 0)
      Fail("cannot be put in place");
    Renamed = true;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw TOhmoraError(FinalName + " " + what + ": " + util::SystemError(errno));
  }
  void Write(int fd, const std::string& bytes) {
    TDescriptor file(fd);
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
      Device = st.st_dev;
      Inode = st.st_ino;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) Fail("cannot be written");
      done += static_cast<std::size_t>(n);
    }
    // A file system that reports a full disk only at the close says so there.
    file.Fd = -1;
    if (::close(fd) != 0) Fail("cannot be written");
  }
  bool StillOurs() const {
    struct stat st {};
    return ::fstatat(Folder, Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           st.st_dev == Device && st.st_ino == Inode;
  }

  int Folder;
  std::string FinalName, Name;
  dev_t Device = 0;
  ino_t Inode = 0;
  bool Renamed = false;
};

std::string Bytes(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// The extension wins over the content: only a name such as "case.txt" has its text searched for
// "mpc.", and without it counts as RAW.
TSourceFormat GuessFormat(const std::string& path, const std::string& text) {
  const std::string ext = Lower(fs::path(path).extension().string());
  if (ext == ".m") return TSourceFormat::Matpower;
  if (ext == ".raw") return TSourceFormat::Raw;
  return text.find("mpc.") != std::string::npos ? TSourceFormat::Matpower : TSourceFormat::Raw;
}

TSourceNetwork ReadSource(const std::string& path, TSourceFormat format, int rawRevision) {
  const std::string text = ReadWhole(path);
  if (format == TSourceFormat::Guess) format = GuessFormat(path, text);
  if (format == TSourceFormat::Matpower) return ReadMatpowerCase(text, path);
  return ReadRawCase(text, path, rawRevision);
}

TImportReport ImportCase(const TImportRequest& request) {
  const fs::path output(request.Output);
  // Its script and oneline are named after it, and the program opens only ".omc" files.
  if (Lower(output.extension().string()) != ".omc")
    throw TFileError("A simulation case is a file ending in .omc", request.Output);
  const std::string name = output.filename().string();
  // The case names its display in its options, between quotes when the name has blanks.
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 32 || c == 127 || c == '"')
      throw TFileError("A case's name may hold no double quote and no control character",
                       request.Output);
  const fs::path dir = output.has_parent_path() ? output.parent_path() : fs::path(".");
  if (!fs::is_directory(dir))
    throw TFileError("The folder of the case does not exist", request.Output);
  if (const std::string problem = engine::ReadOnlyFolderProblem(output); !problem.empty())
    throw TFileError("The case is not written: " + problem, request.Output);
  const fs::path script = fs::path(output).replace_extension(".scp");
  const fs::path display = fs::path(output).replace_extension(".omd");
  std::vector<fs::path> outputs = {output, script};
  if (request.Oneline) outputs.push_back(display);
  for (const fs::path& path : outputs)
    if (const std::string problem = OutputProblem(path, request.Source); !problem.empty())
      throw TFileError("The case is not written: " + problem, request.Output);

  const TSourceNetwork net = ReadSource(request.Source, request.Format, request.RawRevision);
  TImportOptions options = request.Options;
  if (request.Oneline) options.OnelineName = display.filename().string();
  const std::string title = net.Title.empty() ? output.stem().string() : net.Title;
  TImportReport report;
  report.Case = BuildCase(net, options, title);
  // The oneline is laid out from the case as it will stand.
  const std::string displayBytes =
      request.Oneline
          ? Bytes(request.Oneline(report.Case.Text, request.Output, report.Case.HomeArea))
          : std::string();

  // Everything goes under temporary names first; the case is renamed last.
  const TCaseFolder folder(dir);
  // Looked at again now that no other import can put files here.
  for (const fs::path& path : outputs)
    if (const std::string problem = OutputProblem(path, request.Source); !problem.empty())
      throw TFileError("The case is not written: " + problem, request.Output);
  TTempFile caseTemp(folder, name, report.Case.Text);
  std::optional<TTempFile> scriptTemp, displayTemp;
  if (!report.Case.Script.empty())
    scriptTemp.emplace(folder, script.filename().string(), report.Case.Script);
  if (request.Oneline) displayTemp.emplace(folder, display.filename().string(), displayBytes);
  if (displayTemp) {
    displayTemp->RenameIntoPlace();
    report.DisplayPath = display.string();
  }
  if (scriptTemp) {
    scriptTemp->RenameIntoPlace();
  } else {
    // A script left from an earlier case of the same name would play into this one. It was
    // checked to be a plain file above.
    struct stat st {};
    const std::string scriptName = script.filename().string();
    if (::fstatat(folder.Descriptor(), scriptName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode) && ::unlinkat(folder.Descriptor(), scriptName.c_str(), 0) == 0)
      report.Case.Summary.push_back("The script " + scriptName +
                                    " of the earlier case of this name was removed");
  }
  caseTemp.RenameIntoPlace();
  return report;
}

}  // namespace ohmora::import
