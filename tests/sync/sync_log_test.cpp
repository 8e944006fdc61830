// The sync log: one line per operation, its cap, its file's safety.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "platform/Text.h"
#include "sync/SyncLog.h"
#include "tests/support/TestSupport.h"

namespace trelan {
namespace {

// std::getline drops the newline and adds no empty item after a final one: "a\nb\n" gives two
// lines, so the size can stand for the number of entries written.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::stringstream in(bytes);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST(SyncLogTest, AnEntryWritesOneLineWithItsResultSubjectAndCause) {
  test::ScriptedUi ui;  // its clock: 2023-11-14 22:13:20 UTC
  test::ScratchFolder folder;
  {
    SyncLogEntry sent(folder.wpath(), "send", u"00100005.txt");
    sent.Ok();
  }
  {
    SyncLogEntry failed(folder.wpath(), "download");
    failed.SetSubject(u"ppc01002.zip");
    // The inner line break has to come out as " / " and the trailing "\r\n" has to vanish, or this
    // one entry would spread over several lines of the log.
    failed.Fail(u"FTP greška:\nNije uspelo logovanje na ftp server.\r\n");
    // The first cause is kept: the line expected below has no trace of this second message.
    failed.Fail(u"a later message");
  }
  { SyncLogEntry dropped(folder.wpath(), "ftp-test"); }

  std::vector<std::string> lines = Lines(test::ReadFileBytes(folder.File("trelan.log")));
  ASSERT_EQ(lines.size(), 3u);
  auto fields = [](const std::string& line) {
    std::vector<std::string> f;
    std::stringstream in(line);
    for (std::string x; std::getline(in, x, '\t');) f.push_back(x);
    return f;
  };
  // Field 0 is compared with itself, so the time of writing can't fail this check; only its length
  // is tested, on the next line.
  EXPECT_EQ(fields(lines[0]), (std::vector<std::string>{fields(lines[0])[0], "send", "ok", "00100005.txt"}));
  EXPECT_EQ(fields(lines[0])[0].size(), 19u) << lines[0];  // "YYYY-MM-DD HH:MM:SS"
  EXPECT_EQ(fields(lines[1]), (std::vector<std::string>{fields(lines[1])[0], "download", "failed", "ppc01002.zip",
                                                        "FTP greška: / Nije uspelo logovanje na ftp server."}));
  // Neither Ok nor Fail was called, yet a "failed" line with an empty subject is expected. The raw
  // text is compared because the splitter above would drop the empty last field.
  EXPECT_EQ(lines[2].substr(19), "\tftp-test\tfailed\t");

  struct stat st;
  ASSERT_EQ(stat(folder.File("trelan.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SyncLogTest, TheLogStaysBelowItsCapAndKeepsTheNewestLines) {
  test::ScriptedUi ui;
  test::ScratchFolder folder;
  const std::u16string cause(200, u'x');
  int n = 0;
  for (; n < 5000; ++n) SyncLog::Append(folder.wpath(), "send", "failed", u"order " + Utf8ToWide(std::to_string(n)), cause);
  const std::string bytes = test::ReadFileBytes(folder.File("trelan.log"));
  EXPECT_LE(bytes.size(), SyncLog::kMaxBytes);
  // A line here is about 244 bytes, 200 of them the cause, so 300 allows for one line lost when
  // the log is cut back to half its cap.
  EXPECT_GT(bytes.size(), SyncLog::kMaxBytes / 2 - 300);
  std::vector<std::string> lines = Lines(bytes);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("\torder 4999\t"), std::string::npos);
  EXPECT_EQ(lines.front().substr(0, 2), "20");  // whole lines only
  EXPECT_FALSE(test::FileExists(folder.File("trelan.log.tmp")));
}

TEST(SyncLogTest, ALinkInPlaceOfTheLogIsNeverWrittenThrough) {
  test::ScriptedUi ui;
  test::ScratchFolder folder;
  test::WriteFileBytes(folder.File("target"), "kept\n");
  ASSERT_EQ(symlink(folder.File("target").c_str(), folder.File("trelan.log").c_str()), 0);
  SyncLog::Append(folder.wpath(), "send", "ok", u"00100001.txt");
  EXPECT_EQ(test::ReadFileBytes(folder.File("target")), "kept\n");
}

}  // namespace
}  // namespace trelan
