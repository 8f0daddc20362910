#include "oneline/layout.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "util/errors.h"

namespace ohmora::oneline {

namespace {

struct TToken {
  std::string Text;
  bool Quoted = false;
};

struct TStatement {
  int Line = 0;
  std::vector<TToken> Words;                     // positional words, keyword first
  std::vector<std::pair<std::string, TToken>> Options;  // key=value, in order
};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

class TParser {
 public:
  TParser(std::string_view text, const std::string& fileName) : Text(text), File(fileName) {}

  TLayout Parse();

 private:
  std::string_view Text;
  std::string File;
  TLayout Result;
  std::map<std::int32_t, const TLayoutItem*> BusesByNumber;
  int CurrentLine = 0;

  [[noreturn]] void Fail(const std::string& message, const std::string& field,
                         const std::string& text) const {
    throw TFileError(message, File, CurrentLine, field, text);
  }

  std::vector<TStatement> Split();
  void ApplyDisplay(const TStatement& s);
  void ApplyDefaults(const TStatement& s);
  TLayoutItem ParseItem(const TStatement& s, bool busPass);

  Single Number(const std::string& text, const std::string& field) const;
  int Integer(const std::string& text, const std::string& field) const;
  bool Flag(const std::string& text, const std::string& field) const;
  std::vector<Single> List(const std::string& text, const std::string& field) const;
  TColor Colour(const std::string& text, const std::string& field) const;
  TLayoutPoint Position(const std::string& text, const std::string& field) const;
  int Direction(const std::string& text) const;
};

std::vector<TStatement> TParser::Split() {
  std::vector<TStatement> statements;
  int lineNo = 0;
  std::size_t pos = 0;
  while (pos <= Text.size()) {
    std::size_t end = Text.find('\n', pos);
    if (end == std::string_view::npos) end = Text.size();
    std::string_view line = Text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    CurrentLine = lineNo;

    TStatement st;
    st.Line = lineNo;
    std::size_t i = 0;
    while (i < line.size()) {
      const char c = line[i];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i;
        continue;
      }
      if (c == '#') break;
      // A word runs to the next blank; a quoted part inside it may hold blanks. An '=' before
      // any quote makes the word an option, so unit="Mvar" and unit="" both work.
      std::string word;
      bool quoted = false;
      std::size_t eq = std::string::npos;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
        if (line[i] == '"') {
          quoted = true;
          ++i;
          bool closed = false;
          while (i < line.size()) {
            if (line[i] == '\\' && i + 1 < line.size()) {
              word += line[i + 1];
              i += 2;
              continue;
            }
            if (line[i] == '"') {
              closed = true;
              ++i;
              break;
            }
            word += line[i++];
          }
          if (!closed) Fail("Unterminated quoted text", "", std::string(line));
        } else {
          if (line[i] == '=' && !quoted && eq == std::string::npos) eq = word.size();
          word += line[i++];
        }
      }
      if (eq == 0) Fail("Option without a name", "", word);
      if (eq != std::string::npos) {
        st.Options.emplace_back(Lower(word.substr(0, eq)), TToken{word.substr(eq + 1), quoted});
      } else {
        st.Words.push_back(TToken{word, quoted});
      }
    }
    if (!st.Words.empty() || !st.Options.empty()) statements.push_back(std::move(st));
    if (end == Text.size()) break;
  }
  return statements;
}

Single TParser::Number(const std::string& text, const std::string& field) const {
  float v = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  if (!text.empty() && *first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || ptr != last || !std::isfinite(v))
    Fail("A number was expected", field, text);
  return v;
}

int TParser::Integer(const std::string& text, const std::string& field) const {
  long long v = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  if (!text.empty() && *first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || ptr != last || v < INT32_MIN || v > INT32_MAX)
    Fail("A whole number was expected", field, text);
  return static_cast<int>(v);
}

bool TParser::Flag(const std::string& text, const std::string& field) const {
  const std::string t = Lower(text);
  if (t == "yes" || t == "1" || t == "true" || t == "on") return true;
  if (t == "no" || t == "0" || t == "false" || t == "off") return false;
  Fail("yes or no was expected", field, text);
}

