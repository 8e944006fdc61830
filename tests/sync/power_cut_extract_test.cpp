// Unpacking an archive under a power cut after every change: each target
// holds its old or its whole new contents, all of them the new ones once
// the extraction has returned, and the archive itself stays.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>

#include "data/CfgFiles.h"
#include "data/KupacTable.h"
#include "data/RobaTable.h"
#include "index/IndexCheck.h"
#include "platform/Text.h"
#include "sync/ZipExtract.h"
#include "tests/support/PowerCut.h"
#include "tests/support/TableFiles.h"
#include "tests/sync/SyncTestUtil.h"

namespace trelan {
namespace {

TEST(PowerCutExtractTest, EveryTargetIsOldOrWholeNew) {
  const std::string bigNew(70000, 'n');
  auto setup = [&](const test::ScratchFolder& dir) {
    test::WriteFileBytes(dir.File("a.dat"), "old a");
    test::WriteFileBytes(dir.File("b.dat"), "old b");
    test::MakeZip(dir.File("upd.zip"), {{"a.dat", bigNew}, {"b.dat", "new b"}, {"c.dat", "new c"}});
  };
  auto op = [] {
    std::u16string folder = MFile::ProgramFolder();
    ExtractZip(folder + u"upd.zip", folder);
  };
  auto check = [&](const test::ScratchFolder& dir, const test::CutPoint& at) {
    std::string a = test::ReadFileBytes(dir.File("a.dat")), b = test::ReadFileBytes(dir.File("b.dat"));
    bool cExists = test::FileExists(dir.File("c.dat"));
    if (at.returned) {
      EXPECT_EQ(a, bigNew);
      EXPECT_EQ(b, "new b");
      EXPECT_TRUE(cExists);
    }
    EXPECT_TRUE(a == "old a" || a == bigNew) << a.size() << " bytes";
    EXPECT_TRUE(b == "old b" || b == "new b") << b;
    if (cExists) {
      EXPECT_EQ(test::ReadFileBytes(dir.File("c.dat")), "new c");
    }
    EXPECT_TRUE(test::FileExists(dir.File("upd.zip")));
  };
  test::CutRuns r = test::CutAtEveryChange(setup, op, check);
  std::printf("archive extraction: %d changes, %d power cuts\n", r.changes, r.runs);
  EXPECT_GE(r.changes, 6);  // a write and a rename per entry
}

// A base archive of series 2 over the tables and settings of series 1, as
// a download unpacks it (the tables closed, their indexes removed). A kill
// or a power cut at any change leaves the readers, which finish an
// unpacking cut short between its renames, with the customers, the goods
// and "Trelan.cfg" all of series 1 or all of series 2, and each table with
// an index of one entry per record. The removal of the indexes needs no
// folder flush of its own: the journal's flush, before the first rename,
// takes it to the disk.
TEST(PowerCutExtractTest, ABaseArchiveIsAppliedWholeOrNotAtAll) {
  auto customers = [](int series) {
    std::vector<KupacRec> v;
    for (int i = 1; i <= 20; ++i) v.push_back(test::Kupac(series * 100 + i, "Kupac " + std::to_string(i)));
    return v;
  };
  auto goods = [](int series) {
    std::vector<RobaRec> v;
    for (int i = 1; i <= 12; ++i) v.push_back(test::Roba((series == 1 ? "A" : "B") + std::to_string(i), "Roba"));
    return v;
  };
  auto settings = [](int series) {
    TrelanCfgRec rec;
    rec.orderFileLines = series;
    std::string bytes(TrelanCfgRec::kSize, '\0');
    rec.Encode(reinterpret_cast<unsigned char*>(bytes.data()));
    return bytes;
  };
  auto setup = [&](const test::ScratchFolder& dir) {
    test::WriteFileBytes(dir.File("KupacPc.dat"), test::RecordFileBytes(customers(1)));
    test::WriteFileBytes(dir.File("RobaPc.dat"), test::RecordFileBytes(goods(1)));
    test::WriteFileBytes(dir.File("Trelan.cfg"), settings(1));
    test::MakeZip(dir.File("ppc02000.zip"), {{"KupacPc.dat", test::RecordFileBytes(customers(2))},
                                              {"RobaPc.dat", test::RecordFileBytes(goods(2))},
                                              {"Trelan.cfg", settings(2)}});
    KupacTable k(dir.wpath());
    RobaTable r(dir.wpath());
  };
  auto op = [] {
    std::u16string folder = MFile::ProgramFolder();
    for (const char16_t* index : {KupacTable::kIndexName, RobaTable::kIndexName}) MFile::RemoveIn(folder, index);
    ExtractResult r = ExtractZip(folder + u"ppc02000.zip", folder);
    EXPECT_EQ(r.cause, 0);
  };
  auto check = [&](const test::ScratchFolder& dir, const test::CutPoint& at) {
    int kupacSeries, robaSeries;
    {
      // The tables are the first readers here: their opening finishes a
      // set of renames as the settings' loading does.
      KupacTable k(dir.wpath());
      RobaTable r(dir.wpath());
      kupacSeries = k.FindByCode(101) ? 1 : k.FindByCode(201) ? 2 : 0;
      robaSeries = r.FindAndLoad("A1") ? 1 : r.FindAndLoad("B1") ? 2 : 0;
    }
    for (const auto& [index, type, records] :
         {std::tuple{"KupacPc.idx", IndexKeyType::Int32, 20}, std::tuple{"RobaPc.idx", IndexKeyType::Text, 12}}) {
      IndexCheckResult c = CheckIndexFile(dir.wpath() + Utf8ToWide(index), type);
      EXPECT_TRUE(c.ok) << index << ": " << c.Summary();
      EXPECT_EQ(c.entries, records) << index;
    }
    CfgFiles cfg;
    cfg.Load();
    EXPECT_NE(kupacSeries, 0);
    EXPECT_EQ(kupacSeries, robaSeries) << "customers of one series, goods of another";
    EXPECT_EQ(cfg.trelan.orderFileLines, kupacSeries) << "settings of another series than the tables";
    if (at.returned) {
      EXPECT_EQ(kupacSeries, 2);
    }
    EXPECT_FALSE(test::FileExists(dir.File("Rename.jnl")));
  };
  test::CutRuns r = test::CutAtEveryChange(setup, op, check);
  std::printf("base archive: %d changes, %d cuts\n", r.changes, r.runs);
}

}  // namespace
}  // namespace trelan
