// Menus and accelerators of the resource script as Qt menus, and the popup
// menu shown at a point (a list's context menu). Tests install a chooser
// that answers for the operator, so no test waits on an open menu.
#pragma once

#include <QKeySequence>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>

#include "ui/Templates.h"

class QMenu;
class QWidget;

namespace trelan::ui {

// Where the point given to TrackPopupMenu lies on the menu: its top-left
// corner (a context menu at the tap), or its bottom-right corner (a menu
// that opens upwards from a soft key, ending above the soft-key bar).
enum class PopupAnchor { TopLeft, BottomRight };

// Shows the popup at a point of the screen and returns the chosen command,
// 0 when the menu was dismissed. The menu stays on the screen; a sub-popup
// opens beside its menu, on the side where it fits (right, else left, else
// above the menu), never over it, and never below `bottomLimit` (a global
// y, one past the last row the menus may use; 0 for the screen's bottom).
int TrackPopupMenu(const MenuItem& popup, QPoint globalPos, QWidget* parent,
                   PopupAnchor anchor = PopupAnchor::TopLeft, int bottomLimit = 0);

// The placement rules, in global coordinates: the top-left corner of a
// menu of `size` anchored at `at`, and of a sub-popup of `size` beside the
// menu `menu` whose item starts at `itemTop`.
QPoint PlacePopup(QSize size, QPoint at, PopupAnchor anchor, QRect screen, int bottomLimit);
QPoint PlaceSubPopup(QSize size, QRect menu, int itemTop, QRect screen, int bottomLimit);

// Answers TrackPopupMenu in place of the operator (nullptr restores the
// real menu); returns the previous chooser.
using PopupChooser = std::function<int(const MenuItem& popup, QPoint globalPos)>;
PopupChooser InstallPopupChooser(PopupChooser chooser);

QKeySequence AcceleratorKeys(const Accelerator& accel);
// The accelerators the window itself carries out: those of the edit
// commands (Ctrl+C, Ctrl+X, Ctrl+V, Ctrl+Z) stay with the widgets.
bool IsEditAccelerator(const Accelerator& accel);

}  // namespace trelan::ui
