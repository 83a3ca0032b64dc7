// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Form1: the main window. It owns the run's decoding state, turns the menu commands into
// calls of the core, shows records, the selector and the chart, and decodes a payload
// typed into Text5.

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "log_reader.h"
#include "reception.h"
#include "report_session.h"

class QAction;
class QButtonGroup;
class QFocusFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QLockFile;
class QProgressBar;
class QRadioButton;
class QScrollBar;

namespace tarnevo5::gui {

class ChartRows;
class ElidedLabel;
class Info;
class LevelMeter;
class RecordChart;

class Form1 : public QMainWindow, private RecordSink {
  Q_OBJECT

 public:
  /// Asks for a log to open; gets the dialog's name filters (the first is selected)
  /// and returns the chosen path, or an empty text when cancelled.
  using OpenDialog = std::function<QString(QWidget* parent, const QStringList& nameFilters)>;
  /// Shows a warning to the user and returns when it is dismissed.
  using WarningDialog = std::function<void(QWidget* parent, const QString& text)>;
  /// Asks for a record number in 1..count, offering current; nothing when cancelled.
  using RecordDialog = std::function<std::optional<int>(QWidget* parent, int current, int count)>;
  /// Asks where to receive from, offering proposed (the kind asked for, and the choices
  /// of the last time); nothing when cancelled.
  using ReceiveDialog = std::function<std::optional<ReceiveSource>(QWidget* parent, const ReceiveSource& proposed)>;

  explicit Form1(QWidget* parent = nullptr);
  ~Form1() override;

  /// Replaces the file dialog (tests answer it without a person).
  void SetOpenDialog(OpenDialog dialog) { openDialog_ = std::move(dialog); }
  /// Replaces the warning message box (tests record the warnings).
  void SetWarningDialog(WarningDialog dialog) { warningDialog_ = std::move(dialog); }
  /// Replaces the dialog of Go to Record (tests answer it without a person).
  void SetRecordDialog(RecordDialog dialog) { recordDialog_ = std::move(dialog); }
  /// Replaces the dialogs of Receive (tests answer them without a person).
  void SetReceiveDialog(ReceiveDialog dialog) { receiveDialog_ = std::move(dialog); }
  /// Where reception times come from (tests cross midnight without waiting for it).
  void SetClock(std::function<qint64()> nowMs) { reception_.SetClock(std::move(nowMs)); }
  /// How long a read runs before the path line shows its progress (tests shorten it).
  void SetProgressDelay(std::chrono::milliseconds delay) { progressDelay_ = delay; }

  const TelemetryDecoder& Decoder() const { return decoder_; }
  const ReportSession& Report() const { return report_; }
  bool IsReading() const { return reading_; }
  /// The Info window once it has been opened, else null.
  Info* InfoWindow() const;
  /// Where the Open dialog starts: the latest log's folder, of this run or an earlier one, else home.
  QString LogFolder() const;

  /// File > Open: asks for a log, then opens it as OpenLog does; a cancelled dialog changes nothing.
  void OpenCommand();
  /// Opens a log as the Open command does after its dialog: resets the channel display,
  /// shows the path and the chart frame, reads the log and shows the result. An empty
  /// path changes nothing. A log that cannot be opened changes nothing and is reported
  /// in a warning.
  void OpenLog(const QString& path);
  /// File > Exit: ends without the closing summary (stops a read first).
  void ExitCommand();
  /// Go > Go to Record: asks for a record number and moves the selector there.
  void GoToRecordCommand();
  /// Info: shows the Info window, or brings the open one forward.
  void ShowInfo();
  /// Receive > From TNC…, From Sound Card… or From Serial TNC…: asks where from, then starts receiving.
  void ReceiveCommand(ReceiveSource::Kind kind);
  /// Starts receiving as the Receive commands do after their dialog: the records shown
  /// are those received from now on, each shown as it arrives. A day log that cannot be
  /// opened is reported in a warning, and nothing else changes.
  void StartReceiving(const ReceiveSource& source);
  /// Receive > Stop: every frame received is in the day's log, which is then shown
  /// exactly as if it had been opened.
  void StopReceiving();
  bool IsReceiving() const { return reception_.Active(); }
  const Reception& Receiving() const { return reception_; }

