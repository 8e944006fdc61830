/*
 * Exercises the goods table against real files in a scratch folder: the byte layout of its
 * records, lookup by code, search by name, the display texts, the index rebuild and the merge of a
 * change file. A test lays down the data file, and where needed a change file, then opens a table
 * on the folder and calls it. Many tests go on to compare the raw bytes or decoded records left on
 * disk, so the table stands in an inner block that ends before the files are read. Opening a table
 * already does work on the files, such as building an unusable index or lowering a wrong record
 * count, so the order of writing files and opening tables matters throughout.
 */
#include <gtest/gtest.h>

#include <functional>

#include <cstdio>
#include <cstring>

#include "data/RobaTable.h"
#include "index/IndexCheck.h"
#include "platform/Faults.h"
#include "storage/MFileException.h"
#include "tests/support/TableFiles.h"
#include "tests/support/TestSupport.h"

namespace trelan {
namespace {

using test::Ansi;
using test::Roba;
using test::U8;

class RobaTest : public ::testing::Test {
protected:
  std::string Dat() const { return dir.File("RobaPc.dat"); }
  std::string Idx() const { return dir.File("RobaPc.idx"); }
  std::string Upd() const { return dir.File("RobaPc.upd"); }

  // Writes the data file and builds its index as a complete data set does.
  void Install(const std::vector<RobaRec>& recs) {
    // The data file must be in place before the table is opened on it. The table goes out of scope
    // at the end of the helper, so a test may read or overwrite the files' bytes afterwards.
    test::WriteRecordFile(Dat(), recs);
    RobaTable t(dir.wpath());
    t.ApplyUpdates(true);
  }
  void WriteChanges(const std::vector<RobaUpdRec>& changes) { test::WriteRecordFile(Upd(), changes); }
  static RobaUpdRec Change(int32_t recNo, const RobaRec& rec) { return test::Change<RobaUpdRec>(recNo, rec); }

  // Ten articles with codes A01..A10 in records 1..10.
  static std::vector<RobaRec> Ten() {
    std::vector<RobaRec> v;
    for (int i = 1; i <= 10; ++i) v.push_back(Roba(Format("A%02d", i), "Artikal " + std::to_string(i)));
    return v;
  }

  // The index is sound and maps every record's code to its record number.
  void ExpectIndexMatchesData() {
    // The entry count and the lookups work together: every coded record is found at its own
    // number, and the count leaves no room for a stale key besides. A failing ASSERT here ends
    // only this helper, and the calling test runs on.
    auto recs = test::ReadRecordFile<RobaRec>(Dat());
    auto check = CheckIndexFile(dir.wpath() + u"RobaPc.idx", IndexKeyType::Text);
    ASSERT_TRUE(check.ok) << check.violation;
    EXPECT_EQ(check.entries, static_cast<int64_t>(recs.size()));
    RobaTable t(dir.wpath());
    for (size_t i = 0; i < recs.size(); ++i) {
      if (recs[i].code[0] == 0) continue;  // zero records share the empty code
      EXPECT_EQ(t.FindAndLoad(recs[i].code), static_cast<int32_t>(i + 1)) << recs[i].code;
    }
  }

