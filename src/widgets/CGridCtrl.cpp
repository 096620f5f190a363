#include "widgets/CGridCtrl.h"

#include "platform/Names.h"
#include "platform/NumericConventions.h"
#include "widgets/ControlNotify.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <cstdlib>
#include <set>

Q_DECLARE_METATYPE(mirelka::GridRowData)

namespace mirelka {

namespace {

// Where a row's record and a column's format are kept: in the row's first item and in the
// column's header item, so both follow their row or column wherever it goes.
constexpr int RowDataRole = Qt::UserRole + 0x5B80;
constexpr int FormatRole = Qt::UserRole + 0x5B81;

Qt::Alignment alignmentOfFormat(int format) {
  switch (format) {
    case GridAlignLeft:
      return Qt::AlignLeft;
    case GridAlignRight:
      return Qt::AlignRight;
    default:  // centre, and any other value
      return Qt::AlignHCenter;
  }
}

// A cell of the grid: sorts by the grid's current sort type and direction.
class GridItem : public QTableWidgetItem {
 public:
  explicit GridItem(const QString& text = QString()) : QTableWidgetItem(text, QTableWidgetItem::UserType) {}
  QTableWidgetItem* clone() const override { return new GridItem(*this); }
  bool operator<(const QTableWidgetItem& other) const override {
    const auto* grid = dynamic_cast<const CGridCtrl*>(tableWidget());
    if (!grid) return QTableWidgetItem::operator<(other);
    const int order = grid->compareForSort(text(), other.text());
    return (grid->sortAscending ? order : -order) < 0;
  }
};

// Paints every cell in the colours of its row's record, and a selected row in the
// highlight colours whether or not the grid has the focus.
class GridDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const QPalette& own = option->widget ? option->widget->palette() : option->palette;
    if (option->state & QStyle::State_Selected) {
      for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        option->palette.setColor(group, QPalette::Highlight, own.color(QPalette::Active, QPalette::Highlight));
        option->palette.setColor(group, QPalette::HighlightedText,
                                 own.color(QPalette::Active, QPalette::HighlightedText));
      }
      return;
    }
    const QVariant data = index.sibling(index.row(), 0).data(RowDataRole);
    if (!data.canConvert<GridRowData>()) return;
    const auto record = data.value<GridRowData>();
    if (record.backColor.isValid()) option->backgroundBrush = record.backColor;
    if (record.textColor.isValid()) {
      for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        option->palette.setColor(group, QPalette::Text, record.textColor);
    }
  }
};

// The header of the grid: it shows the grid's own sort arrow on the right of the column
// sorted last.
class GridHeader : public QHeaderView {
 public:
  explicit GridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

  void setArrow(int column, bool ascending) {
    arrowColumn = column;
    arrow = QPixmap::fromImage(sortArrowImage(ascending, palette()));
    arrowAscending = ascending;
    viewport()->update();
  }

  int arrowColumn = -1;
  bool arrowAscending = true;

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int column) const override {
    QHeaderView::paintSection(painter, rect, column);
    if (column != arrowColumn || arrow.isNull() || rect.width() < arrow.width() + 4) return;
    painter->save();
    painter->setClipRect(rect);  // the style leaves a clip of its own behind
    painter->drawPixmap(rect.right() - arrow.width() - 3, rect.top() + (rect.height() - arrow.height()) / 2, arrow);
    painter->restore();
  }

 private:
  QPixmap arrow;
};

// Plots a line from a to b, the end point left out.
void plotLine(QImage& image, QPoint a, QPoint b, QRgb colour) {
  const int dx = std::abs(b.x() - a.x()), dy = -std::abs(b.y() - a.y());
  const int sx = a.x() < b.x() ? 1 : -1, sy = a.y() < b.y() ? 1 : -1;
  int error = dx + dy;
  for (QPoint p = a; p != b;) {
    if (image.rect().contains(p)) image.setPixel(p, colour);
    const int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      p.rx() += sx;
    }
    if (twice <= dx) {
      error += dx;
      p.ry() += sy;
    }
  }
}

}  // namespace

