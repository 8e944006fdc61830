#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "data/KupacTable.h"
#include "index/Collation.h"
#include "index/IndexCheck.h"
#include "storage/MFileException.h"
#include "tests/support/TableFiles.h"
#include "tests/support/TestSupport.h"

namespace trelan {
namespace {

using test::Ansi;
using test::Kupac;
using test::U8;

class KupacTest : public ::testing::Test {
protected:
  std::string Dat() const { return dir.File("KupacPc.dat"); }
  std::string Idx() const { return dir.File("KupacPc.idx"); }
  std::string Upd() const { return dir.File("KupacPc.upd"); }

  // Writes the data file and builds its index as a complete data set does.
  void Install(const std::vector<KupacRec>& recs) {
    test::WriteRecordFile(Dat(), recs);
    KupacTable t(dir.wpath());
    t.ApplyUpdates(true);
  }
  void WriteChanges(const std::vector<KupacUpdRec>& changes) { test::WriteRecordFile(Upd(), changes); }
  static KupacUpdRec Change(int32_t recNo, const KupacRec& rec) { return test::Change<KupacUpdRec>(recNo, rec); }

  // Ten customers with codes 101..110 in records 1..10.
  static std::vector<KupacRec> Ten() {
    std::vector<KupacRec> v;
    for (int i = 1; i <= 10; ++i) v.push_back(Kupac(100 + i, "Kupac " + std::to_string(i)));
    return v;
  }

  // The index is sound and maps every record's code to its record number.
  void ExpectIndexMatchesData() {
    auto recs = test::ReadRecordFile<KupacRec>(Dat());
    auto check = CheckIndexFile(dir.wpath() + u"KupacPc.idx", IndexKeyType::Int32);
    ASSERT_TRUE(check.ok) << check.violation;
    EXPECT_EQ(check.entries, static_cast<int64_t>(recs.size()));
    KupacTable t(dir.wpath());
    for (size_t i = 0; i < recs.size(); ++i) {
      if (recs[i].code == 0) continue;  // zero records share code 0
      EXPECT_EQ(t.FindByCode(recs[i].code), static_cast<int32_t>(i + 1)) << recs[i].code;
    }
  }

  test::ScratchFolder dir;
  test::ScriptedUi ui;
};

TEST(KupacRecTest, ByteImageAtTheFieldOffsets) {
  KupacRec k = Kupac(0x01020304, "Ana", "B", "C", 1.0, -2.0, 0.5);
  unsigned char img[KupacRec::kSize];
  std::memset(img, 0xEE, sizeof img);
  k.Encode(img);
  EXPECT_EQ(img[0], 0x04);
  EXPECT_EQ(img[3], 0x01);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(img + 4)), "Ana");
  EXPECT_EQ(img[35], 'B');
  EXPECT_EQ(img[66], 'C');
  double d;
  std::memcpy(&d, img + 97, 8);  // the host is little-endian
  EXPECT_EQ(d, 1.0);
  std::memcpy(&d, img + 105, 8);
  EXPECT_EQ(d, -2.0);
  std::memcpy(&d, img + 113, 8);
  EXPECT_EQ(d, 0.5);

  KupacUpdRec u = test::Change<KupacUpdRec>(-7, k);
  unsigned char uimg[KupacUpdRec::kSize];
  u.Encode(uimg);
  EXPECT_EQ(DecodeFixed32(uimg), static_cast<uint32_t>(-7));
  EXPECT_EQ(std::memcmp(uimg + 4, img, KupacRec::kSize), 0);
  KupacUpdRec back;
  back.Decode(uimg);
  EXPECT_EQ(back.recNo, -7);
  EXPECT_EQ(back.rec.code, k.code);
  EXPECT_EQ(back.rec.vanValute, 0.5);
}

