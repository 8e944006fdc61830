/*
 * Shows a table whose texts are either kept in the model or asked from a cell source when needed.
 * CListView passes changes to CListModel, which announces them to Qt, and a delegate draws the
 * texts. Column widths are remembered in X widths, so a new font can scale them. Taps and the
 * space bar end in Clicked; a long hold, a right click and the menu keys end in
 * ContextMenuRequested. mark_ follows the row last chosen, and adjusting_ holds it still while the
 * row count changes.
 */
#include "ui/ListView.h"

#include <algorithm>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "ui/DialogUnits.h"
#include "ui/Templates.h"

namespace trelan::ui {
namespace {

// Rows as high as the text and a little air, and never lower than its ink.
int RowHeightOf(const QFont& font) { return std::max(QFontMetrics(font).height() + 2, InkOf(font).Height()); }

// Draws a cell as the style does, but its text with the ink centred in the
// row: the style centres the font's line, whose top is the ascent, and the
// cell's clip cut off the carons above it ("Žvaka" read "Zvaka").
class RowTextDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // With the text taken out the style draws the rest of the cell, such as its background and
    // selection; left in, the text would be drawn twice.
    opt.text.clear();
    const QWidget* widget = opt.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    if (text.isEmpty()) return;
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect r = opt.rect.adjusted(margin, 0, -margin, 0);
    const QFontMetrics fm(opt.font);
    const QString shown = fm.elidedText(text, opt.textElideMode, r.width());
    const int width = fm.horizontalAdvance(shown);
    int x = r.left();
    // right() is the last pixel, so the + 1 lets the text end at the inner edge: left 3, width 94
    // and a text of 20 start at 96 + 1 - 20 = 77.
    if (opt.displayAlignment & Qt::AlignRight) x = r.right() + 1 - width;
    if (opt.displayAlignment & Qt::AlignHCenter) x = r.left() + (r.width() - width) / 2;
    const TextInk ink = InkFor(opt.font);
    // A row 20 high with ink 12 above and 3 below has 20 - 16 = 4 spare pixels: 2 go on top, and
    // the baseline lies at 2 + 12 = 14. In a row lower than the ink, the max keeps the ink's top
    // inside the cell.
    const int baseline = r.top() + std::max(0, r.height() - ink.Height()) / 2 + ink.above;
    QPalette::ColorGroup group = QPalette::Normal;
    if (!(opt.state & QStyle::State_Enabled)) group = QPalette::Disabled;
    else if (!(opt.state & QStyle::State_Active)) group = QPalette::Inactive;
    painter->save();
    painter->setClipRect(opt.rect);
    painter->setFont(opt.font);
    painter->setPen(
        opt.palette.color(group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(QPoint(x, baseline), shown);
    painter->restore();
  }

private:
  // Every cell of a list has its font: measured once, not at every cell.
  TextInk InkFor(const QFont& font) const {
    if (font != inkFont_) {
      inkFont_ = font;
      ink_ = InkOf(font);
    }
    return ink_;
  }

  mutable QFont inkFont_;
  mutable TextInk ink_;
};

}  // namespace

int CListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int CListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant CListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_ || index.column() >= static_cast<int>(columns_.size()))
    return {};
  if (role == Qt::DisplayRole) return QString::fromStdU16String(Text(index.row(), index.column()));
  if (role == Qt::TextAlignmentRole) {
    switch (columns_[index.column()].align) {
      case ColumnAlign::Right: return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      case ColumnAlign::Center: return QVariant::fromValue(Qt::AlignHCenter | Qt::AlignVCenter);
      case ColumnAlign::Left: break;
    }
    return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  }
  return {};
}

QVariant CListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(columns_.size())) return {};
  if (role == Qt::DisplayRole) return QString::fromStdU16String(columns_[section].header);
  if (role == Qt::TextAlignmentRole) {
    Qt::Alignment a = columns_[section].align == ColumnAlign::Right ? Qt::AlignRight : Qt::AlignLeft;
    return QVariant::fromValue(a | Qt::AlignVCenter);
  }
  return {};
}

