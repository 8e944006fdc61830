// Sequential scan of a record file: 100,000 records of 72 bytes read in
// record order through MFile with and without the block cache, beside
// SQLite reading the same rows (integer primary key, 72-byte blob) in
// primary-key order. The files are built once in a scratch folder and stay
// open across iterations, as the tables keep theirs; each cached iteration
// starts and ends the cache, as a name search does.
//
// After the runs the ratios against SQLite are printed:
//   cached / sqlite   and   direct / sqlite   (real time per full scan).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "bench/support/SqliteCheck.h"
#include "bench/support/TempFolder.h"
#include "platform/Text.h"
#include "storage/MFile.h"

namespace trelan {
namespace {

constexpr int32_t kRecords = 100000;
constexpr int32_t kSize = 72;

// The record image of row n: its number, then bytes that vary with it.
void MakeRecord(int32_t n, unsigned char* r) {
  for (int i = 0; i < kSize; ++i) r[i] = static_cast<unsigned char>(n * 31 + i);
  EncodeFixed32(r, static_cast<uint32_t>(n));
}

using bench::Check;

// The scratch folder with both files, built at the first use.
class Fixture {
public:
  static Fixture& Get() {
    static Fixture f;
    return f;
  }

  MFile recordFile;
  sqlite3* db = nullptr;

  ~Fixture() {
    recordFile.CloseFile();
    if (db) sqlite3_close(db);
  }

private:
  Fixture() {
    BuildRecordFile();
    BuildDatabase();
  }

  void BuildRecordFile() {
    const std::u16string path = Utf8ToWide(folder_ + "/Bench.dat");
    recordFile.OpenPath(path, kSize, MFile::FlagHeader, 0);
    unsigned char r[kSize];
    recordFile.StartBuffering();
    for (int32_t n = 1; n <= kRecords; ++n) {
      MakeRecord(n, r);
      recordFile.WriteRecord(r, n);
    }
    recordFile.EndBuffering();
    recordFile.Commit();
  }

  void BuildDatabase() {
    const std::string path = folder_ + "/bench.db";
    Check(sqlite3_open(path.c_str(), &db), db, "open");
    Check(sqlite3_exec(db, "CREATE TABLE rec(id INTEGER PRIMARY KEY, body BLOB NOT NULL)", nullptr, nullptr, nullptr),
          db, "create");
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* ins = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO rec(id, body) VALUES(?, ?)", -1, &ins, nullptr), db, "prepare");
    unsigned char r[kSize];
    for (int32_t n = 1; n <= kRecords; ++n) {
      MakeRecord(n, r);
      sqlite3_bind_int(ins, 1, n);
      sqlite3_bind_blob(ins, 2, r, kSize, SQLITE_STATIC);
      Check(sqlite3_step(ins), db, "insert");
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  }

  bench::TempFolder temp_{"storage-bench"};
  const std::string folder_ = temp_.path();
};

// Reads every record into r and folds a byte of each into a checksum.
uint64_t ScanRecordFile(MFile& f) {
  unsigned char r[kSize];
  uint64_t sum = 0;
  for (int32_t n = 1; n <= kRecords; ++n) {
    f.ReadRecord(r, n);
    sum += r[0] + r[kSize - 1];
  }
  return sum;
}

void BM_MFileCached(benchmark::State& state) {
  MFile& f = Fixture::Get().recordFile;
  const int readsBefore = f.BlockReads();
  for (auto _ : state) {
    f.StartBuffering();
    benchmark::DoNotOptimize(ScanRecordFile(f));
    f.EndBuffering();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.counters["block_reads"] =
      benchmark::Counter(f.BlockReads() - readsBefore, benchmark::Counter::kAvgIterations);
}

void BM_MFileDirect(benchmark::State& state) {
  MFile& f = Fixture::Get().recordFile;
  for (auto _ : state) benchmark::DoNotOptimize(ScanRecordFile(f));
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_SQLite(benchmark::State& state) {
  sqlite3* db = Fixture::Get().db;
  sqlite3_stmt* sel = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT id, body FROM rec ORDER BY id", -1, &sel, nullptr), db, "prepare");
  unsigned char r[kSize];
  for (auto _ : state) {
    uint64_t sum = 0;
    int rows = 0;
    while (sqlite3_step(sel) == SQLITE_ROW) {
      const void* body = sqlite3_column_blob(sel, 1);
      if (sqlite3_column_bytes(sel, 1) != kSize || sqlite3_column_int(sel, 0) != rows + 1) {
        state.SkipWithError("unexpected row");
        break;
      }
      std::memcpy(r, body, kSize);
      sum += r[0] + r[kSize - 1];
      ++rows;
    }
    sqlite3_reset(sel);
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_finalize(sel);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

BENCHMARK(BM_MFileCached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MFileDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLite)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelan

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  trelan::bench::RatioReporter reporter(isatty(1) ? benchmark::ConsoleReporter::OO_Defaults
                                           : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& s = reporter.times;
  auto sqlite = s.find("BM_SQLite");
  if (sqlite != s.end() && sqlite->second > 0) {
    for (const char* name : {"BM_MFileCached", "BM_MFileDirect"}) {
      auto it = s.find(name);
      if (it != s.end())
        std::printf("ratio %s / BM_SQLite = %.2f\n", name, it->second / sqlite->second);
    }
  }
  benchmark::Shutdown();
  return 0;
}