  test::ScratchFolder dir;
  // Collects the messages shown while a test runs, so that a test can require that a repair at
  // open stayed silent.
  test::ScriptedUi ui;
};

TEST(RobaRecTest, ByteImageAtTheFieldOffsets) {
  // The numbers are exact in binary, so they can be compared with EXPECT_EQ, and 0x0102 has two
  // different bytes, which makes a swapped byte order visible.
  RobaRec r = Roba("ŠIF-1", "Čokolada", 2.5, -3, "kg", 0.25f, 0x0102);
  unsigned char img[RobaRec::kSize];
  // Bytes that Encode leaves unwritten keep 0xEE, so a missing zero byte after a text makes the
  // string comparisons below fail.
  std::memset(img, 0xEE, sizeof img);
  r.Encode(img);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(img)), Ansi("ŠIF-1"));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(img + 15)), Ansi("Čokolada"));
  // The offsets follow from the field widths: 15 bytes of code, 31 of name and 4 of unit end at
  // 50, the float ends at 54, the two-byte number at 56, and two doubles fill the record to 72.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(img + 46)), "kg");
  float f;
  std::memcpy(&f, img + 50, 4);  // the host is little-endian
  EXPECT_EQ(f, 0.25f);
  EXPECT_EQ(img[54], 0x02);
  EXPECT_EQ(img[55], 0x01);
  double d;
  std::memcpy(&d, img + 56, 8);
  EXPECT_EQ(d, 2.5);
  std::memcpy(&d, img + 64, 8);
  EXPECT_EQ(d, -3);

  RobaUpdRec u = test::Change<RobaUpdRec>(9, r);
  unsigned char uimg[RobaUpdRec::kSize];
  u.Encode(uimg);
  // A change record is the record number in four bytes, low byte first, followed by the unchanged
  // image of the article.
  EXPECT_EQ(DecodeFixed32(uimg), 9u);
  EXPECT_EQ(std::memcmp(uimg + 4, img, RobaRec::kSize), 0);
  RobaUpdRec back;
  back.Decode(uimg);
  EXPECT_EQ(back.recNo, 9);
  EXPECT_EQ(back.rec.rok, 0x0102);
  EXPECT_EQ(back.rec.pak, 0.25f);
}

TEST_F(RobaTest, FindAndLoadInAnyLetterCase) {
  Install({Roba("ABC-1", "Sapun"), Roba("ŠAR-2", "Šampon", 99.9, 4)});
  RobaTable t(dir.wpath());
  EXPECT_EQ(t.FindAndLoad("ABC-1"), 1);
  EXPECT_EQ(t.FindAndLoad("abc-1"), 1);
  EXPECT_EQ(t.CurrentRecNo(), 1);
  // The letter case is ignored for letters outside ASCII too, here in the single-byte encoding in
  // which codes are stored.
  EXPECT_EQ(t.FindAndLoad(Ansi("šar-2").c_str()), 2);
  EXPECT_EQ(t.Current().cena, 99.9);

  EXPECT_EQ(t.FindAndLoad("NEMA"), 0);
  EXPECT_EQ(t.CurrentRecNo(), 0);
  // A failed lookup does not keep the article found before: the current record becomes the
  // character '0' as its code and zero bytes in all the rest, so its price shows as dashes.
  unsigned char img[RobaRec::kSize], expected[RobaRec::kSize] = {'0'};
  t.Current().Encode(img);
  EXPECT_EQ(std::memcmp(img, expected, sizeof img), 0);
  t.FormatTexts();
  EXPECT_EQ(U8(t.CodeText()), "0");
  EXPECT_EQ(U8(t.NameText()), "");
  EXPECT_EQ(U8(t.CenaText()), "-------");
}

// Only the first 14 bytes of a typed code count.
TEST_F(RobaTest, FindAndLoadCutsTheCodeToFourteenBytes) {
  Install({Roba("ABCDEFGHIJKLMN", "Dugačka šifra")});
  RobaTable t(dir.wpath());
  EXPECT_EQ(t.FindAndLoad("ABCDEFGHIJKLMNOP"), 1);
  // A code one byte shorter than the stored one is a different key; the lookup does not match by
  // prefix.
  EXPECT_EQ(t.FindAndLoad("ABCDEFGHIJKLM"), 0);
}

