// Fetching data updates from real FTP servers on 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <set>

#include "data/CfgFiles.h"
#include "platform/Faults.h"
#include "sync/TrelanDoc.h"
#include "sync/ZipExtract.h"
#include "sync/UpdateSeries.h"
#include "tests/support/FtpServer.h"
#include "tests/support/PowerCut.h"
#include "tests/support/TableFiles.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncTestUtil.h"

namespace trelan {
namespace {

using test::FtpServer;
using test::U8;
using test::ZipEntry;

constexpr const char* kDone = "Preuzimanje podataka je uspešno završeno.";
constexpr const char* kNothing = "Nema novih dopuna podataka.";
// A folder without any archive of the series: most likely the wrong folder.
constexpr const char* kNoSeries =
    "Nema novih dopuna podataka.\nU folderu baze podataka na serveru nema arhiva serije 00: proverite Ftp folder "
    "baze podataka.";

// Base archive of series s: customers s*100+1 and s*100+2, one article.
// Update k of series s: the customer at record 3 gets the code s*1000+k, so
// the last update applied decides it. Every archive carries a marker file
// "applied-SSUUU" that shows it was unpacked.
std::vector<ZipEntry> ArchiveEntries(int series, int update) {
  std::vector<ZipEntry> e;
  if (update == 0) {
    e.push_back({"KupacPc.dat", test::RecordFileBytes(std::vector<KupacRec>{
                                    test::Kupac(series * 100 + 1, "Prvi"), test::Kupac(series * 100 + 2, "Drugi")})});
    e.push_back({"RobaPc.dat", test::RecordFileBytes(std::vector<RobaRec>{
                                   test::Roba("S" + std::to_string(series), "Roba")})});
  } else {
    e.push_back({"KupacPc.upd", test::RecordFileBytes(std::vector<KupacUpdRec>{test::Change<KupacUpdRec>(
                                    3, test::Kupac(series * 1000 + update, "Dopuna"))})});
    e.push_back({"RobaPc.upd", test::RecordFileBytes(std::vector<RobaUpdRec>{})});
  }
  char marker[32];
  std::snprintf(marker, sizeof marker, "applied-%02d%03d", series, update);
  e.push_back({marker, "x"});
  return e;
}

class DownloadTest : public ::testing::TestWithParam<FtpServer::Kind> {
protected:
  void SetUp() override {
    std::string missing = FtpServer::Missing(GetParam());
    if (!missing.empty()) GTEST_SKIP() << missing;
    std::string why;
    ASSERT_TRUE(server.Start(GetParam(), &why)) << why;
    server.AddFolder("data");
    Configure();
  }

  // The settings of the program folder in use lead to the server's "data".
  void Configure() {
    theCfg.Load();
    LocalCfgRec& local = theCfg.local;
    test::UseServer(local, server);
    SetFieldText(local.ftpDataFolder, u"data");
    theCfg.SaveLocal();
  }

  // The device holds the data of series s (its base archive applied) and
  // expects update `next` next.
  void StartAt(int series, int next) {
    const std::string folder = U8(MFile::ProgramFolder());
    for (const ZipEntry& e : ArchiveEntries(series, 0))
      if (e.name.ends_with(".dat")) test::WriteFileBytes(folder + e.name, e.data);
    theCfg.SetUpdateState(series, next);
    doc = std::make_unique<CTrelanDoc>(theCfg);
    doc->Kupac().ApplyUpdates(true);
    doc->Roba().ApplyUpdates(true);
  }

  // Puts a server file: an archive when the name parses as one.
  void Publish(const std::string& name) {
    std::u16string w = Utf8ToWide(name);
    ArchiveName a = ParseArchiveName(w);
    server.AddFile("data/" + name, a.isArchive ? test::ZipBytes(ArchiveEntries(a.series, a.update)) : "other");
  }

  std::set<std::string> Markers() { return Markers(dir); }
  std::set<std::string> Markers(const test::ScratchFolder& folder) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder.path())) {
      std::string n = e.path().filename();
      if (n.rfind("applied-", 0) == 0) out.insert(n.substr(8));
    }
    return out;
  }

  bool ArchivesLeft() {
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (std::string(e.path().filename()).rfind("ppc", 0) == 0) return true;
    return false;
  }

  std::pair<int, int> StoredPosition() {
    theCfg.Load();
    return {theCfg.local.updSeries, theCfg.local.updNext};
  }

  void ExpectNoPassword() {
    for (const std::string& t : ui.Texts()) EXPECT_EQ(t.find(server.passwordUtf8()), std::string::npos) << t;
    for (const Progress& p : ui.progress) EXPECT_EQ(U8(p.what).find(server.passwordUtf8()), std::string::npos);
  }

  test::ScratchFolder dir;
  test::ScriptedUi ui;
  FtpServer server;
  std::unique_ptr<CTrelanDoc> doc;
};

