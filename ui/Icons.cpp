/*
 * Draws icons from SVG text at the pixel size asked for, either straight into a pixmap or later
 * through an icon engine that Qt calls when it needs a size.
 */
#include "ui/Icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

#include "ui/Resource.h"
#include "ui/Templates.h"

namespace trelan::ui {

namespace {

void Render(const char* svg, QPainter* painter, const QRect& rect) {
  // fromRawData does not copy the text. A null text has length 0 to qstrlen, which leaves the
  // renderer invalid and draws nothing.
  QSvgRenderer renderer(QByteArray::fromRawData(svg, static_cast<int>(qstrlen(svg))));
  if (renderer.isValid()) renderer.render(painter, rect);
}

// Draws the icon when a size of it is asked for, so that a start-up that
// shows no icon does not draw one.
class SvgIconEngine : public QIconEngine {
public:
  // Only the pointer is kept, here and in clones, so the text must outlive them all.
  explicit SvgIconEngine(const char* svg) : svg_(svg) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    Render(svg_, painter, rect);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap p(size);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return p;
  }
  QIconEngine* clone() const override { return new SvgIconEngine(svg_); }

private:
  const char* svg_;
};

}  // namespace

QPixmap IconPixmap(int id, int size) {
  const char* svg = FindIconSvg(id);
  if (!svg || size <= 0) return {};
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  Render(svg, &painter, QRect(0, 0, size, size));
  return pixmap;
}

// QIcon takes ownership of the engine.
QIcon ProgramIcon() { return QIcon(new SvgIconEngine(FindIconSvg(IDR_MAINFRAME))); }

}  // namespace trelan::ui
