// MFileException: its texts, GetErrorMessage's cutting and help context,
// the report, and the lock-violation retry of MFile reads with its prompt.
#include "storage/MFileException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Faults.h"
#include "storage/MFile.h"
#include "tests/support/TestSupport.h"

namespace trelan {
namespace {

TEST(MFileExceptionTest, MessageOfEveryCause) {
  // Indexed by cause, so the order is part of the check. The wording is compared exactly as it
  // stands, spelling included.
  const char16_t* const texts[18] = {
      u"Nema geške.",
      u"Greška nije specificirana.",
      u"Fajl nije pronađen.",
      u"Neispravan PATH.",
      u"Previše otvorenih fajlova.",
      u"Nije moguć pristup.",
      u"Neispravan fajl hadnler.",
      u"Nije dozvoljeno brisanje tekućeg foldera.",
      u"Folder prepunjen.",
      u"Greška u pozicioniranju.",
      u"Hradverska greška.",
      u"Zadati režim deljivog pristupa fajlu nije moguć.",
      u"Pristup nije moguć zbog zaključanosti dela fajla.",
      u"Disk prepunjen.",
      u"Pristup izvan fajla.",
      u"Veličina zapisa razlikuje se od očekivane",
      u"Čitanje sloga redni br. manji od 1",
      u"Upis sloga redni br. manji od 1",
  };
  for (int32_t cause = 0; cause < 18; ++cause) {
    SCOPED_TRACE(testing::Message() << "cause " << cause);
    MFileException e(cause, u"Nard.dat");
    EXPECT_EQ(e.ErrorMessage(), std::u16string(u"Greška:\nFajl: Nard.dat - ") + texts[cause]);
    unsigned help = 0;
    char16_t buf[128];
    EXPECT_TRUE(e.GetErrorMessage(buf, 128, &help));
    // The help context is a fixed base plus the cause: cause 13 gives 61869.
    EXPECT_EQ(help, 61856u + static_cast<unsigned>(cause));
  }
}

TEST(MFileExceptionTest, GetErrorMessageCutsToTheBuffer) {
  MFileException e(CFileException::diskFull, u"Nard.dat");
  char16_t buf[16];
  // The filler shows which units were written; a "#" that survives was not touched.
  std::fill(std::begin(buf), std::end(buf), u'#');
  EXPECT_TRUE(e.GetErrorMessage(buf, 10));
  // A size of 10 leaves nine units of text and the terminator. The explicit length makes the
  // comparison include that terminator.
  EXPECT_EQ(std::u16string(buf, 10), std::u16string(u"Greška:\nF\0", 10));
  EXPECT_EQ(buf[10], u'#');

  std::fill(std::begin(buf), std::end(buf), u'#');
  unsigned help = 0;
  // Room for one unit means the terminator alone, yet the call succeeds and the help context is
  // complete.
  EXPECT_TRUE(e.GetErrorMessage(buf, 1, &help));
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], u'#');
  EXPECT_EQ(help, 61856u + 13);

  std::fill(std::begin(buf), std::end(buf), u'#');
  help = 0;
  // With a size of zero or less the buffer is left alone, not even terminated, while the help
  // context is still delivered.
  EXPECT_TRUE(e.GetErrorMessage(buf, 0, &help));
  EXPECT_TRUE(e.GetErrorMessage(buf, -5));
  EXPECT_EQ(buf[0], u'#');
  EXPECT_EQ(help, 61856u + 13);
  EXPECT_TRUE(e.GetErrorMessage(nullptr, 10, &help));
}

TEST(MFileExceptionTest, FileNameIsKeptTo255Units) {
  const std::u16string longName(300, u'x');
  MFileException e(CFileException::hardIO, longName);
  // The name is cut from 300 units to 255 without an error, keeping its start.
  EXPECT_EQ(std::u16string(e.fileName), longName.substr(0, 255));
}

TEST(MFileExceptionTest, ReportErrorShowsTheMessageWithOk) {
  test::ScriptedUi ui;
  MFileException(CFileException::diskFull, u"Nard.dat").ReportError();
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.Texts()[0], "Greška:\nFajl: Nard.dat - Disk prepunjen.");
  EXPECT_EQ(ui.shown[0].buttons, MsgButtons::Ok);
  EXPECT_EQ(ui.shown[0].icon, MsgIcon::Exclamation);
}

