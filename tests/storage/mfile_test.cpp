// MFile: file layouts, record access and its errors, the block cache,
// SetCount, paths and scratch files, sharing, count recovery after a crash,
// Commit and damaged headers.
#include "storage/MFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Faults.h"
#include "platform/Folder.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"

namespace trelan {
namespace {

// Drives MFile against real files in a scratch folder and compares the outcome with file images
// built byte by byte. Rec, RecBytes and Header produce those images; the fixture's Fill and Open
// create and reopen A.dat, and Raised turns an exception into a value to inspect. Many tests close
// the writing object, often by ending its scope, before they read the bytes, since an exclusive
// file's header may reach the disk only then. Injected faults are shared state that outlives a
// test body, so the fixtures reset them. The block cache tests count on 227 records of this size
// filling one block.
constexpr int32_t kSize = 72;

// A record of kSize bytes that carries its own number.
std::vector<unsigned char> Rec(int32_t n) {
  // The fill byte is n * 7 cut to 8 bits, so record 3 is filled with 21, and the first four bytes
  // then hold n. The fill repeats after 256 records, as with 1 and 257; the stored number still
  // tells those apart.
  std::vector<unsigned char> r(kSize, static_cast<unsigned char>(n * 7));
  EncodeFixed32(r.data(), static_cast<uint32_t>(n));
  return r;
}

int32_t NumberOf(const std::vector<unsigned char>& r) { return static_cast<int32_t>(DecodeFixed32(r.data())); }

// The 12 bytes that open a file with FlagHeader: record count, record size and extension size,
// each 32 bits with the low byte first. The extension follows at offset 12, and record n starts at
// 12 + ext + (n - 1) * size.
std::string Header(int32_t count, int32_t size, int32_t ext) {
  unsigned char h[12];
  EncodeFixed32(h, static_cast<uint32_t>(count));
  EncodeFixed32(h + 4, static_cast<uint32_t>(size));
  EncodeFixed32(h + 8, static_cast<uint32_t>(ext));
  return std::string(reinterpret_cast<char*>(h), 12);
}

std::string RecBytes(int32_t n) {
  auto r = Rec(n);
  return std::string(r.begin(), r.end());
}

class MFileTest : public ::testing::Test {
protected:
  // A fault armed but not used up would otherwise strike the file operations of the next test. It
  // is cleared here, before the fixture's members are destroyed.
  void TearDown() override { faults::Reset(); }

  void Open(MFile& f, uint16_t flags = MFile::FlagHeader, int32_t ext = 0, const char16_t* name = u"A.dat") {
    f.OpenIn(dir.wpath(), name, kSize, flags, ext);
  }
  // A file with header holding records 1..n.
  void Fill(int32_t n, uint16_t flags = MFile::FlagHeader, int32_t ext = 0) {
    // The object closes on return, which writes the header. Callers can then open A.dat
    // exclusively or compare its bytes.
    MFile f;
    Open(f, flags, ext);
    for (int32_t i = 1; i <= n; ++i) f.WriteRecord(Rec(i).data(), i);
  }
  std::string Bytes(const std::string& name = "A.dat") const { return test::ReadFileBytes(dir.File(name)); }
  int64_t Size(const std::string& name = "A.dat") const { return test::FileSize(dir.File(name)); }

  // The MFileException that fn raises, or cause -1 when none.
  template <typename Fn>
  static MFileException Raised(Fn fn) {
    // Only MFileException is caught. A SimulatedStop passes through, and tests that expect a
    // CFileException use their own try block.
    try {
      fn();
    } catch (const MFileException& e) {
      return e;
    }
    return MFileException(-1, u"");
  }

