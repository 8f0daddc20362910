#pragma once
// A text file read the way the case, script and options readers expect: line by line, a few
// characters at a time, numbers separated by blanks.
//
// The whole file is read into memory once. A line ends at LF, CR LF or a lone CR; the last line
// need not end at all. Blanks are spaces and tabs. Every other byte (NUL, binary garbage) is an
// ordinary character: it never ends a line or the file, and it makes a number unreadable.
//
// Rules that the readers rely on:
//  - Line-bound reads (ReadChars, ReadWord, SeekEoln) never move past the end of the present line.
//  - The number readers skip blanks and line ends first (so a record may continue on the next
//    line), then take the characters up to the next blank or line end as one number. Text that is
//    not a complete number, a number beyond the range of its field, and the end of the file are a
//    TFileError naming the file, the line, the field and the text; never a silent 0.
//  - The line number is the 1-based line of the present position, for messages.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "util/types.h"

namespace ohmora::util {

// Where a word read by ReadWord stopped.
enum class TWordEnd : std::uint8_t {
  Blank,    // at a blank, which was consumed
  Comma,    // at a ",", which was consumed
  LineEnd,  // at the end of the line, which was not consumed
  FileEnd,  // at the end of the file
};

// Why ReadKey stopped.
enum class TKeyEnd : std::uint8_t {
  Equals,       // at "=", which was consumed
  LineEnd,      // at the end of the line, which was consumed
  BlanksToEnd,  // only blanks remained on the line; the position is at the line end
  FileEnd,      // at the end of the file
};

class TTextReader {
 public:
  // Reads a whole file. Throws TFileError when it cannot be opened or exceeds MaxFileBytes.
  static TTextReader FromFile(const std::string& path);
  // Reads from text already in memory; fileName is only used in messages.
  TTextReader(std::string fileName, std::string contents);

  // No text file of ours comes near this; the limit keeps a wrong file from exhausting memory.
  static constexpr std::size_t MaxFileBytes = 64u << 20;
  // Longest number token accepted: far beyond any real number written by hand or by a program.
  static constexpr std::size_t MaxNumberChars = 64;

  const std::string& FileName() const { return Name; }
  long Line() const { return LineNo; }
  // True when the contents are not text: a NUL byte anywhere, or control characters other than
  // tab, line and page ends among the first bytes (an image or a program read by mistake).
  bool LooksBinary() const;
  // The present line, from its start to its end (for messages).
  std::string_view CurrentLineText() const;

  // --- Position tests ---
  bool Eof() const { return Pos >= Data.size(); }
  // At the end of a line, or of the file.
  bool Eoln() const { return Eof() || IsLineEndChar(Data[Pos]); }
  // Skips blanks on the present line; true when the line (or the file) ends there.
  bool SeekEoln();
  // Skips blanks and line ends; true when nothing else remains in the file.
  bool SeekEof();

  // --- Characters and lines ---
  // Up to n characters of the present line; stops before its end.
  std::string ReadChars(std::size_t n);
  // Moves to the start of the next line (to the end of the file on the last line).
  void SkipLine();
  // The rest of the present line (at most MaxShortString characters kept), then SkipLine.
  std::string ReadLineRest();

  // --- Numbers ---
  // An integer in [lo, hi]; field names what is being read, for the message.
  std::int64_t ReadInteger(std::string_view field,
                           std::int64_t lo = std::numeric_limits<std::int32_t>::min(),
                           std::int64_t hi = std::numeric_limits<std::int32_t>::max());
  // A real; finite and within the range of a double.
  Extended ReadReal(std::string_view field);
  // A real that must fit a 4-byte float.
  Single ReadSingle(std::string_view field);
  // A limit that may be written as unlimited: "inf", "infinity" (any case, optional sign) read
  // as +-unlimited, any other text as ReadSingle does. Programs that export cases write
  // unbounded limits so; the value stored is the case format's own "no limit".
  Single ReadLimit(std::string_view field, Single unlimited);
  // Reads the next number token as an integer; when the token is not an integer it is consumed
  // and nullopt returned. The end of the file also gives nullopt.
  std::optional<std::int64_t> TryReadInteger();

  // --- Tokens ---
  // Characters one at a time, blanks dropped, upper-cased, until "=", the end of the line, or the
  // point where only blanks remain on the line after the character just read; that last
  // character is then not kept (a keyword alone at the end of its line loses its last
  // character, which is why option lines are written keyword "=" value). endOfLine is set when
  // the line ended or only blanks remained.
  std::string ReadKey(bool& endOfLine, TKeyEnd* how = nullptr);
  // Skips blanks on the line, then reads up to a blank, a "," or the end of the line; the word
  // is upper-cased unless keepCase. At most MaxShortString characters are kept.
  std::string ReadWord(TWordEnd* how = nullptr, bool keepCase = false);
  std::string ReadWord(bool& atEnd);
  // Skips to the first "'" (across lines) and returns the characters up to the next "'" on the
  // same line (a missing closing quote ends the text at the line end). atEnd is set when the
  // file ended before an opening quote was found.
  std::string ReadQuoted(bool& atEnd);

  // Throws a TFileError at the present line.
  [[noreturn]] void Fail(const std::string& message, std::string_view field = {},
                         std::string_view text = {}) const;

 private:
  static bool IsLineEndChar(char c) { return c == '\n' || c == '\r'; }
  static bool IsBlank(char c) { return c == ' ' || c == '\t'; }
  void ConsumeLineEnd();  // at a line end: past it, counting the line
  // Skips blanks and line ends, then returns the token up to the next blank or line end (so the
  // position stays on the token's line); an empty view at the end of the file.
  std::string_view NextToken();

  std::string Name;
  std::string Data;
  std::size_t Pos = 0;
  std::size_t LineStart = 0;
  long LineNo = 1;
};

// Real number syntax of the readers: optional sign, digits with an optional decimal point (at
// least one digit in all), optional exponent. No "inf", "nan", hexadecimal or thousands marks.
bool IsRealSyntax(std::string_view text);
bool IsIntegerSyntax(std::string_view text);
// The value of a text of real syntax (independent of the C locale); nullopt when the syntax is
// wrong or the value is not finite within the range of a double.
std::optional<Extended> ParseRealText(std::string_view text);

}  // namespace ohmora::util
