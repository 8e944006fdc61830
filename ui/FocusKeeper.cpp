/*
 * Notes the focus widget and its window in the constructor and restores them in the destructor; a
 * QPointer turns null when its widget is deleted meanwhile.
 */
#include "ui/FocusKeeper.h"

#include <QApplication>

namespace trelan::ui {

FocusKeeper::FocusKeeper() : focus_(QApplication::focusWidget()) {
  window_ = focus_ ? focus_->window() : QApplication::activeWindow();
}

FocusKeeper::~FocusKeeper() {
  if (window_ && window_->isVisible()) {
    window_->activateWindow();
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    // activateWindow alone takes effect only once the platform answers.
    QApplication::setActiveWindow(window_);
#endif
  }
  // Comes after the activation, since key focus needs an active window.
  if (focus_ && focus_->isVisible() && focus_->isEnabled()) focus_->setFocus(Qt::ActiveWindowFocusReason);
}

}  // namespace trelan::ui
