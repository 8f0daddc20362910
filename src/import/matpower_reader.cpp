#include "import/matpower_reader.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <cstdio>
#include <unordered_map>
#include <string_view>
#include <unordered_set>

#include "import/source_checks.h"
#include "util/errors.h"

namespace ohmora::import {
namespace {

// One value of a matrix or a cell array, with the line it stands on.
struct TCell {
  double Number = 0;
  std::string Text;
  bool IsText = false;
  long Line = 0;
};

struct TRow {
  std::vector<TCell> Cells;
  long Line = 0;
};

// A right-hand side: a number, a string, a matrix or a cell array.
struct TValue {
  std::vector<TRow> Rows;  // a scalar or a string is one row of one cell
  long Line = 0;
  bool Braced = false;
};

class TMatlabScanner {
 public:
  TMatlabScanner(const std::string& text, const std::string& fileName)
      : Text(text), FileName(fileName) {}

  // Names a matrix may hold in place of numbers (MATPOWER's named constants); none by default.
  void AllowNames(const std::map<std::string, double>* names) { Names = names; }

  [[noreturn]] void Fail(const std::string& message, long line, const std::string& field,
                         const std::string& offending = {}) const {
    throw TFileError(message, FileName, line, field, offending);
  }

  const std::string& File() const { return FileName; }

  bool AtEnd() {
    SkipBlanks(/*newlines=*/true);
    return Pos >= Text.size();
  }
  long CurrentLine() const { return Line; }

  // Blanks, comments and continuations; new lines too when asked.
  void SkipBlanks(bool newlines) {
    while (Pos < Text.size()) {
      const char c = Text[Pos];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++Pos;
      } else if (c == '\n' && newlines) {
        ++Pos;
        ++Line;
      } else if (c == '%' || c == '#') {
        // A block comment is "%{" alone on its line, up to a line holding "%}".
        if (Pos + 1 < Text.size() && Text[Pos + 1] == '{' && RestOfLineBlank(Pos + 2)) {
          SkipBlockComment();
        } else {
          while (Pos < Text.size() && Text[Pos] != '\n') ++Pos;
        }
      } else if (Text.compare(Pos, 3, "...") == 0) {
        // The statement goes on on the next line.
        while (Pos < Text.size() && Text[Pos] != '\n') ++Pos;
        if (Pos < Text.size()) {
          ++Pos;
          ++Line;
        }
      } else {
        break;
      }
    }
  }

  char Peek() const { return Pos < Text.size() ? Text[Pos] : '\0'; }
  void Advance() {
    if (Pos < Text.size()) {
      if (Text[Pos] == '\n') ++Line;
      ++Pos;
    }
  }

  std::string Identifier() {
    std::string id;
    while (Pos < Text.size() && (std::isalnum(static_cast<unsigned char>(Text[Pos])) ||
                                 Text[Pos] == '_' || Text[Pos] == '.'))
      id += Text[Pos++];
    return id;
  }

  // The rest of the statement, skipped: up to a ";" or a new line outside brackets.
  void SkipStatement() {
    int depth = 0;
    while (Pos < Text.size()) {
      SkipBlanks(depth > 0);
      // A NUL byte is text like any other here: only the end of the file ends the statement.
      if (Pos >= Text.size()) return;
      const char c = Peek();
      if (c == '\'' && depth == 0) {
        // A transpose or a string: either way it ends on this line.
        Advance();
        while (Pos < Text.size() && Text[Pos] != '\'' && Text[Pos] != '\n') Advance();
        if (Peek() == '\'') Advance();
        continue;
      }
      if (c == '[' || c == '{' || c == '(') ++depth;
      if ((c == ']' || c == '}' || c == ')') && depth > 0) --depth;
      if (depth == 0 && (c == ';' || c == '\n')) {
        Advance();
        return;
      }
      Advance();
    }
  }

