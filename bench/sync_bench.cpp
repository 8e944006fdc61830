// Synchronisation over loopback, whole process against whole process, in
// one run and against one FTP server (pyftpdlib on 127.0.0.1):
//
//   download  trelan-cli download of the office tool's demo base archive
//             (trelan-data demo; TRELAN_BENCH_GOODS goods, default 100k,
//             and half as many customers): fetch, unpack, index build of
//             both tables, all flushed; versus curl fetching the same
//             archive, bsdtar (libarchive, zlib's inflate) unpacking it and
//             sync flushing what was unpacked;
//   send      trelan-cli send of one order of 20 lines from a device that
//             holds TRELAN_BENCH_ORDERS stored orders (default 1000): open,
//             check, write, upload, record, clean-up; versus curl -T of the
//             same file.
//
// The two sides take turns, A B A B ...; each pair gives a ratio (Trelan /
// tools, below 1: Trelan is faster), printed as the median with the
// smallest and largest. Peak memory is each side's largest process
// (ru_maxrss of the finished children). The FTP password is handed to the
// server and to curl in files of mode 0600, never on a command line.
#include <arpa/inet.h>
#include <errno.h>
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
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchSize.h"
#include "bench/support/OrderStore.h"
#include "data/CfgFiles.h"
#include "platform/Folder.h"
#include "platform/Text.h"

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

const int kGoods = bench::SizeFromEnv("TRELAN_BENCH_GOODS", 100000);
const int kCustomers = std::max(1, kGoods / 2);
const int32_t kOrders = bench::SizeFromEnv("TRELAN_BENCH_ORDERS", 1000);
const int kDownloadRuns = bench::SizeFromEnv("TRELAN_BENCH_DOWNLOADS", 5);
const int kSendRuns = bench::SizeFromEnv("TRELAN_BENCH_SENDS", 15);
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

struct Child {
  int status = -1;  // the exit status, -1 when it did not exit
  double seconds = 0;
  long peakKib = 0;  // ru_maxrss
};

// Runs a program (no shell) with its output into the file out (by default
// discarded) and waits.
Child Run(std::vector<std::string> args, const std::string& out = "/dev/null") {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const auto t0 = std::chrono::steady_clock::now();
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start " + args[0]);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage ru{};
  while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  Child c;
  c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  c.peakKib = ru.ru_maxrss;
  return c;
}

// Runs the programs one after the other, each to a zero exit status.
Child RunAll(const std::vector<std::vector<std::string>>& commands) {
  Child all;
  all.status = 0;
  for (const auto& command : commands) {
    Child c = Run(command);
    if (c.status != 0) throw std::runtime_error(command[0] + (command.size() > 1 ? " " + command[1] : "") + " failed");
    all.seconds += c.seconds;
    all.peakKib = std::max(all.peakKib, c.peakKib);
  }
  return all;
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

// The base archive: the office tool's deterministic demo data set of the
// benchmark's size (trelan-data, built beside this benchmark).
std::string MakeBaseArchive(const std::string& folder, const std::string& path) {
  const std::string out = path.substr(0, path.find_last_of('/') + 1) + "demo/";
  const std::string command = "'" + folder + "trelan-data' demo '" + out + "' --customers " +
                              std::to_string(kCustomers) + " --goods " + std::to_string(kGoods) + " >/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("trelan-data demo failed: " + command);
  std::filesystem::rename(out + "ppc01000.zip", path);
  std::filesystem::remove_all(out);
  return path;
}

// The folder of this executable, where trelan-cli and trelan-data are built.
std::string BuildFolder() {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) throw std::runtime_error("cannot find the benchmark's own folder");
  std::string folder(exe, static_cast<size_t>(n));
  return folder.substr(0, folder.find_last_of('/') + 1);
}

// A ratio's median, smallest and largest over the pairs.
struct Spread {
  double median = 0, min = 0, max = 0;
};
Spread SpreadOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

