#include "ftp/FtpSession.h"

#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <exception>
#include <optional>
#include <string_view>

#include <unistd.h>

#include "ftp/CurlLibrary.h"
#include "ftp/FtpListing.h"
#include "platform/CFile.h"
#include "platform/Text.h"
#include "platform/Folder.h"
#include "platform/Ui.h"
#include "storage/MFile.h"

namespace trelan {
namespace {

// The session's one control connection must not be retired by the library
// while the session is alive.
constexpr long kMaxConnectionAgeSeconds = 24 * 3600;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

FtpDeadlines& SessionDeadlines() {
  static FtpDeadlines deadlines;
  return deadlines;
}

bool HasControl(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// Every byte but the unreserved ones as %XX, so that names with spaces, "#",
// "?" or "%" reach the server unchanged.
std::string Escape(const std::string& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// A host name, an IPv4 address or an IPv6 address (with or without
// brackets), ready for a URL; empty when the text is none of these, so that
// it can never change the meaning of the URL.
std::string UrlHost(const std::u16string& address) {
  std::string a = WideToUtf8(address);
  if (a.empty()) return {};
  if (a.front() == '[' && a.back() == ']') a = a.substr(1, a.size() - 2);
  bool v6 = std::count(a.begin(), a.end(), ':') >= 2;
  for (unsigned char c : a) {
    bool ok = v6 ? (std::isxdigit(c) || c == ':' || c == '.')
                 : (std::isalnum(c) || c == '-' || c == '.' || c == '_');
    if (!ok) return {};
  }
  if (a.empty()) return {};
  return v6 ? "[" + a + "]" : a;
}

// The cause behind a failed request of an encrypted session, noCause when the
// failure was none of the encryption's.
int32_t TlsCause(const CurlLibrary& api, CURL* curl, CURLcode rc) {
  // The certificate checks' results (OpenSSL's X509_V_ERR_*).
  constexpr long kUnspecified = 1, kNotYetValid = 9, kExpired = 10, kHostMismatch = 62, kIpMismatch = 64;
  switch (rc) {
    case CURLE_USE_SSL_FAILED:
      return CFTPException::tlsUnavailable;
    case CURLE_SSL_CACERT_BADFILE:
      return CFTPException::certUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
      return CFTPException::tlsHandshakeFailed;
    case CURLE_PEER_FAILED_VERIFICATION: {
      long verify = 0;
      api.easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verify);
      if (verify == kExpired || verify == kNotYetValid) return CFTPException::certExpired;
      // A chain that verified and still failed the library's own check of
      // the name leaves no result or an unspecified one.
      if (verify == 0 || verify == kUnspecified || verify == kHostMismatch || verify == kIpMismatch)
        return CFTPException::certNameMismatch;
      return CFTPException::certUntrusted;
    }
    default:
      return CFTPException::noCause;
  }
}

size_t AppendToString(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// The device file a download writes into, and the cause that stopped the
// writing (0 while none), so that a full disk can say so.
struct FetchFile {
  CFile file;
  int32_t cause = 0;
  // Any other exception of the write: no exception may pass through the
  // library's C frames, so it is kept and raised again after the transfer.
  std::exception_ptr other;
};

size_t WriteToFile(char* data, size_t size, size_t count, void* user) {
  FetchFile& fetch = *static_cast<FetchFile*>(user);
  size_t total = size * count;
  try {
    fetch.file.Write(data, static_cast<uint32_t>(total));
  } catch (const CFileException& e) {
    fetch.cause = e.cause;
    return 0;  // the library ends the transfer with a write error
  } catch (...) {
    fetch.other = std::current_exception();
    return 0;
  }
  return total;
}

size_t ReadFromFile(char* data, size_t size, size_t count, void* user) {
  try {
    return static_cast<CFile*>(user)->Read(data, static_cast<uint32_t>(size * count));
  } catch (const CFileException&) {
    return CURL_READFUNC_ABORT;
  }
}

// Collects the lines of the FEAT reply ("211-Features:" ... "211 End").
struct FeatReader {
  bool inReply = false;
  bool mlsd = false;
};

size_t ReadFeatLine(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<FeatReader*>(user);
  std::string line(data, size * count);
  if (line.rfind("211-", 0) == 0) {
    r->inReply = true;
  } else if (line.rfind("211 ", 0) == 0) {
    r->inReply = false;
  } else if (r->inReply) {
    size_t i = line.find_first_not_of(' ');
    std::string feature = i == std::string::npos ? "" : line.substr(i, 4);
    for (char& c : feature) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // MLST in the feature list promises MLSD as well.
    if (feature == "MLST" || feature == "MLSD") r->mlsd = true;
  }
  return size * count;
}

// The size in the reply to SIZE ("213 989"), asked right after an upload in
// the same request; the request's other replies carry no 213.
size_t ReadSizeLine(char* data, size_t size, size_t count, void* user) {
  const std::string_view line(data, size * count);
  if (line.substr(0, 4) == "213 ") {
    int64_t value = 0;
    size_t i = 4, digits = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 18; ++i, ++digits)
      value = value * 10 + (line[i] - '0');
    const std::string_view rest = line.substr(i);
    if (digits > 0 && rest.find_first_not_of(" \r\n") == std::string_view::npos)
      *static_cast<std::optional<int64_t>*>(user) = value;
  }
  return size * count;
}

struct ProgressState {
  Progress progress;
  std::chrono::steady_clock::time_point last;
  bool started = false;
};

int ReportTransfer(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto* p = static_cast<ProgressState*>(user);
  auto now = std::chrono::steady_clock::now();
  if (p->started && now - p->last < kProgressInterval) return 0;
  if (p->started && dlnow == p->progress.bytes && dltotal == p->progress.totalBytes) return 0;
  p->started = true;
  p->last = now;
  p->progress.bytes = dlnow;
  p->progress.totalBytes = dltotal;
  Ui().ReportProgress(p->progress);
  return 0;
}

// The components of an absolute server path, without empty ones.
std::vector<std::string> Components(const MPath& path) {
  std::vector<std::string> out;
  std::string text = WideToUtf8(path.Text());
  size_t i = 0;
  while (i <= text.size()) {
    size_t slash = text.find('/', i);
    if (slash == std::string::npos) slash = text.size();
    if (slash > i) out.push_back(text.substr(i, slash - i));
    i = slash + 1;
  }
  return out;
}

}  // namespace

// What a request is, for its deadline and for the reason of its failure.
enum class Phase { login, command, transfer };

struct FtpSession::Impl {
  const CurlLibrary* api = nullptr;  // set with curl
  CURL* curl = nullptr;
  // Every request runs through it, so that the session can look at the
  // operator's cancel and its own deadlines while the library waits; the
  // control connection lives in its connection cache.
  CURLM* multi = nullptr;
  // How the last request ended besides its result code.
  bool cancelled = false;
  bool timedOut = false;
  bool connected = false;
  bool uploadMayHaveArrived = false;
  // Whether the server lists with MLSD: asked (FEAT) before the first
  // listing, which a session that only uploads never makes.
  bool featuresKnown = false;
  bool mlsd = false;
  std::string base;       // "ftp://host:port"
  bool tls = false;       // an encrypted session
  bool trustSet = false;  // trustFile given by SetTrustFile
  std::string trustFile;  // host path of the trusted certificates; empty: the system's store
  std::string user;       // UTF-8
  std::string password;   // UTF-8; handed to the library as a credential only
  std::u16string home;

