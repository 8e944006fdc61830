// The orders list dialog over a real orders store: the clean-up before the
// list, the two check boxes, the seven columns newest first, opening an
// order, and the context menu's send and delete on a row (right click, tap
// and hold, the menu key).
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QTest>
#include <set>

#include "tests/support/FtpServer.h"
#include "tests/sync/SyncTestUtil.h"
#include "tests/ui/DialogFolder.h"
#include "tests/ui/UiTest.h"
#include "ui/ListView.h"
#include "ui/OrdersDlg.h"

namespace trelan::ui {
namespace {

using test::Click;
using test::DialogFolder;
using test::FocusId;
using test::PressKey;
using test::ScriptedDialogs;
using test::ScriptedMenus;
using test::U8;

// Order c is stored for 555, which is absent here, so its row shows an empty customer name.
std::vector<KupacRec> Customers() {
  return {test::Kupac(1043, "Petrović doo"), test::Kupac(2001, "Marković trgovina")};
}
std::vector<RobaRec> Goods() { return {test::Roba("10025", "Brašno", 145.5)}; }

TrelanCfgRec Central() {
  TrelanCfgRec c;
  c.orderFileLines = TrelanCfgRec::kAllHeaderLines;
  return c;
}

// Three stored orders, oldest first: A (unsent, 2 lines), B (sent as
// number 7), C (unsent, customer not in the table); and a header without
// lines, which is no stored order.
class OrdersDlgTest : public ::testing::Test {
protected:
  // The storing order matters: a, b, c oldest first become list rows 2, 1 and 0, and the tests
  // below address the orders by those rows.
  OrdersDlgTest() : folder(Central(), Customers(), Goods()) {
    a = folder.AddOrder(1043, {2, 3});
    b = folder.AddOrder(2001, {1});
    folder.MarkSent(b, 7);
    c = folder.AddOrder(555, {4});
    // Index 0 means a new order not yet stored. Setting a customer on it creates the header
    // without lines. Selecting 0 again afterwards lets the tests start with no stored order as the
    // current one.
    folder.doc->SelectOrder(0);
    folder.doc->SetCustomer(1043);
    empty = folder.doc->GetCurrentOrderIndex();
    folder.doc->SelectOrder(0);
  }

  // Opens without a modal loop, for tests that look at the dialog from outside. The clean-up and
  // the first list belong to opening, so orders and settings must be in place before this call.
  // Tests that need the closing result use DoModal instead.
  std::unique_ptr<COrdersDlg> Open() {
    auto d = std::make_unique<COrdersDlg>(*folder.doc);
    d->InitDialog();
    test::ShowActive(d.get());
    return d;
  }

