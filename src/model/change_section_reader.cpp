// The CHANGES section: one scheduled change a line,
//   code  identifier  start-time end-time start-value end-value
// where the identifier is a bus number (codes 0-19), from bus, to bus and circuit (21-39), an
// area number (40-59) or nothing (any other code). The first line that does not begin with a
// whole number ends the section.

#include <algorithm>

#include "model/section_readers.h"
#include "util/errors.h"

namespace ohmora::model {

using util::TTextReader;

namespace {

// Every step walks the whole list; a list this long is no schedule a user wrote.
constexpr std::size_t MaxChanges = 100000;

}  // namespace

void ReadChangesSection(TTextReader& text, PowerSystem& system, TMessageSink& sink) {
  ReadChangesSection(text, system, sink, TBusLookup(system));
}

void ReadChangesSection(TTextReader& text, PowerSystem& system, TMessageSink& sink,
                        const TBusLookup& findBus, TFindings* findings) {
  const std::size_t firstNew = system.Changes.size();
  while (!text.SeekEof()) {
    const std::string lineText(text.CurrentLineText());
    const auto code = text.TryReadInteger();
    if (!code) {
      // The line that ends the section is skipped with it; a section header there is lost, and
      // with it (for OPTIONS) every option of the case.
      if (findings) {
        std::string word;
        for (char c : lineText)
          if (c != ' ' && c != '\t') word += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        for (const char* header : {"OPTIONS", "DYNAMICS", "CHANGES"})
          if (word.compare(0, std::char_traits<char>::length(header), header) == 0)
            findings->Warn(
                text.FileName(), text.Line(),
                std::string("\"") + header +
                    "\" directly after the CHANGES section is taken as the end of the "
                    "changes and skipped, so the section is not read" +
                    (std::string(header) == "OPTIONS" ? " (the case runs at the default options)"
                                                      : "") +
                    ": end the changes with a line \"END\" before it");
      }
      text.SkipLine();
      break;
    }
    if (*code < -32768 || *code > 32767)
      text.Fail("Number out of range (-32768 to 32767)", "change code", text.CurrentLineText());
    if (system.Changes.size() >= MaxChanges)
      text.Fail("Too many scheduled changes", "change code", text.CurrentLineText());

    ChangeRec change;
    change.Code = static_cast<std::int16_t>(*code);
    if (change.Code >= 0 && change.Code <= 19) {
      const std::int64_t number = text.ReadInteger("change bus number");
      change.Target = static_cast<std::int32_t>(findBus(static_cast<std::int32_t>(number)));
      if (change.Target == 0)
        text.Fail("Bus" + PadNumber(number, 6) + " in change file not found - abort",
                  "change bus number", text.CurrentLineText());
    } else if (change.Code >= 21 && change.Code <= 39) {
      const std::int64_t from = text.ReadInteger("change from bus");
      const std::int64_t to = text.ReadInteger("change to bus");
      const std::int64_t circuit = text.ReadInteger("change circuit");
      change.Branch =
          findBus.FindLine(static_cast<std::int32_t>(from), static_cast<std::int32_t>(to), circuit);
      if (change.Branch == nullptr) {
        sink.Beep();
        sink.ShowInfo("Line from bus " + std::to_string(from) + " to bus " + std::to_string(to) +
                      " circuit " + std::to_string(circuit) + " not found.");
        text.Fail("Line " + PadNumber(from, 6) + PadNumber(to, 6) + PadNumber(circuit, 3) +
                      " in *.chg not found - abort",
                  "change branch", text.CurrentLineText());
      }
    } else if (change.Code >= 40 && change.Code <= 59) {
      const std::int64_t number = text.ReadInteger("change area number");
      change.Target = static_cast<std::int32_t>(
          number >= -32768 && number <= 32767 ? system.FindArea(static_cast<int>(number)) : 0);
      if (change.Target == 0)
        text.Fail("Area " + PadNumber(number, 6) + " in *.chg file not found - abort",
                  "change area number", text.CurrentLineText());
    }
    change.StartTime = text.ReadReal("change start time");
    change.EndTime = text.ReadReal("change end time");
    change.StartValue = text.ReadReal("change start value");
    change.EndValue = text.ReadReal("change end value");
    text.SkipLine();
    system.Changes.push_back(change);
  }
  // Ascending end time, equal end times in file order: what inserting each change after every
  // change whose end time is not greater gives, without its quadratic cost.
  std::stable_sort(system.Changes.begin() + static_cast<std::ptrdiff_t>(firstNew),
                   system.Changes.end(),
                   [](const ChangeRec& a, const ChangeRec& b) { return a.EndTime < b.EndTime; });
  std::inplace_merge(system.Changes.begin(),
                     system.Changes.begin() + static_cast<std::ptrdiff_t>(firstNew),
                     system.Changes.end(),
                     [](const ChangeRec& a, const ChangeRec& b) { return a.EndTime < b.EndTime; });
}

}  // namespace ohmora::model
