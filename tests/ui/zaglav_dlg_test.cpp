// The order header dialog over real customers files: opening, the name
// search with its stepping buttons, showing by code, OK and its refusal,
// Enter per field, the central switches.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>

#include "tests/ui/DialogFolder.h"
#include "tests/ui/UiTest.h"
#include "ui/ListView.h"
#include "ui/ZaglavDlg.h"

namespace trelan::ui {
namespace {

using test::Click;
using test::DialogFolder;
using test::FocusId;
using test::PressKey;
using test::ScriptedDialogs;
using test::TextOf;
using test::TypeInto;
using test::U8;

// Drives the order header dialog through its controls over a table of five customers and reads
// back codes, lines, amounts, button states and focus. Tests either open the dialog with Open,
// which sets the fields, initialises and shows it without a modal loop, or run DoModal, for which
// a ScriptedDialogs handler must be queued beforehand and must end the dialog. The rows are chosen
// for the search: "marković" is in the name of 2001 and 2003 but only in the second text of 2002,
// so the matches come as 2001, 2002, 2003. Changing a row here changes the expected values
// throughout.
std::vector<KupacRec> Customers() {
  return {
      test::Kupac(1043, "Petrović doo", "Beograd", "Knez Mihailova 5", 1234.5, 200, -34.25),
      test::Kupac(2001, "Marković trgovina", "Niš", "", 10, 0, 0),
      test::Kupac(2002, "Jovanović", "MARKOVIĆ ulica 3", "Kragujevac", 20, 0, 0),
      test::Kupac(2003, "Marković i sinovi", "", "Novi Sad", 30, 0, 0),
      test::Kupac(3000, "Zorić", "Subotica", "", 0, 0, 0),
  };
}

// The defaults switch everything on: 7 is 1 + 2 + 4, one bit for each balance row, and 127
// includes 64, the bit that enables the remark button. A test passes only the switch it wants to
// differ.
TrelanCfgRec Central(int32_t balanceRows = 7, int32_t termEditable = 1, int32_t orderFileLines = 127) {
  TrelanCfgRec c;
  c.balanceRows = balanceRows;
  c.termEditable = termEditable;
  c.orderFileLines = orderFileLines;
  return c;
}

// Each test gets its own folder with the default switches. The dialogs are locals of the test
// bodies, so they are gone before the folder and the document they were given.
class ZaglavDlgTest : public ::testing::Test {
protected:
  explicit ZaglavDlgTest(const TrelanCfgRec& central = Central()) : folder(central, Customers()) {}

  // A dialog opened (initialised and shown) on customer code and term.
  std::unique_ptr<CZaglavDlg> Open(int32_t code = 0, int32_t term = 0) {
    // The code and term must be in place before InitDialog, which fills the controls from them. As
    // no modal loop runs, a test sees the outcome through IsEnded and ModalResult rather than a
    // return value.
    auto d = std::make_unique<CZaglavDlg>(*folder.doc, theCfg);
    d->customerCode = code;
    d->paymentTerm = term;
    d->InitDialog();
    test::ShowActive(d.get());
    return d;
  }

  static std::vector<std::string> Lines(const CZaglavDlg& d) {
    std::vector<std::string> out;
    CListView* list = d.List(IDC_ZG_LINES);
    for (int r = 0; r < list->GetItemCount(); ++r) out.push_back(U8(list->GetItemText(r, 0)));
    return out;
  }
  static std::vector<std::pair<std::string, std::string>> Balances(const CZaglavDlg& d) {
    std::vector<std::pair<std::string, std::string>> out;
    CListView* list = d.List(IDC_ZG_BALANCES);
    for (int r = 0; r < list->GetItemCount(); ++r)
      out.emplace_back(U8(list->GetItemText(r, 0)), U8(list->GetItemText(r, 1)));
    return out;
  }
  // The previous and next buttons as one pair, in that order, so that a failed comparison prints
  // both states.
  static std::pair<bool, bool> Stepping(const CZaglavDlg& d) {
    return {d.IsItemEnabled(IDC_ZG_PREV), d.IsItemEnabled(IDC_ZG_NEXT)};
  }