TEST_F(RobaTest, DisplayTexts) {
  // A price of 0 turns both price and stock into dashes, whatever the stock is. Otherwise a stock
  // of -5 or -0.0 shows as 0.000 with no sign. The widths are minimums: 1234.5 is padded to ten
  // characters, while 12345678901 grows to fourteen.
  struct Case {
    double cena, zaliha;
    float pak;
    uint16_t rok;
    const char *cenaText, *zalihaText, *pakText, *rokText;
  } cases[] = {
      {1234.5, 12.25, 1.5f, 7, "   1234.50", "     12.250", "   1.500", "  7"},
      {10, -5, 0, 0, "     10.00", "      0.000", "   0.000", "  0"},
      {10, -0.0, 0, 0, "     10.00", "      0.000", "   0.000", "  0"},
      {0, 500, 12, 30, "-------", "--------", "  12.000", " 30"},
      {0, -5, 1, 1, "-------", "--------", "   1.000", "  1"},
      // Too wide for their formats: every digit stays.
      {12345678901.0, 123456789012.0, 123456.0f, 65535, "12345678901.00", "123456789012.000", "123456.000", "65535"},
  };
  std::vector<RobaRec> recs;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    recs.push_back(Roba("K" + std::to_string(i), "Roba", c.cena, c.zaliha, "kom", c.pak, c.rok));
  }
  Install(recs);
  {
    RobaTable t(dir.wpath());
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      ASSERT_NE(t.FindAndLoad(("K" + std::to_string(i)).c_str()), 0);
      t.FormatTexts();
      EXPECT_EQ(U8(t.CenaText()), c.cenaText) << i;
      EXPECT_EQ(U8(t.ZalihaText()), c.zalihaText) << i;
      EXPECT_EQ(U8(t.PakText()), c.pakText) << i;
      EXPECT_EQ(U8(t.RokText()), c.rokText) << i;
      EXPECT_EQ(U8(t.MeraText()), "kom");
      if (c.zaliha < 0) {
        EXPECT_EQ(t.Current().zaliha, 0);  // in the current article only
      }
    }
  }
  // Record 2 holds the case with stock -5. FormatTexts set it to 0 in memory, and the file must
  // still hold the negative value.
  EXPECT_EQ(test::ReadRecordFile<RobaRec>(Dat())[1].zaliha, -5);
}

// Fields that fill their width without a zero byte show their whole width
// and nothing of the next field.
TEST_F(RobaTest, TextFieldsWithoutZeroByte) {
  RobaRec r = Roba("", "", 1, 1, "");
  std::memset(r.code, 'C', sizeof r.code);
  std::memset(r.name, 'N', sizeof r.name);
  std::memset(r.mera, 'M', sizeof r.mera);
  Install({r});
  RobaTable t(dir.wpath());
  ASSERT_EQ(t.SearchByName(u"nnn"), 1);
  t.SelectMatch(1);
  EXPECT_EQ(U8(t.CodeText()), std::string(15, 'C'));
  EXPECT_EQ(U8(t.NameText()), std::string(31, 'N'));
  EXPECT_EQ(U8(t.MeraText()), std::string(4, 'M'));
  // The unit follows the name directly in the record, so "NM" could match only if the search ran
  // past the 31 bytes of the name.
  EXPECT_EQ(t.SearchByName(u"NM"), 0);
}

TEST_F(RobaTest, SearchByNameOnly) {
  const std::string thirty = "Čokoladni bomboni sa lešnikom ";  // 30 characters
  // Counts characters, not UTF-8 bytes, since Č and š take two bytes each in the source text.
  ASSERT_EQ(Utf8ToWide(thirty).size(), 30u);
  Install({
      Roba("SAP", "Sapun Đurđevak"),
      Roba("ČOK", thirty + "X"),
      Roba("MLE", "Mleko 1l"),
      Roba("X1", "ČOKOLADA mlečna"),
  });
  // The expected codes stand in record order. A match may begin anywhere in the name: "mle" finds
  // both "Mleko 1l" and "ČOKOLADA mlečna".
  struct Case {
    const char* text;
    std::vector<std::string> codes;
  } cases[] = {
      {"čokolad", {"ČOK", "X1"}},
      {"ĐURĐ", {"SAP"}},
      {"mle", {"MLE", "X1"}},
      {"sap", {"SAP"}},
      {"x1", {}},  // the code is not searched
      {"", {}},
      {"Čokoladni bomboni sa lešnikom XYZ", {"ČOK"}},  // cut to 30
  };
  RobaTable t(dir.wpath());
  for (const Case& c : cases) {
    int n = t.SearchByName(Utf8ToWide(c.text));
    ASSERT_EQ(n, static_cast<int>(c.codes.size())) << c.text;
    // A new search shows no match until SelectMatch is called, even when the search before it had
    // one shown.
    EXPECT_EQ(t.MatchShown(), 0);
    for (int k = 1; k <= n; ++k) {
      t.SelectMatch(k);
      EXPECT_EQ(U8(t.CodeText()), c.codes[k - 1]) << c.text;
    }
  }
}

