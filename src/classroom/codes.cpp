#include "classroom/codes.h"

#include <cstring>

namespace ohmora::classroom {

TJoinCode TJoinCode::Draw(const std::function<std::uint32_t()>& random32) {
  TJoinCode code;
  code.Text.reserve(CodeLength);
  while (static_cast<int>(code.Text.size()) < CodeLength) {
    // 32 divides 2^32, so the low five bits of a uniform value are uniform.
    code.Text += CodeAlphabet[random32() & 31U];
  }
  return code;
}

TJoinCode TJoinCode::Read(const std::string& typed) {
  TJoinCode code;
  for (char c : typed) {
    if (c == ' ' || c == '-' || c == '\t') continue;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == 'O') c = '0';
    if (c == 'I' || c == 'L') c = '1';
    if (c == '\0' || !std::strchr(CodeAlphabet, c)) return {};
    code.Text += c;
    if (static_cast<int>(code.Text.size()) > CodeLength) return {};
  }
  if (static_cast<int>(code.Text.size()) != CodeLength) return {};
  return code;
}

std::string TJoinCode::Shown() const {
  if (Text.size() != static_cast<std::size_t>(CodeLength)) return Text;
  return Text.substr(0, CodeLength / 2) + "-" + Text.substr(CodeLength / 2);
}

bool SameCode(const TJoinCode& a, const TJoinCode& b) {
  const std::string& x = a.Canonical();
  const std::string& y = b.Canonical();
  // Both are either empty or exactly CodeLength long; every character is compared whatever the
  // earlier ones gave.
  unsigned difference = x.size() == static_cast<std::size_t>(CodeLength) &&
                                y.size() == static_cast<std::size_t>(CodeLength)
                            ? 0U
                            : 1U;
  for (int i = 0; i < CodeLength; ++i) {
    const unsigned char p = i < static_cast<int>(x.size()) ? static_cast<unsigned char>(x[i]) : 0;
    const unsigned char q = i < static_cast<int>(y.size()) ? static_cast<unsigned char>(y[i]) : 1;
    difference |= static_cast<unsigned>(p ^ q);
  }
  // Keep the compiler from turning the loop into an early exit.
  volatile unsigned result = difference;
  return result == 0;
}

}  // namespace ohmora::classroom
