// CFile: open modes, exclusive opening across objects and processes, the
// plain file operations, the errno mapping and the fault-injection hooks,
// with the power-cut model.
#include "platform/CFile.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "platform/Faults.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"

namespace trelan {
namespace {

// The sharing flag is left out on purpose, since it is what many tests vary: each caller adds
// shareExclusive or shareDenyNone where sharing matters.
constexpr unsigned kRecordMode = CFile::modeReadWrite | CFile::modeCreate | CFile::modeNoTruncate;

// Gives each test its own scratch folder and turns failures into plain numbers, so that a test can
// compare a cause directly instead of catching exceptions itself.
class CFileTest : public ::testing::Test {
protected:
  // Fault plans are process-wide and would outlive the test that set them. Clearing them here also
  // covers a test that an ASSERT ended early.
  void TearDown() override { faults::Reset(); }

  // Joins without adding a separator, so wpath() has to end in one. The result names the same file
  // as dir.File(name), which the tests use for access that bypasses CFile.
  std::u16string Path(const std::string& name) const { return dir.wpath() + Utf8ToWide(name); }

  // Opens path or fails the test.
  void MustOpen(CFile& f, const std::u16string& path, unsigned flags) {
    // A failed ASSERT returns from this helper alone, not from the calling test. The test then
    // goes on with a closed file, whose operations raise invalidFile.
    CFileException error;
    ASSERT_TRUE(f.Open(path, flags, &error)) << "cause " << error.cause;
  }

  // The cause of a failed open, or -1 when the open succeeded.
  static int OpenCause(CFile& f, const std::u16string& path, unsigned flags) {
    // On success f stays open and keeps its lock until it is closed or destroyed, so a caller that
    // expects -1 also holds the file afterwards.
    CFileException error;
    if (f.Open(path, flags, &error)) return -1;
    return error.cause;
  }

  // The cause of the CFileException that fn raises, or -1 when none.
  template <typename Fn>
  static int CauseOf(Fn fn) {
    // Only CFileException becomes a number; an exception of an unrelated type passes through and
    // fails the test. Causes are not negative, which leaves -1 free for "nothing raised".
    try {
      fn();
    } catch (const CFileException& e) {
      return e.cause;
    }
    return -1;
  }

