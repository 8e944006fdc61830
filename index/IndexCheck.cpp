/*
 * Checks that an index file holds a sound B-tree and returns either its figures or the first fault
 * found as text. One walk, CheckWith, serves both entrances: CheckIndex for an index that is
 * already open, and CheckIndexFile for a path, which tests the raw header first. The walk goes
 * down from the root with an explicit stack, hands each node the separators that bound it, and
 * gathers the leaves from left to right. The leaf chain is compared with that order at the end, so
 * a success covers both the tree and the sequential path through it. Checking stops at the first
 * fault.
 */
#include "index/IndexCheck.h"

#include <cstdio>
#include <vector>

#include "platform/Text.h"

namespace trelan {

std::string IndexCheckResult::Summary() const {
  if (!ok) return violation;
  return Format("ok: %lld entries, %d nodes, depth %d", static_cast<long long>(entries), nodes, depth);
}

namespace {

template <class T>
struct Entry {
  typename T::Key key;
  int32_t recNo;
};

// Orders by key, then by record number, so duplicate keys still have one definite order: (5, 3)
// comes before (5, 7). The record numbers are compared rather than subtracted, since a difference
// could overflow.
template <class T>
int CompareEntries(const Entry<T>& a, const Entry<T>& b) {
  int c = T::Compare(a.key, b.key);
  if (c != 0) return c;
  return a.recNo < b.recNo ? -1 : (a.recNo > b.recNo ? 1 : 0);
}

template <class T>
std::string Show(const Entry<T>& e) {
  std::string text = "(";
  text += T::Format(e.key);
  text += ", ";
  text += std::to_string(e.recNo);
  text += ")";
  return text;
}

// The whole walk, with the node count to check numbers against.
template <class T>
IndexCheckResult CheckWith(MIndex<T>& index, int32_t nodes) {
  using Index = MIndex<T>;
  IndexCheckResult result;
  result.nodes = nodes;
  // Hands back a copy of result, so a failed check still carries the node count and the entries
  // counted up to the fault.
  auto fail = [&](std::string text) {
    result.ok = false;
    result.violation = std::move(text);
    return result;
  };
  if (index.RecordSize() != Index::kNodeSize)
    return fail(Format("node size %d, expected %d", index.RecordSize(), Index::kNodeSize));
  if (index.ExtSize() != 4) return fail(Format("extension size %d, expected 4", index.ExtSize()));

  int32_t root;
  try {
    root = index.ReadRootField();
  } catch (const MFileException&) {
    return fail("the root field cannot be read");
  }
  if (root < 0) return fail(Format("root %d is negative", root));
  if (root > nodes) return fail(Format("root %d beyond the end of the file (%d nodes)", root, nodes));
  // Root 0 means an empty tree: it passes with no entries and depth 0, even if the file holds
  // nodes.
  if (root == 0) {
    result.ok = true;
    return result;
  }

  // A node still to visit, with the separators inherited from above. Both bounds are inclusive,
  // and low or high means something only when its flag is set; the root has neither.
  struct Frame {
    int32_t node;
    int depth;
    bool hasLow, hasHigh;
    Entry<T> low, high;
  };
  // Node numbers run from 1 to nodes, hence the extra element.
  std::vector<char> seen(static_cast<size_t>(nodes) + 1, 0);
  std::vector<int32_t> leaves;      // in tree order
  std::vector<int32_t> nextLeaves;  // their nextLeaf fields
  std::vector<Frame> stack;
  stack.push_back(Frame{root, 1, false, false, {}, {}});
  int leafDepth = 0;
  std::vector<unsigned char> image(Index::kNodeSize);
  typename Index::NodeView v;
  bool havePrevious = false;
  Entry<T> previous{};

  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    int32_t n = f.node;
    // Catches both a cycle and a child shared by two parents. As no node is expanded twice, the
    // walk ends even on a damaged file.
    if (seen[n]) return fail(Format("node %d is reached twice", n));
    seen[n] = 1;
    if (f.depth > Index::kMaxDepth) return fail(Format("node %d lies deeper than %d levels", n, Index::kMaxDepth));
    try {
      index.ReadNodeImage(n, image.data());
    } catch (const MFileException&) {
      return fail(Format("node %d is cut short by the end of the file", n));
    }
    int32_t cause;
    // The raw image is tested before DecodeNode, so that only a node without a reported fault is
    // taken apart.
    std::string fault = Index::NodeFault(image.data(), nodes, &cause);
    if (!fault.empty()) return fail(Format("node %d: %s", n, fault.c_str()));
    Index::DecodeNode(image.data(), &v);
    int count = static_cast<int>(v.keys.size());
    for (int i = 0; i < count; ++i) {
      Entry<T> e{v.keys[i], v.recNos[i]};
      // Only a descending pair is a fault; equal neighbours pass.
      if (i > 0 && CompareEntries(Entry<T>{v.keys[i - 1], v.recNos[i - 1]}, e) > 0)
        return fail(Format("node %d: entries %d and %d out of order", n, i - 1, i));
      if ((f.hasLow && CompareEntries(e, f.low) < 0) || (f.hasHigh && CompareEntries(e, f.high) > 0))
        return fail(Format("node %d: entry %d %s lies outside its separators", n, i, Show(e).c_str()));
    }
    if (v.isLeaf == 1) {
      // Depths start at 1, so 0 means that no leaf has been met yet. The first leaf sets the depth
      // that the others must share.
      if (leafDepth == 0) leafDepth = f.depth;
      if (f.depth != leafDepth)
        return fail(Format("leaf %d at depth %d, other leaves at depth %d", n, f.depth, leafDepth));
      leaves.push_back(n);
      nextLeaves.push_back(v.nextLeaf);
      result.entries += count;
      for (int i = 0; i < count; ++i) {
        Entry<T> e{v.keys[i], v.recNos[i]};
        if (havePrevious && CompareEntries(previous, e) > 0)
          return fail(Format("leaf %d: entry %s sorts before the entries of the leaves to its left", n,
                             Show(e).c_str()));
        previous = e;
        havePrevious = true;
      }
      continue;
    }
    // An internal node below a separator is the right half of a split: its
    // first entry is that separator (copied up, not moved), and its first
    // child is a stale copy of the left half's last child that no search
    // takes (every key routed here is not below the first entry).
    int firstChild = 0;
    if (f.hasLow) {
      if (CompareEntries(Entry<T>{v.keys[0], v.recNos[0]}, f.low) != 0)
        return fail(Format("node %d: first entry %s differs from the separator %s above it", n,
                           Show(Entry<T>{v.keys[0], v.recNos[0]}).c_str(), Show(f.low).c_str()));
      firstChild = 1;
    }
    // Children go on the stack right to left, so that leaves come off it in
    // tree order.
    for (int j = count; j >= firstChild; --j) {
      // The child takes over the node's own bounds, and the separators beside it then narrow them.
      // With entries 10 and 20, child 0 keeps the inherited low and gets high 10, child 1 lies
      // between 10 and 20, and child 2 gets low 20 and keeps the inherited high.
      Frame c{v.children[j], f.depth + 1, f.hasLow, f.hasHigh, f.low, f.high};
      if (j > 0) {
        c.hasLow = true;
        c.low = Entry<T>{v.keys[j - 1], v.recNos[j - 1]};
      }
      if (j < count) {
        c.hasHigh = true;
        c.high = Entry<T>{v.keys[j], v.recNos[j]};
      }
      stack.push_back(c);
    }
  }

