// The settings dialogs and their operations on the configuration, and the
// remark dialog, driven by control id with scripted answers.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "data/CfgFiles.h"
#include "data/NardTable.h"
#include "sync/TrelanDoc.h"
#include "tests/support/FtpServer.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/DialogFolder.h"
#include "tests/ui/UiTest.h"
#include "ui/FtpDlg.h"
#include "ui/OprDlg.h"
#include "ui/RemarkDlg.h"
#include "ui/Resource.h"
#include "ui/SetOrdersDlg.h"
#include "ui/Settings.h"

namespace trelan::ui {
namespace {

using test::Click;
using test::FocusId;
using test::PressKey;
using test::ScriptedDialogs;
using test::ScriptedUi;
using test::TextOf;
using test::TypeInto;

// A fresh program folder with both configuration files loaded.
class SettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The fixture's members, ScratchFolder among them, are constructed before SetUp runs. The
    // snapshot follows Load, so anything Load itself does to Local.cfg belongs to the baseline.
    theCfg.Load();
    localBefore = test::ReadFileBytes(folder.File("Local.cfg"));
  }
  std::string LocalBytes() const { return test::ReadFileBytes(folder.File("Local.cfg")); }
  // The configuration as the next start of the program finds it.
  LocalCfgRec Reloaded() {
    // Loading replaces theCfg as a whole, so a value that a test or dialog changed in memory but
    // did not store is lost here. Assertions on the returned copy therefore check what reached the
    // disk.
    theCfg.Load();
    return theCfg.local;
  }

  test::ScratchFolder folder;
  ScriptedUi ui;
  ScriptedDialogs dialogs;
  // Bytes of Local.cfg right after loading; tests of refused or cancelled dialogs compare against
  // them to show that the file was not rewritten.
  std::string localBefore;
};

using OperatorTest = SettingsTest;

