// Benchmark helpers: SQLite calls that end the benchmark with the library's
// message when they fail, so that a broken peer is never timed.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace trelan::bench {

inline void Check(int rc, sqlite3* db, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
  std::fprintf(stderr, "sqlite %s: %s\n", what, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  std::exit(1);
}

inline void Exec(sqlite3* db, const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }

}  // namespace trelan::bench
