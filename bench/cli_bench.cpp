// trelan-cli as scripts use it, one whole process per query, against the
// sqlite3 shell doing the same work on the same rows, in one run:
//
//   search 3      goods search printing 3 rows      name LIKE, the same columns formatted alike
//   search 19k    goods search printing 19,229 rows the same, many rows
//   get           goods get of one article           lookup by the primary key, four lines
//   config        config of a program folder         the same 25 settings from a table
//
// The rows are the office tool's demo data set of 100k goods (trelan-data
// demo): its RobaPc.dat indexed by trelan-cli, its goods.csv imported by
// the sqlite3 shell. Each query runs many times, the two sides alternating
// (and taking turns at going first), with standard output read through a
// pipe as a script would read it; the medians are compared (ratio
// trelan-cli / sqlite3, below 1: trelan-cli is faster). The aims are for the
// wall-clock ratio; the ratio of the processes' CPU time beside it varies
// less on a busy machine, where waiting for the processor adds the same to
// both sides.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kGoods = 100000;
constexpr const char* kSqlite = "/usr/bin/sqlite3";

std::string Quote(const std::string& s) { return "'" + s + "'"; }

void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

struct Times {
  double wall = 0;  // from the start to the end of the process
  double cpu = 0;   // the process's user and system time
};

