#include "import/raw_reader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>

#include "import/source_checks.h"
#include "util/errors.h"
#include "util/text.h"

namespace ohmora::import {
namespace {

// One field of a record line: its text (quotes removed) and whether it was quoted; an empty
// field (two commas in a row) takes the format's default.
struct TField {
  // Quoted matters beyond the text: a quoted 0 or Q is data and closes nothing, and a quoted
  // number is refused where a number is expected.
  std::string Text;
  bool Quoted = false;
  bool Empty = false;
};

// A line of the file cut into fields. Raw is kept whole so that a message can show the line as
// written; Number counts from 1.
struct TLine {
  std::string Raw;
  long Number = 0;
  std::vector<TField> Fields;
  std::string Comment;  // after "/", outside quotes
};

// Throws TFileError (in fileName) for a quote left open: the name would take the rest of the
// record, every field after it lost or shifted.
TLine SplitLine(const std::string& raw, long number, const std::string& fileName) {
  TLine line;
  line.Raw = raw;
  line.Number = number;
  std::size_t i = 0;
  bool afterComma = true;  // a comma at the start of the line is an empty first field
  while (i < raw.size()) {
    const char c = raw[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == ',') {
      if (afterComma) line.Fields.push_back(TField{"", false, true});
      afterComma = true;
      ++i;
    } else if (c == '/') {
      line.Comment = raw.substr(i + 1);
      break;
    } else if (c == '\'' || c == '"') {
      const std::size_t close = raw.find(c, i + 1);
      if (close == std::string::npos)
        throw TFileError("A quoted text is not closed on its line", fileName, number,
                         "field " + std::to_string(line.Fields.size() + 1), raw.substr(i));
      line.Fields.push_back(TField{raw.substr(i + 1, close - i - 1), true, false});
      i = close + 1;
      afterComma = false;
    } else {
      std::size_t j = i;
      while (j < raw.size() && raw[j] != ',' && raw[j] != ' ' && raw[j] != '\t' && raw[j] != '\r' &&
             raw[j] != '/')
        ++j;
      line.Fields.push_back(TField{raw.substr(i, j - i), false, false});
      i = j;
      afterComma = false;
    }
  }
  return line;
}

// Also strips a carriage return, since lines are split at the line feed alone. A string of nothing
// but blanks becomes empty.
std::string Trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// The sections of the format, in the order of each edition.
enum class TSection {
  // The enumerators' own order carries no reading order, which comes from SectionOrder, but it
  // does set the order of the notes on skipped sections, as those are held in a map keyed by this
  // type. End stands for the state after the last section.
  Bus,
  Load,
  FixedShunt,
  Generator,
  Branch,
  Transformer,
  TransformerAdjustment,
  Area,
  TwoTerminalDC,
  VSCDC,
  SwitchedShunt,
  ImpedanceCorrection,
  MultiTerminalDC,
  MultiSection,
  Zone,
  InterArea,
  Owner,
  FACTS,
  GNE,
  InductionMachine,
  End
};

// The wording goes into error messages and into the notes, where " record" or " records" follows
// it.
const char* SectionName(TSection s) {
  switch (s) {
    case TSection::Bus:
      return "bus";
    case TSection::Load:
      return "load";
    case TSection::FixedShunt:
      return "fixed shunt";
    case TSection::Generator:
      return "generator";
    case TSection::Branch:
      return "branch";
    case TSection::Transformer:
      return "transformer";
    case TSection::TransformerAdjustment:
      return "transformer adjustment";
    case TSection::Area:
      return "area";
    case TSection::TwoTerminalDC:
      return "two-terminal DC line";
    case TSection::VSCDC:
      return "voltage source converter DC line";
    case TSection::SwitchedShunt:
      return "switched shunt";
    case TSection::ImpedanceCorrection:
      return "impedance correction table";
    case TSection::MultiTerminalDC:
      return "multi-terminal DC line";
    case TSection::MultiSection:
      return "multi-section line grouping";
    case TSection::Zone:
      return "zone";
    case TSection::InterArea:
      return "inter-area transfer";
    case TSection::Owner:
      return "owner";
    case TSection::FACTS:
      return "FACTS device";
    case TSection::GNE:
      return "GNE device";
    case TSection::InductionMachine:
      return "induction machine";
    case TSection::End:
      return "end";
  }
  return "";
}

// The sections an edition holds, in file order. Read steps through this list when a terminator
// does not name what follows, so a wrong position here would hand records to the wrong method. The
// legacy edition is compared for equality before the range tests.
std::vector<TSection> SectionOrder(int revision) {
  using S = TSection;
  // This edition has no load or transformer section: loads stand in the bus record, and a ratio
  // and angle stand in the branch record.
  if (revision == RawLegacyRevision)
    return {S::Bus,
            S::Generator,
            S::Branch,
            S::TransformerAdjustment,
            S::Area,
            S::TwoTerminalDC,
            S::SwitchedShunt,
            S::ImpedanceCorrection,
            S::MultiTerminalDC,
            S::MultiSection,
            S::Zone,
            S::InterArea,
            S::Owner,
            S::FACTS};
  // Shunts at buses are still GL and BL of the bus record here, so there is no fixed shunt
  // section.
  if (revision <= 30)
    return {S::Bus,
            S::Load,
            S::Generator,
            S::Branch,
            S::Transformer,
            S::Area,
            S::TwoTerminalDC,
            S::VSCDC,
            S::SwitchedShunt,
            S::ImpedanceCorrection,
            S::MultiTerminalDC,
            S::MultiSection,
            S::Zone,
            S::InterArea,
            S::Owner,
            S::FACTS};
  // From revision 31 on, fixed shunts have a section of their own and switched shunts come after
  // the FACTS devices instead of before the impedance corrections.
  std::vector<S> order = {S::Bus,
                          S::Load,
                          S::FixedShunt,
                          S::Generator,
                          S::Branch,
                          S::Transformer,
                          S::Area,
                          S::TwoTerminalDC,
                          S::VSCDC,
                          S::ImpedanceCorrection,
                          S::MultiTerminalDC,
                          S::MultiSection,
                          S::Zone,
                          S::InterArea,
                          S::Owner,
                          S::FACTS,
                          S::SwitchedShunt};
  if (revision >= 32) order.push_back(S::GNE);
  if (revision >= 33) order.push_back(S::InductionMachine);
  return order;
}

// "END OF BUS DATA, BEGIN LOAD DATA": the section the terminator announces, when it names one.
std::optional<TSection> AnnouncedSection(const std::string& comment) {
  // The comparison is made in upper case, so the terminator may be written in either case.
  const std::string text = util::UpperCase(comment);
  const std::size_t begin = text.find("BEGIN ");
  if (begin == std::string::npos) return std::nullopt;
  const std::string what = text.substr(begin + 6);
  using S = TSection;
  // Names are matched as prefixes in this order, so a longer name has to stand before a shorter
  // one that begins it: "TRANSFORMER ADJUST" comes before "TRANSFORMER", or adjustment records
  // would be read as transformers.
  static const std::vector<std::pair<const char*, S>> names = {
      {"FIXED SHUNT", S::FixedShunt},
      {"SWITCHED SHUNT", S::SwitchedShunt},
      {"LOAD", S::Load},
      {"GENERATOR", S::Generator},
      {"MULTI-SECTION", S::MultiSection},
      {"MULTI-TERMINAL", S::MultiTerminalDC},
      {"TWO-TERMINAL", S::TwoTerminalDC},
      {"VOLTAGE SOURCE", S::VSCDC},
      {"VSC", S::VSCDC},
      {"IMPEDANCE", S::ImpedanceCorrection},
      {"INTER-AREA", S::InterArea},
      {"TRANSFORMER ADJUST", S::TransformerAdjustment},
      {"TRANSFORMER", S::Transformer},
      {"BRANCH", S::Branch},
      {"AREA", S::Area},
      {"ZONE", S::Zone},
      {"OWNER", S::Owner},
      {"FACTS", S::FACTS},
      {"GNE", S::GNE},
      {"INDUCTION", S::InductionMachine},
  };
  // The match must be at the start of the text, which keeps "INTER-AREA TRANSFER DATA" from being
  // taken for "AREA".
  for (const auto& [name, section] : names)
    if (what.rfind(name, 0) == 0) return section;
  return std::nullopt;
}

class TRawReader {
 public:
  // Splits at line feeds. Text that ends in a line feed gives one last empty line, which Read
  // skips as a line without fields.
  TRawReader(const std::string& text, const std::string& fileName, int revision)
      : FileName(fileName), ForcedRevision(revision) {
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      Lines.push_back(text.substr(start, end - start));
      if (end == text.size()) break;
      start = end + 1;
    }
  }

