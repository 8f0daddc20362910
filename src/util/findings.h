#pragma once
// What a checking read of a case, its script and its display finds: lines that are read but do
// not do what they seem to (warnings) and what the readers refuse (errors). A normal read passes
// no collector and behaves as it always has; the case checker passes one and reports every
// finding as "FILE:LINE: warning|error: text".

#include <string>
#include <vector>

namespace ohmora {

enum class TFindingKind : unsigned char { Warning, Error };

struct TFinding {
  std::string File;  // as the reader was given it
  long Line = 0;     // 1-based; 0 when the finding is about the file as a whole
  TFindingKind Kind = TFindingKind::Warning;
  std::string Text;
};

class TFindings {
 public:
  void Warn(std::string file, long line, std::string text) {
    Items.push_back({std::move(file), line, TFindingKind::Warning, std::move(text)});
  }
  void Error(std::string file, long line, std::string text) {
    Items.push_back({std::move(file), line, TFindingKind::Error, std::move(text)});
  }
  const std::vector<TFinding>& All() const { return Items; }
  bool Empty() const { return Items.empty(); }
  bool HasError() const {
    for (const TFinding& f : Items)
      if (f.Kind == TFindingKind::Error) return true;
    return false;
  }

 private:
  std::vector<TFinding> Items;
};

// "FILE:LINE: warning: text" ("FILE: ..." without a line), as compilers write theirs, so an
// editor can jump to the line.
inline std::string FormatFinding(const TFinding& f) {
  std::string s = f.File;
  if (f.Line > 0) s += ":" + std::to_string(f.Line);
  s += f.Kind == TFindingKind::Error ? ": error: " : ": warning: ";
  s += f.Text;
  return s;
}

}  // namespace ohmora
