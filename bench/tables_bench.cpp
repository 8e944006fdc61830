// The customers and goods tables against SQLite doing the same work, in one
// run: the name search over 100k goods and 50k customers (SQLite with a
// registered function that folds alike), the lookup by code (SQLite with an
// index under a registered folding collation for goods codes), the index
// rebuild over 100k goods, the merge of a change file of 5k records, and
// storing one order line durably against SQLite committing the same row.
// The data is generated deterministically; the closing lines give the
// ratios Trelan / SQLite (below 1: Trelan is faster).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/FoldFind.h"
#include "bench/support/RatioReporter.h"
#include "data/KupacTable.h"
#include "data/NardTable.h"
#include "data/RobaTable.h"
#include "index/Collation.h"
#include "platform/Text.h"
#include "storage/MFile.h"

namespace trelan {
namespace {

// Generates goods and customers once, stores them both as the program's record files and as SQLite
// tables, and times pairs of benchmarks that do the same work on each side. World holds the files,
// the database, the lookup codes and two sets of changes; TheWorld builds it on first use and the
// benchmarks share it, so one that alters the goods codes has to put them back. The durable line
// benchmarks use folders of their own instead. RatioReporter collects the times under the
// benchmarks' names, and main pairs those names to print the ratios.
constexpr int kGoods = 100000;
constexpr int kCustomers = 50000;
constexpr int kChanges = 5000;
// One iteration looks up the whole list, so a reported time covers 1000 lookups: 250 us for an
// iteration means 0.25 us for a code.
constexpr int kLookups = 1000;

// The literals here are UTF-8 while the records hold one byte per letter, so generated text passes
// through this before it is put into a field.
std::string Ansi(const char* utf8) { return WideToAnsi(Utf8ToWide(utf8)); }

// The array's length is deduced from the argument, so the index cannot leave the list when entries
// are added or removed. Each call draws one number from rng.
template <size_t N>
std::string Pick(std::mt19937& rng, const char* const (&list)[N]) {
  return Ansi(list[rng() % N]);
}

// These word lists decide how often the search patterns match, so changing an entry, the length or
// the order of a list changes the generated data and the match counts.
const char* const kSyllables[] = {"Pe", "Đu", "Ša", "Ži", "Ča", "Ma", "Lju", "Ne", "Go", "Mi", "Vu", "Će"};
const char* const kSurnameEnd[] = {"vić", "ović", "ević", "ić", "ski", "in"};
const char* const kFirm[] = {"DOO", "STR", "SZR", "TR", "AD", "d.o.o."};
const char* const kTowns[] = {"Beograd", "Novi Sad", "Niš", "Čačak", "Šabac", "Kragujevac", "Subotica",
                              "Užice", "Zrenjanin", "Požarevac", "Smederevo", "Kraljevo"};
const char* const kProducts[] = {"Čokolada", "Šećer", "Brašno", "Mleko", "Sok", "Keks", "Žitarice",
                                 "Čaj", "Kafa", "Sapun", "Šampon", "Ulje", "Sirće", "Džem", "Med",
                                 "Pašteta", "Đevrek", "Kečap", "Majonez", "Testenina"};
const char* const kQualifiers[] = {"mlečna", "kristal", "T-400", "od jabuke", "integralni", "zeleni",
                                   "mlevena", "tečni", "za kosu", "suncokret", "jabukovo", "od šljive",
                                   "livadski", "pileća", "susam", "blagi", "lagani", "spageti"};
const char* const kSizes[] = {"100g", "250g", "500g", "1kg", "0.5l", "1l", "2l"};
const char* const kCodePrefix[] = {"A", "B", "Č", "Ć", "D", "Đ", "Š", "Ž", "M", "S"};

const char* const kLowerSyllables[] = {"tro", "ri", "ra", "no", "vko", "ko", "rko", "bo", "na", "dra",
                                       "ran", "la", "ja", "đo", "še", "či", "ža", "ći"};

// A capitalised made-up word of n syllables.
std::string Syllables(std::mt19937& rng, int n) {
  // The first syllable comes from the capitalised list and the other n - 1 from the lower-case
  // one, so n = 3 gives one capitalised and two small ones. An n below 1 still gives one syllable.
  std::string s = Pick(rng, kSyllables);
  for (int i = 1; i < n; ++i) s += Pick(rng, kLowerSyllables);
  return s;
}

// windows-1250 text in lower case (ASCII and the Serbian letters).
std::string Lower(std::string s) {
  for (char& ch : s) {
    // Plain char may be signed, and then a byte such as 0xC8 would compare as negative and never
    // match. Č, Ć and Đ lie 0x20 below their small letters, Š and Ž 0x10 below: 0xC8 becomes 0xE8
    // and 0x8A becomes 0x9A.
    unsigned char b = static_cast<unsigned char>(ch);
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
    else if (b == 0xC8 || b == 0xC6 || b == 0xD0) b = static_cast<unsigned char>(b + 0x20);
    else if (b == 0x8A || b == 0x8E) b = static_cast<unsigned char>(b + 0x10);
    ch = static_cast<char>(b);
  }
  return s;
}

std::vector<RobaRec> MakeGoods() {
  // The fixed seed repeats the same sequence in every run. Adding or removing a draw changes all
  // the records that follow it.
  std::mt19937 rng(20261222);
  std::vector<RobaRec> v(kGoods);
  for (int i = 0; i < kGoods; ++i) {
    RobaRec& r = v[i];
    // 7919 shares no factor with 1000000, so the numbers differ for all 100000 goods and the codes
    // are unique but not in ascending order. i = 1 gives "B-007919"; i = 200 gives 1583800, cut to
    // "A-583800". The largest product, 791892081, still fits an int.
    std::string code = Ansi(kCodePrefix[i % 10]) + Format("-%06d", (i * 7919) % 1000000);
    std::string name = Pick(rng, kProducts) + " " + Pick(rng, kQualifiers) + " " + Syllables(rng, 2) + " " +
                       Pick(rng, kSizes);
    PutField(r.code, sizeof r.code, code);
    PutField(r.name, sizeof r.name, name);
    PutField(r.mera, sizeof r.mera, rng() % 2 ? "kom" : "kg");
    r.pak = static_cast<float>(1 + rng() % 24);
    r.rok = static_cast<uint16_t>(rng() % 60);
    // About one record in ten has the price 0; the others lie between 0.00 and 999.99.
    r.cena = (rng() % 10 == 0) ? 0 : (rng() % 100000) / 100.0;
    // The cast to int comes before the subtraction because the generator's numbers are unsigned
    // and would wrap below zero. The result runs from -100 to 1899.
    r.zaliha = static_cast<double>(static_cast<int>(rng() % 2000) - 100);
  }
  return v;
}

std::vector<KupacRec> MakeCustomers() {
  std::mt19937 rng(1222);
  std::vector<KupacRec> v(kCustomers);
  for (int i = 0; i < kCustomers; ++i) {
    KupacRec& k = v[i];
    // 1000003 is prime, so the remainders are distinct for all customers, and adding 1 keeps the
    // code 0 out. i = 0 gives 1; i = 127 gives 1005713, then 5710, then the code 5711.
    k.code = static_cast<int32_t>((static_cast<int64_t>(i) * 7919) % 1000003 + 1);
    std::string surname = Syllables(rng, 2) + Pick(rng, kSurnameEnd);
    PutField(k.name, sizeof k.name, surname + " " + Pick(rng, kFirm));
    PutField(k.text2, sizeof k.text2, Pick(rng, kTowns));
    PutField(k.text3, sizeof k.text3, "Ul. " + Syllables(rng, 3) + Format(" %d", static_cast<int>(rng() % 200)));
    // Runs from -5000.00 to 14999.99, so some customers have a negative balance.
    k.saldo = (static_cast<int>(rng() % 2000000) - 500000) / 100.0;
    k.uValuti = (rng() % 100000) / 100.0;
    k.vanValute = (rng() % 100000) / 100.0;
  }
  return v;
}

// Works for record types that have kSize and Encode; here these are goods, customers and goods
// changes. Each record is encoded into one buffer and written between StartBuffering and
// EndBuffering.
template <class Rec>
void WriteRecordFile(const std::string& path, const std::vector<Rec>& recs) {
  // Starts from no file, so records of an earlier, longer file cannot remain behind the new ones.
  std::remove(path.c_str());
  MFile f;
  f.OpenPath(Utf8ToWide(path), Rec::kSize, MFile::FlagHeader, 0);
  unsigned char buf[Rec::kSize];
  f.StartBuffering();
  for (size_t i = 0; i < recs.size(); ++i) {
    recs[i].Encode(buf);
    // Record numbers start at 1, so element i of the vector is record i + 1. The SQLite tables use
    // the same number as rowid.
    f.WriteRecord(buf, static_cast<int32_t>(i + 1));
  }
  f.EndBuffering();
  f.CloseFile(false);
}

// --- SQLite side -----------------------------------------------------------

void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

void Exec(sqlite3* db, const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }

// The goods codes' order: the folding table byte by byte, a prefix first.
int FoldedCollation(void*, int n1, const void* a, int n2, const void* b) {
  // The bytes index FoldTable, so they have to be unsigned; a signed char above 0x7F would give a
  // negative index.
  const unsigned char* p = static_cast<const unsigned char*>(a);
  const unsigned char* q = static_cast<const unsigned char*>(b);
  int n = n1 < n2 ? n1 : n2;
  for (int i = 0; i < n; ++i)
    if (FoldTable[p[i]] != FoldTable[q[i]]) return FoldTable[p[i]] - FoldTable[q[i]];
  // Reached when the common part folds alike, so the shorter code comes first: "A-1" sorts before
  // "A-10". Only the sign of the result matters to SQLite.
  return n1 < n2 ? -1 : (n1 > n2 ? 1 : 0);
}

// Owns a prepared statement for the length of a scope. It has to go before the connection is
// closed, since sqlite3_close refuses while statements are open; that is why the code below puts
// statements in inner blocks.
struct Stmt {
  Stmt(sqlite3* db, const char* sql) { Check(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), db, sql); }
  ~Stmt() { sqlite3_finalize(s); }
  operator sqlite3_stmt*() const { return s; }
  sqlite3_stmt* s = nullptr;
};

void BindText(sqlite3_stmt* s, int i, const char* field, size_t width) {
  std::string t = GetField(field, width);
  // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because t is gone when this
  // function returns.
  sqlite3_bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
}

// Fills a fixed-width field from a column, so that the SQLite side also pays for producing a whole
// record. The field is zeroed first and at most width - 1 bytes are copied, which leaves a closing
// zero; a NULL column gives an empty field. The length is asked for after the text, once any
// conversion is done.
void CopyColumn(sqlite3_stmt* s, int col, char* field, size_t width) {
  const unsigned char* t = sqlite3_column_text(s, col);
  std::memset(field, 0, width);
  if (t) std::memcpy(field, t, std::min<size_t>(width - 1, static_cast<size_t>(sqlite3_column_bytes(s, col))));
}

// --- The shared fixture: files and database built once ---------------------

struct World {
  std::string folder;
  std::vector<RobaRec> goods;
  std::vector<KupacRec> customers;
  std::vector<std::string> goodsCodes;   // looked up, half in other letter case
  // Like goodsCodes, taken from existing records, so a lookup that finds nothing is an error and
  // not a normal result.
  std::vector<int32_t> customerCodes;
  std::vector<RobaUpdRec> changes[2];    // alternately applied: codes moved there and back
  sqlite3* db = nullptr;