  // As a fixture member it outlives the CFile objects local to a test body, so those are gone
  // before the folder is.
  test::ScratchFolder dir;
};

TEST_F(CFileTest, CreatesMissingFileAndNeverTruncates) {
  const auto path = Path("a.dat");
  {
    CFile f;
    MustOpen(f, path, kRecordMode | CFile::shareExclusive);
    f.Write("hello", 5);
    f.Close();
  }
  // The first CFile has to be closed by now, or this exclusive open would be refused. The create
  // flag is given again, to show that with modeNoTruncate it leaves the five bytes alone.
  CFile f;
  MustOpen(f, path, kRecordMode | CFile::shareExclusive);
  EXPECT_EQ(f.GetLength(), 5u);
  char buf[8] = {};
  // Asks for 8 bytes and gets 5: a read that meets the end of the file returns what there is and
  // raises nothing.
  EXPECT_EQ(f.Read(buf, sizeof buf), 5u);
  EXPECT_EQ(std::string(buf, 5), "hello");
}

TEST_F(CFileTest, CreateWithoutNoTruncateEmptiesTheFile) {
  const auto path = Path("a.dat");
  test::WriteFileBytes(dir.File("a.dat"), "old bytes");
  CFile f;
  MustOpen(f, path, CFile::modeReadWrite | CFile::modeCreate | CFile::shareExclusive);
  EXPECT_EQ(f.GetLength(), 0u);
}

TEST_F(CFileTest, OpenWithoutCreateOfMissingFileFails) {
  CFile f;
  EXPECT_EQ(OpenCause(f, Path("missing.dat"), CFile::modeReadWrite), CFileException::fileNotFound);
  EXPECT_FALSE(f.IsOpen());
  // A missing folder along the path also counts as fileNotFound, because the system reports ENOENT
  // for it. badPath is kept for ENOTDIR and ENAMETOOLONG.
  EXPECT_EQ(OpenCause(f, Path("no/such/folder.dat"), kRecordMode), CFileException::fileNotFound);
}

// POSIX lets a folder be opened for reading, so that refusal has to come from CFile itself.
// Opening one for writing fails in the system with EISDIR, which maps to the same accessDenied.
TEST_F(CFileTest, OpeningAFolderIsRefusedWhateverTheMode) {
  CFile f;
  EXPECT_EQ(OpenCause(f, dir.wpath(), CFile::modeRead), CFileException::accessDenied);
  EXPECT_EQ(OpenCause(f, dir.wpath(), CFile::modeReadWrite), CFileException::accessDenied);
}

// One pair of sharing flags, in the order of opening, and whether the second opener gets in while
// the first still holds the file.
struct ShareCase {
  unsigned first;
  unsigned second;
  bool secondOpens;
};

TEST_F(CFileTest, SharingModesOfTwoOpenersInOneProcess) {
  // Exclusive conflicts with either mode in either order; two shareDenyNone openers are the one
  // pair that can hold the file together.
  const ShareCase cases[] = {
      {CFile::shareExclusive, CFile::shareExclusive, false},
      {CFile::shareExclusive, CFile::shareDenyNone, false},
      {CFile::shareDenyNone, CFile::shareExclusive, false},
      {CFile::shareDenyNone, CFile::shareDenyNone, true},
  };
  const auto path = Path("shared.dat");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "first " << c.first << " second " << c.second);
    // Declared inside the loop so that both files are closed before the next pair is tried on the
    // same path.
    CFile a, b;
    MustOpen(a, path, kRecordMode | c.first);
    EXPECT_EQ(OpenCause(b, path, kRecordMode | c.second), c.secondOpens ? -1 : CFileException::sharingViolation);
  }
}

TEST_F(CFileTest, ExclusiveFileOpensAgainAfterClose) {
  const auto path = Path("a.dat");
  CFile a, b;
  MustOpen(a, path, kRecordMode | CFile::shareExclusive);
  EXPECT_EQ(OpenCause(b, path, kRecordMode | CFile::shareExclusive), CFileException::sharingViolation);
  a.Close();
  MustOpen(b, path, kRecordMode | CFile::shareExclusive);
}

TEST_F(CFileTest, RefusedTruncatingOpenLeavesTheHeldFileAlone) {
  const auto path = Path("a.dat");
  CFile a, b;
  MustOpen(a, path, kRecordMode | CFile::shareExclusive);
  a.Write("keep", 4);
  // Asks for truncation while a holds the file. The sharing check has to come before the file is
  // emptied; truncating as part of the system's open would destroy a's four bytes even though the
  // open is refused.
  EXPECT_EQ(OpenCause(b, path, CFile::modeReadWrite | CFile::modeCreate | CFile::shareExclusive),
            CFileException::sharingViolation);
  EXPECT_EQ(a.GetLength(), 4u);
}

