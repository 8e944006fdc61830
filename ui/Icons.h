// The icons of the resource script (icon 128, the program icon), drawn from
// their SVG text at the size asked for.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace trelan::ui {

// The icon as a pixmap of size x size pixels; a null pixmap for an unknown id.
QPixmap IconPixmap(int id, int size);
// The program icon for the window and the desktop (several sizes).
QIcon ProgramIcon();

}  // namespace trelan::ui