  World() {
    char templ[] = "/tmp/tables-bench-XXXXXX";
    if (!mkdtemp(templ)) throw std::runtime_error("mkdtemp");
    folder = std::string(templ) + "/";
    goods = MakeGoods();
    customers = MakeCustomers();
    WriteRecordFile(folder + "RobaPc.dat", goods);
    WriteRecordFile(folder + "KupacPc.dat", customers);
    {
      // Builds the indexes once, in a block of its own so that these table objects are gone before
      // a benchmark opens the same files.
      RobaTable r(Utf8ToWide(folder));
      r.ApplyUpdates(true);
      KupacTable k(Utf8ToWide(folder));
      k.ApplyUpdates(true);
    }
    std::mt19937 rng(5);
    for (int i = 0; i < kLookups; ++i) {
      std::string c = GetField(goods[rng() % kGoods].code, RobaRec::kCodeWidth);
      // Every second code is put in lower case, for example "Č-000123" as "č-000123", so both
      // sides must compare folded to find it.
      goodsCodes.push_back(i % 2 ? Lower(c) : c);
      customerCodes.push_back(customers[rng() % kCustomers].code);
    }
    // 5k changes: a fifth move their code, the rest change price and stock.
    for (int i = 0; i < kChanges; ++i) {
      // The largest product is 4999 * 19 = 94981, below kGoods, so no record is changed twice: the
      // numbers run 1, 20, 39 up to 94982.
      int32_t recNo = static_cast<int32_t>(1 + (static_cast<int64_t>(i) * 19) % kGoods);
      RobaUpdRec a;
      a.recNo = recNo;
      a.rec = goods[recNo - 1];
      a.rec.cena += 1;
      // Copied before the code of a is replaced, so the second set keeps the original code and
      // moves the record back. The prices are the original plus 1 in the first set and plus 2 in
      // the second, fixed values that do not grow when the sets are applied again.
      RobaUpdRec b = a;
      b.rec.cena += 1;
      // i = 5 gives "N-0000005". No generated code starts with N, so a moved code cannot meet an
      // existing one.
      if (i % 5 == 0) PutField(a.rec.code, sizeof a.rec.code, Format("N-%07d", i));
      changes[0].push_back(a);
      changes[1].push_back(b);
    }
    BuildDatabase();
  }

