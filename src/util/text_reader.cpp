/*
 * Serves numbers, words and lines from a text held whole in memory, with one position moving
 * forward through it. The position, the start of its line and the line number must change
 * together, so line ends are passed through ConsumeLineEnd, and ReadLimit puts all three back when
 * it rereads. Number readers take a token from NextToken, check its syntax first and convert it
 * afterwards; the converters rely on that order. A failed read ends in Fail, which reports the
 * line the position is on.
 */
#include "util/text_reader.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "util/errors.h"

namespace ohmora::util {

namespace {

char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// An empty text and a sign with nothing after it both leave i at the end of the text, so both are
// refused.
bool IsIntegerSyntax(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (!IsDigit(text[i])) return false;
  return true;
}

bool IsRealSyntax(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  // One count covers both sides of the point: "5." and ".5" pass with one digit each, while "."
  // and "-" fail with none.
  std::size_t digits = 0;
  while (i < n && IsDigit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < n && IsDigit(text[i])) ++i, ++expDigits;
    // An exponent mark must have digits after it, so "1e" and "1e+" are refused.
    if (expDigits == 0) return false;
  }
  // Anything left over makes the text invalid: "1.2.3" stops at its second point.
  return i == n;
}

TTextReader TTextReader::FromFile(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // A failure to get the status is reported in the same way as a missing file.
  if (ec || !std::filesystem::exists(status)) throw TFileError("File not found", path);
  // A device or a pipe could deliver bytes without end.
  if (!std::filesystem::is_regular_file(status)) throw TFileError("Not a regular file", path);
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) throw TFileError("Cannot read file", path);
  // The size is tested before the buffer is allocated, so a huge file costs no memory.
  if (size > MaxFileBytes) throw TFileError("File too large", path);

  // Binary mode keeps CR and LF as they stand in the file: the byte count then agrees with size,
  // and ConsumeLineEnd sees the real line ends.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw TFileError("Cannot open file", path);
  std::string contents(static_cast<std::size_t>(size), '\0');
  in.read(contents.data(), static_cast<std::streamsize>(contents.size()));
  // A file that shrank while we read it keeps what was there.
  contents.resize(static_cast<std::size_t>(in.gcount()));
  return TTextReader(path, std::move(contents));
}

// A NUL is searched for in the whole text, but control characters are counted in the first 4096
// bytes at most.
bool TTextReader::LooksBinary() const {
  if (Data.find('\0') != std::string::npos) return true;
  // One control character in sixteen is far beyond any text written by hand or by a program.
  const std::size_t n = std::min<std::size_t>(Data.size(), 4096);
  std::size_t control = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(Data[i]);
    if (c < 32 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 26) ++control;
  }
  // Multiplying avoids a rounded division: of 4096 bytes, 256 control characters still pass and
  // 257 do not. An empty text gives 0 > 0 and counts as text.
  return control * 16 > n;
}

TTextReader::TTextReader(std::string fileName, std::string contents)
    : Name(std::move(fileName)), Data(std::move(contents)) {}

// Scans from LineStart, so the result is the same wherever on the line the position stands. The
// view points into Data and must not outlive the reader.
std::string_view TTextReader::CurrentLineText() const {
  std::size_t end = LineStart;
  while (end < Data.size() && !IsLineEndChar(Data[end])) ++end;
  return std::string_view(Data).substr(LineStart, end - LineStart);
}

// Takes CR LF as one line end; counting the two separately would make every later line number
// wrong. Away from a line end it does nothing, so callers may call it at the end of the file
// without adding a line.
void TTextReader::ConsumeLineEnd() {
  if (Pos >= Data.size()) return;
  if (Data[Pos] == '\r') {
    ++Pos;
    if (Pos < Data.size() && Data[Pos] == '\n') ++Pos;
  } else if (Data[Pos] == '\n') {
    ++Pos;
  } else {
    return;
  }
  ++LineNo;
  LineStart = Pos;
}

