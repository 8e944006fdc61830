/*
 * Turns a popup template into a tree of QMenu objects, runs it modally and hands back the command
 * of the picked entry. TrackPopupMenu fills the tree through AddItems and positions the top menu
 * with PlacePopup, while nested menus position themselves when shown. An installed chooser, held
 * in one static shared by the whole process, short-circuits all of that. The two placement
 * functions are pure arithmetic on rectangles.
 */
#include "ui/Menus.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <QMenu>
#include <QPointer>

#include "ui/FocusKeeper.h"
#include "ui/Resource.h"

namespace trelan::ui {
namespace {

PopupChooser& Chooser() {
  static PopupChooser chooser;
  return chooser;
}

QRect ScreenOf(QPoint at) {
  QScreen* screen = QGuiApplication::screenAt(at);
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 240, 320);
}

// A sub-popup that places itself beside its menu by PlaceSubPopup.
class SubPopup : public QMenu {
public:
  SubPopup(const QString& title, QMenu* menu, int bottomLimit) : QMenu(title, menu), menu_(menu), bottomLimit_(bottomLimit) {}

protected:
  void showEvent(QShowEvent* event) override {
    // QMenu handles the event first; the move afterwards then overrides the position Qt picked,
    // using the size the menu has when shown.
    QMenu::showEvent(event);
    const QAction* item = menuAction();
    const QRect itemRect = menu_->actionGeometry(const_cast<QAction*>(item));
    const int itemTop = menu_->mapToGlobal(itemRect.topLeft()).y();
    const QRect menuRect(menu_->mapToGlobal(QPoint(0, 0)), menu_->size());
    move(PlaceSubPopup(size(), menuRect, itemTop, ScreenOf(menuRect.center()), bottomLimit_));
  }

private:
  QMenu* menu_;
  int bottomLimit_;
};

// Recurses into nested popups, passing the same bottom limit down. Only plain entries carry a
// command in their data, which TrackPopupMenu reads back.
void AddItems(QMenu* menu, const MenuItem& popup, int bottomLimit) {
  for (const MenuItem& item : popup.popup) {
    if (item.IsSeparator()) {
      menu->addSeparator();
    } else if (!item.popup.empty()) {
      auto* sub = new SubPopup(QString::fromStdU16String(item.text), menu, bottomLimit);
      menu->addMenu(sub);
      AddItems(sub, item, bottomLimit);
    } else {
      QAction* action = menu->addAction(QString::fromStdU16String(item.text));
      action->setData(item.command);
    }
  }
}

}  // namespace

QPoint PlacePopup(QSize size, QPoint at, PopupAnchor anchor, QRect screen, int bottomLimit) {
  // QRect::bottom() is the last row inside, so the 1 makes this bound exclusive, like bottomLimit.
  const int bottom = bottomLimit > 0 ? std::min(bottomLimit, screen.bottom() + 1) : screen.bottom() + 1;
  QPoint p = anchor == PopupAnchor::BottomRight ? QPoint(at.x() - size.width(), at.y() - size.height()) : at;
  // With a screen 240 wide from 0, a menu 100 wide asked for at x 200 moves to 140. The outer max
  // wins for a menu wider than the screen, keeping its left edge visible.
  p.setX(std::max(screen.left(), std::min(p.x(), screen.right() + 1 - size.width())));
  p.setY(std::max(screen.top(), std::min(p.y(), bottom - size.height())));
  return p;
}

QPoint PlaceSubPopup(QSize size, QRect menu, int itemTop, QRect screen, int bottomLimit) {
  const int bottom = bottomLimit > 0 ? std::min(bottomLimit, screen.bottom() + 1) : screen.bottom() + 1;
  const int y = std::max(screen.top(), std::min(itemTop, bottom - size.height()));
  // On that screen, a menu whose right() is 149 leaves room for a width of 90 (150 + 90 = 240),
  // but 91 goes to the left.
  if (menu.right() + 1 + size.width() <= screen.right() + 1) return QPoint(menu.right() + 1, y);
  if (menu.left() - size.width() >= screen.left()) return QPoint(menu.left() - size.width(), y);
  // Neither side has room: above the menu, its right edge on the menu's.
  const int x = std::max(screen.left(), menu.right() + 1 - size.width());
  return QPoint(x, std::max(screen.top(), menu.top() - size.height()));
}

int TrackPopupMenu(const MenuItem& popup, QPoint globalPos, QWidget* parent, PopupAnchor anchor, int bottomLimit) {
  FocusKeeper keep;
  if (Chooser()) return Chooser()(popup, globalPos);
  QMenu menu(parent);
  AddItems(&menu, popup, bottomLimit);
  // The menu is not shown yet, so its size hint stands in for its size.
  const QPoint at = PlacePopup(menu.sizeHint(), globalPos, anchor, ScreenOf(globalPos), bottomLimit);
  QAction* chosen = menu.exec(at);
  return chosen ? chosen->data().toInt() : 0;
}

PopupChooser InstallPopupChooser(PopupChooser chooser) {
  PopupChooser old = std::move(Chooser());
  Chooser() = std::move(chooser);
  return old;
}

QKeySequence AcceleratorKeys(const Accelerator& accel) {
  // Qt::Key_A equals 'A', so 'C' gives Qt::Key_C; letters must be upper case.
  int key = Qt::Key_A + (accel.key - 'A');
  return QKeySequence(accel.ctrl ? QKeyCombination(Qt::ControlModifier, static_cast<Qt::Key>(key))
                                 : QKeyCombination(static_cast<Qt::Key>(key)));
}

bool IsEditAccelerator(const Accelerator& accel) {
  return accel.command == ID_EDIT_COPY || accel.command == ID_EDIT_CUT || accel.command == ID_EDIT_PASTE ||
         accel.command == ID_EDIT_UNDO;
}

}  // namespace trelan::ui