  // Runs at program exit, when the benchmarks' statements have been finalised. The error_code form
  // keeps remove_all from throwing in a destructor.
  ~World() {
    sqlite3_close(db);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  void BuildDatabase() {
    Check(sqlite3_open((folder + "bench.db").c_str(), &db), db, "open");
    // Collations and functions belong to this one connection and must be registered before any SQL
    // names them. SQLITE_UTF8 matches the database's default encoding, so SQLite passes the stored
    // single-byte text through unconverted.
    Check(sqlite3_create_collation(db, "folded", SQLITE_UTF8, nullptr, FoldedCollation), db, "collation");
    Check(sqlite3_create_function(db, "findfolded", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, bench::FoldFind,
                                  nullptr, nullptr),
          db, "function");
    Exec(db,
         "CREATE TABLE roba(code TEXT, name TEXT, mera TEXT, pak REAL, rok INTEGER, cena REAL, zaliha REAL);"
         "CREATE TABLE kupac(code INTEGER, name TEXT, text2 TEXT, text3 TEXT, saldo REAL, uValuti REAL,"
         " vanValute REAL);");
    // One transaction for all rows; otherwise each insert would be committed by itself and the
    // setup would take far longer.
    Exec(db, "BEGIN");
    {
      Stmt ins(db, "INSERT INTO roba(rowid, code, name, mera, pak, rok, cena, zaliha) VALUES(?,?,?,?,?,?,?,?)");
      for (int i = 0; i < kGoods; ++i) {
        const RobaRec& r = goods[i];
        // The rowid is the record number in the .dat file, which lets the merge benchmark address
        // the same goods on both sides.
        sqlite3_bind_int(ins, 1, i + 1);
        BindText(ins, 2, r.code, sizeof r.code);
        BindText(ins, 3, r.name, sizeof r.name);
        BindText(ins, 4, r.mera, sizeof r.mera);
        sqlite3_bind_double(ins, 5, r.pak);
        sqlite3_bind_int(ins, 6, r.rok);
        sqlite3_bind_double(ins, 7, r.cena);
        sqlite3_bind_double(ins, 8, r.zaliha);
        Check(sqlite3_step(ins), db, "insert roba");
        // A statement has to be reset before new values can be bound to it.
        sqlite3_reset(ins);
      }
      Stmt insk(db, "INSERT INTO kupac(rowid, code, name, text2, text3, saldo, uValuti, vanValute)"
                    " VALUES(?,?,?,?,?,?,?,?)");
      for (int i = 0; i < kCustomers; ++i) {
        const KupacRec& k = customers[i];
        sqlite3_bind_int(insk, 1, i + 1);
        sqlite3_bind_int(insk, 2, k.code);
        BindText(insk, 3, k.name, sizeof k.name);
        BindText(insk, 4, k.text2, sizeof k.text2);
        BindText(insk, 5, k.text3, sizeof k.text3);
        sqlite3_bind_double(insk, 6, k.saldo);
        sqlite3_bind_double(insk, 7, k.uValuti);
        sqlite3_bind_double(insk, 8, k.vanValute);
        Check(sqlite3_step(insk), db, "insert kupac");
        sqlite3_reset(insk);
      }
    }
    Exec(db, "COMMIT");
    // The indexes are made after the rows are in, in one pass instead of an update per insert. The
    // goods index carries the folded collation, so only comparisons under that collation can use
    // it.
    Exec(db, "CREATE INDEX roba_code ON roba(code COLLATE folded); CREATE INDEX kupac_code ON kupac(code);");
  }
};

// The first benchmark that asks for it pays for the setup, before its timed loop starts. A run
// filtered to the durable line benchmarks never builds it.
World& TheWorld() {
  static World w;
  return w;
}

// A mix of letter cases, a phrase across a space and a short fragment. No word list contains a
// "q", so "xq" here and "zq" below match nothing and measure a search without results.
const char* const kGoodsPatterns[] = {"čokol", "ŠEĆER", "od šlj", "ić", "xq"};
const char* const kCustomerPatterns[] = {"petr", "ČAČAK", "ović", "ul. đu", "zq"};

void Trelan_GoodsSearch(benchmark::State& state) {
  World& w = TheWorld();
  RobaTable t(Utf8ToWide(w.folder));
  std::vector<std::u16string> patterns;
  for (const char* p : kGoodsPatterns) patterns.push_back(Utf8ToWide(p));
  // Summed over all iterations and divided by their number below, so the counter shows the matches
  // for one pass over the five patterns. The paired SQLite benchmark reports the same counter,
  // which lets the two results be compared.
  int64_t matches = 0;
  for (auto _ : state)
    for (const auto& p : patterns) matches += t.SearchByName(p);
  state.counters["matches"] = static_cast<double>(matches) / static_cast<double>(state.iterations());
}

void SQLite_GoodsSearch(benchmark::State& state) {
  World& w = TheWorld();
  Stmt q(w.db, "SELECT rowid, code, name, mera, pak, rok, cena, zaliha FROM roba WHERE findfolded(name, ?1)");
  std::vector<std::string> patterns;
  // The patterns are folded once, before timing, so the registered function receives them already
  // folded for each row.
  for (const char* p : kGoodsPatterns) patterns.push_back(FoldedPattern(Ansi(p)).text());
  std::vector<RobaRec> result;
  int64_t matches = 0;
  for (auto _ : state)
    for (const auto& p : patterns) {
      // clear keeps the vector's capacity, so later passes seldom have to allocate for the
      // records.
      result.clear();
      sqlite3_bind_text(q, 1, p.data(), static_cast<int>(p.size()), SQLITE_TRANSIENT);
      while (sqlite3_step(q) == SQLITE_ROW) {
        RobaRec& r = result.emplace_back();
        CopyColumn(q, 1, r.code, sizeof r.code);
        CopyColumn(q, 2, r.name, sizeof r.name);
        CopyColumn(q, 3, r.mera, sizeof r.mera);
        r.pak = static_cast<float>(sqlite3_column_double(q, 4));
        r.rok = static_cast<uint16_t>(sqlite3_column_int(q, 5));
        r.cena = sqlite3_column_double(q, 6);
        r.zaliha = sqlite3_column_double(q, 7);
      }
      // Ends the finished query and makes the statement ready for the next pattern.
      sqlite3_reset(q);
      matches += static_cast<int64_t>(result.size());
    }
  state.counters["matches"] = static_cast<double>(matches) / static_cast<double>(state.iterations());
}

void Trelan_CustomerSearch(benchmark::State& state) {
  World& w = TheWorld();
  KupacTable t(Utf8ToWide(w.folder));
  std::vector<std::u16string> patterns;
  for (const char* p : kCustomerPatterns) patterns.push_back(Utf8ToWide(p));
  int64_t matches = 0;
  for (auto _ : state)
    for (const auto& p : patterns) matches += t.SearchByName(p);
  state.counters["matches"] = static_cast<double>(matches) / static_cast<double>(state.iterations());
}

void SQLite_CustomerSearch(benchmark::State& state) {
  World& w = TheWorld();
  // The same parameter serves all three columns, so it is bound once. OR returns a row once even
  // when several of its columns match.
  Stmt q(w.db,
         "SELECT rowid, code, name, text2, text3, saldo, uValuti, vanValute FROM kupac"
         " WHERE findfolded(name, ?1) OR findfolded(text2, ?1) OR findfolded(text3, ?1)");
  std::vector<std::string> patterns;
  for (const char* p : kCustomerPatterns) patterns.push_back(FoldedPattern(Ansi(p)).text());
  std::vector<KupacRec> result;
  int64_t matches = 0;
  for (auto _ : state)
    for (const auto& p : patterns) {
      result.clear();
      sqlite3_bind_text(q, 1, p.data(), static_cast<int>(p.size()), SQLITE_TRANSIENT);
      while (sqlite3_step(q) == SQLITE_ROW) {
        KupacRec& k = result.emplace_back();
        k.code = sqlite3_column_int(q, 1);
        CopyColumn(q, 2, k.name, sizeof k.name);
        CopyColumn(q, 3, k.text2, sizeof k.text2);
        CopyColumn(q, 4, k.text3, sizeof k.text3);
        k.saldo = sqlite3_column_double(q, 5);
        k.uValuti = sqlite3_column_double(q, 6);
        k.vanValute = sqlite3_column_double(q, 7);
      }
      sqlite3_reset(q);
      matches += static_cast<int64_t>(result.size());
    }
  state.counters["matches"] = static_cast<double>(matches) / static_cast<double>(state.iterations());
}

void Trelan_GoodsLookup(benchmark::State& state) {
  World& w = TheWorld();
  RobaTable t(Utf8ToWide(w.folder));
  int64_t found = 0;
  for (auto _ : state)
    for (const auto& c : w.goodsCodes) found += t.FindAndLoad(c.c_str()) != 0;
  // With an error set, RatioReporter skips the run, so no ratio is printed from lookups that
  // missed.
  if (found != static_cast<int64_t>(state.iterations()) * kLookups) state.SkipWithError("a code was not found");
}

void SQLite_GoodsLookup(benchmark::State& state) {
  World& w = TheWorld();
  // The collation in the WHERE clause is needed twice over: the column compares bytes by default,
  // so without it the index would not be used and the lower-case codes would not be found.
  Stmt q(w.db, "SELECT rowid, code, name, mera, pak, rok, cena, zaliha FROM roba"
               " WHERE code = ?1 COLLATE folded LIMIT 1");
  int64_t found = 0;
  RobaRec r;
  for (auto _ : state)
    for (const auto& c : w.goodsCodes) {
      // SQLITE_STATIC avoids a copy here, because the string lives in World and outlasts the step.
      sqlite3_bind_text(q, 1, c.data(), static_cast<int>(c.size()), SQLITE_STATIC);
      if (sqlite3_step(q) == SQLITE_ROW) {
        ++found;
        CopyColumn(q, 1, r.code, sizeof r.code);
        CopyColumn(q, 2, r.name, sizeof r.name);
        CopyColumn(q, 3, r.mera, sizeof r.mera);
        r.pak = static_cast<float>(sqlite3_column_double(q, 4));
        r.rok = static_cast<uint16_t>(sqlite3_column_int(q, 5));
        r.cena = sqlite3_column_double(q, 6);
        r.zaliha = sqlite3_column_double(q, 7);
      }
      sqlite3_reset(q);
    }
  // The record is overwritten by each lookup and never read, so this keeps the compiler from
  // dropping the work of filling it.
  benchmark::DoNotOptimize(r);
  if (found != static_cast<int64_t>(state.iterations()) * kLookups) state.SkipWithError("a code was not found");
}

void Trelan_CustomerLookup(benchmark::State& state) {
  World& w = TheWorld();
  KupacTable t(Utf8ToWide(w.folder));
  int64_t found = 0;
  for (auto _ : state)
    for (int32_t c : w.customerCodes) found += t.FindAndLoad(c) != 0;
  if (found != static_cast<int64_t>(state.iterations()) * kLookups) state.SkipWithError("a code was not found");
}

void SQLite_CustomerLookup(benchmark::State& state) {
  World& w = TheWorld();
  // Customer codes are integers, so the plain index kupac_code serves without a collation.
  Stmt q(w.db, "SELECT rowid, code, name, text2, text3, saldo, uValuti, vanValute FROM kupac"
               " WHERE code = ?1 LIMIT 1");
  int64_t found = 0;
  KupacRec k;
  for (auto _ : state)
    for (int32_t c : w.customerCodes) {
      sqlite3_bind_int(q, 1, c);
      if (sqlite3_step(q) == SQLITE_ROW) {
        ++found;
        k.code = sqlite3_column_int(q, 1);
        CopyColumn(q, 2, k.name, sizeof k.name);
        CopyColumn(q, 3, k.text2, sizeof k.text2);
        CopyColumn(q, 4, k.text3, sizeof k.text3);
        k.saldo = sqlite3_column_double(q, 5);
        k.uValuti = sqlite3_column_double(q, 6);
        k.vanValute = sqlite3_column_double(q, 7);
      }
      sqlite3_reset(q);
    }
  benchmark::DoNotOptimize(k);
  if (found != static_cast<int64_t>(state.iterations()) * kLookups) state.SkipWithError("a code was not found");
}

void Trelan_GoodsRebuild(benchmark::State& state) {
  World& w = TheWorld();
  RobaTable t(Utf8ToWide(w.folder));
  for (auto _ : state) t.ApplyUpdates(true);
}

void SQLite_GoodsRebuild(benchmark::State& state) {
  World& w = TheWorld();
  // Dropping and creating the index in one transaction leaves it in place for later benchmarks.
  // The rows stay as they are, as in the Trelan rebuild.
  for (auto _ : state)
    Exec(w.db, "BEGIN; DROP INDEX roba_code; CREATE INDEX roba_code ON roba(code COLLATE folded); COMMIT;");
}

void Trelan_GoodsMerge(benchmark::State& state) {
  World& w = TheWorld();
  RobaTable t(Utf8ToWide(w.folder));
  // Starts at 0 in each call, and the library may call this function several times with different
  // iteration counts, so each call must find the original codes.
  int turn = 0;
  for (auto _ : state) {
    // Writing the change file is kept out of the time; only ApplyUpdates(false) is measured.
    state.PauseTiming();
    WriteRecordFile(w.folder + "RobaPc.upd", w.changes[turn]);
    state.ResumeTiming();
    t.ApplyUpdates(false);
    turn ^= 1;
  }
  // Leave the codes as they were for a later run.
  if (turn) {
    WriteRecordFile(w.folder + "RobaPc.upd", w.changes[1]);
    t.ApplyUpdates(false);
  }
}

void SQLite_GoodsMerge(benchmark::State& state) {
  World& w = TheWorld();
  Stmt old(w.db, "SELECT code FROM roba WHERE rowid = ?1");
  // This form leaves the code column out, so SQLite need not touch roba_code. The next one is for
  // rows whose code really moves.
  Stmt same(w.db, "UPDATE roba SET name=?2, mera=?3, pak=?4, rok=?5, cena=?6, zaliha=?7 WHERE rowid=?1");
  Stmt moved(w.db, "UPDATE roba SET name=?2, mera=?3, pak=?4, rok=?5, cena=?6, zaliha=?7, code=?8 WHERE rowid=?1");
  int turn = 0;
  auto apply = [&](const std::vector<RobaUpdRec>& changes) {
    Exec(w.db, "BEGIN");
    for (const RobaUpdRec& c : changes) {
      sqlite3_bind_int(old, 1, c.recNo);
      Check(sqlite3_step(old), w.db, "old");
      // The pointer stays valid only until the statement is stepped again or reset, so the
      // comparison has to come before the reset below.
      const unsigned char* oldCode = sqlite3_column_text(old, 0);
      int oldBytes = sqlite3_column_bytes(old, 0);
      std::string code = GetField(c.rec.code, sizeof c.rec.code);
      bool equal = FoldedCollation(nullptr, oldBytes, oldCode, static_cast<int>(code.size()), code.data()) == 0;
      sqlite3_reset(old);
      sqlite3_stmt* u = equal ? same.s : moved.s;
      sqlite3_bind_int(u, 1, c.recNo);
      BindText(u, 2, c.rec.name, sizeof c.rec.name);
      BindText(u, 3, c.rec.mera, sizeof c.rec.mera);
      sqlite3_bind_double(u, 4, c.rec.pak);
      sqlite3_bind_int(u, 5, c.rec.rok);
      sqlite3_bind_double(u, 6, c.rec.cena);
      sqlite3_bind_double(u, 7, c.rec.zaliha);
      // Only the statement for moved codes has an eighth parameter; binding it on the other one
      // would be out of range.
      if (!equal) sqlite3_bind_text(u, 8, code.data(), static_cast<int>(code.size()), SQLITE_TRANSIENT);
      Check(sqlite3_step(u), w.db, "update");
      sqlite3_reset(u);
    }
    // All 5000 changes are committed together, so one iteration pays for one commit.
    Exec(w.db, "COMMIT");
  };
  for (auto _ : state) {
    apply(w.changes[turn]);
    turn ^= 1;
  }
  // The same return to the original codes as on the Trelan side, again outside the timed loop.
  if (turn) apply(w.changes[1]);
}

// --- Storing one order line durably ------------------------------------------
//
// StoreLine with every flush it makes, against SQLite inserting the same
// row (order, line number, code, quantity, price, under its primary key)
// in a transaction of its own with synchronous=FULL, once with the
// write-ahead log and once with the rollback journal. Each runs in a fresh
// folder on the same disk.

std::string FreshFolder(const char* what) {
  std::string templ = std::string("/tmp/tables-bench-") + what + "-XXXXXX";
  // mkdtemp replaces the X characters in the string itself, so templ afterwards holds the real
  // name.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
  return templ + "/";
}

void Trelan_DurableLine(benchmark::State& state) {
  std::string folder = FreshFolder("nard");
  {
    // The inner block destroys the table before its folder is deleted.
    NardTable t(Utf8ToWide(folder));
    t.SetCustomer(7);
    int64_t n = 0;
    for (auto _ : state) {
      // One line per iteration: cleared, filled and stored. The first has the code "B-200",
      // quantity 1 and price 12.5, the second "A-100" and 2; the SQLite version goes through the
      // same values.
      t.ClearLine();
      t.SetLineCode(n % 2 ? "A-100" : "B-200");
      t.SetLineQty(static_cast<double>(1 + n % 5));
      t.SetLinePrice(12.5);
      t.StoreLine();
      ++n;
    }
  }
  std::filesystem::remove_all(folder);
}

void SQLiteDurableLine(benchmark::State& state, const char* journal) {
  std::string folder = FreshFolder("sqlite");
  sqlite3* db = nullptr;
  Check(sqlite3_open((folder + "orders.db").c_str(), &db), db, "open");
  Exec(db, (std::string("PRAGMA journal_mode=") + journal).c_str());
  // With FULL, SQLite also syncs the write-ahead log at each commit, which NORMAL would not do;
  // without it the WAL variant would not store each row durably.
  Exec(db, "PRAGMA synchronous=FULL");
  Exec(db, "CREATE TABLE items(orderRecNo INTEGER, lineNo INTEGER, code TEXT, qty REAL, price REAL, "
           "PRIMARY KEY(orderRecNo, lineNo))");
  {
    Stmt insert(db, "INSERT INTO items VALUES(1, ?1, ?2, ?3, 12.5)");
    int64_t n = 0;
    for (auto _ : state) {
      Exec(db, "BEGIN");
      // The order number is fixed at 1 in the SQL, so the line number has to be new for each row
      // to satisfy the primary key.
      sqlite3_bind_int64(insert, 1, n + 1);
      sqlite3_bind_text(insert, 2, n % 2 ? "A-100" : "B-200", -1, SQLITE_STATIC);
      sqlite3_bind_double(insert, 3, static_cast<double>(1 + n % 5));
      Check(sqlite3_step(insert), db, "insert");
      sqlite3_reset(insert);
      // The commit is where the row is made durable, so it belongs to the measured work of each
      // iteration.
      Exec(db, "COMMIT");
      ++n;
    }
  }
  sqlite3_close(db);
  std::filesystem::remove_all(folder);
}

void SQLite_DurableLineWal(benchmark::State& state) { SQLiteDurableLine(state, "WAL"); }
void SQLite_DurableLineRollback(benchmark::State& state) { SQLiteDurableLine(state, "DELETE"); }

// main finds its pairs by these names, "Trelan_" or "SQLite_" plus a common ending; a renamed
// benchmark would drop out of the ratios without a message. The units affect only the console
// table, as the reporter keeps milliseconds.
BENCHMARK(Trelan_GoodsSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(SQLite_GoodsSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(Trelan_CustomerSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(SQLite_CustomerSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(Trelan_GoodsLookup)->Unit(benchmark::kMicrosecond);
BENCHMARK(SQLite_GoodsLookup)->Unit(benchmark::kMicrosecond);
BENCHMARK(Trelan_CustomerLookup)->Unit(benchmark::kMicrosecond);
BENCHMARK(SQLite_CustomerLookup)->Unit(benchmark::kMicrosecond);
BENCHMARK(Trelan_GoodsRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(SQLite_GoodsRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(Trelan_GoodsMerge)->Unit(benchmark::kMillisecond);
BENCHMARK(SQLite_GoodsMerge)->Unit(benchmark::kMillisecond);
BENCHMARK(Trelan_DurableLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(SQLite_DurableLineWal)->Unit(benchmark::kMicrosecond);
BENCHMARK(SQLite_DurableLineRollback)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace trelan

int main(int argc, char** argv) {
  using namespace trelan;
  benchmark::Initialize(&argc, argv);
  // On a terminal the table is coloured; when the output goes to a file or a pipe, it is kept
  // tabular without colour codes.
  bench::RatioReporter reporter(isatty(1) ? benchmark::ConsoleReporter::OO_Defaults
                                          : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nTrelan / SQLite (real time; below 1 means Trelan is faster):\n");
  for (const char* what : {"GoodsSearch", "CustomerSearch", "GoodsLookup", "CustomerLookup", "GoodsRebuild",
                           "GoodsMerge"}) {
    auto t = reporter.times.find(std::string("Trelan_") + what);
    auto s = reporter.times.find(std::string("SQLite_") + what);
    // A benchmark that was filtered out or reported an error has no entry, so its pair is left out
    // instead of being printed with a false ratio.
    if (t == reporter.times.end() || s == reporter.times.end() || s->second <= 0) continue;
    std::printf("  %-16s %8.3f ms  vs %8.3f ms   ratio %.2f\n", what, t->second, s->second, t->second / s->second);
  }
  // A stored line against the faster of SQLite's two journals.
  auto line = reporter.times.find("Trelan_DurableLine");
  auto wal = reporter.times.find("SQLite_DurableLineWal");
  auto rollback = reporter.times.find("SQLite_DurableLineRollback");
  if (line != reporter.times.end() && wal != reporter.times.end() && rollback != reporter.times.end()) {
    // With 0.30 ms for Trelan, 0.25 ms for WAL and 0.90 ms for the rollback journal, the ratio is
    // 0.30 / 0.25 = 1.20. This line needs all three times.
    double best = std::min(wal->second, rollback->second);
    std::printf("  %-16s %8.3f ms  vs %8.3f ms (WAL) / %8.3f ms (rollback)   ratio %.2f to the faster\n",
                "DurableLine", line->second, wal->second, rollback->second, best > 0 ? line->second / best : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
