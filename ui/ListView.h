// CListView: the report-mode list view of the templates, over a model that
// answers one cell at a time.
//
// A virtual list (LVS_OWNERDATA) holds no data at all: it knows its row count
// and asks the screen for the text of each cell it draws (SetCellSource).
// A plain list keeps the few texts the screen puts into it (InsertItem,
// SetItemText). Rows are selected whole; the selection mark is the row last
// tapped or selected from the keyboard, or given by SelectRow.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

namespace trelan::ui {

enum class ColumnAlign { Left, Right, Center };

class CListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  using CellSource = std::function<std::u16string(int row, int column)>;

  explicit CListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Columns behind the last, in one change (the view lays out once).
  void AddColumns(const std::vector<std::pair<std::u16string, ColumnAlign>>& columns);
  void AddColumn(const std::u16string& header, ColumnAlign align) { AddColumns({{header, align}}); }
  void SetCellSource(CellSource source) { source_ = std::move(source); }
  // Grows or shrinks the row count; rows that stay keep their selection.
  void SetRowCount(int n);
  int RowCount() const { return rows_; }
  void CellsChanged(int firstRow, int lastRow);

  // Plain lists only: the stored texts.
  void SetText(int row, int column, const std::u16string& text);
  std::u16string Text(int row, int column) const;

private:
  struct Column {
    std::u16string header;
    ColumnAlign align;
  };
  std::vector<Column> columns_;
  CellSource source_;
  int rows_ = 0;
  std::vector<std::vector<std::u16string>> texts_;  // plain lists
};

class CListView : public QTableView {
  Q_OBJECT
public:
  // style: the template's LVS_* and WS_* bits.
  CListView(uint32_t style, const QFont& font, QWidget* parent);

  // width: in multiples of the width of "X" in the list's font.
  void InsertColumn(const std::u16string& header, int widthInX, ColumnAlign align = ColumnAlign::Left);
  struct Column {
    std::u16string header;
    int widthInX;
    ColumnAlign align;
  };
  // Several columns behind the last at once, as many InsertColumn would
  // add them (the view lays itself out once, not once a column).
  void InsertColumns(const std::vector<Column>& columns);
  int XWidth() const;
  // Another font for the list (its screen was scaled): the rows, the header
  // and the columns follow it, each column keeping its width in "X".
  void ApplyFont(const QFont& font);

  // Virtual lists.
  void SetCellSource(CListModel::CellSource source);
  void SetItemCount(int n);

  // Plain lists: a new row at `row` (at the end when row >= count).
  int InsertItem(int row, const std::u16string& text);
  void SetItemText(int row, int column, const std::u16string& text);
  std::u16string GetItemText(int row, int column) const;

  int GetItemCount() const { return model_->RowCount(); }
  // Row -1 when none.
  int GetSelectionMark() const { return mark_; }
  void SetSelectionMark(int row) { mark_ = row; }
  // Selects and focuses row (it becomes the selection mark); -1 clears.
  void SelectRow(int row);
  // The selected row, -1 when none.
  int GetSelectedRow() const;
  void EnsureVisible(int row);
  // Redraws the rows: a virtual list asks for their cells again.
  void RedrawItems(int first, int last);
  // The row at a point of the list's viewport, -1 when none.
  int HitTest(const QPoint& pos) const;
  // The row at a point of the screen, -1 when none.
  int HitTestGlobal(const QPoint& globalPos) const;

  CListModel* Model() const { return model_; }

signals:
  // A tap on the list (on a row or not), or Space on the focused row.
  void Clicked();
  // A right click, a tap and hold, the menu key or Shift+F10 (on the
  // focused row); globalPos on the screen.
  void ContextMenuRequested(QPoint globalPos);

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
  CListModel* model_;
  std::vector<int> widthsInX_;  // of the columns, as inserted
  int mark_ = -1;
  bool adjusting_ = false;
  bool holdFired_ = false;
  QPoint pressPos_;
  QTimer holdTimer_;
};

}  // namespace trelan::ui
