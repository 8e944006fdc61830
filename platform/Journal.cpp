/*
 * Stores one payload in a file so that a half-written one can be told from a complete one. The
 * layout is the magic, the payload's length, the payload, and a checksum over all before it.
 * WriteJournal builds and flushes this, and ReadJournal checks the same fields before it hands the
 * payload out. Both leave the caller's CFile open after success.
 */
#include "platform/Journal.h"

#include <cstdint>
#include <vector>

namespace trelan {
namespace {

constexpr char kMagic[4] = {'T', 'J', 'N', '1'};
constexpr size_t kHead = 8;

uint32_t Fnv1a(const std::string& bytes) {
  uint32_t h = 2166136261u;
  // Unsigned, or bytes above 0x7F would be sign-extended and change the sum.
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

std::u16string FolderOf(const std::u16string& path) {
  size_t cut = path.find_last_of(u"/\\");
  return cut == std::u16string::npos ? std::u16string(u".") : path.substr(0, cut + 1);
}

}  // namespace

void PutJournal32(std::string& out, uint32_t v) {
  // Lowest byte first on any host: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

bool GetJournal32(const std::string& in, size_t* at, uint32_t* v) {
  if (*at + 4 > in.size()) return false;
  *v = 0;
  for (int i = 0; i < 4; ++i) *v |= static_cast<uint32_t>(static_cast<unsigned char>(in[*at + i])) << (8 * i);
  *at += 4;
  return true;
}

void WriteJournal(CFile& file, const std::u16string& path, const std::string& payload) {
  std::string bytes(kMagic, sizeof kMagic);
  PutJournal32(bytes, static_cast<uint32_t>(payload.size()));
  bytes += payload;
  PutJournal32(bytes, Fnv1a(bytes));
  CFileException error;
  if (!file.Open(path, CFile::modeReadWrite | CFile::modeCreate | CFile::shareExclusive, &error)) throw error;
  file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  file.Flush();
  // Flushing the file covers its bytes; its new name needs the folder flushed as well.
  CFile::FlushFolder(FolderOf(path));
}

JournalState ReadJournal(CFile& file, const std::u16string& path, std::string* payload) {
  if (!CFile::Exists(path)) return JournalState::None;
  CFileException error;
  if (!file.Open(path, CFile::modeReadWrite | CFile::shareExclusive, &error)) {
    if (error.cause == CFileException::sharingViolation) return JournalState::Busy;
    // The file can vanish between Exists and Open.
    if (error.cause == CFileException::fileNotFound) return JournalState::None;
    throw error;
  }
  std::string bytes;
  std::vector<char> buf(4096);
  while (uint32_t n = file.Read(buf.data(), static_cast<uint32_t>(buf.size()))) bytes.append(buf.data(), n);
  size_t at = 4;
  uint32_t length = 0, sum = 0;
  // The size must match exactly, so a 5-byte payload needs 17 bytes; a shorter or longer file is
  // Torn.
  if (bytes.size() < kHead + 4 || bytes.compare(0, 4, kMagic, 4) != 0 || !GetJournal32(bytes, &at, &length) ||
      bytes.size() != kHead + static_cast<size_t>(length) + 4)
    return JournalState::Torn;
  at = kHead + length;
  // Cannot fail, as the size check proved these four bytes exist.
  GetJournal32(bytes, &at, &sum);
  if (sum != Fnv1a(bytes.substr(0, kHead + length))) return JournalState::Torn;
  *payload = bytes.substr(kHead, length);
  return JournalState::Whole;
}

}  // namespace trelan
