/*
 * Reads the calibration history of a folder tree off the window's thread, then shows it as charts,
 * a table of days and the files of the chosen day. start() hands the walk a promise; when that is
 * finished, the watcher calls showHistory(), which computes the figures and fills the widgets. The
 * walk polls stop_ through a pointer, so the flag may be reset or destroyed only after the walk
 * has ended. Table rows, chart points and history_.days share one index, and a click on a chart
 * goes through the table's selection, which runs showDayFiles().
 */
#include "viewer/HistoryWindow.h"

#include "viewer/HistoryChartsView.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QPromise>

#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include <cmath>

namespace mirelka::viewer {

namespace {

// The figures first, the convergence text (the longest) last.
enum Column { kDate, kFiles, kK, kSpread, kRt, kRtSpread, kFlag, kRtFlag, kConvergence, kColumns };


}  // namespace

HistoryWindow::HistoryWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle(QStringLiteral("История градуировки"));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  folder_ = new QLabel(this);
  // Plain text, so that a folder name with characters that look like markup is shown as it is.
  folder_->setTextFormat(Qt::PlainText);
  folder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  progress_ = new QProgressBar(this);
  progress_->setTextVisible(true);
  cancel_ = new QPushButton(QStringLiteral("Отмена"), this);
  top->addWidget(folder_, 1);
  top->addWidget(progress_);
  top->addWidget(cancel_);
  layout->addLayout(top);
  summary_ = new QLabel(this);
  summary_->setTextFormat(Qt::PlainText);
  layout->addWidget(summary_);

  auto* split = new QSplitter(Qt::Horizontal, this);
  charts_ = new HistoryChartsView(split);
  charts_->setMinimumSize(520, 420);
  auto* right = new QSplitter(Qt::Vertical, split);
  days_ = new QTableWidget(0, kColumns, right);
  // The labels stand in the order of the Column enum; a column added or moved there has to be
  // added or moved here too.
  days_->setHorizontalHeaderLabels({QStringLiteral("Дата"), QStringLiteral("Файлов"), QStringLiteral("K"),
                                    QStringLiteral("Разброс, %"), QStringLiteral("tR, мин"),
                                    QStringLiteral("Разброс tR, мин"), QStringLiteral("Отметка"),
                                    QStringLiteral("Отметка tR"), QStringLiteral("Сходимость")});
  days_->setSelectionBehavior(QAbstractItemView::SelectRows);
  days_->setSelectionMode(QAbstractItemView::SingleSelection);
  days_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  days_->verticalHeader()->hide();
  days_->horizontalHeader()->setStretchLastSection(true);
  days_->verticalHeader()->setDefaultSectionSize(days_->fontMetrics().height() + 6);
  // The table and this list enter the right splitter by being created as its children, in that
  // order, so the table is on top.
  files_ = new QListWidget(right);
  files_->setToolTip(QStringLiteral("Двойной щелчок открывает хроматограмму"));
  // Both widgets are already children of the splitter; adding them again only fixes their order,
  // which the stretch factors and sizes below rely on by index.
  split->addWidget(charts_);
  split->addWidget(right);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  split->setSizes({800, 480});  // the charts take the larger part from the start
  layout->addWidget(split, 1);

  connect(cancel_, &QPushButton::clicked, this, &HistoryWindow::cancel);
  // Connected before any future is set, so even a walk that ends at once is reported. The signal
  // comes through the event loop, and showHistory() therefore runs on the window's thread.
  connect(&watcher_, &QFutureWatcher<HistoryReading>::finished, this, &HistoryWindow::showHistory);
  connect(days_, &QTableWidget::itemSelectionChanged, this, &HistoryWindow::showDayFiles);
  // A click on a day's point selects the day, as a click in the table does.
  connect(charts_, &HistoryChartsView::dayClicked, days_, &QTableWidget::selectRow);
  // The item's text is a relative path with figures behind it; the path to open is the one
  // showDayFiles() stored under UserRole.
  connect(files_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    emit openRequested(item->data(Qt::UserRole).toString());
  });
  setBusy(false);
  resize(1280, 760);
}