TEST_F(CFileTest, ExclusiveOpenKeepsAnotherProcessAway) {
  const auto path = Path("a.dat");
  // Two pipes set the order: the child reports on ready once it has tried the open, and holds the
  // file until the parent writes to done.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CFile f;
    // The result travels as a byte because a failed expectation in the child would not reach the
    // parent's test run.
    char c = f.Open(path, kRecordMode | CFile::shareExclusive) ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    // Blocks here with the file still open, so the parent's attempts meet a held lock.
    if (read(done[0], &c, 1) != 1) _exit(3);
    // _exit skips destructors, so the child's copy of the scratch folder object does not clean up
    // the folder that the parent still uses.
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  CFile f;
  EXPECT_EQ(OpenCause(f, path, kRecordMode | CFile::shareExclusive), CFileException::sharingViolation);
  EXPECT_EQ(OpenCause(f, path, kRecordMode | CFile::shareDenyNone), CFileException::sharingViolation);
  ASSERT_EQ(write(done[1], "x", 1), 1);
  int status = 0;
  // Waiting for the child's end before the next open matters: without it, the lock might still be
  // held.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The lock ends with the process that held it.
  EXPECT_EQ(OpenCause(f, path, kRecordMode | CFile::shareExclusive), -1);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST_F(CFileTest, ExclusiveOpenerInAnotherProcessIsRefused) {
  const auto path = Path("a.dat");
  CFile held;
  // Opened before the fork, so the child inherits a copy of the descriptor. Its own new open of
  // the path must be refused all the same.
  MustOpen(held, path, kRecordMode | CFile::shareExclusive);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CFile f;
    CFileException error;
    // The exit status carries the outcome: 100 for an open that wrongly succeeded, else the cause.
    // A status keeps only the low 8 bits, so the cause has to fit in them.
    _exit(f.Open(path, kRecordMode | CFile::shareExclusive, &error) ? 100 : error.cause);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), CFileException::sharingViolation);
}

