#include "index/MIndex.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>

#include "platform/Text.h"

namespace trelan {

std::string Int32KeyTraits::Format(const Key& k) { return std::to_string(k); }
std::string Int64KeyTraits::Format(const Key& k) { return std::to_string(k); }
std::string TextKeyTraits::Format(const Key& k) {
  return WideToUtf8(AnsiToWide(k.bytes, sizeof k.bytes));
}

TextKey MakeTextKey(const char* text) {
  TextKey k{};
  for (size_t i = 0; i + 1 < sizeof k.bytes && text[i] != 0; ++i) k.bytes[i] = text[i];
  return k;
}

// The layouts of the capacity table, checked against the offsets of each
// instance.
static_assert(MIndex<Int32KeyTraits>::kLeafRecNosAt == 508 && MIndex<Int32KeyTraits>::kNextLeafAt == 1012 &&
              MIndex<Int32KeyTraits>::kInternalRecNosAt == 340 && MIndex<Int32KeyTraits>::kChildrenAt == 676);
static_assert(MIndex<Int64KeyTraits>::kLeafRecNosAt == 676 && MIndex<Int64KeyTraits>::kNextLeafAt == 1012 &&
              MIndex<Int64KeyTraits>::kInternalRecNosAt == 508 && MIndex<Int64KeyTraits>::kChildrenAt == 760);
static_assert(MIndex<TextKeyTraits>::kLeafRecNosAt == 799 && MIndex<TextKeyTraits>::kNextLeafAt == 1011 &&
              MIndex<TextKeyTraits>::kInternalRecNosAt == 664 && MIndex<TextKeyTraits>::kChildrenAt == 840);

namespace {

// Field access on node images of one instance.
template <class T>
struct Node {
  using Key = typename T::Key;
  using Index = MIndex<T>;
  static constexpr int K = T::kKeyWidth;

  static int IsLeaf(const unsigned char* p) { return static_cast<int16_t>(DecodeFixed16(p)); }
  static int Count(const unsigned char* p) { return static_cast<int16_t>(DecodeFixed16(p + 2)); }
  static void SetIsLeaf(unsigned char* p, int v) { EncodeFixed16(p, static_cast<uint16_t>(v)); }
  static void SetCount(unsigned char* p, int v) { EncodeFixed16(p + 2, static_cast<uint16_t>(v)); }
  static int RecNosAt(const unsigned char* p) { return IsLeaf(p) ? Index::kLeafRecNosAt : Index::kInternalRecNosAt; }

  static unsigned char* KeyAt(unsigned char* p, int i) { return p + Index::kKeysAt + K * i; }
  static const unsigned char* KeyAt(const unsigned char* p, int i) { return p + Index::kKeysAt + K * i; }
  static Key GetKey(const unsigned char* p, int i) { return T::DecodeKey(KeyAt(p, i)); }
  static int32_t RecNo(const unsigned char* p, int at, int i) {
    return static_cast<int32_t>(DecodeFixed32(p + at + 4 * i));
  }
  static void SetRecNo(unsigned char* p, int at, int i, int32_t r) {
    EncodeFixed32(p + at + 4 * i, static_cast<uint32_t>(r));
  }
  static int32_t NextLeaf(const unsigned char* p) {
    return static_cast<int32_t>(DecodeFixed32(p + Index::kNextLeafAt));
  }
  static void SetNextLeaf(unsigned char* p, int32_t n) {
    EncodeFixed32(p + Index::kNextLeafAt, static_cast<uint32_t>(n));
  }
  static int32_t Child(const unsigned char* p, int i) {
    return static_cast<int32_t>(DecodeFixed32(p + Index::kChildrenAt + 4 * i));
  }
  static void SetChild(unsigned char* p, int i, int32_t n) {
    EncodeFixed32(p + Index::kChildrenAt + 4 * i, static_cast<uint32_t>(n));
  }

  // Order of (stored entry i) against (k, r).
  static int CompareEntry(const unsigned char* p, int at, int i, const Key& k, int32_t r) {
    int c = T::Compare(GetKey(p, i), k);
    if (c != 0) return c;
    int32_t ri = RecNo(p, at, i);
    return ri < r ? -1 : (ri > r ? 1 : 0);
  }

  // The first position whose key is not below k (keys only).
  static int LowerBound(const unsigned char* p, int count, const Key& k) {
    int l = 0, h = count;
    while (l < h) {
      int m = l + (h - l) / 2;
      if (T::Compare(GetKey(p, m), k) < 0) l = m + 1;
      else h = m;
    }
    return l;
  }

  // The number of entries not above (k, r) in the given order.
  template <class Order>
  static int UpperBound(const unsigned char* p, int at, int count, const Key& k, int32_t r, const Order& order) {
    int l = 0, h = count;
    while (l < h) {
      int m = l + (h - l) / 2;
      if (order(p, at, m, k, r) <= 0) l = m + 1;
      else h = m;
    }
    return l;
  }

  // Makes room at slot i of a node whose slots 0 .. count - 1 are in use
  // (count < capacity), for entries and, in internal nodes, for the children
  // behind them.
  static void OpenSlot(unsigned char* p, int at, int count, int i, bool internal) {
    std::memmove(KeyAt(p, i + 1), KeyAt(p, i), static_cast<size_t>(K) * (count - i));
    std::memmove(p + at + 4 * (i + 1), p + at + 4 * i, 4u * (count - i));
    if (internal) {
      unsigned char* c = p + Index::kChildrenAt;
      std::memmove(c + 4 * (i + 2), c + 4 * (i + 1), 4u * (count - i));
    }
  }

