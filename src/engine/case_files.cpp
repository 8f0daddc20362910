#include "engine/case_files.h"

#include "engine/context.h"
#include "util/paths.h"
#include "util/text.h"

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

// The same name once both are made absolute and their folders' links, "." and ".." are
// resolved; the extension compared without regard to its case, as the program looks files up.
bool SameNameIgnoringExtensionCase(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  const fs::path x = fs::weakly_canonical(fs::absolute(a, ec).parent_path(), ec);
  if (ec) return false;
  const fs::path y = fs::weakly_canonical(fs::absolute(b, ec).parent_path(), ec);
  if (ec || x != y || a.stem() != b.stem()) return false;
  return util::UpperCase(a.extension().string()) == util::UpperCase(b.extension().string());
}

}  // namespace

std::string MainOnelineFileOf(const std::string& casePath, const std::string& mainOneline) {
  if (mainOneline.empty()) return util::ChangeExtension(casePath, ".omd");
  fs::path display = fs::path(casePath).parent_path() / mainOneline;
  if (display.extension().empty()) display += ".omd";
  return display.string();
}

TCaseFiles CaseFilesOf(const std::string& casePath, const std::string& mainOneline) {
  TCaseFiles files;
  files.Folder = fs::path(casePath).parent_path();
  if (files.Folder.empty()) files.Folder = ".";
  AddIfPresent(files.Own, casePath);
  AddIfPresent(files.Own,
               util::FindFileIgnoringExtensionCase(util::ChangeExtension(casePath, ".scp")));
  files.Display = util::FindFileIgnoringExtensionCase(MainOnelineFileOf(casePath, mainOneline));
  AddIfPresent(files.Own, files.Display.string());
  files.Script = util::FindFileIgnoringExtensionCase(util::ChangeExtension(casePath, ".scp"));
  for (const char* extension : {".inu", ".out"})
    files.RunFiles.emplace_back(util::ChangeExtension(casePath, extension));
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

std::string UserOutputProblem(const TCaseFiles& files, const fs::path& target,
                              TMayReplace mayReplace) {
  const std::string name = target.string();
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(target, ec);
  if (!ec && fs::is_symlink(status)) return name + " is a symbolic link";
  if (!ec && fs::is_directory(status)) return name + " is a folder";
  if (!ec && fs::exists(status) && !fs::is_regular_file(status) && !fs::is_character_file(status))
    return name + " is neither a plain file nor a device";
  TCaseFiles own = files;
  const fs::path& allowed = mayReplace == TMayReplace::Script    ? files.Script
                            : mayReplace == TMayReplace::Display ? files.Display
                                                                 : fs::path();
  if (!allowed.empty())
    std::erase_if(own.Own, [&](const fs::path& p) {
      std::error_code eq;
      return fs::equivalent(p, allowed, eq);
    });
  if (IsOwnFile(own, target))
    return name + " is one of the case's own files (" +
           (mayReplace == TMayReplace::Script    ? "the case or its display"
            : mayReplace == TMayReplace::Display ? "the case or its script"
                                                 : "the case, its script or its display") +
           ")";
  for (const fs::path& run : files.RunFiles)
    if (SameNameIgnoringExtensionCase(target, run) ||
        IsOwnFile(TCaseFiles{{}, {run}, {}, {}, {}}, target))
      return name + (util::UpperCase(run.extension().string()) == ".INU"
                         ? " is the case's injected input, which the run reads and deletes"
                         : " is the case's output file, which the run rewrites");
  if (fs::is_character_file(status)) return {};
  return ReadOnlyFolderProblem(target);
}

std::string ReadOnlyFolderProblem(const fs::path& target) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  if (!util::IsLaidOutReadOnly(folder)) return {};
  return "the folder " + folder.string() + " is laid out read-only (no one may write in it)";
}

void NoticeOnce(TSimContext& context, const std::string& text) {
  if (!context.NoticesGiven.insert(text).second) return;
  context.Messages().LogLine(text);
  context.Messages().Notice(text);
}

void NoticeIncompleteOutput(TSimContext& context, const std::string& text) {
  context.OutputsIncomplete = true;
  NoticeOnce(context, text);
}

}  // namespace ohmora::engine