TEST_F(CFileTest, ReadWriteSeekAndLength) {
  CFile f;
  MustOpen(f, Path("a.dat"), kRecordMode | CFile::shareExclusive);
  f.Write("0123456789", 10);
  EXPECT_EQ(f.GetPosition(), 10u);
  EXPECT_EQ(f.GetLength(), 10u);

  char buf[16] = {};
  EXPECT_EQ(f.Seek(2, CFile::begin), 2u);
  EXPECT_EQ(f.Read(buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "234");
  // Reading 3 bytes from position 2 left the position at 5, so one step forward gives 6, and the
  // next read returns '6'.
  EXPECT_EQ(f.Seek(1, CFile::current), 6u);
  EXPECT_EQ(f.Read(buf, 1), 1u);
  EXPECT_EQ(buf[0], '6');
  EXPECT_EQ(f.Seek(-1, CFile::end), 9u);
  EXPECT_EQ(f.Read(buf, 16), 1u);  // a short read at the end
  EXPECT_EQ(f.Read(buf, 16), 0u);  // and nothing beyond it
  EXPECT_EQ(CauseOf([&] { f.Seek(-1, CFile::begin); }), CFileException::badSeek);

  // Writing past the end leaves a gap of zero bytes.
  f.Seek(12, CFile::begin);
  f.Write("x", 1);
  EXPECT_EQ(f.GetLength(), 13u);
  // The file ended at 10 and the write went to 12, so bytes 10 and 11 are the zero gap and byte 12
  // is the 'x'.
  f.Seek(10, CFile::begin);
  EXPECT_EQ(f.Read(buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), std::string("\0\0x", 3));

  f.SetLength(4);
  EXPECT_EQ(f.GetLength(), 4u);
  // Growing again from 4 to 6 must give two zero bytes, not the '4' and '5' that were cut off just
  // before.
  f.SetLength(6);
  f.Flush();
  f.Close();
  EXPECT_EQ(test::ReadFileBytes(dir.File("a.dat")), std::string("0123\0\0", 6));
}

TEST_F(CFileTest, ClosedFileRaisesInvalidFile) {
  CFile f;
  char b = 0;
  EXPECT_EQ(CauseOf([&] { f.Read(&b, 1); }), CFileException::invalidFile);
  EXPECT_EQ(CauseOf([&] { f.Write(&b, 1); }), CFileException::invalidFile);
  EXPECT_EQ(CauseOf([&] { f.Seek(0, CFile::begin); }), CFileException::invalidFile);
  EXPECT_EQ(CauseOf([&] { f.GetLength(); }), CFileException::invalidFile);
  EXPECT_EQ(CauseOf([&] { f.SetLength(0); }), CFileException::invalidFile);
  EXPECT_EQ(CauseOf([&] { f.Flush(); }), CFileException::invalidFile);
  // Close is the exception: on a file that is not open it does nothing, so it can be called twice.
  EXPECT_EQ(CauseOf([&] { f.Close(); }), -1);
}

TEST_F(CFileTest, FileNameAndPath) {
  CFile f;
  const auto path = Path("KupacPc.dat");
  MustOpen(f, path, kRecordMode | CFile::shareExclusive);
  EXPECT_EQ(f.GetFileName(), u"KupacPc.dat");
  EXPECT_EQ(f.GetFilePath(), path);
}

TEST_F(CFileTest, ExistsRemoveRename) {
  const auto a = Path("a.dat"), b = Path("b.dat");
  EXPECT_FALSE(CFile::Exists(a));
  test::WriteFileBytes(dir.File("a.dat"), "abc");
  EXPECT_TRUE(CFile::Exists(a));
  CFile::Rename(a, b);
  EXPECT_FALSE(CFile::Exists(a));
  EXPECT_EQ(test::ReadFileBytes(dir.File("b.dat")), "abc");
  CFile::Remove(b);
  EXPECT_FALSE(CFile::Exists(b));
  EXPECT_EQ(CauseOf([&] { CFile::Remove(b); }), CFileException::fileNotFound);
  EXPECT_EQ(CauseOf([&] { CFile::Rename(a, b); }), CFileException::fileNotFound);
  // CauseOf passes on the cause alone, so the removal is repeated here to look at the path and
  // errno that the exception carries. The check above already shows that this call raises.
  try {
    CFile::Remove(b);
  } catch (const CFileException& e) {
    EXPECT_EQ(e.fileName, b);
    EXPECT_EQ(e.osError, ENOENT);
  }
}

TEST(CauseFromErrnoTest, MapsSystemErrorsOntoFileCauses) {
  // Several errno values share one cause, so the mapping cannot be reversed; code that needs the
  // exact error has to read osError. EWOULDBLOCK is what a non-blocking lock attempt reports when
  // another holder has the lock.
  const struct {
    int err;
    int32_t cause;
  } cases[] = {
      {0, CFileException::none},
      {ENOENT, CFileException::fileNotFound},
      {ENOTDIR, CFileException::badPath},
      {ENAMETOOLONG, CFileException::badPath},
      {EMFILE, CFileException::tooManyOpenFiles},
      {ENFILE, CFileException::tooManyOpenFiles},
      {EACCES, CFileException::accessDenied},
      {EPERM, CFileException::accessDenied},
      {EROFS, CFileException::accessDenied},
      {EISDIR, CFileException::accessDenied},
      {EBADF, CFileException::invalidFile},
      {EBUSY, CFileException::removeCurrentDir},
      {ENOTEMPTY, CFileException::directoryFull},
      {ESPIPE, CFileException::badSeek},
      {EIO, CFileException::hardIO},
      {EWOULDBLOCK, CFileException::sharingViolation},
      {EDEADLK, CFileException::lockViolation},
      {ENOLCK, CFileException::lockViolation},
      {ENOSPC, CFileException::diskFull},
      {EDQUOT, CFileException::diskFull},
      {EFBIG, CFileException::diskFull},
      {EEXIST, CFileException::genericException},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CauseFromErrno(c.err), c.cause) << "errno " << c.err << " (" << std::strerror(c.err) << ")";
}

TEST_F(CFileTest, FailNthFailsExactlyThePlannedOperations) {
  CFile f;
  MustOpen(f, Path("a.dat"), kRecordMode | CFile::shareExclusive);
  f.Write("abcd", 4);
  char b;
  // Starts at the 2nd read and lasts for 2, so reads 2 and 3 fail and reads 1, 4 and 5 work. The
  // count starts at this call.
  faults::FailNth(faults::Op::Read, 2, CFileException::lockViolation, 2);
  std::string outcome;
  for (int i = 0; i < 5; ++i) {
    // Going back to the start gives every read a byte to find, and seeks do not use up the plan
    // for reads.
    f.Seek(0, CFile::begin);
    int cause = CauseOf([&] { f.Read(&b, 1); });
    outcome += cause < 0 ? "ok " : std::to_string(cause) + " ";
  }
  EXPECT_EQ(outcome, "ok 12 12 ok ok ");
}

TEST_F(CFileTest, InjectedFaultsChangeNothing) {
  CFile f;
  MustOpen(f, Path("a.dat"), kRecordMode | CFile::shareExclusive);
  f.Write("abcd", 4);
  faults::FailNth(faults::Op::Write, 1, CFileException::diskFull);
  EXPECT_EQ(CauseOf([&] { f.Write("efgh", 4); }), CFileException::diskFull);
  // The position must still be 4: a failed write may not move it, or a retry would leave a gap.
  EXPECT_EQ(f.GetPosition(), 4u);
  faults::FailNth(faults::Op::SetLength, 1, CFileException::hardIO);
  EXPECT_EQ(CauseOf([&] { f.SetLength(1); }), CFileException::hardIO);
  faults::FailNth(faults::Op::Flush, 1, CFileException::hardIO);
  EXPECT_EQ(CauseOf([&] { f.Flush(); }), CFileException::hardIO);
  // Without a count, a plan covers one operation, so the second flush works.
  EXPECT_EQ(CauseOf([&] { f.Flush(); }), -1);
  EXPECT_EQ(f.GetLength(), 4u);
  EXPECT_EQ(test::ReadFileBytes(dir.File("a.dat")), "abcd");
}

TEST_F(CFileTest, FreezeKeepsTheStoppingWriteAndDropsEverythingAfter) {
  test::WriteFileBytes(dir.File("victim.dat"), "v");
  CFile f;
  MustOpen(f, Path("a.dat"), kRecordMode | CFile::shareExclusive);
  // The write that triggers the stop still reaches the file and then raises SimulatedStop, which
  // is why "2" is in the result.
  faults::StopAfterWrite(2, faults::StopMode::Freeze);
  f.Write("1", 1);
  EXPECT_FALSE(faults::Stopped());
  EXPECT_THROW(f.Write("2", 1), faults::SimulatedStop);
  EXPECT_TRUE(faults::Stopped());
  EXPECT_EQ(faults::WriteCount(), 2);
  // After the stop, changes return normally but have no effect, so cleanup code that runs while
  // the exception unwinds cannot alter the files.
  f.Write("3", 1);
  f.SetLength(0);
  f.Flush();
  CFile::Remove(Path("victim.dat"));
  CFile::Rename(Path("victim.dat"), Path("moved.dat"));
  EXPECT_EQ(test::ReadFileBytes(dir.File("a.dat")), "12");
  EXPECT_TRUE(test::FileExists(dir.File("victim.dat")));
  EXPECT_FALSE(test::FileExists(dir.File("moved.dat")));

  faults::Reset();
  EXPECT_FALSE(faults::Stopped());
  // The dropped write did not move the position either: this one lands at offset 2 and gives "123"
  // without a gap.
  f.Write("3", 1);
  EXPECT_EQ(test::ReadFileBytes(dir.File("a.dat")), "123");
}

TEST_F(CFileTest, ExitStopEndsTheProcessAfterThePlannedWrite) {
  const auto path = Path("a.dat");
  // Exit mode ends the whole process, so it has to run in a child. Status 1 means the open failed,
  // and 0 that all three writes ran.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CFile f;
    if (!f.Open(path, kRecordMode | CFile::shareExclusive)) _exit(1);
    faults::StopAfterWrite(2, faults::StopMode::Exit);
    f.Write("1", 1);
    f.Write("2", 1);
    f.Write("3", 1);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), faults::kStopExitCode);
  EXPECT_EQ(test::ReadFileBytes(dir.File("a.dat")), "12");
}

