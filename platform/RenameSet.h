// A set of renames within one folder (and the folders below it) that a
// crash or a power cut never leaves half done, as the readers of the folder
// see it: before the first rename the set is named in the journal
// "Rename.jnl" of the folder (platform/Journal.h), and every reader that
// opens a file the set may touch first calls FinishRenames, which finishes a
// set the journal names. So a reader sees every file of the set old, or
// every file new.
#pragma once

#include <string>
#include <vector>

namespace trelan {

constexpr char16_t kRenameJournalName[] = u"Rename.jnl";

struct RenameMove {
  std::u16string from;  // full paths, inside the folder of the set
  std::u16string to;
};

// REQUIRES: every from is written whole and flushed; from and to lie in
// folder or below it, each from beside its to. Renames every from over its
// to and flushes their folders. A rename that fails does not stop the
// others (the set is made as whole as it can be); its from is removed and
// the first failure raises CFileException once the rest are done.
void RenameAll(const std::u16string& folder, const std::vector<RenameMove>& moves);

// Finishes the set of renames the journal of folder names, when one was
// cut short: every from still there is renamed over its to, the folders
// flushed, the journal removed. Nothing happens when there is no journal,
// or while the set's own run still holds it. A journal torn while it was
// written is removed: its renames had not begun. A rename that fails is
// skipped. True when a set was finished.
bool FinishRenames(const std::u16string& folder);

}  // namespace trelan
