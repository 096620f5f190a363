/*
 * Lets the operator walk a folder tree, narrow the chromatograms of the selected folder and leave
 * with a list of file paths. A tree selection or a type change goes to Refresh, which scans the
 * folder into entries, rebuilds the three value filters and hands over to FillList; a change of a
 * value filter goes straight to FillList, which works on the entries already scanned. Rows carry
 * indexes into entries, so entries and the rows must be replaced together. Signals are blocked
 * wherever the code itself fills a control, and the remembered folders reach the settings in
 * accept.
 */
#include "browser/ui/COpenChrmDlg.h"

#include "browser/ui/CDirTreeCtrl.h"
#include "chromatogram/CPassport.h"
#include "platform/Messages.h"
#include "platform/Program.h"
#include "platform/SettingsStore.h"
#include "platform/StringTable.h"
#include "widgets/DialogTemplate.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>

#include <QStyle>

#include <algorithm>

namespace mirelka {

namespace {

// Column 0 of a list row holds under this role the row's index in entries; the passport view and
// accept find the file through it.
constexpr int kEntryIndexRole = Qt::UserRole;

// A busy cursor and no redrawing of the given widgets while a refresh runs.
class BusyUpdate {
 public:
  explicit BusyUpdate(std::initializer_list<QWidget*> widgets) : widgets_(widgets) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (QWidget* w : widgets_) w->setUpdatesEnabled(false);
  }
  // Override cursors form a stack in Qt, so the one pushed by the constructor is popped here
  // exactly once, on an early exit or an exception too.
  ~BusyUpdate() {
    for (QWidget* w : widgets_) w->setUpdatesEnabled(true);
    QApplication::restoreOverrideCursor();
  }
  // A copy would pop the cursor a second time and turn redrawing on too early.
  BusyUpdate(const BusyUpdate&) = delete;
  BusyUpdate& operator=(const BusyUpdate&) = delete;

 private:
  std::vector<QWidget*> widgets_;
};

// The value of a filter combo: nullopt while it shows its any item (exact comparison).
std::optional<QString> filterValue(const QComboBox* combo, const QString& any) {
  // An empty text is a value like another and selects the entries whose field is empty; no
  // filtering is expressed by nullopt alone.
  const QString text = combo->currentText();
  if (text == any) return std::nullopt;
  return text;
}

// The width a date of the list ("dd.mm.yy") needs in the list's font, with the cell's
// margins.
int dateColumnWidthNeeded(const QTreeWidget& list) {
  // With a text 48 pixels wide and a focus margin of 2, this gives 48 + 2 * (2 + 1) + 6 = 60.
  return list.fontMetrics().horizontalAdvance(QStringLiteral("00.00.00")) +
         2 * (list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1) + 6;
}

}  // namespace

DialogTemplate COpenChrmDlg::dialogTemplate() {
  DialogTemplate t;
  t.id = 103;
  t.caption = QStringLiteral("Открытие хроматограммы");
  t.w = 542;
  t.h = 329;
  t.fontPointSize = 8;
  // The order of the kType items matters: the item's index is typeFilter, which goes to ScanFolder
  // as it is. The Sorted combos have no such fixed positions, so their items are found by text or
  // by the index addString returns.
  t.controls = {
      {kMethodLabel, ControlKind::Label, QStringLiteral("Метод:"), 7, 11, 25, 8},
      {kMethod, ControlKind::ComboBox, QString(), 39, 9, 106, 100, Sorted},
      {kTypeLabel, ControlKind::Label, QStringLiteral("Тип:"), 161, 12, 17, 8},
      {kType, ControlKind::ComboBox, QStringLiteral("Любые\nГрадуировочные\nАнализы"), 183, 9, 75, 100},
      {kPlaceLabel, ControlKind::Label, QStringLiteral("Пункт отбора:"), 273, 11, 49, 8},
      {kPlace, ControlKind::ComboBox, QString(), 327, 9, 70, 100, Sorted},
      {kPointLabel, ControlKind::Label, QStringLiteral("Точка отбора:"), 406, 12, 49, 8},
      {kPoint, ControlKind::ComboBox, QString(), 461, 9, 69, 100, Sorted},
      {kWholeFileSystem, ControlKind::CheckBox, QStringLiteral("Вся файловая система"), 8, 30, 101, 8},
      {kFolderText, ControlKind::Label, QStringLiteral("Static"), 115, 31, 420, 8},
      {kTree, ControlKind::Custom, QString(), 7, 43, 174, 280, NoStyle,
       [](QWidget& dialog) -> QWidget* { return new CDirTreeCtrl(&dialog); }},
      {kList, ControlKind::ListView, QString(), 187, 43, 282, 192, NoSortHeader},
      {kPassport, ControlKind::Edit, QString(), 187, 241, 282, 82, MultiLine | ReadOnly},
      {1, ControlKind::PushButton, QStringLiteral("Открыть"), 477, 43, 59, 14, DefaultButton},
      {2, ControlKind::PushButton, QStringLiteral("&Отмена"), 477, 60, 59, 14},
  };
  return t;
}

