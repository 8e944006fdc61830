// The index engine against SQLite, for each key type, on 100,000 entries
// (random keys in record order, record numbers 1 .. 100,000; see kEntries):
//
//   Find     the first record of a key present in the index; SQLite: a
//            WITHOUT ROWID table keyed (k, r), "SELECT r ... WHERE k = ?
//            ORDER BY r LIMIT 1" (text keys through a registered collation
//            with the same folding).
//   Rebuild  the whole index from the entries and a commit: MIndex::Rebuild
//            (and, for reference, Clear and one Insert per entry); SQLite:
//            DELETE and 100,000 INSERTs in one transaction, and its own
//            bulk build: DROP INDEX, CREATE INDEX, COMMIT.
//   Insert   one random entry into the index of 100,000 (and growing),
//            written through; SQLite: one INSERT inside an open transaction.
//
// After the runs the ratios MIndex / SQLite are printed (below 1 = faster).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/support/BenchSize.h"
#include "bench/support/RatioReporter.h"
#include "bench/support/SqliteCheck.h"
#include "index/Collation.h"
#include "index/MIndex.h"
#include "platform/Text.h"

namespace trelan {
namespace {

// TRELAN_BENCH_ENTRIES sets another size (the scaling table runs 10,000,
// 100,000 and 1,000,000).
const int kEntries = bench::SizeFromEnv("TRELAN_BENCH_ENTRIES", 100000);
// A power of two, so that i & (kProbes - 1) walks the probes in a circle without a division: after
// 16383 comes 0 again.
constexpr int kProbes = 1 << 14;

using bench::Check;
using bench::Exec;

// The folded order of two byte strings of the given lengths, for SQLite.
int FoldCollation(void*, int n1, const void* a, int n2, const void* b) {
  // Unsigned bytes are needed for the table lookup: as plain char a letter such as 0xC8 could
  // become a negative position.
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  // SQLite passes lengths and no terminating zero, so only the shared length is compared byte by
  // byte. If that part folds equal the shorter string comes first: lengths 4 and 5 give -1.
  int n = n1 < n2 ? n1 : n2;
  for (int i = 0; i < n; ++i) {
    int d = FoldTable[x[i]] - FoldTable[y[i]];
    if (d != 0) return d;
  }
  return n1 - n2;
}

// Key making and binding per instance.
template <class T>
struct Keys;
template <>
struct Keys<Int32KeyTraits> {
  static constexpr const char* kName = "int32";
  static constexpr const char* kColumn = "k INTEGER NOT NULL";
  // The full 32-bit range is used, so about half the keys are negative.
  static int32_t Make(std::mt19937& g) { return static_cast<int32_t>(g()); }
  static void Bind(sqlite3_stmt* s, const int32_t& k) { sqlite3_bind_int(s, 1, k); }
};
template <>
struct Keys<Int64KeyTraits> {
  static constexpr const char* kName = "int64";
  static constexpr const char* kColumn = "k INTEGER NOT NULL";
  // The generator gives 32 bits at a time, so two draws make one key.
  static int64_t Make(std::mt19937& g) { return static_cast<int64_t>((static_cast<uint64_t>(g()) << 32) | g()); }
  static void Bind(sqlite3_stmt* s, const int64_t& k) { sqlite3_bind_int64(s, 1, k); }
};
template <>
struct Keys<TextKeyTraits> {
  static constexpr const char* kName = "text";
  static constexpr const char* kColumn = "k TEXT NOT NULL COLLATE FOLD";
  // Goods codes: two letters (either case, Serbian letters among them),
  // a dash and up to eight digits.
  static TextKey Make(std::mt19937& g) {
    static const char letters[] = "ABCDEFGHIJKLMNOPRSTUVZabcdefgh\xC8\xE8\x8A\x9A\x8E\x9E";
    char buf[16];
    // The size of the array counts its closing zero, hence the - 1, which keeps that byte from
    // being drawn as a letter. The longest key is two letters, a dash and 8 digits, 11 characters,
    // so 16 bytes hold it with its end.
    std::snprintf(buf, sizeof buf, "%c%c-%u", letters[g() % (sizeof letters - 1)],
                  letters[g() % (sizeof letters - 1)], static_cast<unsigned>(g() % 100000000));
    return MakeTextKey(buf);
  }
  static void Bind(sqlite3_stmt* s, const TextKey& k) {
    // strnlen stops at the end of the array, so a key that fills all its bytes without a closing
    // zero still gets the right length.
    sqlite3_bind_text(s, 1, k.bytes, static_cast<int>(strnlen(k.bytes, sizeof k.bytes)), SQLITE_STATIC);
  }
};

// The folder is made at the first call and its name kept for the whole run, so all files of one
// run lie together; main removes it at the end.
std::string& ScratchFolder() {
  static std::string folder = [] {
    char templ[] = "/tmp/index-bench-XXXXXX";
    if (!mkdtemp(templ)) std::exit(1);
    return std::string(templ);
  }();
  return folder;
}

// Opens a database with an empty table t. The benchmark library may call a benchmark function
// several times with growing iteration counts, and the file from the previous call is still there,
// hence the DROP TABLE.
sqlite3* OpenDb(const std::string& name, const char* column) {
  sqlite3* db = nullptr;
  Check(sqlite3_open((ScratchFolder() + "/" + name).c_str(), &db), db, "open");
  // A collation belongs to the connection and is not stored in the file, so it is registered at
  // each opening, before any statement uses a column declared with FOLD.
  Check(sqlite3_create_collation(db, "FOLD", SQLITE_UTF8, nullptr, FoldCollation), db, "collation");
  Exec(db, "DROP TABLE IF EXISTS t");
  // The key is (k, r), so the same k may occur with different record numbers. WITHOUT ROWID keeps
  // the rows in the key's own tree, with no second lookup from an index to a table.
  Exec(db, ("CREATE TABLE t(" + std::string(column) + ", r INTEGER NOT NULL, PRIMARY KEY(k, r)) WITHOUT ROWID").c_str());
  return db;
}

// Opens no transaction of its own: the caller must have one open, or SQLite would commit after
// every row. Preparing the statement is part of the time where a timed loop calls this.
template <class T>
void FillDb(sqlite3* db, const std::vector<std::pair<typename T::Key, int32_t>>& entries) {
  sqlite3_stmt* ins = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO t(k, r) VALUES(?1, ?2)", -1, &ins, nullptr), db, "prepare");
  for (const auto& e : entries) {
    Keys<T>::Bind(ins, e.first);
    sqlite3_bind_int(ins, 2, e.second);
    Check(sqlite3_step(ins), db, "insert");
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
}

// One index file and one database per instance and benchmark kind, built
// at first use.
template <class T>
class Fixture {
public:
  using Key = typename T::Key;
  // One object per key type, since the class is a template. The benchmarks call this before their
  // loops, so building the data is not timed.
  static Fixture& Get() {
    static Fixture f;
    return f;
  }

  std::vector<std::pair<Key, int32_t>> entries;
  std::vector<Key> probes;  // keys present in the index
  MIndex<T> findIndex;
  sqlite3* findDb = nullptr;

  // Returns the index it was given, so that a Rebuild can follow in the same expression. InitIndex
  // comes after the file is open and before any other use of the index.
  MIndex<T>& Open(MIndex<T>& index, const std::string& name) {
    index.OpenPath(Utf8ToWide(ScratchFolder() + "/" + name), MIndex<T>::kNodeSize, MFile::FlagHeader, 0);
    index.InitIndex();
    return index;
  }

private:
  Fixture() {
    // A fixed seed repeats the same keys from run to run. The probes are drawn from the finished
    // entries, so a search for any of them must succeed.
    std::mt19937 g(2024);
    for (int i = 1; i <= kEntries; ++i) entries.push_back({Keys<T>::Make(g), i});
    for (int i = 0; i < kProbes; ++i) probes.push_back(entries[g() % entries.size()].first);
    // The index and the database get the same entries in the same order, and both are committed
    // before the first search is timed.
    Open(findIndex, std::string("find-") + Keys<T>::kName + ".idx").Rebuild(entries);
    findIndex.Commit();
    findDb = OpenDb(std::string("find-") + Keys<T>::kName + ".db", Keys<T>::kColumn);
    Exec(findDb, "BEGIN");
    FillDb<T>(findDb, entries);
    Exec(findDb, "COMMIT");
  }
};

template <class T>
void BM_FindMIndex(benchmark::State& state) {
  auto& f = Fixture<T>::Get();
  size_t i = 0;
  int32_t misses = 0;
  for (auto _ : state) {
    int32_t r = f.findIndex.Find(f.probes[i++ & (kProbes - 1)]);
    // Record numbers start at 1, so 0 can stand for not found. Misses are only counted inside the
    // loop and reported after it, which keeps the check cheap while the time runs.
    misses += r == 0;
    benchmark::DoNotOptimize(r);
  }
  if (misses) state.SkipWithError("a present key was not found");
}

template <class T>
void BM_FindSQLite(benchmark::State& state) {
  auto& f = Fixture<T>::Get();
  sqlite3_stmt* sel = nullptr;
  Check(sqlite3_prepare_v2(f.findDb, "SELECT r FROM t WHERE k = ?1 ORDER BY r LIMIT 1", -1, &sel, nullptr),
        f.findDb, "prepare");
  size_t i = 0;
  int32_t misses = 0;
  for (auto _ : state) {
    // Walks the same probes in the same order as BM_FindMIndex.
    Keys<T>::Bind(sel, f.probes[i++ & (kProbes - 1)]);
    int32_t r = sqlite3_step(sel) == SQLITE_ROW ? sqlite3_column_int(sel, 0) : 0;
    misses += r == 0;
    // The statement must be reset before the next key can be bound; preparing it once outside the
    // loop keeps SQL parsing out of the time.
    sqlite3_reset(sel);
    benchmark::DoNotOptimize(r);
  }
  sqlite3_finalize(sel);
  if (misses) state.SkipWithError("a present key was not found");
}

template <class T>
void BM_RebuildMIndex(benchmark::State& state) {
  auto& f = Fixture<T>::Get();
  MIndex<T> index;
  f.Open(index, std::string("rebuild-") + Keys<T>::kName + ".idx");
  for (auto _ : state) {
    // The first iteration fills a new file, the later ones replace a full index by the same
    // entries. The commit is inside the loop because the rebuild counts as done only with it.
    index.Rebuild(f.entries);
    index.Commit();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

template <class T>
void BM_RebuildByInsertMIndex(benchmark::State& state) {
  auto& f = Fixture<T>::Get();
  MIndex<T> index;
  f.Open(index, std::string("insert-all-") + Keys<T>::kName + ".idx");
  for (auto _ : state) {
    // Without this the second iteration would insert the same entries on top of the first; there
    // is one commit for the whole set, as in BM_RebuildMIndex.
    index.Clear();
    for (const auto& e : f.entries) index.Insert(e.first, e.second);
    index.Commit();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

template <class T>
void BM_RebuildSQLite(benchmark::State& state) {
  auto& f = Fixture<T>::Get();
  sqlite3* db = OpenDb(std::string("rebuild-") + Keys<T>::kName + ".db", Keys<T>::kColumn);
  for (auto _ : state) {
    // Deleting and refilling share one transaction, so an iteration ends with a single commit. In
    // the first iteration the table is still empty and the DELETE has nothing to remove.
    Exec(db, "BEGIN");
    Exec(db, "DELETE FROM t");
    FillDb<T>(db, f.entries);
    Exec(db, "COMMIT");
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kEntries);
}

// SQLite's own bulk build of an index over a table that holds the
// entries: DROP INDEX, CREATE INDEX (it sorts the keys), COMMIT.
template <class T>
void BM_CreateIndexSQLite(benchmark::State& state) {
  auto& f = Fixture<T>::Get();
  sqlite3* db = nullptr;
  Check(sqlite3_open((ScratchFolder() + "/create-" + Keys<T>::kName + ".db").c_str(), &db), db, "open");
  Check(sqlite3_create_collation(db, "FOLD", SQLITE_UTF8, nullptr, FoldCollation), db, "collation");
  Exec(db, "DROP TABLE IF EXISTS t");
  // An ordinary table with no key, so that its rows stay in place while the separate index tk over
  // (k, r) is dropped and built again.
  Exec(db, ("CREATE TABLE t(" + std::string(Keys<T>::kColumn) + ", r INTEGER NOT NULL)").c_str());
  Exec(db, "BEGIN");
  FillDb<T>(db, f.entries);
  // Built once before the timing, so that the first DROP INDEX in the loop finds an index to drop.
  Exec(db, "CREATE INDEX tk ON t(k, r)");
  Exec(db, "COMMIT");
  for (auto _ : state) {
    Exec(db, "BEGIN");
    Exec(db, "DROP INDEX tk");
    Exec(db, "CREATE INDEX tk ON t(k, r)");
    Exec(db, "COMMIT");
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kEntries);
}

template <class T>
void BM_InsertMIndex(benchmark::State& state) {
  auto& f = Fixture<T>::Get();
  MIndex<T> index;
  // The full index is built and committed before the loop, so only the single inserts are timed.
  f.Open(index, std::string("grow-") + Keys<T>::kName + ".idx").Rebuild(f.entries);
  index.Commit();
  std::mt19937 g(77);
  // New record numbers go on from the last entry, with 100,000 entries from 100,001, so no number
  // is used twice. The index grows as the loop runs, so a run with more iterations also works on a
  // larger index.
  int32_t r = kEntries;
  for (auto _ : state) index.Insert(Keys<T>::Make(g), ++r);
  index.Commit();
}

template <class T>
void BM_InsertSQLite(benchmark::State& state) {
  auto& f = Fixture<T>::Get();
  sqlite3* db = OpenDb(std::string("grow-") + Keys<T>::kName + ".db", Keys<T>::kColumn);
  Exec(db, "BEGIN");
  FillDb<T>(db, f.entries);
  Exec(db, "COMMIT");
  sqlite3_stmt* ins = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO t(k, r) VALUES(?1, ?2)", -1, &ins, nullptr), db, "prepare");
  // The same seed as in BM_InsertMIndex gives both sides the same keys; the making of the key is
  // timed on both.
  std::mt19937 g(77);
  int32_t r = kEntries;
  Exec(db, "BEGIN");
  for (auto _ : state) {
    Keys<T>::Bind(ins, Keys<T>::Make(g));
    sqlite3_bind_int(ins, 2, ++r);
    Check(sqlite3_step(ins), db, "insert");
    sqlite3_reset(ins);
  }
  // Outside the loop, so the time per insert does not contain the commit.
  Exec(db, "COMMIT");
  sqlite3_finalize(ins);
  sqlite3_close(db);
}

// name must be a string literal, since it is joined to its neighbours at compile time. The
// resulting names, such as Find/int32/MIndex, are the ones main asks for, so both places have to
// change together. The last line has no semicolon because the use of the macro supplies it.
#define INDEX_BENCHMARKS(T, name)                                                                  \
  BENCHMARK_TEMPLATE(BM_FindMIndex, T)->Name("Find/" name "/MIndex");                              \
  BENCHMARK_TEMPLATE(BM_FindSQLite, T)->Name("Find/" name "/SQLite");                              \
  BENCHMARK_TEMPLATE(BM_RebuildMIndex, T)->Name("Rebuild/" name "/MIndex")->Unit(benchmark::kMillisecond); \
  BENCHMARK_TEMPLATE(BM_RebuildByInsertMIndex, T)                                                  \
      ->Name("Rebuild/" name "/MIndexInsertEach")                                                  \
      ->Unit(benchmark::kMillisecond);                                                             \
  BENCHMARK_TEMPLATE(BM_RebuildSQLite, T)->Name("Rebuild/" name "/SQLite")->Unit(benchmark::kMillisecond); \
  BENCHMARK_TEMPLATE(BM_CreateIndexSQLite, T)                                                      \
      ->Name("Rebuild/" name "/SQLiteCreateIndex")                                                 \
      ->Unit(benchmark::kMillisecond);                                                             \
  BENCHMARK_TEMPLATE(BM_InsertMIndex, T)->Name("Insert/" name "/MIndex");                          \
  BENCHMARK_TEMPLATE(BM_InsertSQLite, T)->Name("Insert/" name "/SQLite")

INDEX_BENCHMARKS(Int32KeyTraits, "int32");
INDEX_BENCHMARKS(Int64KeyTraits, "int64");
INDEX_BENCHMARKS(TextKeyTraits, "text");

}  // namespace
}  // namespace trelan

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  trelan::bench::RatioReporter reporter(isatty(1) ? benchmark::ConsoleReporter::OO_Defaults
                                                  : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The ratios can be printed only after the run, from the results the reporter was given. Both
  // ways of rebuilding MIndex are set against the DELETE and INSERT variant, and Rebuild also
  // against CREATE INDEX. A new key type needs its name added here.
  for (const char* key : {"int32", "int64", "text"}) {
    const std::string k = key;
    reporter.PrintRatio("Find/" + k + "/MIndex", "Find/" + k + "/SQLite");
    reporter.PrintRatio("Rebuild/" + k + "/MIndex", "Rebuild/" + k + "/SQLite");
    reporter.PrintRatio("Rebuild/" + k + "/MIndex", "Rebuild/" + k + "/SQLiteCreateIndex");
    reporter.PrintRatio("Rebuild/" + k + "/MIndexInsertEach", "Rebuild/" + k + "/SQLite");
    reporter.PrintRatio("Insert/" + k + "/MIndex", "Insert/" + k + "/SQLite");
  }
  benchmark::Shutdown();
  std::error_code ec;
  // The static fixtures still hold their files open at this point, which Linux allows when files
  // are removed. With the error code given, a failed removal does not throw and the exit status
  // stays 0.
  std::filesystem::remove_all(trelan::ScratchFolder(), ec);
  return 0;
}
