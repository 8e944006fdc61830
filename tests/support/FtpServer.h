// FtpServer: a real FTP server for a test, listening on 127.0.0.1 on a free
// port and serving a fresh temporary folder; stopped by the destructor.
//
// Two kinds: pyftpdlib (tests/support/ftpd.py under /usr/bin/python3; a named
// user with a password; MLSD offered) and vsftpd (/usr/sbin/vsftpd, needs
// root; anonymous login whose password is checked against a list; LIST in
// the Unix style only). Both log every command they receive, which
// Commands() and ConnectionCount() read back.
//
// The login folder of both is root(); it is not writable by the server
// (vsftpd refuses a writable root for anonymous users), so uploads go into
// the subfolder kWritable ("pub") and folders made with AddFolder, which are
// writable. Typical use:
//
//   FtpServer server;
//   ASSERT_TRUE(server.Start(FtpServer::Kind::vsftpd, &why)) << why;
//   session.Connect(server.address(), server.user(), server.password(), FtpSession::kLoginAttempts, server.port());
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace trelan::test {

class FtpServer {
public:
  enum class Kind { pyftpdlib, vsftpd };
  static constexpr const char* kWritable = "pub";

  static const char* Name(Kind kind);
  // Empty when the kind's program is installed, else the reason it is not
  // (for GTEST_SKIP).
  static std::string Missing(Kind kind);

  FtpServer() = default;
  ~FtpServer();
  FtpServer(const FtpServer&) = delete;
  FtpServer& operator=(const FtpServer&) = delete;

  // Starts a server of the kind in a new temporary root and waits until it
  // accepts connections. False (with *error when given) when it does not come
  // up. A server already running is stopped first.
  // loginFolder (pyftpdlib only, e.g. "home/trelan"): the folder below the
  // served root that a client finds itself in after login; root() is then
  // that folder and ServedRoot() the top.
  bool Start(Kind kind, std::string* error = nullptr, const std::string& loginFolder = "");
  // Stops the server (and the sessions it still serves); the folder is removed.
  void Stop();
  // Set before Start: the server's certificate (a PEM file of
  // Certificates(); its key is the folder's server.key). The server then
  // speaks explicit FTP over TLS and refuses logins and transfers without
  // it. Empty: plain FTP.
  std::string tlsCertificate;
  // The folder of certificates that tests/support/make-test-certs.sh makes
  // (once per process, with openssl), ending in "/"; empty (with *error)
  // when they cannot be made.
  static std::string Certificates(std::string* error = nullptr);
  // Empty when servers of the kind can serve TLS here, else the reason.
  static std::string MissingTls(Kind kind);

  // pyftpdlib only, set before Start: the first upload is cut off with "426"
  // after its first data reached the file.
  bool breakFirstUpload = false;
  // pyftpdlib only, with tlsCertificate, set before Start: the server agrees
  // to AUTH TLS and then never answers the client's handshake.
  bool stallTlsHandshake = false;
  // pyftpdlib only, with tlsCertificate, set before Start: the server offers
  // only the outdated TLS 1.0 and 1.1.
  bool oldTlsOnly = false;
  // pyftpdlib only, set before Start: the ways the server misbehaves, as
  // tests/support/ftpd.py lists them ("stall", "trickle", "empty_first",
  // "cut_first", "no_size", "hide_zip"; comma-separated).
  std::string misbehave;
  // pyftpdlib only, set before Start: the server makes its nth change (an
  // upload, rename, delete or new folder, counted over all its sessions) and
  // then drops that control connection without the change's reply, as when
  // the client dies at that moment. 0: never.
  int cutAfterChange = 0;
  bool Running() const { return pid_ > 0; }

  Kind kind() const { return kind_; }
  int port() const { return port_; }
  std::u16string address() const { return u"127.0.0.1"; }
  std::u16string user() const;
  std::u16string password() const;
  const std::string& userUtf8() const { return user_; }
  const std::string& passwordUtf8() const { return password_; }

  // The host folder shown as the login folder, ending in "/".
  const std::string& root() const { return root_; }
  // The host folder shown as "/", ending in "/".
  const std::string& ServedRoot() const { return served_; }
  std::string HostPath(const std::string& relPath) const { return root_ + relPath; }

  // Files and folders relative to root(); missing parent folders are made.
  // Everything made here can be read and overwritten through the server.
  void AddFolder(const std::string& relPath) const;
  void AddFile(const std::string& relPath, const std::string& bytes) const;
  std::string ReadFile(const std::string& relPath) const;
  bool Exists(const std::string& relPath) const;

  // The server's log as it stands (empty after Stop, which removes it).
  std::string LogText() const;
  // The commands received so far, in order, as "VERB argument" (PASS is
  // logged by both servers without the password).
  std::vector<std::string> Commands() const;
  // How many received commands have this verb ("MKD").
  int CommandCount(const std::string& verb) const;
  // Control connections accepted so far.
  int ConnectionCount() const;
  // The server's process (its CPU time counts that of the sessions it ended).
  pid_t pid() const { return pid_; }

private:
  bool Launch(std::string* error);
  std::string TlsKey() const;

  Kind kind_ = Kind::pyftpdlib;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string base_;  // the temporary folder: configuration, log, root
  std::string root_;
  std::string served_;
  std::string login_;  // "/" or "/a/b"
  std::string log_;
  std::string user_;
  std::string password_;
};

// A port on 127.0.0.1 that is held (bound) but not listened on: every
// connection to it is refused, and no other program can take it meanwhile.
class RefusingPort {
public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }  // 0 when the socket could not be made

private:
  int fd_ = -1;
  int port_ = 0;
};

// A socket on 127.0.0.1 that takes connections (the system completes them)
// and never says a word: a server that does not answer.
class SilentServer {
public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  int port() const { return port_; }  // 0 when the socket could not be made

private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace trelan::test
