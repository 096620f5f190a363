/*
 * Lays out one or more loaded files as a page of plot, trace list, peak table, passport and
 * identification check, and keeps these in step. The chart holds the state of the traces: widgets
 * ask it for a change, and its tracesChanged signal then refreshes the list, the table and the
 * check. Peak selection runs through the table, whose selection in turn highlights the peak on the
 * chart. When no file is usable the page is a single message and the plot and table pointers stay
 * null, which the public methods test for.
 */
#include "viewer/ChromatogramView.h"

#include "viewer/ChromatogramPlot.h"
#include "viewer/IdCheckPanel.h"
#include "viewer/PeakTableModel.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace mirelka::viewer {

namespace {

// The icon of a row in the trace list: a small bar in the trace's colour with a darker edge, on a
// transparent ground.
QIcon colourSwatch(const QColor& colour) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(QPen(colour.darker(130), 1));
  painter.setBrush(colour);
  painter.drawRect(QRectF(2.5, 5.5, 11, 5));
  // The painter lets go of the pixmap before the icon is made from it.
  painter.end();
  return QIcon(pixmap);
}

QString fileNameOf(const LoadedChromatogram& data) { return QFileInfo(data.path).fileName(); }

}  // namespace

ChromatogramView::ChromatogramView(std::shared_ptr<const LoadedChromatogram> data, QWidget* parent)
    : QWidget(parent), files_{std::move(data)} {
  build();
}

ChromatogramView::ChromatogramView(const std::vector<std::shared_ptr<const LoadedChromatogram>>& files,
                                   QWidget* parent)
    : QWidget(parent), files_(files) {
  build();
}

