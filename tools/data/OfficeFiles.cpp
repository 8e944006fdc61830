// The office folder's files and its FTP settings (see Office.h).
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "platform/CFile.h"
#include "platform/Folder.h"
#include "platform/Text.h"
#include "tools/data/DataTool.h"
#include "tools/data/Office.h"

namespace trelan::datatool {
namespace {

// Strips "\r" along with blanks and tabs, so an ftp.ini with CR LF line ends reads the same as one
// with LF; text of nothing but these characters gives an empty string.
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

std::string FileError(const std::string& path, const CFileException& e) {
  return Where(path) + ": cannot be written: " + WideToUtf8(e.ErrorMessage());
}

}  // namespace

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string FolderOf(const std::string& path) {
  size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  // A slash at position 0 is the root itself: "/a.csv" gives "/", where the plain cut would give
  // an empty name.
  return cut == 0 ? "/" : path.substr(0, cut);
}

std::string OfficeFolder(const std::string& given) {
  std::string folder = given.empty() ? HostPath(DefaultProgramFolder()) : given;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // The loop above stops at one character, so "/" survives as a folder. Empty is left only when
  // neither the caller nor the program's default names one.
  if (folder.empty()) throw ToolError("no office folder: give --folder DIR (no home folder is known)");
  return folder;
}

OfficeFtp ReadOfficeFtp(const std::string& office) {
  const std::string path = Join(office, "ftp.ini");
  if (!IsRegularFile(path))
    throw ToolError(Where(path) + ": no such file; it holds the server's address, user, password and folders");
  std::istringstream in(ReadWholeFile(path));
  OfficeFtp ftp;
  std::string line;
  // n counts blank and comment lines too, so an error names the line as an editor shows it.
  for (int n = 1; std::getline(in, line); ++n) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    // Only the first "=" divides the line, so a value may hold more of them: "password=a=b" gives
    // "a=b". Likewise "#" starts a comment only at the head of a line. A key given twice keeps its
    // last value.
    size_t eq = t.find('=');
    if (eq == std::string::npos) throw ToolError(Where(path, n, 1) + ": not a key=value line");
    std::string key = Trim(t.substr(0, eq)), value = Trim(t.substr(eq + 1));
    if (key == "address") {
      ftp.address = value;
    } else if (key == "port") {
      int port = 0;
      if (!DigitsValue(value, 5, &port) || port < 1 || port > 65535)
        throw ToolError(Where(path, n, static_cast<int>(eq) + 2) + ": port: 1..65535, not '" + value + "'");
      ftp.port = port;
    } else if (key == "user") {
      ftp.user = value;
    } else if (key == "password") {
      ftp.password = value;
    } else if (key == "dataFolder") {
      ftp.dataFolder = value;
    } else if (key == "ordersFolder") {
      ftp.ordersFolder = value;
    } else if (key == "collectedFolder") {
      ftp.collectedFolder = value;
    } else if (key == "trustFile") {
      if (value.empty())
        throw ToolError(Where(path, n, static_cast<int>(eq) + 2) + ": trustFile: a file name is needed");
      // The empty value was refused just above, so value[0] is a real character here.
      ftp.trustFile = value[0] == '/' ? value : Join(office, value);
    } else {
      throw ToolError(
          Where(path, n, 1) + ": unknown key '" + key +
          "' (the keys are address, port, user, password, dataFolder, ordersFolder, collectedFolder, trustFile)");
    }
  }
  if (ftp.address.empty()) throw ToolError(Where(path) + ": address: the server's address is missing");
  // The default applies only when the settings name no trustFile. A named file is not checked for
  // here, and its absence does not bring the default back.
  if (ftp.trustFile.empty() && IsRegularFile(Join(office, WideToUtf8(FtpSession::kTrustFileName))))
    ftp.trustFile = Join(office, WideToUtf8(FtpSession::kTrustFileName));
  return ftp;
}

