#include "ui/WindowUi.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScreen>
#include <QSpacerItem>

#include "platform/Text.h"
#include "ui/FocusKeeper.h"
#include "ui/Transfer.h"

namespace trelan::ui {

QWidget* ActiveOwner() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  if (QWidget* focus = QApplication::focusWidget()) return focus->window();
  return nullptr;
}

namespace {

// Qt wraps a box's text at half the screen's width, which on a handheld's
// 240 pixels is a word a line. On a screen narrower than 640 pixels the
// box takes three quarters of its width, so that a message reads in lines.
// Qt lays the box out anew whenever its icon or buttons change: this comes
// after them.
void KeepWideOnANarrowScreen(QMessageBox& box) {
  QScreen* screen = box.screen();
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!screen || !grid) return;
  const int screenWidth = screen->availableGeometry().width();
  if (screenWidth >= 640) return;
  const QMargins m = grid->contentsMargins();
  const int width = screenWidth * 3 / 4 - m.left() - m.right();
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                grid->columnCount());
}

}  // namespace

WindowUi::WindowUi() = default;

WindowUi::~WindowUi() { CloseProgress(); }

MsgResult WindowUi::MessageBox(const std::u16string& text, const std::u16string& caption, MsgButtons buttons,
                               MsgIcon icon) {
  // An open progress window would stay over the box and block it.
  CloseProgress();
  FocusKeeper keep;
  QMessageBox box(ActiveOwner());
  box.setWindowTitle(QString::fromStdU16String(caption));
  box.setText(QString::fromStdU16String(text));
  box.setTextFormat(Qt::PlainText);
  switch (icon) {
    case MsgIcon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MsgIcon::None: box.setIcon(QMessageBox::NoIcon); break;
  }
  if (buttons == MsgButtons::YesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
  }
  KeepWideOnANarrowScreen(box);
  bool overridden = QApplication::overrideCursor() != nullptr;
  if (overridden) QApplication::setOverrideCursor(Qt::ArrowCursor);
  int answer = box.exec();
  if (overridden) QApplication::restoreOverrideCursor();
  if (buttons == MsgButtons::YesNo) return answer == QMessageBox::Yes ? MsgResult::Yes : MsgResult::No;
  return MsgResult::Ok;
}

void WindowUi::BeginWaitCursor() {
  if (waitDepth_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
}

void WindowUi::EndWaitCursor() {
  if (waitDepth_ == 0) return;
  if (--waitDepth_ == 0) {
    QApplication::restoreOverrideCursor();
    CloseProgress();
  }
}

void WindowUi::ReportProgress(const Progress& p) {
  // A transfer's progress window shows its own.
  if (CTransferDlg::Current()) return;
  if (!progress_) {
    progress_ = new QProgressDialog(ActiveOwner());
    progress_->setCancelButton(nullptr);
    progress_->setMinimumDuration(0);
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setWindowModality(Qt::NonModal);
  }
  QString label = QString::fromStdU16String(p.what);
  if (p.steps > 0) label += QStringLiteral(" (%1/%2)").arg(p.step).arg(p.steps);
  progress_->setLabelText(label);
  if (p.totalBytes > 0) {
    progress_->setRange(0, 1000);
    progress_->setValue(static_cast<int>(p.bytes * 1000 / p.totalBytes));
  } else {
    progress_->setRange(0, 0);
  }
  progress_->show();
  // The operation blocks the event loop; let the window paint.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void WindowUi::CloseProgress() {
  // At once, not later: a window deleted later can come back over the next
  // box and block it.
  delete progress_.data();
  progress_ = nullptr;
}

}  // namespace trelan::ui
