/*
 * Runs a real FTP server as a child process for a test and reads back what it did from its log.
 * Start builds a temporary folder tree and a password, then calls Launch, which writes the
 * configuration, spawns the program and polls until the child owns a listening socket. The paths
 * and credentials set by Start are shared state: Launch puts them into the configuration, while
 * the file helpers and log readers work on the same folder directly. Stop ends the process before
 * deleting that folder, so logs must be read before it. Two small socket holders at the end stand
 * in for a port that refuses and a server that stays mute.
 */
#include "tests/support/FtpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "platform/Text.h"

extern char** environ;

namespace trelan::test {
namespace {

const char kPython[] = "/usr/bin/python3";
const char kVsftpd[] = "/usr/sbin/vsftpd";

// A file that cannot be opened gives an empty string, the same as an empty file; callers cannot
// tell the two apart.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A short write counts as failure, so true means that the whole text was handed over and the close
// succeeded.
bool WriteText(const std::string& path, const std::string& text, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // open() applies the umask and ignores mode when the file already exists, so the exact
  // permission bits are set here.
  fchmod(fd, mode);
  return close(fd) == 0 && ok;
}

// The port on which the process pid listens on 127.0.0.1, or 0. The kernel's
// socket table is read, so that no probe connection shows up in the
// server's log. The servers bind port 0 and the kernel chooses: a port chosen
// first and bound later may be taken by any other program in between.
int ListeningPort(pid_t pid) {
  std::map<std::string, int> listening;  // socket inode -> port
  std::ifstream in("/proc/net/tcp");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, addr, remote, state, queues, timer, retrans, uid, timeout, inode;
    fields >> slot >> addr >> remote >> state >> queues >> timer >> retrans >> uid >> timeout >> inode;
    if (state == "0A" && addr.rfind("0100007F:", 0) == 0)
      listening["socket:[" + inode + "]"] = static_cast<int>(std::stoul(addr.substr(9), nullptr, 16));
  }
  std::error_code ec;
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  // With the error code given, a process that has already gone yields an empty iteration instead
  // of an exception, and the result is 0.
  for (const auto& fd : std::filesystem::directory_iterator(fds, ec)) {
    std::error_code lec;
    // The link of a socket descriptor reads "socket:[12345]", the form of the map's keys. Files,
    // pipes and links that cannot be read match no key.
    auto it = listening.find(std::filesystem::read_symlink(fd.path(), lec).string());
    if (it != listening.end()) return it->second;
  }
  return 0;
}

std::string RandomHex(int n) {
  std::random_device rd;
  std::string out;
  for (int i = 0; i < n; ++i) out.push_back("0123456789abcdef"[rd() % 16]);
  return out;
}

// Escapes only quotes and backslashes, so a"b becomes "a\"b" with its outer quotes. Control
// characters pass through unchanged, so the text must not contain them.
std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// The chmod is needed because folder creation is subject to the umask. It opens only the last
// folder of the path, which is why callers with nested paths go down one level at a time.
void MakeFolderForServer(const std::string& path) {
  std::filesystem::create_directories(path);
  chmod(path.c_str(), 0777);
}

}  // namespace

const char* FtpServer::Name(Kind kind) { return kind == Kind::vsftpd ? "vsftpd" : "pyftpdlib"; }

std::string FtpServer::Missing(Kind kind) {
  if (kind == Kind::vsftpd) {
    if (access(kVsftpd, X_OK) != 0) return "vsftpd is not installed (/usr/sbin/vsftpd)";
    return {};
  }
  if (access(kPython, X_OK) != 0) return "/usr/bin/python3 is not installed";
  // The module is looked up with -I, as Launch runs the server, so both see the same set of
  // installed modules.
  if (system("/usr/bin/python3 -I -c 'import pyftpdlib' >/dev/null 2>&1") != 0)
    return "pyftpdlib is not installed for /usr/bin/python3 (Debian python3-pyftpdlib)";
  return {};
}

std::string FtpServer::MissingTls(Kind kind) {
  std::string why = Missing(kind);
  if (!why.empty()) return why;
  if (access("/usr/bin/openssl", X_OK) != 0) return "openssl is not installed (/usr/bin/openssl)";
  // Only the Python server needs this extra module; for vsftpd the openssl program is the sole
  // addition to what Missing checks.
  if (kind == Kind::pyftpdlib &&
      system("/usr/bin/python3 -I -c 'import OpenSSL' >/dev/null 2>&1") != 0)
    return "pyOpenSSL is not installed for /usr/bin/python3 (Debian python3-openssl)";
  return {};
}