  ~Impl() {
    if (!curl) return;
    // The last request's callbacks point at objects that are gone; the reset
    // drops them and keeps the connection, which the cleanup then ends with
    // QUIT.
    api->easy_reset(curl);
    api->easy_cleanup(curl);
    if (multi) api->multi_cleanup(multi);  // logs out (QUIT) and closes
  }

  // Runs the prepared request to its end, its cancel or its deadline.
  CURLcode Perform(Phase phase) {
    const FtpDeadlines& d = SessionDeadlines();
    cancelled = false;
    timedOut = false;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    if (api->multi_add_handle(multi, curl) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    for (;;) {
      int running = 0;
      if (api->multi_perform(multi, &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      bool done = false;
      int queued = 0;
      while (CURLMsg* m = api->multi_info_read(multi, &queued)) {
        if (m->msg == CURLMSG_DONE && m->easy_handle == curl) {
          result = m->data.result;
          done = true;
        }
      }
      if (done) break;
      if (Ui().CancelRequested()) {
        cancelled = true;
        result = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
      long long limit = d.capSeconds;
      if (phase == Phase::login) {
        limit = d.connectSeconds;
      } else if (phase == Phase::transfer) {
        curl_off_t down = -1, up = -1;
        api->easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &down);
        api->easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &up);
        const curl_off_t size = std::max(down, up);
        const long long floor = std::max(1, d.floorBytesPerSecond);
        if (size >= 0) {
          limit = std::min<long long>(d.capSeconds, d.graceSeconds + size / floor);
        } else {
          // A server that does not tell the size (no SIZE, nothing in its
          // 150 reply): the floor rate holds for what has come so far.
          curl_off_t moved = 0;
          api->easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &moved);
          limit = std::min<long long>(d.capSeconds, d.graceSeconds + moved / floor);
        }
      }
      if (elapsed >= limit) {
        timedOut = true;
        result = CURLE_OPERATION_TIMEDOUT;
        break;
      }
      api->multi_poll(multi, nullptr, 0, d.pollMilliseconds, nullptr);
    }
    // A request stopped in the middle leaves a connection the library
    // closes; the session is then of no further use.
    api->multi_remove_handle(multi, curl);
    if (cancelled || timedOut) connected = false;
    return result;
  }

  // The reason of a failed request, as the operator can act on it.
  int32_t ReasonOf(CURLcode rc, Phase phase) const {
    if (cancelled) return CFTPException::cancelled;
    if (timedOut) return phase == Phase::login ? CFTPException::noAnswer : CFTPException::stalled;
    switch (rc) {
      case CURLE_COULDNT_RESOLVE_HOST: return CFTPException::hostNotFound;
      case CURLE_COULDNT_CONNECT: {
        long os = 0;
        api->easy_getinfo(curl, CURLINFO_OS_ERRNO, &os);
        return os == ECONNREFUSED ? CFTPException::connectionRefused : CFTPException::noAnswer;
      }
      case CURLE_LOGIN_DENIED: return CFTPException::loginRefused;
      case CURLE_REMOTE_ACCESS_DENIED: return CFTPException::folderMissing;
      case CURLE_OPERATION_TIMEDOUT:
      case CURLE_WEIRD_SERVER_REPLY:
      case CURLE_GOT_NOTHING:
      case CURLE_RECV_ERROR:
      case CURLE_SEND_ERROR:
        return phase == Phase::login ? CFTPException::noAnswer : CFTPException::stalled;
      case CURLE_FTP_ACCEPT_FAILED:
      case CURLE_FTP_ACCEPT_TIMEOUT:
      case CURLE_PARTIAL_FILE:
        return CFTPException::stalled;
      default: return CFTPException::noReason;
    }
  }

  void Require() const {
    if (!connected) throw CFTPException(CFTPException::noConnection);
  }

  // The options every request shares; connections and caches survive the
  // reset, so the control connection is reused.
  void Reset(const std::string& url) {
    api->easy_reset(curl);
    api->easy_setopt(curl, CURLOPT_URL, url.c_str());
    api->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    api->easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
    api->easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
    api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Always a direct connection: proxy variables in the environment would
    // otherwise divert the session and its credentials.
    api->easy_setopt(curl, CURLOPT_PROXY, "");
    // Active mode: the server connects back to the address of the control
    // connection (EPRT, or PORT when the server lacks EPRT). An encrypted
    // session connects to the server instead (EPSV, or PASV): no firewall
    // on the way can read the encrypted PORT command to let the server's
    // connection back in, and the library of Debian 12 (7.88) sets up no
    // TLS on a data connection that the server opened, which then hangs.
    if (!tls) api->easy_setopt(curl, CURLOPT_FTPPORT, "-");
    api->easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    api->easy_setopt(curl, CURLOPT_FORBID_REUSE, 0L);
    api->easy_setopt(curl, CURLOPT_MAXAGE_CONN, kMaxConnectionAgeSeconds);
    const FtpDeadlines& d = SessionDeadlines();
    api->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(d.connectSeconds));
    api->easy_setopt(curl, CURLOPT_ACCEPTTIMEOUT_MS, 1000L * d.replySeconds);
    api->easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(connected ? d.replySeconds : d.connectSeconds));
    api->easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    api->easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(d.stallSeconds));
    if (tls) SetTls();
  }