  // After "=": a number, a string, a matrix or a cell array, and the statement's end.
  TValue Value(const std::string& field) {
    SkipBlanks(false);
    TValue v;
    v.Line = Line;
    const char c = Peek();
    if (c == '[' || c == '{') {
      v.Braced = c == '{';
      Advance();
      ReadRows(v, c == '[' ? ']' : '}', field);
    } else {
      TRow row;
      row.Line = Line;
      row.Cells.push_back(Element(field, 1, 1));
      v.Rows.push_back(std::move(row));
    }
    // A transpose mark after a matrix is accepted; the rest of the statement must be empty.
    SkipBlanks(false);
    if (Peek() == '\'') Advance();
    SkipBlanks(false);
    const char end = Peek();
    if (end == ';' || end == ',' || end == '\n') {
      Advance();
    } else if (Pos < Text.size()) {
      Fail("Unexpected text after the value", Line, field, RestOfLine());
    }
    return v;
  }

 private:
  bool RestOfLineBlank(std::size_t from) const {
    for (std::size_t i = from; i < Text.size() && Text[i] != '\n'; ++i)
      if (!std::isspace(static_cast<unsigned char>(Text[i]))) return false;
    return true;
  }

  void SkipBlockComment() {
    const long start = Line;
    for (;;) {
      while (Pos < Text.size() && Text[Pos] != '\n') ++Pos;
      if (Pos >= Text.size()) Fail("A block comment is not closed", start, "%{");
      ++Pos;
      ++Line;
      std::size_t p = Pos;
      while (p < Text.size() && (Text[p] == ' ' || Text[p] == '\t')) ++p;
      if (Text.compare(p, 2, "%}") == 0 && RestOfLineBlank(p + 2)) {
        Pos = p + 2;
        while (Pos < Text.size() && Text[Pos] != '\n') ++Pos;
        return;
      }
    }
  }

  std::string RestOfLine() const {
    std::size_t e = Pos;
    while (e < Text.size() && Text[e] != '\n') ++e;
    return Text.substr(Pos, e - Pos);
  }

  void ReadRows(TValue& v, char close, const std::string& field) {
    const long opened = Line;
    TRow row;
    row.Line = Line;
    auto endRow = [&] {
      if (!row.Cells.empty()) v.Rows.push_back(std::move(row));
      row = TRow{};
      row.Line = Line;
    };
    for (;;) {
      SkipBlanks(false);
      const char c = Peek();
      if (Pos >= Text.size())
        Fail("The matrix is not closed: the file ends before its \"" + std::string(1, close) + "\"",
             opened, field);
      if (c == close) {
        Advance();
        endRow();
        return;
      }
      if (c == ';' || c == '\n') {
        Advance();
        endRow();
        continue;
      }
      if (c == ',') {
        Advance();
        continue;
      }
      if (row.Cells.empty()) row.Line = Line;
      row.Cells.push_back(Element(field, static_cast<long>(v.Rows.size()) + 1,
                                  static_cast<long>(row.Cells.size()) + 1));
    }
  }

  // A number in any MATLAB form, or a quoted string.
  TCell Element(const std::string& field, long row, long column) {
    TCell cell;
    cell.Line = Line;
    // Named only when a message needs it: building it for every number would cost more than
    // reading the number.
    auto where = [&] {
      return field + " row " + std::to_string(row) + ", column " + std::to_string(column);
    };
    const char c = Peek();
    if (c == '\'' || c == '"') {
      Advance();
      cell.IsText = true;
      for (;;) {
        if (Pos >= Text.size() || Text[Pos] == '\n')
          Fail("A string is not closed on its line", cell.Line, where());
        if (Text[Pos] == c) {
          if (Pos + 1 < Text.size() && Text[Pos + 1] == c) {  // '' stands for one quote
            cell.Text += c;
            Pos += 2;
            continue;
          }
          ++Pos;
          break;
        }
        cell.Text += Text[Pos++];
      }
      return cell;
    }
    std::size_t start = Pos;
    bool negative = false;
    while (Peek() == '+' || Peek() == '-') {
      if (Peek() == '-') negative = !negative;
      Advance();
    }
    const std::size_t from = Pos;
    while (Pos < Text.size() &&
           (std::isalnum(static_cast<unsigned char>(Text[Pos])) || Text[Pos] == '.' ||
            Text[Pos] == '_' ||
            ((Text[Pos] == '+' || Text[Pos] == '-') && Pos > from &&
             (Text[Pos - 1] == 'e' || Text[Pos - 1] == 'E'))))
      ++Pos;
    const std::string_view word(Text.data() + from, Pos - from);
    if (word.empty()) {
      const std::size_t len = std::min<std::size_t>(Text.size() - start, 20);
      Fail("A value is expected", cell.Line, where(), Text.substr(start, len));
    }
    auto is = [&](const char* name) {
      const std::size_t n = std::strlen(name);
      if (word.size() != n) return false;
      for (std::size_t k = 0; k < n; ++k)
        if (std::tolower(static_cast<unsigned char>(word[k])) != name[k]) return false;
      return true;
    };
    double value = 0;
    const auto named = Names ? Names->find(std::string(word)) : std::map<std::string, double>::const_iterator{};
    if (Names && named != Names->end()) {
      value = named->second;
    } else if (Names && (std::isalpha(static_cast<unsigned char>(word[0])) || word[0] == '_') &&
               !is("inf")) {
      // A constant of some other table (PD, GEN_STATUS, ...): kept by name, no number.
      cell.Text = std::string(word);
      cell.Number = std::numeric_limits<double>::quiet_NaN();
      return cell;
    } else if (is("inf")) {
      value = std::numeric_limits<double>::infinity();
    } else {
      // Digits, a point, an exponent: from_chars reads exactly that (no hexadecimal, no
      // "infinity", no "nan"), and all of the word must be the number.
      const bool plainDigits =
          std::isdigit(static_cast<unsigned char>(word[0])) || (word[0] == '.' && word.size() > 1);
      const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value,
                                             std::chars_format::general);
      if (!plainDigits || ec != std::errc() || end != word.data() + word.size() ||
          !std::isfinite(value))
        Fail("A value is not a number", cell.Line, where(), std::string(word));
    }
    cell.Number = negative ? -value : value;
    return cell;
  }

