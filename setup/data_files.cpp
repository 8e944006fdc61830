/*
 * Deletes a fixed list of files from one folder, building each path in a single stack buffer.
 * PrepareFolder checks the folder and writes it once as a prefix, then PutName overwrites only the
 * part after it for each name. A refused folder gives length 0, which ends the deletion before any
 * file is touched.
 */
#include "setup/data_files.h"

#include <unistd.h>

#include "setup/utf16.h"

namespace tsetup {
namespace {

bool IsSeparator(char16_t c) noexcept { return c == u'/' || c == u'\\'; }

}  // namespace

std::size_t PrepareFolder(const char16_t* folder, char16_t (&buffer)[kPathBufferSize]) noexcept {
  buffer[0] = u'\0';
  if (folder == nullptr) return 0;
  // A folder with no terminator in its first 260 units ends the scan there and then fails the room
  // check below.
  std::size_t length = 0;
  while (length < kPathBufferSize && folder[length] != u'\0') ++length;
  if (length == 0) return 0;
  std::u16string_view text(folder, length);
  // The root "/" becomes empty here and is rebuilt below as "/" with length 1.
  if (IsSeparator(text.back())) text.remove_suffix(1);
  // The longest name has 12 units, so at most 246 units of folder pass: 246 + 1 + 12 + 1 = 260.
  if (text.size() + 1 + kLongestDataFile + 1 > kPathBufferSize) return 0;
  // Only whole, well-formed folders: a repaired text could name another folder.
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return 0;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return 0;
    }
  }
  text.copy(buffer, text.size());
  buffer[text.size()] = u'/';
  buffer[text.size() + 1] = u'\0';
  return text.size() + 1;
}

void PutName(char16_t (&buffer)[kPathBufferSize], std::size_t folderLength,
             std::u16string_view name) noexcept {
  if (folderLength == 0 || folderLength + name.size() + 1 > kPathBufferSize) {
    buffer[0] = u'\0';
    return;
  }
  name.copy(buffer + folderLength, name.size());
  buffer[folderLength + name.size()] = u'\0';
}

void DeleteDataFiles(const char16_t* folder) noexcept {
  char16_t path[kPathBufferSize];
  const std::size_t folderLength = PrepareFolder(folder, path);
  if (folderLength == 0) return;
  // Every UTF-16 unit takes at most three UTF-8 bytes.
  char native[kPathBufferSize * 3 + 1];
  for (auto name : kDataFiles) {
    PutName(path, folderLength, name);
    if (path[0] == u'\0' || !Utf16ToUtf8(path, native, sizeof native)) continue;
    // unlink removes a symbolic link itself and refuses folders.
    (void)::unlink(native);
  }
}

}  // namespace tsetup