  // GoogleTest builds a new fixture object for each test, so each starts with its own folder. The
  // folder also serves as MFile's program folder, which is why TempName, OpenTemp and an empty
  // folder argument lead here.
  test::ScratchFolder dir;
};

TEST_F(MFileTest, NewFileIsHeaderAndZeroExtension) {
  for (int32_t ext : {0, 4, 100}) {
    SCOPED_TRACE(testing::Message() << "extSize " << ext);
    {
      MFile f;
      Open(f, MFile::FlagHeader, ext);
      EXPECT_EQ(f.GetCount(), 0);
    }
    // With an extension of 4 the new file is 16 bytes long: 12 of header and 4 zeros.
    EXPECT_EQ(Bytes(), Header(0, kSize, ext) + std::string(ext, '\0'));
    // The extension size stored in an existing file wins over the argument, so the next round
    // needs a new file.
    std::remove(dir.File("A.dat").c_str());
  }
}

TEST_F(MFileTest, CountComesFromTheHeader) {
  Fill(3);
  EXPECT_EQ(Bytes(), Header(3, kSize, 0) + RecBytes(1) + RecBytes(2) + RecBytes(3));
  // The header rules: a stale count hides the record behind it.
  test::WriteFileBytes(dir.File("A.dat"), Header(2, kSize, 0) + RecBytes(1) + RecBytes(2) + RecBytes(3));
  MFile f;
  Open(f);
  EXPECT_EQ(f.GetCount(), 2);
}

TEST_F(MFileTest, ExtensionFromTheFileOverridesTheArgument) {
  // The extension moves record 1 to offset 12 + 4 = 16. Reading it correctly below shows that the
  // stored size, not the argument 0, sets the record offsets.
  test::WriteFileBytes(dir.File("A.dat"), Header(1, kSize, 4) + "EXT!" + RecBytes(1));
  MFile f;
  Open(f, MFile::FlagHeader, 0);
  EXPECT_EQ(f.ExtSize(), 4);
  char ext[4];
  f.ReadExt(ext);
  EXPECT_EQ(std::string(ext, 4), "EXT!");
  std::vector<unsigned char> r(kSize);
  f.ReadRecord(r.data(), 1);
  EXPECT_EQ(r, Rec(1));
  // WriteExt takes no length: it writes ExtSize() bytes, here 4, so the caller's buffer must hold
  // that many. The record behind the extension stays where it is.
  f.WriteExt("new!");
  f.CloseFile();
  EXPECT_EQ(Bytes(), Header(1, kSize, 4) + "new!" + RecBytes(1));
}

// The count is the length divided by the record size, rounded down: 143 bytes hold one whole
// record of 72, and 71 bytes hold none.
TEST_F(MFileTest, WithoutHeaderTheCountComesFromTheLength) {
  const struct {
    size_t length;
    int32_t count;
  } cases[] = {{0, 0}, {kSize - 1, 0}, {kSize, 1}, {2 * kSize - 1, 1}, {2 * kSize, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.length);
    test::WriteFileBytes(dir.File("A.cfg"), std::string(c.length, 'r'));
    MFile f;
    Open(f, 0, 0, u"A.cfg");
    EXPECT_EQ(f.GetCount(), c.count);
  }
}

TEST_F(MFileTest, WithoutHeaderRecordsStartAtOffsetZero) {
  {
    MFile f;
    Open(f, 0, 16, u"A.cfg");  // the extension size is ignored without header
    EXPECT_EQ(f.ExtSize(), 0);
    f.WriteRecord(Rec(1).data(), 1);
    f.WriteRecord(Rec(2).data(), 2);
  }
  // Neither the 12 header bytes nor the 16 requested extension bytes come before record 1, so
  // record 2 starts at offset 72.
  EXPECT_EQ(Bytes("A.cfg"), RecBytes(1) + RecBytes(2));
}

TEST_F(MFileTest, WrongRecordSizeIsCause15WithTheFileLeftOpen) {
  Fill(1);
  MFile f;
  MFileException e = Raised([&] { f.OpenIn(dir.wpath(), u"A.dat", kSize + 1, MFile::FlagHeader, 0); });
  EXPECT_EQ(e.cause, MFileException::badRecordSize);
  EXPECT_EQ(e.ErrorMessage(), u"Greška:\nFajl: A.dat - Veličina zapisa razlikuje se od očekivane");
  // The mismatch is raised after the file has been opened, and the object keeps it. Whoever
  // catches this error must close the object, or the exclusive hold stays and other openers get a
  // sharing violation.
  EXPECT_TRUE(f.IsOpen());
  MFile other;
  EXPECT_EQ(Raised([&] { Open(other); }).cause, CFileException::sharingViolation);
  f.CloseFile();
  EXPECT_FALSE(f.IsOpen());
  Open(other);
  EXPECT_EQ(other.GetCount(), 1);
}

// Reads are bounded on both sides, writes only from below, because a write past the end extends
// the file. A refused call changes neither the count nor the open state, so one object can serve
// the whole table.
TEST_F(MFileTest, RecordNumberErrors) {
  Fill(2);
  MFile f;
  Open(f);
  std::vector<unsigned char> r(kSize);
  const struct {
    const char* what;
    bool write;
    int32_t n;
    int32_t cause;
    const char16_t* text;
  } cases[] = {
      {"read past the end", false, 3, CFileException::endOfFile, u"Pristup izvan fajla."},
      {"read far past the end", false, INT_MAX, CFileException::endOfFile, u"Pristup izvan fajla."},
      {"read record 0", false, 0, MFileException::badReadRecordNo, u"Čitanje sloga redni br. manji od 1"},
      {"read record -1", false, -1, MFileException::badReadRecordNo, u"Čitanje sloga redni br. manji od 1"},
      {"write record 0", true, 0, MFileException::badWriteRecordNo, u"Upis sloga redni br. manji od 1"},
      {"write record -5", true, -5, MFileException::badWriteRecordNo, u"Upis sloga redni br. manji od 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MFileException e = Raised([&] {
      if (c.write) f.WriteRecord(r.data(), c.n);
      else f.ReadRecord(r.data(), c.n);
    });
    EXPECT_EQ(e.cause, c.cause);
    EXPECT_EQ(e.ErrorMessage(), std::u16string(u"Greška:\nFajl: A.dat - ") + c.text);
    EXPECT_EQ(f.GetCount(), 2);
    EXPECT_TRUE(f.IsOpen());
  }
}

TEST_F(MFileTest, PartialLastRecordReadsWithoutError) {
  test::WriteFileBytes(dir.File("A.cfg"), RecBytes(1) + "tail");
  MFile f;
  Open(f, 0, 0, u"A.cfg");
  EXPECT_EQ(f.GetCount(), 1);
  std::vector<unsigned char> r(kSize, 0);
  // The file is 76 bytes long, so record 2 starts at 72 and has only 4 bytes. A read that finds
  // part of a record succeeds although the count is 1; a caller of a file without header cannot
  // take success as proof of a full record.
  f.ReadRecord(r.data(), 2);
  EXPECT_EQ(std::string(r.begin(), r.begin() + 4), "tail");
}

TEST_F(MFileTest, WritingPastTheEndLeavesAGap) {
  {
    MFile f;
    Open(f);
    f.WriteRecord(Rec(1).data(), 1);
    // Record 5 lands at offset 12 + 4 * 72 = 300. The count jumps from 1 to 5, and records 2 to 4
    // become readable as zeros, so a caller that skips numbers must expect blank records.
    f.WriteRecord(Rec(5).data(), 5);
    EXPECT_EQ(f.GetCount(), 5);
  }
  EXPECT_EQ(Size(), 12 + 5 * kSize);
  MFile f;
  Open(f);
  EXPECT_EQ(f.GetCount(), 5);
  std::vector<unsigned char> r(kSize);
  f.ReadRecord(r.data(), 3);
  EXPECT_EQ(r, std::vector<unsigned char>(kSize, 0));
  f.ReadRecord(r.data(), 5);
  EXPECT_EQ(r, Rec(5));
}

TEST_F(MFileTest, FailedWriteKeepsTheCount) {
  MFile f;
  Open(f);
  f.WriteRecord(Rec(1).data(), 1);
  // Armed only after record 1 is written, so the first write it counts is that of record 2. The
  // count moves after the write has succeeded, and since the fault fires once, a retry with the
  // same number appends normally.
  faults::FailNth(faults::Op::Write, 1, CFileException::diskFull);
  MFileException e = Raised([&] { f.WriteRecord(Rec(2).data(), 2); });
  EXPECT_EQ(e.cause, CFileException::diskFull);
  EXPECT_EQ(e.ErrorMessage(), u"Greška:\nFajl: A.dat - Disk prepunjen.");
  EXPECT_EQ(f.GetCount(), 1);
  f.WriteRecord(Rec(2).data(), 2);
  EXPECT_EQ(f.GetCount(), 2);
}

TEST_F(MFileTest, OpenFailureNamesTheFileAndLeavesTheObjectClosed) {
  MFile f;
  // The folder is what is missing here, yet the exception carries only the file name and not the
  // path.
  MFileException e = Raised([&] { f.OpenIn(dir.wpath() + u"missing", u"Nard.dat", kSize, MFile::FlagHeader, 0); });
  EXPECT_EQ(e.cause, CFileException::fileNotFound);
  EXPECT_EQ(test::U8(e.fileName), "Nard.dat");
  EXPECT_FALSE(f.IsOpen());
}

TEST_F(MFileTest, SecondOpenIsASharingViolation) {
  MFile a, b;
  Open(a);
  MFileException e = Raised([&] { Open(b); });
  EXPECT_EQ(e.cause, CFileException::sharingViolation);
  EXPECT_EQ(e.ErrorMessage(), u"Greška:\nFajl: A.dat - Zadati režim deljivog pristupa fajlu nije moguć.");
  EXPECT_FALSE(b.IsOpen());
  // A shared opener does not get past an exclusive one either.
  EXPECT_EQ(Raised([&] { Open(b, MFile::FlagHeader | MFile::FlagShared); }).cause,
            CFileException::sharingViolation);
}

// Shared objects keep the header on disk current after each uncached write and take the count from
// there, so neither needs a Commit or a reopen to see the other's records. An exclusive file
// delays its header instead.
TEST_F(MFileTest, SharedOpenersSeeEachOthersRecords) {
  MFile a, b;
  Open(a, MFile::FlagHeader | MFile::FlagShared);
  Open(b, MFile::FlagHeader | MFile::FlagShared);
  a.WriteRecord(Rec(1).data(), 1);
  EXPECT_EQ(b.GetCount(), 1);
  b.WriteRecord(Rec(2).data(), 2);
  EXPECT_EQ(a.GetCount(), 2);
  std::vector<unsigned char> r(kSize);
  a.ReadRecord(r.data(), 2);
  EXPECT_EQ(r, Rec(2));
  EXPECT_EQ(Bytes().substr(0, 12), Header(2, kSize, 0));
}

TEST_F(MFileTest, SharedFileCommitsWhenTheCacheEnds) {
  MFile a, b;
  Open(a, MFile::FlagHeader | MFile::FlagShared);
  Open(b, MFile::FlagHeader | MFile::FlagShared);
  a.StartBuffering();
  a.WriteRecord(Rec(1).data(), 1);
  a.WriteRecord(Rec(2).data(), 2);
  EXPECT_EQ(b.GetCount(), 0);  // the cache keeps them for now
  // Ending the cache has to bring out both the block and the header: without the header the other
  // object would still count 0 records.
  a.EndBuffering();
  EXPECT_EQ(b.GetCount(), 2);
  std::vector<unsigned char> r(kSize);
  b.ReadRecord(r.data(), 2);
  EXPECT_EQ(r, Rec(2));
}

TEST_F(MFileTest, BlockCacheReadsThreeHundredRecordsInTwoBlocks) {
  Fill(300);
  MFile f;
  Open(f);
  f.StartBuffering();
  ASSERT_TRUE(f.IsBuffered());
  std::vector<unsigned char> r(kSize);
  // 227 records of 72 bytes fill the first block with 16344 bytes. Record 228 no longer fits and
  // forces the second disk read.
  for (int32_t n = 1; n <= 227; ++n) {
    f.ReadRecord(r.data(), n);
    ASSERT_EQ(r, Rec(n)) << "record " << n;
  }
  EXPECT_EQ(f.BlockReads(), 1);
  for (int32_t n = 228; n <= 300; ++n) {
    f.ReadRecord(r.data(), n);
    ASSERT_EQ(r, Rec(n)) << "record " << n;
  }
  EXPECT_EQ(f.BlockReads(), 2);
  EXPECT_EQ(Raised([&] { f.ReadRecord(r.data(), 301); }).cause, CFileException::endOfFile);
  f.EndBuffering();
  EXPECT_EQ(f.BlockWrites(), 0);
}

TEST_F(MFileTest, BlockCacheReadsOnlyUpToTheCount) {
  // A header that counts two of the three records on disk: the cache loads
  // two records, so the third stays hidden as it does without the cache.
  test::WriteFileBytes(dir.File("A.dat"), Header(2, kSize, 0) + RecBytes(1) + RecBytes(2) + RecBytes(3));
  MFile f;
  Open(f);
  f.StartBuffering();
  std::vector<unsigned char> r(kSize);
  f.ReadRecord(r.data(), 2);
  EXPECT_EQ(r, Rec(2));
  // Record 3 belongs to the block already loaded, so it is refused from memory and the number of
  // block reads stays at 1.
  EXPECT_EQ(Raised([&] { f.ReadRecord(r.data(), 3); }).cause, CFileException::endOfFile);
  EXPECT_EQ(f.BlockReads(), 1);
}

TEST_F(MFileTest, BlockCacheWritesBackOnlyTheDirtyBlock) {
  Fill(300);
  const std::string before = Bytes();
  MFile f;
  Open(f);
  f.StartBuffering();
  std::vector<unsigned char> r(kSize);
  f.ReadRecord(r.data(), 1);
  // Record 228 is the first of block 2. The block is loaded before the write, so that records 229
  // to 300 survive when it is written back as a whole.
  f.WriteRecord(Rec(1000).data(), 228);
  EXPECT_EQ(f.BlockReads(), 2);
  EXPECT_EQ(f.BlockWrites(), 0);  // block 1 was only read
  EXPECT_EQ(Bytes(), before);     // and block 2 is still in the cache
  f.EndBuffering();
  EXPECT_EQ(f.BlockWrites(), 1);
  std::string expected = before;
  // Record 228 sits at 12 + 227 * 72 = 16356. Comparing the whole file also shows that its
  // neighbours are untouched.
  expected.replace(12 + 227 * kSize, kSize, RecBytes(1000));
  EXPECT_EQ(Bytes(), expected);
}

TEST_F(MFileTest, BlockCacheAppendsRecords) {
  Fill(226);
  {
    MFile f;
    Open(f);
    f.StartBuffering();
    // Record 227 takes the last place in block 1 and 228 opens block 2, so the loop crosses a
    // block edge with unsaved changes. Block 1 has to be written out before the cache moves on.
    for (int32_t n = 227; n <= 230; ++n) f.WriteRecord(Rec(n).data(), n);
    EXPECT_EQ(f.GetCount(), 230);
    std::vector<unsigned char> r(kSize);
    // This record was appended a moment ago and has to be readable before the file is closed.
    // There is no EndBuffering afterwards: the destructor must save the last block and the header.
    f.ReadRecord(r.data(), 229);
    EXPECT_EQ(r, Rec(229));
  }
  MFile f;
  Open(f);
  EXPECT_EQ(f.GetCount(), 230);
  EXPECT_EQ(Size(), 12 + 230 * kSize);
  std::vector<unsigned char> r(kSize);
  for (int32_t n = 1; n <= 230; ++n) {
    f.ReadRecord(r.data(), n);
    ASSERT_EQ(NumberOf(r), n);
  }
}

TEST_F(MFileTest, BlockCacheRefusesRecordsAboveTheBlockSize) {
  MFile f;
  f.OpenIn(dir.wpath(), u"Big.dat", MFile::kBlockBytes + 1, MFile::FlagHeader, 0);
  // Not even one record fits into a block, so the call leaves caching off without an exception.
  // Callers that depend on the cache have to ask IsBuffered.
  f.StartBuffering();
  EXPECT_FALSE(f.IsBuffered());
}

TEST_F(MFileTest, BlockCacheCopesWithRecordNumbersNearTheLimit) {
  Fill(3);
  MFile f;
  Open(f);
  f.StartBuffering();
  std::vector<unsigned char> r(kSize);
  // The limits of the block around this record lie near INT_MAX, where 32-bit sums would overflow.
  // The read of record 3 that follows shows that the failed lookup leaves the cache usable.
  EXPECT_EQ(Raised([&] { f.ReadRecord(r.data(), INT_MAX); }).cause, CFileException::endOfFile);
  f.ReadRecord(r.data(), 3);
  EXPECT_EQ(r, Rec(3));
}

TEST_F(MFileTest, CommitWritesTheCachedBlockWithTheHeader) {
  Fill(2);
  MFile f;
  Open(f);
  f.StartBuffering();
  f.WriteRecord(Rec(3).data(), 3);
  // The bytes are compared while the object is still open and buffered, so Commit alone must have
  // written record 3 and the new count.
  f.Commit();
  EXPECT_EQ(Bytes(), Header(3, kSize, 0) + RecBytes(1) + RecBytes(2) + RecBytes(3));
  EXPECT_TRUE(f.IsBuffered());
  // The block stays loaded: reading it again costs no disk read.
  std::vector<unsigned char> r(kSize);
  f.ReadRecord(r.data(), 3);
  EXPECT_EQ(r, Rec(3));
  // The one read is the load that came before the write of record 3.
  EXPECT_EQ(f.BlockReads(), 1);
}

TEST_F(MFileTest, SetCountCutsOrExtendsAndWritesTheHeader) {
  Fill(5, MFile::FlagHeader, 8);
  {
    MFile f;
    Open(f, MFile::FlagHeader, 8);
    // SetCount writes the header at once, with no Commit or close in between. Cutting to 0 keeps
    // the extension, which leaves 12 + 8 = 20 bytes.
    f.SetCount(0);
    EXPECT_EQ(f.GetCount(), 0);
    EXPECT_EQ(Bytes(), Header(0, kSize, 8) + std::string(8, '\0'));
    f.SetCount(2);
    EXPECT_EQ(Size(), 12 + 8 + 2 * kSize);
    EXPECT_EQ(Bytes().substr(0, 12), Header(2, kSize, 8));
  }
  // Opened without FlagHeader, the old file's header and extension would be taken for record data.
  std::remove(dir.File("A.dat").c_str());
  Fill(5, 0);
  MFile f;
  Open(f, 0);
  f.SetCount(1);
  EXPECT_EQ(f.GetCount(), 1);
  EXPECT_EQ(Bytes(), RecBytes(1));
}

TEST_F(MFileTest, SetCountWhileBufferedDoesNotGrowTheFileAgain) {
  Fill(300);
  {
    MFile f;
    Open(f);
    f.StartBuffering();
    // This leaves an unsaved change in block 2, far behind the new end set by the next call. If
    // EndBuffering still wrote that block, the file would grow past its 10 records, or 732 bytes.
    f.WriteRecord(Rec(299).data(), 299);
    f.SetCount(10);
    f.EndBuffering();
    EXPECT_EQ(f.GetCount(), 10);
  }
  EXPECT_EQ(Size(), 12 + 10 * kSize);
}

TEST_F(MFileTest, OpenInJoinsFolderAndNameWithOneSeparator) {
  const std::u16string folder = dir.wpath();  // ends in a separator
  ASSERT_EQ(folder.back(), kPathSeparator);
  const std::u16string bare = folder.substr(0, folder.size() - 1);
  // The three forms must name the same file: folder with separator, folder without it, and empty,
  // which stands for the program folder.
  for (const auto& given : {folder, bare, std::u16string()}) {
    MFile f;
    f.OpenIn(given, u"A.dat", kSize, MFile::FlagHeader, 0);
    EXPECT_EQ(f.FilePath(), folder + u"A.dat");
    EXPECT_EQ(f.FileName(), u"A.dat");
  }
  EXPECT_EQ(MFile::ProgramFolder(), folder);
  EXPECT_EQ(MFile::JoinPath(u"x/", u"y"), u"x/y");
  EXPECT_EQ(MFile::JoinPath(u"x", u"y"), u"x/y");
  EXPECT_EQ(MFile::JoinPath(u"x\\", u"y"), u"x\\y");  // a device-style folder
}

TEST_F(MFileTest, OverlongPathIsRefused) {
  MFile f;
  // The name alone is as long as the limit, so the joined path exceeds it whatever the length of
  // the scratch folder.
  const std::u16string name(MFile::kMaxPath, u'n');
  EXPECT_EQ(Raised([&] { f.OpenIn(dir.wpath(), name, kSize, MFile::FlagHeader, 0); }).cause,
            CFileException::badPath);
  EXPECT_FALSE(f.IsOpen());
}

TEST_F(MFileTest, RemoveInDeletesOrRaisesThePlatformError) {
  test::WriteFileBytes(dir.File("Order.txt"), "x");
  MFile::RemoveIn(dir.wpath(), u"Order.txt");
  EXPECT_FALSE(test::FileExists(dir.File("Order.txt")));
  try {
    MFile::RemoveIn(dir.wpath(), u"Order.txt");
    ADD_FAILURE() << "no exception";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.cause, CFileException::fileNotFound);
  }
}

