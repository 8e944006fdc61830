// Rebuild must write the very file that Clear and one Insert per entry
// write, for every instance and for sizes on both sides of each split.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <random>
#include <set>
#include <vector>

#include "index/IndexCheck.h"
#include "index/MIndex.h"
#include "platform/Faults.h"
#include "tests/index/IndexTestUtil.h"

namespace trelan {
namespace {

using test::KeyOf;
using test::ReadFileBytes;
using test::ScratchFolder;

// The names of the files in a folder, sorted.
std::vector<std::string> NamesIn(const ScratchFolder& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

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
    // The same file from entries given one by one, sorted in memory or
    // (a low limit) in runs through a scratch file, and from the vector in
    // runs; the scratch files leave nothing behind.
    for (size_t limit : {Index::kSortInMemory, size_t{40}, size_t{1}}) {
      Index c, d;
      Open(c, u"c.idx");
      Open(d, u"d.idx");
      c.SetSortInMemory(limit);
      d.SetSortInMemory(limit);
      c.RebuildFrom([&entries](const typename Index::EntryPut& put) {
        for (const auto& e : entries)
          if (!put(e.first, e.second)) return;
      });
      d.Rebuild(entries);
      c.CloseFile(false);
      d.CloseFile(false);
      ASSERT_EQ(ReadFileBytes(folder.File("a.idx")), ReadFileBytes(folder.File("c.idx")))
          << what << ", one by one, limit " << limit;
      ASSERT_EQ(ReadFileBytes(folder.File("a.idx")), ReadFileBytes(folder.File("d.idx")))
          << what << ", limit " << limit;
      std::remove(folder.File("c.idx").c_str());
      std::remove(folder.File("d.idx").c_str());
    }
    EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"a.idx", "b.idx"})) << what;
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
  constexpr int LC = MIndex<TypeParam>::kLeafCapacity, LH = LC / 2, IC = MIndex<TypeParam>::kInternalCapacity;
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
  constexpr int LC = MIndex<TypeParam>::kLeafCapacity, IC = MIndex<TypeParam>::kInternalCapacity;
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
  // Keys in a few ascending series one after the other, interleaving in
  // key order (codes added in series), some keys repeated across them.
  for (int series : {2, 3, 32, 33}) {
    typename TestFixture::Entries e;
    for (int k = 0; k < series; ++k)
      for (int i = 0; i < 300; ++i) e.push_back({KeyOf<TypeParam>(i * series + k - (i % 7 == 0 ? k : 0)), k * 300 + i + 1});
    this->Compare(e, std::to_string(series) + " series");
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// The ends of the key and record number ranges, negative ones included,
// sort as Insert compares them (signed), in many copies and random order.
TEST(RebuildExtremesTest, SignedEndsOfKeysAndRecordNumbers) {
  const int64_t keys64[] = {INT64_MIN, INT64_MIN + 1, INT32_MIN, -1, 0, 1, INT32_MAX, int64_t{1} << 32, INT64_MAX};
  const int32_t keys32[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
  const int32_t recNos[] = {INT32_MIN, -5, 0, 1, 2, INT32_MAX};
  std::mt19937 g(11);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(g); };
  ScratchFolder folder;
  auto both = [&](auto index, const auto& entries) {
    using Index = decltype(index);
    Index a, b;
    for (Index* x : {&a, &b}) {
      x->OpenIn(folder.wpath(), x == &a ? u"a.idx" : u"b.idx", Index::kNodeSize, MFile::FlagHeader, 0);
      x->InitIndex();
    }
    a.Clear();
    for (const auto& e : entries) a.Insert(e.first, e.second);
    b.Rebuild(entries);
    a.CloseFile(false);
    b.CloseFile(false);
    const bool same = ReadFileBytes(folder.File("a.idx")) == ReadFileBytes(folder.File("b.idx"));
    for (const char* name : {"a.idx", "b.idx"}) std::remove(folder.File(name).c_str());
    return same;
  };
  std::vector<std::pair<int64_t, int32_t>> e64;
  std::vector<std::pair<int32_t, int32_t>> e32;
  for (int i = 0; i < 5000; ++i) {
    e64.push_back({keys64[pick(std::size(keys64))], recNos[pick(std::size(recNos))]});
    e32.push_back({keys32[pick(std::size(keys32))], recNos[pick(std::size(recNos))]});
  }
  EXPECT_TRUE(both(Int64Index(), e64));
  EXPECT_TRUE(both(Int32Index(), e32));

  // Text keys that fold equal (letter case, the Serbian letters in both
  // cases), share every byte but the last of a full field, end early with
  // other bytes behind their zero, or are empty: the folded order decides,
  // then the record number, then the input position.
  const char pieces[] = {'a', 'A', 'z', 'Z', '\x8A', '\x9A', '\xC8', '\xE8', '\xFF', '\x01', '0', 0};
  std::vector<std::pair<TextKey, int32_t>> et;
  for (int i = 0; i < 6000; ++i) {
    TextKey k{};
    const size_t length = pick(16);
    for (size_t j = 0; j < sizeof k.bytes; ++j)
      k.bytes[j] = j + 3 < length ? 'q' : j < length ? pieces[pick(std::size(pieces))] : pick(3) == 0 ? 'x' : 0;
    et.push_back({k, recNos[pick(std::size(recNos))]});
  }
  EXPECT_TRUE(both(TextIndex(), et));
}

// A rebuild over a file that holds its result already writes and flushes
// nothing; one byte, the root, the header's count or the length being off
// makes it write the whole file, as over any other file. Unflushed, it
// writes the same bytes without a flush.
TYPED_TEST(RebuildTest, WritesOnlyAFileThatDiffersFromItsResult) {
  using Idx = MIndex<TypeParam>;
  constexpr int32_t N = Idx::kNodeSize;
  constexpr int kRootAt = Idx::kRootAt;
  // Ascending keys fill leaves half: more nodes than one write chunk.
  auto entries = this->Ascending(Idx::kLeafCapacity / 2 * (Idx::kRebuildChunk + 20));
  const std::string path = this->folder.File("r.idx");
  std::string want, empty;
  {
    Idx index;
    this->Open(index, u"r.idx");
    index.Rebuild({});
    index.CloseFile(false);
    empty = ReadFileBytes(path);
    test::OpenIndex(index, this->folder, u"r.idx");
    index.Rebuild(entries);
    index.CloseFile(false);
    want = ReadFileBytes(path);
  }
  const size_t nodes = (want.size() - 16) / N;
  ASSERT_GT(nodes, static_cast<size_t>(Idx::kRebuildChunk));
  auto flip = [](std::string s, size_t at) {
    s[at] = static_cast<char>(s[at] ^ 0x40);
    return s;
  };
  struct Case {
    const char* what;
    std::string before;
    bool rebuilt;  // with all entries, else with none
    bool written;
  } cases[] = {
      {"the same file", want, true, false},
      {"an empty index, empty", empty, false, false},
      {"a byte of the first node", flip(want, 16 + 5), true, true},
      {"a byte of the last node's unused tail", flip(want, want.size() - 20), true, true},
      {"the root field", flip(want, kRootAt), true, true},
      {"the header's node count", flip(want, 0), true, true},
      {"one node more", want + std::string(N, '\0'), true, true},
      {"the last node cut off", want.substr(0, want.size() - N), true, true},
      {"nodes where none belong", want, false, true},
  };
  for (const Case& c : cases) {
    for (bool flushed : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (flushed ? ", flushed" : ", unflushed"));
      test::WriteFileBytes(path, c.before);
      Idx index;
      test::OpenIndex(index, this->folder, u"r.idx");
      faults::Reset();
      index.Rebuild(c.rebuilt ? entries : typename TestFixture::Entries{}, flushed);
      EXPECT_EQ(faults::WriteCount() > 0, c.written);
      EXPECT_EQ(faults::FlushCount() > 0, flushed && c.written);
      index.Commit();
      int32_t root = index.Root();
      IndexCheckResult r = CheckIndex(index);
      EXPECT_TRUE(r.ok) << r.violation;
      EXPECT_EQ(r.entries, c.rebuilt ? static_cast<int64_t>(entries.size()) : 0);
      index.CloseFile(false);
      const std::string& result = c.rebuilt ? want : empty;
      EXPECT_TRUE(ReadFileBytes(path) == result);
      EXPECT_EQ(root, static_cast<int32_t>(DecodeFixed32(reinterpret_cast<const unsigned char*>(result.data() + kRootAt))));
    }
  }
  faults::Reset();
}

