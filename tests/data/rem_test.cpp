// The remarks store: line format, rewrites, exclusive opening, and that an
// interrupted or failed rewrite leaves the old contents or the new ones.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "data/RemTable.h"
#include "platform/CFile.h"
#include "platform/Faults.h"
#include "storage/MFileException.h"
#include "tests/support/PowerCut.h"
#include "tests/support/TestSupport.h"

namespace trelan {
namespace {

// UTF-16 LE bytes of a text.
std::string Bytes(const std::u16string& s) {
  std::string b;
  for (char16_t c : s) {
    // Low byte first, whatever the byte order of the host: ć (U+0107) becomes the bytes 07 01.
    b.push_back(static_cast<char>(c & 0xFF));
    b.push_back(static_cast<char>(c >> 8));
  }
  return b;
}

class RemTest : public ::testing::Test {
protected:
  // Armed faults and stops live outside the fixture's members, so they are cleared here even when
  // a test ends early; otherwise they would reach the next test.
  void TearDown() override { faults::Reset(); }
  std::string RemFile() const { return dir.File("Rem.dat"); }
  std::string Contents() const { return test::ReadFileBytes(RemFile()); }

  test::ScriptedUi ui;
  // The tests construct RemTable without a path and still find RemFile() here, so this folder has
  // to exist before any RemTable is made.
  test::ScratchFolder dir;
};

TEST_F(RemTest, StoredRemarkLoadsBackWithLineFeedsAsSpaces) {
  RemTable rem;
  ASSERT_TRUE(rem.IsOpen());
  // Only the line feed turns into a space, because it ends a line in the file. The carriage return
  // stays, so "\r\n" comes back as "\r ".
  rem.SetText(u"prva\ndruga\r\ntreća");
  rem.StoreRemark(12);
  rem.SetText(u"x");
  rem.LoadRemark(12);
  EXPECT_EQ(rem.Text(), u"prva druga\r treća");
  // A stored line is U+0001, the number in decimal, U+0002, the text and a line feed; a store then
  // adds one empty line as the end mark. The literals are split because a \x escape would
  // otherwise take the digits that follow it as its own.
  EXPECT_EQ(Contents(), Bytes(u"\x0001" u"12\x0002" u"prva druga\r treća\n\n"));
  rem.LoadRemark(13);
  EXPECT_EQ(rem.Text(), u"");
  // RemarkOf must return a stored remark without replacing the current text, which is checked
  // again at the end.
  rem.SetText(u"tekuća");
  EXPECT_EQ(rem.RemarkOf(12), u"prva druga\r treća");
  EXPECT_EQ(rem.RemarkOf(0), u"");
  EXPECT_EQ(rem.Text(), u"tekuća");
}

TEST_F(RemTest, NumbersBelowOneWriteNothing) {
  std::string before = Bytes(u"\x0001" u"7\x0002" u"sedam\n\n");
  test::WriteFileBytes(RemFile(), before);
  RemTable rem;
  rem.SetText(u"nula");
  // Counted after the table is open, so that only writes made by the calls below can change the
  // number.
  int writes = faults::WriteCount();
  rem.StoreRemark(0);
  rem.StoreRemark(-3);
  rem.DeleteRemark(-3);
  EXPECT_EQ(faults::WriteCount(), writes);
  EXPECT_EQ(Contents(), before);
}

TEST_F(RemTest, EmptyRemarkRemovesTheLine) {
  RemTable rem;
  rem.SetText(u"hitno");
  rem.StoreRemark(4);
  rem.SetText(u"");
  rem.StoreRemark(4);
  // With no remark left the end mark is not written either: the file has zero bytes.
  EXPECT_EQ(Contents(), "");
  rem.SetText(u"x");
  rem.LoadRemark(4);
  EXPECT_EQ(rem.Text(), u"");
}

TEST_F(RemTest, RewritesKeepOtherLinesInFileOrder) {
  RemTable rem;
  rem.SetText(u"tri");
  rem.StoreRemark(3);
  rem.SetText(u"pet");
  rem.StoreRemark(5);
  EXPECT_EQ(Contents(), Bytes(u"\x0001" u"3\x0002" u"tri\n\x0001" u"5\x0002" u"pet\n\n"));
  rem.SetText(u"tri nova");
  rem.StoreRemark(3);
  // A store drops the old line and appends the new one, so 3, 5 becomes 5, 3. Lines that aren't
  // touched keep their order.
  EXPECT_EQ(Contents(), Bytes(u"\x0001" u"5\x0002" u"pet\n\x0001" u"3\x0002" u"tri nova\n\n"));
  rem.DeleteRemark(5);
  // A delete copies the remaining lines without adding the empty end line, hence the single line
  // feed here.
  EXPECT_EQ(Contents(), Bytes(u"\x0001" u"3\x0002" u"tri nova\n"));
}

TEST_F(RemTest, DeletingAMissingRemarkLeavesTheFileUntouched) {
  std::string before = Bytes(u"\x0001" u"7\x0002" u"sedam\n\n");
  test::WriteFileBytes(RemFile(), before);
  RemTable rem;
  int writes = faults::WriteCount();
  rem.DeleteRemark(8);
  rem.DeleteRemark(0);
  EXPECT_EQ(faults::WriteCount(), writes);
  EXPECT_EQ(Contents(), before);
}

TEST_F(RemTest, LinesAfterAnEmptyLineAreNeverReadAndDroppedByTheNextRewrite) {
  // The empty line after "jedan" ends the reading, so remark 2 is in the file but can't be found.
  test::WriteFileBytes(RemFile(), Bytes(u"\x0001" u"1\x0002" u"jedan\n\n\x0001" u"2\x0002" u"dva\n"));
  RemTable rem;
  rem.LoadRemark(2);
  EXPECT_EQ(rem.Text(), u"");
  rem.LoadRemark(1);
  EXPECT_EQ(rem.Text(), u"jedan");
  rem.SetText(u"tri");
  rem.StoreRemark(3);
  EXPECT_EQ(Contents(), Bytes(u"\x0001" u"1\x0002" u"jedan\n\x0001" u"3\x0002" u"tri\n\n"));
}

TEST_F(RemTest, LineNumbers) {
  // number read from the second unit up to the first non-digit; no U+0002: number 0.
  struct Case {
    std::u16string line;
    int32_t r;
    std::u16string text;
  } cases[] = {
      {u"\x0001" u"42\x0002" u"tekst", 42, u"tekst"},
      {u"\x0001" u"42x\x0002" u"tekst", 42, u"tekst"},
      {u"\x0001" u"42\x0002" u"a\x0002" u"" u"b", 42, u"a\x0002" u"" u"b"},
      {u"\x0001" u"99999999999\x0002" u"prevelik", 0, u""},
      {u"\x0001" u"5 bez oznake", 5, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test::U8(c.line));
    test::WriteFileBytes(RemFile(), Bytes(c.line + u"\n"));
    RemTable rem;
    // Each line is looked up under both numbers, so a line numbered 42 must also stay hidden from
    // 5. The digits 99999999999 don't fit an int32_t and count as 0, which neither lookup finds.
    for (int32_t r : {5, 42}) {
      rem.LoadRemark(r);
      EXPECT_EQ(rem.Text(), r == c.r ? c.text : u"");
    }
  }
}

TEST_F(RemTest, LoadTakesTheFirstLineOfItsNumber) {
  test::WriteFileBytes(RemFile(), Bytes(u"\x0001" u"5\x0002" u"prva\n\x0001" u"5\x0002" u"druga\n"));
  RemTable rem;
  rem.LoadRemark(5);
  EXPECT_EQ(rem.Text(), u"prva");
  EXPECT_EQ(rem.RemarkOf(5), u"prva");
}

TEST_F(RemTest, LineWithoutNumberIsKeptByRewrites) {
  test::WriteFileBytes(RemFile(), Bytes(u"slobodan tekst\n"));
  RemTable rem;
  rem.SetText(u"n");
  rem.StoreRemark(1);
  EXPECT_EQ(Contents(), Bytes(u"slobodan tekst\n\x0001" u"1\x0002" u"n\n\n"));
}

TEST_F(RemTest, LoadOfZeroReadsNothingAndAClosedFileFailsOtherwise) {
  CFile holder;
  // The exclusive handle makes the table's own open fail. The constructor doesn't throw; the
  // failure shows in IsOpen() and in later calls that need the file.
  ASSERT_TRUE(holder.Open(dir.wpath() + u"Rem.dat",
                          CFile::modeReadWrite | CFile::modeCreate | CFile::shareExclusive));
  RemTable rem;
  EXPECT_FALSE(rem.IsOpen());
  rem.SetText(u"x");
  // Number 0 clears the text before the file is needed, so it works even on a closed table.
  rem.LoadRemark(0);
  EXPECT_EQ(rem.Text(), u"");
  try {
    rem.LoadRemark(1);
    FAIL() << "a closed remarks file was read";
  } catch (const MFileException& e) {
    EXPECT_EQ(std::u16string(e.fileName), u"Rem.dat");
  }
  EXPECT_THROW(rem.StoreRemark(1), MFileException);
}

TEST_F(RemTest, FileIsHeldExclusivelyAlsoAfterARewrite) {
  RemTable rem;
  rem.SetText(u"a");
  rem.StoreRemark(1);
  // Opened after a store on purpose: a rewrite goes through Rem.tmp, and the hold must also cover
  // the contents it leaves in Rem.dat.
  RemTable second;
  EXPECT_FALSE(second.IsOpen());
  CFile other;
  EXPECT_FALSE(other.Open(dir.wpath() + u"Rem.dat", CFile::modeReadWrite | CFile::shareExclusive));
}

TEST_F(RemTest, LeftoverTempFileIsDiscardedAtOpen) {
  test::WriteFileBytes(RemFile(), Bytes(u"\x0001" u"1\x0002" u"stari\n\n"));
  test::WriteFileBytes(dir.File("Rem.tmp"), Bytes(u"\x0001" u"1\x0002" u"polu"));
  RemTable rem;
  EXPECT_FALSE(test::FileExists(dir.File("Rem.tmp")));
  rem.LoadRemark(1);
  EXPECT_EQ(rem.Text(), u"stari");
}

// A stop after any write of a rewrite leaves the old or the new contents.
TEST_F(RemTest, InterruptedRewriteLeavesOldOrNewContents) {
  std::string before = Bytes(u"\x0001" u"1\x0002" u"jedan\n\x0001" u"2\x0002" u"dva\n\n");
  // Remark 1 moves behind remark 2, as in every store of an existing number.
  std::string after = Bytes(u"\x0001" u"2\x0002" u"dva\n\x0001" u"1\x0002" u"novi\n\n");
  bool sawOld = false, sawNew = false;
  // Each round lets the rewrite get one write further. The loop ends with the first n that the
  // rewrite no longer reaches, where the new contents are required.
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    test::WriteFileBytes(RemFile(), before);
    std::remove(dir.File("Rem.tmp").c_str());
    bool stopped = false;
    {
      // The inner scope closes this table before the next one opens, since the file is held
      // exclusively.
      RemTable rem;
      rem.SetText(u"novi");
      stopped = test::StopsAfter(n, faults::StopMode::Freeze, [&] { rem.StoreRemark(1); });
    }
    // The stop must be lifted first, or the reopening below would run under it as well.
    faults::Reset();
    RemTable reopened;
    EXPECT_FALSE(test::FileExists(dir.File("Rem.tmp")));
    std::string now = Contents();
    EXPECT_TRUE(now == before || now == after);
    sawOld |= now == before;
    sawNew |= now == after;
    if (!stopped) {
      EXPECT_EQ(now, after);
      break;
    }
  }
  // Seeing both outcomes shows that the stops fell on either side of the moment the new contents
  // take effect.
  EXPECT_TRUE(sawOld);
  EXPECT_TRUE(sawNew);
}

TEST_F(RemTest, FullDiskReportsTheStorageMessageAndKeepsTheFile) {
  std::string before = Bytes(u"\x0001" u"1\x0002" u"jedan\n\n");
  test::WriteFileBytes(RemFile(), before);
  RemTable rem;
  // Armed once the table is open, so the failure hits the first write of the rewrite. It fires
  // once, which is why the second store succeeds without a reset.
  faults::FailNth(faults::Op::Write, 1, CFileException::diskFull);
  rem.SetText(u"dva");
  try {
    rem.StoreRemark(2);
    FAIL() << "the full disk went unnoticed";
  } catch (const MFileException& e) {
    EXPECT_EQ(e.cause, CFileException::diskFull);
    EXPECT_EQ(test::U8(e.ErrorMessage()), "Greška:\nFajl: Rem.dat - Disk prepunjen.");
  }
  EXPECT_EQ(Contents(), before);
  EXPECT_FALSE(test::FileExists(dir.File("Rem.tmp")));
  // The store goes on working once there is room again.
  rem.StoreRemark(2);
  rem.LoadRemark(1);
  EXPECT_EQ(rem.Text(), u"jedan");
  rem.LoadRemark(2);
  EXPECT_EQ(rem.Text(), u"dva");
}

}  // namespace
}  // namespace trelan
