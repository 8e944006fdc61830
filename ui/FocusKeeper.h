// FocusKeeper: the focus and the active window kept across a modal box, a
// modal dialog or a popup menu. Constructed before the box opens, it notes
// the widget with the focus and its window (the active window when no
// widget has the focus); destroyed after the box has closed, it makes that
// window active again and gives the focus back to that widget, when they
// still exist and are shown.
//
// Offscreen no window becomes active again by itself once a modal one has
// closed, and without an active window the accelerators stop working; on a
// desktop the window manager may hand the activation elsewhere. DoModal, the
// window's message box, the transfer's progress window and TrackPopupMenu
// each hold one, so no caller restores the focus itself.
#pragma once

#include <QPointer>
#include <QWidget>

namespace trelan::ui {

class FocusKeeper {
public:
  FocusKeeper();
  ~FocusKeeper();
  FocusKeeper(const FocusKeeper&) = delete;
  FocusKeeper& operator=(const FocusKeeper&) = delete;

private:
  QPointer<QWidget> window_;
  QPointer<QWidget> focus_;
};

}  // namespace trelan::ui