double Median(std::vector<double> v) { return SpreadOf(std::move(v)).median; }

// Both sides run by turns, the first of each pair alternating, each pair
// after before(): each side's times and largest peak, and the ratios.
struct Turns {
  std::vector<double> ours, peer, ratio;
  long oursKib = 0, peerKib = 0;
};
Turns TakeTurns(int runs, const std::function<void()>& before, const std::vector<std::vector<std::string>>& ours,
                const std::vector<std::vector<std::string>>& peer) {
  Turns t;
  for (int run = 0; run < runs; ++run) {
    before();
    Child a, b;
    if (run % 2 == 0) {
      a = RunAll(ours);
      b = RunAll(peer);
    } else {
      b = RunAll(peer);
      a = RunAll(ours);
    }
    t.ours.push_back(a.seconds);
    t.peer.push_back(b.seconds);
    t.ratio.push_back(a.seconds / b.seconds);
    t.oursKib = std::max(t.oursKib, a.peakKib);
    t.peerKib = std::max(t.peerKib, b.peakKib);
  }
  return t;
}

// Stored orders of the device besides the one that is sent: 20 lines each,
// made within the last hour (none is old enough for the clean-up), every
// other one sent.
void WriteStoredOrders(const std::string& device) {
  const int64_t now = static_cast<int64_t>(time(nullptr));
  auto header = [now](int32_t r) {
    NardRec h;
    h.number = r % 2 == 0 ? r : 0;
    h.created = now - 3600 + r % 1800;
    h.sentAt = h.number != 0 ? h.created + 10 : 0;
    h.customer = 1000 + r % 97;
    h.term = 30;
    h.lineCount = 20;
    for (int32_t n = 1; n <= 20; ++n) h.total += n * 1.5;
    return h;
  };
  auto item = [](int32_t r, int32_t n) {
    ItemRec l;
    l.lineNo = n;
    l.orderRecNo = r;
    PutField(l.code, sizeof l.code, Format("%d", 10001 + (r * 31 + n) % std::max(1, kGoods)));
    l.qty = n;
    l.price = 1.5;
    return l;
  };
  bench::WriteOrderStore(Utf8ToWide(device), kOrders, 20, header, item);
}

