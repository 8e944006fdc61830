// The order's dialogs against SQLite, offscreen, in one run:
//
//   goods search  the goods search dialog's "Traži" over 100k goods until
//                 its first screen of rows is drawn, beside SQLite running
//                 the same search (a function over the same fold table
//                 picks the names) into the same list, whose cells get the
//                 same row texts;
//   orders list   opening the orders list dialog on 1000 orders of 20 lines
//                 (its clean-up of old orders first, nothing being old)
//                 until drawn, beside SQLite doing the same clean-up
//                 (deleting the old orders) and
//                 listing the orders newest first with their customers'
//                 names into the same list with the same row texts.
//
// Both sides of a pair draw through the same kit list view at 240 x 320;
// only where the rows come from differs. The *_Rows pairs leave the
// drawing (and the orders' clean-up) out: the search or the listing alone,
// and the texts of one screen.
// After the runs the ratios are printed (dialog / sqlite, real time).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchSize.h"
#include "bench/support/FoldFind.h"
#include "bench/support/OrderStore.h"
#include "bench/support/RatioReporter.h"
#include "bench/support/SqliteCheck.h"
#include "bench/support/SqliteOrders.h"
#include "bench/support/TempFolder.h"
#include "data/CfgFiles.h"
#include "data/NameSearch.h"
#include "platform/Clock.h"
#include "platform/Folder.h"
#include "platform/Text.h"
#include "storage/MFile.h"
#include "sync/TrelanDoc.h"
#include "ui/ListView.h"
#include "ui/OrdersDlg.h"
#include "ui/RbTraziDlg.h"

namespace trelan {
namespace {

namespace fs = std::filesystem;

// TRELAN_BENCH_GOODS sets another size. The value only goes to the demo generator; the code below
// takes the real number of goods from the file it reads back.
const int kGoods = bench::SizeFromEnv("TRELAN_BENCH_GOODS", 100000);
constexpr int kCustomers = 1000;
const int32_t kOrders = bench::SizeFromEnv("TRELAN_BENCH_ORDERS", 1000);
constexpr int32_t kLinesPerOrder = 20;
constexpr int64_t kStart = 1700000000;
constexpr int64_t kStep = 60;
// The fixed present time, one step after the newest possible order. With 1000 orders the creation
// times run from kStart to kStart + 999 * 60 and kNow is kStart + 60,000, so no order lies in the
// future and the oldest is 60,000 seconds (16 h 40 min) old.
const int64_t kNow = kStart + kOrders * kStep;
// Upper case, so that the folding is at work: it finds "Šećer ...".
const char16_t kSearchText[] = u"ŠEĆER";
const QSize kScreen(240, 320);
constexpr int kScreenRows = 16;  // more than a 240 x 320 screen shows

using bench::Check;
using bench::Exec;

// readlink puts no zero byte after the path, so the string is built from the returned length. The
// last slash is kept, so that a program's name can be appended directly: /x/bench gives /x/.
std::string OwnFolder() {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) std::exit(1);
  std::string folder(exe, static_cast<size_t>(n));
  return folder.substr(0, folder.find_last_of('/') + 1);
}

// Reads a whole data file into memory as decoded records, in record order. The vector is sized
// from the file's own record count, so an empty file gives an empty vector.
template <class Rec>
std::vector<Rec> ReadAll(const std::string& path) {
  MFile f;
  f.OpenPath(Utf8ToWide(path), Rec::kSize, MFile::FlagHeader, 0);
  std::vector<Rec> recs(static_cast<size_t>(f.GetCount()));
  // One buffer of the on-disk record size serves for all the records; the next read overwrites it,
  // so a record is decoded before the loop moves on.
  std::vector<unsigned char> buf(Rec::kSize);
  f.StartBuffering();
  for (size_t i = 0; i < recs.size(); ++i) {
    // Record numbers start at 1 and vector positions at 0: recs[0] is record 1.
    f.ReadRecord(buf.data(), static_cast<int32_t>(i + 1));
    recs[i].Decode(buf.data());
  }
  f.EndBuffering();
  f.CloseFile(false);
  return recs;
}

// One program folder with the demo's customers and goods and 1000 orders,
// the document opened on it, and the SQLite database with the same rows.
class Fixture {
public:
  // Built once, at the first call, and shared by the benchmarks that follow. They call it before
  // their timed loops, so generating the data is not measured, but whatever one benchmark changes
  // in the document or the database is seen by the next.
  static Fixture& Get() {
    static Fixture f;
    return f;
  }
  // The document and the database are closed here by hand because of the member order: both are
  // declared before temp_, so left to the automatic destruction the document would go only after
  // the temporary folder object.
  ~Fixture() {
    doc.reset();
    if (db) sqlite3_close(db);
  }

