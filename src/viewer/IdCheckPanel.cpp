/*
 * Checks that peaks of the same name lie at about the same retention time in several files, and
 * shows the result as a table with a row for each name and a column for each file. A new set of
 * files or a new threshold leads to recompute(), which replaces check_ and has fill() rebuild the
 * table and the summary. Entry n of a component belongs to files_[n], and row n to component n;
 * the double-click handler depends on both. The panel keeps only pointers to the peak lists.
 */
#include "viewer/IdCheckPanel.h"

#include "platform/SettingsStore.h"
#include "viewer/ChromatogramLoad.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace mirelka::viewer {

namespace {

// Marks a name or cell over the threshold or with a doubled peak. The other colour marks an
// absence, and this one wins when a name has both.
const QColor kFlaggedBackground(0xf6, 0xc4, 0xc0);
const QColor kMissingBackground(0xff, 0xe7, 0xa6);

// Three decimals with a comma: 3.14159 gives "3,142". Infinity and NaN give "н/д".
QString minutes(double value) {
  return std::isfinite(value) ? QLocale(QLocale::Russian).toString(value, 'f', 3) : QStringLiteral("н/д");
}

// The sign is written by hand from the unrounded value and the digits from its absolute value:
// -1.234 with two decimals gives "−1,23", zero gives "+0,00" and -0.001 gives "−0,00". NaN is
// neither above nor below zero and so ends as "н/д".
QString signedNumber(double value, int decimals) {
  if (!std::isfinite(value)) return value > 0 ? QStringLiteral("+∞") : value < 0 ? QStringLiteral("−∞")
                                                                                 : QStringLiteral("н/д");
  const QString text = QLocale(QLocale::Russian).toString(std::abs(value), 'f', decimals);
  return (value < 0 ? QStringLiteral("−") : QStringLiteral("+")) + text;
}

}  // namespace

IdCheckPanel::IdCheckPanel(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QHBoxLayout;
  auto* title = new QLabel(QStringLiteral("<b>Проверка идентификации</b>"), this);
  auto* thresholdLabel = new QLabel(QStringLiteral("Порог отклонения от медианы:"), this);
  threshold_ = new QDoubleSpinBox(this);
  threshold_->setObjectName(QStringLiteral("idCheckThreshold"));
  threshold_->setLocale(QLocale(QLocale::Russian));
  threshold_->setRange(0.0, 100.0);
  threshold_->setDecimals(2);
  threshold_->setSingleStep(0.5);
  threshold_->setSuffix(QStringLiteral(" %"));
  // Set after the range and decimals, so a stored value is fitted to them: 150 would become 100.
  // It is also set before valueChanged is connected; otherwise the handler would write the value
  // back and call fill() before table_ exists.
  threshold_->setValue(settingsStore().identificationThreshold().value_or(kDefaultIdentificationThreshold));
  threshold_->setToolTip(QStringLiteral("Отклонение времени удерживания от медианы по файлам, выше которого пик "
                                        "отмечается (в процентах медианы)"));
  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("idCheckSummary"));
  summary_->setWordWrap(true);
  bar->addWidget(title);
  bar->addSpacing(16);
  bar->addWidget(thresholdLabel);
  bar->addWidget(threshold_);
  bar->addSpacing(16);
  bar->addWidget(summary_, 1);
  layout->addLayout(bar);

  table_ = new QTableWidget(this);
  table_->setObjectName(QStringLiteral("idCheckTable"));
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  table_->setToolTip(QStringLiteral("Двойной щелчок по времени — выбрать этот пик на графике и в таблице пиков"));
  layout->addWidget(table_, 1);

  connect(threshold_, &QDoubleSpinBox::valueChanged, this, [this](double value) {
    // The threshold is the program's setting: the next check starts with it.
    settingsStore().setIdentificationThreshold(value);
    settingsStore().flush();
    recompute();
  });
  // Columns before the first file give a negative index and are ignored. Rows need no translation,
  // because fill() puts the components in their own order and cuts only the tail.
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
    const int file = column - kFirstFileColumn;
    if (file < 0 || file >= static_cast<int>(files_.size()) || row < 0 ||
        row >= static_cast<int>(check_.components.size()))
      return;
    const IdCheckEntry& entry = check_.components[static_cast<std::size_t>(row)].entries[static_cast<std::size_t>(file)];
    emit peakRequested(files_[static_cast<std::size_t>(file)].id, entry.peakIndex);
  });
  // Gives the empty panel its headers and its "no chromatograms" text before the first setFiles().
  fill();
}

// The peak lists behind the files must stay alive until the next call, since each change of the
// threshold reads them again.
void IdCheckPanel::setFiles(std::vector<File> files) {
  files_ = std::move(files);
  recompute();
}

// Takes the position among the files, counted from 0, and not the table's column number; anything
// outside gives -1.
int IdCheckPanel::fileId(int fileColumn) const {
  if (fileColumn < 0 || fileColumn >= static_cast<int>(files_.size())) return -1;
  return files_[static_cast<std::size_t>(fileColumn)].id;
}

void IdCheckPanel::recompute() {
  std::vector<const std::vector<PeakRecord>*> peaks;
  // The order of files_ is kept, so that the entries of the result line up with the file columns.
  for (const File& f : files_) peaks.push_back(f.peaks);
  check_ = checkIdentification(peaks, threshold_->value());
  fill();
}