  const std::string& Text;
  const std::string& FileName;
  std::size_t Pos = 0;
  long Line = 1;
  const std::map<std::string, double>* Names = nullptr;
};

// Column accessors with the field named in every message.
class TMatrix {
 public:
  TMatrix(const TValue& value, std::string field, std::size_t minColumns,
          const TMatlabScanner& scanner)
      : Value(value), Field(std::move(field)), Scanner(scanner) {
    for (std::size_t r = 0; r < value.Rows.size(); ++r) {
      const TRow& row = value.Rows[r];
      if (row.Cells.size() < minColumns)
        Scanner.Fail("A row has too few columns: " + std::to_string(row.Cells.size()) +
                         " where at least " + std::to_string(minColumns) + " are needed",
                     row.Line, Field + " row " + std::to_string(r + 1));
      for (std::size_t c = 0; c < row.Cells.size(); ++c)
        if (row.Cells[c].IsText)
          Scanner.Fail(
              "A matrix holds a string where a number is expected", row.Cells[c].Line,
              Field + " row " + std::to_string(r + 1) + ", column " + std::to_string(c + 1),
              row.Cells[c].Text);
    }
  }
  std::size_t Rows() const { return Value.Rows.size(); }
  std::size_t Columns(std::size_t r) const { return Value.Rows[r].Cells.size(); }
  long Line(std::size_t r) const { return Value.Rows[r].Line; }
  std::string Where(std::size_t r, const char* column) const {
    return Field + " row " + std::to_string(r + 1) + ", " + column;
  }
  // Column c (1-based, as MATPOWER numbers them); finite and within the sources' range unless
  // infinity (a limit: any magnitude) is allowed.
  double At(std::size_t r, std::size_t c, const char* column, bool infinityAllowed = false) const {
    const TCell& cell = Value.Rows[r].Cells[c - 1];
    if (infinityAllowed) return cell.Number;
    if (!std::isfinite(cell.Number))
      Scanner.Fail("A value must be finite", cell.Line, Where(r, column), "Inf");
    return CheckedValue(cell.Number, Scanner.File(), cell.Line, Where(r, column));
  }
  // A turns ratio: 0 (none) or within the range a ratio may have.
  double Ratio(std::size_t r, std::size_t c, const char* column) const {
    return CheckedRatio(At(r, c, column), Scanner.File(), Value.Rows[r].Cells[c - 1].Line,
                        Where(r, column));
  }
  double Optional(std::size_t r, std::size_t c, double fallback, const char* column) const {
    return Columns(r) >= c ? At(r, c, column) : fallback;
  }
  std::int64_t Integer(std::size_t r, std::size_t c, const char* column) const {
    // Numbers and codes have their own range (bus numbers beyond ours are renumbered).
    const double v = At(r, c, column, /*infinityAllowed=*/true);
    if (!std::isfinite(v))
      Scanner.Fail("A value must be finite", Value.Rows[r].Cells[c - 1].Line, Where(r, column),
                   "Inf");
    if (v != std::floor(v) || std::fabs(v) > 9.0e15)
      Scanner.Fail("A whole number is expected", Value.Rows[r].Cells[c - 1].Line, Where(r, column),
                   FormatNumber(v));
    return static_cast<std::int64_t>(v);
  }