  // Zeroes entry slots from .. to - 1 (and children from + 1 .. to of an
  // internal node), so that unused slots hold no stale entries.
  static void ZeroTail(unsigned char* p, int at, int from, int to, bool internal) {
    std::memset(KeyAt(p, from), 0, static_cast<size_t>(K) * (to - from));
    std::memset(p + at + 4 * from, 0, 4u * (to - from));
    if (internal) std::memset(p + Index::kChildrenAt + 4 * (from + 1), 0, 4u * (to - from));
  }
};

// The entry order of Insert: entries as stored, keys compared by the
// instance's comparison.
template <class T>
struct StoredOrder {
  int operator()(const unsigned char* p, int at, int i, const typename T::Key& k, int32_t r) const {
    return Node<T>::CompareEntry(p, at, i, k, r);
  }
};

// Rebuild gives every entry its rank in the order in which Insert places
// entries: by key, then record number, then input position (an entry
// inserted later goes behind an equal one). The sort key of an entry is two
// numbers compared unsigned: for the integer keys the key with its sign bit
// flipped; for text keys the key through FoldTable and zero from its end
// on, read big-endian (FoldTable maps only byte 0 to 0, so the order of
// these bytes is the order of CompareFoldedN: a text that ends first sorts
// first).
struct RankItem {
  uint64_t hi;
  uint64_t lo;
  int32_t recNo;
  uint32_t at;  // position in the input
};

inline bool RankBefore(const RankItem& a, const RankItem& b) {
  if (a.hi != b.hi) return a.hi < b.hi;
  if (a.lo != b.lo) return a.lo < b.lo;
  if (a.recNo != b.recNo) return a.recNo < b.recNo;
  return a.at < b.at;
}

// Sorts items by RankBefore: by the first sort key a byte at a time from
// its last byte (each pass keeps the order of the one before; bytes that
// all items share take no pass), then each stretch of equal first keys by
// the rest.
inline void RadixSortRankItems(std::vector<RankItem>& items) {
  std::vector<RankItem> other(items.size());
  for (int shift = 0; shift < 64; shift += 8) {
    size_t counts[256] = {};
    for (const RankItem& it : items) ++counts[(it.hi >> shift) & 0xFF];
    if (std::find(std::begin(counts), std::end(counts), items.size()) != std::end(counts)) continue;
    size_t at = 0;
    for (size_t& c : counts) {
      const size_t n = c;
      c = at;
      at += n;
    }
    for (const RankItem& it : items) other[counts[(it.hi >> shift) & 0xFF]++] = it;
    items.swap(other);
  }
  const auto before = [](const RankItem& a, const RankItem& b) { return RankBefore(a, b); };
  for (size_t i = 0; i < items.size();) {
    size_t j = i + 1;
    while (j < items.size() && items[j].hi == items[i].hi) ++j;
    if (j - i > 1) std::sort(items.begin() + static_cast<ptrdiff_t>(i), items.begin() + static_cast<ptrdiff_t>(j), before);
    i = j;
  }
}

// Sorts items by RankBefore. Data files often hold their keys in a few
// ascending stretches (codes added in series): those are merged, which
// takes a pass per halving of their number, instead of sorted afresh.
inline void SortRankItems(std::vector<RankItem>& items) {
  const auto before = [](const RankItem& a, const RankItem& b) { return RankBefore(a, b); };
  constexpr size_t kMostStretches = 32;
  std::vector<size_t> bounds = {0};
  for (size_t i = 1; i < items.size(); ++i) {
    if (!RankBefore(items[i], items[i - 1])) continue;
    if (bounds.size() == kMostStretches) {
      RadixSortRankItems(items);
      return;
    }
    bounds.push_back(i);
  }
  bounds.push_back(items.size());
  while (bounds.size() > 2) {
    std::vector<size_t> merged = {0};
    for (size_t i = 0; i + 2 < bounds.size(); i += 2) {
      std::inplace_merge(items.begin() + static_cast<ptrdiff_t>(bounds[i]),
                         items.begin() + static_cast<ptrdiff_t>(bounds[i + 1]),
                         items.begin() + static_cast<ptrdiff_t>(bounds[i + 2]), before);
      merged.push_back(bounds[i + 2]);
    }
    if (bounds.size() % 2 == 0) merged.push_back(bounds.back());
    bounds.swap(merged);
  }
}

inline void SortKeyOf(int32_t k, RankItem* it) {
  it->hi = static_cast<uint32_t>(k) ^ 0x80000000u;
  it->lo = 0;
}
inline void SortKeyOf(int64_t k, RankItem* it) {
  it->hi = static_cast<uint64_t>(k) ^ (uint64_t{1} << 63);
  it->lo = 0;
}
inline void SortKeyOf(const TextKey& k, RankItem* it) {
  unsigned char s[16] = {};
  for (size_t i = 0; i < sizeof k.bytes && k.bytes[i] != 0; ++i) s[i] = FoldTable[static_cast<unsigned char>(k.bytes[i])];
  uint64_t hi = 0, lo = 0;
  for (int i = 0; i < 8; ++i) hi = hi << 8 | s[i];
  for (int i = 8; i < 16; ++i) lo = lo << 8 | s[i];
  it->hi = hi;
  it->lo = lo;
}

// The number of the n sorted values at a that are not above x, without a
// branch to mispredict (ranks in random order give the branches of a
// binary search no pattern).
inline int CountNotAbove(const uint32_t* a, int n, uint32_t x) {
  if (n == 0) return 0;
  const uint32_t* b = a;
  while (n > 1) {
    const int half = n / 2;
    b = b[half] <= x ? b + half : b;
    n -= half;
  }
  return static_cast<int>(b - a) + (*b <= x ? 1 : 0);
}

// A set of ranks below n: one bit each, and the number in each word of 64
// of them summed in a Fenwick tree, so that the count below a rank and the
// rank with a given count below it take a few steps.
class RankSet {
public:
  explicit RankSet(size_t n) : words_((n + 63) / 64 + 1), sums_(words_.size() + 1) {
    while (top_ * 2 < sums_.size()) top_ *= 2;
  }
  void Insert(uint32_t x) {
    words_[x >> 6] |= uint64_t{1} << (x & 63);
    for (size_t i = (x >> 6) + 1; i < sums_.size(); i += i & (~i + 1)) ++sums_[i];
  }
  // The members below x.
  uint32_t Below(uint32_t x) const {
    uint32_t n = static_cast<uint32_t>(__builtin_popcountll(words_[x >> 6] & ((uint64_t{1} << (x & 63)) - 1)));
    for (size_t i = x >> 6; i > 0; i -= i & (~i + 1)) n += sums_[i];
    return n;
  }
  // The member with k members below it (REQUIRES: more than k members).
  uint32_t Select(uint32_t k) const {
    size_t word = 0;
    for (size_t step = top_; step > 0; step >>= 1) {
      if (word + step < sums_.size() && sums_[word + step] <= k) {
        word += step;
        k -= sums_[word];
      }
    }
    uint64_t w = words_[word];
    for (uint32_t j = 0; j < k; ++j) w &= w - 1;
    return static_cast<uint32_t>(word * 64 + static_cast<size_t>(__builtin_ctzll(w)));
  }

private:
  std::vector<uint64_t> words_;
  std::vector<uint32_t> sums_;  // Fenwick tree over the words' counts, from 1
  size_t top_ = 1;
};

// The shape of the tree that one Insert per entry, in input order, builds
// into an empty index, with each entry as its rank: the same descents, the
// same splits at the same moments, the same node numbers. A leaf holds
// the ranks of the set that lie between its first rank (the separator
// that leads to it; 0 for the leftmost) and the next leaf's, so it keeps
// only that first rank and its count: a split takes the rank with LH of
// the leaf's ranks below it, found in the set of ranks added so far.
// Internal nodes are small arrays of ranks. The whole shape takes about a
// byte per entry, and a comparison is one of two integers.
template <class T>
class TreeShape {
public:
  static constexpr int LC = T::kLeafCapacity, LH = LC / 2;
  static constexpr int IC = T::kInternalCapacity, IH = IC / 2;
  struct Leaf {
    uint32_t first;  // once every rank is in: the leaf holds first .. first + count - 1
    int32_t next;
    int32_t count;
  };
  struct Inner {
    uint32_t keys[IC];
    int32_t children[IC + 1];
    int32_t count;
  };

  explicit TreeShape(size_t entries) : added_(entries) {
    leaves_.reserve(entries / LH + 1);
    inners_.reserve(entries / LH / IH + 4);
    where_.reserve(entries / LH + entries / LH / IH + 4);
  }

  int32_t Root() const { return root_; }

  // Add of each rank in turn.
  void AddAll(const std::vector<uint32_t>& ranks, int maxDepth) {
    for (uint32_t x : ranks) Add(x, maxDepth);
  }
  int32_t Nodes() const { return static_cast<int32_t>(where_.size()); }
  // Node n (from 1): a leaf (true, *leaf) or an internal node (*inner).
  bool NodeAt(int32_t n, const Leaf** leaf, const Inner** inner) const {
    const int32_t w = where_[static_cast<size_t>(n - 1)];
    if (w >= 0) {
      *leaf = &leaves_[static_cast<size_t>(w)];
      return true;
    }
    *inner = &inners_[static_cast<size_t>(~w)];
    return false;
  }

  // As Insert of the entry with rank x (no entry of that rank is in yet).
  void Add(uint32_t x, int maxDepth) {
    added_.Insert(x);
    if (root_ == 0) {
      Leaf& l = NewLeaf();
      l.first = 0;
      l.count = 1;
      root_ = Nodes();
      return;
    }
    // Entries of nearby ranks often follow each other: the last descent is
    // taken again while x lies between the separators that bound its leaf
    // (no split has changed the path since).
    int32_t* path = path_;
    int* slot = slot_;
    int d;
    int32_t n;
    if (leaf_ != 0 && x >= low_ && x < high_) {
      d = depth_;
      n = leaf_;
    } else {
      d = 0;
      n = root_;
      low_ = 0;
      high_ = UINT32_MAX;
      while (where_[static_cast<size_t>(n - 1)] < 0) {
        const Inner& in = inners_[static_cast<size_t>(~where_[static_cast<size_t>(n - 1)])];
        if (d + 1 >= maxDepth || d + 1 >= 64) throw std::length_error("index tree too deep");
        const int i = CountNotAbove(in.keys, in.count, x);
        if (i > 0) low_ = in.keys[i - 1];
        if (i < in.count) high_ = in.keys[i];
        path[d] = n;
        slot[d] = i;
        ++d;
        n = in.children[i];
      }
      leaf_ = n;
      depth_ = d;
    }
    const size_t li = static_cast<size_t>(where_[static_cast<size_t>(n - 1)]);
    if (++leaves_[li].count < LC) return;
    // The leaf is full: entries LH .. LC - 1 go to a new right leaf.
    leaf_ = 0;
    uint32_t sep = added_.Select(added_.Below(leaves_[li].first) + LH);
    Leaf& r = NewLeaf();
    Leaf& l = leaves_[li];
    const int32_t rightNo = Nodes();
    r.first = sep;
    r.count = LC - LH;
    r.next = l.next;
    l.count = LH;
    l.next = rightNo;
    int32_t sepNode = rightNo;
    while (--d >= 0) {
      const size_t ii = static_cast<size_t>(~where_[static_cast<size_t>(path[d] - 1)]);
      {
        Inner& in = inners_[ii];
        const int i = slot[d];
        std::memmove(in.keys + i + 1, in.keys + i, sizeof(uint32_t) * static_cast<size_t>(in.count - i));
        std::memmove(in.children + i + 2, in.children + i + 1, sizeof(int32_t) * static_cast<size_t>(in.count - i));
        in.keys[i] = sep;
        in.children[i + 1] = sepNode;
        if (++in.count < IC) return;
      }
      // Entries IH .. IC - 1 and children IH .. IC go to a new right node,
      // whose first entry is copied up.
      Inner& ri = NewInner();
      Inner& in = inners_[ii];
      std::memcpy(ri.keys, in.keys + IH, sizeof(uint32_t) * (IC - IH));
      std::memcpy(ri.children, in.children + IH, sizeof(int32_t) * (IC - IH + 1));
      ri.count = IC - IH;
      in.count = IH;
      sep = ri.keys[0];
      sepNode = Nodes();
    }
    Inner& top = NewInner();
    top.count = 1;
    top.keys[0] = sep;
    top.children[0] = root_;
    top.children[1] = sepNode;
    root_ = Nodes();
  }

private:
  Leaf& NewLeaf() {
    where_.push_back(static_cast<int32_t>(leaves_.size()));
    Leaf& l = leaves_.emplace_back();
    l.next = 0;
    l.count = 0;
    return l;
  }
  Inner& NewInner() {
    where_.push_back(~static_cast<int32_t>(inners_.size()));
    Inner& in = inners_.emplace_back();
    in.count = 0;
    return in;
  }

