// The clean-up of the orders store: PurgeOld over 1000 orders of 20 lines,
// of which about half are older than their retention period, beside SQLite
// doing the same work on the same rows: deleting the old orders with their
// lines and remarks in one transaction, as a program over SQLite would (it
// neither compacts the file with VACUUM nor rebuilds the indexes with
// REINDEX for that).
//
// Both start each iteration from a fresh copy of the same files (copying
// and opening are not timed) and flush to the disk as they normally do.
// After the runs the ratio is printed: purge / sqlite (real time per purge).
// BM_Open shows what opening and closing the same store costs (the repair
// check); BM_OpenAfterCleanClose the same with the note of a clean close
// that the document keeps, beside SQLite opening its database, counting
// the orders and closing it (BM_OpenSQLite).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchSize.h"
#include "bench/support/OrderStore.h"
#include "bench/support/RatioReporter.h"
#include "bench/support/SqliteCheck.h"
#include "bench/support/SqliteOrders.h"
#include "bench/support/TempFolder.h"
#include "data/NardTable.h"
#include "platform/Clock.h"
#include "platform/Folder.h"
#include "platform/Text.h"

namespace trelan {
namespace {

const int32_t kOrders = bench::SizeFromEnv("TRELAN_BENCH_ORDERS", 1000);
constexpr int32_t kLinesPerOrder = 20;
constexpr int64_t kStart = 1700000000;
constexpr int64_t kStep = 60;
// The purge runs at kNow; orders created before kStart + kOrders / 2 steps are old.
const int64_t kNow = kStart + kOrders * kStep;
const int64_t kPeriod = (kOrders / 2) * kStep;

// Order r's creation time: scattered over the records, so that the purge
// frees records everywhere in both files.
int64_t CreatedOf(int32_t r) { return kStart + static_cast<int64_t>((r * 7919) % kOrders) * kStep; }

using bench::Check;
using bench::Exec;

namespace fs = std::filesystem;

// The template files, built once; each iteration copies them.
class Fixture {
public:
  static Fixture& Get() {
    static Fixture f;
    return f;
  }
  std::string Template() const { return root_ + "/template/"; }
  std::string Work() const { return root_ + "/work/"; }

  void CopyStore() {
    for (const char* name : {"Nard.dat", "Nard.idx", "Items.dat", "Items.idx", "Rem.dat"})
      fs::copy_file(Template() + name, Work() + name, fs::copy_options::overwrite_existing);
  }
  void CopyDatabase() {
    fs::copy_file(Template() + "orders.db", Work() + "orders.db", fs::copy_options::overwrite_existing);
  }

private:
  Fixture() {
    fs::create_directories(Template());
    fs::create_directories(Work());
    BuildStore();
    BuildDatabase();
  }

  static NardRec Header(int32_t r) {
    NardRec h;
    h.number = r % 2 == 0 ? r : 0;
    h.created = CreatedOf(r);
    h.sentAt = h.number != 0 ? h.created + 10 : 0;
    h.customer = 1000 + r % 97;
    h.term = 30;
    h.lineCount = kLinesPerOrder;
    for (int32_t n = 1; n <= kLinesPerOrder; ++n) h.total += n * 1.5;
    return h;
  }
  static ItemRec Item(int32_t r, int32_t n) {
    ItemRec l;
    l.lineNo = n;
    l.orderRecNo = r;
    PutField(l.code, sizeof l.code, Format("R%05d", (r * 31 + n) % 50000));
    l.qty = n;
    l.price = 1.5;
    return l;
  }
  static std::u16string Remark(int32_t r) { return WFormat("napomena uz narudzbinu %d", r); }

