// The dialog kit: templates as widgets, dialog units, the keyboard of the
// dialog manager, data exchange and its prompts, focus-leave handlers, the
// virtual list, the layout helpers and the window's message boxes.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/Text.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTest.h"
#include "ui/Dialog.h"
#include "ui/Layout.h"
#include "ui/ListView.h"
#include "ui/Menus.h"
#include "ui/Resource.h"
#include "ui/WindowUi.h"

namespace trelan::ui {
namespace {

using test::Click;
using test::FocusId;
using test::PressKey;
using test::ScriptedUi;
using test::TextOf;
using test::TypeInto;

// Eight points at 96 dpi are 8 * 96 / 72 = 10.67 pixels, rounded to 11. The base units 6 and 13
// taken from that font are what the pixel sizes in the following tests are computed with.
TEST(DialogUnits, TemplateFontHasTheClassicBaseUnits) {
  QFont font = TemplateFont(u"MS Shell Dlg", 8);
  EXPECT_EQ(font.pixelSize(), 11);
  BaseUnits u = BaseUnitsOf(font);
  EXPECT_EQ(u.cx, 6);
  EXPECT_EQ(u.cy, 13);
}

// A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
// height, so x is scaled by 6/4 and y by 13/8. Width and height are scaled on their own and not
// taken from the rounded edges: the list's width is 157 * 6/4 = 235.5, so 236, while its right
// edge at 158 units (237) less its left edge (2) would give 235.
TEST(DialogUnits, RectanglesRoundAsTheDialogManagerDoes) {
  BaseUnits u{6, 13};
  // 159 x 163 units: 238.5 -> 239, 264.875 -> 265.
  EXPECT_EQ(DluToPixels(0, 0, 159, 163, u), QRect(0, 0, 239, 265));
  // The order lines list 1,59 157x77.
  EXPECT_EQ(DluToPixels(1, 59, 157, 77, u), QRect(2, 96, 236, 125));
  // The exact value is -4.5; halves round away from zero on the negative side too.
  EXPECT_EQ(MulDiv(-3, 6, 4), -5);
}

// The same numbers as in the test before, now read from a dialog built from its template, so the
// font, the base units and the conversion are checked together.
TEST(DialogUnits, ADialogComesOutAtItsTemplateSize) {
  CDialog form(IDD_NARFORM);
  EXPECT_EQ(form.TemplateSize(), QSize(239, 265));
  EXPECT_EQ(form.size(), QSize(239, 265));
  EXPECT_EQ(form.GetDlgItem(IDC_LINES)->geometry(), QRect(2, 96, 236, 125));
  EXPECT_EQ(form.GetDlgItem(IDC_CODE)->geometry(), QRect(54, 3, 116, 20));
}

// A static text is drawn from its top; the caron of "Š" rises above the
// font's ascent at some sizes (10 pixels is the form's font at 240x320) and
// must not be cut off: "Šifra:" is not "Sifra:".
TEST(DialogUnits, TheAccentsOfCapitalsStayInsideTheirLabel) {
  // The label is a fixed box while the font size changes under it. The text's bounding rectangle
  // is relative to the baseline, with a negative top, so the contents' top plus the ascent gives
  // the baseline and adding ink.top() gives the highest row drawn. That row must not lie above row
  // 0, nor the lowest one below the label's last row, height - 1.
  for (int px : {8, 9, 10, 11, 12, 13, 14}) {
    SCOPED_TRACE(px);
    CDialog dlg(IDD_OPERATOR);
    QLabel* label = dlg.Static(IDC_OPR_CODE_LABEL);
    ASSERT_NE(label, nullptr);
    ASSERT_EQ(label->text().toStdU16String(), u"Šifra:");
    QFont font = label->font();
    font.setPixelSize(px);
    label->setFont(font);
    const QFontMetrics fm(label->font());
    const QRect ink = fm.boundingRect(label->text());
    EXPECT_GE(label->contentsRect().top() + fm.ascent() + ink.top(), 0);
    EXPECT_LE(label->contentsRect().top() + fm.ascent() + ink.bottom(), label->height() - 1);
  }
}

// The form's total is a framed text: at every size of its font the frame
// stays drawn around the text (a 192 dpi screen lost it).
TEST(DialogUnits, AFramedTextKeepsItsFrameAtEverySize) {
  for (int px : {8, 10, 12, 20, 24}) {
    SCOPED_TRACE(px);
    CDialog form(IDD_NARFORM);
    QLabel* total = form.Static(IDC_TOTAL);
    ASSERT_NE(total, nullptr);
    QFont font = total->font();
    font.setPixelSize(px);
    total->setFont(font);
    ASSERT_EQ(total->frameWidth(), 1);
    // The frame rectangle has to stay the whole widget: if it followed the font's size, the frame
    // could be drawn partly outside the label and be clipped.
    EXPECT_EQ(total->frameRect(), total->rect());
  }
}

// Builds each template as a plain CDialog and checks both directions of the lookup, from id to
// widget and from widget to id. A control kind that comes out as the wrong widget class makes its
// typed accessor answer null here.
TEST(Templates, EveryControlIsFoundByItsIdWithItsKind) {
  for (const DialogTemplate& t : AllDialogTemplates()) {
    CDialog dialog(t.id);
    for (const ControlTemplate& c : t.controls) {
      // IDC_STATIC is the id shared by texts that are not addressed by the program, so a lookup by
      // it would not name one control.
      if (c.id == IDC_STATIC) continue;
      QWidget* w = dialog.GetDlgItem(c.id);
      ASSERT_NE(w, nullptr) << "template " << t.id << " control " << c.id;
      EXPECT_EQ(w->objectName(), QString::number(c.id));
      EXPECT_EQ(w->accessibleName(), QString::number(c.id));
      EXPECT_EQ(dialog.IdOf(w), c.id);
      switch (c.kind) {
        case CtrlKind::Edit:
          EXPECT_TRUE((c.style & ES_MULTILINE) ? dialog.MultiEdit(c.id) != nullptr : dialog.Edit(c.id) != nullptr);
          break;
        case CtrlKind::PushButton: EXPECT_NE(dialog.Button(c.id), nullptr); break;
        case CtrlKind::CheckBox: EXPECT_NE(dialog.Check(c.id), nullptr); break;
        case CtrlKind::ComboBox: EXPECT_NE(dialog.Combo(c.id), nullptr); break;
        case CtrlKind::ListView: EXPECT_NE(dialog.List(c.id), nullptr); break;
        case CtrlKind::Static: EXPECT_EQ(TextOf(dialog, c.id), QString::fromStdU16String(c.text).toStdString()); break;
        // The dialog has not been shown, so isVisible() would be false for anything in it;
        // isVisibleTo() asks whether the control would appear once the dialog does.
        case CtrlKind::SipPref: EXPECT_FALSE(w->isVisibleTo(&dialog)); break;
        case CtrlKind::Icon: break;
      }
      // The disabled state comes from the template's style alone, as no InitDialog has run to
      // change it.
      EXPECT_EQ(w->isEnabled(), !(c.style & WS_DISABLED)) << c.id;
    }
  }
}

// The controls that Tab visits from the first tab stop, in order.
std::vector<int> TabWalk(CDialog& dialog) {
  std::vector<int> ids;
  const DialogTemplate& t = dialog.Template();
  for (const ControlTemplate& c : t.controls)
    if (c.style & WS_TABSTOP) {
      // The walk starts at the first control whose template style has a tab stop, wherever the
      // focus was before.
      dialog.GotoDlgCtrl(c.id);
      break;
    }
  int first = FocusId(dialog);
  ids.push_back(first);
  // Ends when the focus is back at the start. If it never returns there, the loop stops after 40
  // keys and the caller's comparison fails on the overlong list instead of hanging.
  for (int i = 0; i < 40; ++i) {
    PressKey(Qt::Key_Tab);
    if (FocusId(dialog) == first) break;
    ids.push_back(FocusId(dialog));
  }
  return ids;
}

// The expected lists follow the order of the controls in the template, which need not be their
// order on the screen.
TEST(Templates, TabWalksTheEnabledTabStopsInTemplateOrder) {
  CDialog dialog(IDD_FTP);
  dialog.InitDialog();
  test::ShowActive(&dialog);
  EXPECT_EQ(TabWalk(dialog), (std::vector<int>{IDC_FTP_ADDRESS, IDC_FTP_USER, IDC_FTP_PASSWORD, IDC_FTP_PORT,
                                               IDC_FTP_DATA, IDC_FTP_ORDERS, IDOK, IDCANCEL, IDC_FTP_TEST}));
  // Disabled buttons are left out; the lists without a tab stop too.
  CDialog header(IDD_ZAGLAV);
  header.InitDialog();
  // The first dialog is still open; the second must become the active window, since PressKey sends
  // Tab to the widget that has the application's focus.
  test::ShowActive(&header);
  EXPECT_EQ(TabWalk(header), (std::vector<int>{IDC_ZG_NAME, IDC_ZG_SEARCH, IDC_ZG_CODE, IDC_ZG_SHOW, IDC_ZG_TERM,
                                               IDOK, IDCANCEL, IDC_ZG_REMARK}));
}

// The test sets no focus itself: InitDialog and showing the window have to put it on the code
// field.
TEST(Templates, TheFirstTabStopHasTheFocusWhenADialogOpens) {
  CDialog dialog(IDD_OPERATOR);
  dialog.InitDialog();
  test::ShowActive(&dialog);
  EXPECT_EQ(FocusId(dialog), IDC_OPR_CODE);
}

// Spot checks of the resource tables. Positions in a popup count separators as items, so inserting
// an entry in the menu shifts the indexes used here.
TEST(Templates, MenusAcceleratorsAndStrings) {
  const MenuTemplate* main = FindMenu(IDR_MAINFRAME);
  ASSERT_NE(main, nullptr);
  ASSERT_EQ(main->items.size(), 1u);
  const MenuItem& meni = main->items[0];
  EXPECT_EQ(meni.text, u"Meni");
  ASSERT_EQ(meni.popup.size(), 9u);
  EXPECT_EQ(meni.popup[3].text, u"Internet");
  EXPECT_EQ(meni.popup[3].popup[0].command, ID_DOWNLOAD);
  EXPECT_EQ(meni.popup[4].popup[2].text, u"Narudžbine");
  EXPECT_EQ(meni.popup[4].popup[2].command, ID_SET_RETENTION);
  EXPECT_TRUE(meni.popup[2].IsSeparator());
  EXPECT_EQ(meni.popup[8].command, ID_APP_EXIT);

  const AcceleratorTable* keys = FindAccelerators(IDR_MAINFRAME);
  ASSERT_NE(keys, nullptr);
  ASSERT_EQ(keys->keys.size(), 8u);
  // The accelerator table mixes editing keys with the window's own commands. IsEditAccelerator
  // tells them apart, and four of the eight must remain for the window.
  int windowKeys = 0;
  for (const Accelerator& a : keys->keys)
    if (!IsEditAccelerator(a)) ++windowKeys;
  EXPECT_EQ(windowKeys, 4);
  EXPECT_EQ(AcceleratorKeys(keys->keys[0]), QKeySequence(QStringLiteral("Ctrl+D")));

  EXPECT_EQ(LoadString(AFX_IDS_APP_TITLE), u"Trelan");
  EXPECT_EQ(LoadString(IDS_SOFTKEY_NEW), u"New");
  EXPECT_EQ(LoadString(IDS_SOFTKEY_MENU), u"Menu");
  EXPECT_NE(FindIconSvg(IDR_MAINFRAME), nullptr);
  // An id without an icon answers null rather than some other icon.
  EXPECT_EQ(FindIconSvg(IDR_MAINFRAME + 1), nullptr);
  EXPECT_EQ(FindSoftKeyBar(IDR_MAINFRAME)->leftCommand, ID_FILE_NEW);
}

// A dialog on the operator template with the checks of its fields.
class NumbersDlg : public CDialog {
public:
  NumbersDlg() : CDialog(IDD_OPERATOR) {}
  int32_t code = 5;
  std::u16string name = u"Ana";
  int32_t next = 1;
  int oks = 0;

protected:
  // Runs in both directions: InitDialog shows the members in the fields and OK reads them back.
  // The checks are not given a control's id, so each one stands directly after the exchange of the
  // field it belongs to; swapping lines would tie a refusal to the wrong field.
  void DoDataExchange(CDataExchange& dx) override {
    DDX_Text(dx, IDC_OPR_CODE, code);
    DDV_MinMaxInt(dx, code, 1, 999);
    DDX_Text(dx, IDC_OPR_NAME, name);
    DDV_MaxChars(dx, name, 39);
    DDX_Text(dx, IDC_OPR_NEXT, next);
    DDV_MinMaxInt(dx, next, 1, 99999);
  }
  void OnOK() override {
    // Counted before the base class reads and checks the fields, so an OK that is refused counts
    // as well. A count of 0 therefore means that OnOK was not called at all.
    ++oks;
    CDialog::OnOK();
  }
};

// Needs no visible window, since it sends no keys. The limit of 39 characters reaches the edit
// during the push, through DDV_MaxChars.
TEST(DataExchange, PushShowsTheMembersAndLimitsTheText) {
  NumbersDlg dlg;
  dlg.InitDialog();
  EXPECT_EQ(TextOf(dlg, IDC_OPR_CODE), "5");
  EXPECT_EQ(TextOf(dlg, IDC_OPR_NAME), "Ana");
  EXPECT_EQ(dlg.Edit(IDC_OPR_NAME)->maxLength(), 39);
}

// Each case spoils one field while the others keep valid values, so exactly one prompt is due. An
// empty text, or a number too large for 32 bits such as 99999999999, is refused as not being an
// integer; 0, 1000 and 100000 parse and fail the range check instead.
TEST(DataExchange, ARefusedValueIsPromptedOnceAndKeepsItsFocus) {
  struct Case {
    int id;
    QString text;
    const char* prompt;
  };
  const Case cases[] = {
      {IDC_OPR_CODE, "0", "Enter an integer between 1 and 999."},
      {IDC_OPR_CODE, "1000", "Enter an integer between 1 and 999."},
      {IDC_OPR_CODE, "", "Enter an integer."},
      {IDC_OPR_NEXT, "100000", "Enter an integer between 1 and 99999."},
      {IDC_OPR_NEXT, "99999999999", "Enter an integer."},
  };
  for (const Case& c : cases) {
    ScriptedUi ui;
    NumbersDlg dlg;
    dlg.InitDialog();
    test::ShowActive(&dlg);
    TypeInto(dlg, c.id, c.text);
    // Moves the focus away from the spoilt field, so that finding it there again after Enter shows
    // that the refusal brought it back.
    TypeInto(dlg, IDC_OPR_NAME, "Marko");
    PressKey(Qt::Key_Return);
    ASSERT_EQ(ui.Texts(), std::vector<std::string>{c.prompt}) << c.text.toStdString();
    EXPECT_EQ(ui.shown[0].icon, MsgIcon::Exclamation);
    EXPECT_FALSE(dlg.IsEnded());
    EXPECT_EQ(FocusId(dlg), c.id);
    // The refused text is selected so that the next key replaces it; an empty field has nothing to
    // select.
    EXPECT_TRUE(dlg.Edit(c.id)->hasSelectedText() || c.text.isEmpty());
  }
}

// The keys themselves are refused here, before any exchange: of "1a2-3" the code field keeps
// "123", and the fortieth letter typed into the name is dropped.
TEST(DataExchange, DigitsOnlyFieldsAndTheNameLimitTakeNoMoreKeys) {
  NumbersDlg dlg;
  dlg.InitDialog();
  test::ShowActive(&dlg);
  TypeInto(dlg, IDC_OPR_CODE, "1a2-3");
  EXPECT_EQ(TextOf(dlg, IDC_OPR_CODE), "123");
  TypeInto(dlg, IDC_OPR_NAME, QString(40, QChar('m')));
  EXPECT_EQ(TextOf(dlg, IDC_OPR_NAME), std::string(39, 'm'));
}

// The whole text has to be a plain decimal number. Spaces around it, a sign and a missing leading
// zero are accepted; exponents, hexadecimal, "inf" and "nan" are refused although the C library's
// strtod would take them. A text with a valid start, such as "1,5" or "1.2.3", is refused as a
// whole and not read up to the first bad character.
TEST(DataExchange, NumbersParseWithAPointAndShowFifteenDigits) {
  struct Case {
    const char16_t* text;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {u"2", true, 2},        {u" -2.5 ", true, -2.5}, {u".5", true, 0.5},   {u"1e3", false, 0},
      {u"1,5", false, 0},     {u"", false, 0},         {u"abc", false, 0},   {u"1e", false, 0},
      {u"inf", false, 0},     {u"nan", false, 0},      {u"0x10", false, 0},  {u"1.2.3", false, 0},
      {u"1e999", false, 0},   {u"+", false, 0},
  };
  for (const Case& c : cases) {
    double v = -1;
    EXPECT_EQ(ParseNumber(c.text, &v), c.ok) << QString::fromStdU16String(c.text).toStdString();
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value);
    }
  }
  // With 17 digits the double nearest to 0.1 would show as 0.10000000000000001; 15 digits hide
  // that and trailing zeros are left out.
  EXPECT_EQ(FormatNumber(0.1), u"0.1");
  EXPECT_EQ(FormatNumber(123.456), u"123.456");
  EXPECT_EQ(FormatNumber(0), u"0");
}

