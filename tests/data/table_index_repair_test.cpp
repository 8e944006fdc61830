// The customers' and goods' indexes are never trusted against their data
// files: an interrupted merge is repaired by the next open or merge, an
// index whose entry count differs from its data file is made again at the
// first lookup that finds nothing or the next merge (an empty one at open),
// and a lookup that finds a record of another code makes the index again.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "data/KupacTable.h"
#include "data/RobaTable.h"
#include "index/IndexCheck.h"
#include "platform/Faults.h"
#include "platform/Text.h"
#include "storage/MFileException.h"
#include "tests/support/PowerCut.h"
#include "tests/support/TableFiles.h"
#include "tests/support/TestSupport.h"

namespace trelan {
namespace {

using test::Kupac;
using test::Roba;

// What the tests need of a table: its files, records, key and lookup.
struct Customers {
  using Table = KupacTable;
  using Rec = KupacRec;
  using UpdRec = KupacUpdRec;
  using Index = Int32Index;
  static constexpr const char* kDat = "KupacPc.dat";
  static constexpr const char* kIdx = "KupacPc.idx";
  static constexpr const char* kUpd = "KupacPc.upd";
  static constexpr IndexKeyType kKeyType = IndexKeyType::Int32;
  static Rec Make(int i) { return Kupac(100 + i, "Kupac " + std::to_string(i), "", "", i); }
  static Rec Renamed(int i) { return Kupac(100 + i, "Novo ime", "", "", 99); }
  static int32_t Key(const Rec& r) { return r.code; }
  static std::string Name(const Rec& r) { return std::to_string(r.code); }
  static std::string Name(int32_t k) { return std::to_string(k); }
  static bool Carries(const Rec& r, int32_t k) { return r.code == k; }
  // The record number the table finds for rec's code, and the record read.
  static int32_t Find(Table& t, const Rec& rec, Rec* found) { return t.FindInto(rec.code, found); }
};

struct Goods {
  using Table = RobaTable;
  using Rec = RobaRec;
  using UpdRec = RobaUpdRec;
  using Index = TextIndex;
  static constexpr const char* kDat = "RobaPc.dat";
  static constexpr const char* kIdx = "RobaPc.idx";
  static constexpr const char* kUpd = "RobaPc.upd";
  static constexpr IndexKeyType kKeyType = IndexKeyType::Text;
  static Rec Make(int i) { return Roba("R-" + std::to_string(i), "Roba " + std::to_string(i), 10.0 + i); }
  static Rec Renamed(int i) { return Roba("r-" + std::to_string(i), "Novo ime", 99); }
  static TextKey Key(const Rec& r) { return MakeTextKey(r.code); }
  static std::string Name(const Rec& r) { return GetField(r.code, sizeof r.code); }
  static std::string Name(const TextKey& k) { return GetField(k.bytes, sizeof k.bytes); }
  // The index compares codes case-folded: a change of letter case keeps the key.
  static bool Carries(const Rec& r, const TextKey& k) { return CompareFoldedN(r.code, k.bytes, sizeof k.bytes) == 0; }
  static int32_t Find(Table& t, const Rec& rec, Rec* found) {
    int32_t r = t.FindAndLoad(rec.code);
    *found = t.Current();
    return r;
  }
};

template <class T>
class TableIndexRepair : public ::testing::Test {
protected:
  using Rec = typename T::Rec;
  using UpdRec = typename T::UpdRec;

  void SetUp() override { faults::Reset(); }
  void TearDown() override { faults::Reset(); }

  std::string F(const char* name) const { return U8(MFile::ProgramFolder()) + name; }
  static std::string U8(const std::u16string& s) { return test::U8(s); }
  static std::string Bytes(const Rec& r) {
    std::string b(Rec::kSize, '\0');
    r.Encode(reinterpret_cast<unsigned char*>(b.data()));
    return b;
  }

  // Forty records with their index, as a base archive leaves them.
  std::vector<Rec> Install() {
    std::vector<Rec> recs;
    for (int i = 1; i <= 40; ++i) recs.push_back(T::Make(i));
    test::WriteRecordFile(F(T::kDat), recs);
    std::remove(F(T::kIdx).c_str());
    typename T::Table t(MFile::ProgramFolder());
    t.ApplyUpdates(true);
    return recs;
  }

  // A change set of every kind: new contents under the same code, a new
  // code, records appended past a gap, and a record changed twice.
  std::vector<UpdRec> Changes() {
    std::vector<UpdRec> c;
    c.push_back(test::Change<UpdRec>(3, T::Renamed(3)));
    c.push_back(test::Change<UpdRec>(7, T::Make(207)));
    c.push_back(test::Change<UpdRec>(20, T::Make(220)));
    c.push_back(test::Change<UpdRec>(43, T::Make(243)));
    c.push_back(test::Change<UpdRec>(44, T::Make(244)));
    c.push_back(test::Change<UpdRec>(20, T::Make(320)));
    c.push_back(test::Change<UpdRec>(41, T::Make(241)));
    return c;
  }