  void BuildStore() {
    bench::WriteOrderStore(Utf8ToWide(Template()), kOrders, kLinesPerOrder, Header, Item);
    std::u16string rem;
    for (int32_t r = 1; r <= kOrders; ++r)
      if (r % 4 == 0) rem += u"\x0001" + WFormat("%d", r) + u"\x0002" + Remark(r) + u"\n";
    rem += u"\n";
    std::string bytes;
    for (char16_t c : rem) {
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>(c >> 8));
    }
    FILE* f = std::fopen((Template() + "Rem.dat").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  void BuildDatabase() {
    sqlite3* db = nullptr;
    Check(sqlite3_open((Template() + "orders.db").c_str(), &db), db, "open");
    Exec(db,
         "CREATE TABLE nard(rec INTEGER PRIMARY KEY, number INTEGER, created INTEGER, sentAt INTEGER,"
         " customer INTEGER, delivery INTEGER, term INTEGER, lineCount INTEGER, total REAL);"
         "CREATE TABLE items(rec INTEGER PRIMARY KEY, lineNo INTEGER, orderRecNo INTEGER, code TEXT,"
         " qty REAL, price REAL);"
         "CREATE TABLE rem(r INTEGER PRIMARY KEY, text TEXT);"
         "CREATE INDEX nard_created ON nard(created);"
         "CREATE INDEX items_key ON items(orderRecNo, lineNo);"
         "BEGIN;");
    sqlite3_stmt* rs;
    Check(sqlite3_prepare_v2(db, "INSERT INTO rem VALUES(?,?)", -1, &rs, nullptr), db, "prepare");
    {
      bench::OrderRowWriter rows(db, bench::OrderRowWriter::Code::Text);
      int32_t x = 0;
      for (int32_t r = 1; r <= kOrders; ++r) {
        rows.Header(r, Header(r));
        for (int32_t n = 1; n <= kLinesPerOrder; ++n) rows.Line(++x, Item(r, n));
        if (r % 4 == 0) {
          sqlite3_bind_int(rs, 1, r);
          std::string text = WideToUtf8(Remark(r));
          sqlite3_bind_text(rs, 2, text.c_str(), -1, SQLITE_TRANSIENT);
          Check(sqlite3_step(rs), db, "insert");
          sqlite3_reset(rs);
        }
      }
    }
    sqlite3_finalize(rs);
    Exec(db, "COMMIT;");
    sqlite3_close(db);
  }

  bench::TempFolder temp_{"orders-bench"};
  const std::string root_ = temp_.path();
};

void BM_PurgeOld(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  SetClock([] { return kNow; });
  int listed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.CopyStore();
    auto t = std::make_unique<NardTable>(Utf8ToWide(f.Work()));
    state.ResumeTiming();
    t->PurgeOld(kPeriod, kPeriod);
    state.PauseTiming();
    listed = t->ListOrders(true, true);
    t.reset();
    state.ResumeTiming();
  }
  SetClock(nullptr);
  state.counters["kept"] = listed;
}

void BM_SQLite(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  int kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.CopyDatabase();
    sqlite3* db = nullptr;
    Check(sqlite3_open((f.Work() + "orders.db").c_str(), &db), db, "open");
    state.ResumeTiming();
    std::string sql = Format(
        "BEGIN;"
        "CREATE TEMP TABLE purged AS SELECT rec FROM nard WHERE created != 0 AND"
        " ((number != 0 AND %lld - created > %lld) OR (number = 0 AND %lld - created > %lld));"
        "DELETE FROM items WHERE orderRecNo IN (SELECT rec FROM purged);"
        "DELETE FROM rem WHERE r IN (SELECT rec FROM purged);"
        "DELETE FROM nard WHERE rec IN (SELECT rec FROM purged);"
        "DROP TABLE purged;"
        "COMMIT;",
        static_cast<long long>(kNow), static_cast<long long>(kPeriod), static_cast<long long>(kNow),
        static_cast<long long>(kPeriod));
    Exec(db, sql.c_str());
    state.PauseTiming();
    sqlite3_stmt* st;
    Check(sqlite3_prepare_v2(db, "SELECT count(*) FROM nard", -1, &st, nullptr), db, "prepare");
    Check(sqlite3_step(st), db, "count");
    kept = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.counters["kept"] = kept;
}

// Opening the store, with the check of both indexes against the data files.
void BM_Open(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  f.CopyStore();
  for (auto _ : state) {
    NardTable t(Utf8ToWide(f.Work()));
    benchmark::DoNotOptimize(t.LastRepair().nardIndexRebuilt);
  }
}

void BM_OpenAfterCleanClose(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  f.CopyStore();
  { NardTable t(Utf8ToWide(f.Work()), true); }
  for (auto _ : state) {
    NardTable t(Utf8ToWide(f.Work()), true);
    benchmark::DoNotOptimize(t.LastRepair().nardIndexRebuilt);
  }
}

void BM_OpenSQLite(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  f.CopyDatabase();
  for (auto _ : state) {
    sqlite3* db = nullptr;
    Check(sqlite3_open((f.Work() + "orders.db").c_str(), &db), db, "open");
    sqlite3_stmt* st;
    Check(sqlite3_prepare_v2(db, "SELECT count(*) FROM nard", -1, &st, nullptr), db, "prepare");
    Check(sqlite3_step(st), db, "count");
    benchmark::DoNotOptimize(sqlite3_column_int(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
}

BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAfterCleanClose)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PurgeOld)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_SQLite)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
}  // namespace trelan

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  trelan::bench::RatioReporter reporter(isatty(1) ? benchmark::ConsoleReporter::OO_Defaults
                                                  : benchmark::ConsoleReporter::OO_None);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("BM_PurgeOld/iterations:30", "BM_SQLite/iterations:30");
  reporter.PrintRatio("BM_Open", "BM_OpenSQLite");
  reporter.PrintRatio("BM_OpenAfterCleanClose", "BM_OpenSQLite");
  benchmark::Shutdown();
  return 0;
}
