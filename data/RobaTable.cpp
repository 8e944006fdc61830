#include "data/RobaTable.h"

#include <algorithm>
#include <cstring>

#include "index/Collation.h"
#include "platform/Text.h"
#include "storage/MFileException.h"

namespace trelan {

void RobaRec::Encode(unsigned char* dst) const {
  std::memcpy(dst + kCodeOffset, code, kCodeWidth);
  std::memcpy(dst + kNameOffset, name, kNameWidth);
  std::memcpy(dst + kMeraOffset, mera, kMeraWidth);
  EncodeFloat(dst + kPakOffset, pak);
  EncodeFixed16(dst + kRokOffset, rok);
  EncodeDouble(dst + kCenaOffset, cena);
  EncodeDouble(dst + kZalihaOffset, zaliha);
}

void RobaRec::Decode(const unsigned char* src) {
  std::memcpy(code, src + kCodeOffset, kCodeWidth);
  std::memcpy(name, src + kNameOffset, kNameWidth);
  std::memcpy(mera, src + kMeraOffset, kMeraWidth);
  pak = DecodeFloat(src + kPakOffset);
  rok = DecodeFixed16(src + kRokOffset);
  cena = DecodeDouble(src + kCenaOffset);
  zaliha = DecodeDouble(src + kZalihaOffset);
}

void RobaUpdRec::Encode(unsigned char* dst) const {
  EncodeFixed32(dst, static_cast<uint32_t>(recNo));
  rec.Encode(dst + kRecOffset);
}

void RobaUpdRec::Decode(const unsigned char* src) {
  recNo = static_cast<int32_t>(DecodeFixed32(src));
  rec.Decode(src + kRecOffset);
}

namespace {

TextKey KeyOf(const unsigned char* codeField) {
  TextKey k;
  std::memcpy(k.bytes, codeField, sizeof k.bytes);
  return k;
}

}  // namespace

RobaTable::RobaTable(const std::u16string& folder) : folder(folder) { Open(); }

RobaTable::~RobaTable() {
  try {
    Close();
  } catch (...) {
  }
}

void RobaTable::Open() {
  try {
    Close();
    dataFile.OpenIn(folder, kDataName, RobaRec::kSize, MFile::FlagHeader, 0);
    index.OpenIn(folder, kIndexName, TextIndex::kNodeSize, MFile::FlagHeader, 0);
    index.InitIndex();
  } catch (const MFileException& e) {
    e.ReportError();
    throw;
  }
}

void RobaTable::Close() {
  index.CloseFile(false);
  dataFile.CloseFile(false);
}

int32_t RobaTable::FindAndLoad(const char* code) {
  TextKey key;
  PutField(key.bytes, sizeof key.bytes, code ? std::string(code) : std::string());
  int32_t r = index.Find(key);
  if (r == 0) {
    current = RobaRec();
    current.code[0] = '0';
    currentRecNo = 0;
    return 0;
  }
  unsigned char buf[RobaRec::kSize];
  dataFile.ReadRecord(buf, r);
  current.Decode(buf);
  currentRecNo = r;
  return r;
}

int RobaTable::SearchByName(const std::u16string& text) {
  FoldedPattern pattern(WideToAnsi(text));
  matches.clear();
  matchRecNos.clear();
  matchShown = -1;
  if (pattern.empty()) return 0;
  static constexpr FieldSpan kName[] = {{RobaRec::kNameOffset, RobaRec::kNameWidth}};
  BufferingScope scope(dataFile);
  const int32_t n = dataFile.GetCount();
  for (int32_t r = 1; r <= n;) {
    int32_t count = 0;
    const unsigned char* block = dataFile.RecordsAt(r, n, &count);
    hits.assign(static_cast<size_t>(count), 0);
    pattern.MarkMatches(block, count, RobaRec::kSize, kName, 1, hits.data());
    for (int32_t k = 0; k < count; ++k)
      if (hits[k]) {
        matches.emplace_back().Decode(block + static_cast<size_t>(k) * RobaRec::kSize);
        matchRecNos.push_back(r + k);
      }
    r += count;
  }
  scope.End();
  return MatchCount();
}

void RobaTable::SelectMatch(int k) {
  if (k == matchShown || k < 0 || k >= MatchCount()) return;
  current = matches[k];
  currentRecNo = matchRecNos[k];
  matchNoText = WFormat("%5d.", k + 1);
  FormatTexts();
  matchShown = k;
}

void RobaTable::FormatTexts() {
  codeText = AnsiToWide(current.code, RobaRec::kCodeWidth);
  nameText = AnsiToWide(current.name, RobaRec::kNameWidth);
  meraText = AnsiToWide(current.mera, RobaRec::kMeraWidth);
  pakText = WFormat("%8.3f", static_cast<double>(current.pak));
  rokText = WFormat("%3d", static_cast<int>(current.rok));
  // A negative stock, and minus zero, are shown as 0.000.
  if (current.zaliha <= 0) current.zaliha = 0;
  if (current.cena == 0) {
    cenaText = u"-------";
    zalihaText = u"--------";
  } else {
    cenaText = WFormat("%10.2f", current.cena);
    zalihaText = WFormat("%11.3f", current.zaliha);
  }
}

void RobaTable::ApplyUpdates(bool full) {
  unsigned char buf[RobaUpdRec::kSize];
  if (full) {
    // Read every code first, then write the tree in one pass: the same file
    // as Clear followed by one Insert per record. A read error leaves the
    // index over the records read before it, as record-by-record insertion
    // would.
    std::vector<std::pair<TextKey, int32_t>> entries;
    int32_t n = dataFile.GetCount();
    entries.reserve(static_cast<size_t>(std::clamp<int32_t>(n, 0, 1 << 20)));
    try {
      BufferingScope scope(dataFile);
      for (int32_t r = 1; r <= n; ++r) {
        dataFile.ReadRecord(buf, r);
        entries.emplace_back(KeyOf(buf + RobaRec::kCodeOffset), r);
      }
      scope.End();
    } catch (const CException&) {
      index.Rebuild(entries);
      index.Commit();
      throw;
    }
    index.Rebuild(entries);
    index.Commit();
    return;
  }

  int32_t n = dataFile.GetCount();
  try {
    updFile.OpenIn(folder, kUpdName, RobaUpdRec::kSize, MFile::FlagHeader, 0);
  } catch (const MFileException& e) {
    e.ReportError();
    throw;
  }
  try {
    // The change file comes from outside: read it whole and check how far
    // it would extend the data file before anything is written.
    std::vector<RobaUpdRec> updates;
    int32_t u = updFile.GetCount();
    updates.reserve(static_cast<size_t>(std::clamp<int32_t>(u, 0, 1 << 16)));
    {
      BufferingScope scope(updFile);
      for (int32_t i = 1; i <= u; ++i) {
        updFile.ReadRecord(buf, i);
        updates.emplace_back().Decode(buf);
      }
      scope.End();
    }
    const int64_t limit = static_cast<int64_t>(std::max(n, 0)) + static_cast<int64_t>(updates.size());
    for (const RobaUpdRec& c : updates)
      if (c.recNo > limit) throw MFileException(CFileException::endOfFile, updFile.FileName());

    unsigned char old[RobaRec::kSize];
    unsigned char zero[RobaRec::kSize] = {};
    for (const RobaUpdRec& c : updates) {
      const int32_t r = c.recNo;
      c.rec.Encode(buf);
      if (r <= n) {
        dataFile.ReadRecord(old, r);
        dataFile.WriteRecord(buf, r);
        const char* oldCode = reinterpret_cast<const char*>(old) + RobaRec::kCodeOffset;
        if (CompareFoldedN(oldCode, c.rec.code, RobaRec::kCodeWidth) == 0) continue;
        index.Delete(KeyOf(old + RobaRec::kCodeOffset), r);
        index.Insert(KeyOf(buf + RobaRec::kCodeOffset), r);
      } else {
        for (int32_t g = std::max(n, 0) + 1; g < r; ++g) {
          dataFile.WriteRecord(zero, g);
          index.Insert(KeyOf(zero), g);
        }
        dataFile.WriteRecord(buf, r);
        index.Insert(KeyOf(buf + RobaRec::kCodeOffset), r);
        n = r;
      }
    }
  } catch (...) {
    try {
      dataFile.Commit();
      index.Commit();
      updFile.CloseFile(false);
    } catch (...) {
    }
    throw;
  }
  // The merged records and keys reach the disk before the change file goes.
  dataFile.Commit();
  index.Commit();
  updFile.CloseFile(true);
}

}  // namespace trelan
