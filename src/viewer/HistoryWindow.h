#pragma once

#include "calc/CalibrationHistory.h"

#include <QFutureWatcher>
#include <QWidget>

#include <atomic>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace mirelka::viewer {

class HistoryChartsView;

// "История градуировки": the control charts of a folder tree's calibration days (K above,
// the retention time of methane below, on one date axis) beside the table of the days; the
// files of the selected day, with their K and retention time, below it. A click on a day's
// point selects the day in the table; the selected day is marked on both charts. The tree is read on a worker
// thread with a progress bar and a cancel button; the window stays responsive.
class HistoryWindow : public QWidget {
  Q_OBJECT

 public:
  explicit HistoryWindow(QWidget* parent = nullptr);
  ~HistoryWindow() override;

  // Reads the history of `root` (any reading under way is cancelled first).
  void start(const QString& root);
  bool busy() const;
  void cancel();
  const CalibrationHistory& history() const { return history_; }

  QTableWidget* daysTable() const { return days_; }
  QListWidget* filesList() const { return files_; }
  HistoryChartsView* chartsView() const { return charts_; }
  QProgressBar* progressBar() const { return progress_; }

 signals:
  // The history is shown (or the reading was cancelled).
  void finished();
  // The operator asked to open a file of a day (double-click).
  void openRequested(const QString& path);

 private:
  void showHistory();
  void showDayFiles();
  void setBusy(bool busy);

  QLabel* folder_;
  QProgressBar* progress_;
  QPushButton* cancel_;
  QLabel* summary_;
  HistoryChartsView* charts_;
  QTableWidget* days_;
  QListWidget* files_;
  QFutureWatcher<HistoryReading> watcher_;
  std::atomic<bool> stop_{false};
  HistoryOptions options_;
  CalibrationHistory history_;
};

}  // namespace mirelka::viewer
