// The data operations besides the orders store under a power cut after
// every change (tests/support/PowerCut.h): the remarks rewrite, the index
// rebuild over a complete customers or goods file, the merge of a change
// file, and the settings' SetNextOrderNo and SaveLocal. After the power
// returns an operation that had returned is whole, the one in flight is
// whole or absent, and every index agrees with its data file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "data/CfgFiles.h"
#include "data/KupacTable.h"
#include "data/RemTable.h"
#include "data/RobaTable.h"
#include "index/IndexCheck.h"
#include "platform/Text.h"
#include "tests/support/PowerCut.h"
#include "tests/support/TableFiles.h"
#include "tests/support/TestSupport.h"

namespace trelan {
namespace {

using test::CutPoint;
using test::Kupac;
using test::Roba;
using test::ScratchFolder;

class PowerCutDataTest : public ::testing::Test {
protected:
  void TearDown() override { faults::Reset(); }
  void Report(const char* what, const test::CutRuns& r) {
    std::printf("%s: %d changes, %d power cuts\n", what, r.changes, r.runs);
    EXPECT_GT(r.changes, 0);
  }
  test::ScriptedUi ui;
};

TEST_F(PowerCutDataTest, RemarkRewrite) {
  auto setup = [](const ScratchFolder& dir) {
    RemTable rem(dir.wpath());
    const char16_t* texts[] = {u"jedan", u"dva", u"tri"};
    for (int r = 1; r <= 3; ++r) {
      rem.SetText(texts[r - 1]);
      rem.StoreRemark(r);
    }
  };
  auto op = [] {
    RemTable rem;
    rem.SetText(u"novi tekst");
    rem.StoreRemark(2);
  };
  auto check = [](const ScratchFolder& dir, const CutPoint& at) {
    RemTable rem(dir.wpath());
    EXPECT_EQ(test::U8(rem.RemarkOf(1)), "jedan");
    EXPECT_EQ(test::U8(rem.RemarkOf(3)), "tri");
    std::string two = test::U8(rem.RemarkOf(2));
    if (at.returned) EXPECT_EQ(two, "novi tekst");
    else EXPECT_TRUE(two == "dva" || two == "novi tekst") << two;
    EXPECT_FALSE(test::FileExists(dir.File("Rem.tmp")));
  };
  Report("remarks rewrite", test::CutAtEveryChange(setup, op, check));
}

// Twenty customers 101..120; the change file replaces record 3, gives
// record 7 another code, and appends record 21.
std::vector<KupacRec> OldKupci() {
  std::vector<KupacRec> v;
  for (int i = 1; i <= 20; ++i) v.push_back(Kupac(100 + i, "Stari " + std::to_string(i)));
  return v;
}
std::vector<KupacRec> NewKupci() {
  std::vector<KupacRec> v = OldKupci();
  v[2] = Kupac(103, "Novi 3");
  v[6] = Kupac(207, "Novi 7");
  v.push_back(Kupac(121, "Novi 21"));
  return v;
}

bool SameKupci(const std::vector<KupacRec>& a, const std::vector<KupacRec>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].code != b[i].code || std::string(a[i].name) != std::string(b[i].name)) return false;
  return true;
}

// The customers after the power came back, opened as the program opens
// them; checks that the index finds every record under its code.
std::vector<KupacRec> StoredKupci(const ScratchFolder& dir) {
  { KupacTable opened(dir.wpath()); }
  auto recs = test::ReadRecordFile<KupacRec>(dir.File("KupacPc.dat"));
  IndexCheckResult check = CheckIndexFile(dir.wpath() + u"KupacPc.idx", IndexKeyType::Int32);
  EXPECT_TRUE(check.ok) << check.Summary();
  EXPECT_EQ(check.entries, static_cast<int64_t>(recs.size()));
  KupacTable t(dir.wpath());
  for (size_t i = 0; i < recs.size(); ++i)
    EXPECT_EQ(t.FindByCode(recs[i].code), static_cast<int32_t>(i + 1)) << recs[i].code;
  return recs;
}

TEST_F(PowerCutDataTest, CustomersChangeFileMerge) {
  auto setup = [](const ScratchFolder& dir) {
    test::WriteRecordFile(dir.File("KupacPc.dat"), OldKupci());
    { KupacTable t(dir.wpath()); t.ApplyUpdates(true); }
    test::WriteRecordFile(dir.File("KupacPc.upd"),
                          std::vector<KupacUpdRec>{test::Change<KupacUpdRec>(3, Kupac(103, "Novi 3")),
                                                   test::Change<KupacUpdRec>(7, Kupac(207, "Novi 7")),
                                                   test::Change<KupacUpdRec>(21, Kupac(121, "Novi 21"))});
  };
  auto op = [] {
    KupacTable t(MFile::ProgramFolder());
    t.ApplyUpdates(false);
  };
  auto check = [](const ScratchFolder& dir, const CutPoint&) {
    std::vector<KupacRec> now = StoredKupci(dir);
    // A merge cut short is finished when the table opens again.
    EXPECT_TRUE(SameKupci(now, NewKupci())) << now.size() << " records";
    EXPECT_FALSE(test::FileExists(dir.File("KupacPc.upd")));
  };
  Report("customers merge", test::CutAtEveryChange(setup, op, check));
}