// The base class gets the template first, so the controls exist when they are connected here. The
// three "any" texts must be set before the first refresh, since they are both shown in the filters
// and compared with them.
COpenChrmDlg::COpenChrmDlg(QWidget* parent) : CFormDialog(dialogTemplate(), parent, /*keepMinimumSize=*/true) {
  anyMethod = QString::fromUtf16(strings::kAnyMethod);
  anyPlace = QString::fromUtf16(strings::kAnyPlace);
  anyPoint = QString::fromUtf16(strings::kAnyPoint);
  setWindowFlag(Qt::WindowMinMaxButtonsHint, false);

  connect(control<QPushButton>(1), &QPushButton::clicked, this, &COpenChrmDlg::accept);
  connect(control<QPushButton>(2), &QPushButton::clicked, this, &COpenChrmDlg::reject);
  // The signal is clicked, which setChecked does not emit; OnInitDialog can therefore set the box
  // without starting the handler and calls it itself.
  connect(control<QCheckBox>(kWholeFileSystem), &QCheckBox::clicked, this, [this] { OnFolderMode(); });
  connect(tree(), &QTreeWidget::itemSelectionChanged, this, [this] { OnTreeSelectionChanged(); });
  connect(control<QComboBox>(kType), &QComboBox::currentIndexChanged, this, [this] { OnTypeChanged(); });
  for (int id : {kMethod, kPlace, kPoint})
    connect(control<QComboBox>(id), &QComboBox::currentIndexChanged, this, [this] { FillList(); });
  // Both signals are needed: the focus can move without a change of the selection, and the
  // selection can change while the focus stays. The handler looks at the focused row in either
  // case.
  connect(list(), &QTreeWidget::currentItemChanged, this, [this] { OnListItemChanged(); });
  connect(list(), &QTreeWidget::itemSelectionChanged, this, [this] { OnListItemChanged(); });
  // A double-click anywhere in the list (on a row or below the rows) confirms while a row
  // is focused, once the click itself has been handled. The list's width changes go to
  // the "Проба" column.
  list()->viewport()->installEventFilter(this);
  list()->installEventFilter(this);
}

bool COpenChrmDlg::eventFilter(QObject* watched, QEvent* event) {
  QTreeWidget* rows = list();
  if (watched == rows->viewport() && event->type() == QEvent::MouseButtonDblClick &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && rows->currentItem())
    QTimer::singleShot(0, this, [this] {
      // The call comes from the event loop after the double-click, and the dialog may have been
      // closed by then.
      if (isVisible()) accept();
    });
  if (watched == rows && event->type() == QEvent::Resize) {
    const auto* resize = static_cast<QResizeEvent*>(event);
    // The first resize event has no valid old size; taking a difference from it would spoil the
    // initial column width.
    if (resize->oldSize().isValid()) {
      // Widening the list from 400 to 460 pixels makes a column of 180 pixels 240 wide. Narrowing
      // stops at the header's minimum section size.
      const int change = resize->size().width() - resize->oldSize().width();
      rows->setColumnWidth(1, std::max(rows->columnWidth(1) + change, rows->header()->minimumSectionSize()));
    }
  }
  // The events are only observed, not consumed: the list still does its own handling of the click
  // and the resize.
  return CFormDialog::eventFilter(watched, event);
}

