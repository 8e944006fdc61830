// Reading the replies of the FTP listing commands: LIST in the Unix style
// ("drwxr-xr-x 2 0 0 4096 Dec 22 02:39 Archive") and the DOS style
// ("12-22-26  02:39AM  <DIR>  Archive"), and MLSD ("type=dir;size=0; Archive").
// Listings come from the server and are untrusted: a line that does not
// parse is skipped, and a name that could not be a plain device file name is
// dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelan {

struct ListingEntry {
  std::string name;  // as the server sent it (UTF-8)
  bool folder = false;
  int64_t size = -1;  // the file's size in bytes when the line gives it
};

// One line of a LIST reply. False for lines that are no entry ("total 8",
// blank or unreadable lines).
bool ParseListLine(std::string_view line, ListingEntry* entry);

// One line of an MLSD reply. False for unreadable lines and for the entries
// of the folder itself and its parent (type=cdir, type=pdir).
bool ParseMlsdLine(std::string_view line, ListingEntry* entry);

// True when name can stand as a file name in a device folder: not empty, not
// "." or "..", and without "/", "\" or control characters.
bool IsPlainFileName(std::u16string_view name);

// The entries of a whole listing reply, in the server's order: a file as
// its name, a folder as "<DIR>" + its name; folders whose names begin with
// "." are skipped and names that are not plain file names are dropped.
std::vector<std::u16string> ListingEntries(std::string_view reply, bool mlsd);

// The size the listing reply gives for the file of that name (UTF-8, as the
// server names it); nothing when the file is not listed or has no size.
std::optional<int64_t> ListedSize(std::string_view reply, bool mlsd, const std::string& name);

}  // namespace trelan
