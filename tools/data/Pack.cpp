// trelan-data pack: one numbered archive for the server's database folder,
// "ppcSSNNN.zip" (series SS, update NNN; 000 is the base archive of a
// series), with the files at the archive's root, where a device unpacks
// them into its program folder.
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <set>
#include <type_traits>
#include <utility>

#include "data/CfgFiles.h"
#include "data/KupacTable.h"
#include "data/RobaTable.h"
#include "platform/CFile.h"
#include "platform/Text.h"
#include "storage/MFile.h"
#include "tools/data/DataTool.h"
#include "tools/data/Office.h"

namespace trelan::datatool {
namespace {

// The files a device treats specially, with the layout each must have.
struct KnownFile {
  // The exact spelling a device looks for. Known matches an input in any case, and Pack then
  // insists on this form.
  const char* name;
  // Bytes of one record; for a file without a header this is the size of the whole file.
  int32_t recordSize;
  // True for a table of records behind a header, false for a single bare record.
  bool header;
};
constexpr KnownFile kKnown[] = {
    {"KupacPc.dat", KupacRec::kSize, true},   {"RobaPc.dat", RobaRec::kSize, true},
    {"KupacPc.upd", KupacUpdRec::kSize, true}, {"RobaPc.upd", RobaUpdRec::kSize, true},
    {"Trelan.cfg", TrelanCfgRec::kSize, false},
};

// The lambda takes unsigned char because tolower is undefined for negative values, which a plain
// char gives for bytes above 0x7F.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Case is ignored so that "kupacpc.DAT" is recognised and refused for its spelling, not packed as
// an ordinary file. A name that matches no entry gives nullptr, and Pack takes such a file without
// looking at its content.
const KnownFile* Known(const std::string& name) {
  for (const KnownFile& k : kKnown)
    if (Lower(k.name) == Lower(name)) return &k;
  return nullptr;
}

// Refuses a known file whose content a device could not use.
void CheckKnownFile(const std::string& path, const KnownFile& k) {
  if (k.header) {
    // Called for its checks alone; the records it returns are dropped.
    ReadRecordFile(path, k.recordSize);
    return;
  }
  struct stat st;
  // Without a header there is no count or record size to compare, so the length is the whole test:
  // one byte more or less is refused.
  if (stat(path.c_str(), &st) != 0 || st.st_size != k.recordSize)
    throw ToolError(Where(path) + ": " + k.name + " must be exactly " + std::to_string(k.recordSize) + " bytes");
}

uint32_t DosDateOf(time_t t) {
  struct tm tm;
  localtime_r(&t, &tm);
  if (tm.tm_year < 80) return (1u << 21) | (1u << 16);  // 1980-01-01, the earliest a zip can hold
  // tm_year counts from 1900 and a zip from 1980: 2024 is 124 in tm_year and 44 in the top bits.
  // Seconds are stored halved, so 10 and 11 both become 5. The fields are local time, since a zip
  // date carries no zone.
  return static_cast<uint32_t>(((tm.tm_year - 80) << 25) | ((tm.tm_mon + 1) << 21) | (tm.tm_mday << 16) |
                               (tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

void AddEntry(zipFile zf, const std::string& path, const std::string& name, uint32_t dosDate,
              const std::string& archive) {
  std::string bytes = ReadWholeFile(path);
  zip_fileinfo info;
  std::memset(&info, 0, sizeof info);
  // Zero can stand for "use the file's own time" because a real DOS date is never zero: its month
  // and day start at 1. Another value stamps each entry alike.
  if (dosDate == 0) {
    struct stat st;
    stat(path.c_str(), &st);
    dosDate = DosDateOf(st.st_mtime);
  }
  info.dosDate = dosDate;
  // The chain stops at the first failing call and may leave the entry open; zipClose in Pack's
  // handler then ends it. An empty file skips the write and becomes an entry without data.
  if (zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION, bytes.size() >= 0xFFFFFFFFu) != ZIP_OK ||
      (!bytes.empty() && zipWriteInFileInZip(zf, bytes.data(), static_cast<unsigned>(bytes.size())) != ZIP_OK) ||
      zipCloseFileInZip(zf) != ZIP_OK)
    throw ToolError(Where(archive) + ": cannot add " + name);
}

// The archive is written through the platform's CFile (minizip's file
// calls over it), so that its bytes are flushed as every file of the tool
// is, and a power cut in the tests' fault layer meets them. minizip's many
// small writes are gathered into few large ones. minizip is C: a failure
// of a call is kept here and answered with minizip's error value, and
// raised again once minizip has returned.
class ArchiveIo {
public:
  // CFile reports a failed open through its return value and the error object, so Guard is not
  // needed; the error is stored as an exception for RaiseFailure to throw later.
  bool Open(const std::string& path) {
    CFileException error;
    if (file_.Open(Utf8ToWide(path), CFile::modeCreate | CFile::modeReadWrite, &error)) return true;
    failure_ = std::make_exception_ptr(error);
    return false;
  }
  // Success here can mean only that the bytes are held in memory. A full disk may show first in a
  // later Write, Read, Seek or Close.
  uLong Write(const void* buf, uLong size) {
    return Guard(
        [&]() -> uLong {
          // Only the first write of a run notes its position; later ones follow on directly,
          // because Seek and Read flush before they move pos_. Writes of 30 and 12 bytes at 100
          // leave pendingAt_ at 100, 42 bytes pending and pos_ at 142.
          if (pending_.empty()) pendingAt_ = pos_;
          pending_.append(static_cast<const char*>(buf), size);
          pos_ += size;
          if (pending_.size() >= kGather) WritePending();
          return size;
        },
        0);
  }
  uLong Read(void* buf, uLong size) {
    return Guard(
        [&]() -> uLong {
          // Bytes still pending must reach the file first, or the read would miss them. The flush
          // also moves the file's own position, hence the explicit seek to pos_.
          WritePending();
          file_.Seek(static_cast<int64_t>(pos_), CFile::begin);
          const uint32_t n = file_.Read(buf, static_cast<uint32_t>(size));
          pos_ += n;
          return n;
        },
        0);
  }
  // Counts pending bytes too, so minizip sees the position it would have without the gathering.
  ZPOS64_T Tell() const { return pos_; }
  long Seek(ZPOS64_T offset, int origin) {
    return Guard(
        [&]() -> long {
          // Flushing ends the current run, so the next write may start elsewhere, as when minizip
          // goes back to fill in an entry's header. It also makes GetLength count all bytes
          // written so far.
          WritePending();
          if (origin == ZLIB_FILEFUNC_SEEK_CUR) pos_ += offset;
          else if (origin == ZLIB_FILEFUNC_SEEK_END) pos_ = file_.GetLength() + offset;
          else pos_ = offset;
          return 0;
        },
        -1);
  }
  int Close() {
    return Guard(
        [&]() -> int {
          // The last gathered bytes go out here, which is why Pack asks for a failure again after
          // zipClose.
          WritePending();
          file_.Close();
          return 0;
        },
        -1);
  }
  bool Failed() const { return failure_ != nullptr; }
  // Taking the exception out clears Failed, and a second call does nothing. Without a kept failure
  // it simply returns.
  void RaiseFailure() {
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

private:
  static constexpr size_t kGather = 1u << 20;

  template <class F, class R = std::invoke_result_t<F>>
  R Guard(F f, R failed) {
    try {
      return f();
    } catch (...) {
      // The first failure is kept, since later ones are often only its consequences.
      if (!failure_) failure_ = std::current_exception();
      return failed;
    }
  }
  void WritePending() {
    if (pending_.empty()) return;
    file_.Seek(static_cast<int64_t>(pendingAt_), CFile::begin);
    file_.Write(pending_.data(), static_cast<uint32_t>(pending_.size()));
    // Reached only when the write succeeded; after a failure the bytes stay pending at the same
    // position.
    pending_.clear();
  }

  CFile file_;
  std::exception_ptr failure_;
  std::string pending_;
  uint64_t pendingAt_ = 0;
  // The position minizip believes it is at. While bytes are pending, it equals pendingAt_ plus
  // their number.
  uint64_t pos_ = 0;
};

voidpf ZCALLBACK OpenArchive(voidpf opaque, const void* name, int) {
  auto* io = static_cast<ArchiveIo*>(opaque);
  // The object itself serves as minizip's stream handle, which the other callbacks cast back. A
  // null return makes zipOpen2_64 fail.
  return io->Open(static_cast<const char*>(name)) ? io : nullptr;
}
uLong ZCALLBACK ReadArchive(voidpf, voidpf stream, void* buf, uLong size) {
  return static_cast<ArchiveIo*>(stream)->Read(buf, size);
}
uLong ZCALLBACK WriteArchive(voidpf, voidpf stream, const void* buf, uLong size) {
  return static_cast<ArchiveIo*>(stream)->Write(buf, size);
}
ZPOS64_T ZCALLBACK TellArchive(voidpf, voidpf stream) { return static_cast<ArchiveIo*>(stream)->Tell(); }
long ZCALLBACK SeekArchive(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  return static_cast<ArchiveIo*>(stream)->Seek(offset, origin);
}
int ZCALLBACK CloseArchive(voidpf, voidpf stream) { return static_cast<ArchiveIo*>(stream)->Close(); }
int ZCALLBACK ArchiveError(voidpf, voidpf stream) { return static_cast<ArchiveIo*>(stream)->Failed() ? 1 : 0; }

// A ".part" of an archive of this folder that a run cut off left: the next
// pack into the folder removes it.
bool IsArchivePart(const std::string& name) {
  // 3 letters, 5 digits and the 9 characters of ".zip.part" make 17, as in "ppc01002.zip.part". A
  // finished "ppc01002.zip" fails on length and is left alone.
  if (name.size() != 17 || name.compare(0, 3, "ppc") != 0 || name.compare(8, 9, ".zip.part") != 0) return false;
  return std::all_of(name.begin() + 3, name.begin() + 8, [](char c) { return c >= '0' && c <= '9'; });
}

int NumberArg(const std::string& text, const char* what, int lo, int hi) {
  int n = 0;
  // Both limits are themselves allowed: 0 passes as an update number but not as a series.
  if (!DigitsValue(text, 3, &n) || n < lo || n > hi)
    throw UsageError(std::string("pack: ") + what + " is a number " + std::to_string(lo) + ".." + std::to_string(hi) +
                     ", not '" + text + "'");
  return n;
}

}  // namespace

// Every check on the inputs and the folder comes before the first removal or write, so a refused
// call leaves the folder as it was. The numbers must already be in range: above 99 or 999 the name
// would outgrow its fixed width.
std::string Pack(int series, int update, const std::vector<std::string>& files, const std::string& dir,
                 uint32_t dosDate) {
  const std::string archiveName = Format("ppc%02d%03d.zip", series, update);
  const std::string archive = (dir.empty() || dir.back() == '/' ? dir : dir + "/") + archiveName;
  const bool base = update == 0;
  std::set<std::string> names;
  for (const std::string& f : files) {
    const std::string name = BaseName(f);
    if (!IsRegularFile(f)) throw ToolError(Where(f) + ": no such file");
    // Names are compared in lower case, so "a/Note.txt" and "b/note.txt" clash.
    if (!names.insert(Lower(name)).second)
      throw ToolError(Where(f) + ": a second file named " + name + " (the archive's files all land in one folder)");
    if (const KnownFile* k = Known(name)) {
      if (name != k->name) throw ToolError(Where(f) + ": the device looks for " + k->name + " in exactly that case");
      const bool dataFile = Lower(name).ends_with(".dat");
      const bool changeFile = Lower(name).ends_with(".upd");
      if (!base && dataFile)
        throw ToolError(Where(f) + ": an update archive cannot carry the data file " + name +
                        "; complete data files go into the base archive (update 000) of a new series");
      // A change file left in the program folder by a base archive would be
      // merged by the next update archive that lacks one of its own.
      if (base && changeFile)
        throw ToolError(Where(f) + ": a base archive cannot carry the change file " + name);
      CheckKnownFile(f, *k);
    }
  }
  if (base)
    for (const char* need : {"KupacPc.dat", "RobaPc.dat"})
      if (!names.count(Lower(need)))
        throw ToolError(Where(archiveName) + ": a base archive (update 000) needs both KupacPc.dat and RobaPc.dat; " +
                        need + " is missing");
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw ToolError(Where(dir) + ": no such folder");

  for (const std::string& name : FilesIn(dir))
    if (IsArchivePart(name)) std::remove(Join(dir, name).c_str());
  WriteAtomically(archive, [&](const std::string& tmp) {
    // Must outlive zf: minizip keeps its address as the stream until zipClose returns.
    ArchiveIo io;
    zlib_filefunc64_def calls;
    calls.zopen64_file = OpenArchive;
    calls.zread_file = ReadArchive;
    calls.zwrite_file = WriteArchive;
    calls.ztell64_file = TellArchive;
    calls.zseek64_file = SeekArchive;
    calls.zclose_file = CloseArchive;
    calls.zerror_file = ArchiveError;
    calls.opaque = &io;
    zipFile zf = zipOpen2_64(tmp.c_str(), APPEND_STATUS_CREATE, nullptr, &calls);
    if (!zf) {
      // The kept file error tells the cause, so it goes before the general message, here and
      // below.
      io.RaiseFailure();
      throw ToolError(Where(archive) + ": cannot be created");
    }
    try {
      for (const std::string& f : files) AddEntry(zf, f, BaseName(f), dosDate, archive);
    } catch (...) {
      // Closing is needed on failure too: it frees minizip's memory and closes the file. A kept
      // file error then replaces the exception caught; otherwise that one goes on, for instance
      // from an input that could not be read.
      zipClose(zf, nullptr);
      io.RaiseFailure();
      throw;
    }
    // zipClose writes the zip's directory of entries, so it can still fail after every entry went
    // in well.
    const bool closed = zipClose(zf, nullptr) == ZIP_OK;
    io.RaiseFailure();
    if (!closed) throw ToolError(Where(archive) + ": cannot be written");
  });
  return archive;
}

int CmdPack(const std::vector<std::string>& args) {
  const char* usage = "usage: trelan-data pack --series SS --update NNN FILE... OUTDIR";
  // -1 means not given, as 0 is a valid update number.
  int series = -1, update = -1;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--series" || args[i] == "--update") {
      if (i + 1 >= args.size()) throw UsageError(usage);
      if (args[i] == "--series") series = NumberArg(args[++i], "the series", 1, 99);
      else update = NumberArg(args[++i], "the update number", 0, 999);
    } else {
      rest.push_back(args[i]);
    }
  }
  // Options may stand anywhere among the words. What remains needs at least one file and, last,
  // the output folder.
  if (series < 0 || update < 0 || rest.size() < 2) throw UsageError(usage);
  std::string dir = rest.back();
  rest.pop_back();
  std::printf("%s\n", Pack(series, update, rest, dir).c_str());
  return kOk;
}

}  // namespace trelan::datatool
