// The main frame: the soft keys, the menu "Meni", the accelerators, the
// about box and the window's close button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QFrame>

#include "data/CfgFiles.h"
#include "platform/Text.h"
#include "sync/TrelanDoc.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/AppFixture.h"
#include "tests/ui/UiTest.h"
#include "ui/AboutDlg.h"
#include "ui/DialogUnits.h"
#include "ui/Icons.h"
#include "ui/Resource.h"

namespace trelan {
namespace {

using namespace trelan::ui;

// The tests' program folder: the settings with the operator and an FTP
// address, and the tables. No server listens on port 1: a download fails
// at once.
void WriteFolder(const std::string& folder) {
  LocalCfgRec local;
  local.SetDefaults();
  test::SetOperator(local);
  SetFieldText(local.ftpAddress, u"127.0.0.1");
  local.ftpPort = 1;
  test::WriteSettings(folder, test::CentralSettings(), local);
  test::WriteTables(folder, test::Customers(), test::Goods());
}

class FrameTest : public ::testing::Test {
protected:
  void SetUp() override {
    WriteFolder(dir.path());
    ASSERT_TRUE(app.Start());
  }

  // An order line through the form, the order left unsent.
  void AddLine() {
    app.EnterCode("10025");
    test::TypeKeys("1");
    test::Click(app.form(), IDC_STORE);
    ASSERT_EQ(app.doc().GetLineCount(), 1);
  }

  test::ScratchFolder dir;
  test::ScriptedUi ui;
  test::ScriptedDialogs dialogs;
  test::ScriptedMenus menus;
  test::RunningApp app;
};

TEST_F(FrameTest, TheWindowIsTheProgramsWithItsSoftKeys) {
  // The caption carries whose the order is: a new one, no customer yet.
  EXPECT_EQ(app.frame().windowTitle().toStdString(), "Nova - bez kupca");
  EXPECT_FALSE(app.frame().windowIcon().isNull());
  EXPECT_EQ(app.frame().LeftSoftKey()->text().toStdString(), "New");
  EXPECT_EQ(app.frame().RightSoftKey()->text().toStdString(), "Menu");
  // The bar lies below the form and keeps its height.
  EXPECT_GE(app.frame().Bar()->geometry().top(), app.form().geometry().bottom());
  EXPECT_EQ(app.frame().Bar()->minimumHeight(), app.frame().Bar()->maximumHeight());
  // The offscreen screen (800 x 800) is no handheld's: the window is as
  // large as the smallest handheld's screen.
  ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(800, 800));
  EXPECT_EQ(app.frame().size(), QSize(MulDiv(240, ScreenDpi(), 96), MulDiv(320, ScreenDpi(), 96)));
}

// The left soft key (and F1) is "Nova": on an unsent order it asks first.
TEST_F(FrameTest, LeftSoftKeyIsANewOrder) {
  AddLine();
  ui.Answer(MsgResult::No);
  QTest::mouseClick(app.frame().LeftSoftKey(), Qt::LeftButton);
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(app.doc().GetLineCount(), 1);
  ui.Answer(MsgResult::Yes);
  test::PressKey(Qt::Key_F1);
  EXPECT_EQ(ui.shown.size(), 2u);
  EXPECT_EQ(app.doc().GetLineCount(), 0);
  EXPECT_EQ(app.FocusId(), IDC_HEADER);
}

TEST_F(FrameTest, RightSoftKeyOpensTheMenuAndCarriesOutItsChoice) {
  menus.Choose(ID_SET_OPERATOR);
  dialogs.Expect([](CDialog&) { test::PressKey(Qt::Key_Escape); });
  test::PressKey(Qt::Key_F2);
  ASSERT_EQ(menus.shown.size(), 1u);
  EXPECT_EQ(menus.shown[0], (std::vector<int>{ID_NEW_ORDER, ID_ORDERS, ID_DOWNLOAD, ID_SEND_ORDER, ID_SET_FTP,
                                              ID_SET_OPERATOR, ID_SET_RETENTION, ID_APP_ABOUT, ID_APP_EXIT}));
  EXPECT_EQ(dialogs.templates, std::vector<int>{IDD_OPERATOR});
  // A dismissed menu does nothing.
  QTest::mouseClick(app.frame().RightSoftKey(), Qt::LeftButton);
  EXPECT_EQ(menus.shown.size(), 2u);
  EXPECT_EQ(dialogs.templates.size(), 1u);
}

// The real menu at each screen size: it opens above the soft-key bar with
// its right edge on the "Menu" key's, and its "Internet" popup opens beside
// it, never over it, and above the bar too.
TEST_F(FrameTest, TheMenuAndItsInternetPopupOpenAboveTheBarAndNotOverEachOther) {
  ui::PopupChooser scripted = InstallPopupChooser(nullptr);
  for (QSize size : {QSize(240, 320), QSize(480, 640), QSize(640, 480)}) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    app.frame().resize(size);
    test::Pump();
    QRect menu, sub;
    QTimer::singleShot(20, [&] {
      auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!m) return;
      menu = m->geometry();
      for (QAction* a : m->actions())
        if (a->text() == "Internet") m->setActiveAction(a);
      QTest::keyClick(m, Qt::Key_Right);
      QTimer::singleShot(20, [&, m] {
        if (auto* s = qobject_cast<QMenu*>(QApplication::activePopupWidget()); s && s != m) sub = s->geometry();
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        if (QApplication::activePopupWidget()) QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
      });
    });
    app.frame().OpenMenu();
    ASSERT_FALSE(menu.isEmpty());
    ASSERT_FALSE(sub.isEmpty());
    const QRect bar(app.frame().Bar()->mapToGlobal(QPoint(0, 0)), app.frame().Bar()->size());
    const QRect key(app.frame().RightSoftKey()->mapToGlobal(QPoint(0, 0)), app.frame().RightSoftKey()->size());
    EXPECT_LE(menu.bottom(), bar.top() - 1);
    EXPECT_LE(sub.bottom(), bar.top() - 1);
    EXPECT_EQ(menu.right(), key.right());
    EXPECT_FALSE(menu.intersects(sub)) << "menu " << menu.x() << "," << menu.y() << " " << menu.width() << "x"
                                       << menu.height() << " popup " << sub.x() << "," << sub.y();
    EXPECT_FALSE(menu.intersects(key));
  }
  InstallPopupChooser(std::move(scripted));
}