// A rebuild in runs whose scratch files fail (a full disk, a read error)
// sorts in memory after all: the same file, no error, no scratch file left.
TYPED_TEST(RebuildTest, AFailingScratchFileLeavesTheSortToMemory) {
  using Idx = MIndex<TypeParam>;
  auto entries = this->Ascending(3000);
  std::mt19937 g(7);
  std::shuffle(entries.begin(), entries.end(), g);
  Idx want;
  this->Open(want, u"want.idx");
  want.Clear();
  for (const auto& e : entries) want.Insert(e.first, e.second);
  want.CloseFile(false);
  struct Case {
    const char* what;
    faults::Op op;
    int nth;
    int32_t cause;
  } cases[] = {
      {"the runs' write", faults::Op::Write, 1, CFileException::diskFull},
      {"the sorted entries' write", faults::Op::Write, 2, CFileException::diskFull},
      {"a read of the runs", faults::Op::Read, 1, CFileException::endOfFile},
      {"a later read", faults::Op::Read, 40, CFileException::endOfFile},
  };
  for (const Case& c : cases) {
    for (bool oneByOne : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (oneByOne ? ", one by one" : ", from the vector"));
      Idx index;
      this->Open(index, u"r.idx");
      index.SetSortInMemory(40);
      faults::Reset();
      faults::FailNth(c.op, c.nth, c.cause);
      if (oneByOne)
        index.RebuildFrom([&entries](const typename Idx::EntryPut& put) {
          for (const auto& e : entries)
            if (!put(e.first, e.second)) return;
        });
      else
        index.Rebuild(entries);
      faults::Reset();
      index.CloseFile(false);
      EXPECT_TRUE(ReadFileBytes(this->folder.File("r.idx")) == ReadFileBytes(this->folder.File("want.idx")));
      EXPECT_EQ(NamesIn(this->folder), (std::vector<std::string>{"r.idx", "want.idx"}));
      std::remove(this->folder.File("r.idx").c_str());
    }
  }
}

