// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Form1: the main window. It wires the seed's controls to the rooms that do the work:
// reads run on a thread of their own (LogRead), the chart is a model and a view
// (ChartModel, ChartView), settings are kept by WindowSettings, reception by Reception,
// the frames heard are listed by the Frames pane. What it keeps itself: the records
// shown, and which of them the selector stands on.

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "archive_feed.h"
#include "chart_model.h"
#include "log_read.h"
#include "log_reader.h"
#include "reception.h"
#include "report_session.h"
#include "station_settings.h"
#include "window_settings.h"

class QAction;
class QButtonGroup;
class QFocusFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QLockFile;
class QProgressBar;
class QProgressDialog;
class QRadioButton;
class QScrollBar;
class QTimer;

namespace tarnevo5::gui {

class ChartView;
class ElidedLabel;
class FramesPane;
class HistoryWindow;
class Info;
class LevelMeter;
class RecordRows;

class Form1 : public QMainWindow, private RecordSink {
  Q_OBJECT

 public:
  /// Asks for a log to open; gets the dialog's name filters (the first is selected)
  /// and returns the chosen path, or an empty text when cancelled.
  using OpenDialog = std::function<QString(QWidget* parent, const QStringList& nameFilters)>;
  /// Asks where to save the chart, proposing a path; the chosen path (its extension says
  /// PNG or SVG), or an empty text when cancelled.
  using SaveDialog = std::function<QString(QWidget* parent, const QString& proposed, const QStringList& nameFilters)>;
  /// Shows a warning to the user and returns when it is dismissed.
  using WarningDialog = std::function<void(QWidget* parent, const QString& text)>;
  /// Asks for a record number in 1..count, offering current; nothing when cancelled.
  using RecordDialog = std::function<std::optional<int>(QWidget* parent, int current, int count)>;
  /// Asks where to receive from, offering proposed (the kind asked for, and the choices
  /// of the last time); nothing when cancelled.
  using ReceiveDialog = std::function<std::optional<ReceiveSource>(QWidget* parent, const ReceiveSource& proposed)>;
  /// Asks for logs and recordings to import into the archive; none when cancelled.
  using ImportDialog = std::function<QStringList(QWidget* parent, const QStringList& nameFilters)>;
  /// Shows the station's settings for editing; the settings as changed, or none when cancelled.
  using StationDialogFn =
      std::function<std::optional<StationSettings>(QWidget* parent, const StationSettings& settings)>;

  explicit Form1(QWidget* parent = nullptr);
  ~Form1() override;

  /// Replaces the file dialog (tests answer it without a person).
  void SetOpenDialog(OpenDialog dialog) { openDialog_ = std::move(dialog); }
  /// Replaces the dialog of Save Chart As (tests answer it without a person).
  void SetSaveDialog(SaveDialog dialog) { saveDialog_ = std::move(dialog); }
  /// Replaces the warning message box (tests record the warnings).
  void SetWarningDialog(WarningDialog dialog) { warningDialog_ = std::move(dialog); }
  /// Replaces the dialog of Go to Record (tests answer it without a person).
  void SetRecordDialog(RecordDialog dialog) { recordDialog_ = std::move(dialog); }
  /// Replaces the dialogs of Receive (tests answer them without a person).
  void SetReceiveDialog(ReceiveDialog dialog) { receiveDialog_ = std::move(dialog); }
  /// Replaces the dialog of Import into Archive (tests answer it without a person).
  void SetImportDialog(ImportDialog dialog) { importDialog_ = std::move(dialog); }
  /// Replaces the dialog of Settings > Station (tests answer it without a person).
  void SetStationDialog(StationDialogFn dialog) { stationDialog_ = std::move(dialog); }
  /// Replaces the dialog of File > Share (tests answer it without a person).
  void SetShareDialog(ImportDialog dialog) { shareDialog_ = std::move(dialog); }
  /// Where reception times come from (tests cross midnight without waiting for it).
  void SetClock(std::function<qint64()> nowMs) { reception_.SetClock(std::move(nowMs)); }
  /// How long a read runs before the path line shows its progress (tests shorten it).
  void SetProgressDelay(std::chrono::milliseconds delay) { progressDelay_ = delay; }
  /// Called on the reading thread after each piece of a read, with how far it came (tests
  /// hold a read there).
  void SetReadPieceHook(std::function<void(const ReadProgress&)> hook) { read_.SetPieceHook(std::move(hook)); }

