// Synchronisation over loopback against the stock tools doing the same
// transfer, in one run and against one FTP server (pyftpdlib on
// 127.0.0.1):
//
//   download  DownloadData of the office tool's demo base archive of 50k
//             customers and 100k goods (trelan-data demo; fetch, unpack, index rebuild of both tables, position
//             stored) versus curl fetching the same archive plus unzip
//             unpacking it;
//   send      SendOrder of one order (check, write, upload, record, purge)
//             versus curl -T of the same file.
//
// Each side runs several times; the medians are compared (ratio Trelan /
// tools, below 1: Trelan is faster). The closing lines give the ratios and
// the peak memory of this process (ru_maxrss). The FTP password is handed
// to the server and to curl in files of mode 0600, never on a command line.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "data/CfgFiles.h"
#include "data/KupacTable.h"
#include "data/RobaTable.h"
#include "ftp/FtpSession.h"
#include "platform/Folder.h"
#include "platform/Text.h"
#include "platform/Ui.h"
#include "sync/TrelanDoc.h"

// Builds a temporary tree holding an FTP server's root, a device folder and a folder for curl,
// then times the program's own download and order upload against the tools on the same files. Main
// drives the run: it generates the archive, starts Server, fills the settings with that server's
// port and a fresh password, and runs the timed loops on one CTrelanDoc. The downloads come first
// because the order uses a customer and goods codes from the downloaded tables. The sends come
// before the curl uploads because curl uploads a copy of the file SendOrder left on the server.
// Failures travel as exceptions to main.
extern char** environ;