TEST_F(FrameTest, AcceleratorsOpenTheSettingsAndStartTheDownload) {
  dialogs.Expect([](CDialog&) { test::PressKey(Qt::Key_Escape); });
  dialogs.Expect([](CDialog&) { test::PressKey(Qt::Key_Escape); });
  test::PressKey(Qt::Key_O, Qt::ControlModifier);
  test::PressKey(Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(dialogs.templates, (std::vector<int>{IDD_OPERATOR, IDD_FTP}));
  // After the dialogs the window has the keyboard again.
  EXPECT_EQ(app.FocusId(), IDC_HEADER);
  test::PressKey(Qt::Key_D, Qt::ControlModifier);
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.Texts()[0].rfind("FTP greška:\n", 0), 0u) << ui.Texts()[0];
  EXPECT_EQ(app.FocusId(), IDC_HEADER);
}

// The edit keys stay with the fields: Ctrl+X cuts the code, Ctrl+V puts it back.
TEST_F(FrameTest, EditKeysStayWithTheFields) {
  test::TypeInto(app.form(), IDC_CODE, "10025");
  test::PressKey(Qt::Key_A, Qt::ControlModifier);
  test::PressKey(Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(app.Text(IDC_CODE), "");
  test::PressKey(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(app.Text(IDC_CODE), "10025");
  EXPECT_TRUE(dialogs.templates.empty());
}

TEST_F(FrameTest, CtrlQEndsTheProgram) {
  test::PressKey(Qt::Key_Q, Qt::ControlModifier);
  EXPECT_TRUE(app.form().EndRequested());
  EXPECT_EQ(app.quits, 1);
  EXPECT_EQ(app.app().Document(), nullptr);
  EXPECT_EQ(app.LineRows(), 0);
}

// The close button of the window does what "Kraj rada" does; the order
// typed so far is stored already.
TEST_F(FrameTest, ClosingTheWindowIsKrajRada) {
  AddLine();
  app.frame().close();
  EXPECT_TRUE(app.form().EndRequested());
  EXPECT_EQ(app.quits, 1);
  EXPECT_EQ(app.app().Document(), nullptr);
  NardTable nard(MFile::ProgramFolder());
  EXPECT_EQ(nard.ListOrders(true, true), 1);
}

TEST_F(FrameTest, AboutBoxShowsTheVersionAndClosesWithOk) {
  menus.Choose(ID_APP_ABOUT);
  dialogs.Expect([](CDialog& d) {
    EXPECT_EQ(d.windowTitle().toStdString(), "About Trelan");
    EXPECT_EQ(test::TextOf(d, IDC_ABOUT_VERSION), "Trelan v1.31");
    EXPECT_FALSE(test::TextOf(d, IDC_ABOUT_CREDIT).empty());
    EXPECT_FALSE(test::TextOf(d, IDC_ABOUT_WEB).empty());
    auto* icon = qobject_cast<QLabel*>(d.GetDlgItem(IDC_ABOUT_ICON));
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->pixmap().isNull());
    test::PressKey(Qt::Key_Return);
    EXPECT_TRUE(d.IsEnded());
    EXPECT_EQ(d.ModalResult(), IDOK);
  });
  test::PressKey(Qt::Key_F2);
  EXPECT_EQ(dialogs.templates, std::vector<int>{IDD_ABOUTBOX});
  EXPECT_EQ(app.FocusId(), IDC_HEADER);
}

// Turning the device: the about box keeps its controls at their template places.
TEST_F(FrameTest, AboutBoxKeepsItsLayoutOnASizeChange) {
  CAboutDlg about;
  about.InitDialog();
  about.show();
  test::Pump();
  // The template keeps its shape; a dialog without a list is centred.
  for (QSize size : {about.size(), QSize(about.width() * 2, about.height() / 2 + 40), QSize(480, 640)}) {
    about.resize(size);
    test::Pump();
    for (int id : {IDC_ABOUT_ICON, IDC_ABOUT_VERSION, IDC_ABOUT_CREDIT, IDC_ABOUT_WEB})
      EXPECT_EQ(about.GetDlgItem(id)->geometry(), about.TemplateRect(id)) << id;
    const QPoint origin = about.TemplateOrigin();
    if (about.TemplateScale() == 1000) {  // not shrunk into a low window
      EXPECT_EQ(about.GetDlgItem(IDC_ABOUT_VERSION)->geometry(),
                DluToPixels(12, 36, 70, 8, about.Units()).translated(origin));
    }
    EXPECT_LE(std::abs(2 * origin.x() + about.TemplateSize().width() - about.width()), 1);
  }
  about.hide();
}

// Runs script on the next modal dialog while its own message loop runs, as
// an operator would work in it.
void WhenModal(std::function<void(CDialog&)> script) {
  auto* poll = new QTimer;
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, script] {
    auto* dialog = qobject_cast<CDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isActiveWindow()) return;
    poll->stop();
    poll->deleteLater();
    script(*dialog);
  });
  poll->start();
}

