/*
 * Plays the operator in tests of the screens. ScriptedDialogs and ScriptedMenus take the place of
 * the installed dialog runner and popup chooser, keep the previous one and put it back when
 * destroyed, so nested ones have to end in reverse order. The typing and clicking helpers send
 * events to controls found by id, and keys go to the widget that has the focus, so a window must
 * have been through ShowActive first.
 */
#include "tests/ui/UiTest.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

#include "tests/support/TestSupport.h"
#include "ui/ListView.h"

namespace trelan::test {
namespace {

// Walks depth first in menu order. An item that opens a submenu contributes the commands inside
// it, not its own.
void CollectCommands(const ui::MenuItem& popup, std::vector<int>& out) {
  for (const ui::MenuItem& item : popup.popup) {
    if (!item.popup.empty())
      CollectCommands(item, out);
    else if (!item.IsSeparator())
      out.push_back(item.command);
  }
}

}  // namespace

ScriptedDialogs::ScriptedDialogs() : previous_(ui::InstallDialogRunner(this)) {}

ScriptedDialogs::~ScriptedDialogs() {
  ui::InstallDialogRunner(previous_);
  EXPECT_TRUE(scripts_.empty()) << scripts_.size() << " dialog script(s) never ran";
}

int ScriptedDialogs::Run(ui::CDialog& dialog) {
  // Recorded before the check for an ended dialog, so templates also lists dialogs that took no
  // script.
  templates.push_back(dialog.Template().id);
  // Ended already while it initialised: no operator sees it.
  if (dialog.IsEnded()) return dialog.ModalResult();
  ShowActive(&dialog);
  if (scripts_.empty()) {
    ADD_FAILURE() << "dialog " << dialog.Template().id << " opened without a script";
  } else {
    // The script leaves the queue before it runs: if it opens another dialog, Run is entered again
    // and must find that dialog's script at the front.
    Script script = std::move(scripts_.front());
    scripts_.pop_front();
    script(dialog);
    Pump();
    if (!dialog.IsEnded()) ADD_FAILURE() << "dialog " << dialog.Template().id << " left open by its script";
  }
  // Without an end here the dialog would have no result to hand back to DoModal.
  if (!dialog.IsEnded()) dialog.EndDialog(ui::IDCANCEL);
  // The focus and the activation go back by DoModal's own keeping.
  dialog.hide();
  return dialog.ModalResult();
}

ScriptedMenus::ScriptedMenus()
    : previous_(ui::InstallPopupChooser([this](const ui::MenuItem& popup, QPoint) {
        std::vector<int> commands;
        CollectCommands(popup, commands);
        shown.push_back(commands);
        // No answer left counts as dismissing the menu; the offered commands are recorded all the
        // same.
        if (answers_.empty()) return 0;
        int c = answers_.front();
        answers_.pop_front();
        return c;
      })) {}

ScriptedMenus::~ScriptedMenus() { ui::InstallPopupChooser(std::move(previous_)); }

void ShowActive(QWidget* window) {
  window->show();
  window->activateWindow();
  if (!QTest::qWaitForWindowActive(window, 2000)) ADD_FAILURE() << "window did not become active";
  Pump();
}

// Handling one event may post another; the later rounds pick that up, and the fixed number keeps
// the loop from running on.
void Pump() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

int FocusId(const ui::CDialog& dialog) { return dialog.GetFocusId(); }

void TypeInto(ui::CDialog& dialog, int id, const QString& text, bool replace) {
  QWidget* w = dialog.GetDlgItem(id);
  if (!w) {
    ADD_FAILURE() << "no control " << id;
    return;
  }
  w->setFocus(Qt::MouseFocusReason);
  // An editable combo box keeps its text in an inner line edit, which is what has to be selected.
  if (auto* c = qobject_cast<QComboBox*>(w); c && c->lineEdit()) w = c->lineEdit();
  if (replace) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) m->selectAll();
  } else {
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->end(false);
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) m->moveCursor(QTextCursor::End);
  }
  // Typing an empty text would send no key at all, so Delete removes the selected text instead.
  if (replace && text.isEmpty()) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    return;
  }
  TypeKeys(text);
}

void TypeKeys(const QString& text) {
  // Looked up once: a key that moves the focus does not redirect the rest of the text.
  QWidget* target = QApplication::focusWidget();
  if (!target) {
    ADD_FAILURE() << "no control has the focus";
    return;
  }
  for (QChar ch : text) {
    if (ch.unicode() < 0x80) {
      QTest::keyClick(target, ch.toLatin1());
      continue;
    }
    // QTest knows ASCII keys only; a letter such as "ž" comes as its text.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(target, &release);
  }
}

void Click(ui::CDialog& dialog, int id) {
  QWidget* w = dialog.GetDlgItem(id);
  if (!w) {
    ADD_FAILURE() << "no control " << id;
    return;
  }
  // Qt drops clicks on a disabled widget, so without this check the test would go on as if the
  // button had been pressed.
  if (!w->isEnabled()) {
    ADD_FAILURE() << "control " << id << " is disabled";
    return;
  }
  QTest::mouseClick(w, Qt::LeftButton);
}

void PressKey(int key, Qt::KeyboardModifiers modifiers) {
  QWidget* target = QApplication::focusWidget();
  if (!target) target = QApplication::activeWindow();
  if (!target) {
    ADD_FAILURE() << "no window to press a key in";
    return;
  }
  QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
}

std::string TextOf(const ui::CDialog& dialog, int id) {
  return QString::fromStdU16String(dialog.GetDlgItemText(id)).toStdString();
}

std::vector<std::string> ColumnHeadings(const ui::CListView& list) {
  std::vector<std::string> out;
  for (int c = 0; c < list.Model()->columnCount(); ++c)
    out.push_back(list.Model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
  return out;
}

std::vector<std::string> RowTexts(const ui::CListView& list, int row) {
  std::vector<std::string> out;
  for (int c = 0; c < list.Model()->columnCount(); ++c) out.push_back(U8(list.GetItemText(row, c)));
  return out;
}

void TapRow(ui::CListView& list, int row) {
  // The rectangle is in viewport coordinates, hence the click on the viewport; the row has to be
  // scrolled into view.
  QRect rect = list.visualRect(list.Model()->index(row, 0));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

}  // namespace trelan::test
