// MPath, the FTP exception's report and the reading of server listings.
#include <gtest/gtest.h>

#include <algorithm>

#include "ftp/FtpException.h"
#include "ftp/FtpListing.h"
#include "ftp/MPath.h"
#include "platform/Text.h"

namespace trelan {
namespace {

std::string U8(const std::u16string& s) { return WideToUtf8(s); }

struct AppendCase {
  const char16_t* text;
  char16_t separator;
  const char16_t* component;
  const char16_t* expected;
};

// The rows cover what Append must even out: blanks and tabs at the end of the base, a separator on
// either side of the joint, and foreign separators in both parts. For "/Data/ \t" plus "\ppc.zip"
// the trailing blank and tab go, one separator stays and the result is "/Data/ppc.zip".
TEST(MPathTest, AppendJoinsWithOneSeparator) {
  const AppendCase cases[] = {
      {u"/", u'/', u"Orders/Dev1", u"/Orders/Dev1"},
      {u"/", u'/', u"/Data", u"/Data"},
      {u"/Data ", u'/', u"ppc01000.zip", u"/Data/ppc01000.zip"},
      {u"/Data/ \t", u'/', u"\\ppc.zip", u"/Data/ppc.zip"},
      {u"/home/u", u'/', u"Orders", u"/home/u/Orders"},
      {u"/home/u/", u'/', u"/Orders", u"/home/u/Orders"},
      {u"a\\b", u'/', u"c\\d", u"a/b/c/d"},
      {u"\\Program Files\\Trelan", u'\\', u"Data/x.zip", u"\\Program Files\\Trelan\\Data\\x.zip"},
      {u"\\Trelan\\", u'\\', u"/Nard.dat", u"\\Trelan\\Nard.dat"},
  };
  for (const AppendCase& c : cases) {
    MPath p(c.text, c.separator);
    p.Append(c.component);
    EXPECT_EQ(U8(p.Text()), U8(c.expected)) << U8(c.text) << " + " << U8(c.component);
    // Joining a component written with the other separator must not change which one the path
    // uses.
    EXPECT_EQ(p.Separator(), c.separator);
  }
}

TEST(MPathTest, DevicePathHoldsOnlyItsOwnSeparator) {
  // On this platform the device separator is "/", so "\" is the other one.
  MPath device(u"/data\\trelan/sub\\x");
  EXPECT_EQ(device.Separator(), kPathSeparator);
  EXPECT_EQ(U8(device.Text()), "/data/trelan/sub/x");

  MPath backslash(u"a/b\\c/", u'\\');
  // The constructor converts separators but does not trim, so the trailing one survives as "\".
  EXPECT_EQ(U8(backslash.Text()), "a\\b\\c\\");

  MPath empty(u'/');
  EXPECT_TRUE(empty.Empty());
  empty = u"x\\y";  // assignment keeps the separator and replaces the other
  EXPECT_EQ(U8(empty.Text()), "x/y");
  EXPECT_EQ(empty.Separator(), u'/');
}

// Blanks and a separator at the end do not count as a component: "/a/b/ " gives "b" and leaves
// "/a". The separator before the removed component goes too, so "/a" leaves an empty path and not
// "/". Empty text and a lone "/" give an empty component.
TEST(MPathTest, RemoveAndSplitLastComponent) {
  struct Case {
    const char16_t* text;
    const char16_t* rest;
    const char16_t* last;
  } cases[] = {
      {u"/a/b", u"/a", u"b"},
      {u"/a/b/ ", u"/a", u"b"},
      {u"/a", u"", u"a"},
      {u"abc", u"", u"abc"},
      {u"", u"", u""},
      {u"/", u"", u""},
  };
  for (const Case& c : cases) {
    MPath removed(c.text, u'/');
    removed.RemoveLastComponent();
    EXPECT_EQ(U8(removed.Text()), U8(c.rest)) << U8(c.text);
    // SplitLastComponent must leave the same rest as RemoveLastComponent and also return what it
    // took off, so both run on their own copy of the input.
    MPath split(c.text, u'/');
    EXPECT_EQ(U8(split.SplitLastComponent()), U8(c.last)) << U8(c.text);
    EXPECT_EQ(U8(split.Text()), U8(c.rest)) << U8(c.text);
  }
  // Taking a path apart component by component, as folder creation does.
  MPath p(u"Orders/Dev1\\Today", u'/');
  // Components come off from the back (Today, Dev1, Orders), so each is inserted at the front to
  // restore the path order. The loop ends because taking the last component leaves the path empty.
  std::vector<std::string> parts;
  while (!p.Empty()) parts.insert(parts.begin(), U8(p.SplitLastComponent()));
  EXPECT_EQ(parts, (std::vector<std::string>{"Orders", "Dev1", "Today"}));
}

// The exception is caught as its base CException, which shows that the full report is reachable
// without knowing the FTP type. With a name the report has a middle line for it; without one that
// line is left out entirely, not left blank.
TEST(FtpExceptionTest, ReportHasTwoLinesWithoutNameAndThreeWithOne) {
  try {
    throw CFTPException(CFTPException::uploadFailed, u"/data/trelan/00700042.txt");
  } catch (const CException& e) {
    EXPECT_EQ(U8(e.ErrorMessage()), "FTP greška:\n/data/trelan/00700042.txt\nNije uspeo upload.");
  }
  CFTPException noName(CFTPException::noConnection);
  EXPECT_EQ(U8(noName.ErrorMessage()), "FTP greška:\nNe postoji ftp konekcija.");

  // The position in this array is the numeric error code, so the order here pins the values 0 to 9
  // of the codes to their texts. Renumbering a code breaks the loop below.
  const char* messages[] = {
      "Ne postoji internet veza.",          "Postoji već otvorena FTP sesija.",
      "Ne postoji ftp konekcija.",          "Nije uspelo logovanje na ftp server.",
      "Nije uspeo download.",               "Nije uspeo upload.",
      "Nije uspelo kreiranje foldera.",     "Nije uspelo brisanje fajla.",
      "Nije uspelo brisanje foldera.",      "Nije uspela promena tekućeg foldera.",
  };
  for (int code = 0; code <= 9; ++code)
    EXPECT_EQ(U8(CFTPException(code).ErrorMessage()), std::string("FTP greška:\n") + messages[code]);
}

TEST(FtpExceptionTest, ReportIsCutToTheBuffer) {
  CFTPException e(CFTPException::downloadFailed, u"/Data/ppc01000.zip");
  // The buffer is filled with x so that a missing terminator would show. Of the 5 units one goes
  // to the terminating zero, which leaves room for the four characters "FTP ".
  char16_t buf[5] = {u'x', u'x', u'x', u'x', u'x'};
  EXPECT_TRUE(e.GetErrorMessage(buf, 5));
  EXPECT_EQ(U8(buf), "FTP ");
  // A null buffer of size 0 must be accepted and still return true.
  EXPECT_TRUE(e.GetErrorMessage(nullptr, 0));
}

// A name is everything after the fixed columns, so inner blanks stay, as in "we ird#?.txt". A
// carriage return at the end is dropped and a link loses its " -> a.txt" part. The row without a
// group has one column less, and the row named "Jan 01 12:00 x" shows that the first date ends the
// columns, not a later one.
TEST(FtpListingTest, LinesOfEachStyle) {
  struct Case {
    bool mlsd;
    const char* line;
    bool entry;
    const char* name;
    bool folder;
  } cases[] = {
      {false, "drwxr-xr-x    2 0        0            4096 Dec 22 02:39 Archive", true, "Archive", true},
      {false, "-rw-rw-rw-    1 0        0               2 Dec 22 02:39 we ird#?.txt", true, "we ird#?.txt", false},
      {false, "-rw-r--r--    1 0        0               2 Jan 01  2020 old.txt\r", true, "old.txt", false},
      {false, "lrwxrwxrwx    1 0        0               5 Dec 22 02:39 lnk -> a.txt", true, "lnk", false},
      {false, "-rw-r--r-- 1 owner 1234 Mar 3 11:00 no group.txt", true, "no group.txt", false},
      {false, "drwxrwxrwx   2 root     root         4096 Dec 22 02:39 Jan 01 12:00 x", true, "Jan 01 12:00 x", true},
      {false, "12-22-26  02:39AM       <DIR>          Archive", true, "Archive", true},
      {false, "12-22-26  02:39AM                 6 a b.txt", true, "a b.txt", false},
      {false, "total 8", false, "", false},
      {false, "", false, "", false},
      {false, "garbage line", false, "", false},
      {true, "modify=20261222023849;perm=el;size=4096;type=dir;unique=fe; Archive", true, "Archive", true},
      {true, "Type=File;Size=6; a b.txt\r", true, "a b.txt", false},
      {true, "type=cdir;perm=el; /pub", false, "", false},
      {true, "type=pdir;perm=el; ..", false, "", false},
      {true, "size=3; no type", false, "", false},
      {true, "type=file;size=3;", false, "", false},
  };
  for (const Case& c : cases) {
    ListingEntry e;
    bool got = c.mlsd ? ParseMlsdLine(c.line, &e) : ParseListLine(c.line, &e);
    EXPECT_EQ(got, c.entry) << c.line;
    // When either side says there is no entry, name and folder carry nothing to compare.
    if (!got || !c.entry) continue;
    EXPECT_EQ(e.name, c.name) << c.line;
    EXPECT_EQ(e.folder, c.folder) << c.line;
  }
}

// Folders come back with a "<DIR>" prefix and files bare, in the order of the listing. A leading
// dot leaves out a folder such as .snap but not a file such as .profile. A name that holds a
// separator of either kind is dropped as a whole, not shortened to its last part.
TEST(FtpListingTest, DotFoldersAndHostileNamesAreLeftOut) {
  const char* list =
      "drwxr-xr-x 2 0 0 4096 Dec 22 02:39 .\r\n"
      "drwxr-xr-x 2 0 0 4096 Dec 22 02:39 ..\r\n"
      "drwxr-xr-x 2 0 0 4096 Dec 22 02:39 .snap\r\n"
      "drwxr-xr-x 2 0 0 4096 Dec 22 02:39 Archive\r\n"
      "-rw-r--r-- 1 0 0 6 Dec 22 02:39 .profile\r\n"
      "-rw-r--r-- 1 0 0 6 Dec 22 02:39 ../../etc/passwd\r\n"
      "-rw-r--r-- 1 0 0 6 Dec 22 02:39 ..\\evil.txt\r\n"
      "-rw-r--r-- 1 0 0 6 Dec 22 02:39 /abs.txt\r\n"
      "-rw-r--r-- 1 0 0 6 Dec 22 02:39 .\r\n"
      "-rw-r--r-- 1 0 0 6 Dec 22 02:39 ppc01000.zip\r\n";
  // The flag tells which syntax the text has: false for LIST lines, true for MLSD lines.
  std::vector<std::u16string> got = ListingEntries(list, false);
  EXPECT_EQ(got, (std::vector<std::u16string>{u"<DIR>Archive", u".profile", u"ppc01000.zip"}));

  const char* mlsd =
      "type=cdir; /Data\r\n"
      "type=dir; sub/dir\r\n"
      "type=dir; Archive\r\n"
      "type=file; a\\b.zip\r\n"
      "type=file; ppc01000.zip\r\n";
  EXPECT_EQ(ListingEntries(mlsd, true), (std::vector<std::u16string>{u"<DIR>Archive", u"ppc01000.zip"}));
}

// Only the exact names "." and ".." are refused for their dots, so "..." passes. Separators, line
// breaks and the empty name are refused, while characters special in a URL and letters outside
// ASCII are fine.
TEST(FtpListingTest, PlainFileNames) {
  for (const char16_t* bad : {u"", u".", u"..", u"a/b", u"a\\b", u"../x", u"x\ny"})
    EXPECT_FALSE(IsPlainFileName(bad)) << U8(bad);
  for (const char16_t* good : {u"a.txt", u"...", u".profile", u"ćevap #1?.zip"})
    EXPECT_TRUE(IsPlainFileName(good)) << U8(good);
}

}  // namespace
}  // namespace trelan
