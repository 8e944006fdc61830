// Resource numbers of the program: dialog templates, control ids, menus,
// commands and strings. The resources themselves are in TrelanRc.cpp.
// One number may name different controls in different templates.
#pragma once

namespace trelan::ui {

// Shared by every template.
enum : int {
  IDC_STATIC = -1,
  IDOK = 1,
  IDCANCEL = 2,
};

// Resources of the main frame (icon, menu, accelerators, soft-key bar,
// document template string).
enum : int { IDR_MAINFRAME = 128 };

// Dialog templates.
enum : int {
  IDD_ABOUTBOX = 100,
  IDD_NARFORM = 102,
  IDD_RBTRAZI = 130,
  IDD_ZAGLAV = 131,
  IDD_FTP = 136,
  IDD_REMARK = 139,
  IDD_OPERATOR = 201,
  IDD_ORDERS = 203,
  IDD_SETORDERS = 204,
  IDD_TRANSFER = 205,
};

// Menus (besides IDR_MAINFRAME).
enum : int { IDR_ORDERS_CONTEXT = 137 };

// About box (100).
enum : int {
  IDC_ABOUT_ICON = 201,
  IDC_ABOUT_VERSION = 202,
  IDC_ABOUT_CREDIT = 203,
  IDC_ABOUT_WEB = 204,
};

// Order entry form (102).
enum : int {
  IDC_CODE = 1000,
  IDC_LINES = 1001,
  IDC_INFO = 1002,
  IDC_QTY = 1003,
  IDC_STORE = 1004,
  IDC_CLEAR = 1005,
  IDC_FIND = 1006,
  IDC_CODE_LABEL = 1009,
  IDC_QTY_LABEL = 1010,
  IDC_NEW = 1011,
  IDC_SEND = 1013,
  IDC_HEADER = 1016,
  IDC_PRICE = 1018,
  IDC_PRICE_LABEL = 1020,
  IDC_TOTAL = 1024,
  IDC_DELIVERY = 1028,
};

// Goods search (130).
enum : int {
  IDC_RB_SEARCH = 4,
  IDC_RB_LIST = 1001,
  IDC_RB_NAME = 1007,
  IDC_RB_PRICE = 1018,
  IDC_RB_TITLE = 1029,
  IDC_RB_NAME_LABEL = 1030,
  IDC_RB_SIP = 1045,
  IDC_RB_STOCK = 1056,
  IDC_RB_PRICE_LABEL = 1057,
  IDC_RB_STOCK_LABEL = 1058,
};

// Order header (131).
enum : int {
  IDC_ZG_SHOW = 3,
  IDC_ZG_SEARCH = 4,
  IDC_ZG_CODE = 1008,
  IDC_ZG_CODE_LABEL = 1009,
  IDC_ZG_NAME_LABEL = 1014,
  IDC_ZG_NAME = 1015,
  IDC_ZG_LINES = 1017,
  IDC_ZG_PREV = 1019,
  IDC_ZG_NEXT = 1021,
  IDC_ZG_TERM = 1023,
  IDC_ZG_BALANCES = 1025,
  IDC_ZG_TERM_LABEL = 1027,
  IDC_ZG_SIP = 1044,
  IDC_ZG_REMARK = 1060,
};

// Orders list (203).
enum : int {
  IDC_OL_TITLE = 1029,
  IDC_OL_SENT = 1049,
  IDC_OL_UNSENT = 1050,
  IDC_OL_LIST = 1051,
};

// Operator (201).
enum : int {
  IDC_OPR_TITLE = 1022,
  IDC_OPR_CODE_LABEL = 1031,
  IDC_OPR_CODE = 1032,
  IDC_OPR_NAME_LABEL = 1033,
  IDC_OPR_NAME = 1034,
  IDC_OPR_NEXT_LABEL = 1035,
  IDC_OPR_NEXT = 1036,
};

// FTP connection (136).
enum : int {
  IDC_FTP_TITLE = 1022,
  IDC_FTP_ADDRESS_LABEL = 1031,
  IDC_FTP_DATA_LABEL = 1032,
  IDC_FTP_PORT_LABEL = 1036,
  IDC_FTP_ADDRESS = 1037,
  IDC_FTP_USER = 1038,
  IDC_FTP_PASSWORD = 1039,
  IDC_FTP_PORT = 1040,
  IDC_FTP_USER_LABEL = 1041,
  IDC_FTP_PASSWORD_LABEL = 1042,
  IDC_FTP_DATA = 1043,
  IDC_FTP_ORDERS = 1044,
  IDC_FTP_ORDERS_LABEL = 1045,
  IDC_FTP_TEST = 1059,
};

// Order retention (204).
enum : int {
  IDC_RET_TITLE = 1022,
  IDC_RET_UNSENT_LABEL = 1032,
  IDC_RET_SENT_LABEL = 1033,
  IDC_RET_AUTO = 1052,
  IDC_RET_UNSENT = 1053,
  IDC_RET_UNSENT_UNIT = 1054,
  IDC_RET_SENT = 1055,
  IDC_RET_SENT_UNIT = 1056,
};

// Remark (139).
enum : int {
  IDC_REM_TEXT = 1053,
  IDC_REM_CLEAR = 1060,
};

// Progress window of a transfer (205); its button is IDCANCEL ("Otkaži").
enum : int { IDC_TRANSFER_STEP = 1070 };

// Commands of the menus, the soft keys and the accelerators.
enum : int {
  ID_NEW_ORDER = 1011,           // "Nova narudžbina"
  ID_SEND_ORDER = 1013,          // "Pošalji narudžbinu"
  ID_APP_EXIT = 32771,           // "Kraj rada"
  ID_DOWNLOAD = 32773,           // "Preuzmi podatke"
  ID_SET_OPERATOR = 32775,       // "Operater"
  ID_SET_FTP = 32777,            // "Ftp"
  ID_ORDERS = 32783,             // "Narudžbine"
  ID_ORDER_SEND = 32786,         // context menu "Pošalji"
  ID_ORDER_DELETE = 32788,       // context menu "Obriši"
  ID_ORDER_OPEN = 32789,         // context menu "Otvori"
  ID_SET_RETENTION = 32791,      // "Podešavanja" -> "Narudžbine"
  ID_FILE_NEW = 57600,           // soft key "New"
  ID_EDIT_COPY = 57634,
  ID_EDIT_CUT = 57635,
  ID_EDIT_PASTE = 57637,
  ID_EDIT_UNDO = 57643,
  ID_APP_ABOUT = 57664,          // "O programu"
};

// Strings.
enum : int {
  IDS_SOFTKEY_NEW = 301,
  IDS_SOFTKEY_MENU = 302,
  AFX_IDS_APP_TITLE = 57344,
};

}  // namespace trelan::ui