  RankSet added_;
  std::vector<Leaf> leaves_;
  std::vector<Inner> inners_;
  std::vector<int32_t> where_;  // node n - 1: leaf index, or ~ internal index
  int32_t root_ = 0;
  // The last descent: its leaf (0: none since the last split), its depth,
  // path and slots, and the ranks that lead there: low_ <= x < high_ (the
  // largest rank is never an entry's: there are fewer than 2^31).
  int32_t leaf_ = 0;
  int depth_ = 0;
  int32_t path_[64];
  int slot_[64];
  uint32_t low_ = 0, high_ = UINT32_MAX;
};

// The images of nodes first .. first + m - 1 of a shape into out: each
// node's kind, count, next leaf or children from the shape, the entries of
// an internal node as entry(p, i, rank) puts them, and those of a leaf as
// leafEntries(p, leaf, slot) does (slot: the node's place in out).
template <class T, class LeafEntries, class Entry>
void ShapeImages(const TreeShape<T>& shape, int32_t first, int32_t m, unsigned char* out,
                 const LeafEntries& leafEntries, const Entry& entry) {
  using N = Node<T>;
  std::memset(out, 0, static_cast<size_t>(m) * T::kNodeSize);
  for (int32_t n = first; n < first + m; ++n) {
    unsigned char* p = out + static_cast<size_t>(n - first) * T::kNodeSize;
    const typename TreeShape<T>::Leaf* leaf = nullptr;
    const typename TreeShape<T>::Inner* inner = nullptr;
    if (shape.NodeAt(n, &leaf, &inner)) {
      N::SetIsLeaf(p, 1);
      N::SetCount(p, leaf->count);
      N::SetNextLeaf(p, leaf->next);
      leafEntries(p, *leaf, n - first);
    } else {
      N::SetIsLeaf(p, 0);
      N::SetCount(p, inner->count);
      for (int i = 0; i < inner->count; ++i) entry(p, i, inner->keys[i]);
      for (int i = 0; i <= inner->count; ++i) N::SetChild(p, i, inner->children[i]);
    }
  }
}

// Whether an error is one of a rebuild's scratch files (their disk full,
// say): the rebuild then sorts in memory after all.
bool IsScratchName(const std::u16string& name) { return name.find(u".sort-") != std::u16string::npos; }

// A scratch file for a rebuild's sort, in the index's folder, gone from
// the folder as soon as it is made (its space goes with its close, also
// when the process dies).
class ScratchFile {
public:
  explicit ScratchFile(const std::u16string& folder) {
    CFileException error;
    if (!file_.OpenUnique(folder + u".sort-", true, &error)) throw MFileException(error.cause, u".sort-");
    try {
      CFile::Remove(file_.GetFilePath());
    } catch (const CException&) {
      // Then it is a program temporary the next start removes.
    }
  }
  ~ScratchFile() { file_.Abort(); }
  CFile& File() { return file_; }
  void ReadAt(uint64_t at, unsigned char* dst, size_t bytes) {
    file_.Seek(static_cast<int64_t>(at), CFile::begin);
    if (file_.Read(dst, static_cast<uint32_t>(bytes)) != bytes) throw MFileException(CFileException::endOfFile, u".sort-");
  }
  void Close() { file_.Abort(); }

private:
  CFile file_;
};

// Appends fixed-size records to a scratch file through a buffer.
class ScratchWriter {
public:
  explicit ScratchWriter(ScratchFile& f) : file_(f.File()), buffer_(size_t{1} << 18) {}
  unsigned char* Next(size_t bytes) {
    if (used_ + bytes > buffer_.size()) Flush();
    unsigned char* p = buffer_.data() + used_;
    used_ += bytes;
    return p;
  }
  void End() { Flush(); }

private:
  void Flush() {
    if (used_ > 0) file_.Write(buffer_.data(), static_cast<uint32_t>(used_));
    used_ = 0;
  }
  CFile& file_;
  std::vector<unsigned char> buffer_;
  size_t used_ = 0;
};

// Reads fixed-size records of one stretch of a scratch file through a
// buffer of whole records.
class ScratchReader {
public:
  ScratchReader(ScratchFile& f, uint64_t from, uint64_t bytes, size_t buffer)
      : file_(&f), next_(from), end_(from + bytes), buffer_(buffer) {}
  // The next record, or nullptr after the last.
  const unsigned char* Next(size_t bytes) {
    if (pos_ + bytes > have_) {
      if (next_ >= end_) return nullptr;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer_.size() / bytes * bytes, end_ - next_));
      file_->ReadAt(next_, buffer_.data(), n);
      next_ += n;
      have_ = n;
      pos_ = 0;
    }
    last_ = buffer_.data() + pos_;
    pos_ += bytes;
    return last_;
  }
  // The record Next gave last.
  const unsigned char* Last() const { return last_; }

private:
  ScratchFile* file_;
  uint64_t next_, end_;
  std::vector<unsigned char> buffer_;
  size_t have_ = 0, pos_ = 0;
  const unsigned char* last_ = nullptr;
};

// The tree that one Insert per entry builds when every entry comes at or
// behind all those before it: each goes to the end of the rightmost leaf,
// and each split sends the new entries on into its right half, so a left
// half is final as it splits off (its next leaf is the right half). Only
// the rightmost node of each level is kept, as a node image; a node is
// handed to emit(n, image) once final, the rightmost path by Finish. Node
// numbers, split points and separators are those of Insert.
template <class T>
class AscendingTree {
public:
  using N = Node<T>;
  using Index = MIndex<T>;
  using Key = typename T::Key;
  static constexpr int LC = T::kLeafCapacity, LH = LC / 2;
  static constexpr int IC = T::kInternalCapacity, IH = IC / 2;
  static constexpr int K = T::kKeyWidth;
  using Emit = std::function<void(int32_t n, const unsigned char* image)>;

  AscendingTree(Emit emit, int maxDepth) : emit_(std::move(emit)), maxDepth_(maxDepth) {}

  int32_t Nodes() const { return nodes_; }

  void Add(const Key& k, int32_t r) {
    if (levels_.empty()) {
      levels_.emplace_back();
      std::memset(levels_[0].image, 0, sizeof levels_[0].image);
      N::SetIsLeaf(levels_[0].image, 1);
      levels_[0].node = ++nodes_;
    }
    unsigned char* p = levels_[0].image;
    int count = N::Count(p);
    T::EncodeKey(N::KeyAt(p, count), k);
    N::SetRecNo(p, Index::kLeafRecNosAt, count, r);
    N::SetCount(p, ++count);
    if (count < LC) return;

    // The leaf is full.
    int32_t leftNode = 0, sepRec = 0;
    int32_t sepNode = SplitOff(0, true, &leftNode, &sepRec);

    for (size_t d = 1;; ++d) {
      if (d == levels_.size()) {
        // The root split: a new root above the old one and its sibling.
        if (static_cast<int>(levels_.size()) + 1 >= maxDepth_) throw std::length_error("index tree too deep");
        levels_.emplace_back();
        unsigned char* top = levels_[d].image;
        std::memset(top, 0, sizeof levels_[d].image);
        N::SetIsLeaf(top, 0);
        N::SetCount(top, 1);
        std::memcpy(N::KeyAt(top, 0), sep_, K);
        N::SetRecNo(top, Index::kInternalRecNosAt, 0, sepRec);
        N::SetChild(top, 0, leftNode);
        N::SetChild(top, 1, sepNode);
        levels_[d].node = ++nodes_;
        return;
      }
      unsigned char* q = levels_[d].image;
      int c = N::Count(q);
      std::memcpy(N::KeyAt(q, c), sep_, K);
      N::SetRecNo(q, Index::kInternalRecNosAt, c, sepRec);
      N::SetChild(q, c + 1, sepNode);
      N::SetCount(q, ++c);
      if (c < IC) return;
      sepNode = SplitOff(d, false, &leftNode, &sepRec);
    }
  }

