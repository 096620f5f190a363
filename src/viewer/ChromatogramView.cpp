#include "viewer/ChromatogramView.h"

#include "viewer/ChromatogramPlot.h"
#include "viewer/PeakTableModel.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

namespace mirelka::viewer {

ChromatogramView::ChromatogramView(std::shared_ptr<const LoadedChromatogram> data, QWidget* parent)
    : QWidget(parent), data_(std::move(data)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  const QString fileName = QFileInfo(data_->path).fileName();

  if (data_->status == LoadStatus::NotChromatogram) {
    failure_ = new QLabel(this);
    failure_->setObjectName(QStringLiteral("failureMessage"));
    failure_->setWordWrap(true);
    failure_->setAlignment(Qt::AlignCenter);
    failure_->setTextFormat(Qt::PlainText);
    failure_->setText(QStringLiteral("Не удаётся показать «%1»\n\n%2\n\n%3").arg(fileName, data_->problem, data_->path));
    QFont font = failure_->font();
    font.setPointSizeF(font.pointSizeF() * 1.2);
    failure_->setFont(font);
    layout->addWidget(failure_);
    return;
  }

  if (!data_->problem.isEmpty()) {
    warning_ = new QLabel(data_->problem, this);
    warning_->setObjectName(QStringLiteral("warningBar"));
    warning_->setWordWrap(true);
    warning_->setTextFormat(Qt::PlainText);
    warning_->setStyleSheet(QStringLiteral(
        "QLabel#warningBar { background: #fff3cd; color: #5c4300; border: 1px solid #e0b84c;"
        " border-radius: 3px; padding: 6px 8px; font-weight: bold; }"));
    layout->addWidget(warning_);
  }

  auto* toolbar = new QHBoxLayout;
  auto* reset = new QPushButton(QStringLiteral("Весь график"), this);
  reset->setObjectName(QStringLiteral("resetZoom"));
  reset->setToolTip(QStringLiteral("Показать всю хроматограмму (Home, двойной щелчок)"));
  auto* hint = new QLabel(
      QStringLiteral("Рамка — увеличить · колесо — масштаб (Ctrl — по времени, Shift — по сигналу) · "
                     "правая кнопка — сдвиг"),
      this);
  hint->setStyleSheet(QStringLiteral("color: #606060;"));
  toolbar->addWidget(reset);
  toolbar->addWidget(hint, 1);
  layout->addLayout(toolbar);

  plot_ = new ChromatogramPlot(this);
  plot_->plotChart()->setChromatogram(data_);
  connect(reset, &QPushButton::clicked, plot_->plotChart(), &ChromatogramChart::resetRange);

  model_ = new PeakTableModel(data_->file.peaks.peaks, this);
  proxy_ = new QSortFilterProxyModel(this);
  proxy_->setSourceModel(model_);
  proxy_->setSortRole(Qt::UserRole);
  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("peakTable"));
  table_->setModel(proxy_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSortingEnabled(true);
  table_->sortByColumn(PeakTableModel::Ordinal, Qt::AscendingOrder);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setAlternatingRowColors(true);
  table_->resizeColumnsToContents();

  passport_ = new QPlainTextEdit(this);
  passport_->setObjectName(QStringLiteral("passport"));
  passport_->setReadOnly(true);
  passport_->setPlainText(QString(data_->file.passport.SummaryText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  auto* passportBox = new QGroupBox(QStringLiteral("Паспорт пробы"), this);
  auto* passportLayout = new QVBoxLayout(passportBox);
  passportLayout->setContentsMargins(4, 4, 4, 4);
  passportLayout->addWidget(passport_);
  auto* tableBox = new QGroupBox(QStringLiteral("Пики: %1").arg(model_->rowCount()), this);
  auto* tableLayout = new QVBoxLayout(tableBox);
  tableLayout->setContentsMargins(4, 4, 4, 4);
  tableLayout->addWidget(table_);

  auto* side = new QSplitter(Qt::Vertical, this);
  side->addWidget(tableBox);
  side->addWidget(passportBox);
  side->setStretchFactor(0, 3);
  side->setStretchFactor(1, 2);
  auto* main = new QSplitter(Qt::Horizontal, this);
  main->addWidget(plot_);
  main->addWidget(side);
  main->setStretchFactor(0, 1);
  main->setStretchFactor(1, 0);
  main->setSizes({940, 600});  // the plot takes what the table and passport leave
  main->setChildrenCollapsible(false);
  layout->addWidget(main, 1);

  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &ChromatogramView::onTableSelection);
  connect(plot_, &ChromatogramPlot::peakClicked, this, &ChromatogramView::selectPeak);
}

void ChromatogramView::selectPeak(int index) {
  if (table_ == nullptr) return;
  if (index < 0 || index >= model_->rowCount()) {
    table_->clearSelection();
    return;
  }
  const QModelIndex row = proxy_->mapFromSource(model_->index(index, 0));
  table_->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  table_->selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
  table_->scrollTo(row);
}

int ChromatogramView::selectedPeak() const {
  if (table_ == nullptr) return -1;
  const QModelIndexList rows = table_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return -1;
  return proxy_->mapToSource(rows.first()).row();
}

void ChromatogramView::onTableSelection() {
  const int peak = selectedPeak();
  ChromatogramChart* chart = plot_->plotChart();
  chart->setHighlightedPeak(peak);
  chart->bringPeakIntoView(peak);
}

}  // namespace mirelka::viewer
