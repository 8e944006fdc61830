/*
 * Keeps remarks as numbered text lines in one exclusively held file, which is read whole for each
 * lookup and replaced whole for each change. Loading and storing meet in text_: LoadRemark fills
 * it, StoreRemark writes it out, and RemarkOf goes around it. StoreRemark and DeleteRemarks build
 * the new contents from what ReadLines returns and hand them to Rewrite, which swaps the file and
 * reopens file_. Platform exceptions caught on the way are turned by Fail into the storage layer's
 * exception.
 */
#include "data/RemTable.h"

#include <limits>

#include "storage/MFile.h"
#include "storage/MFileException.h"

namespace trelan {

namespace {

constexpr char16_t kRecordMark = u'\x0001';
constexpr char16_t kTextMark = u'\x0002';
constexpr char16_t kLineFeed = u'\n';

// The number of a line: decimal digits from its second unit on, up to the
// first non-digit; 0 without U+0002 or when the digits do not fit an int32.
int32_t LineNumber(const std::u16string& line) {
  // The first unit is skipped without being checked. U+0001, "12", U+0002, "abc" gives 12, and a
  // line with U+0002 right after its first unit gives 0.
  size_t mark = line.find(kTextMark);
  if (mark == std::u16string::npos) return 0;
  int64_t n = 0;
  for (size_t i = 1; i < line.size(); ++i) {
    char16_t c = line[i];
    if (c < u'0' || c > u'9') break;
    n = n * 10 + (c - u'0');
    // Testing after every digit keeps n within int32 before the next multiplication, so the int64
    // cannot overflow however long the digit run is.
    if (n > std::numeric_limits<int32_t>::max()) return 0;
  }
  return static_cast<int32_t>(n);
}

// REQUIRES: r >= 0. The loop takes digits from the low end, so each goes in at the front: 120
// builds "0", "20", "120".
void AppendNumber(std::u16string* out, int32_t r) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + r % 10));
    r /= 10;
  } while (r > 0);
  *out += digits;
}

std::string ToBytes(const std::u16string& units) {
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t c : units) {
    // The low byte goes first whatever the host's byte order, so U+0001 becomes the bytes 01 00;
    // ReadLines joins them the same way.
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

}  // namespace

RemTable::RemTable(const std::u16string& folder)
    : folder_(folder.empty() ? MFile::ProgramFolder() : folder) {
  Open();
  if (file_.IsOpen()) {
    // Only the holder of "Rem.dat" may clear what an interrupted rewrite left.
    std::u16string temp = MFile::JoinPath(folder_, kTempName);
    if (CFile::Exists(temp)) {
      try {
        CFile::Remove(temp);
      } catch (const CFileException&) {
        // The next rewrite replaces it anyway.
      }
    }
  }
}

RemTable::~RemTable() { file_.Abort(); }

void RemTable::Open() {
  // modeNoTruncate is what keeps the stored remarks, since modeCreate alone would empty an
  // existing file. The result is not looked at here; callers ask IsOpen.
  file_.Open(MFile::JoinPath(folder_, kFileName),
             CFile::modeReadWrite | CFile::modeCreate | CFile::modeNoTruncate | CFile::shareExclusive);
}

void RemTable::Fail(int32_t cause) const { throw MFileException(cause, kFileName); }

std::vector<RemTable::Line> RemTable::ReadLines() const {
  std::vector<Line> lines;
  if (!file_.IsOpen()) Fail(CFileException::invalidFile);
  std::string bytes;
  try {
    uint64_t length = file_.GetLength();
    if (length > std::numeric_limits<uint32_t>::max()) Fail(CFileException::hardIO);
    bytes.resize(static_cast<size_t>(length));
    file_.Seek(0, CFile::begin);
    uint32_t got = bytes.empty() ? 0 : file_.Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // After a short read, the tail that was never filled must not be parsed as zero units.
    bytes.resize(got);
  } catch (const CFileException& e) {
    Fail(e.cause);
  }
  // A trailing odd byte is no whole unit and is ignored.
  size_t units = bytes.size() / 2;
  std::u16string current;
  for (size_t i = 0; i < units; ++i) {
    char16_t c = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    if (c != kLineFeed) {
      current.push_back(c);
      continue;
    }
    // The empty line itself is not returned, so a rewrite built from these lines drops it and
    // whatever followed it.
    if (current.empty()) return lines;
    // Braced initialisers run left to right, so the number is read before the text is moved away.
    lines.push_back({LineNumber(current), std::move(current)});
    current.clear();
  }
  // A last line without its line feed still counts as a record.
  if (!current.empty()) lines.push_back({LineNumber(current), std::move(current)});
  return lines;
}