  // The full node of level d splits as Insert splits it: entries from half
  // on (and in an internal node the children from half on) go on in a new
  // right node, which becomes the level's rightmost; the left half is
  // final and goes to emit. Gives the left and the new node's numbers and
  // the separator that goes up (sep_, *sepRec).
  int32_t SplitOff(size_t d, bool leaf, int32_t* leftNode, int32_t* sepRec) {
    unsigned char* p = levels_[d].image;
    const int full = leaf ? LC : IC, half = leaf ? LH : IH;
    const int at = leaf ? Index::kLeafRecNosAt : Index::kInternalRecNosAt;
    std::memset(right_, 0, sizeof right_);
    N::SetIsLeaf(right_, leaf ? 1 : 0);
    N::SetCount(right_, full - half);
    std::memcpy(N::KeyAt(right_, 0), N::KeyAt(p, half), static_cast<size_t>(K) * (full - half));
    std::memcpy(right_ + at, p + at + 4 * half, 4u * (full - half));
    if (leaf) N::SetNextLeaf(right_, N::NextLeaf(p));
    else std::memcpy(right_ + Index::kChildrenAt, p + Index::kChildrenAt + 4 * half, 4u * (full - half + 1));
    const int32_t rightNode = ++nodes_;
    N::SetCount(p, half);
    if (leaf) N::SetNextLeaf(p, rightNode);
    N::ZeroTail(p, at, half, full, !leaf);
    *leftNode = levels_[d].node;
    emit_(*leftNode, p);
    std::memcpy(p, right_, sizeof right_);
    levels_[d].node = rightNode;
    std::memcpy(sep_, N::KeyAt(p, 0), K);
    *sepRec = N::RecNo(p, at, 0);
    return rightNode;
  }

  // Hands on the rightmost path, leaf first; the root (0 when empty).
  int32_t Finish() {
    for (Level& l : levels_) emit_(l.node, l.image);
    return levels_.empty() ? 0 : levels_.back().node;
  }

private:
  struct Level {
    int32_t node = 0;
    unsigned char image[T::kNodeSize];
  };
  Emit emit_;
  int maxDepth_;
  std::vector<Level> levels_;  // [0] the rightmost leaf, back() the root
  unsigned char right_[T::kNodeSize];
  unsigned char sep_[K];
  int32_t nodes_ = 0;
};

}  // namespace

template <class T>
MIndex<T>::MIndex() {
  std::memset(work_, 0, sizeof work_);
  std::memset(cursor_, 0, sizeof cursor_);
  std::memset(split, 0, sizeof split);
  Node<T>::SetIsLeaf(cursor_, 1);
}

template <class T>
MIndex<T>::~MIndex() = default;

template <class T>
void MIndex<T>::Damaged(int32_t cause) const {
  Fail(cause);
}

template <class T>
std::string MIndex<T>::NodeFault(const unsigned char* p, int32_t nodes, int32_t* cause) {
  using N = Node<T>;
  *cause = kDamagedCause;
  int isLeaf = N::IsLeaf(p);
  int count = N::Count(p);
  if (isLeaf != 0 && isLeaf != 1) return Format("isLeaf is %d, not 0 or 1", isLeaf);
  int capacity = isLeaf ? kLeafCapacity : kInternalCapacity;
  if (count < 0 || count > capacity - 1)
    return Format("count %d outside 0..%d of a %s", count, capacity - 1, isLeaf ? "leaf" : "internal node");
  if (isLeaf) {
    int32_t next = N::NextLeaf(p);
    if (next < 0) return Format("next leaf %d is negative", next);
    if (next > nodes) {
      *cause = CFileException::endOfFile;
      return Format("next leaf %d beyond the end of the file (%d nodes)", next, nodes);
    }
    return std::string();
  }
  if (count == 0) return "internal node without entries";
  for (int i = 0; i <= count; ++i) {
    int32_t c = N::Child(p, i);
    if (c < 1) return Format("child %d is %d", i, c);
    if (c > nodes) {
      *cause = CFileException::endOfFile;
      return Format("child %d is node %d, beyond the end of the file (%d nodes)", i, c, nodes);
    }
  }
  return std::string();
}

template <class T>
void MIndex<T>::DecodeNode(const unsigned char* p, NodeView* v) {
  using N = Node<T>;
  v->isLeaf = N::IsLeaf(p);
  v->rawCount = N::Count(p);
  bool leaf = v->isLeaf == 1;
  int capacity = leaf ? kLeafCapacity : kInternalCapacity;
  int count = std::clamp(v->rawCount, 0, capacity);
  int at = leaf ? kLeafRecNosAt : kInternalRecNosAt;
  v->keys.clear();
  v->recNos.clear();
  v->children.clear();
  v->nextLeaf = 0;
  for (int i = 0; i < count; ++i) {
    v->keys.push_back(N::GetKey(p, i));
    v->recNos.push_back(N::RecNo(p, at, i));
  }
  if (leaf) {
    v->nextLeaf = N::NextLeaf(p);
  } else {
    for (int i = 0; i <= count; ++i) v->children.push_back(N::Child(p, i));
  }
}

template <class T>
void MIndex<T>::CountVisit() {
  // A sound walk reads each node at most once, so more reads than nodes
  // mean a cycle.
  if (++visits_ > nodes_) Damaged(kDamagedCause);
}

template <class T>
void MIndex<T>::ReadNodeImage(int32_t n, unsigned char* dst) {
  if (n < 1) Damaged(CFileException::endOfFile);
  if (buffered) {
    ReadRecord(dst, n);  // the cache raises cause 14 beyond its valid bytes
    return;
  }
  SeekRecord(n);
  // ReadBytes reads up to the end of the file; less than a node means the
  // file was cut inside it.
  if (ReadBytes(dst, static_cast<uint32_t>(kNodeSize)) != static_cast<uint32_t>(kNodeSize))
    Damaged(CFileException::endOfFile);
}

template <class T>
unsigned char* MIndex<T>::FetchNode(int32_t n, unsigned char* dst) {
  if (n < 1) Damaged(kDamagedCause);
  if (n > nodes_) Damaged(CFileException::endOfFile);
  CountVisit();
  if (buffered) {
    ReadRecord(dst, n);
  } else {
    SeekRecord(n);
    if (ReadBytes(dst, static_cast<uint32_t>(kNodeSize)) != static_cast<uint32_t>(kNodeSize))
      Damaged(CFileException::endOfFile);
  }
  int32_t cause;
  if (!NodeFault(dst, nodes_, &cause).empty()) Damaged(cause);
  return dst;
}

template <class T>
void MIndex<T>::StoreNode(int32_t n, const unsigned char* image) {
  WriteRecord(image, n);
  nodes_ = std::max(nodes_, n);
}

template <class T>
void MIndex<T>::ReadRoot() {
  unsigned char b[4];
  file_.Seek(kRootAt, CFile::begin);
  if (ReadBytes(b, 4) != 4) Damaged(CFileException::endOfFile);
  root = static_cast<int32_t>(DecodeFixed32(b));
}

template <class T>
void MIndex<T>::WriteRoot(int32_t newRoot) {
  unsigned char b[4];
  EncodeFixed32(b, static_cast<uint32_t>(newRoot));
  file_.Seek(kRootAt, CFile::begin);
  WriteBytes(b, 4);
  root = newRoot;
  flushPending = true;
  if (shared) Commit();
}

template <class T>
int32_t MIndex<T>::NodesByLength() const {
  uint64_t length = file_.GetLength();
  uint64_t base = kHeaderSize + static_cast<uint64_t>(extSize);
  int64_t whole = length > base ? static_cast<int64_t>((length - base) / kNodeSize) : 0;
  return static_cast<int32_t>(std::min<int64_t>(whole, INT32_MAX));
}

template <class T>
int32_t MIndex<T>::ReadRootField() {
  ReadRoot();
  return root;
}

template <class T>
void MIndex<T>::InitIndex() {
  asRebuilt_ = false;
  if (extSize == 0) {
    extSize = 4;
    WriteFileHeader();
    WriteRoot(0);
    headerDirty = false;
    return;
  }
  try {
    // Any other extension size is no index of this system: the root field
    // and the nodes would not lie at their offsets.
    if (extSize != 4) Damaged(kDamagedCause);
    // Nodes are only appended and the header is written at commit or close,
    // so after an interruption the file may hold more nodes than its header
    // says (or fewer, when it was cut). Its length tells the truth.
    int32_t fromLength = NodesByLength();
    if (fromLength != recordCount) {
      recordCount = fromLength;
      headerDirty = true;
    }
    ReadRoot();
  } catch (...) {
    CloseFile(false);
    throw;
  }
}