std::vector<Single> TParser::List(const std::string& text, const std::string& field) const {
  std::vector<Single> values;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    values.push_back(Number(text.substr(start, comma - start), field));
    start = comma + 1;
    if (comma == text.size()) break;
  }
  return values;
}

TColor TParser::Colour(const std::string& text, const std::string& field) const {
  const std::vector<Single> v = List(text, field);
  if (v.size() != 3) Fail("A colour is written R,G,B", field, text);
  TColor c = 0;
  for (int k = 0; k < 3; ++k) {
    if (v[k] < 0 || v[k] > 255 || v[k] != std::floor(v[k]))
      Fail("Colour parts run from 0 to 255", field, text);
    c |= static_cast<TColor>(v[k]) << (8 * k);
  }
  return c;
}

TLayoutPoint TParser::Position(const std::string& text, const std::string& field) const {
  if (text.empty()) Fail("A position was expected", field, text);
  if (text[0] != '@') {
    const std::vector<Single> v = List(text, field);
    if (v.size() != 2) Fail("A position is written X,Y or @BUS[:D][+DX,DY]", field, text);
    return {v[0], v[1]};
  }
  // @BUS[:D][+DX,DY] or @BUS[:D]-DX,DY: the bus number, an optional distance along the bar
  // (which may carry its own sign), then an optional shift whose sign starts it.
  const std::string body = text.substr(1);
  std::size_t i = 0;
  while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i;
  const std::string rest = body.substr(0, i);
  std::string along, shift;
  if (i < body.size() && body[i] == ':') {
    std::size_t j = i + 1;
    if (j < body.size() && (body[j] == '-' || body[j] == '+')) ++j;
    while (j < body.size() && (std::isdigit(static_cast<unsigned char>(body[j])) || body[j] == '.'))
      ++j;
    along = body.substr(i + 1, j - i - 1);
    i = j;
  }
  if (i < body.size()) {
    if (body[i] == '+')
      shift = body.substr(i + 1);
    else if (body[i] == '-')
      shift = body.substr(i);
    else
      Fail("A position is written X,Y or @BUS[:D][+DX,DY]", field, text);
    if (shift.empty()) Fail("A shift is written +DX,DY", field, text);
  }
  const int number = Integer(rest, field);
  auto it = BusesByNumber.find(number);
  if (it == BusesByNumber.end()) Fail("No bus statement for this bus", field, text);
  const TLayoutItem& bus = *it->second;
  const Single size = bus.Size > 0 ? bus.Size : Result.Defaults.BusSize;
  const Single d = along.empty() ? BusBarLength(bus.Orientation, size) / 2 : Number(along, field);
  TLayoutPoint p = PointOnBusBar(bus.Points[0], bus.Orientation, size, d);
  if (!shift.empty()) {
    const std::vector<Single> v = List(shift, field);
    if (v.size() != 2) Fail("A shift is written +DX,DY", field, text);
    p.X += v[0];
    p.Y += v[1];
  }
  return p;
}

int TParser::Direction(const std::string& text) const {
  const std::string t = Lower(text);
  if (t == "right") return DirRight;
  if (t == "up") return DirUp;
  if (t == "left") return DirLeft;
  if (t == "down") return DirDown;
  Fail("A direction (right, up, left or down) was expected", "direction", text);
}

