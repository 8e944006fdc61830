// Menus and accelerators of the resource script as Qt menus, and the popup
// menu shown at a point (a list's context menu). Tests install a chooser
// that answers for the operator, so no test waits on an open menu.
#pragma once

#include <QKeySequence>
#include <QPoint>
#include <functional>

#include "ui/Templates.h"

class QMenu;
class QWidget;

namespace trelan::ui {

// A menu holding the items of `popup` (sub-popups included); choosing an
// item calls onCommand with its command.
QMenu* BuildMenu(const MenuItem& popup, QWidget* parent, const std::function<void(int)>& onCommand);

// Shows the popup at a point of the screen and returns the chosen command,
// 0 when the menu was dismissed.
int TrackPopupMenu(const MenuItem& popup, QPoint globalPos, QWidget* parent);

// Answers TrackPopupMenu in place of the operator (nullptr restores the
// real menu); returns the previous chooser.
using PopupChooser = std::function<int(const MenuItem& popup, QPoint globalPos)>;
PopupChooser InstallPopupChooser(PopupChooser chooser);

QKeySequence AcceleratorKeys(const Accelerator& accel);
// The accelerators the window itself carries out: those of the edit
// commands (Ctrl+C, Ctrl+X, Ctrl+V, Ctrl+Z) stay with the widgets.
bool IsEditAccelerator(const Accelerator& accel);

}  // namespace trelan::ui