  // Leaves visited in the order 4, 7, 2 must carry the links 7, 2 and 0; the last one ends the
  // chain with 0.
  for (size_t i = 0; i < leaves.size(); ++i) {
    int32_t expected = i + 1 < leaves.size() ? leaves[i + 1] : 0;
    if (nextLeaves[i] != expected)
      return fail(Format("leaf chain: leaf %d leads to %d, the next leaf in the tree is %d", leaves[i],
                         nextLeaves[i], expected));
  }
  result.ok = true;
  result.depth = leafDepth;
  return result;
}

}  // namespace

// Spare nodes beyond the header's count are no fault here, but the walk is held to that count:
// with 10 in the header and 12 in the file, a root of 11 is refused.
template <class Traits>
IndexCheckResult CheckIndex(MIndex<Traits>& index) {
  int32_t count = index.GetCount();
  int32_t whole = index.NodesByLength();
  if (whole < count) {
    IndexCheckResult result;
    result.nodes = count;
    result.violation = Format("the header says %d nodes, the file holds %d", count, whole);
    return result;
  }
  return CheckWith(index, count);
}

// The template's body is visible only in this file, so each key type used elsewhere needs its
// instantiation here.
template IndexCheckResult CheckIndex(MIndex<Int32KeyTraits>&);
template IndexCheckResult CheckIndex(MIndex<Int64KeyTraits>&);
template IndexCheckResult CheckIndex(MIndex<TextKeyTraits>&);

