// Benchmark helpers: the orders store's rows in the SQLite peer, in tables
//   nard(rec, number, created, sentAt, customer, delivery, term, lineCount, total)
//   items(rec, lineNo, orderRecNo, code, qty, price)
// made by the benchmark (rec the INTEGER PRIMARY KEY), a row per record of
// "Nard.dat" and "Items.dat" under the same record number.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "bench/support/SqliteCheck.h"
#include "data/NardTable.h"
#include "platform/Text.h"

namespace trelan::bench {

class OrderRowWriter {
public:
  // How the items table stores a line's goods code.
  enum class Code { Text, Blob };

  OrderRowWriter(sqlite3* db, Code code) : db_(db), code_(code) {
    Check(sqlite3_prepare_v2(db, "INSERT INTO nard VALUES(?,?,?,?,?,?,?,?,?)", -1, &header_, nullptr), db, "prepare");
    Check(sqlite3_prepare_v2(db, "INSERT INTO items VALUES(?,?,?,?,?,?)", -1, &line_, nullptr), db, "prepare");
  }
  ~OrderRowWriter() {
    sqlite3_finalize(header_);
    sqlite3_finalize(line_);
  }
  OrderRowWriter(const OrderRowWriter&) = delete;
  OrderRowWriter& operator=(const OrderRowWriter&) = delete;

  void Header(int32_t rec, const NardRec& h) {
    sqlite3_bind_int(header_, 1, rec);
    sqlite3_bind_int(header_, 2, h.number);
    sqlite3_bind_int64(header_, 3, h.created);
    sqlite3_bind_int64(header_, 4, h.sentAt);
    sqlite3_bind_int(header_, 5, h.customer);
    sqlite3_bind_int(header_, 6, h.delivery);
    sqlite3_bind_int(header_, 7, h.term);
    sqlite3_bind_int(header_, 8, h.lineCount);
    sqlite3_bind_double(header_, 9, h.total);
    Check(sqlite3_step(header_), db_, "insert");
    sqlite3_reset(header_);
  }

  void Line(int32_t rec, const ItemRec& l) {
    sqlite3_bind_int(line_, 1, rec);
    sqlite3_bind_int(line_, 2, l.lineNo);
    sqlite3_bind_int(line_, 3, l.orderRecNo);
    std::string code = GetField(l.code, sizeof l.code);
    if (code_ == Code::Text) sqlite3_bind_text(line_, 4, code.c_str(), -1, SQLITE_TRANSIENT);
    else sqlite3_bind_blob(line_, 4, code.data(), static_cast<int>(code.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(line_, 5, l.qty);
    sqlite3_bind_double(line_, 6, l.price);
    Check(sqlite3_step(line_), db_, "insert");
    sqlite3_reset(line_);
  }

private:
  sqlite3* db_;
  Code code_;
  sqlite3_stmt* header_ = nullptr;
  sqlite3_stmt* line_ = nullptr;
};

}  // namespace trelan::bench
