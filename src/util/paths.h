#pragma once
// File names beside a case. Cases move between systems whose file names differ in the case of
// their extensions ("CASE.OMD" next to "case.omc"), so a file that is looked for matches its
// extension whatever its case; files the program creates get the lower-case extension.

#include <filesystem>
#include <string>

namespace ohmora::util {

// The path itself when it names an existing file; otherwise a file in the same folder whose name
// differs only in the case of its extension; empty when there is none. When several differ only
// so, the one that sorts first by name is taken, so the choice does not depend on the folder's
// listing order.
std::string FindFileIgnoringExtensionCase(const std::string& path);

// The path with its extension (from the last "." of the file name) replaced by newExtension,
// which includes its "."; a name without an extension gets it appended.
std::string ChangeExtension(const std::string& path, const std::string& newExtension);

// The file name without its folder.
std::string FileNameOf(const std::string& path);

// True when the folder's mode grants no one writing: a set of cases laid out read-only. Judged by
// the mode bits, not by whether this process may write, because the administrator may write
// anywhere and such a folder is still not the program's to add files to or delete them from. An
// empty path is the working folder; a folder that cannot be examined is not laid out so (writing
// there fails on its own).
bool IsLaidOutReadOnly(const std::filesystem::path& folder);

}  // namespace ohmora::util
