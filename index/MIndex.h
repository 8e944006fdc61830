// MIndex: an ordered index of (key, record number) entries beside a data
// file, kept as a B-tree in a record file of its own. The leaves hold every
// entry and are chained from left to right; internal nodes hold copies of
// separating entries. Entries are ordered by key, then by record number
// (signed); a key may repeat, and so may a whole entry.
//
// Index file (an MFile with FlagHeader; the records are the nodes, numbered
// from 1; integers little-endian):
//
//   offset                 width      field
//   0                      4          recordCount  number of nodes
//   4                      4          recordSize   node size (1016 or 1020)
//   8                      4          extSize      4
//   12                     4          root         root node number, 0 = empty
//   16 + (n-1)*nodeSize    nodeSize   node n
//
// Node (packed, little-endian; K = key width, C = capacity of the kind):
//
//   offset           width        field
//   0                2            isLeaf     1 = leaf, 0 = internal
//   2                2            count      entries in use, at most C - 1
//   4                K * C        keys
//   4 + K*C          4 * C        recNos     one per key slot
//   4 + (K+4)*C      4            nextLeaf   leaf: next leaf to the right, 0 = last
//   4 + (K+4)*C      4 * (C+1)    children   internal: children[i] leads to the
//                                            entries before entry i,
//                                            children[i+1] to those from entry i on
//
//   instance  K   node  leaf C  internal C
//   int32     4   1016  126     84
//   int64     8   1016  84      63
//   text      15  1020  53      44
//
// A node is split as soon as an insertion fills all C slots, at H = C / 2:
// the left half keeps H entries and its number, the right half is appended,
// and a copy of the right half's first entry goes up as separator (copied,
// not moved, in internal splits too: the right internal half keeps it as
// its entry 0, and its children[0], the left half's last child, is never
// taken by a search). The separator goes into the parent right behind the
// slot of the child that split. The right half is written before the left
// one, so that an interrupted split leaves at worst an unreferenced node.
// Deletion removes the leaf entry only; emptied leaves stay in the chain.
// Nodes are never freed. Slots at and beyond count are written as zeros.
//
// Everything read from the file is checked before use. A root, child or
// next-leaf number beyond the file's node count, and a node cut short by the
// end of the file, raise MFileException cause 14 (endOfFile); any other
// damage (an extension size other than 0 or 4, which puts the root field
// and the nodes elsewhere; isLeaf not 0 or 1, a count above C - 1, an
// internal node without entries, a node number below 1, a walk that visits
// more nodes than the file holds, a tree deeper than kMaxDepth) raises cause
// kDamagedCause (6, invalidFile). Both name the index file.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "index/Collation.h"
#include "storage/MFile.h"