// Runs once, from either constructor. The usable files keep their order but the others are left
// out, so a position in files_ is not a trace index: with an unreadable file first and a good one
// second, trace 0 is files_[1].
void ChromatogramView::build() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  std::vector<std::shared_ptr<const LoadedChromatogram>> usable;
  for (const auto& f : files_)
    if (f && f->status != LoadStatus::NotChromatogram) usable.push_back(f);

  // Nothing can be drawn, so each file gets its message and the build stops here, before the plot,
  // the table and the check exist.
  if (usable.empty()) {
    failure_ = new QLabel(this);
    failure_->setObjectName(QStringLiteral("failureMessage"));
    failure_->setWordWrap(true);
    failure_->setAlignment(Qt::AlignCenter);
    // File names and paths are shown as written, even when they contain characters that look like
    // markup.
    failure_->setTextFormat(Qt::PlainText);
    QStringList messages;
    for (const auto& f : files_)
      if (f) messages << QStringLiteral("Не удаётся показать «%1»\n\n%2\n\n%3").arg(fileNameOf(*f), f->problem, f->path);
    failure_->setText(messages.join(QStringLiteral("\n\n\n")));
    QFont font = failure_->font();
    font.setPointSizeF(font.pointSizeF() * 1.2);
    failure_->setFont(font);
    layout->addWidget(failure_);
    return;
  }

  auto* toolbar = new QHBoxLayout;
  auto* reset = new QPushButton(QStringLiteral("Весь график"), this);
  reset->setObjectName(QStringLiteral("resetZoom"));
  reset->setToolTip(QStringLiteral("Показать всю хроматограмму (Home, двойной щелчок)"));
  offset_ = new QCheckBox(QStringLiteral("Смещение"), this);
  offset_->setObjectName(QStringLiteral("offsetTraces"));
  offset_->setToolTip(QStringLiteral("Сдвинуть хроматограммы по вертикали одну над другой"));
  normalise_ = new QCheckBox(QStringLiteral("Нормировать"), this);
  normalise_->setObjectName(QStringLiteral("normaliseTraces"));
  normalise_->setToolTip(QStringLiteral("Масштабировать каждую хроматограмму так, чтобы её наибольший пик был 100"));
  checkButton_ = new QPushButton(QStringLiteral("Проверка идентификации"), this);
  checkButton_->setObjectName(QStringLiteral("identificationCheck"));
  checkButton_->setCheckable(true);
  checkButton_->setToolTip(QStringLiteral("Время удерживания каждого компонента в каждом файле против медианы по "
                                          "файлам: пик, названный не на своём месте, отмечен"));
  auto* hint = new QLabel(
      QStringLiteral("Рамка — увеличить · колесо — масштаб (Ctrl — по времени, Shift — по сигналу) · "
                     "правая кнопка — сдвиг · Ctrl + левая — линейка"),
      this);
  hint->setStyleSheet(QStringLiteral("color: #606060;"));
  toolbar->addWidget(reset);
  toolbar->addWidget(offset_);
  toolbar->addWidget(normalise_);
  toolbar->addWidget(checkButton_);
  toolbar->addWidget(hint, 1);
  layout->addLayout(toolbar);

  plot_ = new ChromatogramPlot(this);
  ChromatogramChart* chart = plot_->plotChart();
  // The first file becomes the chart's content and the rest are added over it. The chart's signals
  // are not connected yet, so none of this reaches widgets that are still to be made.
  chart->setChromatogram(usable.front());
  for (std::size_t i = 1; i < usable.size(); ++i) chart->addChromatogram(usable[i]);
  connect(reset, &QPushButton::clicked, chart, &ChromatogramChart::resetRange);

  traces_ = new QTreeWidget(this);
  traces_->setObjectName(QStringLiteral("traceList"));
  traces_->setColumnCount(2);
  traces_->setHeaderLabels({QStringLiteral("Файл"), QStringLiteral("Проба")});
  traces_->setRootIsDecorated(false);
  traces_->setToolTip(QStringLiteral("Флажок — показать или скрыть хроматограмму; выбранная строка — та, чьи пики "
                                     "и паспорт показаны"));
  traceBox_ = new QGroupBox(QStringLiteral("Хроматограммы на графике"), this);
  auto* traceLayout = new QVBoxLayout(traceBox_);
  traceLayout->setContentsMargins(4, 4, 4, 4);
  traceLayout->addWidget(traces_);

  proxy_ = new QSortFilterProxyModel(this);
  // Sorting compares what the model gives for UserRole, not the text shown in the cells.
  proxy_->setSortRole(Qt::UserRole);
  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("peakTable"));
  // The table keeps this proxy for good and only the model behind it changes with the trace, so
  // the table's selection model stays the same object.
  table_->setModel(proxy_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSortingEnabled(true);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setAlternatingRowColors(true);

  passport_ = new QPlainTextEdit(this);
  passport_->setObjectName(QStringLiteral("passport"));
  passport_->setReadOnly(true);
  passportBox_ = new QGroupBox(QStringLiteral("Паспорт пробы"), this);
  auto* passportLayout = new QVBoxLayout(passportBox_);
  passportLayout->setContentsMargins(4, 4, 4, 4);
  passportLayout->addWidget(passport_);
  tableBox_ = new QGroupBox(this);
  auto* tableLayout = new QVBoxLayout(tableBox_);
  tableLayout->setContentsMargins(4, 4, 4, 4);
  tableLayout->addWidget(table_);

  auto* side = new QSplitter(Qt::Vertical, this);
  side->addWidget(traceBox_);
  side->addWidget(tableBox_);
  side->addWidget(passportBox_);
  side->setStretchFactor(0, 2);
  side->setStretchFactor(1, 3);
  side->setStretchFactor(2, 2);
  auto* main = new QSplitter(Qt::Horizontal, this);
  main->addWidget(plot_);
  main->addWidget(side);
  main->setStretchFactor(0, 1);
  main->setStretchFactor(1, 0);
  main->setSizes({940, 600});  // the plot takes what the table and passport leave
  main->setChildrenCollapsible(false);

  // Hidden until the button is switched on; while it is hidden updateCheck does no work.
  check_ = new IdCheckPanel(this);
  check_->hide();
  rows_ = new QSplitter(Qt::Vertical, this);
  rows_->addWidget(main);
  rows_->addWidget(check_);
  rows_->setStretchFactor(0, 3);
  rows_->setStretchFactor(1, 2);
  rows_->setChildrenCollapsible(false);
  layout->addWidget(rows_, 1);

  connect(offset_, &QCheckBox::toggled, chart, &ChromatogramChart::setOffsetMode);
  connect(normalise_, &QCheckBox::toggled, chart, &ChromatogramChart::setNormalised);
  connect(checkButton_, &QPushButton::toggled, this, &ChromatogramView::showCheck);
  // Rows are appended in the order of the traces, so a row's position is its trace index. While
  // syncTraceList writes the check marks itself, the changes are not sent back to the chart.
  connect(traces_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
    if (syncing_) return;
    plot_->plotChart()->setTraceVisible(traces_->indexOfTopLevelItem(item), item->checkState(0) == Qt::Checked);
  });
  connect(traces_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    // The current item can also become null, which names no trace.
    if (syncing_ || item == nullptr) return;
    setCurrentTrace(traces_->indexOfTopLevelItem(item));
  });
  // The one place where changes of the traces arrive, whether they come from the list, the legend
  // or added files.
  connect(chart, &ChromatogramChart::tracesChanged, this, [this] {
    syncTraceList();
    showCurrentTrace();
    updateCheck();
    emit tracesChanged();
  });
  connect(check_, &IdCheckPanel::peakRequested, this, [this](int trace, int peak) {
    // The trace comes first: selectPeak looks the index up in the table of the current trace, so
    // the other order would pick a row of the wrong file.
    setCurrentTrace(trace);
    if (peak >= 0) selectPeak(peak);
  });
  // The plot reports only clicks made by the operator, so a highlight set from the table does not
  // come back here as another click.
  connect(plot_, &ChromatogramPlot::peakClicked, this, &ChromatogramView::selectPeak);
  connect(plot_, &ChromatogramPlot::rulerChanged, this,
          [this](QPointF from, QPointF to) { emit statusMessage(ChromatogramPlot::rulerText(from, to)); });
  connect(plot_, &ChromatogramPlot::rulerCleared, this, [this] { emit statusMessage(QString()); });

  // The first filling is done by hand, since the traces were put on the chart before its signal
  // was connected.
  syncTraceList();
  showCurrentTrace();
  updateWarnings();
}

