// Unpacking a downloaded zip archive into the program folder. The archive
// comes from the server and is untrusted: an entry that could land outside
// the target folder or plant a link there is left out, and the rest of the
// archive is still unpacked; an archive that is damaged, does not fit on
// the disk or carries an implausible table file replaces nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trelan {

struct ExtractResult {
  int extracted = 0;  // files written and folders made
  int refused = 0;    // entries left out for their name or kind
  int failed = 0;     // entries that could not be read or written whole
  // 0 when the archive was unpacked whole; otherwise the file error cause
  // (CFileException / MFileException) of the failure, and no file was
  // replaced: 2 the archive is missing; 14 it cannot be read as a zip
  // archive, holds no entry, or an entry cannot be read whole (a CRC
  // mismatch, data cut short); 13 an entry would not leave kSpareBytes
  // free on the disk; 15 or 14 a record file that is not a plausible file
  // of its table; else the cause of the failed write.
  int32_t cause = 0;
  // The entry the failure concerns when it is a refused record file;
  // empty when it concerns the archive.
  std::u16string causeName;
};

// What the unpacking leaves free on the disk, so that the orders, which
// exist only on the device, can still be stored.
constexpr int64_t kSpareBytes = 1 << 20;

// A record file of a table that an archive may carry. An entry of this name
// (letter case aside) must be a plausible file of its table: a 12-byte
// header with this record size, no extension, a record count of at most
// maxRecords, and exactly that many records behind the header.
struct RecordFileRule {
  std::u16string name;
  int32_t recordSize = 0;
  int32_t maxRecords = 0;
};

// An entry of this name (letter case aside) must be exactly one of these
// sizes in bytes, as the file the device reads from it (the company
// settings are one record).
struct FixedSizeRule {
  std::u16string name;
  std::vector<uint64_t> sizes;
};

// An entry of this name (letter case aside) holds at most this many bytes.
struct CappedFileRule {
  std::u16string name;
  uint64_t most = 0;
};

// The bound of every file entry of an archive, by its kind: the record
// files of the tables, the files of a fixed size, files of a stated cap,
// and every other file at most otherCap bytes (negative: no bound). An
// entry that breaks its bound, by its declared size before anything of it
// is written or by the bytes written while it is, refuses the whole
// archive, naming the entry (cause 15 for a size other than its kind's; a
// table file keeps the causes of its own rule).
struct EntryRules {
  std::vector<RecordFileRule> recordFiles;
  std::vector<FixedSizeRule> fixedFiles;
  std::vector<CappedFileRule> cappedFiles;
  int64_t otherCap = -1;
};

// True when an entry name (as stored in the archive, '/' between folders)
// stays inside the target folder: not empty, not absolute, no drive letter,
// no backslash, no ".." component.
bool IsSafeEntryName(std::string_view name);

// True when an entry would replace a file that the device itself owns and
// that exists nowhere else: its settings ("Local.cfg"), its stored
// orders and remarks, and the journals that finish an interrupted
// clean-up or unpacking ("Nard.jnl", "Rename.jnl"), also when the name
// begins with "./". Letter case does
// not matter.
bool IsDeviceOwnedName(std::u16string_view name);

// Unpacks every entry of the archive at archivePath into folder (which ends
// in '/'), all or nothing. A folder entry only makes the folder. Every file
// entry is first written whole under a temporary name beside its target
// (missing folders made) and flushed to the disk; only when every entry was
// read whole (its CRC checked, its declared size reached), fitted on the
// disk and passed its rule are the temporaries renamed over their targets,
// as one set (RenameAll, platform/RenameSet.h): each target is replaced
// whole or left as it was, and after a kill or a power cut between two
// renames the next reader that calls FinishRenames finishes the set, so
// that no reader sees some targets new and others old. An entry is refused before anything
// of it is written when its declared size would not leave kSpareBytes free
// on the disk, and while it is written when the bytes written would not.
// Left out, without failing the archive, are: entries whose name
// IsSafeEntryName refuses, symbolic links, device-owned files
// (IsDeviceOwnedName), any entry that would replace an executable file (the
// program lives in the same folder; a download must never swap the code
// that runs), and the files named in heldOpen (files of the target folder
// that are open and being written: a replacement would leave the writer on
// the old file). Files are written without execute permission.
ExtractResult ExtractZip(const std::u16string& archivePath, const std::u16string& folder,
                         const std::vector<std::u16string>& heldOpen = {},
                         const std::vector<RecordFileRule>& recordFiles = {});
// The same, every file entry bounded by rules.
ExtractResult ExtractZip(const std::u16string& archivePath, const std::u16string& folder,
                         const std::vector<std::u16string>& heldOpen, const EntryRules& rules);

}  // namespace trelan