  /// The records shown: of the latest read, or those received so far.
  const RecordTable& Records() const { return *shown_; }
  const ReportSession& Report() const { return report_; }
  /// From Open (or Stop) until the read has finished, its report included.
  bool IsReading() const { return reading_; }
  /// The Info window once it has been opened, else null.
  Info* InfoWindow() const;
  /// Where the Open dialog starts: the latest log's folder, of this run or an earlier one, else home.
  QString LogFolder() const;

  /// File > Open: asks for a log, then opens it as OpenLog does; a cancelled dialog changes nothing.
  void OpenCommand();
  /// Opens a log as the Open command does after its dialog: resets the channel display,
  /// shows the path and the chart frame, reads the log on the reading thread and shows
  /// the result (ReadFinished tells when the read is over). An empty path changes
  /// nothing. A log that cannot be opened changes nothing and is reported in a warning.
  void OpenLog(const QString& path);
  /// File > Save Chart As…: asks where, then saves the chart as it is shown (PNG or SVG).
  void SaveChartCommand();
  /// File > Exit: ends without the closing summary (stops a read first).
  void ExitCommand();
  /// Go > Go to Record: asks for a record number and moves the selector there.
  void GoToRecordCommand();
  /// Info: shows the Info window, or brings the open one forward.
  void ShowInfo();
  /// View > History: shows History over the station's archive, or brings it forward.
  void ShowHistory();
  /// History once it has been opened, else null.
  HistoryWindow* History() const;
  /// File > Import into Archive…: asks for logs and recordings, then imports them on a
  /// thread of their own with their progress shown (ImportFinished tells when it is over).
  void ImportCommand();
  void ImportFiles(const QStringList& paths);
  /// Settings > Station…: the callsign, location, NORAD number and servers sharing needs,
  /// saved in the station's settings; sharing is turned off when they no longer allow it.
  void StationCommand();
  /// Receive > Sharing: turned on only when the station's settings allow it (else a
  /// warning says why and it stays off); kept in the station's settings.
  void SharingToggled(bool on);
  /// While sharing: what has been shared, as the status line tells it (tests read it).
  std::optional<share::ShareStatus> SharingStatus() const;
  /// File > Share…: asks for logs and recordings, then queues the satellite's frames in them
  /// for sharing with the times their stamps give (ShareQueued tells when); refused, saying
  /// why, while the station's settings do not allow sharing.
  void ShareCommand();
  void ShareFiles(const QStringList& paths);
  bool IsImporting() const { return import_.Running(); }
  /// The archive live reception goes into, while receiving with the archive on; else null.
  const LiveArchive* ReceptionArchive() const { return liveArchive_.get(); }
  /// Receive > From TNC…, From Sound Card… or From Serial TNC…: asks where from, then starts receiving.
  void ReceiveCommand(ReceiveSource::Kind kind);
  /// Starts receiving as the Receive commands do after their dialog: the records shown
  /// are those received from now on, each shown as it arrives. A day log that cannot be
  /// opened is reported in a warning, and nothing else changes.
  void StartReceiving(const ReceiveSource& source);
  /// Receive > Stop: every frame received is in the day's log, which is then read and
  /// shown exactly as if it had been opened (ReadFinished tells when).
  void StopReceiving();
  bool IsReceiving() const { return reception_.Active(); }
  const Reception& Receiving() const { return reception_; }

  void InitChannels();
  void ShowStatus(int status);
  /// Shows record n (1-based) of the records shown.
  void ShowRecord(int n);
  /// The channel values and status texts of a record (from the log or typed).
  void ShowValues(const RecordView& record);
  void SelectSeries(int s);
  void FillChart(int s);
  /// Shows the records: record n - fromEnd of n, or else the one the selector stood on
  /// (the last when it is past the end); the chart of series.
  void ShowReadResult(int series = 0, std::optional<int> fromEnd = std::nullopt);

 Q_SIGNALS:
  /// A read has its log open and shows that it reads it.
  void ReadOpened();
  /// A read is over (also one whose log could not be opened): its records, warnings and
  /// report are done.
  void ReadFinished();
  /// An import into the archive is over; what it did.
  void ImportFinished(const tarnevo5::gui::ImportOutcome& outcome);
  /// Files chosen in File > Share… are queued; what was queued.
  void ShareQueued(const tarnevo5::gui::ShareOutcome& outcome);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // RecordSink of the reception's decoder: each record received is shown.
  void Stored(const RecordTable& table, std::size_t index) override;