void TParser::ApplyDisplay(const TStatement& s) {
  if (s.Words.size() != 1) Fail("display takes only options", "display", s.Words[1].Text);
  TLayoutDisplay& d = Result.Display;
  for (const auto& [key, value] : s.Options) {
    const std::string& v = value.Text;
    if (key == "font") {
      d.FontHeight = Integer(v, key);
      if (d.FontHeight < 1 || d.FontHeight > 200) Fail("Font height out of range", key, v);
    } else if (key == "bold") {
      d.Bold = Flag(v, key);
    } else if (key == "background") {
      const TColor c = Colour(v, key);
      d.BackRed = static_cast<int>(c & 0xFF);
      d.BackGreen = static_cast<int>((c >> 8) & 0xFF);
      d.BackBlue = static_cast<int>((c >> 16) & 0xFF);
    } else if (key == "scalefonts") {
      d.ScaleFonts = Flag(v, key);
    } else if (key == "snap") {
      d.SnapToGrid = Flag(v, key);
    } else if (key == "grid") {
      const std::vector<Single> g = List(v, key);
      if (g.size() != 2 || g[0] < 1 || g[1] < 1 || g[0] > 10000 || g[1] > 10000)
        Fail("grid is written X,Y (1 to 10000)", key, v);
      d.GridX = static_cast<int>(g[0]);
      d.GridY = static_cast<int>(g[1]);
    } else if (key == "widthpct" || key == "heightpct") {
      const int pct = Integer(v, key);
      if (pct < 1 || pct > 1000) Fail("Percentage out of range", key, v);
      (key == "widthpct" ? d.WidthPct : d.HeightPct) = pct;
    } else if (key == "screen") {
      d.ScreenHeight = Integer(v, key);
      if (d.ScreenHeight < 1 || d.ScreenHeight > 30000) Fail("Screen height out of range", key, v);
    } else {
      Fail("Unknown option of display", key, v);
    }
  }
}

void TParser::ApplyDefaults(const TStatement& s) {
  if (s.Words.size() != 1) Fail("defaults takes only options", "defaults", s.Words[1].Text);
  TLayoutDefaults& d = Result.Defaults;
  for (const auto& [key, value] : s.Options) {
    const std::string& v = value.Text;
    Single* size = key == "bus"          ? &d.BusSize
                   : key == "gen"        ? &d.GenSize
                   : key == "load"       ? &d.LoadSize
                   : key == "cap"        ? &d.CapSize
                   : key == "transformer" ? &d.TransformerSize
                   : key == "breaker"    ? &d.BreakerSize
                   : key == "pie"        ? &d.PieSize
                                         : nullptr;
    int* width = key == "buswidth"      ? &d.BusWidth
                 : key == "symbolwidth" ? &d.SymbolWidth
                 : key == "linewidth"   ? &d.LineWidth
                                        : nullptr;
    if (size) {
      *size = Number(v, key);
      if (*size <= 0 || *size > 100) Fail("A size runs above 0 up to 100", key, v);
    } else if (width) {
      *width = Integer(v, key);
      if (*width < 1 || *width > 50) Fail("A pen width runs from 1 to 50", key, v);
    } else {
      Fail("Unknown option of defaults", key, v);
    }
  }
}

