// FtpSession against real FTP servers on 127.0.0.1: pyftpdlib (MLSD) and
// vsftpd (LIST in the Unix style only).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <filesystem>
#include <thread>

#include "ftp/FtpSession.h"
#include "platform/Text.h"
#include "tests/support/FtpServer.h"
#include "tests/support/TestSupport.h"

namespace trelan {
namespace {

using test::FtpServer;
using test::U8;

// Drives an FtpSession through login, listing, transfers, renames and deletes, then compares three
// kinds of evidence: the CFTPException it throws, the files left on either side, and the commands
// the server logged. The parameterised tests share a fixture that starts one server and one
// scratch device folder per test, so command counts start fresh each time. Sessions are locals of
// the test body and end before the fixture's server does, which lets their closing QUIT still be
// logged. The last two tests stand alone because one needs a special login folder and the other
// needs no server.
MPath Server(const char16_t* text) { return MPath(text, MPath::kServerSeparator); }

// Converts to UTF-8 and sorts by unsigned byte, because the order of a listing is up to the
// server. "<DIR>Archive" therefore comes first ('<' precedes the letters) and a name starting with
// "Š" comes after the ASCII ones.
std::vector<std::string> Sorted(const std::vector<std::u16string>& v) {
  std::vector<std::string> out;
  for (const auto& s : v) out.push_back(U8(s));
  std::sort(out.begin(), out.end());
  return out;
}

// Names both files and folders directly inside the folder, without descending. Sorting is needed
// because directory_iterator promises no order.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Runs f, which must throw CFTPException, and hands the exception back.
template <typename F>
CFTPException Thrown(F f) {
  // Only CFTPException is caught; another exception type passes through to gtest, which fails the
  // test.
  try {
    f();
  } catch (const CFTPException& e) {
    return e;
  }
  // A non-fatal failure, so a value must still be returned; with code -1 the caller's own
  // comparisons go on and report as well.
  ADD_FAILURE() << "no CFTPException";
  return CFTPException(-1);
}

// gtest builds a new fixture for each test and server kind, so no folder, log or session state
// carries over between tests.
class FtpSessionTest : public ::testing::TestWithParam<FtpServer::Kind> {
protected:
  // A skip or a fatal assertion here keeps the test body from running, so bodies may rely on a
  // started server and a device_ that points at the scratch folder.
  void SetUp() override {
    std::string missing = FtpServer::Missing(GetParam());
    if (!missing.empty()) GTEST_SKIP() << missing;
    std::string why;
    ASSERT_TRUE(server_.Start(GetParam(), &why)) << why;
    device_ = MPath(folder_.wpath());
  }

  void Connect(FtpSession& s) {
    s.Connect(server_.address(), server_.user(), server_.password(), FtpSession::kLoginAttempts, server_.port());
  }

  // Every report must keep the password out.
  void ExpectNoPassword(const CFTPException& e) {
    // Both sides are compared as UTF-8, so a password with letters outside ASCII would be found
    // too.
    EXPECT_EQ(U8(e.ErrorMessage()).find(server_.passwordUtf8()), std::string::npos);
  }