template <class T>
bool MIndex<T>::FindEntry(const Key& k, int32_t* recNo) {
  using N = Node<T>;
  ReadRoot();
  if (root == 0) return false;
  nodes_ = GetCount();
  visits_ = 0;
  curNode = root;
  bool sepEqual = false;
  bool mustBeLeaf = false;  // reached through nextLeaf
  for (;;) {
    unsigned char* p = FetchNode(curNode, work_);
    int count = N::Count(p);
    if (mustBeLeaf && !N::IsLeaf(p)) Damaged(kDamagedCause);
    if (count == 0) {
      // An emptied leaf (internal nodes always have entries).
      pos = 0;
      int32_t next = N::NextLeaf(p);
      if (next == 0) return false;
      curNode = next;
      mustBeLeaf = true;
      continue;
    }
    if (!N::IsLeaf(p)) {
      int i = N::LowerBound(p, count, k);
      lo = i;
      curNode = N::Child(p, i);
      if (i == count) i = count - 1;
      if (T::Compare(N::GetKey(p, i), k) == 0) sepEqual = true;
      continue;
    }
    int i = N::LowerBound(p, count, k);
    lo = pos = i;
    if (i < count && T::Compare(N::GetKey(p, i), k) == 0) {
      *recNo = N::RecNo(p, kLeafRecNosAt, i);
      return true;
    }
    // The first entry with key k may open the next leaf: its copy is the
    // separator that matched on the way down.
    if (!sepEqual) return false;
    sepEqual = false;
    int32_t next = N::NextLeaf(p);
    if (next == 0) return false;
    curNode = next;
    mustBeLeaf = true;
  }
}

template <class T>
int32_t MIndex<T>::Find(const Key& k) {
  int32_t r = 0;
  return FindEntry(k, &r) ? r : 0;
}

template <class T>
void MIndex<T>::StartCursor(const Key& k) {
  using N = Node<T>;
  N::SetIsLeaf(work_, 1);
  N::SetCount(work_, 0);
  N::SetNextLeaf(work_, 0);
  pos = 0;
  Find(k);
  std::memcpy(cursor_, work_, sizeof cursor_);
  cursorPos = pos;
  cursorVisits_ = 0;
}

template <class T>
void MIndex<T>::LoadCursorLeaf(int32_t next) {
  using N = Node<T>;
  nodes_ = GetCount();
  visits_ = cursorVisits_;
  // The leaf is read aside and taken only when sound: after a failure the
  // cursor still stands behind its last good leaf, and a later call reads
  // again instead of handing out entries of a damaged node.
  FetchNode(next, split);
  if (!N::IsLeaf(split)) Damaged(kDamagedCause);
  std::memcpy(cursor_, split, sizeof cursor_);
  cursorVisits_ = visits_;
  cursorPos = 0;
}

template <class T>
int32_t MIndex<T>::Next(Key* k) {
  using N = Node<T>;
  while (cursorPos >= N::Count(cursor_)) {
    int32_t next = N::NextLeaf(cursor_);
    // At the end cursorPos stays past the last entry, so that every later
    // call returns 0 as well.
    if (next == 0) return 0;
    LoadCursorLeaf(next);
  }
  *k = N::GetKey(cursor_, cursorPos);
  return N::RecNo(cursor_, kLeafRecNosAt, cursorPos++);
}

template <class T>
int64_t MIndex<T>::CountToEnd() {
  using N = Node<T>;
  int64_t n = 0;
  for (;;) {
    const int count = N::Count(cursor_);
    for (; cursorPos < count; ++cursorPos) {
      if (N::RecNo(cursor_, kLeafRecNosAt, cursorPos) == 0) {
        ++cursorPos;  // as Next, which moves past the entry it returns
        return n;
      }
      ++n;
    }
    int32_t next = N::NextLeaf(cursor_);
    if (next == 0) return n;
    LoadCursorLeaf(next);
  }
}

template <class T>
void MIndex<T>::Insert(const Key& k, int32_t recNo) {
  asRebuilt_ = false;
  ReadRoot();
  nodes_ = GetCount();
  visits_ = 0;
  InsertEntry(k, recNo, StoredOrder<T>());
}

template <class T>
template <class Order>
void MIndex<T>::InsertEntry(const Key& k, int32_t r, const Order& order) {
  using N = Node<T>;
  int32_t n = nodes_;
  if (root == 0) {
    std::memset(split, 0, sizeof split);
    N::SetIsLeaf(split, 1);
    N::SetCount(split, 1);
    T::EncodeKey(N::KeyAt(split, 0), k);
    N::SetRecNo(split, kLeafRecNosAt, 0, r);
    StoreNode(n + 1, split);
    WriteRoot(n + 1);
    return;
  }

  // Descend by (key, record number), remembering the path and the child
  // slot taken at each level.
  int32_t path[kMaxDepth];
  int slot[kMaxDepth];
  int d = 0;
  path[0] = root;
  unsigned char* p;
  for (;;) {
    p = FetchNode(path[d], work_);
    if (N::IsLeaf(p)) break;
    if (d + 1 >= kMaxDepth) Damaged(kDamagedCause);
    int i = N::UpperBound(p, kInternalRecNosAt, N::Count(p), k, r, order);
    slot[d] = i;
    path[d + 1] = N::Child(p, i);
    ++d;
  }

  constexpr int LC = kLeafCapacity, LH = kLeafCapacity / 2;
  int count = N::Count(p);
  int i = N::UpperBound(p, kLeafRecNosAt, count, k, r, order);
  lo = pos = i;
  curNode = path[d];
  N::OpenSlot(p, kLeafRecNosAt, count, i, false);
  T::EncodeKey(N::KeyAt(p, i), k);
  N::SetRecNo(p, kLeafRecNosAt, i, r);
  ++count;
  if (count < LC) {
    N::SetCount(p, count);
    StoreNode(path[d], p);
    return;
  }

  // The leaf is full: entries LH .. LC - 1 move to a new right leaf.
  ++n;
  std::memset(split, 0, sizeof split);
  N::SetIsLeaf(split, 1);
  N::SetCount(split, LC - LH);
  std::memcpy(N::KeyAt(split, 0), N::KeyAt(p, LH), static_cast<size_t>(kKeyWidth) * (LC - LH));
  std::memcpy(split + kLeafRecNosAt, p + kLeafRecNosAt + 4 * LH, 4u * (LC - LH));
  N::SetNextLeaf(split, N::NextLeaf(p));
  N::SetCount(p, LH);
  N::SetNextLeaf(p, n);
  N::ZeroTail(p, kLeafRecNosAt, LH, LC, false);
  unsigned char sepKey[kKeyWidth];
  std::memcpy(sepKey, N::KeyAt(split, 0), sizeof sepKey);
  int32_t sepRec = N::RecNo(split, kLeafRecNosAt, 0);
  int32_t sepNode = n;
  // The right half goes first: if the left half is not written after it,
  // the tree still holds every entry but the new one.
  StoreNode(n, split);
  StoreNode(path[d], p);

  constexpr int IC = kInternalCapacity, IH = kInternalCapacity / 2;
  while (--d >= 0) {
    p = FetchNode(path[d], work_);
    count = N::Count(p);
    // The new node is the right sibling of the child that split; its
    // separator goes just behind that child's slot.
    i = slot[d];
    if (i > count) Damaged(kDamagedCause);
    N::OpenSlot(p, kInternalRecNosAt, count, i, true);
    std::memcpy(N::KeyAt(p, i), sepKey, sizeof sepKey);
    N::SetRecNo(p, kInternalRecNosAt, i, sepRec);
    N::SetChild(p, i + 1, sepNode);
    ++count;
    if (count < IC) {
      N::SetCount(p, count);
      StoreNode(path[d], p);
      return;
    }
    // Entries IH .. IC - 1 and children IH .. IC move to a new right node;
    // its first entry is copied up as the next separator.
    ++n;
    std::memset(split, 0, sizeof split);
    N::SetIsLeaf(split, 0);
    N::SetCount(split, IC - IH);
    std::memcpy(N::KeyAt(split, 0), N::KeyAt(p, IH), static_cast<size_t>(kKeyWidth) * (IC - IH));
    std::memcpy(split + kInternalRecNosAt, p + kInternalRecNosAt + 4 * IH, 4u * (IC - IH));
    std::memcpy(split + kChildrenAt, p + kChildrenAt + 4 * IH, 4u * (IC - IH + 1));
    N::SetCount(p, IH);
    N::ZeroTail(p, kInternalRecNosAt, IH, IC, true);
    std::memcpy(sepKey, N::KeyAt(split, 0), sizeof sepKey);
    sepRec = N::RecNo(split, kInternalRecNosAt, 0);
    sepNode = n;
    StoreNode(n, split);
    StoreNode(path[d], p);
  }

  // The root split: a new root above the old one and its new sibling.
  ++n;
  std::memset(split, 0, sizeof split);
  N::SetIsLeaf(split, 0);
  N::SetCount(split, 1);
  std::memcpy(N::KeyAt(split, 0), sepKey, sizeof sepKey);
  N::SetRecNo(split, kInternalRecNosAt, 0, sepRec);
  N::SetChild(split, 0, path[0]);
  N::SetChild(split, 1, sepNode);
  StoreNode(n, split);
  WriteRoot(n);
}