// The power cut keeps exactly what was flushed: file data by Flush, names
// (creates, renames, deletes) by FlushFolder.
TEST_F(CFileTest, PowerCutKeepsOnlyWhatWasFlushed) {
  test::WriteFileBytes(dir.File("old.dat"), "old");
  test::WriteFileBytes(dir.File("gone.dat"), "gone");
  test::WriteFileBytes(dir.File("from.dat"), "from");
  // With 0 no write triggers the stop; the call only starts the power model, and CutPower picks
  // the moment. The three files written before it count as already on the disk.
  faults::StopAfterWrite(0, faults::StopMode::PowerCut);
  {
    CFile f;
    MustOpen(f, Path("old.dat"), kRecordMode | CFile::shareExclusive);
    f.Seek(0, CFile::end);
    f.Write("+1", 2);
    f.Flush();
    f.Write("+2", 2);  // never flushed
    CFile synced, named, unnamed;
    MustOpen(synced, Path("synced.dat"), kRecordMode | CFile::shareExclusive);
    synced.Write("data", 4);
    synced.Flush();
    MustOpen(named, Path("named.dat"), kRecordMode | CFile::shareExclusive);
    named.Write("lost", 4);
    // Makes the names synced.dat and named.dat last. Everything done to names after this line, the
    // creation of unnamed.dat, the removal and the rename, is lost in the cut.
    CFile::FlushFolder(dir.wpath());
    MustOpen(unnamed, Path("unnamed.dat"), kRecordMode | CFile::shareExclusive);
    unnamed.Write("x", 1);
    // Flushing the data does not save the name, so unnamed.dat is missing after the cut although
    // its byte was flushed.
    unnamed.Flush();
    CFile::Remove(Path("gone.dat"));
    CFile::Rename(Path("from.dat"), Path("to.dat"));
    faults::CutPower();
    EXPECT_TRUE(faults::Stopped());
  }
  faults::Reset();
  EXPECT_EQ(test::ReadFileBytes(dir.File("old.dat")), "old+1");
  EXPECT_EQ(test::ReadFileBytes(dir.File("synced.dat")), "data");  // its name went with the folder flush
  EXPECT_TRUE(test::FileExists(dir.File("named.dat")));
  // The name was flushed but the bytes were not, so the file exists and is empty.
  EXPECT_EQ(test::ReadFileBytes(dir.File("named.dat")), "");
  EXPECT_FALSE(test::FileExists(dir.File("unnamed.dat")));
  EXPECT_EQ(test::ReadFileBytes(dir.File("gone.dat")), "gone");
  EXPECT_EQ(test::ReadFileBytes(dir.File("from.dat")), "from");
  EXPECT_FALSE(test::FileExists(dir.File("to.dat")));
}