namespace {

template <class T>
IndexCheckResult CheckFile(const std::u16string& path) {
  using Index = MIndex<T>;
  IndexCheckResult result;
  std::string u8 = WideToUtf8(path);
  // The header is looked at before the file is opened as an index, so that
  // a short or foreign file is reported without being touched.
  FILE* f = std::fopen(u8.c_str(), "rb");
  if (f == nullptr) {
    result.violation = "the file cannot be read";
    return result;
  }
  unsigned char header[16] = {};
  size_t got = std::fread(header, 1, sizeof header, f);
  std::fseek(f, 0, SEEK_END);
  long length = std::ftell(f);
  std::fclose(f);
  // A failed ftell gives -1 and is caught here too.
  if (got < sizeof header || length < 16) {
    result.violation = Format("the file has %ld bytes, fewer than the 16 of its header", length);
    return result;
  }
  int32_t count = static_cast<int32_t>(DecodeFixed32(header));
  int32_t size = static_cast<int32_t>(DecodeFixed32(header + 4));
  int32_t ext = static_cast<int32_t>(DecodeFixed32(header + 8));
  if (size != Index::kNodeSize) {
    result.violation = Format("node size %d, expected %d", size, Index::kNodeSize);
    return result;
  }
  if (ext != 4) {
    result.violation = Format("extension size %d, expected 4", ext);
    return result;
  }
  // Nodes written after the last header write count (the engine takes them
  // too); a file shorter than its header says is cut.
  int64_t whole = (length - 16) / size;
  if (count < 0 || whole < count) {
    result.violation = Format("the header says %d nodes, the file holds %lld", count, static_cast<long long>(whole));
    return result;
  }
  Index index;
  try {
    index.OpenPath(path, Index::kNodeSize, MFile::FlagHeader, 0);
    // The limit is the number of whole nodes in the file, not the header's count, and the result
    // reports that number. It is capped because node numbers are 32-bit.
    result = CheckWith(index, static_cast<int32_t>(std::min<int64_t>(whole, INT32_MAX)));
    index.CloseFile(false);
  } catch (const CException& e) {
    result.ok = false;
    result.violation = WideToUtf8(e.ErrorMessage());
  }
  return result;
}

}  // namespace

IndexCheckResult CheckIndexFile(const std::u16string& path, IndexKeyType type) {
  switch (type) {
    case IndexKeyType::Int32: return CheckFile<Int32KeyTraits>(path);
    case IndexKeyType::Int64: return CheckFile<Int64KeyTraits>(path);
    case IndexKeyType::Text: return CheckFile<TextKeyTraits>(path);
  }
  return IndexCheckResult{};
}

// The text node size settles the type whatever the name is. For the other accepted size the name
// decides, and it must match exactly, including case and without a folder. On false, *type is left
// untouched.
bool KeyTypeOf(const std::u16string& name, int32_t nodeSize, IndexKeyType* type) {
  if (nodeSize == TextKeyTraits::kNodeSize) {
    *type = IndexKeyType::Text;
    return true;
  }
  if (nodeSize != Int32KeyTraits::kNodeSize) return false;
  if (name == u"KupacPc.idx") {
    *type = IndexKeyType::Int32;
    return true;
  }
  if (name == u"Nard.idx" || name == u"Items.idx") {
    *type = IndexKeyType::Int64;
    return true;
  }
  return false;
}

}  // namespace trelan
