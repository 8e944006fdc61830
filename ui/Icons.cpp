#include "ui/Icons.h"

#include <QPainter>
#include <QSvgRenderer>

#include "ui/Resource.h"
#include "ui/Templates.h"

namespace trelan::ui {

QPixmap IconPixmap(int id, int size) {
  const char* svg = FindIconSvg(id);
  if (!svg || size <= 0) return {};
  QSvgRenderer renderer(QByteArray::fromRawData(svg, static_cast<int>(qstrlen(svg))));
  if (!renderer.isValid()) return {};
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  renderer.render(&painter);
  return pixmap;
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(IconPixmap(IDR_MAINFRAME, size));
  return icon;
}

}  // namespace trelan::ui