  // Explicit FTP over TLS for the control connection and every data
  // connection, with the certificate and its name verified; a server
  // without it is an error, never a plain session.
  void SetTls() {
    // The server's address in a PASV reply is never used: the data
    // connection goes to the host of the control connection.
    api->easy_setopt(curl, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    api->easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    api->easy_setopt(curl, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    api->easy_setopt(curl, CURLOPT_FTP_SSL_CCC, static_cast<long>(CURLFTPSSL_CCC_NONE));
    api->easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    api->easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    api->easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!trustFile.empty()) {
      // Only the given certificates: the system's store is left out.
      api->easy_setopt(curl, CURLOPT_CAINFO, trustFile.c_str());
      api->easy_setopt(curl, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
  }

  // The URL of a server path, each component escaped. A path that begins
  // with "/" is absolute ("%2F" is that leading "/"); any other (a server
  // whose login folder is not a Unix path) is sent as it stands.
  std::string Url(const MPath& path) const {
    std::string url = base + "/";
    if (!path.Text().empty() && path.Text().front() == u'/') url += "%2F";
    std::vector<std::string> c = Components(path);
    for (size_t i = 0; i < c.size(); ++i) {
      if (i) url += '/';
      url += Escape(c[i]);
    }
    return url;
  }

  // A trailing "/" makes the URL name a folder.
  std::string FolderUrl(const MPath& folder) const {
    return Components(folder).empty() ? Url(folder) : Url(folder) + "/";
  }

  std::string FileUrl(const MPath& file) const { return Url(file); }

  MPath ServerPath(const MPath& relative) const {
    MPath full(home, MPath::kServerSeparator);
    full.Append(relative.Text());
    return full;
  }

  // Asks the server's features once; "*" lets a server without FEAT pass
  // (it lists with LIST).
  CURLcode LearnFeatures() {
    if (featuresKnown) return CURLE_OK;
    FeatReader feat;
    curl_slist* quote = api->slist_append(nullptr, "*FEAT");
    Reset(base + "/");
    api->easy_setopt(curl, CURLOPT_NOBODY, 1L);
    api->easy_setopt(curl, CURLOPT_QUOTE, quote);
    api->easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadFeatLine);
    api->easy_setopt(curl, CURLOPT_HEADERDATA, &feat);
    CURLcode rc = Perform(Phase::command);
    api->slist_free_all(quote);
    if (rc == CURLE_OK) {
      mlsd = feat.mlsd;
      featuresKnown = true;
    }
    return rc;
  }

  // Makes full the current folder and lists it; code 9 with full on failure.
  std::string ListReply(const MPath& full) {
    if (CURLcode rc = LearnFeatures(); rc != CURLE_OK)
      throw CFTPException(CFTPException::changeFolderFailed, full.Text(), 0, ReasonOf(rc, Phase::command));
    std::string reply;
    Reset(FolderUrl(full));
    if (mlsd) api->easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "MLSD");
    api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendToString);
    api->easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    CURLcode rc = Perform(Phase::command);
    if (rc != CURLE_OK)
      throw CFTPException(CFTPException::changeFolderFailed, full.Text(), 0, ReasonOf(rc, Phase::command));
    return reply;
  }

