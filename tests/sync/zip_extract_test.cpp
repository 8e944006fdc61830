/*
 * Builds small archives in scratch folders, unpacks them with ExtractZip and compares the counters
 * and cause it returns with what is then on the disk. Two outcomes are kept apart throughout: a
 * refused entry is skipped and counted while the others still go in, whereas a damaged entry or a
 * full disk stops the whole archive and leaves the old files as they were. Tests that expect old
 * files to survive write them first, so that a partial replacement shows up.
 */
#include "sync/ZipExtract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/Faults.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncTestUtil.h"

namespace trelan {
namespace {

using test::FileExists;
using test::MakeZip;
using test::ReadFileBytes;
using test::ScratchFolder;
using test::ZipEntry;

TEST(ZipExtractTest, EntryNames) {
  // Dots matter only when they make up a whole path component: "a..b" is an ordinary name.
  for (const char* ok : {"KupacPc.dat", "sub/dir/file.txt", "a..b", "dir/", "./x"})
    EXPECT_TRUE(IsSafeEntryName(ok)) << ok;
  // "a/.." is refused although it would resolve to the folder itself, so a name isn't judged by
  // where it ends up. Backslashes and drive prefixes are refused too, though on Linux they are
  // plain characters in a file name.
  for (const char* bad : {"", "/etc/passwd", "../x", "a/../../x", "a/..", "C:x", "c:/x", "a\\b", "\\x"})
    EXPECT_FALSE(IsSafeEntryName(bad)) << bad;
}

TEST(ZipExtractTest, FilesFoldersAndReplacement) {
  ScratchFolder dir;
  // The old text is longer than the new one, so writing over it without truncating would leave its
  // tail behind "new".
  test::WriteFileBytes(dir.File("RobaPc.dat"), "old contents that are longer");
  std::string big(300000, 'q');
  MakeZip(dir.File("a.zip"), {{"RobaPc.dat", "new"},
                              {"sub/deep/file.bin", big},
                              {"empty/", ""},
                              {"Trelan.cfg", std::string(1184, '\0')}});
  ExtractResult r = ExtractZip(dir.wpath() + u"a.zip", dir.wpath());
  // The folder entry "empty/" counts as extracted, which makes four. The parents "sub" and
  // "sub/deep" have no entries of their own; they are created on the way and not counted.
  EXPECT_EQ(r.extracted, 4);
  EXPECT_EQ(r.refused, 0);
  EXPECT_EQ(ReadFileBytes(dir.File("RobaPc.dat")), "new");
  EXPECT_EQ(ReadFileBytes(dir.File("sub/deep/file.bin")), big);
  struct stat st;
  ASSERT_EQ(stat(dir.File("empty").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(test::FileSize(dir.File("Trelan.cfg")), 1184);
}

// Entries that would land outside the folder or plant a link are left out;
// the rest of the archive is still unpacked, and nothing else is touched.
TEST(ZipExtractTest, HostileEntriesAreLeftOut) {
  ScratchFolder outer;
  // The target folder sits inside the scratch folder, so "../escaped.txt" would land in outer,
  // where the checks below can look for it.
  std::string inner = outer.File("prog/");
  ASSERT_EQ(mkdir(inner.c_str(), 0755), 0);
  MakeZip(outer.File("evil.zip"), {{"../escaped.txt", "x"},
                                   {"sub/../../escaped2.txt", "x"},
                                   {outer.File("absolute.txt"), "x"},
                                   {"C:evil.txt", "x"},
                                   {"dir\\evil.txt", "x"},
                                   {"link", outer.File("target"), 0120777},
                                   {"good.txt", "fine"}});
  ExtractResult r = ExtractZip(Utf8ToWide(outer.File("evil.zip")), Utf8ToWide(inner));
  EXPECT_EQ(r.extracted, 1);
  EXPECT_EQ(r.refused, 6);
  EXPECT_EQ(ReadFileBytes(inner + "good.txt"), "fine");
  EXPECT_FALSE(FileExists(outer.File("escaped.txt")));
  EXPECT_FALSE(FileExists(outer.File("escaped2.txt")));
  EXPECT_FALSE(FileExists(outer.File("absolute.txt")));
  EXPECT_FALSE(FileExists(inner + "C:evil.txt"));
  EXPECT_FALSE(FileExists(inner + "dir\\evil.txt"));
  struct stat st;
  // lstat looks at the link itself. Nothing creates "target", so stat would fail on a dangling
  // link as well and hide that it had been planted.
  EXPECT_NE(lstat((inner + "link").c_str(), &st), 0);
}

// The device's own settings, orders and remarks exist nowhere else, and the
// program runs from the same folder: an archive replaces none of them.
TEST(ZipExtractTest, DeviceFilesAndProgramsAreNeverReplaced) {
  ScratchFolder dir;
  test::WriteFileBytes(dir.File("Nard.dat"), "orders");
  test::WriteFileBytes(dir.File("trelan-cli"), "program");
  ASSERT_EQ(chmod(dir.File("trelan-cli").c_str(), 0755), 0);
  MakeZip(dir.File("a.zip"), {{"Nard.dat", "x"},
                              {"items.IDX", "x"},
                              {"Local.cfg", "x"},
                              {"Rem.dat", "x"},
                              {"./Nard.dat", "x"},
                              {".//./Local.cfg", "x"},
                              {"trelan-cli", "evil"},
                              {"tool.sh", "#!/bin/sh", 0100755},
                              {"Trelan.cfg", std::string(1184, '\0')}});
  ExtractResult r = ExtractZip(dir.wpath() + u"a.zip", dir.wpath());
  // The seven are the four device files, the two spellings with "./" in front, and trelan-cli,
  // which is already there as an executable. The new tool.sh and Trelan.cfg do go in.
  EXPECT_EQ(r.refused, 7);
  EXPECT_EQ(r.extracted, 2);
  EXPECT_EQ(ReadFileBytes(dir.File("Nard.dat")), "orders");
  EXPECT_EQ(ReadFileBytes(dir.File("trelan-cli")), "program");
  EXPECT_FALSE(FileExists(dir.File("items.IDX")));
  EXPECT_FALSE(FileExists(dir.File("Local.cfg")));
  struct stat st;
  ASSERT_EQ(stat(dir.File("tool.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0u) << "nothing unpacked is executable";
  // The comparison ignores case and leading "./" parts, but it holds only for the program folder
  // itself: the same name in a subfolder is not protected.
  EXPECT_TRUE(IsDeviceOwnedName(u"REM.DAT"));
  EXPECT_TRUE(IsDeviceOwnedName(u"./local.cfg"));
  EXPECT_FALSE(IsDeviceOwnedName(u"sub/Local.cfg"));
  EXPECT_FALSE(IsDeviceOwnedName(u"Trelan.cfg"));
}

TEST(ZipExtractTest, DamagedOrMissingArchiveExtractsNothingAndLeavesNoTemporaries) {
  ScratchFolder dir;
  EXPECT_EQ(ExtractZip(dir.wpath() + u"missing.zip", dir.wpath()).cause, CFileException::fileNotFound);
  test::WriteFileBytes(dir.File("junk.zip"), "this is not a zip archive at all");
  ExtractResult junk = ExtractZip(dir.wpath() + u"junk.zip", dir.wpath());
  EXPECT_EQ(junk.extracted, 0);
  EXPECT_EQ(junk.cause, CFileException::endOfFile);

  // Corrupt the deflated data of the one entry: its CRC check fails, the old
  // target stays, and no temporary file is left behind.
  test::WriteFileBytes(dir.File("KupacPc.dat"), "old");
  std::string data(20000, '\0');
  // The low byte repeats only after 2048 positions, so the deflated entry stays long enough for
  // the damage below to fall inside its data; a run of equal bytes would shrink to almost nothing.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) >> 3);
  MakeZip(dir.File("bad.zip"), {{"KupacPc.dat", data}});
  std::string zip = ReadFileBytes(dir.File("bad.zip"));
  // The local header takes 30 bytes and the name 11, so offset 60 lies past both and the entry is
  // still found. XOR with a nonzero value changes each byte it touches.
  for (size_t i = 60; i < 400 && i < zip.size(); ++i) zip[i] = static_cast<char>(zip[i] ^ 0x55);
  test::WriteFileBytes(dir.File("bad.zip"), zip);
  ExtractResult r = ExtractZip(dir.wpath() + u"bad.zip", dir.wpath());
  EXPECT_EQ(r.extracted, 0);
  EXPECT_EQ(r.cause, CFileException::endOfFile);
  EXPECT_EQ(ReadFileBytes(dir.File("KupacPc.dat")), "old");
  std::string listing;
  // The -a is needed because names that begin with a dot are otherwise not listed, and the check
  // would pass whatever was left behind.
  test::RunCommand("ls -a " + dir.path(), &listing);
  EXPECT_EQ(listing.find(".unzip-"), std::string::npos) << listing;
}

// Entries of several MiB unpack on threads of their own beside the next
// ones; the archive still goes in whole or not at all, the first failure in
// archive order is the one told, and no temporary stays behind.
TEST(ZipExtractTest, LargeEntriesUnpackedSideBySideGoInWholeOrNotAtAll) {
  // Different seeds shift the pattern, so contents swapped between the entries would be noticed.
  auto pattern = [](size_t n, int seed) {
    std::string d(n, '\0');
    for (size_t i = 0; i < n; ++i) d[i] = static_cast<char>(((i + seed) * 7919) >> 5);
    return d;
  };
  const std::string a = pattern(6 << 20, 1), b = pattern(5 << 20, 2), c = pattern(20000, 3);
  const std::vector<ZipEntry> entries = {{"a.bin", a}, {"b.bin", b}, {"c.txt", c}};
  const std::string good = test::ZipBytes(entries);
  // The deflated data of entry `which` damaged a little way into it.
  auto damaged = [&good](int which) {
    std::string zip = good;
    size_t at = 0;
    // Each step searches from 4 bytes past the last signature, so which = 1 stops at the second
    // entry's local header. The damage starts 200 bytes on, beyond the 30-byte header and the
    // 5-byte name.
    for (int k = 0; k <= which; ++k) at = zip.find("PK\x03\x04", k == 0 ? 0 : at + 4);
    for (size_t i = at + 200; i < at + 600 && i < zip.size(); ++i) zip[i] = static_cast<char>(zip[i] ^ 0x55);
    return zip;
  };
  struct Case {
    const char* what;
    std::string zip;
    // In the last case 8 MiB are free beyond the spare: enough for the 6 MiB or the 5 MiB entry
    // alone, but not for the 11 MiB of both. Room must therefore be reckoned across entries still
    // being unpacked.
    int64_t freeBytes;  // -1: the disk's own
    int32_t cause;
  } cases[] = {
      {"every entry whole", good, -1, 0},
      {"the first large entry damaged", damaged(0), -1, CFileException::endOfFile},
      {"the second large entry damaged", damaged(1), -1, CFileException::endOfFile},
      {"the small entry after them damaged", damaged(2), -1, CFileException::endOfFile},
      {"room for each large entry, not for both", good, kSpareBytes + (8 << 20), CFileException::diskFull},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ScratchFolder dir;
    for (const char* name : {"a.bin", "b.bin", "c.txt"}) test::WriteFileBytes(dir.File(name), "old");
    test::WriteFileBytes(dir.File("x.zip"), k.zip);
    faults::Reset();
    if (k.freeBytes >= 0) faults::LimitFreeSpace(k.freeBytes);
    ExtractResult r = ExtractZip(dir.wpath() + u"x.zip", dir.wpath());
    // Lifts the limit at once, so that it reaches neither the checks nor the files written for the
    // next case.
    faults::Reset();
    EXPECT_EQ(r.cause, k.cause);
    if (k.cause == 0) {
      EXPECT_EQ(r.extracted, 3);
      // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing megabytes of binary
      // data.
      EXPECT_TRUE(ReadFileBytes(dir.File("a.bin")) == a);
      EXPECT_TRUE(ReadFileBytes(dir.File("b.bin")) == b);
      EXPECT_TRUE(ReadFileBytes(dir.File("c.txt")) == c);
    } else {
      EXPECT_EQ(r.failed, 1);
      // Even when only the last, small entry is damaged, the two large ones before it must not
      // have replaced their targets.
      for (const char* name : {"a.bin", "b.bin", "c.txt"}) EXPECT_EQ(ReadFileBytes(dir.File(name)), "old") << name;
    }
    std::string listing;
    test::RunCommand("ls -a " + dir.path(), &listing);
    EXPECT_EQ(listing.find(".unzip-"), std::string::npos) << listing;
  }
}

TEST(ZipExtractTest, Utf8AndCodePageNames) {
  ScratchFolder dir;
  // The same letter is stored once as UTF-8 and marked so, once as the single code page byte 0x9a;
  // both must reach the disk as UTF-8. The literal is split because the "e" after it would be read
  // as another hex digit.
  MakeZip(dir.File("n.zip"), {{"\xc5\xa1ifre.txt", "u", 0100644, true}, {"\x9a" "ema.txt", "a"}});
  ExtractResult r = ExtractZip(dir.wpath() + u"n.zip", dir.wpath());
  EXPECT_EQ(r.extracted, 2);
  EXPECT_TRUE(FileExists(dir.File("\xc5\xa1ifre.txt")));
  EXPECT_TRUE(FileExists(dir.File("\xc5\xa1" "ema.txt")));
}

}  // namespace
}  // namespace trelan