  /// Reads logs into one record table as Open reads one (the first replaces the records,
  /// each after adds its own; each writes its own report), then shows them as
  /// ShowReadResult does. summaries: each report ends with its closing summary now, as
  /// the command line's --report writes it, and a later close adds none. A first log that
  /// cannot be opened changes nothing and is reported in a warning.
  void ReadLogs(const QStringList& paths, bool summaries, int series, std::optional<int> fromEnd, int kissPort);
  // The steps of a read, as the reading thread tells them.
  void ReadBegan(const QString& path, const ReadProgress& progress);
  void ShowProgress(const ReadProgress& progress);
  void ReadDecoded();
  void ReadDone(const ReadOutcome& outcome);
  void RestoreCursor();

  /// Shows these records from now on (the chart's rows are theirs).
  void ShowTable(const RecordTable& table);
  /// Ends reception: the session finished (with the closing summary or without), the
  /// menus and the status line as when nothing is received.
  ReceivingResult EndReception(bool summary);
  /// Tells what went wrong when reception ended.
  void WarnReceptionFailures(const ReceivingResult& result);
  /// The status line of reception: source, state, counts.
  void ShowReceptionStatus();
  /// A record received: the selector's range grows, following the newest when it stood
  /// on the last one, and the chart grows by its point.
  void ShowReceivedRecord(const RecordView& record);
  /// Commands that cannot run while reading or receiving are off then.
  void EnableCommands();

  /// Starts posting what the archive at archivePath has queued, when sharing is on and the
  /// archive is there; the status line then tells how it goes.
  void StartSharing(const QString& archivePath);
  void StopSharing();
  void ShowShareStatus();
  void BuildMenus();
  void BuildControls();
  /// The Frames pane is shown or hidden: the window grows or shrinks by its height.
  void FramesPaneToggled(bool shown);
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
  int RecordCount() const { return static_cast<int>(Records().size()); }

  char decimalSeparator_;
  ReportSession report_;
  TelemetryDecoder decoder_;  // reception's: reads have decoders of their own
  WindowSettings settings_;
  OpenDialog openDialog_;
  SaveDialog saveDialog_;
  WarningDialog warningDialog_;
  RecordDialog recordDialog_;
  ReceiveDialog receiveDialog_;
  ImportDialog importDialog_;
  ImportDialog shareDialog_;
  StationDialogFn stationDialog_;
  std::chrono::milliseconds progressDelay_;
  // While receiving with the archive on; it outlives the reception, which flushes it as it ends.
  std::unique_ptr<LiveArchive> liveArchive_;
  // While sharing is on: posts what is queued in the archive, from a thread of its own.
  std::unique_ptr<share::Sender> sender_;
  QTimer* shareTimer_ = nullptr;
  Reception reception_;
  LogRead read_;
  ArchiveImport import_;
  ArchiveShare shareFiles_;

  // The records shown: records_ after a read, the read's own while it finishes its
  // report, the reception's while receiving.
  RecordTable records_;
  const RecordTable* shown_ = &records_;
  std::shared_ptr<RecordRows> rows_;
  ChartModel chart_;
  int chartSeries_ = 0;

  // Controls, named as in the geometry table; null until built.
  QWidget* client_ = nullptr;
  QLineEdit* text3_;
  QLineEdit* text6_;
  QScrollBar* hScroll1_;
  QFocusFrame* selectorFocus_ = nullptr;
  QLineEdit* text2_;
  QGroupBox* frame1_;
  ChartView* msChart1_;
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
  QAction* saveChart_;
  QAction* goToRecord_;
  QAction* writeTlmFile_;
  QAction* receiveTnc_;
  QAction* receiveSoundCard_;
  QAction* receiveSerial_;
  QAction* receiveStop_;
  QAction* importArchive_;
  QAction* archiveLive_;
  QAction* sharing_;
  QLabel* shareStatus_ = nullptr;
  QProgressDialog* importProgress_ = nullptr;
  QPointer<HistoryWindow> history_;
  QAction* chartByRecord_;
  QAction* chartByTime_;
  ElidedLabel* receiveStatus_;
  LevelMeter* levelMeter_;
  FramesPane* framesPane_;
  QPointer<Info> info_;

  // The read in progress.
  struct ReadPlan {
    QStringList Paths;
    int Series = 0;
    std::optional<int> FromEnd;
    int KissPort = 0;
    bool Decoded = false;
  };
  bool reading_ = false;
  ReadPlan plan_;
  QString logFolder_;    // of the latest log read in this run
  QString stopMessage_;  // why reception stopped by itself, until the read of its logs is over
  bool cursorSet_ = false;
  bool closeAfterRead_ = false;
  bool exiting_ = false;
  bool closed_ = false;
  QElapsedTimer readClock_;
  bool centred_ = false;
  std::unique_ptr<QLockFile> place_;  // the place on the screen this window holds
};

}  // namespace tarnevo5::gui