Qt::ItemFlags CListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// New columns go to the right of those there: 2 columns and 3 more announce 2 to 4. An empty list
// returns early, since Qt takes no range whose last lies before its first.
void CListModel::AddColumns(const std::vector<std::pair<std::u16string, ColumnAlign>>& columns) {
  if (columns.empty()) return;
  const int c = static_cast<int>(columns_.size());
  beginInsertColumns(QModelIndex(), c, c + static_cast<int>(columns.size()) - 1);
  for (const auto& [header, align] : columns) columns_.push_back({header, align});
  // Each kept row gets empty cells for the new columns, so that Text and SetText can index by
  // column without checking the row's own length.
  for (auto& row : texts_) row.resize(columns_.size());
  endInsertColumns();
}

// Rows are added or dropped at the end only, so the others keep their numbers: going from 3 to 5
// rows announces 3 to 4. A negative count is taken as 0, and an equal one does nothing.
void CListModel::SetRowCount(int n) {
  if (n < 0) n = 0;
  if (n > rows_) {
    beginInsertRows(QModelIndex(), rows_, n - 1);
    rows_ = n;
    // With a source texts_ isn't grown, since Text asks the source and SetText does nothing.
    if (!source_) texts_.resize(n, std::vector<std::u16string>(columns_.size()));
    endInsertRows();
  } else if (n < rows_) {
    beginRemoveRows(QModelIndex(), n, rows_ - 1);
    rows_ = n;
    if (!source_) texts_.resize(n);
    endRemoveRows();
  }
}

// The range is cut to the rows there are: with 10 rows, -2 to 50 becomes 0 to 9, and 12 to 15
// announces nothing.
void CListModel::CellsChanged(int firstRow, int lastRow) {
  if (rows_ == 0 || columns_.empty()) return;
  firstRow = std::max(firstRow, 0);
  lastRow = std::min(lastRow, rows_ - 1);
  if (firstRow > lastRow) return;
  emit dataChanged(index(firstRow, 0), index(lastRow, static_cast<int>(columns_.size()) - 1));
}

void CListModel::SetText(int row, int column, const std::u16string& text) {
  if (source_ || row < 0 || row >= rows_ || column < 0 || column >= static_cast<int>(columns_.size())) return;
  texts_[row][column] = text;
  emit dataChanged(index(row, column), index(row, column));
}

std::u16string CListModel::Text(int row, int column) const {
  if (row < 0 || row >= rows_ || column < 0 || column >= static_cast<int>(columns_.size())) return {};
  if (source_) return source_(row, column);
  return texts_[row][column];
}

namespace {

// The column header of a list has a fixed height: the view's layout, which
// asks the header's size at every change of its columns, takes that
// height instead of measuring every section's text for a height it then
// throws away.
class FixedHeightHeader : public QHeaderView {
public:
  explicit FixedHeightHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}
  QSize sizeHint() const override {
    if (minimumHeight() == maximumHeight()) return QSize(length(), maximumHeight());
    return QHeaderView::sizeHint();
  }
};

}  // namespace