  std::vector<std::u16string> List(const MPath& full) {
    const std::string reply = ListReply(full);  // learns mlsd first
    return ListingEntries(reply, mlsd);
  }

  // Sends MKD for the absolute server path folder; code 6 with it on failure.
  void MakeFolder(const MPath& parent, const MPath& folder) {
    std::string path = WideToUtf8(folder.Text());
    // The path goes into a raw command: a line break in it would start a
    // second command.
    if (HasControl(path)) throw CFTPException(CFTPException::makeFolderFailed, folder.Text());
    std::string command = "MKD " + path;
    curl_slist* quote = api->slist_append(nullptr, command.c_str());
    Reset(FolderUrl(parent));
    api->easy_setopt(curl, CURLOPT_NOBODY, 1L);
    api->easy_setopt(curl, CURLOPT_QUOTE, quote);
    CURLcode rc = Perform(Phase::command);
    api->slist_free_all(quote);
    if (rc != CURLE_OK)
      throw CFTPException(CFTPException::makeFolderFailed, folder.Text(), 0, ReasonOf(rc, Phase::command));
  }

  // Sends the commands in the server folder (absolute) without a transfer;
  // false when the server refused one of them.
  bool Quote(const MPath& folder, const std::vector<std::string>& commands) {
    curl_slist* quote = nullptr;
    for (const std::string& c : commands) {
      if (HasControl(c)) {
        api->slist_free_all(quote);
        return false;
      }
      quote = api->slist_append(quote, c.c_str());
    }
    Reset(FolderUrl(folder));
    api->easy_setopt(curl, CURLOPT_NOBODY, 1L);
    api->easy_setopt(curl, CURLOPT_QUOTE, quote);
    CURLcode rc = Perform(Phase::command);
    api->slist_free_all(quote);
    return rc == CURLE_OK;
  }

