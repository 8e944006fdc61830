// The document's operations on the current order, its lookups and lists.
#include "sync/TrelanDoc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "data/CfgFiles.h"
#include "tests/support/TableFiles.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncTestUtil.h"

namespace trelan {
namespace {

using test::U8;

// Opens a document on a fresh folder with three goods (A1, B2, C3) and two customers (1043 and
// 77). The data files are written before the document is made, and ApplyUpdates runs on both
// tables before a test looks anything up. doc is the last member, so it is destroyed while the
// folder and the message service still exist.
class DocTest : public ::testing::Test {
protected:
  void SetUp() override {
    // theCfg is global and outlives a test, so it is loaded again here, before the document is
    // built on it.
    theCfg.Load();
    test::WriteRecordFile(dir.File("RobaPc.dat"),
                          std::vector<RobaRec>{test::Roba("A1", "Prvi", 10), test::Roba("B2", "Drugi", 2.5),
                                               test::Roba("C3", "Treći", 4)});
    test::WriteRecordFile(dir.File("KupacPc.dat"),
                          std::vector<KupacRec>{test::Kupac(1043, "Kupac Jedan"), test::Kupac(77, "Kupac Dva")});
    doc = std::make_unique<CTrelanDoc>(theCfg);
    doc->Roba().ApplyUpdates(true);
    doc->Kupac().ApplyUpdates(true);
  }

  // A stored order of the given lines (code, qty, price); returns its index.
  int32_t NewOrder(std::vector<std::tuple<const char*, double, double>> lines, int32_t customer = 1043) {
    // Index 0 leaves the order in work and starts a new one, so calling NewOrder twice makes two
    // orders. The last one made stays current.
    doc->SelectOrder(0);
    doc->SetCustomer(customer);
    for (auto& [code, qty, price] : lines) {
      doc->StoreLine(code, qty, price);
      // Without a cleared working line, StoreLine replaces the line in work instead of appending,
      // as ReplacingALineChangesTheTotalByTheDifference shows for a loaded line.
      doc->ClearLine();
    }
    return doc->GetCurrentOrderIndex();
  }

  // Reading the code has a side effect: LoadLine makes line n the working line, so a StoreLine
  // that follows would replace it.
  std::string LineCode(int32_t n) {
    char code[ItemRec::kCodeWidth];
    double qty, price;
    doc->LoadLine(n, code, &qty, &price);
    return GetField(code, sizeof code);
  }