TEST_F(RobaTest, EmptySearchReadsNothing) {
  test::WriteRecordFile(Dat(), std::vector<RobaRec>{Roba("A", "Ana")});
  std::string bytes = test::ReadFileBytes(Dat());
  // The count is stored low byte first, so this turns 1 into 50 while the file still ends after
  // one record.
  bytes[0] = 50;  // recordCount
  test::WriteFileBytes(Dat(), bytes);
  RobaTable t(dir.wpath());
  EXPECT_EQ(t.SearchByName(u""), 0);
  // The open lowered the count to the one record the file holds.
  EXPECT_EQ(t.SearchByName(u"ana"), 1);
}

TEST_F(RobaTest, SelectMatchNumbersTheRows) {
  Install({Roba("A", "Sok od jabuke", 100, 3), Roba("B", "Voda"), Roba("C", "Sok od kruške", 0, 9)});
  RobaTable t(dir.wpath());
  ASSERT_EQ(t.SearchByName(u"SOK"), 2);
  t.SelectMatch(2);
  EXPECT_EQ(t.MatchShown(), 2);
  EXPECT_EQ(U8(t.MatchNoText()), "    2.");
  EXPECT_EQ(U8(t.CodeText()), "C");
  // The match number and the record number differ: match 2 is record 3, because record 2 is not
  // among the matches.
  EXPECT_EQ(t.CurrentRecNo(), 3);
  EXPECT_EQ(U8(t.CenaText()), "-------");
  t.SelectMatch(1);
  EXPECT_EQ(U8(t.MatchNoText()), "    1.");
  EXPECT_EQ(U8(t.NameText()), "Sok od jabuke");
  EXPECT_EQ(U8(t.CenaText()), "    100.00");

  // The match already shown changes nothing, nor does a k outside the matches.
  t.FindAndLoad("B");
  // FindAndLoad changes the current article but neither the texts nor the match shown. The texts
  // follow only here, whereas SelectMatch formats them itself. Match 1 therefore still counts as
  // shown, and selecting it again leaves "Voda" in place.
  t.FormatTexts();
  t.SelectMatch(1);
  t.SelectMatch(3);
  t.SelectMatch(0);
  EXPECT_EQ(U8(t.NameText()), "Voda");
  EXPECT_EQ(U8(t.MatchNoText()), "    1.");
  EXPECT_EQ(t.MatchShown(), 1);
}

// The texts of any match or any code, as a list view asks for them, are
// those SelectMatch and FindAndLoad with FormatTexts would show, and move
// neither the current article (its stock included) nor the match shown.
TEST_F(RobaTest, TextsOfMatchesAndCodesLeaveTheCurrentArticle) {
  Install({Roba("A", "Sok od jabuke", 100, -3, "l", 1.5f, 7), Roba("B", "Voda"),
           Roba("C", "Sok od kruške", 0, 9)});
  RobaTable t(dir.wpath());
  ASSERT_EQ(t.SearchByName(u"sok"), 2);
  ASSERT_NE(t.FindAndLoad("B"), 0);
  // Matches are numbered from 1, so m0 holds match 1 and m1 match 2. All the texts are taken
  // before any SelectMatch below, so they cannot depend on it.
  const RobaTexts m0 = t.MatchTexts(1), m1 = t.MatchTexts(2);
  const RobaTexts a = t.TextsForCode("a"), unknown = t.TextsForCode("X9");
  // A number outside 1..2 gives empty texts, unlike an unknown code, which gives the blank article
  // with code "0" and a dashed price.
  EXPECT_EQ(t.MatchTexts(3).name, u"");
  EXPECT_EQ(t.MatchTexts(0).matchNo, u"");
  EXPECT_EQ(t.MatchShown(), 0);
  EXPECT_EQ(t.CurrentRecNo(), 2);
  EXPECT_EQ(std::string(t.Current().code), "B");

  EXPECT_EQ(U8(m0.zaliha), "      0.000");
  EXPECT_EQ(a.recNo, 1);
  EXPECT_EQ(a.matchNo, u"");
  EXPECT_EQ(U8(a.name), "Sok od jabuke");
  EXPECT_EQ(U8(a.zaliha), "      0.000");
  EXPECT_EQ(unknown.recNo, 0);
  EXPECT_EQ(U8(unknown.code), "0");
  EXPECT_EQ(unknown.name, u"");
  EXPECT_EQ(U8(unknown.cena), "-------");

  for (int k : {1, 2}) {
    const RobaTexts& m = k == 1 ? m0 : m1;
    t.SelectMatch(k);
    EXPECT_EQ(m.recNo, t.CurrentRecNo());
    EXPECT_EQ(m.matchNo, t.MatchNoText());
    EXPECT_EQ(m.code, t.CodeText());
    EXPECT_EQ(m.name, t.NameText());
    EXPECT_EQ(m.mera, t.MeraText());
    EXPECT_EQ(m.pak, t.PakText());
    EXPECT_EQ(m.rok, t.RokText());
    EXPECT_EQ(m.cena, t.CenaText());
    EXPECT_EQ(m.zaliha, t.ZalihaText());
  }
  // SelectMatch(1) had set the stock of this article to 0 in memory; loading it again brings back
  // -3 from the file, which the next call must leave alone.
  ASSERT_EQ(t.FindAndLoad("A"), 1);
  t.TextsForCode("A");
  EXPECT_EQ(t.Current().zaliha, -3);  // only FormatTexts sets the current stock to 0
}

