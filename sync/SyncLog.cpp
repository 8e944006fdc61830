/*
 * Builds one tab-separated text line per operation and appends it to the log. A SyncLogEntry
 * gathers the result and cause while its scope runs, and its destructor hands them to Append.
 * Append cleans the texts, opens the log and, when the new line would pass the cap, has the log
 * rewritten with its newer half before writing. A failed system call ends the work quietly,
 * because no caller is told.
 */
#include "sync/SyncLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "platform/Clock.h"
#include "platform/Folder.h"
#include "platform/Text.h"

namespace trelan {
namespace {

// Control characters (a message's line breaks among them) would break the
// one-line-per-operation rule.
std::string OneLine(const std::u16string& text) {
  // A run of breaks becomes one " / ", and breaks at either end vanish: "A\r\n\r\nB\n" gives "A /
  // B". A tab becomes a blank, so a text cannot add a column.
  std::string out;
  std::string utf8 = WideToUtf8(text);
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c == '\r' || c == '\n') {
      while (i + 1 < utf8.size() && (utf8[i + 1] == '\r' || utf8[i + 1] == '\n')) ++i;
      if (!out.empty() && i + 1 < utf8.size()) out += " / ";
    } else if (c < 0x20 || c == 0x7f) {
      out += ' ';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  // write may take only part of the bytes, so the loop goes on from where it stopped.
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string ReadAll(int fd) {
  std::string bytes;
  char buf[1 << 14];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
  return bytes;
}

// Keeps the newer half of the log's lines: written to a temporary file and
// renamed over the log, so a cut leaves the old log or the shortened one.
void DropOlderHalf(const std::string& path, int fd) {
  std::string bytes = ReadAll(fd);
  // The search starts at the middle byte and the cut falls after the next line feed, so the kept
  // part starts with a whole line. With no line feed there, nothing is kept.
  size_t cut = bytes.find('\n', bytes.size() / 2);
  std::string kept = cut == std::string::npos ? std::string() : bytes.substr(cut + 1);
  std::string temp = path + ".tmp";
  // O_EXCL refuses an existing name, so a leftover temporary must go first.
  unlink(temp.c_str());
  int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return;
  // The bytes must reach the disk before the rename gives them the log's name.
  bool ok = WriteAll(out, kept) && fsync(out) == 0;
  close(out);
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) unlink(temp.c_str());
}

}  // namespace

void SyncLog::Append(const std::u16string& folder, const std::string& operation, const std::string& result,
                     const std::u16string& subject, const std::u16string& cause) {
  std::u16string f = folder;
  if (!f.empty() && f.back() != kPathSeparator) f.push_back(kPathSeparator);
  const std::string path = HostPath(f + kFileName);

  char when[32] = "";
  const time_t t = static_cast<time_t>(CurrentTime());
  struct tm local;
  if (localtime_r(&t, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = std::string(when) + '\t' + operation + '\t' + result + '\t' + OneLine(subject);
  if (!cause.empty()) line += '\t' + OneLine(cause);
  line += '\n';

  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return;
  }
  if (static_cast<size_t>(st.st_size) + line.size() > kMaxBytes) {
    lseek(fd, 0, SEEK_SET);
    DropOlderHalf(path, fd);
    close(fd);
    // After the rename the old descriptor still refers to the replaced file, and a line written
    // there would be lost.
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
  }
  WriteAll(fd, line);
  close(fd);
}

SyncLogEntry::SyncLogEntry(std::u16string folder, std::string operation, std::u16string subject)
    : folder_(std::move(folder)), operation_(std::move(operation)), subject_(std::move(subject)) {}

SyncLogEntry::~SyncLogEntry() { SyncLog::Append(folder_, operation_, result_, subject_, cause_); }

}  // namespace trelan
