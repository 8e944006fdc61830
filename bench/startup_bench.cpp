// The program's start until its form is first shown, on a folder with 50k
// customers, 100k goods and 1000 stored orders of 5 lines, beside a bare Qt
// Widgets window of the same size with a label and a line edit in the
// program's font, started in the same run. Sizes: TRELAN_BENCH_GOODS,
// TRELAN_BENCH_ORDERS.
//
// Each start is a new process (this executable again, in a child mode), so
// that loading the libraries, opening the tables, the form's first show and
// the first paint all count, as when the operator starts the program. The
// child reports the monotonic time of its first paint through a pipe and
// ends at once; the parent measures from just before it started the child.
// Both run on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
// After the runs: the ratio program / bare window and the peak memory (the
// children's largest resident set) of each.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/BenchSize.h"
#include "bench/support/OrderStore.h"
#include "bench/support/RatioReporter.h"
#include "bench/support/TempFolder.h"
#include "data/CfgFiles.h"
#include "data/KupacTable.h"
#include "data/NardTable.h"
#include "data/RobaTable.h"
#include "platform/Folder.h"
#include "platform/Text.h"
#include "storage/MFile.h"
#include "ui/DialogUnits.h"
#include "ui/TrelanApp.h"

namespace trelan {
namespace {

constexpr int kCustomers = 50000;
const int kGoods = bench::SizeFromEnv("TRELAN_BENCH_GOODS", 100000);
const int32_t kOrders = bench::SizeFromEnv("TRELAN_BENCH_ORDERS", 1000);
constexpr int32_t kLinesPerOrder = 5;
constexpr int kWidth = 240;
constexpr int kHeight = 320;

namespace fs = std::filesystem;

int64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The child's report: the time of its first paint, then it ends.
[[noreturn]] void ReportAndExit(int fd) {
  int64_t t = NowNs();
  ssize_t w = write(fd, &t, sizeof t);
  _exit(w == sizeof t ? 0 : 3);
}

// The peer: a window of the same size with a label and a line edit in the
// program's font (the font is loaded and a text laid out, as the form does).
int RunBareWindow(int fd, int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setFont(ui::TemplateFont(u"MS Shell Dlg", 8));
  class Window : public QWidget {
  public:
    explicit Window(int out) : out_(out) {
      auto* layout = new QVBoxLayout(this);
      layout->addWidget(new QLabel(QStringLiteral("Šifra robe:"), this));
      layout->addWidget(new QLineEdit(QStringLiteral("0"), this));
      layout->addStretch();
    }
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      p.fillRect(rect(), palette().window());
      if (!reported_) {
        reported_ = true;
        QTimer::singleShot(0, [this] { ReportAndExit(out_); });
      }
    }

  private:
    int out_;
    bool reported_ = false;
  } window(fd);
  window.resize(kWidth, kHeight);
  window.show();
  return app.exec();
}

int RunTrelan(int fd, const std::string& folder, int argc, char** argv) {
  SetProgramFolderOverride(Utf8ToWide(folder));
  ui::StartObserver observer;
  observer.firstShown = [fd](ui::CTrelanApp&) { ReportAndExit(fd); };
  return ui::RunProgram(argc, argv, &observer);
}

// The program folder of the runs, built once.
class Fixture {
public:
  static Fixture& Get() {
    static Fixture f;
    return f;
  }
  const std::string& Folder() const { return root_; }

private:
  Fixture() {
    const std::u16string folder = Utf8ToWide(root_);
    SetProgramFolderOverride(folder);
    WriteSettings();
    WriteTable<KupacRec>(u"KupacPc.dat", kCustomers, [](int i) {
      KupacRec k;
      k.code = 1000 + i;
      PutField(k.name, sizeof k.name, Format("Kupac %d d.o.o.", i));
      PutField(k.text2, sizeof k.text2, Format("Ulica %d", i % 500));
      PutField(k.text3, sizeof k.text3, "Novi Sad");
      k.saldo = i % 1000;
      return k;
    });
    WriteTable<RobaRec>(u"RobaPc.dat", kGoods, [](int i) {
      RobaRec r;
      PutField(r.code, sizeof r.code, Format("R%05d", i));
      PutField(r.name, sizeof r.name, Format("Artikal broj %d", i));
      PutField(r.mera, sizeof r.mera, "kom");
      r.pak = 1;
      r.cena = 10 + i % 300;
      r.zaliha = i % 77;
      return r;
    });
    {
      KupacTable kupac(folder);
      kupac.ApplyUpdates(true);
      RobaTable roba(folder);
      roba.ApplyUpdates(true);
    }
    WriteOrders(folder);
    SetProgramFolderOverride(u"");
  }

