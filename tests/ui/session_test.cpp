// The program against a real FTP server on 127.0.0.1 (pyftpdlib): a whole
// working day through the window with the keyboard alone, a download that
// brings new central settings, and sending while a line is being edited.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>

#include "data/CfgFiles.h"
#include "platform/Text.h"
#include "sync/TrelanDoc.h"
#include "tests/support/FtpServer.h"
#include "tests/support/TableFiles.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncTestUtil.h"
#include "tests/ui/AppFixture.h"
#include "tests/ui/UiTest.h"
#include "ui/ListView.h"
#include "ui/Resource.h"

namespace trelan {
namespace {

using namespace trelan::ui;
using test::FtpServer;

class ServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (std::string why = FtpServer::Missing(FtpServer::Kind::pyftpdlib); !why.empty()) GTEST_SKIP() << why;
    std::string why;
    ASSERT_TRUE(server.Start(FtpServer::Kind::pyftpdlib, &why)) << why;
  }

  // The device: the operator and the server set; the central settings
  // and the tables only when given.
  void Prepare(const TrelanCfgRec* central, bool tables) {
    LocalCfgRec local;
    local.SetDefaults();
    test::SetOperator(local);
    test::UseServer(local, server);
    SetFieldText(local.ftpDataFolder, u"data");
    SetFieldText(local.ftpOrderFolder, u"pub/orders");
    test::WriteSettings(dir.path(), central ? *central : TrelanCfgRec(), local);
    if (tables) test::WriteTables(dir.path(), test::Customers(), test::Goods());
  }

  void StartApp() {
    app = std::make_unique<test::RunningApp>();
    ASSERT_TRUE(app->Start());
  }

  void Tab(int times = 1, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    for (int i = 0; i < times; ++i) test::PressKey(Qt::Key_Tab, modifiers);
    test::Pump();
  }

  FtpServer server;
  test::ScratchFolder dir;
  test::ScriptedUi ui;
  test::ScriptedDialogs dialogs;
  test::ScriptedMenus menus;
  std::unique_ptr<test::RunningApp> app;
};

