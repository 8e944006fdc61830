#include "sync/ZipExtract.h"

#include <minizip/unzip.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "platform/CFile.h"
#include "platform/Exception.h"
#include "platform/Folder.h"
#include "platform/RenameSet.h"
#include "platform/Text.h"
#include "storage/MFileException.h"

namespace trelan {
namespace {

// General-purpose flag bit 11: the entry name is UTF-8; otherwise it is in
// the device's 8-bit code page.
constexpr unsigned long kUtf8NameFlag = 0x800;
constexpr int kChunk = 1 << 20;
constexpr int kRecordHeader = 12;
// An entry this large inflates on a thread of its own, from its own handle
// on the archive, while the next entries are read (a base archive's
// customers beside its goods); at most kMostThreads entries of an archive
// do.
constexpr uint64_t kOwnThreadBytes = uint64_t{4} << 20;
constexpr size_t kMostThreads = 3;

bool IsLink(const unz_file_info64& info) {
  unsigned mode = static_cast<unsigned>(info.external_fa >> 16);
  return (mode & S_IFMT) == S_IFLNK;
}

int32_t Get32(const unsigned char* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Whether a record file entry of `size` bytes may be what rule describes,
// by its size alone: 0, or the cause of the refusal.
int32_t CheckRecordFileSize(uint64_t size, const RecordFileRule& rule) {
  const uint64_t most = kRecordHeader + static_cast<uint64_t>(rule.maxRecords) * static_cast<uint64_t>(rule.recordSize);
  if (size < kRecordHeader || size > most) return CFileException::endOfFile;
  if ((size - kRecordHeader) % static_cast<uint64_t>(rule.recordSize) != 0) return MFileException::badRecordSize;
  return 0;
}

// The same with the entry's header: 0, or the cause of the refusal.
int32_t CheckRecordFileHeader(const unsigned char* head, uint64_t size, const RecordFileRule& rule) {
  const int32_t count = Get32(head), recordSize = Get32(head + 4), extSize = Get32(head + 8);
  if (recordSize != rule.recordSize || extSize != 0) return MFileException::badRecordSize;
  if (count < 0 || count > rule.maxRecords ||
      size != kRecordHeader + static_cast<uint64_t>(count) * static_cast<uint64_t>(rule.recordSize))
    return CFileException::endOfFile;
  return 0;
}

// Writes the current entry, declared to hold `declared` bytes, whole into a
// fresh temporary file beside hostTarget and flushes it; *temp names it.
// At most `budget` bytes are written, and more than `cap` bytes refuse the
// entry by its rule. Returns 0, or the cause of the failure (and no trace is
// left); *byRule tells a refusal by rule apart.
int32_t WriteEntry(unzFile zip, const std::u16string& target, uint64_t declared, int64_t budget, uint64_t cap,
                   const RecordFileRule* rule, std::vector<char>& buf, std::u16string* temp, bool* byRule) {
  CFile file;
  CFileException error;
  if (!file.OpenUnique(target.substr(0, target.find_last_of(u'/') + 1) + u".unzip-", false, &error))
    return error.cause;
  int32_t cause = 0;
  auto fail = [&cause](int32_t c) {
    if (!cause) cause = c;
  };
  bool opened = unzOpenCurrentFile(zip) == UNZ_OK;
  if (!opened) fail(CFileException::endOfFile);
  uint64_t written = 0;
  unsigned char head[kRecordHeader];
  size_t headBytes = 0;
  try {
    if (opened) {
      buf.resize(kChunk);
      while (!cause) {
        int n = unzReadCurrentFile(zip, buf.data(), kChunk);
        if (n < 0) {
          fail(CFileException::endOfFile);
          break;
        }
        if (n == 0) break;
        if (rule && headBytes < kRecordHeader) {
          size_t take = std::min(static_cast<size_t>(n), kRecordHeader - headBytes);
          std::memcpy(head + headBytes, buf.data(), take);
          headBytes += take;
          if (headBytes == kRecordHeader) {
            fail(CheckRecordFileHeader(head, declared, *rule));
            *byRule = cause != 0;
            if (cause) break;
          }
        }
        // The entry's bound holds for the bytes it inflates to, whatever
        // size it declared.
        if (written + static_cast<uint64_t>(n) > cap) {
          fail(MFileException::badRecordSize);
          *byRule = true;
          break;
        }
        if (static_cast<int64_t>(written + static_cast<uint64_t>(n)) > budget) {
          fail(CFileException::diskFull);
          break;
        }
        file.Write(buf.data(), static_cast<uint32_t>(n));
        // Starts the chunk on its way to the disk while the next one is
        // inflated, so that the flush below has little left to wait for.
        // It only starts the writing; what reaches the disk before the
        // rename is still the flush's to ensure.
        file.StartWriteBack(written, static_cast<uint64_t>(n));
        written += static_cast<uint64_t>(n);
      }
    }
  } catch (const CFileException& e) {
    fail(e.cause);
  }
  if (opened) {
    // Reports a CRC mismatch of an entry read to its end.
    if (unzCloseCurrentFile(zip) != UNZ_OK) fail(CFileException::endOfFile);
    // An entry that ends before its declared size is cut short (the reader
    // checks no CRC then).
    if (written != declared) fail(CFileException::endOfFile);
    if (rule && headBytes < kRecordHeader) fail(CFileException::endOfFile);
  }
  // The data reaches the disk before the name does, so that after a crash
  // the target holds either its old or its complete new contents.
  try {
    if (!cause) file.Flush();
    file.Close();
  } catch (const CFileException& e) {
    fail(e.cause);
  }
  file.Abort();
  if (cause) {
    try {
      CFile::Remove(file.GetFilePath());
    } catch (const CFileException&) {
    }
    return cause;
  }
  *temp = file.GetFilePath();
  return 0;
}

}  // namespace

bool IsSafeEntryName(std::string_view name) {
  if (name.empty() || name[0] == '/') return false;
  if (name.find('\\') != std::string_view::npos) return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

namespace {

// Whether entry name names the file `file` of the target folder: "./" and
// "//" lead nowhere else, and letter case does not count.
bool NamesFile(std::u16string_view name, std::u16string_view file) {
  for (;;) {
    if (name.starts_with(u"./")) name.remove_prefix(2);
    else if (name.starts_with(u"/")) name.remove_prefix(1);
    else break;
  }
  if (name.size() != file.size()) return false;
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
  for (size_t i = 0; i < name.size(); ++i)
    if (lower(name[i]) != lower(file[i])) return false;
  return true;
}

// The rule of rules that names the entry, or null.
template <class Rule>
const Rule* FindRule(const std::vector<Rule>& rules, std::u16string_view name) {
  for (const Rule& rule : rules)
    if (NamesFile(name, rule.name)) return &rule;
  return nullptr;
}

}  // namespace

bool IsDeviceOwnedName(std::u16string_view name) {
  static const char16_t* const kOwned[] = {u"Local.cfg", u"Nard.dat", u"Nard.idx", u"Items.dat", u"Items.idx",
                                           u"Rem.dat",   u"Rem.tmp",  u"Nard.jnl", kRenameJournalName};
  for (std::u16string_view owned : kOwned)
    if (NamesFile(name, owned)) return true;
  return false;
}

ExtractResult ExtractZip(const std::u16string& archivePath, const std::u16string& folder,
                         const std::vector<std::u16string>& heldOpen,
                         const std::vector<RecordFileRule>& recordFiles) {
  EntryRules rules;
  rules.recordFiles = recordFiles;
  return ExtractZip(archivePath, folder, heldOpen, rules);
}

ExtractResult ExtractZip(const std::u16string& archivePath, const std::u16string& folder,
                         const std::vector<std::u16string>& heldOpen, const EntryRules& rules) {
  const std::vector<RecordFileRule>& recordFiles = rules.recordFiles;
  ExtractResult r;
  std::vector<std::pair<std::u16string, std::u16string>> pending;  // temporary, target
  auto fail = [&r](int32_t cause, const std::u16string& name = std::u16string()) {
    ++r.failed;
    if (!r.cause) {
      r.cause = cause;
      r.causeName = name;
    }
  };
  unzFile zip = unzOpen64(HostPath(archivePath).c_str());
  if (!zip) {
    fail(CFile::Exists(archivePath) ? CFileException::endOfFile : CFileException::fileNotFound);
    return r;
  }
  // The archive is closed (with its entry, if one is open) however the
  // unpacking ends, also when an exception passes through.
  struct Closer {
    unzFile zip;
    ~Closer() {
      if (zip) unzClose(zip);
    }
  } closer{zip};
  // The large entries on their threads: where each goes in the set of
  // renames, and what the counts were when it started (a failure of its
  // own ends the unpacking there, as if the later entries were not read).
  struct Job {
    size_t slot = 0;
    std::u16string name;
    int refused = 0, extracted = 0;
    int32_t cause = 0;
    bool byRule = false;
    std::u16string temp;
    std::vector<char> buffer;
    std::exception_ptr error;
    std::thread thread;
  };
  std::vector<std::unique_ptr<Job>> jobs;
  // Set by a job that failed: the archive is lost, the next entries wait.
  std::atomic<bool> jobFailed{false};
  // The room on the disk, as at the start, and the declared bytes of the
  // entries before this one, written or being written: as if they were
  // written one after the other.
  int64_t room = -1;
  bool roomKnown = false;
  uint64_t before = 0;
  struct Joiner {
    std::vector<std::unique_ptr<Job>>& jobs;
    void JoinAll() {
      for (auto& job : jobs)
        if (job->thread.joinable()) job->thread.join();
    }
    ~Joiner() {
      JoinAll();
      for (auto& job : jobs) {
        if (job->temp.empty() || !CFile::Exists(job->temp)) continue;
        try {
          CFile::Remove(job->temp);
        } catch (const CFileException&) {
        }
      }
    }
  } joiner{jobs};
  const std::string archiveHost = HostPath(archivePath);
  std::vector<char> buffer;  // the entries unpacked here
  int status = unzGoToFirstFile(zip);
  // An archive without a single entry is one the office never meant to send.
  if (status == UNZ_END_OF_LIST_OF_FILE) fail(CFileException::endOfFile);
  for (; status == UNZ_OK && !r.cause && !jobFailed; status = unzGoToNextFile(zip)) {
    unz_file_info64 info;
    char rawName[1024];
    if (unzGetCurrentFileInfo64(zip, &info, rawName, sizeof rawName, nullptr, 0, nullptr, 0) != UNZ_OK) {
      fail(CFileException::endOfFile);
      break;
    }
    // A name cut by the buffer, or one with a zero byte inside, is not the
    // name the entry would be written under.
    if (info.size_filename >= sizeof rawName || std::strlen(rawName) != info.size_filename ||
        !IsSafeEntryName(rawName) || IsLink(info)) {
      ++r.refused;
      continue;
    }
    std::string raw(rawName, info.size_filename);
    std::u16string name = (info.flag & kUtf8NameFlag) ? Utf8ToWide(raw)
                                                      : AnsiToWide(raw);
    if (name.empty()) {
      ++r.refused;
      continue;
    }
    std::u16string target = folder + name;
    bool held = false;
    for (const std::u16string& file : heldOpen) held = held || NamesFile(name, file);
    if (IsDeviceOwnedName(name) || held || CFile::IsExecutable(target)) {
      ++r.refused;
      continue;
    }
    if (name.back() == u'/') {
      if (MakeFolders(target)) ++r.extracted;
      else fail(CFileException::badPath);
      continue;
    }
    size_t slash = target.find_last_of(u'/');
    if (slash != std::u16string::npos && slash + 1 > folder.size() &&
        !MakeFolders(target.substr(0, slash))) {
      fail(CFileException::badPath);
      break;
    }
    const RecordFileRule* rule = FindRule(recordFiles, name);
    // The bound of the entry's kind, checked on its declared size first.
    uint64_t cap = UINT64_MAX;
    bool sizeRefused = false;
    if (rule) {
      if (int32_t c = CheckRecordFileSize(info.uncompressed_size, *rule)) {
        fail(c, name);
        break;
      }
    } else if (const FixedSizeRule* fixed = FindRule(rules.fixedFiles, name)) {
      cap = *std::max_element(fixed->sizes.begin(), fixed->sizes.end());
      sizeRefused = std::find(fixed->sizes.begin(), fixed->sizes.end(), info.uncompressed_size) == fixed->sizes.end();
    } else if (const CappedFileRule* capped = FindRule(rules.cappedFiles, name)) {
      cap = capped->most;
    } else if (rules.otherCap >= 0) {
      cap = static_cast<uint64_t>(rules.otherCap);
    }
    if (sizeRefused || info.uncompressed_size > cap) {
      fail(MFileException::badRecordSize, name);
      break;
    }
    // Room for the declared size, and no more than that room for the bytes
    // actually written, whichever is larger.
    int64_t budget = INT64_MAX;
    if (!roomKnown) {
      room = FreeSpace(target.substr(0, target.find_last_of(u'/') + 1));
      roomKnown = true;
    }
    if (room >= 0) budget = room - kSpareBytes - static_cast<int64_t>(before);
    if (info.uncompressed_size > static_cast<uint64_t>(std::max<int64_t>(budget, 0))) {
      fail(CFileException::diskFull);
      break;
    }
    if (info.uncompressed_size >= kOwnThreadBytes && jobs.size() < kMostThreads) {
      unz64_file_pos at;
      if (unzGetFilePos64(zip, &at) != UNZ_OK) {
        fail(CFileException::endOfFile);
        break;
      }
      auto job = std::make_unique<Job>();
      job->slot = pending.size();
      job->name = name;
      job->refused = r.refused;
      job->extracted = r.extracted;
      job->buffer.resize(kChunk);
      pending.emplace_back(std::u16string(), target);
      before += info.uncompressed_size;
      const uint64_t declared = info.uncompressed_size;
      Job* j = job.get();
      job->thread = std::thread([j, &jobFailed, archiveHost, at, target, declared, budget, cap, rule] {
        try {
          unzFile own = unzOpen64(archiveHost.c_str());
          unz64_file_pos from = at;
          if (!own || unzGoToFilePos64(own, &from) != UNZ_OK) j->cause = CFileException::endOfFile;
          else j->cause = WriteEntry(own, target, declared, budget, cap, rule, j->buffer, &j->temp, &j->byRule);
          if (own) unzClose(own);
        } catch (...) {
          j->error = std::current_exception();
        }
        if (j->cause || j->error) jobFailed = true;
      });
      jobs.push_back(std::move(job));
      continue;
    }
    std::u16string temp;
    bool byRule = false;
    if (int32_t c = WriteEntry(zip, target, info.uncompressed_size, budget, cap, rule, buffer, &temp, &byRule)) {
      fail(c, byRule ? name : std::u16string());
      break;
    }
    pending.emplace_back(temp, target);
    before += info.uncompressed_size;
  }
  if (!r.cause && status != UNZ_OK && status != UNZ_END_OF_LIST_OF_FILE) fail(CFileException::endOfFile);
  unzClose(zip);
  closer.zip = nullptr;
  // The first job that failed ends the unpacking at its entry, before any
  // failure of a later one.
  joiner.JoinAll();
  std::exception_ptr error;
  for (auto& job : jobs) {
    pending[job->slot].first = job->temp;
    job->temp.clear();
    std::vector<char>().swap(job->buffer);
    if (job->error && !error) error = job->error;
  }
  for (auto& job : jobs) {
    if (!job->cause) continue;
    r.cause = job->cause;
    r.causeName = job->byRule ? job->name : std::u16string();
    r.failed = 1;
    r.refused = job->refused;
    r.extracted = job->extracted;
    break;
  }

  // The temporaries go in as one set: a kill or a power cut between two of
  // the renames is finished by the next reader of the folder
  // (FinishRenames), so no reader sees the customers of one archive with
  // the goods or the settings of another.
  if (!r.cause && !error) {
    std::vector<RenameMove> moves;
    for (const auto& [temp, target] : pending) moves.push_back({temp, target});
    try {
      RenameAll(folder, moves);
      r.extracted += static_cast<int>(moves.size());
      return r;
    } catch (const CFileException& e) {
      fail(e.cause);
    }
  }
  for (const auto& [temp, target] : pending) {
    if (temp.empty() || !CFile::Exists(temp)) continue;
    try {
      CFile::Remove(temp);
    } catch (const CFileException&) {
    }
  }
  if (error) std::rethrow_exception(error);
  return r;
}

}  // namespace trelan
