/*
 * Checks how the settings files Trelan.cfg and Local.cfg are created, read, migrated and saved,
 * and which setting values are accepted. Most tests put file images into a scratch folder, call
 * Load, and compare the record in memory with the bytes on disk at offsets written out by hand.
 * CfgFiles is given no path, so the scratch folder has to exist before Load runs. Trelan.cfg is a
 * record of 1184 bytes that also feeds Local.cfg, a record of 2424 bytes: its delivery options
 * become the delivery list, and its old FTP fields fill a Local.cfg that is too short. The tests
 * of plain rules work on values in memory and need no files.
 */
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "data/CfgFiles.h"
#include "platform/Text.h"
#include "storage/MFile.h"
#include "tests/support/TestSupport.h"

namespace trelan {
namespace {

using test::FileSize;
using test::ReadFileBytes;
using test::ScratchFolder;
using test::ScriptedUi;
using test::WriteFileBytes;

// The offset is not checked, so four bytes must follow it; tests that read many fields assert the
// file size first. The cast to a signed type gives negative values back as they were stored.
int32_t At32(const std::string& bytes, size_t offset) {
  return static_cast<int32_t>(DecodeFixed32(reinterpret_cast<const unsigned char*>(bytes.data()) + offset));
}

// Reads up to the first zero unit, or the full width when there is none. The width counts 16-bit
// units, not bytes: the address at 116 has 256 units and ends at 116 + 512 = 628, where the user
// name begins.
std::u16string WideAt(const std::string& bytes, size_t offset, size_t units) {
  std::u16string s;
  for (size_t i = 0; i < units; ++i) {
    char16_t c = DecodeFixed16(reinterpret_cast<const unsigned char*>(bytes.data()) + offset + 2 * i);
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}

TEST(CfgFiles, FirstStartCreatesBothFilesWithDefaultsAtTheirOffsets) {
  ScriptedUi ui;
  ScratchFolder dir;
  CfgFiles cfg;
  cfg.Load();
  EXPECT_TRUE(cfg.loaded);
  // Trelan.cfg is created empty, while Local.cfg gets a whole record at once.
  EXPECT_EQ(FileSize(dir.File("Trelan.cfg")), 0);
  std::string local = ReadFileBytes(dir.File("Local.cfg"));
  ASSERT_EQ(local.size(), 2424u);
  // These are the defaults of a new file: next order number 1 at 84, automatic deletion on at 88,
  // unsent orders kept for 10 days (92 and 96), sent ones for 2 days (100 and 104), FTP port 21 at
  // 884.
  struct Case { size_t offset; int32_t value; } cases[] = {
      {0, 0}, {84, 1}, {88, 1}, {92, 10}, {96, 2}, {100, 2}, {104, 2}, {108, 1}, {112, 0}, {884, 21}};
  for (const auto& c : cases) EXPECT_EQ(At32(local, c.offset), c.value) << "offset " << c.offset;
  // One unit is enough to show that a text field is empty, because a zero first unit ends the
  // text.
  for (size_t off : {4u, 116u, 628u, 756u, 888u, 1400u, 1912u}) EXPECT_EQ(WideAt(local, off, 1), u"") << off;

  struct stat st;
  ASSERT_EQ(stat(dir.File("Local.cfg").c_str(), &st), 0);
  // The file holds the FTP password, so only its owner may read it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Centrally set switches are all off.
  EXPECT_EQ(cfg.trelan.priceEditable, 0);
  EXPECT_EQ(cfg.trelan.orderFileLines, 0);
  EXPECT_TRUE(ui.shown.empty());
}

TEST(CfgFiles, ExistingLocalCfgIsNarrowedToItsOwner) {
  ScriptedUi ui;
  ScratchFolder dir;
  { CfgFiles cfg; cfg.Load(); }
  // Widens the mode of the file that the first Load made; the second Load must narrow it again
  // although the file is already complete.
  chmod(dir.File("Local.cfg").c_str(), 0644);
  CfgFiles cfg;
  cfg.Load();
  struct stat st;
  ASSERT_EQ(stat(dir.File("Local.cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(CfgFiles, TrelanCfgShorterThanOneRecordCountsAsEmpty) {
  ScriptedUi ui;
  ScratchFolder dir;
  std::vector<unsigned char> rec(TrelanCfgRec::kSize, 0);
  TrelanCfgRec t;
  t.priceEditable = 1;
  t.orderFileLines = 29;
  std::strcpy(t.deliveryOptions, "A;B;;C");
  t.Encode(rec.data());

  // The cut at 1000 of 1184 bytes falls behind priceEditable, which lies at 908. That it still
  // reads as 0 shows that a short record is ignored as a whole and not decoded as far as it goes.
  WriteFileBytes(dir.File("Trelan.cfg"), std::string(reinterpret_cast<char*>(rec.data()), 1000));
  CfgFiles cfg;
  cfg.Load();
  EXPECT_EQ(cfg.trelan.priceEditable, 0);
  EXPECT_EQ(cfg.trelan.orderFileLines, 0);

  WriteFileBytes(dir.File("Trelan.cfg"), std::string(reinterpret_cast<char*>(rec.data()), rec.size()));
  cfg.Load();
  EXPECT_EQ(cfg.trelan.priceEditable, 1);
  EXPECT_EQ(cfg.trelan.orderFileLines, 29);
  // Load takes the delivery list from Trelan.cfg, with the empty item between the two semicolons
  // kept.
  EXPECT_EQ(FieldText(cfg.local.deliveryList), u"A;B;;C");
}

TEST(CfgFiles, OlderLocalCfgIsMigratedFromTheOldFtpFields) {
  ScriptedUi ui;
  ScratchFolder dir;
  TrelanCfgRec t;
  std::strcpy(t.oldFtpAddress, "ftp.example.test");
  // The literal is split because a hex escape takes in every hex digit that follows, and "e" and
  // "f" are such digits. Byte 8A is Š in code page 1250, so the migration has to convert the text,
  // not just widen the bytes.
  std::strcpy(t.oldFtpUser, "\x8A" "ef");  // Šef
  std::strcpy(t.oldFtpPassword, "tajna");
  t.oldFtpPort = 2121;
  std::strcpy(t.oldFtpDataFolder, "Baza");
  std::strcpy(t.oldFtpOrderFolder, "Nar");
  std::vector<unsigned char> rec(TrelanCfgRec::kSize);
  t.Encode(rec.data());
  WriteFileBytes(dir.File("Trelan.cfg"), std::string(reinterpret_cast<char*>(rec.data()), rec.size()));

  // An older Local.cfg of 1200 bytes: operator 12, next number 345.
  std::vector<unsigned char> old(1200, 0);
  // Offsets 0, 84 and 96 lie within the old 1200 bytes and must survive. The FTP fields are filled
  // from Trelan.cfg, even the order folder at 1400, which the old file did not reach. The unit 7
  // at 96 is outside the known units 0 to 2 and is carried over unchanged.
  EncodeFixed32(old.data(), 12);
  EncodeFixed32(old.data() + 84, 345);
  EncodeFixed32(old.data() + 96, 7);
  WriteFileBytes(dir.File("Local.cfg"), std::string(reinterpret_cast<char*>(old.data()), old.size()));

  CfgFiles cfg;
  cfg.Load();
  std::string local = ReadFileBytes(dir.File("Local.cfg"));
  ASSERT_EQ(local.size(), 2424u);
  EXPECT_EQ(At32(local, 0), 12);
  EXPECT_EQ(At32(local, 84), 345);
  EXPECT_EQ(At32(local, 96), 7);
  EXPECT_EQ(At32(local, 88), 0) << "defaults are not applied to a migrated file";
  EXPECT_EQ(At32(local, 108), 0);
  EXPECT_EQ(WideAt(local, 116, 256), u"ftp.example.test");
  EXPECT_EQ(WideAt(local, 628, 64), u"Šef");
  EXPECT_EQ(WideAt(local, 756, 64), u"tajna");
  EXPECT_EQ(At32(local, 884), 2121);
  EXPECT_EQ(WideAt(local, 888, 256), u"Baza");
  EXPECT_EQ(WideAt(local, 1400, 256), u"Nar");
  EXPECT_EQ(At32(local, 1912), 0) << "bytes past the old record stay zero";
}

TEST(CfgFiles, SetNextOrderNoKeepsTheLastNumberAndWrapsAbove) {
  ScriptedUi ui;
  ScratchFolder dir;
  CfgFiles cfg;
  cfg.Load();
  // 99999 is the highest order number: it is stored as it is, and 100000 starts again at 1. The
  // number is on disk as soon as SetNextOrderNo returns, with no SaveLocal.
  struct Case { int32_t given, stored; } cases[] = {{99999, 99999}, {100000, 1}, {42, 42}};
  for (const auto& c : cases) {
    cfg.SetNextOrderNo(c.given);
    EXPECT_EQ(cfg.local.nextOrderNo, c.stored);
    EXPECT_EQ(At32(ReadFileBytes(dir.File("Local.cfg")), 84), c.stored);
  }
}

TEST(CfgFiles, SetNextOrderNoRereadsTheFileButKeepsTheLoadedDeliveryList) {
  ScriptedUi ui;
  ScratchFolder dir;
  CfgFiles cfg;
  cfg.Load();
  cfg.local.oprCode = 5;
  cfg.SaveLocal();
  // SetNextOrderNo reads the record from disk again before it stores the number, so this unsaved 9
  // gives way to the saved 5. A caller has to save other changes first. Only the delivery list is
  // kept from memory, since Load builds it from Trelan.cfg.
  cfg.local.oprCode = 9;  // not saved
  SetFieldText(cfg.local.deliveryList, u"Novo");
  cfg.SetNextOrderNo(7);
  EXPECT_EQ(cfg.local.oprCode, 5);
  EXPECT_EQ(FieldText(cfg.local.deliveryList), u"Novo");
}

TEST(CfgFiles, RetentionPeriods) {
  CfgFiles cfg;
  // Units 0, 1 and 2 are minutes, hours and days: 10 * 60 = 600, 3 * 3600 = 10800, 2 * 86400 =
  // 172800. Another unit gives a span of 0, the same as a count of 0.
  struct Case { int32_t count, unit; int64_t seconds; } cases[] = {
      {10, 0, 600}, {3, 1, 10800}, {2, 2, 172800}, {5, 3, 0}, {5, -1, 0}, {0, 2, 0}};
  for (const auto& c : cases) {
    cfg.local.keepUnsent = c.count;
    cfg.local.keepUnsentUnit = c.unit;
    cfg.local.keepSent = c.count;
    cfg.local.keepSentUnit = c.unit;
    EXPECT_EQ(cfg.UnsentKeepSeconds(), c.seconds);
    EXPECT_EQ(cfg.SentKeepSeconds(), c.seconds);
  }
}

// Retention settings that would make the clean-up delete every order are
// refused, and so is an unsent period of 0 (it would delete every unsent
// order at the next clean-up); on such settings read from a damaged
// "Local.cfg" the clean-up deletes no unsent order (they exist nowhere
// else), sent ones by their span.
TEST(CfgRules, RetentionChecksAndTheCleanUpSpans) {
  constexpr const char16_t* kUnit = u"Potrebno je izabrati jedinicu: minuta, sati ili dana!";
  constexpr const char16_t* kUnsentPeriod = u"Enter an integer between 1 and 2147483647.";
  constexpr const char16_t* kPeriod = u"Enter an integer between 0 and 2147483647.";
  // The two kinds of order are judged apart. A bad sent period of -5 refuses the settings, but the
  // unsent purge span stays 10 * 86400 = 864000. INT64_MAX is a span that no order's age reaches,
  // so nothing is deleted. The lowest period is 1 for unsent orders and 0 for sent ones.
  struct Case { int32_t unsent, unsentUnit, sent, sentUnit; const char16_t* message; int64_t unsentPurge; } cases[] = {
      {10, 2, 2, 2, nullptr, 864000},
      {1, 0, 0, 0, nullptr, 60},
      {0, 0, 0, 0, kUnsentPeriod, INT64_MAX},
      {0, 2, 2, 2, kUnsentPeriod, INT64_MAX},
      {10, 3, 2, 2, kUnit, INT64_MAX},
      {10, -1, 2, 2, kUnit, INT64_MAX},
      {-5, 2, 2, 2, kUnsentPeriod, INT64_MAX},
      {10, 2, -5, 2, kPeriod, 864000},
      {10, 2, 2, 3, kUnit, 864000},
      {-1, 7, 2, 2, kUnsentPeriod, INT64_MAX},  // the first refused field speaks
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.unsent << " " << c.unsentUnit << " " << c.sent << " " << c.sentUnit);
    auto m = CheckRetention(c.unsent, c.unsentUnit, c.sent, c.sentUnit);
    // An accepted row has a null message, which is compared as empty text because a char16_t
    // pointer that is null cannot be made into a string.
    EXPECT_EQ(m.value_or(u""), c.message ? c.message : u"");
    CfgFiles cfg;
    cfg.local.keepUnsent = c.unsent;
    cfg.local.keepUnsentUnit = c.unsentUnit;
    cfg.local.keepSent = c.sent;
    cfg.local.keepSentUnit = c.sentUnit;
    // Deletion has to be on here; otherwise an INT64_MAX could come from the switch and would say
    // nothing about the period and unit.
    cfg.local.autoDelete = 1;
    EXPECT_EQ(cfg.UnsentPurgeSeconds(), c.unsentPurge);
    // The sent span is passed on without the guard that unsent orders have: with unit 3 it is 0,
    // not INT64_MAX.
    EXPECT_EQ(cfg.SentPurgeSeconds(), cfg.SentKeepSeconds());
    // "Automatsko brisanje narudžbina" off: the clean-up deletes nothing.
    cfg.local.autoDelete = 0;
    EXPECT_EQ(cfg.UnsentPurgeSeconds(), INT64_MAX);
    EXPECT_EQ(cfg.SentPurgeSeconds(), INT64_MAX);
  }
}

TEST(CfgFiles, DeliveryListItems) {
  CfgFiles cfg;
  SetFieldText(cfg.local.deliveryList, u"A;B;;C");
  // Two semicolons in a row enclose an empty item that keeps its place, so "C" is item 3. An index
  // past the end gives empty text too, so a caller cannot tell a missing item from an empty one.
  const char16_t* expected[] = {u"A", u"B", u"", u"C", u"", u""};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(cfg.DeliveryItem(k), expected[k]) << k;
  SetFieldText(cfg.local.deliveryList, u"Jedina");
  EXPECT_EQ(cfg.DeliveryItem(0), u"Jedina");
  EXPECT_EQ(cfg.DeliveryItem(1), u"");
  SetFieldText(cfg.local.deliveryList, u"");
  EXPECT_EQ(cfg.DeliveryItem(0), u"");
}

TEST(CfgFiles, FieldsAreNeverStoredPastTheirWidth) {
  LocalCfgRec r;
  // The field has 40 units and the last is kept for the ending zero, so 39 of the 60 characters
  // remain.
  SetFieldText(r.oprName, std::u16string(60, u'x'));
  EXPECT_EQ(FieldText(r.oprName).size(), 39u);
  EXPECT_EQ(r.oprName[39], 0);
  TrelanCfgRec t;
  std::memset(t.deliveryOptions, 'a', sizeof t.deliveryOptions);  // no zero byte
  CfgFiles cfg;
  cfg.trelan = t;
  // The source has no zero byte, so the length passed here is what ends the reading at 256 bytes.
  // The list then keeps 255 characters and its zero.
  SetFieldText(cfg.local.deliveryList, AnsiToWide(t.deliveryOptions, sizeof t.deliveryOptions));
  EXPECT_EQ(FieldText(cfg.local.deliveryList).size(), 255u);
}

// Record images written byte by byte at the offsets of the two layouts, so
// that a field misplaced alike in Encode and Decode is caught.
void Put32At(std::string& bytes, size_t offset, int32_t v) {
  EncodeFixed32(reinterpret_cast<unsigned char*>(bytes.data()) + offset, static_cast<uint32_t>(v));
}
// Writes no ending zero: the text ends only because the image around it is already zero.
void PutWideAt(std::string& bytes, size_t offset, const std::u16string& text) {
  for (size_t i = 0; i < text.size(); ++i)
    EncodeFixed16(reinterpret_cast<unsigned char*>(bytes.data()) + offset + 2 * i, text[i]);
}

TEST(CfgFiles, BothRecordsAreReadAndWrittenAtTheirOffsets) {
  ScriptedUi ui;
  ScratchFolder dir;
  std::string trelan(1184, '\0');
  trelan.replace(0, 4, "addr");
  trelan.replace(256, 4, "user");
  trelan.replace(320, 4, "pass");
  Put32At(trelan, 384, 2100);
  trelan.replace(388, 4, "data");
  trelan.replace(644, 4, "ordr");
  Put32At(trelan, 900, 77);
  // Each number differs from the others, so two swapped fields cannot pass. The member pointer
  // ties an offset to its field, and the same table serves to write the image and to check the
  // loaded record.
  const struct { size_t offset; int32_t value; int32_t TrelanCfgRec::*field; } ints[] = {
      {904, 11, &TrelanCfgRec::allowUnknownGoods}, {908, 12, &TrelanCfgRec::priceEditable},
      {912, 13, &TrelanCfgRec::balanceRows},       {916, 14, &TrelanCfgRec::termEditable},
      {1176, 15, &TrelanCfgRec::orderFileLines},   {1180, 16, &TrelanCfgRec::orderLinePrices}};
  for (const auto& c : ints) Put32At(trelan, c.offset, c.value);
  trelan.replace(920, 5, "A;B;C");
  WriteFileBytes(dir.File("Trelan.cfg"), trelan);

  std::string local(2424, '\0');
  Put32At(local, 0, 12);
  PutWideAt(local, 4, u"Pera");
  const struct { size_t offset; int32_t value; int32_t LocalCfgRec::*field; } localInts[] = {
      {84, 21, &LocalCfgRec::nextOrderNo},    {88, 22, &LocalCfgRec::autoDelete},
      {92, 23, &LocalCfgRec::keepUnsent},     {96, 24, &LocalCfgRec::keepUnsentUnit},
      {100, 25, &LocalCfgRec::keepSent},      {104, 26, &LocalCfgRec::keepSentUnit},
      {108, 27, &LocalCfgRec::updSeries},     {112, 28, &LocalCfgRec::updNext},
      {884, 2121, &LocalCfgRec::ftpPort}};
  for (const auto& c : localInts) Put32At(local, c.offset, c.value);
  PutWideAt(local, 116, u"ftp.test");
  PutWideAt(local, 628, u"korisnik");
  PutWideAt(local, 756, u"lozinka");
  PutWideAt(local, 888, u"Baza");
  PutWideAt(local, 1400, u"Nar");
  // This text differs from the options in Trelan.cfg, to show which of the two Load ends up with.
  PutWideAt(local, 1912, u"staro");
  WriteFileBytes(dir.File("Local.cfg"), local);

  CfgFiles cfg;
  cfg.Load();
  EXPECT_EQ(GetField(cfg.trelan.oldFtpAddress, 256), "addr");
  EXPECT_EQ(GetField(cfg.trelan.oldFtpUser, 64), "user");
  EXPECT_EQ(GetField(cfg.trelan.oldFtpPassword, 64), "pass");
  EXPECT_EQ(cfg.trelan.oldFtpPort, 2100);
  EXPECT_EQ(GetField(cfg.trelan.oldFtpDataFolder, 256), "data");
  EXPECT_EQ(GetField(cfg.trelan.oldFtpOrderFolder, 256), "ordr");
  for (const auto& c : ints) EXPECT_EQ(cfg.trelan.*c.field, c.value) << "offset " << c.offset;
  EXPECT_EQ(GetField(cfg.trelan.deliveryOptions, 256), "A;B;C");

  EXPECT_EQ(cfg.local.oprCode, 12);
  EXPECT_EQ(FieldText(cfg.local.oprName), u"Pera");
  for (const auto& c : localInts) EXPECT_EQ(cfg.local.*c.field, c.value) << "offset " << c.offset;
  // Local.cfg has its full size, so it keeps its own FTP settings and "addr" from Trelan.cfg is
  // not taken over.
  EXPECT_EQ(FieldText(cfg.local.ftpAddress), u"ftp.test");
  EXPECT_EQ(FieldText(cfg.local.ftpUser), u"korisnik");
  EXPECT_EQ(FieldText(cfg.local.ftpPassword), u"lozinka");
  EXPECT_EQ(FieldText(cfg.local.ftpDataFolder), u"Baza");
  EXPECT_EQ(FieldText(cfg.local.ftpOrderFolder), u"Nar");
  // The list is replaced in memory only; the file goes on holding "staro" until SaveLocal.
  EXPECT_EQ(FieldText(cfg.local.deliveryList), u"A;B;C");
  EXPECT_EQ(ReadFileBytes(dir.File("Local.cfg")), local) << "Load writes nothing to a full record";

  // Saving writes the same image back, with the delivery list Load made.
  cfg.SaveLocal();
  std::string expected = local;
  // The length 6 takes the ending zero along. "staro" and "A;B;C" both have five units, so nothing
  // of the old text is left over.
  PutWideAt(expected, 1912, std::u16string(u"A;B;C\0", 6));
  EXPECT_EQ(ReadFileBytes(dir.File("Local.cfg")), expected);
}

TEST(CfgFiles, FullWidthOlderFieldsAreCutToTheirNewFields) {
  ScriptedUi ui;
  ScratchFolder dir;
  std::string trelan(1184, '\0');
  trelan.replace(0, 256, std::string(256, 'h'));    // oldFtpAddress, no zero byte
  trelan.replace(256, 64, std::string(64, 'u'));    // oldFtpUser
  trelan.replace(320, 64, std::string(64, 'p'));    // oldFtpPassword
  trelan.replace(920, 256, std::string(256, 'd'));  // deliveryOptions
  WriteFileBytes(dir.File("Trelan.cfg"), trelan);
  // Being shorter than a record, this file makes Load migrate the old FTP fields; a file of full
  // size would keep its own.
  WriteFileBytes(dir.File("Local.cfg"), std::string(100, '\0'));

  CfgFiles cfg;
  cfg.Load();
  // The old fields may fill their whole width, but the new ones end in a zero, so 256 characters
  // become 255 and 64 become 63.
  EXPECT_EQ(FieldText(cfg.local.ftpAddress), std::u16string(255, u'h'));
  EXPECT_EQ(FieldText(cfg.local.ftpUser), std::u16string(63, u'u'));
  EXPECT_EQ(FieldText(cfg.local.ftpPassword), std::u16string(63, u'p'));
  EXPECT_EQ(FieldText(cfg.local.deliveryList), std::u16string(255, u'd'));
  const std::string local = ReadFileBytes(dir.File("Local.cfg"));
  ASSERT_EQ(local.size(), 2424u);
  // WideAt may read all 256 units here, so a result of 255 also proves that the last unit on disk
  // is zero and the text does not run into the next field.
  EXPECT_EQ(WideAt(local, 116, 256), std::u16string(255, u'h'));
  EXPECT_EQ(WideAt(local, 628, 64), std::u16string(63, u'u'));
  EXPECT_EQ(WideAt(local, 756, 64), std::u16string(63, u'p'));
}

TEST(CfgFiles, FileErrorsAreReportedAsStorageErrors) {
  ScriptedUi ui;
  ScratchFolder dir;
  // Another holder of Local.cfg keeps it exclusively.
  MFile holder;
  // The holder has to stay open until Load has been tried, as its hold on the file is what makes
  // Load fail.
  holder.OpenIn(dir.wpath(), u"Local.cfg", LocalCfgRec::kSize, 0, 0);
  CfgFiles cfg;
  try {
    cfg.Load();
    FAIL() << "Load must fail";
  } catch (const MFileException& e) {
    // Cause 11 goes with the message that the requested sharing mode is not possible, and that
    // message names the file.
    EXPECT_EQ(e.cause, 11);
    EXPECT_EQ(test::U8(e.ErrorMessage()),
              "Greška:\nFajl: Local.cfg - Zadati režim deljivog pristupa fajlu nije moguć.");
  }
  // The flag is set only by a Load that gets through, so it stays false after the exception.
  EXPECT_FALSE(cfg.loaded);
}

TEST(CfgRules, SettingsDialogChecks) {
  // Each refused row breaks one limit, at its edge: code 1 to 999, next number 1 to 99999, name 1
  // to 39 characters. The name stops at 39 because oprName holds 40 units with the zero.
  struct Case { int32_t code; std::u16string name; int32_t next; const char16_t* message; } cases[] = {
      {1, u"Pera", 1, nullptr},
      {999, std::u16string(39, u'a'), 99999, nullptr},
      {0, u"Pera", 1, u"Enter an integer between 1 and 999."},
      {1000, u"Pera", 1, u"Enter an integer between 1 and 999."},
      {1, u"Pera", 0, u"Enter an integer between 1 and 99999."},
      {1, u"Pera", 100000, u"Enter an integer between 1 and 99999."},
      {1, u"", 1, u"Potrebno je uneti ime operatera!"},
      {1, std::u16string(40, u'a'), 1, u"Enter no more than 39 characters."},
  };
  for (const auto& c : cases) {
    auto m = CheckOperator(c.code, c.name, c.next);
    if (c.message) {
      // Has to be an ASSERT, because the next line reads *m and that needs a value.
      ASSERT_TRUE(m.has_value()) << c.code << " " << c.next;
      EXPECT_EQ(*m, c.message);
    } else {
      // The streamed text is evaluated only when the check fails, and then m does hold a message.
      EXPECT_FALSE(m.has_value()) << test::U8(*m);
    }
  }
}

}  // namespace
}  // namespace trelan