// Both fast pattern tests must answer exactly as FindFolded does on the
// field's text, for fields with and without their zero byte and with stale
// bytes behind it.
TEST(FoldedPatternTest, AgreesWithFindFolded) {
  std::mt19937 rng(7);
  const std::string alphabet = Ansi("aAbBcCčČćĆšŠžŽđĐ ?9@[_`{");
  auto pick = [&] { return alphabet[rng() % alphabet.size()]; };
  constexpr int kRecs = 50, kSize = 40;
  const FieldSpan fields[] = {{2, 15}, {17, 8}, {25, 15}};
  for (int round = 0; round < 2000; ++round) {
    unsigned char block[kRecs * kSize];
    for (unsigned char& b : block) b = static_cast<unsigned char>(rng() % 8 == 0 ? 0 : pick());
    std::string pat;
    size_t plen = 1 + rng() % 4;
    for (size_t i = 0; i < plen; ++i) pat.push_back(pick());
    FoldedPattern p(pat);
    char hit[kRecs] = {};
    p.MarkMatches(block, kRecs, kSize, fields, 3, hit);
    for (int k = 0; k < kRecs; ++k) {
      bool any = false;
      for (const FieldSpan& f : fields) {
        const char* field = reinterpret_cast<const char*>(block + k * kSize + f.offset);
        std::string text = GetField(field, static_cast<size_t>(f.width));
        bool expected = FindFolded(text.c_str(), pat.c_str()) != -1;
        ASSERT_EQ(p.FoundIn(field, static_cast<size_t>(f.width)), expected) << text << " / " << pat;
        any = any || expected;
      }
      ASSERT_EQ(hit[k] != 0, any) << "record " << k << " / " << pat;
    }
  }
}

TEST(FoldedPatternTest, CutsToThirtyBytesAndAtAZeroByte) {
  EXPECT_EQ(FoldedPattern(std::string(40, 'x')).text().size(), 30u);
  EXPECT_TRUE(FoldedPattern(std::string("\0abc", 4)).empty());
  EXPECT_EQ(FoldedPattern(std::string("ab\0c", 4)).text(), "ab");
}

TEST_F(KupacTest, LookupsByCode) {
  Install({Kupac(5, "Petrović", "Beograd", "Nemanjina 4", 10), Kupac(7, "Jović")});
  KupacTable t(dir.wpath());
  EXPECT_EQ(t.FindByCode(7), 2);
  EXPECT_EQ(t.FindByCode(6), 0);

  EXPECT_EQ(t.FindAndLoad(5), 1);
  EXPECT_EQ(t.CurrentRecNo(), 1);
  t.FormatTexts();
  EXPECT_EQ(U8(t.TextLine(0)), "Petrović");
  EXPECT_EQ(U8(t.TextLine(1)), "Beograd");
  EXPECT_EQ(U8(t.TextLine(2)), "Nemanjina 4");

  EXPECT_EQ(t.FindAndLoad(6), 0);
  EXPECT_EQ(t.CurrentRecNo(), 0);
  EXPECT_EQ(t.Current().code, 0);
  EXPECT_EQ(t.Current().saldo, 0);
  t.FormatTexts();
  EXPECT_EQ(U8(t.TextLine(0)), "");

  unsigned char buf[KupacRec::kSize];
  std::memset(buf, 0xAB, sizeof buf);
  EXPECT_EQ(t.FindInto(6, buf), 0);
  for (unsigned char b : buf) ASSERT_EQ(b, 0xAB);
  KupacRec into;
  EXPECT_EQ(t.FindInto(7, &into), 2);
  EXPECT_EQ(into.code, 7);
  EXPECT_EQ(std::string(into.name), Ansi("Jović"));
}