// The lowest free number is taken, so the gap at 2 is filled although 3 is already in use.
TEST_F(MFileTest, TempNameSkipsExistingNames) {
  EXPECT_EQ(MFile::TempName(), u"Sc0000.tmp");
  test::WriteFileBytes(dir.File("Sc0000.tmp"), "");
  test::WriteFileBytes(dir.File("Sc0001.tmp"), "");
  test::WriteFileBytes(dir.File("Sc0003.tmp"), "");
  EXPECT_EQ(MFile::TempName(), u"Sc0002.tmp");
}

TEST_F(MFileTest, TempNameWithEveryNameTakenIsAFullFolder) {
  // Four digits allow the names Sc0000.tmp to Sc9999.tmp. With all 10000 present the search has to
  // end with an error instead of reusing a name.
  for (int i = 0; i < 10000; ++i) test::WriteFileBytes(dir.File(Format("Sc%04d.tmp", i)), "");
  EXPECT_EQ(Raised([] { MFile::TempName(); }).cause, CFileException::directoryFull);
  MFile f;
  EXPECT_EQ(Raised([&] { f.OpenTemp(kSize, MFile::FlagHeader, 0); }).cause, CFileException::directoryFull);
  EXPECT_FALSE(f.IsOpen());
  // The object is not left marked temporary: a later file survives its close.
  Open(f);
  f.CloseFile();
  EXPECT_TRUE(test::FileExists(dir.File("A.dat")));
}