  static CListView* List(const COrdersDlg& d) { return d.List(IDC_OL_LIST); }
  static std::vector<std::string> Row(const COrdersDlg& d, int r) { return test::RowTexts(*List(d), r); }
  // The order index of each row, top down.
  std::vector<int32_t> Rows(const COrdersDlg& d) const {
    std::vector<int32_t> out;
    // The list counts rows from 0, OrderAtRow from 1. The row count comes from the list and the
    // indices from the document, so a comparison covers both.
    for (int r = 0; r < List(d)->GetItemCount(); ++r) out.push_back(folder.doc->OrderAtRow(r + 1));
    return out;
  }
  static QPoint RowCenter(const COrdersDlg& d, int r) {
    // The point is in viewport coordinates, so the mouse events made from it must go to the
    // viewport, not to the list itself.
    return List(d)->visualRect(List(d)->Model()->index(r, 3)).center();
  }
  static void RightClick(const COrdersDlg& d, QPoint pos) {
    QWidget* vp = List(d)->viewport();
    QContextMenuEvent e(QContextMenuEvent::Mouse, pos, vp->mapToGlobal(pos));
    // sendEvent returns after the event is handled, so the menu choice and the answers to messages
    // must be scripted before RightClick is called.
    QApplication::sendEvent(vp, &e);
  }
  DialogFolder folder;
  // Order indices in the store, not list rows.
  int32_t a = 0, b = 0, c = 0, empty = 0;
};

TEST_F(OrdersDlgTest, TheListShowsTheStoredOrdersNewestFirstWithTheirTexts) {
  auto d = Open();
  EXPECT_EQ(test::ColumnHeadings(*List(*d)),
            (std::vector<std::string>{"Rbr.", "Naružbina", "Vreme", "Kupac", "Stav.", "Iznos", "Poslata"}));
  EXPECT_EQ(List(*d)->columnWidth(3), 25 * List(*d)->XWidth());

  // The header without lines is never listed.
  EXPECT_EQ(Rows(*d), (std::vector<int32_t>{c, b, a}));
  std::vector<std::string> rowC = Row(*d, 0), rowB = Row(*d, 1), rowA = Row(*d, 2);
  // The first column counts rows from 1, padded to four characters: order a in row 2 shows 3.
  EXPECT_EQ(rowA[0], "   3");
  // An unsent order has a single blank, not an empty text, for its number here and for its sent
  // time in column 6.
  EXPECT_EQ(rowA[1], " ");
  EXPECT_EQ(rowA[3], "Petrović doo");
  EXPECT_EQ(rowA[4], "   2");
  EXPECT_EQ(rowA[5], "      50.00");
  EXPECT_EQ(rowA[6], " ");
  EXPECT_EQ(rowB[1], "   7");
  EXPECT_EQ(rowB[6].size(), 14u);
  EXPECT_EQ(rowC[3], "");  // its customer is not in the table
  // RowTextsAt counts from 1 like OrderAtRow, so 3 is list row 2, order a.
  OrderRowTexts texts = folder.doc->Nard().RowTextsAt(3);
  EXPECT_EQ(rowA[2], U8(texts.created));
  EXPECT_EQ(rowA[2].size(), 14u);  // "22.12.26 07:30"

  // Row 0 selected and focused.
  EXPECT_EQ(List(*d)->GetSelectedRow(), 0);
  EXPECT_EQ(FocusId(*d), IDC_OL_LIST);
  EXPECT_TRUE(folder.ui.shown.empty());
}

TEST_F(OrdersDlgTest, TheCheckBoxesChooseTheKindsListed) {
  auto d = Open();
  // The clicks add up, starting with both boxes on: sent off leaves c and a, unsent off leaves
  // nothing, sent on brings b, unsent on brings all three back.
  struct Step {
    int click;
    std::vector<int32_t> rows;
  } steps[] = {
      {IDC_OL_SENT, {c, a}},
      {IDC_OL_UNSENT, {}},
      {IDC_OL_SENT, {b}},
      {IDC_OL_UNSENT, {c, b, a}},
  };
  for (const Step& s : steps) {
    Click(*d, s.click);
    EXPECT_EQ(Rows(*d), s.rows);
    // Every rebuild selects the top row again; an empty list reports -1.
    EXPECT_EQ(List(*d)->GetSelectedRow(), s.rows.empty() ? -1 : 0);
  }
  EXPECT_EQ(d->showSent, 1);
  EXPECT_EQ(d->showUnsent, 1);
}

TEST_F(OrdersDlgTest, OkAndEnterOpenTheSelectedOrder) {
  for (bool key : {false, true}) {
    SCOPED_TRACE(key);
    // The first pass leaves a as the current order. Without this reset the second pass could
    // succeed without opening anything.
    folder.doc->SelectOrder(0);
    ScriptedDialogs dialogs;
    COrdersDlg d(*folder.doc);
    // The script is registered before DoModal, which runs it while the dialog is up. It must close
    // the dialog, or DoModal would not return.
    dialogs.Expect([&](CDialog&) {
      // Row 2 is order a. Row 0 is selected from the start, so picking another row proves that the
      // selection decides what opens.
      QTest::mouseClick(List(d)->viewport(), Qt::LeftButton, {}, RowCenter(d, 2));
      if (key) {
        EXPECT_EQ(FocusId(d), IDC_OL_LIST);
        PressKey(Qt::Key_Return);
      } else {
        Click(d, IDOK);
      }
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(folder.doc->GetCurrentOrderIndex(), a);
    EXPECT_EQ(folder.doc->GetLineCount(), 2);
  }
}

TEST_F(OrdersDlgTest, OkOnAnEmptyListClosesAndChangesNothing) {
  // A stored order is made current so that a wrong selection on OK would show as a changed index.
  folder.doc->SelectOrder(b);
  ScriptedDialogs dialogs;
  COrdersDlg d(*folder.doc);
  dialogs.Expect([&](CDialog&) {
    Click(d, IDC_OL_SENT);
    Click(d, IDC_OL_UNSENT);
    ASSERT_EQ(List(d)->GetItemCount(), 0);
    Click(d, IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(folder.doc->GetCurrentOrderIndex(), b);
}

TEST_F(OrdersDlgTest, DeletingTheCurrentOrderStartsANewOneEvenWhenCancelled) {
  folder.doc->SelectOrder(b);
  ScriptedDialogs dialogs;
  ScriptedMenus menus;
  COrdersDlg d(*folder.doc);
  dialogs.Expect([&](CDialog&) {
    // No first: nothing changes, the list is built again.
    menus.Choose(ID_ORDER_DELETE);
    // The question comes up while RightClick is still running, so its answer is queued first.
    folder.ui.Answer(MsgResult::No);
    RightClick(d, RowCenter(d, 1));
    EXPECT_EQ(Rows(d), (std::vector<int32_t>{c, b, a}));
    EXPECT_EQ(folder.doc->GetCurrentOrderIndex(), b);

    menus.Choose(ID_ORDER_DELETE);
    folder.ui.Answer(MsgResult::Yes);
    RightClick(d, RowCenter(d, 1));
    EXPECT_EQ(Rows(d), (std::vector<int32_t>{c, a}));
    // Cancel does not take the deletion back: b stays deleted and is no longer the current order.
    Click(d, IDCANCEL);
  });
  EXPECT_EQ(d.DoModal(), IDCANCEL);
  ASSERT_EQ(folder.ui.shown.size(), 2u);
  EXPECT_EQ(U8(folder.ui.shown[1].text), "Obrisati narudžbinu?\nBr. 7, 2001 Marković trgovina");
  EXPECT_EQ(menus.shown.size(), 2u);
  EXPECT_EQ(menus.shown[0], (std::vector<int>{ID_ORDER_OPEN, ID_ORDER_SEND, ID_ORDER_DELETE}));
  // The form sees another current order index: a new empty order.
  EXPECT_EQ(folder.doc->GetCurrentOrderIndex(), 0);
  EXPECT_EQ(folder.doc->GetLineCount(), 0);
}

TEST_F(OrdersDlgTest, AContextMenuRequestOffTheRowsShowsNoMenu) {
  auto d = Open();
  ScriptedMenus menus;
  QPoint below(5, List(*d)->viewport()->height() - 2);
  // Confirms that the three rows end above this point; otherwise the test would be clicking on a
  // row.
  ASSERT_EQ(List(*d)->HitTest(below), -1);
  RightClick(*d, below);
  EXPECT_TRUE(menus.shown.empty());
}

TEST_F(OrdersDlgTest, TapAndHoldOrTheMenuKeyOpenTheRowsMenu) {
  for (bool key : {false, true}) {
    SCOPED_TRACE(key);
    folder.doc->SelectOrder(0);
    ScriptedDialogs dialogs;
    ScriptedMenus menus;
    COrdersDlg d(*folder.doc);
    dialogs.Expect([&](CDialog&) {
      menus.Choose(ID_ORDER_OPEN);
      if (key) {
        // The menu key, as the window system reports it to the list.
        PressKey(Qt::Key_Down);
        // A keyboard request carries no useful position, so the row has to come from the
        // selection.
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        QApplication::sendEvent(QApplication::focusWidget(), &menuKey);
      } else {
        QWidget* vp = List(d)->viewport();
        QTest::mousePress(vp, Qt::LeftButton, {}, RowCenter(d, 1));
        // Waits with the event loop running, so that the hold can be noticed while the button is
        // still down.
        QTest::qWait(800);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, RowCenter(d, 1));
      }
      test::Pump();
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(menus.shown.size(), 1u);
    // "Otvori" opens the row the request was made on.
    EXPECT_EQ(folder.doc->GetCurrentOrderIndex(), b);
  }
}

// The keyboard reaches every action of a row: the menu key and Shift+F10
// open the context menu on the selected row, Delete asks to delete it.
TEST_F(OrdersDlgTest, TheKeyboardOpensTheMenuAndDeletesTheSelectedRow) {
  struct Case {
    const char* what;
    int key;
    Qt::KeyboardModifiers modifiers;
    int chosen;  // the menu's command; 0: no menu
    size_t menus;
  };
  const Case cases[] = {
      {"menu key", Qt::Key_Menu, Qt::NoModifier, ID_ORDER_OPEN, 1},
      {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier, ID_ORDER_OPEN, 1},
      {"Delete", Qt::Key_Delete, Qt::NoModifier, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    folder.doc->SelectOrder(0);
    // The folder lives through all three cases, and the Delete case expects exactly one message
    // text.
    folder.ui.shown.clear();
    ScriptedDialogs dialogs;
    ScriptedMenus menus;
    COrdersDlg d(*folder.doc);
    dialogs.Expect([&](CDialog&) {
      if (k.chosen) menus.Choose(k.chosen);
      folder.ui.Answer(MsgResult::No);
      ASSERT_EQ(FocusId(d), IDC_OL_LIST);
      PressKey(Qt::Key_Down);  // row 1: order b
      PressKey(k.key, k.modifiers);
      test::Pump();
      // Choosing open has already ended the dialog; Delete answered with No leaves it up, and it
      // must be closed for DoModal to return.
      if (!d.IsEnded()) Click(d, IDCANCEL);
    });
    d.DoModal();
    EXPECT_EQ(menus.shown.size(), k.menus);
    if (k.chosen) {
      EXPECT_EQ(folder.doc->GetCurrentOrderIndex(), b);
    } else {
      ASSERT_EQ(folder.ui.Texts(), std::vector<std::string>{"Obrisati narudžbinu?\nBr. 7, 2001 Marković trgovina"});
      EXPECT_TRUE(folder.doc->IsOrder(b));
    }
  }
}

TEST_F(OrdersDlgTest, TheCleanUpRunsBeforeTheListIsBuilt) {
  // Both limits are one minute, for unsent and sent orders alike. An order exactly at the limit
  // stays, so of the ages 4, 3, 2 and 1 the last survives.
  theCfg.local.keepUnsent = 1;
  theCfg.local.keepUnsentUnit = 0;
  theCfg.local.keepSent = 1;
  theCfg.local.keepSentUnit = 0;
  theCfg.SaveLocal();
  // Orders a, b and c are 4, 3 and 2 minutes old; fresh exactly 1 minute,
  // which it may be.
  int32_t fresh = folder.AddOrder(2001, {1});
  // Makes an order that is about to be purged the current one, to see what the clean-up leaves in
  // its place.
  folder.doc->SelectOrder(a);
  auto d = Open();
  ASSERT_EQ(List(*d)->GetItemCount(), 1);
  EXPECT_EQ(U8(List(*d)->GetItemText(0, 3)), "Marković trgovina");
  // Asks the document for both kinds, which shows that the old orders are gone from the store and
  // not just hidden by the check boxes.
  EXPECT_EQ(folder.doc->ListOrders(true, true), 1);
  EXPECT_EQ(folder.doc->OrderAtRow(1), fresh);
  // The purged current order gave way to a new one.
  EXPECT_EQ(folder.doc->GetCurrentOrderIndex(), 0);
}

TEST(OrdersDlgLong, ALongListFormatsOnlyTheRowsOnTheScreen) {
  DialogFolder folder(Central(), Customers(), Goods());
  for (int i = 0; i < 100; ++i) folder.AddOrder(1043, {1});
  COrdersDlg d(*folder.doc);
  std::set<int> asked;
  d.InitDialog();
  // Put in before the dialog is first shown, so that the first painting is recorded too. It passes
  // the request on to CellText, and the cells keep their usual texts.
  d.List(IDC_OL_LIST)->SetCellSource([&](int row, int column) {
    asked.insert(row);
    return d.CellText(row, column);
  });
  test::ShowActive(&d);
  d.List(IDC_OL_LIST)->repaint();
  ASSERT_EQ(d.List(IDC_OL_LIST)->GetItemCount(), 100);
  EXPECT_FALSE(asked.empty());
  // The set is sorted, so its last element is the highest row asked for: rows further down the 100
  // were never formatted.
  EXPECT_LT(*asked.rbegin(), 40);
}

class OrdersDlgSendTest : public OrdersDlgTest {
protected:
  void SetUp() override {
    std::string missing = test::FtpServer::Missing(test::FtpServer::Kind::pyftpdlib);
    // Missing returns a reason, or an empty text when the server can run. A skip here in SetUp
    // keeps the test body from running.
    if (!missing.empty()) GTEST_SKIP() << missing;
    std::string why;
    ASSERT_TRUE(server.Start(test::FtpServer::Kind::pyftpdlib, &why)) << why;
    server.AddFolder("pub/orders");
    LocalCfgRec& local = theCfg.local;
    // The operator code and the next order number make up the file name expected below: 12 as
    // three digits and 345 as five give 01200345.txt.
    local.oprCode = 12;
    SetFieldText(local.oprName, u"Petar");
    local.nextOrderNo = 345;
    test::UseServer(local, server);
    SetFieldText(local.ftpOrderFolder, u"pub/orders");
    theCfg.SaveLocal();
  }

  test::FtpServer server;
};

TEST_F(OrdersDlgSendTest, AnUnsentOrderSentFromTheMenuShowsItsNumberAndSentTime) {
  auto d = Open();
  ScriptedMenus menus;
  menus.Choose(ID_ORDER_SEND);
  RightClick(*d, RowCenter(*d, 2));
  ASSERT_EQ(folder.ui.shown.size(), 1u);
  EXPECT_EQ(U8(folder.ui.shown[0].text), "Narudžbina je uspešno poslata.");
  EXPECT_TRUE(server.Exists("pub/orders/01200345.txt"));
  // The list is built again; the order keeps its place.
  ASSERT_EQ(Rows(*d), (std::vector<int32_t>{c, b, a}));
  std::vector<std::string> row = Row(*d, 2);
  EXPECT_EQ(row[1], " 345");
  EXPECT_EQ(row[6].size(), 14u);
  EXPECT_EQ(row[6], U8(folder.doc->Nard().RowTextsAt(3).sent));
}

TEST_F(OrdersDlgSendTest, AFailedSendIsReportedAndTheListStaysAsItWas) {
  // The settings still point to the stopped server, so the send fails on the connection.
  server.Stop();
  auto d = Open();
  ScriptedMenus menus;
  menus.Choose(ID_ORDER_SEND);
  RightClick(*d, RowCenter(*d, 0));
  ASSERT_FALSE(folder.ui.shown.empty());
  EXPECT_EQ(folder.ui.shown.back().icon, MsgIcon::Exclamation);
  EXPECT_EQ(Rows(*d), (std::vector<int32_t>{c, b, a}));
  // The number column is still blank: a failed send gives the order no number.
  EXPECT_EQ(Row(*d, 0)[1], " ");
}

}  // namespace
}  // namespace trelan::ui
