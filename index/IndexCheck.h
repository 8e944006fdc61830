// The consistency check of an index file: walks the whole tree and reports
// the first broken invariant, or the tree's size. Used by trelan-cli
// ("index check") and by tests that look at an index after a crash.
#pragma once

#include <cstdint>
#include <string>

#include "index/MIndex.h"

namespace trelan {

enum class IndexKeyType { Int32, Int64, Text };

struct IndexCheckResult {
  bool ok = false;
  std::string violation;  // the first broken invariant, when !ok
  int64_t entries = 0;    // entries in the leaves
  int32_t nodes = 0;      // nodes in the file
  int32_t depth = 0;      // levels counting the leaves; 0 for an empty index
  // "ok: E entries, N nodes, depth D", or the violation.
  std::string Summary() const;
};

// REQUIRES: index is open (InitIndex need not have run). Reads only.
// Checks the header (extension size 4, root within the file), every node's
// fields, that all leaves lie at one depth and each node is reached once,
// the leaf chain from the leftmost leaf in tree order, entries sorted by
// key then record number across the chain, and every subtree within the
// separators around it (both inclusive: whole duplicate entries may stand on
// either side of an equal separator). An internal node below a separator
// must start with that separator; its first child is not walked, as no
// search takes it. Nodes that nothing refers to are not reported.
template <class Traits>
IndexCheckResult CheckIndex(MIndex<Traits>& index);

// Opens the file at path (which must exist) exclusively, checks it with the
// instance of type and closes it. An open failure is a violation too.
IndexCheckResult CheckIndexFile(const std::u16string& path, IndexKeyType type);

// The key type of an index file from its node size and bare name:
// 1020 -> text; 1016 with "KupacPc.idx" -> int32, with "Nard.idx" or
// "Items.idx" -> int64. False when they do not tell.
bool KeyTypeOf(const std::u16string& name, int32_t nodeSize, IndexKeyType* type);

}  // namespace trelan