TEST_F(RobaTest, FullRebuildIndexesEveryRecordAndLeavesTheChangeFile) {
  std::vector<RobaRec> recs;
  // The multiplication scatters the codes so that the keys do not come in ascending order: record
  // 12 gets R95028 and record 13 wraps round to R02944. The modulus is prime, so no two codes are
  // equal.
  for (int i = 1; i <= 400; ++i) recs.push_back(Roba(Format("R%05d", (i * 7919) % 100003), "R"));
  test::WriteRecordFile(Dat(), recs);
  {
    RobaTable t(dir.wpath());
    // Written after the table is open, because an opening would merge the change file before the
    // full rebuild is tried.
    WriteChanges({Change(1, Roba("Z", "x"))});
    t.ApplyUpdates(true);
  }
  EXPECT_TRUE(test::FileExists(Upd()));
  std::remove(Upd().c_str());  // the next open would merge it
  ExpectIndexMatchesData();
}

// A complete data set opened without its index (as a base download leaves
// it) gets the index at the opening; the full update that follows reads
// and writes nothing more. After a merge it rebuilds again.
TEST_F(RobaTest, FullUpdateAfterAnOpeningThatBuiltTheIndexReadsNothing) {
  std::vector<RobaRec> recs;
  for (int i = 1; i <= 3000; ++i) recs.push_back(Roba(Format("R%05d", (i * 7919) % 100003), "R"));
  test::WriteRecordFile(Dat(), recs);
  {
    RobaTable t(dir.wpath());
    faults::Reset();
    // With every read and write set to fail, the full update can succeed only by using the index
    // that the opening has just built.
    faults::FailNth(faults::Op::Read, 1, CFileException::hardIO, 1000000);
    faults::FailNth(faults::Op::Write, 1, CFileException::diskFull, 1000000);
    EXPECT_NO_THROW(t.ApplyUpdates(true));
    faults::Reset();
    EXPECT_EQ(t.FindAndLoad("r07919"), 1);
    WriteChanges({Change(2, Roba("Z", "x"))});
    t.ApplyUpdates(false);
    faults::FailNth(faults::Op::Read, 1, CFileException::hardIO, 1000000);
    // The merge has changed the data since that index was built, so the full update must read the
    // file again and meets the failure. The same table must still be able to rebuild once the
    // failures are lifted.
    EXPECT_THROW(t.ApplyUpdates(true), CException);
    faults::Reset();
    t.ApplyUpdates(true);
    EXPECT_EQ(t.FindAndLoad("z"), 2);
  }
  EXPECT_TRUE(ui.shown.empty());
  ExpectIndexMatchesData();
}