TEST_F(MFileTest, TempFileIsDeletedAtClose) {
  {
    MFile a, b;
    a.OpenTemp(kSize, MFile::FlagHeader | MFile::FlagShared, 0);
    EXPECT_EQ(a.FilePath(), dir.wpath() + u"Sc0000.tmp");
    EXPECT_TRUE(test::FileExists(dir.File("Sc0000.tmp")));
    MFile other;  // a scratch file is never shared, whatever the flags say
    EXPECT_EQ(Raised([&] { Open(other, MFile::FlagHeader | MFile::FlagShared, 0, u"Sc0000.tmp"); }).cause,
              CFileException::sharingViolation);
    b.OpenTemp(kSize, MFile::FlagHeader, 0);
    EXPECT_EQ(b.FileName(), u"Sc0001.tmp");
    a.WriteRecord(Rec(1).data(), 1);
    // Passing false does not save a scratch file: it is deleted on close regardless of the
    // argument.
    a.CloseFile(false);
    EXPECT_FALSE(test::FileExists(dir.File("Sc0000.tmp")));
    // b goes with its destructor.
  }
  EXPECT_FALSE(test::FileExists(dir.File("Sc0001.tmp")));
}

TEST_F(MFileTest, TempFileOnAnOpenObjectLeavesThePreviousFileAlone) {
  Fill(2);
  {
    MFile f;
    Open(f);
    // The open file has to be closed as an ordinary one before the object is marked temporary. In
    // the other order the close would delete A.dat.
    f.OpenTemp(kSize, MFile::FlagHeader, 0);
    EXPECT_EQ(f.FileName(), u"Sc0000.tmp");
  }
  EXPECT_EQ(Size(), 12 + 2 * kSize);
  EXPECT_FALSE(test::FileExists(dir.File("Sc0000.tmp")));
}