TEST_F(PowerCutDataTest, CustomersIndexRebuild) {
  auto setup = [](const ScratchFolder& dir) {
    test::WriteRecordFile(dir.File("KupacPc.dat"), OldKupci());
    { KupacTable t(dir.wpath()); t.ApplyUpdates(true); }
    // A complete data set replaces the data file and the index, as a
    // download makes them.
    std::remove(dir.File("KupacPc.idx").c_str());
    test::WriteRecordFile(dir.File("KupacPc.dat"), NewKupci());
  };
  auto op = [] {
    KupacTable t(MFile::ProgramFolder());
    t.ApplyUpdates(true);
  };
  auto check = [](const ScratchFolder& dir, const CutPoint&) {
    EXPECT_TRUE(SameKupci(StoredKupci(dir), NewKupci()));
  };
  Report("customers index rebuild", test::CutAtEveryChange(setup, op, check));
}

std::vector<RobaRec> SomeRoba(int n, const std::string& prefix) {
  std::vector<RobaRec> v;
  for (int i = 1; i <= n; ++i) v.push_back(Roba(prefix + std::to_string(i), "Roba " + std::to_string(i)));
  return v;
}

// After a goods merge: the index holds one entry per record and finds each
// code at its record, and the change file is gone.
void ExpectTheGoodsMergedWhole(const ScratchFolder& dir, const std::vector<RobaRec>& recs) {
  IndexCheckResult index = CheckIndexFile(dir.wpath() + u"RobaPc.idx", IndexKeyType::Text);
  EXPECT_TRUE(index.ok) << index.Summary();
  EXPECT_EQ(index.entries, static_cast<int64_t>(recs.size()));
  RobaTable t(dir.wpath());
  for (size_t i = 0; i < recs.size(); ++i)
    EXPECT_EQ(t.FindAndLoad(recs[i].code), static_cast<int32_t>(i + 1)) << recs[i].code;
  EXPECT_FALSE(test::FileExists(dir.File("RobaPc.upd")));
}

TEST_F(PowerCutDataTest, GoodsChangeFileMerge) {
  auto setup = [](const ScratchFolder& dir) {
    test::WriteRecordFile(dir.File("RobaPc.dat"), SomeRoba(12, "A"));
    { RobaTable t(dir.wpath()); t.ApplyUpdates(true); }
    test::WriteRecordFile(dir.File("RobaPc.upd"),
                          std::vector<RobaUpdRec>{test::Change<RobaUpdRec>(2, Roba("B2", "Nova 2")),
                                                  test::Change<RobaUpdRec>(13, Roba("B13", "Nova 13"))});
  };
  auto op = [] {
    RobaTable t(MFile::ProgramFolder());
    t.ApplyUpdates(false);
  };
  auto check = [](const ScratchFolder& dir, const CutPoint&) {
    { RobaTable opened(dir.wpath()); }
    auto recs = test::ReadRecordFile<RobaRec>(dir.File("RobaPc.dat"));
    ASSERT_EQ(recs.size(), 13u);
    EXPECT_EQ(std::string(recs[1].code), "B2");
    EXPECT_EQ(std::string(recs[12].code), "B13");
    ExpectTheGoodsMergedWhole(dir, recs);
  };
  Report("goods merge", test::CutAtEveryChange(setup, op, check));
}

// A goods file of several pages (150 records of 72 bytes: the header in
// page 0, the appended records in page 2) takes ten appended records and
// one changed one. However the cut falls, the table opens whole: the
// header never counts records the disk does not hold, and the merge that
// was in flight is done again at the open.
TEST_F(PowerCutDataTest, GoodsMergeBeyondOnePage) {
  std::vector<RobaUpdRec> changes{test::Change<RobaUpdRec>(5, Roba("C5", "Nova 5"))};
  for (int r = 151; r <= 160; ++r) changes.push_back(test::Change<RobaUpdRec>(r, Roba("N" + std::to_string(r), "Nova")));
  auto setup = [&](const ScratchFolder& dir) {
    test::WriteRecordFile(dir.File("RobaPc.dat"), SomeRoba(150, "A"));
    { RobaTable t(dir.wpath()); t.ApplyUpdates(true); }
    test::WriteRecordFile(dir.File("RobaPc.upd"), changes);
  };
  auto op = [] {
    RobaTable t(MFile::ProgramFolder());
    t.ApplyUpdates(false);
  };
  auto check = [](const ScratchFolder& dir, const CutPoint&) {
    { RobaTable opened(dir.wpath()); }
    auto recs = test::ReadRecordFile<RobaRec>(dir.File("RobaPc.dat"));
    ASSERT_EQ(recs.size(), 160u);
    EXPECT_EQ(std::string(recs[4].code), "C5");
    for (int r = 151; r <= 160; ++r) EXPECT_EQ(std::string(recs[r - 1].code), "N" + std::to_string(r));
    ExpectTheGoodsMergedWhole(dir, recs);
  };
  Report("goods merge beyond one page", test::CutAtEveryChange(setup, op, check, 4));
}

