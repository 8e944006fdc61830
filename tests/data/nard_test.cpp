// The orders store: headers and lines written through with their keys,
// record reuse, the orders list and its texts, purging with compaction, and
// the repair of damaged files at open.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/NardTable.h"
#include "index/IndexCheck.h"
#include "platform/CFile.h"
#include "platform/Clock.h"
#include "platform/Faults.h"
#include "platform/Text.h"
#include "storage/MFileException.h"
#include "tests/support/TestSupport.h"

namespace trelan {
namespace {

constexpr int64_t kHour = 3600;

class NardTest : public ::testing::Test {
protected:
  void SetUp() override { t = std::make_unique<NardTable>(MFile::ProgramFolder()); }
  void TearDown() override { faults::Reset(); }

  // Appends a line, as the order form does (it empties the working line
  // after every store).
  int32_t Line(const char* code, double qty, double price) {
    t->ClearLine();
    t->SetLineCode(code);
    t->SetLineQty(qty);
    t->SetLinePrice(price);
    return t->StoreLine();
  }
  // A stored order with the given lines, created at the current fake time.
  int32_t Order(int32_t customer, std::initializer_list<double> amounts) {
    t->SelectOrder(0);
    t->SetCustomer(customer);
    for (double a : amounts) Line("R1", 1, a);
    return t->GetCurrentOrderIndex();
  }
  int32_t Count(const char* name) {
    int64_t size = test::FileSize(dir.File(name));
    int recordSize = std::string(name) == "Nard.dat" ? NardRec::kSize : ItemRec::kSize;
    return static_cast<int32_t>((size - MFile::kHeaderSize) / recordSize);
  }
  static std::string ReadUtf16(const std::string& path) {
    std::string b = test::ReadFileBytes(path);
    std::u16string s;
    for (size_t i = 0; i + 1 < b.size(); i += 2)
      s.push_back(static_cast<char16_t>(static_cast<unsigned char>(b[i]) | (static_cast<unsigned char>(b[i + 1]) << 8)));
    return WideToUtf8(s);
  }
  bool HasRemarkLine(int32_t r) {
    return ReadUtf16(dir.File("Rem.dat")).find("\x01" + std::to_string(r) + "\x02") != std::string::npos;
  }
  // Closes the store, checks both index files, reopens it and expects the
  // repair to find nothing to mend.
  void ExpectConsistent() {
    t.reset();
    for (const char* name : {"Nard.idx", "Items.idx"}) {
      IndexCheckResult r = CheckIndexFile(Utf8ToWide(dir.File(name)), IndexKeyType::Int64);
      EXPECT_TRUE(r.ok) << name << ": " << r.Summary();
    }
    t = std::make_unique<NardTable>(MFile::ProgramFolder());
    const NardTable::RepairReport& rep = t->LastRepair();
    EXPECT_EQ(rep.linesFreed + rep.linesRenumbered + rep.headersFixed + rep.headersFreed, 0);
    EXPECT_FALSE(rep.nardIndexRebuilt);
    EXPECT_FALSE(rep.itemsIndexRebuilt);
  }

