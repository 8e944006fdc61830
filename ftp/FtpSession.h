// FtpSession: one FTP connection for one user action (send an order, fetch
// data updates, test the settings). Created on the stack, connected, used,
// and logged out by its destructor. Every operation either succeeds or
// throws CFTPException.
//
// The session keeps a single control connection for all its operations.
// Transfers are binary and in active mode (the server connects back to the
// address of the control connection). Every server path is the folder the
// server reported right after login ("home") joined with "/" to the given
// relative path, also when that path begins with "/".
//
// Server names travel as UTF-8. The password is handed to the FTP library
// only as a credential; it is never part of a URL, a message or a report.
//
// An address of the form "ftpes://host" asks for an encrypted session
// (explicit FTP over TLS): the session sends AUTH TLS before anything else,
// logs in only over the encrypted control connection, protects every data
// connection (PBSZ 0, PROT P), verifies the server's certificate and that
// it is made out to host, and never falls back to plain FTP. Its data
// connections go from the device to the server (passive mode): the
// encrypted PORT command is unreadable to the firewalls on the way that
// would have to let the server's connection back in. Any other address is
// plain FTP in active mode, as always.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ftp/FtpException.h"
#include "ftp/MPath.h"

namespace trelan {

// How long a session waits for a silent or slow server before the step
// fails (the same for the window and the command-line tool):
// - connecting and logging in, all in all: connectSeconds;
// - any later reply of the server, and the server's connection back for a
//   transfer (active mode): replySeconds;
// - a transfer that moves no byte for stallSeconds;
// - a whole transfer: graceSeconds plus one second per floorBytesPerSecond
//   of its size (a floor rate after the first graceSeconds), never more
//   than capSeconds; when the server does not tell the size, the same of
//   the bytes that have come so far.
// Cancel (UiServices::CancelRequested) is looked at every pollMilliseconds.
struct FtpDeadlines {
  int connectSeconds = 10;
  int replySeconds = 20;
  int stallSeconds = 20;
  int graceSeconds = 30;
  int floorBytesPerSecond = 1024;
  int capSeconds = 3600;
  int pollMilliseconds = 100;
};

class FtpSession {
public:
  // The deadlines of every session of the process (the defaults above until
  // set). Set them before any session runs.
  static const FtpDeadlines& Deadlines();
  static void SetDeadlines(const FtpDeadlines& deadlines);

  FtpSession();
  ~FtpSession();  // logs out and closes the connection, if any
  FtpSession(const FtpSession&) = delete;
  FtpSession& operator=(const FtpSession&) = delete;

  // The login attempts of Connect for every caller: one. The connect
  // deadline bounds a login, and a second try would double the operator's
  // wait for a server that does not answer.
  static constexpr int kLoginAttempts = 1;

  // The prefix of an address that asks for an encrypted session.
  static constexpr const char16_t* kTlsScheme = u"ftpes://";
  // The file of trusted certificates in the program folder.
  static constexpr const char16_t* kTrustFileName = u"FtpCa.pem";
  // Whether the address asks for an encrypted session (its prefix in any case).
  static bool IsTlsAddress(const std::u16string& address);
  // The address without the prefix of an encrypted session.
  static std::u16string PlainAddress(const std::u16string& address);

  // The certificates an encrypted session trusts, before Connect: a PEM file
  // of the company's certificate authorities or of the server's own
  // certificate (which pins it); then only they are trusted. Without a file
  // set, the program folder's kTrustFileName when it exists, and otherwise
  // the system's certificate store.
  void SetTrustFile(const std::u16string& path);

  // Logs in to address:port (only the low 16 bits of port are used; 0 means
  // 21) with up to `attempts` tries and remembers the home folder. Whether
  // the server lists with MLSD is asked (FEAT) before the session's first
  // listing. After a failed login Connect may be called again.
  // Throws code 1 when already connected, 0 when the address is no host name
  // or address or cannot be resolved, 3 when no attempt logged in (wrong user
  // or password, nothing listening, no FTP server, a user name or password
  // with a line break). The exception's reason says which: hostNotFound,
  // noAnswer, connectionRefused, loginRefused, cancelled. An encrypted
  // session that cannot be set up throws code 3 with its cause:
  // tlsUnavailable, tlsHandshakeFailed, certUntrusted, certNameMismatch or
  // certExpired.
  //
  // Every operation below fails with the reason stalled when a deadline ran
  // out, cancelled when the operator cancelled, and folderMissing when the
  // server folder it works in does not exist.
  void Connect(const std::u16string& address, const std::u16string& user, const std::u16string& password,
               int attempts = kLoginAttempts, int port = 21);