bool TTextReader::SeekEoln() {
  while (Pos < Data.size() && IsBlank(Data[Pos])) ++Pos;
  return Eoln();
}

// Line ends are passed one at a time, so LineNo is right for the token that follows any number of
// empty lines.
bool TTextReader::SeekEof() {
  for (;;) {
    while (Pos < Data.size() && IsBlank(Data[Pos])) ++Pos;
    if (Pos >= Data.size()) return true;
    if (!IsLineEndChar(Data[Pos])) return false;
    ConsumeLineEnd();
  }
}

// Gives fewer than n characters when the line ends first, and leaves the line end unread.
std::string TTextReader::ReadChars(std::size_t n) {
  const std::size_t start = Pos;
  while (Pos < Data.size() && Pos - start < n && !IsLineEndChar(Data[Pos])) ++Pos;
  return Data.substr(start, Pos - start);
}

void TTextReader::SkipLine() {
  while (Pos < Data.size() && !IsLineEndChar(Data[Pos])) ++Pos;
  ConsumeLineEnd();
}

// SkipLine passes whatever ReadChars left, so characters beyond the kept length are dropped and do
// not turn up in the next read.
std::string TTextReader::ReadLineRest() {
  std::string s = ReadChars(MaxShortString);
  SkipLine();
  return s;
}

// The blank or line end after the token stays unread, so a Fail that follows still names the
// token's own line. The view points into Data.
std::string_view TTextReader::NextToken() {
  SeekEof();
  const std::size_t start = Pos;
  while (Pos < Data.size() && !IsBlank(Data[Pos]) && !IsLineEndChar(Data[Pos])) ++Pos;
  return std::string_view(Data).substr(start, Pos - start);
}

void TTextReader::Fail(const std::string& message, std::string_view field,
                       std::string_view text) const {
  throw TFileError(message, Name, LineNo, std::string(field), std::string(text));
}

namespace {

// Digits beyond 18 could overflow a 64-bit integer; every field's range is far below that.
constexpr std::size_t MaxIntegerDigits = 18;

// Leading zeros go before the length test, so padding does not make a number too long; one digit
// is kept for a plain zero. "-0042" becomes "42" and then -42. With at most 18 digits neither the
// sum nor the negation can overflow.
std::optional<std::int64_t> ParseInteger(std::string_view token) {
  if (!IsIntegerSyntax(token)) return std::nullopt;
  bool negative = false;
  if (token.front() == '+' || token.front() == '-') {
    negative = token.front() == '-';
    token.remove_prefix(1);
  }
  while (token.size() > 1 && token.front() == '0') token.remove_prefix(1);
  if (token.size() > MaxIntegerDigits) return std::nullopt;
  std::int64_t value = 0;
  for (char c : token) value = value * 10 + (c - '0');
  return negative ? -value : value;
}

}  // namespace

std::int64_t TTextReader::ReadInteger(std::string_view field, std::int64_t lo, std::int64_t hi) {
  const std::string_view token = NextToken();
  if (token.empty()) Fail("Unexpected end of file", field);
  if (token.size() > MaxNumberChars) Fail("Not a valid number", field, token);
  if (!IsIntegerSyntax(token)) {
    // Text such as "3.0" is a number but not a whole one, and gets a message of its own.
    if (IsRealSyntax(token)) Fail("A whole number was expected", field, token);
    Fail("Not a valid number", field, token);
  }
  const auto value = ParseInteger(token);
  // The syntax has passed by now, so an empty value means too many digits, which is reported as
  // out of range.
  if (!value || *value < lo || *value > hi)
    Fail("Number out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")", field,
         token);
  return *value;
}

// Does not throw: a token that is too long or has too many digits also gives nullopt, and stays
// consumed.
std::optional<std::int64_t> TTextReader::TryReadInteger() {
  const std::string_view token = NextToken();
  if (token.empty() || token.size() > MaxNumberChars) return std::nullopt;
  return ParseInteger(token);
}

