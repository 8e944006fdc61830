// Driving screens in tests: dialogs that DoModal opens run a script instead
// of waiting for an operator, and the operator's keys and taps are sent to
// controls found by id. Message boxes are answered by test::ScriptedUi
// (tests/support/TestSupport.h), which records every text it is shown.
//
//   test::ScriptedUi ui;                 // boxes: recorded, answered
//   test::ScriptedDialogs dialogs;       // DoModal: runs the next script
//   dialogs.Expect([](ui::CDialog& d) {
//     test::TypeInto(d, IDC_OPR_CODE, "0");
//     test::Click(d, IDOK);              // refused: the dialog stays open
//     test::TypeInto(d, IDC_OPR_CODE, "7");
//     test::PressKey(Qt::Key_Return);    // the default button
//   });
//   EditOperator(theCfg);
#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ui/Dialog.h"
#include "ui/Menus.h"

namespace trelan::ui {
class CListView;
}  // namespace trelan::ui

namespace trelan::test {

// Installed for its lifetime. Each DoModal takes the next script; the
// dialog is shown and active while it runs. A dialog without a script, or
// one that its script leaves open, fails the test and is cancelled. A
// dialog that ended while it initialised takes no script. The focus and the
// active window afterwards are DoModal's own doing, as in the program.
class ScriptedDialogs : public ui::DialogRunner {
public:
  using Script = std::function<void(ui::CDialog&)>;

  ScriptedDialogs();
  ~ScriptedDialogs() override;

  void Expect(Script script) { scripts_.push_back(std::move(script)); }
  int Run(ui::CDialog& dialog) override;
  bool AllRun() const { return scripts_.empty(); }

  std::vector<int> templates;  // the templates run so far, in order

private:
  std::deque<Script> scripts_;
  ui::DialogRunner* previous_;
};

// Installed for its lifetime: each popup menu answers the next command
// (0 = dismissed; 0 when the script is empty) and is recorded.
class ScriptedMenus {
public:
  ScriptedMenus();
  ~ScriptedMenus();
  void Choose(int command) { answers_.push_back(command); }
  std::vector<std::vector<int>> shown;  // the commands each menu offered

private:
  std::deque<int> answers_;
  ui::PopupChooser previous_;
};

// Shows a window and waits until it is the active one.
void ShowActive(QWidget* window);
// Handles the events posted so far (posted focus moves, for instance).
void Pump();

// The control with the focus, as the dialog's id (0 when none of its own).
int FocusId(const ui::CDialog& dialog);
// Taps an edit (the focus moves there, its text is selected) and types the
// text key by key, so that digit-only fields and limits apply. replace
// false: the keys go after the existing text.
void TypeInto(ui::CDialog& dialog, int id, const QString& text, bool replace = true);
// Types into the control that has the focus.
void TypeKeys(const QString& text);
// A mouse click on the control (a button, a check box), which also moves
// the focus there.
void Click(ui::CDialog& dialog, int id);
// A key to the control with the focus (to the active window when none).
void PressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// The text of a control.
std::string TextOf(const ui::CDialog& dialog, int id);

// A list's column headings, left to right.
std::vector<std::string> ColumnHeadings(const ui::CListView& list);
// The texts of row r of a list, column by column, as the list shows them.
std::vector<std::string> RowTexts(const ui::CListView& list, int row);
// A tap on row r of a list (on its first column).
void TapRow(ui::CListView& list, int row);

}  // namespace trelan::test