TEST_F(KupacTest, AmountsInFourteenCharacters) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1234.5, "       1234.50"},
      {-1234.5, "      -1234.50"},
      {0, "          0.00"},
      {-0.004, "         -0.00"},
      {12345678901.25, "12345678901.25"},
      // Too wide for 14: every digit stays.
      {-123456789012345.0, "-123456789012345.00"},
  };
  std::vector<KupacRec> recs;
  for (size_t i = 0; i < std::size(cases); ++i)
    recs.push_back(Kupac(static_cast<int32_t>(i + 1), "K", "", "", cases[i].value, -cases[i].value, cases[i].value));
  Install(recs);
  KupacTable t(dir.wpath());
  for (size_t i = 0; i < std::size(cases); ++i) {
    t.FindAndLoad(static_cast<int32_t>(i + 1));
    t.FormatTexts();
    EXPECT_EQ(U8(t.AmountText(KupacTable::kSaldo)), cases[i].text);
    EXPECT_EQ(U8(t.AmountText(KupacTable::kVanValute)), cases[i].text);
    EXPECT_EQ(t.AmountText(KupacTable::kUValuti), WFormat("%14.2f", -cases[i].value));
  }
}

// A text line that fills its 31 bytes without a zero byte shows its 31
// characters and nothing of the next field, and the search never runs
// across the field boundary.
TEST_F(KupacTest, TextFieldWithoutZeroByte) {
  KupacRec k = Kupac(1, "", "YZ", "");
  std::memset(k.name, 'X', sizeof k.name);
  Install({k});
  KupacTable t(dir.wpath());
  t.FindAndLoad(1);
  t.FormatTexts();
  EXPECT_EQ(U8(t.TextLine(0)), std::string(31, 'X'));
  EXPECT_EQ(U8(t.TextLine(1)), "YZ");
  EXPECT_EQ(t.SearchByName(u"XY"), 0);
  EXPECT_EQ(t.SearchByName(u"xxxx"), 1);
}

TEST_F(KupacTest, SearchByName) {
  const std::string thirty = "Trgovinska radnja Marković Beo";  // 30 characters
  ASSERT_EQ(Utf8ToWide(thirty).size(), 30u);
  Install({
      Kupac(1, "ŠARANOVIĆ DOO", "Novi Sad"),
      Kupac(2, "Petrović", "Šabac", "ul. Šarana 3"),
      Kupac(3, "Vič", "Niš"),
      Kupac(4, thirty),
      Kupac(5, "Đurić", "Čačak", "Žabalj"),
  });
  struct Case {
    const char* text;
    std::vector<int32_t> codes;
  } cases[] = {
      {"šaran", {1, 2}},         // upper and lower case Serbian letters alike, text3 too
      {"ić", {1, 2, 4, 5}},
      {"vić", {1, 2, 4}},         // ć and č differ
      {"ČAČAK", {5}},             // text2
      {"žab", {5}},               // text3
      {"", {}},
      {"nema", {}},
      {"Markovič", {}},
      // A text longer than 30 characters matches as its first 30.
      {"Trgovinska radnja Marković Beograd", {4}},
  };
  KupacTable t(dir.wpath());
  for (const Case& c : cases) {
    int n = t.SearchByName(Utf8ToWide(c.text));
    ASSERT_EQ(n, static_cast<int>(c.codes.size())) << c.text;
    EXPECT_EQ(t.MatchShown(), 0);
    for (size_t i = 0; i < c.codes.size(); ++i) EXPECT_EQ(t.MatchCode(static_cast<int>(i + 1)), c.codes[i]) << c.text;
  }
}

// A data file whose header claims more records than it holds (its header
// reached the disk before its records did): the open lowers the count to
// the records it holds, a search for an empty text touches nothing, and
// any other search finds what the file holds.
TEST_F(KupacTest, EmptySearchReadsNothing) {
  test::WriteRecordFile(Dat(), std::vector<KupacRec>{Kupac(1, "Ana"), Kupac(2, "Ana")});
  std::string bytes = test::ReadFileBytes(Dat());
  bytes[0] = 50;  // recordCount
  test::WriteFileBytes(Dat(), bytes);
  KupacTable t(dir.wpath());
  EXPECT_EQ(t.SearchByName(u""), 0);
  EXPECT_EQ(t.SearchByName(u"ana"), 2);
}

