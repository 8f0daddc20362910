#pragma once
// Small string functions of the case readers, dialogs and file names. Blanks are spaces; letters
// and digits are the ASCII ones, so results do not depend on the C locale.

#include <string>
#include <string_view>
#include <vector>

#include "util/types.h"

namespace ohmora::util {

// Every ASCII letter upper-cased; other bytes unchanged.
std::string UpperCase(std::string_view s);
// Leading blanks removed; trailing blanks removed while the text is longer than minLen; then
// blank-padded on the right to minLen ("  ab  " gives "ab" for 0 and "ab  " for 4; an all-blank
// text gives minLen blanks).
std::string TrimTo(std::string_view s, int minLen);
// Leading blanks removed, then blank-padded or cut to exactly width characters (none when width
// is not positive).
std::string PadRight(std::string_view s, int width);
// The part of s before the first ch; all of s when there is none.
std::string CopyUntil(std::string_view s, char ch);
// Every `from` replaced by `to`.
std::string ReplaceChar(std::string_view s, char from, char to);
// Letters and digits kept, every other byte (including each byte of a non-ASCII character)
// replaced by "_": safe as part of a file name on every system.
std::string SafeName(std::string_view s);
// RoundHalfEven(x) != 0, so 0.5 is false and 1.5 is true. NaN is false: a flag that cannot be read
// is off.
bool IntToBool(Extended x);

// The candidate nearest to word in edit distance (insertions, deletions, substitutions and the
// swap of two neighbours each count 1; case is ignored), when it is near enough to be the word
// meant: at most 1 edit for words of up to 4 letters, 2 up to 8, 3 beyond. Empty when none is,
// and when word is itself a candidate.
std::string NearestWord(std::string_view word, const std::vector<std::string_view>& candidates);
// The whole text as a decimal integer (no blanks, nothing after it); false, n unchanged, when it
// is not one or does not fit.
bool ParseWholeInt(std::string_view text, int& n);

}  // namespace ohmora::util