  void InitChannels();
  void ShowStatus(int status);
  /// Shows record n (1-based) of the latest read.
  void ShowRecord(int n);
  /// The channel values and status texts of a record (from the log or typed).
  void ShowValues(const RecordView& record);
  void SelectSeries(int s);
  void FillChart(int s);
  /// Shows the records of the latest read: record n - fromEnd of n, or else the one the
  /// selector stood on (the last when it is past the end); the chart of series.
  void ShowReadResult(int series = 0, std::optional<int> fromEnd = std::nullopt);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // RecordSink: a read shows what it reads once the log is open; received records appear.
  void ReadBegins(const std::string& logPath) override;
  void Stored(const RecordTable& table, std::size_t index) override;
  void ReadEnds(const ReadStats& stats) override;
  /// How far the read came: shown, and the window's events let run now and then.
  void ShowProgress(const ReadProgress& progress);

  /// Reads logs into one record table as Open reads one (the first replaces the records,
  /// each after adds its own; each writes its own report), then shows them as
  /// ShowReadResult does. summaries: each report ends with its closing summary now, as
  /// the command line's --report writes it, and a later close adds none. A first log that
  /// cannot be opened changes nothing and is reported in a warning.
  void ReadLogs(const QStringList& paths, bool summaries, int series, std::optional<int> fromEnd);
  /// Ends reception: the session finished (with the closing summary or without), the
  /// menus and the status line as when nothing is received.
  ReceivingResult EndReception(bool summary);
  /// The status line of reception: source, state, counts.
  void ShowReceptionStatus();
  /// A record received: the selector's range grows, following the newest when it stood
  /// on the last one, and the chart grows by its point.
  void ShowReceivedRecord(const RecordView& record);
  /// Commands that cannot run while receiving are off then.
  void EnableCommands();

  void BuildMenus();
  void BuildControls();
  /// Sets every forced colour with the one it is read against, for the current palette.
  void ApplyColours();
  /// The steps of Open before the read: channel display reset, path shown, chart frame shown.
  void ShowOpening(const QString& path);
  void HScroll1Change(int position);
  /// Moves the selector to record n and shows it with the chart, also where it stands already.
  void GoToRecord(int n);
  void Text5Change();
  void ShowPosition(int position);
  void Warn(const QString& text);
  /// Open while receiving: says why it waits for Stop.
  void RefuseOpenWhileReceiving();
  int RecordCount() const { return static_cast<int>(decoder_.RecordCount()); }

  char decimalSeparator_;
  ReportSession report_;
  TelemetryDecoder decoder_;
  OpenDialog openDialog_;
  WarningDialog warningDialog_;
  RecordDialog recordDialog_;
  ReceiveDialog receiveDialog_;
  std::chrono::milliseconds progressDelay_;
  Reception reception_;

  // Controls, named as in the geometry table; null until built.
  QWidget* client_ = nullptr;
  QLineEdit* text3_;
  QLineEdit* text6_;
  QScrollBar* hScroll1_;
  QFocusFrame* selectorFocus_ = nullptr;
  QLineEdit* text2_;
  QGroupBox* frame1_;
  RecordChart* msChart1_;
  QLineEdit* text5_;
  QLineEdit* text4_;
  QProgressBar* readProgress_;
  std::array<QRadioButton*, 3> option1_;
  std::array<QLabel*, 3> label1_;
  std::array<QLineEdit*, 3> text1_;
  std::array<QLabel*, 3> label2_;
  std::array<QLineEdit*, 7> text7_;
  QButtonGroup* options_;
  QAction* menuFileOpen_;
  QAction* goToRecord_;
  QAction* writeTlmFile_;
  QAction* receiveTnc_;
  QAction* receiveSoundCard_;
  QAction* receiveSerial_;
  QAction* receiveStop_;
  ElidedLabel* receiveStatus_;
  LevelMeter* levelMeter_;
  QPointer<Info> info_;
  // Chart rows of each series of the latest finished read, made when first charted.
  std::array<std::shared_ptr<const ChartRows>, 3> chartRows_;
  // While receiving: the charted series' rows, which grow with every record.
  std::shared_ptr<ChartRows> liveRows_;

  // The read in progress.
  bool reading_ = false;
  QString pendingPath_;          // shown once the reader has the log open
  QString logFolder_;            // of the latest log read in this run
  std::atomic<bool> stopRead_{false};  // the window was closed or Exit chosen during the read
  bool closeAfterRead_ = false;
  bool exiting_ = false;
  bool closed_ = false;
  QElapsedTimer readClock_;
  qint64 nextEventsAt_ = 0;
  bool centred_ = false;
  std::unique_ptr<QLockFile> place_;  // the place on the screen this window holds
};

}  // namespace tarnevo5::gui