// The starting values are set in memory and not stored, so the dialog must read them from theCfg.
// The typed 999 and 99999 are the highest numbers the dialog accepts, and both must survive a
// reload.
TEST_F(OperatorTest, ShowsTheConfigurationAndSavesWhatOkReturns) {
  theCfg.local.oprCode = 12;
  SetFieldText(theCfg.local.oprName, u"Jovan");
  theCfg.local.nextOrderNo = 40;
  // The script has to be queued before EditOperator is called, because that call does not return
  // until its dialog has ended.
  dialogs.Expect([](CDialog& d) {
    EXPECT_EQ(TextOf(d, IDC_OPR_CODE), "12");
    EXPECT_EQ(TextOf(d, IDC_OPR_NAME), "Jovan");
    EXPECT_EQ(TextOf(d, IDC_OPR_NEXT), "40");
    EXPECT_EQ(FocusId(d), IDC_OPR_CODE);
    TypeInto(d, IDC_OPR_CODE, "999");
    TypeInto(d, IDC_OPR_NAME, "Jelena Đorđević");
    TypeInto(d, IDC_OPR_NEXT, "99999");
    PressKey(Qt::Key_Return);
  });
  EXPECT_TRUE(EditOperator(theCfg));
  LocalCfgRec saved = Reloaded();
  EXPECT_EQ(saved.oprCode, 999);
  EXPECT_EQ(FieldText(saved.oprName), u"Jelena Đorđević");
  EXPECT_EQ(saved.nextOrderNo, 99999);
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(OperatorTest, OutOfRangeNumbersAreRefusedWithTheirLimitsAndTheDialogStaysOpen) {
  // One refused input: the two numbers to type, the control that must hold the focus afterwards,
  // and the exact message.
  struct Case {
    const char* code;
    const char* next;
    int field;
    const char* prompt;
  };
  // Each row has one bad number and keeps the other valid, so the message and the focus can be
  // traced to a single field. 0 and 1000 lie one step outside 1 to 999, and 100000 one step above
  // 99999. Empty text gets the message without a range.
  const Case cases[] = {
      {"0", "5", IDC_OPR_CODE, "Enter an integer between 1 and 999."},
      {"1000", "5", IDC_OPR_CODE, "Enter an integer between 1 and 999."},
      {"", "5", IDC_OPR_CODE, "Enter an integer."},
      {"7", "0", IDC_OPR_NEXT, "Enter an integer between 1 and 99999."},
      {"7", "100000", IDC_OPR_NEXT, "Enter an integer between 1 and 99999."},
  };
  for (const Case& c : cases) {
    // Messages accumulate in ui.shown across the rows; without clearing, the comparison with a
    // one-element list would fail from the second row on.
    ui.shown.clear();
    dialogs.Expect([&](CDialog& d) {
      TypeInto(d, IDC_OPR_CODE, c.code);
      TypeInto(d, IDC_OPR_NAME, "Ana");
      TypeInto(d, IDC_OPR_NEXT, c.next);
      Click(d, IDOK);
      EXPECT_FALSE(d.IsEnded());
      EXPECT_EQ(FocusId(d), c.field);
      // An ASSERT inside the script leaves just this lambda, not the test. It stands before
      // shown[0] so that the index is not used on an empty list.
      ASSERT_EQ(ui.Texts(), std::vector<std::string>{c.prompt});
      EXPECT_EQ(ui.shown[0].icon, MsgIcon::Exclamation);
      // The refusal left the dialog open, so the script must close it for EditOperator to return,
      // here with false.
      Click(d, IDCANCEL);
    });
    EXPECT_FALSE(EditOperator(theCfg)) << c.code << " " << c.next;
    EXPECT_EQ(LocalBytes(), localBefore);
  }
}

TEST_F(OperatorTest, AnEmptyNameIsRefusedWithItsMessage) {
  // Both numbers are made valid first, so the name, still empty in a fresh configuration, is the
  // one thing left to refuse.
  dialogs.Expect([&](CDialog& d) {
    TypeInto(d, IDC_OPR_CODE, "3");
    TypeInto(d, IDC_OPR_NEXT, "1");
    Click(d, IDOK);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Potrebno je uneti ime operatera!"});
    EXPECT_EQ(ui.shown[0].icon, MsgIcon::Exclamation);
    EXPECT_FALSE(d.IsEnded());
    EXPECT_EQ(FocusId(d), IDC_OPR_NAME);
    // TypeKeys names no control: the text lands in the name field because the refusal moved the
    // focus there, as checked just above.
    test::TypeKeys("Ana");
    PressKey(Qt::Key_Return);
    EXPECT_TRUE(d.IsEnded());
  });
  EXPECT_TRUE(EditOperator(theCfg));
  EXPECT_EQ(FieldText(Reloaded().oprName), u"Ana");
}

TEST_F(OperatorTest, TheNameTakesThirtyNineCharactersAndTheNumbersOnlyDigits) {
  dialogs.Expect([](CDialog& d) {
    // The letter takes two bytes in UTF-8, so 39 of 40 remaining shows that the limit counts
    // characters and not UTF-8 bytes.
    TypeInto(d, IDC_OPR_NAME, QString(40, QChar(u'ž')));
    EXPECT_EQ(d.GetDlgItemText(IDC_OPR_NAME), std::u16string(39, u'ž'));
    // The minus sign and the x are dropped one by one while the digits stay, so "-4x2" becomes 42
    // instead of being rejected whole.
    TypeInto(d, IDC_OPR_CODE, "-4x2");
    EXPECT_EQ(TextOf(d, IDC_OPR_CODE), "42");
    // alignment() may combine horizontal and vertical flags; the mask leaves the horizontal one to
    // compare.
    EXPECT_EQ(d.Edit(IDC_OPR_CODE)->alignment() & Qt::AlignRight, Qt::AlignRight);
    PressKey(Qt::Key_Escape);
  });
  EXPECT_FALSE(EditOperator(theCfg));
}

TEST_F(OperatorTest, CancelChangesNothing) {
  dialogs.Expect([](CDialog& d) {
    TypeInto(d, IDC_OPR_CODE, "5");
    TypeInto(d, IDC_OPR_NAME, "Neko");
    Click(d, IDCANCEL);
  });
  // The copy is taken before the dialog runs, so the checks below cover the record in memory as
  // well as the file.
  LocalCfgRec before = theCfg.local;
  EXPECT_FALSE(EditOperator(theCfg));
  EXPECT_EQ(theCfg.local.oprCode, before.oprCode);
  EXPECT_EQ(FieldText(theCfg.local.oprName), u"");
  EXPECT_EQ(LocalBytes(), localBefore);
}

// InitDialog is called directly, without a modal loop or a configuration. The zeros are outside
// the ranges that OK accepts, so a caller has to fill in the numbers or have the user type them.
TEST(OperatorDialog, StartsEmptyOnItsOwn) {
  COprDlg dlg;
  dlg.InitDialog();
  EXPECT_EQ(TextOf(dlg, IDC_OPR_CODE), "0");
  EXPECT_EQ(TextOf(dlg, IDC_OPR_NAME), "");
  EXPECT_EQ(TextOf(dlg, IDC_OPR_NEXT), "0");
}

using FtpTest = SettingsTest;

// Fills all six connection fields. The password is a separate argument, so it need not be the
// server's own. The two folder names must match those the test creates on the server, or the
// connection test could not report them as found.
void TypeConnection(CDialog& d, const test::FtpServer& server, const std::string& password) {
  TypeInto(d, IDC_FTP_ADDRESS, QString::fromStdU16String(server.address()));
  TypeInto(d, IDC_FTP_USER, QString::fromStdString(server.userUtf8()));
  TypeInto(d, IDC_FTP_PASSWORD, QString::fromStdString(password));
  TypeInto(d, IDC_FTP_PORT, QString::number(server.port()));
  TypeInto(d, IDC_FTP_DATA, "baza");
  TypeInto(d, IDC_FTP_ORDERS, "nar/dev1");
}

TEST_F(FtpTest, TestLogsInWithTheFieldsAsTypedAndSavesNothing) {
  // A non-empty text is the reason the server cannot be run here, and it becomes the skip message
  // instead of a failure.
  std::string missing = test::FtpServer::Missing(test::FtpServer::Kind::pyftpdlib);
  if (!missing.empty()) GTEST_SKIP() << missing;
  test::FtpServer server;
  std::string why;
  ASSERT_TRUE(server.Start(test::FtpServer::Kind::pyftpdlib, &why)) << why;
  server.AddFolder("baza");
  server.AddFolder("nar/dev1");
  // One appended character guarantees a password that differs from the right one, whatever the
  // server uses.
  const std::string wrong = server.passwordUtf8() + "x";
  dialogs.Expect([&](CDialog& d) {
    TypeConnection(d, server, server.passwordUtf8());
    Click(d, IDC_FTP_TEST);
    ASSERT_EQ(ui.Texts(), std::vector<std::string>{"Uspelo je logovanje na FTP server.\nFolder baze podataka je "
                                                   "pronađen.\nFolder narudžbina je pronađen."});
    EXPECT_EQ(ui.shown[0].icon, MsgIcon::Information);
    // One wait was begun, and a depth of 0 afterwards means it was also ended. After the failed
    // login below the depth is checked again, since an error must not leave the wait state on.
    EXPECT_EQ(ui.waitBegins, 1);
    EXPECT_EQ(ui.waitDepth, 0);
    EXPECT_FALSE(d.IsEnded());

    ui.shown.clear();
    TypeInto(d, IDC_FTP_PASSWORD, QString::fromStdString(wrong));
    Click(d, IDC_FTP_TEST);
    ASSERT_EQ(ui.Texts(), std::vector<std::string>{"FTP greška:\nNije uspelo logovanje na ftp server.\nServer je "
                                                   "odbio prijavu: proverite korisnika i lozinku."});
    EXPECT_EQ(ui.shown[0].icon, MsgIcon::Exclamation);
    EXPECT_EQ(ui.waitDepth, 0);
    EXPECT_FALSE(d.IsEnded());
    // Everything as typed, the password masked.
    EXPECT_EQ(TextOf(d, IDC_FTP_ADDRESS), "127.0.0.1");
    EXPECT_EQ(TextOf(d, IDC_FTP_USER), server.userUtf8());
    EXPECT_EQ(TextOf(d, IDC_FTP_PASSWORD), wrong);
    EXPECT_EQ(d.Edit(IDC_FTP_PASSWORD)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(TextOf(d, IDC_FTP_PORT), std::to_string(server.port()));
    EXPECT_EQ(TextOf(d, IDC_FTP_ORDERS), "nar/dev1");
    Click(d, IDCANCEL);
  });
  EXPECT_FALSE(EditFtp(theCfg));
  EXPECT_EQ(LocalBytes(), localBefore);
  EXPECT_EQ(FieldText(theCfg.local.ftpAddress), u"");
  // The list was cleared before the second attempt, so this covers the messages from the failed
  // login on: none may repeat the password that was typed.
  for (const std::string& text : ui.Texts()) EXPECT_EQ(text.find(wrong), std::string::npos);
}

TEST_F(FtpTest, OkSavesTheSixFields) {
  dialogs.Expect([](CDialog& d) {
    EXPECT_EQ(TextOf(d, IDC_FTP_PORT), "21");
    TypeInto(d, IDC_FTP_ADDRESS, "ftp.example.com");
    TypeInto(d, IDC_FTP_USER, "dev1");
    TypeInto(d, IDC_FTP_PASSWORD, "tajna");
    TypeInto(d, IDC_FTP_PORT, "2121");
    // The leading slash is kept: the folder is stored exactly as typed, as the reload below shows.
    TypeInto(d, IDC_FTP_DATA, "/baza");
    TypeInto(d, IDC_FTP_ORDERS, "narudzbine");
    PressKey(Qt::Key_Return);
  });
  EXPECT_TRUE(EditFtp(theCfg));
  LocalCfgRec saved = Reloaded();
  EXPECT_EQ(FieldText(saved.ftpAddress), u"ftp.example.com");
  EXPECT_EQ(FieldText(saved.ftpUser), u"dev1");
  EXPECT_EQ(FieldText(saved.ftpPassword), u"tajna");
  EXPECT_EQ(saved.ftpPort, 2121);
  EXPECT_EQ(FieldText(saved.ftpDataFolder), u"/baza");
  EXPECT_EQ(FieldText(saved.ftpOrderFolder), u"narudzbine");
}

TEST_F(FtpTest, APortThatIsNoPortNumberAndOverlongTextsAreRefused) {
  dialogs.Expect([&](CDialog& d) {
    // 65557 is 65536 + 21, so cut down to 16 bits it would pass as the valid port 21. The range
    // must be checked on the full number.
    TypeInto(d, IDC_FTP_PORT, "65557");
    Click(d, IDOK);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Enter an integer between 1 and 65535."});
    EXPECT_EQ(FocusId(d), IDC_FTP_PORT);
    EXPECT_FALSE(d.IsEnded());
    TypeInto(d, IDC_FTP_PORT, "");
    Click(d, IDC_FTP_TEST);
    EXPECT_EQ(ui.Texts().back(), "Enter an integer.");
    // The connection test validates the fields first: with an empty port it shows the message and
    // does not even begin a wait.
    EXPECT_EQ(ui.waitBegins, 0);
    // Overlong text is cut while typing, without a message: 64 characters leave 63, and 256 in the
    // address leave 255.
    TypeInto(d, IDC_FTP_USER, QString(64, QChar('u')));
    EXPECT_EQ(TextOf(d, IDC_FTP_USER).size(), 63u);
    TypeInto(d, IDC_FTP_ADDRESS, QString(256, QChar('a')));
    EXPECT_EQ(TextOf(d, IDC_FTP_ADDRESS).size(), 255u);
    Click(d, IDCANCEL);
  });
  EXPECT_FALSE(EditFtp(theCfg));
  EXPECT_EQ(LocalBytes(), localBefore);
}

using RetentionTest = SettingsTest;

TEST_F(RetentionTest, TheSwitchEnablesAndDisablesTheFourControlsAtOnce) {
  const int periods[] = {IDC_RET_UNSENT, IDC_RET_UNSENT_UNIT, IDC_RET_SENT, IDC_RET_SENT_UNIT};
  theCfg.local.autoDelete = 0;
  dialogs.Expect([&](CDialog& d) {
    for (int id : periods) EXPECT_FALSE(d.IsItemEnabled(id)) << id;
    // The switch starts off, and the click and the two presses of Space below take it on, off and
    // on again. It therefore ends on, which is the 1 expected after the reload.
    Click(d, IDC_RET_AUTO);
    for (int id : periods) EXPECT_TRUE(d.IsItemEnabled(id)) << id;
    // From the keyboard: Space on the check box.
    d.SetFocusTo(IDC_RET_AUTO);
    PressKey(Qt::Key_Space);
    for (int id : periods) EXPECT_FALSE(d.IsItemEnabled(id)) << id;
    PressKey(Qt::Key_Space);
    for (int id : periods) EXPECT_TRUE(d.IsItemEnabled(id)) << id;
    Click(d, IDOK);
  });
  EXPECT_TRUE(EditRetention(theCfg));
  EXPECT_EQ(Reloaded().autoDelete, 1);
}

TEST_F(RetentionTest, ShowsTheValuesAndSavesTheChosenUnits) {
  dialogs.Expect([](CDialog& d) {
    // The defaults: deletion on, unsent 10 days, sent 2 days.
    EXPECT_TRUE(d.Check(IDC_RET_AUTO)->isChecked());
    EXPECT_EQ(TextOf(d, IDC_RET_UNSENT), "10");
    EXPECT_EQ(TextOf(d, IDC_RET_UNSENT_UNIT), "dana");
    EXPECT_EQ(TextOf(d, IDC_RET_SENT), "2");
    QComboBox* unit = d.Combo(IDC_RET_SENT_UNIT);
    // The position in the list is the number stored for the unit: 0 for minutes, 1 for hours, 2
    // for days. The checks after the reload rely on this order. ASSERT stops the script before
    // items are read from a shorter list.
    ASSERT_EQ(unit->count(), 3);
    EXPECT_EQ(unit->itemText(0), "minuta");
    EXPECT_EQ(unit->itemText(1), "sati");
    EXPECT_EQ(unit->itemText(2), "dana");
    TypeInto(d, IDC_RET_UNSENT, "36");
    // The unit is chosen by typing its text here and by index below, so both ways of setting the
    // box are covered: "sati" is saved as 1, index 0 as 0.
    TypeInto(d, IDC_RET_UNSENT_UNIT, "sati");
    TypeInto(d, IDC_RET_SENT, "90");
    unit->setCurrentIndex(0);
    Click(d, IDOK);
  });
  EXPECT_TRUE(EditRetention(theCfg));
  LocalCfgRec saved = Reloaded();
  EXPECT_EQ(saved.keepUnsent, 36);
  EXPECT_EQ(saved.keepUnsentUnit, 1);
  EXPECT_EQ(saved.keepSent, 90);
  EXPECT_EQ(saved.keepSentUnit, 0);
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(RetentionTest, AUnitThatIsNoItemOrANegativePeriodIsRefusedAndTheDialogStaysOpen) {
  struct Case {
    int field;
    const char* text;
    const char* message;
  };
  // The two periods differ in their lower limit: unsent orders need at least 1, while sent orders
  // may have 0. Text that is no number gets the message without a range.
  const Case cases[] = {
      {IDC_RET_UNSENT_UNIT, "nedelja", "Potrebno je izabrati jedinicu: minuta, sati ili dana!"},
      {IDC_RET_SENT_UNIT, "", "Potrebno je izabrati jedinicu: minuta, sati ili dana!"},
      {IDC_RET_UNSENT, "-5", "Enter an integer between 1 and 2147483647."},
      {IDC_RET_UNSENT, "0", "Enter an integer between 1 and 2147483647."},
      {IDC_RET_SENT, "-1", "Enter an integer between 0 and 2147483647."},
      {IDC_RET_SENT, "dva", "Enter an integer."},
  };
  for (const Case& c : cases) {
    ui.shown.clear();
    dialogs.Expect([&](CDialog& d) {
      // Just one field is changed; the rest keep their valid defaults. Since a refused dialog
      // stores nothing, every row starts from the same configuration.
      TypeInto(d, c.field, c.text);
      Click(d, IDOK);
      EXPECT_EQ(ui.Texts(), std::vector<std::string>{c.message}) << c.text;
      EXPECT_FALSE(d.IsEnded());
      EXPECT_EQ(FocusId(d), c.field);
      Click(d, IDCANCEL);
    });
    EXPECT_FALSE(EditRetention(theCfg));
    EXPECT_EQ(LocalBytes(), localBefore);
  }
  // A unit typed as one of the items counts as that item.
  dialogs.Expect([&](CDialog& d) {
    // The capital M shows that case is ignored when typed text is matched to an item. The default
    // unit is days, so the saved 0 can only come from this match.
    TypeInto(d, IDC_RET_SENT_UNIT, "Minuta");
    PressKey(Qt::Key_Return);
  });
  EXPECT_TRUE(EditRetention(theCfg));
  EXPECT_EQ(Reloaded().keepSentUnit, 0);
}

TEST_F(RetentionTest, ADamagedUnitBehindTheSwitchIsRefusedWithTheFocusOnTheSwitch) {
  // Unit 5 is beyond the three items, so the box shows no text. With the switch off the box is
  // disabled and cannot take the focus, which is why the refusal puts it on the switch instead.
  theCfg.local.autoDelete = 0;
  theCfg.local.keepSentUnit = 5;
  dialogs.Expect([&](CDialog& d) {
    EXPECT_EQ(TextOf(d, IDC_RET_SENT_UNIT), "");
    Click(d, IDOK);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Potrebno je izabrati jedinicu: minuta, sati ili dana!"});
    EXPECT_FALSE(d.IsEnded());
    EXPECT_EQ(FocusId(d), IDC_RET_AUTO);
    // Space reaches the switch because it has the focus, and turning it on enables the unit box,
    // so the bad value can then be replaced.
    PressKey(Qt::Key_Space);
    TypeInto(d, IDC_RET_SENT_UNIT, "sati");
    PressKey(Qt::Key_Return);
  });
  EXPECT_TRUE(EditRetention(theCfg));
  LocalCfgRec saved = Reloaded();
  EXPECT_EQ(saved.autoDelete, 1);
  EXPECT_EQ(saved.keepSentUnit, 1);
}

TEST_F(RetentionTest, DisabledFieldsAreReturnedUnchangedAndCancelChangesNothing) {
  theCfg.local.keepUnsent = 7;
  theCfg.local.keepUnsentUnit = 0;
  dialogs.Expect([](CDialog& d) {
    // Deletion is on by default, so this click turns it off and disables the period fields. OK
    // must still write their values, 7 and unit 0, rather than defaults or blanks.
    Click(d, IDC_RET_AUTO);
    Click(d, IDOK);
  });
  EXPECT_TRUE(EditRetention(theCfg));
  LocalCfgRec saved = Reloaded();
  EXPECT_EQ(saved.autoDelete, 0);
  EXPECT_EQ(saved.keepUnsent, 7);
  EXPECT_EQ(saved.keepUnsentUnit, 0);

  // The first half has rewritten the file, so localBefore no longer fits and a new baseline is
  // needed for the cancelled dialog.
  std::string before = LocalBytes();
  dialogs.Expect([](CDialog& d) {
    Click(d, IDC_RET_AUTO);
    TypeInto(d, IDC_RET_SENT, "1");
    PressKey(Qt::Key_Escape);
  });
  EXPECT_FALSE(EditRetention(theCfg));
  EXPECT_EQ(LocalBytes(), before);
  EXPECT_EQ(theCfg.local.autoDelete, 0);
}

class RemarkTest : public ::testing::Test {
protected:
  test::DialogFolder folder;
  ScriptedDialogs dialogs;
};

TEST_F(RemarkTest, ClearThenCancelKeepsTheRemarkClearThenOkStoresAnEmptyOne) {
  CTrelanDoc& doc = *folder.doc;
  NardTable& nard = doc.Nard();
  // Storing a remark also brings the current order into being: its index is above 0 afterwards,
  // while a folder without an order reports 0.
  doc.SetRemark(u"Dostaviti posle 10h");
  const int32_t order = nard.GetCurrentOrderIndex();
  ASSERT_GT(order, 0);

  // Opens a new dialog on the same document, clears the text and closes with the given button. The
  // second run expects the full remark again on opening, which proves that clearing followed by
  // Cancel left it alone.
  auto run = [&](int closeWith) {
    CRemarkDlg dlg(doc);
    dialogs.Expect([&](CDialog& d) {
      EXPECT_EQ(TextOf(d, IDC_REM_TEXT), "Dostaviti posle 10h");
      // The remark is 19 characters long, so the caret stands at its end and typing would continue
      // the text.
      EXPECT_EQ(d.MultiEdit(IDC_REM_TEXT)->textCursor().position(), 19);
      Click(d, IDC_REM_CLEAR);
      EXPECT_EQ(TextOf(d, IDC_REM_TEXT), "");
      EXPECT_FALSE(d.IsEnded());
      Click(d, closeWith);
    });
    return dlg.DoModal();
  };
  EXPECT_EQ(run(IDCANCEL), IDCANCEL);
  // The remark is read both as the current text and through the order's index, so the two must
  // agree after Cancel and after OK.
  EXPECT_EQ(nard.RemarkText(), u"Dostaviti posle 10h");
  EXPECT_EQ(nard.RemarkOf(order), u"Dostaviti posle 10h");

  EXPECT_EQ(run(IDOK), IDOK);
  EXPECT_EQ(nard.RemarkText(), u"");
  EXPECT_EQ(nard.RemarkOf(order), u"");
}

TEST_F(RemarkTest, OkStoresTheTextAtOnceAlsoForANewOrder) {
  NardTable& nard = folder.doc->Nard();
  // Index 0 means there is no order yet; OK must create one to hold the remark, and its index is
  // read again after the dialog.
  ASSERT_EQ(nard.GetCurrentOrderIndex(), 0);
  CRemarkDlg dlg(*folder.doc);
  dialogs.Expect([](CDialog& d) {
    EXPECT_EQ(FocusId(d), IDC_REM_TEXT);
    test::TypeKeys("Hitno, ");
    // The second call continues at the caret, so the parts join into one text. Return is then
    // pressed with the focus still in the multi-line field: it ends the dialog with OK and adds no
    // line break to the remark.
    test::TypeKeys("pozvati kupca");
    PressKey(Qt::Key_Return);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  int32_t order = nard.GetCurrentOrderIndex();
  ASSERT_GT(order, 0);
  EXPECT_EQ(nard.RemarkOf(order), u"Hitno, pozvati kupca");
  EXPECT_EQ(dlg.windowTitle(), "Napomena");
}

}  // namespace
}  // namespace trelan::ui