// A change of letter case only keeps the key; the record itself changes.
TEST_F(RobaTest, MergeLetterCaseOnlyLeavesTheIndexAlone) {
  Install({Roba("ŠAR-1", "Šaran"), Roba("AB", "Ab")});
  std::string before = test::ReadFileBytes(Idx());
  WriteChanges({Change(1, Roba("šar-1", "Šaran svež", 5)), Change(2, Roba("AB", "Ab 2"))});
  {
    RobaTable t(dir.wpath());
    t.ApplyUpdates(false);
    EXPECT_EQ(t.FindAndLoad(Ansi("ŠAR-1").c_str()), 1);
    EXPECT_EQ(std::string(t.Current().code), Ansi("šar-1"));
    EXPECT_EQ(t.Current().cena, 5);
  }
  // The key ignores letter case, so neither change moves an entry, and the index file must stay
  // the same byte for byte.
  EXPECT_EQ(test::ReadFileBytes(Idx()), before);
  EXPECT_FALSE(test::FileExists(Upd()));
}

TEST_F(RobaTest, MergeMovesKeysAndAppends) {
  Install(Ten());
  // Record 12 is changed twice in one file. The changes apply in file order, so "D12" stays and
  // the key of "P12" must leave the index again, as the key of "A05" does when record 5 gets a new
  // code.
  WriteChanges({
      Change(5, Roba("B05", "Nova šifra")),
      Change(11, Roba("A11", "Novi")),
      Change(12, Roba("P12", "Prvi put")),
      Change(12, Roba("D12", "Drugi put")),
  });
  {
    RobaTable t(dir.wpath());
    t.ApplyUpdates(false);
    EXPECT_EQ(t.FindAndLoad("A05"), 0);
    EXPECT_EQ(t.FindAndLoad("b05"), 5);
    EXPECT_EQ(t.FindAndLoad("A11"), 11);
    EXPECT_EQ(t.FindAndLoad("P12"), 0);
    EXPECT_EQ(t.FindAndLoad("D12"), 12);
  }
  EXPECT_FALSE(test::FileExists(Upd()));
  ExpectIndexMatchesData();
}

TEST_F(RobaTest, MergeWithoutChangeFile) {
  Install(Ten());
  std::string dat = test::ReadFileBytes(Dat());
  std::string idx = test::ReadFileBytes(Idx());
  {
    RobaTable t(dir.wpath());
    t.ApplyUpdates(false);
  }
  // The merge must not leave an empty change file behind when it found none.
  EXPECT_FALSE(test::FileExists(Upd()));
  EXPECT_EQ(test::ReadFileBytes(Dat()), dat);
  EXPECT_EQ(test::ReadFileBytes(Idx()), idx);
}

TEST_F(RobaTest, HostileChangeFiles) {
  Install(Ten());
  const std::string dat = test::ReadFileBytes(Dat());
  const std::string idx = test::ReadFileBytes(Idx());
  // A record number may reach the number of records plus the number of changes. Ten records and
  // two changes allow 12, so 13 is refused, and it is refused before the good change ahead of it
  // is written. A number 0 is met only in its turn, when the change before it has already been
  // stored.
  struct Case {
    const char* what;
    std::vector<RobaUpdRec> changes;
    int32_t cause;
    bool nothingWritten;
  } cases[] = {
      {"recNo 0 after a good change", {Change(1, Roba("N01", "a")), Change(0, Roba("N00", "b"))},
       MFileException::badReadRecordNo, false},
      {"recNo -1", {Change(-1, Roba("N00", "b"))}, MFileException::badReadRecordNo, true},
      {"recNo past end + changes", {Change(1, Roba("N01", "a")), Change(13, Roba("N13", "b"))},
       CFileException::endOfFile, true},
      {"recNo near INT32_MAX", {Change(INT32_MAX, Roba("N13", "b"))}, CFileException::endOfFile, true},
  };
  for (const Case& c : cases) {
    // Each case starts from the same ten records, since the first one leaves record 1 changed.
    test::WriteFileBytes(Dat(), dat);
    test::WriteFileBytes(Idx(), idx);
    WriteChanges(c.changes);
    {
      RobaTable t(dir.wpath());
      try {
        t.ApplyUpdates(false);
        ADD_FAILURE() << c.what << ": accepted";
      } catch (const MFileException& e) {
        EXPECT_EQ(e.cause, c.cause) << c.what;
      }
    }
    // A refused change file stays on disk.
    EXPECT_TRUE(test::FileExists(Upd())) << c.what;
    if (c.nothingWritten) {
      EXPECT_EQ(test::ReadFileBytes(Dat()), dat) << c.what;
      EXPECT_EQ(test::ReadFileBytes(Idx()), idx) << c.what;
    } else {
      // The good change ahead of the refused one is kept, in the data and in the index alike.
      RobaTable t(dir.wpath());
      EXPECT_EQ(t.FindAndLoad("N01"), 1) << c.what;
    }
    ExpectIndexMatchesData();
  }
}