namespace {

// Converts a token of real syntax; nullopt when its magnitude exceeds limit or is too small for
// an extended real (which no sensible file writes).
// Plain decimals ("-1.0600", "232.4") are what case files hold: for them the value is m / 10^k
// with the digits m as an integer below 2^64 and k at most 27, where 10^k = 2^k 5^k and 5^27 <
// 2^64, so both are exact extended reals and the one division rounds correctly. Everything else
// goes to the general conversion, which is several times slower.
std::optional<long double> ParsePlainDecimal(std::string_view token) {
  // The token must not be empty and must have passed IsRealSyntax: token[0] is read unchecked, and
  // any character other than a sign, digit or point is taken for an exponent.
  bool negative = false;
  std::size_t i = 0;
  if (token[0] == '-' || token[0] == '+') {
    negative = token[0] == '-';
    i = 1;
  }
  std::uint64_t digits = 0;
  int significant = 0, decimals = 0;
  bool point = false;
  for (; i < token.size(); ++i) {
    const char c = token[i];
    if (c == '.') {
      point = true;
      continue;
    }
    if (!IsDigit(c)) return std::nullopt;  // an exponent
    // Zeros before the first other digit do not count, so "0.00012" has 2 significant digits and 5
    // decimals.
    if (digits != 0 || c != '0') ++significant;
    // The largest 19-digit number is still below 2^64, so digits cannot wrap round.
    if (significant > 19) return std::nullopt;
    digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
    if (point) ++decimals;
  }
  // The table below ends at 10^27; a larger count would index past it.
  if (decimals > 27) return std::nullopt;
  static constexpr auto powers = [] {
    std::array<long double, 28> p{};
    p[0] = 1;
    for (std::size_t k = 1; k < p.size(); ++k) p[k] = p[k - 1] * 10;
    return p;
  }();
  // "-1.0600" arrives here as 10600 with 4 decimals: 10600 / 10000 is 1.06, and the sign is put on
  // last.
  const long double value =
      static_cast<long double>(digits) / powers[static_cast<std::size_t>(decimals)];
  return negative ? -value : value;
}

std::optional<Extended> ParseReal(std::string_view token, long double limit) {
  if (const auto plain = ParsePlainDecimal(token)) {
    if (std::fabs(*plain) > limit) return std::nullopt;
    return static_cast<Extended>(*plain);
  }
  // std::from_chars does not accept a leading plus sign, though the readers' syntax does.
  if (token.front() == '+') token.remove_prefix(1);
  long double value = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc() || end != token.data() + token.size()) return std::nullopt;
  if (!std::isfinite(value) || std::fabs(value) > limit) return std::nullopt;
  return static_cast<Extended>(value);
}

}  // namespace

// The syntax test must come before ParseReal, which reads the first character unchecked and whose
// from_chars call would also accept words such as "inf".
std::optional<Extended> ParseRealText(std::string_view text) {
  if (text.empty() || text.size() > TTextReader::MaxNumberChars || !IsRealSyntax(text))
    return std::nullopt;
  return ParseReal(text, DBL_MAX);
}

Extended TTextReader::ReadReal(std::string_view field) {
  const std::string_view token = NextToken();
  if (token.empty()) Fail("Unexpected end of file", field);
  if (token.size() > MaxNumberChars || !IsRealSyntax(token))
    Fail("Not a valid number", field, token);
  const auto value = ParseReal(token, DBL_MAX);
  if (!value) Fail("Number out of range", field, token);
  return *value;
}

Single TTextReader::ReadSingle(std::string_view field) {
  const std::string_view token = NextToken();
  if (token.empty()) Fail("Unexpected end of file", field);
  if (token.size() > MaxNumberChars || !IsRealSyntax(token))
    Fail("Not a valid number", field, token);
  // The limit is tested before the value is narrowed, so the cast below cannot overflow a float.
  const auto value = ParseReal(token, FLT_MAX);
  if (!value) Fail("Number out of range", field, token);
  return static_cast<Single>(*value);
}