QImage sortArrowImage(bool ascending, const QPalette& palette) {
  // The classic arrow, lit on one side and shaded on the other. The header here is a
  // light gradient rather than a flat button face, so the arrow lies on a transparent
  // ground and its lit side takes the darker of the two 3D colours that still shows on it.
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  const QRgb light = palette.color(QPalette::Dark).rgb(), dark = palette.color(QPalette::Shadow).rgb();
  if (ascending) {
    plotLine(image, {8, 4}, {12, 11}, light);
    plotLine(image, {12, 11}, {2, 11}, light);
    plotLine(image, {3, 11}, {8, 3}, dark);
  } else {
    plotLine(image, {11, 4}, {7, 12}, light);
    plotLine(image, {6, 12}, {3, 4}, dark);
    plotLine(image, {3, 4}, {11, 4}, dark);
  }
  return image;
}

// --- the edit box -------------------------------------------------------------------

CGridCtrlEditCell::CGridCtrlEditCell(CGridCtrl* grid, int item_, int subitem_, const QString& initialText_)
    : QLineEdit(grid->viewport()), item(item_), subitem(subitem_), initialText(initialText_), grid_(grid) {
  setObjectName(QString::number(GRID_EDIT_ID));
  setFrame(true);
  setAlignment(alignmentOfFormat(grid->GetColumnFormat(subitem)) | Qt::AlignVCenter);
  setText(initialText);
}

bool CGridCtrlEditCell::event(QEvent* event) {
  // Enter, Escape, Delete and every key with Ctrl belong to the edit box: no shortcut of
  // the dialog takes them first.
  if (event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape ||
        key->key() == Qt::Key_Delete || key->modifiers().testFlag(Qt::ControlModifier)) {
      event->accept();
      return true;
    }
  }
  return QLineEdit::event(event);
}

void CGridCtrlEditCell::keyPressEvent(QKeyEvent* event) {
  // Enter and Escape end the edit and go no further: the dialog neither presses its
  // default button nor closes.
  switch (event->key()) {
    case Qt::Key_Escape:
      cancelled = true;
      [[fallthrough]];
    case Qt::Key_Return:
    case Qt::Key_Enter:
      event->accept();
      grid_->setFocus(Qt::OtherFocusReason);
      if (!finished_) finish();  // the grid had the focus already
      return;
    default:
      QLineEdit::keyPressEvent(event);
  }
}

void CGridCtrlEditCell::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // The edit box's own menu (the right button: undo, cut, paste) takes the focus for as
  // long as it is open, and on some window systems the activation with it: the edit goes
  // on.
  if (event->reason() == Qt::PopupFocusReason) return;
  const QWidget* active = QApplication::activeWindow();
  if (event->reason() == Qt::ActiveWindowFocusReason && active && active->windowType() == Qt::Popup) return;
  finish();
}

void CGridCtrlEditCell::finish() {
  if (finished_) return;
  finished_ = true;
  if (grid_->editor_ == this) grid_->editor_ = nullptr;
  hide();
  deleteLater();
  grid_->endEdit(item, subitem, cancelled ? std::nullopt : std::optional<QString>(text()));
}

// --- the grid -----------------------------------------------------------------------