COpenChrmDlg::~COpenChrmDlg() = default;

QTreeWidget* COpenChrmDlg::list() const { return control<QTreeWidget>(kList); }
CDirTreeCtrl* COpenChrmDlg::tree() const { return control<CDirTreeCtrl>(kTree); }

// The order counts: the remembered folders, the type filter and the check box must be in place
// before OnFolderMode, which reads them and does the first listing.
void COpenChrmDlg::OnInitDialog() {
  AddResizeRule(kList, Stretch, Stretch);
  AddResizeRule(kPassport, Stretch, Move);
  AddResizeRule(kPlaceLabel, Move, Keep);
  AddResizeRule(kPointLabel, Move, Keep);
  AddResizeRule(kPlace, Move, Keep);
  AddResizeRule(kPoint, Move, Keep);
  AddResizeRule(1, Move, Keep);
  AddResizeRule(2, Move, Keep);
  AddResizeRule(kTree, Keep, Stretch);
  AddResizeRule(kFolderText, Stretch, Keep);

  QTreeWidget* rows = list();
  rows->setColumnCount(3);
  rows->setHeaderLabels({QStringLiteral("Дата"), QStringLiteral("Проба"), QStringLiteral("Файл")});
  // 50 pixels at 96 dpi, scaled; never narrower than a date in this font needs, so a
  // larger font than the instrument PC's does not cut the dates.
  rows->setColumnWidth(0, std::max(50 * logicalDpiX() / 96, dateColumnWidthNeeded(*rows)));
  rows->setColumnWidth(1, 180);
  rows->setColumnWidth(2, 230);
  rows->setSelectionMode(singleSelection ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);

  const SettingsStore& store = settingsStore();
  openDirType = store.openDirType(0) != 0 ? 1 : 0;
  lastOpenPath1 = store.lastOpenPath1();
  lastOpenPath2 = store.lastOpenPath2();
  // If the tree cannot select the remembered folder, this value stands and OnFolderMode lists that
  // folder all the same.
  currentFolder = openDirType ? lastOpenPath1 : lastOpenPath2;
  chosenFiles.clear();
  {
    // Without the blocker a type filter other than the current one would start a refresh before
    // the tree is filled.
    const QSignalBlocker blockType(control<QComboBox>(kType));
    control<QComboBox>(kType)->setCurrentIndex(typeFilter);
  }
  control<QCheckBox>(kWholeFileSystem)->setChecked(openDirType != 0);
  OnFolderMode();
}

void COpenChrmDlg::OnFolderMode() {
  openDirType = control<QCheckBox>(kWholeFileSystem)->isChecked() ? 1 : 0;
  typeFilter = control<QComboBox>(kType)->currentIndex();
  CDirTreeCtrl* folders = tree();
  // An empty optional differs from any folder, even one with an empty path. The comparison at the
  // end thus tells whether the selection handler has already listed the folder, and the warnings
  // of the folder may appear again.
  refreshedFolder_.reset();
  if (openDirType) {
    {
      const QSignalBlocker quiet(folders);  // refilling is no selection by the operator
      folders->ShowFolderTree(QString());
    }
    folders->SelectFolderPath(lastOpenPath1);  // the selection handler sets currentFolder
  } else {
    {
      const QSignalBlocker quiet(folders);
      folders->ShowFolderTree(settingsStore().openPath());
    }
    // The copy is needed because the selection handler overwrites lastOpenPath2 and currentFolder
    // with the tree's spelling of the path. Both get the remembered text back below; if the
    // spellings differ, say "/data/" and "/data", the folder is listed again under the remembered
    // one.
    const QString remembered = lastOpenPath2;
    folders->SelectFolderPath(remembered);
    currentFolder = remembered;
    lastOpenPath2 = remembered;
  }
  // Selecting the folder in the tree has listed it already, unless the tree could not.
  if (refreshedFolder_ != currentFolder) Refresh();
}