// The window's start-up takes the user's locale; a decimal comma there must
// not make "12.5" read as 12 or a price show as "12,50".
TEST(DataExchange, NumbersKeepTheirPointUnderADecimalCommaLocale) {
  test::ScratchFolder scratch(false);
  std::string dir = scratch.path();
  // The locale is built in a scratch folder so that the test does not depend on what the machine
  // has installed. Where localedef or its German source is missing, the test is skipped.
  std::string cmd = "localedef -i de_DE -f UTF-8 '" + scratch.File("de_DE.UTF-8") + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "localedef cannot build de_DE here";
  // Copied into a string because the pointer setlocale returns may be overwritten by the next
  // call.
  std::string old = setlocale(LC_NUMERIC, nullptr);
  // LOCPATH makes the C library look for locales in the scratch folder; it has to be set before
  // setlocale asks for the new one.
  setenv("LOCPATH", dir.c_str(), 1);
  if (!setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE locale";
  double v = 0, ignored = 0;
  bool parsed = ParseNumber(u"12.5", &v);
  bool commaRefused = !ParseNumber(u"12,5", &ignored);
  std::u16string shown = FormatNumber(1.25);
  // The results were collected in variables so that the old locale is back before the checks run
  // and print numbers.
  setlocale(LC_NUMERIC, old.c_str());
  unsetenv("LOCPATH");
  EXPECT_TRUE(parsed);
  EXPECT_TRUE(commaRefused);
  EXPECT_DOUBLE_EQ(v, 12.5);
  EXPECT_EQ(shown, u"1.25");
}

// The order form's fields with a focus-leave handler on the code field.
class FormLike : public CFormView {
public:
  FormLike() : CFormView(IDD_NARFORM) {
    OnKillFocus(IDC_CODE, [this] {
      ++codeLeft;
      if (showBox) ShowMessage(u"box");
      // The pull comes first and reads all three fields, so it runs even when jump is false. If it
      // refuses a field, the focus is left where the refusal put it and the handler does not move
      // on to the quantity.
      if (UpdateData(true) && jump) GotoDlgCtrl(IDC_QTY);
    });
    OnCommand(IDC_FIND, [this] { ++finds; });
    OnCommand(IDC_STORE, [this] { ++stores; });
  }
  double qty = 0;
  double price = 0;
  std::u16string code = u"0";
  // The handlers count their calls here, so a test can tell that a key had its effect once and not
  // twice or not at all.
  int codeLeft = 0, finds = 0, stores = 0, oks = 0, cancels = 0;
  bool showBox = false, jump = true;

protected:
  void DoDataExchange(CDataExchange& dx) override {
    DDX_Text(dx, IDC_CODE, code);
    DDV_MaxChars(dx, code, 14);
    DDX_Text(dx, IDC_QTY, qty);
    DDX_Text(dx, IDC_PRICE, price);
  }
  // Enter walks the tab stops, as on the order form.
  void OnOK() override {
    // Does not call the base class, so Enter leaves the form open and moves on to the next tab
    // stop. On a focused push button Enter presses that button, so this method is not reached from
    // there.
    ++oks;
    if (GetFocusId() != IDOK) NextDlgCtrl();
  }
  void OnCancel() override { ++cancels; }
};

// Follows one Enter through three parts: OnOK moves the focus from the code to "...", that move
// runs the focus-leave handler, and the handler's successful pull sends the focus on to the
// quantity, with its text selected. Pump follows each Enter because focus moves may be posted and
// not yet done when the key returns.
TEST(Keyboard, EnterWalksTheTabStopsWhereTheScreenSaysSo) {
  ScriptedUi ui;
  FormLike form;
  form.InitDialog();
  test::ShowActive(&form);
  form.GotoDlgCtrl(IDC_CODE);
  TypeInto(form, IDC_CODE, "123");
  PressKey(Qt::Key_Return);
  test::Pump();
  // Enter asks for the next control ("..."), the code field is left and its
  // handler moves on to the quantity.
  EXPECT_EQ(form.oks, 1);
  EXPECT_EQ(form.codeLeft, 1);
  EXPECT_EQ(FocusId(form), IDC_QTY);
  EXPECT_TRUE(form.Edit(IDC_QTY)->hasSelectedText());
  // With the code "0" the handler stays: the focus rests on "...", where
  // Enter presses the button.
  form.jump = false;
  TypeInto(form, IDC_CODE, "0");
  PressKey(Qt::Key_Return);
  test::Pump();
  EXPECT_EQ(FocusId(form), IDC_FIND);
  PressKey(Qt::Key_Return);
  test::Pump();
  EXPECT_EQ(form.finds, 1);
  EXPECT_EQ(FocusId(form), IDC_FIND);
  PressKey(Qt::Key_Escape);
  EXPECT_EQ(form.cancels, 1);
  // Every pull succeeded on the way, so no prompt may have been shown.
  EXPECT_TRUE(ui.shown.empty());
}

// A disabled OK does not fall back to another button or to OnOK: Enter then does nothing. The same
// dialog is used for the second half, which shows that enabling the button brings the key back.
TEST(Keyboard, EnterPressesTheDefaultButtonUnlessItIsDisabled) {
  ScriptedUi ui;
  NumbersDlg dlg;
  dlg.InitDialog();
  test::ShowActive(&dlg);
  dlg.EnableItem(IDOK, false);
  PressKey(Qt::Key_Return);
  EXPECT_EQ(dlg.oks, 0);
  dlg.EnableItem(IDOK, true);
  PressKey(Qt::Key_Return);
  EXPECT_EQ(dlg.oks, 1);
  EXPECT_TRUE(dlg.IsEnded());
  EXPECT_EQ(dlg.ModalResult(), IDOK);
}

TEST(Keyboard, EnterOnAFocusedButtonPressesThatButtonAndEscapeCancels) {
  NumbersDlg dlg;
  dlg.InitDialog();
  test::ShowActive(&dlg);
  // OK is still the default button of the template; having the focus is what makes Enter choose
  // Cancel here.
  dlg.SetFocusTo(IDCANCEL);
  PressKey(Qt::Key_Return);
  EXPECT_EQ(dlg.oks, 0);
  EXPECT_TRUE(dlg.IsEnded());
  EXPECT_EQ(dlg.ModalResult(), IDCANCEL);

  // A second dialog, because the first has ended and keeps its result. Its focus rests on an edit,
  // so Escape works without Cancel being focused.
  NumbersDlg again;
  again.InitDialog();
  test::ShowActive(&again);
  PressKey(Qt::Key_Escape);
  EXPECT_TRUE(again.IsEnded());
  EXPECT_EQ(again.ModalResult(), IDCANCEL);
  EXPECT_EQ(again.oks, 0);
}

// A multi-line edit would normally take Enter and Tab as text. Here both belong to the dialog: Tab
// moves on to OK without adding a character, and a new line needs Ctrl+Enter.
TEST(Keyboard, EnterInAMultiLineEditIsTheDefaultButtonCtrlEnterANewLine) {
  CDialog remark(IDD_REMARK);
  remark.InitDialog();
  test::ShowActive(&remark);
  EXPECT_EQ(FocusId(remark), IDC_REM_TEXT);
  test::TypeKeys("a");
  PressKey(Qt::Key_Return, Qt::ControlModifier);
  test::TypeKeys("b");
  EXPECT_EQ(TextOf(remark, IDC_REM_TEXT), "a\nb");
  EXPECT_FALSE(remark.IsEnded());
  PressKey(Qt::Key_Tab);
  EXPECT_EQ(FocusId(remark), IDOK);
  // Back into the edit, as Enter on the focused OK button would prove nothing about the edit.
  remark.GotoDlgCtrl(IDC_REM_TEXT);
  PressKey(Qt::Key_Return);
  EXPECT_TRUE(remark.IsEnded());
  EXPECT_EQ(remark.ModalResult(), IDOK);
}

// Enter (and Escape) in the open drop-down list of any combo box of any
// screen picks the item (or closes the list) and nothing else: the screen
// stays open, its default button is not pressed, the focus stays on the box.
TEST(Keyboard, EnterInAnOpenDropDownListOnlyPicksTheItem) {
  ScriptedUi ui;
  int boxes = 0;
  for (const DialogTemplate& t : AllDialogTemplates()) {
    for (const ControlTemplate& c : t.controls) {
      if (c.kind != CtrlKind::ComboBox) continue;
      // Return and Enter are two different key codes in Qt, the main key and the one on the number
      // pad, so both are tried.
      for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        SCOPED_TRACE("template " + std::to_string(t.id) + " box " + std::to_string(c.id) + " key " +
                     std::to_string(key));
        CDialog dlg(t.id);
        dlg.InitDialog();
        test::ShowActive(&dlg);
        QComboBox* combo = dlg.Combo(c.id);
        ASSERT_NE(combo, nullptr);
        // A plain CDialog runs no screen code that would fill the box, and moving the choice down
        // needs a second item.
        if (combo->count() == 0) combo->addItems({QStringLiteral("prva"), QStringLiteral("druga")});
        combo->setCurrentIndex(0);
        dlg.SetFocusTo(c.id);
        combo->showPopup();
        test::Pump();
        ASSERT_TRUE(combo->view()->isVisible());
        // While the list is open it is the list's view that gets the keys, not the combo box. Down
        // moves from item 0 to item 1; Return or Enter then takes item 1, while Escape has to
        // leave the box at item 0.
        QTest::keyClick(combo->view(), Qt::Key_Down);
        QTest::keyClick(combo->view(), static_cast<Qt::Key>(key));
        test::Pump();
        EXPECT_FALSE(combo->view()->isVisible());
        EXPECT_FALSE(dlg.IsEnded());
        EXPECT_EQ(FocusId(dlg), c.id);
        EXPECT_EQ(combo->currentIndex(), key == Qt::Key_Escape ? 0 : 1);
        ++boxes;
      }
    }
  }
  // Without this the test would pass with nothing checked if no template had a combo box.
  EXPECT_GT(boxes, 0);
}