  void WriteSettings() {
    CfgFiles cfg;
    cfg.Load();
    cfg.local.oprCode = 7;
    SetFieldText(cfg.local.oprName, u"Operater");
    SetFieldText(cfg.local.ftpAddress, u"127.0.0.1");
    cfg.SaveLocal();
    TrelanCfgRec central;
    central.priceEditable = 1;
    PutField(central.deliveryOptions, sizeof central.deliveryOptions, "Lično;Kombi;Pošta");
    std::string bytes(TrelanCfgRec::kSize, '\0');
    central.Encode(reinterpret_cast<unsigned char*>(bytes.data()));
    FILE* f = std::fopen((root_ + "Trelan.cfg").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  template <class Rec, class Make>
  void WriteTable(const char16_t* name, int count, Make make) {
    MFile file;
    file.OpenIn(Utf8ToWide(root_), name, Rec::kSize, MFile::FlagHeader, 0);
    file.StartBuffering();
    std::vector<unsigned char> buf(Rec::kSize);
    for (int i = 0; i < count; ++i) {
      make(i).Encode(buf.data());
      file.WriteRecord(buf.data(), i + 1);
    }
    file.EndBuffering();
    file.CloseFile();
  }

  void WriteOrders(const std::u16string& folder) {
    bench::WriteOrderStore(
        folder, kOrders, kLinesPerOrder,
        [](int32_t r) {
          NardRec h;
          h.number = r % 2 == 0 ? r : 0;
          h.created = 1700000000 + r * 60;
          h.sentAt = h.number ? h.created + 10 : 0;
          h.customer = 1000 + r % 997;
          h.lineCount = kLinesPerOrder;
          for (int32_t n = 1; n <= kLinesPerOrder; ++n) h.total += n * 1.5;
          return h;
        },
        [](int32_t r, int32_t n) {
          ItemRec l;
          l.lineNo = n;
          l.orderRecNo = r;
          PutField(l.code, sizeof l.code, Format("R%05d", (r * 31 + n) % kGoods));
          l.qty = n;
          l.price = 1.5;
          return l;
        });
  }

  bench::TempFolder temp_{"startup-bench"};
  const std::string root_ = temp_.path() + "/";
};

std::string& SelfPath() {
  static std::string path;
  return path;
}

struct Peak {
  long kib = 0;
  double cpuSeconds = 0;  // the children's user and system time, summed
  int starts = 0;
};
Peak& PeakOf(const std::string& mode) {
  static Peak program, bare;
  return mode == "program" ? program : bare;
}

// Starts this executable in the child mode; the time until its first paint.
double StartChild(const std::string& mode, benchmark::State& state) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  const std::string fd = std::to_string(fds[1]);
  const std::string& folder = Fixture::Get().Folder();
  // The operator closed the program the last time: its orders store left
  // the note of a clean close, made again here before every start (the
  // child ends without closing anything).
  if (mode == "program") {
    NardTable closed(Utf8ToWide(folder), true);
  }
  const int64_t start = NowNs();
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    execl(SelfPath().c_str(), SelfPath().c_str(), "--child", mode.c_str(), fd.c_str(), folder.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  int64_t shown = 0;
  ssize_t n = read(fds[0], &shown, sizeof shown);
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (n != sizeof shown || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    state.SkipWithError(("the " + mode + " child failed").c_str());
    return 0;
  }
  Peak& peak = PeakOf(mode);
  peak.kib = std::max(peak.kib, usage.ru_maxrss);
  peak.cpuSeconds += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  ++peak.starts;
  return static_cast<double>(shown - start) / 1e9;
}

void BM_ProgramStart(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(StartChild("program", state));
  state.counters["peak_MiB"] = PeakOf("program").kib / 1024.0;
}
BENCHMARK(BM_ProgramStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_BareWindowStart(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(StartChild("bare", state));
  state.counters["peak_MiB"] = PeakOf("bare").kib / 1024.0;
}
BENCHMARK(BM_BareWindowStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
}  // namespace trelan

int main(int argc, char** argv) {
  using namespace trelan;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (argc >= 5 && std::strcmp(argv[1], "--child") == 0) {
    const int fd = std::atoi(argv[3]);
    char* qtArgs[] = {argv[0], nullptr};
    int qtArgc = 1;
    if (std::strcmp(argv[2], "bare") == 0) return RunBareWindow(fd, qtArgc, qtArgs);
    return RunTrelan(fd, argv[4], qtArgc, qtArgs);
  }
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  SelfPath().assign(self, static_cast<size_t>(n));
  benchmark::Initialize(&argc, argv);
  // The folder is made before any start is timed, and only here: the
  // children find it ready.
  Fixture::Get();
  bench::RatioReporter reporter(benchmark::ConsoleReporter::OO_Defaults);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("BM_ProgramStart/iterations:15/manual_time", "BM_BareWindowStart/iterations:15/manual_time");
  std::printf("peak memory: program %.1f MiB, bare window %.1f MiB\n", PeakOf("program").kib / 1024.0,
              PeakOf("bare").kib / 1024.0);
  // The processor time of a start beside its wall time: on a busy machine
  // a start also waits for processors (Qt's raster engine hands large fills
  // to its thread pool and waits for them), and that wait is not work.
  const Peak& a = PeakOf("program");
  const Peak& b = PeakOf("bare");
  if (a.starts > 0 && b.starts > 0 && b.cpuSeconds > 0)
    std::printf("cpu per start: program %.1f ms, bare window %.1f ms, ratio %.2f\n", a.cpuSeconds * 1e3 / a.starts,
                b.cpuSeconds * 1e3 / b.starts, (a.cpuSeconds / a.starts) / (b.cpuSeconds / b.starts));
  benchmark::Shutdown();
  return 0;
}
