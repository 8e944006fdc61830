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

// The program folder when none is given: the override when one is set;
// else the executable's folder when it is a portable install (see
// ChooseProgramFolder); else the user's data folder, created with mode 0700.
std::u16string DefaultProgramFolder();

// The program folder for an executable in exeFolder (ending in a
// separator): exeFolder itself when the user owns it, its mode lets its owner
// write, and it is not one of the system's folders under /usr/; else
// UserDataFolder(). A folder the user cannot write (a system install's
// /usr/bin) thus never becomes the data folder.
std::u16string ChooseProgramFolder(const std::u16string& exeFolder);

// $XDG_DATA_HOME/trelan/ ($XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share); empty when no home folder is known.
std::u16string UserDataFolder();

// Makes ExecutableFolder and DefaultProgramFolder answer folder (a separator is added when missing);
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