// Which positional words each statement takes after its keyword.
TLayoutItem TParser::ParseItem(const TStatement& s, bool busPass) {
  const std::string keyword = Lower(s.Words[0].Text);
  TLayoutItem item;
  item.SourceLine = s.Line;
  std::size_t w = 1;
  auto word = [&](const char* what) -> const std::string& {
    if (w >= s.Words.size()) Fail(std::string("Missing ") + what, what, keyword);
    return s.Words[w++].Text;
  };
  auto branchKey = [&]() {
    item.FromBus = Integer(word("from bus"), "from bus");
    item.ToBus = Integer(word("to bus"), "to bus");
    item.Circuit = Integer(word("circuit"), "circuit");
  };

  std::string fieldKind;
  if (keyword == "bus") {
    item.Kind = TLayoutKind::Bus;
    item.Bus = Integer(word("bus number"), "bus number");
    const std::string& pos = word("position");
    if (!pos.empty() && pos[0] == '@') Fail("A bus is placed at X,Y", "position", pos);
    item.Points.push_back(Position(pos, "position"));
    item.Orientation = BusHorizontal;
    if (w < s.Words.size()) {
      const std::string o = Lower(word("orientation"));
      if (o == "vertical")
        item.Orientation = BusVertical;
      else if (o != "horizontal")
        Fail("horizontal or vertical was expected", "orientation", o);
    }
  } else if (busPass) {
    return item;  // only buses are read in the first pass
  } else if (keyword == "gen" || keyword == "load" || keyword == "cap") {
    item.Kind = keyword == "gen" ? TLayoutKind::Gen
                : keyword == "load" ? TLayoutKind::Load
                                    : TLayoutKind::Cap;
    item.Bus = Integer(word("bus number"), "bus number");
    item.Points.push_back(Position(word("position"), "position"));
    item.Orientation = Direction(word("direction"));
  } else if (keyword == "line") {
    item.Kind = TLayoutKind::Line;
    branchKey();
    while (w < s.Words.size()) item.Points.push_back(Position(word("point"), "point"));
    if (item.Points.size() < 2) Fail("A line needs at least two points", "point", keyword);
    if (item.Points.size() > 1000) Fail("A line has at most 1000 points", "point", keyword);
  } else if (keyword == "transformer") {
    item.Kind = TLayoutKind::Transformer;
    branchKey();
    item.Points.push_back(Position(word("position"), "position"));
    const std::string o = Lower(word("orientation"));
    if (o == "vertical")
      item.Orientation = TransformerVertical;
    else if (o == "horizontal")
      item.Orientation = TransformerHorizontal;
    else
      Fail("horizontal or vertical was expected", "orientation", o);
  } else if (keyword == "breaker" || keyword == "pie") {
    item.Kind = keyword == "breaker" ? TLayoutKind::Breaker : TLayoutKind::Pie;
    branchKey();
    item.Points.push_back(Position(word("position"), "position"));
  } else if (keyword == "field") {
    const std::string target = Lower(word("field target"));
    if (target == "bus") {
      item.Kind = TLayoutKind::BusField;
      item.Bus = Integer(word("bus number"), "bus number");
      fieldKind = Lower(word("quantity"));
      static const std::map<std::string, int> kinds = {
          {"voltage", FieldVoltage}, {"loadmw", FieldLoadMW},   {"loadmvar", FieldLoadMvar},
          {"capmvar", FieldCapMvar}, {"genmw", FieldGenMW},     {"genmvar", FieldGenMvar},
          {"genschedmw", FieldGenScheduledMW}};
      auto it = kinds.find(fieldKind);
      if (it == kinds.end()) Fail("Unknown bus quantity", "quantity", fieldKind);
      item.ValueKind = it->second;
    } else if (target == "line" || target == "transformer") {
      item.Kind = target == "line" ? TLayoutKind::LineField : TLayoutKind::TransformerField;
      branchKey();
      fieldKind = Lower(word("quantity"));
      static const std::map<std::string, int> lineKinds = {{"mw", 0}, {"mvar", 1}};
      static const std::map<std::string, int> xfKinds = {{"tap", 0}, {"phase", 1}, {"position", 2}};
      const auto& kinds = target == "line" ? lineKinds : xfKinds;
      auto it = kinds.find(fieldKind);
      if (it == kinds.end()) Fail("Unknown " + target + " quantity", "quantity", fieldKind);
      item.ValueKind = it->second;
    } else {
      Fail("field is followed by bus, line or transformer", "field target", target);
    }
    item.Points.push_back(Position(word("position"), "position"));
  } else if (keyword == "polyline") {
    item.Kind = TLayoutKind::Polyline;
    while (w < s.Words.size()) item.Points.push_back(Position(word("point"), "point"));
    if (item.Points.size() < 2) Fail("A polyline needs at least two points", "point", keyword);
    if (item.Points.size() > 1000) Fail("A polyline has at most 1000 points", "point", keyword);
  } else if (keyword == "text") {
    item.Kind = TLayoutKind::Text;
    item.Points.push_back(Position(word("position"), "position"));
    item.Text = word("text");
  } else if (keyword == "link") {
    item.Kind = TLayoutKind::Link;
    item.Points.push_back(Position(word("position"), "position"));
    item.FileName = word("file name");
    item.Text = w < s.Words.size() ? word("text") : item.FileName;
    if (item.FileName.empty()) Fail("A link needs a file name", "file name", keyword);
  } else {
    Fail("Unknown statement", "statement", s.Words[0].Text);
  }
  if (w < s.Words.size()) Fail("Unexpected word", keyword, s.Words[w].Text);
  if (item.Text.size() > MaxShortString || item.FileName.size() > MaxShortString)
    Fail("Texts hold at most 255 characters", keyword, item.Text);

  for (const auto& [key, value] : s.Options) {
    const std::string& v = value.Text;
    const bool sized = item.Kind != TLayoutKind::Text && item.Kind != TLayoutKind::Link &&
                       item.Kind != TLayoutKind::BusField && item.Kind != TLayoutKind::LineField &&
                       item.Kind != TLayoutKind::TransformerField && item.Kind != TLayoutKind::Line &&
                       item.Kind != TLayoutKind::Polyline;
    const bool isField = item.Kind == TLayoutKind::BusField ||
                         item.Kind == TLayoutKind::LineField ||
                         item.Kind == TLayoutKind::TransformerField;
    if (key == "size" && sized) {
      item.Size = Number(v, key);
      if (item.Size <= 0 || item.Size > 100) Fail("A size runs above 0 up to 100", key, v);
    } else if (key == "width" && !isField && item.Kind != TLayoutKind::Text &&
               item.Kind != TLayoutKind::Link && item.Kind != TLayoutKind::Pie) {
      item.LineWidth = Integer(v, key);
      if (item.LineWidth < 1 || item.LineWidth > 50) Fail("A pen width runs from 1 to 50", key, v);
    } else if (key == "width" && isField) {
      item.FieldWidth = Integer(v, key);
      if (item.FieldWidth < 1 || item.FieldWidth > 40) Fail("A field width runs from 1 to 40", key, v);
    } else if (key == "decimals" && isField) {
      item.Decimals = Integer(v, key);
      if (item.Decimals < 0 || item.Decimals > 10) Fail("Decimals run from 0 to 10", key, v);
    } else if (key == "step" && isField) {
      item.Step = Number(v, key);
      if (item.Step < 0 || item.Step > 100) Fail("A step runs from 0 to 100 per unit", key, v);
    } else if (key == "unit" && isField) {
      item.HasUnit = true;
      item.Unit = v;
      if (v.size() > 200) Fail("A unit text is too long", key, v);
    } else if (key == "style" && item.Kind == TLayoutKind::Pie) {
      const std::string t = Lower(v);
      if (t == "mva")
        item.ValueKind = 0;
      else if (t == "mw")
        item.ValueKind = 1;
      else if (t == "mvar")
        item.ValueKind = 2;
      else
        Fail("mva, mw or mvar was expected", key, v);
    } else if (key == "size" && item.Kind == TLayoutKind::Line) {
      Fail("A line has no size; use width", key, v);
    } else if (key == "breakers" && item.Kind == TLayoutKind::Line) {
      item.BreakersAt = List(v, key);
    } else if (key == "pie" && item.Kind == TLayoutKind::Line) {
      item.PieAt = Number(v, key);
      if (item.PieAt < 0 || item.PieAt > 1) Fail("A place along a line runs from 0 to 1", key, v);
    } else if (key == "style" && item.Kind == TLayoutKind::Polyline) {
      static const std::map<std::string, int> styles = {
          {"solid", 0}, {"dash", 1}, {"dot", 2}, {"dashdot", 3}, {"dashdotdot", 4}};
      auto st = styles.find(Lower(v));
      if (st == styles.end()) Fail("solid, dash, dot, dashdot or dashdotdot was expected", key, v);
      item.ValueKind = st->second;
    } else if (key == "color" && (item.Kind == TLayoutKind::Text || item.Kind == TLayoutKind::Link ||
                                  item.Kind == TLayoutKind::Polyline)) {
      item.Color = Colour(v, key);
    } else if (key == "box" && item.Kind == TLayoutKind::Link) {
      item.Box = Flag(v, key);
    } else {
      Fail("Unknown option of " + keyword, key, v);
    }
  }
  for (Single f : item.BreakersAt)
    if (f < 0 || f > 1) Fail("A place along a line runs from 0 to 1", "breakers", std::to_string(f));
  return item;
}

