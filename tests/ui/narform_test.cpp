// The order entry form, driven by control id over a program folder with a
// few customers and goods: the first show, the entry of a line with its
// silent refusals and the zero-price question, editing and deleting lines,
// a new order, the delivery box and the first show without an operator.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QTest>

#include "data/CfgFiles.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "sync/TrelanDoc.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/AppFixture.h"
#include "tests/ui/UiTest.h"
#include "ui/Layout.h"
#include "ui/ListView.h"
#include "ui/Resource.h"
#include "ui/WindowUi.h"

namespace trelan {
namespace {

using namespace trelan::ui;
using test::U8;

class FormTest : public ::testing::Test {
protected:
  // Starts the program on a folder with the test's goods and customers, the
  // operator and an FTP address set (unless told otherwise).
  void Start(const TrelanCfgRec& central = test::CentralSettings(), bool withOperator = true) {
    LocalCfgRec local;
    local.SetDefaults();
    if (withOperator) test::SetOperator(local);
    SetFieldText(local.ftpAddress, u"127.0.0.1");
    test::WriteSettings(dir.path(), central, local);
    test::WriteTables(dir.path(), test::Customers(), test::Goods());
    app = std::make_unique<test::RunningApp>();
    ASSERT_TRUE(app->Start());
  }

  CNarForm& form() { return app->form(); }

  // A line through the keyboard: code, Enter, quantity, Enter, then Enter
  // on whatever comes (the price, then "OK") until the line is stored.
  void AddLine(const std::string& code, const std::string& qty) {
    const int before = app->doc().GetLineCount();
    app->EnterCode(code);
    ASSERT_EQ(app->FocusId(), IDC_QTY);
    test::TypeKeys(QString::fromStdString(qty));
    for (int i = 0; i < 3 && app->doc().GetLineCount() == before; ++i) app->Enter();
    ASSERT_EQ(app->doc().GetLineCount(), before + 1);
  }