template <class T>
void MIndex<T>::Delete(const Key& k, int32_t r) {
  using N = Node<T>;
  asRebuilt_ = false;
  int32_t found;
  if (!FindEntry(k, &found)) return;
  // FindEntry left the work node at the first entry with key k.
  for (;;) {
    int count = N::Count(work_);
    if (pos >= count) {
      int32_t next = N::NextLeaf(work_);
      if (next == 0) return;
      FetchNode(next, work_);
      if (!N::IsLeaf(work_)) Damaged(kDamagedCause);
      curNode = next;
      pos = 0;
      continue;
    }
    if (T::Compare(N::GetKey(work_, pos), k) != 0) return;
    int32_t ri = N::RecNo(work_, kLeafRecNosAt, pos);
    if (ri == r) {
      std::memmove(N::KeyAt(work_, pos), N::KeyAt(work_, pos + 1), static_cast<size_t>(kKeyWidth) * (count - pos - 1));
      std::memmove(work_ + kLeafRecNosAt + 4 * pos, work_ + kLeafRecNosAt + 4 * (pos + 1), 4u * (count - pos - 1));
      N::ZeroTail(work_, kLeafRecNosAt, count - 1, count, false);
      N::SetCount(work_, count - 1);
      StoreNode(curNode, work_);
      return;
    }
    // Equal keys are ordered by record number: (k, r) cannot come later.
    if (ri > r) return;
    ++pos;
  }
}

template <class T>
void MIndex<T>::Clear() {
  asRebuilt_ = false;
  SetCount(0);
  nodes_ = 0;
  WriteRoot(0);
}

template <class T>
bool MIndex<T>::FileHeaderHolds(int32_t total, int32_t newRoot) {
  // The block cache would have to be asked instead of the file; the
  // callers rebuild without it.
  if (!isOpen || !hasHeader || buffered || extSize != 4) return false;
  try {
    uint64_t length = kHeaderSize + static_cast<uint64_t>(extSize) + static_cast<uint64_t>(total) * kNodeSize;
    if (file_.GetLength() != length) return false;
    unsigned char want[kHeaderSize + 4], got[kHeaderSize + 4];
    EncodeFixed32(want, static_cast<uint32_t>(total));
    EncodeFixed32(want + 4, static_cast<uint32_t>(recordSize));
    EncodeFixed32(want + 8, static_cast<uint32_t>(extSize));
    EncodeFixed32(want + kRootAt, static_cast<uint32_t>(newRoot));
    file_.Seek(0, CFile::begin);
    if (file_.Read(got, sizeof got) != sizeof got || std::memcmp(want, got, sizeof got) != 0) return false;
  } catch (const CException&) {
    // Unreadable is not the same: the rebuild writes it anew.
    return false;
  }
  return true;
}

template <class T>
void MIndex<T>::SetNodeCountUnflushed(int32_t total) {
  BeforeChange();
  file_.SetLength(kHeaderSize + static_cast<uint64_t>(extSize) + static_cast<uint64_t>(total) * kNodeSize);
  recordCount = total;
  WriteFileHeader();
  headerDirty = false;
}

template <class T>
void MIndex<T>::Rebuild(const std::vector<std::pair<Key, int32_t>>& entries, bool flushed) {
  asRebuilt_ = false;
  size_t taken = 0;
  const bool ascending = std::is_sorted(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const int c = T::Compare(a.first, b.first);
    return c < 0 || (c == 0 && a.second < b.second);
  });
  const EntrySource all = [&entries](const EntryPut& put) {
    for (const auto& e : entries)
      if (!put(e.first, e.second)) return;
  };
  if (ascending && RebuildAscending(all, flushed, &taken)) {
  } else if (entries.size() <= sortInMemory_) {
    RebuildFile(entries, flushed);
  } else {
    InRunsOrInMemory([&] {
      std::unique_ptr<SortRuns> runs = StartRuns();
      for (const auto& e : entries) runs->Add(e.first, e.second);
      BuildFromRuns(*runs, flushed);
    }, [&] { RebuildFile(entries, flushed); });
  }
  asRebuilt_ = true;
}

template <class T>
void MIndex<T>::InRunsOrInMemory(const std::function<void()>& inRuns, const std::function<void()>& inMemory) {
  // A scratch file that cannot be made, written or read back costs the
  // rebuild its memory bound, not its result.
  try {
    inRuns();
    return;
  } catch (const CFileException& e) {
    if (!IsScratchName(e.fileName)) throw;
  } catch (const MFileException& e) {
    if (!IsScratchName(e.fileName)) throw;
  }
  inMemory();
}

template <class T>
void MIndex<T>::RebuildFile(const std::vector<std::pair<Key, int32_t>>& entries, bool flushed) {
  if (entries.empty()) {
    if (FileHeaderHolds(0, 0)) {
      recordCount = 0;
      headerDirty = false;
      return;
    }
    if (!flushed) {
      SetNodeCountUnflushed(0);
      nodes_ = 0;
      WriteRoot(0);
      return;
    }
    WriteRoot(0);
    Commit();
    Clear();
    return;
  }
  // The very tree that Insert after Insert would write: its shape is
  // built over the entries' ranks, and the node images are made from it a
  // chunk at a time as they are compared and written.
  if (entries.size() > static_cast<size_t>(INT32_MAX)) Damaged(CFileException::diskFull);
  const size_t count = entries.size();
  std::vector<uint32_t> byRank(count);  // rank -> input position
  TreeShape<T> shape(count);
  {
    std::vector<RankItem> items(count);
    for (size_t j = 0; j < count; ++j) {
      SortKeyOf(entries[j].first, &items[j]);
      items[j].recNo = entries[j].second;
      items[j].at = static_cast<uint32_t>(j);
    }
    SortRankItems(items);
    std::vector<uint32_t> rankOf(count);
    for (size_t r = 0; r < count; ++r) {
      byRank[r] = items[r].at;
      rankOf[items[r].at] = static_cast<uint32_t>(r);
    }
    std::vector<RankItem>().swap(items);
    shape.AddAll(rankOf, kMaxDepth);
  }
  const int32_t total = shape.Nodes();
  const int32_t newRoot = shape.Root();
  const NodeImages images = [&](int32_t first, int32_t m, unsigned char* out) {
    using N = Node<T>;
    ShapeImages(
        shape, first, m, out,
        [&](unsigned char* p, const typename TreeShape<T>::Leaf& leaf, int32_t) {
          for (int i = 0; i < leaf.count; ++i) {
            const auto& e = entries[byRank[leaf.first + static_cast<uint32_t>(i)]];
            T::EncodeKey(N::KeyAt(p, i), e.first);
            N::SetRecNo(p, kLeafRecNosAt, i, e.second);
          }
        },
        [&](unsigned char* p, int i, uint32_t rank) {
          const auto& e = entries[byRank[rank]];
          T::EncodeKey(N::KeyAt(p, i), e.first);
          N::SetRecNo(p, kInternalRecNosAt, i, e.second);
        });
  };
  StoreRebuilt(images, total, newRoot, flushed);
}

