#include "util/paths.h"

#include <filesystem>
#include <system_error>

namespace ohmora::util {

namespace fs = std::filesystem;

namespace {

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string FindFileIgnoringExtensionCase(const std::string& path) {
  if (path.empty()) return {};
  std::error_code ec;
  const fs::path wanted(path);
  if (fs::is_regular_file(wanted, ec)) return path;

  const std::string stem = wanted.stem().string();
  const std::string extension = wanted.extension().string();
  if (extension.empty()) return {};
  const fs::path folder = wanted.has_parent_path() ? wanted.parent_path() : fs::path(".");

  std::string best;
  fs::directory_iterator it(folder, ec);
  if (ec) return {};
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path name = it->path().filename();
    if (name.stem().string() != stem) continue;
    if (!EqualIgnoringAsciiCase(name.extension().string(), extension)) continue;
    if (!it->is_regular_file(ec)) continue;
    const std::string candidate = name.string();
    if (best.empty() || candidate < best) best = candidate;
  }
  if (best.empty()) return {};
  return wanted.has_parent_path() ? (wanted.parent_path() / best).string() : best;
}

std::string ChangeExtension(const std::string& path, const std::string& newExtension) {
  fs::path p(path);
  p.replace_extension(newExtension);
  return p.string();
}

std::string FileNameOf(const std::string& path) {
  return fs::path(path).filename().string();
}

bool IsLaidOutReadOnly(const fs::path& folder) {
  std::error_code ec;
  const fs::file_status status = fs::status(folder.empty() ? fs::path(".") : folder, ec);
  if (ec || !fs::is_directory(status)) return false;
  constexpr fs::perms anyWrite =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  return (status.permissions() & anyWrite) == fs::perms::none;
}

}  // namespace ohmora::util