// Text keys that fold together but differ in their bytes must come out with
// the bytes of their own entry, in the order Insert gives them.
using TextRebuildTest = RebuildTest<TextKeyTraits>;

TEST_F(TextRebuildTest, KeysThatFoldTogetherKeepTheirOwnBytes) {
  // Case pairs, the Serbian letters of both cases, digits and signs around
  // the letters, an empty key.
  static const unsigned char alphabet[] = {'a',  'A',  'c',  'C',  0xE8, 0xC8, 0xE6, 0xC6, 'd', 'D', 0xF0,
                                           0xD0, 's',  'S',  0x9A, 0x8A, 'z',  'Z',  0x9E, 0x8E, '9', '@',
                                           '[',  '-',  0xE9, 0xC9, 0xFF, 0x80, 0x01};
  std::mt19937 g(5);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(g); };
  auto randomKey = [&] {
    TextKey k{};
    int len = pick(4) == 0 ? 15 : pick(6);  // 15: a full field without its zero byte
    int from = 0;
    if (pick(3) == 0) {
      // A long common beginning, spelled in either case.
      const char* prefix = "sifra-00";
      for (; from < 8; ++from) k.bytes[from] = pick(2) ? prefix[from] : static_cast<char>(std::toupper(prefix[from]));
      len = std::max(len, 8 + pick(8));
    }
    for (int i = from; i < len; ++i) k.bytes[i] = static_cast<char>(alphabet[pick(sizeof alphabet)]);
    // Bytes after the terminator do not count but are stored.
    for (int i = len + 1; i < 15; ++i)
      if (pick(3) == 0) k.bytes[i] = static_cast<char>(pick(256));
    return k;
  };
  for (int n : {1, 52, 53, 54, 2000, 6000}) {
    // Goods in record order, as the tables rebuild them.
    Entries e;
    for (int i = 0; i < n; ++i) e.push_back({randomKey(), i + 1});
    Compare(e, "record order " + std::to_string(n));
    if (HasFatalFailure()) return;
    // Whole duplicates under folding: equal record numbers with keys that
    // fold together but are spelled differently.
    for (auto& x : e)
      if (pick(3) == 0) x.second = 1 + pick(3);
    Compare(e, "equal record numbers " + std::to_string(n));
    if (HasFatalFailure()) return;
  }
  // One code in many spellings.
  Entries same;
  const char* spellings[] = {"abc", "ABC", "aBc", "Abc", "abC"};
  for (int i = 0; i < 400; ++i) same.push_back({MakeTextKey(spellings[pick(5)]), pick(4) == 0 ? 7 : 400 - i});
  Compare(same, "one code in many spellings");
}

}  // namespace
}  // namespace trelan