TEST_F(MFileTest, CloseFileCanDeleteAndTheObjectReopens) {
  MFile f;
  Open(f);
  f.WriteRecord(Rec(1).data(), 1);
  f.CloseFile(true);
  EXPECT_FALSE(test::FileExists(dir.File("A.dat")));
  // The new file differs in record size and has no header, so a record size or count carried over
  // from A.dat would show in the checks below.
  f.OpenIn(dir.wpath(), u"B.dat", 10, 0, 0);
  EXPECT_EQ(f.RecordSize(), 10);
  EXPECT_EQ(f.GetCount(), 0);
}

// A crash between a record write and the header write leaves a count that
// lags behind the records on disk.
class RecoverCountTest : public MFileTest {
protected:
  // Leaves A.dat with four records and a header that counts three. Callers must call faults::Reset
  // before they use the file again, because the frozen state goes on dropping writes.
  void CrashAfterFourthRecord() {
    MFile f;
    Open(f);
    for (int32_t n = 1; n <= 3; ++n) f.WriteRecord(Rec(n).data(), n);
    f.Commit();
    // Armed after the Commit, so the one write it lets through is that of record 4 and the header
    // on disk stays at 3.
    faults::StopAfterWrite(1, faults::StopMode::Freeze);
    EXPECT_THROW(f.WriteRecord(Rec(4).data(), 4), faults::SimulatedStop);
    // The destructor's header write is dropped: the process has ended.
  }
  void TearDown() override { faults::Reset(); }
};