TEST(MFileExceptionTest, CaughtAsTheBaseException) {
  try {
    throw MFileException(CFileException::hardIO, u"Items.dat");
  } catch (const CException& e) {
    EXPECT_EQ(e.ErrorMessage(), u"Greška:\nFajl: Items.dat - Hradverska greška.");
  }
}

TEST(AskRetryTest, PromptIsTheMessageAndTheQuestion) {
  test::ScriptedUi ui;
  ui.Answer(MsgResult::Yes);
  EXPECT_EQ(AskRetry(MFileException(CFileException::lockViolation, u"RobaPc.dat")), MsgResult::Yes);
  // Only one answer was scripted, so this second prompt gets the scripted user's default, No.
  EXPECT_EQ(AskRetry(MFileException(CFileException::lockViolation, u"RobaPc.dat")), MsgResult::No);
  ASSERT_EQ(ui.shown.size(), 2u);
  EXPECT_EQ(ui.Texts()[0],
            "Greška:\nFajl: RobaPc.dat - Pristup nije moguć zbog zaključanosti dela fajla.\n\nPONOVNI POKUŠAJ?");
  EXPECT_EQ(ui.shown[0].buttons, MsgButtons::YesNo);
  EXPECT_EQ(ui.shown[0].icon, MsgIcon::None);
}

TEST(AskRetryTest, LongMessageIsCutBeforeTheQuestion) {
  test::ScriptedUi ui;
  AskRetry(MFileException(CFileException::lockViolation, std::u16string(255, u'n')));
  ASSERT_EQ(ui.shown.size(), 1u);
  const std::u16string full = MFileException(CFileException::lockViolation, std::u16string(255, u'n')).ErrorMessage();
  // The text before the name takes 14 units, so the cut at 254 falls inside the name and leaves
  // 240 of its 255 letters. The question is added after the cut and stays whole, or the user would
  // face Yes/No buttons with nothing asked.
  EXPECT_EQ(ui.shown[0].text, full.substr(0, 254) + u"\n\nPONOVNI POKUŠAJ?");
}

// Reads of record 2 of a three-record file while the planned reads fail.
class RetryTest : public ::testing::Test {
protected:
  static constexpr int32_t kSize = 16;

  void SetUp() override {
    file.OpenIn(dir.wpath(), u"KupacPc.dat", kSize, MFile::FlagHeader, 0);
    for (int32_t n = 1; n <= 3; ++n) {
      // Record n is filled with the byte n, so reading the wrong record would be noticed by its
      // content.
      std::vector<unsigned char> r(kSize, static_cast<unsigned char>(n));
      file.WriteRecord(r.data(), n);
    }
    file.Commit();
  }
  // Planned faults live outside the fixture, so any that were not used up would otherwise strike
  // the next test.
  void TearDown() override { faults::Reset(); }

  // Fails the next `times` reads with cause, then reads record 2. Returns
  // the cause raised, or -1 when the read succeeded with the right bytes.
  int32_t ReadWithFailures(int times, int32_t cause = CFileException::lockViolation) {
    // Starts at the very next read and fails that many in a row; with 0, as the recovery check
    // uses it, the read goes through.
    faults::FailNth(faults::Op::Read, 1, cause, times);
    std::vector<unsigned char> r(kSize, 0);
    try {
      file.ReadRecord(r.data(), 2);
    } catch (const MFileException& e) {
      // Copied because e ends with the handler, while some tests look at its text or file name
      // afterwards.
      last = e;
      return e.cause;
    }
    EXPECT_EQ(r, std::vector<unsigned char>(kSize, 2));
    return -1;
  }

  static constexpr char kPrompt[] =
      "Greška:\nFajl: KupacPc.dat - Pristup nije moguć zbog zaključanosti dela fajla.\n\nPONOVNI POKUŠAJ?";

  // Declared before the file, so it is destroyed after it and the file is closed before its folder
  // goes away.
  test::ScratchFolder dir;
  test::ScriptedUi ui;
  MFile file;
  MFileException last{-1, u""};
};

TEST_F(RetryTest, ThreeLockViolationsPassQuietly) {
  EXPECT_EQ(ReadWithFailures(3), -1);
  EXPECT_TRUE(ui.shown.empty());
  // Each quiet retry waits one second: three failures make 3000 ms on the scripted clock, and the
  // fourth read succeeds.
  EXPECT_EQ(ui.sleptMs, 3000);
  EXPECT_EQ(ui.now, test::ScriptedUi::kStartTime + 3);
}

TEST_F(RetryTest, TenLockViolationsStillPassQuietly) {
  EXPECT_EQ(ReadWithFailures(10), -1);
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(ui.sleptMs, 10000);
}