namespace trelan {
namespace {

constexpr int kCustomers = 50000;
constexpr int kGoods = 100000;
constexpr int kDownloadRuns = 5;
constexpr int kSendRuns = 20;
constexpr const char* kUser = "bench";

// Cuts the compiler's path of this source at the last "/bench/":
// "/src/trelan/bench/sync_bench.cpp" gives "/src/trelan". A relative path stays relative, so it is
// then resolved against the folder the benchmark is started in.
std::string SourceDir() {
  std::string file = __FILE__;
  return file.substr(0, file.rfind("/bench/"));
}

// Writes everything with a single write call and counts a short write as a failure.
void WriteFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("cannot write " + path);
  // The mode given to open is narrowed by the umask and ignored for a file that exists already;
  // fchmod sets exactly the mode asked for.
  fchmod(fd, mode);
  ::close(fd);
}

// Runs a program (no shell) and waits; returns its exit status.
int Run(std::vector<std::string> args) {
  // The pointers lead into the strings of args, which is this function's own copy, so they hold as
  // long as neither the vector nor its strings change before the spawn.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output is discarded; what curl or unzip writes to standard error still reaches
  // the console.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  // posix_spawn does not search PATH, so the first argument has to be a full path such as
  // "/usr/bin/curl".
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start " + args[0]);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  // A program ended by a signal gives -1, so the callers' test for a non-zero result catches that
  // as well.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Binds to port 0, which makes the kernel choose an unused port, and reads the choice back with
// getsockname. The socket is closed again so that the server can bind that number itself.
int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

// Tells whether something listens on the port by making one connection and closing it at once; no
// FTP command is sent.
bool Accepts(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// pyftpdlib serving root to kUser, through the tests' server script.
class Server {
public:
  Server(const std::string& base, const std::string& root, const std::string& password) {
    port_ = FreePort();
    std::string config = base + "ftpd.json";
    // The values go into the JSON text without escaping, so none of them may hold a quote or a
    // backslash. The password made in Main is letters, a hyphen and digits.
    WriteFile(config,
              "{\"root\": \"" + root + "\", \"user\": \"" + kUser + "\", \"password\": \"" + password +
                  "\", \"port\": " + std::to_string(port_) + ", \"log\": \"" + base + "ftpd.log\", \"login\": \"/\"}",
              0600);
    std::vector<std::string> args = {"/usr/bin/python3", "-I", SourceDir() + "/tests/support/ftpd.py", config};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("cannot start pyftpdlib");
    // Waits for at most 200 pauses of 25 ms, about 5 seconds, and goes on as soon as the port
    // answers. The probe after the loop tells a late start from none.
    for (int i = 0; i < 200 && !Accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (!Accepts(port_)) throw std::runtime_error("pyftpdlib did not come up");
  }
  ~Server() {
    // The wait after the signal collects the child, so the server has really ended when the
    // destructor returns.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  int port() const { return port_; }

private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// Message boxes swallowed; questions (the resend) answered Yes.
class QuietUi : public UiServices {
public:
  MsgResult MessageBox(const std::u16string& text, const std::u16string&, MsgButtons buttons, MsgIcon) override {
    // Keeps the latest text, which Main adds to its exception when DownloadData or SendOrder
    // returns false.
    last = text;
    return buttons == MsgButtons::YesNo ? MsgResult::Yes : MsgResult::Ok;
  }
  std::u16string last;
};

// The base archive: the office tool's deterministic demo data set of the
// benchmark's size (trelan-data, built beside this benchmark).
std::string MakeBaseArchive(const std::string& path) {
  char exe[4096];
  // readlink writes no closing zero, so the string is built from the length it returns.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) throw std::runtime_error("cannot find the benchmark's own folder");
  std::string folder(exe, static_cast<size_t>(n));
  folder = folder.substr(0, folder.find_last_of('/') + 1);
  // The demo folder lies beside the wanted archive, so the rename below stays within one file
  // system. For ".../root/data/ppc01000.zip" it is ".../root/data/demo/".
  const std::string out = path.substr(0, path.find_last_of('/') + 1) + "demo/";
  const std::string command = "'" + folder + "trelan-data' demo '" + out + "' --customers " +
                              std::to_string(kCustomers) + " --goods " + std::to_string(kGoods) + " >/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("trelan-data demo failed: " + command);
  std::filesystem::rename(out + "ppc01000.zip", path);
  std::filesystem::remove_all(out);
  return path;
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Takes its own copy to sort, so the caller's order of runs is kept. The list must not be empty.
// Five values give the third smallest; twenty give the eleventh, the upper of the two middle ones.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A high-water mark that never falls during the process, in KiB on Linux. RUSAGE_SELF leaves out
// the FTP server, curl, unzip and the data generator, which are processes of their own.
long PeakRssKb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

int Main() {
  char templ[] = "/tmp/trelan-sync-bench-XXXXXX";
  if (!mkdtemp(templ)) throw std::runtime_error("mkdtemp");
  const std::string base = std::string(templ) + "/";
  const std::string root = base + "root/";
  const std::string device = base + "device/";
  const std::string tools = base + "tools/";
  for (const std::string& d : {root, root + "data/", root + "orders/", device, tools})
    std::filesystem::create_directories(d);

  std::random_device rd;
  const std::string password = "Bench-" + std::to_string(rd()) + std::to_string(rd());
  std::printf("generating the base archive of %d customers and %d goods...\n", kCustomers, kGoods);
  MakeBaseArchive(root + "data/ppc01000.zip");
  const auto archiveBytes = std::filesystem::file_size(root + "data/ppc01000.zip");
  Server server(base, root, password);

  // curl reads the user and password from a private config file.
  const std::string curlConfig = tools + "curl.cfg";
  // The ftp-port setting makes curl use active mode, where the server opens the data connection
  // back to it; "-" means the address of the control connection. Silent with show-error drops the
  // progress meter but keeps error messages.
  WriteFile(curlConfig, "user = \"" + std::string(kUser) + ":" + password + "\"\nsilent\nshow-error\nftp-port = \"-\"\n",
            0600);
  const std::string url = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/";

  SetProgramFolderOverride(Utf8ToWide(device));
  QuietUi ui;
  InstallUi(&ui);
  theCfg.Load();
  // A reference into theCfg, so the assignments below change the shared settings directly and
  // SaveLocal then stores them.
  LocalCfgRec& local = theCfg.local;
  local.oprCode = 7;
  SetFieldText(local.oprName, u"Bench");
  SetFieldText(local.ftpAddress, u"127.0.0.1");
  SetFieldText(local.ftpUser, Utf8ToWide(kUser));
  SetFieldText(local.ftpPassword, Utf8ToWide(password));
  local.ftpPort = server.port();
  SetFieldText(local.ftpDataFolder, u"data");
  SetFieldText(local.ftpOrderFolder, u"orders");
  theCfg.SaveLocal();

  std::vector<double> trelanDownload, toolsDownload, trelanSend, toolsSend;
  long rssAfterDownload = 0;
  {
    CTrelanDoc doc(theCfg);
    for (int run = 0; run < kDownloadRuns; ++run) {
      // Gives each run the same update state to start from, whatever the run before left behind;
      // it is set before the clock starts.
      theCfg.SetUpdateState(1, 0);
      auto t0 = std::chrono::steady_clock::now();
      if (!doc.DownloadData()) throw std::runtime_error("DownloadData failed: " + WideToUtf8(ui.last));
      auto t1 = std::chrono::steady_clock::now();
      trelanDownload.push_back(Seconds(t0, t1));
      // Checked after the clock has stopped. These two codes are also used by the order built
      // below.
      if (doc.Kupac().FindByCode(1000) == 0 || doc.FindGoods("10001") == 0)
        throw std::runtime_error("customers or goods missing after the download");

      // Removed outside the timed part, so unzip fills an empty folder in each run. The tools'
      // time includes starting both processes and waiting for them.
      std::filesystem::remove_all(tools + "out");
      auto t2 = std::chrono::steady_clock::now();
      if (Run({"/usr/bin/curl", "-K", curlConfig, "-o", tools + "ppc01000.zip", url + "data/ppc01000.zip"}) != 0)
        throw std::runtime_error("curl download failed");
      if (Run({"/usr/bin/unzip", "-o", "-q", tools + "ppc01000.zip", "-d", tools + "out"}) != 0)
        throw std::runtime_error("unzip failed");
      auto t3 = std::chrono::steady_clock::now();
      toolsDownload.push_back(Seconds(t2, t3));
    }
    rssAfterDownload = PeakRssKb();

    // Where the download's time goes: fetch, unpack, index rebuild.
    {
      auto t0 = std::chrono::steady_clock::now();
      {
        // The session ends with this block, before t1 is taken, so closing the connection counts
        // as part of the fetch.
        FtpSession session;
        session.Connect(u"127.0.0.1", Utf8ToWide(kUser), Utf8ToWide(password), 1, server.port());
        session.GetFiles(MPath(Utf8ToWide(device)), MPath(u"data", MPath::kServerSeparator), {u"ppc01000.zip"});
      }
      auto t1 = std::chrono::steady_clock::now();
      // The tables are closed while their files are replaced and opened again afterwards; both
      // steps count as unpacking. ApplyUpdates(true) then rebuilds the indexes, timed for each
      // table.
      doc.Kupac().Close();
      doc.Roba().Close();
      doc.ExtractArchive(u"ppc01000.zip");
      doc.Kupac().Open();
      doc.Roba().Open();
      auto t2 = std::chrono::steady_clock::now();
      doc.Kupac().ApplyUpdates(true);
      auto t3 = std::chrono::steady_clock::now();
      doc.Roba().ApplyUpdates(true);
      auto t4 = std::chrono::steady_clock::now();
      std::printf("download phases: fetch %.1f ms, unpack %.1f ms, customers index %.1f ms, goods index %.1f ms\n",
                  Seconds(t0, t1) * 1e3, Seconds(t1, t2) * 1e3, Seconds(t2, t3) * 1e3, Seconds(t3, t4) * 1e3);
      std::filesystem::remove(device + "ppc01000.zip");
    }

    // One order, sent again and again (the resend question is answered Yes).
    doc.SelectOrder(0);
    doc.SetCustomer(1000);
    for (int i = 0; i < 20; ++i) {
      // The first pass passes "10001", 1 and 10.5, the last one "10020", 20 and 29.5.
      doc.StoreLine(Format("%d", 10001 + i).c_str(), i + 1, 10.5 + i);
      doc.ClearLine();
    }
    const int32_t order = doc.GetCurrentOrderIndex();
    for (int run = 0; run < kSendRuns; ++run) {
      auto t0 = std::chrono::steady_clock::now();
      if (!doc.SendOrder(order)) throw std::runtime_error("SendOrder failed: " + WideToUtf8(ui.last));
      auto t1 = std::chrono::steady_clock::now();
      trelanSend.push_back(Seconds(t0, t1));
    }
    NardRec header;
    doc.Nard().ReadOrderHeader(order, &header);
    // The operator code 7 set above times 100000 plus the order number, padded to eight digits:
    // order number 1 gives "00700001.txt". A different oprCode needs the same change here.
    const std::string name = Format("%08d.txt", 7 * 100000 + header.number);
    std::filesystem::copy_file(root + "orders/" + name, tools + name,
                               std::filesystem::copy_options::overwrite_existing);
    for (int run = 0; run < kSendRuns; ++run) {
      auto t0 = std::chrono::steady_clock::now();
      // With a URL that ends in '/', curl adds the local file's name, so each upload replaces the
      // same file on the server.
      if (Run({"/usr/bin/curl", "-K", curlConfig, "-T", tools + name, url + "orders/"}) != 0)
        throw std::runtime_error("curl upload failed");
      auto t1 = std::chrono::steady_clock::now();
      toolsSend.push_back(Seconds(t0, t1));
    }
  }
  // Takes the pointer to the local ui away before ui goes out of scope. The document that used it
  // was destroyed at the end of the block above.
  InstallUi(nullptr);

  const double d1 = Median(trelanDownload), d2 = Median(toolsDownload);
  const double s1 = Median(trelanSend), s2 = Median(toolsSend);
  std::printf("base archive: %llu bytes (%d customers, %d goods)\n", static_cast<unsigned long long>(archiveBytes),
              kCustomers, kGoods);
  // The aims are printed for the reader only; a ratio above them does not change the exit status.
  std::printf("download+apply  Trelan %8.1f ms   curl+unzip %8.1f ms   ratio %.2f (aim <= 1.5)\n", d1 * 1e3,
              d2 * 1e3, d1 / d2);
  std::printf("send one order  Trelan %8.1f ms   curl -T    %8.1f ms   ratio %.2f (aim <= 1.2)\n", s1 * 1e3,
              s2 * 1e3, s1 / s2);
  std::printf("peak memory (ru_maxrss): %ld KiB after the downloads, %ld KiB at the end\n", rssAfterDownload,
              PeakRssKb());
  std::filesystem::remove_all(base);
  return 0;
}

}  // namespace
}  // namespace trelan

int main() {
  try {
    return trelan::Main();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sync_bench: %s\n", e.what());
    return 1;
  }
}
