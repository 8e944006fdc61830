// A long random run of every operation against a std::multiset of (key,
// record number), for each instance, with the tree checked as it goes and
// the file reopened part-way.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "index/IndexCheck.h"
#include "index/MIndex.h"
#include "tests/index/IndexTestUtil.h"

namespace trelan {
namespace {

using test::OpenIndex;
using test::ScratchFolder;

// Keys from a small domain, so that equal keys and whole duplicate entries
// are frequent.
template <class T>
struct KeyGen;
template <>
struct KeyGen<Int32KeyTraits> {
  static int32_t Make(std::mt19937& g) {
    int pick = std::uniform_int_distribution<int>(0, 9)(g);
    if (pick == 0) return std::uniform_int_distribution<int>(0, 1)(g) ? INT32_MAX : INT32_MIN;
    return std::uniform_int_distribution<int32_t>(-150, 150)(g);
  }
};
template <>
struct KeyGen<Int64KeyTraits> {
  // High halves around zero and low halves on both sides of 2^31, so that
  // signed-high / unsigned-low ordering matters.
  static int64_t Make(std::mt19937& g) {
    int64_t high = std::uniform_int_distribution<int>(-3, 3)(g);
    static const uint32_t lows[] = {0, 1, 2, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    uint32_t low = std::uniform_int_distribution<int>(0, 1)(g) ? lows[std::uniform_int_distribution<int>(0, 6)(g)]
                                                              : std::uniform_int_distribution<uint32_t>(0, 60)(g);
    return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
  }
};
template <>
struct KeyGen<TextKeyTraits> {
  // Up to three letters where case and the Serbian letters fold together,
  // with bytes after the terminator that must not count.
  static TextKey Make(std::mt19937& g) {
    static const unsigned char letters[] = {'a', 'A', 'c', 'C', 0xE8, 0xC8, 0xE6, 0xC6, 'z', 0x9E, '9', '['};
    TextKey k{};
    int len = std::uniform_int_distribution<int>(0, 3)(g);
    for (int i = 0; i < len; ++i) k.bytes[i] = static_cast<char>(letters[std::uniform_int_distribution<int>(0, 11)(g)]);
    if (len < 14) k.bytes[len + 1] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(g));
    return k;
  }
};

template <class T>
struct Less {
  bool operator()(const std::pair<typename T::Key, int32_t>& a, const std::pair<typename T::Key, int32_t>& b) const {
    int c = T::Compare(a.first, b.first);
    if (c != 0) return c < 0;
    return a.second < b.second;
  }
};

template <class T>
bool SameKey(const typename T::Key& a, const typename T::Key& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

template <class T>
class MIndexModelTest : public ::testing::Test {};

using Instances = ::testing::Types<Int32KeyTraits, Int64KeyTraits, TextKeyTraits>;
TYPED_TEST_SUITE(MIndexModelTest, Instances);

TYPED_TEST(MIndexModelTest, RandomOperationsMatchAMultiset) {
  using T = TypeParam;
  using Key = typename T::Key;
  using Entry = std::pair<Key, int32_t>;
  ScratchFolder folder;
  MIndex<T> index;
  OpenIndex(index, folder);
  std::multiset<Entry, Less<T>> model;
  std::vector<Entry> inserted;
  std::mt19937 g(12345);
  // Enough insertions for three levels in every instance.
  const int steps = std::is_same_v<T, Int32KeyTraits> ? 40000 : 16000;

  auto lowerByKey = [&](const Key& k) { return model.lower_bound(Entry{k, INT32_MIN}); };
  auto checkTree = [&](int step) {
    IndexCheckResult r = CheckIndex(index);
    ASSERT_TRUE(r.ok) << "step " << step << ": " << r.violation;
    ASSERT_EQ(r.entries, static_cast<int64_t>(model.size())) << "step " << step;
  };

  for (int step = 0; step < steps; ++step) {
    int op = std::uniform_int_distribution<int>(0, 99)(g);
    if (op < 60) {
      // Small record numbers make whole duplicate entries common.
      int32_t r = std::uniform_int_distribution<int>(0, 3)(g) == 0 ? std::uniform_int_distribution<int32_t>(1, 5)(g)
                                                                   : std::uniform_int_distribution<int32_t>(1, 1 << 20)(g);
      Entry e{KeyGen<T>::Make(g), r};
      index.Insert(e.first, e.second);
      model.insert(e);
      inserted.push_back(e);
    } else if (op < 78) {
      if (inserted.empty()) continue;
      Entry e = inserted[std::uniform_int_distribution<size_t>(0, inserted.size() - 1)(g)];
      index.Delete(e.first, e.second);
      auto it = model.find(e);
      if (it != model.end()) model.erase(it);
    } else if (op < 83) {
      Entry e{KeyGen<T>::Make(g), std::uniform_int_distribution<int32_t>(1, 1 << 20)(g)};
      index.Delete(e.first, e.second);
      auto it = model.find(e);
      if (it != model.end()) model.erase(it);
    } else if (op < 95) {
      Key k = KeyGen<T>::Make(g);
      auto it = lowerByKey(k);
      int32_t expected = (it != model.end() && T::Compare(it->first, k) == 0) ? it->second : 0;
      ASSERT_EQ(index.Find(k), expected) << "step " << step << " find " << T::Format(k);
    } else if (op < 99) {
      Key k = KeyGen<T>::Make(g);
      auto it = lowerByKey(k);
      index.StartCursor(k);
      for (int i = 0; i < 200; ++i, ++it) {
        Key got{};
        int32_t r = index.Next(&got);
        if (it == model.end()) {
          ASSERT_EQ(r, 0) << "step " << step;
          break;
        }
        ASSERT_EQ(r, it->second) << "step " << step << " cursor entry " << i;
        ASSERT_TRUE(SameKey<T>(got, it->first)) << "step " << step;
      }
    } else {
      index.CloseFile(false);
      OpenIndex(index, folder);
    }
    if (step % 1000 == 999) checkTree(step);
    if (::testing::Test::HasFatalFailure()) return;
  }
  checkTree(steps);
  // A whole walk gives every entry in order.
  Key first{};
  index.StartCursor(model.empty() ? first : model.begin()->first);
  size_t n = 0;
  Key k{};
  for (auto it = model.begin(); it != model.end(); ++it, ++n) {
    ASSERT_EQ(index.Next(&k), it->second) << n;
    ASSERT_TRUE(SameKey<T>(k, it->first));
  }
  EXPECT_EQ(index.Next(&k), 0);
  IndexCheckResult r = CheckIndex(index);
  EXPECT_GE(r.depth, 3);
}

}  // namespace
}  // namespace trelan