  test::ScratchFolder dir;
  test::ScriptedUi ui;
  std::unique_ptr<CTrelanDoc> doc;
};

TEST_F(DocTest, StartsWithANewEmptyOrder) {
  doc->SelectOrder(0);
  EXPECT_EQ(doc->GetCurrentOrderIndex(), 0);
  EXPECT_EQ(doc->GetLineCount(), 0);
  EXPECT_EQ(doc->GetOrderTotal(), 0);
  EXPECT_FALSE(doc->IsCurrentOrderSent());
}

// Leaving an order that has a customer but no lines must not leave a record behind: the list stays
// empty.
TEST_F(DocTest, AHeaderWithoutLinesIsNoStoredOrder) {
  doc->SelectOrder(0);
  doc->SetCustomer(1043);
  doc->SelectOrder(0);
  EXPECT_EQ(doc->ListOrders(true, true), 0);
}

TEST_F(DocTest, DeletingTheMiddleLineRenumbersTheRest) {
  int32_t order = NewOrder({{"A1", 1, 10}, {"B2", 2, 2.5}, {"C3", 3, 4}});
  ASSERT_GT(order, 0);
  EXPECT_DOUBLE_EQ(doc->GetOrderTotal(), 27);
  doc->DeleteLine(2);
  EXPECT_EQ(doc->GetLineCount(), 2);
  EXPECT_DOUBLE_EQ(doc->GetOrderTotal(), 22);
  EXPECT_EQ(LineCode(2), "C3");
  // Selecting the order again checks that the stored record agrees with what the document held in
  // memory.
  doc->SelectOrder(order);
  EXPECT_EQ(doc->GetLineCount(), 2);
  EXPECT_DOUBLE_EQ(doc->GetOrderTotal(), 22);
}

TEST_F(DocTest, ReplacingALineChangesTheTotalByTheDifference) {
  NewOrder({{"A1", 1, 10}, {"B2", 2, 2.5}});
  char code[ItemRec::kCodeWidth];
  double qty, price;
  doc->LoadLine(1, code, &qty, &price);
  EXPECT_EQ(qty, 1);
  EXPECT_EQ(price, 10);
  EXPECT_EQ(doc->StoreLine(code, 3, price), 1);
  EXPECT_EQ(doc->GetLineCount(), 2);
  EXPECT_DOUBLE_EQ(doc->GetOrderTotal(), 35);
}

TEST_F(DocTest, AMissingLineIsNeitherDeletedNorLoaded) {
  NewOrder({{"A1", 1, 10}, {"B2", 2, 2.5}});
  doc->DeleteLine(5);
  EXPECT_EQ(doc->GetLineCount(), 2);
  // The variables start with other values, so the checks below prove that LoadLine clears its
  // outputs for a missing line and does not just leave them alone.
  char code[ItemRec::kCodeWidth] = "junk";
  double qty = 9, price = 9;
  doc->LoadLine(7, code, &qty, &price);
  EXPECT_EQ(GetField(code, sizeof code), "");
  EXPECT_EQ(qty, 0);
  EXPECT_EQ(price, 0);
  EXPECT_EQ(doc->StoreLine("C3", 1, 4), 3);
  EXPECT_EQ(doc->GetLineCount(), 3);
}

TEST_F(DocTest, SelectingWhatIsNoOrderGivesANewEmptyOrder) {
  int32_t order = NewOrder({{"A1", 1, 10}});
  for (int32_t i : {order + 5, -1, 0}) {
    // The real order is selected first in each round; otherwise index 0 could be left over from
    // the round before.
    doc->SelectOrder(order);
    doc->SelectOrder(i);
    EXPECT_EQ(doc->GetCurrentOrderIndex(), 0) << i;
    EXPECT_EQ(doc->GetLineCount(), 0) << i;
  }
  doc->SelectOrder(order);
  doc->DeleteLine(1);  // its only line: the record becomes free
  doc->SelectOrder(order);
  EXPECT_EQ(doc->GetCurrentOrderIndex(), 0);
}

// The index counts from 0, and an empty item keeps its place: in "A;;C" index 1 is empty and index
// 2 is C. An index below 0 or past the end gives an empty name.
TEST_F(DocTest, DeliveryNames) {
  struct Case { const char* list; int index; const char* name; };
  const Case cases[] = {
      {"", 0, ""}, {"Kombi", 0, "Kombi"}, {"Kombi", 1, ""}, {"A;B;C", 1, "B"}, {"A;B;C", 2, "C"},
      {"A;B;C", 3, ""}, {"A;;C", 1, ""}, {"A;;C", 2, "C"}, {"A;B", -1, ""},
  };
  for (const Case& c : cases) {
    TrelanCfgRec rec;
    PutField(rec.deliveryOptions, sizeof rec.deliveryOptions, c.list);
    // The document is not rebuilt: it must pick up the new list from the reloaded theCfg.
    test::WriteTrelanCfg(dir.path(), rec);
    EXPECT_EQ(U8(doc->GetDeliveryName(c.index)), c.name) << c.list << " #" << c.index;
  }
}

TEST_F(DocTest, DeleteOrderAsksAndStartsANewOrderWhenItWasCurrent) {
  int32_t first = NewOrder({{"A1", 1, 10}});
  int32_t second = NewOrder({{"B2", 1, 2.5}});
  ASSERT_NE(first, second);

  // The answer script is empty, so ScriptedUi says No and both orders must remain.
  doc->DeleteOrder(first);  // answered No
  // The question names the order: its creation time (it has no number
  // yet) and its customer.
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Obrisati narudžbinu?\nOd 14.11.23 22:13, 1043 Kupac Jedan"});
  EXPECT_EQ(ui.shown[0].buttons, MsgButtons::YesNo);
  EXPECT_EQ(ui.shown[0].icon, MsgIcon::Question);
  EXPECT_EQ(doc->ListOrders(true, true), 2);

  ui.Answer(MsgResult::Yes);
  // Deleting another order must leave the current one selected, with its index unchanged: records
  // are not renumbered when one goes.
  doc->DeleteOrder(first);  // not the current order
  EXPECT_EQ(doc->ListOrders(true, true), 1);
  EXPECT_EQ(doc->GetCurrentOrderIndex(), second);
  EXPECT_EQ(doc->GetLineCount(), 1);

  ui.Answer(MsgResult::Yes);
  doc->DeleteOrder(second);
  EXPECT_EQ(doc->ListOrders(true, true), 0);
  EXPECT_EQ(doc->GetCurrentOrderIndex(), 0);
  EXPECT_EQ(doc->GetLineCount(), 0);
}

// Moves the fake clock across the limit. With a period of one minute, an age of 60 seconds is
// still kept and 61 seconds is deleted, so the comparison is strict.
TEST_F(DocTest, PurgeThatDeletesTheCurrentOrderStartsANewOne) {
  theCfg.local.keepUnsent = 1;
  theCfg.local.keepUnsentUnit = 0;  // one minute
  theCfg.SaveLocal();
  NewOrder({{"A1", 1, 10}});
  ui.now += 60;
  doc->PurgeOldOrders();
  EXPECT_NE(doc->GetCurrentOrderIndex(), 0);  // exactly as old as its period: kept
  ui.now += 1;
  doc->PurgeOldOrders();
  EXPECT_EQ(doc->GetCurrentOrderIndex(), 0);
  EXPECT_EQ(doc->GetLineCount(), 0);
  EXPECT_EQ(doc->ListOrders(true, true), 0);
}

TEST_F(DocTest, RowAndLineTextsLookUpCustomerAndGoods) {
  // Customer 77 is the second record in the file, so a lookup that just took the first record
  // would show the wrong name.
  NewOrder({{"B2", 2, 2.5}}, 77);
  ASSERT_EQ(doc->ListOrders(true, true), 1);
  const OrderListRow row = doc->OrderRowAt(1);
  EXPECT_EQ(row.customer.code, 77);
  EXPECT_EQ(U8(row.customer.lines[0]), "Kupac Dva");
  const OrderLineRow line = doc->LineRowAt(1);
  EXPECT_EQ(U8(line.goods.code), "B2");
  EXPECT_EQ(U8(line.line.code), "B2");
  // The result is a record number: C3 is the third record of RobaPc.dat. 0 stands for not found.
  EXPECT_EQ(doc->FindGoods("c3"), 3);  // the goods index ignores letter case
  EXPECT_EQ(doc->FindGoods("ZZ"), 0);
}

// A list view asks for any row, in any order, any number of times: the
// texts come out as the store lists them and as the customers and goods
// tables show the row's customer and the line's goods as their current
// record, and no table's current record or working line moves.
TEST_F(DocTest, RowAndLineTextsAsValuesMoveNothing) {
  // The list shows the last created order first: row 1 is customer 77, row 2 the unknown customer
  // 5 and row 3 customer 1043.
  NewOrder({{"A1", 1, 10}}, 1043);
  NewOrder({{"B2", 2, 2.5}}, 5);  // no such customer
  int32_t current = NewOrder({{"C3", 3, 4}, {"ZZ", 1, 1.25}, {"A1", -1, 10}}, 77);
  ASSERT_EQ(doc->ListOrders(true, true), 3);
  char code[ItemRec::kCodeWidth];
  double qty, price;
  // Puts the working line on 2, the customers on 1043 and the goods on A1. The current order
  // belongs to customer 77, so a row or line lookup that moved one of these would show in the
  // checks below.
  doc->LoadLine(2, code, &qty, &price);
  doc->Kupac().FindAndLoad(1043);
  doc->Roba().FindAndLoad("A1");

  std::vector<OrderListRow> rows;
  std::vector<OrderLineRow> lines;
  for (int pass = 0; pass < 2; ++pass)
    for (int k : {2, 1, 3, 4, 0}) rows.push_back(doc->OrderRowAt(k));
  for (int pass = 0; pass < 2; ++pass)
    for (int n : {3, 1, 2, 4}) lines.push_back(doc->LineRowAt(n));

  // These checks have to come before the comparison loops, which move the current records
  // themselves through FindAndLoad.
  EXPECT_EQ(doc->Kupac().Current().code, 1043);
  EXPECT_EQ(GetField(doc->Roba().Current().code, RobaRec::kCodeWidth), "A1");
  EXPECT_EQ(doc->Nard().WorkingLine().lineNo, 2);
  EXPECT_EQ(doc->GetCurrentOrderIndex(), current);

  const int order[] = {2, 1, 3, 4, 0};
  for (size_t i = 0; i < rows.size(); ++i) {
    // rows holds two passes of five requests, so i % 5 finds the row asked for: i = 7 is the third
    // request of the second pass, row 3.
    const int k = order[i % 5];
    const OrderRowTexts listed = doc->Nard().RowTextsAt(k);
    // The expected texts are made the other way, by loading the record as current and formatting
    // it, and must equal the ones returned as values.
    doc->Kupac().FindAndLoad(listed.customer);
    doc->Kupac().FormatTexts();
    const OrderListRow& r = rows[i];
    EXPECT_EQ(r.order.row, listed.row) << k;
    EXPECT_EQ(r.order.number, listed.number) << k;
    EXPECT_EQ(r.order.created, listed.created) << k;
    EXPECT_EQ(r.order.lineCount, listed.lineCount) << k;
    EXPECT_EQ(r.order.total, listed.total) << k;
    EXPECT_EQ(r.order.sent, listed.sent) << k;
    EXPECT_EQ(r.order.customer, listed.customer) << k;
    EXPECT_EQ(r.customer.lines[0], doc->Kupac().TextLine(0)) << k;
    EXPECT_EQ(r.customer.amounts[KupacTable::kSaldo], doc->Kupac().AmountText(KupacTable::kSaldo)) << k;
  }
  EXPECT_EQ(U8(rows[0].customer.lines[0]), "");  // customer 5 is unknown
  EXPECT_EQ(U8(rows[1].customer.lines[0]), "Kupac Dva");
  EXPECT_EQ(U8(rows[2].customer.lines[0]), "Kupac Jedan");
  EXPECT_EQ(rows[3].order.row, u"");

  const int32_t lineOrder[] = {3, 1, 2, 4};
  for (size_t i = 0; i < lines.size(); ++i) {
    const int32_t n = lineOrder[i % 4];
    const LineRowTexts stored = doc->Nard().LineTextsAt(n);
    // LineTextsAt gives wide text, while the goods table is searched by windows-1250 bytes.
    doc->Roba().FindAndLoad(WideToAnsi(stored.code).c_str());
    doc->Roba().FormatTexts();
    const OrderLineRow& l = lines[i];
    EXPECT_EQ(l.line.lineNo, stored.lineNo) << n;
    EXPECT_EQ(l.line.code, stored.code) << n;
    EXPECT_EQ(l.line.qty, stored.qty) << n;
    EXPECT_EQ(l.line.price, stored.price) << n;
    EXPECT_EQ(l.goods.name, doc->Roba().NameText()) << n;
    EXPECT_EQ(l.goods.zaliha, doc->Roba().ZalihaText()) << n;
    EXPECT_EQ(l.goods.recNo, doc->Roba().CurrentRecNo()) << n;
  }
  // lines follows the request order 3, 1, 2, 4: lines[0] is A1 with quantity -1, lines[2] is the
  // unknown ZZ, and lines[3] is past the end.
  EXPECT_EQ(U8(lines[0].goods.name), "Prvi");
  EXPECT_EQ(U8(lines[0].line.qty), "    -1.000");
  EXPECT_EQ(lines[2].goods.recNo, 0);  // ZZ is not in the goods table
  EXPECT_EQ(U8(lines[2].goods.name), "");
  // A line past the end still gets its number text, but no code.
  EXPECT_EQ(U8(lines[3].line.lineNo), "  4.");
  EXPECT_EQ(lines[3].line.code, u"");
}

// What killed runs leave in the folder (unpacking, download and order-file
// temporaries) goes when the document opens; files that only look alike,
// links and folders stay.
TEST_F(DocTest, OpeningRemovesTheTemporariesOfKilledRuns) {
  // A downloaded archive that a cut kept from its deletion is fetched
  // again by the next download.
  const std::vector<std::string> leftovers = {".unzip-Ab3xZ9", ".ftp-000aaa", "01200345.txt", "00000001.txt",
                                              "Sc0000.tmp",    "Sc9999.tmp",  ".cfg-x1Y2z3",  "ppc03005.zip",
                                              "ppc99000",     ".sort-q7W2e9"};
  // Near misses of the names above: a random part one character short or with an underscore, seven
  // or nine digits instead of eight, other letter case, or something added after the ending.
  const std::vector<std::string> others = {".unzip-Ab3xZ", ".unzip-Ab3xZ9.bak", ".ftp-00_aaa", "0120034.txt",
                                           "012003456.txt", "01200345.TXT", "0120034a.txt", "Sc123.tmp",
                                           "Sc0000.tmp.x", "ppc0300.zip", "ppc0a005.zip", "Ppc03005.zip",
                                           ".cfg-x1Y2z", ".sort-q7W2e", "Trelan.cfg", "napomene.txt"};
  // The files are planted while no document is open; constructing the next one is what removes
  // them.
  doc.reset();
  for (const std::string& n : leftovers) test::WriteFileBytes(dir.File(n), std::string(1000, 'x'));
  for (const std::string& n : others) test::WriteFileBytes(dir.File(n), "keep");
  // The name fits the pattern of a download temporary, so what saves it is being a folder.
  std::filesystem::create_directory(dir.File(".ftp-Folder"));
  test::WriteFileBytes(dir.path() + "../outside.txt", "keep");
  // Eight digits and .txt fit an order file, so the name alone would have it removed. The link and
  // the file it points to must both survive.
  std::filesystem::create_symlink(dir.path() + "../outside.txt", dir.File("99999999.txt"));
  doc = std::make_unique<CTrelanDoc>(theCfg);
  for (const std::string& n : leftovers) EXPECT_FALSE(test::FileExists(dir.File(n))) << n;
  for (const std::string& n : others) EXPECT_EQ(test::ReadFileBytes(dir.File(n)), "keep") << n;
  EXPECT_TRUE(std::filesystem::is_directory(dir.File(".ftp-Folder")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("99999999.txt")));
  EXPECT_EQ(test::ReadFileBytes(dir.path() + "../outside.txt"), "keep");
  // This file lies outside the scratch folder, so removing that folder would not take it along.
  std::remove((dir.path() + "../outside.txt").c_str());
}

}  // namespace
}  // namespace trelan