TEST_P(DownloadTest, SeriesAndUpdateSelection) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    int series, next;
    int newSeries, newNext;
    std::set<std::string> applied;
    int32_t record3;  // code of customer record 3 afterwards; 0 = none
    const char* message;
  };
  const Case cases[] = {
      {"series 3 next 5", {"ppc03000.zip", "ppc03004.zip", "ppc03005.zip", "ppc03006.zip"}, 3, 5, 3, 7,
       {"03005", "03006"}, 3006, kDone},
      {"switch to series 4", {"ppc03000.zip", "ppc04000.zip", "ppc04001.zip"}, 3, 5, 4, 2,
       {"04000", "04001"}, 4001, kDone},
      {"1 after 99", {"ppc99000.zip", "ppc01000.zip", "ppc01001.zip"}, 99, 3, 1, 2, {"01000", "01001"}, 1001,
       kDone},
      {"99 over 2", {"ppc02000.zip", "ppc99000.zip"}, 2, 1, 99, 1, {"99000"}, 0, kDone},
      {"005 and 007 without 006", {"ppc03000.zip", "ppc03005.zip", "ppc03007.zip"}, 3, 5, 3, 8,
       {"03005", "03007"}, 3007, kDone},
      {"nothing new", {"ppc03000.zip", "ppc03004.zip", "readme.txt"}, 3, 5, 3, 5, {}, 0, kNothing},
      {"no ppc names", {"KupacPc.dat", "x.zip"}, 1, 0, 1, 0, {}, 0, kNoSeries},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchFolder caseDir;
    test::ScriptedUi caseUi;
    std::filesystem::remove_all(server.HostPath("data"));
    server.AddFolder("data");
    for (const std::string& f : c.files) Publish(f);
    Configure();
    for (const ZipEntry& e : ArchiveEntries(c.series, 0))
      if (e.name.ends_with(".dat")) test::WriteFileBytes(caseDir.File(e.name), e.data);
    theCfg.SetUpdateState(c.series, c.next);
    CTrelanDoc d(theCfg);
    d.Kupac().ApplyUpdates(true);
    d.Roba().ApplyUpdates(true);

    EXPECT_TRUE(d.DownloadData());
    EXPECT_EQ(caseUi.Texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(caseUi.shown.back().icon, c.message == kNoSeries ? MsgIcon::Exclamation : MsgIcon::Information);
    EXPECT_EQ(caseUi.waitDepth, 0);
    EXPECT_EQ(theCfg.local.updSeries, c.newSeries);
    EXPECT_EQ(theCfg.local.updNext, c.newNext);
    theCfg.Load();
    EXPECT_EQ(theCfg.local.updSeries, c.newSeries);
    EXPECT_EQ(theCfg.local.updNext, c.newNext);
    std::set<std::string> markers;
    bool archivesLeft = false;
    for (const auto& e : std::filesystem::directory_iterator(caseDir.path())) {
      std::string n = e.path().filename();
      if (n.rfind("applied-", 0) == 0) markers.insert(n.substr(8));
      if (n.rfind("ppc", 0) == 0) archivesLeft = true;
    }
    EXPECT_EQ(markers, c.applied);
    EXPECT_FALSE(archivesLeft);
    // The customers of the series followed now are the ones in the table.
    EXPECT_NE(d.Kupac().FindByCode(c.newSeries * 100 + 1), 0);
    if (c.newSeries != c.series) {
      EXPECT_EQ(d.Kupac().FindByCode(c.series * 100 + 1), 0);
    }
    if (c.record3 != 0) {
      EXPECT_EQ(d.Kupac().FindByCode(c.record3), 3);
    }
  }
}

TEST_P(DownloadTest, ASubfolderNamedLikeAnArchiveIsIgnored) {
  Publish("ppc03000.zip");
  Publish("ppc03005.zip");
  server.AddFolder("data/ppc03009");
  StartAt(3, 5);
  EXPECT_TRUE(doc->DownloadData());
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{kDone});
  EXPECT_EQ(StoredPosition(), std::make_pair(3, 6));
  // Progress: the fetch and then each archive applied, k of n.
  bool applyReported = false;
  for (const Progress& p : ui.progress)
    if (U8(p.what) == "Primena ppc03005.zip" && p.step == 1 && p.steps == 1) applyReported = true;
  EXPECT_TRUE(applyReported);
}

