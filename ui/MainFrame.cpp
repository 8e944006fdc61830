#include "ui/MainFrame.h"

#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Menus.h"
#include "ui/NarForm.h"
#include "ui/Resource.h"
#include "ui/Templates.h"

namespace trelan::ui {

CMainFrame::CMainFrame(CNarForm* form) : form_(form) {
  setWindowTitle(QString::fromStdU16String(LoadString(AFX_IDS_APP_TITLE)));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Adding the form to this layout makes it a child of the window, which then owns it.
  column->addWidget(form_, 1);

  // The soft-key bar, as wide as the window and of a fixed height.
  const SoftKeyBar* keys = FindSoftKeyBar(IDR_MAINFRAME);
  bar_ = new QFrame(this);
  bar_->setObjectName(QString::number(IDR_MAINFRAME));
  bar_->setFrameShape(QFrame::StyledPanel);
  auto* row = new QHBoxLayout(bar_);
  row->setContentsMargins(2, 1, 2, 1);
  left_ = new QPushButton(QString::fromStdU16String(LoadString(keys->leftLabel)), bar_);
  right_ = new QPushButton(QString::fromStdU16String(LoadString(keys->rightLabel)), bar_);
  for (QPushButton* b : {left_, right_}) {
    // The soft keys are pressed, never focused: the focus stays in the form.
    b->setFocusPolicy(Qt::NoFocus);
    b->setFlat(true);
  }
  left_->setObjectName(QStringLiteral("softkey-left"));
  right_->setObjectName(QStringLiteral("softkey-right"));
  row->addWidget(left_);
  row->addStretch(1);
  row->addWidget(right_);
  // Taken after both buttons are in the row, since the size hint depends on them.
  bar_->setFixedHeight(bar_->sizeHint().height());
  column->addWidget(bar_);
  const int leftCommand = keys->leftCommand;
  connect(left_, &QPushButton::clicked, this, [this, leftCommand] { OnCommand(leftCommand); });
  connect(right_, &QPushButton::clicked, this, &CMainFrame::OpenMenu);

  // The device's soft keys are F1 (left) and F2 (right).
  auto* f1 = new QAction(this);
  f1->setShortcut(QKeySequence(Qt::Key_F1));
  connect(f1, &QAction::triggered, this, [this, leftCommand] { OnCommand(leftCommand); });
  auto* f2 = new QAction(this);
  f2->setShortcut(QKeySequence(Qt::Key_F2));
  connect(f2, &QAction::triggered, this, &CMainFrame::OpenMenu);
  // A QAction's shortcut works only once the action is added to a widget.
  addAction(f1);
  addAction(f2);

  if (const AcceleratorTable* table = FindAccelerators(IDR_MAINFRAME)) {
    for (const Accelerator& a : table->keys) {
      // No window shortcut is made for these, so such a key goes on to the focused widget.
      if (IsEditAccelerator(a)) continue;
      auto* action = new QAction(this);
      action->setShortcut(AcceleratorKeys(a));
      const int command = a.command;
      connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
      addAction(action);
    }
  }
}

CMainFrame::~CMainFrame() = default;

void CMainFrame::OnCommand(int command) {
  // A true result ends the command here; false, or no callback set, passes it to the form.
  if (appCommand_ && appCommand_(command)) return;
  form_->OnMenuCommand(command);
}

void CMainFrame::OpenMenu() {
  const MenuTemplate* menu = FindMenu(IDR_MAINFRAME);
  if (!menu || menu->items.empty()) return;
  const MenuItem& popup = menu->items[FindSoftKeyBar(IDR_MAINFRAME)->rightPopup];
  // The popup opens above the soft-key bar, its right edge on the right
  // key's, so that it covers neither the key nor the bar.
  const QPoint at(right_->mapToGlobal(QPoint(right_->width(), 0)).x(), bar_->mapToGlobal(QPoint(0, 0)).y());
  const int command = TrackPopupMenu(popup, at, this, PopupAnchor::BottomRight, at.y());
  if (command != 0) OnCommand(command);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // The exit command bypasses OnCommand, so the callback is not asked, and the window closes
  // whatever the form does with it.
  form_->OnMenuCommand(ID_APP_EXIT);
  event->accept();
}

}  // namespace trelan::ui
