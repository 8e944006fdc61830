// The layout helpers of the screens' size change: StretchControls widens
// controls to the parent's client width less a margin on each side;
// AlignControls lines one edge of controls up with the same edge of a
// reference control. Both work in real pixels and find controls by id among
// the parent's children; an id that names no child is skipped.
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

}  // namespace trelan::ui
