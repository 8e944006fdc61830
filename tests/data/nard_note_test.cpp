// The clean-close note of the orders store: a clean close lets the next
// opening trust the files without its repair pass; anything else (a file
// changed behind the note, a failed operation, a power cut at any change)
// leaves the opening its whole repair.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "data/NardTable.h"
#include "platform/Faults.h"
#include "storage/MFileException.h"
#include "tests/support/PowerCut.h"
#include "tests/support/TestSupport.h"

namespace trelan {
namespace {

class NardNoteTest : public ::testing::Test {
protected:
  void TearDown() override { faults::Reset(); }

  static void AddOrder(NardTable& t, int32_t customer, int lines) {
    t.SelectOrder(0);
    t.SetCustomer(customer);
    for (int i = 0; i < lines; ++i) {
      t.ClearLine();
      t.SetLineCode("R1");
      t.SetLineQty(1);
      t.SetLinePrice(2.5 + i);
      t.StoreLine();
    }
  }
  bool NoteThere() const { return test::FileExists(dir.File("Nard.ok")); }

  // Closes, then opens the files once more without the note: its repair
  // must find nothing to mend.
  static void ExpectNothingToRepair(const test::ScratchFolder& folder) {
    std::remove(folder.File("Nard.ok").c_str());
    NardTable t(folder.wpath());
    const NardTable::RepairReport& r = t.LastRepair();
    EXPECT_EQ(r.linesFreed + r.linesRenumbered + r.headersFixed + r.headersFreed, 0);
    EXPECT_FALSE(r.nardIndexRebuilt);
    EXPECT_FALSE(r.itemsIndexRebuilt);
  }

  test::ScriptedUi ui;
  test::ScratchFolder dir;
};

TEST_F(NardNoteTest, ACleanCloseSparesTheNextOpeningItsPassOverEveryRecord) {
  {
    NardTable t(dir.wpath(), true);
    for (int i = 0; i < 2000; ++i) {
      AddOrder(t, i % 9 + 1, 2);
      ui.now += 10;
    }
    EXPECT_FALSE(t.PurgeOld(100000, 100000));
    EXPECT_FALSE(NoteThere());
  }
  ASSERT_TRUE(NoteThere());
  {
    // Whole, the files take some 40 reads of the block cache; the
    // clean-up after the clean opening finds the indexes as it left them.
    faults::FailNth(faults::Op::Read, 20, CFileException::hardIO, 1 << 20);
    NardTable t(dir.wpath(), true);
    EXPECT_FALSE(t.PurgeOld(100000, 100000));
    faults::Reset();
    EXPECT_EQ(t.ListOrders(true, true), 2000);
    // Nothing changed yet: the note stays. The first change removes it.
    EXPECT_TRUE(NoteThere());
    AddOrder(t, 3, 1);
    EXPECT_FALSE(NoteThere());
  }
  ASSERT_TRUE(NoteThere());
  ExpectNothingToRepair(dir);
  // A store that does not keep the note neither writes nor trusts one.
  EXPECT_FALSE(NoteThere());
}

// A run that changes nothing (an opening, the clean-up that finds nothing
// old, the list) writes and flushes nothing, and leaves the note for the
// next opening to trust.
TEST_F(NardNoteTest, ARunThatChangesNothingKeepsTheNoteAndFlushesNothing) {
  {
    NardTable t(dir.wpath(), true);
    for (int i = 0; i < 20; ++i) AddOrder(t, i + 1, 2);
  }
  {
    // The first clean-up finds both indexes as a rebuild would leave them,
    // and the note says so from then on.
    NardTable t(dir.wpath(), true);
    EXPECT_FALSE(t.PurgeOld(100000, 100000));
  }
  ASSERT_TRUE(NoteThere());
  const std::string before = test::ReadFileBytes(dir.File("Nard.ok"));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    faults::Reset();
    faults::FailNth(faults::Op::Read, 1 << 20, CFileException::hardIO);  // counts, fails nothing
    {
      NardTable t(dir.wpath(), true);
      EXPECT_FALSE(t.PurgeOld(100000, 100000));
      EXPECT_EQ(t.ListOrders(true, true), 20);
    }
    EXPECT_EQ(faults::WriteCount(), 0);
    EXPECT_EQ(faults::FlushCount(), 0);
    ASSERT_TRUE(NoteThere());
    EXPECT_EQ(test::ReadFileBytes(dir.File("Nard.ok")), before);
  }
  faults::Reset();
  ExpectNothingToRepair(dir);
}

TEST_F(NardNoteTest, ANoteThatNoLongerMatchesTheFilesIsNotTrusted) {
  struct Case {
    const char* what;
    const char* file;
    bool sameLength;
  } cases[] = {
      {"a line changed in place", "Items.dat", true},
      {"the orders index written again", "Nard.idx", true},
      {"a header cut off", "Nard.dat", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"Nard.dat", "Nard.idx", "Items.dat", "Items.idx", "Rem.dat", "Nard.ok"})
      std::remove(dir.File(name).c_str());
    {
      NardTable t(dir.wpath(), true);
      for (int i = 0; i < 30; ++i) AddOrder(t, i + 1, 3);
    }
    ASSERT_TRUE(NoteThere());
    std::string bytes = test::ReadFileBytes(dir.File(c.file));
    if (std::string(c.file) == "Items.dat") {
      // The last line names order record 999, which does not exist.
      const size_t at = bytes.size() - ItemRec::kSize + ItemRec::kOrderRecNoOffset;
      bytes.replace(at, 4, std::string("\xE7\x03\x00\x00", 4));
    } else if (c.sameLength) {
      // Nodes of nothing but zero bytes behind the index's header.
      bytes.replace(16, bytes.size() - 16, std::string(bytes.size() - 16, '\0'));
    } else {
      bytes.resize(bytes.size() - NardRec::kSize);
    }
    test::WriteFileBytes(dir.File(c.file), bytes);
    {
      NardTable t(dir.wpath(), true);
      const NardTable::RepairReport& r = t.LastRepair();
      EXPECT_TRUE(r.linesFreed + r.linesRenumbered + r.headersFixed + r.nardIndexRebuilt + r.itemsIndexRebuilt > 0);
    }
    ExpectNothingToRepair(dir);
  }
}

