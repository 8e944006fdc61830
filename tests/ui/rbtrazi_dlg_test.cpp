// The goods search dialog over a real goods file: the search, the five
// columns with the goods table's texts, the details of the row picked, OK
// with and without a row, Enter in the name field, and a long result that
// formats only the rows on the screen.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>

#include <QApplication>
#include <QTest>
#include <set>

#include "tests/ui/DialogFolder.h"
#include "tests/ui/UiTest.h"
#include "ui/ListView.h"
#include "ui/RbTraziDlg.h"

namespace trelan::ui {
namespace {

using test::Click;
using test::DialogFolder;
using test::FocusId;
using test::PressKey;
using test::ScriptedDialogs;
using test::TextOf;
using test::U8;

// The articles are chosen for the searches below: "brašno" matches 10025 and 10026, written in
// different case and with 20001 between them, while "r" occurs in the four names. Article 20001
// has negative stock and 10026 has price 0, the two special cases of the texts. Results come back
// in this order, so moving an entry changes the row numbers the tests tap.
std::vector<RobaRec> Goods() {
  return {
      test::Roba("10025", "Brašno T-400", 145.5, 30),
      test::Roba("20001", "Šećer kristal", 99.9, -5),
      test::Roba("10026", "BRAŠNO integralno", 0, 12),
      test::Roba("30000", "Ulje suncokretovo", 210, 4.5),
  };
}

// A new folder is built per test, so the current article that one test leaves behind does not
// reach the next.
class RbTraziDlgTest : public ::testing::Test {
protected:
  RbTraziDlgTest() : folder(TrelanCfgRec(), {}, Goods()) {}

  // Shows the dialog without DoModal, so control comes back at once and the test can work the
  // controls step by step. The focus checks need the window shown and active.
  std::unique_ptr<CRbTraziDlg> Open() {
    auto d = std::make_unique<CRbTraziDlg>(folder.doc->Roba());
    d->InitDialog();
    test::ShowActive(d.get());
    return d;
  }

  static std::vector<std::string> Row(const CRbTraziDlg& d, int r) { return test::RowTexts(*d.List(IDC_RB_LIST), r); }

  // Goes through the field and the button as an operator would, so the dialog's own handler
  // decides where the focus ends up.
  void Search(CRbTraziDlg& d, const std::string& text) {
    test::TypeText(d, IDC_RB_NAME, text);
    Click(d, IDC_RB_SEARCH);
  }

  // A tap on row r of the list.
  static void Tap(CRbTraziDlg& d, int r) { test::TapRow(*d.List(IDC_RB_LIST), r); }