void RemTable::LoadRemark(int32_t r) {
  // Emptied before the read, so that a failing read does not leave another order's remark as the
  // current text.
  text_.clear();
  text_ = RemarkOf(r);
}

std::u16string RemTable::RemarkOf(int32_t r) const {
  if (r < 1) return {};
  for (const Line& line : ReadLines()) {
    if (line.number != r) continue;
    // A line that matched has a number of at least 1, which LineNumber gives only when U+0002 is
    // present, so find succeeds here.
    return line.units.substr(line.units.find(kTextMark) + 1);
  }
  return {};
}

void RemTable::StoreRemark(int32_t r) {
  if (r < 1) return;
  std::u16string units;
  for (const Line& line : ReadLines()) {
    // Drops every line numbered r, duplicates included; the new line goes to the end. Storing "hi"
    // for 7 adds U+0001, "7", U+0002, "hi" and two line feeds.
    if (line.number == r) continue;
    units += line.units;
    units.push_back(kLineFeed);
  }
  if (!text_.empty()) {
    units.push_back(kRecordMark);
    AppendNumber(&units, r);
    units.push_back(kTextMark);
    // A line feed inside the text would end the record early, and two in a row would hide all
    // later records from ReadLines.
    for (char16_t c : text_) units.push_back(c == kLineFeed ? u' ' : c);
    units.push_back(kLineFeed);
    units.push_back(kLineFeed);
  }
  Rewrite(units);
}

void RemTable::DeleteRemark(int32_t r) {
  if (r < 1) return;
  DeleteRemarks({r});
}

void RemTable::DeleteRemarks(const std::set<int32_t>& rs) {
  // The set is sorted, so when its last element is below 1 no number in it can name an order.
  if (rs.empty() || *rs.rbegin() < 1) return;
  std::u16string units;
  bool found = false;
  for (const Line& line : ReadLines()) {
    // The test for 1 keeps lines numbered 0, which belong to no order, even when rs holds 0.
    if (line.number >= 1 && rs.count(line.number)) {
      found = true;
      continue;
    }
    units += line.units;
    units.push_back(kLineFeed);
  }
  if (found) Rewrite(units);
}

void RemTable::Rewrite(const std::u16string& units) {
  if (!file_.IsOpen()) Fail(CFileException::invalidFile);
  std::u16string path = MFile::JoinPath(folder_, kFileName);
  std::u16string temp = MFile::JoinPath(folder_, kTempName);
  std::string bytes = ToBytes(units);
  try {
    CFile next;
    CFileException error;
    // Without modeNoTruncate: a leftover of an interrupted rewrite is emptied.
    if (!next.Open(temp, CFile::modeReadWrite | CFile::modeCreate | CFile::shareExclusive, &error)) Fail(error.cause);
    try {
      if (!bytes.empty()) next.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
      // The contents must reach the disk before the rename gives them the real name.
      next.Flush();
      next.Close();
      CFile::Rename(temp, path);
    } catch (const CFileException&) {
      // The temporary file is closed before it is removed. A failure of the removal is swallowed,
      // so the rethrow below passes on the first error and its cause.
      next.Abort();
      try {
        CFile::Remove(temp);
      } catch (const CFileException&) {
      }
      throw;
    }
  } catch (const CFileException& e) {
    Fail(e.cause);
  }
  // The old handle still holds the replaced contents; take the new file.
  file_.Abort();
  // Later reads and rewrites go through file_, so it has to be open on the new file again.
  Open();
  if (!file_.IsOpen()) Fail(CFileException::sharingViolation);
  try {
    CFile::FlushFolder(folder_);
  } catch (const CFileException& e) {
    Fail(e.cause);
  }
}

}  // namespace trelan