CGridCtrl::CGridCtrl(QWidget* parent) : QTableWidget(parent) {
  setHorizontalHeader(new GridHeader(this));
  setItemPrototype(new GridItem);
  setItemDelegate(new GridDelegate(this));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(true);
  setWordWrap(false);
  setTabKeyNavigation(false);
  setCornerButtonEnabled(false);
  setMouseTracking(true);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  QHeaderView* header = horizontalHeader();
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setHighlightSections(false);
  header->setStretchLastSection(false);
  header->setSectionsClickable(true);
  header->viewport()->installEventFilter(this);
  connect(header, &QHeaderView::sectionClicked, this, [this](int column) { onHeaderClicked(column); });
  connect(header, &QHeaderView::sectionResized, this, [header](int column, int, int width) {
    // A column of zero width can never be resized by the operator.
    header->setSectionResizeMode(column, width == 0 ? QHeaderView::Fixed : QHeaderView::Interactive);
  });
  connect(header, &QHeaderView::sectionMoved, this, [this](int column, int, int position) {
    if (columnWidth(column) != 0) sendNotify(this, GRID_COLUMN_DROPPED, column, position);
  });
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected, const QItemSelection& deselected) {
            onSelectionChanged(selected, deselected);
          });
  // Scrolling by the scroll bars starts with the grid taking the focus, which ends an edit.
  for (QScrollBar* bar : {verticalScrollBar(), horizontalScrollBar()})
    connect(bar, &QScrollBar::actionTriggered, this, [this] {
      if (!hasFocus()) setFocus(Qt::OtherFocusReason);
    });
}

CGridCtrl::~CGridCtrl() {
  // An edit still open when the grid goes is dropped without a notice.
  if (editor_) {
    editor_->finished_ = true;
    delete editor_.data();
  }
}

QTableWidgetItem* CGridCtrl::makeItem(const QString& text, int column) const {
  auto* item = new GridItem(text);
  item->setTextAlignment(alignmentOfFormat(GetColumnFormat(column)) | Qt::AlignVCenter);
  return item;
}

void CGridCtrl::fillRow(int row) {
  for (int c = 0; c < columnCount(); ++c)
    if (!item(row, c)) setItem(row, c, makeItem(QString(), c));
}

int CGridCtrl::InsertColumn(int column, const QString& heading, int format, int width) {
  if (column < 0) return -1;
  column = std::min(column, columnCount());
  insertColumn(column);
  auto* header = new QTableWidgetItem(heading);
  header->setData(FormatRole, format);
  header->setTextAlignment(alignmentOfFormat(format) | Qt::AlignVCenter);
  setHorizontalHeaderItem(column, header);
  if (width >= 0) setColumnWidth(column, width);
  for (int r = 0; r < rowCount(); ++r) setItem(r, column, makeItem(QString(), column));
  return column;
}

int CGridCtrl::sortArrowColumn() const { return static_cast<const GridHeader*>(horizontalHeader())->arrowColumn; }

bool CGridCtrl::sortArrowAscending() const {
  return static_cast<const GridHeader*>(horizontalHeader())->arrowAscending;
}

int CGridCtrl::GetColumnFormat(int column) const {
  const QTableWidgetItem* header = horizontalHeaderItem(column);
  return header ? header->data(FormatRole).toInt() : GridAlignLeft;
}

int CGridCtrl::InsertRow(int index, const QString& text, int image) {
  auto* first = new GridItem(text);
  if (image >= 0 && image < static_cast<int>(images_.size())) first->setIcon(images_[image]);
  return InsertRow(index, first);
}

int CGridCtrl::InsertRow(int index, QTableWidgetItem* given) {
  if (index < 0 || !given) {
    delete given;
    return -1;
  }
  // The first cell becomes a grid cell with the given item's content, and the row's record.
  auto* first = new GridItem;
  static_cast<QTableWidgetItem&>(*first) = *given;
  delete given;
  first->setTextAlignment(alignmentOfFormat(GetColumnFormat(0)) | Qt::AlignVCenter);
  first->setData(RowDataRole, QVariant::fromValue(GridRowData{}));
  index = std::min(index, rowCount());
  insertRow(index);
  if (columnCount() > 0)
    setItem(index, 0, first);
  else
    delete first;
  fillRow(index);
  return index;
}

bool CGridCtrl::DeleteRow(int row) {
  if (row < 0 || row >= rowCount()) return false;
  if (editor_) {
    editor_->cancelled = true;
    editor_->finish();
  }
  removeRow(row);  // the record goes with the row's first item
  return true;
}

