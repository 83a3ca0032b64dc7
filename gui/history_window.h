// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// History (View > History): the station's archive as a chart over UTC time. A range (the
// last pass, 24 hours, 7 days, 30 days, everything, or one chosen), the series chosen (the
// values on axes of their own, status fields as steps); passes shaded as groups, gaps left
// as gaps. The chart is the log's chart view, given for each part shown what the archive
// outlines for it (the lowest and highest value of each pixel column), so that ten years
// draw as fast as one pass and nothing is loaded whole. A click opens that record.

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "archive.h"
#include "chart_model.h"
#include "history_data.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QAction;

namespace tarnevo5::gui {

class ChartView;

class HistoryWindow : public QMainWindow {
  Q_OBJECT

 public:
  /// Asks where to save, proposing a path with filters; the chosen path or empty.
  using SaveDialog = std::function<QString(QWidget* parent, const QString& proposed, const QStringList& nameFilters)>;
  using WarningDialog = std::function<void(QWidget* parent, const QString& text)>;
  /// Shows a record that was clicked.
  using RecordShower = std::function<void(QWidget* parent, const HistoryRecord& record)>;

  /// Over the archive at archivePath; opened at once when it is there, else when frames come.
  explicit HistoryWindow(const QString& archivePath, QWidget* parent = nullptr);
  ~HistoryWindow() override;

  void SetSaveDialog(SaveDialog dialog) { saveDialog_ = std::move(dialog); }
  void SetWarningDialog(WarningDialog dialog) { warningDialog_ = std::move(dialog); }
  void SetRecordShower(RecordShower shower) { recordShower_ = std::move(shower); }
  /// Where "now" comes from for the ranges that end now (tests choose their own).
  void SetClock(std::function<qint64()> nowMs) { clock_ = std::move(nowMs); }

  /// Shows a range; Chosen takes [from, to] in milliseconds.
  void SetRange(HistoryRange range, std::optional<std::pair<qint64, qint64>> chosen = std::nullopt);
  HistoryRange Range() const { return range_; }
  /// The range's part of time, when the archive has something to show in it.
  const std::optional<std::pair<qint64, qint64>>& RangeTimes() const { return times_; }
  /// The series shown, in the order of their buttons.
  void SetSeries(const std::vector<archive::Series>& series);
  std::vector<archive::Series> Series() const;

  ChartView* Chart() const { return chart_; }
  const ChartModel& Model() const { return model_; }
  const HistoryRows* Rows() const { return rows_.get(); }
  const QString& ArchivePath() const { return path_; }

  /// File > Save Chart As…
  void SaveChartCommand();
  /// File > Export Shown Data…: the records of the part shown, of the series shown, as CSV.
  void ExportCommand();
  /// The archive has new frames: opened if it was not, and the chart follows when it shows the last pass.
  void ArchiveChanged();
  /// Reads the range and the part shown again.
  void Reload();

 Q_SIGNALS:
  /// The chart was given what the archive holds for the part shown now.
  void Queried();

 private:
  bool OpenArchive();
  void BuildControls();
  void RangeChosen();
  void SeriesToggled();
  /// Queries the part shown at once.
  void Query();
  /// Queries the part shown once the events of now have run (a drag moves it many times).
  void ScheduleQuery();
  void ShowClicked(std::size_t row);
  void Warn(const QString& text);

  QString path_;
  std::unique_ptr<archive::Archive> archive_;
  ChartModel model_;
  std::shared_ptr<const HistoryRows> rows_;
  HistoryRange range_ = HistoryRange::LastPass;
  std::optional<std::pair<qint64, qint64>> chosen_;
  std::optional<std::pair<qint64, qint64>> times_;
  bool queryPending_ = false;
  std::function<qint64()> clock_;
  SaveDialog saveDialog_;
  WarningDialog warningDialog_;
  RecordShower recordShower_;

  QComboBox* rangeBox_ = nullptr;
  QDateTimeEdit* from_ = nullptr;
  QDateTimeEdit* to_ = nullptr;
  std::vector<std::pair<archive::Series, QCheckBox*>> seriesBoxes_;
  ChartView* chart_ = nullptr;
  QLabel* shown_ = nullptr;
  QAction* saveChart_ = nullptr;
  QAction* export_ = nullptr;
};

}  // namespace tarnevo5::gui