TLayout TParser::Parse() {
  const std::vector<TStatement> statements = Split();
  // Settings and buses first, so that any statement may place itself on any bus.
  std::vector<TLayoutItem> buses;
  for (const TStatement& s : statements) {
    CurrentLine = s.Line;
    if (s.Words.empty()) Fail("A statement starts with its keyword", "statement", s.Options[0].first);
    const std::string keyword = Lower(s.Words[0].Text);
    if (keyword == "display") {
      ApplyDisplay(s);
    } else if (keyword == "defaults") {
      ApplyDefaults(s);
    }
  }
  // A layout written for a whole large network has tens of thousands of buses: looking each one
  // up among those before it would make reading it quadratic.
  std::set<std::int32_t> placed;
  for (const TStatement& s : statements) {
    CurrentLine = s.Line;
    if (Lower(s.Words[0].Text) != "bus") continue;
    TLayoutItem bus = ParseItem(s, true);
    if (!placed.insert(bus.Bus).second)
      Fail("A bus is placed only once", "bus number", std::to_string(bus.Bus));
    buses.push_back(std::move(bus));
  }
  for (const TLayoutItem& bus : buses) BusesByNumber[bus.Bus] = &bus;
  std::size_t nextBus = 0;
  for (const TStatement& s : statements) {
    CurrentLine = s.Line;
    const std::string keyword = Lower(s.Words[0].Text);
    if (keyword == "display" || keyword == "defaults") continue;
    if (keyword == "bus")
      Result.Items.push_back(buses[nextBus++]);
    else
      Result.Items.push_back(ParseItem(s, false));
  }
  return std::move(Result);
}