  // Fetches the server file into a temporary file beside the device file and
  // renames it into place when the transfer has ended.
  void Fetch(const MPath& server, const MPath& device, const std::u16string& name, int step, int steps) {
    // A failure of the device's file layer adds its cause to the report.
    int32_t reason = CFTPException::noReason;
    auto fail = [&](int32_t cause = 0) {
      return CFTPException(CFTPException::downloadFailed, server.Text(), cause, cause ? 0 : reason);
    };
    const std::u16string& target = device.Text();
    FetchFile fetch;
    CFileException error;
    if (!fetch.file.OpenUnique(target.substr(0, target.find_last_of(u'/') + 1) + u".ftp-", false, &error))
      throw fail(error.cause);
    const std::u16string temp = fetch.file.GetFilePath();

    ProgressState progress;
    progress.progress.what = name;
    progress.progress.step = step;
    progress.progress.steps = steps;
    Reset(FileUrl(server));
    // Larger pieces from the data connection: fewer writes into the file.
    api->easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
    api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
    api->easy_setopt(curl, CURLOPT_WRITEDATA, &fetch);
    api->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    api->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, ReportTransfer);
    api->easy_setopt(curl, CURLOPT_XFERINFODATA, &progress);
    CURLcode rc = Perform(Phase::transfer);
    if (fetch.other) std::rethrow_exception(fetch.other);
    bool ok = rc == CURLE_OK;
    if (!ok) reason = ReasonOf(rc, Phase::transfer);
    try {
      fetch.file.Close();
      if (ok) CFile::Rename(temp, target);
    } catch (const CFileException& e) {
      ok = false;
      if (!fetch.cause) fetch.cause = e.cause;
    }
    if (!ok) {
      fetch.file.Abort();
      try {
        CFile::Remove(temp);
      } catch (const CFileException&) {
      }
      throw fail(fetch.cause);
    }
    curl_off_t size = 0;
    api->easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &size);
    progress.progress.bytes = size;
    if (progress.progress.totalBytes == 0) progress.progress.totalBytes = size;
    Ui().ReportProgress(progress.progress);
  }

  void Store(const MPath& device, const MPath& server, const MPath& folder, const std::u16string& name) {
    auto fail = [&](int32_t reason = CFTPException::noReason) {
      return CFTPException(CFTPException::uploadFailed, device.Text(), 0, reason);
    };
    CFile file;
    if (!file.Open(device.Text(), CFile::modeRead | CFile::shareDenyNone)) throw fail();
    const curl_off_t length = static_cast<curl_off_t>(file.GetLength());
    Reset(FileUrl(server));
    api->easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    api->easy_setopt(curl, CURLOPT_READFUNCTION, ReadFromFile);
    api->easy_setopt(curl, CURLOPT_READDATA, &file);
    api->easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, length);
    // The size the server stored is asked in the same request, right after
    // the transfer's reply ("*": a server without SIZE does not fail the
    // upload; its listing tells instead).
    const std::string sizeCommand = "*SIZE " + WideToUtf8(name);
    curl_slist* post = HasControl(sizeCommand) ? nullptr : api->slist_append(nullptr, sizeCommand.c_str());
    std::optional<int64_t> held;
    api->easy_setopt(curl, CURLOPT_POSTQUOTE, post);
    api->easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadSizeLine);
    api->easy_setopt(curl, CURLOPT_HEADERDATA, &held);
    uploadMayHaveArrived = false;
    CURLcode rc = Perform(Phase::transfer);
    api->easy_setopt(curl, CURLOPT_POSTQUOTE, static_cast<curl_slist*>(nullptr));
    api->slist_free_all(post);
    file.Abort();
    if (rc != CURLE_OK) {
      curl_off_t sentBytes = 0;
      api->easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &sentBytes);
      uploadMayHaveArrived = sentBytes > 0;
      throw fail(ReasonOf(rc, Phase::transfer));
    }
    // The server's 226 alone does not prove that it stored the file.
    uploadMayHaveArrived = true;
    if (!held) held = ListedSize(folder, name);
    if (!held || *held != length) throw fail(held || connected ? CFTPException::incomplete : ReasonOf(CURLE_OK, Phase::command));
  }

  // The size of the file the server holds as the folder's listing tells it,
  // for a server that does not answer SIZE. Nothing when it does not tell.
  std::optional<int64_t> ListedSize(const MPath& folder, const std::u16string& name) {
    std::string reply;
    try {
      reply = ListReply(folder);
    } catch (const CFTPException&) {
      return std::nullopt;
    }
    return trelan::ListedSize(reply, mlsd, WideToUtf8(name));
  }
};