  DialogFolder folder;
};

// Code 0 stands for no customer: the three text lines are still there but blank, the balance rows
// show zeros, and no message appears.
TEST_F(ZaglavDlgTest, ANewOrderOpensOnTheEmptyCustomer) {
  auto d = Open();
  EXPECT_EQ(TextOf(*d, IDC_ZG_CODE), "0");
  EXPECT_EQ(Lines(*d), (std::vector<std::string>{"", "", ""}));
  using Row = std::pair<std::string, std::string>;
  // Amounts have two decimals and are padded on the left to 14 characters: 0.00 follows ten
  // spaces, 1234.50 follows seven.
  EXPECT_EQ(Balances(*d), (std::vector<Row>{
                              {"Saldo:", "          0.00"}, {"U valuti:", "          0.00"}, {"Van valute:", "          0.00"}}));
  EXPECT_EQ(Stepping(*d), std::make_pair(false, false));
  EXPECT_EQ(FocusId(*d), IDC_ZG_NAME);
  EXPECT_TRUE(folder.ui.shown.empty());
}

TEST_F(ZaglavDlgTest, AnOrderWithACustomerOpensOnItsLinesAndAmounts) {
  auto d = Open(1043, 15);
  EXPECT_EQ(TextOf(*d, IDC_ZG_CODE), "1043");
  EXPECT_EQ(TextOf(*d, IDC_ZG_TERM), "15");
  EXPECT_EQ(Lines(*d), (std::vector<std::string>{"Petrović doo", "Beograd", "Knez Mihailova 5"}));
  using Row = std::pair<std::string, std::string>;
  EXPECT_EQ(Balances(*d), (std::vector<Row>{
                              {"Saldo:", "       1234.50"}, {"U valuti:", "        200.00"}, {"Van valute:", "        -34.25"}}));
}

// InitDialog itself resets an unknown code: customerCode is already 0 before any button is
// pressed, so 777 cannot come back to the caller.
TEST_F(ZaglavDlgTest, ACodeNotInTheTableOpensOnTheEmptyCustomer) {
  auto d = Open(777, 15);
  EXPECT_EQ(TextOf(*d, IDC_ZG_CODE), "0");
  EXPECT_EQ(Lines(*d), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(d->customerCode, 0);
}

// The steps run on one dialog and each starts from the state the one before it left, so their
// order matters. A search that finds nothing sets the match count to 0 but leaves the customer on
// screen: "nema ga" after 2002 still shows 2002. An empty search text behaves the same way.
TEST_F(ZaglavDlgTest, SteppingButtonsFollowTheMatches) {
  auto d = Open();
  struct Step {
    const char* action;  // "search TEXT", "next", "prev"
    const char* text;
    int matches;
    const char* code;
    bool prev, next;
    // On reaching 2003, the last of three, "next" is disabled and the focus goes to "previous";
    // when a search finds nothing it goes to the name field.
    int focus;  // a stepping button that loses its use hands the focus on
  } steps[] = {
      // Folded: lower case finds upper case; text2 and text3 count too.
      {"search", "marković", 3, "2001", false, true, IDC_ZG_SEARCH},
      {"next", "", 3, "2002", true, true, IDC_ZG_NEXT},
      {"next", "", 3, "2003", true, false, IDC_ZG_PREV},
      {"prev", "", 3, "2002", true, true, IDC_ZG_PREV},
      // Nothing found after three: both buttons lose their use.
      {"search", "nema ga", 0, "2002", false, false, IDC_ZG_NAME},
      {"search", "ZORIĆ", 1, "3000", false, false, IDC_ZG_SEARCH},
      {"search", "nema ga", 0, "3000", false, false, IDC_ZG_NAME},
      {"search", "", 0, "3000", false, false, IDC_ZG_NAME},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.action) + " " + s.text);
    std::string action = s.action;
    if (action == "search") {
      test::TypeText(*d, IDC_ZG_NAME, s.text);
      Click(*d, IDC_ZG_SEARCH);
    } else {
      Click(*d, action == "next" ? IDC_ZG_NEXT : IDC_ZG_PREV);
    }
    EXPECT_EQ(d->MatchCount(), s.matches);
    EXPECT_EQ(TextOf(*d, IDC_ZG_CODE), s.code);
    EXPECT_EQ(Stepping(*d), std::make_pair(s.prev, s.next));
    EXPECT_EQ(FocusId(*d), s.focus);
  }
  EXPECT_EQ(Lines(*d)[0], "Zorić");
  EXPECT_TRUE(folder.ui.shown.empty());
}

// An unknown code gives one message and changes nothing else: after 999 the lines of 2003 remain.
TEST_F(ZaglavDlgTest, ShowByCodeShowsTheCustomerOrRefusesAnUnknownCode) {
  auto d = Open();
  TypeInto(*d, IDC_ZG_CODE, "2003");
  Click(*d, IDC_ZG_SHOW);
  EXPECT_EQ(Lines(*d), (std::vector<std::string>{"Marković i sinovi", "", "Novi Sad"}));
  EXPECT_EQ(Balances(*d)[0].second, "         30.00");

  TypeInto(*d, IDC_ZG_CODE, "999");
  Click(*d, IDC_ZG_SHOW);
  ASSERT_EQ(folder.ui.shown.size(), 1u);
  EXPECT_EQ(U8(folder.ui.shown[0].text), "Nema kupca sa tom šifrom!");
  EXPECT_EQ(folder.ui.shown[0].icon, MsgIcon::Exclamation);
  EXPECT_EQ(folder.ui.shown[0].buttons, MsgButtons::Ok);
  // The dialog stays as it was.
  EXPECT_EQ(Lines(*d)[0], "Marković i sinovi");
  EXPECT_FALSE(d->IsEnded());
}

TEST_F(ZaglavDlgTest, ShowByCodeKeepsTheNameSearchInEffect) {
  auto d = Open();
  test::TypeText(*d, IDC_ZG_NAME, "marković");
  Click(*d, IDC_ZG_SEARCH);
  Click(*d, IDC_ZG_NEXT);
  TypeInto(*d, IDC_ZG_CODE, "3000");
  Click(*d, IDC_ZG_SHOW);
  EXPECT_EQ(Lines(*d)[0], "Zorić");
  // Positions count from one: the search lands on 1 (2001) and "next" on 2 (2002). Showing 3000 by
  // its code leaves that position alone, so both buttons stay enabled with a match on either side.
  EXPECT_EQ(d->CurrentMatch(), 2);
  EXPECT_EQ(Stepping(*d), std::make_pair(true, true));
}

TEST_F(ZaglavDlgTest, TextThatIsNotAnIntegerIsRefusedByTheDataExchange) {
  auto d = Open(1043, 15);
  for (int id : {IDC_ZG_CODE, IDC_ZG_TERM}) {
    SCOPED_TRACE(id);
    folder.ui.shown.clear();
    // Both fields are made valid first, so that only the field under test holds "12x" and the
    // focus check shows which one was refused.
    TypeInto(*d, IDC_ZG_CODE, "1043");
    TypeInto(*d, IDC_ZG_TERM, "15");
    TypeInto(*d, id, "12x");
    Click(*d, IDOK);
    ASSERT_EQ(folder.ui.shown.size(), 1u);
    EXPECT_EQ(U8(folder.ui.shown[0].text), "Enter an integer.");
    EXPECT_FALSE(d->IsEnded());
    EXPECT_EQ(FocusId(*d), id);
  }
}

// Nothing is searched or typed, so this checks that the values set before DoModal pass through the
// controls and back unchanged.
TEST_F(ZaglavDlgTest, OkRightAfterOpeningReturnsTheOrdersCustomerAndTerm) {
  ScriptedDialogs dialogs;
  CZaglavDlg d(*folder.doc, theCfg);
  d.customerCode = 1043;
  d.paymentTerm = 15;
  dialogs.Expect([&](CDialog&) { Click(d, IDOK); });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(d.customerCode, 1043);
  EXPECT_EQ(d.paymentTerm, 15);
}

// Unlike an unknown code, a missing customer is refused without a message: the dialog stays open
// and only the focus tells the user where to go.
TEST_F(ZaglavDlgTest, OkWithoutACustomerKeepsTheDialogOpenWithTheFocusOnTheName) {
  auto d = Open(0, 0);
  Click(*d, IDOK);
  EXPECT_FALSE(d->IsEnded());
  EXPECT_EQ(FocusId(*d), IDC_ZG_NAME);
  EXPECT_TRUE(folder.ui.shown.empty());
}

// A code typed after the search wins even though "show" was not pressed: OK returns 3000 instead
// of the displayed match 2002.
TEST_F(ZaglavDlgTest, OkReturnsTheMatchShownOrACodeTypedAfterIt) {
  for (bool typeAfter : {false, true}) {
    SCOPED_TRACE(typeAfter);
    auto d = Open(0, 0);
    test::TypeText(*d, IDC_ZG_NAME, "marković");
    Click(*d, IDC_ZG_SEARCH);
    Click(*d, IDC_ZG_NEXT);
    if (typeAfter) TypeInto(*d, IDC_ZG_CODE, "3000");
    Click(*d, IDOK);
    EXPECT_TRUE(d->IsEnded());
    EXPECT_EQ(d->ModalResult(), IDOK);
    EXPECT_EQ(d->customerCode, typeAfter ? 3000 : 2002);
  }
}

TEST_F(ZaglavDlgTest, EnterSearchesInTheNameShowsInTheCodeAndIsOkInTheTerm) {
  ScriptedDialogs dialogs;
  CZaglavDlg d(*folder.doc, theCfg);
  dialogs.Expect([&](CDialog&) {
    // The name field has the focus at first.
    EXPECT_EQ(FocusId(d), IDC_ZG_NAME);
    // Part of a name in lower case is enough: "zor" finds only Zorić, 3000. Enter here must search
    // and not press OK, hence the check that the dialog is still open.
    test::TypeKeys("zor");
    PressKey(Qt::Key_Return);
    EXPECT_FALSE(d.IsEnded());
    EXPECT_EQ(TextOf(d, IDC_ZG_CODE), "3000");

    PressKey(Qt::Key_Tab);  // "Traži"
    PressKey(Qt::Key_Tab);  // the code
    EXPECT_EQ(FocusId(d), IDC_ZG_CODE);
    test::TypeKeys("1043");  // the tab selected the text: typing replaces it
    PressKey(Qt::Key_Return);
    EXPECT_FALSE(d.IsEnded());
    EXPECT_EQ(Lines(d)[0], "Petrović doo");

    TypeInto(d, IDC_ZG_TERM, "30");
    // In the term field Enter acts as OK, which ends the dialog and lets DoModal return.
    PressKey(Qt::Key_Return);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  // A code shown after a search is the one returned.
  EXPECT_EQ(d.customerCode, 1043);
  EXPECT_EQ(d.paymentTerm, 30);
}

TEST_F(ZaglavDlgTest, EnterOnAFocusedButtonPressesItAndEscapeCancels) {
  ScriptedDialogs dialogs;
  CZaglavDlg d(*folder.doc, theCfg);
  d.customerCode = 1043;
  dialogs.Expect([&](CDialog&) {
    test::TypeText(d, IDC_ZG_NAME, "marković");
    d.SetFocusTo(IDC_ZG_SEARCH);
    PressKey(Qt::Key_Return);
    EXPECT_EQ(TextOf(d, IDC_ZG_CODE), "2001");
    d.SetFocusTo(IDC_ZG_NEXT);
    // Two presses step from 2001 through 2002 to 2003. The second disables "next" and moves the
    // focus to "previous", so a third Enter would step back.
    PressKey(Qt::Key_Return);
    PressKey(Qt::Key_Return);
    EXPECT_EQ(TextOf(d, IDC_ZG_CODE), "2003");
    EXPECT_FALSE(d.IsEnded());
    PressKey(Qt::Key_Escape);
  });
  EXPECT_EQ(d.DoModal(), IDCANCEL);
}

// Holds no folder, because the switches differ per test and even per case; each test builds its
// own DialogFolder with the settings it needs.
class ZaglavDlgSwitchesTest : public ::testing::Test {};

// Bit 1 is "Saldo:", 2 is "U valuti:" and 4 is "Van valute:". With 5 the first and third are set,
// and "Van valute:" moves up to the second row instead of leaving a blank one.
TEST_F(ZaglavDlgSwitchesTest, BalanceRowsAreTheSetBitsInOrderWithoutGaps) {
  struct Case {
    int32_t bits;
    std::vector<std::string> labels;
  } cases[] = {
      {7, {"Saldo:", "U valuti:", "Van valute:"}},
      {5, {"Saldo:", "Van valute:"}},
      {2, {"U valuti:"}},
      {4, {"Van valute:"}},
      {0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    DialogFolder folder(Central(c.bits), Customers());
    CZaglavDlg d(*folder.doc, theCfg);
    d.customerCode = 1043;
    d.InitDialog();
    CListView* list = d.List(IDC_ZG_BALANCES);
    // Must stop the test on a mismatch, since the loop below uses the row number as an index into
    // the expected labels.
    ASSERT_EQ(list->GetItemCount(), static_cast<int>(c.labels.size()));
    for (int r = 0; r < list->GetItemCount(); ++r) {
      EXPECT_EQ(U8(list->GetItemText(r, 0)), c.labels[r]);
      // The amount is chosen by label and not by row, so a row that moved up must have brought its
      // own amount along.
      const char* amount = c.labels[r] == "Saldo:" ? "       1234.50"
                           : c.labels[r] == "U valuti:" ? "        200.00" : "        -34.25";
      EXPECT_EQ(U8(list->GetItemText(r, 1)), amount);
    }
  }
}

// A disabled term still shows the order's 15, and picking another customer, 2001, does not replace
// it.
TEST_F(ZaglavDlgSwitchesTest, ADisabledTermIsReturnedUnchanged) {
  DialogFolder folder(Central(7, 0), Customers());
  ScriptedDialogs dialogs;
  CZaglavDlg d(*folder.doc, theCfg);
  d.customerCode = 1043;
  d.paymentTerm = 15;
  dialogs.Expect([&](CDialog&) {
    EXPECT_FALSE(d.IsItemEnabled(IDC_ZG_TERM));
    EXPECT_EQ(TextOf(d, IDC_ZG_TERM), "15");
    TypeInto(d, IDC_ZG_CODE, "2001");
    Click(d, IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(d.customerCode, 2001);
  EXPECT_EQ(d.paymentTerm, 15);
}

TEST_F(ZaglavDlgSwitchesTest, TheRemarkButtonFollowsBitSixAndOpensTheRemark) {
  // 63 has bits 0 to 5 set and 64 has bit 6 alone, so the button must depend on that bit and on no
  // other.
  for (int32_t lines : {63, 64}) {
    SCOPED_TRACE(lines);
    DialogFolder folder(Central(7, 1, lines), Customers());
    ScriptedDialogs dialogs;
    CZaglavDlg d(*folder.doc, theCfg);
    d.customerCode = 1043;
    bool enabled = lines == 64;
    dialogs.Expect([&](CDialog&) {
      EXPECT_EQ(d.IsItemEnabled(IDC_ZG_REMARK), enabled);
      if (enabled) Click(d, IDC_ZG_REMARK);
      EXPECT_FALSE(d.IsEnded());
      Click(d, IDCANCEL);
    });
    // Queued second because the remark opens from inside the header's handler. It is queued only
    // when the button works, since otherwise no second dialog would run to use it.
    if (enabled) dialogs.Expect([](CDialog& remark) { remark.EndDialog(IDCANCEL); });
    d.DoModal();
    std::vector<int> run = {IDD_ZAGLAV};
    if (enabled) run.push_back(IDD_REMARK);
    EXPECT_EQ(dialogs.templates, run);
  }
}

// The remark is saved by its own OK, so cancelling the header dialog afterwards does not undo it.
TEST_F(ZaglavDlgSwitchesTest, TheRemarkIsStoredForTheCurrentOrderWhateverTheHeaderDialogEndsWith) {
  DialogFolder folder(Central(), Customers());
  folder.AddOrder(1043, {1});
  const int32_t order = folder.doc->GetCurrentOrderIndex();
  ScriptedDialogs dialogs;
  CZaglavDlg d(*folder.doc, theCfg);
  d.customerCode = 1043;
  dialogs.Expect([&](CDialog&) {
    Click(d, IDC_ZG_REMARK);
    Click(d, IDCANCEL);
  });
  dialogs.Expect([](CDialog& remark) {
    remark.MultiEdit(IDC_REM_TEXT)->setPlainText(QStringLiteral("Ulaz iz dvorišta"));
    Click(remark, IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDCANCEL);
  EXPECT_EQ(U8(folder.doc->GetRemark()), "Ulaz iz dvorišta");
  // Selecting another index and then the order again checks that the remark belongs to the order
  // and survives the change of selection.
  folder.doc->SelectOrder(0);
  folder.doc->SelectOrder(order);
  EXPECT_EQ(U8(folder.doc->GetRemark()), "Ulaz iz dvorišta");
}

}  // namespace
}  // namespace trelan::ui
