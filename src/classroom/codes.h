#pragma once
// Join codes: one per control area and one for the instructor, drawn at random by the session's
// server. A code is 10 characters of the 32-letter alphabet below (50 bits), shown as two groups
// of five ("7KQ2M-XRD9A") so that it is read out and typed without a slip; what a user types is
// read leniently (any case, blanks and dashes ignored, O read as 0 and I and L as 1, the letters
// the alphabet leaves out because they look like digits).

#include <cstdint>
#include <functional>
#include <string>

namespace ohmora::classroom {

inline constexpr int CodeLength = 10;
inline constexpr int CodeBits = 5 * CodeLength;
// Crockford's base 32: the digits and the letters but I, L, O and U.
inline constexpr const char* CodeAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// A code in its canonical form: CodeLength characters of CodeAlphabet.
class TJoinCode {
 public:
  TJoinCode() = default;
  // Draws a code; `random32` returns uniformly distributed 32-bit values (a cryptographic
  // source in the server: the codes are the session's only credential).
  static TJoinCode Draw(const std::function<std::uint32_t()>& random32);
  // The code a user typed, in canonical form; an empty code when the text is not one.
  static TJoinCode Read(const std::string& typed);

  bool Empty() const { return Text.empty(); }
  const std::string& Canonical() const { return Text; }
  // "7KQ2M-XRD9A".
  std::string Shown() const;

 private:
  std::string Text;
};

// Whether two codes are the same, in a time that does not depend on where they differ: a client
// guessing codes learns nothing from how long a refusal takes. Empty codes match nothing.
bool SameCode(const TJoinCode& a, const TJoinCode& b);

}  // namespace ohmora::classroom
