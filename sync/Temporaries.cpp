/*
 * Recognises leftover temporary files by the exact shape of their names and deletes them from one
 * folder. RemoveStaleTemporaries first completes any interrupted renames, then puts each directory
 * entry through the name test and a file type test before removing it.
 */
#include "sync/Temporaries.h"

#include <filesystem>
#include <system_error>

#include "platform/CFile.h"
#include "platform/Folder.h"
#include "platform/RenameSet.h"
#include "platform/Text.h"
#include "storage/MFile.h"

namespace trelan {
namespace {

bool AllOf(std::u16string_view s, bool (*test)(char16_t)) {
  for (char16_t c : s)
    if (!test(c)) return false;
  return true;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsAlnum(char16_t c) { return IsDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// prefix, then n characters that pass test, then suffix.
bool Matches(std::u16string_view name, std::u16string_view prefix, size_t n, bool (*test)(char16_t),
             std::u16string_view suffix) {
  // The exact length keeps prefix and suffix from overlapping and makes the substr below valid.
  if (name.size() != prefix.size() + n + suffix.size()) return false;
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  return AllOf(name.substr(prefix.size(), n), test);
}

}  // namespace

bool IsProgramTemporary(std::u16string_view name) {
  // Only the "ppc" shape leaves its ending open: "ppc12345.zip" passes on its first eight
  // characters, while "1234567.txt" fails for having seven digits.
  return Matches(name, u".unzip-", 6, IsAlnum, u"") || Matches(name, u".ftp-", 6, IsAlnum, u"") ||
         Matches(name, u"", 8, IsDigit, u".txt") || Matches(name, u"Sc", 4, IsDigit, u".tmp") ||
         Matches(name, u".cfg-", 6, IsAlnum, u"") || Matches(name, u".sort-", 6, IsAlnum, u"") ||
         (name.size() >= 8 && Matches(name.substr(0, 8), u"ppc", 5, IsDigit, u""));
}

int RemoveStaleTemporaries(const std::u16string& folder) {
  int removed = 0;
  FinishRenames(folder);
  // A set still held by its own run: its temporaries are in use.
  if (CFile::Exists(MFile::JoinPath(folder, kRenameJournalName))) return 0;
  std::error_code ec;
  // The error code replaces exceptions: a folder that cannot be read ends the loop, and the count
  // so far is returned.
  for (std::filesystem::directory_iterator it(HostPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
    std::u16string name = Utf8ToWide(it->path().filename().string());
    if (!IsProgramTemporary(name)) continue;
    std::error_code kind;
    // is_regular_file follows links, so a link to a plain file needs the second test.
    if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
    try {
      CFile::Remove(MFile::JoinPath(folder, name));
      ++removed;
    } catch (const CException&) {
    }
  }
  return removed;
}

}  // namespace trelan