// The settings: each change is whole or absent, one that returned is kept,
// and a "Local.cfg" the first start made keeps its name.
TEST_F(PowerCutDataTest, SetNextOrderNoOnAFreshDevice) {
  auto setup = [](const ScratchFolder&) {};
  auto op = [] {
    CfgFiles cfg;
    cfg.Load();
    cfg.SetNextOrderNo(7);
  };
  auto check = [](const ScratchFolder& dir, const CutPoint& at) {
    CfgFiles cfg;
    cfg.Load();
    if (at.returned) EXPECT_EQ(cfg.local.nextOrderNo, 7);
    else EXPECT_TRUE(cfg.local.nextOrderNo == 1 || cfg.local.nextOrderNo == 7) << cfg.local.nextOrderNo;
    struct stat st;
    ASSERT_EQ(::stat(dir.File("Local.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  };
  Report("SetNextOrderNo", test::CutAtEveryChange(setup, op, check));
}

TEST_F(PowerCutDataTest, SaveLocal) {
  auto setup = [](const ScratchFolder&) {
    CfgFiles cfg;
    cfg.Load();
    cfg.local.oprCode = 11;
    SetFieldText(cfg.local.oprName, u"Stari");
    cfg.SaveLocal();
    cfg.SetNextOrderNo(3);
  };
  auto op = [] {
    CfgFiles cfg;
    cfg.Load();
    cfg.local.oprCode = 42;
    SetFieldText(cfg.local.oprName, u"Novi");
    cfg.SaveLocal();
  };
  auto check = [](const ScratchFolder&, const CutPoint& at) {
    CfgFiles cfg;
    cfg.Load();
    EXPECT_EQ(cfg.local.nextOrderNo, 3);
    bool old = cfg.local.oprCode == 11 && FieldText(cfg.local.oprName) == u"Stari";
    bool now = cfg.local.oprCode == 42 && FieldText(cfg.local.oprName) == u"Novi";
    if (at.returned) EXPECT_TRUE(now);
    else EXPECT_TRUE(old || now);
  };
  Report("SaveLocal", test::CutAtEveryChange(setup, op, check));
}

// Every part of the settings changes at once: the operator in the first
// sector of "Local.cfg", the retention beside it, the FTP user and password
// two sectors on, the orders folder in the third. After a cut in any model
// the settings are the old ones whole or the new ones whole, in a regular
// file of mode 0600.
TEST_F(PowerCutDataTest, SettingsAreOldOrNewWhole) {
  auto fill = [](CfgFiles& cfg, int k) {
    cfg.local.oprCode = k;
    SetFieldText(cfg.local.oprName, k == 1 ? u"Stari" : u"Novi");
    cfg.local.keepSent = k + 2;
    SetFieldText(cfg.local.ftpUser, k == 1 ? u"stari-korisnik" : u"novi-korisnik");
    SetFieldText(cfg.local.ftpPassword, k == 1 ? u"stara-lozinka" : u"nova-lozinka");
    SetFieldText(cfg.local.ftpOrderFolder, k == 1 ? u"stari/folder" : u"novi/folder");
  };
  auto is = [](const CfgFiles& cfg, int k) {
    return cfg.local.oprCode == k && FieldText(cfg.local.oprName) == (k == 1 ? u"Stari" : u"Novi") &&
           cfg.local.keepSent == k + 2 &&
           FieldText(cfg.local.ftpUser) == (k == 1 ? u"stari-korisnik" : u"novi-korisnik") &&
           FieldText(cfg.local.ftpPassword) == (k == 1 ? u"stara-lozinka" : u"nova-lozinka") &&
           FieldText(cfg.local.ftpOrderFolder) == (k == 1 ? u"stari/folder" : u"novi/folder");
  };
  auto setup = [&](const ScratchFolder&) {
    CfgFiles cfg;
    cfg.Load();
    fill(cfg, 1);
    cfg.SaveLocal();
  };
  auto op = [&] {
    CfgFiles cfg;
    cfg.Load();
    fill(cfg, 2);
    cfg.SaveLocal();
  };
  auto check = [&](const ScratchFolder& dir, const CutPoint& at) {
    CfgFiles cfg;
    cfg.Load();
    if (at.returned) EXPECT_TRUE(is(cfg, 2));
    else EXPECT_TRUE(is(cfg, 1) || is(cfg, 2)) << "torn: operator " << cfg.local.oprCode << ", user "
                                                << test::U8(FieldText(cfg.local.ftpUser));
    struct stat st;
    ASSERT_EQ(::lstat(dir.File("Local.cfg").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  };
  Report("settings saved", test::CutAtEveryChange(setup, op, check, 8));
}

}  // namespace
}  // namespace trelan