// The header is replaced before the calls on horizontalHeader(), which would otherwise set up the
// one thrown away. setModel also creates the selection model that SelectRow and GetSelectedRow
// use.
CListView::CListView(uint32_t style, const QFont& font, QWidget* parent)
    : QTableView(parent), model_(new CListModel(this)) {
  setFont(font);
  // (A list without a column header keeps the view's own, hidden.)
  if (!(style & LVS_NOCOLUMNHEADER)) setHorizontalHeader(new FixedHeightHeader(this));
  setModel(model_);
  setItemDelegate(new RowTextDelegate(this));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                            : QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  // Tab leaves the list, as in a dialog; it does not walk the cells.
  setTabKeyNavigation(false);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  verticalHeader()->hide();
  // Without a minimum of 1 the header keeps the rows taller than
  // RowHeightOf and a three-row list gets a scroll bar.
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(RowHeightOf(font));
  horizontalHeader()->setFont(font);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionsClickable(!(style & LVS_NOSORTHEADER));
  horizontalHeader()->setMinimumSectionSize(1);
  horizontalHeader()->setStretchLastSection(false);
  horizontalHeader()->setFixedHeight(QFontMetrics(font).height() + 6);
  if (style & LVS_NOCOLUMNHEADER) horizontalHeader()->hide();
  if (style & LVS_NOSCROLL) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  holdTimer_.setSingleShot(true);
  holdTimer_.setInterval(600);
  // The press has become a long hold: holdFired_ keeps the coming release from counting as a tap,
  // and the row is selected before the signal so that a handler finds it selected. On empty space
  // the selection stays and the signal still goes out.
  connect(&holdTimer_, &QTimer::timeout, this, [this] {
    holdFired_ = true;
    int row = HitTest(pressPos_);
    if (row >= 0) SelectRow(row);
    emit ContextMenuRequested(viewport()->mapToGlobal(pressPos_));
  });
}

void CListView::InsertColumn(const std::u16string& header, int widthInX, ColumnAlign align) {
  InsertColumns({{header, widthInX, align}});
}

// The columns are appended in one step, so the view hears of one insertion. first is read before
// AddColumns, which changes the count; each width is remembered in X widths for ApplyFont.
void CListView::InsertColumns(const std::vector<Column>& columns) {
  std::vector<std::pair<std::u16string, ColumnAlign>> added;
  for (const Column& c : columns) added.emplace_back(c.header, c.align);
  const int first = model_->columnCount();
  model_->AddColumns(added);
  const int x = XWidth();
  for (size_t i = 0; i < columns.size(); ++i) {
    widthsInX_.push_back(columns[i].widthInX);
    setColumnWidth(first + static_cast<int>(i), columns[i].widthInX * x);
  }
}

// The font is set before XWidth is asked, because XWidth measures the view's own font. A column of
// 12 goes from 84 to 168 pixels when X grows from 7 to 14; a width set in another way is replaced.
void CListView::ApplyFont(const QFont& font) {
  setFont(font);
  horizontalHeader()->setFont(font);
  verticalHeader()->setDefaultSectionSize(RowHeightOf(font));
  horizontalHeader()->setFixedHeight(QFontMetrics(font).height() + 6);
  const int x = XWidth();
  for (size_t c = 0; c < widthsInX_.size(); ++c) setColumnWidth(static_cast<int>(c), widthsInX_[c] * x);
}

int CListView::XWidth() const { return QFontMetrics(font()).horizontalAdvance(QStringLiteral("X")); }

void CListView::SetCellSource(CListModel::CellSource source) { model_->SetCellSource(std::move(source)); }

void CListView::SetItemCount(int n) {
  // The list's own moves of the current row are no operator's choice: the
  // selection mark stays.
  adjusting_ = true;
  // Qt may pick another current row during the change and call currentChanged before this returns,
  // which is why the flag encloses the call.
  model_->SetRowCount(n);
  adjusting_ = false;
}

// A row is added at the end and the texts move down from the bottom up, so none is overwritten
// before it is copied: with 3 rows and row 1, row 3 takes 2 and row 2 takes 1. A row out of range
// means the end. The selection keeps its row number and doesn't move with the text. With a cell
// source only the count grows.
int CListView::InsertItem(int row, const std::u16string& text) {
  int n = model_->RowCount();
  if (row < 0 || row > n) row = n;
  SetItemCount(n + 1);
  for (int r = n; r > row; --r)
    for (int c = 0; c < model_->columnCount(); ++c) model_->SetText(r, c, model_->Text(r - 1, c));
  for (int c = 0; c < model_->columnCount(); ++c) model_->SetText(row, c, c == 0 ? text : std::u16string());
  return row;
}