 private:
  static std::string FormatNumber(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
  }
  const TValue& Value;
  std::string Field;
  const TMatlabScanner& Scanner;
};

// MATPOWER's infinite limits become our widest field values.
double Limit(double v) {
  if (v > 9999) return 9999;
  if (v < -9999) return -9999;
  return v;
}

}  // namespace

TSourceNetwork ReadMatpowerCase(const std::string& text, const std::string& fileName) {
  TMatlabScanner scan(text, fileName);
  std::map<std::string, TValue> fields;
  std::map<std::string, long> fieldLines;
  std::string functionName;
  std::vector<std::string> skipped;

  while (!scan.AtEnd()) {
    const long line = scan.CurrentLine();
    const char c = scan.Peek();
    if (!(std::isalpha(static_cast<unsigned char>(c)) || c == '_')) {
      skipped.push_back(std::to_string(line));
      scan.SkipStatement();
      continue;
    }
    const std::string word = scan.Identifier();
    if (word == "function") {
      // function mpc = name
      scan.SkipBlanks(false);
      const std::string out = scan.Identifier();
      scan.SkipBlanks(false);
      if (scan.Peek() == '=') {
        scan.Advance();
        scan.SkipBlanks(false);
        functionName = scan.Identifier();
      } else {
        functionName = out;
      }
      scan.SkipStatement();
      continue;
    }
    scan.SkipBlanks(false);
    if (word.rfind("mpc.", 0) != 0 || scan.Peek() != '=') {
      // Not an assignment of a case field (a MATLAB statement we do not evaluate).
      if (word != "end" && word != "return") skipped.push_back(std::to_string(line));
      scan.SkipStatement();
      continue;
    }
    scan.Advance();
    const std::string field = word.substr(4);
    if (fields.count(field) > 0) scan.Fail("A field is given twice", line, word);
    fields[field] = scan.Value(word);
    fieldLines[field] = line;
  }

  for (const char* required : {"bus", "gen", "branch", "baseMVA"})
    if (fields.count(required) == 0)
      throw TFileError(std::string("The file is not a MATPOWER case: it has no mpc.") + required,
                       fileName, 0, std::string("mpc.") + required);

  TSourceNetwork net;
  net.File = fileName;
  net.Format = "MATPOWER case";
  net.Title = functionName;
  if (fields.count("version") > 0) {
    const TValue& v = fields["version"];
    const TCell& cell = v.Rows.empty() || v.Rows[0].Cells.empty() ? TCell{} : v.Rows[0].Cells[0];
    const std::string version = cell.IsText ? cell.Text : std::to_string(cell.Number);
    if (version != "2" && !(cell.IsText == false && cell.Number == 2))
      throw TFileError("Only version 2 MATPOWER cases are read", fileName, v.Line, "mpc.version",
                       version);
  }
  {
    const TValue& v = fields["baseMVA"];
    if (v.Rows.size() != 1 || v.Rows[0].Cells.size() != 1 || v.Rows[0].Cells[0].IsText)
      throw TFileError("mpc.baseMVA must be one number", fileName, v.Line, "mpc.baseMVA");
    net.BaseMVA = v.Rows[0].Cells[0].Number;
    if (!(net.BaseMVA >= MinBaseMVA && net.BaseMVA <= MaxBaseMVA))
      throw TFileError("mpc.baseMVA must be a number of MVA from 0.001 to 1000000", fileName,
                       v.Line, "mpc.baseMVA", std::to_string(net.BaseMVA));
  }

  const TMatrix bus(fields["bus"], "mpc.bus", 13, scan);
  const TMatrix gen(fields["gen"], "mpc.gen", 10, scan);
  const TMatrix branch(fields["branch"], "mpc.branch", 11, scan);
  if (bus.Rows() == 0)
    throw TFileError("The case has no buses", fileName, fieldLines["bus"], "mpc.bus");

  for (std::size_t r = 0; r < bus.Rows(); ++r) {
    TSourceBus b;
    b.Line = bus.Line(r);
    b.Number = bus.Integer(r, 1, "BUS_I");
    b.Type = static_cast<int>(bus.Integer(r, 2, "BUS_TYPE"));
    if (b.Type < 1 || b.Type > 4)
      scan.Fail("A bus type must be 1, 2, 3 or 4", b.Line, bus.Where(r, "BUS_TYPE"),
                std::to_string(b.Type));
    b.Pd = bus.At(r, 3, "PD");
    b.Qd = bus.At(r, 4, "QD");
    b.Gs = bus.At(r, 5, "GS");
    b.Bs = bus.At(r, 6, "BS");
    b.Area = bus.Integer(r, 7, "BUS_AREA");
    b.Vm = bus.At(r, 8, "VM");
    b.Va = bus.At(r, 9, "VA");
    b.BaseKV = bus.At(r, 10, "BASE_KV");
    b.Zone = bus.Integer(r, 11, "ZONE");
    net.Buses.push_back(b);
  }
  if (fields.count("bus_name") > 0) {
    const TValue& names = fields["bus_name"];
    std::vector<const TCell*> cells;
    for (const TRow& row : names.Rows)
      for (const TCell& cell : row.Cells) cells.push_back(&cell);
    if (cells.size() != net.Buses.size())
      throw TFileError("mpc.bus_name holds " + std::to_string(cells.size()) + " names for " +
                           std::to_string(net.Buses.size()) + " buses",
                       fileName, names.Line, "mpc.bus_name");
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (!cells[i]->IsText)
        throw TFileError("A bus name must be a string", fileName, cells[i]->Line,
                         "mpc.bus_name row " + std::to_string(i + 1));
      net.Buses[i].Name = cells[i]->Text;
    }
  }

  for (std::size_t r = 0; r < gen.Rows(); ++r) {
    TSourceGen g;
    g.Line = gen.Line(r);
    g.Bus = gen.Integer(r, 1, "GEN_BUS");
    g.Pg = gen.At(r, 2, "PG");
    g.Qg = gen.At(r, 3, "QG");
    g.Qmax = Limit(gen.At(r, 4, "QMAX", true));
    g.Qmin = Limit(gen.At(r, 5, "QMIN", true));
    g.Vg = gen.At(r, 6, "VG");
    g.InService = gen.At(r, 8, "GEN_STATUS") > 0;
    g.Pmax = Limit(gen.At(r, 9, "PMAX", true));
    g.Pmin = Limit(gen.At(r, 10, "PMIN", true));
    // Ramp rates: MW per minute for AGC, else the 10- or 30-minute reserve spread over its time.
    const double agc = gen.Optional(r, 17, 0, "RAMP_AGC");
    const double r10 = gen.Optional(r, 18, 0, "RAMP_10");
    const double r30 = gen.Optional(r, 19, 0, "RAMP_30");
    g.RampMWPerMinute = agc > 0 ? agc : r10 > 0 ? r10 / 10 : r30 > 0 ? r30 / 30 : 0;
    g.Id = "1";
    net.Gens.push_back(g);
  }
  // What each unit is: cell arrays of one string per generator.
  for (const char* field : {"genfuel", "gentype"}) {
    if (fields.count(field) == 0) continue;
    const TValue& value = fields[field];
    std::vector<const TCell*> cells;
    for (const TRow& row : value.Rows)
      for (const TCell& cell : row.Cells) cells.push_back(&cell);
    const std::string name = std::string("mpc.") + field;
    if (cells.size() != net.Gens.size())
      throw TFileError(name + " holds " + std::to_string(cells.size()) + " entries for " +
                           std::to_string(net.Gens.size()) + " generators",
                       fileName, value.Line, name);
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (!cells[i]->IsText)
        throw TFileError("A unit's fuel or type must be a string", fileName, cells[i]->Line,
                         name + " row " + std::to_string(i + 1));
      (std::string(field) == "genfuel" ? net.Gens[i].Fuel : net.Gens[i].Type) = cells[i]->Text;
    }
  }
  // Identifiers in source order at each bus, as a RAW file would number them.
  {
    std::map<std::int64_t, int> count;
    for (TSourceGen& g : net.Gens) g.Id = std::to_string(++count[g.Bus]);
  }

  for (std::size_t r = 0; r < branch.Rows(); ++r) {
    TSourceBranch br;
    br.Line = branch.Line(r);
    br.From = branch.Integer(r, 1, "F_BUS");
    br.To = branch.Integer(r, 2, "T_BUS");
    br.R = branch.At(r, 3, "BR_R");
    br.X = branch.At(r, 4, "BR_X");
    br.B = branch.At(r, 5, "BR_B");
    br.RateA = branch.At(r, 6, "RATE_A", true);
    br.RateB = branch.At(r, 7, "RATE_B", true);
    br.RateC = branch.At(r, 8, "RATE_C", true);
    static const char* const rateNames[] = {"RATE_A", "RATE_B", "RATE_C"};
    int k = 0;
    for (double* rate : {&br.RateA, &br.RateB, &br.RateC}) {
      if (!std::isfinite(*rate))
        *rate = 0;  // unlimited, as 0 is
      else
        CheckedValue(*rate, fileName, br.Line, branch.Where(r, rateNames[k]));
      ++k;
    }
    br.Ratio = branch.Ratio(r, 9, "TAP");
    br.Shift = branch.At(r, 10, "SHIFT");
    br.InService = branch.At(r, 11, "BR_STATUS") > 0;
    br.Transformer = br.Ratio != 0 || br.Shift != 0;
    net.Branches.push_back(br);
  }

  if (fields.count("gencost") > 0) {
    const TValue& costValue = fields["gencost"];
    const TMatrix cost(costValue, "mpc.gencost", 4, scan);
    // One row per generator, possibly followed by as many rows of reactive costs (not used).
    if (cost.Rows() != gen.Rows() && cost.Rows() != 2 * gen.Rows())
      throw TFileError("mpc.gencost has " + std::to_string(cost.Rows()) + " rows for " +
                           std::to_string(gen.Rows()) + " generators",
                       fileName, costValue.Line, "mpc.gencost");
    for (std::size_t r = 0; r < gen.Rows(); ++r) {
      const std::int64_t model = cost.Integer(r, 1, "MODEL");
      const std::int64_t n = cost.Integer(r, 4, "NCOST");
      TSourceCost& out = net.Gens[r].Cost;
      out.Line = cost.Line(r);
      if (model == 1) {
        if (n < 1 || n > 1000 || cost.Columns(r) < static_cast<std::size_t>(4 + 2 * n))
          scan.Fail("A piecewise-linear cost needs NCOST points (MW, $/h)", cost.Line(r),
                    cost.Where(r, "NCOST"), std::to_string(n));
        out.Kind = TSourceCost::TKind::PiecewiseLinear;
        for (std::int64_t k = 0; k < n; ++k)
          out.Points.emplace_back(cost.At(r, static_cast<std::size_t>(5 + 2 * k), "COST (MW)"),
                                  cost.At(r, static_cast<std::size_t>(6 + 2 * k), "COST ($/h)"));
      } else if (model == 2) {
        if (n < 0 || n > 1000 || cost.Columns(r) < static_cast<std::size_t>(4 + n))
          scan.Fail("A polynomial cost needs NCOST coefficients", cost.Line(r),
                    cost.Where(r, "NCOST"), std::to_string(n));
        out.Kind = TSourceCost::TKind::Polynomial;
        // MATPOWER writes the highest power first: c(n-1) ... c1 c0.
        for (std::int64_t k = 0; k < n; ++k)
          out.Coefficients.push_back(cost.At(r, static_cast<std::size_t>(5 + (n - 1 - k)), "COST"));
      } else {
        scan.Fail("A cost model must be 1 (piecewise linear) or 2 (polynomial)", cost.Line(r),
                  cost.Where(r, "MODEL"), std::to_string(model));
      }
    }
  }

  // mpc.areas (area, reference bus) is an older field; its reference bus helps to choose the
  // area's interchange slack.
  if (fields.count("areas") > 0) {
    const TMatrix areas(fields["areas"], "mpc.areas", 2, scan);
    for (std::size_t r = 0; r < areas.Rows(); ++r)
      net.Areas.push_back(
          TSourceArea{areas.Integer(r, 1, "AREA_I"), "", areas.Integer(r, 2, "PRICE_REF_BUS")});
  }

  // mpc.dcline: our cases have no DC lines, so each line in service is kept as its ends' MW,
  // as MATPOWER itself models it by a unit at each end: the "from" end draws PF and the "to"
  // end gives PT = PF - (LOSS0 + LOSS1 PF), the loss function of its columns 16 and 17 (the
  // value of PT in the file is ignored, as the source tool recomputes it from PF). Each end
  // holds its voltage set point (VF, VT) within its Mvar limits.
  if (fields.count("dcline") > 0 && !fields["dcline"].Rows.empty()) {
    const TMatrix dc(fields["dcline"], "mpc.dcline", 17, scan);
    std::unordered_map<std::int64_t, std::size_t> busIndex;
    for (std::size_t i = 0; i < net.Buses.size(); ++i) busIndex.emplace(net.Buses[i].Number, i);
    long kept = 0, off = 0;
    double mw = 0;
    for (std::size_t r = 0; r < dc.Rows(); ++r) {
      auto end = [&](std::size_t c, const char* column) -> TSourceBus& {
        const std::int64_t number = dc.Integer(r, c, column);
        const auto it = busIndex.find(number);
        if (it == busIndex.end())
          throw TFileError("A DC line ends at bus " + std::to_string(number) +
                               ", which does not exist",
                           fileName, dc.Line(r), dc.Where(r, column), std::to_string(number));
        return net.Buses[it->second];
      };
      TSourceBus& from = end(1, "F_BUS");
      TSourceBus& to = end(2, "T_BUS");
      if (!(dc.At(r, 3, "BR_STATUS") > 0)) {
        ++off;
        continue;
      }
      const double pf = dc.At(r, 4, "PF");
      const double pt = CheckedValue(pf - (dc.At(r, 16, "LOSS0") + dc.At(r, 17, "LOSS1") * pf),
                                     fileName, dc.Line(r), dc.Where(r, "PT"));
      from.Pd += pf;
      to.Pd -= pt;
      HoldConverterVoltageWithin(net, from, pf, dc.At(r, 6, "QF"), dc.At(r, 8, "VF"),
                                 Limit(dc.At(r, 12, "QMINF", true)),
                                 Limit(dc.At(r, 13, "QMAXF", true)), dc.Line(r));
      HoldConverterVoltageWithin(net, to, -pt, dc.At(r, 7, "QT"), dc.At(r, 9, "VT"),
                                 Limit(dc.At(r, 14, "QMINT", true)),
                                 Limit(dc.At(r, 15, "QMAXT", true)), dc.Line(r));
      ++kept;
      mw += std::fabs(pf);
    }
    if (kept > 0) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.1f", mw);
      net.Notes.push_back(std::to_string(kept) +
                          (kept == 1 ? " HVDC line (mpc.dcline) kept as the fixed MW of its ends"
                                     : " HVDC lines (mpc.dcline) kept as the fixed MW of their ends") +
                          " (" + buf +
                          " MW in all): the rectifier draws PF, the inverter gives PF less the "
                          "line's loss, each end holding its voltage set point within its Mvar "
                          "limits (or, where its bus's units hold the voltage or the limits leave "
                          "no range, giving its QF or QT)");
    }
    if (off > 0)
      net.Notes.push_back(std::to_string(off) +
                          (off == 1 ? " HVDC line (mpc.dcline) out of service: not kept"
                                    : " HVDC lines (mpc.dcline) out of service: not kept"));
  }

  for (const auto& [field, value] : fields) {
    static const std::set<std::string> used = {"version",  "baseMVA", "bus",     "gen",
                                               "branch",   "gencost", "bus_name", "areas",
                                               "genfuel", "gentype", "dcline"};
    if (used.count(field) > 0 || value.Rows.empty()) continue;
    net.Notes.push_back("mpc." + field + " not read (line " + std::to_string(fieldLines[field]) +
                        ")");
  }
  if (!skipped.empty())
    net.Notes.push_back(std::to_string(skipped.size()) +
                        " MATLAB statements not evaluated (first on line " + skipped.front() + ")");

  CheckReferences(net, fileName);
  return net;
}

