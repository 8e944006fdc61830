/*
 * Fits child controls to their parent's size, in real pixels and with one common margin. Each
 * helper looks its controls up by id and changes nothing without a parent. To let a list grow,
 * DockControls has to run before StretchControlsDown, which reads the reference control's top as
 * it stands at that moment.
 */
#include "ui/Layout.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "ui/DialogUnits.h"

namespace trelan::ui {
namespace {

QWidget* Child(QWidget* parent, int id) {
  return parent->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

}  // namespace

// 108 dpi gives (432 + 48) / 96 = 5; a dpi of -1 gives 44 / 96 = 0, no margin.
int MarginForDpi(int dpi) { return (4 * dpi + 48) / 96; }

int LayoutMargin() {
  // Kept from the first call on, so a later SetScreenDpi doesn't change the margin.
  static const int dpi = QGuiApplication::primaryScreen() ? ScreenDpi() : -1;
  return MarginForDpi(dpi);
}

void StretchControls(QWidget* parent, int count, std::initializer_list<int> ids) {
  if (!parent) return;
  const int margin = LayoutMargin();
  const QRect client = parent->rect();
  int k = 0;
  for (int id : ids) {
    // Ids that name no child count too.
    if (k++ >= count) break;
    QWidget* w = Child(parent, id);
    if (!w) continue;
    QRect r = w->geometry();
    // right() is the last pixel, hence the + 1: a parent 240 wide with margin 4 gives 239 + 1 - 8
    // = 232.
    w->setGeometry(margin, r.top(), client.right() + 1 - 2 * margin - client.left(), r.height());
    w->update();
  }
}

void AlignControls(QWidget* parent, int mode, int count, int referenceId, std::initializer_list<int> ids) {
  if (!parent) return;
  QWidget* ref = Child(parent, referenceId);
  if (!ref) return;
  // Window rectangles on the screen; right and bottom one past the last pixel.
  const QRect rr(ref->mapToGlobal(QPoint(0, 0)), ref->size());
  const int refRight = rr.left() + rr.width(), refBottom = rr.top() + rr.height();
  int k = 0;
  for (int id : ids) {
    if (k++ >= count) break;
    QWidget* w = Child(parent, id);
    if (!w) continue;
    const QRect cr(w->mapToGlobal(QPoint(0, 0)), w->size());
    const int right = cr.left() + cr.width(), bottom = cr.top() + cr.height();
    QPoint corner = cr.topLeft();
    switch (mode) {
      case kAlignLeft: corner = QPoint(rr.left(), cr.top()); break;
      // The right edges meet: a control from 50 to 110 against a reference edge of 200 moves to
      // 140.
      case kAlignRight: corner = QPoint(cr.left() + refRight - right, cr.top()); break;
      case kAlignTop: corner = QPoint(cr.left(), rr.top()); break;
      case kAlignBottom: corner = QPoint(cr.left(), cr.top() + refBottom - bottom); break;
      default: continue;
    }
    w->move(parent->mapFromGlobal(corner));
  }
}

void StretchControlsDown(QWidget* parent, int count, int referenceId, std::initializer_list<int> ids) {
  if (!parent) return;
  const int margin = LayoutMargin();
  int bottom = parent->rect().bottom() + 1 - margin;
  if (referenceId != 0) {
    QWidget* ref = Child(parent, referenceId);
    if (!ref) return;
    bottom = ref->geometry().top() - margin;
  }
  int k = 0;
  for (int id : ids) {
    if (k++ >= count) break;
    QWidget* w = Child(parent, id);
    if (!w) continue;
    const QRect r = w->geometry();
    w->setGeometry(r.left(), r.top(), r.width(), std::max(0, bottom - r.top()));
    w->update();
  }
}

void DockControls(QWidget* parent, int count, std::initializer_list<int> ids) {
  if (!parent) return;
  std::vector<QWidget*> docked;
  int lowest = 0;
  int k = 0;
  for (int id : ids) {
    if (k++ >= count) break;
    QWidget* w = Child(parent, id);
    if (!w) continue;
    docked.push_back(w);
    lowest = std::max(lowest, w->geometry().bottom() + 1);
  }
  if (docked.empty()) return;
  // One shift for the whole group: height 320, margin 4 and a lowest edge of 300 give 16 down; a
  // negative shift moves up.
  const int dy = parent->rect().bottom() + 1 - LayoutMargin() - lowest;
  for (QWidget* w : docked) w->move(w->x(), w->y() + dy);
}

}  // namespace trelan::ui
