#include "util/text.h"

#include <algorithm>
#include <charconv>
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

namespace {

// Optimal string alignment distance: Levenshtein with the swap of two neighbours as one edit,
// the typing slip ("STARTIEM") that plain Levenshtein counts twice.
int EditDistance(const std::string& a, const std::string& b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1, 0));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= m; ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[n][m];
}

}  // namespace

std::string NearestWord(std::string_view word, const std::vector<std::string_view>& candidates) {
  const std::string w = UpperCase(word);
  // Words beyond this are not keywords mistyped but other text; the table stays small.
  if (w.empty() || w.size() > 64) return {};
  const int allowed = w.size() <= 4 ? 1 : (w.size() <= 8 ? 2 : 3);
  std::string best;
  int bestDistance = allowed + 1;
  for (std::string_view c : candidates) {
    const std::string u = UpperCase(c);
    if (u == w) return {};
    const int distance = EditDistance(w, u);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = std::string(c);
    }
  }
  return best;
}

bool ParseWholeInt(std::string_view text, int& n) {
  int v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  n = v;
  return true;
}

}  // namespace ohmora::util
