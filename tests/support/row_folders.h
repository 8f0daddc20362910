#pragma once
// The folders of a hostile-input table's row: a fresh one for the case and one beside it that
// stands for everything outside the case's folder, and what each holds before and after.

#include <filesystem>
#include <map>
#include <string>

#include "support/run_runner.h"

namespace ohmora::test {

struct TRowFolders {
  std::filesystem::path Folder, Outside;
};

// Row number `row` under root, both folders emptied.
inline TRowFolders FreshRowFolders(const std::filesystem::path& root, int row) {
  TRowFolders f{root / std::to_string(row), root / (std::to_string(row) + "-outside")};
  for (const auto& folder : {f.Folder, f.Outside}) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  return f;
}

// What a folder holds, by name: a plain file's contents (its size when over a megabyte), a
// link's target, or the mark of anything else.
inline std::map<std::string, std::string> FolderContents(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink())
      files[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
    else if (entry.is_regular_file() && entry.file_size() > (1u << 20))
      files[name] = "(" + std::to_string(entry.file_size()) + " bytes)";
    else if (entry.is_regular_file())
      files[name] = Slurp(entry.path());
    else
      files[name] = "(not a plain file)";
  }
  return files;
}

}  // namespace ohmora::test