// Shortest text that reads back to the same float.
std::string Num(Single v) {
  if (v == 0) return "0";
  char buf[32];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, ptr) : std::string("0");
}

std::string Pos(const TLayoutPoint& p) { return Num(p.X) + "," + Num(p.Y); }

std::string Quote(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

const char* DirectionName(int d) {
  switch (d) {
    case DirRight: return "right";
    case DirUp: return "up";
    case DirLeft: return "left";
    default: return "down";
  }
}

}  // namespace

TLayout ParseLayout(std::string_view text, const std::string& fileName) {
  return TParser(text, fileName).Parse();
}

TLayout ReadLayoutFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw TFileError("The layout file cannot be opened", path);
  std::ostringstream text;
  text << in.rdbuf();
  return ParseLayout(text.str(), path);
}

std::string WriteLayout(const TLayout& layout) {
  std::ostringstream out;
  const TLayoutDisplay& d = layout.Display;
  out << "display font=" << d.FontHeight << " bold=" << (d.Bold ? "yes" : "no")
      << " background=" << d.BackRed << ',' << d.BackGreen << ',' << d.BackBlue
      << " scalefonts=" << (d.ScaleFonts ? "yes" : "no") << " snap=" << (d.SnapToGrid ? "yes" : "no")
      << " grid=" << d.GridX << ',' << d.GridY << " widthpct=" << d.WidthPct
      << " heightpct=" << d.HeightPct << " screen=" << d.ScreenHeight << '\n';
  const TLayoutDefaults& f = layout.Defaults;
  out << "defaults bus=" << Num(f.BusSize) << " gen=" << Num(f.GenSize) << " load=" << Num(f.LoadSize)
      << " cap=" << Num(f.CapSize) << " transformer=" << Num(f.TransformerSize)
      << " breaker=" << Num(f.BreakerSize) << " pie=" << Num(f.PieSize) << " buswidth=" << f.BusWidth
      << " symbolwidth=" << f.SymbolWidth << " linewidth=" << f.LineWidth << '\n';

  auto key = [&](const TLayoutItem& it) {
    return std::to_string(it.FromBus) + ' ' + std::to_string(it.ToBus) + ' ' +
           std::to_string(it.Circuit);
  };
  auto common = [&](const TLayoutItem& it) {
    std::string s;
    if (it.Size > 0) s += " size=" + Num(it.Size);
    if (it.LineWidth > 0) s += " width=" + std::to_string(it.LineWidth);
    return s;
  };
  auto fieldOptions = [&](const TLayoutItem& it) {
    std::string s;
    if (it.FieldWidth > 0) s += " width=" + std::to_string(it.FieldWidth);
    if (it.Decimals >= 0) s += " decimals=" + std::to_string(it.Decimals);
    if (it.Step >= 0) s += " step=" + Num(it.Step);
    if (it.HasUnit) s += " unit=" + Quote(it.Unit);
    return s;
  };
  static const char* busKinds[] = {"voltage", "loadmw",  "loadmvar",  "capmvar",
                                   "genmw",   "genmvar", "genschedmw"};
  static const char* lineKinds[] = {"mw", "mvar"};
  static const char* xfKinds[] = {"tap", "phase", "position"};
  static const char* pieStyles[] = {"mva", "mw", "mvar"};

  for (const TLayoutItem& it : layout.Items) {
    switch (it.Kind) {
      case TLayoutKind::Bus:
        out << "bus " << it.Bus << ' ' << Pos(it.Points[0])
            << (it.Orientation == BusVertical ? " vertical" : "") << common(it);
        break;
      case TLayoutKind::Gen:
      case TLayoutKind::Load:
      case TLayoutKind::Cap:
        out << (it.Kind == TLayoutKind::Gen ? "gen " : it.Kind == TLayoutKind::Load ? "load " : "cap ")
            << it.Bus << ' ' << Pos(it.Points[0]) << ' ' << DirectionName(it.Orientation)
            << common(it);
        break;
      case TLayoutKind::Line: {
        out << "line " << key(it);
        for (const TLayoutPoint& p : it.Points) out << ' ' << Pos(p);
        if (it.LineWidth > 0) out << " width=" << it.LineWidth;
        if (!it.BreakersAt.empty()) {
          out << " breakers=";
          for (std::size_t k = 0; k < it.BreakersAt.size(); ++k)
            out << (k ? "," : "") << Num(it.BreakersAt[k]);
        }
        if (it.PieAt >= 0) out << " pie=" << Num(it.PieAt);
        break;
      }
      case TLayoutKind::Transformer:
        out << "transformer " << key(it) << ' ' << Pos(it.Points[0])
            << (it.Orientation == TransformerVertical ? " vertical" : " horizontal") << common(it);
        break;
      case TLayoutKind::Breaker:
        out << "breaker " << key(it) << ' ' << Pos(it.Points[0]) << common(it);
        break;
      case TLayoutKind::Pie:
        out << "pie " << key(it) << ' ' << Pos(it.Points[0]);
        if (it.Size > 0) out << " size=" << Num(it.Size);
        if (it.ValueKind != 0) out << " style=" << pieStyles[std::clamp(it.ValueKind, 0, 2)];
        break;
      case TLayoutKind::BusField:
        out << "field bus " << it.Bus << ' ' << busKinds[std::clamp(it.ValueKind, 0, 6)] << ' '
            << Pos(it.Points[0]) << fieldOptions(it);
        break;
      case TLayoutKind::LineField:
        out << "field line " << key(it) << ' ' << lineKinds[std::clamp(it.ValueKind, 0, 1)] << ' '
            << Pos(it.Points[0]) << fieldOptions(it);
        break;
      case TLayoutKind::TransformerField:
        out << "field transformer " << key(it) << ' ' << xfKinds[std::clamp(it.ValueKind, 0, 2)]
            << ' ' << Pos(it.Points[0]) << fieldOptions(it);
        break;
      case TLayoutKind::Text:
        out << "text " << Pos(it.Points[0]) << ' ' << Quote(it.Text);
        if (it.Color != 0)
          out << " color=" << (it.Color & 0xFF) << ',' << ((it.Color >> 8) & 0xFF) << ','
              << ((it.Color >> 16) & 0xFF);
        break;
      case TLayoutKind::Polyline: {
        static const char* styleNames[] = {"solid", "dash", "dot", "dashdot", "dashdotdot"};
        out << "polyline";
        for (const TLayoutPoint& p : it.Points) out << ' ' << Pos(p);
        if (it.LineWidth > 0) out << " width=" << it.LineWidth;
        if (it.ValueKind != 0) out << " style=" << styleNames[std::clamp(it.ValueKind, 0, 4)];
        if (it.Color != 0)
          out << " color=" << (it.Color & 0xFF) << ',' << ((it.Color >> 8) & 0xFF) << ','
              << ((it.Color >> 16) & 0xFF);
        break;
      }
      case TLayoutKind::Link:
        out << "link " << Pos(it.Points[0]) << ' ' << Quote(it.FileName) << ' ' << Quote(it.Text);
        if (it.Box) out << " box=yes";
        if (it.Color != 0)
          out << " color=" << (it.Color & 0xFF) << ',' << ((it.Color >> 8) & 0xFF) << ','
              << ((it.Color >> 16) & 0xFF);
        break;
    }
    out << '\n';
  }
  return out.str();
}

