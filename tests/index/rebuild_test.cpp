// Rebuild must write the very file that Clear and one Insert per entry
// write, for every instance and for sizes on both sides of each split.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "index/IndexCheck.h"
#include "index/MIndex.h"
#include "tests/index/IndexTestUtil.h"

namespace trelan {
namespace {

using test::KeyOf;
using test::ReadFileBytes;
using test::ScratchFolder;

template <class T>
class RebuildTest : public ::testing::Test {
protected:
  using Index = MIndex<T>;
  using Entries = std::vector<std::pair<typename T::Key, int32_t>>;

  void Open(Index& index, const std::u16string& name) {
    index.OpenIn(folder.wpath(), name, Index::kNodeSize, MFile::FlagHeader, 0);
    index.InitIndex();
    // Earlier contents that both ways must throw away.
    for (int i = 0; i < 300; ++i) index.Insert(KeyOf<T>(1000 - 3 * i), i + 1);
  }

  // Builds the entries both ways, compares the files, then goes on with a
  // few plain insertions into both and compares again.
  void Compare(const Entries& entries, const std::string& what) {
    Index a, b;
    Open(a, u"a.idx");
    Open(b, u"b.idx");
    a.Clear();
    for (const auto& e : entries) a.Insert(e.first, e.second);
    b.Rebuild(entries);
    a.Commit();
    b.Commit();
    ASSERT_EQ(ReadFileBytes(folder.File("a.idx")), ReadFileBytes(folder.File("b.idx"))) << what;
    EXPECT_EQ(a.GetCount(), b.GetCount()) << what;
    EXPECT_EQ(a.Root(), b.Root()) << what;
    IndexCheckResult r = CheckIndex(b);
    ASSERT_TRUE(r.ok) << what << ": " << r.violation;
    EXPECT_EQ(r.entries, static_cast<int64_t>(entries.size()));
    for (int i = 0; i < 100; ++i) {
      a.Insert(KeyOf<T>(i * 7 % 50), 5000 + i);
      b.Insert(KeyOf<T>(i * 7 % 50), 5000 + i);
    }
    a.CloseFile(false);
    b.CloseFile(false);
    ASSERT_EQ(ReadFileBytes(folder.File("a.idx")), ReadFileBytes(folder.File("b.idx"))) << what << " (then inserts)";
  }

  static Entries Ascending(int n) {
    Entries e;
    for (int i = 0; i < n; ++i) e.push_back({KeyOf<T>(i), i + 1});
    return e;
  }

  ScratchFolder folder;
};

using Instances = ::testing::Types<Int32KeyTraits, Int64KeyTraits, TextKeyTraits>;
TYPED_TEST_SUITE(RebuildTest, Instances);

TYPED_TEST(RebuildTest, AscendingKeysAroundEverySplit) {
  using Index = MIndex<TypeParam>;
  constexpr int LC = Index::kLeafCapacity, LH = LC / 2, IC = Index::kInternalCapacity;
  // Ascending keys split the last leaf each time it fills: the first split
  // at LC entries, then every LC - LH more; the root (internal) splits with
  // its IC-th separator.
  std::set<int> sizes = {0, 1, 2};
  for (int split : {LC, LC + (LC - LH), LC + (LC - LH) * 2, LC + (LC - LH) * (IC - 1)})
    for (int d = -1; d <= 1; ++d) sizes.insert(split + d);
  for (int n : sizes) {
    this->Compare(this->Ascending(n), "ascending " + std::to_string(n));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TYPED_TEST(RebuildTest, DescendingShuffledAndDuplicateKeys) {
  using Index = MIndex<TypeParam>;
  constexpr int LC = Index::kLeafCapacity, IC = Index::kInternalCapacity;
  std::mt19937 g(99);
  for (int n : {LC - 1, LC, LC + 1, LC * IC / 2, LC * IC + 5}) {
    auto e = this->Ascending(n);
    std::reverse(e.begin(), e.end());
    this->Compare(e, "descending " + std::to_string(n));
    std::shuffle(e.begin(), e.end(), g);
    this->Compare(e, "shuffled " + std::to_string(n));
    // Few keys, many record numbers, some whole duplicates.
    for (auto& x : e) {
      x.first = KeyOf<TypeParam>(std::uniform_int_distribution<int>(0, 20)(g));
      if (std::uniform_int_distribution<int>(0, 4)(g) == 0) x.second = std::uniform_int_distribution<int>(1, 3)(g);
    }
    this->Compare(e, "duplicates " + std::to_string(n));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace trelan