namespace trelan {

// A goods code in its 15-byte field: zero-terminated, at most 14 bytes of
// windows-1250 text; bytes after the terminator do not count.
struct TextKey {
  char bytes[15];
};
static_assert(sizeof(TextKey) == 15);

// TextKey from a zero-terminated text (cut to 14 bytes; the rest zero).
TextKey MakeTextKey(const char* text);

// The key types of the three instances: width, node size, capacities,
// encoding and order.
struct Int32KeyTraits {
  using Key = int32_t;
  static constexpr int kKeyWidth = 4;
  static constexpr int32_t kNodeSize = 1016;
  static constexpr int kLeafCapacity = 126;
  static constexpr int kInternalCapacity = 84;
  static constexpr const char* kName = "int32";
  static void EncodeKey(unsigned char* p, const Key& k) { EncodeFixed32(p, static_cast<uint32_t>(k)); }
  static Key DecodeKey(const unsigned char* p) { return static_cast<int32_t>(DecodeFixed32(p)); }
  static int Compare(const Key& a, const Key& b) { return a < b ? -1 : (a > b ? 1 : 0); }
  // The key as the tools print it.
  static std::string Format(const Key& k);
};

struct Int64KeyTraits {
  using Key = int64_t;
  static constexpr int kKeyWidth = 8;
  static constexpr int32_t kNodeSize = 1016;
  static constexpr int kLeafCapacity = 84;
  static constexpr int kInternalCapacity = 63;
  static constexpr const char* kName = "int64";
  static void EncodeKey(unsigned char* p, const Key& k) { EncodeFixed64(p, static_cast<uint64_t>(k)); }
  static Key DecodeKey(const unsigned char* p) { return static_cast<int64_t>(DecodeFixed64(p)); }
  static int Compare(const Key& a, const Key& b) { return a < b ? -1 : (a > b ? 1 : 0); }
  static std::string Format(const Key& k);
};

struct TextKeyTraits {
  using Key = TextKey;
  static constexpr int kKeyWidth = 15;
  static constexpr int32_t kNodeSize = 1020;
  static constexpr int kLeafCapacity = 53;
  static constexpr int kInternalCapacity = 44;
  static constexpr const char* kName = "text";
  static void EncodeKey(unsigned char* p, const Key& k) { std::memcpy(p, k.bytes, sizeof k.bytes); }
  static Key DecodeKey(const unsigned char* p) {
    Key k;
    std::memcpy(k.bytes, p, sizeof k.bytes);
    return k;
  }
  static int Compare(const Key& a, const Key& b) { return CompareFoldedFields(a.bytes, b.bytes, sizeof a.bytes); }
  // As UTF-8.
  static std::string Format(const Key& k);
};

template <class Traits>
class MIndex : public MFile {
public:
  using Key = typename Traits::Key;
  static constexpr int32_t kNodeSize = Traits::kNodeSize;
  static constexpr int kKeyWidth = Traits::kKeyWidth;
  static constexpr int kLeafCapacity = Traits::kLeafCapacity;
  static constexpr int kInternalCapacity = Traits::kInternalCapacity;
  // Node field offsets.
  static constexpr int kKeysAt = 4;
  static constexpr int kLeafRecNosAt = 4 + kKeyWidth * kLeafCapacity;
  static constexpr int kNextLeafAt = 4 + (kKeyWidth + 4) * kLeafCapacity;
  static constexpr int kInternalRecNosAt = 4 + kKeyWidth * kInternalCapacity;
  static constexpr int kChildrenAt = 4 + (kKeyWidth + 4) * kInternalCapacity;
  static_assert(kNextLeafAt + 4 <= kNodeSize);
  static_assert(kChildrenAt + 4 * (kInternalCapacity + 1) <= kNodeSize);
  // The root field's offset in the file.
  static constexpr int kRootAt = 12;
  // Cause of damage other than a number or node beyond the end of the file.
  static constexpr int32_t kDamagedCause = CFileException::invalidFile;
  // No sound tree comes near this depth (each level at least doubles).
  static constexpr int kMaxDepth = 48;
  // Nodes per write (and per read of the comparison) of a rebuild.
  static constexpr int32_t kRebuildChunk = 64;

  MIndex();
  ~MIndex() override;

  // REQUIRES: the file was opened with OpenIn(folder, name, kNodeSize,
  // FlagHeader, 0).
  // A new file gets extension size 4 and root 0; an existing one has its
  // root read. The node count is taken from the file's length, so that
  // nodes appended after the last header write are kept and a cut-off file
  // shows as such. A failure on an existing file closes it.
  void InitIndex();

  // The record number of the first entry with key k (the smallest record
  // number), or 0. Leaves curNode, the work node and Pos() at that entry or
  // at the first entry after the key.
  int32_t Find(const Key& k);
  // Places the cursor at the first entry whose key is not below k.
  void StartCursor(const Key& k);
  // The entry at the cursor into *k and its record number, and moves on;
  // 0 with *k unchanged once the cursor has passed the last entry (and on
  // every later call). A leaf that fails to read or to pass its check
  // raises the error and leaves the cursor behind the last good leaf. The
  // cursor works on a copy of its leaf: changes are seen only in leaves
  // read later.
  int32_t Next(Key* k);
  // The number of entries the calls of Next would give before it returns 0
  // (at the end, or at an entry with record number 0), leaving the cursor
  // where those calls would; a leaf that fails raises the error as Next
  // does. Reads no keys.
  int64_t CountToEnd();