TEST_F(NardNoteTest, NoNoteAfterAFailedOperation) {
  {
    NardTable t(dir.wpath(), true);
    AddOrder(t, 1, 2);
    t.SelectOrder(0);
    t.SetCustomer(2);
    t.ClearLine();
    t.SetLineCode("X");
    t.SetLineQty(1);
    faults::FailNth(faults::Op::Write, 1, CFileException::diskFull);
    EXPECT_THROW(t.StoreLine(), CException);
    faults::Reset();
  }
  EXPECT_FALSE(NoteThere());
}

// A run of the store (open, a new order, an order deleted, close) cut by a
// power loss after any change: the next opening, note or none, leaves
// files that a full repair finds nothing to mend in.
TEST_F(NardNoteTest, APowerCutAtAnyChangeLeavesNoNoteToTrustWrongly) {
  auto setup = [](const test::ScratchFolder& folder) {
    test::ScriptedUi quiet;
    NardTable t(folder.wpath(), true);
    for (int i = 0; i < 5; ++i) AddOrder(t, i + 1, 2);
  };
  auto op = [] {
    NardTable t(MFile::ProgramFolder(), true);
    AddOrder(t, 7, 3);
    t.DeleteOrder(2);
  };
  auto check = [](const test::ScratchFolder& folder, const test::CutPoint&) {
    {
      NardTable t(folder.wpath(), true);
      const int n = t.ListOrders(true, true);
      EXPECT_TRUE(n == 5 || n == 6) << n;
    }
    ExpectNothingToRepair(folder);
  };
  const test::CutRuns r = test::CutAtEveryChange(setup, op, check);
  EXPECT_GT(r.changes, 5);
}

}  // namespace
}  // namespace trelan