TEST_F(KupacTest, SelectMatchAndMatchCode) {
  Install({Kupac(11, "Ana", "", "", 1.5), Kupac(12, "Bojan"), Kupac(13, "Ana B"), Kupac(14, "Anastasija")});
  KupacTable t(dir.wpath());
  ASSERT_EQ(t.SearchByName(u"ANA"), 3);
  EXPECT_EQ(t.MatchCode(1), 11);
  EXPECT_EQ(t.MatchCode(3), 14);
  EXPECT_EQ(t.MatchCode(4), 0);
  EXPECT_EQ(t.MatchCode(0), 0);
  EXPECT_EQ(t.MatchCode(-1), 0);

  t.SelectMatch(1);
  EXPECT_EQ(t.MatchShown(), 1);
  EXPECT_EQ(t.Current().code, 11);
  EXPECT_EQ(t.CurrentRecNo(), 1);
  EXPECT_EQ(U8(t.TextLine(0)), "Ana");
  EXPECT_EQ(U8(t.AmountText(KupacTable::kSaldo)), "          1.50");

  t.SelectMatch(3);
  EXPECT_EQ(t.Current().code, 14);
  EXPECT_EQ(t.CurrentRecNo(), 4);
  EXPECT_EQ(U8(t.TextLine(0)), "Anastasija");

  // The match already shown is not copied again; k outside the matches does nothing.
  t.LoadRecord(0);
  t.SelectMatch(3);
  EXPECT_EQ(t.Current().code, 0);
  t.SelectMatch(4);
  t.SelectMatch(0);
  EXPECT_EQ(t.MatchShown(), 3);
  EXPECT_EQ(t.Current().code, 0);
}

// The texts of any match or any code, as a list view asks for them, are
// those SelectMatch and FindAndLoad would show, and move neither the
// current customer nor the match shown.
TEST_F(KupacTest, TextsOfMatchesAndCodesLeaveTheCurrentCustomer) {
  Install({Kupac(11, "Ana", "Ulica 1", "Grad", 1.5, -2, 3), Kupac(12, "Bojan"), Kupac(13, "Ana B")});
  KupacTable t(dir.wpath());
  ASSERT_EQ(t.SearchByName(u"ana"), 2);
  t.SelectMatch(2);
  const KupacTexts m1 = t.MatchTexts(1), m2 = t.MatchTexts(2);
  KupacTexts c = t.TextsForCode(11);
  KupacTexts unknown = t.TextsForCode(99);
  EXPECT_EQ(t.MatchShown(), 2);
  EXPECT_EQ(t.Current().code, 13);
  EXPECT_EQ(U8(t.TextLine(0)), "Ana B");
  for (int k : {1, 2}) {
    const KupacTexts& m = k == 1 ? m1 : m2;
    t.SelectMatch(k);
    EXPECT_EQ(m.code, t.Current().code);
    EXPECT_EQ(m.recNo, t.CurrentRecNo());
    for (int line = 0; line < 3; ++line) EXPECT_EQ(m.lines[line], t.TextLine(line));
    for (auto a : {KupacTable::kSaldo, KupacTable::kUValuti, KupacTable::kVanValute})
      EXPECT_EQ(m.amounts[a], t.AmountText(a));
  }
  EXPECT_EQ(t.MatchTexts(0).lines[0], u"");
  EXPECT_EQ(t.MatchTexts(3).amounts[KupacTable::kSaldo], u"");

  EXPECT_EQ(c.recNo, 1);
  EXPECT_EQ(U8(c.lines[1]), "Ulica 1");
  EXPECT_EQ(U8(c.amounts[KupacTable::kUValuti]), "         -2.00");
  EXPECT_EQ(unknown.recNo, 0);
  EXPECT_EQ(unknown.lines[0], u"");
  EXPECT_EQ(U8(unknown.amounts[KupacTable::kSaldo]), "          0.00");
}

