// The temporary files the program makes in its folder, and their clean-up.
// Each lives only while one operation runs; a run that was killed or lost
// its power leaves them behind for good, unless the next start removes them:
//
//   name                what leaves it
//   .unzip-XXXXXX       an unpacking (ExtractZip), before its rename
//   .ftp-XXXXXX         a download (FtpSession::GetFiles), before its rename
//   NNNNNNNN.txt        a send, between writing the order file and deleting it
//   ScNNNN.tmp          MFile::OpenTemp, until its file is closed
//
// (X: a letter or digit, N: a digit.) "Rem.tmp" is the remarks store's own.
#pragma once

#include <string>
#include <string_view>

namespace trelan {

// True for a name of the table above.
bool IsProgramTemporary(std::u16string_view name);

// Deletes the plain files of folder whose names IsProgramTemporary accepts
// (no other file, no link, no folder) and returns how many went. REQUIRES:
// nothing of this program works in folder meanwhile (the document holds
// its tables). A file that cannot be deleted stays; nothing is reported.
int RemoveStaleTemporaries(const std::u16string& folder);

}  // namespace trelan