  DialogFolder folder;
};

TEST_F(RbTraziDlgTest, TheListHasFiveColumnsAndStartsEmpty) {
  auto d = Open();
  CListView* list = d->List(IDC_RB_LIST);
  EXPECT_EQ(test::ColumnHeadings(*list), (std::vector<std::string>{"Roba", "Cena", "Zaliha", "Šifra", "Rbr."}));
  // Widths are compared in the list's own unit, not in fixed pixels.
  int x = list->XWidth();
  EXPECT_EQ(list->columnWidth(0), 28 * x);
  EXPECT_EQ(list->columnWidth(4), 7 * x);
  EXPECT_EQ(list->GetItemCount(), 0);
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(FocusId(*d), IDC_RB_NAME);
}

TEST_F(RbTraziDlgTest, ASearchListsTheMatchesWithTheGoodsTablesTexts) {
  auto d = Open();
  // The lower-case text must also find "BRAŠNO". The last column numbers the result rows, not the
  // table rows: 10026 is third in Goods() but shows "2.".
  Search(*d, "brašno");
  CListView* list = d->List(IDC_RB_LIST);
  ASSERT_EQ(list->GetItemCount(), 2);
  // Cells keep their leading blanks, ten characters for the price and eleven for the stock; the
  // detail fields checked further down show the same values without them.
  EXPECT_EQ(Row(*d, 0), (std::vector<std::string>{"Brašno T-400", "    145.50", "     30.000", "10025", "    1."}));
  // Without a price: dashes for price and stock.
  EXPECT_EQ(Row(*d, 1), (std::vector<std::string>{"BRAŠNO integralno", "-------", "--------", "10026", "    2."}));
  // Row 0 selected and focused, its details below the list.
  EXPECT_EQ(list->GetSelectedRow(), 0);
  // Qt keeps the current index apart from the selection, and the arrow keys start from the current
  // index, so both must be on row 0.
  EXPECT_EQ(list->currentIndex().row(), 0);
  EXPECT_EQ(FocusId(*d), IDC_RB_LIST);
  EXPECT_EQ(TextOf(*d, IDC_RB_PRICE), "145.50");
  EXPECT_EQ(TextOf(*d, IDC_RB_STOCK), "30.000");
  EXPECT_TRUE(folder.ui.shown.empty());
}

// The price and stock under the list keep all their digits: a text wider
// than its field is drawn in a smaller font, the field's own stays for the
// texts that fit.
TEST_F(RbTraziDlgTest, PriceAndStockKeepAllTheirDigits) {
  auto d = Open();
  for (const char* text : {"1000.000", "99999999.99", "12.5"}) {
    for (int id : {IDC_RB_PRICE, IDC_RB_STOCK}) {
      SCOPED_TRACE(std::string(text) + " in " + std::to_string(id));
      d->SetDlgItemText(id, QString(text).toStdU16String());
      QLineEdit* edit = d->Edit(id);
      // The room a line edit leaves its text: the frame and 2 pixels a side.
      const int room = edit->contentsRect().width() -
                       2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) - 4;
      EXPECT_LE(QFontMetrics(edit->font()).horizontalAdvance(edit->text()), room);
      if (std::string(text) == "12.5") {
        EXPECT_EQ(edit->font().pixelSize(), d->font().pixelSize());
      }
    }
  }
}

TEST_F(RbTraziDlgTest, ATapShowsThatRowsDetailsWithoutBlanks) {
  auto d = Open();
  Search(*d, "r");
  ASSERT_EQ(d->List(IDC_RB_LIST)->GetItemCount(), 4);
  // Row 2 is 10026, without a price, so both fields show dashes. Row 1 is 20001, whose stock of -5
  // is shown as 0.000. Row 3 has the fractional stock 4.5. Row 0 is left out because the search
  // itself selects it.
  struct Case {
    int row;
    const char* price;
    const char* stock;
  } cases[] = {{2, "-------", "--------"}, {1, "99.90", "0.000"}, {3, "210.00", "4.500"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    Tap(*d, c.row);
    EXPECT_EQ(d->List(IDC_RB_LIST)->GetSelectionMark(), c.row);
    EXPECT_EQ(TextOf(*d, IDC_RB_PRICE), c.price);
    EXPECT_EQ(TextOf(*d, IDC_RB_STOCK), c.stock);
  }
}

TEST_F(RbTraziDlgTest, ASearchThatFindsNothingEmptiesTheListAndReturnsToTheName) {
  for (const char* text : {"", "kafa"}) {
    SCOPED_TRACE(text);
    auto d = Open();
    // Fills the list and the details first, so that the second search has something to clear.
    Search(*d, "brašno");
    Search(*d, text);
    EXPECT_EQ(d->List(IDC_RB_LIST)->GetItemCount(), 0);
    EXPECT_EQ(FocusId(*d), IDC_RB_NAME);
    EXPECT_EQ(TextOf(*d, IDC_RB_PRICE), "");
    EXPECT_FALSE(d->IsEnded());
    EXPECT_TRUE(folder.ui.shown.empty());
  }
}

TEST_F(RbTraziDlgTest, EnterInTheNameSearchesAndOkReturnsTheSelectedRowsCode) {
  ScriptedDialogs dialogs;
  CRbTraziDlg d(folder.doc->Roba());
  dialogs.Expect([&](CDialog&) {
    EXPECT_EQ(FocusId(d), IDC_RB_NAME);
    test::TypeText(d, IDC_RB_NAME, "brašno");
    PressKey(Qt::Key_Return);
    EXPECT_FALSE(d.IsEnded());
    EXPECT_EQ(FocusId(d), IDC_RB_LIST);
    // The keyboard picks a row as a tap does.
    PressKey(Qt::Key_Down);
    EXPECT_EQ(TextOf(d, IDC_RB_PRICE), "-------");
    PressKey(Qt::Key_Up);
    EXPECT_EQ(TextOf(d, IDC_RB_PRICE), "145.50");
    PressKey(Qt::Key_Down);
    PressKey(Qt::Key_Return);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(U8(d.chosenCode), "10026");
  // That goods is left as the current article, for the caller's price.
  EXPECT_EQ(std::string(folder.doc->Roba().Current().code), "10026");
  EXPECT_EQ(folder.doc->Roba().Current().cena, 0);
}

TEST_F(RbTraziDlgTest, OkAfterATapTakesThatGoodsAsTheCurrentArticle) {
  ScriptedDialogs dialogs;
  CRbTraziDlg d(folder.doc->Roba());
  dialogs.Expect([&](CDialog&) {
    Search(d, "r");
    Tap(d, 3);
    // Drawing the list moves no current article.
    d.List(IDC_RB_LIST)->repaint();
    Click(d, IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(U8(d.chosenCode), "30000");
  EXPECT_EQ(folder.doc->Roba().Current().cena, 210);
}

TEST_F(RbTraziDlgTest, OkWithoutASelectionClosesWithAnEmptyCode) {
  for (bool searched : {false, true}) {
    SCOPED_TRACE(searched);
    ScriptedDialogs dialogs;
    CRbTraziDlg d(folder.doc->Roba());
    dialogs.Expect([&](CDialog&) {
      if (searched) Search(d, "kafa");
      Click(d, IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(d.chosenCode, u"");
  }
}

TEST_F(RbTraziDlgTest, CancelReturnsNothing) {
  ScriptedDialogs dialogs;
  CRbTraziDlg d(folder.doc->Roba());
  dialogs.Expect([&](CDialog&) {
    Search(d, "brašno");
    PressKey(Qt::Key_Escape);
  });
  EXPECT_EQ(d.DoModal(), IDCANCEL);
  EXPECT_EQ(d.chosenCode, u"");
}

TEST(RbTraziDlgLong, ALongResultFormatsOnlyTheRowsOnTheScreen) {
  std::vector<RobaRec> goods;
  // The names "Roba 0" to "Roba 4999" match "roba" without exception, giving a result of 5000
  // rows.
  for (int i = 0; i < 5000; ++i) goods.push_back(test::Roba(std::to_string(100000 + i), "Roba " + std::to_string(i)));
  DialogFolder folder(TrelanCfgRec(), {}, goods);
  CRbTraziDlg d(folder.doc->Roba());
  d.InitDialog();
  std::set<int> asked;
  CListView* list = d.List(IDC_RB_LIST);
  // Replaces the cell source after InitDialog with one that notes the row and then passes the
  // request on to the dialog, so the drawn texts stay the same.
  list->SetCellSource([&](int row, int column) {
    asked.insert(row);
    return d.CellText(row, column);
  });
  test::ShowActive(&d);
  test::TypeText(d, IDC_RB_NAME, "roba");
  Click(d, IDC_RB_SEARCH);
  list->repaint();
  ASSERT_EQ(list->GetItemCount(), 5000);
  EXPECT_FALSE(asked.empty());
  // The set is sorted, so its last element is the highest row asked for. The limit of 50 leaves
  // room for different screen heights and is still far below 5000.
  EXPECT_LT(*asked.rbegin(), 50);
  // A row that was not drawn can still be formatted on request: row 4999 gives its number plus
  // one, padded to five characters, and a dot.
  EXPECT_EQ(U8(d.CellText(4999, 4)), " 5000.");
}

}  // namespace
}  // namespace trelan::ui