const FtpDeadlines& FtpSession::Deadlines() { return SessionDeadlines(); }

void FtpSession::SetDeadlines(const FtpDeadlines& deadlines) { SessionDeadlines() = deadlines; }

FtpSession::FtpSession() : impl_(std::make_unique<Impl>()) {}

FtpSession::~FtpSession() = default;

bool FtpSession::IsTlsAddress(const std::u16string& address) {
  const std::u16string scheme = kTlsScheme;
  if (address.size() < scheme.size()) return false;
  for (size_t i = 0; i < scheme.size(); ++i) {
    char16_t c = address[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != scheme[i]) return false;
  }
  return true;
}

std::u16string FtpSession::PlainAddress(const std::u16string& address) {
  return IsTlsAddress(address) ? address.substr(std::u16string(kTlsScheme).size()) : address;
}

void FtpSession::SetTrustFile(const std::u16string& path) {
  impl_->trustSet = true;
  impl_->trustFile = path.empty() ? std::string() : HostPath(path);
}

bool FtpSession::IsConnected() const { return impl_->connected; }

bool FtpSession::UploadMayHaveArrived() const { return impl_->uploadMayHaveArrived; }

const std::u16string& FtpSession::HomeFolder() const { return impl_->home; }

void FtpSession::Connect(const std::u16string& address, const std::u16string& user,
                         const std::u16string& password, int attempts, int port) {
  Impl& s = *impl_;
  if (s.connected) throw CFTPException(CFTPException::sessionOpen);
  if (!s.curl) {
    // The first session of the process loads the library.
    s.api = &Curl();
    s.curl = s.api->easy_init();
    if (!s.curl) throw CFTPException(CFTPException::noInternet);
    s.multi = s.api->multi_init();
    if (!s.multi) throw CFTPException(CFTPException::noInternet);
  }
  s.tls = IsTlsAddress(address);
  std::string host = UrlHost(PlainAddress(address));
  if (host.empty()) throw CFTPException(CFTPException::noInternet, u"", 0, CFTPException::hostNotFound);
  if (s.tls && !s.trustSet) {
    std::u16string own = MFile::ProgramFolder() + kTrustFileName;
    s.trustFile = access(HostPath(own).c_str(), F_OK) == 0 ? HostPath(own) : std::string();
  }
  s.user = WideToUtf8(user);
  s.password = WideToUtf8(password);
  // USER and PASS are sent as they are: a line break in either would let it
  // carry a second command.
  if (HasControl(s.user) || HasControl(s.password))
    throw CFTPException(CFTPException::loginFailed, u"", 0, CFTPException::loginRefused);
  unsigned p = static_cast<unsigned>(port) & 0xFFFFu;
  if (p == 0) p = 21;
  s.base = "ftp://" + host + ":" + std::to_string(p);

  // A request without a transfer logs in (the library asks PWD right after
  // login); the server's features wait for the first listing.
  bool loggedIn = false;
  int32_t cause = CFTPException::noCause;
  int32_t reason = CFTPException::noReason;
  for (int i = 0; i < attempts && !loggedIn; ++i) {
    s.Reset(s.base + "/");
    s.api->easy_setopt(s.curl, CURLOPT_NOBODY, 1L);
    CURLcode rc = s.Perform(Phase::login);
    if (rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_URL_MALFORMAT)
      throw CFTPException(CFTPException::noInternet, u"", 0, CFTPException::hostNotFound);
    loggedIn = rc == CURLE_OK;
    cause = s.tls ? TlsCause(*s.api, s.curl, rc) : CFTPException::noCause;
    if (!loggedIn) reason = s.ReasonOf(rc, Phase::login);
    if (s.cancelled) break;
  }
  if (!loggedIn) throw CFTPException(CFTPException::loginFailed, u"", 0, reason).Because(cause);

  // Without a reported folder the server's root stands in: every path then
  // begins at "/".
  const char* entry = nullptr;
  s.api->easy_getinfo(s.curl, CURLINFO_FTP_ENTRY_PATH, &entry);
  s.home = entry ? Utf8ToWide(entry) : std::u16string();
  s.featuresKnown = false;
  s.mlsd = false;
  s.connected = true;
}

