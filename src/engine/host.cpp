#include "engine/host.h"

#include <cctype>

#include "util/text.h"

namespace ohmora::engine {

std::string WindowName(const std::string& kind, const std::string& identifier) {
  std::string id = util::TrimTo(identifier, 0);
  for (char& c : id)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return kind + "_" + id;
}

void SplitWindowName(const std::string& name, std::string& kind, std::string& identifier) {
  const std::size_t cut = name.find('_');
  if (cut == std::string::npos) {
    kind = name;
    identifier.clear();
    return;
  }
  kind = name.substr(0, cut);
  identifier = name.substr(cut + 1);
  for (char& c : identifier)
    if (c == '_') c = '.';
}

}  // namespace ohmora::engine
