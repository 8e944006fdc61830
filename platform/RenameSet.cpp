#include "platform/RenameSet.h"

#include <set>

#include "platform/CFile.h"
#include "platform/Journal.h"
#include "platform/Text.h"

namespace trelan {
namespace {

// The journal's payload: the number of moves, then for each its from and
// its to, relative to the folder, as UTF-8 with their lengths.
std::string Encode(const std::u16string& folder, const std::vector<RenameMove>& moves) {
  std::string out;
  PutJournal32(out, static_cast<uint32_t>(moves.size()));
  for (const RenameMove& m : moves) {
    for (const std::u16string* path : {&m.from, &m.to}) {
      std::string name = WideToUtf8(path->substr(path->compare(0, folder.size(), folder) == 0 ? folder.size() : 0));
      PutJournal32(out, static_cast<uint32_t>(name.size()));
      out += name;
    }
  }
  return out;
}

// A relative path that does not climb out of its folder.
bool InsideFolder(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  for (size_t start = 0; start <= name.size();) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

// The moves of a payload; false when it does not read as one (or names a
// path that leaves the folder).
bool Decode(const std::u16string& folder, const std::string& in, std::vector<RenameMove>* moves) {
  size_t at = 0;
  uint32_t n = 0;
  if (!GetJournal32(in, &at, &n)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    RenameMove m;
    for (std::u16string* path : {&m.from, &m.to}) {
      uint32_t len = 0;
      if (!GetJournal32(in, &at, &len) || at + len > in.size()) return false;
      std::string name = in.substr(at, len);
      at += len;
      if (!InsideFolder(name)) return false;
      *path = folder + Utf8ToWide(name);
    }
    moves->push_back(m);
  }
  return at == in.size();
}

std::u16string FolderOf(const std::u16string& path) { return path.substr(0, path.find_last_of(u'/') + 1); }

std::u16string WithSeparator(const std::u16string& folder) {
  return !folder.empty() && folder.back() == u'/' ? folder : folder + u'/';
}

// Renames what is still to rename and flushes the folders; the first
// failure, if any, in *error.
bool Apply(const std::vector<RenameMove>& moves, CFileException* error) {
  bool failed = false;
  std::set<std::u16string> folders;
  for (const RenameMove& m : moves) {
    if (!CFile::Exists(m.from)) continue;
    try {
      CFile::Rename(m.from, m.to);
      folders.insert(FolderOf(m.to));
    } catch (const CFileException& e) {
      if (!failed) *error = e;
      failed = true;
      try {
        CFile::Remove(m.from);
      } catch (const CFileException&) {
      }
    }
  }
  for (const std::u16string& f : folders) {
    try {
      CFile::FlushFolder(f);
    } catch (const CFileException& e) {
      if (!failed) *error = e;
      failed = true;
    }
  }
  return !failed;
}

}  // namespace

void RenameAll(const std::u16string& folder, const std::vector<RenameMove>& moves) {
  if (moves.empty()) return;
  const std::u16string base = WithSeparator(folder);
  const std::u16string journal = base + kRenameJournalName;
  CFile held;
  WriteJournal(held, journal, Encode(base, moves));
  CFileException error;
  const bool whole = Apply(moves, &error);
  // Once the renames are on the disk the journal is done with; should its
  // removal be lost, finishing it again finds nothing left to rename.
  try {
    CFile::Remove(journal);
  } catch (const CFileException&) {
  }
  held.Abort();
  if (!whole) throw error;
}

bool FinishRenames(const std::u16string& folder) {
  const std::u16string base = WithSeparator(folder);
  const std::u16string journal = base + kRenameJournalName;
  CFile held;
  std::string payload;
  JournalState state;
  try {
    state = ReadJournal(held, journal, &payload);
  } catch (const CFileException&) {
    return false;
  }
  if (state == JournalState::None || state == JournalState::Busy) return false;
  std::vector<RenameMove> moves;
  bool finished = false;
  if (state == JournalState::Whole && Decode(base, payload, &moves)) {
    CFileException ignored;
    Apply(moves, &ignored);
    finished = true;
  }
  try {
    CFile::Remove(journal);
  } catch (const CFileException&) {
  }
  held.Abort();
  return finished;
}

}  // namespace trelan
