#include "components/ui/CDlgComponents.h"

#include "app/AppIcon.h"
#include "platform/Messages.h"
#include "platform/NumericConventions.h"
#include "widgets/CGridCtrl.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <set>

namespace mirelka {

DialogTemplate CDlgComponents::dialogTemplate() {
  DialogTemplate t;
  t.id = 108;
  t.caption = QStringLiteral("Компоненты");
  t.w = 389;
  t.h = 284;
  t.fontPointSize = 8;
  t.controls = {
      {kGrid, ControlKind::Grid, QString(), 7, 7, 375, 251},
      {kAdd, ControlKind::PushButton, QStringLiteral("Добавить компонент"), 7, 263, 86, 14},
      {kRemove, ControlKind::PushButton, QStringLiteral("Удалить компонент(ы)"), 95, 263, 86, 14},
      {1, ControlKind::PushButton, QStringLiteral("ОК"), 280, 263, 50, 14, DefaultButton},
      {2, ControlKind::PushButton, QStringLiteral("Отмена"), 332, 263, 50, 14},
      // Two lines beside OK and Cancel: a reason with a path fits.
      {kReadOnlyNote, ControlKind::Label, QString(), 7, 260, 268, 20},
  };
  return t;
}

CDlgComponents::CDlgComponents(QWidget* parent) : CFormDialog(dialogTemplate(), parent, /*keepMinimumSize=*/true) {
  setWindowIcon(applicationIcon());
  setMaximumSize(width() + kExtraWidth, height() + kExtraHeight);
  // The template's layout: OK and Cancel follow the bottom right corner, the grid grows
  // both ways, the two hidden buttons follow the bottom edge.
  AddResizeRule(kGrid, Stretch, Stretch);
  AddResizeRule(kAdd, Keep, Move);
  AddResizeRule(kRemove, Keep, Move);
  AddResizeRule(kReadOnlyNote, Stretch, Move);
  AddResizeRule(1, Move, Move);
  AddResizeRule(2, Move, Move);

  onNotify(kGrid, GRID_CAN_EDIT,
           [this](const ControlNotice& n) { return n.b == kCoefColumn && !table_.readOnly ? 1 : 0; });
  onNotify(kGrid, GRID_CELL_CHANGED, [this](const ControlNotice& n) { return OnCellChanged(n); });
  connect(control<QPushButton>(1), &QPushButton::clicked, this, &CDlgComponents::accept);
  connect(control<QPushButton>(2), &QPushButton::clicked, this, &CDlgComponents::reject);
  connect(control<QPushButton>(kAdd), &QPushButton::clicked, this, [this] { AddComponent(); });
  connect(control<QPushButton>(kRemove), &QPushButton::clicked, this, [this] { RemoveSelected(); });

  CGridCtrl* view = grid();
  view->editEnabled = true;
  view->InsertColumn(kNumberColumn, QStringLiteral("№"), GridAlignLeft, 40);
  view->InsertColumn(kNameColumn, QStringLiteral("Компонент"), GridAlignLeft, 200);
  view->InsertColumn(kCoefColumn, QStringLiteral("K"), GridAlignLeft, kCoefWidth);
  view->installEventFilter(this);

  loaded_ = load();  // the object reads the table when it is made
}

bool CDlgComponents::load() {
  RecordingMessages heard;
  bool read = false;
  {
    ScopedMessages scope(heard);
    read = table_.Load();
    // May this operator change it? For the installed table its service says.
    if (read) table_.CheckWriteAccess();
  }
  for (const RecordingMessages::Entry& e : heard.entries) {
    if (e.text == told_) continue;
    told_ = e.text;
    messages().show(e.text, e.caption, e.icon, e.buttons);
  }
  if (read) told_.clear();
  return read;
}

CGridCtrl* CDlgComponents::grid() const { return control<CGridCtrl>(kGrid); }

void CDlgComponents::OnInitDialog() {
  control<QWidget>(kAdd)->hide();
  control<QWidget>(kRemove)->hide();
  loaded_ = load();  // and again when its window opens
  FillGrid();
}

void CDlgComponents::FillGrid() {
  CGridCtrl* view = grid();
  view->DeleteAllRows();
  auto* note = control<QLabel>(kReadOnlyNote);
  note->setText(table_.readOnly ? table_.readOnlyReason : QString());
  note->setWordWrap(true);
  note->setToolTip(note->text());  // the whole reason, where a long path does not fit the lines
  note->setVisible(table_.readOnly);
  for (int i = 0; i < static_cast<int>(table_.records.size()); ++i) {
    const ComponentRecord& record = table_.records[static_cast<size_t>(i)];
    const int row = view->InsertRow(i, QString::number(i + 1));
    view->SetRowValue(row, i);
    view->SetItemText(row, kNameColumn, record.name);
    view->SetItemText(row, kCoefColumn, record.coef == ComponentRecord::kCoefNotSet
                                            ? QStringLiteral("---")
                                            : formatNumbers(u"%.4f", {record.coef}));
  }
  // After a refused save: this operator's edits on a light yellow, the rows both changed
  // on a light red, so that the operator sees what a second OK would write.
  const auto mark = [&](const std::vector<int>& rows, const QColor& back) {
    for (int row : rows)
      if (row >= 0 && row < view->GetItemCount()) view->SetRowColors(row, QColor(), back);
  };
  mark(table_.editedRows, QColor(255, 245, 190));
  mark(table_.conflictRows, QColor(255, 205, 200));
  // A row both changed shows both values, the file's first ("2,1000 → 2,0000"), and who set
  // the file's value when: a second OK knowingly writes this operator's.
  for (const ComponentTable::Conflict& c : table_.conflicts) {
    if (c.row < 0 || c.row >= view->GetItemCount()) continue;
    const double mine = table_.records[static_cast<size_t>(c.row)].coef;
    view->SetItemText(c.row, kCoefColumn, formatNumbers(u"%.4f", {c.file}) + QStringLiteral(" → ") +
                                              formatNumbers(u"%.4f", {mine}));
    QString tip = QStringLiteral("В файле %1, у вас %2.").arg(formatNumbers(u"%.4f", {c.file}), formatNumbers(u"%.4f", {mine}));
    if (!c.setBy.isEmpty())
      tip += QStringLiteral(" Значение файла записал %1, %2 (строка журнала %3).").arg(c.setBy, c.setAt).arg(c.line);
    if (QTableWidgetItem* item = view->item(c.row, kCoefColumn)) item->setToolTip(tip);
  }
  // Wide enough for both values; the usual width otherwise.
  view->setColumnWidth(kCoefColumn, kCoefWidth);
  if (!table_.conflicts.empty()) {
    view->resizeColumnToContents(kCoefColumn);
    if (view->columnWidth(kCoefColumn) < kCoefWidth) view->setColumnWidth(kCoefColumn, kCoefWidth);
  }
  // After a save that took in another operator's changes: their rows, with the new values.
  mark(changedUnderShown_, QColor(205, 230, 255));
  for (int row : changedUnderShown_)
    if (row >= 0 && row < view->GetItemCount())
      if (QTableWidgetItem* item = view->item(row, kCoefColumn))
        item->setToolTip(QStringLiteral("Изменено другим пользователем, пока таблица была открыта."));
}

int CDlgComponents::OnCellChanged(const ControlNotice& notice) {
  const int row = notice.a;
  if (row < 0 || row >= static_cast<int>(table_.records.size())) return 1;
  if (notice.b == kCoefColumn) {
    // An operator types 1,25 or 1.25 for the same number: either separator counts. A K
    // that is no finite number above 0 would take the component out of the results
    // without a word: it is refused, and the cell shows its old value again.
    const QString typed = grid()->GetItemText(row, kCoefColumn);
    const double coef = parseTypedNumber(typed);
    if (!(std::isfinite(coef) && coef > 0)) {
      showMessage(QStringLiteral("Коэффициент K должен быть числом больше 0: «%1» не подходит.").arg(typed.trimmed()),
                  QStringLiteral("Компоненты"), MessageIcon::Warning);
      return 0;
    }
    table_.records[static_cast<size_t>(row)].coef = coef;
    table_.modified = true;
  }
  return 1;  // the typed text stays in the cell
}

void CDlgComponents::RemoveSelected() {
  if (table_.readOnly) return;
  CGridCtrl* view = grid();
  std::set<int> positions;
  for (const QModelIndex& index : view->selectionModel()->selectedRows()) positions.insert(view->GetRowValue(index.row()));
  std::vector<ComponentRecord> kept;
  for (int i = 0; i < static_cast<int>(table_.records.size()); ++i)
    if (!positions.count(i)) kept.push_back(table_.records[static_cast<size_t>(i)]);
  if (kept.size() != table_.records.size()) table_.modified = true;
  table_.records = std::move(kept);
  FillGrid();
}

void CDlgComponents::AddComponent() {
  table_.records.push_back(ComponentRecord::newRecord(table_.nextId));
  ++table_.nextId;
  table_.modified = true;
  FillGrid();
}

void CDlgComponents::accept() {
  // Read-only, OK is Cancel: nothing was edited and nothing is written.
  if (table_.readOnly) {
    reject();
    return;
  }
  // A save that is refused or fails (its message told why) keeps the dialog open with the
  // operator's edits, to be saved again or cancelled; one refused because another operator
  // changed the same rows shows the file's values now, with these edits marked.
  if (table_.modified && loaded_ && !table_.Save()) {
    if (!table_.editedRows.empty() || !table_.conflictRows.empty()) FillGrid();
    return;
  }
  // Saved with another operator's changes of other rows taken in: the table as saved is
  // shown, those rows marked with their new values, while the operator is told.
  if (!table_.notice.isEmpty()) {
    changedUnderShown_ = table_.changedUnder;
    FillGrid();
    showMessage(table_.notice, QStringLiteral("Компоненты"), MessageIcon::Information);
    changedUnderShown_.clear();
  }
  loaded_ = load();
  CFormDialog::accept();
}

bool CDlgComponents::eventFilter(QObject* watched, QEvent* event) {
  if (watched == grid() && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    RemoveSelected();
    return true;
  }
  return CFormDialog::eventFilter(watched, event);
}

}  // namespace mirelka