  std::unique_ptr<CTrelanDoc> doc;
  sqlite3* db = nullptr;

private:
  // The steps depend on each other: the demo files are generated and copied, the customers and
  // goods are read from the copies, and the orders are made from those. Only then is the document
  // opened on the folder, and the database filled last from the same vectors.
  Fixture() {
    const std::string demo = root_ + "/demo/", device = root_ + "/device/";
    const std::string command = "'" + OwnFolder() + "trelan-data' demo '" + demo + "' --customers " +
                                std::to_string(kCustomers) + " --goods " + std::to_string(kGoods) + " >/dev/null";
    // Without demo data there is nothing to compare, so a failed generator ends the whole program.
    if (std::system(command.c_str()) != 0) std::exit(1);
    fs::create_directories(device);
    fs::copy_file(demo + "KupacPc.dat", device + "KupacPc.dat");
    fs::copy_file(demo + "RobaPc.dat", device + "RobaPc.dat");
    customers_ = ReadAll<KupacRec>(device + "KupacPc.dat");
    goods_ = ReadAll<RobaRec>(device + "RobaPc.dat");
    BuildOrders(device);

    // The folder and the clock are set before the settings are loaded and the document is made, so
    // that both work on this folder and at the fixed time kNow.
    SetProgramFolderOverride(Utf8ToWide(device));
    SetClock([] { return kNow; });
    theCfg.Load();
    doc = std::make_unique<CTrelanDoc>(theCfg);
    doc->Kupac().ApplyUpdates(true);
    doc->Roba().ApplyUpdates(true);
    BuildDatabase(root_ + "/peer.db");
  }

  // Makes the header of order r (from 1) from its number alone, so that the order files and the
  // database get equal rows from separate calls. Even orders are sent and carry their number, odd
  // ones are unsent with number 0.
  NardRec Header(int32_t r) const {
    NardRec h;
    h.number = r % 2 == 0 ? r : 0;
    // Spreads the creation times so that record order is not time order and the listing has to
    // sort. 7919 is a prime that does not divide 1000, so 1000 orders get 1000 different minutes:
    // r = 1 gives 919, r = 2 gives 838, r = 1000 gives 0.
    h.created = kStart + static_cast<int64_t>((r * 7919) % kOrders) * kStep;
    h.sentAt = h.number != 0 ? h.created + 10 : 0;
    h.customer = customers_[static_cast<size_t>(r) % customers_.size()].code;
    h.term = 30;
    h.lineCount = kLinesPerOrder;
    for (int32_t n = 1; n <= kLinesPerOrder; ++n) h.total += n * 1.5;
    return h;
  }
  // Makes line n of order r, again from the numbers alone. The goods are picked by position: order
  // 1 takes 32 to 51 and order 2 takes 63 to 82, so neighbouring orders of 20 lines use different
  // goods until the position wraps at the end of the list.
  ItemRec Item(int32_t r, int32_t n) const {
    ItemRec l;
    l.lineNo = n;
    l.orderRecNo = r;
    // Copies as many bytes as the line's code field holds, so the goods' code field must be at
    // least that wide. The last byte is then set to 0, which ends the text even when the code
    // fills the field.
    std::memcpy(l.code, goods_[static_cast<size_t>(r * 31 + n) % goods_.size()].code, sizeof l.code);
    l.code[sizeof l.code - 1] = 0;
    l.qty = n;
    l.price = 1.5;
    return l;
  }

