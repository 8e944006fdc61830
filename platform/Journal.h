// A journal: a small file that names a change of several records or files
// while it is in flight, so that the next open can finish it after a crash
// or a power cut. Layout (integers uint32, little-endian):
//
//   offset      width  field
//   0           4      magic     "TJN1"
//   4           4      length    bytes of the payload
//   8           length payload   the owner's
//   8 + length  4      checksum  FNV-1a over magic, length and payload
//
// A journal whose writing was cut (short, or with a checksum that does not
// agree) reads as torn: the change it was to guard had not begun, since
// that begins only once WriteJournal has returned.
#pragma once

#include <string>

#include "platform/CFile.h"

namespace trelan {

// Writes payload as the journal at path (replacing one there, never through
// a link), flushes it and then its folder, so that both its bytes and its
// name are on the disk when it returns. The file stays open in file, held
// exclusively, until the caller closes it. Failures raise CFileException.
void WriteJournal(CFile& file, const std::u16string& path, const std::string& payload);

enum class JournalState {
  None,   // no journal at path
  Busy,   // another opener holds it: its change is being made now
  Torn,   // cut while it was written
  Whole,  // *payload holds it
};

// Opens the journal at path into file (held exclusively while it stays
// open) and reads it. Read errors raise CFileException.
JournalState ReadJournal(CFile& file, const std::u16string& path, std::string* payload);

// Little-endian helpers for payloads.
void PutJournal32(std::string& out, uint32_t v);
// Reads 4 bytes at *at (advancing it); false past the end.
bool GetJournal32(const std::string& in, size_t* at, uint32_t* v);

}  // namespace trelan