void CGridCtrl::DeleteAllRows() {
  if (editor_) {
    editor_->cancelled = true;
    editor_->finish();
  }
  setRowCount(0);
}

QString CGridCtrl::GetItemText(int row, int column) const {
  const QTableWidgetItem* cell = item(row, column);
  return cell ? cell->text() : QString();
}

bool CGridCtrl::SetItemText(int row, int column, const QString& text) {
  if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return false;
  if (QTableWidgetItem* cell = item(row, column))
    cell->setText(text);
  else
    setItem(row, column, makeItem(text, column));
  return true;
}

std::optional<GridRowData> CGridCtrl::GetRowData(int row) const {
  const QTableWidgetItem* first = item(row, 0);
  if (!first) return std::nullopt;
  const QVariant data = first->data(RowDataRole);
  if (!data.canConvert<GridRowData>()) return std::nullopt;
  return data.value<GridRowData>();
}

qint32 CGridCtrl::GetRowValue(int row) const {
  const auto record = GetRowData(row);
  return record ? record->userValue : 0;
}

bool CGridCtrl::SetRowValue(int row, qint32 value) {
  auto record = GetRowData(row);
  if (!record) return false;
  record->userValue = value;
  item(row, 0)->setData(RowDataRole, QVariant::fromValue(*record));
  return true;
}

bool CGridCtrl::SetRowColors(int row, const QColor& textColor, const QColor& backColor) {
  auto record = GetRowData(row);
  if (!record) return false;
  record->textColor = textColor;
  record->backColor = backColor;
  item(row, 0)->setData(RowDataRole, QVariant::fromValue(*record));
  return true;
}

int CGridCtrl::compareForSort(const QString& a, const QString& b) const {
  if (sortType == 2) {
    const double x = parseLeadingDouble(a), y = parseLeadingDouble(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  return compareAlphabetically(a, b);
}

// --- editing ------------------------------------------------------------------------

void CGridCtrl::BeginEdit(int row, int column) {
  if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) return;
  const QModelIndex index = model()->index(row, column);
  scrollTo(index);
  if (sendNotify(this, GRID_CAN_EDIT, row, column) == 0) return;
  if (editor_) editor_->finish();  // one edit box at a time
  auto* editor = new CGridCtrlEditCell(this, row, column, GetItemText(row, column));
  editor_ = editor;
  editor->setGeometry(visualRect(index).adjusted(0, -2, 0, 2));
  editor->show();
  editor->setFocus(Qt::OtherFocusReason);
  editor->selectAll();
}

void CGridCtrl::endEdit(int row, int column, const std::optional<QString>& text) {
  if (!text || row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return;
  const QString old = GetItemText(row, column);
  if (*text == old) return;  // exact comparison: a change of letter case is a change
  SetItemText(row, column, *text);
  if (sendNotify(this, GRID_CELL_CHANGED, row, column) == 0) SetItemText(row, column, old);
}

void CGridCtrl::mousePressEvent(QMouseEvent* event) {
  // The row focused when a click begins. A double-click reaches a widget as a press, a
  // release and the double-click itself, so this is the row focused before the
  // double-click's first click: only such a row is edited by a double-click.
  rowFocusedAtPress_ = currentIndex().isValid() ? currentIndex().row() : -1;
  QTableWidget::mousePressEvent(event);
}

void CGridCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  if (!index.isValid()) return;
  const int row = index.row();
  if (row != rowFocusedAtPress_) {
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    rowFocusedAtPress_ = row;
    return;
  }
  emit doubleClicked(index);
  if (editEnabled) BeginEdit(row, index.column());
}

void CGridCtrl::contextMenuEvent(QContextMenuEvent* event) {
  const QPoint point = event->reason() == QContextMenuEvent::Keyboard
                           ? mapToGlobal(contentsRect().topLeft()) + QPoint(5, 5)
                           : event->globalPos();
  sendNotify(this, GRID_CONTEXT_MENU, point.x(), point.y());
  event->accept();
}

void CGridCtrl::scrollContentsBy(int dx, int dy) {
  // An open edit ends before its cell moves away.
  if (editor_ && !hasFocus()) setFocus(Qt::OtherFocusReason);
  QTableWidget::scrollContentsBy(dx, dy);
}

bool CGridCtrl::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::Wheel:
      if (!hasFocus()) setFocus(Qt::MouseFocusReason);
      break;
    case QEvent::ToolTip: {
      // A cell's own tip where it has one; else the info tip: the whole text of a cell too
      // narrow to show it.
      const auto* help = static_cast<QHelpEvent*>(event);
      const QModelIndex index = indexAt(help->pos());
      const QString own = index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
      if (!own.isEmpty()) {
        QToolTip::showText(help->globalPos(), own, viewport(), visualRect(index));
        return true;
      }
      const QString text = index.isValid() ? index.data().toString() : QString();
      const int room = visualRect(index).width() - 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
      if (!text.isEmpty() && fontMetrics().horizontalAdvance(text) > room)
        QToolTip::showText(help->globalPos(), text, viewport(), visualRect(index));
      else
        QToolTip::hideText();
      return true;
    }
    default:
      break;
  }
  return QTableWidget::viewportEvent(event);
}