  // No test hands this to a session, yet GetFilesReportsProgress reads the progress gathered in it
  // during GetFiles. It must therefore exist before a session works.
  test::ScriptedUi ui_;
  // Plays the device's storage. Its path() ends with a separator, which is why tests append a bare
  // name to it.
  test::ScratchFolder folder_;
  FtpServer server_;
  // Holds only a separator until SetUp points it at folder_.
  MPath device_{kPathSeparator};
};

TEST_P(FtpSessionTest, ConnectingTwiceFails) {
  FtpSession s;
  Connect(s);
  EXPECT_TRUE(s.IsConnected());
  EXPECT_EQ(U8(s.HomeFolder()), "/");
  // The second login must be turned down without harming the first, hence the IsConnected check
  // that follows.
  CFTPException e = Thrown([&] { Connect(s); });
  EXPECT_EQ(e.errorCode, CFTPException::sessionOpen);
  EXPECT_EQ(U8(e.ErrorMessage()), "FTP greška:\nPostoji već otvorena FTP sesija.");
  EXPECT_TRUE(s.IsConnected());
}

TEST_P(FtpSessionTest, RefusedLoginsAndUnreachableServers) {
  test::RefusingPort refusing;  // held, and nothing listens there
  ASSERT_NE(refusing.port(), 0);
  const int closedPort = refusing.port();
  // Each case changes one part of a working login, so the expected last line can be tied to that
  // part.
  struct Case {
    const char* what;
    std::u16string user, password;
    int port;
    const char* next;  // the line that says what to check
  } cases[] = {
      {"wrong password", server_.user(), u"wrong-" + server_.password(), server_.port(),
       "Server je odbio prijavu: proverite korisnika i lozinku."},
      {"unknown user", u"nobody-here", server_.password(), server_.port(),
       "Server je odbio prijavu: proverite korisnika i lozinku."},
      {"nothing listening", server_.user(), server_.password(), closedPort,
       "Server odbija vezu: proverite adresu, port i signal."},
      {"line break in the user name", server_.user() + u"\r\nDELE x", server_.password(), server_.port(),
       "Server je odbio prijavu: proverite korisnika i lozinku."},
  };
  for (const Case& c : cases) {
    FtpSession s;
    CFTPException e =
        Thrown([&] { s.Connect(server_.address(), c.user, c.password, FtpSession::kLoginAttempts, c.port); });
    // A refused connection and refused credentials share this error code; only the last line of
    // the report tells them apart.
    EXPECT_EQ(e.errorCode, CFTPException::loginFailed) << c.what;
    EXPECT_EQ(U8(e.ErrorMessage()), std::string("FTP greška:\nNije uspelo logovanje na ftp server.\n") + c.next)
        << c.what;
    EXPECT_FALSE(s.IsConnected()) << c.what;
    ExpectNoPassword(e);
    std::vector<std::u16string> list;
    // After a failed login the session counts as unconnected, so the listing reports noConnection
    // and not the login error again.
    EXPECT_EQ(Thrown([&] { s.ListFolder(Server(u""), list); }).errorCode, CFTPException::noConnection) << c.what;
    // A session whose login failed may log in again.
    s.Connect(server_.address(), server_.user(), server_.password(), FtpSession::kLoginAttempts, server_.port());
    EXPECT_TRUE(s.IsConnected()) << c.what;
  }
  // CR LF ends an FTP command, so a user name sent as it stands would have put "DELE x" on a line
  // of its own. Zero shows that no such command arrived.
  EXPECT_EQ(server_.CommandCount("DELE"), 0);
}

TEST_P(FtpSessionTest, ListsEmptyFoldersFoldersAndFiles) {
  server_.AddFolder("pub/Empty");
  server_.AddFolder("pub/Data/Archive");
  server_.AddFolder("pub/Data/.snap");
  server_.AddFile("pub/Data/ppc01000.zip", "zip");
  server_.AddFile("pub/Data/ppc01001 #2?.zip", "zip");
  server_.AddFile("pub/Data/Šifre ćevap%20.zip", "zip");
  FtpSession s;
  Connect(s);
  // Starts with a stale entry to prove that ListFolder replaces the list's content even when the
  // folder is empty.
  std::vector<std::u16string> list = {u"left over"};
  s.ListFolder(Server(u"pub/Empty"), list);
  EXPECT_TRUE(list.empty());
  s.ListFolder(Server(u"pub/Data"), list);
  // Folders are marked with a "<DIR>" prefix, and the dot folder .snap does not appear at all.
  // That leaves four of the... entries: one folder and three files.
  EXPECT_EQ(Sorted(list), (std::vector<std::string>{"<DIR>Archive", "ppc01000.zip", "ppc01001 #2?.zip",
                                                    "Šifre ćevap%20.zip"}));
  // '#', '?' and "%20" have special meanings in a URL. Here they are plain parts of the names, so
  // a session that cut or decoded them would ask for files that do not exist.
  s.GetFiles(device_, Server(u"pub/Data"), {u"ppc01001 #2?.zip", u"Šifre ćevap%20.zip"});
  EXPECT_EQ(test::ReadFileBytes(folder_.File("Šifre ćevap%20.zip")), "zip");
  // A configured folder is taken relative to the login folder, also with a
  // leading separator, and "\" counts as a separator.
  s.ListFolder(Server(u"/pub\\Data/"), list);
  EXPECT_EQ(list.size(), 4u);
  // pyftpdlib offers MLSD in its features; vsftpd knows only LIST.
  bool mlsd = GetParam() == FtpServer::Kind::pyftpdlib;
  // Three is one per ListFolder call: pub/Empty, pub/Data and the oddly written pub/Data. GetFiles
  // in between must not list on its own.
  EXPECT_EQ(server_.CommandCount("MLSD"), mlsd ? 3 : 0);
  EXPECT_EQ(server_.CommandCount("LIST"), mlsd ? 0 : 3);
}

TEST_P(FtpSessionTest, MissingFolderNamesTheServerPath) {
  FtpSession s;
  Connect(s);
  std::vector<std::u16string> list;
  // The folder is given without a leading separator, but the report shows the full server path,
  // "/pub/Missing".
  CFTPException e = Thrown([&] { s.ListFolder(Server(u"pub/Missing"), list); });
  EXPECT_EQ(e.errorCode, CFTPException::changeFolderFailed);
  EXPECT_EQ(e.reason, CFTPException::folderMissing);
  EXPECT_EQ(U8(e.ErrorMessage()),
            "FTP greška:\n/pub/Missing\nNije uspela promena tekućeg foldera.\nFolder ne postoji na serveru.");
  // The session goes on working after a failed step.
  s.ListFolder(Server(u"pub"), list);
}

TEST_P(FtpSessionTest, PutFilesCreatesOnlyTheMissingLevels) {
  server_.AddFolder("pub/Orders");
  test::WriteFileBytes(folder_.File("00700042.txt"), "O\r\n");
  FtpSession s;
  Connect(s);
  // pub and Orders already stand, so Dev1 is the only level to make.
  s.PutFiles(device_, Server(u"pub/Orders/Dev1"), {u"00700042.txt"});
  EXPECT_EQ(server_.ReadFile("pub/Orders/Dev1/00700042.txt"), "O\r\n");
  std::vector<std::string> mkd;
  for (const std::string& c : server_.Commands())
    if (c.rfind("MKD", 0) == 0) mkd.push_back(c);
  EXPECT_EQ(mkd, (std::vector<std::string>{"MKD /pub/Orders/Dev1"}));

  // Existing folders, doubled and trailing separators: nothing more to make.
  test::WriteFileBytes(folder_.File("00700043.txt"), "O2\r\n");
  // The path comes down to the same pub/Orders/Dev1, so the MKD count over the whole test stays at
  // the 1 from the first upload.
  s.PutFiles(device_, Server(u"/pub//Orders/Dev1/"), {u"00700043.txt"});
  EXPECT_EQ(server_.ReadFile("pub/Orders/Dev1/00700043.txt"), "O2\r\n");
  EXPECT_EQ(server_.CommandCount("MKD"), 1);
}

// A send is the login, the folder, the transfer and the size the server
// stored, each asked once: nothing is asked that the upload does not need
// (the features wait for a listing, the size needs no request of its own).
// A session that lists asks the features once, before its first listing.
TEST_P(FtpSessionTest, AnUploadAsksOnlyWhatItNeedsAndFeaturesWaitForAListing) {
  // The verbs the server received once it logged the nth QUIT (the
  // destructor's QUIT reaches the log a moment after it).
  auto verbsAfterQuit = [&](int quits) {
    // Waits at most 100 × 20 ms, about two seconds; if QUIT never comes, the comparison of verbs
    // fails instead of the test hanging. The log covers the server's whole life, so a second call
    // also returns the first session's verbs.
    for (int i = 0; i < 100 && server_.CommandCount("QUIT") < quits; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::string> out;
    // A command without arguments has no space; find then gives npos and substr keeps the whole
    // verb.
    for (const std::string& c : server_.Commands()) out.push_back(c.substr(0, c.find(' ')));
    return out;
  };
  test::WriteFileBytes(folder_.File("00700042.txt"), "O\r\n");
  {
    // The inner block ends the session, and only its destructor sends the QUIT that verbsAfterQuit
    // waits for.
    FtpSession s;
    Connect(s);
    s.PutFiles(device_, Server(u"pub"), {u"00700042.txt"}, false);
  }
  const std::vector<std::string> send = verbsAfterQuit(1);
  // Order matters as well as content: SIZE follows STOR because it checks what was stored, and
  // neither FEAT nor MKD may appear.
  EXPECT_EQ(send, (std::vector<std::string>{"USER", "PASS", "PWD", "CWD", "EPRT", "TYPE", "STOR", "SIZE", "QUIT"}));
  const std::vector<std::string> commands = server_.Commands();
  // The bare file name is enough because CWD has already entered the folder.
  EXPECT_NE(std::find(commands.begin(), commands.end(), "SIZE 00700042.txt"), commands.end());
  EXPECT_EQ(server_.ReadFile("pub/00700042.txt"), "O\r\n");

  server_.AddFolder("pub/Data");
  {
    FtpSession s;
    Connect(s);
    std::vector<std::u16string> list;
    s.ListFolder(Server(u"pub"), list);
    s.ListFolder(Server(u"pub/Data"), list);
  }
  std::vector<std::string> lists = verbsAfterQuit(2);
  // Drops the first session's nine verbs from the front, leaving those of the session that lists.
  lists.erase(lists.begin(), lists.begin() + static_cast<std::ptrdiff_t>(send.size()));
  const auto firstListing =
      std::find_if(lists.begin(), lists.end(), [](const std::string& v) { return v == "MLSD" || v == "LIST"; });
  // Has to be fatal: with no listing, firstListing would be end(), and the order check below would
  // pass for any FEAT found.
  ASSERT_NE(firstListing, lists.end());
  EXPECT_EQ(std::count(lists.begin(), lists.end(), "FEAT"), 1);
  // A missing FEAT gives end(), which is not below firstListing, so this fails then too.
  EXPECT_LT(std::find(lists.begin(), lists.end(), "FEAT"), firstListing);
}

TEST_P(FtpSessionTest, FailedUploadNamesTheDevicePath) {
  server_.AddFolder("pub/Up/taken.txt");  // a folder where the file should go
  server_.AddFile("pub/plain.txt", "x");
  test::WriteFileBytes(folder_.File("taken.txt"), "data");
  FtpSession s;
  Connect(s);
  std::string prefix = "FTP greška:\n" + folder_.path();
  // Two different causes, one report: missing.txt does not exist on the device, while taken.txt
  // does but meets a folder of that name on the server.
  for (const char16_t* name : {u"missing.txt", u"taken.txt"}) {
    CFTPException e = Thrown([&] { s.PutFiles(device_, Server(u"pub/Up"), {name}); });
    EXPECT_EQ(e.errorCode, CFTPException::uploadFailed) << U8(name);
    EXPECT_EQ(U8(e.ErrorMessage()), prefix + U8(name) + "\nNije uspeo upload.");
    ExpectNoPassword(e);
  }
  // A folder that cannot be made names the server folder.
  CFTPException e = Thrown([&] { s.PutFiles(device_, Server(u"pub/plain.txt/Sub"), {u"taken.txt"}); });
  // Folders are made level by level. pub exists, but plain.txt is a file and cannot become a
  // folder, so the report names that level and not the deeper Sub.
  EXPECT_EQ(e.errorCode, CFTPException::makeFolderFailed);
  EXPECT_EQ(U8(e.ErrorMessage()), "FTP greška:\n/pub/plain.txt\nNije uspelo kreiranje foldera.");
}

TEST_P(FtpSessionTest, FailedDownloadNamesTheServerPathAndLeavesNothing) {
  server_.AddFile("pub/Data/ppc01000.zip", "first");
  // Gives the file that will fail an older copy on the device, so the test can tell an untouched
  // file from an emptied or deleted one.
  test::WriteFileBytes(folder_.File("ppc01001.zip"), "kept");
  FtpSession s;
  Connect(s);
  CFTPException e = Thrown([&] {
    s.GetFiles(device_, Server(u"pub/Data"), {u"ppc01000.zip", u"ppc01001.zip"});
  });
  EXPECT_EQ(e.errorCode, CFTPException::downloadFailed);
  EXPECT_EQ(U8(e.ErrorMessage()), "FTP greška:\n/pub/Data/ppc01001.zip\nNije uspeo download.");
  ExpectNoPassword(e);
  // The file fetched before the failure stays; the device file of the failed
  // one is untouched and no partial file is left.
  EXPECT_EQ(test::ReadFileBytes(folder_.File("ppc01000.zip")), "first");
  EXPECT_EQ(test::ReadFileBytes(folder_.File("ppc01001.zip")), "kept");
  // An exact list of names, so a leftover temporary file under any name would show up.
  EXPECT_EQ(FilesIn(folder_.path()), (std::vector<std::string>{"ppc01000.zip", "ppc01001.zip"}));
}

TEST_P(FtpSessionTest, BinaryRoundTripOnOneControlConnection) {
  std::string bytes;
  // Builds 300 × (256 + 6) = 78,600 bytes holding every byte value and mixed CR and LF runs, which
  // a text-mode transfer would alter.
  for (int round = 0; round < 300; ++round) {
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    bytes += "\r\n\n\r\r\n";
  }
  test::WriteFileBytes(folder_.File("up.bin"), bytes);
  test::WriteFileBytes(folder_.File("empty.bin"), "");
  server_.AddFile("pub/Data/down.bin", bytes);
  std::string back = folder_.path() + "back";
  std::filesystem::create_directory(back);
  int before = server_.ConnectionCount();
  {
    FtpSession s;
    Connect(s);
    std::vector<std::u16string> list;
    s.ListFolder(Server(u"pub/Data"), list);
    s.GetFiles(device_, Server(u"pub/Data"), {u"down.bin"});
    s.PutFiles(device_, Server(u"pub/Up"), {u"up.bin", u"empty.bin"});
    s.GetFiles(MPath(Utf8ToWide(back)), Server(u"pub/Up"), {u"up.bin", u"empty.bin"});
    // One listing and three transfer calls have run by now, all over a single control connection.
    EXPECT_EQ(server_.ConnectionCount() - before, 1);
  }
  EXPECT_EQ(test::ReadFileBytes(folder_.File("down.bin")), bytes);
  EXPECT_EQ(server_.ReadFile("pub/Up/up.bin"), bytes);
  EXPECT_EQ(test::ReadFileBytes(back + "/up.bin"), bytes);
  EXPECT_TRUE(server_.Exists("pub/Up/empty.bin"));
  // An empty file must still be created at both ends, although no data byte travels.
  EXPECT_EQ(test::FileSize(back + "/empty.bin"), 0);
  // The destructor logs out.
  for (int i = 0; i < 100 && server_.CommandCount("QUIT") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(server_.CommandCount("QUIT"), 1);
  EXPECT_EQ(server_.ConnectionCount() - before, 1);
  // Active mode: the server connects back for every transfer, the session
  // never asks for a passive data connection.
  EXPECT_EQ(server_.CommandCount("PASV") + server_.CommandCount("EPSV"), 0);
  // Six data connections are the least possible: one listing, one download, two uploads and two
  // downloads back.
  EXPECT_GE(server_.CommandCount("EPRT") + server_.CommandCount("PORT"), 6);
}

TEST_P(FtpSessionTest, HostileNamesNeverBecomeDeviceFiles) {
  server_.AddFile("pub/Data/..\\evil.zip", "evil");
  server_.AddFile("pub/Data/a\\b.zip", "evil");
  server_.AddFile("pub/Data/ppc01000.zip", "good");
  // This is what "../evil.zip" would reach from pub/Data, so following the name would find a real
  // file and the download would succeed.
  server_.AddFile("pub/evil.zip", "evil");
  std::string device = folder_.path() + "dev";
  std::filesystem::create_directory(device);
  MPath deviceFolder(Utf8ToWide(device));
  FtpSession s;
  Connect(s);
  std::vector<std::u16string> list;
  s.ListFolder(Server(u"pub/Data"), list);
  // A backslash is legal in a file name on the server but counts as a separator in an MPath, so
  // names containing one are left out of the listing.
  EXPECT_EQ(Sorted(list), (std::vector<std::string>{"ppc01000.zip"}));
  // GetFiles must refuse these itself, since a caller can pass names that no listing gave it.
  for (const char16_t* name : {u"..\\evil.zip", u"../evil.zip", u"..", u".", u"", u"a/b.zip"}) {
    CFTPException e = Thrown([&] { s.GetFiles(deviceFolder, Server(u"pub/Data"), {name}); });
    EXPECT_EQ(e.errorCode, CFTPException::downloadFailed) << U8(name);
    MPath expected = Server(u"/pub/Data");
    expected.Append(name);
    EXPECT_EQ(U8(e.name), U8(expected.Text())) << U8(name);
  }
  EXPECT_TRUE(FilesIn(device).empty());
  // Looks one level above the target folder, where a name that climbed out with ".." would have
  // landed.
  EXPECT_EQ(FilesIn(folder_.path()), (std::vector<std::string>{"dev"}));
}

TEST_P(FtpSessionTest, GetFilesReportsProgress) {
  // 3 << 20 is 3,145,728 bytes.
  std::string big(3 << 20, 'x');
  server_.AddFile("pub/Data/big.zip", big);
  server_.AddFile("pub/Data/small.zip", "abc");
  FtpSession s;
  Connect(s);
  s.GetFiles(device_, Server(u"pub/Data"), {u"big.zip", u"small.zip"});
  // Fatal, because front() and back() on an empty vector are undefined.
  ASSERT_FALSE(ui_.progress.empty());
  const Progress& first = ui_.progress.front();
  EXPECT_EQ(U8(first.what), "big.zip");
  EXPECT_EQ(first.step, 1);
  EXPECT_EQ(first.steps, 2);
  const Progress& last = ui_.progress.back();
  EXPECT_EQ(U8(last.what), "small.zip");
  EXPECT_EQ(last.step, 2);
  // Bytes count per file and not over the whole call: the last report shows the 3 bytes of "abc",
  // without the megabytes before it.
  EXPECT_EQ(last.bytes, 3);
  bool bigDone = false;
  for (const Progress& p : ui_.progress) {
    // A totalBytes of 0 makes the value compare with itself, so such a report passes; otherwise
    // bytes may not exceed the total.
    EXPECT_LE(p.bytes, p.totalBytes ? p.totalBytes : p.bytes);
    if (p.step == 1 && p.bytes == static_cast<int64_t>(big.size())) bigDone = true;
  }
  EXPECT_TRUE(bigDone);
  EXPECT_EQ(test::FileSize(folder_.File("big.zip")), static_cast<int64_t>(big.size()));
}

TEST_P(FtpSessionTest, ConnectsDirectlyWhateverTheProxySettings) {
  // The session always connects directly; proxy variables of the
  // environment must not divert it (or its credentials) elsewhere.
  const char* names[] = {"ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"};
  for (const char* n : names) setenv(n, "http://127.0.0.1:9", 1);
  FtpSession s;
  // Catching here keeps a failed login from skipping the unsetenv loop, which would leave the
  // proxy variables set for later tests in this process.
  try {
    Connect(s);
    std::vector<std::u16string> list;
    s.ListFolder(Server(u"pub"), list);
  } catch (const CException& e) {
    ADD_FAILURE() << U8(e.ErrorMessage());
  }
  for (const char* n : names) unsetenv(n);
  EXPECT_TRUE(s.IsConnected());
}

// The office's steps on the server: a file's size and time, a rename within
// a folder and into another one, a delete; each replaces what stands under
// the target name and names the server path when the server refuses.
TEST_P(FtpSessionTest, FileInfoRenameMoveAndDelete) {
  server_.AddFile("pub/In/00700042.txt", "order 42");
  server_.AddFile("pub/In/00700043.txt", "order 43");
  server_.AddFile("pub/Done/00700043.txt", "older 43");
  FtpSession s;
  Connect(s);
  int64_t size = -1, time = -1;
  ASSERT_TRUE(s.FileInfo(Server(u"pub/In"), u"00700042.txt", &size, &time));
  EXPECT_EQ(size, 8);
  // The file was made moments ago, so ten minutes is ample slack, while a time wrong by a one-hour
  // zone offset (3600 s) would fail.
  EXPECT_LT(std::abs(time - static_cast<int64_t>(std::time(nullptr))), 600) << time;
  // A missing file is an ordinary answer, false, and not an exception.
  EXPECT_FALSE(s.FileInfo(Server(u"pub/In"), u"00700099.txt", &size, &time));

  s.RenameFile(Server(u"pub/In"), u"00700042.txt", u"00700044.txt");
  EXPECT_FALSE(server_.Exists("pub/In/00700042.txt"));
  EXPECT_EQ(server_.ReadFile("pub/In/00700044.txt"), "order 42");
  // Into another folder, which must exist, and over an older file of the name.
  EXPECT_EQ(Thrown([&] { s.MoveFile(Server(u"pub/In"), Server(u"pub/Done/Sub"), u"00700044.txt"); }).errorCode,
            CFTPException::deleteFileFailed);
  // The refused move must leave the source where it was.
  EXPECT_EQ(server_.ReadFile("pub/In/00700044.txt"), "order 42");
  // MoveFile does not create its target folder, so the same move succeeds only after this call.
  s.MakeFolders(Server(u"pub/Done/Sub"));
  s.MoveFile(Server(u"pub/In"), Server(u"pub/Done/Sub"), u"00700044.txt");
  EXPECT_EQ(server_.ReadFile("pub/Done/Sub/00700044.txt"), "order 42");
  s.MoveFile(Server(u"pub/In"), Server(u"pub/Done"), u"00700043.txt");
  EXPECT_EQ(server_.ReadFile("pub/Done/00700043.txt"), "order 43");
  EXPECT_FALSE(server_.Exists("pub/In/00700043.txt"));

  s.DeleteFile(Server(u"pub/Done"), u"00700043.txt");
  EXPECT_FALSE(server_.Exists("pub/Done/00700043.txt"));
  // The file was deleted just above, so all three operations now meet a missing source and must
  // report it alike.
  for (auto step : std::vector<std::function<void()>>{
           [&] { s.DeleteFile(Server(u"pub/Done"), u"00700043.txt"); },
           [&] { s.RenameFile(Server(u"pub/Done"), u"00700043.txt", u"x.txt"); },
           [&] { s.MoveFile(Server(u"pub/Done"), Server(u"pub/In"), u"00700043.txt"); }}) {
    CFTPException e = Thrown(step);
    EXPECT_EQ(e.errorCode, CFTPException::deleteFileFailed);
    // Position 0 means the report starts with this text; the lines after the path are left open.
    // For the move, the path named is the source.
    EXPECT_EQ(U8(e.ErrorMessage()).find("FTP greška:\n/pub/Done/00700043.txt\n"), 0u) << U8(e.ErrorMessage());
  }
  // The session goes on working after a refusal.
  EXPECT_TRUE(s.FileInfo(Server(u"pub/Done/Sub"), u"00700044.txt", &size, nullptr));
}

TEST_P(FtpSessionTest, OperationsWithoutConnection) {
  FtpSession s;
  std::vector<std::u16string> list;
  EXPECT_EQ(Thrown([&] { s.ListFolder(Server(u"pub"), list); }).errorCode, CFTPException::noConnection);
  EXPECT_EQ(Thrown([&] { s.GetFiles(device_, Server(u"pub"), {u"a"}); }).errorCode, CFTPException::noConnection);
  EXPECT_EQ(Thrown([&] { s.PutFiles(device_, Server(u"pub"), {u"a"}); }).errorCode, CFTPException::noConnection);
  EXPECT_EQ(Thrown([&] { s.MakeFolders(Server(u"pub/x")); }).errorCode, CFTPException::noConnection);
  // The server is running, so zero connections shows that the calls were refused before anything
  // reached the network.
  EXPECT_EQ(server_.ConnectionCount(), 0);
}

// Runs every TEST_P of the fixture once per server kind. The last argument builds the test name's
// suffix, for which gtest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Servers, FtpSessionTest,
                         ::testing::Values(FtpServer::Kind::pyftpdlib, FtpServer::Kind::vsftpd),
                         [](const auto& server) { return std::string(FtpServer::Name(server.param)); });

// The login folder is the base of every server path.
TEST(FtpSessionHomeTest, PathsAreTakenBelowTheLoginFolder) {
  std::string missing = FtpServer::Missing(FtpServer::Kind::pyftpdlib);
  if (!missing.empty()) GTEST_SKIP() << missing;
  test::ScriptedUi ui;
  test::ScratchFolder folder;
  FtpServer server;
  std::string why;
  // The third argument places the login folder below the served root, unlike in the fixture, where
  // the two coincide.
  ASSERT_TRUE(server.Start(FtpServer::Kind::pyftpdlib, &why, "home/trelan")) << why;
  server.AddFile("pub/inside.zip", "in");
  // Written through the served root, this lands in the server's own /pub, while AddFile above put
  // inside.zip under the login folder's pub.
  test::WriteFileBytes(server.ServedRoot() + "pub/outside.zip", "out");
  test::WriteFileBytes(folder.File("o.txt"), "O");
  FtpSession s;
  s.Connect(server.address(), server.user(), server.password(), FtpSession::kLoginAttempts, server.port());
  EXPECT_EQ(U8(s.HomeFolder()), "/home/trelan");
  std::vector<std::u16string> list;
  s.ListFolder(Server(u"/pub"), list);
  // Even with a leading separator, "/pub" means /home/trelan/pub, so only inside.zip is seen.
  EXPECT_EQ(Sorted(list), (std::vector<std::string>{"inside.zip"}));
  s.PutFiles(MPath(folder.wpath()), Server(u"/Orders"), {u"o.txt"});
  EXPECT_EQ(server.ReadFile("Orders/o.txt"), "O");
  CFTPException e = Thrown([&] { s.GetFiles(MPath(folder.wpath()), Server(u"pub"), {u"outside.zip"}); });
  // The path in the error proves where the session looked: below the login folder, where
  // outside.zip does not exist.
  EXPECT_EQ(U8(e.name), "/home/trelan/pub/outside.zip");
}

TEST(FtpSessionAddressTest, UnresolvableOrMalformedAddress) {
  test::ScriptedUi ui;
  // The address has to be a bare host: a path, a user, a port or a space inside it is refused like
  // a name that does not resolve. The ".invalid" ending is reserved and never resolves.
  for (const char16_t* address : {u"no-such-host.invalid", u"", u"127.0.0.1/x", u"user@127.0.0.1",
                                  u"127.0.0.1:21", u"host name"}) {
    FtpSession s;
    CFTPException e = Thrown([&] { s.Connect(address, u"u", u"Tajna-secret", FtpSession::kLoginAttempts, 21); });
    // Differs from a closed port on a reachable host, which gives loginFailed.
    EXPECT_EQ(e.errorCode, CFTPException::noInternet) << U8(address);
    EXPECT_EQ(U8(e.ErrorMessage()), "FTP greška:\nNe postoji internet veza.\nServer nije pronađen: proverite adresu servera.")
        << U8(address);
  }
}

}  // namespace
}  // namespace trelan