  TSourceNetwork Read();

 private:
  [[noreturn]] void Fail(const std::string& message, long line, const std::string& field,
                         const std::string& text = {}) const {
    throw TFileError(message, FileName, line, field, text);
  }

  // Field k (0-based) of a record as a number within +-limit; absent or empty fields take the
  // default.
  double Real(const TLine& line, std::size_t k, const std::string& field,
              std::optional<double> fallback = std::nullopt, double limit = MaxSourceValue) const {
    if (k >= line.Fields.size() || line.Fields[k].Empty) {
      if (fallback) return *fallback;
      Fail("A " + std::string(SectionName(Section)) +
               " record has too few fields: " + std::to_string(line.Fields.size()) +
               " where at least " + std::to_string(k + 1) + " are needed",
           line.Number, field, line.Raw);
    }
    const std::string& s = line.Fields[k].Text;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    const bool digits = !s.empty() && (std::isdigit(static_cast<unsigned char>(s[0])) ||
                                       s[0] == '-' || s[0] == '+' || s[0] == '.');
    if (line.Fields[k].Quoted || end == s.c_str() || *end != '\0' || !digits || !std::isfinite(v) ||
        util::UpperCase(s).find('X') != std::string::npos)
      Fail("A value is not a number", line.Number, field, s);
    return CheckedValue(v, FileName, line.Number, field, limit);
  }
  std::int64_t Integer(const TLine& line, std::size_t k, const std::string& field,
                       std::optional<std::int64_t> fallback = std::nullopt) const {
    // Numbers and codes have their own range (bus numbers beyond ours are renumbered).
    const double v =
        Real(line, k, field,
             fallback ? std::optional<double>(static_cast<double>(*fallback)) : std::nullopt,
             std::numeric_limits<double>::max());
    if (v != std::floor(v) || std::fabs(v) > 9.0e15)
      Fail("A whole number is expected", line.Number, field, line.Fields[k].Text);
    return static_cast<std::int64_t>(v);
  }
  std::string Text(const TLine& line, std::size_t k, const std::string& fallback) const {
    if (k >= line.Fields.size() || line.Fields[k].Empty) return fallback;
    return Trim(line.Fields[k].Text);
  }

  // A record beginning with an unquoted zero closes the section; bus numbers stand in that place
  // otherwise. Read tests EndOfData first, so a Q ends the whole reading and not just the section.
  bool EndOfSection(const TLine& line) const {
    if (line.Fields.empty()) return false;
    const TField& f = line.Fields[0];
    if (f.Quoted) return false;
    if (f.Text == "Q" || f.Text == "q") return true;
    return f.Text == "0" || f.Text == "00" || f.Text == "-0" || f.Text == "0.0";
  }
  bool EndOfData(const TLine& line) const {
    return !line.Fields.empty() && !line.Fields[0].Quoted &&
           (line.Fields[0].Text == "Q" || line.Fields[0].Text == "q");
  }