int Main() {
  const std::string bin = BuildFolder();
  const std::string cli = bin + "trelan-cli";
  if (access(cli.c_str(), X_OK) != 0 || access((bin + "trelan-data").c_str(), X_OK) != 0)
    throw std::runtime_error("trelan-cli and trelan-data must be built beside the benchmark");
  for (const char* tool : {"/usr/bin/curl", "/usr/bin/bsdtar", "/usr/bin/sync"})
    if (access(tool, X_OK) != 0)
      throw std::runtime_error(std::string(tool) + " is missing (Debian packages curl, libarchive-tools)");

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
  std::printf("generating the base archive of %d customers and %d goods, %d stored orders...\n", kCustomers, kGoods,
              kOrders);
  std::fflush(stdout);
  MakeBaseArchive(bin, root + "data/ppc01000.zip");
  const auto archiveBytes = std::filesystem::file_size(root + "data/ppc01000.zip");
  Server server(base, root, password);

  // curl reads the user and password from a private config file.
  const std::string curlConfig = tools + "curl.cfg";
  WriteFile(curlConfig, "user = \"" + std::string(kUser) + ":" + password + "\"\nsilent\nshow-error\nftp-port = \"-\"\n",
            0600);
  const std::string url = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/";

  // The device's settings, written as the program writes them.
  SetProgramFolderOverride(Utf8ToWide(device));
  theCfg.Load();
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

  const std::string folder = "--folder=" + device;
  // Every download fetches the base archive again: the settings say that
  // series 1 has no update applied yet (not counted).
  auto resetUpdates = [] {
    theCfg.Load();
    theCfg.SetUpdateState(1, 0);
  };
  const std::vector<std::string> download = {cli, folder, "download"};
  // The first download, not counted, puts the tables in place.
  resetUpdates();
  RunAll({download});
  WriteStoredOrders(device);

  // The unpacked files the peer flushes: the archive's entries.
  std::vector<std::string> unpacked;
  {
    RunAll({{"/usr/bin/curl", "-K", curlConfig, "-o", tools + "ppc01000.zip", url + "data/ppc01000.zip"},
            {"/usr/bin/bsdtar", "-x", "-f", tools + "ppc01000.zip", "-C", tools}});
    for (const auto& e : std::filesystem::directory_iterator(tools))
      if (e.is_regular_file() && e.path().filename() != "curl.cfg") unpacked.push_back(e.path().string());
    std::sort(unpacked.begin(), unpacked.end());
  }
  std::vector<std::string> syncCommand = {"/usr/bin/sync"};
  syncCommand.insert(syncCommand.end(), unpacked.begin(), unpacked.end());
  const std::vector<std::vector<std::string>> peerDownload = {
      {"/usr/bin/curl", "-K", curlConfig, "-o", tools + "ppc01000.zip", url + "data/ppc01000.zip"},
      {"/usr/bin/bsdtar", "-x", "-f", tools + "ppc01000.zip", "-C", tools},
      syncCommand};

  const Turns downloads = TakeTurns(kDownloadRuns, resetUpdates, {download}, peerDownload);

  // One order of 20 lines, sent again and again (--yes confirms the resend).
  std::vector<std::string> orderNew = {cli, folder, "order", "new", "--customer", "1000"};
  for (int i = 0; i < 20; ++i) {
    orderNew.push_back("--line");
    orderNew.push_back(Format("%d:%d:%.2f", 10001 + i % std::max(1, kGoods), i + 1, 10.5 + i));
  }
  std::string orderIndex;
  {
    const std::string out = tools + "order-index.txt";
    if (Run(orderNew, out).status != 0) throw std::runtime_error("trelan-cli order new failed");
    std::ifstream in(out);
    std::getline(in, orderIndex);
  }
  const std::vector<std::string> send = {cli, folder, "--yes", "send", orderIndex};
  RunAll({send});
  std::string sentName;
  for (const auto& e : std::filesystem::directory_iterator(root + "orders/")) sentName = e.path().filename();
  if (sentName.empty()) throw std::runtime_error("the sent order is not on the server");
  std::filesystem::copy_file(root + "orders/" + sentName, tools + sentName,
                             std::filesystem::copy_options::overwrite_existing);
  const std::vector<std::string> peerSend = {"/usr/bin/curl", "-K", curlConfig, "-T", tools + sentName,
                                             url + "orders/"};

  const Turns sends = TakeTurns(kSendRuns, [] {}, {send}, {peerSend});

  const Spread d = SpreadOf(downloads.ratio), s = SpreadOf(sends.ratio);
  std::printf("base archive: %llu bytes (%d customers, %d goods); %d stored orders\n",
              static_cast<unsigned long long>(archiveBytes), kCustomers, kGoods, kOrders);
  std::printf("download+apply  trelan-cli %8.1f ms   curl+bsdtar+sync %8.1f ms   ratio %.2f (%.2f-%.2f over %zu)\n",
              Median(downloads.ours) * 1e3, Median(downloads.peer) * 1e3, d.median, d.min, d.max,
              downloads.ratio.size());
  std::printf("send one order  trelan-cli %8.1f ms   curl -T          %8.1f ms   ratio %.2f (%.2f-%.2f over %zu)\n",
              Median(sends.ours) * 1e3, Median(sends.peer) * 1e3, s.median, s.min, s.max, sends.ratio.size());
  std::printf("peak memory: download trelan-cli %.1f MiB, curl/bsdtar %.1f MiB; send trelan-cli %.1f MiB, curl %.1f MiB\n",
              downloads.oursKib / 1024.0, downloads.peerKib / 1024.0, sends.oursKib / 1024.0, sends.peerKib / 1024.0);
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