void CListView::SetItemText(int row, int column, const std::u16string& text) { model_->SetText(row, column, text); }

std::u16string CListView::GetItemText(int row, int column) const { return model_->Text(row, column); }

void CListView::SelectRow(int row) {
  if (row < 0 || row >= model_->RowCount()) {
    clearSelection();
    mark_ = -1;
    return;
  }
  QModelIndex index = model_->index(row, 0);
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // Set here as well, since currentChanged isn't called when the row was current already.
  mark_ = row;
}

// Gives -1 without a selection; with several rows selected, the first in the selection's own
// order, which need not be the topmost.
int CListView::GetSelectedRow() const {
  QModelIndexList rows = selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void CListView::EnsureVisible(int row) {
  if (row >= 0 && row < model_->RowCount()) scrollTo(model_->index(row, 0));
}

void CListView::RedrawItems(int first, int last) {
  model_->CellsChanged(first, last);
  viewport()->update();
}

// pos is in the viewport's coordinates; beside or below the cells the answer is -1.
int CListView::HitTest(const QPoint& pos) const {
  QModelIndex index = indexAt(pos);
  return index.isValid() ? index.row() : -1;
}

int CListView::HitTestGlobal(const QPoint& globalPos) const { return HitTest(viewport()->mapFromGlobal(globalPos)); }

void CListView::mousePressEvent(QMouseEvent* event) {
  holdFired_ = false;
  if (event->button() == Qt::LeftButton) {
    pressPos_ = event->position().toPoint();
    holdTimer_.start();
  }
  QTableView::mousePressEvent(event);
}

void CListView::mouseMoveEvent(QMouseEvent* event) {
  // A move of 5 across and 3 down is still a hold, 5 and 4 isn't: a drag must not open the menu.
  if (holdTimer_.isActive() && (event->position().toPoint() - pressPos_).manhattanLength() > 8) holdTimer_.stop();
  QTableView::mouseMoveEvent(event);
}

void CListView::mouseReleaseEvent(QMouseEvent* event) {
  holdTimer_.stop();
  QTableView::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && !holdFired_) {
    int row = HitTest(event->position().toPoint());
    // A tap on the row that is current already brings no currentChanged, so the mark is set here.
    // Clicked goes out for empty space too, with the mark unchanged.
    if (row >= 0) mark_ = row;
    emit Clicked();
  }
  holdFired_ = false;
}

void CListView::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if ((event->key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
      (event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier)) {
    // The keyboard's context menu, on the focused row.
    event->accept();
    if (!currentIndex().isValid()) return;
    SelectRow(currentIndex().row());
    emit ContextMenuRequested(viewport()->mapToGlobal(visualRect(currentIndex()).center()));
    return;
  }
  // Space acts as a tap on the focused row. It is accepted without one too, so the view's own
  // handling of the key doesn't run.
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
    int row = currentIndex().isValid() ? currentIndex().row() : -1;
    if (row >= 0) {
      SelectRow(row);
      emit Clicked();
    }
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void CListView::contextMenuEvent(QContextMenuEvent* event) {
  QPoint pos = event->pos();
  if (event->reason() == QContextMenuEvent::Keyboard) {
    // The menu key opens the menu on the focused row.
    if (!currentIndex().isValid()) return;
    pos = visualRect(currentIndex()).center();
    emit ContextMenuRequested(viewport()->mapToGlobal(pos));
    return;
  }
  // Events of the viewport arrive here in the viewport's coordinates.
  int row = HitTest(pos);
  if (row >= 0) SelectRow(row);
  emit ContextMenuRequested(viewport()->mapToGlobal(pos));
}

// Also runs when SelectRow changes the current row. An invalid current index leaves the mark where
// it was.
void CListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  // Arrow keys move the selection mark, as taps do.
  if (current.isValid() && !adjusting_) mark_ = current.row();
}

}  // namespace trelan::ui