// The current trace's file, or the first file given when there is no chart or no current trace, so
// the failure page can still name its file.
const LoadedChromatogram& ChromatogramView::chromatogram() const {
  if (plot_ != nullptr && plot_->plotChart()->chromatogram() != nullptr) return *plot_->plotChart()->chromatogram();
  return *files_.front();
}

QStringList ChromatogramView::paths() const {
  QStringList paths;
  for (const auto& f : files_) paths << f->path;
  return paths;
}

int ChromatogramView::traceCount() const { return plot_ != nullptr ? plot_->plotChart()->traceCount() : 0; }

int ChromatogramView::currentTrace() const { return plot_ != nullptr ? plot_->plotChart()->currentTrace() : -1; }

// Changes nothing in the widgets itself: they follow when the chart reports the new current trace.
void ChromatogramView::setCurrentTrace(int index) {
  if (plot_ != nullptr) plot_->plotChart()->setCurrentTrace(index);
}

// Returns how many files became traces. Null entries are skipped, but an unreadable file is still
// kept in files_, so that paths() lists it and the warning bar names it: of three files with one
// unreadable, three are kept and 2 is returned. A failure page takes no files and returns 0.
int ChromatogramView::addChromatograms(const std::vector<std::shared_ptr<const LoadedChromatogram>>& files) {
  if (plot_ == nullptr) return 0;
  int added = 0;
  for (const auto& f : files) {
    if (!f) continue;
    files_.push_back(f);
    if (f->status == LoadStatus::NotChromatogram) continue;
    plot_->plotChart()->addChromatogram(f);
    ++added;
  }
  updateWarnings();
  return added;
}

