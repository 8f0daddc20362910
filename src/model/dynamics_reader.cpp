// The DYNAMICS section: blocks of generator data, each opened by a header line ("GEN ED INFO",
// "GEN NEW ED INFO", "GEN VAR LIMITS", "GEN PARTICIPAT...") and closed by a negative bus
// number, whose line's remainder is read as the next header.
//
// Costs are written per MW: a + b MW + c MW^2 + d MW^3 in $/h. With P in per unit (MW = 100 P)
// the same curve is a + (100 b) P + (100^2 c) P^2 + (100^3 d) P^3, which is what is stored.

#include <cfloat>
#include <cmath>
#include <string_view>
#include <vector>

#include "model/section_readers.h"
#include "util/errors.h"
#include "util/text.h"

namespace ohmora::model {

using util::TTextReader;

namespace {

// A capability curve is a handful of points; this many means the file is not one.
constexpr std::size_t MaxCurvePoints = 1000;

enum class TBlockKind { EdInfo, NewEdInfo, VarLimits, Participation, Other };

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

TBlockKind KindOf(const std::string& header) {
  if (header.compare(0, 11, "GEN ED INFO") == 0) return TBlockKind::EdInfo;
  if (header.compare(0, 15, "GEN NEW ED INFO") == 0) return TBlockKind::NewEdInfo;
  if (TrimRight(header) == "GEN VAR LIMITS") return TBlockKind::VarLimits;
  if (header.compare(0, 14, "GEN PARTICIPAT") == 0) return TBlockKind::Participation;
  return TBlockKind::Other;
}

// A value derived from the file that must still fit a 4-byte real.
Single Stored(TTextReader& text, long double value, const char* field) {
  if (!std::isfinite(value) || std::fabs(value) > FLT_MAX) text.Fail("Number out of range", field);
  return static_cast<Single>(value);
}

Single PerUnit(Single mw) {
  return static_cast<Single>(static_cast<Extended>(mw) / 100.0L);
}

void ReadEdInfo(TTextReader& text, GenRec& gen) {
  const Single a = text.ReadSingle("GEN ED INFO, cost a");
  const Single b = text.ReadSingle("GEN ED INFO, cost b");
  const Single c = text.ReadSingle("GEN ED INFO, cost c");
  const Single pMin = text.ReadSingle("GEN ED INFO, P min");
  const Single pMax = text.ReadSingle("GEN ED INFO, P max");
  const Single participation = text.ReadSingle("GEN ED INFO, participation factor");
  const Single rampUp = text.ReadSingle("GEN ED INFO, ramp up");
  const Single rampDown = text.ReadSingle("GEN ED INFO, ramp down");
  gen.CostA = a;
  gen.CostB = Stored(text, b * 100.0L, "GEN ED INFO, cost b");
  gen.CostC = Stored(text, c * 1e4L, "GEN ED INFO, cost c");
  gen.CostD = 0;
  gen.PMin = PerUnit(pMin);
  gen.PMax = PerUnit(pMax);
  gen.ParticipationFactor = participation;
  gen.RampUp = PerUnit(rampUp);
  gen.RampDown = PerUnit(rampDown);
  gen.HasDispatchData = true;
  gen.OnAGC = true;
  text.SkipLine();
}

void ReadNewEdInfo(TTextReader& text, GenRec& gen, TFindings* findings) {
  const Single a = text.ReadSingle("GEN NEW ED INFO, cost a");
  const Single b = text.ReadSingle("GEN NEW ED INFO, cost b");
  const Single c = text.ReadSingle("GEN NEW ED INFO, cost c");
  const Single d = text.ReadSingle("GEN NEW ED INFO, cost d");
  const Single fixedCost = text.ReadSingle("GEN NEW ED INFO, fixed average cost");
  const Single pMin = text.ReadSingle("GEN NEW ED INFO, P min");
  const Single pMax = text.ReadSingle("GEN NEW ED INFO, P max");
  const Single participation = text.ReadSingle("GEN NEW ED INFO, participation factor");
  const Single rampUp = text.ReadSingle("GEN NEW ED INFO, ramp up");
  const Single rampDown = text.ReadSingle("GEN NEW ED INFO, ramp down");

  // Inertia and damping come as a pair: a lone number after the ramp rates is not an H. Blanks
  // after the last value do not make one more value.
  util::TWordEnd how;
  const std::string word = text.ReadWord(&how);
  if ((how == util::TWordEnd::Blank || how == util::TWordEnd::Comma) && !text.SeekEoln() &&
      util::ParseRealText(word)) {
    const long double h = *util::ParseRealText(word);
    if (std::fabs(h) <= FLT_MAX) {
      gen.H = static_cast<Single>(h);
      gen.InertiaTerm = static_cast<Single>(2.0L * h / 60.0L);
      gen.Damping = text.ReadSingle("GEN NEW ED INFO, damping");
    }
  } else if (findings && util::ParseRealText(word)) {
    findings->Warn(text.FileName(), text.Line(),
                   "an inertia constant (" + word +
                       ") without a damping is not read: write both after the ramp rates, or "
                       "neither");
  }
  text.SkipLine();

  gen.PMin = PerUnit(pMin);
  gen.PMax = PerUnit(pMax);
  // The governor's droop: the full range for 3 Hz of frequency deviation (5 % at 60 Hz).
  gen.RegulationGain = gen.PMax > gen.PMin
                           ? Stored(text, 3.0L / (static_cast<long double>(gen.PMax) - gen.PMin),
                                    "GEN NEW ED INFO, P max")
                           : 3.0F;
  gen.RampUp = PerUnit(rampUp);
  gen.RampDown = PerUnit(rampDown);
  gen.CostA = a;
  gen.CostB = Stored(text, b * 100.0L, "GEN NEW ED INFO, cost b");
  gen.CostC = Stored(text, c * 1e4L, "GEN NEW ED INFO, cost c");
  gen.CostD = Stored(text, d * 1e6L, "GEN NEW ED INFO, cost d");
  gen.FixedAverageCost = fixedCost;
  gen.ParticipationFactor = participation;
  gen.HasDispatchData = true;
  gen.OnAGC = true;
}

void ReadVarLimits(TTextReader& text, GenRec& gen) {
  text.SkipLine();
  gen.CapabilityCurve.clear();
  for (;;) {
    const Single mw = text.ReadSingle("GEN VAR LIMITS, MW");
    if (mw == -999.0F) {
      text.SkipLine();
      return;
    }
    const Single qMax = text.ReadSingle("GEN VAR LIMITS, Q max");
    const Single qMin = text.ReadSingle("GEN VAR LIMITS, Q min");
    if (gen.CapabilityCurve.size() >= MaxCurvePoints)
      text.Fail("Too many points in a generator capability curve", "GEN VAR LIMITS",
                text.CurrentLineText());
    text.SkipLine();
    gen.CapabilityCurve.push_back(VarLimitPoint{PerUnit(mw), PerUnit(qMax), PerUnit(qMin)});
    // The curve's last point is the generator's largest output.
    gen.PMax = PerUnit(mw);
  }
}

const std::vector<std::string_view> BlockNames = {"GEN ED INFO", "GEN NEW ED INFO",
                                                  "GEN VAR LIMITS", "GEN PARTICIPATION"};

void ReadGenBlock(TTextReader& text, PowerSystem& system, const TBusLookup& findBus,
                  const std::string& header, long headerLine, TFindings* findings) {
  const TBlockKind kind = KindOf(header);
  if (kind == TBlockKind::Other && findings) {
    const std::string name = TrimRight(header);
    const std::string nearest = util::NearestWord(name, BlockNames);
    findings->Warn(text.FileName(), headerLine,
                   "unknown DYNAMICS block name \"" + name + "\"" +
                       (nearest.empty() ? "" : " (did you mean " + nearest + "?)") +
                       "; the block's lines are skipped");
  }
  long double participationSum = 0;
  for (;;) {
    const std::int64_t number = text.ReadInteger("DYNAMICS bus number");
    if (number < 0) break;
    const int busIndex = findBus(static_cast<std::int32_t>(number));
    if (busIndex == 0)
      text.Fail("Bus " + PadNumber(number, 5) + " in DYNAMICS section not found - abort",
                "DYNAMICS bus number", text.CurrentLineText());
    const int genIndex = system.FindGenAtBus(busIndex, '1');
    if (genIndex == 0)
      text.Fail("Bus " + PadNumber(number, 5) + " *.dyn file is not a generator - abort",
                "DYNAMICS bus number", text.CurrentLineText());
    GenRec& gen = system.Gen(genIndex);
    switch (kind) {
      case TBlockKind::EdInfo:
        ReadEdInfo(text, gen);
        break;
      case TBlockKind::NewEdInfo:
        ReadNewEdInfo(text, gen, findings);
        break;
      case TBlockKind::VarLimits:
        ReadVarLimits(text, gen);
        break;
      case TBlockKind::Participation: {
        const Single factor = text.ReadSingle("GEN PARTICIPAT, participation factor");
        text.SkipLine();
        participationSum += factor;
        gen.ParticipationFactor = factor;
        gen.OnAGC = true;
        break;
      }
      case TBlockKind::Other:
        text.SkipLine();
        break;
    }
  }
  if (kind == TBlockKind::Participation && participationSum != 0) {
    for (int g = 1; g <= system.GenCount(); ++g) {
      GenRec& gen = system.Gen(g);
      gen.ParticipationFactor =
          Stored(text, gen.ParticipationFactor / participationSum, "GEN PARTICIPAT");
    }
  }
}

}  // namespace

void ReadDynamics(TTextReader& text, PowerSystem& system) {
  ReadDynamics(text, system, TBusLookup(system));
}

void ReadDynamics(TTextReader& text, PowerSystem& system, const TBusLookup& findBus,
                  TFindings* findings) {
  std::string header;
  long headerLine = 0;
  bool lost = false;     // a later section was found inside this one: its lines need no more words
  bool pending = false;  // header holds the remainder of a block's terminator line
  while (pending || !text.Eof()) {
    if (!pending) {
      headerLine = text.Line();
      header = Upper(text.ReadChars(20));
      text.SkipLine();
    }
    pending = false;
    if (header.compare(0, 12, "END DYNAMICS") == 0) return;
    if (header.compare(0, 3, "GEN") != 0) {
      const std::string line = TrimRight(header);
      const std::size_t b = line.find_first_not_of(" \t");
      if (findings && b != std::string::npos && !lost) {
        const std::string word = line.substr(b);
        // A section header here means "END DYNAMICS" is missing: the section runs on to the
        // end of the file and takes every later section with it.
        if (word.compare(0, 7, "OPTIONS") == 0 || word.compare(0, 7, "CHANGES") == 0) {
          lost = true;
          findings->Warn(text.FileName(), headerLine,
                         "\"" + word.substr(0, 7) +
                             "\" inside the DYNAMICS section is skipped with its lines: end "
                             "the DYNAMICS section with \"END DYNAMICS\" before it");
        } else {
          std::vector<std::string_view> names = BlockNames;
          names.push_back("END DYNAMICS");
          const std::string nearest = util::NearestWord(word, names);
          findings->Warn(text.FileName(), headerLine,
                         "\"" + word + "\" is not a DYNAMICS block name" +
                             (nearest.empty() ? "" : " (did you mean " + nearest + "?)") +
                             "; the line is skipped");
        }
      }
      continue;
    }
    ReadGenBlock(text, system, findBus, header, headerLine, findings);
    // "-1 GEN VAR LIMITS" opens the next block: the blank after the terminator separates.
    text.SeekEoln();
    headerLine = text.Line();
    header = Upper(text.ReadChars(20));
    text.SkipLine();
    pending = true;
  }
}

}  // namespace ohmora::model
