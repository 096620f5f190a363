#include "app/DlgMain.h"

#include "app/AppIcon.h"
#include "browser/ui/COpenChrmDlg.h"
#include "components/ui/CDlgComponents.h"
#include "platform/Messages.h"
#include "platform/NumericConventions.h"
#include "platform/SettingsStore.h"
#include "platform/Shell.h"
#include "platform/StringTable.h"
#include "platform/Program.h"
#include "report/OdtDocument.h"
#include "report/OdtReport.h"
#include "report/ReportData.h"
#include "report/ui/CDlgReportSettings.h"
#include "velmora/Velmora.h"

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

namespace mirelka {

namespace {

constexpr int kStatic = -1;  // labels the window never addresses
constexpr int kPathColumn = 2;
// The first line of the message of an HTML report that could not be made.
const QString kReportNotMade = QStringLiteral("Произошла ошибка при создании отчета.");

struct GroupControls {
  ChromatogramGroup group;
  int list, add, remove, clear, open;
};
constexpr GroupControls kGroups[] = {
    {ChromatogramGroup::Calibration, DlgMain::kCalibrationList, DlgMain::kAddCalibration,
     DlgMain::kRemoveCalibration, DlgMain::kClearCalibration, DlgMain::kOpenCalibration},
    {ChromatogramGroup::WithoutCartridge, DlgMain::kWithoutList, DlgMain::kAddWithout, DlgMain::kRemoveWithout,
     DlgMain::kClearWithout, DlgMain::kOpenWithout},
    {ChromatogramGroup::WithCartridge, DlgMain::kWithList, DlgMain::kAddWith, DlgMain::kRemoveWith,
     DlgMain::kClearWith, DlgMain::kOpenWith},
};

// The file name of a path: the part after its last separator.
QString fileNameOf(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

}  // namespace

DialogTemplate DlgMain::dialogTemplate() {
  DialogTemplate t;
  t.id = 367;
  t.caption = QStringLiteral("T");
  t.w = 397;
  t.h = 372;
  t.fontPointSize = 8;
  const auto label = [](const char16_t* text, int x, int y, int w, int h) {
    return ControlTemplate{kStatic, ControlKind::Label, QString::fromUtf16(text), x, y, w, h};
  };
  const auto button = [](int id, const char16_t* text, int x, int y, int w, int h, unsigned style = NoStyle) {
    return ControlTemplate{id, ControlKind::PushButton, QString::fromUtf16(text), x, y, w, h, style};
  };
  const auto list = [](int id, int x, int y, int w, int h, unsigned style) {
    return ControlTemplate{id, ControlKind::ListView, QString(), x, y, w, h, style | NoSortHeader};
  };
  t.controls = {
      label(u"Градуировочные хроматограммы:", 6, 7, 116, 8),
      list(kCalibrationList, 5, 18, 324, 69, SingleSelection),
      button(kAddCalibration, u"&Добавить", 335, 18, 55, 17),
      button(kRemoveCalibration, u"&Удалить", 335, 36, 55, 16),
      button(kClearCalibration, u"Удалить &все", 335, 54, 55, 16),
      button(kOpenCalibration, u"Открыть", 335, 72, 55, 17),
      label(u"Хроматограммы БЕЗ патрона:", 6, 91, 105, 8),
      list(kWithoutList, 5, 102, 324, 71, SingleSelection),
      button(kAddWithout, u"&Добавить", 335, 102, 55, 17),
      button(kRemoveWithout, u"&Удалить", 335, 121, 55, 16),
      button(kClearWithout, u"Удалить &все", 335, 139, 55, 16),
      button(kOpenWithout, u"Открыть", 335, 157, 55, 17),
      label(u"Хроматограммы С патроном:", 6, 176, 101, 8),
      list(kWithList, 5, 187, 324, 71, SingleSelection),
      button(kAddWith, u"&Добавить", 335, 187, 55, 17),
      button(kRemoveWith, u"&Удалить", 335, 206, 55, 16),
      button(kClearWith, u"Удалить &все", 335, 224, 55, 16),
      button(kOpenWith, u"Открыть", 335, 242, 55, 17),
      label(u"Приведение к нормальным условиям", 7, 267, 129, 8),
      {kMode, ControlKind::ComboBox, QStringLiteral("Воздух рабочей зоны\nАтмосферный воздух"), 7, 278, 134, 45},
      label(u"Давление при градуировке (мм рт.ст.):", 150, 268, 134, 8),
      {kPressureGrad, ControlKind::Edit, QString(), 286, 266, 44, 12, CenterText},
      label(u"Давление при анализе (мм рт.ст.):", 150, 281, 118, 8),
      {kPressureAn, ControlKind::Edit, QString(), 286, 280, 44, 12, CenterText},
      {kConvergence, ControlKind::Label, QStringLiteral("Сходимость калибровки есть"), 150, 293, 180, 8},
      label(u"Расчетные значения", 7, 294, 71, 8),
      list(kResultsList, 6, 305, 324, 60, NoStyle),
      button(kComponents, u"Компоненты", 335, 272, 55, 16),
      button(kReport, u"Отчёт", 335, 289, 55, 16),
      button(kOdtReport, u"Отчёт в .odt", 335, 306, 55, 16, MultiLine),
      button(kReportSettings, u"Настройки отчета", 335, 323, 55, 20, MultiLine),
      button(kClose, u"&Закрыть", 335, 349, 55, 16),
  };
  return t;
}

DlgMain::DlgMain(QWidget* parent) : CTemplateDialog(dialogTemplate(), parent) {
  setObjectName(QStringLiteral("DlgMain"));
  // Minimise and close, no maximise: the width is fixed, so a maximised window would only
  // be a tall narrow one. The hints are the window's own (CustomizeWindowHint), so the
  // window system adds no buttons of its own choice.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  // Construction: the result rows from the component table and the stored values.
  set_.Initialize(settingsStore());

  browser_ = [] {
    COpenChrmDlg browser;
    browser.singleSelection = false;
    BrowserResult result;
    result.result = browser.DoModal();
    result.chosenFiles = browser.chosenFiles;
    return result;
  };
  for (const GroupControls& g : kGroups) {
    const ChromatogramGroup group = g.group;
    connect(control<QPushButton>(g.add), &QPushButton::clicked, this, [this, group] { Add(group); });
    connect(control<QPushButton>(g.remove), &QPushButton::clicked, this, [this, group] { RemoveSelected(group); });
    connect(control<QPushButton>(g.clear), &QPushButton::clicked, this, [this, group] { RemoveAll(group); });
    connect(control<QPushButton>(g.open), &QPushButton::clicked, this, [this, group] { OpenSelected(group); });
  }
  connect(control<QComboBox>(kMode), &QComboBox::currentIndexChanged, this, [this] {
    if (writingControls_) return;
    ReadControls();
    RefreshLists();
    Recalculate();
  });
  for (int id : {kPressureGrad, kPressureAn})
    connect(control<QLineEdit>(id), &QLineEdit::textChanged, this, [this, id] { OnPressureChanged(id); });
  connect(control<QPushButton>(kClose), &QPushButton::clicked, this, &DlgMain::reject);
  connect(control<QPushButton>(kReport), &QPushButton::clicked, this, [this] { ShowHtmlReport(); });
  connect(control<QPushButton>(kReportSettings), &QPushButton::clicked, this, [this] { ReportSettingsCommand(); });
  connect(control<QPushButton>(kComponents), &QPushButton::clicked, this, [this] { ComponentsCommand(); });
  connect(control<QPushButton>(kOdtReport), &QPushButton::clicked, this,
          [this] { SaveOdtReport(CDlgReportSettings().Settings().openOdt); });
  clock_ = [] { return QDateTime::currentDateTime(); };
  saveDialog_ = [this](const QString& defaultName) {
    // A save dialog for .odt files; replacing an existing file is confirmed first, so an
    // earlier report is never lost by accident.
    QFileDialog dialog(this, QString(), QString(), QStringLiteral("odt (*.odt)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("odt"));
    dialog.selectFile(defaultName);
    if (runModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().front();
  };
  for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(false);

  // The layout remembered at opening (the window has its template size now).
  initialSize_ = size();
  componentsButton_ = control<QWidget>(kComponents)->geometry();
  for (int id : {kReport, kOdtReport, kReportSettings, kClose}) {
    const QRect r = control<QWidget>(id)->geometry();
    bottomDistances_[id] = {height() - r.top(), height() - (r.bottom() + 1)};
  }
  const QRect results = control<QWidget>(kResultsList)->geometry();
  resultsBottomDistance_ = height() - (results.bottom() + 1);
  resultsAtOpening_ = results;
  // The warnings' place: just above the results list, which moves down while it shows.
  warningsLabel_ = new QLabel(this);
  warningsLabel_->setObjectName(QStringLiteral("warnings"));
  warningsLabel_->setWordWrap(true);
  warningsLabel_->setTextFormat(Qt::RichText);
  warningsLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  warningsLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  warningsLabel_->setStyleSheet(QStringLiteral("QLabel { color: #b00000; background: #fff3f3; border: 1px solid #d00000; "
                                               "border-left: 4px solid #d00000; padding: 2px 4px; }"));
  warningsLabel_->hide();
}

DlgMain::~DlgMain() { set_.StoreAtEnd(settingsStore()); }

QTreeWidget* DlgMain::listOf(ChromatogramGroup group) const {
  for (const GroupControls& g : kGroups)
    if (g.group == group) return control<QTreeWidget>(g.list);
  return nullptr;
}

void DlgMain::OnInitDialog() {
  // 1, 2: icons, and the sizes the window may take: never smaller, only taller.
  setWindowIcon(applicationIcon());
  setMinimumSize(initialSize_);
  setMaximumSize(initialSize_.width(), initialSize_.height() + kMaxExtraHeight);
  // 3: the last run's mode, pressures and calibration files. A stored pressure that is no
  // finite number above 0 is not set: nothing is computed from it.
  std::vector<FailedFile> unread;
  const QStringList incomplete = set_.RestoreAtWindowOpening(settingsStore(), &unread);
  for (double* pressure : {&set_.pressureGrad, &set_.pressureAn}) *pressure = usablePressure(*pressure);
  // 4: the caption.
  setWindowTitle(mainWindowTitle());
  // 5: the controls.
  WriteControls();
  // 6: the columns of the four lists.
  for (int id : {kCalibrationList, kWithoutList, kWithList, kResultsList}) {
    auto* list = control<QTreeWidget>(id);
    list->setColumnCount(3);
    if (id == kResultsList)
      list->setHeaderLabels({QStringLiteral("Компонент"), QStringLiteral("Концентрация"), QString()});
    else
      list->setHeaderLabels({QStringLiteral("Файл"), QStringLiteral("Проба"), QString()});
    list->setColumnWidth(0, 240);
    list->setColumnWidth(1, 240);
    list->setColumnHidden(kPathColumn, true);  // the full path, read by the commands
    list->header()->setSectionsMovable(false);
    list->installEventFilter(this);  // Ctrl+C and the menu key
    list->viewport()->installEventFilter(this);  // the mouse's context menu
  }
  // 7: the lists and the results.
  RefreshLists();
  MarkPressures();
  Recalculate();
  // 8: the focus to the first control that takes it.
  control<QWidget>(kCalibrationList)->setFocus(Qt::OtherFocusReason);
  WarnUnread(unread);
  WarnIncomplete(incomplete);
}

void DlgMain::ReadControls() {
  set_.SetMode(control<QComboBox>(kMode)->currentIndex());
  set_.pressureGradText = control<QLineEdit>(kPressureGrad)->text();
  set_.pressureAnText = control<QLineEdit>(kPressureAn)->text();
}

void DlgMain::WriteControls() {
  // The controls change here by the program, not by the operator: their change
  // notifications are not handled meanwhile.
  writingControls_ = true;
  control<QComboBox>(kMode)->setCurrentIndex(set_.mode);
  control<QLineEdit>(kPressureGrad)->setText(set_.pressureGradText);
  control<QLineEdit>(kPressureAn)->setText(set_.pressureAnText);
  writingControls_ = false;
}

void DlgMain::OnPressureChanged(int id) {
  if (writingControls_) return;
  ReadControls();
  // Operators write decimals with a comma or a point: either reads as the decimal
  // separator. A text that is no finite number above 0 leaves the pressure not set.
  const QString& text = id == kPressureGrad ? set_.pressureGradText : set_.pressureAnText;
  (id == kPressureGrad ? set_.pressureGrad : set_.pressureAn) = pressureFromText(text);
  MarkPressures();
  Recalculate();
}

void DlgMain::MarkPressures() {
  const struct {
    int id;
    const QString& text;
    double value;
  } boxes[] = {{kPressureGrad, set_.pressureGradText, set_.pressureGrad},
               {kPressureAn, set_.pressureAnText, set_.pressureAn}};
  for (const auto& box : boxes) {
    auto* edit = control<QLineEdit>(box.id);
    const QString problem = pressureProblem(box.text, box.value);
    // A red frame, and the reason in the tooltip.
    edit->setStyleSheet(problem.isEmpty() ? QString() : QStringLiteral("QLineEdit { border: 2px solid #d00000; }"));
    edit->setToolTip(problem);
  }
}

void DlgMain::TakeWarningSettings() {
  const SettingsStore& store = settingsStore();
  set_.warningSettings.calibrationAgeDays = store.calibrationAgeDays();
  set_.warningSettings.identificationThreshold =
      store.identificationThreshold().value_or(kDefaultIdentificationThreshold);
}

bool DlgMain::FollowTable() {
  const CResultTable::Followed followed = set_.results.Follow();
  if (!followed.message.isEmpty()) tableMessage_ = followed.message;
  return followed.changed;
}

bool DlgMain::ConfirmWarnings() {
  // A report is never made from a table version older than the file's.
  if (FollowTable()) Recalculate();
  TakeWarningSettings();
  // Nothing a chemist must see reaches a signable report unasked: a pressure typed wrong
  // ("74,85" for 748,5), a calibration that does not converge, swapped peak names, ...
  const std::vector<CalcWarning> warnings = calculationWarnings(set_);
  if (warnings.empty()) return true;
  return messages().show(warningsQuestion(warnings), programName(), MessageIcon::Warning,
                         MessageButtons::YesNoDefaultNo) == MessageAnswer::Yes;
}

void DlgMain::ShowWarnings() {
  QStringList lines;
  if (!tableMessage_.isEmpty())
    lines << QStringLiteral("<span style=\"color:#1f3f6f\">%1</span>").arg(tableMessage_.toHtmlEscaped());
  constexpr int kShown = 5;
  for (int i = 0; i < static_cast<int>(warnings_.size()) && i < kShown; ++i)
    lines << QStringLiteral("<b>⚠ %1</b>").arg(warnings_[static_cast<size_t>(i)].text.toHtmlEscaped());
  if (static_cast<int>(warnings_.size()) > kShown)
    lines << QStringLiteral("<b>… и ещё %1 (все — в подсказке)</b>").arg(warnings_.size() - kShown);
  QStringList all;
  for (const CalcWarning& w : warnings_) all << w.text;
  warningsLabel_->setText(lines.join(QStringLiteral("<br>")));
  warningsLabel_->setToolTip(all.join(u'\n'));
  warningsLabel_->setVisible(!lines.isEmpty());
  LayoutResults();
}

void DlgMain::LayoutResults() {
  if (!warningsLabel_) return;
  const QRect r = resultsAtOpening_;
  int shown = 0;
  if (!warningsLabel_->isHidden()) {
    const int wanted = warningsLabel_->heightForWidth(r.width());
    shown = std::max(wanted, warningsLabel_->fontMetrics().height() + 8);
    warningsLabel_->setGeometry(r.x(), r.y(), r.width(), shown);
    shown += 3;
  }
  QWidget* results = control<QWidget>(kResultsList);
  const int top = r.y() + shown;
  const int bottom = height() - resultsBottomDistance_;
  // The results keep at least their height at opening: the window grows for the warnings
  // while it may.
  if (bottom - top < r.height() && height() < maximumHeight()) {
    resize(width(), std::min(maximumHeight(), height() + r.height() - (bottom - top)));
    return;  // laid out again by the resize
  }
  results->setGeometry(r.x(), top, r.width(), std::max(0, bottom - top));
}

void DlgMain::RefreshLists() {
  WriteControls();
  control<QTreeWidget>(kResultsList)->clear();
  for (const GroupControls& g : kGroups) {
    auto* list = control<QTreeWidget>(g.list);
    const QModelIndex focused = list->currentIndex();
    int index = focused.isValid() ? focused.row() : -1;
    const ChromatogramMap& map = set_.groupMap(g.group);
    list->setUpdatesEnabled(false);
    {
      const QSignalBlocker quiet(list);
      list->clear();
      for (const auto& [path, chromatogram] : map) {
        auto* row = new QTreeWidgetItem(list, {fileNameOf(path), chromatogram.passport.sampleName, path});
        if (incomplete_.contains(path)) {
          // A number built on a damaged file is never a surprise.
          row->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxWarning));
          row->setToolTip(0, QStringLiteral("Файл прочитан не полностью: результаты по нему могут быть неверны."));
          row->setToolTip(1, row->toolTip(0));
        }
      }
    }
    if (index < 0 || index >= static_cast<int>(map.size())) index = 0;
    if (list->topLevelItemCount() > 0) {
      QTreeWidgetItem* row = list->topLevelItem(index);
      list->setCurrentItem(row);
      row->setSelected(true);
    }
    list->setUpdatesEnabled(true);
  }
  // The viewer's "Сравнить" lays the lists as they are now over each other: they are
  // stored whenever they change (the main window itself restores only the calibration).
  SettingsStore::SessionFiles files;
  for (const auto& [path, chromatogram] : set_.calibration) files.calibration << path;
  for (const auto& [path, chromatogram] : set_.withoutCartridge) files.withoutCartridge << path;
  for (const auto& [path, chromatogram] : set_.withCartridge) files.withCartridge << path;
  if (!(files == sessionFiles_)) {
    sessionFiles_ = files;
    settingsStore().setSessionFiles(files);
    settingsStore().flush();
  }
}

void DlgMain::Recalculate() {
  // An open window calculates with the table as it is now, not as it was when it opened.
  FollowTable();
  TakeWarningSettings();
  set_.Recalculate();
  if (!set_.outcome.calculated) {
    // The reports are made from the set: results the window does not show (a pressure not
    // set, no calibration) are in no report either, nor anything computed from a pressure
    // that was nonsense a keystroke ago.
    for (CResultRow& row : set_.results.rows) row.conc = 0.0;
    set_.saturatedSum = set_.unsaturatedSum = 0.0;
  }
  control<QLabel>(kConvergence)->setText(set_.outcome.convergenceText);
  auto* results = control<QTreeWidget>(kResultsList);
  results->setUpdatesEnabled(false);
  results->clear();
  warnings_ = calculationWarnings(set_);
  for (const ResultLine& line : set_.outcome.lines) {
    auto* row = new QTreeWidgetItem(results, {line.name, line.value, QString()});
    // A line a warning concerns is drawn marked: its texts stay what they are (and what
    // Ctrl+C copies).
    QStringList concerning;
    for (const CalcWarning& w : warnings_)
      if (warningConcerns(w, line)) concerning << w.text;
    if (concerning.isEmpty()) continue;
    row->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxWarning));
    for (int column : {0, 1}) {
      row->setForeground(column, QColor(0xb0, 0x00, 0x00));
      row->setToolTip(column, concerning.join(u'\n'));
    }
  }
  results->setUpdatesEnabled(true);
  ShowWarnings();
}

void DlgMain::Add(ChromatogramGroup group) {
  ReadControls();
  const BrowserResult chosen = browser_ ? browser_() : BrowserResult{};
  QStringList incomplete;
  std::vector<FailedFile> unread;
  if (chosen.result == COpenChrmDlg::kOpen) {
    for (const QString& path : chosen.chosenFiles) {
      const AddOutcome outcome = group == ChromatogramGroup::Calibration ? set_.AddCalibration(path)
                                                                          : set_.AddAnalysis(group, path);
      if (outcome.added && !outcome.readCompletely) incomplete << path;
      if (outcome.failed()) unread.push_back({path, outcome.problem.reason});
    }
  }
  // Confirmed or not, the lists and the results are made afresh.
  RefreshLists();
  Recalculate();
  WarnUnread(unread);
  WarnIncomplete(incomplete);
}

void DlgMain::WarnUnread(const std::vector<FailedFile>& files) {
  if (files.empty()) return;
  QStringList lines;
  for (const FailedFile& f : files) lines << f.path + QStringLiteral(": ") + f.reason;
  showMessage(QStringLiteral("Не удалось прочитать хроматограммы, они не добавлены:\r\n") +
                  lines.join(QStringLiteral("\r\n")),
              programName(), MessageIcon::Warning);
}

void DlgMain::WarnIncomplete(const QStringList& paths) {
  for (const QString& path : paths) incomplete_.insert(path);
  if (paths.isEmpty()) return;
  // The lists again, for the damaged files' marks; the results with them (making the lists
  // afresh empties the results list).
  RefreshLists();
  Recalculate();
  showMessage(QStringLiteral("Хроматограммы прочитаны не полностью (файлы повреждены), результаты по ним могут "
                             "быть неверны:\r\n") +
                  paths.join(QStringLiteral("\r\n")),
              programName(), MessageIcon::Warning);
}

void DlgMain::RemoveSelected(ChromatogramGroup group) {
  QTreeWidget* list = listOf(group);
  if (QTreeWidgetItem* focused = list->currentItem()) focused->setSelected(true);
  const QList<QTreeWidgetItem*> selected = list->selectedItems();
  for (QTreeWidgetItem* row : selected) {
    const QString path = row->text(kPathColumn);
    delete row;
    set_.Remove(group, path);
  }
  if (list->topLevelItemCount() > 0) {
    list->setCurrentItem(list->topLevelItem(0));
    list->topLevelItem(0)->setSelected(true);
  }
  RefreshLists();
  Recalculate();
}

void DlgMain::RemoveAll(ChromatogramGroup group) {
  set_.Clear(group);
  RefreshLists();
  Recalculate();
}

void DlgMain::OpenSelected(ChromatogramGroup group) {
  for (const QTreeWidgetItem* row : listOf(group)->selectedItems()) {
    const QString path = row->text(kPathColumn);
    if (!shell().open(path)) tellCannotOpen(path);
  }
}

void DlgMain::ShowHtmlReport() {
  ReadControls();  // nothing is recalculated
  if (!ConfirmWarnings()) return;  // No: no report
  const ReportSettings settings = CDlgReportSettings().Settings();
  // A report that could not be made is told, with the reason: the operator pressed
  // "Отчёт" and must know that no page is coming, and why.
  const QString output = newHtmlReportPath();
  if (output.isEmpty()) {
    // The folder as it is set: a temporary folder that does not exist has no canonical path.
    QString temp = QDir::tempPath();
    if (temp.isEmpty()) temp = qEnvironmentVariable("TMPDIR");
    showMessage(kReportNotMade + QStringLiteral("\r\nВо временной папке %1 нельзя создать файл.")
                                     .arg(QDir::toNativeSeparators(temp)),
                programName(), MessageIcon::Warning);
    return;
  }
  QString reason;
  if (writeHtmlReport(set_, settings, clock_(), htmlStyleSheetPath(), output, true, &reason) != 0) {
    discardHtmlReportPath(output);  // made by this call: nothing of it is left behind
    showMessage(kReportNotMade + QStringLiteral("\r\n") + reason, programName(), MessageIcon::Warning);
  }
}

void DlgMain::SaveOdtReport(int open) {
  // The controls are not read again: the report shows what the window last took.
  if (!ConfirmWarnings()) return;  // No: no report
  const QDateTime made = clock_();  // the document's date
  const QString defaultName = odtDefaultFileName(clock_());  // a second reading of the clock
  const QString output = saveDialog_ ? saveDialog_(defaultName) : QString();
  if (output.isEmpty()) return;  // cancelled: nothing written, nothing shown
  QString reason;
  const int status = writeOdtReport(set_, CDlgReportSettings().Settings(), made, odtTemplatePath(), output, open != 0,
                                    &reason);
  // The message of the failure, with its reason (a read-only file that was kept, a full
  // disk, a missing template) on a line of its own.
  if (status < 0)
    showMessage(QStringLiteral("Произошла ошибка при сохранении отчета.") +
                    (reason.isEmpty() ? QString() : QStringLiteral("\r\n") + reason),
                programName(), MessageIcon::Warning);
}

void DlgMain::ComponentsCommand() {
  CDlgComponents dialog(this);  // reads the table
  if (dialog.DoModal() != QDialog::Accepted) return;
  // The lists keep their rows and the controls are neither read nor written.
  tableMessage_.clear();  // the operator has seen the table as it is
  set_.RebuildResults();
  Recalculate();
}

void DlgMain::ReportSettingsCommand() {
  CDlgReportSettings dialog(this);
  dialog.DoModal();
}

void DlgMain::resizeEvent(QResizeEvent* event) {
  CTemplateDialog::resizeEvent(event);
  if (initialSize_.isEmpty()) return;  // still being built
  const int h = height();
  // Button 6 moves down by the whole change of the height since opening ...
  control<QWidget>(kComponents)->move(componentsButton_.left(), componentsButton_.top() + h - initialSize_.height());
  // ... and buttons 3, 5, 4, 2 and the results list keep their distances from the bottom.
  for (const auto& [id, distance] : bottomDistances_) {
    QWidget* button = control<QWidget>(id);
    button->setGeometry(button->x(), h - distance.first, button->width(), distance.first - distance.second);
  }
  LayoutResults();
  update();
}

void DlgMain::done(int result) {
  // The window ends: the controls are read, and the mode and the calibration list are
  // stored now; the rest when the object itself ends.
  if (!stored_) {
    stored_ = true;
    ReadControls();
    set_.StoreAtWindowClose(settingsStore());
  }
  CTemplateDialog::done(result);
}

bool DlgMain::eventFilter(QObject* watched, QEvent* event) {
  auto* list = qobject_cast<QTreeWidget*>(watched);
  if (!list && watched) list = qobject_cast<QTreeWidget*>(watched->parent());
  if (list && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    CopyList(list);
    return true;
  }
  if (list && event->type() == QEvent::ContextMenu) {
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("Копировать"));
    copy->setShortcut(QKeySequence::Copy);
    connect(copy, &QAction::triggered, this, [this, list] { CopyList(list); });
    menu.exec(static_cast<QContextMenuEvent*>(event)->globalPos());
    return true;
  }
  return CTemplateDialog::eventFilter(watched, event);
}

void DlgMain::CopyList(QTreeWidget* list) {
  // The selected rows, or all of them when none is selected: results as "name<TAB>value",
  // chromatograms as their full paths, one a line.
  QList<QTreeWidgetItem*> rows = list->selectedItems();
  if (rows.isEmpty())
    for (int r = 0; r < list->topLevelItemCount(); ++r) rows << list->topLevelItem(r);
  std::sort(rows.begin(), rows.end(), [list](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    return list->indexOfTopLevelItem(a) < list->indexOfTopLevelItem(b);
  });
  QStringList lines;
  for (const QTreeWidgetItem* row : rows)
    lines << (controlId(list) == kResultsList ? row->text(0) + u'\t' + row->text(1) : row->text(kPathColumn));
  if (!lines.isEmpty()) QApplication::clipboard()->setText(lines.join(u'\n') + u'\n');
}

}  // namespace mirelka
