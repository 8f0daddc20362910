#include "util/text.h"

#include <algorithm>
#include <cmath>

#include "util/format.h"

namespace ohmora::util {

namespace {

bool IsAsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string_view DropLeadingBlanks(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view{} : s.substr(first);
}

}  // namespace

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string TrimTo(std::string_view s, int minLen) {
  s = DropLeadingBlanks(s);
  const std::size_t keep = static_cast<std::size_t>(std::max(minLen, 0));
  while (s.size() > keep && s.back() == ' ') s.remove_suffix(1);
  std::string out(s);
  if (out.size() < keep) out.append(keep - out.size(), ' ');
  return out;
}

std::string PadRight(std::string_view s, int width) {
  if (width <= 0) return {};
  const std::size_t w = static_cast<std::size_t>(width);
  std::string out(DropLeadingBlanks(s).substr(0, w));
  out.append(w - out.size(), ' ');
  return out;
}

std::string CopyUntil(std::string_view s, char ch) {
  return std::string(s.substr(0, s.find(ch)));
}

std::string ReplaceChar(std::string_view s, char from, char to) {
  std::string out(s);
  std::replace(out.begin(), out.end(), from, to);
  return out;
}

std::string SafeName(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (!IsAsciiLetterOrDigit(c)) c = '_';
  return out;
}

bool IntToBool(Extended x) {
  if (std::isnan(x)) return false;
  return RoundHalfEven(x) != 0;
}

}  // namespace ohmora::util