TEST_F(RecoverCountTest, CrashLeavesTheHeaderBehind) {
  CrashAfterFourthRecord();
  faults::Reset();
  EXPECT_EQ(Bytes(), Header(3, kSize, 0) + RecBytes(1) + RecBytes(2) + RecBytes(3) + RecBytes(4));
  MFile f;
  Open(f);
  EXPECT_EQ(f.GetCount(), 3);
}

TEST_F(RecoverCountTest, FlagRecoverCountTakesTheCountFromTheLength) {
  CrashAfterFourthRecord();
  faults::Reset();
  {
    MFile f;
    Open(f, MFile::FlagHeader | MFile::FlagRecoverCount);
    // The file is 300 bytes long, and (300 - 12) / 72 gives 4, which overrides the stored 3. With
    // the stale count the append below would go to number 4 and overwrite the recovered record.
    ASSERT_EQ(f.GetCount(), 4);
    f.WriteRecord(Rec(5).data(), f.GetCount() + 1);
  }
  MFile f;
  Open(f);
  // Opened without the recovery flag: closing the recovered file has put the corrected count into
  // the header.
  ASSERT_EQ(f.GetCount(), 5);
  std::vector<unsigned char> r(kSize);
  for (int32_t n = 1; n <= 5; ++n) {
    f.ReadRecord(r.data(), n);
    EXPECT_EQ(r, Rec(n));
  }
}