TEST_P(DownloadTest, ATrelanCfgInAnArchiveTakesEffectAtOnce) {
  TrelanCfgRec central;
  central.orderFileLines = 127;
  PutField(central.deliveryOptions, sizeof central.deliveryOptions, "Lično;Kombi");
  std::string cfg(TrelanCfgRec::kSize, '\0');
  central.Encode(reinterpret_cast<unsigned char*>(cfg.data()));
  std::vector<ZipEntry> entries = ArchiveEntries(3, 5);
  entries.push_back({"Trelan.cfg", cfg});
  Publish("ppc03000.zip");
  server.AddFile("data/ppc03005.zip", test::ZipBytes(entries));
  StartAt(3, 5);
  EXPECT_EQ(theCfg.trelan.orderFileLines, 0);
  EXPECT_TRUE(doc->DownloadData());
  EXPECT_EQ(theCfg.trelan.orderFileLines, 127);
  EXPECT_EQ(U8(doc->GetDeliveryName(1)), "Kombi");
}

// A failure while applying stores no position: what was applied stays, the
// archive that failed stays in the program folder, no final message.
TEST_P(DownloadTest, AFailureWhileApplyingStoresNoPosition) {
  std::vector<ZipEntry> bad = ArchiveEntries(3, 6);
  bad[0].data = test::RecordFileBytes(
      std::vector<KupacUpdRec>{test::Change<KupacUpdRec>(1000, test::Kupac(9, "Predaleko"))});
  Publish("ppc03000.zip");
  Publish("ppc03005.zip");
  server.AddFile("data/ppc03006.zip", test::ZipBytes(bad));
  Publish("ppc03007.zip");
  StartAt(3, 5);
  EXPECT_FALSE(doc->DownloadData());
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_NE(U8(ui.shown[0].text).find("KupacPc.upd"), std::string::npos) << U8(ui.shown[0].text);
  EXPECT_EQ(ui.waitDepth, 0);
  EXPECT_EQ(StoredPosition(), std::make_pair(3, 5));
  EXPECT_EQ(doc->Kupac().FindByCode(3005), 3);  // 005 was applied before the failure
  EXPECT_EQ(Markers(), (std::set<std::string>{"03005", "03006"}));
  EXPECT_TRUE(test::FileExists(dir.File("ppc03006.zip")));
  EXPECT_TRUE(test::FileExists(dir.File("ppc03007.zip")));
}

TEST_P(DownloadTest, TransferFailuresAreReportedWithoutThePassword) {
  Publish("ppc03000.zip");
  Publish("ppc03005.zip");
  StartAt(3, 5);
  SetFieldText(theCfg.local.ftpPassword, u"pogrešna-" + server.password());
  theCfg.SaveLocal();
  EXPECT_FALSE(doc->DownloadData());
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"FTP greška:\nNije uspelo logovanje na ftp server.\nServer je odbio "
                                                 "prijavu: proverite korisnika i lozinku."});
  ExpectNoPassword();

  theCfg.Load();
  SetFieldText(theCfg.local.ftpPassword, server.password());
  SetFieldText(theCfg.local.ftpDataFolder, u"missing");
  theCfg.SaveLocal();
  ui.shown.clear();
  EXPECT_FALSE(doc->DownloadData());
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(U8(ui.shown[0].text).rfind("FTP greška:\n", 0), 0u);
  EXPECT_NE(U8(ui.shown[0].text)
                .find("Nije uspela promena tekućeg foldera.\nFolder baze podataka ne postoji na serveru: proverite "
                      "Ftp folder baze podataka."),
            std::string::npos);
  EXPECT_EQ(StoredPosition(), std::make_pair(3, 5));
  EXPECT_TRUE(Markers().empty());
  ExpectNoPassword();
}

// Files larger than this cannot be written while it lives: the file layer
// reports what a full disk reports ("file too large" maps to diskFull).
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old_;
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldSignal_);
  }

private:
  rlimit old_;
  void (*oldSignal_)(int);
};

