// The program's resources as data: dialog templates (sizes and positions in
// dialog units, control ids, kinds, texts, styles, in template order),
// menus, accelerators and the string table. TrelanRc.cpp holds them all and
// reads like a resource script; the kit (Dialog.h) turns a template into
// widgets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trelan::ui {

enum class CtrlKind {
  Static,      // text label
  Icon,        // static icon; text names the icon resource ("128")
  Edit,        // single-line edit, or multi-line with ES_MULTILINE
  PushButton,  // push button; BS_DEFPUSHBUTTON makes it the default one
  CheckBox,    // check box that toggles itself (BS_AUTOCHECKBOX)
  ComboBox,    // CBS_DROPDOWNLIST (no typing) or CBS_DROPDOWN (edit part)
  ListView,    // report view (LVS_*)
  SipPref,     // the input-panel preference control: hidden, does nothing here
};

// Window and control styles, named after the resource script's.
enum : uint32_t {
  WS_TABSTOP = 1u << 0,
  WS_DISABLED = 1u << 1,
  WS_HIDDEN = 1u << 2,  // not WS_VISIBLE
  WS_BORDER = 1u << 3,
  WS_VSCROLL = 1u << 4,
  ES_NUMBER = 1u << 5,  // digits only
  ES_RIGHT = 1u << 6,
  ES_CENTER = 1u << 7,
  ES_PASSWORD = 1u << 8,
  ES_MULTILINE = 1u << 9,
  ES_AUTOHSCROLL = 1u << 10,
  ES_AUTOVSCROLL = 1u << 11,
  ES_WANTRETURN = 1u << 12,  // Enter makes a new line in a multi-line edit
  SS_RIGHT = 1u << 13,
  BS_DEFPUSHBUTTON = 1u << 14,
  BS_AUTOCHECKBOX = 1u << 15,
  CBS_DROPDOWN = 1u << 16,
  CBS_DROPDOWNLIST = 1u << 17,
  LVS_REPORT = 1u << 18,
  LVS_SINGLESEL = 1u << 19,
  LVS_SHOWSELALWAYS = 1u << 20,
  LVS_OWNERDATA = 1u << 21,  // virtual: the list asks its screen for each cell
  LVS_NOCOLUMNHEADER = 1u << 22,
  LVS_NOSORTHEADER = 1u << 23,
  LVS_NOSCROLL = 1u << 24,
};

struct ControlTemplate {
  ControlTemplate(int id_, CtrlKind kind_, std::u16string text_, int x_, int y_, int cx_, int cy_, uint32_t style_,
                  std::vector<std::u16string> items_ = {})
      : id(id_), kind(kind_), text(std::move(text_)), x(x_), y(y_), cx(cx_), cy(cy_), style(style_),
        items(std::move(items_)) {}

  int id;
  CtrlKind kind;
  std::u16string text;
  int x, y, cx, cy;  // dialog units
  uint32_t style;
  std::vector<std::u16string> items;  // a combo box's initial items
};

// Styles of a dialog.
enum : uint32_t {
  DS_CHILD = 1u << 0,    // a child window without caption (a form view)
  DS_CAPTION = 1u << 1,  // has a caption bar
  DS_CAPTIONOK = 1u << 2,  // the device's OK button in the caption bar
};

struct DialogTemplate {
  int id;
  int cx, cy;  // dialog units
  uint32_t style;
  std::u16string caption;
  std::u16string fontName;  // "MS Shell Dlg"
  int pointSize;
  std::vector<ControlTemplate> controls;  // template order = tab order

  const ControlTemplate* Find(int controlId) const;
};

struct MenuItem {
  MenuItem() = default;  // a separator
  MenuItem(std::u16string text_, int command_, std::vector<MenuItem> popup_ = {})
      : text(std::move(text_)), command(command_), popup(std::move(popup_)) {}

  std::u16string text;  // empty with command 0 and no popup: a separator
  int command = 0;
  std::vector<MenuItem> popup;  // non-empty: a popup with these items
  bool IsSeparator() const { return text.empty() && command == 0 && popup.empty(); }
};

struct MenuTemplate {
  int id;
  std::vector<MenuItem> items;
};

struct Accelerator {
  char key;  // virtual key, an upper-case letter
  bool ctrl;
  int command;
};

struct AcceleratorTable {
  int id;
  std::vector<Accelerator> keys;
};

// The soft-key bar: a left button with a command, a right one opening a
// popup of the menu that has the bar's id.
struct SoftKeyBar {
  int id;
  int leftLabel;    // string id
  int leftCommand;
  int rightLabel;   // string id
  int rightPopup;   // index of the popup in the menu
};

// Look-ups; each returns nullptr (or an empty text) for an unknown number.
const DialogTemplate* FindDialogTemplate(int id);
const MenuTemplate* FindMenu(int id);
const AcceleratorTable* FindAccelerators(int id);
const SoftKeyBar* FindSoftKeyBar(int id);
std::u16string LoadString(int id);
// The SVG text of an icon; nullptr when unknown.
const char* FindIconSvg(int id);
// All dialog templates, in the order of the resource script.
const std::vector<DialogTemplate>& AllDialogTemplates();

}  // namespace trelan::ui