// The day: the base archive waits on the server; download, the customer by
// name, three lines by code and one through the goods search, a remark,
// the delivery option, send; the order file on the server is checked byte
// for byte and the orders list shows the order sent. Keys only.
TEST_F(ServerTest, AWholeWorkingSessionWithTheKeyboard) {
  server.AddFile("data/ppc01000.zip", test::BaseArchive(test::Customers(), test::Goods(), test::CentralSettings()));
  Prepare(nullptr, false);
  StartApp();
  CNarForm& form = app->form();
  // Nothing central is known yet: no delivery options, no price field.
  EXPECT_TRUE(app->DeliveryItems().empty());
  EXPECT_FALSE(form.IsItemEnabled(IDC_PRICE));
  ASSERT_EQ(app->FocusId(), IDC_HEADER);

  test::PressKey(Qt::Key_D, Qt::ControlModifier);
  ASSERT_EQ(ui.Texts(), std::vector<std::string>{"Preuzimanje podataka je uspešno završeno."});
  EXPECT_EQ(ui.shown[0].icon, MsgIcon::Information);
  EXPECT_FALSE(ui.progress.empty());
  EXPECT_EQ(app->DeliveryItems(), (std::vector<std::string>{"Lično preuzimanje", "Dostava kamionom", "Pošta"}));
  EXPECT_TRUE(form.IsItemEnabled(IDC_PRICE));
  ASSERT_EQ(app->FocusId(), IDC_HEADER);

  // The header: the customer by name, the payment term, the remark.
  dialogs.Expect([&](CDialog& d) {
    ASSERT_EQ(d.Template().id, IDD_ZAGLAV);
    ASSERT_EQ(test::FocusId(d), IDC_ZG_NAME);
    test::TypeKeys("sunce");
    test::PressKey(Qt::Key_Return);
    EXPECT_EQ(test::TextOf(d, IDC_ZG_CODE), "2001");
    Tab(4);
    ASSERT_EQ(test::FocusId(d), IDC_ZG_TERM);
    test::TypeKeys("15");
    Tab(3);
    ASSERT_EQ(test::FocusId(d), IDC_ZG_REMARK);
    dialogs.Expect([&](CDialog& r) {
      ASSERT_EQ(r.Template().id, IDD_REMARK);
      ASSERT_EQ(test::FocusId(r), IDC_REM_TEXT);
      test::TypeKeys("Dostava do 10h");
      Tab();
      ASSERT_EQ(test::FocusId(r), IDOK);
      test::PressKey(Qt::Key_Return);
    });
    test::PressKey(Qt::Key_Return);
    ASSERT_EQ(test::FocusId(d), IDC_ZG_REMARK);
    Tab(3, Qt::ShiftModifier);
    ASSERT_EQ(test::FocusId(d), IDC_ZG_TERM);
    test::PressKey(Qt::Key_Return);
  });
  app->Enter();
  EXPECT_EQ(app->doc().GetCustomer(), 2001);
  EXPECT_EQ(app->doc().GetPaymentTerm(), 15);
  ASSERT_EQ(app->FocusId(), IDC_CODE);

  // Three lines by code: code, Enter, quantity, Enter, (price,) Enter on "OK".
  struct Line {
    const char* code;
    const char* qty;
    const char* price;  // typed over the goods' price when given
  };
  for (Line l : {Line{"10025", "12", nullptr}, Line{"20011", "3", nullptr}, Line{"30007", "2.5", "95"}}) {
    SCOPED_TRACE(l.code);
    test::TypeKeys(l.code);
    app->Enter();
    ASSERT_EQ(app->FocusId(), IDC_QTY);
    test::TypeKeys(l.qty);
    app->Enter();
    ASSERT_EQ(app->FocusId(), IDC_PRICE);
    if (l.price) test::TypeKeys(l.price);
    app->Enter();
    ASSERT_EQ(app->FocusId(), IDC_STORE);
    app->Enter();
    ASSERT_EQ(app->FocusId(), IDC_CODE);
  }
  EXPECT_EQ(app->LineRows(), 3);

  // The fourth through the goods search: Enter on "0" reaches "...".
  app->Enter();
  ASSERT_EQ(app->FocusId(), IDC_FIND);
  dialogs.Expect([&](CDialog& d) {
    ASSERT_EQ(d.Template().id, IDD_RBTRAZI);
    ASSERT_EQ(test::FocusId(d), IDC_RB_NAME);
    test::TypeKeys("keks");
    test::PressKey(Qt::Key_Return);
    ASSERT_EQ(test::FocusId(d), IDC_RB_LIST);
    test::PressKey(Qt::Key_Return);
  });
  app->Enter();
  ASSERT_EQ(app->Text(IDC_CODE), "10026");
  EXPECT_EQ(app->Text(IDC_PRICE), "89.9");
  ASSERT_EQ(app->FocusId(), IDC_QTY);
  test::TypeKeys("4");
  app->Enter();
  app->Enter();
  app->Enter();
  ASSERT_EQ(app->LineRows(), 4);
  EXPECT_EQ(app->LineCell(3, 0), "Keks pšenični 300g");
  EXPECT_EQ(app->Total(), "2703.10 ");

  // The delivery option, then "Pošalji".
  Tab(7);
  ASSERT_EQ(app->FocusId(), IDC_DELIVERY);
  test::PressKey(Qt::Key_Down);
  test::Pump();
  EXPECT_EQ(app->doc().GetDelivery(), 1);
  Tab(3);
  ASSERT_EQ(app->FocusId(), IDC_SEND);
  ui.shown.clear();
  app->Enter();
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Narudžbina je uspešno poslata."});
  EXPECT_TRUE(app->doc().IsCurrentOrderSent());
  EXPECT_EQ(app->FocusId(), IDC_SEND);

  ASSERT_TRUE(server.Exists("pub/orders/01200345.txt"));
  const std::string expected = test::Ansi(
      "O:  12\r\n"
      "I:Marko Marković\r\n"
      "S:    2001\r\n"
      "R:  15\r\n"
      "D:2\r\n"
      "N:Dostava kamionom\r\n"
      "K:Dostava do 10h\r\n"
      "\r\n"
      "         10025         12.000         145.50\r\n"
      "         20011          3.000         120.00\r\n"
      "         30007          2.500          95.00\r\n"
      "         10026          4.000          89.90\r\n");
  EXPECT_EQ(server.ReadFile("pub/orders/01200345.txt"), expected);

  // The orders list shows it sent, with its number.
  menus.Choose(ID_ORDERS);
  dialogs.Expect([&](CDialog& d) {
    ASSERT_EQ(d.Template().id, IDD_ORDERS);
    CListView* list = d.List(IDC_OL_LIST);
    ASSERT_EQ(list->GetItemCount(), 1);
    auto cell = [&](int column) {
      return list->Model()->data(list->Model()->index(0, column), Qt::DisplayRole).toString().toStdString();
    };
    EXPECT_EQ(cell(1), " 345");
    EXPECT_EQ(cell(3), "Market Sunce");
    EXPECT_EQ(cell(4), "   4");
    EXPECT_EQ(cell(5), "    2703.10");
    EXPECT_NE(cell(6), " ");
    test::PressKey(Qt::Key_Escape);
  });
  test::PressKey(Qt::Key_F2);
  EXPECT_EQ(dialogs.templates.back(), IDD_ORDERS);
  EXPECT_EQ(theCfg.local.nextOrderNo, 346);
}