Single BusBarLength(int orientation, Single size) {
  return orientation == BusVertical ? 1.5F * size : size;
}

TLayoutPoint PointOnBusBar(TLayoutPoint start, int orientation, Single size, Single along) {
  (void)size;
  if (orientation == BusVertical) return {start.X, start.Y - along};
  return {start.X + along, start.Y};
}

TLayoutPoint PointAlongPath(const std::vector<TLayoutPoint>& path, Single fraction,
                            TLayoutPoint* direction) {
  if (path.empty()) return {};
  double total = 0;
  for (std::size_t k = 1; k < path.size(); ++k)
    total += std::hypot(path[k].X - path[k - 1].X, path[k].Y - path[k - 1].Y);
  double want = std::clamp<double>(fraction, 0, 1) * total;
  for (std::size_t k = 1; k < path.size(); ++k) {
    const double dx = path[k].X - path[k - 1].X, dy = path[k].Y - path[k - 1].Y;
    const double len = std::hypot(dx, dy);
    if (want <= len || k + 1 == path.size()) {
      const double t = len > 0 ? std::min(1.0, want / len) : 0;
      if (direction) *direction = {static_cast<Single>(dx), static_cast<Single>(dy)};
      return {static_cast<Single>(path[k - 1].X + t * dx), static_cast<Single>(path[k - 1].Y + t * dy)};
    }
    want -= len;
  }
  if (direction) *direction = {1, 0};
  return path.front();
}

