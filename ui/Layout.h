// The layout helpers of the screens' size change: StretchControls widens
// controls to the parent's client width less a margin on each side;
// AlignControls lines one edge of controls up with the same edge of a
// reference control. Their vertical counterparts let a list grow down to
// the foot of its screen: DockControls moves the controls under the list
// down to the bottom margin, StretchControlsDown lets the list reach them.
// All work in real pixels and find controls by id among the parent's
// children; an id that names no child is skipped.
#pragma once

#include <initializer_list>

class QWidget;

namespace trelan::ui {

enum AlignMode { kAlignLeft = 0, kAlignRight = 1, kAlignTop = 2, kAlignBottom = 3 };

// 4 pixels at 96 dpi scaled to the screen, rounded: (4 * dpi + 48) / 96.
int MarginForDpi(int dpi);
// The margin for the screen's dpi, asked from the display on the first call
// and kept for the rest of the run (-1 when the display cannot be asked).
int LayoutMargin();

// The first `count` ids are used; a caller may pass more.
void StretchControls(QWidget* parent, int count, std::initializer_list<int> ids);
void AlignControls(QWidget* parent, int mode, int count, int referenceId, std::initializer_list<int> ids);

// Each control keeps its left edge, its width and its top; its bottom goes
// one margin above the top of the reference control, or above the parent's
// client bottom when referenceId is 0. A control never gets a negative
// height.
void StretchControlsDown(QWidget* parent, int count, int referenceId, std::initializer_list<int> ids);
// The controls keep their sizes and their places relative to each other;
// together they move up or down so that the lowest bottom among them lies
// one margin above the parent's client bottom.
void DockControls(QWidget* parent, int count, std::initializer_list<int> ids);

}  // namespace trelan::ui