// --- header -------------------------------------------------------------------------

int CGridCtrl::headerHandleAt(int x) const {
  // The column whose border is under x, as the header itself finds it: the grip at the
  // start of a column belongs to the shown column before it, the grip at its end to it.
  const QHeaderView* header = horizontalHeader();
  int visual = header->visualIndexAt(x);
  if (visual < 0) return -1;
  const int logical = header->logicalIndex(visual);
  const int start = header->sectionViewportPosition(logical);
  const int grip = header->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, header);
  bool atStart = x < start + grip;
  bool atEnd = x > start + header->sectionSize(logical) - grip;
  if (header->isRightToLeft()) std::swap(atStart, atEnd);
  if (atStart) {
    while (--visual >= 0) {
      const int before = header->logicalIndex(visual);
      if (!header->isSectionHidden(before)) return before;
    }
    return -1;
  }
  return atEnd ? logical : -1;
}

bool CGridCtrl::eventFilter(QObject* watched, QEvent* event) {
  if (watched != horizontalHeader()->viewport()) return QTableWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) break;
      const int column = headerHandleAt(mouse->position().toPoint().x());
      if (column < 0) break;
      if (columnWidth(column) == 0) return true;  // never resized
      if (event->type() == QEvent::MouseButtonDblClick) break;
      if (sendNotify(this, GRID_BEGIN_RESIZE, column, 0) != 0) return true;
      resizingColumn_ = column;
      break;
    }
    case QEvent::MouseButtonRelease:
      if (resizingColumn_ >= 0) {
        const int column = resizingColumn_;
        resizingColumn_ = -1;
        if (columnWidth(column) != 0) sendNotify(this, GRID_END_RESIZE, column, columnWidth(column));
      }
      break;
    default:
      break;
  }
  return QTableWidget::eventFilter(watched, event);
}

void CGridCtrl::onHeaderClicked(int column) {
  sortAscending = column != sortColumn ? true : !sortAscending;
  if (!headerSortButtons_ || rowCount() == 0) return;
  sortColumn = column;
  sortType = sendNotify(this, GRID_SORT_REQUEST, column, sortAscending ? 1 : 0);
  if (sortType == 0) return;
  // The cells compare in the grid's own order and direction, so the model sorts
  // "ascending"; the sort is stable and keeps the selection and the focused row.
  sortItems(column, Qt::AscendingOrder);
  static_cast<GridHeader*>(horizontalHeader())->setArrow(column, sortAscending);
}

void CGridCtrl::onSelectionChanged(const QItemSelection& selected, const QItemSelection&) {
  std::set<int> rows;
  for (const QModelIndex& index : selected.indexes()) rows.insert(index.row());
  for (int row : rows) sendNotify(this, GRID_ROW_SELECTED, row, 0);
}

}  // namespace mirelka
