#pragma once
// Script files: timed commands read into the case's event list, and their playback.
//
// One command per line, words separated by blanks:
//
//     number time object identifiers field values
//
//   0 08:30:00 GEN 7 1 MW 150          generator '1' of bus 7 to 150 MW at 8.30 am
//   0 1:00p SIMULATION PAUSE 0         pause at 1 pm
//   0 09:00:00 TRANSACTION 1 2 MWFIRM 11:00:00 100 25.0
//
// Scripts come from three places: the ".scp" beside the case, read with it (time offset -1);
// injected input, a ".inu" file another program drops beside the case, read and deleted at the
// next step (offset t: commands for the past happen at once); and the recorder. A command whose
// time lies before the offset is due at the offset. "SIMULATION CONTINUE" is always due at the
// offset, whatever its time.
//
// Reading never stops at a bad line: unknown objects and fields are skipped, a number that cannot
// be read skips its line with a log line naming the file and line, and binary data or overlong
// lines are read as text like any other.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/event.h"
#include "util/findings.h"
#include "model/power_system.h"
#include "util/messages.h"
#include "util/text_reader.h"

namespace ohmora::engine {

// Reads the whole file into the case's event list. findings, when given, receives every line
// that does not do what it seems to: skipped, partly read, timed other than it looks, or naming
// what the case does not have (a normal read only logs the lines it skips).
void ReadScript(util::TTextReader& file, model::PowerSystem& system, Extended offset,
                TMessageSink& sink, TFindings* findings = nullptr);
// The same from a file; false when it cannot be opened (said in the log, and as an error
// finding when findings are collected).
bool ReadScriptFile(const std::string& path, model::PowerSystem& system, Extended offset,
                    TMessageSink& sink, TFindings* findings = nullptr);
// The same into a list of the caller's: the case is only read, its own event list untouched
// (what a file would play, to compare with what does).
bool ReadScriptFileInto(const std::string& path, const model::PowerSystem& system,
                        TScriptEventList& list, Extended offset, TMessageSink& sink,
                        TFindings* findings = nullptr);

// Reads script text into events of their own rather than into the case's list, which stays as it
// was: what the lines mean, in time order, without playing them. Throws nothing the reading
// does not (a line that cannot be read is skipped as ReadScript skips it).
std::vector<std::unique_ptr<TEvent>> ReadScriptEvents(const std::string& name,
                                                      const std::string& text,
                                                      const model::PowerSystem& system,
                                                      Extended offset, TMessageSink& sink,
                                                      TFindings* findings = nullptr);

// The case's script (the case name with ".scp", matched whatever the case of its extension), read
// at offset -1 when it exists. The case reader's script hook.
void LoadCaseScript(const std::string& casePath, model::PowerSystem& system, TMessageSink& sink);

// Releases every event of the case's list.
void ClearScript(model::PowerSystem& system);

// The injected input file of a case: its name with ".inu".
std::string InjectedFileName(const std::string& casePath);

// What is remembered of an injected file that could not be deleted: it is not read again while
// it stays unchanged, so its commands do not repeat at every step.
struct TInjectedMemo {
  bool Stuck = false;
  std::uintmax_t Size = 0;
  std::filesystem::file_time_type Time{};
};
// Reads the injected input at offset t and deletes it (not in a folder laid out read-only: then
// it is told once and kept as one that cannot be deleted); true when a file was read.
bool ReadInjected(TSimContext& context, TInjectedMemo& memo);

// Hands every due event to the executor: finished events leave the list, output requests stay
// for the output writer. Nothing plays while scripts are disabled.
void PlayEvents(TSimContext& context);

// A file named by a script, resolved against the case's folder. Names from scripts and injected
// files are exchanged between users and programs, so an absolute name, or one with a ".." step
// out of the folder, is refused (false, with the reason). "\" counts as a separator too.
bool ResolveCaseFile(const std::string& casePath, const std::string& name,
                     std::filesystem::path& resolved, std::string& reason);
// An existing file of that path, its name matched whatever its case (scripts are often written in
// capitals); the path itself when nothing matches.
std::filesystem::path MatchExistingFile(const std::filesystem::path& path);

// The script player of the simulation step.
class TCaseScriptPlayer : public TScriptPlayer {
 public:
  void ReadInjected(TSimContext& context) override;
  void PlayDue(TSimContext& context) override;

 private:
  TInjectedMemo Memo;
};

}  // namespace ohmora::engine
