// The temporary files the program makes in its folder, and their clean-up.
// Each lives only while one operation runs; a run that was killed or lost
// its power leaves them behind for good, unless the next start removes them:
//
//   name                what leaves it
//   .unzip-XXXXXX       an unpacking (ExtractZip), before its rename
//   .ftp-XXXXXX         a download (FtpSession::GetFiles), before its rename
//   NNNNNNNN.txt        a send, between writing the order file and deleting it
//   ScNNNN.tmp          MFile::OpenTemp, until its file is closed
//   .cfg-XXXXXX         a save of "Local.cfg", before its rename
//   .sort-XXXXXX        an index rebuild's sort, when its removal right
//                       after its making failed or was cut off
//   ppcNNNNN...         a download, between fetching an archive and
//                       deleting it once applied (a later download fetches
//                       it again)
//
// (X: a letter or digit, N: a digit.) "Rem.tmp" is the remarks store's own.
// The unpacking's temporaries that "Rename.jnl" names are no leftovers but
// the rest of a set of renames: the clean-up finishes that set first.
#pragma once

#include <string>
#include <string_view>

namespace trelan {

// True for a name of the table above.
bool IsProgramTemporary(std::u16string_view name);

// Finishes a set of renames cut short (FinishRenames), then deletes the
// plain files of folder whose names IsProgramTemporary accepts (no other
// file, no link, no folder) and returns how many went. REQUIRES:
// nothing of this program works in folder meanwhile (the document holds
// its tables). A file that cannot be deleted stays; nothing is reported.
int RemoveStaleTemporaries(const std::u16string& folder);

}  // namespace trelan
