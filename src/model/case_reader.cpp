#include "model/case_reader.h"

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

// The first word of the present line, as written (for messages).
std::string FirstWord(std::string_view line) {
  const std::size_t b = line.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return std::string(line.substr(b, line.find_first_of(" \t", b) - b));
}

}  // namespace

std::unique_ptr<PowerSystem> ReadCase(const std::string& fileName, bool readOptions,
                                      TSimSettings& settings, TMessageSink& sink,
                                      const TScriptLoader& scriptLoader, TFindings* findings) {
  const std::string path = util::FindFileIgnoringExtensionCase(fileName);
  if (path.empty()) throw TFileError("File not found", fileName);
  util::TTextReader text = util::TTextReader::FromFile(path);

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

  const std::string script =
      util::FindFileIgnoringExtensionCase(util::ChangeExtension(path, ".scp"));
  if (!script.empty() && scriptLoader) scriptLoader(*system, script, -1);

  work.Frequency = work.SchedSysFreq;
  system->CaseState = 1;
  settings = work;
  return system;
}

int TieLineCount(const PowerSystem& system) {
  std::set<const TTRLine*> branches;
  for (int a = 1; a <= system.AreaCount(); ++a)
    for (const TieRec& tie : system.Area(a).Ties) branches.insert(tie.Branch);
  return static_cast<int>(branches.size());
}

}  // namespace ohmora::model