TEST_F(RecoverCountTest, PartialRecordIsNotCountedAndGetsOverwritten) {
  // 160 bytes less the header make 148, which is two records and 4 bytes over, so the count
  // becomes 2. Record 3 then starts at 156, exactly on the leftover bytes, and covers them.
  test::WriteFileBytes(dir.File("A.dat"), Header(1, kSize, 0) + RecBytes(1) + RecBytes(2) + "half");
  MFile f;
  Open(f, MFile::FlagHeader | MFile::FlagRecoverCount);
  EXPECT_EQ(f.GetCount(), 2);
  f.WriteRecord(Rec(3).data(), 3);
  f.CloseFile();
  EXPECT_EQ(Bytes(), Header(3, kSize, 0) + RecBytes(1) + RecBytes(2) + RecBytes(3));
}

TEST_F(RecoverCountTest, NewFileSurvivesACrashBeforeItsFirstHeaderWrite) {
  {
    MFile f;
    // No Commit or clean close follows, so a later open has to cope with what creation and two
    // record writes left on disk. The length gives (160 - 12 - 4) / 72 = 2 records, which is right
    // only if the extension size of 4 is known as well.
    Open(f, MFile::FlagHeader | MFile::FlagRecoverCount, 4);
    f.WriteRecord(Rec(1).data(), 1);
    faults::StopAfterWrite(1, faults::StopMode::Freeze);
    EXPECT_THROW(f.WriteRecord(Rec(2).data(), 2), faults::SimulatedStop);
  }
  faults::Reset();
  MFile f;
  Open(f, MFile::FlagHeader | MFile::FlagRecoverCount, 4);
  EXPECT_EQ(f.ExtSize(), 4);
  ASSERT_EQ(f.GetCount(), 2);
  std::vector<unsigned char> r(kSize);
  f.ReadRecord(r.data(), 2);
  EXPECT_EQ(r, Rec(2));
}