// A new search shows no match, so its first match is shown even when the
// previous search showed its own first one.
TEST_F(KupacTest, NewSearchShowsNoMatch) {
  Install({Kupac(11, "Ana"), Kupac(12, "Bojan")});
  KupacTable t(dir.wpath());
  ASSERT_EQ(t.SearchByName(u"ana"), 1);
  t.SelectMatch(1);
  ASSERT_EQ(t.SearchByName(u"bojan"), 1);
  EXPECT_EQ(t.MatchShown(), 0);
  t.SelectMatch(1);
  EXPECT_EQ(t.Current().code, 12);
  EXPECT_EQ(U8(t.TextLine(0)), "Bojan");
  ASSERT_EQ(t.SearchByName(u""), 0);
  EXPECT_EQ(t.MatchShown(), 0);
}

TEST_F(KupacTest, FullRebuildIndexesEveryRecordAndLeavesTheChangeFile) {
  std::vector<KupacRec> recs;
  for (int i = 1; i <= 700; ++i) recs.push_back(Kupac((i * 7919) % 100003, "K"));
  test::WriteRecordFile(Dat(), recs);
  {
    KupacTable t(dir.wpath());
    WriteChanges({Change(1, Kupac(1, "x"))});
    t.ApplyUpdates(true);
  }
  EXPECT_TRUE(test::FileExists(Upd()));
  std::remove(Upd().c_str());  // the next open would merge it
  ExpectIndexMatchesData();
}

// A data file cut short inside its last record: the open counts the whole
// records it holds, and the rebuild indexes them.
TEST_F(KupacTest, FullRebuildOverACutDataFile) {
  test::WriteRecordFile(Dat(), Ten());
  std::string bytes = test::ReadFileBytes(Dat());
  test::WriteFileBytes(Dat(), bytes.substr(0, bytes.size() - KupacRec::kSize / 2));
  KupacTable t(dir.wpath());
  t.ApplyUpdates(true);
  EXPECT_EQ(t.FindByCode(109), 9);
  EXPECT_EQ(t.FindByCode(110), 0);
}

TEST_F(KupacTest, MergeUnchangedCodeLeavesTheIndexAlone) {
  Install(Ten());
  std::string before = test::ReadFileBytes(Idx());
  WriteChanges({Change(5, Kupac(105, "Novo ime", "", "", 99))});
  {
    KupacTable t(dir.wpath());
    t.ApplyUpdates(false);
    t.FindAndLoad(105);
    EXPECT_EQ(t.CurrentRecNo(), 5);
    EXPECT_EQ(t.Current().saldo, 99);
  }
  EXPECT_EQ(test::ReadFileBytes(Idx()), before);
  EXPECT_FALSE(test::FileExists(Upd()));
}

// A merge interrupted after it wrote a record's new code but before the
// index moved its key leaves the change file behind. The next open makes
// the index again from the data file, so running the merge again (which
// sees an unchanged code) leaves the record findable by its own code only.
TEST_F(KupacTest, AMergeRunAgainAfterAnInterruptionLeavesTheIndexExact) {
  Install(Ten());
  auto recs = Ten();
  recs[4].code = 999;
  test::WriteRecordFile(Dat(), recs);
  WriteChanges({Change(5, Kupac(999, "Novo ime"))});
  KupacTable t(dir.wpath());
  t.ApplyUpdates(false);
  EXPECT_EQ(t.FindByCode(999), 5);
  EXPECT_EQ(t.FindByCode(105), 0);
}

