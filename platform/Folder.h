// The program folder: where the program and all its data files live.
#pragma once

#include <cstdint>
#include <string>

namespace trelan {

// The path separator of the device's paths.
constexpr char16_t kPathSeparator = u'/';

// The folder of the running executable, ending in kPathSeparator, unless an
// override was set.
std::u16string ExecutableFolder();

// Makes ExecutableFolder answer folder (a separator is added when missing);
// an empty text removes the override.
void SetProgramFolderOverride(const std::u16string& folder);

// Host path (UTF-8) of a device path.
std::string HostPath(const std::u16string& path);

// Creates the folder and its missing parents; false when that fails.
bool MakeFolders(const std::u16string& path);

// The bytes an unprivileged writer may still use on the disk that holds
// path (a file or folder that exists); -1 when that cannot be learnt.
int64_t FreeSpace(const std::u16string& path);

}  // namespace trelan