  test::ScriptedUi ui;
  test::ScratchFolder dir;
  std::unique_ptr<NardTable> t;
};

TEST_F(NardTest, LayoutsRoundTripLittleEndian) {
  NardRec h;
  h.number = 0x01020304;
  h.created = 0x1112131415161718;
  h.sentAt = -2;
  h.customer = 77;
  h.delivery = 2;
  h.term = 30;
  h.lineCount = 3;
  h.total = 1.5;
  unsigned char b[NardRec::kSize];
  h.Encode(b);
  EXPECT_EQ(b[0], 0x04);
  EXPECT_EQ(b[3], 0x01);
  EXPECT_EQ(b[4], 0x18);
  EXPECT_EQ(b[11], 0x11);
  EXPECT_EQ(b[43], 0x3F);  // 1.5 = 0x3FF8000000000000
  NardRec back;
  back.Decode(b);
  EXPECT_EQ(back, h);

  ItemRec l;
  l.lineNo = 2;
  l.orderRecNo = 5;
  PutField(l.code, sizeof l.code, "ŠIF-1");
  l.qty = 2;
  l.price = 3;
  unsigned char c[ItemRec::kSize];
  l.Encode(c);
  EXPECT_EQ(l.Key(), (int64_t{5} << 32) + 2);
  EXPECT_EQ(static_cast<int64_t>(DecodeFixed64(c)), l.Key());
  ItemRec lb;
  lb.Decode(c);
  EXPECT_EQ(lb.Key(), l.Key());
  EXPECT_EQ(GetField(lb.code, sizeof lb.code), GetField(l.code, sizeof l.code));
  EXPECT_EQ(lb.price, 3);
}

TEST_F(NardTest, NewOrderWithOnlyACustomerTakesAFreeRecordThatTheNextNewOrderReuses) {
  t->SetCustomer(7);
  EXPECT_EQ(t->GetCurrentOrderIndex(), 1);
  EXPECT_EQ(t->ListOrders(true, true), 0);
  t->SelectOrder(0);
  EXPECT_EQ(t->GetCurrentOrderIndex(), 0);
  t->SetCustomer(8);
  EXPECT_EQ(t->GetCurrentOrderIndex(), 1);
  EXPECT_EQ(t->ListOrders(true, true), 0);
  t.reset();
  EXPECT_EQ(Count("Nard.dat"), 1);
  ExpectConsistent();
}

TEST_F(NardTest, FirstLineGivesCreatedAndMovesTheKey) {
  t->SetCustomer(7);
  ui.now += 100;
  EXPECT_EQ(Line("A", 2, 10), 1);
  EXPECT_EQ(t->WorkingHeader().created, ui.now);
  EXPECT_EQ(t->GetLineCount(), 1);
  EXPECT_EQ(t->GetOrderTotal(), 20);
  ASSERT_EQ(t->ListOrders(true, true), 1);
  EXPECT_EQ(t->OrderAtRow(1), 1);
  ExpectConsistent();
  t->SelectOrder(1);
  EXPECT_EQ(t->GetCustomer(), 7);
  EXPECT_EQ(t->WorkingHeader().created, test::ScriptedUi::kStartTime + 100);
}

TEST_F(NardTest, DeletingTheOnlyLineFreesTheHeaderAndItsRemark) {
  Order(7, {5});
  t->SetRemark(u"hitno");
  EXPECT_TRUE(HasRemarkLine(1));
  t->LoadLine(1);
  t->DeleteLine();
  EXPECT_EQ(t->GetLineCount(), 0);
  EXPECT_EQ(t->WorkingHeader().created, 0);
  EXPECT_EQ(t->GetOrderTotal(), 0);
  EXPECT_EQ(t->WorkingLine().lineNo, 0);
  EXPECT_EQ(t->ListOrders(true, true), 0);
  EXPECT_FALSE(HasRemarkLine(1));
  ExpectConsistent();
}

TEST_F(NardTest, DeletingTheMiddleLineRenumbersAndTheFreedRecordIsTakenLowestFirst) {
  int32_t r = Order(7, {});
  Line("A", 2, 10);
  Line("B", 3, 100);
  Line("C", 1, 1000);
  t->LoadLine(2);
  EXPECT_EQ(t->WorkingLineRecNo(), 2);
  t->DeleteLine();
  EXPECT_EQ(t->GetLineCount(), 2);
  EXPECT_DOUBLE_EQ(t->GetOrderTotal(), 1020);
  ItemRec l;
  ASSERT_TRUE(t->ReadLine(r, 2, &l));
  EXPECT_EQ(GetField(l.code, sizeof l.code), "C");
  EXPECT_FALSE(t->ReadLine(r, 3, &l));
  ExpectConsistent();

  t->SelectOrder(r);
  t->LoadLine(1);
  t->DeleteLine();  // records 1 and 2 are free now; 1 is taken first
  EXPECT_EQ(Line("D", 1, 1), 2);
  EXPECT_EQ(t->WorkingLineRecNo(), 1);
  t->ClearWorking();
  t->SelectOrder(r);
  Line("E", 1, 1);
  EXPECT_EQ(t->WorkingLineRecNo(), 2);
  Line("F", 1, 1);
  EXPECT_EQ(t->WorkingLineRecNo(), 4);
  ExpectConsistent();
}

TEST_F(NardTest, ReplacedLineChangesTheTotalByTheDifferenceOnly) {
  int32_t r = Order(7, {});
  Line("A", 2, 10);
  Line("B", 3, 100);
  t->LoadLine(1);
  int32_t rec = t->WorkingLineRecNo();
  t->SetLineQty(5);
  EXPECT_EQ(t->StoreLine(), 1);
  EXPECT_EQ(t->GetLineCount(), 2);
  EXPECT_DOUBLE_EQ(t->GetOrderTotal(), 350);
  EXPECT_EQ(t->WorkingLineRecNo(), rec);
  ItemRec l;
  ASSERT_TRUE(t->ReadLine(r, 1, &l));
  EXPECT_EQ(l.qty, 5);
  t.reset();
  EXPECT_EQ(Count("Items.dat"), 2);
  ExpectConsistent();
}

TEST_F(NardTest, LineThatDoesNotExistEmptiesTheWorkingLine) {
  Order(7, {5});
  t->LoadLine(1);
  t->LoadLine(9);
  EXPECT_EQ(t->WorkingLine().lineNo, 0);
  EXPECT_EQ(t->WorkingLineRecNo(), 0);
  t->DeleteLine();
  EXPECT_EQ(t->GetLineCount(), 1);
  EXPECT_EQ(Line("B", 1, 1), 2);
}

TEST_F(NardTest, ListOrdersRowsRunNewestFirstAndFilterByKind) {
  int32_t a = Order(1, {1});
  ui.now += 60;
  int32_t b = Order(2, {2});
  ui.now += 60;
  int32_t c = Order(3, {3});
  NardRec h;
  ASSERT_TRUE(t->ReadOrderHeader(b, &h));
  h.sentAt = ui.now;
  h.number = 17;
  t->WriteOrderHeader(b, h);

  EXPECT_EQ(t->ListOrders(false, false), 0);
  ASSERT_EQ(t->ListOrders(true, true), 3);
  EXPECT_EQ(t->OrderAtRow(1), c);
  EXPECT_EQ(t->OrderAtRow(2), b);
  EXPECT_EQ(t->OrderAtRow(3), a);
  EXPECT_EQ(t->OrderAtRow(0), 0);
  EXPECT_EQ(t->OrderAtRow(4), 0);
  ASSERT_EQ(t->ListOrders(true, false), 1);
  EXPECT_EQ(t->OrderAtRow(1), b);
  ASSERT_EQ(t->ListOrders(false, true), 2);
  EXPECT_EQ(t->OrderAtRow(1), c);
  EXPECT_EQ(t->OrderAtRow(2), a);
}

// The list tells sent orders by their sent time (the purge, by their number).
TEST_F(NardTest, ListOrdersTellsSentOrdersBySentTime) {
  int32_t numbered = Order(1, {1});
  ui.now += 60;
  int32_t timed = Order(2, {2});
  NardRec h;
  ASSERT_TRUE(t->ReadOrderHeader(numbered, &h));
  h.number = 8;
  t->WriteOrderHeader(numbered, h);
  ASSERT_TRUE(t->ReadOrderHeader(timed, &h));
  h.sentAt = ui.now;
  t->WriteOrderHeader(timed, h);
  ASSERT_EQ(t->ListOrders(true, false), 1);
  EXPECT_EQ(t->OrderAtRow(1), timed);
  ASSERT_EQ(t->ListOrders(false, true), 1);
  EXPECT_EQ(t->OrderAtRow(1), numbered);
}

TEST_F(NardTest, OrderRowAndLineRowTexts) {
  int64_t created = ui.now;
  int32_t r = Order(44, {});
  Line(WideToAnsi(u"ŠIF-12345678901").c_str(), 2, 10);  // the code keeps 14 bytes
  Line("B", 1234.5, 1000);
  t->SetDelivery(2);
  t->SetPaymentTerm(30);
  ASSERT_EQ(t->ListOrders(true, true), 1);
  OrderRowTexts row = t->RowTextsAt(1);
  EXPECT_EQ(test::U8(row.row), "   1");
  EXPECT_EQ(test::U8(row.number), " ");
  EXPECT_EQ(row.created, FormatLocalTime(created));
  EXPECT_EQ(test::U8(row.lineCount), "   2");
  EXPECT_EQ(test::U8(row.total), " 1234520.00");
  EXPECT_EQ(test::U8(row.sent), " ");
  EXPECT_EQ(row.customer, 44);
  EXPECT_EQ(row.delivery, 2);
  EXPECT_EQ(row.term, 30);

  NardRec h;
  t->ReadOrderHeader(r, &h);
  h.number = 5;
  h.sentAt = created + 600;
  t->WriteOrderHeader(r, h);
  t->ListOrders(true, true);
  row = t->RowTextsAt(1);
  EXPECT_EQ(test::U8(row.number), "   5");
  EXPECT_EQ(row.sent, FormatLocalTime(created + 600));

  LineRowTexts line = t->LineTextsAt(1);
  EXPECT_EQ(test::U8(line.lineNo), "  1.");
  EXPECT_EQ(test::U8(line.code), "ŠIF-1234567890");
  EXPECT_EQ(test::U8(line.qty), "     2.000");
  EXPECT_EQ(test::U8(line.price), "     10.00");
  line = t->LineTextsAt(2);
  EXPECT_EQ(test::U8(line.qty), "  1234.500");
  EXPECT_EQ(test::U8(line.price), "   1000.00");
}

// A stored code that fills its 15 bytes without a zero byte shows 14.
TEST_F(NardTest, LineCodeTextKeepsFourteenCharacters) {
  int32_t r = Order(1, {});
  Line("A", 1, 1);
  t.reset();
  std::string items = test::ReadFileBytes(dir.File("Items.dat"));
  items.replace(MFile::kHeaderSize + ItemRec::kCodeOffset, ItemRec::kCodeWidth, std::string(ItemRec::kCodeWidth, 'C'));
  test::WriteFileBytes(dir.File("Items.dat"), items);
  t = std::make_unique<NardTable>(MFile::ProgramFolder());
  t->SelectOrder(r);
  EXPECT_EQ(test::U8(t->LineTextsAt(1).code), std::string(14, 'C'));
}

TEST_F(NardTest, LineTextsFollowAReplacedLineAndAnotherOrder) {
  int32_t a = Order(1, {});
  Line("A", 1, 1);
  EXPECT_EQ(test::U8(t->LineTextsAt(1).qty), "     1.000");
  t->LoadLine(1);
  t->SetLineQty(3);
  t->StoreLine();
  EXPECT_EQ(test::U8(t->LineTextsAt(1).qty), "     3.000");
  Order(2, {});
  Line("B", 7, 1);
  t->SelectOrder(a);
  EXPECT_EQ(test::U8(t->LineTextsAt(1).code), "A");
}

// A line whose reading failed is read again on the next request.
TEST_F(NardTest, LineTextsAfterAFailedReadAreReadAgain) {
  Order(1, {});
  Line("A", 1, 1);
  Line("B", 2, 5);
  t->LineTextsAt(1);
  faults::FailNth(faults::Op::Read, 1, CFileException::hardIO, 1000);
  EXPECT_THROW(t->LineTextsAt(2), MFileException);
  faults::Reset();
  const LineRowTexts line = t->LineTextsAt(2);
  EXPECT_EQ(test::U8(line.lineNo), "  2.");
  EXPECT_EQ(test::U8(line.code), "B");
  EXPECT_EQ(test::U8(line.qty), "     2.000");
  EXPECT_EQ(test::U8(line.price), "      5.00");
}

TEST_F(NardTest, ReadOrderHeaderOutsideTheFileLeavesTheBuffer) {
  Order(1, {1});
  t->SelectOrder(0);
  t->SetCustomer(2);  // record 2, free
  unsigned char buf[NardRec::kSize];
  std::memset(buf, 0xAB, sizeof buf);
  EXPECT_FALSE(t->ReadOrderHeader(0, buf));
  EXPECT_FALSE(t->ReadOrderHeader(3, buf));
  EXPECT_EQ(buf[0], 0xAB);
  EXPECT_EQ(buf[43], 0xAB);
  EXPECT_TRUE(t->ReadOrderHeader(1, buf));
  EXPECT_FALSE(t->ReadOrderHeader(2, buf));
}

// Selecting an order empties the working line, so that a line loaded from
// one order is never stored into another.
TEST_F(NardTest, SelectOrderEmptiesTheWorkingLine) {
  int32_t a = Order(1, {7});
  int32_t b = Order(2, {9});
  t->SelectOrder(a);
  t->LoadLine(1);
  t->SelectOrder(b);
  EXPECT_EQ(t->WorkingLine().lineNo, 0);
  EXPECT_EQ(t->WorkingLineRecNo(), 0);
  t->SetLineCode("N");
  t->SetLineQty(1);
  t->SetLinePrice(3);
  EXPECT_EQ(t->StoreLine(), 2);
  EXPECT_DOUBLE_EQ(t->GetOrderTotal(), 12);
  ItemRec l;
  ASSERT_TRUE(t->ReadLine(a, 1, &l));
  EXPECT_EQ(l.price, 7);
  ExpectConsistent();
}

TEST_F(NardTest, SelectingAFreeOrMissingRecordGivesANewEmptyOrder) {
  int32_t r = Order(9, {4});
  t->SetRemark(u"napomena");
  t->SelectOrder(0);
  t->SetCustomer(3);
  int32_t freeRec = t->GetCurrentOrderIndex();
  for (int32_t i : {0, freeRec, 99, -1}) {
    SCOPED_TRACE(i);
    t->SelectOrder(r);
    EXPECT_EQ(t->RemarkText(), u"napomena");
    t->SelectOrder(i);
    EXPECT_EQ(t->GetCurrentOrderIndex(), 0);
    EXPECT_EQ(t->GetCustomer(), 0);
    EXPECT_EQ(t->GetLineCount(), 0);
    EXPECT_EQ(t->RemarkText(), u"");
  }
}

TEST_F(NardTest, ReusedHeaderRecordDropsItsStaleRemark) {
  t->SetRemark(u"stara");  // a new order without lines: record 1 with a remark
  EXPECT_EQ(t->GetCurrentOrderIndex(), 1);
  EXPECT_TRUE(HasRemarkLine(1));
  t->SelectOrder(0);
  t->SetCustomer(5);
  EXPECT_EQ(t->GetCurrentOrderIndex(), 1);
  EXPECT_FALSE(HasRemarkLine(1));
  Line("A", 1, 1);
  t->SelectOrder(1);
  EXPECT_EQ(t->RemarkText(), u"");
}

// A remarks file held by another opener fails only the remark operations:
// new orders and their lines are still stored.
TEST_F(NardTest, RemarksFileHeldElsewhereLeavesOrderEntryWorking) {
  t.reset();
  CFile holder;
  ASSERT_TRUE(holder.Open(dir.wpath() + u"Rem.dat", CFile::modeReadWrite | CFile::modeCreate | CFile::shareExclusive));
  t = std::make_unique<NardTable>(MFile::ProgramFolder());
  t->SetCustomer(7);
  EXPECT_EQ(t->GetCurrentOrderIndex(), 1);
  EXPECT_EQ(Line("A", 2, 10), 1);
  EXPECT_EQ(Line("B", 1, 5), 2);
  EXPECT_THROW(t->SetRemark(u"napomena"), MFileException);
  ASSERT_EQ(t->ListOrders(true, true), 1);
  t->SelectOrder(0);
  t->SetCustomer(8);
  EXPECT_EQ(t->GetCurrentOrderIndex(), 2);
  EXPECT_EQ(Line("C", 1, 1), 1);
  EXPECT_EQ(t->ListOrders(true, true), 2);
  holder.Close();
  ExpectConsistent();
}

// A deleted order's record keeps its other fields until it is reused.
TEST_F(NardTest, DeletedOrderKeepsItsOtherFieldsInTheFreeRecord) {
  int32_t a = Order(41, {2, 3});
  t->SetPaymentTerm(15);
  t->SelectOrder(0);
  t->DeleteOrder(a);
  NardRec h;
  EXPECT_FALSE(t->ReadOrderHeader(a, &h));
  EXPECT_EQ(h.created, 0);
  EXPECT_EQ(h.customer, 41);
  EXPECT_EQ(h.term, 15);
  EXPECT_EQ(h.lineCount, 2);
  EXPECT_EQ(h.total, 5);
}

TEST_F(NardTest, DeleteOrderFreesHeaderLinesAndRemarkAndLeavesTheWorkingOrder) {
  int32_t a = Order(1, {1, 2});
  t->SetRemark(u"a");
  int32_t b = Order(2, {3});
  t->DeleteOrder(a);
  EXPECT_EQ(t->GetCurrentOrderIndex(), b);
  EXPECT_EQ(t->GetLineCount(), 1);
  ASSERT_EQ(t->ListOrders(true, true), 1);
  EXPECT_EQ(t->OrderAtRow(1), b);
  EXPECT_FALSE(HasRemarkLine(a));
  ItemRec l;
  EXPECT_FALSE(t->ReadLine(a, 1, &l));
  ExpectConsistent();
  t->SelectOrder(b);
  Line("X", 1, 1);  // takes the lowest freed line record
  EXPECT_EQ(t->WorkingLineRecNo(), 1);
}

// Freed line records keep their code, quantity and price; only the order
// and line numbers go.
TEST_F(NardTest, FreedLinesKeepTheirContents) {
  int32_t a = Order(1, {});
  Line("A", 2, 10);
  Line("B", 3, 100);
  t->SelectOrder(0);
  t->DeleteOrder(a);
  t.reset();
  std::string items = test::ReadFileBytes(dir.File("Items.dat"));
  ASSERT_EQ(items.size(), MFile::kHeaderSize + 2u * ItemRec::kSize);
  struct Want {
    const char* code;
    double qty, price;
  } want[] = {{"A", 2, 10}, {"B", 3, 100}};
  for (int x = 0; x < 2; ++x) {
    ItemRec l;
    l.Decode(reinterpret_cast<const unsigned char*>(items.data()) + MFile::kHeaderSize + x * ItemRec::kSize);
    EXPECT_TRUE(l.IsFree()) << x;
    EXPECT_EQ(GetField(l.code, sizeof l.code), want[x].code);
    EXPECT_EQ(l.qty, want[x].qty);
    EXPECT_EQ(l.price, want[x].price);
  }
}

// Ages relative to the purge time; sent means an order number.
TEST_F(NardTest, PurgeBoundaries) {
  struct Case {
    const char* what;
    int64_t age;
    int32_t number;
    int64_t sentAt;
    int64_t unsentPeriod, sentPeriod;
    bool stays;
  } cases[] = {
      {"unsent exactly as old as its period", 48 * kHour, 0, 0, 48 * kHour, 0, true},
      {"unsent one second older", 48 * kHour + 1, 0, 0, 48 * kHour, 0, false},
      {"sent, period 0, one second old", 1, 3, 1, 48 * kHour, 0, false},
      {"sent, period 0, created this second", 0, 3, 1, 48 * kHour, 0, true},
      {"sent time without number counts as unsent", 10, 0, 5, 48 * kHour, 0, true},
      // A number without a sent time is a send that was interrupted: the
      // order may never have reached the office.
      {"number without sent time counts as unsent", 10, 4, 0, 48 * kHour, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t.reset();
    for (const char* f : {"Nard.dat", "Nard.idx", "Items.dat", "Items.idx", "Rem.dat"}) std::remove(dir.File(f).c_str());
    t = std::make_unique<NardTable>(MFile::ProgramFolder());
    int64_t start = ui.now;
    int32_t r = Order(1, {1});
    NardRec h;
    t->ReadOrderHeader(r, &h);
    h.number = c.number;
    h.sentAt = c.sentAt;
    t->WriteOrderHeader(r, h);
    t->SelectOrder(0);
    ui.now = start + c.age;
    t->PurgeOld(c.unsentPeriod, c.sentPeriod);
    EXPECT_EQ(t->ListOrders(true, true), c.stays ? 1 : 0);
    ui.now = start;
  }
}

// A purged order in the middle of the file loses its remark although its
// record is not cut off.
TEST_F(NardTest, PurgeDropsTheRemarkOfAPurgedOrder) {
  int32_t old = Order(1, {1});
  t->SetRemark(u"stara");
  ui.now += 100;
  int32_t young = Order(2, {2});
  t->SetRemark(u"nova");
  t->SelectOrder(0);
  EXPECT_FALSE(t->PurgeOld(50, 50));
  EXPECT_FALSE(HasRemarkLine(old));
  EXPECT_TRUE(HasRemarkLine(young));
  t.reset();
  EXPECT_EQ(Count("Nard.dat"), 2);
}

// A clean-up that fails after cutting the working order's record off
// cannot report the deletion; the order's next line starts a new order.
TEST_F(NardTest, LineAfterAFailedCleanUpStartsANewOrder) {
  Order(1, {1, 4});
  ui.now += 100;
  faults::FailNth(faults::Op::SetLength, 2, CFileException::diskFull);  // "Items.dat", after "Nard.dat"
  EXPECT_THROW(t->PurgeOld(50, 50), CException);
  faults::Reset();
  EXPECT_EQ(Line("N", 1, 2), 1);
  ASSERT_EQ(t->ListOrders(true, true), 1);
  EXPECT_EQ(t->GetLineCount(), 1);
  EXPECT_EQ(t->GetOrderTotal(), 2);
  ExpectConsistent();
}

// A clean-up that fails at any of its writes leaves the working order
// either whole (it failed before freeing it) or gone; either way its next
// line keeps every order whole.
TEST_F(NardTest, LineAfterACleanUpFailedAtAnyWrite) {
  bool sawKept = false, sawGone = false;
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    t.reset();
    for (const char* f : {"Nard.dat", "Nard.idx", "Items.dat", "Items.idx", "Rem.dat"}) std::remove(dir.File(f).c_str());
    t = std::make_unique<NardTable>(MFile::ProgramFolder());
    int64_t start = ui.now;
    Order(1, {1, 4});
    ui.now += 100;
    faults::FailNth(faults::Op::Write, n, CFileException::diskFull);
    bool failed = false;
    try {
      t->PurgeOld(50, 50);
    } catch (const CException&) {
      failed = true;
    }
    faults::Reset();
    ui.now = start;
    if (!failed) break;
    Line("N", 1, 2);
    ASSERT_EQ(t->ListOrders(true, true), 1);
    if (t->GetLineCount() == 3) {
      sawKept = true;
      EXPECT_EQ(t->GetOrderTotal(), 7);
    } else {
      sawGone = true;
      EXPECT_EQ(t->GetLineCount(), 1);
      EXPECT_EQ(t->GetOrderTotal(), 2);
    }
    ExpectConsistent();
  }
  EXPECT_TRUE(sawKept);
  EXPECT_TRUE(sawGone);
}

// A working order whose record the clean-up deleted and cut off starts anew
// as an empty order at its next change (the document normally starts a new
// order itself, but a clean-up that failed after the cut cannot tell it).
TEST_F(NardTest, WorkingOrderWhoseRecordWasCutOffStartsAnew) {
  struct Case {
    const char* what;
    std::function<void()> change;
    int orders;
  } cases[] = {
      {"a customer", [&] { t->SetCustomer(5); }, 0},
      {"a new line", [&] { EXPECT_EQ(t->StoreLine(), 1); }, 1},
      {"the loaded line deleted", [&] { t->DeleteLine(); }, 0},
      {"a remark", [&] { t->SetRemark(u"nova"); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t.reset();
    for (const char* f : {"Nard.dat", "Nard.idx", "Items.dat", "Items.idx", "Rem.dat"}) std::remove(dir.File(f).c_str());
    t = std::make_unique<NardTable>(MFile::ProgramFolder());
    Order(1, {1, 4});
    t->SetRemark(u"stara");
    t->LoadLine(2);
    ui.now += 100;
    EXPECT_TRUE(t->PurgeOld(50, 50));
    t->SetLineCode("N");
    t->SetLineQty(1);
    t->SetLinePrice(2);
    c.change();
    ASSERT_EQ(t->ListOrders(true, true), c.orders);
    if (c.orders != 0) {
      EXPECT_EQ(t->GetLineCount(), 1);
      EXPECT_EQ(t->GetOrderTotal(), 2);
      EXPECT_EQ(t->WorkingHeader().number, 0);
    }
    if (t->GetCurrentOrderIndex() != 0) {
      t->SelectOrder(t->GetCurrentOrderIndex());
      EXPECT_NE(t->RemarkText(), u"stara");
    }
    ExpectConsistent();
  }
}

TEST_F(NardTest, PurgeShortensBothFilesAndKeepsFreeRecordsInTheMiddle) {
  int32_t old1 = Order(1, {1, 1});
  ui.now += 10;
  int32_t keep = Order(2, {2});
  ui.now += 10;
  int32_t old2 = Order(3, {3, 3, 3});
  t->SetRemark(u"ide");
  t->SelectOrder(0);
  // The last order was sent long ago; the first is old and unsent.
  NardRec h;
  t->ReadOrderHeader(old2, &h);
  h.number = 1;
  h.sentAt = ui.now;
  t->WriteOrderHeader(old2, h);
  ui.now += 100;
  EXPECT_FALSE(t->PurgeOld(115, 50));
  ASSERT_EQ(t->ListOrders(true, true), 1);
  EXPECT_EQ(t->OrderAtRow(1), keep);
  EXPECT_FALSE(HasRemarkLine(old2));
  t.reset();
  EXPECT_EQ(Count("Nard.dat"), 2);   // record 1 free, record 2 the kept order
  EXPECT_EQ(Count("Items.dat"), 3);  // lines 1, 2 free, 3 the kept line
  ExpectConsistent();
  EXPECT_FALSE(t->ReadOrderHeader(old1, &h));
  t->SelectOrder(keep);
  EXPECT_EQ(t->GetLineCount(), 1);
}

// The files are compacted also when no order is old enough to go.
TEST_F(NardTest, PurgeCompactsWhenNothingIsOldEnough) {
  int32_t a = Order(1, {1});
  int32_t b = Order(2, {2, 3});
  t->SelectOrder(0);
  t->SetRemark(u"bez stavki");  // record 3: a remark, no line
  int32_t loose = t->GetCurrentOrderIndex();
  t->SelectOrder(0);
  t->DeleteOrder(b);
  EXPECT_FALSE(t->PurgeOld(1000, 1000));
  ASSERT_EQ(t->ListOrders(true, true), 1);
  EXPECT_EQ(t->OrderAtRow(1), a);
  EXPECT_FALSE(HasRemarkLine(loose));
  t.reset();
  EXPECT_EQ(Count("Nard.dat"), 1);
  EXPECT_EQ(Count("Items.dat"), 1);
  ExpectConsistent();
}

// With nothing to delete or cut, the clean-up changes no byte of any file
// and flushes nothing; after changes of the store its indexes are again
// those that a rebuild from the data files makes.
TEST_F(NardTest, PurgeWithNothingToDoLeavesEveryFileAsItWas) {
  std::vector<int32_t> orders;
  for (int i = 0; i < 40; ++i) {
    orders.push_back(Order(i + 1, {1, 2, 3}));
    ui.now += 1;
  }
  t->SelectOrder(orders[7]);
  t->SetRemark(u"ostaje");
  t->SelectOrder(0);
  EXPECT_FALSE(t->PurgeOld(1000, 1000));
  const char* names[] = {"Nard.dat", "Nard.idx", "Items.dat", "Items.idx", "Rem.dat"};
  auto files = [&] {
    std::vector<std::string> bytes;
    for (const char* name : names) bytes.push_back(test::ReadFileBytes(dir.File(name)));
    return bytes;
  };
  std::vector<std::string> before = files();
  faults::Reset();
  EXPECT_FALSE(t->PurgeOld(1000, 1000));
  EXPECT_EQ(faults::WriteCount(), 0);
  EXPECT_EQ(faults::FlushCount(), 0);
  std::vector<std::string> after = files();
  for (size_t i = 0; i < after.size(); ++i) EXPECT_TRUE(after[i] == before[i]) << names[i];

  // An order stored behind all others gets the very keys a rebuild gives
  // it: the next clean-up has nothing to write either.
  Order(77, {6, 7});
  t->SelectOrder(0);
  before = files();
  faults::Reset();
  EXPECT_FALSE(t->PurgeOld(1000, 1000));
  EXPECT_EQ(faults::WriteCount(), 0);
  after = files();
  for (size_t i = 0; i < after.size(); ++i) EXPECT_TRUE(after[i] == before[i]) << names[i];

  // Orders freed in the middle (their keys moved to 0 one by one) and one
  // stored into a freed record.
  for (int i = 0; i < 30; i += 2) t->DeleteOrder(orders[i]);
  Order(99, {4, 5});
  t->SelectOrder(0);
  before = files();
  faults::Reset();
  EXPECT_FALSE(t->PurgeOld(1000, 1000));
  // Nothing deleted or cut: the indexes are written, and not flushed (the
  // next open compares them with the data).
  EXPECT_GT(faults::WriteCount(), 0);
  EXPECT_EQ(faults::FlushCount(), 0);
  after = files();
  EXPECT_TRUE(after[0] == before[0]);
  EXPECT_TRUE(after[2] == before[2]);
  // The lines' index left by Delete and Insert was not a rebuild's.
  EXPECT_FALSE(after[3] == before[3]);
  t.reset();
  after = files();
  std::remove(dir.File("Nard.idx").c_str());
  std::remove(dir.File("Items.idx").c_str());
  t = std::make_unique<NardTable>(MFile::ProgramFolder());
  EXPECT_TRUE(t->LastRepair().nardIndexRebuilt);
  EXPECT_TRUE(t->LastRepair().itemsIndexRebuilt);
  t.reset();
  std::vector<std::string> rebuilt = files();
  EXPECT_TRUE(after[1] == rebuilt[1]);
  EXPECT_TRUE(after[3] == rebuilt[3]);
  t = std::make_unique<NardTable>(MFile::ProgramFolder());
  EXPECT_EQ(t->ListOrders(true, true), 27);
}

// A clean-up that finds nothing to delete or cut, over indexes left as its
// last rebuild made them, reads only the oldest orders and the last record
// of each data file. Whatever it finds, it leaves the very files that the
// whole clean-up (over indexes it cannot trust, after an opening) leaves.
TEST_F(NardTest, PurgeThatFindsNothingReadsOnlyTheOldestOrders) {
  // Whole, the files take some 40 reads of the block cache.
  for (int i = 0; i < 2000; ++i) {
    Order(i % 7 + 1, {1, 2});
    ui.now += 10;
  }
  t->SelectOrder(0);
  EXPECT_FALSE(t->PurgeOld(100000, 100000));
  faults::FailNth(faults::Op::Read, 9, CFileException::hardIO, 1 << 20);
  EXPECT_FALSE(t->PurgeOld(100000, 100000));
  faults::Reset();
  EXPECT_EQ(t->ListOrders(true, true), 2000);
}

TEST_F(NardTest, PurgeWithoutAFullPassLeavesWhatTheFullOneLeaves) {
  const char* names[] = {"Nard.dat", "Nard.idx", "Items.dat", "Items.idx", "Rem.dat"};
  auto files = [&] {
    std::vector<std::string> bytes;
    for (const char* name : names) bytes.push_back(test::ReadFileBytes(dir.File(name)));
    return bytes;
  };
  auto send = [&](int32_t r, int32_t number, int64_t sentAt) {
    NardRec h;
    ASSERT_TRUE(t->ReadOrderHeader(r, &h));
    h.number = number;
    h.sentAt = sentAt;
    t->WriteOrderHeader(r, h);
  };
  struct Case {
    const char* what;
    int64_t later;  // seconds after the last order
    int64_t unsent, sent;
    bool numbered, sentToo;  // of the three oldest orders
  } cases[] = {
      {"nothing old", 5, 1000, 1000, false, false},
      {"the oldest unsent ones", 60, 500, 5000, false, false},
      {"sent ones by the shorter sent period", 60, 5000, 500, true, true},
      {"numbered, never sent: the unsent period holds", 60, 5000, 500, true, false},
      {"every order", 100000, 50, 50, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t.reset();
    for (const char* name : names) std::remove(dir.File(name).c_str());
    ui.now = test::ScriptedUi::kStartTime;
    t = std::make_unique<NardTable>(MFile::ProgramFolder());
    std::vector<int32_t> orders;
    for (int i = 0; i < 40; ++i) {
      orders.push_back(Order(i + 1, {1, 2, 3}));
      ui.now += 10;
    }
    t->SelectOrder(orders[5]);
    t->SetRemark(u"napomena");
    t->SelectOrder(0);
    EXPECT_FALSE(t->PurgeOld(1000000, 1000000));
    for (int i = 0; i < 3; ++i)
      if (c.numbered) send(orders[i], 100 + i, c.sentToo ? ui.now : 0);
    ui.now += c.later;
    const std::vector<std::string> before = files();
    const bool early = t->PurgeOld(c.unsent, c.sent);
    const int listed = t->ListOrders(true, true);
    t.reset();
    const std::vector<std::string> quick = files();
    for (size_t i = 0; i < before.size(); ++i) test::WriteFileBytes(dir.File(names[i]), before[i]);
    t = std::make_unique<NardTable>(MFile::ProgramFolder());
    EXPECT_EQ(t->PurgeOld(c.unsent, c.sent), early);
    EXPECT_EQ(t->ListOrders(true, true), listed);
    t.reset();
    const std::vector<std::string> full = files();
    for (size_t i = 0; i < full.size(); ++i) EXPECT_TRUE(quick[i] == full[i]) << names[i];
    t = std::make_unique<NardTable>(MFile::ProgramFolder());
  }
}

TEST_F(NardTest, PurgeSparesTheWorkingOrdersRecordUnlessItPurgedTheOrder) {
  Order(1, {1});
  ui.now += 10;
  t->SelectOrder(0);
  t->SetRemark(u"radna");  // record 2, no lines yet
  int32_t working = t->GetCurrentOrderIndex();
  ui.now += 100;
  EXPECT_FALSE(t->PurgeOld(50, 50));
  EXPECT_EQ(t->GetCurrentOrderIndex(), working);
  EXPECT_TRUE(HasRemarkLine(working));
  Line("A", 1, 1);
  EXPECT_EQ(t->GetCurrentOrderIndex(), working);
  ASSERT_EQ(t->ListOrders(true, true), 1);
  ExpectConsistent();

  t->SelectOrder(working);
  ui.now += 100;
  EXPECT_TRUE(t->PurgeOld(50, 50));
  EXPECT_EQ(t->ListOrders(true, true), 0);
  t.reset();
  EXPECT_EQ(Count("Nard.dat"), 0);
  EXPECT_EQ(Count("Items.dat"), 0);
  EXPECT_FALSE(HasRemarkLine(working));
}

TEST_F(NardTest, PurgeOverManyOrdersKeepsTheYoungOnes) {
  for (int i = 0; i < 120; ++i) {
    Order(i, {1, 2, 3});
    ui.now += 1;
  }
  // Orders 0..59 are older than 60 seconds.
  EXPECT_FALSE(t->PurgeOld(60, 60));
  EXPECT_EQ(t->ListOrders(true, true), 60);
  ExpectConsistent();
  EXPECT_EQ(t->ListOrders(true, true), 60);
}

// Damage an interruption or a foreign hand can leave; the store mends it at open.
TEST_F(NardTest, RepairAtOpen) {
  int32_t a = Order(1, {1, 2, 3});
  int32_t b = Order(2, {10});
  t.reset();
  std::string nard = test::ReadFileBytes(dir.File("Nard.dat"));
  std::string items = test::ReadFileBytes(dir.File("Items.dat"));
  auto writeLine = [&](std::string& file, int32_t x, const ItemRec& l) {
    unsigned char buf[ItemRec::kSize];
    l.Encode(buf);
    file.replace(MFile::kHeaderSize + (x - 1) * ItemRec::kSize, ItemRec::kSize, reinterpret_cast<char*>(buf),
                 ItemRec::kSize);
  };
  struct Case {
    const char* what;
    std::function<void()> damage;
    bool nardRebuilt, itemsRebuilt;
  } cases[] = {
      {"index files missing", [&] {
         std::remove(dir.File("Nard.idx").c_str());
         std::remove(dir.File("Items.idx").c_str());
       }, true, true},
      {"index file garbage", [&] { test::WriteFileBytes(dir.File("Items.idx"), std::string(3000, '\x07')); }, false, true},
      {"index file cut short", [&] {
         std::string idx = test::ReadFileBytes(dir.File("Nard.idx"));
         test::WriteFileBytes(dir.File("Nard.idx"), idx.substr(0, 14));
       }, true, false},
      {"header count lagging behind the records", [&] {
         std::string n = nard;
         n[0] = 1;  // says 1 record, holds 2
         test::WriteFileBytes(dir.File("Nard.dat"), n);
       }, false, false},
      {"line 2 freed, line 3 not moved down", [&] {
         std::string i = items;
         ItemRec l;
         l.Decode(reinterpret_cast<const unsigned char*>(i.data()) + MFile::kHeaderSize + ItemRec::kSize);
         l.lineNo = 0;
         l.orderRecNo = 0;
         writeLine(i, 2, l);
         test::WriteFileBytes(dir.File("Items.dat"), i);
       }, false, true},
      {"a line naming a record beyond the file", [&] {
         std::string i = items;
         ItemRec l;
         l.lineNo = 1;
         l.orderRecNo = 40;
         writeLine(i, 5, l);
         test::WriteFileBytes(dir.File("Items.dat"), i);
       }, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteFileBytes(dir.File("Nard.dat"), nard);
    test::WriteFileBytes(dir.File("Items.dat"), items);
    c.damage();
    t = std::make_unique<NardTable>(MFile::ProgramFolder());
    EXPECT_EQ(t->LastRepair().nardIndexRebuilt, c.nardRebuilt);
    EXPECT_EQ(t->LastRepair().itemsIndexRebuilt, c.itemsRebuilt);
    ASSERT_EQ(t->ListOrders(true, true), 2);
    t->SelectOrder(b);
    EXPECT_EQ(t->GetLineCount(), 1);
    EXPECT_EQ(t->GetOrderTotal(), 10);
    t->SelectOrder(a);
    ItemRec l;
    for (int32_t n = 1; n <= t->GetLineCount(); ++n) EXPECT_TRUE(t->ReadLine(a, n, &l)) << n;
    EXPECT_FALSE(t->ReadLine(a, t->GetLineCount() + 1, &l));
    if (std::string(c.what).rfind("line 2 freed", 0) == 0) {
      EXPECT_EQ(t->GetLineCount(), 2);
      EXPECT_DOUBLE_EQ(t->GetOrderTotal(), 4);
      ASSERT_TRUE(t->ReadLine(a, 2, &l));
      EXPECT_EQ(l.price, 3);
    } else {
      EXPECT_EQ(t->GetLineCount(), 3);
    }
    ExpectConsistent();
    t.reset();
  }
}

// Only a real disagreement is mended: rounding and an amount that is no
// number leave the files alone.
TEST_F(NardTest, RepairLeavesSoundOrdersAlone) {
  Order(1, {0.1, 0.2, 0.3, 1e-7, 12345.678});
  t->LoadLine(2);
  t->SetLineQty(3);
  t->StoreLine();
  Order(2, {});
  Line("N", std::nan(""), 1);
  ExpectConsistent();
  ExpectConsistent();
}

TEST_F(NardTest, SecondOpenerIsRefusedWithTheStorageMessage) {
  try {
    NardTable second(MFile::ProgramFolder());
    FAIL() << "two stores opened the same files";
  } catch (const MFileException& e) {
    EXPECT_EQ(e.cause, CFileException::sharingViolation);
    EXPECT_EQ(std::u16string(e.fileName), u"Nard.dat");
  }
  ASSERT_FALSE(ui.shown.empty());
  // A second program on the same folder is told so under the storage's
  // own words.
  EXPECT_EQ(ui.Texts().back(),
            "Greška:\nFajl: Nard.dat - Zadati režim deljivog pristupa fajlu nije moguć.\nTrelan je već pokrenut.");
}

// A repair that must drop orders or lines it cannot read (here "Items.dat"
// cut in half) first keeps the damaged files beside the originals and says
// once how many orders were dropped; the next open finds nothing to say.
TEST_F(NardTest, ARepairThatDropsOrdersKeepsTheDamagedFilesAndSaysSo) {
  for (int k = 1; k <= 11; ++k) {
    Order(k, {1, 2});
    t->SetRemark(u"Napomena " + WFormat("%d", k));
  }
  t.reset();
  std::string items = test::ReadFileBytes(dir.File("Items.dat"));
  items.resize(items.size() / 2);
  test::WriteFileBytes(dir.File("Items.dat"), items);
  const std::string nard = test::ReadFileBytes(dir.File("Nard.dat"));
  const std::string rem = test::ReadFileBytes(dir.File("Rem.dat"));
  ui.shown.clear();
  t = std::make_unique<NardTable>(MFile::ProgramFolder());
  const int left = t->ListOrders(true, true);
  int shortened = 0;
  for (int k = 1; k <= left; ++k) shortened += t->OrderHeaderAtRow(k).lineCount < 2 ? 1 : 0;
  ASSERT_LT(left, 11);
  EXPECT_EQ(t->LastRepair().ordersDropped, 11 - left);
  EXPECT_EQ(t->LastRepair().ordersShortened, shortened);
  std::string expected = "Fajlovi narudžbina su bili oštećeni.\nIzgubljenih narudžbina: " + std::to_string(11 - left);
  if (shortened) expected += "\nNarudžbina kojima nedostaju stavke: " + std::to_string(shortened);
  expected += "\nOštećeni fajlovi su sačuvani kao Nard-ostecen.dat, Items-ostecen.dat i Rem-ostecen.dat.";
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{expected});
  EXPECT_EQ(ui.shown.back().icon, MsgIcon::Exclamation);
  EXPECT_EQ(test::ReadFileBytes(dir.File("Nard-ostecen.dat")), nard);
  EXPECT_EQ(test::ReadFileBytes(dir.File("Items-ostecen.dat")), items);
  EXPECT_EQ(test::ReadFileBytes(dir.File("Rem-ostecen.dat")), rem);

  ui.shown.clear();
  ExpectConsistent();
  EXPECT_EQ(t->ListOrders(true, true), left);
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_FALSE(test::FileExists(dir.File("Items-ostecen-2.dat")));

  // A second damage keeps its copies beside the first ones.
  t.reset();
  const std::string firstCut = items;
  items = test::ReadFileBytes(dir.File("Items.dat"));
  test::WriteFileBytes(dir.File("Items.dat"), items.substr(0, MFile::kHeaderSize + ItemRec::kSize + 3));
  t = std::make_unique<NardTable>(MFile::ProgramFolder());
  EXPECT_EQ(test::ReadFileBytes(dir.File("Items-ostecen.dat")), firstCut);
  EXPECT_TRUE(test::FileExists(dir.File("Items-ostecen-2.dat")));
  EXPECT_TRUE(test::FileExists(dir.File("Nard-ostecen-2.dat")));
  EXPECT_EQ(ui.shown.size(), 1u);
}

// Records wiped to zeros (as a power cut or a flash card can leave a file's
// tail) or holding values no store writes are damage, told as a file cut
// short is: every record and every field of both data files is set in
// turn to zeros, to all ones and to the largest positive value. Whenever
// the repair then drops an order or a line, the operator is told once and
// the damaged files are kept; no order is lost without a word.
TEST_F(NardTest, WipedOrImpossibleRecordsAreDamageThatIsKeptAndTold) {
  Order(11, {1});
  Order(12, {1, 2});
  Order(13, {1, 2, 3});
  const int32_t deleted = Order(14, {4, 5});
  Order(15, {1, 2, 3});
  Order(16, {6, 7});
  t->DeleteOrder(deleted);
  t.reset();
  const char* const files[] = {"Nard.dat", "Items.dat", "Nard.idx", "Items.idx", "Rem.dat"};
  std::map<std::string, std::string> pristine;
  for (const char* f : files) pristine[f] = test::ReadFileBytes(dir.File(f));
  // Every stored order by its record number: its lines' codes and amounts.
  auto orders = [&] {
    std::map<int32_t, std::vector<std::pair<std::string, double>>> out;
    const int n = t->ListOrders(true, true);
    for (int k = 1; k <= n; ++k) {
      const int32_t r = t->OrderAtRow(k);
      auto& lines = out[r];
      for (int32_t i = 1; i <= t->OrderHeaderAtRow(k).lineCount; ++i) {
        ItemRec l;
        if (t->ReadLine(r, i, &l)) lines.emplace_back(GetField(l.code, sizeof l.code), l.qty * l.price);
      }
    }
    return out;
  };
  t = std::make_unique<NardTable>(MFile::ProgramFolder());
  const auto before = orders();
  ASSERT_EQ(before.size(), 5u);
  t.reset();

  struct Field { int offset, width; };
  const std::vector<Field> headerFields = {{0, NardRec::kSize}, {0, 4}, {4, 8}, {12, 8}, {20, 4},
                                           {24, 4}, {28, 4}, {32, 4}, {36, 8}};
  const std::vector<Field> lineFields = {{0, ItemRec::kSize}, {0, 4}, {4, 4}, {8, 15}, {23, 8}, {31, 8}};
  int cases = 0, losses = 0, told = 0, silent = 0;
  for (const char* file : {"Nard.dat", "Items.dat"}) {
    const bool header = std::string(file) == "Nard.dat";
    const int size = header ? NardRec::kSize : ItemRec::kSize;
    const int records = static_cast<int>((pristine[file].size() - MFile::kHeaderSize) / size);
    for (int rec = 1; rec <= records; ++rec) {
      for (const Field& f : header ? headerFields : lineFields) {
        for (int value = 0; value < 3; ++value) {
          SCOPED_TRACE(testing::Message() << file << " record " << rec << " bytes " << f.offset << "+" << f.width
                                          << " set to " << (value == 0 ? "zeros" : value == 1 ? "ones" : "largest"));
          for (const char* g : files) test::WriteFileBytes(dir.File(g), pristine[g]);
          for (const char* g : {"Nard-ostecen.dat", "Items-ostecen.dat", "Rem-ostecen.dat"})
            std::filesystem::remove(dir.File(g));
          std::string bytes = pristine[file];
          const size_t at = MFile::kHeaderSize + static_cast<size_t>(rec - 1) * size + f.offset;
          for (int i = 0; i < f.width; ++i) bytes[at + i] = value == 0 ? '\0' : '\xff';
          if (value == 2) bytes[at + f.width - 1] = '\x7f';  // little-endian: the top byte
          if (bytes == pristine[file]) continue;
          test::WriteFileBytes(dir.File(file), bytes);
          ++cases;
          ui.shown.clear();
          t = std::make_unique<NardTable>(MFile::ProgramFolder());
          const auto after = orders();
          bool lost = false;
          for (const auto& [r, lines] : before) {
            auto it = after.find(r);
            lost = lost || it == after.end() || it->second.size() < lines.size();
          }
          const bool kept = test::FileExists(dir.File("Nard-ostecen.dat")) &&
                            test::ReadFileBytes(dir.File(std::string(file, header ? 4 : 5) + "-ostecen.dat")) == bytes;
          const bool said = ui.shown.size() == 1 && ui.Texts()[0].rfind("Fajlovi narudžbina su bili oštećeni.\n", 0) == 0;
          losses += lost ? 1 : 0;
          told += said && kept ? 1 : 0;
          if (lost && !(said && kept)) ++silent;
          EXPECT_TRUE(!lost || (said && kept)) << "an order lost without a word";
          t.reset();
        }
      }
    }
  }
  std::printf("%d mutations, %d lost an order or a line, %d were told with the files kept, %d lost silently\n", cases,
              losses, told, silent);

  // The first report: six orders, three line records zeroed (the tail of
  // an order and the first line of the next).
  for (const char* g : files) test::WriteFileBytes(dir.File(g), pristine[g]);
  for (const char* g : {"Nard-ostecen.dat", "Items-ostecen.dat", "Rem-ostecen.dat"}) std::filesystem::remove(dir.File(g));
  std::string items = pristine["Items.dat"];
  std::fill(items.begin() + MFile::kHeaderSize + 9 * ItemRec::kSize, items.begin() + MFile::kHeaderSize + 12 * ItemRec::kSize, '\0');
  test::WriteFileBytes(dir.File("Items.dat"), items);
  ui.shown.clear();
  t = std::make_unique<NardTable>(MFile::ProgramFolder());
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Fajlovi narudžbina su bili oštećeni.\nIzgubljenih narudžbina: 0\n"
                                                 "Narudžbina kojima nedostaju stavke: 2\nOštećeni fajlovi su sačuvani kao "
                                                 "Nard-ostecen.dat, Items-ostecen.dat i Rem-ostecen.dat."});
  EXPECT_EQ(test::ReadFileBytes(dir.File("Items-ostecen.dat")), items);
  ui.shown.clear();
  ExpectConsistent();
  EXPECT_TRUE(ui.shown.empty());
}

}  // namespace
}  // namespace trelan