TEST_F(RobaTest, MergeAppendBeyondTheEndFillsZeroRecords) {
  Install(Ten());
  // Three changes on ten records allow numbers up to 13. The highest comes first, so records 11
  // and 12 have to be created as filler before it.
  WriteChanges({Change(13, Roba("N13", "b")), Change(2, Roba("N02", "a")), Change(1, Roba("N01", "a"))});
  {
    RobaTable t(dir.wpath());
    t.ApplyUpdates(false);
    EXPECT_EQ(t.FindAndLoad("N13"), 13);
    // Records 11 and 12 both have the empty code, and the lookup gives the lower of them.
    EXPECT_EQ(t.FindAndLoad(""), 11);
  }
  auto recs = test::ReadRecordFile<RobaRec>(Dat());
  ASSERT_EQ(recs.size(), 13u);
  unsigned char img[RobaRec::kSize], zero[RobaRec::kSize] = {};
  // These are positions from 0, so they stand for records 11 and 12.
  for (int i : {10, 11}) {
    recs[i].Encode(img);
    EXPECT_EQ(std::memcmp(img, zero, sizeof img), 0);
  }
  ExpectIndexMatchesData();
}

// The index holds nothing the data file does not: one that cannot be read
// as an index is made again at open, and the table works on.
TEST_F(RobaTest, UnreadableIndexIsRebuiltAtOpen) {
  // Each damage hits the index header, which begins with three four-byte numbers: the node size is
  // at offset 4 and the extension size at offset 8. Ten bytes are too few to hold all three.
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"cut inside its header", [](std::string& b) { b.resize(10); }},
      {"another node size", [](std::string& b) { EncodeFixed32(reinterpret_cast<unsigned char*>(&b[4]), 1016); }},
      {"an extension of 8 bytes", [](std::string& b) { EncodeFixed32(reinterpret_cast<unsigned char*>(&b[8]), 8); }},
  };
  for (const auto& c : cases) {
    Install(Ten());
    std::string bytes = test::ReadFileBytes(Idx());
    c.damage(bytes);
    test::WriteFileBytes(Idx(), bytes);
    {
      RobaTable t(dir.wpath());
      EXPECT_EQ(t.FindAndLoad("a07"), 7) << c.what;
    }
    ExpectIndexMatchesData();
    // The message reads the first text shown, which exists only when the check fails; gtest does
    // not evaluate the streamed part on success.
    EXPECT_TRUE(ui.shown.empty()) << c.what << ": " << test::U8(ui.shown.front().text);
  }
}

// A header that counts ten records more than the file holds (the header
// reached the disk, the appended records did not) is lowered at open, and
// the records the file holds are all found.
TEST(RobaTrimmedCountTest, HeaderCountingMissingRecordsIsLoweredAtOpen) {
  test::ScratchFolder dir;
  test::ScriptedUi ui;
  std::vector<RobaRec> recs;
  for (int i = 1; i <= 150; ++i) recs.push_back(test::Roba("A" + std::to_string(i), "Roba"));
  test::WriteRecordFile(dir.File("RobaPc.dat"), recs);
  std::string bytes = test::ReadFileBytes(dir.File("RobaPc.dat"));
  // Both 150 and 160 fit in the low byte of the count, so changing the first byte is enough.
  bytes[0] = static_cast<char>(160);
  test::WriteFileBytes(dir.File("RobaPc.dat"), bytes);
  RobaTable t(dir.wpath());
  t.ApplyUpdates(true);
  EXPECT_EQ(t.FindAndLoad("A150"), 150);
  EXPECT_EQ(t.FindAndLoad("A1"), 1);
  // Closed before the raw bytes are read, to check that the lowered count reached the file and was
  // not only kept in memory.
  t.Close();
  EXPECT_EQ(static_cast<unsigned char>(test::ReadFileBytes(dir.File("RobaPc.dat"))[0]), 150);
}

}  // namespace
}  // namespace trelan