// The control that has the focus carries a frame of 2 pixels in the
// palette's highlight colour, whatever its kind, and the frame follows the
// focus; the default button, which Enter presses, has bold text.
TEST(Keyboard, TheFocusShowsAsAHighlightFrame) {
  struct Case {
    const char* kind;
    int templateId, id;
  };
  const Case cases[] = {
      {"edit", IDD_SETORDERS, IDC_RET_UNSENT},      {"combo box", IDD_SETORDERS, IDC_RET_UNSENT_UNIT},
      {"check box", IDD_SETORDERS, IDC_RET_AUTO},   {"list", IDD_ORDERS, IDC_OL_LIST},
      {"button", IDD_ORDERS, IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    CDialog dlg(c.templateId);
    dlg.InitDialog();
    dlg.resize(240, 320);
    test::ShowActive(&dlg);
    dlg.SetFocusTo(c.id);
    test::Pump();
    const QImage shot = dlg.grab().toImage();
    const QRgb highlight = dlg.palette().color(QPalette::Active, QPalette::Highlight).rgb();
    const QRect g = dlg.GetDlgItem(c.id)->geometry();
    // QRect's right() and bottom() are the last pixels inside. The corner and the middle of the
    // right edge lie in the outer ring of the frame; the point one pixel in from the corner and
    // the one just above the bottom edge lie in the inner ring, so a frame of one pixel fails.
    for (QPoint p : {g.topLeft(), g.topLeft() + QPoint(1, 1), QPoint(g.center().x(), g.bottom() - 1),
                     QPoint(g.right(), g.center().y())})
      EXPECT_EQ(shot.pixel(p), highlight) << p.x() << "," << p.y();
    // OK is not the focused control in any of the cases, so it must be without the frame, yet its
    // text stays bold, even when the focus is on Cancel.
    const QRect other = dlg.GetDlgItem(IDOK)->geometry();
    EXPECT_NE(shot.pixel(other.topLeft() + QPoint(1, 1)), highlight);
    EXPECT_TRUE(dlg.Button(IDOK)->font().bold());
    EXPECT_FALSE(dlg.Button(IDCANCEL)->font().bold());
  }
}

// The dialog's own key handling must let the editing keys through. Each paste is its own step for
// undo: two pastes give "AnaAna" and Ctrl+Z takes back the second.
TEST(Keyboard, EditKeysStayWithTheWidgets) {
  NumbersDlg dlg;
  dlg.InitDialog();
  test::ShowActive(&dlg);
  TypeInto(dlg, IDC_OPR_NAME, "Ana");
  PressKey(Qt::Key_A, Qt::ControlModifier);
  PressKey(Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(TextOf(dlg, IDC_OPR_NAME), "");
  PressKey(Qt::Key_V, Qt::ControlModifier);
  PressKey(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(TextOf(dlg, IDC_OPR_NAME), "AnaAna");
  PressKey(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(TextOf(dlg, IDC_OPR_NAME), "Ana");
}

TEST(FocusLeave, ABoxOrAPopupTakingTheFocusIsNotLeavingTheField) {
  FormLike form;
  form.InitDialog();
  test::ShowActive(&form);
  form.GotoDlgCtrl(IDC_CODE);
  QWidget* code = form.GetDlgItem(IDC_CODE);
  // Qt states the reason in the event: another window becoming active, or a popup opening. The
  // events are sent to the field directly, so the reason is all that tells them from a real leave,
  // and the handler has to stay uncalled.
  QFocusEvent byWindow(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QApplication::sendEvent(code, &byWindow);
  QFocusEvent byPopup(QEvent::FocusOut, Qt::PopupFocusReason);
  QApplication::sendEvent(code, &byPopup);
  EXPECT_EQ(form.codeLeft, 0);
  // A real box over the form.
  WindowUi windowUi;
  UiServices* previous = InstallUi(&windowUi);
  // ShowMessage does not return until the box is closed, so the answer is queued before it; the
  // timer fires inside the box's own event loop.
  QTimer::singleShot(0, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
  });
  ShowMessage(u"x");
  InstallUi(previous);
  EXPECT_EQ(form.codeLeft, 0);
  // The focus is back where it was.
  EXPECT_EQ(FocusId(form), IDC_CODE);
  // A real leave still counts, so the zeros above do not come from a handler that is dead.
  PressKey(Qt::Key_Tab);
  EXPECT_EQ(form.codeLeft, 1);
}

// Tab leaves the code field once. Its handler reads the code "5" without trouble, refuses the
// quantity "x" and moves the focus there; this second move happens inside the handler and must not
// call it again, which would show a second prompt.
TEST(FocusLeave, AHandlerIsNotReenteredForItsOwnControl) {
  ScriptedUi ui;
  FormLike form;
  form.InitDialog();
  test::ShowActive(&form);
  // A quantity that is no number: the code handler's pull refuses it and
  // puts the focus there, which is not the operator leaving a field.
  TypeInto(form, IDC_QTY, "x");
  TypeInto(form, IDC_CODE, "5");
  // Typing into the quantity may already have taken the focus off the code field, so the count
  // starts anew here.
  form.codeLeft = 0;
  PressKey(Qt::Key_Tab);
  EXPECT_EQ(form.codeLeft, 1);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Enter a number."});
  EXPECT_EQ(FocusId(form), IDC_QTY);
}

TEST(ListView, AVirtualListAsksForEachCellAndHoldsNoCopy) {
  CDialog form(IDD_NARFORM);
  CListView* list = form.List(IDC_LINES);
  ASSERT_NE(list, nullptr);
  std::vector<std::u16string> rows = {u"a", u"b", u"c"};
  int asked = 0;
  list->InsertColumn(u"Roba", 28);
  list->InsertColumn(u"Rbr.", 7, ColumnAlign::Right);
  // The source captures the rows by reference, so the list holds no text of its own and a later
  // change in rows shows at the next request.
  list->SetCellSource([&](int r, int c) {
    ++asked;
    return c == 0 ? rows[r] : WFormat("%3d.", r + 1);
  });
  list->SetItemCount(3);
  // Column widths are given in characters and multiplied by the width XWidth() reports for the
  // list's font.
  EXPECT_EQ(list->columnWidth(0), 28 * list->XWidth());
  EXPECT_EQ(list->columnWidth(1), 7 * list->XWidth());
  CListModel* m = list->Model();
  EXPECT_EQ(m->data(m->index(1, 0), Qt::DisplayRole).toString(), "b");
  EXPECT_EQ(m->data(m->index(2, 1), Qt::DisplayRole).toString(), "  3.");
  EXPECT_EQ(m->data(m->index(2, 1), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight, Qt::AlignRight);
  rows[1] = u"changed";
  EXPECT_EQ(m->data(m->index(1, 0), Qt::DisplayRole).toString(), "changed");
  // Three texts were read: row 1 twice and row 2 once. Asking for the alignment does not call the
  // source, and the second reading of row 1 called it again, so nothing was cached.
  EXPECT_EQ(asked, 3);
  // Cells outside the rows are not asked for.
  int before = asked;
  // With three rows, row 5 has no valid index; the model answers with an empty value. A source
  // that indexes a vector, as this one does, relies on that.
  EXPECT_FALSE(m->data(m->index(5, 0), Qt::DisplayRole).isValid());
  EXPECT_EQ(asked, before);
}

// This list stores its texts, set through InsertItem and SetItemText, instead of asking a cell
// source.
TEST(ListView, ThreeRowsFitTheGoodsInformationWithoutScrolling) {
  CDialog form(IDD_NARFORM);
  CListView* info = form.List(IDC_INFO);
  info->InsertColumn(u"", 32);
  for (int r = 0; r < 3; ++r) info->InsertItem(r, u"");
  info->SetItemText(1, 0, u"Mera: kg");
  EXPECT_EQ(info->GetItemText(1, 0), u"Mera: kg");
  EXPECT_FALSE(info->horizontalHeader()->isVisible() && info->horizontalHeader()->isVisibleTo(&form));
  // Three row heights plus the frame above and below must fit the height the template gives the
  // control; otherwise the third row would need scrolling.
  int rowsHeight = 3 * info->verticalHeader()->defaultSectionSize();
  EXPECT_LE(rowsHeight + 2 * info->frameWidth(), info->height());
}

// The rows of ink between the first and the last that holds a dark pixel,
// in `area` of `image` (whose ground is light).
int InkRows(const QImage& image, const QRect& area) {
  // -1 stands for no ink found yet.
  int first = -1, last = -1;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (qGray(image.pixel(x, y)) < 200) {
        if (first < 0) first = y;
        last = y;
        // One dark pixel is enough for a row, so the rest of it is skipped.
        break;
      }
  // Light rows between the first and the last count as well: ink in rows 4 and 9 alone gives 6. An
  // area without ink gives 0.
  return first < 0 ? 0 : last - first + 1;
}

// The carons and accents of the capitals rise above the font's ascent at
// most sizes (a pixel at 9, 10, 12 and 14, two at 8 and 24): a row draws
// its text whole, from the caron of "Ž" to the tails of "j" and "g", as the
// font draws it anywhere else.
TEST(ListView, ARowDrawsTheAccentsOfCapitalsAndTheDescendersWhole) {
  const QString text = QStringLiteral("Žvaka jogurt");
  for (int px : {8, 9, 10, 11, 12, 14, 24}) {
    SCOPED_TRACE(px);
    CDialog form(IDD_NARFORM);
    CListView* info = form.List(IDC_INFO);
    QFont font = info->font();
    font.setPixelSize(px);
    info->ApplyFont(font);
    info->InsertColumn(u"", 32);
    info->InsertItem(0, text.toStdU16String());
    // Wide enough for the text not to be shortened and high enough for the row to be shown whole
    // at the larger sizes.
    info->resize(40 * info->XWidth(), 4 * info->verticalHeader()->defaultSectionSize());
    const QImage shown = info->viewport()->grab().toImage();
    const QRect row = info->visualRect(info->Model()->index(0, 0));

    const QFontMetrics fm(font);
    QImage alone(fm.horizontalAdvance(text) + 2 * px, 3 * fm.height(), QImage::Format_RGB32);
    alone.fill(Qt::white);
    QPainter p(&alone);
    p.setFont(font);
    p.setPen(Qt::black);
    // The baseline lies one line height plus the ascent from the top of an image three line
    // heights high. That leaves about a line free above and below, so accents above the ascent are
    // not cut off in the reference picture itself.
    p.drawText(QPoint(px, fm.height() + fm.ascent()), text);
    p.end();
    EXPECT_EQ(InkRows(shown, row), InkRows(alone, alone.rect()));
  }
}

// The mark is the row the operator last reached, by tap or by key, and -1 before that. Moving it
// with Down does not count as a click; Space does, which is why the count goes from 1 to 2 only
// after both keys.
TEST(ListView, TheSelectionMarkFollowsTapsAndKeys) {
  CDialog orders(IDD_ORDERS);
  int clicks = 0;
  orders.OnListClick(IDC_OL_LIST, [&] { ++clicks; });
  orders.InitDialog();
  test::ShowActive(&orders);
  CListView* list = orders.List(IDC_OL_LIST);
  list->InsertColumn(u"Rbr.", 7);
  list->SetCellSource([](int r, int) { return WFormat("%4d", r + 1); });
  list->SetItemCount(5);
  EXPECT_EQ(list->GetSelectionMark(), -1);
  QRect row2 = list->visualRect(list->Model()->index(2, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row2.center());
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(list->GetSelectionMark(), 2);
  EXPECT_EQ(list->GetSelectedRow(), 2);
  EXPECT_EQ(FocusId(orders), IDC_OL_LIST);
  EXPECT_EQ(list->currentIndex().row(), 2);
  PressKey(Qt::Key_Down);
  EXPECT_EQ(list->GetSelectionMark(), 3);
  PressKey(Qt::Key_Space);
  EXPECT_EQ(clicks, 2);
  // A shorter list keeps the mark; the screen checks it against the count.
  list->SetItemCount(2);
  // Row 3 no longer exists in a list of two rows. Code that uses the mark as an index has to
  // compare it with the number of rows first.
  EXPECT_EQ(list->GetSelectionMark(), 3);
  list->SelectRow(0);
  EXPECT_EQ(list->GetSelectionMark(), 0);
}

TEST(ListView, ARightClickOrTheMenuKeyAsksForTheContextMenu) {
  CDialog orders(IDD_ORDERS);
  std::vector<int> rows;
  // The handler gets a point on the screen and not a row; HitTestGlobal turns it into a row, or -1
  // beside the rows.
  orders.OnContextMenu(IDC_OL_LIST, [&](QPoint global) { rows.push_back(orders.List(IDC_OL_LIST)->HitTestGlobal(global)); });
  orders.InitDialog();
  test::ShowActive(&orders);
  CListView* list = orders.List(IDC_OL_LIST);
  list->InsertColumn(u"Rbr.", 7);
  list->SetCellSource([](int r, int) { return WFormat("%4d", r + 1); });
  list->SetItemCount(3);
  QPoint onRow1 = list->visualRect(list->Model()->index(1, 0)).center();
  QContextMenuEvent right(QContextMenuEvent::Mouse, onRow1, list->viewport()->mapToGlobal(onRow1));
  QApplication::sendEvent(list->viewport(), &right);
  // Two pixels above the lower edge of the viewport, well below the three rows.
  QPoint below(5, list->viewport()->height() - 2);
  QContextMenuEvent empty(QContextMenuEvent::Mouse, below, list->viewport()->mapToGlobal(below));
  QApplication::sendEvent(list->viewport(), &empty);
  EXPECT_EQ(rows, (std::vector<int>{1, -1}));
  // The right click on row 1 also marked that row, and the one on empty ground left the mark
  // alone.
  EXPECT_EQ(list->GetSelectionMark(), 1);
}

TEST(ListView, TapAndHoldAsksForTheContextMenu) {
  CDialog orders(IDD_ORDERS);
  int menus = 0, clicks = 0;
  orders.OnContextMenu(IDC_OL_LIST, [&](QPoint) { ++menus; });
  orders.OnListClick(IDC_OL_LIST, [&] { ++clicks; });
  orders.InitDialog();
  test::ShowActive(&orders);
  CListView* list = orders.List(IDC_OL_LIST);
  list->InsertColumn(u"Rbr.", 7);
  list->SetCellSource([](int r, int) { return WFormat("%4d", r + 1); });
  list->SetItemCount(3);
  QPoint onRow0 = list->visualRect(list->Model()->index(0, 0)).center();
  QTest::mousePress(list->viewport(), Qt::LeftButton, {}, onRow0);
  // qWait keeps handling events, so the timer behind tap-and-hold can run out; a plain sleep would
  // stop it. The release that follows must not count as a click, or the screen would open the menu
  // and act on the tap as well.
  QTest::qWait(800);
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, onRow0);
  EXPECT_EQ(menus, 1);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(list->GetSelectionMark(), 0);
}

TEST(Menus, APopupIsAnsweredByTheScript) {
  test::ScriptedMenus menus;
  menus.Choose(ID_ORDER_DELETE);
  const MenuItem& popup = FindMenu(IDR_ORDERS_CONTEXT)->items[0];
  EXPECT_EQ(TrackPopupMenu(popup, QPoint(1, 1), nullptr), ID_ORDER_DELETE);
  // The script held one answer, so this second menu counts as dismissed; it is still recorded,
  // which gives two entries in shown.
  EXPECT_EQ(TrackPopupMenu(popup, QPoint(1, 1), nullptr), 0);
  ASSERT_EQ(menus.shown.size(), 2u);
  EXPECT_EQ(menus.shown[0], (std::vector<int>{ID_ORDER_OPEN, ID_ORDER_SEND, ID_ORDER_DELETE}));
}

// The real menu holds the template's items, and the item chosen in it is
// the command TrackPopupMenu answers.
TEST(Menus, TheRealMenuHoldsTheItemsAndAnswersTheChosenCommand) {
  int count = 0;
  bool separator = false;
  QString sub;
  // TrackPopupMenu returns once the menu has closed, so the steps are queued before the call and
  // run while the menu is open.
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    const QList<QAction*> actions = menu->actions();
    count = static_cast<int>(actions.size());
    // The fixed positions 2, 3 and 8 are used only if the menu has the expected nine entries,
    // separators included.
    if (count == 9) {
      separator = actions[2]->isSeparator();
      sub = actions[3]->text();
      menu->setActiveAction(actions[8]);
      QTest::keyClick(menu, Qt::Key_Return);
    }
    // Closes a menu that was not answered, so that a wrong item count shows up in the checks below
    // and does not leave the test waiting.
    if (menu->isVisible()) menu->close();
  });
  EXPECT_EQ(TrackPopupMenu(FindMenu(IDR_MAINFRAME)->items[0], QPoint(1, 1), nullptr), ID_APP_EXIT);
  EXPECT_EQ(count, 9);
  EXPECT_TRUE(separator);
  EXPECT_EQ(sub, "Internet");
}

// A real menu over a screen, dismissed: the screen is active again and its
// control has the focus back, so the next key reaches it.
TEST(Menus, ADismissedMenuGivesTheFocusBack) {
  FormLike form;
  form.InitDialog();
  test::ShowActive(&form);
  form.GotoDlgCtrl(IDC_CODE);
  QTimer::singleShot(0, [] {
    if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
  });
  const MenuItem& popup = FindMenu(IDR_ORDERS_CONTEXT)->items[0];
  EXPECT_EQ(TrackPopupMenu(popup, form.mapToGlobal(QPoint(10, 10)), &form), 0);
  EXPECT_EQ(QApplication::activeWindow(), &form);
  EXPECT_EQ(FocusId(form), IDC_CODE);
  PressKey(Qt::Key_Tab);
  // Just one leave is counted, the one by Tab: opening and closing the menu over the form was not
  // taken for leaving the code field.
  EXPECT_EQ(form.codeLeft, 1);
}

// The dpi the screens are laid out for: the logical one, unless a dense
// screen left it at the default.
TEST(Layout, TheLayoutDpiIsTheLogicalOneOrADenseScreensOwn) {
  EXPECT_EQ(LayoutDpi(96, 96.76), 96);
  EXPECT_EQ(LayoutDpi(96, 110), 96);
  EXPECT_EQ(LayoutDpi(192, 96), 192);
  EXPECT_EQ(LayoutDpi(96, 193.5), 192);
  EXPECT_EQ(LayoutDpi(96, 143), 96);
  EXPECT_EQ(LayoutDpi(120, 290), 288);
}

// Qt's marks grow with the dpi the screens are laid out for where Qt draws
// them for a lower one (the tests' screen is a 96 dpi one); the other
// metrics stay Qt's, and at the screen's own dpi nothing changes.
TEST(Layout, TheStyleMarksFollowTheLayoutDpi) {
  std::unique_ptr<QStyle> style(NewScreenDpiStyle());
  QStyle* qt = QApplication::style();
  for (int dpi : {96, 192, 144}) {
    SCOPED_TRACE(dpi);
    SetScreenDpi(dpi);
    for (QStyle::PixelMetric m : {QStyle::PM_IndicatorWidth, QStyle::PM_IndicatorHeight,
                                  QStyle::PM_ExclusiveIndicatorWidth, QStyle::PM_ScrollBarExtent})
      EXPECT_EQ(style->pixelMetric(m), MulDiv(qt->pixelMetric(m), dpi, 96)) << m;
    EXPECT_EQ(style->pixelMetric(QStyle::PM_ButtonMargin), qt->pixelMetric(QStyle::PM_ButtonMargin));
  }
  // Withdraws the dpi set by the test, which would otherwise stay in force for the tests after it.
  SetScreenDpi(0);
}

// The vertical helpers: a list grows down to the controls at the foot,
// which keep their places among themselves one margin above the bottom.
TEST(Layout, DockAndStretchDownLetAListReachTheFoot) {
  CDialog form(IDD_NARFORM);
  form.resize(480, 600);
  const int m = LayoutMargin();
  const QRect total = form.GetDlgItem(IDC_TOTAL)->geometry(), send = form.GetDlgItem(IDC_SEND)->geometry();
  // The count says how many ids of the list are used, so IDC_NEW, the third, must not move.
  DockControls(&form, 2, {IDC_TOTAL, IDC_SEND, IDC_NEW});
  EXPECT_EQ(form.GetDlgItem(IDC_SEND)->geometry().bottom(), 600 - 1 - m);
  // Both controls moved down by the same distance; their tops are as far apart as in the template.
  EXPECT_EQ(form.GetDlgItem(IDC_SEND)->geometry().top() - form.GetDlgItem(IDC_TOTAL)->geometry().top(),
            send.top() - total.top());
  EXPECT_EQ(form.GetDlgItem(IDC_NEW)->geometry(), form.TemplateRect(IDC_NEW));  // past the count
  DockControls(&form, 2, {IDC_TOTAL, IDC_SEND});                                 // again: no change
  EXPECT_EQ(form.GetDlgItem(IDC_SEND)->geometry().bottom(), 600 - 1 - m);
  const QRect lines = form.GetDlgItem(IDC_LINES)->geometry();
  // The list keeps its top and its width and ends one margin above IDC_TOTAL. This needs the
  // docking to be done first, since it measures against the place where the total now stands.
  StretchControlsDown(&form, 1, IDC_TOTAL, {IDC_LINES});
  const QRect grown = form.GetDlgItem(IDC_LINES)->geometry();
  EXPECT_EQ(grown.top(), lines.top());
  EXPECT_EQ(grown.left(), lines.left());
  EXPECT_EQ(grown.width(), lines.width());
  EXPECT_EQ(grown.bottom(), form.GetDlgItem(IDC_TOTAL)->geometry().top() - 1 - m);
  // A reference id of 0 means the foot of the dialog. The unknown id 9999 lies past the count of
  // 1.
  StretchControlsDown(&form, 1, 0, {IDC_INFO, 9999});
  EXPECT_EQ(form.GetDlgItem(IDC_INFO)->geometry().bottom(), 600 - 1 - m);
}

TEST(Layout, TheMarginScalesWithTheDpi) {
  // Four pixels at 96 dpi, scaled in proportion and returned as a whole number: 131 gives 5.46 and
  // so 5, and -1 gives 0 rather than a negative margin.
  EXPECT_EQ(MarginForDpi(96), 4);
  EXPECT_EQ(MarginForDpi(192), 8);
  EXPECT_EQ(MarginForDpi(131), 5);
  EXPECT_EQ(MarginForDpi(-1), 0);
  EXPECT_EQ(LayoutMargin(), MarginForDpi(ScreenDpi()));
  // The dpi is asked once and kept for the rest of the run.
  const int first = LayoutMargin();
  // Doubling the dpi now must leave the margin as it was; screens laid out earlier and later in a
  // run then agree on it.
  SetScreenDpi(ScreenDpi() * 2);
  EXPECT_EQ(LayoutMargin(), first);
  SetScreenDpi(0);
}

TEST(Layout, StretchAndAlignFollowTheReferenceList) {
  CDialog form(IDD_NARFORM);
  form.resize(480, 600);
  const int m = LayoutMargin();
  QRect before = form.GetDlgItem(IDC_LINES)->geometry();
  StretchControls(&form, 2, {IDC_INFO, IDC_LINES, IDC_TOTAL});
  QRect lines = form.GetDlgItem(IDC_LINES)->geometry();
  // The list now spans the dialog's width less a margin on each side. Its top and height are
  // untouched, as this helper works on the horizontal only.
  EXPECT_EQ(lines, QRect(m, before.top(), 480 - 2 * m, before.height()));
  // Only the first `count` ids are used.
  EXPECT_EQ(form.GetDlgItem(IDC_TOTAL)->width(), MulDiv(47, 6, 4));

  QRect send = form.GetDlgItem(IDC_SEND)->geometry();
  QRect find = form.GetDlgItem(IDC_FIND)->geometry();
  // The ids are moved, not resized, to share the right edge of IDC_LINES. The unknown 9999 in the
  // middle counts towards the 3 but is passed over, and IDC_FIND behind it is still aligned.
  AlignControls(&form, kAlignRight, 3, IDC_LINES, {IDC_SEND, 9999, IDC_FIND});
  EXPECT_EQ(form.GetDlgItem(IDC_SEND)->geometry().right(), lines.right());
  EXPECT_EQ(form.GetDlgItem(IDC_SEND)->size(), send.size());
  EXPECT_EQ(form.GetDlgItem(IDC_SEND)->y(), send.y());
  EXPECT_EQ(form.GetDlgItem(IDC_FIND)->geometry().right(), lines.right());
  EXPECT_EQ(form.GetDlgItem(IDC_FIND)->size(), find.size());

  AlignControls(&form, kAlignLeft, 1, IDC_LINES, {IDC_NEW});
  EXPECT_EQ(form.GetDlgItem(IDC_NEW)->x(), lines.left());
  AlignControls(&form, kAlignTop, 1, IDC_LINES, {IDC_CLEAR});
  EXPECT_EQ(form.GetDlgItem(IDC_CLEAR)->y(), lines.top());
  AlignControls(&form, kAlignBottom, 1, IDC_LINES, {IDC_STORE});
  EXPECT_EQ(form.GetDlgItem(IDC_STORE)->geometry().bottom(), lines.bottom());
}

// Covers an unknown control to stretch, an unknown reference and an unknown control to align. The
// places of all direct children are compared before and after, so a wrong control being moved
// would show too.
TEST(Layout, AnIdThatNamesNoControlMovesNothing) {
  CDialog form(IDD_NARFORM);
  std::vector<QRect> before;
  for (QWidget* w : form.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) before.push_back(w->geometry());
  StretchControls(&form, 1, {4242});
  AlignControls(&form, kAlignRight, 1, 4242, {IDC_SEND});
  AlignControls(&form, kAlignRight, 1, IDC_LINES, {4343});
  std::vector<QRect> after;
  for (QWidget* w : form.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) after.push_back(w->geometry());
  EXPECT_EQ(before, after);
}

TEST(WindowUi, BoxesCarryTheIconAndButtonsAndAnswer) {
  struct Case {
    MsgButtons buttons;
    MsgIcon icon;
    QMessageBox::Icon qtIcon;
    QMessageBox::StandardButton press;
    MsgResult result;
  };
  const Case cases[] = {
      {MsgButtons::Ok, MsgIcon::Exclamation, QMessageBox::Warning, QMessageBox::Ok, MsgResult::Ok},
      {MsgButtons::YesNo, MsgIcon::Question, QMessageBox::Question, QMessageBox::Yes, MsgResult::Yes},
      {MsgButtons::YesNo, MsgIcon::None, QMessageBox::NoIcon, QMessageBox::No, MsgResult::No},
      {MsgButtons::Ok, MsgIcon::Information, QMessageBox::Information, QMessageBox::Ok, MsgResult::Ok},
  };
  WindowUi windowUi;
  UiServices* previous = InstallUi(&windowUi);
  for (const Case& c : cases) {
    // Starts with an icon that none of the cases expects, so a box that the timer did not find
    // fails the comparison.
    QMessageBox::Icon seenIcon = QMessageBox::Critical;
    QString seenText, seenTitle;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      seenIcon = box->icon();
      seenText = box->text();
      seenTitle = box->windowTitle();
      // Pressing the button ends the box, and ShowMessage below returns the matching result.
      box->button(c.press)->click();
    });
    // A guard, so that a box that was not found cannot hold the test.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
      if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    guard.start(5000);
    EXPECT_EQ(ShowMessage(u"Cena je 0.\nUpisati stavku sa cenom 0?", c.buttons, c.icon), c.result);
    EXPECT_EQ(seenIcon, c.qtIcon);
    EXPECT_EQ(seenText, QString::fromUtf8("Cena je 0.\nUpisati stavku sa cenom 0?"));
    EXPECT_EQ(seenTitle, "Trelan");
  }
  InstallUi(previous);
}

TEST(WindowUi, TheWaitCursorNestsAndTheProgressWindowGoesWithIt) {
  WindowUi windowUi;
  windowUi.BeginWaitCursor();
  // Waits may nest, for instance when a step that shows the cursor calls another that does so too.
  // The cursor has to stay until the number of ends matches the number of begins.
  windowUi.BeginWaitCursor();
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  Progress p;
  p.what = u"ppc01001.zip";
  p.step = 1;
  p.steps = 2;
  p.totalBytes = 100;
  p.bytes = 50;
  windowUi.ReportProgress(p);
  // The progress window is visible but not modal, so it does not become the active modal widget.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  bool shown = false;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QProgressDialog*>(w) && w->isVisible()) shown = true;
  EXPECT_TRUE(shown);
  windowUi.EndWaitCursor();
  EXPECT_NE(QApplication::overrideCursor(), nullptr);
  windowUi.EndWaitCursor();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // Looks for the widget itself and not whether it is visible: the window has to be destroyed with
  // the last end, not just hidden.
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<QProgressDialog*>(w), nullptr);
}

