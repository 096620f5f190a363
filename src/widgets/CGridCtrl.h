#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>

#include <optional>
#include <vector>

namespace mirelka {

// Notification codes of the grid to the window that holds it (sent with sendNotify).
enum GridNotify : int {
  GRID_EDIT_ID = 23425,         // the control id of the in-place edit box, not a notice
  GRID_CELL_CHANGED = 23426,    // a: item, b: subitem; non-zero accepts the new text
  GRID_CAN_EDIT = 23427,        // a: item, b: subitem; non-zero allows the edit
  GRID_ROW_SELECTED = 23428,    // a: item, b: subitem (0 for whole rows)
  GRID_CONTEXT_MENU = 23429,    // a, b: the menu point in screen coordinates
  GRID_SORT_REQUEST = 23430,    // a: column, b: ascending (1 or 0); 0 no sort, 2 numeric, other text
  GRID_COLUMN_DROPPED = 23431,  // a: column, b: its new display position
  GRID_BEGIN_RESIZE = 23432,    // a: column, b: 0; non-zero prevents the resize
  GRID_END_RESIZE = 23433,      // a: column, b: the new width in pixels
};

// Column formats, as a list view's columns have them.
enum GridColumnFormat : int { GridAlignLeft = 0, GridAlignRight = 1, GridAlignCenter = 2 };

// The record the grid keeps with each row it inserted. An invalid colour is the default
// one (the list's own text colour or background).
struct GridRowData {
  QColor textColor;
  QColor backColor;
  qint32 userValue = 0;
};

class CGridCtrl;

// The 16 × 16 sort arrow of a header item, in the palette's 3D colours on a transparent
// ground: a triangle pointing up for an ascending sort, down for a descending one.
QImage sortArrowImage(bool ascending, const QPalette& palette);

// The edit box shown over the cell being edited. It ends the edit when it loses the focus
// (Enter, Escape, a click elsewhere, a scroll of the grid) and then deletes itself.
class CGridCtrlEditCell : public QLineEdit {
 public:
  CGridCtrlEditCell(CGridCtrl* grid, int item, int subitem, const QString& initialText);

  int item;
  int subitem;
  QString initialText;
  bool cancelled = false;

  // Reports the end of the edit to the grid (once) and goes.
  void finish();

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  friend class CGridCtrl;

// The 16 × 16 sort arrow of a header item, in the palette's 3D colours on a transparent
// ground: a triangle pointing up for an ascending sort, down for a descending one.
QImage sortArrowImage(bool ascending, const QPalette& palette);
  CGridCtrl* grid_;
  bool finished_ = false;
};

// A list in report mode that the operator can edit cell by cell, with the consent of the
// window that holds it, which it tells of row selection, context-menu requests, header
// clicks and column resizing through notifications (GridNotify).
class CGridCtrl : public QTableWidget {
 public:
  explicit CGridCtrl(QWidget* parent = nullptr);
  ~CGridCtrl() override;

  // Cells may be edited in place (off until the owner switches it on).
  bool editEnabled = false;
  // Column of the last permitted sort request, direction of the next or last sort, and
  // the owner's answer to the last sort request.
  int sortColumn = -1;
  bool sortAscending = true;
  int sortType = 0;

  // Columns.
  int InsertColumn(int column, const QString& heading, int format = GridAlignLeft, int width = -1);
  int GetColumnCount() const { return columnCount(); }
  int GetColumnFormat(int column) const;
  // Whether the header acts as sort buttons (a template's NoSortHeader switches it off).
  void setHeaderSortButtons(bool on) { headerSortButtons_ = on; }
  bool headerSortButtons() const { return headerSortButtons_; }

  // Rows. Every row inserted here gets a fresh record; the row's index is returned, or -1
  // when the index is negative. An index past the end appends.
  int InsertRow(int index, const QString& text, int image = -1);
  // The platform form: the first cell's item is given whole (the grid takes it over).
  int InsertRow(int index, QTableWidgetItem* item);
  bool DeleteRow(int row);
  void DeleteAllRows();
  int GetItemCount() const { return rowCount(); }

  QString GetItemText(int row, int column) const;
  bool SetItemText(int row, int column, const QString& text);

  // The row records.
  std::optional<GridRowData> GetRowData(int row) const;
  qint32 GetRowValue(int row) const;
  bool SetRowValue(int row, qint32 value);
  bool SetRowColors(int row, const QColor& textColor, const QColor& backColor);

  // Images that InsertRow's image index refers to.
  void SetImageList(std::vector<QIcon> images) { images_ = std::move(images); }

  // Begins editing a cell, as a double-click on the focused row does.
  void BeginEdit(int row, int column);
  // The column whose header shows the sort arrow (-1: none) and its direction.
  int sortArrowColumn() const;
  bool sortArrowAscending() const;

  // The edit box while a cell is being edited, else nullptr.
  CGridCtrlEditCell* editCell() const { return editor_; }

  // The sort comparison of two cell texts for the current sort type, before the
  // direction is applied: negative, zero or positive as a comes before, with or after b.
  int compareForSort(const QString& a, const QString& b) const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class CGridCtrlEditCell;
  void endEdit(int row, int column, const std::optional<QString>& text);
  void onHeaderClicked(int column);
  void onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
  int headerHandleAt(int x) const;
  QTableWidgetItem* makeItem(const QString& text, int column) const;
  void fillRow(int row);

  bool headerSortButtons_ = true;
  int rowFocusedAtPress_ = -1;
  int resizingColumn_ = -1;
  QPointer<CGridCtrlEditCell> editor_;
  std::vector<QIcon> images_;
};

}  // namespace mirelka