  // The index as it is on disk: each record of the data file has exactly
  // one entry, under its own code (the index check passing besides).
  ::testing::AssertionResult IndexIsExact() {
    IndexCheckResult check = CheckIndexFile(MFile::ProgramFolder() + Utf8ToWide(T::kIdx), T::kKeyType);
    if (!check.ok) return ::testing::AssertionFailure() << "index check: " << check.Summary();
    std::vector<Rec> recs = test::ReadRecordFile<Rec>(F(T::kDat));
    typename T::Index idx;
    idx.OpenIn(MFile::ProgramFolder(), Utf8ToWide(T::kIdx), T::Index::kNodeSize, MFile::FlagHeader, 0);
    idx.InitIndex();
    typename T::Index::Key k{};
    if constexpr (std::is_integral_v<typename T::Index::Key>) k = INT32_MIN;
    idx.StartCursor(k);
    std::map<int32_t, int> seen;
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    while (int32_t r = idx.Next(&k)) {
      if (r < 1 || r > static_cast<int32_t>(recs.size()) || !T::Carries(recs[r - 1], k))
        return ::testing::AssertionFailure() << "entry " << T::Name(k) << " -> record " << r << " of "
                                             << recs.size();
      if (++seen[r] > 1) return ::testing::AssertionFailure() << "record " << r << " has two entries";
    }
    if (seen.size() != recs.size())
      return ::testing::AssertionFailure() << seen.size() << " records of " << recs.size() << " have an entry";
    return result;
  }