void COpenChrmDlg::OnTreeSelectionChanged() {
  const QList<QTreeWidgetItem*> selected = tree()->selectedItems();
  // With nothing selected the current folder and its list stay as they are.
  if (selected.isEmpty()) return;
  // The new path is remembered just for the mode in force, so switching the check box back and
  // forth returns to the folder of each mode.
  currentFolder = tree()->ItemPath(selected.front());
  Refresh();
  (openDirType ? lastOpenPath1 : lastOpenPath2) = currentFolder;
}

// The type is applied while scanning, not when choosing rows, so the folder has to be read again.
// This also sets the other three filters back to their "any" items.
void COpenChrmDlg::OnTypeChanged() {
  typeFilter = control<QComboBox>(kType)->currentIndex();
  Refresh();
}

void COpenChrmDlg::Refresh() {
  QStringList unlisted;
  ScanFailure failure;
  auto* methods = control<QComboBox>(kMethod);
  auto* places = control<QComboBox>(kPlace);
  auto* points = control<QComboBox>(kPoint);
  {
    // The inner scope ends before FillList and the messages, so a message box does not come up
    // under the busy cursor with the list frozen.
    const BusyUpdate busy{list(), methods, places, points};
    entries = ScanFolder(currentFolder, typeFilter, &unlisted, &failure);
    // Chromatograms whose names are not text of this system (copied from the instrument's
    // computer in its code page) cannot be listed: they are named once per visit of the
    // folder, never dropped without a word. So is what the system could not read.
    if (refreshedFolder_ == currentFolder) {
      // A change of the type filter refreshes the same folder; what was reported on entering it is
      // not reported again.
      unlisted.clear();
      failure = ScanFailure();
    }
    refreshedFolder_ = currentFolder;
    control<QLabel>(kFolderText)->setText(currentFolder);
    // The values come from all scanned entries, before any value filter, so each combo offers
    // everything found in the folder for the chosen type.
    const FilterValueLists values = FilterValues(entries);
    const struct {
      QComboBox* combo;
      const QStringList& values;
      const QString& any;
    } filters[] = {{methods, values.methods, anyMethod}, {places, values.places, anyPlace},
                   {points, values.points, anyPoint}};
    for (const auto& f : filters) {
      // Clearing and filling a combo changes its index and would run FillList with filters half
      // built; one call after the loop replaces those.
      const QSignalBlocker quiet(f.combo);
      f.combo->clear();
      for (const QString& v : f.values) addString(f.combo, v);
      // The "any" item may land anywhere in a sorted combo, so its position is taken from
      // addString.
      f.combo->setCurrentIndex(addString(f.combo, f.any));
    }
  }
  FillList();
  // A folder that could not be listed to its end is no empty folder.
  if (failure.folderError != 0)
    showMessage(QStringLiteral("Не удалось прочитать папку %1: %2.\r\nСписок хроматограмм не показан.")
                    .arg(QDir::toNativeSeparators(currentFolder.isEmpty() ? QStringLiteral("/") : currentFolder),
                         failure.folderReason),
                programName(), MessageIcon::Warning);
  if (!failure.files.empty()) {
    QStringList lines;
    for (const ScanFailure::File& f : failure.files) lines << f.file + QStringLiteral(": ") + f.reason;
    showMessage(QStringLiteral("В папке %1 не удалось прочитать паспорта хроматограмм, они показаны как «????»:\r\n%2")
                    .arg(QDir::toNativeSeparators(currentFolder), lines.join(QStringLiteral("\r\n"))),
                programName(), MessageIcon::Warning);
  }
  if (!unlisted.isEmpty())
    showMessage(QStringLiteral("В папке %1 не показаны хроматограммы (%2), имена которых записаны не в кодировке "
                               "этой системы (UTF-8): их нельзя открыть по имени. Переименуйте их:\r\n%3")
                    .arg(currentFolder)
                    .arg(unlisted.size())
                    .arg(unlisted.join(QStringLiteral("\r\n"))),
                programName(), MessageIcon::Warning);
}

