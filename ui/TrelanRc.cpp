// The program's resource script: every dialog template, menu, accelerator
// table, string and icon of the window, as data. Positions and sizes are in
// dialog units of the template font; controls are listed in template order,
// which is also the order of the Tab and Enter keys.
#include "ui/Resource.h"
#include "ui/Templates.h"

#include "ui/IconSvg.h"

namespace trelan::ui {

namespace {

using K = CtrlKind;
// Shared by all the templates below, whose dialog units are measured in this font, so another font
// here changes the size of each dialog as well as its letters. It must be defined above kDialogs:
// objects of one source file are built in the order of their definitions, and the templates copy
// this text while they are built.
const std::u16string kFont = u"MS Shell Dlg";
// The position of an item is its stored meaning. CSetOrdersDlg exchanges the two unit boxes by
// index, and EditRetention saves that index, so choosing "sati" stores 1. Reordering the items
// would silently change the meaning of configurations already saved, and a fourth item would also
// need the range 0 to 2 in CSetOrdersDlg::OnOK widened.
const std::vector<std::u16string> kUnits = {u"minuta", u"sati", u"dana"};

// A control row gives number, kind, text, x, y, width, height and style; the two unit boxes add
// their items. Row order is independent of position: in IDD_SETORDERS the "U redu" button is the
// first row though it lies at y 140, so moving a row changes the tab order but not the layout. By
// the Windows convention a combo box's height includes its dropped list, which is how IDC_DELIVERY
// at y 137 with height 32 reaches 169 in a template 163 high. In IDD_RBTRAZI the bottom buttons
// span 74 to 114 and 119 to 159, ending at the template's right edge.
const std::vector<DialogTemplate> kDialogs = {
    // About box.
    {IDD_ABOUTBOX, 156, 129, DS_CAPTION | DS_CAPTIONOK, u"About Trelan", kFont, 8, {
        {IDC_ABOUT_ICON,    K::Icon,   u"128",                           12, 12,  20, 20, 0},
        {IDC_ABOUT_VERSION, K::Static, u"Trelan v1.31",                  12, 36,  70,  8, 0},
        {IDC_ABOUT_CREDIT,  K::Static, u"Copyright (C) 2008-2011 Trelan", 12, 48, 123,  8, 0},
        {IDC_ABOUT_WEB,     K::Static, u"www.trelan.example",            12, 60, 123,  8, 0},
    }},

    // Order entry form: a child window without caption.
    {IDD_NARFORM, 159, 163, DS_CHILD, u"", kFont, 8, {
        {IDC_CODE,        K::Edit,       u"",          36,   2,  77, 12, ES_NUMBER | ES_RIGHT | ES_AUTOHSCROLL | WS_TABSTOP},
        {IDC_FIND,        K::PushButton, u"...",       122,  2,  21, 12, WS_TABSTOP},
        {IDC_QTY,         K::Edit,       u"",          32,  46,  28, 12, ES_RIGHT | WS_TABSTOP},
        {IDC_PRICE,       K::Edit,       u"",          88,  46,  28, 12, ES_RIGHT | WS_TABSTOP},
        {IDC_STORE,       K::PushButton, u"OK",        119, 46,  20, 12, WS_TABSTOP},
        {IDC_CLEAR,       K::PushButton, u"X",         145, 46,  13, 12, WS_TABSTOP},
        {IDC_LINES,       K::ListView,   u"",          1,   59, 157, 77, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDATA | WS_TABSTOP},
        {IDC_TOTAL,       K::Static,     u"0",         1,  137,  47, 12, SS_RIGHT | WS_BORDER},
        {IDC_DELIVERY,    K::ComboBox,   u"",          98, 137,  60, 32, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
        {IDC_NEW,         K::PushButton, u"Nova",      1,  150,  33, 12, WS_TABSTOP},
        {IDC_HEADER,      K::PushButton, u"Zaglavlje", 60, 150,  38, 12, WS_TABSTOP},
        {IDC_SEND,        K::PushButton, u"Pošalji",   125, 150, 33, 12, WS_TABSTOP},
        {IDC_CODE_LABEL,  K::Static,     u"Šifra:",    1,    4,  32, 10, 0},
        {IDC_INFO,        K::ListView,   u"",          1,   15, 157, 30, LVS_REPORT | LVS_NOCOLUMNHEADER | WS_TABSTOP},
        {IDC_QTY_LABEL,   K::Static,     u"Količina:", 1,   48,  29, 10, 0},
        {IDC_STATIC,      K::Static,     u"Dostava:",  61, 138,  33, 11, 0},
        {IDC_PRICE_LABEL, K::Static,     u"Cena:",     64,  48,  20, 10, 0},
    }},

    // Goods search.
    {IDD_RBTRAZI, 159, 163, DS_CAPTION, u"", kFont, 8, {
        {IDC_RB_NAME,        K::Edit,       u"",                             38, 14,  77,  12, ES_AUTOHSCROLL | WS_TABSTOP},
        {IDC_RB_SEARCH,      K::PushButton, u"Traži",                        119, 14, 40,  12, WS_TABSTOP},
        {IDC_RB_LIST,        K::ListView,   u"",                             1,  28, 158, 108, LVS_REPORT | LVS_OWNERDATA | WS_TABSTOP},
        {IDOK,               K::PushButton, u"U redu",                       74, 149, 40,  12, BS_DEFPUSHBUTTON | WS_TABSTOP},
        {IDCANCEL,           K::PushButton, u"Otkaži",                       119, 149, 40, 12, WS_TABSTOP},
        {IDC_RB_NAME_LABEL,  K::Static,     u"Naziv:",                       6,  16,  25,  10, 0},
        {IDC_RB_TITLE,       K::Static,     u"Pretraživanje robe po nazivu", 6,   2,  99,  10, 0},
        {IDC_RB_SIP,         K::SipPref,    u"SIP2",                         145, 0,  14,  14, WS_HIDDEN},
        {IDC_RB_PRICE,       K::Edit,       u"",                             1,  149, 30,  12, ES_CENTER | WS_DISABLED},
        {IDC_RB_STOCK,       K::Edit,       u"",                             37, 149, 30,  12, ES_RIGHT | WS_DISABLED},
        {IDC_RB_PRICE_LABEL, K::Static,     u"Cena:",                        1,  138, 28,  10, 0},
        {IDC_RB_STOCK_LABEL, K::Static,     u"Zaliha:",                      37, 138, 28,  10, 0},
    }},

    // Order header.
    {IDD_ZAGLAV, 159, 163, DS_CAPTION, u"", kFont, 8, {
        {IDC_ZG_NAME,       K::Edit,       u"",              38,   1,  77, 12, ES_AUTOHSCROLL | WS_TABSTOP},
        {IDC_ZG_SEARCH,     K::PushButton, u"Traži",         119,  1,  40, 12, WS_TABSTOP},
        {IDC_ZG_CODE,       K::Edit,       u"",              38,  15,  28, 12, ES_RIGHT | WS_TABSTOP},
        {IDC_ZG_SHOW,       K::PushButton, u"Prikaži",       75,  15,  40, 12, WS_TABSTOP},
        {IDC_ZG_PREV,       K::PushButton, u"Prethodni",     1,  104,  43, 12, WS_DISABLED | WS_TABSTOP},
        {IDC_ZG_NEXT,       K::PushButton, u"Sledeći",       50, 104,  43, 12, WS_DISABLED | WS_TABSTOP},
        {IDC_ZG_TERM,       K::Edit,       u"",              65, 120,  28, 12, ES_AUTOHSCROLL | WS_TABSTOP},
        {IDOK,              K::PushButton, u"U redu",        75, 149,  40, 12, BS_DEFPUSHBUTTON | WS_TABSTOP},
        {IDCANCEL,          K::PushButton, u"Otkaži",        118, 149, 40, 12, WS_TABSTOP},
        {IDC_ZG_LINES,      K::ListView,   u"",              1,   28, 157, 36, LVS_REPORT | LVS_SINGLESEL | LVS_NOCOLUMNHEADER | LVS_NOSORTHEADER | LVS_NOSCROLL},
        {IDC_ZG_NAME_LABEL, K::Static,     u"Kupac:",        6,    2,  25, 11, 0},
        {IDC_ZG_CODE_LABEL, K::Static,     u"Šifra:",        6,   16,  25, 11, 0},
        {IDC_ZG_BALANCES,   K::ListView,   u"",              1,   67, 157, 35, LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_NOSORTHEADER | LVS_NOSCROLL},
        {IDC_ZG_TERM_LABEL, K::Static,     u"Rok plaćanja:", 1,  121,  53, 11, 0},
        {IDC_ZG_SIP,        K::SipPref,    u"SIP1",          144, 14,  14, 14, WS_HIDDEN},
        {IDC_ZG_REMARK,     K::PushButton, u"Napomena",      119, 120, 40, 12, WS_TABSTOP},
    }},

    // FTP connection.
    {IDD_FTP, 159, 153, DS_CAPTION, u"", kFont, 8, {
        {IDC_FTP_ADDRESS,        K::Edit,       u"",                          46,  15, 112, 13, WS_TABSTOP},
        {IDC_FTP_USER,           K::Edit,       u"",                          46,  29, 112, 13, WS_TABSTOP},
        {IDC_FTP_PASSWORD,       K::Edit,       u"",                          46,  43, 112, 13, ES_PASSWORD | WS_TABSTOP},
        {IDC_FTP_PORT,           K::Edit,       u"",                          46,  57,  33, 13, ES_NUMBER | ES_RIGHT | WS_TABSTOP},
        {IDC_FTP_DATA,           K::Edit,       u"",                          46,  86, 112, 13, WS_TABSTOP},
        {IDC_FTP_ORDERS,         K::Edit,       u"",                          46, 114, 112, 13, WS_TABSTOP},
        {IDOK,                   K::PushButton, u"U redu",                    74, 140,  40, 12, BS_DEFPUSHBUTTON | WS_TABSTOP},
        {IDCANCEL,               K::PushButton, u"Otkaži",                    118, 140, 40, 12, WS_TABSTOP},
        {IDC_FTP_DATA_LABEL,     K::Static,     u"Ftp folder baze podataka:", 1,   74, 157, 11, 0},
        {IDC_FTP_TITLE,          K::Static,     u"Ftp server",                1,    1, 128, 11, 0},
        {IDC_FTP_ADDRESS_LABEL,  K::Static,     u"Ftp adresa:",               1,   16,  42, 11, 0},
        {IDC_FTP_USER_LABEL,     K::Static,     u"User:",                     1,   31,  42, 11, 0},
        {IDC_FTP_PASSWORD_LABEL, K::Static,     u"Password:",                 1,   45,  42, 11, 0},
        {IDC_FTP_PORT_LABEL,     K::Static,     u"Port:",                     1,   59,  42, 11, 0},
        {IDC_FTP_ORDERS_LABEL,   K::Static,     u"Ftp folder narudžbina:",    1,  103, 157, 11, 0},
        {IDC_FTP_TEST,           K::PushButton, u"Test",                      118, 58,  40, 12, WS_TABSTOP},
    }},

    // Remark of the current order.
    {IDD_REMARK, 159, 163, DS_CAPTION, u"Napomena", kFont, 8, {
        {IDC_REM_TEXT,  K::Edit,       u"",          7,   24, 145, 117, ES_MULTILINE | ES_AUTOVSCROLL | WS_TABSTOP},
        {IDOK,          K::PushButton, u"U redu",    7,  144,  40,  12, BS_DEFPUSHBUTTON | WS_TABSTOP},
        {IDCANCEL,      K::PushButton, u"Otkaži",    112, 144, 40,  12, WS_TABSTOP},
        {IDC_REM_CLEAR, K::PushButton, u"Obriši",    112,  7,  40,  12, WS_TABSTOP},
        {IDC_STATIC,    K::Static,     u"Napomena:", 7,   11,  56,  10, 0},
    }},

    // Operator.
    {IDD_OPERATOR, 159, 81, DS_CAPTION, u"", kFont, 8, {
        {IDC_OPR_CODE,       K::Edit,       u"",                                  46,  15,  35, 13, ES_NUMBER | ES_RIGHT | WS_TABSTOP},
        {IDC_OPR_NAME,       K::Edit,       u"",                                  46,  29, 112, 13, WS_TABSTOP},
        {IDC_OPR_NEXT,       K::Edit,       u"",                                  123, 44,  35, 13, ES_NUMBER | ES_RIGHT | WS_TABSTOP},
        {IDOK,               K::PushButton, u"U redu",                            74,  68,  40, 12, BS_DEFPUSHBUTTON | WS_TABSTOP},
        {IDCANCEL,           K::PushButton, u"Otkaži",                            118, 68,  40, 12, WS_TABSTOP},
        {IDC_OPR_TITLE,      K::Static,     u"Podaci o operateru",                1,    1, 128, 11, 0},
        {IDC_OPR_CODE_LABEL, K::Static,     u"Šifra:",                            1,   16,  37, 11, 0},
        {IDC_OPR_NAME_LABEL, K::Static,     u"Operater:",                         1,   31,  37, 11, 0},
        {IDC_OPR_NEXT_LABEL, K::Static,     u"Br. sledeće narudžbine operatera:", 1,   46, 121, 11, 0},
    }},

    // Stored orders.
    {IDD_ORDERS, 159, 163, DS_CAPTION, u"", kFont, 8, {
        {IDC_OL_LIST,   K::ListView,   u"",           0,   25, 158, 120, LVS_REPORT | LVS_SINGLESEL | LVS_OWNERDATA | WS_TABSTOP},
        {IDOK,          K::PushButton, u"U redu",     75, 147,  40,  12, BS_DEFPUSHBUTTON | WS_TABSTOP},
        {IDCANCEL,      K::PushButton, u"Otkaži",     119, 147, 40,  12, WS_TABSTOP},
        {IDC_OL_TITLE,  K::Static,     u"Narudžbine", 6,    2,  99,  11, 0},
        {IDC_OL_SENT,   K::CheckBox,   u"Poslate",    6,   13,  54,  11, BS_AUTOCHECKBOX | WS_TABSTOP},
        {IDC_OL_UNSENT, K::CheckBox,   u"Neposlate",  98,  13,  61,  11, BS_AUTOCHECKBOX | WS_TABSTOP},
    }},

    // Order retention.
    {IDD_SETORDERS, 159, 153, DS_CAPTION, u"", kFont, 8, {
        {IDOK,                 K::PushButton, u"U redu",                         74, 140,  40, 12, BS_DEFPUSHBUTTON | WS_TABSTOP},
        {IDCANCEL,             K::PushButton, u"Otkaži",                         118, 140, 40, 12, WS_TABSTOP},
        {IDC_RET_UNSENT_LABEL, K::Static,     u"Neposlate narudžbine čuvati:",   1,   28, 146, 11, 0},
        {IDC_RET_TITLE,        K::Static,     u"Upravljanje narudžbinama",       1,    1, 149, 11, 0},
        {IDC_RET_AUTO,         K::CheckBox,   u"Automatsko brisanje narudžbina", 1,   13, 142, 11, BS_AUTOCHECKBOX | WS_TABSTOP},
        {IDC_RET_UNSENT,       K::Edit,       u"",                               1,   42,  37, 13, WS_TABSTOP},
        {IDC_RET_UNSENT_UNIT,  K::ComboBox,   u"",                               43,  42,  48, 49, CBS_DROPDOWN | WS_TABSTOP, kUnits},
        {IDC_RET_SENT_LABEL,   K::Static,     u"Poslate narudžbine čuvati:",     1,   62, 146, 11, 0},
        {IDC_RET_SENT,         K::Edit,       u"",                               1,   75,  37, 13, WS_TABSTOP},
        {IDC_RET_SENT_UNIT,    K::ComboBox,   u"",                               43,  75,  48, 50, CBS_DROPDOWN | WS_TABSTOP, kUnits},
    }},

    // A transfer under way: its step, and "Otkaži".
    {IDD_TRANSFER, 159, 52, DS_CAPTION, u"Trelan", kFont, 8, {
        {IDC_TRANSFER_STEP, K::Static,     u"",       4,  4, 151, 24, 0},
        {IDCANCEL,          K::PushButton, u"Otkaži", 59, 34,  40, 12, BS_DEFPUSHBUTTON | WS_TABSTOP},
    }},
};

// An item with command 0 and a non-empty list opens a popup, and {} is a separator. The context
// menu's outer item has no text either, but its list keeps IsSeparator false; it only wraps the
// entries, which are found in items[0].popup. "Meni" must stay at index 0 of the main menu,
// because the soft-key bar refers to it by that index. "Nova narudžbina" and "Pošalji narudžbinu"
// carry 1011 and 1013, the same numbers as the form's buttons IDC_NEW and IDC_SEND, so a change to
// one number has to be made in both places.
const std::vector<MenuTemplate> kMenus = {
    {IDR_MAINFRAME, {
        {u"Meni", 0, {
            {u"Nova narudžbina", ID_NEW_ORDER},
            {u"Narudžbine", ID_ORDERS},
            {},
            {u"Internet", 0, {
                {u"Preuzmi podatke", ID_DOWNLOAD},
                {u"Pošalji narudžbinu", ID_SEND_ORDER},
            }},
            {u"Podešavanja", 0, {
                {u"Ftp", ID_SET_FTP},
                {u"Operater", ID_SET_OPERATOR},
                {u"Narudžbine", ID_SET_RETENTION},
            }},
            {},
            {u"O programu", ID_APP_ABOUT},
            {},
            {u"Kraj rada", ID_APP_EXIT},
        }},
    }},
    {IDR_ORDERS_CONTEXT, {
        {u"", 0, {
            {u"Otvori", ID_ORDER_OPEN},
            {u"Pošalji", ID_ORDER_SEND},
            {},
            {u"Obriši", ID_ORDER_DELETE},
        }},
    }},
};

// Ctrl+C, Ctrl+X, Ctrl+V and Ctrl+Z carry the standard edit commands; the
// program has no handlers of its own for them, so the edit fields keep them.
const std::vector<AcceleratorTable> kAccelerators = {
    {IDR_MAINFRAME, {
        {'D', true, ID_DOWNLOAD},
        {'C', true, ID_EDIT_COPY},
        {'X', true, ID_EDIT_CUT},
        {'V', true, ID_EDIT_PASTE},
        {'Z', true, ID_EDIT_UNDO},
        {'O', true, ID_SET_OPERATOR},
        {'Q', true, ID_APP_EXIT},
        {'F', true, ID_SET_FTP},
    }},
};

// The left key shows string 301, "New", and sends ID_FILE_NEW (57600), which is a different
// command from the menu's ID_NEW_ORDER (1011). The right key shows string 302, "Menu", and the
// final 0 selects the first item of the menu with the same number 128, the "Meni" popup. The
// labels are string numbers, so both need an entry in kStrings, or LoadString gives an empty
// label.
const std::vector<SoftKeyBar> kSoftKeyBars = {
    {IDR_MAINFRAME, IDS_SOFTKEY_NEW, ID_FILE_NEW, IDS_SOFTKEY_MENU, 0},
};

// One row of the string table. A plain pair is enough here because the texts are literals, which
// live as long as the program and need no owner.
struct StringEntry {
  int id;
  const char16_t* text;
};

// Number 128 also names the main menu, its accelerators, the soft-key bar and the icon; they do
// not clash because each kind has its own table and look-up. Its text is a document template
// string, whose fields are told apart only by position. The six line breaks make seven fields, of
// which the second, fourth and fifth are empty, so a break must not be dropped even where nothing
// stands between two of them.
const StringEntry kStrings[] = {
    {IDR_MAINFRAME, u"Trelan\n\nTrelan\n\n\nTrelan.Document\nTrelan.Document"},
    {IDS_SOFTKEY_NEW, u"New"},
    {IDS_SOFTKEY_MENU, u"Menu"},
    {AFX_IDS_APP_TITLE, u"Trelan"},
};


}  // namespace

// Returns the first row with the number, so a control that code has to reach needs a number unique
// within its template. IDC_STATIC (-1) is for labels that nobody looks up. The answer depends on
// the template: 1060 is the "Napomena" button in IDD_ZAGLAV but "Obriši" in IDD_REMARK. The
// pointer leads into this template's own list and must not outlive it.
const ControlTemplate* DialogTemplate::Find(int controlId) const {
  for (const ControlTemplate& c : controls)
    if (c.id == controlId) return &c;
  // Reached also when the number exists only in another template, for example 1070 anywhere but in
  // IDD_TRANSFER.
  return nullptr;
}

// The pointer leads into kDialogs, which is constant and lasts until the program's end, so the
// caller keeps it freely and never deletes it. The argument is a plain int, and the compiler
// cannot tell a dialog number from a control number: IDC_ABOUT_ICON is 201 too, and passing it
// would return the operator dialog.
const DialogTemplate* FindDialogTemplate(int id) {
  for (const DialogTemplate& d : kDialogs)
    if (d.id == id) return &d;
  return nullptr;
}

// Hands out the table itself and not a copy, so the addresses of its elements are the same ones
// that FindDialogTemplate returns. Like the look-ups, it must not be called while static objects
// of other source files are being built, since their order relative to this table is not fixed.
const std::vector<DialogTemplate>& AllDialogTemplates() { return kDialogs; }

// Searches the top level of kMenus only: a popup inside a menu has no number of its own and is
// reached by its index in items. For 137 the result is the context menu, whose entries are one
// level further down.
const MenuTemplate* FindMenu(int id) {
  for (const MenuTemplate& m : kMenus)
    if (m.id == id) return &m;
  return nullptr;
}

// Having a menu does not imply having accelerators: 128 is found in both tables, while 137 has a
// menu but gives nullptr here. The caller has to test the result for each kind of resource
// separately.
const AcceleratorTable* FindAccelerators(int id) {
  for (const AcceleratorTable& a : kAccelerators)
    if (a.id == id) return &a;
  return nullptr;
}

// The bar found here is completed by two more look-ups: LoadString for its labels, and FindMenu
// with the bar's own number for the popup that rightPopup selects.
const SoftKeyBar* FindSoftKeyBar(int id) {
  for (const SoftKeyBar& b : kSoftKeyBars)
    if (b.id == id) return &b;
  return nullptr;
}

// Builds a new string from the literal at each call, so the caller owns the result and may change
// it without touching the table. For example, 302 gives "Menu".
std::u16string LoadString(int id) {
  for (const StringEntry& s : kStrings)
    if (s.id == id) return s.text;
  // An empty text is the only sign of an unknown number, so an entry added with an empty text
  // could not be told from a missing one.
  return {};
}

// Icon 128 is ui/res/trelan.svg, drawn at the size of its control.
const char* FindIconSvg(int id) { return id == IDR_MAINFRAME ? kProgramIconSvg : nullptr; }

}  // namespace trelan::ui