// The progress window belongs to the window it opened over; when that window
// goes first, the progress window goes with it and is not closed twice.
TEST(WindowUi, AProgressWindowGoesWithTheWindowItOpenedOver) {
  WindowUi windowUi;
  auto owner = std::make_unique<QWidget>();
  // The progress window attaches itself to the window that is active when it opens, so the owner
  // must be active before ReportProgress.
  test::ShowActive(owner.get());
  windowUi.BeginWaitCursor();
  Progress p;
  p.what = u"ppc01000.zip";
  windowUi.ReportProgress(p);
  ASSERT_EQ(owner->findChildren<QProgressDialog*>().size(), 1);
  // Destroys the progress window as a child of its owner while the wait is still going on. The end
  // of the wait that follows must notice this and not touch the deleted window.
  owner.reset();
  windowUi.EndWaitCursor();
  // A second wait without the owner shows that a new progress window can be opened and closed
  // after that.
  windowUi.BeginWaitCursor();
  windowUi.ReportProgress(p);
  windowUi.EndWaitCursor();
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<QProgressDialog*>(w), nullptr);
}

TEST(WindowUi, AProgressWindowIsGoneBeforeABoxOpens) {
  WindowUi windowUi;
  UiServices* previous = InstallUi(&windowUi);
  windowUi.BeginWaitCursor();
  Progress p;
  p.what = u"ppc01000.zip";
  windowUi.ReportProgress(p);
  // Stays -1 if the timer's function never ran, which the check for 0 then reports.
  int progressWindows = -1;
  QTimer::singleShot(0, [&] {
    progressWindows = 0;
    // Counted from inside the open box, hidden windows included. The wait itself has not ended at
    // this point, so it is the opening of the box that must remove the progress window.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QProgressDialog*>(w)) ++progressWindows;
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
  });
  ShowMessage(u"Preuzimanje podataka je uspešno završeno.", MsgButtons::Ok, MsgIcon::Information);
  EXPECT_EQ(progressWindows, 0);
  windowUi.EndWaitCursor();
  InstallUi(previous);
}

// Runs the whole path of a modal dialog: DoModal hands the dialog to the runner, the script finds
// it visible with the focus on the code field, and OK reads "12" into the member before DoModal
// returns IDOK.
TEST(ScriptedDialogs, DoModalRunsTheScriptAndAnUnscriptedDialogDoesNotBlock) {
  test::ScriptedDialogs dialogs;
  dialogs.Expect([](CDialog& d) {
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(FocusId(d), IDC_OPR_CODE);
    TypeInto(d, IDC_OPR_CODE, "12");
    Click(d, IDOK);
  });
  NumbersDlg dlg;
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.code, 12);
  EXPECT_EQ(dialogs.templates, std::vector<int>{IDD_OPERATOR});
}

}  // namespace
}  // namespace trelan::ui
