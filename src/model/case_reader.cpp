#include "model/case_reader.h"

#include <filesystem>
#include <set>

#include "model/section_readers.h"
#include "util/errors.h"
#include "util/paths.h"
#include "util/text.h"
#include "util/text_reader.h"

namespace ohmora::model {

namespace {

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// What stands at a path that exists but is no file: "" for a plain file or nothing at all.
std::string NotAFile(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status) || fs::is_regular_file(status)) return {};
  if (fs::is_directory(status)) return "a folder";
  if (fs::is_fifo(status)) return "a named pipe (FIFO)";
  if (fs::is_character_file(status) || fs::is_block_file(status)) return "a device";
  if (fs::is_socket(status)) return "a socket";
  return "not a plain file";
}

// The first word of the present line, as written (for messages).
std::string FirstWord(std::string_view line) {
  const std::size_t b = line.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return std::string(line.substr(b, line.find_first_of(" \t", b) - b));
}

// A line whose first mark is "%": a comment.
bool IsComment(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t");
  return first != std::string_view::npos && line[first] == '%';
}

// The case in text; path names it in messages and places its script (none when empty).
std::unique_ptr<PowerSystem> ReadCaseFrom(util::TTextReader& text, const std::string& path,
                                          bool withScript, bool readOptions, TSimSettings& settings,
                                          TMessageSink& sink, const TScriptLoader& scriptLoader,
                                          TFindings* findings) {
  // Everything is read into copies: a case that is rejected half-way leaves the open case and
  // the user's settings as they were.
  TSimSettings work = readOptions ? TSimSettings{} : settings;
  if (readOptions) work.MainOneline = util::ChangeExtension(util::FileNameOf(path), ".omd");
  auto system = std::make_unique<PowerSystem>("Power System");

  ReadNetwork(text, *system, sink, /*strict=*/true, findings);

  // The bus table is complete: one lookup serves every section that follows.
  const TBusLookup findBus(*system);
  long skippedSince = 0;  // the line after the last one read as a section, for findings
  while (!text.SeekEof()) {
    const long line = text.Line();
    const std::string lineText(text.CurrentLineText());
    const std::string header = Upper(text.ReadChars(8));
    text.SkipLine();
    if (header == "DYNAMICS")
      ReadDynamics(text, *system, findBus, findings);
    else if (header.compare(0, 7, "OPTIONS") == 0 && readOptions)
      ReadOptions(text, *system, work, findings);
    else if (header.compare(0, 7, "CHANGES") == 0) {
      const std::size_t said = findings ? findings->All().size() : 0;
      ReadChangesSection(text, *system, sink, findBus, findings);
      // A header the changes took for their end has been named; the lines of its section
      // that follow need no word of their own.
      if (findings && findings->All().size() > said) {
        skippedSince = line;
        continue;
      }
    } else if (IsComment(lineText)) {
      // A comment between sections, as imported cases carry them: skipped without a word.
      continue;
    } else if (header.compare(0, 7, "OPTIONS") != 0) {
      // Any other line is skipped; so are an OPTIONS section's lines when options are not
      // read, one at a time, since none of them is a header. Only the first of a run of
      // skipped lines is worth a word: the rest are the body of the section it opened.
      if (findings && skippedSince == 0) {
        const std::string word = FirstWord(lineText);
        const std::string nearest = util::NearestWord(word, {"DYNAMICS", "CHANGES", "OPTIONS"});
        findings->Warn(text.FileName(), line,
                       "unknown section header \"" + word + "\"" +
                           (nearest.empty() ? "" : " (did you mean " + nearest + "?)") +
                           "; the lines up to the next section header are skipped");
      }
      skippedSince = line;
      continue;
    }
    skippedSince = 0;
  }

  const std::string scriptName = withScript ? util::ChangeExtension(path, ".scp") : std::string();
  const std::string script = util::FindFileIgnoringExtensionCase(scriptName);
  if (!withScript) {
    // A case held in memory has no folder to hold a script.
  } else if (!script.empty() && scriptLoader) {
    scriptLoader(*system, script, -1);
  } else if (const std::string what = NotAFile(scriptName); !what.empty()) {
    // The user meant a script to play; a silent run without it would look like a script that
    // does nothing.
    const std::string notice = "The script " + scriptName + " is " + what + "; it is not read";
    sink.LogLine(notice);
    sink.Notice(notice);
  }

  work.Frequency = work.SchedSysFreq;
  system->CaseState = 1;
  settings = work;
  return system;
}

}  // namespace

std::unique_ptr<PowerSystem> ReadCase(const std::string& fileName, bool readOptions,
                                      TSimSettings& settings, TMessageSink& sink,
                                      const TScriptLoader& scriptLoader, TFindings* findings) {
  const std::string path = util::FindFileIgnoringExtensionCase(fileName);
  if (path.empty()) {
    if (const std::string what = NotAFile(fileName); !what.empty())
      throw TFileError("This is " + what + ", not a case file", fileName);
    throw TFileError("File not found", fileName);
  }
  util::TTextReader text = util::TTextReader::FromFile(path);
  return ReadCaseFrom(text, path, /*withScript=*/true, readOptions, settings, sink, scriptLoader,
                      findings);
}

std::unique_ptr<PowerSystem> ReadCaseText(const std::string& text, const std::string& fileName,
                                          bool readOptions, TSimSettings& settings,
                                          TMessageSink& sink) {
  util::TTextReader reader(fileName, text);
  return ReadCaseFrom(reader, fileName, /*withScript=*/false, readOptions, settings, sink, {},
                      nullptr);
}

int TieLineCount(const PowerSystem& system) {
  std::set<const TTRLine*> branches;
  for (int a = 1; a <= system.AreaCount(); ++a)
    for (const TieRec& tie : system.Area(a).Ties) branches.insert(tie.Branch);
  return static_cast<int>(branches.size());
}

}  // namespace ohmora::model