TEST_F(ServerTest, ADownloadWithNewCentralSettingsChangesTheFormAtOnce) {
  TrelanCfgRec central = test::CentralSettings();
  Prepare(&central, true);
  TrelanCfgRec arriving = test::CentralSettings();
  arriving.priceEditable = 0;
  PutField(arriving.deliveryOptions, sizeof arriving.deliveryOptions, test::Ansi("Kombi;Pošta"));
  server.AddFile("data/ppc01000.zip", test::BaseArchive(test::Customers(), test::Goods(), arriving));
  StartApp();
  ASSERT_TRUE(app->form().IsItemEnabled(IDC_PRICE));
  ASSERT_EQ(app->DeliveryItems().size(), 3u);
  test::PressKey(Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Preuzimanje podataka je uspešno završeno."});
  EXPECT_FALSE(app->form().IsItemEnabled(IDC_PRICE));
  EXPECT_EQ(app->DeliveryItems(), (std::vector<std::string>{"Kombi", "Pošta"}));
  // Nothing new a second time.
  test::PressKey(Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(ui.Texts().back(), "Nema novih dopuna podataka.");
}

// A fresh folder shows an empty delivery box; the options the first
// download brings get a box as wide as they ask where the form has room,
// as after a start with them.
TEST_F(ServerTest, TheDeliveryBoxWidensToTheOptionsOfTheFirstDownload) {
  server.AddFile("data/ppc01000.zip", test::BaseArchive(test::Customers(), test::Goods(), test::CentralSettings()));
  Prepare(nullptr, false);
  StartApp();
  CNarForm& form = app->form();
  form.resize(480, 570);
  test::Pump();
  ASSERT_TRUE(app->DeliveryItems().empty());
  test::PressKey(Qt::Key_D, Qt::ControlModifier);
  ASSERT_EQ(app->DeliveryItems(), (std::vector<std::string>{"Lično preuzimanje", "Dostava kamionom", "Pošta"}));
  test::Pump();
  QComboBox* box = form.Combo(IDC_DELIVERY);
  QComboBox fresh;
  fresh.setFont(box->font());
  for (int k = 0; k < box->count(); ++k) fresh.addItem(box->itemText(k));
  EXPECT_GE(box->width(), fresh.sizeHint().width());
  // Still within the form, ending where the lists end, also after the
  // adjustments Qt defers to its timers.
  QTest::qWait(100);
  EXPECT_EQ(box->geometry().right(), form.GetDlgItem(IDC_INFO)->geometry().right());
  EXPECT_GE(box->width(), fresh.sizeHint().width());
}

// Sending while a tapped line is loaded: the order is sent as stored, and
// "OK" afterwards is refused — the sent order keeps its lines as the office
// holds them.
TEST_F(ServerTest, AfterSendingTheLoadedLineIsRefusedAndTheOrderStaysAsSent) {
  TrelanCfgRec central = test::CentralSettings();
  Prepare(&central, true);
  StartApp();
  app->doc().SetCustomer(1043);
  for (const char* code : {"10025", "20011"}) {
    app->EnterCode(code);
    test::TypeKeys("1");
    test::Click(app->form(), IDC_STORE);
  }
  ASSERT_EQ(app->doc().GetLineCount(), 2);
  app->TapLine(0);
  ASSERT_EQ(app->form().SelectedLine(), 1);
  test::TypeKeys("5");
  test::Click(app->form(), IDC_SEND);
  ASSERT_EQ(ui.Texts(), std::vector<std::string>{"Narudžbina je uspešno poslata."});
  test::Click(app->form(), IDC_STORE);
  EXPECT_EQ(ui.Texts().back(),
            "Narudžbina je već poslata i ne može se menjati.\nZa izmenu započnite novu narudžbinu (\"Nova\").");
  EXPECT_EQ(app->doc().GetLineCount(), 2);
  EXPECT_EQ(app->LineCell(0, 1), "     1.000");
  EXPECT_EQ(app->LineCell(1, 3), "20011");
  EXPECT_EQ(app->Total(), "265.50 ");
}

}  // namespace
}  // namespace trelan