HistoryWindow::~HistoryWindow() {
  // The reading stops at its next batch; the window waits for it, so nothing it reports
  // outlives the window.
  stop_ = true;
  watcher_.waitForFinished();
}

// Turns false as soon as the walk finishes its promise, which can be before showHistory() has
// replaced history_. Code that needs the new history should wait for finished().
bool HistoryWindow::busy() const { return watcher_.isRunning(); }

// Only asks the walk to stop. The bar and the button stay until the walk ends and showHistory()
// sees the result marked as cancelled.
void HistoryWindow::cancel() { stop_ = true; }

void HistoryWindow::setBusy(bool busy) {
  progress_->setVisible(busy);
  cancel_->setVisible(busy);
}

// Starts a walk and returns at once, unless an earlier walk has to be waited for or no thread can
// be created. The old days stay in the table until showHistory() replaces them.
void HistoryWindow::start(const QString& root) {
  if (busy()) {
    stop_ = true;
    watcher_.waitForFinished();
  }
  // Reset only after the wait above: the earlier walk watches the same flag and would carry on if
  // it were cleared sooner.
  stop_ = false;
  folder_->setText(root);
  summary_->setText(QStringLiteral("Чтение хроматограмм…"));
  // An empty range shows a busy indicator until the first progress report brings the total.
  progress_->setRange(0, 0);
  setBusy(true);
  // Kept as a member because showHistory() finishes the calculation with the same options the walk
  // was given.
  options_ = HistoryOptions{};
  options_.cancel = &stop_;
  // The callback runs on the walk's thread, so it only queues the update to the bar's thread; the
  // guarded pointer is tested again there, as the bar may be gone by then.
  QPointer<QProgressBar> bar = progress_;
  options_.progress = [bar](int done, int total) {
    QMetaObject::invokeMethod(
        bar.data(),
        [bar, done, total] {
          if (!bar) return;
          bar->setRange(0, total);
          bar->setValue(done);
        },
        Qt::QueuedConnection);
  };
  // The walk captures this copy and never reads the member.
  const HistoryOptions options = options_;
  // The walk on a thread of its own, so that the window stays alive meanwhile. Qt's thread
  // pool would keep a task for ever whose thread could not be created (no memory for its
  // stack): then the walk runs here instead, the window waiting for it, but it ends.
  auto promise = std::make_shared<QPromise<HistoryReading>>();
  watcher_.setFuture(promise->future());
  promise->start();
  auto walk = [promise, root, options] {
    try {
      promise->addResult(readCalibrationHistory(root, options));
    } catch (...) {
      // An exception leaving a thread's function would end the program, so it is stored in the
      // future. finish() follows in either case; without it the destructor and start() would wait
      // for ever.
      promise->setException(std::current_exception());
    }
    promise->finish();
  };
  try {
    // The thread gets its own copy of the lambda, so the original is still usable in the handlers
    // below if the thread cannot be created.
    std::thread(walk).detach();
  } catch (const std::system_error&) {
    walk();
  } catch (const std::bad_alloc&) {
    walk();
  }
}