template <class T>
void MIndex<T>::StoreRebuilt(const NodeImages& images, int32_t total, int32_t newRoot, bool flushed) {
  // The file is touched only once a node differs, and not at all when it
  // holds the tree already (nothing changed since the last rebuild). When
  // it is written, root 0 reaches the disk before any node changes, and the
  // new root only after all the new nodes: a rebuild cut short by a power
  // loss leaves an empty index (which its table makes again), never a root
  // over nodes that are not there.
  const int32_t oldRoot = root;
  bool comparing = isOpen && hasHeader && !buffered && extSize == 4;
  bool writing = false;
  auto beginWriting = [&] {
    writing = true;
    if (flushed) {
      WriteRoot(0);
      Commit();
    } else {
      root = oldRoot;  // as on the disk until the end
    }
  };
  const size_t chunk = static_cast<size_t>(std::min(kRebuildChunk, total)) * kNodeSize;
  std::vector<unsigned char> made(chunk), stored(comparing ? chunk : 0);
  for (int32_t first = 1; first <= total; first += kRebuildChunk) {
    const int32_t m = std::min(kRebuildChunk, total - first + 1);
    const uint32_t bytes = static_cast<uint32_t>(m) * kNodeSize;
    images(first, m, made.data());
    if (comparing) {
      bool same = false;
      try {
        SeekRecord(first);
        same = file_.Read(stored.data(), bytes) == bytes && std::memcmp(stored.data(), made.data(), bytes) == 0;
      } catch (const CException&) {
        // Unreadable is not the same: it is written anew.
      }
      if (same) continue;
      comparing = false;
    }
    if (!writing) beginWriting();
    SeekRecord(first);
    WriteBytes(made.data(), bytes);
    flushPending = true;
  }
  if (!writing) {
    if (FileHeaderHolds(total, newRoot)) {
      recordCount = total;
      headerDirty = false;
      return;
    }
    beginWriting();
  }
  // Cuts off the old nodes beyond the new ones (and flushes, if asked to).
  if (flushed) SetCount(total);
  else SetNodeCountUnflushed(total);
  WriteRoot(newRoot);
  if (shared) Commit();
}

template <class T>
void MIndex<T>::RebuildFrom(const EntrySource& source, bool flushed) {
  asRebuilt_ = false;
  InRunsOrInMemory([&] { RebuildFromSource(source, flushed); }, [&] {
    std::vector<std::pair<Key, int32_t>> entries;
    source([&](const Key& k, int32_t r) {
      entries.emplace_back(k, r);
      return true;
    });
    RebuildFile(entries, flushed);
  });
  asRebuilt_ = true;
}

template <class T>
void MIndex<T>::RebuildFromSource(const EntrySource& source, bool flushed) {
  // One pass gathers the entries while they are few and notes whether they
  // come in ascending order. Beyond that many, entries in any other order
  // go on into runs in the same pass; ascending ones are built as they come
  // in a pass of their own (and go into runs after all if they turn out
  // not to be ascending to the end).
  using Entries = std::vector<std::pair<Key, int32_t>>;
  Entries entries;
  std::unique_ptr<SortRuns> runs;
  bool ascending = true, many = false;
  source([&](const Key& k, int32_t r) {
    if (runs) {
      runs->Add(k, r);
      return true;
    }
    if (ascending && !entries.empty()) {
      const int c = T::Compare(k, entries.back().first);
      if (c < 0 || (c == 0 && r < entries.back().second)) ascending = false;
    }
    if (entries.size() < sortInMemory_) {
      entries.emplace_back(k, r);
      return true;
    }
    if (ascending) {
      many = true;
      return false;
    }
    runs = StartRuns();
    for (const auto& e : entries) runs->Add(e.first, e.second);
    Entries().swap(entries);
    runs->Add(k, r);
    return true;
  });
  size_t count = 0;
  if (runs) {
    BuildFromRuns(*runs, flushed);
  } else if (!many && ascending) {
    const EntrySource gathered = [&entries](const EntryPut& put) {
      for (const auto& e : entries)
        if (!put(e.first, e.second)) return;
    };
    RebuildAscending(gathered, flushed, &count);
  } else if (!many) {
    RebuildFile(entries, flushed);
  } else {
    Entries().swap(entries);
    if (!RebuildAscending(source, flushed, &count)) {
      runs = StartRuns();
      source([&](const Key& k, int32_t r) {
        runs->Add(k, r);
        return true;
      });
      BuildFromRuns(*runs, flushed);
    }
  }
}

template <class T>
bool MIndex<T>::RebuildAscending(const EntrySource& source, bool flushed, size_t* count) {
  // The nodes are compared with the stored ones as they are made, while
  // they agree; from the first that differs on they are written, after
  // root 0 has reached the disk (as in RebuildFile). Nodes come nearly in
  // number order: each goes into a window of kRebuildChunk nodes read or
  // written in one piece; the few that come behind their window (internal
  // nodes, final only when they split) are read or written alone.
  const int32_t oldRoot = root;
  bool comparing = isOpen && hasHeader && !buffered && extSize == 4;
  bool writing = false;
  const size_t windowBytes = static_cast<size_t>(kRebuildChunk) * kNodeSize;
  std::vector<unsigned char> window(windowBytes), single(kNodeSize);
  int32_t windowFirst = 0, windowNodes = 0;  // comparing: the nodes read; writing: the span in use
  std::vector<bool> filled(static_cast<size_t>(kRebuildChunk));

  auto beginWriting = [&] {
    comparing = false;
    writing = true;
    windowFirst = 0;
    windowNodes = 0;
    if (flushed) {
      WriteRoot(0);
      Commit();
    } else {
      root = oldRoot;  // as on the disk until the end
    }
  };
  auto flushWindow = [&] {
    for (int32_t i = 0; i < windowNodes;) {
      if (!filled[static_cast<size_t>(i)]) {
        ++i;
        continue;
      }
      int32_t j = i;
      while (j < windowNodes && filled[static_cast<size_t>(j)]) filled[static_cast<size_t>(j++)] = false;
      SeekRecord(windowFirst + i);
      WriteBytes(window.data() + static_cast<size_t>(i) * kNodeSize, static_cast<uint32_t>(j - i) * kNodeSize);
      flushPending = true;
      i = j;
    }
    windowNodes = 0;
  };
  auto write = [&](int32_t n, const unsigned char* image) {
    if (n < windowFirst) {
      SeekRecord(n);
      WriteBytes(image, kNodeSize);
      flushPending = true;
      return;
    }
    if (n >= windowFirst + kRebuildChunk) {
      flushWindow();
      windowFirst = n;
    }
    const int32_t i = n - windowFirst;
    std::memcpy(window.data() + static_cast<size_t>(i) * kNodeSize, image, kNodeSize);
    filled[static_cast<size_t>(i)] = true;
    windowNodes = std::max(windowNodes, i + 1);
  };
  // Whether the file holds node n as image (false also when unreadable).
  auto stored = [&](int32_t n, const unsigned char* image) {
    try {
      const unsigned char* got = nullptr;
      if (n >= windowFirst && n < windowFirst + windowNodes) {
        got = window.data() + static_cast<size_t>(n - windowFirst) * kNodeSize;
      } else if (n < windowFirst) {
        SeekRecord(n);
        if (file_.Read(single.data(), kNodeSize) != static_cast<uint32_t>(kNodeSize)) return false;
        got = single.data();
      } else {
        SeekRecord(n);
        windowFirst = n;
        windowNodes = static_cast<int32_t>(file_.Read(window.data(), static_cast<uint32_t>(windowBytes)) / kNodeSize);
        if (windowNodes == 0) return false;
        got = window.data();
      }
      return std::memcmp(got, image, kNodeSize) == 0;
    } catch (const CException&) {
      return false;
    }
  };
  AscendingTree<T> tree(
      [&](int32_t n, const unsigned char* image) {
        if (comparing && stored(n, image)) return;
        if (!writing) beginWriting();
        write(n, image);
      },
      kMaxDepth);

  bool ascending = true;
  Key last{};
  int32_t lastRecNo = 0;
  *count = 0;
  source([&](const Key& k, int32_t r) {
    if (*count > 0) {
      const int c = T::Compare(k, last);
      if (c < 0 || (c == 0 && r < lastRecNo)) {
        ascending = false;
        return false;
      }
    }
    if (*count >= static_cast<size_t>(INT32_MAX)) Damaged(CFileException::diskFull);
    last = k;
    lastRecNo = r;
    ++*count;
    tree.Add(k, r);
    return true;
  });
  if (!ascending) return false;
  if (*count == 0) {
    RebuildFile({}, flushed);
    return true;
  }
  const int32_t newRoot = tree.Finish();
  const int32_t total = tree.Nodes();
  if (comparing) {
    // Every node as stored: the rest of the file decides.
    if (FileHeaderHolds(total, newRoot)) {
      recordCount = total;
      headerDirty = false;
      return true;
    }
    beginWriting();
  }
  flushWindow();
  // Cuts off the old nodes beyond the new ones (and flushes, if asked to).
  if (flushed) SetCount(total);
  else SetNodeCountUnflushed(total);
  WriteRoot(newRoot);
  if (shared) Commit();
  return true;
}

// The entries of a rebuild sorted in runs of runEntries, which go to a
// scratch file as they fill (record number, position, key).
template <class T>
struct MIndex<T>::SortRuns {
  static constexpr size_t kRunRecord = 4 + 4 + kKeyWidth;