int DefaultFieldWidth(TLayoutKind kind, int valueKind) {
  if (kind == TLayoutKind::BusField) return valueKind == FieldVoltage ? 6 : 5;
  if (kind == TLayoutKind::TransformerField) return valueKind == 2 ? 2 : 6;
  return 5;
}

int DefaultDecimals(TLayoutKind kind, int valueKind) {
  if (kind == TLayoutKind::BusField) return valueKind == FieldVoltage ? 3 : 0;
  if (kind == TLayoutKind::TransformerField) return valueKind == 0 ? 3 : valueKind == 1 ? 1 : 0;
  return 0;
}

Single DefaultStep(int busFieldKind) {
  // One press moves a load or generator by 5 MW (0.05 pu on 100 MVA), a capacitor by 5 Mvar.
  return busFieldKind == FieldVoltage ? 0.0F : 0.05F;
}

std::string DefaultUnit(TLayoutKind kind, int valueKind) {
  if (kind == TLayoutKind::BusField) {
    switch (valueKind) {
      case FieldVoltage: return "PU";  // replaced by "PU" or "KV" at every draw
      case FieldLoadMvar:
      case FieldCapMvar:
      case FieldGenMvar: return "Mvar";
      default: return "MW";
    }
  }
  if (kind == TLayoutKind::LineField) return valueKind == 1 ? "Mvar" : "MW";
  if (kind == TLayoutKind::TransformerField) return valueKind == 1 ? "Deg" : valueKind == 2 ? "" : "";
  return "";
}

}  // namespace ohmora::oneline