void HistoryWindow::showHistory() {
  setBusy(false);
  // The figures on this thread: the calculation switches the numeric conventions.
  history_ = finishCalibrationHistory(watcher_.result(), options_);
  days_->clearContents();
  files_->clear();
  if (history_.cancelled) {
    days_->setRowCount(0);
    charts_->setHistory(history_);
    summary_->setText(QStringLiteral("Чтение прервано."));
    emit finished();
    return;
  }
  // The rows must exist before setItem() can place cells in them. They follow the order of
  // history_.days and must not be sorted: showDayFiles() and the charts take the row number as the
  // day's index.
  days_->setRowCount(static_cast<int>(history_.days.size()));
  for (int row = 0; row < static_cast<int>(history_.days.size()); ++row) {
    const HistoryDay& day = history_.days[static_cast<size_t>(row)];
    const QString none = QStringLiteral("—");
    QStringList cells(kColumns);
    cells[kDate] = day.date.toString(QStringLiteral("dd.MM.yyyy"));
    cells[kFiles] = QString::number(day.files.size());
    // A day can have one value without the other. Each spread depends on the same flag as its
    // value, so a day without K shows a dash in both K columns while its tR columns may be filled.
    cells[kK] = day.hasK ? historyNumber(day.K, 4) : none;
    cells[kSpread] = day.hasK ? historyNumber(day.spread, 2) : none;
    cells[kRt] = day.hasRt ? historyNumber(day.rt, 4) : none;
    cells[kRtSpread] = day.hasRt ? historyNumber(day.rtSpread, 4) : none;
    cells[kFlag] = historyFlagText(day.flag);
    cells[kRtFlag] = historyFlagText(day.rtFlag);
    cells[kConvergence] = day.convergence;
    for (int column = 0; column < kColumns; ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      // Each chart's columns in the colour of its own flag.
      const bool rt = column == kRt || column == kRtSpread || column == kRtFlag;
      const HistoryFlag flag = rt ? day.rtFlag : day.flag;
      if (flag != HistoryFlag::None) item->setForeground(historyFlagColour(flag));
      days_->setItem(row, column, item);
    }
  }
  days_->resizeColumnsToContents();
  const ControlLimits& l = history_.limits;
  QString summary = QStringLiteral("Дней: %1").arg(history_.days.size());
  if (l.valid)
    summary += QStringLiteral("; K: центр %1, границы предупреждения %2 … %3, действия %4 … %5")
                   .arg(historyNumber(l.centre, 4), historyNumber(l.warningLow, 4), historyNumber(l.warningHigh, 4),
                        historyNumber(l.actionLow, 4), historyNumber(l.actionHigh, 4));
  const ControlLimits& rl = history_.rtLimits;
  if (rl.valid)
    summary += QStringLiteral("; tR: центр %1, границы %2 … %3 и %4 … %5 мин")
                   .arg(historyNumber(rl.centre, 4), historyNumber(rl.warningLow, 4), historyNumber(rl.warningHigh, 4),
                        historyNumber(rl.actionLow, 4), historyNumber(rl.actionHigh, 4));
  if (!history_.skipped.empty()) summary += QStringLiteral("; пропущено: %1").arg(history_.skipped.size());
  summary_->setText(summary);
  if (!history_.skipped.empty()) {
    QString tip;
    for (const HistorySkip& s : history_.skipped) tip += s.path + QStringLiteral(": ") + s.reason + u'\n';
    summary_->setToolTip(tip.trimmed());
  }
  charts_->setHistory(history_);
  // Emitted last, so that a listener finds the table, the summary and the charts already in step
  // with history().
  emit finished();
}

// Runs on each change of the table's selection, whether it came from the table or from a click on
// a chart. Setting the day on the charts emits no dayClicked, so the two cannot call each other in
// a circle.
void HistoryWindow::showDayFiles() {
  files_->clear();
  const QList<QTableWidgetItem*> selected = days_->selectedItems();
  // Whole rows are selected, one at a time, so the first selected item gives the row for all of
  // them.
  const int row = selected.isEmpty() ? -1 : selected.front()->row();
  if (row < 0 || row >= static_cast<int>(history_.days.size())) {
    charts_->setSelectedDay(-1);
    return;
  }
  charts_->setSelectedDay(row);
  // Brings the row into view when the day was chosen on a chart.
  days_->scrollToItem(selected.front());
  for (const HistoryFile& f : history_.days[static_cast<size_t>(row)].files) {
    // The path below the folder read (the whole path in the tip), so that the figures show.
    QString text = QDir(history_.root).relativeFilePath(f.path) + QStringLiteral("   K=") + historyNumber(f.K, 4) +
                   QStringLiteral("   tR=") + historyNumber(f.rt, 4) + QStringLiteral(" мин");
    if (!f.complete) text += QStringLiteral("   (прочитан не полностью)");
    auto* item = new QListWidgetItem(text, files_);
    item->setData(Qt::UserRole, f.path);
    item->setToolTip(f.path);
    if (!f.complete) item->setForeground(historyFlagColour(HistoryFlag::Action));
  }
}

}  // namespace mirelka::viewer
