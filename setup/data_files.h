// The data files the program creates in its folder, and how their paths are
// built for deletion on removal.
#ifndef TRELAN_SETUP_DATA_FILES_H
#define TRELAN_SETUP_DATA_FILES_H

#include <array>
#include <cstddef>
#include <string_view>

namespace tsetup {

// Path buffer size of the device, terminator included.
inline constexpr std::size_t kPathBufferSize = 260;

// Deleted on removal, in this order. The orders, remarks and update files are
// deliberately absent: they stay on the device.
inline constexpr std::array<std::u16string_view, 10> kDataFiles = {
    u"Local.cfg",  u"Trelan.cfg", u"KupacFlt.dat", u"KupacPc.dat", u"RobaFlt.dat",
    u"RobaPc.dat", u"Trebov.dat", u"KupacPc.idx",  u"RobaPc.idx",  u"trelan.zip",
};

inline constexpr std::size_t kLongestDataFile = [] {
  std::size_t longest = 0;
  for (auto name : kDataFiles) longest = name.size() > longest ? name.size() : longest;
  return longest;
}();

// A name is only ever joined to the folder as a plain name.
static_assert([] {
  for (auto name : kDataFiles)
    if (name.empty() || name == u"." || name == u".." ||
        name.find_first_of(u"/\\") != std::u16string_view::npos)
      return false;
  return true;
}());

// Copies folder into buffer ending in exactly one "/" (a trailing "/" or "\"
// is replaced, otherwise one is added) and returns the length so far. Returns
// 0 and leaves nothing usable when the folder is null, empty, not valid
// UTF-16, or leaves no room for "/" plus the longest data file name plus the
// terminator. Never reads the folder past kPathBufferSize units.
std::size_t PrepareFolder(const char16_t* folder, char16_t (&buffer)[kPathBufferSize]) noexcept;

// Puts name after the folder part of length folderLength and terminates the
// path. Fits whenever folderLength came from PrepareFolder and name is one of
// kDataFiles; otherwise the buffer is cleared rather than overrun.
void PutName(char16_t (&buffer)[kPathBufferSize], std::size_t folderLength,
             std::u16string_view name) noexcept;

// Removes each data file present in folder, in list order. A link is removed
// itself, never what it points to; missing or undeletable entries are
// skipped silently. Deletes nothing when PrepareFolder refuses the folder.
void DeleteDataFiles(const char16_t* folder) noexcept;

}  // namespace tsetup

#endif