// Rebuilds the table from files_ and check_, which must belong together; recompute() is what
// brings them in step.
void IdCheckPanel::fill() {
  const QString unit = QString::fromUtf16(kTimeUnit);
  table_->clear();
  table_->setColumnCount(kFirstFileColumn + static_cast<int>(files_.size()));
  // At most kMostRows names get a row; the summary says so when some are left out.
  const int rows = std::min(static_cast<int>(check_.components.size()), kMostRows);
  table_->setRowCount(rows);
  QStringList headers = {QStringLiteral("Компонент"), QStringLiteral("Медиана, ") + unit};
  for (const File& f : files_) headers << f.title;
  // This creates the header items, which clear() has removed; the tooltips below are set on those
  // items and need them to exist.
  table_->setHorizontalHeaderLabels(headers);
  for (int c = 0; c < static_cast<int>(files_.size()); ++c)
    table_->horizontalHeaderItem(kFirstFileColumn + c)->setToolTip(files_[static_cast<std::size_t>(c)].tooltip);

  for (int r = 0; r < rows; ++r) {
    const IdCheckComponent& component = check_.components[static_cast<std::size_t>(r)];
    auto* name = new QTableWidgetItem(component.name);
    QStringList nameNotes;
    if (component.flagged()) nameNotes << QStringLiteral("Время удерживания отличается от медианы больше порога "
                                                         "или пиков этого имени два");
    if (component.missing) nameNotes << QStringLiteral("Этого имени нет в части файлов");
    // Both notes go into the tooltip when both apply, but there is one background, and the flag
    // takes it.
    if (component.flagged()) {
      name->setBackground(kFlaggedBackground);
      QFont bold = name->font();
      bold.setBold(true);
      name->setFont(bold);
    } else if (component.missing) {
      name->setBackground(kMissingBackground);
    }
    name->setToolTip(nameNotes.join(u'\n'));
    table_->setItem(r, kNameColumn, name);
    auto* median = new QTableWidgetItem(minutes(component.median));
    median->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table_->setItem(r, kMedianColumn, median);

    for (int f = 0; f < static_cast<int>(component.entries.size()); ++f) {
      const IdCheckEntry& e = component.entries[static_cast<std::size_t>(f)];
      auto* cell = new QTableWidgetItem;
      cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (!e.present()) {
        cell->setText(QStringLiteral("нет"));
        cell->setBackground(kMissingBackground);
        cell->setForeground(QColor(0x70, 0x60, 0x30));
        cell->setToolTip(QStringLiteral("Пика с именем «%1» в этом файле нет").arg(component.name));
      } else {
        // A time of 3.1416 that is 1.25 % above the median reads "3,142  (+1,25 %)".
        QString text = minutes(e.retentionTime) + QStringLiteral("  (") + signedNumber(e.deviationPercent, 2) +
                       QStringLiteral(" %)");
        if (e.twice()) text += QStringLiteral(" · пиков: %1").arg(e.peaks);
        cell->setText(text);
        // The four values are put in by a single arg() call, which fills each %4 with the unit and
        // does not search the inserted texts for further markers.
        QString tip = QStringLiteral("Время удерживания: %1 %4\nМедиана: %2 %4\nОтклонение: %3 %4")
                          .arg(minutes(e.retentionTime), minutes(component.median), signedNumber(e.deviation, 3), unit) +
                      QStringLiteral(" (%1 %)").arg(signedNumber(e.deviationPercent, 2));
        if (e.twice())
          tip += QStringLiteral("\nПиков с этим именем: %1 — расчёт учитывает каждый; показано время первого")
                     .arg(e.peaks);
        cell->setToolTip(tip);
        if (e.flagged) {
          cell->setBackground(kFlaggedBackground);
          QFont bold = cell->font();
          bold.setBold(true);
          cell->setFont(bold);
        }
      }
      table_->setItem(r, kFirstFileColumn + f, cell);
    }
  }
  // Done once the cells are filled, so that the widths allow for the bold text of flagged cells.
  table_->resizeColumnsToContents();
  table_->horizontalHeader()->setStretchLastSection(true);

  // The counts come from check_ and not from the table, whose rows may have been cut.
  const int flagged = check_.flaggedCount(), missing = check_.missingCount();
  QString text;
  if (files_.empty()) {
    text = QStringLiteral("Нет показанных хроматограмм для проверки.");
  } else if (flagged == 0 && missing == 0) {
    text = QStringLiteral("Все имена на своих местах: отклонения от медианы не больше порога, каждое имя есть во "
                          "всех файлах.");
  } else {
    QStringList parts;
    if (flagged > 0) parts << QStringLiteral("отмечено пиков: %1 (отклонение больше порога или два пика одного имени)")
                                  .arg(flagged);
    if (missing > 0) parts << QStringLiteral("имён, которых нет в части файлов: %1").arg(missing);
    text = parts.join(QStringLiteral("; "));
    // The parts begin in lower case because either may come second; only the start of the joined
    // text is raised. At least one count is above zero in this branch, so there is a first letter.
    text[0] = text[0].toUpper();
  }
  if (rows < static_cast<int>(check_.components.size()))
    text += QStringLiteral(" Показаны первые %1 имён из %2.").arg(rows).arg(check_.components.size());
  summary_->setText(text);
  // Red is for flagged peaks only; names that are merely missing leave the text plain. The empty
  // style sheet removes the red of an earlier check.
  summary_->setStyleSheet(flagged > 0 ? QStringLiteral("color: #a01010; font-weight: bold;") : QString());
}

}  // namespace mirelka::viewer