void FtpSession::ListFolder(const MPath& folder, std::vector<std::u16string>& entries) {
  impl_->Require();
  MPath full = impl_->ServerPath(folder);
  entries = impl_->List(full);
}

void FtpSession::MakeFolders(const MPath& folder) {
  Impl& s = *impl_;
  s.Require();
  MPath rest(folder.Text(), MPath::kServerSeparator);
  std::deque<std::u16string> components;
  while (!rest.Empty()) {
    std::u16string c = rest.SplitLastComponent();
    // "a//b" or a lone "/" names no folder of its own.
    if (!c.empty()) components.push_front(c);
  }
  MPath f(s.home, MPath::kServerSeparator);
  for (const std::u16string& x : components) {
    std::vector<std::u16string> listing = s.List(f);
    MPath parent = f;
    f.Append(x);
    bool exists = false;
    for (const std::u16string& e : listing)
      if (e == u"<DIR>" + x) exists = true;
    if (!exists) s.MakeFolder(parent, f);
  }
}

void FtpSession::GetFiles(const MPath& deviceFolder, const MPath& serverFolder,
                          const std::vector<std::u16string>& names) {
  Impl& s = *impl_;
  s.Require();
  MPath serverBase = s.ServerPath(serverFolder);
  int steps = static_cast<int>(names.size());
  for (int k = 0; k < steps; ++k) {
    const std::u16string& name = names[k];
    MPath server = serverBase;
    server.Append(name);
    // A name from a server listing must not lead out of the device folder.
    if (!IsPlainFileName(name)) throw CFTPException(CFTPException::downloadFailed, server.Text());
    MPath device = deviceFolder;
    device.Append(name);
    s.Fetch(server, device, name, k + 1, steps);
  }
}