TEST_F(MFileTest, CommitWritesTheHeaderAndFlushes) {
  MFile f;
  Open(f);
  f.WriteRecord(Rec(1).data(), 1);
  EXPECT_EQ(Bytes().substr(0, 12), std::string(12, '\0'));  // the header waits
  // The first flush in Commit is the one for the record data. Failing it shows the order of steps:
  // records written and flushed, then the header, then a second flush. A header flushed first
  // could count a record that a crash then loses.
  faults::FailNth(faults::Op::Flush, 1, CFileException::hardIO);
  try {
    f.Commit();
    ADD_FAILURE() << "Commit did not flush";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.cause, CFileException::hardIO);  // passes through unchanged
  }
  // The record's flush failed: the header that counts it is not written
  // before the record is on the disk.
  EXPECT_EQ(Bytes().substr(0, 12), std::string(12, '\0'));
  faults::Reset();
  f.Commit();  // the flushes are still pending and now succeed
  EXPECT_EQ(Bytes().substr(0, 12), Header(1, kSize, 0));
  EXPECT_EQ(faults::FlushCount(), 2);  // the record, then the header
  // The armed fault works as a detector: if this Commit flushed at all, it would throw and fail
  // the test.
  faults::FailNth(faults::Op::Flush, 1, CFileException::hardIO);
  f.Commit();  // nothing pending: no flush
}

// A bad count, extension or header length closes the object, while a bad record size leaves it
// open like any other size mismatch. An extension of -12 would put record 1 at offset 0, on top of
// the header.
TEST_F(MFileTest, DamagedHeaderIsAnErrorNotACrash) {
  const struct {
    const char* what;
    std::string bytes;
    int32_t cause;
    bool staysOpen;
  } cases[] = {
      {"negative count", Header(-1, kSize, 0) + RecBytes(1), CFileException::endOfFile, false},
      {"extension beyond the file", Header(0, kSize, 1000) + RecBytes(1), CFileException::endOfFile, false},
      {"negative extension", Header(0, kSize, -12), CFileException::endOfFile, false},
      {"short header", std::string("\1\0\0\0\x48", 5), CFileException::endOfFile, false},
      {"zero record size", Header(1, 0, 0) + RecBytes(1), MFileException::badRecordSize, true},
      {"negative record size", Header(1, -72, 0) + RecBytes(1), MFileException::badRecordSize, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteFileBytes(dir.File("A.dat"), c.bytes);
    MFile f;
    MFileException e = Raised([&] { Open(f); });
    EXPECT_EQ(e.cause, c.cause);
    EXPECT_EQ(test::U8(e.fileName), "A.dat");
    EXPECT_EQ(f.IsOpen(), c.staysOpen);
    // Runs in all cases, so CloseFile has to accept an object that is already closed. For the ones
    // still open it must not write a header over the damaged one.
    f.CloseFile();
    EXPECT_EQ(Bytes(), c.bytes);  // nothing was written over it
  }
}

// Opening does not compare the count with the length, so the error comes only when record 2, at
// offset 84, meets the end of the 84-byte file. With the cache on, the block holds one record
// although the count promises more, and a read must not hand out the unfilled rest.
TEST_F(MFileTest, HugeCountReadsAsEndOfFile) {
  test::WriteFileBytes(dir.File("A.dat"), Header(INT_MAX, kSize, 0) + RecBytes(1));
  MFile f;
  Open(f);
  std::vector<unsigned char> r(kSize);
  f.ReadRecord(r.data(), 1);
  EXPECT_EQ(r, Rec(1));
  EXPECT_EQ(Raised([&] { f.ReadRecord(r.data(), 2); }).cause, CFileException::endOfFile);
  f.StartBuffering();
  EXPECT_EQ(Raised([&] { f.ReadRecord(r.data(), 2); }).cause, CFileException::endOfFile);
  EXPECT_EQ(Raised([&] { f.ReadRecord(r.data(), INT_MAX); }).cause, CFileException::endOfFile);
}

TEST(EncodingTest, LittleEndianLayouts) {
  unsigned char b[8];
  EncodeFixed16(b, 0x1234);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 2), "\x34\x12");
  EXPECT_EQ(DecodeFixed16(b), 0x1234);
  EncodeFixed32(b, 0x89ABCDEFu);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 4), "\xEF\xCD\xAB\x89");
  EXPECT_EQ(DecodeFixed32(b), 0x89ABCDEFu);
  EncodeFixed64(b, 0x0102030405060708ull);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 8), "\x08\x07\x06\x05\x04\x03\x02\x01");
  EXPECT_EQ(DecodeFixed64(b), 0x0102030405060708ull);
  EncodeDouble(b, 1.0);
  // 1.0 has the bit pattern 3FF0000000000000, stored with the low byte first. The explicit length
  // is needed because the text begins with zero bytes, which would end an ordinary literal at
  // once; the same holds for the float below.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 8), std::string("\0\0\0\0\0\0\xF0\x3F", 8));
  EXPECT_EQ(DecodeDouble(b), 1.0);
  EncodeFloat(b, -2.5f);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 4), std::string("\0\0\x20\xC0", 4));
  EXPECT_EQ(DecodeFloat(b), -2.5f);
}

}  // namespace
}  // namespace trelan
