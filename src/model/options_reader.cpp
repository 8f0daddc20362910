// The OPTIONS section: lines of keyword "=" value, keywords read with ReadKey (blanks dropped,
// upper-cased). The section runs to the end of the file; "ENDOPTIONS" is accepted and skipped
// but ends nothing.

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "model/area_display_def.h"
#include "model/section_readers.h"
#include "util/errors.h"
#include "util/text.h"

namespace ohmora::model {

using util::TKeyEnd;
using util::TTextReader;

namespace {

constexpr std::int64_t Int16Min = -32768, Int16Max = 32767;

// "integer, non-zero = yes": the value is rounded (half to even) before the test, so 1.0 and
// 0.4 read as they look.
bool ReadFlag(TTextReader& text, const char* field) {
  return std::nearbyint(text.ReadReal(field)) != 0;
}

int ReadInt16(TTextReader& text, const char* field) {
  return static_cast<int>(text.ReadInteger(field, Int16Min, Int16Max));
}

// Beyond 10^15 s (thirty million years) an extended real keeps too few bits below the second
// for a step to move the clock: a run starting there would never reach its end, and a run
// ending there would run for ever.
Extended ReadClockTime(TTextReader& text, const char* field) {
  const Extended t = text.ReadReal(field);
  if (std::fabs(t) > MaxClockSeconds)
    text.Fail("Number out of range (-1E15 to 1E15)", field, text.CurrentLineText());
  return t;
}

// A value that must be above 0: a clock that stands still or runs backwards, or a system at
// 0 Hz, is no simulation.
template <typename T>
T RequirePositive(TTextReader& text, T value, const char* field, const char* what) {
  if (!(value > 0)) text.Fail(std::string(what), field, text.CurrentLineText());
  return value;
}

// Where a clock setting was read, so that a contradiction found at the end of the section can
// point at it.
struct TReadAt {
  long Line = 0;
  std::string Text;
};

// The oneline lies in the case's folder: a name that carries folders of its own is cut to its
// file name, so a case file cannot point the program at files elsewhere.
std::string BareFileName(const std::string& word) {
  const std::size_t slash = word.find_last_of("/\\");
  return slash == std::string::npos ? word : word.substr(slash + 1);
}

// A file name as an option gives it: a word (up to a blank or a ","), or the text between double
// quotes, which may hold blanks and commas ("MAINONELINE = "lesson 1.omd""). A quote left open
// takes the rest of the line.
std::string ReadFileNameValue(TTextReader& text) {
  text.SeekEoln();
  const std::string rest = text.ReadChars(MaxShortString);
  if (!rest.empty() && rest.front() == '"') {
    const std::size_t close = rest.find('"', 1);
    return rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  return rest.substr(0, rest.find_first_of(" \t,"));
}

// The detail levels the oneline knows: 0 complete, 1 moderate, 2 minimal.
int ClampDetail(int detail) {
  return detail < 0 ? 0 : (detail > 2 ? 2 : detail);
}

// The values that AREA and AREAFLOW lines carry after the ones used are read only when they
// stand on the same line, so a short line does not swallow the next one.
void SkipOptionalNumbers(TTextReader& text, int count) {
  for (int i = 0; i < count && !text.SeekEoln(); ++i) text.ReadReal("area display, unused value");
}

// " (did you mean X?)" when a keyword is near enough to be the one meant.
std::string Suggest(const std::string& word, const std::vector<std::string_view>& keywords) {
  const std::string nearest = util::NearestWord(word, keywords);
  return nearest.empty() ? std::string() : " (did you mean " + nearest + "?)";
}

// The line's text without blanks, upper-cased: a keyword as ReadKey would see it whole.
std::string LineKey(std::string_view line) {
  std::string key;
  for (char c : line)
    if (c != ' ' && c != '\t') key += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return key.substr(0, key.find('='));
}

void ReadAreaDisplay(TTextReader& text, PowerSystem& system, TFindings* findings) {
  auto display = std::make_unique<TAreaDisplayDef>();
  display->ScaleA = ReadInt16(text, "AREAFORMBEGIN, scale numerator");
  display->ScaleB = ReadInt16(text, "AREAFORMBEGIN, scale divisor");
  if (display->ScaleB == 0)
    text.Fail("The area display's scale divisor must not be 0", "AREAFORMBEGIN",
              text.CurrentLineText());
  text.SkipLine();

  while (!text.SeekEof()) {
    bool endOfLine = false;
    TKeyEnd how = TKeyEnd::Equals;
    const std::string key = text.ReadKey(endOfLine, &how);
    // Written alone on its line the end keyword loses its last letter to ReadKey; it still ends
    // the block, or every option after it would be taken for part of the layout.
    if (key == "AREAFORMEND" || (key == "AREAFORMEN" && how == TKeyEnd::BlanksToEnd)) {
      if (how == TKeyEnd::Equals || how == TKeyEnd::BlanksToEnd) text.SkipLine();
      break;
    }
    if (key == "AREA") {
      TAreaBoxDef box;
      box.Number = ReadInt16(text, "AREA, area number");
      box.X = text.ReadSingle("AREA, X");
      box.Y = text.ReadSingle("AREA, Y");
      SkipOptionalNumbers(text, 3);
      text.SkipLine();
      display->Areas.push_back(box);
    } else if (key == "AREAFLOW") {
      TAreaFlowDef flow;
      flow.Kind = static_cast<int>(text.ReadInteger("AREAFLOW, kind", 0, 1));
      flow.FieldWidth = static_cast<int>(text.ReadInteger("AREAFLOW, field width", 0, 255));
      flow.Decimals = static_cast<int>(text.ReadInteger("AREAFLOW, decimals", 0, 20));
      flow.AreaA = ReadInt16(text, "AREAFLOW, area A");
      flow.AreaB = ReadInt16(text, "AREAFLOW, area B");
      flow.X = text.ReadSingle("AREAFLOW, X");
      flow.Y = text.ReadSingle("AREAFLOW, Y");
      SkipOptionalNumbers(text, 1);
      text.SkipLine();
      display->Flows.push_back(flow);
    } else {
      if (findings && !key.empty())
        findings->Warn(
            text.FileName(), text.Line(),
            "unknown area display line \"" + LineKey(text.CurrentLineText()) + "\"" +
                Suggest(LineKey(text.CurrentLineText()), {"AREA", "AREAFLOW", "AREAFORMEND"}) +
                "; it is skipped");
      if (how == TKeyEnd::Equals || how == TKeyEnd::BlanksToEnd) text.SkipLine();
    }
  }
  system.AreaDisplay = std::move(display);
}

}  // namespace

const std::vector<std::string_view>& OptionKeywords() {
  static const std::vector<std::string_view> words = {"STARTTIME",
                                                      "ENDTIME",
                                                      "SIMTIMESPEEDUP",
                                                      "HOMEAREA",
                                                      "AREACONTROLSTATUS",
                                                      "ENFORCEGENMWRAMPLIMITS",
                                                      "DISPLAYMODE",
                                                      "POWERBLOCK",
                                                      "CHECKHEATING",
                                                      "SHOWCLOCK",
                                                      "AUTOSTART",
                                                      "TRANSRAMPTIME",
                                                      "MANDATORYREFRESHDELAY",
                                                      "MAXTIMESTEP",
                                                      "LOADGENMAXMW",
                                                      "DISPLAYDETAIL",
                                                      "VOLTAGEINPU",
                                                      "SHOWANIMATEDFLOWS",
                                                      "SYSFREQMODEL",
                                                      "SCHEDSYSFREQ",
                                                      "MAINONELINE",
                                                      "CPSEPSILON1",
                                                      "CPSEPSILON10",
                                                      "AREAFORMBEGIN",
                                                      "ENDOPTIONS"};
  return words;
}

void ReadOptions(TTextReader& text, PowerSystem& system, TSimSettings& settings,
                 TFindings* findings) {
  TReadAt startAt, endAt;
  long saidLine = 0;  // an unknown keyword's value is read as one more keyword: one word a line
  auto warn = [&](const std::string& message) {
    if (findings && saidLine != text.Line()) findings->Warn(text.FileName(), text.Line(), message);
    saidLine = text.Line();
  };
  // An enumerated value outside its set is read as the program always has (the readers
  // substitute, or treat it as the nearest meaning), but it cannot be what the lecturer meant:
  // SYSFREQMODEL = 9 runs at constant frequency without a word. The checker calls it an error
  // and names the values allowed.
  auto choice = [&](const char* keyword, std::int64_t value,
                    std::initializer_list<std::int64_t> allowed, const char* meanings) {
    for (const std::int64_t a : allowed)
      if (value == a) return;
    if (findings)
      findings->Error(text.FileName(), text.Line(),
                      std::string(keyword) + " = " + std::to_string(value) +
                          " is none of the values it takes: " + meanings);
  };
  while (!text.SeekEof()) {
    bool endOfLine = false;
    TKeyEnd how = TKeyEnd::Equals;
    const long keyLine = text.Line();
    const std::string lineKey = findings ? LineKey(text.CurrentLineText()) : std::string();
    const std::string key = text.ReadKey(endOfLine, &how);
    if (key == "STARTTIME") {
      startAt = {text.Line(), std::string(text.CurrentLineText())};
      settings.StartTime = ReadClockTime(text, "STARTTIME");
    } else if (key == "ENDTIME") {
      endAt = {text.Line(), std::string(text.CurrentLineText())};
      settings.EndTime = ReadClockTime(text, "ENDTIME");
    } else if (key == "SIMTIMESPEEDUP") {
      settings.SimTimeSpeedup = RequirePositive(text, text.ReadSingle("SIMTIMESPEEDUP"),
                                                "SIMTIMESPEEDUP", "The speed-up must be above 0");
    } else if (key == "HOMEAREA") {
      // An area the case does not have leaves the home area as it was.
      const int number = ReadInt16(text, "HOMEAREA");
      if (const int index = system.FindArea(number); index > 0) {
        settings.HomeAreaNumber = number;
        settings.HomeArea = index;
      } else {
        warn("the home area " + std::to_string(number) +
             " is not in the case; the home area stays area " +
             std::to_string(settings.HomeAreaNumber));
      }
    } else if (key == "AREACONTROLSTATUS") {
      const int number = ReadInt16(text, "AREACONTROLSTATUS, area number");
      const std::int64_t status = text.ReadInteger("AREACONTROLSTATUS, status");
      const int index = system.FindArea(number);
      if (index > 0 && status >= 0 && status <= 2)
        system.Area(index).ControlStatus = static_cast<std::uint8_t>(status);
      else if (index == 0)
        warn("area " + std::to_string(number) + " is not in the case; the line is ignored");
      else
        choice("AREACONTROLSTATUS", status, {0, 1, 2},
               "0 (off), 1 (participation factors) or 2 (economic dispatch); the line is "
               "ignored");
    } else if (key == "ENFORCEGENMWRAMPLIMITS") {
      settings.EnforceGenMWRampLimits = ReadFlag(text, "ENFORCEGENMWRAMPLIMITS");
    } else if (key == "DISPLAYMODE") {
      settings.DisplayMode = ReadInt16(text, "DISPLAYMODE");
      choice("DISPLAYMODE", settings.DisplayMode, {10, 11, 12, 13, 14, 15},
             "10 to 15 (10 + 2 x detail, + 1 for voltages in per unit); read as the nearest "
             "detail");
      settings.DisplayDetail = ClampDetail(settings.DisplayMode - 10);
    } else if (key == "POWERBLOCK") {
      settings.PowerBlock =
          static_cast<Single>(static_cast<Extended>(text.ReadSingle("POWERBLOCK")) / 100.0L);
    } else if (key == "CHECKHEATING") {
      settings.CheckHeating = ReadFlag(text, "CHECKHEATING");
    } else if (key == "SHOWCLOCK") {
      settings.ShowClock = ReadFlag(text, "SHOWCLOCK");
    } else if (key == "AUTOSTART") {
      settings.AutoStart = ReadFlag(text, "AUTOSTART");
    } else if (key == "TRANSRAMPTIME") {
      settings.TransRampTime = text.ReadSingle("TRANSRAMPTIME");
    } else if (key == "MANDATORYREFRESHDELAY") {
      settings.MandatoryRefreshDelay = text.ReadSingle("MANDATORYREFRESHDELAY");
    } else if (key == "MAXTIMESTEP") {
      const Extended step = RequirePositive(text, text.ReadReal("MAXTIMESTEP"), "MAXTIMESTEP",
                                            "The maximum time step must be above 0 s");
      if (step > MaxClockSeconds)
        text.Fail("Number out of range (up to 1E15)", "MAXTIMESTEP", text.CurrentLineText());
      settings.MaxTimeStep = step;
    } else if (key == "LOADGENMAXMW") {
      settings.LoadGenMaxMW =
          static_cast<Single>(static_cast<Extended>(text.ReadSingle("LOADGENMAXMW")) / 100.0L);
    } else if (key == "DISPLAYDETAIL") {
      const int detail = ReadInt16(text, "DISPLAYDETAIL");
      choice("DISPLAYDETAIL", detail, {0, 1, 2},
             "0 (complete), 1 (moderate) or 2 (minimal); read as the nearest");
      settings.DisplayDetail = ClampDetail(detail);
    } else if (key == "VOLTAGEINPU") {
      settings.VoltageInPU = ReadFlag(text, "VOLTAGEINPU");
    } else if (key == "SHOWANIMATEDFLOWS") {
      settings.ShowAnimatedFlows = ReadInt16(text, "SHOWANIMATEDFLOWS");
      choice("SHOWANIMATEDFLOWS", settings.ShowAnimatedFlows, {0, 1},
             "0 (still) or 1 (animated); anything else shows still flows");
    } else if (key == "SYSFREQMODEL") {
      settings.SysFreqModel = ReadInt16(text, "SYSFREQMODEL");
      choice("SYSFREQMODEL", settings.SysFreqModel, {0, 1},
             "0 (constant frequency) or 1 (uniform frequency); anything else runs at constant "
             "frequency");
    } else if (key == "SCHEDSYSFREQ") {
      settings.SchedSysFreq = RequirePositive(text, text.ReadReal("SCHEDSYSFREQ"), "SCHEDSYSFREQ",
                                              "The scheduled frequency must be above 0 Hz");
    } else if (key == "MAINONELINE") {
      const std::string word = BareFileName(ReadFileNameValue(text));
      if (!word.empty()) settings.MainOneline = word;
    } else if (key == "CPSEPSILON1" || key == "CPSEPSILON10") {
      const Single epsilon = RequirePositive(text, text.ReadSingle(key.c_str()), key.c_str(),
                                             "The target of frequency error must be above 0 Hz");
      (key == "CPSEPSILON1" ? settings.CpsEpsilon1 : settings.CpsEpsilon10) = epsilon;
    } else if (key == "AREAFORMBEGIN") {
      ReadAreaDisplay(text, system, findings);
      continue;  // the block has read its own lines
    } else if (key == "ENDOPTIONS") {
      // accepted; ends nothing
    } else {
      // Written alone on its line the end keyword loses its last letter to ReadKey, and is
      // then no keyword; it ends nothing either way.
      const bool endWord = key == "ENDOPTION" && how != TKeyEnd::Equals;
      if (keyLine == saidLine || key.empty() || endWord) continue;
      if (how == TKeyEnd::Equals)
        warn("unknown OPTIONS keyword " + key + Suggest(key, OptionKeywords()) +
             "; the line is ignored");
      else
        warn("an OPTIONS line without \"=\" (\"" + lineKey + "\")" +
             Suggest(lineKey, OptionKeywords()) +
             "; options are written KEYWORD = value, and the line is ignored");
      // Not a keyword: the value and the line end that follow are read as further (unmatched)
      // keywords.
      continue;
    }
    text.SkipLine();
  }
  // Only a section that sets one of the two can contradict them; the defaults agree.
  if ((startAt.Line > 0 || endAt.Line > 0) && settings.EndTime < settings.StartTime) {
    const TReadAt& at = endAt.Line >= startAt.Line ? endAt : startAt;
    throw TFileError("The end time (" + std::to_string(static_cast<long long>(settings.EndTime)) +
                         " s) is before the start time (" +
                         std::to_string(static_cast<long long>(settings.StartTime)) + " s)",
                     text.FileName(), at.Line, endAt.Line >= startAt.Line ? "ENDTIME" : "STARTTIME",
                     at.Text);
  }
  // A run of years is most likely an end time in the wrong unit (ENDTIME = 1e12); the headless
  // runner would then work for ever without a word.
  constexpr Extended MonthSeconds = 31 * 86400.0L;
  if (findings && settings.EndTime - settings.StartTime > MonthSeconds) {
    const TReadAt& at = endAt.Line > 0 ? endAt : startAt;
    char days[64];
    std::snprintf(days, sizeof days, "%.0f",
                  static_cast<double>((settings.EndTime - settings.StartTime) / 86400));
    findings->Warn(text.FileName(), at.Line,
                   std::string("the run spans ") + days +
                       " days of simulated time, more than 31: ENDTIME and STARTTIME are seconds "
                       "since the midnight of the first day");
  }
  settings.DisplayMode = settings.ComputeDisplayMode();
}

}  // namespace ohmora::model