// Runs the program to its end with its standard output read into *out
// (when given) and its standard error discarded.
Times Run(const std::vector<std::string>& args, std::string* out = nullptr) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    throw std::runtime_error("cannot start " + args[0]);
  }
  char buf[65536];
  for (;;) {
    ssize_t n = read(pipeFds[0], buf, sizeof buf);
    if (n > 0 && out) out->append(buf, static_cast<size_t>(n));
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  const auto t1 = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return {std::chrono::duration<double>(t1 - t0).count(), seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Case {
  const char* name;
  std::vector<std::string> cli, sqlite;
  size_t cliHeaderLines;  // lines trelan-cli prints besides the rows
  int runs;
  double aim;
};

// The goods search's columns as the search list shows them: price "%10.2f"
// and stock "%11.3f" (a negative stock as 0), or dashes without a price.
std::string SearchSql(const std::string& text) {
  return "SELECT name, CASE WHEN cena = 0 THEN '-------' ELSE printf('%10.2f', cena) END, "
         "CASE WHEN cena = 0 THEN '--------' ELSE printf('%11.3f', max(zaliha, 0)) END, code "
         "FROM goods WHERE name LIKE '%" +
         text + "%'";
}

int Main() {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) throw std::runtime_error("cannot find the benchmark's own folder");
  std::string bin(exe, static_cast<size_t>(n));
  bin = bin.substr(0, bin.find_last_of('/') + 1);
  const std::string cli = bin + "trelan-cli";
  if (access(cli.c_str(), X_OK) != 0 || access((bin + "trelan-data").c_str(), X_OK) != 0)
    throw std::runtime_error("trelan-cli and trelan-data must be built beside the benchmark");
  if (access(kSqlite, X_OK) != 0) throw std::runtime_error("the sqlite3 shell is missing (Debian package sqlite3)");

  char templ[] = "/tmp/trelan-cli-bench-XXXXXX";
  if (!mkdtemp(templ)) throw std::runtime_error("mkdtemp");
  const std::string base = std::string(templ) + "/";
  const std::string office = base + "office/", device = base + "device/", db = base + "goods.db";
  std::filesystem::create_directories(device);

  std::printf("generating the demo data set of %d goods...\n", kGoods);
  Shell(Quote(bin + "trelan-data") + " demo " + Quote(office) + " --customers 1000 --goods " +
        std::to_string(kGoods) + " >/dev/null");
  for (const char* f : {"RobaPc.dat", "Trelan.cfg"})
    std::filesystem::copy_file(office + f, device + f);
  const std::string folder = "--folder=" + device;
  Run({cli, folder, "apply", "goods", "full"});
  Run({cli, folder, "config", "set", "oprCode=7", "oprName=Bench", "nextOrderNo=1", "ftpAddress=127.0.0.1",
       "ftpUser=bench", "ftpDataFolder=data", "ftpOrderFolder=orders"});

  // The same goods, and the same settings as name/value rows, for sqlite3.
  std::string settings;
  Run({cli, folder, "config"}, &settings);
  std::string script =
      "CREATE TABLE goods(code TEXT PRIMARY KEY COLLATE NOCASE, name TEXT, mera TEXT, pak REAL, rok INTEGER, "
      "cena REAL, zaliha REAL);\n"
      ".import --csv --skip 1 " + office + "goods.csv goods\n"
      "CREATE TABLE settings(name TEXT, value TEXT);\n";
  for (size_t i = 0; i < settings.size();) {
    size_t end = settings.find('\n', i), eq = settings.find('=', i);
    if (end == std::string::npos || eq > end) throw std::runtime_error("unexpected config line");
    std::string name = settings.substr(i, eq - i), value = settings.substr(eq + 1, end - eq - 1);
    for (size_t q = value.find('\''); q != std::string::npos; q = value.find('\'', q + 2)) value.insert(q, "'");
    script += "INSERT INTO settings VALUES('" + name + "', '" + value + "');\n";
    i = end + 1;
  }
  const std::string scriptFile = base + "load.sql";
  if (FILE* f = std::fopen(scriptFile.c_str(), "w")) {
    std::fputs(script.c_str(), f);
    std::fclose(f);
  } else {
    throw std::runtime_error("cannot write " + scriptFile);
  }
  Shell(std::string(kSqlite) + " -batch " + Quote(db) + " <" + Quote(scriptFile));

  const std::string code = "60001";
  const std::vector<Case> cases = {
      {"search 3", {cli, folder, "goods", "search", "ni 100g 39"},
       {kSqlite, "-batch", "-separator", "\t", db, SearchSql("ni 100g 39")}, 1, 300, 0.5},
      {"search 19k", {cli, folder, "goods", "search", "o "},
       {kSqlite, "-batch", "-separator", "\t", db, SearchSql("o ")}, 1, 40, 1.0},
      {"get", {cli, folder, "goods", "get", code},
       {kSqlite, "-batch", "-separator", "\n", db,
        "SELECT name, printf('Mera: %s; Pak: %8.3f; Rok: %3d', mera, pak, rok), "
        "'Zaliha: ' || CASE WHEN cena = 0 THEN '--------' ELSE printf('%11.3f', max(zaliha, 0)) END, "
        "CASE WHEN cena = 0 THEN '-------' ELSE printf('%10.2f', cena) END FROM goods WHERE code = '" +
            code + "'"},
       0, 300, 0.5},
      {"config", {cli, folder, "config"}, {kSqlite, "-batch", db, "SELECT name || '=' || value FROM settings"}, 0,
       300, 0},
  };

  for (const Case& c : cases) {
    // Both sides print the same rows.
    std::string a, b;
    Run(c.cli, &a);
    Run(c.sqlite, &b);
    if (Lines(a) != Lines(b) + c.cliHeaderLines || Lines(b) == 0)
      throw std::runtime_error(std::string(c.name) + ": trelan-cli printed " + std::to_string(Lines(a)) +
                               " lines, sqlite3 " + std::to_string(Lines(b)));
    std::vector<double> wallCli, wallSqlite, cpuCli, cpuSqlite;
    auto run = [](const std::vector<std::string>& args, std::vector<double>* wall, std::vector<double>* cpu) {
      const Times t = Run(args);
      wall->push_back(t.wall);
      cpu->push_back(t.cpu);
    };
    for (int i = 0; i < c.runs; ++i) {
      if (i % 2 == 0) {
        run(c.cli, &wallCli, &cpuCli);
        run(c.sqlite, &wallSqlite, &cpuSqlite);
      } else {
        run(c.sqlite, &wallSqlite, &cpuSqlite);
        run(c.cli, &wallCli, &cpuCli);
      }
    }
    const double x = Median(wallCli), y = Median(wallSqlite);
    std::printf("%-11s %7zu rows  trelan-cli %7.2f ms   sqlite3 %7.2f ms   ratio %.2f   cpu ratio %.2f", c.name,
                Lines(b), x * 1e3, y * 1e3, x / y, Median(cpuCli) / Median(cpuSqlite));
    if (c.aim > 0) std::printf(" (aim <= %.1f)", c.aim);
    std::printf("\n");
  }
  std::filesystem::remove_all(base);
  return 0;
}

}  // namespace

int main() {
  try {
    return Main();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cli_bench: %s\n", e.what());
    return 1;
  }
}