void COpenChrmDlg::FillList() {
  const std::vector<int> rows =
      SelectRows(entries, filterValue(control<QComboBox>(kMethod), anyMethod),
                 filterValue(control<QComboBox>(kPlace), anyPlace), filterValue(control<QComboBox>(kPoint), anyPoint));
  QTreeWidget* view = list();
  std::optional<int> badDate;
  {
    // Quiet while rows go and come: otherwise the change of the current row would read passports
    // from disk in the middle of the filling.
    const QSignalBlocker quiet(view);
    const BusyUpdate busy{view};
    view->clear();
    for (int index : rows) {
      const ChrmEntry& e = entries[static_cast<size_t>(index)];
      const std::optional<QString> date = entryDateText(e.date);
      if (!date) {
        badDate = index;
        break;
      }
      // Passing the view as parent appends the row and gives the view its ownership; clear()
      // deletes it.
      auto* row = new QTreeWidgetItem(view, {*date, e.sample, e.name});
      row->setData(0, kEntryIndexRole, index);
    }
    // With the list's signals blocked nothing else would remove the passport of a row that is
    // gone.
    control<QPlainTextEdit>(kPassport)->clear();
  }
  // A date the list cannot show ends the list there; the rows before it stay.
  if (badDate)
    showMessage(QStringLiteral("Недопустимая дата анализа у хроматограммы %1: список показан до неё.")
                    .arg(entries[static_cast<size_t>(*badDate)].file),
                programName(), MessageIcon::Error);
}

void COpenChrmDlg::OnListItemChanged() {
  const QTreeWidgetItem* focused = list()->currentItem();
  // Without a focused row the passport text is left alone; FillList has emptied it if the list was
  // refilled.
  if (!focused) return;
  const int index = focused->data(0, kEntryIndexRole).toInt();
  if (index < 0 || index >= static_cast<int>(entries.size())) return;
  // The passport is read from the file again at every change.
  CPassport passport;
  bool read = false;
  // A file that throws while being read is treated like one that reports failure: the error text
  // replaces the passport and the dialog goes on.
  try {
    read = passport.ReadFromFile(chrmFilePath(currentFolder, entries[static_cast<size_t>(index)].file),
                                 QStringLiteral("Passport"));
  } catch (const std::exception&) {
    read = false;
  }
  QString text = read ? passport.SummaryText() : QStringLiteral("Ошибка чтения !!!");
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  control<QPlainTextEdit>(kPassport)->setPlainText(text);
}

// Settings are written here and not in reject, so a cancelled dialog leaves the stored folders and
// mode untouched.
void COpenChrmDlg::accept() {
  SettingsStore& store = settingsStore();
  store.setLastOpenPath1(lastOpenPath1);
  store.setLastOpenPath2(lastOpenPath2);
  store.setOpenDirType(openDirType);
  store.flush();
  // The focused row counts as chosen too; then every selected row in list order.
  QTreeWidget* view = list();
  if (QTreeWidgetItem* focused = view->currentItem()) focused->setSelected(true);
  std::vector<int> indexes;
  // Walking the rows from the top gives the list order whatever the order of clicking: rows 3 and
  // then 1 selected come out as 1, 3. With no rows the result is empty and the dialog still ends
  // with kOpen.
  for (int r = 0; r < view->topLevelItemCount(); ++r) {
    const QTreeWidgetItem* row = view->topLevelItem(r);
    if (row->isSelected()) indexes.push_back(row->data(0, kEntryIndexRole).toInt());
  }
  chosenFiles = ChosenPaths(currentFolder, entries, indexes);
  done(kOpen);
}

// kCancel is 2, not QDialog's 0 for a rejected dialog, so a caller must compare the result with
// kOpen rather than test it for nonzero.
void COpenChrmDlg::reject() { done(kCancel); }

}  // namespace mirelka