void ChromatogramView::showCurrentTrace() {
  const LoadedChromatogram* data = plot_->plotChart()->chromatogram();
  // tracesChanged also comes when a trace is merely shown or hidden. Leaving early then keeps the
  // operator's sorting and selected peak, which a new model would lose.
  if (data == nullptr || data == shownData_) return;
  shownData_ = data;
  const bool several = traceCount() > 1;
  PeakTableModel* previous = model_;
  model_ = new PeakTableModel(data->file.peaks.peaks, this);
  // The proxy moves to the new model before the old one is deleted, so it is at no time left on a
  // deleted model.
  proxy_->setSourceModel(model_);
  delete previous;
  // Each newly shown trace starts in the order of the ordinal column, whatever sorting was chosen
  // for the previous one.
  table_->sortByColumn(PeakTableModel::Ordinal, Qt::AscendingOrder);
  table_->resizeColumnsToContents();
  table_->horizontalHeader()->setStretchLastSection(true);
  // This runs again for each trace shown while the selection model stays the same; the unique
  // connection keeps one selection from being handled several times.
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ChromatogramView::onTableSelection,
          Qt::UniqueConnection);
  const QString of = several ? QStringLiteral(" — ") + fileNameOf(*data) : QString();
  tableBox_->setTitle(QStringLiteral("Пики: %1").arg(model_->rowCount()) + of);
  passportBox_->setTitle(QStringLiteral("Паспорт пробы") + of);
  passport_->setPlainText(QString(data->file.passport.SummaryText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void ChromatogramView::syncTraceList() {
  ChromatogramChart* chart = plot_->plotChart();
  // Adding rows, setting check marks and moving the current row all make the list emit its
  // signals. Without the flag they would call the chart, whose tracesChanged would lead back here.
  syncing_ = true;
  // Rows are added for new traces and otherwise updated in place: this runs while a row's
  // own change is being told.
  for (int i = traces_->topLevelItemCount(); i < chart->traceCount(); ++i) {
    const ChartTrace& t = chart->trace(i);
    auto* item = new QTreeWidgetItem(traces_, {fileNameOf(*t.data), t.data->file.passport.sampleName.trimmed()});
    item->setIcon(0, colourSwatch(t.colour));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setToolTip(0, t.data->path);
    item->setToolTip(1, t.data->file.passport.sampleName);
  }
  for (int i = 0; i < chart->traceCount(); ++i)
    traces_->topLevelItem(i)->setCheckState(0, chart->trace(i).visible ? Qt::Checked : Qt::Unchecked);
  // With no current trace the index is -1, for which the list gives null, and the current row
  // stays as it is.
  if (QTreeWidgetItem* current = traces_->topLevelItem(chart->currentTrace())) traces_->setCurrentItem(current);
  traces_->resizeColumnToContents(0);
  syncing_ = false;
  // A list with a single trace offers no choice, so its box appears from the second trace on.
  traceBox_->setVisible(chart->traceCount() > 1);
}

void ChromatogramView::updateWarnings() {
  // Every file's problem; with several files each named.
  QStringList problems;
  for (const auto& f : files_) {
    if (f->problem.isEmpty()) continue;
    if (f->status == LoadStatus::NotChromatogram)
      problems << QStringLiteral("Не удаётся показать «%1»: %2").arg(fileNameOf(*f), f->problem);
    else
      problems << (files_.size() > 1 ? QStringLiteral("«%1»: %2").arg(fileNameOf(*f), f->problem) : f->problem);
  }
  // The bar is created at the first problem, so a page without problems has none. Later calls
  // rewrite the whole text from files_.
  if (problems.isEmpty()) return;
  if (warning_ == nullptr) {
    warning_ = new QLabel(this);
    warning_->setObjectName(QStringLiteral("warningBar"));
    warning_->setWordWrap(true);
    warning_->setTextFormat(Qt::PlainText);
    warning_->setStyleSheet(QStringLiteral(
        "QLabel#warningBar { background: #fff3cd; color: #5c4300; border: 1px solid #e0b84c;"
        " border-radius: 3px; padding: 6px 8px; font-weight: bold; }"));
    // The cast holds because build gives this widget a vertical layout; position 0 puts the bar
    // above the toolbar.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, warning_);
  }
  warning_->setText(problems.join(u'\n'));
}

// Works both as the button's slot and as a direct call. A direct call first switches the button,
// and the nested call made by its toggled signal does the work, so button and panel agree.
void ChromatogramView::showCheck(bool shown) {
  if (check_ == nullptr) return;
  if (checkButton_->isChecked() != shown) {
    checkButton_->setChecked(shown);  // which comes back here
    return;
  }
  check_->setVisible(shown);
  // The check takes the lower two fifths of the height when it comes.
  if (shown) {
    // Before the page is laid out its height may be tiny, so at least 500 is assumed: that gives
    // 300 and 200, a height of 1000 gives 600 and 400.
    const int height = std::max(rows_->height(), 500);
    rows_->setSizes({height * 3 / 5, height * 2 / 5});
  }
  // Comes after setVisible, because updateCheck returns at once while the panel is hidden.
  updateCheck();
}

void ChromatogramView::updateCheck() {
  // isVisibleTo asks whether the panel would show if this view did, so the check is kept up to
  // date even while the view itself is not on screen.
  if (check_ == nullptr || !check_->isVisibleTo(this)) return;
  // The traces shown are checked: a trace hidden on the chart (a calibration run among
  // analyses) is left out of the check too.
  ChromatogramChart* chart = plot_->plotChart();
  std::vector<IdCheckPanel::File> files;
  for (int i = 0; i < chart->traceCount(); ++i) {
    const ChartTrace& t = chart->trace(i);
    if (!t.visible) continue;
    QString tooltip = t.data->path;
    if (!t.data->file.passport.sampleName.trimmed().isEmpty()) tooltip += u'\n' + t.data->file.passport.sampleName;
    // The trace index goes along because hidden traces leave gaps: with trace 1 of three hidden,
    // the entries 0 and 1 stand for traces 0 and 2. The peaks are passed by address and belong to
    // the trace's shared data.
    files.push_back({fileNameOf(*t.data), tooltip, &t.data->file.peaks.peaks, i});
  }
  check_->setFiles(std::move(files));
}

void ChromatogramView::selectPeak(int index) {
  if (table_ == nullptr) return;
  // The index counts peaks in the file's order. One outside the table, such as -1, clears the
  // selection.
  if (index < 0 || index >= model_->rowCount()) {
    table_->clearSelection();
    return;
  }
  // The table may be sorted by another column, so the peak's row in the model has to be turned
  // into its row on the screen.
  const QModelIndex row = proxy_->mapFromSource(model_->index(index, 0));
  table_->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // Moves the keyboard position to the same row without touching the selection just made, so the
  // arrow keys go on from there.
  table_->selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
  table_->scrollTo(row);
}

// The reverse of selectPeak: the selected screen row is mapped back to the peak's place in the
// file, and -1 stands for no selection or no table.
int ChromatogramView::selectedPeak() const {
  if (table_ == nullptr) return -1;
  const QModelIndexList rows = table_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return -1;
  return proxy_->mapToSource(rows.first()).row();
}

// Clicks on the plot, choices in the check panel and clicks in the table all end here, so the
// chart's highlight follows the table. A cleared selection passes -1, which removes the highlight.
void ChromatogramView::onTableSelection() {
  const int peak = selectedPeak();
  ChromatogramChart* chart = plot_->plotChart();
  chart->setHighlightedPeak(peak);
  chart->bringPeakIntoView(peak);
}

}  // namespace mirelka::viewer