// Looks at the next token for a word meaning unlimited; "-Infinity" gives -unlimited. Any other
// token is read again from the saved position, sign included.
Single TTextReader::ReadLimit(std::string_view field, Single unlimited) {
  const std::size_t start = Pos;
  const long line = LineNo;
  const std::size_t lineStart = LineStart;
  std::string_view token = NextToken();
  bool negative = false;
  if (!token.empty() && (token.front() == '+' || token.front() == '-')) {
    negative = token.front() == '-';
    token.remove_prefix(1);
  }
  std::string word(token);
  for (char& c : word) c = AsciiUpper(c);
  if (word == "INF" || word == "INFINITY") return negative ? -unlimited : unlimited;
  // NextToken may have crossed line ends, so the line fields go back with the position; otherwise
  // those lines would be counted twice.
  Pos = start;
  LineNo = line;
  LineStart = lineStart;
  return ReadSingle(field);
}

// For "Run Time = 5" the result is "RUNTIME" with the position just after "=". Characters beyond
// MaxShortString are read but not kept.
std::string TTextReader::ReadKey(bool& endOfLine, TKeyEnd* how) {
  std::string key;
  endOfLine = false;
  auto stop = [&](TKeyEnd reason) {
    if (how) *how = reason;
    return key;
  };
  for (;;) {
    if (Eof()) {
      endOfLine = true;
      return stop(TKeyEnd::FileEnd);
    }
    const char c = Data[Pos];
    if (IsLineEndChar(c)) {
      ConsumeLineEnd();
      endOfLine = true;
      return stop(TKeyEnd::LineEnd);
    }
    ++Pos;
    // Tested before SeekEoln, so a "=" that ends its line still stops as Equals with endOfLine
    // false.
    if (c == '=') return stop(TKeyEnd::Equals);
    if (SeekEoln()) {
      endOfLine = true;
      return stop(TKeyEnd::BlanksToEnd);
    }
    if (!IsBlank(c) && key.size() < MaxShortString) key += AsciiUpper(c);
  }
}

// A blank and a comma each end a word, so "a ,b" gives "A", then an empty word ended by the comma,
// then "B".
std::string TTextReader::ReadWord(TWordEnd* how, bool keepCase) {
  SeekEoln();
  std::string word;
  // Stands when the loop runs out of text without meeting a separator.
  TWordEnd reason = TWordEnd::FileEnd;
  while (Pos < Data.size()) {
    const char c = Data[Pos];
    if (IsLineEndChar(c)) {
      reason = TWordEnd::LineEnd;
      break;
    }
    ++Pos;
    if (IsBlank(c)) {
      reason = TWordEnd::Blank;
      break;
    }
    if (c == ',') {
      reason = TWordEnd::Comma;
      break;
    }
    if (word.size() < MaxShortString) word += keepCase ? c : AsciiUpper(c);
  }
  if (how) *how = reason;
  return word;
}

// atEnd is also true for a last word that touches the end of the file, so the word must be used
// before atEnd stops the caller.
std::string TTextReader::ReadWord(bool& atEnd) {
  TWordEnd how;
  std::string word = ReadWord(&how);
  atEnd = how == TWordEnd::FileEnd;
  return word;
}

// Line ends before the opening quote go through ConsumeLineEnd to keep the line count right.
std::string TTextReader::ReadQuoted(bool& atEnd) {
  atEnd = false;
  while (Pos < Data.size() && Data[Pos] != '\'') {
    if (IsLineEndChar(Data[Pos]))
      ConsumeLineEnd();
    else
      ++Pos;
  }
  if (Pos >= Data.size()) {
    atEnd = true;
    return {};
  }
  ++Pos;
  std::string text;
  while (Pos < Data.size() && !IsLineEndChar(Data[Pos])) {
    const char c = Data[Pos++];
    if (c == '\'') break;
    // Characters beyond the limit are still read, so the position ends after the closing quote
    // whatever the length.
    if (text.size() < MaxShortString) text += c;
  }
  return text;
}

}  // namespace ohmora::util