std::string FtpServer::Certificates(std::string* error) {
  // The outcome is kept for the life of the process. A failure is kept too: later calls do not try
  // again but report the same reason.
  static std::string folder;
  static std::string failure;
  static bool made = false;
  if (!made) {
    made = true;
    std::string scratch = std::string(TRELAN_BINARY_DIR) + "/scratch";
    std::filesystem::create_directories(scratch);
    std::string templ = scratch + "/certs-XXXXXX";
    // mkdtemp replaces the X characters in place, so from here on templ holds the real folder
    // name.
    if (!mkdtemp(templ.data())) {
      failure = "cannot make a temporary folder under " + scratch;
    } else {
      // The script's output goes into make.out inside the new folder, from where the failure
      // message quotes it.
      std::string command = "/bin/sh '" + std::string(TRELAN_SOURCE_DIR) + "/tests/support/make-test-certs.sh' '" +
                            templ + "' >'" + templ + "/make.out' 2>&1";
      if (system(command.c_str()) == 0) {
        folder = templ + "/";
        // The servers read the key after they dropped their rights.
        chmod(templ.c_str(), 0755);
        chmod((folder + "server.key").c_str(), 0644);
      } else {
        failure = "make-test-certs.sh failed: " + Slurp(templ + "/make.out");
      }
    }
  }
  // *error is written only on failure; on success the caller's string keeps its old content.
  if (folder.empty() && error) *error = failure;
  return folder;
}

FtpServer::~FtpServer() { Stop(); }

std::u16string FtpServer::user() const { return Utf8ToWide(user_); }
std::u16string FtpServer::password() const { return Utf8ToWide(password_); }

bool FtpServer::Start(Kind kind, std::string* error, const std::string& loginFolder) {
  // Must come before base_ is overwritten below, or the previous server's folder would no longer
  // be known and would stay behind.
  Stop();
  kind_ = kind;
  if (!loginFolder.empty() && kind != Kind::pyftpdlib) {
    if (error) *error = "only pyftpdlib starts clients in a folder below its root";
    return false;
  }
  std::string why = Missing(kind);
  if (!why.empty()) {
    if (error) *error = why;
    return false;
  }
  std::string scratch = std::string(TRELAN_BINARY_DIR) + "/scratch";
  std::filesystem::create_directories(scratch);
  std::string templ = scratch + "/ftp-XXXXXX";
  if (!mkdtemp(templ.data())) {
    if (error) *error = "cannot make a temporary folder under " + scratch;
    return false;
  }
  base_ = templ + "/";
  // mkdtemp makes the folder with mode 0700; a server that has dropped its rights could not pass
  // through it to reach the root.
  chmod(base_.c_str(), 0755);
  served_ = base_ + "root/";
  log_ = base_ + "server.log";
  std::filesystem::create_directories(served_);
  chmod(served_.c_str(), 0755);  // vsftpd refuses a chroot root it could write to
  root_ = served_;
  login_ = "/";
  // Builds the host path and the client's path together: "home/trelan" makes root_ the served
  // folder plus "home/trelan/" and login_ "/home/trelan". Empty parts are skipped, so "a//b"
  // equals "a/b". With no login folder the loop does nothing and root_ stays equal to served_.
  std::stringstream parts(loginFolder);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part.empty()) continue;
    root_ += part;
    root_ += '/';
    if (login_.size() > 1) login_ += '/';
    login_ += part;
    MakeFolderForServer(root_);
  }
  MakeFolderForServer(root_ + kWritable);
  user_ = kind == Kind::vsftpd ? "anonymous" : "trelan";
  password_ = "Tajna-" + RandomHex(12);

  // A server that exits at start (on a loaded machine) is tried again.
  std::string last;
  // The attempts share the folder and password; each one rewrites the configuration and gets a new
  // port. Only the last reason is reported. If every attempt times out after 15 seconds, this
  // takes about 75 seconds.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (Launch(&last)) return true;
  }
  if (error) *error = last;
  Stop();
  return false;
}

