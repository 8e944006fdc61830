// A table's index made again from its data file: the same file as Clear and
// one Insert per record in record order, however the keys come, and a data
// file that ends before the records its header counts leaves the index over
// the records it holds, with the error passed on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "data/TableUpdates.h"
#include "index/IndexCheck.h"
#include "index/MIndex.h"
#include "storage/ScanFile.h"
#include "tests/support/TestSupport.h"

namespace trelan {
namespace {

// Records of eight bytes: the key, then four bytes the index does not read.
struct EightByteRecords {
  struct Rec {
    static constexpr int32_t kSize = 8;
  };
  using Index = Int32Index;
  static int32_t KeyOf(const unsigned char* rec) { return static_cast<int32_t>(DecodeFixed32(rec)); }
};

class RebuildIndexTest : public ::testing::Test {
protected:
  // The data file with these keys, one record each.
  void WriteData(const std::vector<int32_t>& keys) {
    std::remove(dir.File("t.dat").c_str());
    MFile data;
    data.OpenIn(dir.wpath(), u"t.dat", 8, MFile::FlagHeader, 0);
    data.StartBuffering();
    for (size_t i = 0; i < keys.size(); ++i) {
      unsigned char rec[8] = {};
      EncodeFixed32(rec, static_cast<uint32_t>(keys[i]));
      EncodeFixed32(rec + 4, 0xABCDEF01u);
      data.WriteRecord(rec, static_cast<int32_t>(i + 1));
    }
    data.EndBuffering();
    data.CloseFile(false);
  }

  // The index file that one Insert per key gives for the first n keys.
  std::string Inserted(const std::vector<int32_t>& keys, size_t n) {
    Int32Index index;
    index.OpenIn(dir.wpath(), u"want.idx", Int32Index::kNodeSize, MFile::FlagHeader, 0);
    index.InitIndex();
    for (size_t i = 0; i < n; ++i) index.Insert(keys[i], static_cast<int32_t>(i + 1));
    index.CloseFile(false);
    return test::ReadFileBytes(dir.File("want.idx"));
  }

  test::ScratchFolder dir;
};

TEST_F(RebuildIndexTest, EveryOrderOfKeysAndADataFileCutShort) {
  std::mt19937 g(3);
  const int n = 70000;  // more than one read of the data file
  std::vector<int32_t> ascending(n), shuffled(n), fewRuns(n);
  for (int i = 0; i < n; ++i) ascending[i] = 3 * i;
  shuffled = ascending;
  std::shuffle(shuffled.begin(), shuffled.end(), g);
  // Three ascending series, one after the other, that interleave.
  for (int i = 0; i < n; ++i) fewRuns[i] = (i % (n / 3)) * 5 + i / (n / 3);
  struct Case {
    const char* what;
    const std::vector<int32_t>& keys;
    size_t sortInMemory;
  } cases[] = {
      {"ascending", ascending, Int32Index::kSortInMemory},
      {"shuffled, in memory", shuffled, Int32Index::kSortInMemory},
      {"shuffled, in runs", shuffled, 5000},
      {"three series, in runs", fewRuns, 5000},
  };
  for (const Case& c : cases) {
    // The data file whole, then cut inside record 50001 (its header still
    // counting every record).
    for (bool cut : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (cut ? ", cut short" : ""));
      WriteData(c.keys);
      const size_t whole = cut ? 50000 : c.keys.size();
      if (cut) {
        std::string bytes = test::ReadFileBytes(dir.File("t.dat"));
        test::WriteFileBytes(dir.File("t.dat"), bytes.substr(0, 12 + whole * 8 + 5));
      }
      ScanFile data;
      data.OpenIn(dir.wpath(), u"t.dat", 8, MFile::FlagHeader, 0);
      ASSERT_EQ(data.GetCount(), n);
      Int32Index index;
      index.OpenIn(dir.wpath(), u"t.idx", Int32Index::kNodeSize, MFile::FlagHeader, 0);
      index.InitIndex();
      index.SetSortInMemory(c.sortInMemory);
      bool failed = false;
      try {
        RebuildIndex<EightByteRecords>(data, index);
      } catch (const MFileException& e) {
        failed = true;
        EXPECT_EQ(e.cause, CFileException::endOfFile);
        EXPECT_EQ(test::U8(e.fileName), "t.dat");
      }

      EXPECT_EQ(failed, cut);
      IndexCheckResult r = CheckIndex(index);
      EXPECT_TRUE(r.ok) << r.violation;
      EXPECT_EQ(r.entries, static_cast<int64_t>(whole));
      index.CloseFile(false);
      data.CloseFile(false);
      EXPECT_TRUE(test::ReadFileBytes(dir.File("t.idx")) == Inserted(c.keys, whole));
      std::remove(dir.File("t.idx").c_str());
      std::remove(dir.File("want.idx").c_str());
    }
  }
}

}  // namespace
}  // namespace trelan
