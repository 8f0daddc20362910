// The line and number reader under every sequence of reads: the first byte gives the number of
// operation bytes that follow, the rest of the input is the text. The operations are replayed
// in turn until the text is used up.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "util/text_reader.h"
#include "util/types.h"

using ohmora::util::TKeyEnd;
using ohmora::util::TTextReader;
using ohmora::util::TWordEnd;

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "fuzz: %s\n", what);
  std::abort();
}

bool HasLineEnd(const std::string& s) {
  return s.find('\n') != std::string::npos || s.find('\r') != std::string::npos;
}

// One read; a TFileError is an answer like any other.
void Step(TTextReader& r, unsigned op) {
  const long lineBefore = r.Line();
  switch (op % 16) {
    case 0: {
      const std::string s = r.ReadChars(op / 16);
      if (s.size() > op / 16 || HasLineEnd(s)) Broken("ReadChars crossed its line or its count");
      break;
    }
    case 1:
      r.SkipLine();
      break;
    case 2:
      if (r.ReadLineRest().size() > ohmora::MaxShortString) Broken("a line rest too long");
      break;
    case 3:
      r.ReadInteger("integer");
      break;
    case 4:
      r.ReadInteger("small integer", -300, 300);
      break;
    case 5:
      if (!std::isfinite(static_cast<double>(r.ReadReal("real")))) Broken("a real not finite");
      break;
    case 6:
      if (!std::isfinite(r.ReadSingle("single"))) Broken("a single not finite");
      break;
    case 7:
      r.ReadLimit("limit", 9999.0F);
      break;
    case 8:
      r.TryReadInteger();
      break;
    case 9: {
      bool end = false;
      TKeyEnd how;
      if (r.ReadKey(end, &how).size() > ohmora::MaxShortString) Broken("a key too long");
      break;
    }
    case 10: {
      TWordEnd how;
      const std::string w = r.ReadWord(&how, (op & 16) != 0);
      if (w.size() > ohmora::MaxShortString || HasLineEnd(w)) Broken("a bad word");
      break;
    }
    case 11: {
      bool end = false;
      const std::string q = r.ReadQuoted(end);
      if (q.size() > ohmora::MaxShortString || HasLineEnd(q)) Broken("a bad quoted text");
      break;
    }
    case 12:
      r.SeekEoln();
      break;
    case 13:
      r.SeekEof();
      break;
    case 14: {
      const std::string_view line = r.CurrentLineText();
      if (line.find('\n') != std::string_view::npos) Broken("a line with a line end in it");
      break;
    }
    default:
      r.Eoln();
      break;
  }
  if (r.Line() < lineBefore) Broken("the line number went back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t opCount = std::min<std::size_t>(data[0] % 32 + 1, size - 1);
  const std::uint8_t* ops = data + 1;
  const std::string text(reinterpret_cast<const char*>(data + 1 + opCount), size - 1 - opCount);

  if (ohmora::util::ParseRealText(text) && !ohmora::util::IsRealSyntax(text))
    Broken("a value for a text that is no number");

  TTextReader reader("FUZZ.txt", text);
  const long lines = 1 + static_cast<long>(std::count(text.begin(), text.end(), '\n') +
                                           std::count(text.begin(), text.end(), '\r'));
  // Every round either reads something or hits the end; a generous bound catches a reader
  // that stops moving.
  const std::size_t maxRounds = 4 * text.size() + 16;
  for (std::size_t round = 0; round < maxRounds && !reader.Eof(); ++round) {
    for (std::size_t i = 0; i < std::max<std::size_t>(opCount, 1); ++i) {
      try {
        Step(reader, opCount ? ops[i] : 0);
      } catch (const ohmora::TFileError& e) {
        ohmora::fuzz::CheckRejection(e);
        if (e.Line < 1 || e.Line > lines) Broken("a rejection at a line the text does not have");
      }
    }
    reader.SkipLine();
  }
  if (reader.Line() > lines) Broken("more lines counted than the text has");
  return 0;
}