  SortRuns(const std::u16string& folder, size_t runEntries_)
      : runs(folder), sorted(folder), runEntries(runEntries_), out(runs) {
    items.reserve(runEntries);
    keys.reserve(runEntries);
  }
  void Add(const Key& k, int32_t r) {
    if (count >= static_cast<size_t>(INT32_MAX)) throw MFileException(CFileException::diskFull, u".sort-");
    RankItem it;
    SortKeyOf(k, &it);
    it.recNo = r;
    it.at = static_cast<uint32_t>(count++);
    items.push_back(it);
    keys.push_back(k);
    if (items.size() == runEntries) WriteRun();
  }
  // After the last Add.
  void End() {
    if (!items.empty()) WriteRun();
    out.End();
    std::vector<RankItem>().swap(items);
    std::vector<Key>().swap(keys);
  }

  ScratchFile runs, sorted;
  std::vector<uint64_t> runEnds;  // entries up to the end of each run
  size_t count = 0;

private:
  void WriteRun() {
    SortRankItems(items);
    const size_t first = count - keys.size();
    for (const RankItem& it : items) {
      unsigned char* p = out.Next(kRunRecord);
      EncodeFixed32(p, static_cast<uint32_t>(it.recNo));
      EncodeFixed32(p + 4, it.at);
      T::EncodeKey(p + 8, keys[it.at - first]);
    }
    runEnds.push_back(count);
    items.clear();
    keys.clear();
  }

  size_t runEntries;
  ScratchWriter out;
  std::vector<RankItem> items;
  std::vector<Key> keys;
};

template <class T>
std::unique_ptr<typename MIndex<T>::SortRuns> MIndex<T>::StartRuns() {
  // Runs of a quarter of what is sorted in memory, or fewer for a lower
  // limit; the scratch files beside the index.
  const std::u16string& path = FilePath();
  return std::make_unique<SortRuns>(path.substr(0, path.find_last_of(u'/') + 1),
                                    std::clamp<size_t>(sortInMemory_ / 4, 1, size_t{1} << 16));
}

template <class T>
void MIndex<T>::BuildFromRuns(SortRuns& sortRuns, bool flushed) {
  // The runs are merged into a second scratch file in rank order (key
  // bytes and record number); memory keeps only each entry's rank, then
  // the tree's shape over the ranks. The nodes' entries are read back from
  // the sorted file: a leaf holds consecutive ranks; the internal nodes'
  // separators are picked up in one pass beforehand.
  sortRuns.End();
  constexpr size_t kRunRecord = SortRuns::kRunRecord;
  constexpr size_t kSortedRecord = kKeyWidth + 4;  // key, record number
  ScratchFile& runs = sortRuns.runs;
  ScratchFile& sorted = sortRuns.sorted;
  const std::vector<uint64_t>& runEnds = sortRuns.runEnds;
  const size_t count = sortRuns.count;

  // The merge: order[position] = rank, and the sorted file.
  std::vector<uint32_t> order(count);
  {
    struct Head {
      RankItem item;
      size_t run;
    };
    const size_t buffer = std::max<size_t>(kRunRecord * 64, (size_t{4} << 20) / runEnds.size() / kRunRecord * kRunRecord);
    std::vector<ScratchReader> readers;
    readers.reserve(runEnds.size());
    for (size_t i = 0; i < runEnds.size(); ++i) {
      const uint64_t from = i == 0 ? 0 : runEnds[i - 1];
      readers.emplace_back(runs, from * kRunRecord, (runEnds[i] - from) * kRunRecord, buffer);
    }
    auto later = [](const Head& a, const Head& b) { return RankBefore(b.item, a.item); };
    std::vector<Head> heap;
    auto load = [&](size_t run) {
      const unsigned char* p = readers[run].Next(kRunRecord);
      if (p == nullptr) return;
      Head h;
      SortKeyOf(T::DecodeKey(p + 8), &h.item);
      h.item.recNo = static_cast<int32_t>(DecodeFixed32(p));
      h.item.at = DecodeFixed32(p + 4);
      h.run = run;
      heap.push_back(h);
      std::push_heap(heap.begin(), heap.end(), later);
    };
    for (size_t i = 0; i < readers.size(); ++i) load(i);
    ScratchWriter out(sorted);
    for (size_t r = 0; r < count; ++r) {
      std::pop_heap(heap.begin(), heap.end(), later);
      const Head h = heap.back();
      heap.pop_back();
      order[h.item.at] = static_cast<uint32_t>(r);
      unsigned char* p = out.Next(kSortedRecord);
      std::memcpy(p, readers[h.run].Last() + 8, kKeyWidth);
      EncodeFixed32(p + kKeyWidth, static_cast<uint32_t>(h.item.recNo));
      load(h.run);
    }
    out.End();
  }
  runs.Close();

  TreeShape<T> shape(count);
  shape.AddAll(order, kMaxDepth);
  std::vector<uint32_t>().swap(order);
  const int32_t total = shape.Nodes();
  const int32_t newRoot = shape.Root();

  // The separators' entries, by rank.
  std::vector<uint32_t> separators;
  for (int32_t n = 1; n <= total; ++n) {
    const typename TreeShape<T>::Leaf* leaf = nullptr;
    const typename TreeShape<T>::Inner* inner = nullptr;
    if (!shape.NodeAt(n, &leaf, &inner)) separators.insert(separators.end(), inner->keys, inner->keys + inner->count);
  }
  std::sort(separators.begin(), separators.end());
  separators.erase(std::unique(separators.begin(), separators.end()), separators.end());
  std::vector<unsigned char> separatorEntries(separators.size() * kSortedRecord);
  {
    ScratchReader in(sorted, 0, static_cast<uint64_t>(count) * kSortedRecord, size_t{1} << 18);
    size_t next = 0;
    for (size_t r = 0; r < count && next < separators.size(); ++r) {
      const unsigned char* p = in.Next(kSortedRecord);
      if (r == separators[next]) std::memcpy(&separatorEntries[kSortedRecord * next++], p, kSortedRecord);
    }
  }
  auto separator = [&](uint32_t rank) {
    const size_t i = static_cast<size_t>(std::lower_bound(separators.begin(), separators.end(), rank) - separators.begin());
    return &separatorEntries[i * kSortedRecord];
  };

  // A chunk's leaves are read in rank order, neighbours in one read: the
  // leaves that splits make one after the other often hold neighbouring
  // ranks.
  struct Span {
    uint32_t from;  // first rank
    int count;
    int slot;  // node in the chunk
  };
  std::vector<Span> spans;
  constexpr uint32_t kGap = 64;          // ranks between two leaves still read together
  constexpr uint32_t kMostRanks = 8192;  // per read
  std::vector<unsigned char> read(static_cast<size_t>(kMostRanks + kLeafCapacity) * kSortedRecord);
  const NodeImages images = [&](int32_t first, int32_t m, unsigned char* out) {
    using N = Node<T>;
    spans.clear();
    ShapeImages(
        shape, first, m, out,
        [&](unsigned char*, const typename TreeShape<T>::Leaf& leaf, int32_t slot) {
          if (leaf.count > 0) spans.push_back({leaf.first, leaf.count, slot});
        },
        [&](unsigned char* p, int i, uint32_t rank) {
          const unsigned char* e = separator(rank);
          std::memcpy(N::KeyAt(p, i), e, kKeyWidth);
          std::memcpy(p + kInternalRecNosAt + 4 * i, e + kKeyWidth, 4);
        });
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
    for (size_t i = 0; i < spans.size();) {
      const uint32_t from = spans[i].from;
      uint32_t to = from + static_cast<uint32_t>(spans[i].count);
      size_t j = i + 1;
      while (j < spans.size() && spans[j].from <= to + kGap &&
             spans[j].from + static_cast<uint32_t>(spans[j].count) - from <= kMostRanks + kLeafCapacity) {
        to = std::max(to, spans[j].from + static_cast<uint32_t>(spans[j].count));
        ++j;
      }
      sorted.ReadAt(static_cast<uint64_t>(from) * kSortedRecord, read.data(), static_cast<size_t>(to - from) * kSortedRecord);
      for (; i < j; ++i) {
        unsigned char* p = out + static_cast<size_t>(spans[i].slot) * kNodeSize;
        const unsigned char* e = read.data() + static_cast<size_t>(spans[i].from - from) * kSortedRecord;
        for (int k = 0; k < spans[i].count; ++k, e += kSortedRecord) {
          std::memcpy(N::KeyAt(p, k), e, kKeyWidth);
          std::memcpy(p + kLeafRecNosAt + 4 * k, e + kKeyWidth, 4);
        }
      }
    }
  };
  StoreRebuilt(images, total, newRoot, flushed);
}

template class MIndex<Int32KeyTraits>;
template class MIndex<Int64KeyTraits>;
template class MIndex<TextKeyTraits>;

}  // namespace trelan
