/*
 * Checks TTextReader, which hands out keys, words, quoted texts, numbers and fixed-width
 * characters from a text held in memory. Every read moves a shared position, so the order of calls
 * within a test matters: each expectation depends on where the previous read stopped. Some reads
 * stay on their line until SkipLine is called, while the number reads cross line ends by
 * themselves. Failed reads throw a TFileError carrying file, line, field and offending text.
 */
#include "util/text_reader.h"

#include <gtest/gtest.h>

#include "util/errors.h"

namespace ohmora::util {
namespace {

TTextReader Text(std::string s) {
  return TTextReader("test.txt", std::move(s));
}

TEST(TextReader, ReadKeyStopsAtEqualsOrLosesTheLastCharacterAtTheLineEnd) {
  struct Row {
    const char* text;
    const char* key;
    bool endOfLine;
    TKeyEnd how;
  };
  // Blanks and tabs inside a key are dropped and letters raised, so "  sim time speedup=" reads as
  // SIMTIMESPEEDUP. Without an equals sign the last character is lost, so code that looks for
  // ENDOPTIONS must compare with ENDOPTION.
  const Row rows[] = {
      {"SIMTIMESPEEDUP = 60\n", "SIMTIMESPEEDUP", false, TKeyEnd::Equals},
      {"  sim time speedup=60\n", "SIMTIMESPEEDUP", false, TKeyEnd::Equals},
      {"ENDOPTIONS\n", "ENDOPTION", true, TKeyEnd::BlanksToEnd},
      {"ENDOPTIONS   \r\n", "ENDOPTION", true, TKeyEnd::BlanksToEnd},
      {"HOMEAREA", "HOMEARE", true, TKeyEnd::BlanksToEnd},  // no final newline
      {"=5\n", "", false, TKeyEnd::Equals},
      {"\n", "", true, TKeyEnd::LineEnd},
      {"", "", true, TKeyEnd::FileEnd},
      {"A\tB = 1", "AB", false, TKeyEnd::Equals},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    TTextReader t = Text(row.text);
    bool eol = false;
    TKeyEnd how{};
    EXPECT_EQ(t.ReadKey(eol, &how), row.key);
    EXPECT_EQ(eol, row.endOfLine);
    EXPECT_EQ(how, row.how);
  }
}

TEST(TextReader, ReadKeyLeavesTheLineEndForTheNextKeyAfterTrailingBlanks) {
  TTextReader t = Text("KEYX  \nNEXT = 1\n");
  bool eol = false;
  // The X is lost because no equals sign follows. The reader then stands before the line end, so
  // one more call returns an empty key before NEXT is reached.
  EXPECT_EQ(t.ReadKey(eol), "KEY");
  EXPECT_EQ(t.ReadKey(eol), "");  // the line end itself
  EXPECT_TRUE(eol);
  EXPECT_EQ(t.ReadKey(eol), "NEXT");
  EXPECT_EQ(t.ReadInteger("value"), 1);
}

TEST(TextReader, ReadWordEndsAtBlankCommaOrLineAndNeverLeavesItsLine) {
  TTextReader t = Text("  abc,def ghi\nnext");
  TWordEnd how{};
  EXPECT_EQ(t.ReadWord(&how), "ABC");
  EXPECT_EQ(how, TWordEnd::Comma);
  EXPECT_EQ(t.ReadWord(&how), "DEF");
  EXPECT_EQ(how, TWordEnd::Blank);
  EXPECT_EQ(t.ReadWord(&how, /*keepCase=*/true), "ghi");
  EXPECT_EQ(how, TWordEnd::LineEnd);
  // At the line end ReadWord returns an empty word each time and does not advance; a loop over
  // words needs SkipLine to get on.
  EXPECT_EQ(t.ReadWord(&how), "");
  EXPECT_EQ(how, TWordEnd::LineEnd);
  t.SkipLine();
  bool atEnd = false;
  EXPECT_EQ(t.ReadWord(atEnd), "NEXT");
  // NEXT is the last text and has no line end after it, so the word itself already reports the
  // end.
  EXPECT_TRUE(atEnd);
}

TEST(TextReader, ReadQuotedTakesTheTextBetweenQuotes) {
  TTextReader t = Text("10 20 'Peak load: 1,200 MW' rest\n\n  'open\nafter");
  bool atEnd = false;
  // Everything before the opening quote is passed over, here "10 20 ", and the comma and colon
  // inside the quotes are plain text.
  EXPECT_EQ(t.ReadQuoted(atEnd), "Peak load: 1,200 MW");
  EXPECT_FALSE(atEnd);
  // The opening quote may be lines away; a missing closing quote ends the text at its line.
  EXPECT_EQ(t.ReadQuoted(atEnd), "open");
  EXPECT_EQ(t.Line(), 3);
  EXPECT_EQ(t.ReadQuoted(atEnd), "");
  EXPECT_TRUE(atEnd);
}

TEST(TextReader, NumberSyntax) {
  struct Row {
    const char* text;
    bool real;
    bool integer;
  };
  // A real needs a digit on at least one side of the point, and an exponent needs digits of its
  // own. Words such as inf and NaN, and hex forms, are refused here although strtold would take
  // them.
  const Row rows[] = {
      {"0", true, true},       {"-12", true, true},      {"+7", true, true},
      {"007", true, true},     {"1.5", true, false},     {".5", true, false},
      {"5.", true, false},     {"-1.5E-3", true, false}, {"2e+10", true, false},
      {"", false, false},      {"-", false, false},      {"+", false, false},
      {".", false, false},     {"e5", false, false},     {"1e", false, false},
      {"1.2.3", false, false}, {"0x10", false, false},   {"1,5", false, false},
      {"inf", false, false},   {"NaN", false, false},    {"1e5x", false, false},
      {"--1", false, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(IsRealSyntax(row.text), row.real) << row.text;
    EXPECT_EQ(IsIntegerSyntax(row.text), row.integer) << row.text;
  }
}

TEST(TextReader, NumbersSkipBlanksAndLineEndsAndRejectWhatIsNotOne) {
  TTextReader t = Text("  1  -2.5\r\n\r\n\t 3e2\n4\r5\n");
  EXPECT_EQ(t.ReadInteger("a"), 1);
  EXPECT_EQ(t.ReadReal("b"), -2.5L);
  EXPECT_EQ(t.ReadSingle("c"), 300.0F);
  EXPECT_EQ(t.Line(), 3);
  EXPECT_EQ(t.ReadInteger("d"), 4);
  EXPECT_EQ(t.ReadInteger("e"), 5);
  EXPECT_EQ(t.Line(), 5);
  EXPECT_TRUE(t.SeekEof());

  struct Bad {
    const char* text;
    int kind;  // 0 integer, 1 real, 2 single
    const char* message;
  };
  // A value too small to represent, such as 1e-5000, is an error and does not become zero. 1e300
  // fails only as a single, whose largest value is about 3.4e38. A comma does not end a number
  // token as it ends a word, so "12,5" is refused whole instead of being read as 12.
  const Bad bad[] = {
      {"", 1, "Unexpected end of file"},
      {"  \n \n", 0, "Unexpected end of file"},
      {"abc", 1, "Not a valid number"},
      {"1.5", 0, "A whole number was expected"},
      {"40000", 0, "Number out of range (-32768 to 32767)"},
      {"123456789012345678901234567890", 0, "Number out of range (-32768 to 32767)"},
      {"1e400", 1, "Number out of range"},
      {"1e-5000", 1, "Number out of range"},
      {"1e300", 2, "Number out of range"},
      {"inf", 1, "Not a valid number"},
      {"12,5", 1, "Not a valid number"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.text);
    TTextReader r = Text(b.text);
    try {
      if (b.kind == 0) r.ReadInteger("the field", -32768, 32767);
      if (b.kind == 1) r.ReadReal("the field");
      if (b.kind == 2) r.ReadSingle("the field");
      // Reached only when the read did not throw, so a bad text that gets accepted fails the test.
      ADD_FAILURE() << "accepted";
    } catch (const TFileError& e) {
      EXPECT_EQ(e.Message, b.message);
      EXPECT_EQ(e.Field, "the field");
      EXPECT_EQ(e.File, "test.txt");
    }
  }
}

TEST(TextReader, AnErrorNamesTheLineOfTheToken) {
  TTextReader t = Text("1\n2\n\n  x3\n");
  t.ReadInteger("first");
  t.ReadInteger("second");
  try {
    t.ReadInteger("third");
    FAIL();
  } catch (const TFileError& e) {
    EXPECT_EQ(e.Line, 4);
    EXPECT_EQ(e.Offending, "x3");
  }
}

TEST(TextReader, LimitsMayBeUnlimited) {
  TTextReader t = Text("Inf -INFINITY 12.5 +inf\ninfo");
  // The second argument stands in for infinity and takes the sign of the text. The whole token has
  // to match, so "info" is refused.
  EXPECT_EQ(t.ReadLimit("q", 9999), 9999);
  EXPECT_EQ(t.ReadLimit("q", 9999), -9999);
  EXPECT_EQ(t.ReadLimit("q", 9999), 12.5F);
  EXPECT_EQ(t.ReadLimit("q", 9999), 9999);
  EXPECT_THROW(t.ReadLimit("q", 9999), TFileError);
}

TEST(TextReader, TryReadIntegerConsumesWhatIsNotOne) {
  TTextReader t = Text("12 END 1.5 7");
  EXPECT_EQ(t.TryReadInteger(), 12);
  // END and 1.5 are each consumed by a failed call, which is how the fourth call gets to 7. The
  // empty result at the end of the text looks the same as that for a bad token.
  EXPECT_EQ(t.TryReadInteger(), std::nullopt);
  EXPECT_EQ(t.TryReadInteger(), std::nullopt);
  EXPECT_EQ(t.TryReadInteger(), 7);
  EXPECT_EQ(t.TryReadInteger(), std::nullopt);
}

TEST(TextReader, CharactersAndLinesStayOnTheirLine) {
  TTextReader t = Text("BUS DATA FOLLOWS\r\nab\n\n  \t \nEND");
  EXPECT_EQ(t.ReadChars(3), "BUS");
  EXPECT_FALSE(t.Eoln());
  t.SkipLine();
  // Asking for 8 characters on a line of 2 gives those 2; the read neither pads nor runs into the
  // next line.
  EXPECT_EQ(t.ReadChars(8), "ab");
  EXPECT_TRUE(t.Eoln());
  EXPECT_EQ(t.CurrentLineText(), "ab");
  t.SkipLine();
  EXPECT_EQ(t.ReadLineRest(), "");
  EXPECT_FALSE(t.SeekEof());  // blanks and line ends are skipped, END remains
  EXPECT_EQ(t.Line(), 5);
  EXPECT_EQ(t.ReadChars(8), "END");
  EXPECT_TRUE(t.Eof());
  EXPECT_TRUE(t.SeekEof());
  t.SkipLine();  // at the end: nothing happens
  EXPECT_EQ(t.ReadChars(3), "");
}

TEST(TextReader, NulAndHighBytesAreOrdinaryCharacters) {
  // The explicit length of 6 is needed because a string built from the bare literal would stop at
  // the NUL. The byte 0xFF would equal EOF if it were taken as a signed char.
  TTextReader t = Text(std::string("a\0b\xff\n2", 6));
  EXPECT_EQ(t.ReadChars(10), std::string("a\0b\xff", 4));
  t.SkipLine();
  EXPECT_EQ(t.ReadInteger("n"), 2);
}

TEST(TextReader, FromFileRejectsWhatIsNotARegularFile) {
  EXPECT_THROW(TTextReader::FromFile("/nonexistent/case.omc"), TFileError);
  // /dev/zero never ends, so it has to be refused before an attempt to read it whole.
  EXPECT_THROW(TTextReader::FromFile("/dev/zero"), TFileError);
  EXPECT_THROW(TTextReader::FromFile("/tmp"), TFileError);
}

}  // namespace
}  // namespace ohmora::util