std::vector<TChangeRow> ReadMatpowerChangeTable(const std::string& text,
                                                const std::string& fileName) {
  // The named constants of MATPOWER's idx_ct, as change tables are written with them.
  static const std::map<std::string, double> names = {
      {"CT_LABEL", 1},       {"CT_PROB", 2},         {"CT_TABLE", 3},         {"CT_ROW", 4},
      {"CT_COL", 5},         {"CT_CHGTYPE", 6},      {"CT_NEWVAL", 7},        {"CT_TBUS", 1},
      {"CT_TGEN", 2},        {"CT_TBRCH", 3},        {"CT_TAREABUS", 4},      {"CT_TAREAGEN", 5},
      {"CT_TAREABRCH", 6},   {"CT_TLOAD", 7},        {"CT_TAREALOAD", 8},     {"CT_TGENCOST", 9},
      {"CT_TAREAGENCOST", 10}, {"CT_REP", 1},        {"CT_REL", 2},           {"CT_ADD", 3},
      {"CT_LOAD_ALL_PQ", 1}, {"CT_LOAD_FIX_PQ", 2},  {"CT_LOAD_DIS_PQ", 3},   {"CT_LOAD_ALL_P", 4},
      {"CT_LOAD_FIX_P", 5},  {"CT_LOAD_DIS_P", 6},   {"CT_MODCOST_F", -1},    {"CT_MODCOST_X", -2},
  };
  TMatlabScanner scan(text, fileName);
  scan.AllowNames(&names);
  std::string output = "chgtab";  // the function's output, which the table is assigned to
  std::optional<TValue> table;
  long tableLine = 0;
  while (!scan.AtEnd()) {
    const long line = scan.CurrentLine();
    const char c = scan.Peek();
    if (!(std::isalpha(static_cast<unsigned char>(c)) || c == '_')) {
      scan.SkipStatement();
      continue;
    }
    const std::string word = scan.Identifier();
    scan.SkipBlanks(false);
    if (word == "function") {
      const std::string out = scan.Identifier();
      scan.SkipBlanks(false);
      if (scan.Peek() == '=') output = out;
      scan.SkipStatement();
      continue;
    }
    if (word != output || scan.Peek() != '=') {
      // define_constants, idx_ct and the like: nothing of the table.
      scan.SkipStatement();
      continue;
    }
    scan.Advance();
    if (table) scan.Fail("The change table is given twice", line, output);
    table = scan.Value(output);
    tableLine = line;
  }
  if (!table)
    throw TFileError("The file is not a MATPOWER change table: nothing is assigned to " + output,
                     fileName, 0, output);
  const TMatrix m(*table, output, 7, scan);
  std::vector<TChangeRow> rows;
  for (std::size_t r = 0; r < m.Rows(); ++r) {
    const std::vector<TCell>& cells = table->Rows[r].Cells;
    TChangeRow row;
    row.Line = m.Line(r);
    row.Where = m.Where(r, "");
    // Rows of other tables may name the columns of those tables (PD, GEN_STATUS, ...): they
    // are kept unread, as the caller leaves them out; every field of an area load row counts.
    static const char* const columns[] = {"CT_LABEL", "CT_PROB",    "CT_TABLE", "CT_ROW",
                                          "CT_COL",   "CT_CHGTYPE", "CT_NEWVAL"};
    auto value = [&](std::size_t c) {
      const TCell& cell = cells[c];
      if (!std::isfinite(cell.Number))
        scan.Fail(cell.Text.empty() ? "A value must be finite" : "An unknown name",
                  cell.Line, row.Where + columns[c], cell.Text.empty() ? "Inf" : cell.Text);
      return cell.Number;
    };
    auto whole = [&](std::size_t c) {
      const double v = value(c);
      if (v != std::floor(v) || std::fabs(v) > 9.0e15)
        scan.Fail("A whole number is expected", cells[c].Line, row.Where + columns[c],
                  std::to_string(v));
      return static_cast<std::int64_t>(v);
    };
    row.Table = whole(2);
    if (row.Table == 8) {  // CT_TAREALOAD
      row.Label = value(0);
      row.Probability = value(1);
      row.Row = whole(3);
      row.Column = whole(4);
      row.Type = whole(5);
      row.Value = value(6);
    }
    rows.push_back(row);
  }
  if (rows.empty()) throw TFileError("The change table has no rows", fileName, tableLine, output);
  return rows;
}

}  // namespace ohmora::import
