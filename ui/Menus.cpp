/*
 * Turns menu and accelerator templates into Qt objects. AddItems fills the menu for both callers:
 * BuildMenu connects a callback for a lasting menu, while TrackPopupMenu blocks and reads the
 * choice from the action's data. An installed chooser answers before a popup is built.
 */
#include "ui/Menus.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>

#include "ui/Resource.h"

namespace trelan::ui {
namespace {

PopupChooser& Chooser() {
  static PopupChooser chooser;
  return chooser;
}

// Recurses into sub-popups. A null onCommand leaves the actions unconnected; the command is stored
// as data either way, which is what TrackPopupMenu reads.
void AddItems(QMenu* menu, const MenuItem& popup, const std::function<void(int)>& onCommand) {
  for (const MenuItem& item : popup.popup) {
    if (item.IsSeparator()) {
      menu->addSeparator();
    } else if (!item.popup.empty()) {
      QMenu* sub = menu->addMenu(QString::fromStdU16String(item.text));
      AddItems(sub, item, onCommand);
    } else {
      QAction* action = menu->addAction(QString::fromStdU16String(item.text));
      action->setData(item.command);
      if (onCommand) {
        int command = item.command;
        // Both captures are copies, since the reference and the loop variable are gone when the
        // action is triggered.
        QObject::connect(action, &QAction::triggered, menu, [onCommand, command] { onCommand(command); });
      }
    }
  }
}

}  // namespace

QMenu* BuildMenu(const MenuItem& popup, QWidget* parent, const std::function<void(int)>& onCommand) {
  auto* menu = new QMenu(QString::fromStdU16String(popup.text), parent);
  AddItems(menu, popup, onCommand);
  return menu;
}

int TrackPopupMenu(const MenuItem& popup, QPoint globalPos, QWidget* parent) {
  if (Chooser()) return Chooser()(popup, globalPos);
  // The popup can take the focus; the QPointer turns null if the widget dies while the menu is
  // open.
  QPointer<QWidget> focus = QApplication::focusWidget();
  QMenu menu(parent);
  AddItems(&menu, popup, nullptr);
  QAction* chosen = menu.exec(globalPos);
  if (focus) {
    focus->window()->activateWindow();
    focus->setFocus(Qt::ActiveWindowFocusReason);
  }
  return chosen ? chosen->data().toInt() : 0;
}

PopupChooser InstallPopupChooser(PopupChooser chooser) {
  PopupChooser old = std::move(Chooser());
  Chooser() = std::move(chooser);
  return old;
}

QKeySequence AcceleratorKeys(const Accelerator& accel) {
  // Letters follow Key_A as they follow 'A', so 'C' gives Key_A + 2, which is Key_C.
  int key = Qt::Key_A + (accel.key - 'A');
  return QKeySequence(accel.ctrl ? QKeyCombination(Qt::ControlModifier, static_cast<Qt::Key>(key))
                                 : QKeyCombination(static_cast<Qt::Key>(key)));
}

bool IsEditAccelerator(const Accelerator& accel) {
  return accel.command == ID_EDIT_COPY || accel.command == ID_EDIT_CUT || accel.command == ID_EDIT_PASTE ||
         accel.command == ID_EDIT_UNDO;
}

}  // namespace trelan::ui
