/*
 * Keeps the program's settings in memory and in two fixed-layout, one-record files, "Trelan.cfg"
 * and "Local.cfg". Work on the files runs inside WithBoth, which opens both, calls the work and
 * closes both again. Load fills the two records in memory, and the other methods answer from those
 * or change the local one and write it back. "Local.cfg" is replaced whole through WriteLocal,
 * while "Trelan.cfg" is only read here. Load has to come first, because a save writes whatever the
 * memory holds.
 */
#include "data/CfgFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "data/InputChecks.h"
#include "data/OrderNumbers.h"
#include "platform/Folder.h"
#include "platform/Number.h"
#include "platform/RenameSet.h"
#include "platform/Text.h"

namespace trelan {

CfgFiles theCfg;

namespace {

constexpr char16_t kTrelanName[] = u"Trelan.cfg";
constexpr char16_t kLocalName[] = u"Local.cfg";

// There is no bounds check: N units fill 2 * N bytes, so the caller's offsets must leave that
// room. The whole array is stored, with whatever follows the text in it.
template <size_t N>
void EncodeWide(unsigned char* p, const char16_t (&field)[N]) {
  for (size_t i = 0; i < N; ++i) EncodeFixed16(p + 2 * i, field[i]);
}
template <size_t N>
void DecodeWide(const unsigned char* p, char16_t (&field)[N]) {
  for (size_t i = 0; i < N; ++i) field[i] = DecodeFixed16(p + 2 * i);
}
void Put32(unsigned char* p, int32_t v) { EncodeFixed32(p, static_cast<uint32_t>(v)); }
int32_t Get32(const unsigned char* p) { return static_cast<int32_t>(DecodeFixed32(p)); }

// An 8-bit field of the older layout as UTF-16 for a field of N units.
template <size_t M, size_t N>
void Migrate(const char (&from)[M], char16_t (&to)[N]) {
  SetFieldText(to, AnsiToWide(from, M));
}

// "Local.cfg" holds the FTP password: it is created for its owner only, and
// an existing file is narrowed to that. A new one's name reaches the disk
// before the settings written into it are taken for stored.
void KeepPrivate(const std::u16string& folder, const std::u16string& path) {
  if (!CFile::MakePrivate(path)) return;
  try {
    CFile::FlushFolder(folder);
  } catch (const CFileException&) {
    // The file is there and works; only its surviving a power cut is at stake.
  }
}

}  // namespace

void LocalCfgRec::Encode(unsigned char* p) const {
  // Callers pass an uninitialised buffer, so the bytes that no field covers are zeroed here before
  // they can reach the disk.
  std::memset(p, 0, kSize);
  Put32(p + 0, oprCode);
  // The offsets are the file format and must match Decode. The name runs from 4 to 84, which is 80
  // bytes or 40 units; a longer array would be overwritten by the number that follows.
  EncodeWide(p + 4, oprName);
  Put32(p + 84, nextOrderNo);
  Put32(p + 88, autoDelete);
  Put32(p + 92, keepUnsent);
  Put32(p + 96, keepUnsentUnit);
  Put32(p + 100, keepSent);
  Put32(p + 104, keepSentUnit);
  Put32(p + 108, updSeries);
  Put32(p + 112, updNext);
  EncodeWide(p + 116, ftpAddress);
  EncodeWide(p + 628, ftpUser);
  EncodeWide(p + 756, ftpPassword);
  Put32(p + 884, ftpPort);
  EncodeWide(p + 888, ftpDataFolder);
  EncodeWide(p + 1400, ftpOrderFolder);
  EncodeWide(p + 1912, deliveryList);
}

// Values are taken as they stand, without range checks, so a damaged or hand-edited file can bring
// in a unit or period that the dialogs' checks would refuse.
void LocalCfgRec::Decode(const unsigned char* p) {
  oprCode = Get32(p + 0);
  DecodeWide(p + 4, oprName);
  nextOrderNo = Get32(p + 84);
  autoDelete = Get32(p + 88);
  keepUnsent = Get32(p + 92);
  keepUnsentUnit = Get32(p + 96);
  keepSent = Get32(p + 100);
  keepSentUnit = Get32(p + 104);
  updSeries = Get32(p + 108);
  updNext = Get32(p + 112);
  DecodeWide(p + 116, ftpAddress);
  DecodeWide(p + 628, ftpUser);
  DecodeWide(p + 756, ftpPassword);
  ftpPort = Get32(p + 884);
  DecodeWide(p + 888, ftpDataFolder);
  DecodeWide(p + 1400, ftpOrderFolder);
  DecodeWide(p + 1912, deliveryList);
}

void LocalCfgRec::SetDefaults() {
  *this = LocalCfgRec{};
  nextOrderNo = 1;
  autoDelete = 1;
  // Unit 2 is days in UnitSeconds, so unsent orders are kept 10 * 86400 = 864000 seconds and sent
  // ones 2 * 86400 = 172800.
  keepUnsent = 10;
  keepUnsentUnit = 2;
  keepSent = 2;
  keepSentUnit = 2;
  updSeries = 1;
  updNext = 0;
  ftpPort = 21;
}

// The text fields are 8-bit here and copied by literal sizes, which must equal the arrays' own.
// The old FTP fields keep their places, since Load still migrates from them.
void TrelanCfgRec::Encode(unsigned char* p) const {
  std::memset(p, 0, kSize);
  std::memcpy(p + 0, oldFtpAddress, 256);
  std::memcpy(p + 256, oldFtpUser, 64);
  std::memcpy(p + 320, oldFtpPassword, 64);
  Put32(p + 384, oldFtpPort);
  std::memcpy(p + 388, oldFtpDataFolder, 256);
  std::memcpy(p + 644, oldFtpOrderFolder, 256);
  Put32(p + 900, reserved);
  Put32(p + 904, allowUnknownGoods);
  Put32(p + 908, priceEditable);
  Put32(p + 912, balanceRows);
  Put32(p + 916, termEditable);
  std::memcpy(p + 920, deliveryOptions, 256);
  Put32(p + 1176, orderFileLines);
  Put32(p + 1180, orderLinePrices);
}

void TrelanCfgRec::Decode(const unsigned char* p) {
  std::memcpy(oldFtpAddress, p + 0, 256);
  std::memcpy(oldFtpUser, p + 256, 64);
  std::memcpy(oldFtpPassword, p + 320, 64);
  oldFtpPort = Get32(p + 384);
  std::memcpy(oldFtpDataFolder, p + 388, 256);
  std::memcpy(oldFtpOrderFolder, p + 644, 256);
  reserved = Get32(p + 900);
  allowUnknownGoods = Get32(p + 904);
  priceEditable = Get32(p + 908);
  balanceRows = Get32(p + 912);
  termEditable = Get32(p + 916);
  std::memcpy(deliveryOptions, p + 920, 256);
  orderFileLines = Get32(p + 1176);
  orderLinePrices = Get32(p + 1180);
}

// Writes the image to a new file in the same folder and renames it over "Local.cfg", so a failure
// midway leaves the former settings intact.
void CfgFiles::WriteLocal(const unsigned char* image) {
  const std::u16string folder = MFile::ProgramFolder();
  CFile next;
  CFileException error;
  if (!next.OpenUnique(MFile::JoinPath(folder, u".cfg-"), true, &error))
    throw MFileException(error.cause, kLocalName);
  try {
    next.Write(image, LocalCfgRec::kSize);
    // The bytes must be on disk before the rename; otherwise a power cut could leave the final
    // name on a file with missing contents.
    next.Flush();
    next.Close();
    CFile::Rename(next.GetFilePath(), MFile::JoinPath(folder, kLocalName));
  } catch (const CFileException& e) {
    next.Abort();
    // A failure to remove the leftover is swallowed, so that the caller gets the cause of the
    // first error.
    try {
      CFile::Remove(next.GetFilePath());
    } catch (const CFileException&) {
    }
    throw MFileException(e.cause, kLocalName);
  }
  // The rename is a change to the folder, so it survives a power cut only once the folder is
  // flushed too.
  CFile::FlushFolder(folder);
}

void CfgFiles::OpenBoth() {
  std::u16string folder = MFile::ProgramFolder();
  // This comes before the open, so that the file's access is already narrowed when localFile_
  // starts to use it.
  KeepPrivate(folder, MFile::JoinPath(folder, kLocalName));
  trelanFile_.OpenIn(folder, kTrelanName, TrelanCfgRec::kSize, 0, 0);
  try {
    localFile_.OpenIn(folder, kLocalName, LocalCfgRec::kSize, 0, 0);
  } catch (...) {
    // A failed OpenBoth leaves neither file open, which is why WithBoth can call it outside its
    // try block.
    trelanFile_.CloseFile(false);
    throw;
  }
}

void CfgFiles::CloseBoth() {
  // Both are closed even when the first close fails.
  try {
    localFile_.CloseFile(false);
  } catch (...) {
    trelanFile_.CloseFile(false);
    throw;
  }
  trelanFile_.CloseFile(false);
}

void CfgFiles::Load() {
  // An unpacking cut short between its renames is finished before anything
  // is read: a "Trelan.cfg" it brought belongs with its tables.
  FinishRenames(MFile::ProgramFolder());
  WithBoth([this] {
    std::vector<unsigned char> buf(LocalCfgRec::kSize, 0);
    if (trelanFile_.GetCount() >= 1) {
      trelanFile_.ReadRecord(buf.data(), 1);
      trelan.Decode(buf.data());
    } else {
      trelan = TrelanCfgRec{};
    }

    // An older, shorter "Local.cfg": its bytes are kept and the FTP fields
    // are taken from their older place in "Trelan.cfg".
    int64_t bytes = std::max<int64_t>(CFile::LengthOf(localFile_.FilePath()), 0);
    if (bytes >= 1 && bytes < LocalCfgRec::kSize) {
      // The bytes beyond the short file's end stay zero, so fields it does not reach decode as 0
      // or empty text.
      std::fill(buf.begin(), buf.end(), 0);
      localFile_.SeekRecord(0);
      uint32_t got = 0;
      while (got < bytes) got += localFile_.ReadBytes(buf.data() + got, static_cast<uint32_t>(bytes - got));
      local.Decode(buf.data());
      Migrate(trelan.oldFtpAddress, local.ftpAddress);
      Migrate(trelan.oldFtpUser, local.ftpUser);
      Migrate(trelan.oldFtpPassword, local.ftpPassword);
      Migrate(trelan.oldFtpDataFolder, local.ftpDataFolder);
      Migrate(trelan.oldFtpOrderFolder, local.ftpOrderFolder);
      local.ftpPort = trelan.oldFtpPort;
      local.Encode(buf.data());
      WriteLocal(buf.data());
    } else if (localFile_.GetCount() >= 1) {
      localFile_.ReadRecord(buf.data(), 1);
      local.Decode(buf.data());
    } else {
      local.SetDefaults();
      local.Encode(buf.data());
      WriteLocal(buf.data());
    }
    // The list in memory always comes from "Trelan.cfg" here, whichever branch ran; the copy
    // inside "Local.cfg" may lag behind until the next save.
    SetFieldText(local.deliveryList, AnsiToWide(trelan.deliveryOptions, sizeof trelan.deliveryOptions));
  });
  loaded = true;
}

void CfgFiles::WithBoth(const std::function<void()>& work) {
  OpenBoth();
  try {
    work();
  } catch (...) {
    // The error from the work matters more than one from closing, so the latter is dropped. After
    // successful work a closing error does reach the caller.
    try {
      CloseBoth();
    } catch (...) {
    }
    throw;
  }
  CloseBoth();
}

void CfgFiles::SaveLocal() {
  WithBoth([this] {
    unsigned char buf[LocalCfgRec::kSize];
    local.Encode(buf);
    WriteLocal(buf);
  });
}

// Re-reads the stored record first, so other changes made to local but not saved are lost, apart
// from the delivery list.
void CfgFiles::SetNextOrderNo(int32_t n) {
  WithBoth([this, n] {
    unsigned char buf[LocalCfgRec::kSize];
    // A file emptied since the last Load has no record to re-read: the one in
    // memory is written with the new number.
    if (localFile_.GetCount() >= 1) {
      localFile_.ReadRecord(buf, 1);
      // Only the number is taken from the file's record; the delivery list
      // stays the one the last Load computed, so a download's new options
      // are not replaced by an older saved copy.
      std::u16string list = FieldText(local.deliveryList);
      local.Decode(buf);
      SetFieldText(local.deliveryList, list);
    }
    local.nextOrderNo = WrapOrderNumber(n);
    local.Encode(buf);
    WriteLocal(buf);
  });
}

// Saves the whole record in memory, not just these two values, so other pending changes to local
// are written as well.
void CfgFiles::SetUpdateState(int32_t series, int32_t next) {
  local.updSeries = series;
  local.updNext = next;
  SaveLocal();
}

int64_t CfgFiles::UnitSeconds(int32_t unit) {
  switch (unit) {
    case 0: return 60;
    case 1: return 3600;
    case 2: return 86400;
    default: return 0;
  }
}

int64_t CfgFiles::UnsentKeepSeconds() const {
  // Widening before the multiplication avoids 32-bit overflow: 30000 days is 2592000000 seconds,
  // above INT32_MAX.
  return static_cast<int64_t>(local.keepUnsent) * UnitSeconds(local.keepUnsentUnit);
}

int64_t CfgFiles::SentKeepSeconds() const {
  return static_cast<int64_t>(local.keepSent) * UnitSeconds(local.keepSentUnit);
}

int64_t CfgFiles::UnsentPurgeSeconds() const {
  // INT64_MAX is an age no order reaches, so nothing is purged. Settings that CheckRetention
  // refuses end here too; an unknown unit would otherwise count as 0 seconds and make every unsent
  // order old enough.
  if (local.autoDelete == 0 || CheckRetention(local.keepUnsent, local.keepUnsentUnit, 0, 0)) return INT64_MAX;
  return UnsentKeepSeconds();
}

int64_t CfgFiles::SentPurgeSeconds() const { return local.autoDelete == 0 ? INT64_MAX : SentKeepSeconds(); }

// Items are counted from 0. In "a;b;c" with k = 1 the loop moves start to 2, end is 3 and the
// result is "b"; with k = 3 the separators run out and the result is empty. An empty item in the
// list gives the same answer as a missing one.
std::u16string CfgFiles::DeliveryItem(int k) const {
  if (k < 0) return {};
  std::u16string list = FieldText(local.deliveryList);
  size_t start = 0;
  for (int i = 0; i < k; ++i) {
    size_t sep = list.find(u';', start);
    if (sep == std::u16string::npos) return {};
    start = sep + 1;
  }
  size_t end = list.find(u';', start);
  return list.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
}

// Returns the first complaint, or nullopt when all is well. The limit of 39 characters leaves one
// of the stored name's 40 units for a terminator.
std::optional<std::u16string> CheckOperator(int32_t code, const std::u16string& name, int32_t nextOrderNo) {
  if (auto m = CheckRange(code, 1, 999)) return m;
  if (auto m = CheckMaxChars(name, 39)) return m;
  if (auto m = CheckRange(nextOrderNo, 1, kMaxOrderNumber)) return m;
  if (name.empty()) return std::u16string(u"Potrebno je uneti ime operatera!");
  return std::nullopt;
}

std::optional<std::u16string> CheckRetention(int32_t keepUnsent, int32_t keepUnsentUnit, int32_t keepSent,
                                             int32_t keepSentUnit) {
  const int32_t periods[] = {keepUnsent, keepSent};
  const int32_t units[] = {keepUnsentUnit, keepSentUnit};
  const int32_t least[] = {kMinKeepUnsent, kMinKeepSent};
  for (int k = 0; k < 2; ++k) {
    // INT32_MAX as the upper bound means that only the minimum can refuse a period. The unsent
    // pair is checked first, so its message wins when both are wrong.
    if (auto m = CheckRange(periods[k], least[k], INT32_MAX)) return m;
    if (units[k] < 0 || units[k] > 2) return std::u16string(u"Potrebno je izabrati jedinicu: minuta, sati ili dana!");
  }
  return std::nullopt;
}

}  // namespace trelan