// A change file found at open is a merge that did not end: it is done
// again there, whole; one the merge refuses stays, and the table opens.
TEST_F(KupacTest, ChangeFileFoundAtOpenIsMerged) {
  Install(Ten());
  WriteChanges({Change(5, Kupac(555, "Promenjena šifra")), Change(11, Kupac(111, "Novi"))});
  {
    KupacTable t(dir.wpath());
    EXPECT_EQ(t.FindByCode(555), 5);
    EXPECT_EQ(t.FindByCode(105), 0);
    EXPECT_EQ(t.FindByCode(111), 11);
  }
  EXPECT_FALSE(test::FileExists(Upd()));
  ExpectIndexMatchesData();

  WriteChanges({Change(50, Kupac(777, "Daleko"))});
  {
    KupacTable t(dir.wpath());
    EXPECT_EQ(t.FindByCode(555), 5);
    EXPECT_EQ(t.FindByCode(777), 0);
  }
  EXPECT_TRUE(test::FileExists(Upd()));
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(KupacTest, MergeMovesKeysAndAppends) {
  Install(Ten());
  WriteChanges({
      Change(5, Kupac(555, "Promenjena šifra")),
      Change(11, Kupac(111, "Novi")),
      Change(12, Kupac(112, "Prvi put")),
      Change(12, Kupac(212, "Drugi put")),  // the later update of the new record wins
  });
  {
    KupacTable t(dir.wpath());
    t.ApplyUpdates(false);
    EXPECT_EQ(t.FindByCode(105), 0);
    EXPECT_EQ(t.FindByCode(555), 5);
    EXPECT_EQ(t.FindByCode(111), 11);
    EXPECT_EQ(t.FindByCode(112), 0);
    EXPECT_EQ(t.FindByCode(212), 12);
  }
  EXPECT_FALSE(test::FileExists(Upd()));
  ExpectIndexMatchesData();
}

TEST_F(KupacTest, MergeWithoutChangeFile) {
  Install(Ten());
  std::string dat = test::ReadFileBytes(Dat());
  std::string idx = test::ReadFileBytes(Idx());
  {
    KupacTable t(dir.wpath());
    t.ApplyUpdates(false);
  }
  EXPECT_FALSE(test::FileExists(Upd()));
  EXPECT_EQ(test::ReadFileBytes(Dat()), dat);
  EXPECT_EQ(test::ReadFileBytes(Idx()), idx);
}

// A record number of 0 stops the merge with the record layer's read error;
// what came before stays applied and the change file is kept.
TEST_F(KupacTest, MergeStopsAtRecordNumberZero) {
  Install(Ten());
  WriteChanges({Change(2, Kupac(202, "A")), Change(0, Kupac(300, "B")), Change(3, Kupac(303, "C"))});
  {
    KupacTable t(dir.wpath());
    try {
      t.ApplyUpdates(false);
      FAIL() << "record number 0 was accepted";
    } catch (const MFileException& e) {
      EXPECT_EQ(e.cause, MFileException::badReadRecordNo);
    }
    EXPECT_EQ(t.FindByCode(202), 2);
    EXPECT_EQ(t.FindByCode(300), 0);
    EXPECT_EQ(t.FindByCode(103), 3);
  }
  EXPECT_TRUE(test::FileExists(Upd()));
  ExpectIndexMatchesData();
}

// A record number beyond the end plus the number of change records refuses
// the whole change file before anything is written.
TEST_F(KupacTest, MergeRefusesRecordNumberFarBeyondTheEnd) {
  Install(Ten());
  std::string dat = test::ReadFileBytes(Dat());
  std::string idx = test::ReadFileBytes(Idx());
  WriteChanges({Change(1, Kupac(201, "A")), Change(13, Kupac(213, "B"))});  // limit 10 + 2
  {
    KupacTable t(dir.wpath());
    try {
      t.ApplyUpdates(false);
      FAIL() << "a record far beyond the end was accepted";
    } catch (const MFileException& e) {
      EXPECT_EQ(e.cause, CFileException::endOfFile);
      EXPECT_EQ(U8(e.fileName), "KupacPc.upd");
    }
  }
  EXPECT_EQ(test::ReadFileBytes(Dat()), dat);
  EXPECT_EQ(test::ReadFileBytes(Idx()), idx);
  EXPECT_TRUE(test::FileExists(Upd()));

  WriteChanges({Change(2000000000, Kupac(1, "A"))});
  {
    KupacTable t(dir.wpath());
    EXPECT_THROW(t.ApplyUpdates(false), MFileException);
  }
  EXPECT_EQ(test::ReadFileBytes(Dat()), dat);
}

// Within the limit, the records skipped by an append become zero records,
// indexed under code 0 as a rebuild would index them.
TEST_F(KupacTest, MergeAppendBeyondTheEndFillsZeroRecords) {
  Install(Ten());
  WriteChanges({Change(12, Kupac(212, "B")), Change(1, Kupac(201, "A"))});
  {
    KupacTable t(dir.wpath());
    t.ApplyUpdates(false);
    EXPECT_EQ(t.FindByCode(212), 12);
    EXPECT_EQ(t.FindByCode(0), 11);
  }
  auto recs = test::ReadRecordFile<KupacRec>(Dat());
  ASSERT_EQ(recs.size(), 12u);
  unsigned char img[KupacRec::kSize], zero[KupacRec::kSize] = {};
  recs[10].Encode(img);
  EXPECT_EQ(std::memcmp(img, zero, sizeof img), 0);
  ExpectIndexMatchesData();
}

// A change file whose header claims more records than it holds is refused
// whole: nothing is applied.
TEST_F(KupacTest, MergeRefusesTruncatedChangeFile) {
  Install(Ten());
  std::string dat = test::ReadFileBytes(Dat());
  WriteChanges({Change(1, Kupac(201, "A")), Change(2, Kupac(202, "B"))});
  std::string bytes = test::ReadFileBytes(Upd());
  bytes[0] = 3;
  test::WriteFileBytes(Upd(), bytes);
  {
    KupacTable t(dir.wpath());
    EXPECT_THROW(t.ApplyUpdates(false), MFileException);
  }
  EXPECT_EQ(test::ReadFileBytes(Dat()), dat);
}

TEST_F(KupacTest, OpenWithWrongRecordSizeIsReported) {
  test::WriteRecordFile(Dat(), std::vector<KupacUpdRec>{});  // a 125-byte record file
  try {
    KupacTable t(dir.wpath());
    FAIL() << "opened a file of the wrong record size";
  } catch (const MFileException& e) {
    EXPECT_EQ(e.cause, MFileException::badRecordSize);
  }
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_NE(U8(ui.shown[0].text).find("KupacPc.dat"), std::string::npos);
}

TEST_F(KupacTest, UnreadableIndexIsRebuiltAtOpen) {
  Install(Ten());
  std::string bytes = test::ReadFileBytes(Idx());
  EncodeFixed32(reinterpret_cast<unsigned char*>(&bytes[4]), 1020);  // a goods index's node size
  test::WriteFileBytes(Idx(), bytes);
  {
    KupacTable t(dir.wpath());
    EXPECT_EQ(t.FindByCode(105), 5);
  }
  auto check = CheckIndexFile(dir.wpath() + u"KupacPc.idx", IndexKeyType::Int32);
  EXPECT_TRUE(check.ok) << check.violation;
  EXPECT_EQ(check.entries, 10);
  EXPECT_TRUE(ui.shown.empty());
}

// A data file that cannot be opened is still reported, and the table fails.
TEST_F(KupacTest, DataFileErrorsStillStopTheOpen) {
  Install(Ten());
  MFile holder;
  holder.OpenPath(Utf8ToWide(Dat()), KupacRec::kSize, MFile::FlagHeader, 0);
  EXPECT_THROW(KupacTable t(dir.wpath()), MFileException);
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_NE(test::U8(ui.shown[0].text).find("KupacPc.dat"), std::string::npos);
}

}  // namespace
}  // namespace trelan
