#pragma once

#include "calc/CCalcSet.h"
#include "platform/SettingsStore.h"
#include "widgets/CTemplateDialog.h"

#include <QDateTime>
#include <QSet>
#include <QStringList>

#include <functional>
#include <map>

class QLabel;
class QTreeWidget;

namespace mirelka {

// The main window: the three chromatogram groups of the calculation set with their add,
// remove, remove-all and open buttons, the normal-conditions mode, the two pressures, the
// convergence of the calibration and the results. Every change ends in a recalculation.
// The window owns the calculation set for the whole run: construction builds the result
// rows from the component table and the stored per-component values; opening restores the
// mode, the pressures and the calibration files of the last run; the end of the window
// stores the mode and the calibration list; the end of the object the pressures and the
// per-component values.
class DlgMain : public CTemplateDialog {
 public:
  enum Control {
    kCalibrationList = 2074, kWithoutList = 2075, kWithList = 2076, kResultsList = 2077,
    kAddCalibration = 2085, kRemoveCalibration = 2086, kClearCalibration = 2088, kOpenCalibration = 2096,
    kAddWithout = 2087, kRemoveWithout = 2089, kClearWithout = 2090, kOpenWithout = 2098,
    kAddWith = 2091, kRemoveWith = 2092, kClearWith = 2093, kOpenWith = 2099,
    kMode = 1004, kPressureGrad = 1003, kPressureAn = 1005, kConvergence = 1007,
    kComponents = 6, kReport = 3, kOdtReport = 5, kReportSettings = 4, kClose = 2,
  };
  // The window grows only in height, by this much at the most.
  static constexpr int kMaxExtraHeight = 800;

  explicit DlgMain(QWidget* parent = nullptr);
  ~DlgMain() override;

  static DialogTemplate dialogTemplate();

  CCalcSet& calcSet() { return set_; }
  // The warnings of the last recalculation, as the place above the results shows them.
  const std::vector<CalcWarning>& warnings() const { return warnings_; }
  // The window's own message in that place: the component table changed under it (empty
  // when it did not).
  const QString& tableMessage() const { return tableMessage_; }

  // What the chromatogram browser gave: its result and the chosen files.
  struct BrowserResult {
    int result = 0;
    QStringList chosenFiles;
  };
  // The browser the add commands run (tests put a stand-in here); by default the
  // open-chromatogram dialog, run modally with several rows allowed.
  void setBrowser(std::function<BrowserResult()> browser) { browser_ = std::move(browser); }
  // The clock the reports read (tests fix it); by default the local time at each reading.
  void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }
  // The save dialog of the ODT report (tests put a stand-in here): given the default file
  // name, the chosen full path, or nothing when the operator cancels.
  void setSaveDialog(std::function<QString(const QString& defaultName)> dialog) { saveDialog_ = std::move(dialog); }

  // The commands of the window.
  void Add(ChromatogramGroup group);
  void RemoveSelected(ChromatogramGroup group);
  void RemoveAll(ChromatogramGroup group);
  void OpenSelected(ChromatogramGroup group);
  // The HTML report of the calculation set, opened in the web browser (no message, even
  // when it cannot be made).
  void ShowHtmlReport();
  // The report settings dialog; its result is not used.
  void ReportSettingsCommand();
  // The components dialog; on OK the result rows are built afresh from the table and the
  // results recalculated.
  void ComponentsCommand();
  // The ODT report: the data tree, a save dialog, then the document written from the
  // template (and opened when `open` is not 0). A failure is told to the operator.
  void SaveOdtReport(int open);
  // Writes the controls, then rebuilds the three lists keeping each focused index.
  void RefreshLists();
  // Recalculates and shows the convergence text and the results.
  void Recalculate();

  // Enter (the default OK action) does nothing: the window stays open.
  void accept() override {}
  void done(int result) override;

 protected:
  void OnInitDialog() override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ReadControls();
  void WriteControls();
  void OnPressureChanged(int id);
  // Marks a pressure box whose pressure is not set or outside the usual bounds: a red
  // frame and a tooltip saying what is wrong.
  void MarkPressures();
  // Before a report: the table followed (a changed table recalculates), then, when the
  // calculation warns, one question naming every warning, No the default. True when there
  // is nothing to ask, or the operator answers Yes.
  bool ConfirmWarnings();
  // The settings the warnings are computed with, from the settings store.
  void TakeWarningSettings();
  // The component table's file checked: a new version is taken (CResultTable::Follow) and
  // its message kept for the warnings' place. True when the rows changed.
  bool FollowTable();
  // The warnings' place above the results: the table's message and the warnings, in red;
  // the results list below it keeps at least its height at opening (the window grows when
  // it can).
  void ShowWarnings();
  void LayoutResults();
  void CopyList(QTreeWidget* list);
  // Remembers the files that could not be read completely and tells the operator of them
  // in one warning.
  void WarnIncomplete(const QStringList& paths);
  // One message for the files the system could not read, each with its reason: they were
  // not added.
  void WarnUnread(const std::vector<FailedFile>& files);
  QTreeWidget* listOf(ChromatogramGroup group) const;

  CCalcSet set_;
  std::vector<CalcWarning> warnings_;
  QString tableMessage_;
  QLabel* warningsLabel_ = nullptr;
  QRect resultsAtOpening_;  // the results list's place in the template
  QSet<QString> incomplete_;  // files added that could not be read completely
  bool stored_ = false;
  SettingsStore::SessionFiles sessionFiles_;  // the lists as last stored for the viewer
  bool writingControls_ = false;
  std::function<BrowserResult()> browser_;
  std::function<QDateTime()> clock_;
  std::function<QString(const QString&)> saveDialog_;

  // The layout at opening: the window size, button 6's place, the distances of buttons 3,
  // 5, 4 and 2 (top and bottom edges) and of the results list's bottom edge from the
  // bottom of the window.
  QSize initialSize_;
  QRect componentsButton_;
  std::map<int, std::pair<int, int>> bottomDistances_;
  int resultsBottomDistance_ = 0;
};

}  // namespace mirelka