TEST_F(CFileTest, PowerCutAfterFolderFlushKeepsRenameAndDelete) {
  test::WriteFileBytes(dir.File("target.dat"), "old");
  test::WriteFileBytes(dir.File("gone.dat"), "gone");
  faults::StopAfterWrite(0, faults::StopMode::PowerCut);
  {
    CFile f;
    MustOpen(f, Path("new.tmp"), kRecordMode | CFile::shareExclusive);
    f.Write("new", 3);
    // The data has to be flushed before the rename. Otherwise the cut could leave target.dat under
    // its new name without its bytes, with the old content gone.
    f.Flush();
    f.Close();
    CFile::Rename(Path("new.tmp"), Path("target.dat"));
    CFile::Remove(Path("gone.dat"));
    // One folder flush covers both the rename and the removal, since both are changes to names in
    // the same folder.
    CFile::FlushFolder(dir.wpath());
    faults::CutPower();
  }
  faults::Reset();
  EXPECT_EQ(test::ReadFileBytes(dir.File("target.dat")), "new");
  EXPECT_FALSE(test::FileExists(dir.File("new.tmp")));
  EXPECT_FALSE(test::FileExists(dir.File("gone.dat")));
}

// A file opened anew that is empty on the disk starts empty in the power
// model too, also on the number of a file the model knew with bytes that
// went away unseen (a plain unlink by other code, the number taken again):
// the open truncates nothing there, and the model must not keep the old
// bytes behind the new ones.
TEST_F(CFileTest, PowerCutKeepsAFileOpenedEmptyFreeOfBytesTheModelHeldBefore) {
  faults::StopAfterWrite(0, faults::StopMode::PowerCut);
  {
    CFile f;
    MustOpen(f, Path("note.txt"), kRecordMode | CFile::shareExclusive);
    f.Write("an older text, longer", 21);
    f.Flush();
    f.Close();
    // Name and 21 bytes are now what the model holds as safely on the disk; these are the bytes
    // that must not come back.
    CFile::FlushFolder(dir.wpath());
    // Emptied behind the model's back, as a removal and a new file on the
    // same number would leave it.
    ASSERT_EQ(::truncate(dir.File("note.txt").c_str(), 0), 0);
    MustOpen(f, Path("note.txt"), CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive);
    f.Write("new\n", 4);
    f.Flush();
    f.Close();
    faults::CutPower();
  }
  faults::Reset();
  // If the model had kept the old bytes, the four new ones would only cover "an o", and the file
  // would read "new\nlder text, longer".
  EXPECT_EQ(test::ReadFileBytes(dir.File("note.txt")), "new\n");
}