// Some incompressible bytes, so that an archive is as large as its data.
std::string Noise(size_t n) {
  std::string out(n, '\0');
  uint32_t x = 2463534242u;
  for (char& c : out) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

// A download that cannot be written to the disk says so, with the file
// layer's cause; nothing is stored and no part of the archive stays behind.
TEST_P(DownloadTest, ADownloadThatDoesNotFitSaysTheDiskIsFull) {
  std::vector<ZipEntry> entries = ArchiveEntries(3, 5);
  entries.push_back({"slike.bin", Noise(300000)});
  Publish("ppc03000.zip");
  server.AddFile("data/ppc03005.zip", test::ZipBytes(entries));
  StartAt(3, 5);
  {
    FileSizeLimit limit(64 * 1024);
    EXPECT_FALSE(doc->DownloadData());
  }
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(U8(ui.shown[0].text), "FTP greška:\n/data/ppc03005.zip\nNije uspeo download.\nDisk prepunjen.");
  EXPECT_EQ(StoredPosition(), std::make_pair(3, 5));
  EXPECT_TRUE(Markers().empty());
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(std::string(e.path().filename()).find(".ftp-"), std::string::npos) << e.path();
  ExpectNoPassword();
}

// A download's apply step interrupted at any change (the process killed,
// or the power cut) leaves indexes the next start makes exact: a new base
// with as many customers and goods as the old one but other codes is never
// looked up through the old indexes.
TEST_P(DownloadTest, AnInterruptedApplyStepLeavesNoIndexOutOfStep) {
  Publish("ppc03000.zip");
  Publish("ppc04000.zip");
  Publish("ppc04001.zip");
  StartAt(3, 5);
  faults::Reset();
  faults::StopAfterWrite(0, faults::StopMode::Freeze);
  ASSERT_TRUE(doc->DownloadData());
  const int writes = faults::WriteCount();
  faults::Reset();
  doc.reset();
  int points = 0;
  for (faults::StopMode mode : {faults::StopMode::Freeze, faults::StopMode::PowerCut}) {
    for (int n = 1; n <= writes; ++n) {
      SCOPED_TRACE(testing::Message() << (mode == faults::StopMode::Freeze ? "stop" : "power cut")
                                      << " after change " << n << " of " << writes);
      test::ScratchFolder runDir;
      test::ScriptedUi runUi;
      Configure();
      StartAt(3, 5);
      const bool stopped = test::StopsAfter(n, mode, [&] { doc->DownloadData(); });
      doc.reset();
      faults::Reset();
      ASSERT_TRUE(stopped);
      ++points;
      // Each table finds exactly the codes its data file holds once it has
      // opened (an open finishes a merge that did not end).
      theCfg.Load();
      { CTrelanDoc opened(theCfg); }
      const auto customers = test::ReadRecordFile<KupacRec>(runDir.File("KupacPc.dat"));
      const auto goods = test::ReadRecordFile<RobaRec>(runDir.File("RobaPc.dat"));
      doc = std::make_unique<CTrelanDoc>(theCfg);
      // The new codes first: a lookup of an old code would show the index stale.
      for (int32_t code : {401, 402, 4001, 301, 302}) {
        int32_t at = 0;
        for (size_t r = 0; r < customers.size() && !at; ++r)
          if (customers[r].code == code) at = static_cast<int32_t>(r + 1);
        EXPECT_EQ(doc->Kupac().FindByCode(code), at) << code;
      }
      for (const char* code : {"S4", "S3"}) {
        int32_t at = 0;
        for (size_t r = 0; r < goods.size() && !at; ++r)
          if (GetField(goods[r].code, sizeof goods[r].code) == code) at = static_cast<int32_t>(r + 1);
        EXPECT_EQ(doc->FindGoods(code), at) << code;
      }
      // And the next download brings the device where it should be.
      EXPECT_TRUE(doc->DownloadData());
      EXPECT_EQ(StoredPosition(), std::make_pair(4, 2));
      EXPECT_EQ(doc->Kupac().FindByCode(401), 1);
      EXPECT_EQ(doc->Kupac().FindByCode(4001), 3);
      EXPECT_EQ(doc->FindGoods("S4"), 1);
      doc.reset();
      if (HasFailure()) return;
    }
  }
  std::printf("apply step interrupted at %d points\n", points);
}

// Every entry of an archive is bounded by its kind: the company settings are
// exactly one record, the trusted certificates at most a megabyte, a file
// the device does not read at most 64 KiB, checked on the declared size
// before anything is written. An entry beyond it refuses the whole archive,
// named in the message: nothing is written, the tables and the position
// stay.
TEST_P(DownloadTest, AnArchiveEntryBeyondTheBoundOfItsKindRefusesTheArchive) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  const std::string settings = "Greška:\nFajl: Trelan.cfg - Veličina zapisa razlikuje se od očekivane";
  const std::string damaged = "Greška:\nFajl: ppc04000.zip - Pristup izvan fajla.";
  auto refusal = [](const std::string& entry) {
    return "Greška:\nFajl: " + entry + " - Veličina zapisa razlikuje se od očekivane";
  };
  struct Case {
    const char* what;
    ZipEntry entry;
    std::string message;  // empty: the archive is applied
  } cases[] = {
      {"1 GiB declared as junk.bin", {"junk.bin", "x", 0100644, false, kGiB}, refusal("junk.bin")},
      {"1 GiB declared in a subfolder", {"sub/junk.bin", "x", 0100644, false, kGiB}, refusal("sub/junk.bin")},
      {"1 GiB declared as Trelan.cfg", {"Trelan.cfg", std::string(1184, '\0'), 0100644, false, kGiB}, settings},
      // The reader inflates no more than the declared size: the rest makes
      // the entry's check fail, and the archive is refused as damaged.
      {"8 MiB deflated into a junk.bin that declares 10 bytes",
       {"junk.bin", std::string(8 << 20, '\0'), 0100644, false, 10}, damaged},
      {"2 MiB deflated into a Trelan.cfg that declares 1184 bytes",
       {"Trelan.cfg", std::string(2 << 20, '\0'), 0100644, false, 1184}, damaged},
      {"a junk.bin of 64 KiB and one byte", {"junk.bin", std::string((64 << 10) + 1, 'j')}, refusal("junk.bin")},
      {"a Trelan.cfg one byte short", {"Trelan.cfg", std::string(1183, '\0')}, settings},
      {"a Trelan.cfg one byte long", {"Trelan.cfg", std::string(1185, '\0')}, settings},
      {"an empty Trelan.cfg", {"Trelan.cfg", ""}, settings},
      {"trusted certificates of a megabyte and one byte", {"FtpCa.pem", std::string((1 << 20) + 1, 'c')},
       refusal("FtpCa.pem")},
      {"a junk.bin of 64 KiB", {"junk.bin", std::string(64 << 10, 'j')}, ""},
      {"a Trelan.cfg of one record", {"Trelan.cfg", std::string(1184, '\0')}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchFolder caseDir;
    test::ScriptedUi caseUi;
    Configure();
    std::filesystem::remove_all(server.HostPath("data"));
    server.AddFolder("data");
    Publish("ppc03000.zip");
    std::vector<ZipEntry> entries = ArchiveEntries(4, 0);
    entries.push_back(c.entry);
    server.AddFile("data/ppc04000.zip", test::ZipBytes(entries));
    StartAt(3, 5);
    const std::string cfg = test::ReadFileBytes(caseDir.File("Trelan.cfg"));
    const bool applied = doc->DownloadData();
    EXPECT_EQ(applied, c.message.empty());
    if (c.message.empty()) {
      EXPECT_EQ(caseUi.Texts(), std::vector<std::string>{kDone});
      EXPECT_EQ(StoredPosition(), std::make_pair(4, 1));
      EXPECT_EQ(test::FileSize(caseDir.File(c.entry.name)), static_cast<int64_t>(c.entry.data.size()));
      doc.reset();
      continue;
    }
    EXPECT_EQ(caseUi.Texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(StoredPosition(), std::make_pair(3, 5));
    EXPECT_EQ(test::ReadFileBytes(caseDir.File("Trelan.cfg")), cfg);
    EXPECT_EQ(doc->Kupac().FindByCode(302), 2);
    EXPECT_EQ(doc->Kupac().FindByCode(401), 0);
    EXPECT_NE(doc->FindGoods("S3"), 0);
    for (const auto& e : std::filesystem::recursive_directory_iterator(caseDir.path())) {
      std::string n = e.path().filename();
      EXPECT_EQ(n.find(".unzip-"), std::string::npos) << n;
      EXPECT_NE(n, "junk.bin");
      EXPECT_NE(n, "FtpCa.pem");
      EXPECT_NE(n, "applied-04000");
    }
    doc.reset();
  }
}

// A flush or a write that fails anywhere in a download that applies a base
// archive (the tables closed, the archive unpacked, the tables opened and
// their indexes made) ends it with its failure, and leaves both tables open
// over the old data or the new, whole: every later lookup answers, and the
// next download brings the device where it should be.
TEST_P(DownloadTest, AFailedFlushOrWriteOfTheApplyStepLeavesTheTablesOpen) {
  Publish("ppc03000.zip");
  Publish("ppc04000.zip");
  Publish("ppc04001.zip");
  StartAt(3, 5);
  faults::Reset();
  faults::StopAfterWrite(0, faults::StopMode::Freeze);
  ASSERT_TRUE(doc->DownloadData());
  // Upper bounds of the writes and flushes of the whole download.
  const int counts[] = {faults::WriteCount(), faults::FlushCount()};
  faults::Reset();
  doc.reset();
  int cases = 0, failed = 0;
  for (faults::Op op : {faults::Op::Write, faults::Op::Flush}) {
    const int most = counts[op == faults::Op::Write ? 0 : 1];
    for (int n = 1; n <= most; ++n) {
      SCOPED_TRACE(testing::Message() << (op == faults::Op::Write ? "write " : "flush ") << n << " of at most "
                                      << most << " fails");
      test::ScratchFolder runDir;
      test::ScriptedUi runUi;
      Configure();
      StartAt(3, 5);
      faults::FailNth(op, n, CFileException::hardIO);
      const bool done = doc->DownloadData();
      faults::Reset();
      ++cases;
      const int before = testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
      // The same document, without a restart: both tables answer, over the
      // old data set or the new one, each whole.
      try {
        const bool oldCustomers = doc->Kupac().FindByCode(301) == 1 && doc->Kupac().FindByCode(302) == 2;
        const bool newCustomers = doc->Kupac().FindByCode(401) == 1 && doc->Kupac().FindByCode(402) == 2;
        EXPECT_TRUE(oldCustomers != newCustomers) << "old " << oldCustomers << ", new " << newCustomers;
        const bool oldGoods = doc->FindGoods("S3") == 1, newGoods = doc->FindGoods("S4") == 1;
        EXPECT_TRUE(oldGoods != newGoods) << "old " << oldGoods << ", new " << newGoods;
        if (done) {
          EXPECT_TRUE(newCustomers && newGoods);
        }
      } catch (const CException& e) {
        char16_t text[256] = {};
        e.GetErrorMessage(text, 256, nullptr);
        ADD_FAILURE() << "a lookup after the download failed: " << U8(text);
      }
      // The next download, still without a restart, applies what is left.
      runUi.shown.clear();
      EXPECT_TRUE(doc->DownloadData()) << (runUi.shown.empty() ? "" : runUi.Texts().back());
      // (A failed save of the position keeps it in memory, for the next save.)
      EXPECT_EQ(std::make_pair(theCfg.local.updSeries, theCfg.local.updNext), std::make_pair(4, 2));
      EXPECT_EQ(doc->Kupac().FindByCode(401), 1);
      EXPECT_EQ(doc->Kupac().FindByCode(4001), 3);
      EXPECT_EQ(doc->FindGoods("S4"), 1);
      doc.reset();
      if (testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != before) ++failed;
    }
  }
  std::printf("apply step: %d failed writes and flushes tried, %d left a table unusable\n", cases, failed);
}

// A damaged update archive (the office still uploading it, a broken
// transfer, a file that is no archive) stops the download like any failure
// of the apply step: the archive is named, what was applied before it stays,
// the position is not stored, and the next download fetches it again.
TEST_P(DownloadTest, ADamagedArchiveStopsTheDownloadAndIsFetchedAgain) {
  const std::string good = test::ZipBytes(ArchiveEntries(3, 6));
  std::string flipped = good;
  for (size_t i = 40; i < 120; ++i) flipped[i] = static_cast<char>(flipped[i] ^ 0x5a);
  std::vector<ZipEntry> cutShort = ArchiveEntries(3, 6);
  cutShort[2].declaredSize = 1000;  // the marker declares more than it holds
  std::vector<ZipEntry> tooBig = ArchiveEntries(3, 6);
  tooBig.push_back({"slike.bin", std::string(60000, 'x')});
  const std::string unpack = "Greška:\nFajl: ppc03006.zip - Pristup izvan fajla.";
  struct Case { const char* what; std::string bytes; std::string message; rlim_t fileLimit; } cases[] = {
      {"cut in half", good.substr(0, good.size() / 2), unpack, 0},
      {"bytes damaged", flipped, unpack, 0},
      {"no zip archive", "Ovo nije arhiva.", unpack, 0},
      {"empty file", "", unpack, 0},
      {"archive without entries", test::ZipBytes({}), unpack, 0},
      {"an entry cut short", test::ZipBytes(cutShort), unpack, 0},
      {"an entry that does not fit", test::ZipBytes(tooBig), "Greška:\nFajl: ppc03006.zip - Disk prepunjen.",
       30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchFolder caseDir;
    test::ScriptedUi caseUi;
    Configure();
    std::filesystem::remove_all(server.HostPath("data"));
    Publish("ppc03000.zip");
    Publish("ppc03005.zip");
    server.AddFile("data/ppc03006.zip", c.bytes);
    Publish("ppc03007.zip");
    StartAt(3, 5);
    {
      std::optional<FileSizeLimit> limit;
      if (c.fileLimit) limit.emplace(c.fileLimit);
      EXPECT_FALSE(doc->DownloadData());
    }
    EXPECT_EQ(caseUi.Texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(caseUi.waitDepth, 0);
    EXPECT_EQ(StoredPosition(), std::make_pair(3, 5));
    EXPECT_EQ(doc->Kupac().FindByCode(3005), 3);  // applied before the damaged one
    EXPECT_EQ(doc->Kupac().FindByCode(3007), 0);
    EXPECT_FALSE(test::FileExists(caseDir.File("slike.bin")));
    for (const auto& e : std::filesystem::directory_iterator(caseDir.path()))
      EXPECT_EQ(std::string(e.path().filename()).find(".unzip-"), std::string::npos) << e.path();

    // Once the office has the archive whole, the next download takes it.
    server.AddFile("data/ppc03006.zip", good);
    caseUi.shown.clear();
    EXPECT_TRUE(doc->DownloadData());
    EXPECT_EQ(caseUi.Texts(), std::vector<std::string>{kDone});
    EXPECT_EQ(StoredPosition(), std::make_pair(3, 8));
    EXPECT_EQ(doc->Kupac().FindByCode(3007), 3);
    EXPECT_EQ(Markers(caseDir), (std::set<std::string>{"03005", "03006", "03007"}));
    doc.reset();
  }
}

// A base archive with an entry that would not leave room on the disk, or
// whose data files cannot be the tables' (another record size, a length
// that is not its records, more records than any table holds) is refused
// before anything is written, and the old tables stay in place and in use.
TEST_P(DownloadTest, AnImplausibleBaseArchiveIsRefusedAndTheOldTablesStay) {
  auto base = [](const std::function<void(std::vector<ZipEntry>&)>& change) {
    std::vector<ZipEntry> e = ArchiveEntries(4, 0);
    change(e);
    return test::ZipBytes(e);
  };
  auto roba = [](std::vector<ZipEntry>& e) -> std::string& { return e[1].data; };
  auto put32 = [](std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  };
  // The largest size this zip reader can take from an archive.
  constexpr uint64_t kLargest = 0xFFFFFFFF;
  struct Case { const char* what; std::string bytes; std::string message; int64_t freeSpace = -1; } cases[] = {
      {"an entry that leaves no room", base([](auto& e) { e.push_back({"slike.bin", std::string(60000, 'x')}); }),
       "Greška:\nFajl: ppc04000.zip - Disk prepunjen.", kSpareBytes + 30000},
      {"goods of 4 GiB", base([&](auto& e) { e[1].declaredSize = kLargest; }),
       "Greška:\nFajl: RobaPc.dat - Pristup izvan fajla."},
      {"another record size", base([&](auto& e) { put32(roba(e), 4, 71); }),
       "Greška:\nFajl: RobaPc.dat - Veličina zapisa razlikuje se od očekivane"},
      {"count beyond its records", base([&](auto& e) { put32(roba(e), 0, 5); }),
       "Greška:\nFajl: RobaPc.dat - Pristup izvan fajla."},
      {"a record and a half", base([&](auto& e) { roba(e) += std::string(36, '\0'); }),
       "Greška:\nFajl: RobaPc.dat - Veličina zapisa razlikuje se od očekivane"},
      {"a million and one records", base([&](auto& e) {
         roba(e) = std::string(12 + 1000001 * size_t{RobaRec::kSize}, '\0');
         put32(roba(e), 0, 1000001);
         put32(roba(e), 4, RobaRec::kSize);
       }),
       "Greška:\nFajl: RobaPc.dat - Pristup izvan fajla."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchFolder caseDir;
    test::ScriptedUi caseUi;
    Configure();
    std::filesystem::remove_all(server.HostPath("data"));
    Publish("ppc03000.zip");
    server.AddFile("data/ppc04000.zip", c.bytes);
    StartAt(3, 5);
    const std::string customers = test::ReadFileBytes(caseDir.File("KupacPc.dat"));
    const std::string goods = test::ReadFileBytes(caseDir.File("RobaPc.dat"));
    faults::LimitFreeSpace(c.freeSpace);
    EXPECT_FALSE(doc->DownloadData());
    faults::Reset();
    EXPECT_EQ(caseUi.Texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(StoredPosition(), std::make_pair(3, 5));
    EXPECT_EQ(test::ReadFileBytes(caseDir.File("KupacPc.dat")), customers);
    EXPECT_EQ(test::ReadFileBytes(caseDir.File("RobaPc.dat")), goods);
    EXPECT_EQ(doc->Kupac().FindByCode(302), 2);
    EXPECT_EQ(doc->Kupac().FindByCode(401), 0);
    EXPECT_NE(doc->FindGoods("S3"), 0);
    for (const auto& e : std::filesystem::directory_iterator(caseDir.path())) {
      std::string n = e.path().filename();
      EXPECT_EQ(n.find(".unzip-"), std::string::npos) << n;
      EXPECT_NE(n, "slike.bin");
      EXPECT_NE(n, "applied-04000");
    }
    doc.reset();
  }
}

// Archive entries that would land outside the program folder or plant a
// link are left out; the archive is applied all the same.
TEST_P(DownloadTest, HostileArchiveEntriesAreLeftOut) {
  std::vector<ZipEntry> entries = ArchiveEntries(3, 5);
  entries.push_back({"../escaped", "x"});
  entries.push_back({"sub/../../escaped2", "x"});
  entries.push_back({"/tmp/trelan-absolute-entry", "x"});
  entries.push_back({"link", "/etc/passwd", 0120777});
  entries.push_back({"C:evil", "x"});
  Publish("ppc03000.zip");
  server.AddFile("data/ppc03005.zip", test::ZipBytes(entries));
  StartAt(3, 5);
  EXPECT_TRUE(doc->DownloadData());
  EXPECT_EQ(StoredPosition(), std::make_pair(3, 6));
  EXPECT_EQ(doc->Kupac().FindByCode(3005), 3);
  std::string parent = std::filesystem::path(dir.path()).parent_path().parent_path().string() + "/";
  EXPECT_FALSE(test::FileExists(parent + "escaped"));
  EXPECT_FALSE(test::FileExists(parent + "escaped2"));
  EXPECT_FALSE(test::FileExists("/tmp/trelan-absolute-entry"));
  EXPECT_FALSE(std::filesystem::is_symlink(dir.File("link")));
  EXPECT_FALSE(test::FileExists(dir.File("C:evil")));
}

// An update archive is applied to open tables: a data or index file it
// carries would take the place of a file the table still writes to, and the
// table's index would no longer match its data. Such entries are left out.
TEST_P(DownloadTest, AnUpdateArchiveReplacesNoFileOfTheOpenTables) {
  std::vector<ZipEntry> entries = ArchiveEntries(3, 5);
  const std::string otherData = test::RecordFileBytes(std::vector<KupacRec>{test::Kupac(777, "Tuđi")});
  entries.push_back({"KupacPc.dat", otherData});
  entries.push_back({"./RobaPc.idx", "not an index"});
  Publish("ppc03000.zip");
  server.AddFile("data/ppc03005.zip", test::ZipBytes(entries));
  StartAt(3, 5);
  EXPECT_TRUE(doc->DownloadData());
  EXPECT_EQ(StoredPosition(), std::make_pair(3, 6));
  EXPECT_EQ(doc->Kupac().FindByCode(3005), 3);
  EXPECT_EQ(doc->Kupac().FindByCode(301), 1);
  // What the tables hold on disk is what a fresh start finds.
  doc.reset();
  doc = std::make_unique<CTrelanDoc>(theCfg);
  EXPECT_EQ(doc->Kupac().FindByCode(777), 0);
  EXPECT_EQ(doc->Kupac().FindByCode(3005), 3);
  EXPECT_EQ(doc->Kupac().FindByCode(302), 2);
  EXPECT_NE(doc->FindGoods("S3"), 0);
}

// Server names that are no plain file names never become device files.
TEST_P(DownloadTest, HostileListingNamesAreNeverUsed) {
  Publish("ppc03000.zip");
  server.AddFile("data/ppc03005\\..\\..\\evil.zip", test::ZipBytes(ArchiveEntries(3, 5)));
  Publish("ppc03006.zip");
  StartAt(3, 5);
  EXPECT_TRUE(doc->DownloadData());
  EXPECT_EQ(StoredPosition(), std::make_pair(3, 7));
  EXPECT_EQ(Markers(), std::set<std::string>{"03006"});
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(std::string(e.path().filename()).find('\\'), std::string::npos);
  EXPECT_FALSE(ArchivesLeft());
}

// Each download writes its line into the sync log: the archives taken and
// the result, for a failure the report the operator saw, never the password.
TEST_P(DownloadTest, EachDownloadWritesItsLineIntoTheSyncLog) {
  Publish("ppc03000.zip");
  Publish("ppc03005.zip");
  StartAt(3, 5);
  ASSERT_TRUE(doc->DownloadData());
  SetFieldText(theCfg.local.ftpPassword, u"pogrešna-" + server.password());
  theCfg.SaveLocal();
  EXPECT_FALSE(doc->DownloadData());
  const std::string log = test::ReadFileBytes(dir.File("trelan.log"));
  const size_t nl = log.find('\n');
  ASSERT_NE(nl, std::string::npos) << log;
  EXPECT_NE(log.substr(0, nl).find("\tdownload\tok\tppc03005.zip"), std::string::npos) << log;
  EXPECT_NE(log.find("\tdownload\tfailed\t\tFTP greška: / Nije uspelo logovanje na ftp server. / Server je odbio "
                     "prijavu: proverite korisnika i lozinku.\n",
                     nl),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find(server.passwordUtf8()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Servers, DownloadTest,
                         ::testing::Values(FtpServer::Kind::pyftpdlib, FtpServer::Kind::vsftpd),
                         [](const auto& server) { return std::string(FtpServer::Name(server.param)); });

}  // namespace
}  // namespace trelan
