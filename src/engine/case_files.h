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

#include <filesystem>
#include <string>
#include <vector>

namespace ohmora::engine {

struct TSimContext;

struct TCaseFiles {
  std::filesystem::path Folder;            // the case's folder
  std::vector<std::filesystem::path> Own;  // the case, its script, its display (existing ones)
  std::filesystem::path Script;            // the script among them; empty when it has none
  std::filesystem::path Display;           // the display among them; empty when it has none
  // The injected input and the output file, existing or not: the run itself reads and deletes
  // the one and rewrites the other, so nothing else is written under their names.
  std::vector<std::filesystem::path> RunFiles;
};

// The main oneline display of the case at casePath, as its "MAINONELINE" option names it (the
// case name with ".omd" when empty): in the case's folder, ".omd" added to a name without an
// extension, as every display name is read. The file itself may be missing.
std::string MainOnelineFileOf(const std::string& casePath, const std::string& mainOneline);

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

// Why a file the user names for the program to write (a recording, a trace, a report, a
// picture, given on the command line or in a dialog) may not be written; empty when it may.
// Refused: one of the case's own files; the case's injected input or output file (whatever the
// case of their extensions); a symbolic link; a folder, a pipe or anything else that is neither
// a plain file nor a device (/dev/null may be named); a file in a folder laid out read-only.
// Unlike the names in scripts, such a file may lie outside the case's folder. What the output is
// may allow one of the case's own files: a recording may replace the script it plays (the case
// has read it whole by then), an automatic display the case's display.
enum class TMayReplace { Nothing, Script, Display };
std::string UserOutputProblem(const TCaseFiles& files, const std::filesystem::path& target,
                              TMayReplace mayReplace = TMayReplace::Nothing);

// The first time the text comes up since the case was loaded: logs it and tells the user through
// the message sink's Notice. Later times say nothing (a refused write recurs at every step).
void NoticeOnce(TSimContext& context, const std::string& text);
// The same for an output the case asked for that was refused or failed; the context then says
// that the run's outputs are incomplete.
void NoticeIncompleteOutput(TSimContext& context, const std::string& text);

}  // namespace ohmora::engine