  // Adds (k, recNo), behind any equal entries.
  void Insert(const Key& k, int32_t recNo);
  // Removes the first entry equal to (k, recNo); nothing when there is none.
  void Delete(const Key& k, int32_t recNo);
  // Cuts the file to no nodes and root 0 (16 bytes).
  void Clear();
  // Clear, then every entry in the given order: the file comes out byte for
  // byte as by Clear() and one Insert() per entry, but the entries are
  // sorted once (see kSortInMemory) and the tree's shape is built over their
  // ranks, then written in one pass; entries in ascending order are built
  // as they come. The stored nodes are compared as they are made: a file
  // that holds those very bytes already is not written (nor flushed).
  // Otherwise root 0 is flushed before the first node is written, and the
  // nodes before the new root, so that a rebuild cut short by a power loss
  // leaves an index with root 0, never a root over nodes that are not there.
  // flushed = false leaves out both flushes and writes in place, for an
  // owner whose open compares the whole index with its data and rebuilds
  // it on any difference (the orders store): any part of the writes that a
  // power loss keeps is made good there.
  void Rebuild(const std::vector<std::pair<Key, int32_t>>& entries, bool flushed = true);
  // One entry for a rebuild; false asks the source to stop.
  using EntryPut = std::function<bool(const Key& k, int32_t recNo)>;
  // Gives its entries, in insertion order, to put, until put returns false.
  // It may be asked more than once and gives the same entries each time.
  using EntrySource = std::function<void(const EntryPut& put)>;
  // Rebuild over the entries of source, with the same result, without a
  // copy of them all in memory: entries that come in ascending order (by
  // key, then record number: a data file written in key order) are built
  // as they come, with only the rightmost nodes of the tree in memory,
  // whatever their number; entries in any other order are sorted as
  // Rebuild sorts them.
  void RebuildFrom(const EntrySource& source, bool flushed = true);
  // The most entries in any other order a rebuild sorts in memory (about
  // 55 bytes each); more are sorted in runs through two scratch files beside
  // the index, which takes about 6 bytes of memory per entry (their ranks
  // and the tree's shape) and a few MiB besides, or in memory after all when
  // a scratch file fails (a full disk). Same files either way.
  static constexpr size_t kSortInMemory = size_t{1} << 18;
  // For the tests: another limit for this index (runs of a quarter of it).
  void SetSortInMemory(size_t entries) { sortInMemory_ = entries; }
  // True while the file holds what the last Rebuild wrote or found there:
  // no Insert, Delete or Clear since, and not opened anew (InitIndex). A
  // Rebuild over the same entries would then read and write nothing.
  bool IsAsRebuilt() const { return asRebuilt_; }
  // REQUIRES: the owner knows the file to be what a Rebuild over its data
  // made (it kept the fact across a clean close).
  void MarkAsRebuilt() { asRebuilt_ = true; }

  // Inspection for the check and dump tools.

  // A node's fields as stored; count is cut to the slots the node has.
  struct NodeView {
    int isLeaf = 0;     // raw isLeaf field
    int rawCount = 0;   // raw count field
    std::vector<Key> keys;
    std::vector<int32_t> recNos;
    int32_t nextLeaf = 0;            // leaves
    std::vector<int32_t> children;   // internal nodes: count + 1 of them
  };
  // The root field as it is on disk.
  int32_t ReadRootField();
  // The whole nodes that the file's length holds (a cut-off tail aside).
  int32_t NodesByLength() const;
  // Reads node n (n >= 1) as stored, without checking its fields; cause 14
  // when the file ends before or inside it.
  void ReadNodeImage(int32_t n, unsigned char* image);
  static void DecodeNode(const unsigned char* image, NodeView* view);
  // The first broken rule of a node image with nodes nodes in the file, or
  // an empty text; *cause is 14 for a number beyond the end, else
  // kDamagedCause.
  static std::string NodeFault(const unsigned char* image, int32_t nodes, int32_t* cause);