  // Finds the bus a record names or refuses the record. The reference points into Net.Buses and
  // holds only until a bus is added, so look the bus up again after a push_back.
  TSourceBus& BusOf(std::int64_t number, const TLine& line, const std::string& field) {
    const auto it = BusIndex.find(number);
    if (it == BusIndex.end())
      Fail("A " + std::string(SectionName(Section)) + " record names bus " +
               std::to_string(number) + ", which does not exist",
           line.Number, field, std::to_string(number));
    return Net.Buses[it->second];
  }

  void ReadHeader();
  void ReadBus(const TLine& line);
  void ReadLoad(const TLine& line);
  void ReadFixedShunt(const TLine& line);
  void ReadGenerator(const TLine& line);
  void ReadBranch(const TLine& line);
  void ReadTransformer(std::size_t& next);
  void ReadArea(const TLine& line);
  void ReadZone(const TLine& line);
  void ReadSwitchedShunt(const TLine& line);
  void ReadTwoTerminalDC(std::size_t& next);
  void ConverterReactive(const TLine& record, TSourceBus& bus, double p, double id,
                         bool rectifier);

  std::string FileName;
  int ForcedRevision;
  int Revision = 0;
  std::vector<std::string> Lines;
  TSourceNetwork Net;
  TSection Section = TSection::Bus;
  std::unordered_map<std::int64_t, std::size_t> BusIndex;
  std::int64_t LargestBusNumber = 0;
  int StarBuses = 0;
  int LineShunts = 0;
  int NonConstantLoads = 0;
  int DCLines = 0;
  int UntappedWindings = 0;  // WINDV1 of 0, read as the nominal ratio
};

void TRawReader::ReadHeader() {
  if (Lines.size() < 3)
    Fail("The file is not PSS/E raw data: it ends within its heading", 1, "header");
  const TLine head = SplitLine(Lines[0], 1, FileName);
  Section = TSection::Bus;
  auto isNumber = [](const TField& f) {
    if (f.Quoted || f.Empty || f.Text.empty()) return false;
    char* end = nullptr;
    std::strtod(f.Text.c_str(), &end);
    return *end == '\0';
  };
  if (head.Fields.size() < 2 || !isNumber(head.Fields[0]) || !isNumber(head.Fields[1]))
    Fail("The file is not PSS/E raw data: its first line does not hold IC and SBASE", 1, "header",
         Lines[0]);
  const std::int64_t ic = Integer(head, 0, "header IC");
  if (ic != 0)
    Fail("Only a complete case is read (IC = 0), not a change case", 1, "header IC",
         std::to_string(ic));
  Net.BaseMVA = Real(head, 1, "header SBASE");
  if (!(Net.BaseMVA >= MinBaseMVA && Net.BaseMVA <= MaxBaseMVA))
    Fail("SBASE must be a number of MVA from 0.001 to 1000000", 1, "header SBASE",
         head.Fields[1].Text);
  int revision = 0;
  if (head.Fields.size() >= 3 && isNumber(head.Fields[2]))
    revision = static_cast<int>(Integer(head, 2, "header REV"));
  if (revision == 0) {
    // "PSS/E-29.0", "PSS(tm)E-30", ...
    const std::string comment = util::UpperCase(head.Comment);
    for (std::size_t p = comment.find("E-"); p != std::string::npos;
         p = comment.find("E-", p + 1)) {
      if (p > 0 && (comment[p - 1] == '/' || comment[p - 1] == ')' || comment[p - 1] == 'S')) {
        revision = std::atoi(comment.c_str() + p + 2);
        if (revision != 0) break;
      }
    }
  }
  if (revision == 0) revision = RawLegacyRevision;
  if (ForcedRevision != 0) revision = ForcedRevision;
  if (!RawRevisionRead(revision))
    Fail("PSS/E raw data of revision " + std::to_string(revision) +
             " is not read (revisions 29 to 33 are, and the edition without a revision)",
         1, "header REV", std::to_string(revision));
  Revision = revision;
  // BASFRQ, the system's frequency, closes the header from revision 29 on (after REV, XFRRAT,
  // NXFRAT); 60 Hz when it is absent or nonsense.
  if (revision >= 29 && head.Fields.size() >= 6 && isNumber(head.Fields[5])) {
    const double f = Real(head, 5, "header BASFRQ");
    if (f >= 10 && f <= 1000) Net.Frequency = f;
  }
  Net.File = FileName;
  Net.Format = "PSS/E raw data, revision " + std::to_string(revision);
  Net.Title = Trim(Lines[1]);
}

void TRawReader::ReadBus(const TLine& line) {
  TSourceBus b;
  b.Line = line.Number;
  b.Number = Integer(line, 0, "bus I");
  if (Revision == RawLegacyRevision) {
    // I, IDE, PL, QL, GL, BL, IA, VM, VA, 'NAME', BASKV, ZONE
    b.Type = static_cast<int>(Integer(line, 1, "bus IDE", 1));
    b.Pd = Real(line, 2, "bus PL", 0);
    b.Qd = Real(line, 3, "bus QL", 0);
    b.Gs = Real(line, 4, "bus GL", 0);
    b.Bs = Real(line, 5, "bus BL", 0);
    b.Area = Integer(line, 6, "bus IA", 1);
    b.Vm = Real(line, 7, "bus VM", 1);
    b.Va = Real(line, 8, "bus VA", 0);
    b.Name = Text(line, 9, "");
    b.BaseKV = Real(line, 10, "bus BASKV", 0);
    b.Zone = Integer(line, 11, "bus ZONE", 1);
  } else if (Revision <= 30) {
    // I, 'NAME', BASKV, IDE, GL, BL, AREA, ZONE, VM, VA, OWNER
    b.Name = Text(line, 1, "");
    b.BaseKV = Real(line, 2, "bus BASKV", 0);
    b.Type = static_cast<int>(Integer(line, 3, "bus IDE", 1));
    b.Gs = Real(line, 4, "bus GL", 0);
    b.Bs = Real(line, 5, "bus BL", 0);
    b.Area = Integer(line, 6, "bus AREA", 1);
    b.Zone = Integer(line, 7, "bus ZONE", 1);
    b.Vm = Real(line, 8, "bus VM", 1);
    b.Va = Real(line, 9, "bus VA", 0);
  } else {
    // I, 'NAME', BASKV, IDE, AREA, ZONE, OWNER, VM, VA, ...
    b.Name = Text(line, 1, "");
    b.BaseKV = Real(line, 2, "bus BASKV", 0);
    b.Type = static_cast<int>(Integer(line, 3, "bus IDE", 1));
    b.Area = Integer(line, 4, "bus AREA", 1);
    b.Zone = Integer(line, 5, "bus ZONE", 1);
    b.Vm = Real(line, 7, "bus VM", 1);
    b.Va = Real(line, 8, "bus VA", 0);
  }
  if (b.Type < 1 || b.Type > 4)
    Fail("A bus type (IDE) must be 1, 2, 3 or 4", line.Number, "bus IDE", std::to_string(b.Type));
  // The index is the position the bus is about to take, so this has to come before the push_back.
  // On a duplicate emplace leaves the first entry in place, which is how the message can name the
  // first line.
  if (!BusIndex.emplace(b.Number, Net.Buses.size()).second)
    Fail("Duplicate bus number " + std::to_string(b.Number) + " (first on line " +
             std::to_string(Net.Buses[BusIndex[b.Number]].Line) + ")",
         line.Number, "bus I", std::to_string(b.Number));
  LargestBusNumber = std::max(LargestBusNumber, b.Number);
  Net.Buses.push_back(std::move(b));
}

void TRawReader::ReadLoad(const TLine& line) {
  // I, ID, STATUS, AREA, ZONE, PL, QL, IP, IQ, YP, YQ, OWNER, ...
  TSourceBus& bus = BusOf(Integer(line, 0, "load I"), line, "load I");
  if (Integer(line, 2, "load STATUS", 1) == 0) return;
  const double ip = Real(line, 7, "load IP", 0), iq = Real(line, 8, "load IQ", 0);
  const double yp = Real(line, 9, "load YP", 0), yq = Real(line, 10, "load YQ", 0);
  // Constant current and admittance parts are taken at 1 pu, as constant power; a positive
  // YQ is capacitive.
  bus.Pd += Real(line, 5, "load PL", 0) + ip + yp;
  // With QL 40, IQ 10 and YQ -6 the bus gains 40 + 10 + 6 = 56 Mvar.
  bus.Qd += Real(line, 6, "load QL", 0) + iq - yq;
  if (ip != 0 || iq != 0 || yp != 0 || yq != 0) ++NonConstantLoads;
}

void TRawReader::ReadFixedShunt(const TLine& line) {
  // I, ID, STATUS, GL, BL
  TSourceBus& bus = BusOf(Integer(line, 0, "fixed shunt I"), line, "fixed shunt I");
  if (Integer(line, 2, "fixed shunt STATUS", 1) == 0) return;
  bus.Gs += Real(line, 3, "fixed shunt GL", 0);
  bus.Bs += Real(line, 4, "fixed shunt BL", 0);
}

void TRawReader::ReadGenerator(const TLine& line) {
  // I, ID, PG, QG, QT, QB, VS, IREG, MBASE, ZR, ZX, RT, XT, GTAP, STAT, RMPCT, PT, PB, ...
  TSourceGen g;
  g.Line = line.Number;
  g.Bus = Integer(line, 0, "generator I");
  BusOf(g.Bus, line, "generator I");
  g.Id = Text(line, 1, "1");
  // A quoted identifier of blanks comes back empty from Text rather than as the default, so it is
  // set here.
  if (g.Id.empty()) g.Id = "1";
  g.Pg = Real(line, 2, "generator PG", 0);
  g.Qg = Real(line, 3, "generator QG", 0);
  // Limits are held within -9999 to 9999, also the default for absent ones: a QT of 99999 becomes
  // 9999.
  g.Qmax = std::min(Real(line, 4, "generator QT", 9999), 9999.0);
  g.Qmin = std::max(Real(line, 5, "generator QB", -9999), -9999.0);
  g.Vg = Real(line, 6, "generator VS", 1);
  g.RegulatedBus = Integer(line, 7, "generator IREG", 0);
  g.InService = Integer(line, 14, "generator STAT", 1) > 0;
  g.Pmax = std::min(Real(line, 16, "generator PT", 9999), 9999.0);
  g.Pmin = std::max(Real(line, 17, "generator PB", -9999), -9999.0);
  // Zero means no other bus is named. A regulated bus that is named must exist, even for a
  // generator out of service.
  if (g.RegulatedBus != 0 && g.RegulatedBus != g.Bus) BusOf(g.RegulatedBus, line, "generator IREG");
  Net.Gens.push_back(std::move(g));
}

void TRawReader::ReadBranch(const TLine& line) {
  TSourceBranch br;
  br.Line = line.Number;
  br.From = Integer(line, 0, "branch I");
  br.To = std::llabs(Integer(line, 1, "branch J"));  // a negative J meters the far end
  br.Circuit = Text(line, 2, "1");
  br.R = Real(line, 3, "branch R", 0);
  // The reactance has no default: a branch without it is refused, while an absent resistance
  // counts as 0.
  br.X = Real(line, 4, "branch X");
  br.B = Real(line, 5, "branch B", 0);
  br.RateA = Real(line, 6, "branch RATEA", 0);
  br.RateB = Real(line, 7, "branch RATEB", 0);
  br.RateC = Real(line, 8, "branch RATEC", 0);
  // Position of the first of the four shunt fields, with the status right after them. The legacy
  // layout has RATIO and ANGLE in between, so its shunts start at field 11 and its status is field
  // 15 instead of 13.
  std::size_t shunts = 9;
  if (Revision == RawLegacyRevision) {
    // ..., RATIO, ANGLE, GI, BI, GJ, BJ, ST
    br.Ratio = Real(line, 9, "branch RATIO", 0);
    br.Shift = Real(line, 10, "branch ANGLE", 0);
    // In the legacy edition a branch is a transformer once its ratio or angle is not 0.
    br.Transformer = br.Ratio != 0 || br.Shift != 0;
    shunts = 11;
  }
  const double gi = Real(line, shunts, "branch GI", 0), bi = Real(line, shunts + 1, "branch BI", 0);
  const double gj = Real(line, shunts + 2, "branch GJ", 0),
               bj = Real(line, shunts + 3, "branch BJ", 0);
  br.InService = Integer(line, shunts + 4, "branch ST", 1) > 0;
  BusOf(br.From, line, "branch I");
  BusOf(br.To, line, "branch J");
  // Only a branch in service passes its shunts on, since the bus shunts know nothing of the
  // branch's status. On a 100 MVA base a BI of 0.02 adds 2 Mvar at the from bus.
  if (br.InService && (gi != 0 || bi != 0 || gj != 0 || bj != 0)) {
    // Line shunts are on the system base; at the buses they are MW and Mvar at 1 pu.
    TSourceBus& from = BusOf(br.From, line, "branch I");
    from.Gs += gi * Net.BaseMVA;
    from.Bs += bi * Net.BaseMVA;
    TSourceBus& to = BusOf(br.To, line, "branch J");
    to.Gs += gj * Net.BaseMVA;
    to.Bs += bj * Net.BaseMVA;
    ++LineShunts;
  }
  Net.Branches.push_back(std::move(br));
}

void TRawReader::ReadTransformer(std::size_t& next) {
  // Line 1: I, J, K, CKT, CW, CZ, CM, MAG1, MAG2, NMETR, 'NAME', STAT, ...
  const long first = static_cast<long>(next) + 1;
  const TLine l1 = SplitLine(Lines[next], first, FileName);
  const std::int64_t i = Integer(l1, 0, "transformer I");
  const std::int64_t j = std::llabs(Integer(l1, 1, "transformer J"));
  const std::int64_t k = std::llabs(Integer(l1, 2, "transformer K", 0));
  const int windings = k == 0 ? 2 : 3;
  const std::size_t needed = windings == 2 ? 4 : 5;
  if (next + needed > Lines.size())
    Fail("The file ends within a transformer record", first, "transformer", Lines[next]);
  std::vector<TLine> l;
  l.push_back(l1);
  for (std::size_t n = 1; n < needed; ++n)
    l.push_back(SplitLine(Lines[next + n], static_cast<long>(next + n) + 1, FileName));
  next += needed;

  const std::string circuit = Text(l1, 3, "1");
  const std::int64_t cw = Integer(l1, 4, "transformer CW", 1);
  const std::int64_t cz = Integer(l1, 5, "transformer CZ", 1);
  const std::int64_t cm = Integer(l1, 6, "transformer CM", 1);
  const double mag1 = Real(l1, 7, "transformer MAG1", 0), mag2 = Real(l1, 8, "transformer MAG2", 0);
  const std::int64_t stat = Integer(l1, 11, "transformer STAT", 1);
  if (cw < 1 || cw > 3)
    Fail("CW must be 1, 2 or 3", l1.Number, "transformer CW", std::to_string(cw));
  if (cz < 1 || cz > 3)
    Fail("CZ must be 1, 2 or 3", l1.Number, "transformer CZ", std::to_string(cz));

  std::vector<std::int64_t> bus = {i, j};
  if (windings == 3) bus.push_back(k);
  for (std::size_t w = 0; w < bus.size(); ++w)
    BusOf(bus[w], l1, std::string("transformer ") + "IJK"[w]);

  // Impedances between windings, on the system base.
  struct TPair {
    std::complex<double> Z;
    double SBase;
  };
  const std::size_t pairs = windings == 2 ? 1 : 3;
  std::vector<TPair> z(pairs);
  static const char* pairNames[3] = {"1-2", "2-3", "3-1"};
  for (std::size_t p = 0; p < pairs; ++p) {
    const std::string n = pairNames[p];
    const double r = Real(l[1], 3 * p, "transformer R" + n, 0);
    const double x = Real(l[1], 3 * p + 1, "transformer X" + n);
    const double sbase = Real(l[1], 3 * p + 2, "transformer SBASE" + n, Net.BaseMVA);
    z[p].SBase = sbase > 0 ? sbase : Net.BaseMVA;
    if (cz == 1) {
      z[p].Z = {r, x};
    } else {
      double rr = r, xx = x;
      if (cz == 3) {
        // R is the load loss in W at the winding base, X the impedance magnitude.
        rr = r / 1e6 / z[p].SBase;
        xx = std::sqrt(std::max(x * x - rr * rr, 0.0));
        if (x < 0) xx = -xx;
      }
      z[p].Z = std::complex<double>(rr, xx) * (Net.BaseMVA / z[p].SBase);
    }
  }

  // Winding ratios in per unit of each bus's base voltage; the winding impedance is on the
  // winding's nominal voltage, which moves it onto the bus base by (NOMV / BASKV)^2.
  struct TWinding {
    double Ratio = 1, Angle = 0, Rate = 0;
  };
  std::vector<TWinding> wind(windings);
  for (int w = 0; w < windings; ++w) {
    const TLine& rec = l[2 + w];
    const std::string n = std::to_string(w + 1);
    const double windv = Real(rec, 0, "transformer WINDV" + n, 1);
    const double nomv = Real(rec, 1, "transformer NOMV" + n, 0);
    const double baskv = Net.Buses[BusIndex[bus[w]]].BaseKV;
    // MATPOWER's writer of raw files puts a branch's tap of 0 (no ratio) into WINDV1 as it
    // stands, and its reader takes it back as the nominal ratio: so do we, for the first
    // winding of a two-winding transformer. Anywhere else a winding of no voltage (or turns)
    // makes the ratio between the windings infinite.
    const bool untapped = windv == 0 && windings == 2 && w == 0;
    if (!(windv > 0) && !untapped)
      Fail("A winding's voltage or ratio (WINDV) must be above 0", rec.Number,
           "transformer WINDV" + n, rec.Fields.empty() ? std::string() : rec.Fields[0].Text);
    double ratio = windv;
    if (cw == 2) ratio = baskv > 0 ? windv / baskv : windv;
    if (cw == 3 && nomv > 0 && baskv > 0) ratio = windv * nomv / baskv;
    if (untapped) {
      ratio = 1;
      ++UntappedWindings;
    }
    wind[w].Ratio = ratio;
    if (windings == 3 || w == 0) {
      wind[w].Angle = Real(rec, 2, "transformer ANG" + n, 0);
      wind[w].Rate = Real(rec, 3, "transformer RATA" + n, 0);
    }
    if (cz != 1 && nomv > 0 && baskv > 0 && w < static_cast<int>(pairs))
      z[w].Z *= (nomv / baskv) * (nomv / baskv);
  }
  const double mvaShunt = Net.BaseMVA;
  auto addMagnetising = [&](TSourceBus& at) {
    if (mag1 == 0 && mag2 == 0) return;
    double g = mag1, b = mag2;
    if (cm == 2) {
      // No-load loss in W, exciting current in pu on the winding base.
      g = mag1 / 1e6 / Net.BaseMVA;
      const double y = mag2 * z[0].SBase / Net.BaseMVA;
      b = -std::sqrt(std::max(y * y - g * g, 0.0));
    }
    at.Gs += g * mvaShunt;
    at.Bs += b * mvaShunt;
  };

  if (windings == 2) {
    TSourceBranch br;
    br.Line = l1.Number;
    br.From = i;
    br.To = j;
    br.Circuit = circuit;
    br.R = z[0].Z.real();
    br.X = z[0].Z.imag();
    br.RateA = wind[0].Rate;
    br.Ratio = wind[0].Ratio / wind[1].Ratio;
    // Our stamp keeps the turns ratio at the from end; the to-end ratio moves the impedance.
    br.R *= wind[1].Ratio * wind[1].Ratio;
    br.X *= wind[1].Ratio * wind[1].Ratio;
    br.Shift = wind[0].Angle;
    br.InService = stat != 0;
    br.Transformer = true;
    CheckedRatio(br.Ratio, FileName, l[2].Number, "transformer WINDV1 / WINDV2");
    CheckedValue(br.R, FileName, l[1].Number, "transformer R1-2");
    CheckedValue(br.X, FileName, l[1].Number, "transformer X1-2");
    if (br.InService) addMagnetising(BusOf(i, l1, "transformer I"));
    Net.Branches.push_back(std::move(br));
    return;
  }

  // Three windings: a star bus and one two-winding transformer from each winding to it.
  const std::complex<double> z12 = z[0].Z, z23 = z[1].Z, z31 = z[2].Z;
  const std::complex<double> star[3] = {(z12 + z31 - z23) / 2.0, (z12 + z23 - z31) / 2.0,
                                        (z23 + z31 - z12) / 2.0};
  TSourceBus s;
  s.Number = ++LargestBusNumber;
  s.Name = "Star " + std::to_string(s.Number);
  const TSourceBus& b1 = Net.Buses[BusIndex[i]];
  s.Area = b1.Area;
  s.Zone = b1.Zone;
  s.BaseKV = b1.BaseKV;
  s.Vm = Real(l[1], 9, "transformer VMSTAR", 1);
  s.Va = Real(l[1], 10, "transformer ANSTAR", 0);
  s.Line = l1.Number;
  BusIndex.emplace(s.Number, Net.Buses.size());
  Net.Buses.push_back(s);
  ++StarBuses;
  if (stat != 0) addMagnetising(BusOf(i, l1, "transformer I"));
  for (int w = 0; w < 3; ++w) {
    TSourceBranch br;
    br.Line = l1.Number;
    br.From = bus[w];
    br.To = s.Number;
    br.Circuit = circuit;
    br.R = star[w].real();
    br.X = star[w].imag();
    br.RateA = wind[w].Rate;
    br.Ratio = CheckedRatio(wind[w].Ratio, FileName, l[2 + w].Number,
                            "transformer WINDV" + std::to_string(w + 1));
    br.Shift = wind[w].Angle;
    CheckedValue(br.R, FileName, l[1].Number, "transformer R (star)");
    CheckedValue(br.X, FileName, l[1].Number, "transformer X (star)");
    // STAT 2, 3 and 4 take winding 2, 3 and 1 out of service.
    br.InService =
        stat != 0 && !(stat == 2 && w == 1) && !(stat == 3 && w == 2) && !(stat == 4 && w == 0);
    br.Transformer = true;
    Net.Branches.push_back(std::move(br));
  }
}

void TRawReader::ReadTwoTerminalDC(std::size_t& next) {
  // Three lines: the line (name or number, MDC, RDC, SETVL, VSCHD, ...), its rectifier and its
  // inverter (each IP, NB, ANMX, ANMN, RC, XC, EBAS, TR, TAP, ...). Our cases have no
  // converters: the line's scheduled power is held as a load at the rectifier and an injection
  // at the inverter, and each converter's reactive consumption as a load of its own.
  const long first = static_cast<long>(next) + 1;
  if (next + 3 > Lines.size())
    Fail("The file ends within a two-terminal DC line record", first, "two-terminal DC line");
  const TLine l1 = SplitLine(Lines[next], first, FileName);
  const TLine l2 = SplitLine(Lines[next + 1], first + 1, FileName);
  const TLine l3 = SplitLine(Lines[next + 2], first + 2, FileName);
  next += 3;
  const std::int64_t mdc = Integer(l1, 1, "two-terminal DC MDC", 0);
  const double rdc = Real(l1, 2, "two-terminal DC RDC", 0);
  const double setvl = Real(l1, 3, "two-terminal DC SETVL", 0);
  const double vschd = Real(l1, 4, "two-terminal DC VSCHD", 0);
  TSourceBus& rectifier = BusOf(Integer(l2, 0, "two-terminal DC IPR"), l2, "two-terminal DC IPR");
  TSourceBus& inverter = BusOf(Integer(l3, 0, "two-terminal DC IPI"), l3, "two-terminal DC IPI");
  ++DCLines;
  if (mdc == 0 || vschd <= 0) return;  // blocked
  // SETVL: MW (MDC 1; negative: at the inverter) or amperes (MDC 2). Losses R I^2 with I in kA.
  double current = mdc == 2 ? std::fabs(setvl) / 1000 : std::fabs(setvl) / vschd;
  const double loss = rdc * current * current;
  double pRect = 0, pInv = 0;
  if (mdc == 2 || setvl >= 0) {
    pRect = mdc == 2 ? current * vschd + loss : std::fabs(setvl);
    pInv = pRect - loss;
  } else {
    pInv = std::fabs(setvl);
    pRect = pInv + loss;
  }
  rectifier.Pd += CheckedValue(pRect, FileName, l1.Number, "two-terminal DC SETVL");
  inverter.Pd -= CheckedValue(pInv, FileName, l1.Number, "two-terminal DC SETVL");
  ConverterReactive(l2, rectifier, pRect, current, /*rectifier=*/true);
  ConverterReactive(l3, inverter, -pInv, current, /*rectifier=*/false);
}

void TRawReader::ConverterReactive(const TLine& record, TSourceBus& bus, double p, double id,
                                   bool rectifier) {
  // A line-commutated converter draws reactive power Q = P tan(phi). Its power factor is, to
  // a good approximation, cos(phi) = (cos(t) + cos(t + u)) / 2, with t the firing angle
  // (rectifier) or extinction angle (inverter) and u the commutation overlap; from the bridge
  // equation Id = sqrt(2) E / (2 Xc) (cos(t) - cos(t + u)),
  //     cos(phi) = cos(t) - Xc Id / (sqrt(2) E),
  // E the valve-side line voltage (kV) EBAS TR / TAP, Xc the commutating reactance (ohm), Id
  // the current (kA). The rectifier runs somewhere between its firing angle limits ANMN and
  // ANMX (taken midway), the inverter at its least extinction angle ANMN (its usual control).
  // Without angles the converter holds its bus voltage, as the source tools model it.
  const std::string side = rectifier ? "rectifier" : "inverter";
  const double anmx = Real(record, 2, "two-terminal DC " + side + " ANMX", 0);
  const double anmn = Real(record, 3, "two-terminal DC " + side + " ANMN", 0);
  const double xc = Real(record, 5, "two-terminal DC " + side + " XC", 0);
  const double ebas = Real(record, 6, "two-terminal DC " + side + " EBAS", 0);
  const double tr = Real(record, 7, "two-terminal DC " + side + " TR", 1);
  const double tap = Real(record, 8, "two-terminal DC " + side + " TAP", 1);
  const double angle = rectifier ? (anmn + anmx) / 2 : anmn;
  constexpr double Degree = 3.14159265358979323846 / 180;
  double cosPhi = angle > 0 && angle < 90 ? std::cos(angle * Degree) : 0;
  if (cosPhi > 0 && xc > 0 && ebas > 0 && tr > 0 && tap > 0)
    cosPhi -= xc * id / (std::sqrt(2.0) * ebas * tr / tap);
  if (cosPhi > 0.05 && cosPhi <= 1) {
    const double q = std::fabs(p) * std::sqrt(1 - cosPhi * cosPhi) / cosPhi;
    bus.Qd += q;
    Net.Converters.push_back({bus.Number, p, q, false, record.Number});
    return;
  }
  HoldConverterVoltage(Net, bus, p, record.Number);
}

// Fields 2 and 3 are passed over; the name is field 4.
void TRawReader::ReadArea(const TLine& line) {
  TSourceArea a;
  a.Number = Integer(line, 0, "area I");
  a.SlackBus = Integer(line, 1, "area ISW", 0);
  a.Name = Text(line, 4, "");
  Net.Areas.push_back(std::move(a));
}

void TRawReader::ReadZone(const TLine& line) {
  TSourceArea z;
  z.Number = Integer(line, 0, "zone I");
  z.Name = Text(line, 1, "");
  Net.Zones.push_back(std::move(z));
}

void TRawReader::ReadSwitchedShunt(const TLine& line) {
  TSourceBus& bus = BusOf(Integer(line, 0, "switched shunt I"), line, "switched shunt I");
  // The present susceptance BINIT follows the remote bus's quoted name; editions differ in
  // the fields before it (ADJM and STAT came later).
  std::size_t quoted = line.Fields.size();
  // Looks for the quoted name only among fields 1 to 9, starting after the bus number. If none is
  // found, quoted stays at the number of fields, which the tests below take as not found.
  for (std::size_t k = 1; k < line.Fields.size() && k < 10; ++k)
    if (line.Fields[k].Quoted) {
      quoted = k;
      break;
    }
  std::size_t binit = quoted + 1;
  if (quoted == line.Fields.size()) binit = Revision >= 31 ? 9 : 7;
  // A name in field 8 shows that ADJM and STAT stand before it, with STAT in field 3. A shunt out
  // of service then adds nothing to its bus.
  if (quoted == 8 || (quoted == line.Fields.size() && Revision >= 32))
    if (Integer(line, 3, "switched shunt STAT", 1) == 0) return;
  // BINIT has no default, so a record that ends before it is refused rather than read as 0.
  bus.Bs += Real(line, binit, "switched shunt BINIT");
}

TSourceNetwork TRawReader::Read() {
  ReadHeader();
  const std::vector<TSection> order = SectionOrder(Revision);
  std::size_t position = 0;
  std::map<TSection, long> skipped;
  std::size_t next = 3;
  Section = order[0];
  bool ended = false;
  while (next < Lines.size()) {
    const std::string& raw = Lines[next];
    const TLine line = SplitLine(raw, static_cast<long>(next) + 1, FileName);
    if (line.Fields.empty()) {
      ++next;
      continue;
    }
    if (EndOfData(line)) {
      ended = true;
      break;
    }
    if (EndOfSection(line)) {
      ++next;
      const std::optional<TSection> announced = AnnouncedSection(line.Comment);
      if (announced) {
        const auto it = std::find(order.begin(), order.end(), *announced);
        position = it != order.end() ? static_cast<std::size_t>(it - order.begin()) : position + 1;
        Section = *announced;
      } else {
        ++position;
        Section = position < order.size() ? order[position] : TSection::End;
      }
      if (Section == TSection::End) {
        ended = true;
        break;
      }
      continue;
    }
    switch (Section) {
      case TSection::Bus:
        ReadBus(line);
        break;
      case TSection::Load:
        ReadLoad(line);
        break;
      case TSection::FixedShunt:
        ReadFixedShunt(line);
        break;
      case TSection::Generator:
        ReadGenerator(line);
        break;
      case TSection::Branch:
        ReadBranch(line);
        break;
      case TSection::Transformer:
        ReadTransformer(next);
        continue;
      case TSection::TwoTerminalDC:
        ReadTwoTerminalDC(next);
        continue;
      case TSection::Area:
        ReadArea(line);
        break;
      case TSection::Zone:
        ReadZone(line);
        break;
      case TSection::SwitchedShunt:
        ReadSwitchedShunt(line);
        break;
      case TSection::Owner:
      case TSection::InterArea:
      case TSection::ImpedanceCorrection:
      case TSection::MultiSection:
      case TSection::TransformerAdjustment:
        break;  // nothing our cases hold, and nothing that changes the power flow
      default:
        ++skipped[Section];
        break;
    }
    ++next;
  }
  if (!ended && Section == TSection::Bus)
    Fail("The file ends within the bus data (no \"0\" record closes it)",
         static_cast<long>(Lines.size()), "bus");
  if (Net.Buses.empty()) Fail("The case has no buses", 4, "bus");

  for (const auto& [section, count] : skipped) {
    long records = count;
    if (section == TSection::TwoTerminalDC || section == TSection::VSCDC) records = (count + 2) / 3;
    Net.Notes.push_back(std::to_string(records) + " " + SectionName(section) +
                        (records == 1 ? " record" : " records") +
                        " not kept: our cases have no such devices");
  }
  if (DCLines > 0)
    Net.Notes.push_back(std::to_string(DCLines) +
                        " two-terminal DC lines not kept as lines: each holds its scheduled MW "
                        "as a load at its rectifier and an injection at its inverter");
  for (std::string& n : ConverterNotes(Net)) Net.Notes.push_back(std::move(n));
  if (UntappedWindings > 0)
    Net.Notes.push_back(std::to_string(UntappedWindings) +
                        " two-winding transformers with a WINDV1 of 0 take the nominal ratio, "
                        "as MATPOWER writes and reads a branch of no tap");
  if (StarBuses > 0)
    Net.Notes.push_back(std::to_string(StarBuses) +
                        " three-winding transformers became three two-winding transformers "
                        "each, meeting at a new star bus");
  if (LineShunts > 0)
    Net.Notes.push_back(std::to_string(LineShunts) +
                        " line shunts were moved to the shunts of their buses");
  if (NonConstantLoads > 0)
    Net.Notes.push_back(std::to_string(NonConstantLoads) +
                        " loads with constant current or admittance parts are taken as "
                        "constant power at 1 pu");
  CheckReferences(Net, FileName);
  return std::move(Net);
}

}  // namespace

// ReadHeader applies this to the revision it settled on, so one forced by the caller is held to
// the same range.
bool RawRevisionRead(int revision) {
  return revision == RawLegacyRevision || (revision >= 29 && revision <= 33);
}

// A revision of 0 leaves the choice to the heading; another value overrides what the file says.
// The reader lives for this one call.
TSourceNetwork ReadRawCase(const std::string& text, const std::string& fileName, int revision) {
  TRawReader reader(text, fileName, revision);
  return reader.Read();
}

}  // namespace ohmora::import
