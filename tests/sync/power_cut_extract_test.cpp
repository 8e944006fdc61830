// Unpacking an archive under a power cut after every change: each target
// holds its old or its whole new contents, all of them the new ones once
// the extraction has returned, and the archive itself stays.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sync/ZipExtract.h"
#include "tests/support/PowerCut.h"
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

}  // namespace
}  // namespace trelan