TEST_F(RetryTest, EleventhLockViolationAsksAndYesGoesOn) {
  ui.Answer(MsgResult::Yes);
  // The first ten failures each wait a second. The eleventh asks instead of waiting, and after Yes
  // the twelfth read succeeds, so the total stays at 10000 ms.
  EXPECT_EQ(ReadWithFailures(11), -1);
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.Texts()[0], kPrompt);
  EXPECT_EQ(ui.shown[0].buttons, MsgButtons::YesNo);
  EXPECT_EQ(ui.shown[0].icon, MsgIcon::None);
  EXPECT_EQ(ui.sleptMs, 10000);
}

TEST_F(RetryTest, YesBuysTenMoreQuietTries) {
  ui.Answer(MsgResult::Yes);
  // Failures 1 to 10 wait, 11 asks, and 12 to 21 wait again because Yes restarts the count: twenty
  // waits, one prompt, and read 22 succeeds.
  EXPECT_EQ(ReadWithFailures(21), -1);
  EXPECT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.sleptMs, 20000);
}

TEST_F(RetryTest, SecondPromptAfterTenMoreFailures) {
  ui.Answer(MsgResult::Yes);
  ui.Answer(MsgResult::No);
  // One failure more than above: number 22 uses up the second allowance and asks again, and No
  // raises the violation. Neither prompt adds a wait.
  EXPECT_EQ(ReadWithFailures(22), CFileException::lockViolation);
  EXPECT_EQ(ui.shown.size(), 2u);
  EXPECT_EQ(ui.sleptMs, 20000);
}

TEST_F(RetryTest, NoRaisesCause12) {
  ui.Answer(MsgResult::No);
  EXPECT_EQ(ReadWithFailures(11), CFileException::lockViolation);
  EXPECT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(test::U8(last.ErrorMessage()),
            "Greška:\nFajl: KupacPc.dat - Pristup nije moguć zbog zaključanosti dela fajla.");
  // The file stays open and the next read works.
  faults::Reset();
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(ReadWithFailures(0), -1);
}

TEST_F(RetryTest, OtherCausesAreRaisedAtOnce) {
  for (int32_t cause : {CFileException::hardIO, CFileException::accessDenied, CFileException::sharingViolation}) {
    SCOPED_TRACE(testing::Message() << "cause " << cause);
    // One planned failure is enough, since a retry would succeed and return -1 instead of the
    // cause. It is used up here, so the next cause starts afresh.
    EXPECT_EQ(ReadWithFailures(1, cause), cause);
    EXPECT_EQ(test::U8(last.fileName), "KupacPc.dat");
  }
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(ui.sleptMs, 0);
}

TEST_F(RetryTest, BlockCacheLoadsAreRetriedToo) {
  file.StartBuffering();
  EXPECT_EQ(ReadWithFailures(4), -1);
  // Five attempts were needed, four failed and one good, but they count as one block load.
  EXPECT_EQ(file.BlockReads(), 1);
  EXPECT_EQ(ui.sleptMs, 4000);
}

TEST_F(RetryTest, HeaderReadAtOpenIsRetried) {
  // Closed first, so the planned faults meet the new object's opening read and not this file.
  file.CloseFile();
  faults::FailNth(faults::Op::Read, 1, CFileException::lockViolation, 2);
  MFile again;
  again.OpenIn(dir.wpath(), u"KupacPc.dat", kSize, MFile::FlagHeader, 0);
  // The count comes from the header, so 3 shows that the retried read delivered it intact.
  EXPECT_EQ(again.GetCount(), 3);
  EXPECT_EQ(ui.sleptMs, 2000);
}

TEST_F(RetryTest, RefusedHeaderReadClosesTheFile) {
  file.CloseFile();
  ui.Answer(MsgResult::No);
  // Eleven failures are just enough to use up the ten quiet tries and reach the prompt, which is
  // answered No.
  faults::FailNth(faults::Op::Read, 1, CFileException::lockViolation, 11);
  MFile again;
  try {
    again.OpenIn(dir.wpath(), u"KupacPc.dat", kSize, MFile::FlagHeader, 0);
    ADD_FAILURE() << "no exception";
  } catch (const MFileException& e) {
    EXPECT_EQ(e.cause, CFileException::lockViolation);
  }
  // A failed open must not leave a half-opened object behind, unlike a refused record read, after
  // which the file stays open.
  EXPECT_FALSE(again.IsOpen());
}

}  // namespace
}  // namespace trelan
