// Benchmark helpers: the tables' name search for the SQLite peers.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <string>

#include "data/NameSearch.h"

namespace trelan::bench {

// An SQLite function (field, pattern): 1 when the folded pattern stands in
// field, the same test on the same 8-bit bytes with the same fold table as
// the tables' name search. The folded pattern is kept with the statement,
// as SQLite's own pattern functions keep theirs. Register it with
// SQLITE_UTF8 | SQLITE_DETERMINISTIC.
inline void FoldFind(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto* pattern = static_cast<FoldedPattern*>(sqlite3_get_auxdata(ctx, 1));
  if (!pattern) {
    const char* p = static_cast<const char*>(sqlite3_value_blob(argv[1]));
    pattern = new FoldedPattern(std::string(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(argv[1]))));
    sqlite3_set_auxdata(ctx, 1, pattern, [](void* x) { delete static_cast<FoldedPattern*>(x); });
    pattern = static_cast<FoldedPattern*>(sqlite3_get_auxdata(ctx, 1));
    if (!pattern) {
      sqlite3_result_error_nomem(ctx);
      return;
    }
  }
  const char* field = static_cast<const char*>(sqlite3_value_blob(argv[0]));
  int n = sqlite3_value_bytes(argv[0]);
  sqlite3_result_int(ctx, !pattern->empty() && field && pattern->FoundIn(field, static_cast<size_t>(n)));
}

}  // namespace trelan::bench
