#pragma once
// The files a case is made of, and the rules for the files the program writes beside it.
//
// A running case writes its output file, "WRCASE" copies and reads (then deletes) injected input.
// Those names come from the case's own name and from scripts, which users exchange, so they can
// name anything: the case itself ("a.out" is its own output file), its script, its display, a
// file reached through a symbolic link out of the folder. The program never deletes or
// overwrites the case, its script or its display, and writes nothing outside the case's folder.
// Nor does it add, replace or delete anything in a folder laid out read-only (util/paths.h),
// though it runs as the administrator: a shared set of cases stays as it was laid out.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace ohmora::engine {

struct TSimContext;

struct TCaseFiles {
  std::filesystem::path Folder;            // the case's folder
  std::vector<std::filesystem::path> Own;  // the case, its script, its display (existing ones)
};

// The files of the case at casePath whose main oneline is mainOneline (a name in its folder;
// the case name with ".omd" when empty).
TCaseFiles CaseFilesOf(const std::string& casePath, const std::string& mainOneline = {});
// The open case's files (the context's case path and main oneline).
TCaseFiles CaseFilesOf(const TSimContext& context);

// True when path is one of the case's own files (the same file, whatever name reaches it).
bool IsOwnFile(const TCaseFiles& files, const std::filesystem::path& path);

// Why the program may not write (or delete) target; empty when it may. Refused: one of the
// case's own files; a symbolic link (the program replaces no link and writes through none);
// something that is not a plain file; a path that, its links resolved, lies outside the case's
// folder; a file in a folder laid out read-only.
std::string WriteProblem(const TCaseFiles& files, const std::filesystem::path& target);

// Why the program may not write a file the user chose by name in a dialog or on the command line
// (a recording, a screen bitmap, a chart's data or picture, a printout to a file); empty when it
// may. The rules of WriteProblem but one: a file the user names may lie in any folder.
std::string ChosenFileProblem(const TCaseFiles& files, const std::filesystem::path& target);

// Why the program may not create, replace or delete target because of the folder that holds it
// (laid out read-only); empty when the folder allows it. Every write the program makes beside a
// case on its own (and the runner's outputs) asks this, directly or through WriteProblem.
std::string ReadOnlyFolderProblem(const std::filesystem::path& target);

// Opens a plain file for writing, created when missing, truncated unless appending, without
// following a symbolic link at the last component and without blocking on a pipe; null (errno
// set) when it cannot be opened so or is not a plain file.
std::FILE* OpenOutputFile(const std::filesystem::path& path, bool append);

// The first time the text comes up since the case was loaded: logs it and tells the user through
// the message sink's Notice. Later times say nothing (a refused write recurs at every step).
void NoticeOnce(TSimContext& context, const std::string& text);

}  // namespace ohmora::engine