std::string ReadPasswordLine() {
  std::string line;
  // An int, because EOF must stay distinct from every byte value a password may hold.
  int c;
  while ((c = std::getchar()) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  // Only the "\r" of a CR LF line end goes; blanks stay part of the password, unlike those around
  // a value in ftp.ini.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void ConnectOffice(FtpSession& session, const OfficeFtp& ftp) {
  // Always set: the session's own default is the program's data folder,
  // which is not the office folder given with --folder. Empty: the system's
  // store.
  session.SetTrustFile(Utf8ToWide(ftp.trustFile));
  session.Connect(Utf8ToWide(ftp.address), Utf8ToWide(ftp.user), Utf8ToWide(ftp.password), FtpSession::kLoginAttempts,
                  ftp.port);
}

void WriteDurably(const std::string& path, const std::string& bytes) {
  // The temporary file sits in the target's own folder, so the rename stays within one file system
  // and can replace the old file in one step.
  const std::string tmp = path + ".part";
  const std::u16string wtmp = Utf8ToWide(tmp);
  CFile f;
  CFileException error;
  if (!f.Open(wtmp, CFile::modeCreate | CFile::modeWrite, &error)) throw ToolError(FileError(path, error));
  try {
    size_t at = 0;
    while (at < bytes.size()) {
      // Writes at most 1 MiB a turn, which keeps the count within uint32_t: 2.5 MiB goes out as 1,
      // 1 and 0.5. Empty bytes skip the loop and still leave an empty file at path.
      uint32_t n = static_cast<uint32_t>(std::min<size_t>(bytes.size() - at, 1u << 20));
      f.Write(bytes.data() + at, n);
      at += n;
    }
    // The bytes must reach the disk before the rename; otherwise a power cut could leave the final
    // name on incomplete contents. The folder is flushed last, since it records the rename.
    f.Flush();
    f.Close();
    CFile::Rename(wtmp, Utf8ToWide(path));
    CFile::FlushFolder(Utf8ToWide(FolderOf(path)));
  } catch (const CFileException& e) {
    // Reached from any step after the open. If only the folder flush failed, the new contents
    // already stand under path although an error is thrown. A failed removal of the temporary file
    // is swallowed so that the first error is the one reported.
    f.Abort();
    try {
      CFile::Remove(wtmp);
    } catch (const CFileException&) {
    }
    throw ToolError(FileError(path, e));
  }
}

void RemoveDurably(const std::string& path) {
  const std::u16string w = Utf8ToWide(path);
  // An absent file counts as done, so a run that repeats an interrupted removal does not fail on
  // it.
  if (!CFile::Exists(w)) return;
  try {
    CFile::Remove(w);
    CFile::FlushFolder(Utf8ToWide(FolderOf(path)));
  } catch (const CFileException& e) {
    throw ToolError(Where(path) + ": cannot be removed: " + WideToUtf8(e.ErrorMessage()));
  }
}

OfficeLock::OfficeLock(const std::string& office, const std::string& command) {
  const std::string path = Join(office, command + ".lock");
  CFileException error;
  // On success file_ stays open as a member, and that open handle is the lock. The file's mere
  // presence means nothing, so one left by an earlier run does not block. Each command has its own
  // file name, so publish and collect do not exclude each other.
  if (file_.Open(Utf8ToWide(path), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite |
                                       CFile::shareExclusive,
                 &error))
    return;
  if (error.cause == CFileException::sharingViolation)
    throw ToolError(Where(path) + ": another " + command + " runs on this office folder; this run changes nothing");
  throw ToolError(Where(path) + ": cannot be opened: " + WideToUtf8(error.ErrorMessage()));
}

void MakeFolder(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a folder is accepted as the folder.
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  if (!MakeFolders(Utf8ToWide(path))) throw ToolError(Where(path) + ": the folder cannot be made");
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> out;
  DIR* d = opendir(folder.c_str());
  // A folder that cannot be opened gives the same empty list as one without files.
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // Subfolders are skipped, but a leftover ".part" file or a ".lock" file is listed like any
    // other.
    if (IsRegularFile(Join(folder, name))) out.push_back(name);
  }
  closedir(d);
  // readdir promises no order; sorting by bytes makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace trelan::datatool