// Relies on Start having set the paths, user and password. On each failure pid_ is left at -1, so
// the caller may simply launch again or call Stop.
bool FtpServer::Launch(std::string* error) {
  port_ = 0;
  std::vector<std::string> args;
  if (kind_ == Kind::pyftpdlib) {
    std::string config = base_ + "ftpd.json";
    // The public switches are read at this point only; changing them while a server runs has no
    // effect until the next Start.
    std::string json = "{\"root\": " + JsonString(served_) + ", \"user\": " + JsonString(user_) +
                       ", \"password\": " + JsonString(password_) +
                       ", \"port\": 0, \"log\": " + JsonString(log_) +
                       ", \"login\": " + JsonString(login_) +
                       ", \"break_first_upload\": " + (breakFirstUpload ? "true" : "false") +
                       ", \"stall_tls_handshake\": " + (stallTlsHandshake ? "true" : "false") +
                       ", \"old_tls_only\": " + (oldTlsOnly ? "true" : "false") +
                       ", \"misbehave\": " + JsonString(misbehave) +
                       ", \"cut_after_change\": " + std::to_string(cutAfterChange) +
                       ", \"certificate\": " + JsonString(tlsCertificate) +
                       ", \"key\": " + JsonString(TlsKey()) + "}\n";
    // The password stays out of the server's command line.
    if (!WriteText(config, json, 0600)) {
      *error = "cannot write " + config;
      return false;
    }
    args = {kPython, "-I", std::string(TRELAN_SOURCE_DIR) + "/tests/support/ftpd.py", config};
  } else {
    if (geteuid() != 0) {
      *error = "vsftpd serves anonymous users only when started as root";
      return false;
    }
    std::string empty = base_ + "empty";
    std::filesystem::create_directories(empty);
    chmod(empty.c_str(), 0755);
    std::string passwords = base_ + "passwords";
    // vsftpd takes the anonymous user's password from this list (its "e-mail
    // passwords"), so that a wrong password is refused.
    if (!WriteText(passwords, password_ + "\n", 0644)) {
      *error = "cannot write " + passwords;
      return false;
    }
    // background=NO keeps the server in the spawned process, so pid_ stays the right one to wait
    // for and to search for sockets. log_ftp_protocol=YES produces the "FTP command" lines that
    // Commands() parses.
    std::string conf =
        "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n"
        "listen_port=0\n"
        "background=NO\n"
        "anonymous_enable=YES\nlocal_enable=NO\n"
        "anon_root=" + served_ + "\n"
        "write_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
        "anon_other_write_enable=YES\nanon_umask=022\n"
        "no_anon_password=NO\nsecure_email_list_enable=YES\n"
        "email_password_file=" + passwords + "\n"
        "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
        "secure_chroot_dir=" + empty + "\n"
        "force_dot_files=YES\n"
        "port_enable=YES\nconnect_from_port_20=NO\npasv_enable=YES\n"
        "xferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=YES\n"
        "vsftpd_log_file=" + log_ + "\n"
        "dual_log_enable=NO\nsyslog_enable=NO\n"
        "idle_session_timeout=120\ndata_connection_timeout=60\n"
        "delay_failed_login=0\n";
    // Without a certificate these lines are left out and the server speaks plain FTP. With one,
    // the force_ settings turn away logins and transfers that are not encrypted.
    if (!tlsCertificate.empty())
      conf +=
          "ssl_enable=YES\nallow_anon_ssl=YES\n"
          "force_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\n"
          "force_local_logins_ssl=YES\nforce_local_data_ssl=YES\n"
          "ssl_sslv2=NO\nssl_sslv3=NO\nssl_tlsv1=NO\nssl_ciphers=HIGH\n"
          "require_ssl_reuse=YES\n"
          "rsa_cert_file=" + tlsCertificate + "\nrsa_private_key_file=" + TlsKey() + "\n";
    std::string confPath = base_ + "vsftpd.conf";
    if (!WriteText(confPath, conf, 0600)) {
      *error = "cannot write " + confPath;
      return false;
    }
    args = {kVsftpd, confPath};
  }

  // Collects what the program prints, for the error messages below. It is opened for appending, so
  // output of earlier attempts stays in it.
  std::string out = base_ + "server.out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // The actions run in the order they were added, so standard error is duplicated from the already
  // redirected standard output.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so that Stop also ends vsftpd's session processes.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 means that the child's own pid becomes the group's id, which is what makes kill(-pid_,
  // ...) reach it and its children.
  posix_spawnattr_setpgroup(&attr, 0);
  // The pointers refer into the strings of args, so args must not change before the spawn. The
  // list must end with a null pointer.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    *error = std::string("cannot start ") + argv[0];
    return false;
  }
  pid_ = pid;

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // WNOHANG gives 0 while the child runs. Once it has exited, this call reaps it and the pid may
    // be reused, so pid_ is reset at once to keep Stop from signalling a stranger.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      *error = std::string(Name(kind_)) + " exited at start: " + Slurp(out);
      return false;
    }
    // A listening socket is enough to be ready: the kernel queues connections from then on, even
    // before the server accepts them.
    if ((port_ = ListeningPort(pid_)) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  *error = std::string(Name(kind_)) + " did not listen within 15 seconds: " + Slurp(out);
  // The group is killed first, so the blocking wait that follows ends soon and leaves no zombie.
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  return false;
}

// Replaces the file name after the last slash: "/c/server.pem" gives "/c/server.key". Without a
// slash, npos + 1 wraps to 0 and the result is plain "server.key".
std::string FtpServer::TlsKey() const {
  if (tlsCertificate.empty()) return {};
  return tlsCertificate.substr(0, tlsCertificate.find_last_of('/') + 1) + "server.key";
}

