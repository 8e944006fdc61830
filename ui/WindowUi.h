// The platform's message boxes, wait cursor and progress report for the
// window, installed by the program (InstallUi). Tests install a scripted
// stand-in instead, so that no test ever waits on a modal box.
#pragma once

#include <QPointer>

#include "platform/Ui.h"

class QProgressDialog;
class QWidget;

namespace trelan::ui {

class WindowUi : public UiServices {
public:
  WindowUi();
  ~WindowUi() override;

  // A modal box over the active window with the icon and buttons asked for;
  // the focus goes back to where it was when the box closes.
  MsgResult MessageBox(const std::u16string& text, const std::u16string& caption, MsgButtons buttons,
                       MsgIcon icon) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  // A progress window, open until the wait cursor ends or a box is shown.
  void ReportProgress(const Progress& progress) override;

private:
  void CloseProgress();

  int waitDepth_ = 0;
  // Owned by the window it opened over (its Qt parent), which may go first;
  // closed by hand only while it still exists.
  QPointer<QProgressDialog> progress_;
};

// The window that a box or a dialog opened now belongs to.
QWidget* ActiveOwner();

}  // namespace trelan::ui
