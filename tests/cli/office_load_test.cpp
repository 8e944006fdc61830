// The office under load, run by hand (it starts some 4000 processes):
//
//   build/test_cli --gtest_also_run_disabled_tests --gtest_filter='OfficeLoad.*'
//
// DEVICES (default 200) devices, each a trelan-cli with its own program
// folder, send ORDERS (default 10) orders each, all at once, to one vsftpd
// on 127.0.0.1, while trelan-data collect runs every second. Afterwards
// every order a device sent is once in the records with its lines, no
// order file is left on the server, the last collect run succeeded, and the
// test prints the time, the server's CPU and the collector's CPU, and the
// messages of the collect runs that failed (a run that cannot log in
// leaves its work to the next).
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/FtpServer.h"
#include "tests/support/TestSupport.h"

namespace trelan {
namespace {

using test::FtpServer;
using test::ScratchFolder;
using test::WriteFileBytes;

int FromEnv(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

std::string Bin(const std::string& name) { return std::string(TRELAN_BINARY_DIR) + "/" + name; }

pid_t Spawn(const std::string& command) {
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Seconds of CPU (user + system) of a process and its reaped children.
double ProcessCpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  double ticks = 0;
  for (int i = 3; fields >> f; ++i)
    if (i >= 14 && i <= 17) ticks += std::atof(f.c_str());  // utime stime cutime cstime
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

TEST(OfficeLoad, DISABLED_DevicesSendAtOnceWhileCollectRunsEverySecond) {
  const int devices = FromEnv("DEVICES", 200), orders = FromEnv("ORDERS", 10);
  if (!FtpServer::Missing(FtpServer::Kind::vsftpd).empty()) GTEST_SKIP() << FtpServer::Missing(FtpServer::Kind::vsftpd);
  FtpServer server;
  std::string why;
  ASSERT_TRUE(server.Start(FtpServer::Kind::vsftpd, &why)) << why;
  server.AddFolder("data");
  server.AddFolder("orders");
  ScratchFolder dir(false);
  const std::string office = dir.File("office"), tool = Bin("trelan-data"), cli = Bin("trelan-cli");
  mkdir(office.c_str(), 0700);
  WriteFileBytes(office + "/ftp.ini", "address=127.0.0.1\nport=" + std::to_string(server.port()) +
                                          "\nuser=" + server.userUtf8() + "\npassword=" + server.passwordUtf8() +
                                          "\ndataFolder=data\nordersFolder=orders\n");
  WriteFileBytes(dir.File("customers.csv"),
                 "code,name,text2,text3,saldo,uValuti,vanValute\n1001,Kupac,Ulica 1,Beograd,0,0,0\n");
  WriteFileBytes(dir.File("goods.csv"), "code,name,mera,pak,rok,cena,zaliha\nA1,Artikal,kom,1,0,10,5\n");
  WriteFileBytes(dir.File("Trelan.ini"), "orderFileLines=29\norderLinePrices=1\n");
  ASSERT_EQ(
      0, test::RunCommand(tool + " publish --folder " + office + " --customers " + dir.File("customers.csv") +
                          " --goods " + dir.File("goods.csv") + " --config " + dir.File("Trelan.ini") + " >/dev/null"));

  // The devices: settings and the company's data, ten at a time.
  WriteFileBytes(dir.File("password"), server.passwordUtf8() + "\n");
  std::string setup =
      "for d in $(seq 1 " + std::to_string(devices) + "); do echo $d; done | xargs -P 10 -I{} sh -c '" + cli +
      " --folder " + dir.File("dev{}") +
      " config set oprCode={} oprName=Op nextOrderNo=1 ftpAddress=127.0.0.1 ftpPort=" + std::to_string(server.port()) +
      " ftpUser=" + server.userUtf8() + " ftpDataFolder=data ftpOrderFolder=orders --password-stdin <" +
      dir.File("password") + " >/dev/null && " + cli + " --folder " + dir.File("dev{}") + " download >/dev/null 2>&1'";
  ASSERT_EQ(0, test::RunCommand(setup));

  // Each device takes its orders one after the other and sends each; a
  // send that fails is tried again, as an operator would (a resend).
  const auto start = std::chrono::steady_clock::now();
  const double serverCpuBefore = ProcessCpu(server.pid());
  std::vector<pid_t> running;
  for (int d = 1; d <= devices; ++d) {
    const std::string f = cli + " --folder " + dir.File("dev" + std::to_string(d));
    const std::string out = dir.File("send" + std::to_string(d) + ".out");
    running.push_back(Spawn("for i in $(seq 1 " + std::to_string(orders) + "); do n=$(" + f +
                            " order new --customer 1001 --term 15 --delivery 1 --line A1:$i) || exit 1; "
                            "tries=0; until " +
                            f + " --yes send $n >" + out + " 2>&1; do tries=$((tries+1)); " + "echo $(cat " + out +
                            ") >>" + dir.File("resends") + "; [ $tries -lt 5 ] || exit 2; sleep 1; done; done"));
  }
  const std::string collect = tool + " collect --folder " + office + " --config " + dir.File("Trelan.ini") + " >" +
                              dir.File("collect.out") + " 2>&1";
  double collectorCpu = 0;
  int collectRuns = 0, failedDevices = 0;
  // A run that fails (the server too busy to log the office in within its
  // deadline, say) leaves its work to the next; its messages are shown.
  std::map<std::string, int> collectFailures;
  bool lastRunOk = false;
  std::set<pid_t> left(running.begin(), running.end());
  double devicesDone = 0;
  for (;;) {
    const auto tick = std::chrono::steady_clock::now();
    pid_t c = Spawn(collect);
    int status = 0;
    rusage use{};
    wait4(c, &status, 0, &use);
    collectorCpu += Seconds(use.ru_utime) + Seconds(use.ru_stime);
    ++collectRuns;
    lastRunOk = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!lastRunOk) {
      std::string out;
      test::RunCommand("grep -v '^taken: \\|^replaced: \\|^waiting: ' " + dir.File("collect.out"), &out);
      ++collectFailures[out];
    }
    for (auto it = left.begin(); it != left.end();) {
      int s = 0;
      if (waitpid(*it, &s, WNOHANG) == *it) {
        failedDevices += !(WIFEXITED(s) && WEXITSTATUS(s) == 0);
        it = left.erase(it);
      } else {
        ++it;
      }
    }
    if (left.empty() && devicesDone == 0)
      devicesDone = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bool serverEmpty = true;
    for (const char* folder : {"orders", "orders/collecting"}) {
      std::string out;
      test::RunCommand("find " + server.HostPath(folder) + " -maxdepth 1 -type f -name '*.txt' | head -1", &out);
      serverEmpty &= out.empty();
    }
    if (left.empty() && serverEmpty) break;
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (left.empty() && now - devicesDone > 120) {
      ADD_FAILURE() << "order files are still on the server two minutes after the devices ended";
      break;
    }
    std::this_thread::sleep_until(tick + std::chrono::seconds(1));
  }
  const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double serverCpu = ProcessCpu(server.pid()) - serverCpuBefore;
  EXPECT_EQ(0, failedDevices);
  EXPECT_TRUE(lastRunOk);
  int failedRuns = 0;
  for (const auto& [message, count] : collectFailures) {
    std::printf("%d collect runs failed with:\n%s", count, message.c_str());
    failedRuns += count;
  }

  // Every order once, with its one line of quantity i.
  std::ifstream records(office + "/orders.csv");
  std::string line;
  std::getline(records, line);
  std::map<std::string, int> rows;
  while (std::getline(records, line)) {
    size_t c = line.find(".txt,");
    ASSERT_NE(std::string::npos, c) << line;
    ++rows[line.substr(c - 8, 12)];
  }
  int missing = 0, doubled = 0;
  for (int d = 1; d <= devices; ++d)
    for (int i = 1; i <= orders; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%08d.txt", d * 100000 + i);
      auto it = rows.find(name);
      missing += it == rows.end();
      doubled += it != rows.end() && it->second != 1;
    }
  EXPECT_EQ(0, missing);
  EXPECT_EQ(0, doubled);
  EXPECT_EQ(static_cast<size_t>(devices * orders), rows.size());
  std::string resends;
  test::RunCommand("cat " + dir.File("resends") + " 2>/dev/null | wc -l", &resends);
  std::string causes;
  test::RunCommand("sort " + dir.File("resends") + " 2>/dev/null | uniq -c | sort -rn | head -5", &causes);
  std::printf("the failed sends' messages:\n%s", causes.c_str());
  std::printf(
      "%d devices x %d orders: devices done after %.1f s, all collected after %.1f s; "
      "%d collect runs (%d failed); vsftpd CPU %.2f s; collect CPU %.2f s (%.3f s a run); resends %s",
      devices, orders, devicesDone, total, collectRuns, failedRuns, serverCpu, collectorCpu,
      collectorCpu / collectRuns, resends.c_str());
}

}  // namespace
}  // namespace trelan
