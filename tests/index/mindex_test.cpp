/*
 * Runs MIndex through small, fixed cases with 32-bit, 64-bit and text keys. Each test opens an
 * index in its own ScratchFolder, changes it, then looks at it through the public calls,
 * CheckIndex or the raw file bytes. The byte checks call Commit or CloseFile before reading,
 * because the node count in the header is not written by an insertion. Node numbers start at 1 in
 * order of creation, so the first leaf split gives leaves 1 and 2 and root 3. The last two tests
 * stop the writes part-way and reopen what is left on disk.
 */
#include "index/MIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "index/IndexCheck.h"
#include "platform/Faults.h"
#include "platform/Text.h"
#include "tests/index/IndexTestUtil.h"
#include "tests/support/TestSupport.h"

namespace trelan {
namespace {

using test::KeyOf;
using test::OpenIndex;
using test::ReadFileBytes;
using test::ScratchFolder;

// Reads at a byte offset with no range check, so a test must assert the file size before it calls
// this or U16.
uint32_t U32(const std::string& bytes, size_t at) {
  return DecodeFixed32(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
}
uint16_t U16(const std::string& bytes, size_t at) {
  return DecodeFixed16(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
}
// Offset of node n in an index file.
size_t NodeAt(int n, int nodeSize) { return 16 + static_cast<size_t>(n - 1) * nodeSize; }

// Collects the entries from the given key to the end. Next returns the record number and uses 0
// for the end, so the loop also stops at an entry whose record number is 0. The index's own cursor
// is used, and a walk the caller had begun is lost.
template <class T>
std::vector<std::pair<typename T::Key, int32_t>> Walk(MIndex<T>& index, const typename T::Key& from) {
  std::vector<std::pair<typename T::Key, int32_t>> out;
  index.StartCursor(from);
  typename T::Key k{};
  while (int32_t r = index.Next(&k)) out.push_back({k, r});
  return out;
}

std::vector<int32_t> RecNos(const std::vector<std::pair<int64_t, int32_t>>& entries) {
  std::vector<int32_t> r;
  for (const auto& e : entries) r.push_back(e.second);
  return r;
}

// Creating an index writes the header alone: node count 0 at offset 0, node size at 4, root 0 at
// 12. The first node comes with the first insertion.
TEST(MIndexTest, NewIndexHasSixteenBytesAndFindsNothing) {
  ScratchFolder folder;
  Int32Index index;
  OpenIndex(index, folder);
  EXPECT_EQ(index.Find(5), 0);
  index.CloseFile(false);
  std::string bytes = ReadFileBytes(folder.File("KupacPc.idx"));
  ASSERT_EQ(bytes.size(), 16u);
  EXPECT_EQ(U32(bytes, 0), 0u);
  EXPECT_EQ(U32(bytes, 4), 1016u);
  EXPECT_EQ(U32(bytes, 8), 4u);
  EXPECT_EQ(U32(bytes, 12), 0u);
}

TEST(MIndexTest, FirstInsertionWritesOneLeafAsRoot) {
  ScratchFolder folder;
  Int64Index index;
  OpenIndex(index, folder, u"Items.idx");
  index.Insert(int64_t{0x0000000500000003}, 42);
  index.Commit();
  std::string bytes = ReadFileBytes(folder.File("Items.idx"));
  ASSERT_EQ(bytes.size(), 16u + 1016u);
  // The expected file starts as zeros and the whole image is compared, so the test also fails if
  // unused key slots, record numbers or the next-leaf field hold anything but 0.
  std::string expected(16 + 1016, '\0');
  auto put32 = [&](size_t at, uint32_t v) { EncodeFixed32(reinterpret_cast<unsigned char*>(&expected[at]), v); };
  put32(0, 1);
  put32(4, 1016);
  put32(8, 4);
  put32(12, 1);
  expected[16] = 1;  // isLeaf
  expected[18] = 1;  // count
  EncodeFixed64(reinterpret_cast<unsigned char*>(&expected[16 + 4]), 0x0000000500000003);
  // A 64-bit leaf has 84 key slots of 8 bytes after its 4-byte node header, so the record numbers
  // start at 4 + 84 * 8 = 676.
  put32(16 + 676, 42);
  EXPECT_EQ(bytes, expected);
  index.CloseFile(false);
  // The root survives reopening.
  OpenIndex(index, folder, u"Items.idx");
  EXPECT_EQ(index.Root(), 1);
  EXPECT_EQ(index.Find(int64_t{0x0000000500000003}), 42);
}

// A leaf has 126 slots but splits as soon as the last one is filled, so at rest it holds at most
// 125 entries. The 126 entries here go 63 / 63.
TEST(MIndexTest, Int32KeysOneTo126SplitTheLeafInHalves) {
  ScratchFolder folder;
  Int32Index index;
  OpenIndex(index, folder);
  // Record numbers are ten times the key, so a key array and a record number array that got mixed
  // up would show.
  for (int k = 1; k <= 126; ++k) index.Insert(k, k * 10);
  index.Commit();
  std::string b = ReadFileBytes(folder.File("KupacPc.idx"));
  ASSERT_EQ(b.size(), 16u + 3 * 1016u);
  EXPECT_EQ(U32(b, 0), 3u);
  EXPECT_EQ(U32(b, 12), 3u);
  size_t n1 = NodeAt(1, 1016), n2 = NodeAt(2, 1016), n3 = NodeAt(3, 1016);
  EXPECT_EQ(U16(b, n1), 1);
  EXPECT_EQ(U16(b, n1 + 2), 63);
  // The last field of a leaf, at 4 + 126 * 4 + 126 * 4 = 1012, is the number of the next leaf.
  // Node 1 points to node 2, and 0 ends the chain.
  EXPECT_EQ(U32(b, n1 + 1012), 2u);
  EXPECT_EQ(U16(b, n2), 1);
  EXPECT_EQ(U16(b, n2 + 2), 63);
  EXPECT_EQ(U32(b, n2 + 1012), 0u);
  for (int i = 0; i < 63; ++i) {
    EXPECT_EQ(U32(b, n1 + 4 + 4 * i), static_cast<uint32_t>(1 + i));
    EXPECT_EQ(U32(b, n1 + 508 + 4 * i), static_cast<uint32_t>(10 * (1 + i)));
    EXPECT_EQ(U32(b, n2 + 4 + 4 * i), static_cast<uint32_t>(64 + i));
    EXPECT_EQ(U32(b, n2 + 508 + 4 * i), static_cast<uint32_t>(10 * (64 + i)));
  }
  // Unused slots of the left half hold no stale entries.
  for (int i = 63; i < 126; ++i) EXPECT_EQ(U32(b, n1 + 4 + 4 * i), 0u);
  EXPECT_EQ(U16(b, n3), 0);
  EXPECT_EQ(U16(b, n3 + 2), 1);
  // The separator is the right leaf's first entry, key and record number both: (64, 640). Internal
  // nodes have 84 slots, which puts record numbers at 4 + 84 * 4 = 340 and children at 340 + 84 *
  // 4 = 676.
  EXPECT_EQ(U32(b, n3 + 4), 64u);
  EXPECT_EQ(U32(b, n3 + 340), 640u);
  EXPECT_EQ(U32(b, n3 + 676), 1u);
  EXPECT_EQ(U32(b, n3 + 680), 2u);
  EXPECT_TRUE(CheckIndex(index).ok);
}

TEST(MIndexTest, InsertWritesOnlyTheNodesItChanges) {
  ScratchFolder folder;
  Int32Index index;
  OpenIndex(index, folder);
  for (int k = 1; k <= 125; ++k) index.Insert(k, k);
  struct Step {
    int key;
    int writes;
  };
  // Plain insertion: the leaf. Root leaf split: right half, left half, new
  // root, root field. Leaf split below the root: right, left, parent.
  const Step steps[] = {{126, 4}, {127, 1}, {0, 1}};
  // The counter is reset before each insertion so that it covers that one alone. Key 126 fills the
  // 126th slot and splits; 127 then goes to the right leaf and 0 to the left, both with room to
  // spare.
  for (const Step& s : steps) {
    faults::Reset();
    index.Insert(s.key, s.key);
    EXPECT_EQ(faults::WriteCount(), s.writes) << s.key;
  }
  for (int k = 128; k <= 188; ++k) index.Insert(k, k);  // node 2 holds 125
  faults::Reset();
  // Node 2 got 64..126 from the split, then 127..188, which makes 125 entries. Key 189 is its
  // 126th and splits it. The root stays where it is, so the root field is not written, and node 4
  // is the one new node.
  index.Insert(189, 189);
  EXPECT_EQ(faults::WriteCount(), 3);
  faults::Reset();
  EXPECT_EQ(index.Root(), 3);
  EXPECT_EQ(index.GetCount(), 4);
}

// Pos is the slot in the leaf where the search ended: with 5 and 7 stored, 6 stops at slot 1, 9 at
// slot 2 behind the last entry, and 4 at slot 0.
TEST(MIndexTest, FindLeavesPosAtTheNextEntryOrTheLeafEnd) {
  ScratchFolder folder;
  Int32Index index;
  OpenIndex(index, folder);
  index.Insert(5, 1);
  index.Insert(7, 2);
  EXPECT_EQ(index.Find(6), 0);
  EXPECT_EQ(index.Pos(), 1);
  EXPECT_EQ(index.Find(9), 0);
  EXPECT_EQ(index.Pos(), 2);
  EXPECT_EQ(index.Find(7), 2);
  EXPECT_EQ(index.Find(4), 0);
  EXPECT_EQ(index.Pos(), 0);
}

TEST(MIndexTest, TextLeafSplitsTwentySixToTwentySeven) {
  ScratchFolder folder;
  TextIndex index;
  OpenIndex(index, folder);
  std::vector<int> order(53);
  for (int i = 0; i < 53; ++i) order[i] = i;
  // Shuffled with a fixed seed, so the split point has to come from the sorted order and not from
  // the order of arrival. The 53rd entry fills the leaf: 53 / 2 = 26 stay left and 27 go right.
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (int i = 0; i < 52; ++i) index.Insert(KeyOf<TextKeyTraits>(order[i]), order[i] + 1);
  EXPECT_EQ(index.GetCount(), 1);
  index.Insert(KeyOf<TextKeyTraits>(order[52]), order[52] + 1);
  ASSERT_EQ(index.GetCount(), 3);
  TextIndex::NodeView left, right, root;
  std::vector<unsigned char> image(TextIndex::kNodeSize);
  index.ReadNodeImage(1, image.data());
  TextIndex::DecodeNode(image.data(), &left);
  index.ReadNodeImage(2, image.data());
  TextIndex::DecodeNode(image.data(), &right);
  index.ReadNodeImage(3, image.data());
  TextIndex::DecodeNode(image.data(), &root);
  ASSERT_EQ(left.keys.size(), 26u);
  ASSERT_EQ(right.keys.size(), 27u);
  EXPECT_EQ(left.nextLeaf, 2);
  EXPECT_EQ(right.nextLeaf, 0);
  // The separator is the 27th smallest entry and stays the right leaf's first.
  ASSERT_EQ(root.keys.size(), 1u);
  // Record numbers are the key's index plus one, so 27 belongs to index 26, the first entry behind
  // the 26 that stay left.
  EXPECT_EQ(root.recNos[0], 27);
  EXPECT_EQ(TextKeyTraits::Compare(root.keys[0], KeyOf<TextKeyTraits>(26)), 0);
  EXPECT_EQ(right.recNos[0], 27);
  EXPECT_EQ(root.children, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(index.Root(), 3);
  for (int i = 0; i < 53; ++i) EXPECT_EQ(index.Find(KeyOf<TextKeyTraits>(i)), i + 1);
}

TEST(MIndexTest, Int64InternalNodeSplitsThirtyOneToThirtyTwo) {
  ScratchFolder folder;
  Int64Index index;
  OpenIndex(index, folder);
  // Ascending keys split the last leaf 42 / 42 each time; the 63rd
  // separator fills the root, which then splits.
  int64_t k = 0;
  auto add = [&] {
    ++k;
    index.Insert(k * 1000, static_cast<int32_t>(k));
  };
  while (index.Root() != 3) add();  // the first leaf split makes node 3 the root
  while (index.Root() == 3) add();
  // The 84th key makes the first separator. Each later split needs 42 more keys to bring the last
  // leaf from 42 back to 84, and 62 such splits bring the root to 63 separators: 84 + 62 * 42 =
  // 2688.
  EXPECT_EQ(k, 84 + 62 * 42);
  Int64Index::NodeView root, left, right;
  std::vector<unsigned char> image(Int64Index::kNodeSize);
  index.ReadNodeImage(index.Root(), image.data());
  Int64Index::DecodeNode(image.data(), &root);
  ASSERT_EQ(root.isLeaf, 0);
  ASSERT_EQ(root.keys.size(), 1u);
  index.ReadNodeImage(root.children[0], image.data());
  Int64Index::DecodeNode(image.data(), &left);
  index.ReadNodeImage(root.children[1], image.data());
  Int64Index::DecodeNode(image.data(), &right);
  EXPECT_EQ(left.isLeaf, 0);
  EXPECT_EQ(left.keys.size(), 31u);
  EXPECT_EQ(right.keys.size(), 32u);
  // The separator that goes up is copied, not moved: 31 + 32 accounts for all 63, and the right
  // node keeps it as its first key.
  EXPECT_EQ(right.keys[0], root.keys[0]);
  EXPECT_EQ(right.recNos[0], root.recNos[0]);
  EXPECT_EQ(root.children[0], 3);  // the old root keeps its number
  IndexCheckResult r = CheckIndex(index);
  EXPECT_TRUE(r.ok) << r.violation;
  EXPECT_EQ(r.depth, 3);
  EXPECT_EQ(r.entries, k);
  for (int64_t i = 1; i <= k; ++i) ASSERT_EQ(index.Find(i * 1000), i);
}

TEST(MIndexTest, DuplicatesAreStoredTwiceAndDeletedOnce) {
  ScratchFolder folder;
  Int32Index index;
  OpenIndex(index, folder);
  index.Insert(5, 7);
  index.Insert(3, 1);
  index.Insert(5, 7);
  auto all = Walk(index, INT32_MIN);
  EXPECT_EQ(all.size(), 3u);
  index.Delete(5, 7);
  EXPECT_EQ(index.Find(5), 7);
  index.Delete(5, 7);
  EXPECT_EQ(index.Find(5), 0);
  index.Commit();
  // The three deletions that follow match no entry: one pair already gone, one key with another
  // record number, one absent key. The file must stay the same byte for byte.
  std::string before = ReadFileBytes(folder.File("KupacPc.idx"));
  index.Delete(5, 7);
  index.Delete(3, 2);
  index.Delete(4, 1);
  index.Commit();
  EXPECT_EQ(ReadFileBytes(folder.File("KupacPc.idx")), before);
  EXPECT_EQ(index.Find(3), 1);
}

// Once the left leaf splits, the parent holds the separator (5, 5) twice, so comparing entries
// cannot tell where the new leaf belongs among the children.
TEST(MIndexTest, WholeDuplicatesAcrossASplitKeepTheTreeInOrder) {
  ScratchFolder folder;
  Int32Index index;
  OpenIndex(index, folder);
  // 126 copies of (5, 5) split into two leaves with the separator (5, 5).
  for (int i = 0; i < 126; ++i) index.Insert(5, 5);
  // Smaller entries fill the left leaf until it splits with a right half
  // that starts with (5, 5) again: the new leaf belongs between the two.
  for (int r = 1; r <= 63; ++r) index.Insert(1, r);
  // (5, 6) is greater than every copy of (5, 5), so it has to land in the last leaf and end the
  // walk. The total is 126 + 63 + 1 = 190.
  index.Insert(5, 6);
  IndexCheckResult check = CheckIndex(index);
  EXPECT_TRUE(check.ok) << check.violation;
  auto walk = Walk(index, INT32_MIN);
  ASSERT_EQ(walk.size(), 190u);
  EXPECT_EQ(walk.back(), (std::pair<int32_t, int32_t>{5, 6}));
  EXPECT_TRUE(std::is_sorted(walk.begin(), walk.end()));
}

TEST(MIndexTest, EqualKeysComeOutInRecordNumberOrder) {
  ScratchFolder folder;
  Int64Index index;
  OpenIndex(index, folder);
  // Free header records (key 0) and one order with a creation time.
  index.Insert(0, 8);
  index.Insert(1700000000, 5);
  index.Insert(0, 12);
  index.Insert(0, 3);
  EXPECT_EQ(RecNos(Walk(index, int64_t{0})), (std::vector<int32_t>{3, 8, 12, 5}));
  // Enough equal keys to span several leaves, inserted in random order.
  std::vector<int32_t> recs;
  for (int32_t r = 100; r < 400; ++r) recs.push_back(r);
  std::shuffle(recs.begin(), recs.end(), std::mt19937(3));
  for (int32_t r : recs) index.Insert(77, r);
  auto walk = Walk(index, int64_t{77});
  // The walk starts at key 77 but does not stop where that key ends: 300 entries of 77, then the
  // one with key 1700000000. The three with key 0 lie before the start.
  ASSERT_EQ(walk.size(), 301u);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(walk[i].second, 100 + i);
  EXPECT_EQ(walk[300].first, 1700000000);
  EXPECT_EQ(index.Find(77), 100);
  EXPECT_GT(index.GetCount(), 4);
}

// Next writes the key only when it returns an entry, so a caller's variable keeps its old value at
// the end, here 99.
TEST(MIndexTest, NextAfterTheEndKeepsReturningZeroAndLeavesTheKey) {
  ScratchFolder folder;
  Int64Index index;
  OpenIndex(index, folder);
  index.StartCursor(0);
  int64_t k = 99;
  EXPECT_EQ(index.Next(&k), 0);  // empty index
  index.Insert(4, 1);
  index.StartCursor(0);
  EXPECT_EQ(index.Next(&k), 1);
  EXPECT_EQ(k, 4);
  k = 99;
  EXPECT_EQ(index.Next(&k), 0);
  EXPECT_EQ(index.Next(&k), 0);
  EXPECT_EQ(k, 99);
}

// CountToEnd gives the number of entries the Next calls give before their
// first 0, and leaves the cursor where they leave it; the block cache does
// not change either.
TEST(MIndexTest, CountToEndCountsWhatTheWalkGives) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> inserts;  // (key, record number)
    std::vector<std::pair<int32_t, int32_t>> deletes;
    int32_t from;
  };
  std::vector<std::pair<int32_t, int32_t>> ascending, shuffled, withZero, firstLeaves;
  for (int32_t k = 1; k <= 1000; ++k) ascending.push_back({k, k});
  shuffled = ascending;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  withZero = ascending;
  // Key 601 gets record number 0, which Next cannot tell apart from the end. The walk therefore
  // counts 600 entries, and CountToEnd must stop there too.
  withZero[600].second = 0;
  for (int32_t k = 1; k <= 200; ++k) firstLeaves.push_back({k, k});
  const Case cases[] = {
      {"empty index", {}, {}, INT32_MIN},
      {"one leaf", {{5, 1}, {3, 2}, {9, 3}}, {}, INT32_MIN},
      {"ascending keys", ascending, {}, INT32_MIN},
      {"shuffled keys", shuffled, {}, INT32_MIN},
      {"from the middle", shuffled, {}, 437},
      {"past the last key", ascending, {}, 5000},
      {"an entry with record number 0", withZero, {}, INT32_MIN},
      {"emptied leaves", ascending, firstLeaves, INT32_MIN},
  };
  for (const Case& c : cases) {
    for (bool cached : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (cached ? ", block cache" : ""));
      ScratchFolder folder;
      Int32Index index;
      OpenIndex(index, folder);
      for (const auto& [k, r] : c.inserts) index.Insert(k, r);
      for (const auto& [k, r] : c.deletes) index.Delete(k, r);
      if (cached) index.StartBuffering();
      index.StartCursor(c.from);
      int32_t k = 0;
      int64_t walked = 0;
      while (index.Next(&k) != 0) ++walked;
      // Reading on after the first 0 shows where the cursor was left. The same reading after
      // CountToEnd must give the same entries.
      std::vector<std::pair<int32_t, int32_t>> afterWalk;
      while (int32_t r = index.Next(&k)) afterWalk.push_back({k, r});

      index.StartCursor(c.from);
      EXPECT_EQ(index.CountToEnd(), walked);
      std::vector<std::pair<int32_t, int32_t>> afterCount;
      while (int32_t r = index.Next(&k)) afterCount.push_back({k, r});
      EXPECT_EQ(afterCount, afterWalk);
      index.EndBuffering();
    }
  }
}

TEST(MIndexTest, KeyEqualToASeparatorIsFoundInTheNextLeaf) {
  ScratchFolder folder;
  Int32Index index;
  OpenIndex(index, folder);
  for (int k = 1; k <= 126; ++k) index.Insert(k, k * 10);
  // 64 is the root's separator; its entries all lie in node 2.
  EXPECT_EQ(index.Find(64), 640);
  // Node 1 ends at 63, so a search that comes down left of the separator has to go on to the next
  // leaf to reach 64.
  EXPECT_EQ(index.CurNode(), 2);
  index.Insert(64, 999);
  index.Delete(64, 640);
  EXPECT_EQ(index.Find(64), 999);
  // With its last entry deleted, 64 must no longer be found, even though the root was built with
  // 64 as its separator.
  index.Delete(64, 999);
  EXPECT_EQ(index.Find(64), 0);
  EXPECT_EQ(index.Find(65), 650);
}

TEST(MIndexTest, EmptiedLeavesAreSkippedByFindAndNext) {
  ScratchFolder folder;
  Int32Index index;
  OpenIndex(index, folder);
  for (int k = 1; k <= 300; ++k) index.Insert(k, k);
  // Leaves: 1..63, 64..126, 127..189, 190..252, 253..300.
  for (int k = 1; k <= 189; ++k) index.Delete(k, k);
  EXPECT_EQ(index.Find(10), 0);
  EXPECT_EQ(index.Find(100), 0);
  EXPECT_EQ(index.Find(190), 190);
  auto walk = Walk(index, INT32_MIN);
  ASSERT_EQ(walk.size(), 111u);
  EXPECT_EQ(walk.front().first, 190);
  for (int k = 190; k <= 252; ++k) index.Delete(k, k);
  // The start key lies in the emptied leaf 127..189 and the next leaf, 190..252, is empty as well.
  // The cursor has to pass both to reach 253, which leaves 300 - 252 = 48 entries.
  walk = Walk(index, 150);
  ASSERT_EQ(walk.size(), 48u);
  EXPECT_EQ(walk.front().first, 253);
  EXPECT_EQ(index.Find(253), 253);
  // Re-inserting into an emptied leaf works too.
  index.Insert(70, 7);
  EXPECT_EQ(index.Find(70), 7);
  EXPECT_TRUE(CheckIndex(index).ok) << CheckIndex(index).violation;
}

TEST(MIndexTest, ClearLeavesSixteenBytesAndRootZero) {
  ScratchFolder folder;
  TextIndex index;
  OpenIndex(index, folder);
  for (int i = 0; i < 200; ++i) index.Insert(KeyOf<TextKeyTraits>(i), i + 1);
  index.Clear();
  EXPECT_EQ(index.Find(KeyOf<TextKeyTraits>(5)), 0);
  index.CloseFile(false);
  std::string b = ReadFileBytes(folder.File("RobaPc.idx"));
  ASSERT_EQ(b.size(), 16u);
  EXPECT_EQ(U32(b, 0), 0u);
  EXPECT_EQ(U32(b, 4), 1020u);
  EXPECT_EQ(U32(b, 8), 4u);
  EXPECT_EQ(U32(b, 12), 0u);
}

TEST(MIndexTest, TextKeysCompareFolded) {
  ScratchFolder folder;
  TextIndex index;
  OpenIndex(index, folder);
  auto key = [](const char* utf8) { return MakeTextKey(WideToAnsi(Utf8ToWide(utf8)).c_str()); };
  index.Insert(key("D"), 4);
  index.Insert(key("ČA"), 2);
  index.Insert(key("abc"), 1);
  index.Insert(key("CZ"), 3);
  EXPECT_EQ(index.Find(key("ABC")), 1);
  EXPECT_EQ(index.Find(key("ča")), 2);
  // The walk from "c" leaves out "abc" and gives CZ, ČA, D. Č counts as a letter of its own after
  // C; if it were folded into C, ČA would come before CZ.
  index.StartCursor(key("c"));
  TextKey k{};
  std::vector<int32_t> order;
  while (int32_t r = index.Next(&k)) order.push_back(r);
  EXPECT_EQ(order, (std::vector<int32_t>{3, 2, 4}));
}

TEST(MIndexTest, NodesAppendedAfterTheLastHeaderWriteAreKept) {
  ScratchFolder folder;
  {
    Int32Index index;
    OpenIndex(index, folder);
    index.Insert(1, 1);
    // Writes the header while there is one node. The insertions that follow split leaves and move
    // the root without updating that count.
    index.Commit();
    for (int k = 2; k < 400; ++k) index.Insert(k, k);
    // The process dies right after the next node write: the header on disk
    // still says 1 node, while the root field points far beyond it.
    faults::StopAfterWrite(1, faults::StopMode::Freeze);
    // Key 400 causes no split, as leaves split at 126, 189, 252, 315, 378 and 441. Its single
    // write reaches the disk before the stop, so all 400 entries are expected afterwards.
    EXPECT_THROW(index.Insert(400, 400), faults::SimulatedStop);
  }
  // Clears the stop before the file is opened again, so that the second index can read and write
  // normally.
  faults::Reset();
  Int32Index index;
  OpenIndex(index, folder);
  IndexCheckResult r = CheckIndex(index);
  EXPECT_TRUE(r.ok) << r.violation;
  EXPECT_EQ(r.entries, 400);
  for (int k = 1; k <= 400; ++k) ASSERT_EQ(index.Find(k), k);
  // New nodes go behind the kept ones.
  for (int k = 401; k <= 500; ++k) index.Insert(k, k);
  EXPECT_TRUE(CheckIndex(index).ok);
  EXPECT_EQ(index.Find(10), 10);
}

// A root leaf split writes the right half first, then the left half, the new root and the root
// field. After the first write, node 1 on disk still holds all 125 entries and nothing points to
// node 2. With the left half written first, the upper entries would be lost here.
TEST(MIndexTest, StopInsideALeafSplitLosesOnlyTheNewEntry) {
  ScratchFolder folder;
  {
    Int32Index index;
    OpenIndex(index, folder);
    for (int k = 1; k <= 125; ++k) index.Insert(k, k);
    index.Commit();
    // The 126th entry splits the leaf; only the new right half is written.
    faults::StopAfterWrite(1, faults::StopMode::Freeze);
    EXPECT_THROW(index.Insert(126, 126), faults::SimulatedStop);
  }
  faults::Reset();
  Int32Index index;
  OpenIndex(index, folder);
  IndexCheckResult r = CheckIndex(index);
  EXPECT_TRUE(r.ok) << r.violation;
  EXPECT_EQ(r.entries, 125);
  for (int k = 1; k <= 125; ++k) ASSERT_EQ(index.Find(k), k);
  EXPECT_EQ(index.Find(126), 0);
}

}  // namespace
}  // namespace trelan