void FtpSession::PutFiles(const MPath& deviceFolder, const MPath& serverFolder,
                          const std::vector<std::u16string>& names, bool makeFolders) {
  Impl& s = *impl_;
  s.Require();
  if (makeFolders) MakeFolders(serverFolder);
  MPath serverBase = s.ServerPath(serverFolder);
  for (const std::u16string& name : names) {
    MPath device = deviceFolder;
    device.Append(name);
    if (!IsPlainFileName(name)) throw CFTPException(CFTPException::uploadFailed, device.Text());
    MPath server = serverBase;
    server.Append(name);
    s.Store(device, server, serverBase, name);
  }
}

bool FtpSession::FileInfo(const MPath& serverFolder, const std::u16string& name, int64_t* size,
                          int64_t* modified) {
  Impl& s = *impl_;
  s.Require();
  MPath file = s.ServerPath(serverFolder);
  file.Append(name);
  if (!IsPlainFileName(name)) throw CFTPException(CFTPException::downloadFailed, file.Text());
  // Without a transfer the library asks MDTM and SIZE of the file.
  s.Reset(s.FileUrl(file));
  s.api->easy_setopt(s.curl, CURLOPT_NOBODY, 1L);
  s.api->easy_setopt(s.curl, CURLOPT_FILETIME, 1L);
  // The library hands the answers on as header lines of the "body".
  std::string ignored;
  s.api->easy_setopt(s.curl, CURLOPT_WRITEFUNCTION, AppendToString);
  s.api->easy_setopt(s.curl, CURLOPT_WRITEDATA, &ignored);
  if (s.Perform(Phase::command) != CURLE_OK) return false;
  curl_off_t length = -1, time = -1;
  s.api->easy_getinfo(s.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  s.api->easy_getinfo(s.curl, CURLINFO_FILETIME_T, &time);
  if (length < 0) return false;
  if (size) *size = length;
  if (modified) *modified = time;
  return true;
}

void FtpSession::MoveFile(const MPath& from, const MPath& to, const std::u16string& name) {
  Impl& s = *impl_;
  s.Require();
  MPath source = s.ServerPath(from);
  source.Append(name);
  MPath target = s.ServerPath(to);
  target.Append(name);
  if (!IsPlainFileName(name) ||
      !s.Quote(s.ServerPath(from), {"RNFR " + WideToUtf8(source.Text()), "RNTO " + WideToUtf8(target.Text())}))
    throw CFTPException(CFTPException::deleteFileFailed, source.Text());
}

void FtpSession::RenameFile(const MPath& serverFolder, const std::u16string& from, const std::u16string& to) {
  Impl& s = *impl_;
  s.Require();
  MPath folder = s.ServerPath(serverFolder);
  MPath source = folder, target = folder;
  source.Append(from);
  target.Append(to);
  if (!IsPlainFileName(from) || !IsPlainFileName(to) ||
      !s.Quote(folder, {"RNFR " + WideToUtf8(source.Text()), "RNTO " + WideToUtf8(target.Text())}))
    throw CFTPException(CFTPException::deleteFileFailed, source.Text());
}

void FtpSession::DeleteFile(const MPath& serverFolder, const std::u16string& name) {
  Impl& s = *impl_;
  s.Require();
  MPath folder = s.ServerPath(serverFolder);
  MPath file = folder;
  file.Append(name);
  if (!IsPlainFileName(name) || !s.Quote(folder, {"DELE " + WideToUtf8(file.Text())}))
    throw CFTPException(CFTPException::deleteFileFailed, file.Text());
}

}  // namespace trelan
