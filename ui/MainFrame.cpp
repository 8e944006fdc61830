#include "ui/MainFrame.h"

#include <QAction>
#include <QCloseEvent>
#include <QPushButton>
#include <QToolBar>

#include "ui/Menus.h"
#include "ui/NarForm.h"
#include "ui/Resource.h"
#include "ui/Templates.h"

namespace trelan::ui {

CMainFrame::CMainFrame(CNarForm* form) : form_(form) {
  setWindowTitle(QString::fromStdU16String(LoadString(AFX_IDS_APP_TITLE)));
  setCentralWidget(form_);

  const SoftKeyBar* keys = FindSoftKeyBar(IDR_MAINFRAME);
  bar_ = new QToolBar(this);
  bar_->setObjectName(QString::number(IDR_MAINFRAME));
  bar_->setMovable(false);
  bar_->setFloatable(false);
  bar_->toggleViewAction()->setVisible(false);
  bar_->setContextMenuPolicy(Qt::PreventContextMenu);
  left_ = new QPushButton(QString::fromStdU16String(LoadString(keys->leftLabel)), bar_);
  right_ = new QPushButton(QString::fromStdU16String(LoadString(keys->rightLabel)), bar_);
  for (QPushButton* b : {left_, right_}) {
    // The soft keys are pressed, never focused: the focus stays in the form.
    b->setFocusPolicy(Qt::NoFocus);
    b->setFlat(true);
  }
  left_->setObjectName(QStringLiteral("softkey-left"));
  right_->setObjectName(QStringLiteral("softkey-right"));
  auto* spacer = new QWidget(bar_);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  bar_->addWidget(left_);
  bar_->addWidget(spacer);
  bar_->addWidget(right_);
  bar_->setFixedHeight(bar_->sizeHint().height());
  addToolBar(Qt::BottomToolBarArea, bar_);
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
  addAction(f1);
  addAction(f2);

  if (const AcceleratorTable* table = FindAccelerators(IDR_MAINFRAME)) {
    for (const Accelerator& a : table->keys) {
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
  if (appCommand_ && appCommand_(command)) return;
  form_->OnMenuCommand(command);
}

void CMainFrame::OpenMenu() {
  const MenuTemplate* menu = FindMenu(IDR_MAINFRAME);
  if (!menu || menu->items.empty()) return;
  const MenuItem& popup = menu->items[FindSoftKeyBar(IDR_MAINFRAME)->rightPopup];
  // The popup opens above the right soft key, its right edge on the key's.
  QPoint at = right_->mapToGlobal(QPoint(right_->width(), 0));
  const int command = TrackPopupMenu(popup, at, this);
  if (command != 0) OnCommand(command);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  form_->OnMenuCommand(ID_APP_EXIT);
  event->accept();
}

}  // namespace trelan::ui