// At change n: the power goes right after it, so that change is lost too
// unless flushed, and everything later is dropped.
TEST_F(CFileTest, PowerCutAtAPlannedChange) {
  CFile f;
  MustOpen(f, Path("a.dat"), kRecordMode | CFile::shareExclusive);
  // Without this the cut would take the name a.dat as well, and there would be no file to read at
  // the end.
  CFile::FlushFolder(dir.wpath());
  // Only "1" is flushed before the cut. "2" is written but not flushed, "3" triggers the cut and
  // is lost with it, and "4" comes after it.
  faults::StopAfterWrite(3, faults::StopMode::PowerCut);
  f.Write("1", 1);
  f.Flush();
  f.Write("2", 1);
  EXPECT_THROW(f.Write("3", 1), faults::SimulatedStop);
  f.Write("4", 1);
  f.Flush();
  // The flush after the cut is dropped and not counted either.
  EXPECT_EQ(faults::FlushCount(), 1);
  faults::Reset();
  EXPECT_EQ(test::ReadFileBytes(dir.File("a.dat")), "1");
}

// The harsher cut keeps a random subset of the unflushed writes, the same
// one for the same seed.
TEST_F(CFileTest, RandomPowerCutKeepsASeededSubsetOfUnflushedWrites) {
  std::set<std::string> seen;
  for (uint32_t seed = 0; seed < 16; ++seed) {
    // Each seed runs twice from the same start, to show that the seed alone decides which writes
    // survive and a failing run can be repeated.
    std::string images[2];
    for (std::string& image : images) {
      // Written before the model starts, so the eight dots count as the disk's content and show
      // through wherever a write is lost.
      test::WriteFileBytes(dir.File("a.dat"), "........");
      faults::StopAfterWrite(0, faults::StopMode::PowerCutRandom, seed);
      {
        CFile f;
        MustOpen(f, Path("a.dat"), kRecordMode | CFile::shareExclusive);
        f.Write("AB", 2);
        f.Flush();
        // Six separate one-byte writes, none flushed, give 2^6 = 64 possible results, for example
        // "ABx..x..".
        for (int i = 2; i < 8; ++i) {
          f.Seek(i, CFile::begin);
          f.Write("x", 1);
        }
        faults::CutPower();
      }
      faults::Reset();
      image = test::ReadFileBytes(dir.File("a.dat"));
      EXPECT_EQ(image.substr(0, 2), "AB");
    }
    EXPECT_EQ(images[0], images[1]);
    seen.insert(images[0]);
  }
  // A cut that kept all or none of the writes would give one image for all 16 seeds. Asking for at
  // least 5 leaves room for seeds that happen to pick the same subset.
  EXPECT_GT(seen.size(), 4u);
}

}  // namespace
}  // namespace trelan
