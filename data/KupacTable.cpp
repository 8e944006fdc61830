#include "data/KupacTable.h"

#include <algorithm>
#include <cstring>

#include "platform/Text.h"
#include "storage/MFileException.h"

namespace trelan {

void KupacRec::Encode(unsigned char* dst) const {
  EncodeFixed32(dst + kCodeOffset, static_cast<uint32_t>(code));
  std::memcpy(dst + kNameOffset, name, kTextWidth);
  std::memcpy(dst + kText2Offset, text2, kTextWidth);
  std::memcpy(dst + kText3Offset, text3, kTextWidth);
  EncodeDouble(dst + kSaldoOffset, saldo);
  EncodeDouble(dst + kUValutiOffset, uValuti);
  EncodeDouble(dst + kVanValuteOffset, vanValute);
}

void KupacRec::Decode(const unsigned char* src) {
  code = static_cast<int32_t>(DecodeFixed32(src + kCodeOffset));
  std::memcpy(name, src + kNameOffset, kTextWidth);
  std::memcpy(text2, src + kText2Offset, kTextWidth);
  std::memcpy(text3, src + kText3Offset, kTextWidth);
  saldo = DecodeDouble(src + kSaldoOffset);
  uValuti = DecodeDouble(src + kUValutiOffset);
  vanValute = DecodeDouble(src + kVanValuteOffset);
}

void KupacUpdRec::Encode(unsigned char* dst) const {
  EncodeFixed32(dst, static_cast<uint32_t>(recNo));
  rec.Encode(dst + kRecOffset);
}

void KupacUpdRec::Decode(const unsigned char* src) {
  recNo = static_cast<int32_t>(DecodeFixed32(src));
  rec.Decode(src + kRecOffset);
}

FoldedPattern::FoldedPattern(const std::string& pattern) {
  size_t n = 0;
  while (n < pattern.size() && n < kMaxLength && pattern[n] != 0) ++n;
  text_.assign(pattern, 0, n);
  length_ = n;
  for (size_t i = 0; i < n; ++i) folded_[i] = FoldTable[static_cast<unsigned char>(pattern[i])];
  if (n == 0) return;
  for (int b = 0; b < 256; ++b)
    if (FoldTable[b] == folded_[0]) {
      first_[b] = true;
      firstBytes_[firstCount_++] = static_cast<unsigned char>(b);
    }
}

void FoldedPattern::MarkMatches(const unsigned char* block, int32_t count, int32_t recordSize,
                                const FieldSpan* fields, int nFields, char* hit) const {
  const unsigned char* end = block + static_cast<size_t>(count) * static_cast<size_t>(recordSize);
  for (int v = 0; v < firstCount_; ++v) {
    const unsigned char* p = block;
    while (p < end) {
      p = static_cast<const unsigned char*>(std::memchr(p, firstBytes_[v], static_cast<size_t>(end - p)));
      if (!p) break;
      const size_t at = static_cast<size_t>(p - block);
      const size_t k = at / static_cast<size_t>(recordSize);
      const int off = static_cast<int>(at - k * static_cast<size_t>(recordSize));
      const unsigned char* rec = block + k * static_cast<size_t>(recordSize);
      ++p;
      if (hit[k]) {
        p = rec + recordSize;
        continue;
      }
      for (int f = 0; f < nFields; ++f) {
        if (off < fields[f].offset || off >= fields[f].offset + fields[f].width) continue;
        const unsigned char* field = rec + fields[f].offset;
        const size_t i = static_cast<size_t>(off - fields[f].offset);
        // Bytes behind the field's zero byte are not part of its text.
        if (std::memchr(field, 0, i) == nullptr && MatchesAt(field, i, static_cast<size_t>(fields[f].width))) {
          hit[k] = 1;
          p = rec + recordSize;
        }
        break;
      }
    }
  }
}

const unsigned char* ScanFile::RecordsAt(int32_t first, int32_t last, int32_t* count) {
  LoadBlock(first);
  const int32_t blockFirst = (blockNo - 1) * recordsPerBlock + 1;
  const int32_t held = blockFirst - 1 + validBytes / recordSize;  // last whole record in the cache
  const int32_t upTo = std::min({last, held, blockNo * recordsPerBlock});
  if (upTo < first) Fail(CFileException::endOfFile);
  *count = upTo - first + 1;
  return cache.data() + static_cast<size_t>(first - blockFirst) * static_cast<size_t>(recordSize);
}

namespace {
struct KupacUpdates {
  using Rec = KupacRec;
  using UpdRec = KupacUpdRec;
  using Index = Int32Index;
  static int32_t KeyOf(const unsigned char* rec) {
    return static_cast<int32_t>(DecodeFixed32(rec + KupacRec::kCodeOffset));
  }
  static bool SameKey(const unsigned char* a, const unsigned char* b) { return KeyOf(a) == KeyOf(b); }
};
}  // namespace

KupacTable::KupacTable(const std::u16string& programFolder) : folder(programFolder) { Open(); }

KupacTable::~KupacTable() {
  try {
    Close();
  } catch (...) {
  }
}

void KupacTable::Open() {
  try {
    Close();
    dataFile.OpenIn(folder, kDataName, KupacRec::kSize, MFile::FlagHeader, 0);
    OpenIndexOrRebuild<KupacUpdates>(dataFile, index, folder, kIndexName);
  } catch (const MFileException& e) {
    e.ReportError();
    throw;
  }
}

void KupacTable::Close() {
  index.CloseFile(false);
  dataFile.CloseFile(false);
}

int32_t KupacTable::FindByCode(int32_t code) { return index.Find(code); }

void KupacTable::LoadRecord(int32_t recNo) {
  if (recNo == 0) {
    current = KupacRec();
    currentRecNo = 0;
    return;
  }
  unsigned char buf[KupacRec::kSize] = {};
  dataFile.ReadRecord(buf, recNo);
  current.Decode(buf);
  currentRecNo = recNo;
}

int32_t KupacTable::FindAndLoad(int32_t code) {
  int32_t r = FindByCode(code);
  LoadRecord(r);
  return r;
}

int32_t KupacTable::FindInto(int32_t code, unsigned char* buffer) {
  int32_t r = FindByCode(code);
  if (r == 0) return 0;
  unsigned char buf[KupacRec::kSize] = {};
  dataFile.ReadRecord(buf, r);
  std::memcpy(buffer, buf, sizeof buf);
  return r;
}

int32_t KupacTable::FindInto(int32_t code, KupacRec* rec) {
  unsigned char buf[KupacRec::kSize];
  int32_t r = FindInto(code, buf);
  if (r != 0) rec->Decode(buf);
  return r;
}

int KupacTable::SearchByName(const std::u16string& text) {
  FoldedPattern pattern(WideToAnsi(text));
  matches.clear();
  matchRecNos.clear();
  matchShown = 0;
  if (pattern.empty()) return 0;
  static constexpr FieldSpan kFields[] = {{KupacRec::kNameOffset, KupacRec::kTextWidth},
                                          {KupacRec::kText2Offset, KupacRec::kTextWidth},
                                          {KupacRec::kText3Offset, KupacRec::kTextWidth}};
  BufferingScope scope(dataFile);
  const int32_t n = dataFile.GetCount();
  for (int32_t r = 1; r <= n;) {
    int32_t count = 0;
    const unsigned char* block = dataFile.RecordsAt(r, n, &count);
    hits.assign(static_cast<size_t>(count), 0);
    pattern.MarkMatches(block, count, KupacRec::kSize, kFields, 3, hits.data());
    for (int32_t k = 0; k < count; ++k)
      if (hits[k]) {
        matches.emplace_back().Decode(block + static_cast<size_t>(k) * KupacRec::kSize);
        matchRecNos.push_back(r + k);
      }
    r += count;
  }
  scope.End();
  return MatchCount();
}

void KupacTable::SelectMatch(int k) {
  if (k == matchShown || k < 1 || k > MatchCount()) return;
  current = matches[k - 1];
  currentRecNo = matchRecNos[k - 1];
  FormatTexts();
  matchShown = k;
}

int32_t KupacTable::MatchCode(int k) const {
  if (k < 1 || k > MatchCount()) return 0;
  return matches[k - 1].code;
}

KupacTexts KupacTable::TextsOf(const KupacRec& rec) {
  KupacTexts t;
  t.code = rec.code;
  t.lines[0] = AnsiToWide(rec.name, KupacRec::kTextWidth);
  t.lines[1] = AnsiToWide(rec.text2, KupacRec::kTextWidth);
  t.lines[2] = AnsiToWide(rec.text3, KupacRec::kTextWidth);
  t.amounts[kSaldo] = WFormat("%14.2f", rec.saldo);
  t.amounts[kUValuti] = WFormat("%14.2f", rec.uValuti);
  t.amounts[kVanValute] = WFormat("%14.2f", rec.vanValute);
  return t;
}

KupacTexts KupacTable::MatchTexts(int k) const {
  if (k < 1 || k > MatchCount()) return KupacTexts();
  KupacTexts t = TextsOf(matches[k - 1]);
  t.recNo = matchRecNos[k - 1];
  return t;
}

KupacTexts KupacTable::TextsForCode(int32_t code) const {
  int32_t r = index.Find(code);
  KupacRec rec;
  if (r != 0) {
    unsigned char buf[KupacRec::kSize] = {};
    dataFile.ReadRecord(buf, r);
    rec.Decode(buf);
  }
  KupacTexts t = TextsOf(rec);
  t.recNo = r;
  return t;
}

void KupacTable::FormatTexts() {
  texts = TextsOf(current);
  texts.recNo = currentRecNo;
}


void KupacTable::ApplyUpdates(bool full) {
  if (full) {
    RebuildIndex<KupacUpdates>(dataFile, index);
    return;
  }
  try {
    updFile.OpenIn(folder, kUpdName, KupacUpdRec::kSize, MFile::FlagHeader, 0);
  } catch (const MFileException& e) {
    e.ReportError();
    throw;
  }
  MergeChanges<KupacUpdates>(dataFile, index, updFile);
}

}  // namespace trelan