  test::ScratchFolder dir;
  test::ScriptedUi ui;
  test::ScriptedDialogs dialogs;
  std::unique_ptr<test::RunningApp> app;
};

TEST_F(FormTest, StartsWithAnEmptyOrderAndTheFocusOnTheHeaderButton) {
  Start();
  EXPECT_TRUE(app->frame().isVisible());
  EXPECT_EQ(app->doc().GetCurrentOrderIndex(), 0);
  EXPECT_EQ(app->Text(IDC_CODE), "0");
  EXPECT_EQ(app->Text(IDC_QTY), "0");
  EXPECT_EQ(app->Text(IDC_PRICE), "0");
  EXPECT_EQ(app->Total(), "0.00 ");
  EXPECT_EQ(app->FocusId(), IDC_HEADER);
  EXPECT_EQ(app->LineRows(), 0);
  for (int row = 0; row < 3; ++row) EXPECT_EQ(app->InfoRow(row), "");
  EXPECT_EQ(app->DeliveryItems(), (std::vector<std::string>{"Lično preuzimanje", "Dostava kamionom", "Pošta"}));
  EXPECT_EQ(form().Combo(IDC_DELIVERY)->currentIndex(), 0);
  EXPECT_TRUE(form().IsItemEnabled(IDC_PRICE));
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(app->quits, 0);
}

// A barcode scanner types the digits and Enter: the operator lands in the
// quantity field with its text selected, so the next keys replace it.
TEST_F(FormTest, AScannedCodeLandsInTheQuantityReadyToType) {
  Start();
  // As after a stored line: the code field has the focus, its "0" selected.
  form().GotoDlgCtrl(IDC_CODE);
  test::TypeKeys("10025");
  test::PressKey(Qt::Key_Return);
  EXPECT_EQ(app->FocusId(), IDC_QTY);
  EXPECT_EQ(app->Text(IDC_PRICE), "145.5");
  EXPECT_EQ(app->InfoRow(0), "Čokolada mlečna 100g");
  EXPECT_EQ(app->InfoRow(1), "Mera: kom; Pak:   20.000; Rok: 180");
  EXPECT_EQ(app->InfoRow(2), "Zaliha:     120.000");
  test::TypeKeys("12");
  EXPECT_EQ(app->Text(IDC_QTY), "12");
  app->Enter();
  EXPECT_EQ(app->FocusId(), IDC_PRICE);
  app->Enter();
  EXPECT_EQ(app->FocusId(), IDC_STORE);
  app->Enter();
  ASSERT_EQ(app->LineRows(), 1);
  EXPECT_EQ(app->LineCell(0, 0), "Čokolada mlečna 100g");
  EXPECT_EQ(app->LineCell(0, 1), "    12.000");
  EXPECT_EQ(app->LineCell(0, 2), "    145.50");
  EXPECT_EQ(app->LineCell(0, 3), "10025");
  EXPECT_EQ(app->LineCell(0, 4), "  1.");
  EXPECT_EQ(app->Total(), "1746.00 ");
  EXPECT_EQ(app->FocusId(), IDC_CODE);
  EXPECT_EQ(app->Text(IDC_CODE), "0");
  EXPECT_TRUE(form().Edit(IDC_CODE)->hasSelectedText());
  EXPECT_TRUE(ui.shown.empty());
}

// The entry fields are entered with their text selected however the focus
// arrives: a tap (after a code, the code's look-up moves the focus first),
// Tab, or the program; the next digit replaces the text.
TEST_F(FormTest, EveryWayIntoAnEntryFieldSelectsItsText) {
  Start();
  struct Arrival {
    const char* name;
    int from, to;
    std::function<void()> move;
  };
  auto tap = [this](int id) { return [this, id] { QTest::mouseClick(form().GetDlgItem(id), Qt::LeftButton); }; };
  const std::vector<Arrival> arrivals = {
      {"tap into the quantity after a code", IDC_CODE, IDC_QTY, tap(IDC_QTY)},
      {"tap into the price", IDC_QTY, IDC_PRICE, tap(IDC_PRICE)},
      {"tap into the code", IDC_PRICE, IDC_CODE, tap(IDC_CODE)},
      {"Enter after a code, then a tap into the quantity it selected", IDC_CODE, IDC_QTY,
       [tap] {
         test::PressKey(Qt::Key_Return);
         test::Pump();
         tap(IDC_QTY)();
       }},
      {"Tab into the quantity", IDC_CODE, IDC_QTY, [] { test::PressKey(Qt::Key_Tab); }},
      {"program", IDC_CODE, IDC_QTY, [this] { form().SetFocusTo(IDC_QTY); }},
  };
  for (const Arrival& a : arrivals) {
    SCOPED_TRACE(a.name);
    form().GotoDlgCtrl(IDC_CODE);
    test::TypeKeys("10025");
    form().SetFocusTo(a.from);
    test::Pump();
    a.move();
    test::Pump();
    ASSERT_EQ(app->FocusId(), a.to);
    test::TypeKeys("2");
    EXPECT_EQ(app->Text(a.to), "2");
    form().OnMenuCommand(ID_NEW_ORDER);
    test::Pump();
  }
}

// A total of nine digits before the point (a million pieces) keeps every
// digit on the screen: the label draws it in a font in which it fits.
TEST_F(FormTest, TheTotalKeepsAllItsDigits) {
  Start();
  AddLine("10025", "1100000");
  ASSERT_EQ(app->Total(), "160050000.00 ");
  QLabel* total = form().Static(IDC_TOTAL);
  for (int width : {240, 480}) {
    SCOPED_TRACE(width);
    form().resize(width, form().height());
    test::Pump();
    const QFont drawn = form().DrawnFont(IDC_TOTAL);
    EXPECT_LE(QFontMetrics(drawn).horizontalAdvance(total->text()), total->contentsRect().width());
    EXPECT_GE(drawn.pixelSize(), 6);
  }
}

// "0" (or an emptied field, which means the same) is no code: nothing is
// shown and the focus stays on "...", where a second Enter opens the search.
TEST_F(FormTest, CodeLeftAsZeroStaysOnTheSearchButton) {
  Start();
  for (const char* code : {"0", ""}) {
    SCOPED_TRACE(code);
    app->EnterCode(code);
    EXPECT_EQ(app->FocusId(), IDC_FIND);
    EXPECT_EQ(app->Text(IDC_CODE), "0");
    for (int row = 0; row < 3; ++row) EXPECT_EQ(app->InfoRow(row), "");
  }
  dialogs.Expect([](CDialog&) { test::PressKey(Qt::Key_Escape); });
  app->Enter();
  EXPECT_EQ(dialogs.templates, std::vector<int>{IDD_RBTRAZI});
  EXPECT_EQ(app->FocusId(), IDC_CODE);
  // "OK" with no code stores nothing, silently.
  test::Click(form(), IDC_STORE);
  EXPECT_EQ(app->doc().GetLineCount(), 0);
  EXPECT_EQ(app->FocusId(), IDC_CODE);
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(FormTest, UnknownCodeIsRefusedOrAskedForByTheSetting) {
  struct Case {
    int allow;
    MsgResult answer;
    int lines;
  };
  for (Case c : {Case{0, MsgResult::No, 0}, Case{1, MsgResult::No, 0}, Case{1, MsgResult::Yes, 1}}) {
    SCOPED_TRACE(c.allow);
    TrelanCfgRec central = test::CentralSettings();
    central.allowUnknownGoods = c.allow;
    app.reset();
    ui.shown.clear();
    ui.answers.clear();
    Start(central);
    app->EnterCode("99999");
    EXPECT_EQ(app->Text(IDC_PRICE), "0");
    if (c.allow == 0) {
      // Noticed: the code stays in front of the operator, selected, so that
      // the next scan replaces it, and the information names it.
      EXPECT_EQ(app->FocusId(), IDC_CODE);
      EXPECT_EQ(form().Edit(IDC_CODE)->selectedText().toStdString(), "99999");
      EXPECT_EQ(app->InfoRow(0), "Nepoznata šifra: 99999");
      for (int row = 1; row < 3; ++row) EXPECT_EQ(app->InfoRow(row), "");
      // "OK" on it stores nothing and says the same.
      test::Click(form(), IDC_STORE);
      EXPECT_EQ(app->doc().GetLineCount(), 0);
      EXPECT_TRUE(ui.shown.empty());
      EXPECT_EQ(app->FocusId(), IDC_CODE);
      EXPECT_EQ(form().Edit(IDC_CODE)->selectedText().toStdString(), "99999");
      EXPECT_EQ(app->InfoRow(0), "Nepoznata šifra: 99999");
      continue;
    }
    EXPECT_EQ(app->FocusId(), IDC_QTY);
    for (int row = 0; row < 3; ++row) EXPECT_EQ(app->InfoRow(row), "");
    test::TypeKeys("3");
    ui.Answer(c.answer);
    test::Click(form(), IDC_STORE);
    EXPECT_EQ(app->doc().GetLineCount(), c.lines);
    {
      ASSERT_EQ(ui.Texts(), std::vector<std::string>{"Cena je 0.\nUpisati stavku sa cenom 0?"});
      EXPECT_EQ(ui.shown[0].buttons, MsgButtons::YesNo);
      EXPECT_EQ(ui.shown[0].icon, MsgIcon::Question);
      EXPECT_EQ(app->FocusId(), c.lines ? IDC_CODE : IDC_PRICE);
    }
    if (c.lines) {
      EXPECT_EQ(app->LineCell(0, 0), "");
      EXPECT_EQ(app->LineCell(0, 3), "99999");
    }
  }
}

TEST_F(FormTest, QuantityZeroIsRefusedAndANegativeOneStored) {
  Start();
  app->EnterCode("20011");
  test::TypeKeys("0");
  test::Click(form(), IDC_STORE);
  EXPECT_EQ(app->doc().GetLineCount(), 0);
  EXPECT_EQ(app->FocusId(), IDC_QTY);
  test::TypeInto(form(), IDC_QTY, "-2");
  test::Click(form(), IDC_STORE);
  ASSERT_EQ(app->doc().GetLineCount(), 1);
  EXPECT_EQ(app->LineCell(0, 1), "    -2.000");
  EXPECT_EQ(app->Total(), "-240.00 ");
  EXPECT_TRUE(ui.shown.empty());
}

// Leaving the quantity takes it into the form: a text that is no number is
// prompted once and the focus stays to correct it; "OK" stores nothing then.
TEST_F(FormTest, AQuantityThatIsNoNumberIsPromptedAndStoresNothing) {
  Start();
  app->EnterCode("20011");
  test::TypeKeys("2x");
  app->Enter();
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Enter a number."});
  EXPECT_EQ(app->FocusId(), IDC_QTY);
  ui.shown.clear();
  form().SendCommand(IDC_STORE);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Enter a number."});
  EXPECT_EQ(app->doc().GetLineCount(), 0);
  EXPECT_EQ(app->FocusId(), IDC_QTY);
}

TEST_F(FormTest, WithoutEditablePricesEnterGoesFromTheQuantityToOk) {
  TrelanCfgRec central = test::CentralSettings();
  central.priceEditable = 0;
  Start(central);
  EXPECT_FALSE(form().IsItemEnabled(IDC_PRICE));
  app->EnterCode("10026");
  test::TypeKeys("4");
  app->Enter();
  EXPECT_EQ(app->FocusId(), IDC_STORE);
  app->Enter();
  ASSERT_EQ(app->doc().GetLineCount(), 1);
  EXPECT_EQ(app->LineCell(0, 2), "     89.90");
}

// Goods without a price: the question comes also with the price field
// disabled, and No leaves the focus where it can be used.
TEST_F(FormTest, ZeroPriceQuestionWithADisabledPriceField) {
  TrelanCfgRec central = test::CentralSettings();
  central.priceEditable = 0;
  Start(central);
  app->EnterCode("40001");
  EXPECT_EQ(app->InfoRow(2), "Zaliha: --------");
  test::TypeKeys("5");
  ui.Answer(MsgResult::No);
  app->Enter();
  app->Enter();
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Cena je 0.\nUpisati stavku sa cenom 0?"});
  EXPECT_EQ(app->doc().GetLineCount(), 0);
  EXPECT_EQ(app->FocusId(), IDC_QTY);
}

TEST_F(FormTest, ATappedLineIsEditedInPlace) {
  Start();
  AddLine("10025", "1");
  AddLine("10026", "2");
  AddLine("20011", "3");
  ASSERT_EQ(app->Total(), "685.30 ");
  app->TapLine(2);
  EXPECT_EQ(form().SelectedLine(), 3);
  EXPECT_EQ(app->FocusId(), IDC_QTY);
  EXPECT_EQ(app->Text(IDC_CODE), "20011");
  EXPECT_EQ(app->Text(IDC_QTY), "3");
  EXPECT_EQ(app->InfoRow(0), "Sok od jabuke 1l");
  test::TypeKeys("7");
  test::Click(form(), IDC_STORE);
  EXPECT_EQ(app->doc().GetLineCount(), 3);
  EXPECT_EQ(app->LineCell(2, 1), "     7.000");
  EXPECT_EQ(app->LineCell(1, 1), "     2.000");
  EXPECT_EQ(app->Total(), "1165.30 ");
  EXPECT_EQ(form().SelectedLine(), 0);
  EXPECT_EQ(app->Text(IDC_CODE), "0");
  // The next line is a new one again.
  AddLine("30007", "1");
  EXPECT_EQ(app->doc().GetLineCount(), 4);
}

// Space on the focused row loads it as a tap does.
TEST_F(FormTest, SpaceOnARowLoadsItFromTheKeyboard) {
  Start();
  AddLine("10025", "1");
  AddLine("10026", "2");
  CListView* lines = form().List(IDC_LINES);
  lines->setFocus(Qt::TabFocusReason);
  lines->SelectRow(1);
  test::PressKey(Qt::Key_Space);
  test::Pump();
  EXPECT_EQ(form().SelectedLine(), 2);
  EXPECT_EQ(app->Text(IDC_CODE), "10026");
  EXPECT_EQ(app->FocusId(), IDC_QTY);
}

TEST_F(FormTest, XDeletesTheTappedLineOrOnlyClearsTheEntry) {
  Start();
  AddLine("10025", "1");
  AddLine("10026", "2");
  AddLine("20011", "3");
  app->TapLine(1);
  test::Click(form(), IDC_CLEAR);
  ASSERT_EQ(app->doc().GetLineCount(), 2);
  EXPECT_EQ(app->LineRows(), 2);
  EXPECT_EQ(app->LineCell(1, 3), "20011");
  EXPECT_EQ(app->LineCell(1, 4), "  2.");
  EXPECT_EQ(app->Total(), "505.50 ");
  EXPECT_EQ(app->Text(IDC_CODE), "0");
  EXPECT_EQ(form().SelectedLine(), 0);
  EXPECT_EQ(app->FocusId(), IDC_CODE);

  app->EnterCode("30007");
  test::TypeKeys("9");
  test::Click(form(), IDC_CLEAR);
  EXPECT_EQ(app->doc().GetLineCount(), 2);
  EXPECT_EQ(app->Text(IDC_CODE), "0");
  EXPECT_EQ(app->Text(IDC_QTY), "0");
  for (int row = 0; row < 3; ++row) EXPECT_EQ(app->InfoRow(row), "");
}

// After the last line is deleted, a tap on the row that is last now loads
// that line: the tap, not the list's own move of its current row, is what
// marks the row.
TEST_F(FormTest, ATapAfterDeletingTheLastLineLoadsTheNewLastLine) {
  Start();
  AddLine("10025", "1");
  AddLine("10026", "2");
  AddLine("20011", "3");
  app->TapLine(2);
  ASSERT_EQ(form().SelectedLine(), 3);
  test::Click(form(), IDC_CLEAR);
  ASSERT_EQ(app->doc().GetLineCount(), 2);
  app->TapLine(1);
  EXPECT_EQ(form().SelectedLine(), 2);
  EXPECT_EQ(app->Text(IDC_CODE), "10026");
  EXPECT_EQ(app->Text(IDC_QTY), "2");
  EXPECT_EQ(app->FocusId(), IDC_QTY);
}

TEST_F(FormTest, NewOrderAsksOnlyForAnUnsentOrderWithLines) {
  Start();
  // An empty order: no question.
  test::Click(form(), IDC_NEW);
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(app->FocusId(), IDC_HEADER);

  AddLine("10025", "1");
  const int32_t order = app->doc().GetCurrentOrderIndex();
  ui.Answer(MsgResult::No);
  test::Click(form(), IDC_NEW);
  ASSERT_EQ(ui.Texts(), std::vector<std::string>{"Tekuća narudžbina nije poslata.\nSačuvati je i započeti novu narudžbinu?"});
  EXPECT_EQ(ui.shown[0].icon, MsgIcon::None);
  EXPECT_EQ(app->doc().GetCurrentOrderIndex(), order);
  EXPECT_EQ(app->LineRows(), 1);

  ui.Answer(MsgResult::Yes);
  test::Click(form(), IDC_NEW);
  EXPECT_EQ(app->doc().GetCurrentOrderIndex(), 0);
  EXPECT_EQ(app->LineRows(), 0);
  EXPECT_EQ(app->Total(), "0.00 ");
  EXPECT_EQ(app->FocusId(), IDC_HEADER);
  EXPECT_EQ(app->doc().ListOrders(true, true), 1);

  // A sent order: no question.
  app->doc().SelectOrder(order);
  NardRec header;
  app->doc().Nard().ReadOrderHeader(order, &header);
  header.number = 1;
  header.sentAt = test::ScriptedUi::kStartTime;
  app->doc().Nard().WriteOrderHeader(order, header);
  app->doc().SelectOrder(order);
  ui.shown.clear();
  test::Click(form(), IDC_NEW);
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(app->doc().GetCurrentOrderIndex(), 0);
}

// "Narudžbine": an order opened from the list becomes the form's order; the
// current order deleted there leaves a new empty one, also after "Otkaži".
TEST_F(FormTest, StoredOrdersOpenAnOrderOrLeaveANewOneAfterADelete) {
  Start();
  AddLine("10025", "1");
  AddLine("10026", "2");
  const int32_t first = app->doc().GetCurrentOrderIndex();
  ui.Answer(MsgResult::Yes);
  test::Click(form(), IDC_NEW);
  AddLine("20011", "3");
  ASSERT_NE(app->doc().GetCurrentOrderIndex(), first);

  // The older order is row 2 of the list (newest first).
  dialogs.Expect([](CDialog& d) {
    CListView* list = d.List(IDC_OL_LIST);
    ASSERT_EQ(list->GetItemCount(), 2);
    list->SelectRow(1);
    test::PressKey(Qt::Key_Return);
  });
  app->frame().OnCommand(ID_ORDERS);
  EXPECT_EQ(app->doc().GetCurrentOrderIndex(), first);
  EXPECT_EQ(app->LineRows(), 2);
  EXPECT_EQ(app->LineCell(1, 3), "10026");
  EXPECT_EQ(app->Total(), "325.30 ");
  EXPECT_EQ(app->Text(IDC_CODE), "0");
  EXPECT_EQ(app->FocusId(), IDC_HEADER);

  // Deleting the current order (the older one, row 2), then "Otkaži".
  test::ScriptedMenus menus;
  menus.Choose(ID_ORDER_DELETE);
  ui.Answer(MsgResult::Yes);
  dialogs.Expect([](CDialog& d) {
    CListView* list = d.List(IDC_OL_LIST);
    QRect row = list->visualRect(list->Model()->index(1, 0));
    QContextMenuEvent menu(QContextMenuEvent::Mouse, row.center(), list->viewport()->mapToGlobal(row.center()));
    QApplication::sendEvent(list->viewport(), &menu);
    EXPECT_EQ(list->GetItemCount(), 1);
    test::PressKey(Qt::Key_Escape);
  });
  app->frame().OnCommand(ID_ORDERS);
  EXPECT_EQ(app->doc().GetCurrentOrderIndex(), 0);
  EXPECT_EQ(app->LineRows(), 0);
  EXPECT_EQ(app->Total(), "0.00 ");
  EXPECT_EQ(app->doc().ListOrders(true, true), 1);
}

TEST_F(FormTest, DeliveryBoxEndsAtTheFirstEmptyOption) {
  TrelanCfgRec central = test::CentralSettings();
  PutField(central.deliveryOptions, sizeof central.deliveryOptions, "A;B;;C");
  Start(central);
  EXPECT_EQ(app->DeliveryItems(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(form().Combo(IDC_DELIVERY)->currentIndex(), 0);
  // Choosing an option stores the header at once.
  form().Combo(IDC_DELIVERY)->setFocus(Qt::TabFocusReason);
  test::PressKey(Qt::Key_Down);
  test::Pump();
  EXPECT_EQ(app->doc().GetDelivery(), 1);
  EXPECT_NE(app->doc().GetCurrentOrderIndex(), 0);
  EXPECT_EQ(app->doc().ListOrders(true, true), 0);
}

TEST_F(FormTest, AnEmptyDeliveryListShowsNoChoice) {
  TrelanCfgRec central = test::CentralSettings();
  central.deliveryOptions[0] = 0;
  Start(central);
  EXPECT_TRUE(app->DeliveryItems().empty());
  EXPECT_EQ(form().Combo(IDC_DELIVERY)->currentIndex(), -1);
}

// Enter walks the tab stops in template order; on a push button it presses it.
TEST_F(FormTest, EnterWalksTheTabStops) {
  Start();
  AddLine("10025", "1");
  struct Step {
    int from;
    int to;
  };
  for (Step s : {Step{IDC_PRICE, IDC_STORE}, Step{IDC_LINES, IDC_DELIVERY}, Step{IDC_DELIVERY, IDC_NEW},
                 Step{IDC_INFO, IDC_CODE}}) {
    SCOPED_TRACE(s.from);
    form().SetFocusTo(s.from);
    app->Enter();
    EXPECT_EQ(app->FocusId(), s.to);
  }
  EXPECT_EQ(app->doc().GetLineCount(), 1);
  // Enter on "X" presses it: the entry is cleared, no line is deleted.
  app->EnterCode("10026");
  form().SetFocusTo(IDC_CLEAR);
  app->Enter();
  EXPECT_EQ(app->Text(IDC_CODE), "0");
  EXPECT_EQ(app->doc().GetLineCount(), 1);
}

TEST_F(FormTest, WithoutAnOperatorTheProgramEndsAfterTheDialog) {
  dialogs.Expect([](CDialog& d) {
    EXPECT_EQ(d.Template().id, IDD_OPERATOR);
    test::PressKey(Qt::Key_Escape);
  });
  LocalCfgRec local;
  local.SetDefaults();
  test::WriteSettings(dir.path(), test::CentralSettings(), local);
  test::WriteTables(dir.path(), test::Customers(), test::Goods());
  app = std::make_unique<test::RunningApp>();
  ASSERT_TRUE(app->Start());
  EXPECT_TRUE(form().EndRequested());
  EXPECT_EQ(app->quits, 1);
  EXPECT_EQ(app->app().Document(), nullptr);
  EXPECT_FALSE(app->frame().isVisible());
}

// The program's configuration is the one it was given, not a global one: the
// operator typed at the first start goes into it (and its "Local.cfg"), so
// the program goes on.
TEST_F(FormTest, TheOperatorDialogFillsTheProgramsOwnConfiguration) {
  LocalCfgRec local;
  local.SetDefaults();
  SetFieldText(local.ftpAddress, u"127.0.0.1");
  test::WriteSettings(dir.path(), test::CentralSettings(), local);
  test::WriteTables(dir.path(), test::Customers(), test::Goods());
  CfgFiles own;
  own.Load();
  ASSERT_TRUE(own.loaded);
  dialogs.Expect([](CDialog& d) {
    EXPECT_EQ(d.Template().id, IDD_OPERATOR);
    test::TypeInto(d, IDC_OPR_CODE, "7");
    test::TypeInto(d, IDC_OPR_NAME, "Ana");
    test::Click(d, IDOK);
  });
  test::RunningApp withOwn(own);
  ASSERT_TRUE(withOwn.Start());
  EXPECT_TRUE(dialogs.AllRun());
  EXPECT_FALSE(withOwn.form().EndRequested());
  EXPECT_EQ(withOwn.quits, 0);
  EXPECT_EQ(own.local.oprCode, 7);
  EXPECT_EQ(theCfg.local.oprCode, 0);
  CfgFiles reread;
  reread.Load();
  EXPECT_EQ(reread.local.oprCode, 7);
  EXPECT_EQ(FieldText(reread.local.oprName), u"Ana");
}

TEST_F(FormTest, TheFtpDialogComesWhenNoAddressIsSet) {
  test::SetOperator(theCfg.local);
  LocalCfgRec local;
  local.SetDefaults();
  test::SetOperator(local);
  test::WriteSettings(dir.path(), test::CentralSettings(), local);
  test::WriteTables(dir.path(), test::Customers(), test::Goods());
  dialogs.Expect([](CDialog&) { test::PressKey(Qt::Key_Escape); });
  app = std::make_unique<test::RunningApp>();
  ASSERT_TRUE(app->Start());
  EXPECT_EQ(dialogs.templates, std::vector<int>{IDD_FTP});
  EXPECT_TRUE(app->frame().isVisible());
  EXPECT_EQ(app->FocusId(), IDC_HEADER);
}

// The real boxes over the first-start dialogs of a fresh folder: each box
// is answered by its key, and the box, the dialog under it and the main
// window under that are all shown while it is open (a box over a dialog
// whose owner is hidden never gets the keyboard under a window manager).
class KeyAnsweredUi : public WindowUi {
public:
  MsgResult MessageBox(const std::u16string& text, const std::u16string& caption, MsgButtons buttons,
                       MsgIcon icon) override {
    texts.push_back(U8(text));
    bool chainShown = true;
    for (QWidget* w = ActiveOwner(); w; w = w->parentWidget()) chainShown = chainShown && w->window()->isVisible();
    ownersShown.push_back(chainShown && ActiveOwner() != nullptr);
    AnswerWhenShown();
    return WindowUi::MessageBox(text, caption, buttons, icon);
  }
  static void AnswerWhenShown() {
    QTimer::singleShot(10, [] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return AnswerWhenShown();
      QTest::keyClick(box, Qt::Key_Return);
    });
  }
  std::vector<std::string> texts;
  std::vector<bool> ownersShown;
};

TEST_F(FormTest, ABoxOverEachFirstStartDialogHasShownOwnersAndAnswersItsKey) {
  LocalCfgRec local;
  local.SetDefaults();
  test::WriteSettings(dir.path(), test::CentralSettings(), local);
  test::WriteTables(dir.path(), test::Customers(), test::Goods());
  KeyAnsweredUi boxes;
  UiServices* before = InstallUi(&boxes);
  std::vector<bool> framesShown;
  dialogs.Expect([&](CDialog& d) {
    EXPECT_EQ(d.Template().id, IDD_OPERATOR);
    framesShown.push_back(d.parentWidget() && d.parentWidget()->window()->isVisible());
    test::TypeInto(d, IDC_OPR_CODE, "0");
    test::Click(d, IDOK);  // out of range
    test::TypeInto(d, IDC_OPR_CODE, "7");
    test::Click(d, IDOK);  // no name
    test::TypeInto(d, IDC_OPR_NAME, "Ana");
    test::TypeInto(d, IDC_OPR_NEXT, "1");
    test::Click(d, IDOK);
  });
  dialogs.Expect([&](CDialog& d) {
    EXPECT_EQ(d.Template().id, IDD_FTP);
    framesShown.push_back(d.parentWidget() && d.parentWidget()->window()->isVisible());
    test::TypeInto(d, IDC_FTP_PORT, "");
    test::Click(d, IDOK);                  // "Enter an integer."
    test::PressKey(Qt::Key_Escape);
  });
  app = std::make_unique<test::RunningApp>();
  ASSERT_TRUE(app->Start());
  InstallUi(before);
  EXPECT_EQ(dialogs.templates, (std::vector<int>{IDD_OPERATOR, IDD_FTP}));
  EXPECT_EQ(framesShown, (std::vector<bool>{true, true}));
  ASSERT_EQ(boxes.texts.size(), 3u);
  EXPECT_EQ(boxes.texts[1], "Potrebno je uneti ime operatera!");
  EXPECT_EQ(boxes.ownersShown, (std::vector<bool>{true, true, true}));
  EXPECT_TRUE(app->frame().isVisible());
}

// Both lists span the form's width; the buttons on the right end where the
// lists end, those on the left start where they start.
TEST_F(FormTest, LayoutFollowsTheSize) {
  Start();
  const int m = LayoutMargin();
  // Narrow again last: what a wide form gave must not stay.
  for (QSize size : {QSize(240, 270), QSize(480, 570), QSize(640, 410), QSize(240, 270)}) {
    const int width = size.width();
    SCOPED_TRACE(width);
    form().resize(size);
    test::Pump();
    const QRect info = form().GetDlgItem(IDC_INFO)->geometry();
    EXPECT_EQ(form().GetDlgItem(IDC_LINES)->geometry().right(), info.right());
    EXPECT_EQ(info.left(), form().width() - 1 - info.right());
    for (int id : {IDC_FIND, IDC_CLEAR, IDC_DELIVERY, IDC_SEND})
      EXPECT_EQ(form().GetDlgItem(id)->geometry().right(), info.right()) << id;
    for (int id : {IDC_CODE_LABEL, IDC_QTY_LABEL, IDC_TOTAL, IDC_NEW})
      EXPECT_EQ(form().GetDlgItem(id)->geometry().left(), info.left()) << id;
    // The buttons keep to the foot, the lines list reaches down to the total.
    for (int id : {IDC_NEW, IDC_HEADER, IDC_SEND})
      EXPECT_EQ(form().GetDlgItem(id)->geometry().bottom(), size.height() - 1 - m) << id;
    EXPECT_EQ(form().GetDlgItem(IDC_LINES)->geometry().bottom(), form().GetDlgItem(IDC_TOTAL)->geometry().top() - 1 - m);
    // The delivery options whole: the drop-down list as wide as the
    // longest; the box as wide as its text where the form has room.
    QComboBox* box = form().Combo(IDC_DELIVERY);
    ASSERT_EQ(box->count(), 3);
    int widest = 0;
    for (int k = 0; k < box->count(); ++k) widest = std::max(widest, box->fontMetrics().horizontalAdvance(box->itemText(k)));
    EXPECT_GT(box->view()->minimumWidth(), widest);
    // The box keeps clear of its label ("Dostava:").
    const QWidget* label = form().findChild<QWidget*>(QString::number(IDC_STATIC), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(label);
    EXPECT_GT(box->geometry().left(), label->geometry().right());
    if (width >= 480) {
      EXPECT_GE(box->width(), box->sizeHint().width());
    }
  }
}

// A second program on the same folder: the tables refuse the second opener,
// which reports it, and that start-up fails without touching the first.
TEST_F(FormTest, ASecondInstanceOnTheSameFolderEndsWithTheReport) {
  Start();
  AddLine("10025", "2");
  ui.shown.clear();
  test::RunningApp second;
  EXPECT_FALSE(second.Start());
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].icon, MsgIcon::Exclamation);
  EXPECT_NE(ui.Texts()[0].find("Nard.dat"), std::string::npos) << ui.Texts()[0];
  EXPECT_EQ(second.app().MainFrame(), nullptr);
  // Under the storage's words, what they mean to the operator.
  EXPECT_EQ(ui.Texts()[0].substr(ui.Texts()[0].rfind('\n') + 1), "Trelan je već pokrenut.");
  AddLine("10026", "1");
  EXPECT_EQ(app->doc().GetLineCount(), 2);
}

// Whose order the form shows and its state stand in the window's caption.
TEST_F(FormTest, TheCaptionNamesTheCustomerAndTheState) {
  Start();
  EXPECT_EQ(app->frame().windowTitle().toStdString(), "Nova - bez kupca");
  dialogs.Expect([](CDialog& d) {
    test::TypeInto(d, IDC_ZG_CODE, "1043");
    test::Click(d, IDC_ZG_SHOW);
    test::Click(d, IDOK);
  });
  test::Click(form(), IDC_HEADER);
  EXPECT_EQ(app->frame().windowTitle().toStdString(), "Nova - 1043 Prodavnica Kod Mike");
  AddLine("10025", "1");
  EXPECT_EQ(app->frame().windowTitle().toStdString(), "Nova - 1043 Prodavnica Kod Mike");
  const int32_t order = app->doc().GetCurrentOrderIndex();
  NardRec header;
  app->doc().Nard().ReadOrderHeader(order, &header);
  header.number = 345;
  header.sentAt = test::ScriptedUi::kStartTime + 60;
  app->doc().Nard().WriteOrderHeader(order, header);
  app->doc().SelectOrder(order);
  form().ShowCurrentOrder();
  EXPECT_EQ(app->frame().windowTitle().toStdString(),
            "Poslata br. 345 " + U8(FormatLocalTime(header.sentAt)) + " - 1043 Prodavnica Kod Mike");
  EXPECT_EQ(U8(form().OwnerText()), app->frame().windowTitle().toStdString());
  ui.Answer(MsgResult::Yes);
  test::Click(form(), IDC_NEW);
  EXPECT_EQ(app->frame().windowTitle().toStdString(), "Nova - bez kupca");
}

// A sent order stays as it was sent: each way of changing it on the form is
// refused with the one message, and the order, its lines and its header
// stay as they were.
TEST_F(FormTest, ASentOrderRefusesEveryChange) {
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"a new line",
       [this] {
         app->EnterCode("20011");
         test::TypeKeys("4");
         test::Click(form(), IDC_STORE);
       }},
      {"a tapped line changed",
       [this] {
         app->TapLine(0);
         test::TypeKeys("9");
         test::Click(form(), IDC_STORE);
       }},
      {"a tapped line deleted",
       [this] {
         app->TapLine(1);
         test::Click(form(), IDC_CLEAR);
       }},
      {"another delivery option",
       [this] {
         form().Combo(IDC_DELIVERY)->setFocus(Qt::TabFocusReason);
         test::PressKey(Qt::Key_Down);
         test::Pump();
       }},
      {"another customer",
       [this] {
         dialogs.Expect([](CDialog& d) {
           test::TypeInto(d, IDC_ZG_CODE, "2001");
           test::Click(d, IDC_ZG_SHOW);
           test::Click(d, IDOK);
         });
         test::Click(form(), IDC_HEADER);
       }},
      {"another remark",
       [this] {
         dialogs.Expect([this](CDialog& d) {
           dialogs.Expect([](CDialog& r) {
             test::TypeInto(r, IDC_REM_TEXT, "Posle 10h");
             test::Click(r, IDOK);
             // Refused: the remark dialog stays open.
             EXPECT_FALSE(r.IsEnded());
             test::Click(r, IDCANCEL);
           });
           test::Click(d, IDC_ZG_REMARK);
           test::Click(d, IDCANCEL);
         });
         test::Click(form(), IDC_HEADER);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app.reset();
    ui.shown.clear();
    Start();
    app->doc().SetCustomer(1043);
    AddLine("10025", "1");
    AddLine("10026", "2");
    const int32_t order = app->doc().GetCurrentOrderIndex();
    NardRec sent;
    app->doc().Nard().ReadOrderHeader(order, &sent);
    sent.number = 345;
    sent.sentAt = test::ScriptedUi::kStartTime;
    app->doc().Nard().WriteOrderHeader(order, sent);
    app->doc().SelectOrder(order);
    form().ShowCurrentOrder();
    ui.shown.clear();

    c.change();
    ASSERT_EQ(ui.Texts(), std::vector<std::string>{"Narudžbina je već poslata i ne može se menjati.\nZa izmenu "
                                                   "započnite novu narudžbinu (\"Nova\")."});
    EXPECT_EQ(ui.shown[0].icon, MsgIcon::Exclamation);
    NardRec after;
    app->doc().Nard().ReadOrderHeader(order, &after);
    EXPECT_EQ(after.lineCount, 2);
    EXPECT_EQ(after.total, sent.total);
    EXPECT_EQ(after.customer, 1043);
    EXPECT_EQ(after.delivery, sent.delivery);
    EXPECT_EQ(after.sentAt, sent.sentAt);
    EXPECT_EQ(app->LineCell(0, 1), "     1.000");
    EXPECT_EQ(app->LineCell(1, 1), "     2.000");
    EXPECT_EQ(form().Combo(IDC_DELIVERY)->currentIndex(), sent.delivery);
    EXPECT_EQ(U8(form().OwnerText()).rfind("Poslata br. 345 ", 0), 0u) << U8(form().OwnerText());
    EXPECT_EQ(app->doc().Nard().RemarkOf(order), u"");
  }
}

// Escape drops the line being typed — a new one, or the changes to a tapped
// one — and never a stored line; the entry starts again at the code.
TEST_F(FormTest, EscapeDropsOnlyTheLineBeingTyped) {
  struct Case {
    const char* what;
    std::function<void()> type;
  };
  const Case cases[] = {
      {"a new line in the quantity",
       [this] {
         app->EnterCode("20011");
         test::TypeKeys("7");
       }},
      {"a code half typed",
       [this] {
         test::TypeInto(form(), IDC_CODE, "200");
       }},
      {"a tapped line changed",
       [this] {
         app->TapLine(0);
         test::TypeKeys("9");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app.reset();
    ui.shown.clear();
    Start();
    AddLine("10025", "1");
    AddLine("10026", "2");
    c.type();
    test::PressKey(Qt::Key_Escape);
    test::Pump();
    EXPECT_EQ(app->FocusId(), IDC_CODE);
    EXPECT_EQ(app->Text(IDC_CODE), "0");
    EXPECT_EQ(app->Text(IDC_QTY), "0");
    EXPECT_EQ(form().SelectedLine(), 0);
    EXPECT_EQ(app->doc().GetLineCount(), 2);
    EXPECT_EQ(app->LineCell(0, 1), "     1.000");
    EXPECT_EQ(app->LineCell(1, 1), "     2.000");
    EXPECT_TRUE(ui.shown.empty());
    // The next line is appended.
    AddLine("20011", "3");
    EXPECT_EQ(app->doc().GetLineCount(), 3);
  }
}

// A field that holds no number never keeps the operator from leaving: Ctrl+Q
// and closing the window end the program without a prompt.
TEST_F(FormTest, AnInvalidQuantityNeverBlocksLeaving) {
  for (bool close : {false, true}) {
    SCOPED_TRACE(close ? "window closed" : "Ctrl+Q");
    app.reset();
    ui.shown.clear();
    Start();
    app->EnterCode("10025");
    ASSERT_EQ(app->FocusId(), IDC_QTY);
    test::TypeInto(form(), IDC_QTY, "");
    if (close)
      app->frame().close();
    else
      test::PressKey(Qt::Key_Q, Qt::ControlModifier);
    test::Pump();
    EXPECT_TRUE(ui.shown.empty()) << ui.Texts()[0];
    EXPECT_TRUE(form().EndRequested());
    EXPECT_EQ(app->quits, 1);
  }
}

// At the smallest screen the order's lines show the name, the quantity and
// the price within the list's width.
TEST_F(FormTest, TheLinesShowNameQuantityAndPriceWithinTheWidth) {
  Start();
  AddLine("10025", "1");
  for (int width : {240, 480, 640}) {
    SCOPED_TRACE(width);
    app->frame().resize(width, 320);
    test::Pump();
    CListView* lines = form().List(IDC_LINES);
    int right = 0;
    for (int column = 0; column < 3; ++column) right += lines->columnWidth(column);
    EXPECT_LE(right, lines->viewport()->width());
    EXPECT_GE(lines->columnWidth(0), 8 * lines->XWidth());
    EXPECT_LE(lines->columnWidth(0), 28 * lines->XWidth());
  }
}

// A dialog that closes gives the keyboard back to the form: the window is
// the active one again, the control that had the focus has it, and the
// next key reaches it (an accelerator needs the active window).
TEST_F(FormTest, AClosedDialogGivesTheFocusBackToTheForm) {
  struct Case {
    const char* what;
    int focus;  // the control with the focus when the dialog opens
    std::function<void()> open;
  };
  const Case cases[] = {
      {"header cancelled", IDC_HEADER, [this] { test::Click(form(), IDC_HEADER); }},
      {"operator by Ctrl+O", IDC_QTY, [] { test::PressKey(Qt::Key_O, Qt::ControlModifier); }},
      {"stored orders from the menu", IDC_LINES, [this] { form().OnMenuCommand(ID_ORDERS); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app.reset();
    Start();
    AddLine("10025", "1");
    form().SetFocusTo(c.focus);
    ASSERT_EQ(app->FocusId(), c.focus);
    dialogs.Expect([](CDialog&) { test::PressKey(Qt::Key_Escape); });
    c.open();
    test::Pump();
    EXPECT_TRUE(dialogs.AllRun());
    EXPECT_EQ(QApplication::activeWindow(), &app->frame());
    EXPECT_EQ(app->FocusId(), c.focus);
    dialogs.Expect([](CDialog& d) {
      EXPECT_EQ(d.Template().id, IDD_FTP);
      test::PressKey(Qt::Key_Escape);
    });
    test::PressKey(Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(dialogs.AllRun());
  }
}

TEST_F(FormTest, AConfigurationThatCannotBeReadShowsNoWindow) {
  std::filesystem::create_directory(dir.File("Local.cfg"));
  CfgFiles cfg;
  try {
    cfg.Load();
  } catch (const CException& e) {
    e.ReportError();
  }
  ASSERT_FALSE(cfg.loaded);
  test::RunningApp broken(cfg);
  EXPECT_FALSE(broken.Start());
  if (broken.app().MainFrame()) {
    EXPECT_FALSE(broken.frame().isVisible());
  }
  EXPECT_EQ(broken.quits, 1);
}

}  // namespace
}  // namespace trelan