  bool IsConnected() const;
  // The server's folder right after login; empty before Connect.
  const std::u16string& HomeFolder() const;

  // Fills `entries` with the names in the server folder (relative to home):
  // a file as its name, a folder as "<DIR>" + its name. Folders whose names
  // begin with "." are skipped, and so is any name that could not be a plain
  // file name on the device (containing "/" or "\", or "." or ".."). Names
  // come in the server's order.
  // Throws code 2 without a connection, 9 (with the full server path) when
  // the folder cannot be made current or its listing fails.
  void ListFolder(const MPath& folder, std::vector<std::u16string>& entries);

  // Creates each missing folder of the server path (relative to home), one
  // level at a time; an empty path creates nothing.
  // Throws code 2 without a connection, 9 when a level cannot be listed,
  // 6 (with the full server path of the folder) when a folder cannot be made.
  void MakeFolders(const MPath& folder);

  // Downloads each named file of the server folder (relative to home) into
  // the device folder under the same name, overwriting a device file of that
  // name. A file arrives complete or not at all: it is written under a
  // temporary name and renamed when the transfer has ended. Files fetched
  // before a failure stay. Reports progress (file k of n, bytes fetched)
  // through Ui().ReportProgress.
  // Throws code 2 without a connection, 4 (with the full server path of the
  // file) when a file cannot be fetched or written, or when a name is not a
  // plain file name (contains "/" or "\", is empty, "." or "..").
  void GetFiles(const MPath& deviceFolder, const MPath& serverFolder,
                const std::vector<std::u16string>& names);

  // With makeFolders, makes sure the server folder exists (MakeFolders);
  // without, the folder must exist. Then uploads each named device file into
  // it under the same name (no temporary name on the server) and asks the
  // server for the size of what it stored (SIZE, in the upload's own request
  // right after the transfer; its listing where SIZE is not answered): a
  // file counts as uploaded only when the server holds all its bytes. Files uploaded before a failure stay.
  // Throws code 2 without a connection, the codes of MakeFolders, 5 (with the
  // device path of the file) when a file cannot be read or stored (reason
  // folderMissing when the folder is not there, incomplete when the server
  // holds another size or none can be learnt), or when a name is not a plain
  // file name.
  void PutFiles(const MPath& deviceFolder, const MPath& serverFolder,
                const std::vector<std::u16string>& names, bool makeFolders = true);
  // After PutFiles failed: whether the file it was uploading may have reached
  // the server in part or whole (the data connection carried some of it).
  bool UploadMayHaveArrived() const;

  // The size in bytes and the modification time (seconds since 1970, UTC;
  // -1 when the server does not tell it) of a file of the server folder
  // (relative to home). False when the server has no such file.
  // Throws code 2 without a connection, 4 (with the full server path) when
  // the name is not a plain file name.
  bool FileInfo(const MPath& serverFolder, const std::u16string& name, int64_t* size, int64_t* modified);

  // Renames a file of the server folder `from` into the server folder `to`
  // under the same name, replacing a file of that name there (both relative
  // to home; `to` must exist: MakeFolders lists every level, too slow to
  // repeat for each of many files).
  // Throws code 2 without a connection, 7 (with the full server path of the
  // file) when the server refuses or `to` is missing.
  void MoveFile(const MPath& from, const MPath& to, const std::u16string& name);
  // Renames a file within the server folder (relative to home), replacing a
  // file named `to` there. Throws code 2, or 7 with the full path of `from`.
  void RenameFile(const MPath& serverFolder, const std::u16string& from, const std::u16string& to);

  // Deletes a file of the server folder (relative to home).
  // Throws code 2 without a connection, 7 (with the full server path) when
  // the server refuses.
  void DeleteFile(const MPath& serverFolder, const std::u16string& name);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trelan