  int32_t Root() const { return root; }
  int32_t Pos() const { return pos; }
  int32_t CurNode() const { return curNode; }

private:
  // Find, telling a found entry apart from record number 0.
  bool FindEntry(const Key& k, int32_t* recNo);
  // The cursor's next leaf, node next, read and checked, becomes the cursor.
  void LoadCursorLeaf(int32_t next);
  // Insert after the root and node count are known (also in memory);
  // order compares a stored entry with (k, recNo) (see MIndex.cpp).
  template <class Order>
  void InsertEntry(const Key& k, int32_t recNo, const Order& order);
  // Node n read into dst and checked.
  unsigned char* FetchNode(int32_t n, unsigned char* dst);
  // Writes node n.
  void StoreNode(int32_t n, const unsigned char* image);
  void RebuildFile(const std::vector<std::pair<Key, int32_t>>& entries, bool flushed);
  // The rebuild of entries in ascending order, made as they come; false
  // (and the file possibly part written, with root 0 on the disk if
  // flushed) when an entry comes before the one ahead of it. *count: the
  // entries taken.
  bool RebuildAscending(const EntrySource& source, bool flushed, size_t* count);
  // The entries of a rebuild of more than are sorted in memory, and the
  // rebuild from them (MIndex.cpp).
  struct SortRuns;
  std::unique_ptr<SortRuns> StartRuns();
  void BuildFromRuns(SortRuns& runs, bool flushed);
  // RebuildFrom's work.
  void RebuildFromSource(const EntrySource& source, bool flushed);
  // inRuns, or, when a scratch file of it fails, inMemory.
  void InRunsOrInMemory(const std::function<void()>& inRuns, const std::function<void()>& inMemory);
  // Fills out with the images of nodes first .. first + m - 1.
  using NodeImages = std::function<void(int32_t first, int32_t m, unsigned char* out)>;
  // Compares the nodes that images makes with the stored ones, a chunk at
  // a time, and writes them from the first chunk that differs on (root 0
  // first, flushed if asked to), then the length and the new root; writes
  // nothing when the file holds them all already.
  void StoreRebuilt(const NodeImages& images, int32_t total, int32_t newRoot, bool flushed);
  // True when the file's header, root and length are those of a rebuild to
  // these total nodes (false also when unreadable); the rebuilds compare
  // the nodes themselves as they make them.
  bool FileHeaderHolds(int32_t total, int32_t newRoot);
  // Cuts or extends the file to total nodes with its header, unflushed.
  void SetNodeCountUnflushed(int32_t total);
  void ReadRoot();
  void WriteRoot(int32_t newRoot);
  void CountVisit();
  [[noreturn]] void Damaged(int32_t cause) const;

  int32_t root = 0;
  int32_t lo = 0;
  int32_t pos = 0;
  int32_t cursorPos = 0;
  int32_t curNode = 0;
  unsigned char work_[kNodeSize];
  unsigned char cursor_[kNodeSize];
  unsigned char split[kNodeSize];  // the new right half or root of a split; the leaf Next reads

  int32_t nodes_ = 0;       // node count during an operation
  int32_t visits_ = 0;      // nodes read by the running walk
  int32_t cursorVisits_ = 0;
  bool asRebuilt_ = false;
  size_t sortInMemory_ = kSortInMemory;
};

extern template class MIndex<Int32KeyTraits>;
extern template class MIndex<Int64KeyTraits>;
extern template class MIndex<TextKeyTraits>;

using Int32Index = MIndex<Int32KeyTraits>;  // "KupacPc.idx"
using Int64Index = MIndex<Int64KeyTraits>;  // "Nard.idx", "Items.idx"
using TextIndex = MIndex<TextKeyTraits>;    // "RobaPc.idx"

}  // namespace trelan