// The real modal dialogs (no scripted runner): the header dialog runs in its
// own loop, and afterwards the form has the keyboard and the accelerators.
TEST(RealDialogs, TheHeaderRunsModallyAndGivesTheKeyboardBack) {
  test::ScratchFolder dir;
  test::ScriptedUi ui;
  WriteFolder(dir.path());
  test::RunningApp app;
  ASSERT_TRUE(app.Start());
  ASSERT_EQ(app.FocusId(), IDC_HEADER);
  int seen = 0;
  WhenModal([&](CDialog& d) {
    seen = d.Template().id;
    test::TypeKeys("zora");
    test::PressKey(Qt::Key_Return);
    d.GotoDlgCtrl(IDC_ZG_TERM);
    test::TypeKeys("30");
    test::PressKey(Qt::Key_Return);
  });
  test::PressKey(Qt::Key_Return);
  EXPECT_EQ(seen, IDD_ZAGLAV);
  EXPECT_EQ(app.doc().GetCustomer(), 3002);
  EXPECT_EQ(app.doc().GetPaymentTerm(), 30);
  EXPECT_TRUE(app.frame().isActiveWindow());
  ASSERT_EQ(app.FocusId(), IDC_CODE);
  test::TypeKeys("10025");
  app.Enter();
  EXPECT_EQ(app.FocusId(), IDC_QTY);
  test::PressKey(Qt::Key_D, Qt::ControlModifier);
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.Texts()[0].rfind("FTP greška:\n", 0), 0u);
}

TEST(ProgramIcon, IsDrawnFromItsSvgAtEverySize) {
  for (int size : {16, 20, 48, 128}) {
    QPixmap p = IconPixmap(IDR_MAINFRAME, size);
    ASSERT_EQ(p.size(), QSize(size, size));
    QImage img = p.toImage();
    // Opaque in the middle, transparent in the corner.
    EXPECT_EQ(qAlpha(img.pixel(size / 2, size / 2)), 255);
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
  }
  EXPECT_TRUE(IconPixmap(999, 16).isNull());
}

}  // namespace
}  // namespace trelan