// May be called repeatedly or without a running server, since pid_ and base_ are reset once
// handled. The port, user and paths keep their last values.
void FtpServer::Stop() {
  if (pid_ > 0) {
    kill(-pid_, SIGTERM);
    bool gone = false;
    // Gives the server 150 polls of 20 ms, about 3 seconds, to end by itself before the whole
    // group is killed.
    for (int i = 0; i < 150 && !gone; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) gone = true;
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!gone) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  // Comes after the process has ended, so that the server does not write into the folder while it
  // is being deleted.
  if (!base_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
    base_.clear();
  }
}

// Opens up every level of the path, so the server can write in the parent folders as well as in
// the last one.
void FtpServer::AddFolder(const std::string& relPath) const {
  std::string path = root_;
  std::stringstream parts(relPath);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part.empty()) continue;
    path += part + "/";
    MakeFolderForServer(path);
  }
}

void FtpServer::AddFile(const std::string& relPath, const std::string& bytes) const {
  // "a/b/c.txt" first makes "a/b"; a name without a slash goes straight into the login folder.
  size_t slash = relPath.rfind('/');
  if (slash != std::string::npos) AddFolder(relPath.substr(0, slash));
  WriteText(root_ + relPath, bytes, 0666);
}

std::string FtpServer::ReadFile(const std::string& relPath) const { return Slurp(root_ + relPath); }

// lstat does not follow links, so a symbolic link counts as existing even when its target does
// not.
bool FtpServer::Exists(const std::string& relPath) const {
  struct stat st;
  return lstat((root_ + relPath).c_str(), &st) == 0;
}

std::string FtpServer::LogText() const { return Slurp(log_); }

// Reads the whole log again on each call, so the result is a snapshot; a command that the server
// has not yet logged is absent.
std::vector<std::string> FtpServer::Commands() const {
  std::vector<std::string> out;
  std::istringstream in(LogText());
  std::string line;
  while (std::getline(in, line)) {
    if (kind_ == Kind::vsftpd) {
      // ... [pid 7] [ftp] FTP command: Client "127.0.0.1", "MKD /pub/x"
      size_t at = line.find("FTP command: Client \"");
      if (at == std::string::npos) continue;
      size_t open = line.find("\", \"", at);
      if (open == std::string::npos || line.back() != '"') continue;
      // Skips the four characters of the separator and drops the closing quote. With open at 40
      // and a line of 48 characters, this takes 48 - 40 - 5 = 3 characters from 44, such as "PWD".
      out.push_back(line.substr(open + 4, line.size() - open - 5));
    } else {
      // 127.0.0.1:40000-[trelan] <- MKD /pub/x
      size_t at = line.find("] <- ");
      if (at == std::string::npos) continue;
      out.push_back(line.substr(at + 5));
    }
  }
  // Cuts off whatever the log shows after PASS, so both kinds of server yield the same text for a
  // login.
  for (std::string& c : out)
    if (c.rfind("PASS", 0) == 0) c = "PASS";
  return out;
}

// The logged verb is put into upper case but the argument is not, so callers must pass it in upper
// case. A command without an argument is compared whole.
int FtpServer::CommandCount(const std::string& verb) const {
  int n = 0;
  for (const std::string& c : Commands()) {
    std::string v = c.substr(0, c.find(' '));
    for (char& ch : v) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    if (v == verb) ++n;
  }
  return n;
}

// Counts the line that each kind of server logs for a new control connection, so several sessions
// of one client count separately.
int FtpServer::ConnectionCount() const {
  const std::string mark = kind_ == Kind::vsftpd ? "CONNECT: Client" : "FTP session opened";
  std::string log = LogText();
  int n = 0;
  for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) ++n;
  return n;
}

// The port in the zeroed address is 0, so the kernel picks a free one and getsockname reads it
// back. listen() is deliberately not called: that is what makes connections fail. If a step fails,
// port_ stays 0.
RefusingPort::RefusingPort() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return;
  port_ = ntohs(addr.sin_port);
}

RefusingPort::~RefusingPort() {
  if (fd_ >= 0) close(fd_);
}

// Same steps as RefusingPort, plus listen(). As nothing calls accept(), the kernel completes
// connections into the queue and a client can connect and send, but gets no reply. The queue
// length of 16 limits how many can wait at once.
SilentServer::SilentServer() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 16) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return;
  port_ = ntohs(addr.sin_port);
}

SilentServer::~SilentServer() {
  // Closing the socket also ends the connections still waiting in its queue.
  if (fd_ >= 0) close(fd_);
}

}  // namespace trelan::test