  // Writes the order files through the same Header and Item that BuildDatabase uses later; a
  // change to either function reaches both sides.
  void BuildOrders(const std::string& device) {
    bench::WriteOrderStore(
        Utf8ToWide(device), kOrders, kLinesPerOrder, [this](int32_t r) { return Header(r); },
        [this](int32_t r, int32_t n) { return Item(r, n); });
  }

  // Fills the database with the rows of the data files, keeping their record numbers as the rec
  // keys. Texts go in as blobs, because their bytes are in the program's 8-bit encoding and need
  // not be valid UTF-8.
  void BuildDatabase(const std::string& path) {
    Check(sqlite3_open(path.c_str(), &db), db, "open");
    Check(sqlite3_create_function(db, "fold_find", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, bench::FoldFind,
                                  nullptr, nullptr),
          db, "function");
    // The BEGIN at the end of this script opens one transaction for all the inserts below; without
    // it SQLite would commit after every single row. The indexes exist before the rows and are
    // kept up as these arrive.
    Exec(db,
         "CREATE TABLE goods(rec INTEGER PRIMARY KEY, code BLOB, name BLOB, mera BLOB, pak REAL, rok INTEGER,"
         " cena REAL, zaliha REAL);"
         "CREATE TABLE kupac(code INTEGER PRIMARY KEY, name BLOB);"
         "CREATE TABLE nard(rec INTEGER PRIMARY KEY, number INTEGER, created INTEGER, sentAt INTEGER,"
         " customer INTEGER, delivery INTEGER, term INTEGER, lineCount INTEGER, total REAL);"
         "CREATE TABLE items(rec INTEGER PRIMARY KEY, lineNo INTEGER, orderRecNo INTEGER, code BLOB,"
         " qty REAL, price REAL);"
         "CREATE INDEX nard_created ON nard(created);"
         "CREATE INDEX items_key ON items(orderRecNo, lineNo);"
         "BEGIN;");
    // Binds the text of a fixed-width field. The string is gone when the lambda returns, so
    // SQLITE_TRANSIENT makes SQLite take its own copy.
    auto text = [](sqlite3_stmt* st, int col, const char* field, size_t width) {
      std::string s = GetField(field, width);
      sqlite3_bind_blob(st, col, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    };
    sqlite3_stmt* st;
    Check(sqlite3_prepare_v2(db, "INSERT INTO goods VALUES(?,?,?,?,?,?,?,?)", -1, &st, nullptr), db, "prepare");
    for (size_t i = 0; i < goods_.size(); ++i) {
      const RobaRec& g = goods_[i];
      // The rec key is the record number in RobaPc.dat, from 1, which lets ORDER BY rec give the
      // file's order.
      sqlite3_bind_int(st, 1, static_cast<int>(i + 1));
      text(st, 2, g.code, sizeof g.code);
      text(st, 3, g.name, sizeof g.name);
      text(st, 4, g.mera, sizeof g.mera);
      sqlite3_bind_double(st, 5, g.pak);
      sqlite3_bind_int(st, 6, g.rok);
      sqlite3_bind_double(st, 7, g.cena);
      sqlite3_bind_double(st, 8, g.zaliha);
      Check(sqlite3_step(st), db, "insert");
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    // The customer's code is the primary key here, so if two records share a code the later one
    // replaces the earlier instead of failing the insert.
    Check(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kupac VALUES(?,?)", -1, &st, nullptr), db, "prepare");
    for (const KupacRec& k : customers_) {
      sqlite3_bind_int(st, 1, k.code);
      text(st, 2, k.name, sizeof k.name);
      Check(sqlite3_step(st), db, "insert");
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    {
      // The block ends the writer's life before the COMMIT that follows.
      bench::OrderRowWriter rows(db, bench::OrderRowWriter::Code::Blob);
      int32_t x = 0;
      for (int32_t r = 1; r <= kOrders; ++r) {
        rows.Header(r, Header(r));
        // x numbers the lines through all orders, as record numbers do: order 1 has 1 to 20, order
        // 2 has 21 to 40.
        for (int32_t n = 1; n <= kLinesPerOrder; ++n) rows.Line(++x, Item(r, n));
      }
    }
    Exec(db, "COMMIT;");
  }

  bench::TempFolder temp_{"dialogs-bench"};
  const std::string root_ = temp_.path();
  std::vector<KupacRec> customers_;
  std::vector<RobaRec> goods_;
};

// SQLite returns a null pointer for NULL and for an empty blob; both become an empty string here.
// The pointer is fetched before the length, the order SQLite advises for these two calls.
std::string Blob(sqlite3_stmt* st, int col) {
  const char* p = static_cast<const char*>(sqlite3_column_blob(st, col));
  return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, col)));
}

// SQLite's goods search: every match, whole, in file order.
std::vector<RobaRec> SqlGoodsSearch(sqlite3* db, const std::u16string& text) {
  std::string pattern = WideToAnsi(text);
  // Cuts the pattern to the longest one FoldedPattern takes.
  if (pattern.size() > FoldedPattern::kMaxLength) pattern.resize(FoldedPattern::kMaxLength);
  std::vector<RobaRec> rows;
  // An empty search text finds nothing and does not reach SQLite.
  if (pattern.empty()) return rows;
  sqlite3_stmt* st;
  Check(sqlite3_prepare_v2(db,
                           "SELECT code, name, mera, pak, rok, cena, zaliha FROM goods"
                           " WHERE fold_find(name, ?1) ORDER BY rec",
                           -1, &st, nullptr),
        db, "prepare");
  // SQLITE_STATIC saves a copy: pattern stays unchanged until the statement is finalized.
  sqlite3_bind_blob(st, 1, pattern.data(), static_cast<int>(pattern.size()), SQLITE_STATIC);
  // The rows are put back into the program's own record type, so that their texts can be made by
  // the same RobaTable::TextsOf as other goods texts.
  while (sqlite3_step(st) == SQLITE_ROW) {
    RobaRec g;
    PutField(g.code, sizeof g.code, Blob(st, 0));
    PutField(g.name, sizeof g.name, Blob(st, 1));
    PutField(g.mera, sizeof g.mera, Blob(st, 2));
    g.pak = static_cast<float>(sqlite3_column_double(st, 3));
    g.rok = static_cast<uint16_t>(sqlite3_column_int(st, 4));
    g.cena = sqlite3_column_double(st, 5);
    g.zaliha = sqlite3_column_double(st, 6);
    rows.push_back(g);
  }
  sqlite3_finalize(st);
  return rows;
}

// The goods search dialog's cell texts, from a row SQLite found.
std::u16string GoodsCell(const std::vector<RobaRec>& rows, int r, int column) {
  // A row outside the result gives an empty text, so a cell asked for beyond the rows does no
  // harm. The column numbers must stay in the order of AddGoodsColumns.
  if (r < 0 || r >= static_cast<int>(rows.size())) return {};
  RobaTexts t = RobaTable::TextsOf(rows[r]);
  switch (column) {
    case 0: return t.name;
    case 1: return t.cena;
    case 2: return t.zaliha;
    case 3: return t.code;
    case 4: return WFormat("%5d.", r + 1);
    default: return {};
  }
}

// NardRec holds only the customer's code, so the name found by the join travels beside it.
struct SqlOrderRow {
  NardRec h;
  std::string customerName;
};

// SQLite's clean-up at the orders list's opening: the orders older than
// their period go with their lines. A program over SQLite never rebuilds
// its indexes (REINDEX) for that: its peer does not either.
void SqlPurge(sqlite3* db, int64_t unsentPeriod, int64_t sentPeriod) {
  // The doomed orders are collected first, so that both deletes work on the same set. Age is
  // counted from creation for sent orders too, and an order exactly as old as its period stays: at
  // 60,000 seconds old it goes only when the period is below 60,000.
  std::string sql = Format(
      "BEGIN;"
      "CREATE TEMP TABLE purged AS SELECT rec FROM nard WHERE created != 0 AND"
      " ((number != 0 AND %lld - created > %lld) OR (number = 0 AND %lld - created > %lld));"
      "DELETE FROM items WHERE orderRecNo IN (SELECT rec FROM purged);"
      "DELETE FROM nard WHERE rec IN (SELECT rec FROM purged);"
      "DROP TABLE purged;"
      "COMMIT;",
      static_cast<long long>(kNow), static_cast<long long>(sentPeriod), static_cast<long long>(kNow),
      static_cast<long long>(unsentPeriod));
  Exec(db, sql.c_str());
}

// The orders newest first with their customers' names.
std::vector<SqlOrderRow> SqlListOrders(sqlite3* db) {
  std::vector<SqlOrderRow> rows;
  sqlite3_stmt* st;
  // The LEFT JOIN keeps an order whose customer is missing from kupac; its name is NULL and Blob
  // turns that into an empty text. Of two orders created at the same second the one with the
  // higher record number comes first.
  Check(sqlite3_prepare_v2(db,
                           "SELECT n.number, n.created, n.sentAt, n.customer, n.delivery, n.term, n.lineCount,"
                           " n.total, k.name FROM nard n LEFT JOIN kupac k ON k.code = n.customer"
                           " WHERE n.created != 0 ORDER BY n.created DESC, n.rec DESC",
                           -1, &st, nullptr),
        db, "prepare");
  while (sqlite3_step(st) == SQLITE_ROW) {
    SqlOrderRow r;
    r.h.number = sqlite3_column_int(st, 0);
    r.h.created = sqlite3_column_int64(st, 1);
    r.h.sentAt = sqlite3_column_int64(st, 2);
    r.h.customer = sqlite3_column_int(st, 3);
    r.h.delivery = sqlite3_column_int(st, 4);
    r.h.term = sqlite3_column_int(st, 5);
    r.h.lineCount = sqlite3_column_int(st, 6);
    r.h.total = sqlite3_column_double(st, 7);
    r.customerName = Blob(st, 8);
    rows.push_back(std::move(r));
  }
  sqlite3_finalize(st);
  return rows;
}

// The orders list's cell texts, from a row SQLite listed.
std::u16string OrderCell(const std::vector<SqlOrderRow>& rows, int r, int column) {
  // As in GoodsCell, a row outside the list gives an empty text; the cases follow the column order
  // of AddOrderColumns. An unsent order shows a blank in place of both its number and its time of
  // sending.
  if (r < 0 || r >= static_cast<int>(rows.size())) return {};
  const NardRec& h = rows[r].h;
  switch (column) {
    case 0: return WFormat("%4d", r + 1);
    case 1: return h.number != 0 ? WFormat("%4d", h.number) : u" ";
    case 2: return FormatLocalTime(h.created);
    case 3: return AnsiToWide(rows[r].customerName);
    case 4: return WFormat("%4d", h.lineCount);
    case 5: return WFormat("%11.2f", h.total);
    case 6: return h.sentAt != 0 ? FormatLocalTime(h.sentAt) : u" ";
    default: return {};
  }
}

// The texts of the first screen of a list, as drawing it would ask them.
size_t FormatScreen(const ui::CListModel::CellSource& cell, int rowCount, int columns) {
  size_t chars = 0;
  for (int r = 0; r < rowCount && r < kScreenRows; ++r)
    for (int c = 0; c < columns; ++c) chars += cell(r, c).size();
  return chars;
}

// The order of the calls sets the column numbers that GoodsCell answers to.
void AddGoodsColumns(ui::CListView* list) {
  list->InsertColumn(u"Roba", 28, ui::ColumnAlign::Left);
  list->InsertColumn(u"Cena", 10, ui::ColumnAlign::Right);
  list->InsertColumn(u"Zaliha", 11, ui::ColumnAlign::Right);
  list->InsertColumn(u"Šifra", 15, ui::ColumnAlign::Right);
  list->InsertColumn(u"Rbr.", 7, ui::ColumnAlign::Right);
}

// Seven columns, numbered from 0 in the order OrderCell expects.
void AddOrderColumns(ui::CListView* list) {
  list->InsertColumn(u"Rbr.", 7, ui::ColumnAlign::Right);
  list->InsertColumn(u"Naružbina", 10, ui::ColumnAlign::Left);
  list->InsertColumn(u"Vreme", 15, ui::ColumnAlign::Left);
  list->InsertColumn(u"Kupac", 25, ui::ColumnAlign::Left);
  list->InsertColumn(u"Stav.", 7, ui::ColumnAlign::Right);
  list->InsertColumn(u"Iznos", 12, ui::ColumnAlign::Right);
  list->InsertColumn(u"Poslata", 15, ui::ColumnAlign::Left);
}

// The dialog is opened once, outside the timing; an iteration is the search command and the
// drawing of the list.
void BM_GoodsSearchDialog(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  ui::CRbTraziDlg dlg(f.doc->Roba());
  dlg.resize(kScreen);
  dlg.InitDialog();
  dlg.show();
  dlg.SetDlgItemText(ui::IDC_RB_NAME, kSearchText);
  for (auto _ : state) {
    dlg.SendCommand(ui::IDC_RB_SEARCH);
    // grab draws the list into a pixmap before it returns, so the painting falls inside the timed
    // loop without waiting for the event loop.
    QPixmap drawn = dlg.List(ui::IDC_RB_LIST)->grab();
    benchmark::DoNotOptimize(drawn);
  }
  state.counters["rows"] = dlg.List(ui::IDC_RB_LIST)->GetItemCount();
}

// The same dialog template as a plain CDialog, with the search done here by hand. The cell source
// refers to rows, so after a new search the list must be told the new count and to redraw before
// it is drawn.
void BM_GoodsSearchSQLite(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  ui::CDialog dlg(ui::IDD_RBTRAZI);
  dlg.resize(kScreen);
  dlg.InitDialog();
  dlg.SetDlgItemText(ui::IDC_RB_NAME, kSearchText);
  ui::CListView* list = dlg.List(ui::IDC_RB_LIST);
  AddGoodsColumns(list);
  std::vector<RobaRec> rows;
  list->SetCellSource([&rows](int r, int c) { return GoodsCell(rows, r, c); });
  dlg.show();
  for (auto _ : state) {
    // The search text is read from the field in every iteration, so that this side pays for it
    // too.
    rows = SqlGoodsSearch(f.db, dlg.GetDlgItemText(ui::IDC_RB_NAME));
    list->SetItemCount(static_cast<int>(rows.size()));
    list->RedrawItems(0, static_cast<int>(rows.size()) - 1);
    // The first match is selected and its price and stock are shown; without a match there is no
    // rows[0] to read and the two fields keep their texts.
    if (!rows.empty()) {
      list->SelectRow(0);
      RobaTexts t = RobaTable::TextsOf(rows[0]);
      dlg.SetDlgItemText(ui::IDC_RB_PRICE, t.cena);
      dlg.SetDlgItemText(ui::IDC_RB_STOCK, t.zaliha);
    }
    QPixmap drawn = list->grab();
    benchmark::DoNotOptimize(drawn);
  }
  state.counters["rows"] = static_cast<double>(rows.size());
}

void BM_GoodsSearch_Rows(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  RobaTable& roba = f.doc->Roba();
  ui::CRbTraziDlg dlg(roba);  // for its cell texts only: not opened
  // The search runs on the table itself, and the dialog, made on that same table, supplies the
  // texts of what was found. The dialog must therefore be built on f.doc's table and not on
  // another one.
  ui::CListModel::CellSource cell = [&dlg](int r, int c) { return dlg.CellText(r, c); };
  for (auto _ : state) {
    int n = roba.SearchByName(kSearchText);
    benchmark::DoNotOptimize(FormatScreen(cell, n, 5));
  }
}

void BM_GoodsSearchSQLite_Rows(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  std::vector<RobaRec> rows;
  ui::CListModel::CellSource cell = [&rows](int r, int c) { return GoodsCell(rows, r, c); };
  for (auto _ : state) {
    rows = SqlGoodsSearch(f.db, kSearchText);
    benchmark::DoNotOptimize(FormatScreen(cell, static_cast<int>(rows.size()), 5));
  }
}

// Here opening is what is measured, so the dialog is made anew in each iteration, and its
// destruction at the end of the loop body is timed as well. The row count is copied out before the
// dialog is gone.
void BM_OrdersDialog(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  int rows = 0;
  for (auto _ : state) {
    ui::COrdersDlg dlg(*f.doc);
    dlg.resize(kScreen);
    dlg.InitDialog();
    dlg.show();
    QPixmap drawn = dlg.List(ui::IDC_OL_LIST)->grab();
    benchmark::DoNotOptimize(drawn);
    rows = dlg.List(ui::IDC_OL_LIST)->GetItemCount();
  }
  state.counters["rows"] = rows;
}

void BM_OrdersSQLite(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  size_t count = 0;
  for (auto _ : state) {
    ui::CDialog dlg(ui::IDD_ORDERS);
    dlg.resize(kScreen);
    dlg.InitDialog();
    ui::CListView* list = dlg.List(ui::IDC_OL_LIST);
    AddOrderColumns(list);
    // The clean-up comes before the listing, so that a purged order could not appear in the list.
    // The periods come from the same settings the document was made with.
    SqlPurge(f.db, theCfg.UnsentPurgeSeconds(), theCfg.SentPurgeSeconds());
    std::vector<SqlOrderRow> rows = SqlListOrders(f.db);
    // rows is a local of this iteration and the cells are read from it only when the list is
    // drawn, so it has to stay alive until after grab.
    list->SetCellSource([&rows](int r, int c) { return OrderCell(rows, r, c); });
    list->SetItemCount(static_cast<int>(rows.size()));
    if (!rows.empty()) list->SelectRow(0);
    dlg.show();
    QPixmap drawn = list->grab();
    benchmark::DoNotOptimize(drawn);
    count = rows.size();
  }
  state.counters["rows"] = static_cast<double>(count);
}

void BM_Orders_Rows(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  CTrelanDoc& doc = *f.doc;
  ui::COrdersDlg dlg(doc);  // for its cell texts only: not opened
  ui::CListModel::CellSource cell = [&dlg](int r, int c) { return dlg.CellText(r, c); };
  for (auto _ : state) {
    // Returns the number of listed orders, which bounds the rows FormatScreen asks the dialog for;
    // 7 is the number of columns in the list.
    int n = doc.ListOrders(true, true);
    benchmark::DoNotOptimize(FormatScreen(cell, n, 7));
  }
}

void BM_OrdersSQLite_Rows(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  std::vector<SqlOrderRow> rows;
  ui::CListModel::CellSource cell = [&rows](int r, int c) { return OrderCell(rows, r, c); };
  for (auto _ : state) {
    rows = SqlListOrders(f.db);
    benchmark::DoNotOptimize(FormatScreen(cell, static_cast<int>(rows.size()), 7));
  }
}

// The benchmarks run in this order, and main looks the results up by these function names: a
// renamed function needs its PrintRatio call changed too.
BENCHMARK(BM_GoodsSearchDialog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoodsSearchSQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoodsSearch_Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoodsSearchSQLite_Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrdersDialog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrdersSQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Orders_Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrdersSQLite_Rows)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelan

int main(int argc, char** argv) {
  // Has to come before QApplication, which chooses its platform plugin when constructed. The last
  // argument 0 keeps a value already set, so the dialogs can be shown on a real screen by setting
  // the variable outside.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Colours are used only when standard output is a terminal, so that a redirected report holds no
  // escape codes.
  trelan::bench::RatioReporter reporter(isatty(1) ? benchmark::ConsoleReporter::OO_Defaults
                                                  : benchmark::ConsoleReporter::OO_None);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("BM_GoodsSearchDialog", "BM_GoodsSearchSQLite");
  reporter.PrintRatio("BM_GoodsSearch_Rows", "BM_GoodsSearchSQLite_Rows");
  reporter.PrintRatio("BM_OrdersDialog", "BM_OrdersSQLite");
  reporter.PrintRatio("BM_Orders_Rows", "BM_OrdersSQLite_Rows");
  benchmark::Shutdown();
  return 0;
}