  // Every record is found by its code, as it is (the table is closed to
  // read its data file, and opened again).
  void ExpectAllFound(typename T::Table& t) {
    t.Close();
    std::vector<Rec> recs = test::ReadRecordFile<Rec>(F(T::kDat));
    t.Open();
    std::map<std::string, int32_t> last;  // a code held twice is found at its first record
    for (size_t i = recs.size(); i-- > 0;) last[T::Name(recs[i])] = static_cast<int32_t>(i + 1);
    for (const auto& [name, r] : last) {
      Rec found;
      EXPECT_EQ(T::Find(t, recs[r - 1], &found), r) << name;
      EXPECT_EQ(T::Name(found), name);
      EXPECT_EQ(Bytes(found), Bytes(recs[r - 1])) << name;
    }
  }
};

using Tables = ::testing::Types<Customers, Goods>;
TYPED_TEST_SUITE(TableIndexRepair, Tables);

// A merge stopped after any of its writes (the process killed, or the power
// cut so that what was not flushed is lost) is repaired by the next open:
// the index is exactly its data file's. Running the merge again, as the
// next download does, gives the table a clean merge gives. A merge that
// fails on a full disk is repaired by the next merge of the same run.
TYPED_TEST(TableIndexRepair, AnInterruptedMergeIsRepairedByTheNextOpenOrMerge) {
  using T = TypeParam;
  std::string clean;
  int writes = 0;
  {
    test::ScratchFolder dir;
    test::ScriptedUi ui;
    this->Install();
    // The change file arrives while the table is open, as a download brings
    // it (one found at open is merged there).
    typename T::Table t(MFile::ProgramFolder());
    test::WriteRecordFile(this->F(T::kUpd), this->Changes());
    faults::StopAfterWrite(0, faults::StopMode::Freeze);
    t.ApplyUpdates(false);
    writes = faults::WriteCount();
    faults::Reset();
    clean = test::ReadFileBytes(this->F(T::kDat));
  }
  ASSERT_GT(writes, 5);
  int points = 0;
  for (faults::StopMode mode : {faults::StopMode::Freeze, faults::StopMode::PowerCut}) {
    for (int n = 1; n <= writes; ++n) {
      SCOPED_TRACE(testing::Message() << (mode == faults::StopMode::Freeze ? "stop" : "power cut")
                                      << " after write " << n << " of " << writes);
      test::ScratchFolder dir;
      test::ScriptedUi ui;
      this->Install();
      bool stopped = false;
      {
        typename T::Table t(MFile::ProgramFolder());
        test::WriteRecordFile(this->F(T::kUpd), this->Changes());
        stopped = test::StopsAfter(n, mode, [&] { t.ApplyUpdates(false); });
      }
      faults::Reset();
      ASSERT_TRUE(stopped);
      ++points;
      {
        typename T::Table t(MFile::ProgramFolder());
        t.Close();
        EXPECT_TRUE(this->IndexIsExact());
        t.Open();
        this->ExpectAllFound(t);
        test::WriteRecordFile(this->F(T::kUpd), this->Changes());
        t.ApplyUpdates(false);
        this->ExpectAllFound(t);
      }
      EXPECT_TRUE(this->IndexIsExact());
      EXPECT_EQ(test::ReadFileBytes(this->F(T::kDat)), clean);
      if (this->HasFailure()) return;
    }
  }
  int full = 0;
  for (int n = 1; n <= writes; ++n) {
    SCOPED_TRACE("disk full at write " + std::to_string(n));
    test::ScratchFolder dir;
    test::ScriptedUi ui;
    this->Install();
    typename T::Table t(MFile::ProgramFolder());
    test::WriteRecordFile(this->F(T::kUpd), this->Changes());
    faults::FailNth(faults::Op::Write, n, CFileException::diskFull, 1000000);
    try {
      t.ApplyUpdates(false);
    } catch (const MFileException&) {
      ++full;
    }
    faults::Reset();
    test::WriteRecordFile(this->F(T::kUpd), this->Changes());
    t.ApplyUpdates(false);
    this->ExpectAllFound(t);
    t.Close();
    EXPECT_TRUE(this->IndexIsExact());
    EXPECT_EQ(test::ReadFileBytes(this->F(T::kDat)), clean);
    if (this->HasFailure()) return;
  }
  EXPECT_GE(full, writes - 1);  // the last change deletes the change file
  std::printf("merge interrupted at %d points, disk full at %d\n", points, full);
}

// An index that disagrees with its data file is made again: a missing,
// empty or emptied one at open, one that lacks an entry when a lookup finds
// nothing, one whose entry leads to the record of another code (a damaged
// record number) when a lookup meets that record.
TYPED_TEST(TableIndexRepair, AnIndexThatDisagreesWithItsDataIsRebuiltNotTrusted) {
  using T = TypeParam;
  struct Case { const char* what; std::function<void(const std::vector<typename T::Rec>&)> damage; };
  auto rewrite = [this](const std::vector<typename T::Rec>& recs, int skip, int swapA, int swapB) {
    typename T::Index idx;
    idx.OpenIn(MFile::ProgramFolder(), Utf8ToWide(T::kIdx), T::Index::kNodeSize, MFile::FlagHeader, 0);
    idx.InitIndex();
    idx.Clear();
    for (int r = 1; r <= static_cast<int>(recs.size()); ++r) {
      if (r == skip) continue;
      int to = r == swapA ? swapB : r == swapB ? swapA : r;
      idx.Insert(T::Key(recs[r - 1]), to);
    }
    idx.CloseFile(false);
  };
  const Case cases[] = {
      {"missing", [this](const auto&) { std::remove(this->F(T::kIdx).c_str()); }},
      {"empty file", [this](const auto&) { test::WriteFileBytes(this->F(T::kIdx), ""); }},
      {"no entries (root 0)", [&](const auto&) { rewrite({}, 0, 0, 0); }},
      {"an entry missing", [&](const auto& recs) { rewrite(recs, 17, 0, 0); }},
      {"two record numbers swapped", [&](const auto& recs) { rewrite(recs, 0, 5, 31); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchFolder dir;
    test::ScriptedUi ui;
    std::vector<typename T::Rec> recs = this->Install();
    c.damage(recs);
    typename T::Table t(MFile::ProgramFolder());
    this->ExpectAllFound(t);
    typename T::Rec unknown = T::Make(999);
    typename T::Rec found;
    EXPECT_EQ(T::Find(t, unknown, &found), 0);
    t.Close();
    EXPECT_TRUE(this->IndexIsExact());
    EXPECT_TRUE(ui.shown.empty());
    if (this->HasFailure()) return;
  }
}

// An index that lacks an entry, with nothing to show it at open, is
// counted before a merge, which trusts it: the merge leaves the index and
// the data a clean merge leaves.
TYPED_TEST(TableIndexRepair, AMergeCountsTheIndexFirst) {
  using T = TypeParam;
  std::string clean;
  {
    test::ScratchFolder dir;
    test::ScriptedUi ui;
    this->Install();
    test::WriteRecordFile(this->F(T::kUpd), this->Changes());
    typename T::Table t(MFile::ProgramFolder());
    t.ApplyUpdates(false);
    clean = test::ReadFileBytes(this->F(T::kDat));
  }
  test::ScratchFolder dir;
  test::ScriptedUi ui;
  std::vector<typename T::Rec> recs = this->Install();
  {
    typename T::Index idx;
    idx.OpenIn(MFile::ProgramFolder(), Utf8ToWide(T::kIdx), T::Index::kNodeSize, MFile::FlagHeader, 0);
    idx.InitIndex();
    idx.Clear();
    for (int r = 1; r <= static_cast<int>(recs.size()); ++r)
      if (r != 17) idx.Insert(T::Key(recs[r - 1]), r);
    idx.CloseFile(false);
  }
  {
    typename T::Table t(MFile::ProgramFolder());
    // The change file arrives after the open, as a download brings it.
    test::WriteRecordFile(this->F(T::kUpd), this->Changes());
    t.ApplyUpdates(false);
  }
  EXPECT_TRUE(this->IndexIsExact());
  EXPECT_EQ(test::ReadFileBytes(this->F(T::kDat)), clean);
  EXPECT_TRUE(ui.shown.empty());
}

}  // namespace
}  // namespace trelan
