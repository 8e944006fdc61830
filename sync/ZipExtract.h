// Unpacking a downloaded zip archive into the program folder. The archive
// comes from the server and is untrusted: an entry that could land outside
// the target folder or plant a link there is left out, and the rest of the
// archive is still unpacked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trelan {

struct ExtractResult {
  int extracted = 0;  // files written and folders made
  int refused = 0;    // entries left out for their name or kind
  int failed = 0;     // entries that could not be read or written
};

// True when an entry name (as stored in the archive, '/' between folders)
// stays inside the target folder: not empty, not absolute, no drive letter,
// no backslash, no ".." component.
bool IsSafeEntryName(std::string_view name);

// True when an entry would replace a file that the device itself owns and
// that exists nowhere else: its settings ("Local.cfg") and its stored
// orders and remarks, also when the name begins with "./". Letter case does
// not matter.
bool IsDeviceOwnedName(std::u16string_view name);

// Unpacks every entry of the archive at archivePath into folder (which ends
// in '/'). A folder entry only makes the folder; a file entry makes missing
// folders, writes the data under a temporary name beside the target,
// flushes it to the disk and renames it over the target (the folder is
// flushed too), so a target is either replaced whole or left as it was,
// also across a crash. Left out are: entries whose name IsSafeEntryName
// refuses, symbolic links, device-owned files (IsDeviceOwnedName), and any
// entry that would replace an executable file (the program lives in the same
// folder; a download must never swap the code that runs), and the files
// named in heldOpen (files of the target folder that are open and being
// written: a replacement would leave the writer on the old file). Files are
// written without execute permission. Reports no error: an archive that
// cannot be opened yields no entries, and an entry that cannot be extracted
// is skipped.
ExtractResult ExtractZip(const std::u16string& archivePath, const std::u16string& folder,
                         const std::vector<std::u16string>& heldOpen = {});

}  // namespace trelan
