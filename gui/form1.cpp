// SPDX-License-Identifier: GPL-3.0-or-later
#include "form1.h"

#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QLockFile>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QProgressDialog>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include <algorithm>

#include "chart_export.h"
#include "chart_view.h"
#include "colours.h"
#include "cp1252.h"
#include "elided_label.h"
#include "exclusive_lock.h"
#include "file_filter.h"
#include "fonts.h"
#include "frame_list.h"
#include "frames_pane.h"
#include "geometry.h"
#include "history_window.h"
#include "info.h"
#include "large_pages.h"
#include "level_meter.h"
#include "manual_entry.h"
#include "receive_dialog.h"
#include "reception_status.h"
#include "record_dialog.h"
#include "record_rows.h"
#include "report.h"
#include "satellite_art.h"
#include "station_dialog.h"
#include "telemetry.h"
#include "version.h"

namespace tarnevo5::gui {

namespace {

// A read that lasts longer shows its progress.
constexpr std::chrono::milliseconds kProgressDelay{500};
constexpr int kProgressSteps = 1000;
// The Frames pane's height when it is first shown below the window's controls.
constexpr int kFramesPaneHeight = 180;

QString FromCp1252(std::string_view text) { return QString::fromStdString(Cp1252ToUtf8(text)); }

QString FromFailure(const Failure& failure) { return QString::fromStdString(failure.Message()); }

char LocaleDecimalSeparator() {
  // The core writes one byte; a separator outside ASCII falls back to the point.
  const QString point = QLocale().decimalPoint();
  return point.size() == 1 && point[0].unicode() < 0x80 ? static_cast<char>(point[0].unicode()) : '.';
}

QString LocalLogOf(const QMimeData* mime) {
  if (mime == nullptr || !mime->hasUrls() || mime->urls().size() != 1) return {};
  const QUrl url = mime->urls().front();
  return url.isLocalFile() ? url.toLocalFile() : QString();
}

QString ShowOpenDialog(QWidget* parent, const QStringList& nameFilters, const QString& folder) {
  QString selected = nameFilters.value(0);
  return QFileDialog::getOpenFileName(parent, Form1::tr("Open"), folder, nameFilters.join(QStringLiteral(";;")),
                                      &selected);
}

QString ShowSaveDialog(QWidget* parent, const QString& proposed, const QStringList& nameFilters) {
  QString selected = nameFilters.value(0);
  const QString typed = QFileDialog::getSaveFileName(parent, Form1::tr("Save Chart As"), proposed,
                                                     nameFilters.join(QStringLiteral(";;")), &selected);
  return typed.isEmpty() ? typed : ChartFilePath(typed, selected);
}

QStringList ShowFilesDialog(QWidget* parent, const QString& title, const QStringList& nameFilters,
                            const QString& folder) {
  QString selected = nameFilters.value(0);
  return QFileDialog::getOpenFileNames(parent, title, folder, nameFilters.join(QStringLiteral(";;")), &selected);
}

void ShowWarning(QWidget* parent, const QString& text) {
  QMessageBox::warning(parent, QString::fromUtf8(kProgramTitle.data(), qsizetype(kProgramTitle.size())), text);
}

// Places for the windows of this program that are open at once: a second window opens a
// step down and right of the first instead of on top of it.
constexpr int kWindowPlaces = 8;

/// Takes the first place no open window of this program holds, by a lock file in folder
/// that lasts as long as the window (a program that died leaves none behind).
int TakeWindowPlace(const QString& folder, std::unique_ptr<QLockFile>& held) {
  QDir().mkpath(folder);
  for (int place = 0; place < kWindowPlaces; ++place) {
    auto lock = std::make_unique<QLockFile>(QStringLiteral("%1/window-%2.lock").arg(folder).arg(place));
    lock->setStaleLockTime(0);  // held for as long as the window is open, however long
    if (lock->tryLock(0)) {
      held = std::move(lock);
      return place;
    }
  }
  return 0;
}

}  // namespace

Form1::Form1(QWidget* parent)
    : QMainWindow(parent),
      decimalSeparator_(LocaleDecimalSeparator()),
      report_(decimalSeparator_),
      openDialog_(
          [this](QWidget* parent, const QStringList& filters) { return ShowOpenDialog(parent, filters, LogFolder()); }),
      saveDialog_(ShowSaveDialog),
      warningDialog_(ShowWarning),
      recordDialog_(AskRecordNumber),
      receiveDialog_(AskReceiveSource),
      importDialog_([this](QWidget* parent, const QStringList& filters) {
        return ShowFilesDialog(parent, tr("Import into Archive"), filters, LogFolder());
      }),
      shareDialog_([this](QWidget* parent, const QStringList& filters) {
        return ShowFilesDialog(parent, tr("Share"), filters, LogFolder());
      }),
      stationDialog_([](QWidget* parent, const StationSettings& settings) -> std::optional<StationSettings> {
        StationDialog dialog(settings, parent);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.Result();
      }),
      progressDelay_(kProgressDelay),
      reception_(decoder_, report_),
      read_(report_),
      rows_(std::make_shared<RecordRows>(records_)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromUtf8(kProgramTitle.data(), qsizetype(kProgramTitle.size())));
  setWindowIcon(SatelliteIcon());
  // Resizable: a larger window gives its room to the chart.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  // The font reaches the menus' popups and the Info window too.
  setAttribute(Qt::WA_WindowPropagation);
  setFont(WindowFont());
  setAcceptDrops(true);
  decoder_.AddRecordSink(report_);
  decoder_.AddRecordSink(*this);
  decoder_.SetTableGrowthHint(AdviseLargePages);
  // One saver for a received log, one writer for a report, however many programs run; the
  // log's real size, whatever other programs do to it.
  SetFileLocker(LockFileExclusively);
  SetOpenFileCalls(kSystemOpenFileCalls);

  framesPane_ = new FramesPane(this);
  addDockWidget(Qt::BottomDockWidgetArea, framesPane_);
  framesPane_->hide();
  // Every frame received is listed as it comes.
  decoder_.AddFrameFollower(framesPane_->Frames());

  BuildMenus();
  BuildControls();
  // The status line is there from the start, so the window keeps its size when it speaks.
  statusBar()->setSizeGripEnabled(false);
  // While receiving, its right part tells the source, its state and the counts.
  receiveStatus_ = new ElidedLabel;
  receiveStatus_->setObjectName(QStringLiteral("ReceiveStatus"));
  levelMeter_ = new LevelMeter;
  // While sharing: "shared 57 · queued 3 · refused 0", and why the server refuses or cannot be reached.
  shareStatus_ = new QLabel;
  shareStatus_->setObjectName(QStringLiteral("ShareStatus"));
  shareStatus_->hide();
  statusBar()->addPermanentWidget(shareStatus_);
  shareTimer_ = new QTimer(this);
  shareTimer_->setInterval(250);
  connect(shareTimer_, &QTimer::timeout, this, &Form1::ShowShareStatus);
  statusBar()->addPermanentWidget(receiveStatus_);
  statusBar()->addPermanentWidget(levelMeter_);
  receiveStatus_->hide();
  levelMeter_->hide();
  // Opens at the size the geometry table is drawn for, and is never smaller.
  setMinimumSize(minimumSizeHint());
  resize(minimumSize());

  ApplyColours();
  InitChannels();

  connect(&read_, &LogRead::Opened, this, &Form1::ReadBegan);
  connect(&read_, &LogRead::Progress, this, &Form1::ShowProgress);
  connect(&read_, &LogRead::Decoded, this, &Form1::ReadDecoded);
  connect(&read_, &LogRead::Finished, this, &Form1::ReadDone);
  connect(&shareFiles_, &ArchiveShare::Queued, this, [this] {
    if (sender_) sender_->Wake();
  });
  connect(&shareFiles_, &ArchiveShare::Finished, this, [this](const ShareOutcome& outcome) {
    QString said = outcome.Lines.join(QStringLiteral("; "));
    if (!sharing_->isChecked() && outcome.Queued > 0) said += tr("; they are sent while Receive \u2192 Sharing is on");
    statusBar()->showMessage(said);
    for (const QString& failure : outcome.Failures) Warn(failure);
    if (sharing_->isChecked()) {
      StartSharing(settings_.ArchivePath());
      if (sender_) sender_->Wake();
    }
    Q_EMIT ShareQueued(outcome);
  });
  connect(&import_, &ArchiveImport::Progress, this, [this](int file, int files, double fraction) {
    if (importProgress_ == nullptr) return;
    importProgress_->setValue(int((file + fraction) / files * kProgressSteps));
  });
  connect(&import_, &ArchiveImport::Finished, this, [this](const ImportOutcome& outcome) {
    if (importProgress_ != nullptr) importProgress_->deleteLater();
    importProgress_ = nullptr;
    EnableCommands();
    QString said = outcome.Lines.join(QStringLiteral("; "));
    if (outcome.Stopped) said = tr("Import stopped; what was read is archived. ") + said;
    statusBar()->showMessage(said);
    for (const QString& failure : outcome.Failures) Warn(failure);
    if (history_) history_->ArchiveChanged();
    Q_EMIT ImportFinished(outcome);
  });

  connect(&reception_, &Reception::StateChanged, this, &Form1::ShowReceptionStatus);
  connect(&reception_, &Reception::Received, this, &Form1::ShowReceptionStatus);
  connect(&reception_, &Reception::Level, levelMeter_, &LevelMeter::SetLevel);
  // Queued: a dialog must not open while the source's news is being handed over.
  connect(&reception_, &Reception::Hint, this, &Form1::Warn, Qt::QueuedConnection);
  // Queued: reception stops from outside the code that found the fault.
  connect(
      &reception_, &Reception::Failed, this,
      [this](const QString& message) {
        if (!IsReceiving()) return;
        // Said now, and again once the day's log has been read, which speaks on the line too.
        stopMessage_ = tr("Reception stopped: %1").arg(message);
        StopReceiving();
        statusBar()->showMessage(stopMessage_);
        if (!reading_) stopMessage_.clear();
      },
      Qt::QueuedConnection);

  // The chart as it was left: its series and its axis.
  const ChartAxis axis = settings_.Axis();
  (axis == ChartAxis::Time ? chartByTime_ : chartByRecord_)->setChecked(true);
  msChart1_->SetAxis(axis);
  if (const std::optional<int> series = settings_.Series()) {
    const int s = std::clamp(*series, 0, int(records_.Format().Channels.size()) - 1);
    option1_[s]->setChecked(true);
    SelectSeries(s);
  }
  EnableCommands();
  // Frames queued before, in this run or another, go out once sharing is on.
  if (sharing_->isChecked()) StartSharing(settings_.ArchivePath());
}

Form1::~Form1() {
  // Closing on the way out hides the Frames pane, whose action would then tell a window
  // that is already being taken apart.
  framesPane_->toggleViewAction()->disconnect(this);
}

Info* Form1::InfoWindow() const { return info_; }

QString Form1::LogFolder() const {
  const QString folder = logFolder_.isEmpty() ? settings_.LogFolder() : logFolder_;
  return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

void Form1::BuildMenus() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  file->setObjectName(QStringLiteral("MnuFile"));
  menuFileOpen_ = file->addAction(tr("&Open"));
  menuFileOpen_->setObjectName(QStringLiteral("MenuFileOpen"));
  menuFileOpen_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  connect(menuFileOpen_, &QAction::triggered, this, &Form1::OpenCommand);
  importArchive_ = file->addAction(tr("&Import into Archive…"));
  importArchive_->setObjectName(QStringLiteral("MenuImportArchive"));
  connect(importArchive_, &QAction::triggered, this, &Form1::ImportCommand);
  QAction* share = file->addAction(tr("S&hare…"));
  share->setObjectName(QStringLiteral("MenuShare"));
  connect(share, &QAction::triggered, this, &Form1::ShareCommand);
  saveChart_ = file->addAction(tr("Save Chart &As\u2026"));
  saveChart_->setObjectName(QStringLiteral("MenuSaveChart"));
  connect(saveChart_, &QAction::triggered, this, &Form1::SaveChartCommand);
  QAction* exit = file->addAction(tr("E&xit"));
  exit->setObjectName(QStringLiteral("MenuFileExit"));
  exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(exit, &QAction::triggered, this, &Form1::ExitCommand);

  // Where document viewers keep it, before Go.
  QMenu* view = menuBar()->addMenu(tr("&View"));
  view->setObjectName(QStringLiteral("MnuView"));
  QAction* history = view->addAction(tr("&History"));
  history->setObjectName(QStringLiteral("MenuViewHistory"));
  history->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  connect(history, &QAction::triggered, this, &Form1::ShowHistory);
  QAction* frames = framesPane_->toggleViewAction();
  frames->setText(tr("&Frames"));
  frames->setObjectName(QStringLiteral("MenuViewFrames"));
  view->addAction(frames);
  connect(frames, &QAction::toggled, this, &Form1::FramesPaneToggled);
  view->addSeparator();
  auto* axes = new QActionGroup(this);
  chartByRecord_ = view->addAction(tr("Chart by &Record"));
  chartByRecord_->setObjectName(QStringLiteral("MenuChartByRecord"));
  chartByTime_ = view->addAction(tr("Chart by &Time (UTC)"));
  chartByTime_->setObjectName(QStringLiteral("MenuChartByTime"));
  for (QAction* action : {chartByRecord_, chartByTime_}) {
    action->setCheckable(true);
    axes->addAction(action);
  }
  connect(chartByTime_, &QAction::toggled, this, [this](bool time) {
    const ChartAxis axis = time ? ChartAxis::Time : ChartAxis::Records;
    msChart1_->SetAxis(axis);
    settings_.SetAxis(axis);
  });
  view->addSeparator();
  QAction* zoomIn = view->addAction(tr("Zoom &In"));
  zoomIn->setObjectName(QStringLiteral("MenuZoomIn"));
  zoomIn->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
  connect(zoomIn, &QAction::triggered, this, [this] { msChart1_->ZoomIn(); });
  QAction* zoomOut = view->addAction(tr("Zoom &Out"));
  zoomOut->setObjectName(QStringLiteral("MenuZoomOut"));
  zoomOut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
  connect(zoomOut, &QAction::triggered, this, [this] { msChart1_->ZoomOut(); });
  QAction* whole = view->addAction(tr("&Whole Chart"));
  whole->setObjectName(QStringLiteral("MenuWholeChart"));
  connect(whole, &QAction::triggered, this, [this] { msChart1_->ResetView(); });

  // Where document viewers keep their "Go to Page".
  QMenu* go = menuBar()->addMenu(tr("&Go"));
  go->setObjectName(QStringLiteral("MnuGo"));
  goToRecord_ = go->addAction(tr("&Go to Record\u2026"));
  goToRecord_->setObjectName(QStringLiteral("MenuGoToRecord"));
  goToRecord_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  goToRecord_->setEnabled(false);  // as the selector: there is no record yet
  connect(goToRecord_, &QAction::triggered, this, &Form1::GoToRecordCommand);

  QMenu* settings = menuBar()->addMenu(tr("&Settings"));
  settings->setObjectName(QStringLiteral("MnuSettings"));
  // Checked at every start; it is never saved.
  writeTlmFile_ = settings->addAction(tr("&Write TLM File"));
  writeTlmFile_->setObjectName(QStringLiteral("WriteTLMFile"));
  writeTlmFile_->setCheckable(true);
  writeTlmFile_->setChecked(true);
  // The report takes the option at once, also in the middle of a read on its thread.
  connect(writeTlmFile_, &QAction::toggled, this, [this](bool on) { report_.SetEnabled(on); });
  // The station's setting, shared with the command line; it applies from the next reception.
  archiveLive_ = settings->addAction(tr("&Archive Live Reception"));
  archiveLive_->setObjectName(QStringLiteral("MenuArchiveLive"));
  archiveLive_->setCheckable(true);
  archiveLive_->setChecked(settings_.ArchiveLive());
  connect(archiveLive_, &QAction::toggled, this, [this](bool on) {
    if (const MaybeFailure failure = settings_.SetArchiveLive(on)) Warn(FromFailure(*failure));
  });
  QAction* station = settings->addAction(tr("&Station…"));
  station->setObjectName(QStringLiteral("MenuStation"));
  connect(station, &QAction::triggered, this, &Form1::StationCommand);

  QMenu* receive = menuBar()->addMenu(tr("&Receive"));
  receive->setObjectName(QStringLiteral("MnuReceive"));
  receiveTnc_ = receive->addAction(tr("From &TNC\u2026"));
  receiveTnc_->setObjectName(QStringLiteral("MenuReceiveTnc"));
  connect(receiveTnc_, &QAction::triggered, this, [this] { ReceiveCommand(ReceiveSource::Kind::Tnc); });
  receiveSoundCard_ = receive->addAction(tr("From Sound &Card\u2026"));
  receiveSoundCard_->setObjectName(QStringLiteral("MenuReceiveSoundCard"));
  connect(receiveSoundCard_, &QAction::triggered, this, [this] { ReceiveCommand(ReceiveSource::Kind::SoundCard); });
  receiveSerial_ = receive->addAction(tr("From Se&rial TNC\u2026"));
  receiveSerial_->setObjectName(QStringLiteral("MenuReceiveSerial"));
  connect(receiveSerial_, &QAction::triggered, this, [this] { ReceiveCommand(ReceiveSource::Kind::SerialTnc); });
  receive->addSeparator();
  // The station's setting: whether what is heard is shared with the community network.
  sharing_ = receive->addAction(tr("S&haring"));
  sharing_->setObjectName(QStringLiteral("MenuSharing"));
  sharing_->setCheckable(true);
  {
    StationSettings station;
    (void)LoadStationSettings(StationSettingsPath(), station);  // unreadable: off
    sharing_->setChecked(station.Sharing && SharingBlocker(station).empty());
  }
  connect(sharing_, &QAction::toggled, this, &Form1::SharingToggled);
  receive->addSeparator();
  receiveStop_ = receive->addAction(tr("&Stop"));
  receiveStop_->setObjectName(QStringLiteral("MenuReceiveStop"));
  receiveStop_->setEnabled(false);
  connect(receiveStop_, &QAction::triggered, this, &Form1::StopReceiving);

  // The menu title is itself the command.
  QAction* info = menuBar()->addAction(tr("&Info"));
  info->setObjectName(QStringLiteral("MnuInfo"));
  connect(info, &QAction::triggered, this, &Form1::ShowInfo);
}

void Form1::BuildControls() {
  client_ = new QWidget;
  client_->setObjectName(QStringLiteral("Client"));
  client_->setMinimumSize(Pixels(kForm1ClientTwips));
  setCentralWidget(client_);
  gui::BuildControls(client_, kForm1Places);
  client_->installEventFilter(this);  // lays the controls out again when it grows

  const auto find = [this]<typename T>(T*& control, const QString& name) {
    control = client_->findChild<T*>(name);
    Q_ASSERT(control);
  };
  const QFont plain = WindowFont();
  const QFont bold = WindowFont(8.25, true);

  find(text3_, QStringLiteral("Text3_3"));
  text3_->setReadOnly(true);
  text3_->setFont(bold);

  find(text6_, QStringLiteral("Text6"));
  text6_->setFont(bold);

  find(hScroll1_, QStringLiteral("HScroll1"));
  hScroll1_->setRange(1, 1);
  hScroll1_->setValue(1);
  hScroll1_->setEnabled(false);
  // Tab and a click reach it; arrows, Page Up/Down, Home and End move it.
  hScroll1_->setFocusPolicy(Qt::StrongFocus);
  hScroll1_->installEventFilter(this);  // for Left and Right, and to show its focus
  // The styles draw no focus on a scroll bar; a ring round it shows where the keys go.
  selectorFocus_ = new QFocusFrame(client_);
  connect(hScroll1_, &QScrollBar::valueChanged, this, &Form1::HScroll1Change);

  find(text2_, QStringLiteral("Text2"));
  text2_->setReadOnly(true);
  text2_->setFrame(false);

  QGroupBox* frame2 = nullptr;
  QGroupBox* frame3 = nullptr;
  find(frame2, QStringLiteral("Frame2"));
  find(frame3, QStringLiteral("Frame3"));
  frame2->setTitle(tr("Telemetry"));
  frame3->setTitle(tr("Status Code"));
  for (QGroupBox* frame : {frame2, frame3}) {
    frame->setFont(bold);
    for (QWidget* child : frame->findChildren<QWidget*>()) child->setFont(plain);
  }

  options_ = new QButtonGroup(this);
  for (int i = 0; i < 3; ++i) {
    const QString index = QString::number(i);
    find(option1_[i], QStringLiteral("Option1_") + index);
    find(label1_[i], QStringLiteral("Label1_") + index);
    find(text1_[i], QStringLiteral("Text1_") + index);
    find(label2_[i], QStringLiteral("Label2_") + index);
    options_->addButton(option1_[i], i);
    text1_[i]->setReadOnly(true);
  }
  connect(options_, &QButtonGroup::idClicked, this, &Form1::SelectSeries);

  for (int i = 0; i < int(text7_.size()); ++i) {
    const QString index = QString::number(i);
    QLabel* caption = nullptr;
    find(caption, QStringLiteral("Label3_") + index);
    caption->setText(FromCp1252(records_.Format().StatusFields[static_cast<std::size_t>(i)].Caption));
    find(text7_[i], QStringLiteral("Text7_") + index);
    text7_[i]->setReadOnly(true);
  }

  find(frame1_, QStringLiteral("Frame1"));
  frame1_->setFont(WindowFont(9.75, true));
  find(msChart1_, QStringLiteral("MSChart1"));
  msChart1_->setFont(plain);
  msChart1_->setToolTip(tr("graphical value"));
  msChart1_->SetModel(&chart_);
  msChart1_->SetDecimalSeparator(decimalSeparator_);
  connect(msChart1_, &ChartView::RowClicked, this, [this](std::size_t row) {
    if (hScroll1_->isEnabled()) GoToRecord(static_cast<int>(row) + 1);
  });

  QLabel* label4 = nullptr;
  find(label4, QStringLiteral("Label4"));
  label4->setText(tr("Payload 7 bytes"));

  find(text5_, QStringLiteral("Text5"));
  text5_->setFont(bold);
  // No length limit here: a pasted "D0 14 7D 05 03 00 3F" must arrive whole; the core
  // keeps 14 digits.
  connect(text5_, &QLineEdit::textChanged, this, &Form1::Text5Change);
  text5_->setFocus();  // the one box meant for typing

  find(text4_, QStringLiteral("Text4"));
  text4_->setReadOnly(true);
  text4_->setFrame(false);
  text4_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  find(readProgress_, QStringLiteral("ReadProgress"));
  readProgress_->setRange(0, kProgressSteps);
  readProgress_->setTextVisible(false);
  readProgress_->hide();

  // A log dropped anywhere on the window goes to the window: controls that take drops
  // of their own (the text boxes) would refuse it.
  for (QWidget* control : client_->findChildren<QWidget*>()) control->setAcceptDrops(false);
}

void Form1::FramesPaneToggled(bool shown) {
  // Below the controls, the pane takes room of its own: the controls keep theirs.
  const bool docked = !framesPane_->isFloating() && !isMaximized() && !isFullScreen();
  setMinimumSize(QSize(0, 0));
  if (shown && docked) {
    resize(width(), height() + kFramesPaneHeight);
    resizeDocks({framesPane_}, {kFramesPaneHeight}, Qt::Vertical);
  } else if (!shown && docked) {
    resize(width(), height() - framesPane_->height());
  }
  setMinimumSize(minimumSizeHint());
}

void Form1::ApplyColours() {
  const QPalette& theme = palette();
  const QColor face = theme.color(QPalette::Button);
  const QColor faceText = theme.color(QPalette::ButtonText);
  // The boxes on the button face take the theme's text for it; the stamp keeps its blue
  // and the path its grey, made lighter on a dark face.
  SetColours(text3_, face, StampColour(face));
  SetColours(text6_, face, faceText);
  SetColours(text2_, face, faceText);
  SetColours(text4_, face, PathColour(face, faceText));
  // The value and status boxes keep their white and light yellow, so their text is black.
  const int selected = options_->checkedId();
  for (int i = 0; i < int(text1_.size()); ++i) SetColours(text1_[i], i == selected ? kLightYellow : kWhite, kBlack);
  for (QLineEdit* box : text7_) SetColours(box, kLightYellow, kBlack);
  // The focus ring in the theme's colour of a focused control.
  QPalette ring = selectorFocus_->palette();
  ring.setColor(QPalette::WindowText, theme.color(QPalette::Highlight));
  selectorFocus_->setPalette(ring);
}

// ---- Commands ----

void Form1::OpenCommand() {
  if (reading_) return;
  if (IsReceiving()) {
    RefuseOpenWhileReceiving();
    return;
  }
  const QString path = openDialog_(this, NameFiltersFromPairs(kLogFilter));
  if (!path.isEmpty()) OpenLog(path);
}

void Form1::OpenLog(const QString& path) {
  if (reading_ || IsReceiving() || path.isEmpty()) return;
  ReadLogs({path}, false, 0, std::nullopt, 0);
}

void Form1::SaveChartCommand() {
  // Named after the log and the channel: pass.kss's temperature is pass-temperature.png.
  const QString log = plan_.Paths.value(0);
  const ChannelField& channel = records_.Format().Channels[static_cast<std::size_t>(chartSeries_)];
  const QString base = log.isEmpty() ? QStringLiteral("tarnevo5") : QFileInfo(log).completeBaseName();
  const QString proposed =
      QDir(LogFolder())
          .filePath(QStringLiteral("%1-%2.png")
                        .arg(base, QString::fromLatin1(channel.Key.data(), qsizetype(channel.Key.size()))));
  const QString path = saveDialog_(this, proposed, ChartFileFilters());
  if (path.isEmpty()) return;
  if (const std::optional<QString> failure = SaveChart(*msChart1_, path))
    Warn(*failure);
  else
    statusBar()->showMessage(tr("The chart was saved to %1").arg(QDir::toNativeSeparators(path)));
}

void Form1::RefuseOpenWhileReceiving() {
  // The window has one record table, which shows the records as they arrive.
  Warn(
      tr("A log cannot be opened while receiving: the window shows the records as they arrive. "
         "Receive \u2192 Stop ends reception and shows the day's log; then open another."));
}

void Form1::ShowOpening(const QString& path) {
  InitChannels();
  text4_->setText(path);
  frame1_->show();
}

void Form1::ExitCommand() {
  exiting_ = true;
  if (reading_) {
    read_.Cancel();
    closeAfterRead_ = true;
    return;
  }
  close();
}

void Form1::GoToRecordCommand() {
  if (reading_ || !hScroll1_->isEnabled()) return;
  if (const std::optional<int> n = recordDialog_(this, hScroll1_->value(), hScroll1_->maximum())) GoToRecord(*n);
}

void Form1::GoToRecord(int n) {
  n = std::clamp(n, hScroll1_->minimum(), hScroll1_->maximum());
  if (n == hScroll1_->value())
    HScroll1Change(n);  // after a manual entry, the record and its chart come back
  else
    hScroll1_->setValue(n);
}

// ---- Reading ----

void Form1::ReadLogs(const QStringList& paths, bool summaries, int series, std::optional<int> fromEnd, int kissPort) {
  reading_ = true;
  closeAfterRead_ = false;
  plan_ = {paths, series, fromEnd, kissPort, false};
  EnableCommands();
  read_.Start({paths, summaries, kissPort});
}

void Form1::ReadBegan(const QString& path, const ReadProgress& progress) {
  ShowOpening(path);
  if (stopMessage_.isEmpty())
    statusBar()->clearMessage();
  else
    statusBar()->showMessage(stopMessage_);
  // The records before are done with: memory for the read's.
  records_ = RecordTable(records_.Format());
  ShowTable(records_);
  hScroll1_->setEnabled(false);
  readClock_.start();
  if (!cursorSet_) QGuiApplication::setOverrideCursor(Qt::BusyCursor);  // the window still answers
  cursorSet_ = true;
  ShowProgress(progress);
  Q_EMIT ReadOpened();
}

void Form1::ShowProgress(const ReadProgress& progress) {
  if (!reading_ || readClock_.elapsed() < progressDelay_.count()) return;
  const auto records = static_cast<qint64>(progress.Records);
  const QString count = records == 1 ? tr("1 record") : tr("%L1 records").arg(records);
  if (progress.BytesTotal > 0) {
    const std::uint64_t done = std::min(progress.BytesRead, progress.BytesTotal);
    readProgress_->setValue(static_cast<int>(done * kProgressSteps / progress.BytesTotal));
    readProgress_->show();
    text4_->setText(tr("Reading\u2026 %1 %, %2").arg(done * 100 / progress.BytesTotal).arg(count));
  } else {
    text4_->setText(tr("Reading\u2026 %1").arg(count));
  }
}

void Form1::ReadDecoded() {
  if (plan_.Decoded) return;
  plan_.Decoded = true;
  // Shown where they lie, while the read finishes its report.
  ShowTable(read_.Records());
  logFolder_ = QFileInfo(plan_.Paths.front()).absolutePath();
  ShowReadResult(plan_.Series, plan_.FromEnd);
  RestoreCursor();
}

void Form1::ReadDone(const ReadOutcome& outcome) {
  if (outcome.Opened) {
    ReadDecoded();
    // The same records, handed over: the chart keeps its rows.
    records_ = read_.TakeRecords();
    shown_ = &records_;
    rows_->SetTable(records_);
    framesPane_->Frames().Reset(read_.TakeFrames(), records_.Format(), plan_.KissPort);
  }
  reading_ = false;
  readProgress_->hide();
  RestoreCursor();
  EnableCommands();
  if (closeAfterRead_) {
    close();
    Q_EMIT ReadFinished();
    return;
  }
  if (outcome.Opened) {
    QStringList shown{plan_.Paths.front()};
    for (qsizetype i = 1; i < plan_.Paths.size(); ++i) shown << QFileInfo(plan_.Paths[i]).fileName();
    text4_->setText(shown.join(QStringLiteral(" + ")));  // in place of the progress
    hScroll1_->setEnabled(RecordCount() > 0);
    QStringList said;
    if (!outcome.Heard.isEmpty()) said << outcome.Heard;
    for (std::size_t port = 0; port < outcome.UnreadPortFrames.size(); ++port)
      if (const std::uint64_t n = outcome.UnreadPortFrames[port])
        said << tr("%L1 data frames on KISS port %2, which is not read").arg(n).arg(port);
    if (!said.isEmpty()) statusBar()->showMessage(said.join(QStringLiteral("; ")));
  }
  for (const MaybeFailure& failure : outcome.Failures) {
    if (!failure) continue;
    // A log in a folder we may not write to (the installed sample, a read-only medium) is
    // read as any other: the missing report is worth a line, not a dialog.
    if (failure->FolderNotWritable())
      statusBar()->showMessage(FromFailure(*failure));
    else
      Warn(FromFailure(*failure));
  }
  // Why reception ended outweighs what the read of its logs says.
  if (!stopMessage_.isEmpty()) statusBar()->showMessage(stopMessage_);
  stopMessage_.clear();
  Q_EMIT ReadFinished();
}

void Form1::RestoreCursor() {
  if (cursorSet_) QGuiApplication::restoreOverrideCursor();
  cursorSet_ = false;
}

void Form1::ShowTable(const RecordTable& table) {
  shown_ = &table;
  rows_ = std::make_shared<RecordRows>(table);
  chart_.Clear();
}

// ---- Reception ----

void Form1::ReceiveCommand(ReceiveSource::Kind kind) {
  if (reading_ || IsReceiving()) return;
  if (const std::optional<ReceiveSource> chosen = receiveDialog_(this, settings_.ProposedSource(kind)))
    StartReceiving(*chosen);
}

void Form1::StartReceiving(const ReceiveSource& source) {
  if (reading_ || IsReceiving()) return;
  QDir().mkpath(source.Folder);
  if (const MaybeFailure failure = reception_.Start(source, writeTlmFile_->isChecked())) {
    Warn(FromFailure(*failure));
    return;
  }
  // The pane lists what arrives from now on.
  framesPane_->Frames().Reset(FrameStore(), decoder_.Format(),
                              source.Type == ReceiveSource::Kind::SoundCard ? 0 : source.KissPort);
  // Remembered for the next time, in this run or another; the folder for the command line too.
  if (const MaybeFailure failure = settings_.RememberSource(source))
    statusBar()->showMessage(FromFailure(*failure));
  else
    statusBar()->clearMessage();

  // Into the archive too, after the logger and the decoder; an archive that cannot be
  // used costs the archive its frames, never the log.
  // Shared too when sharing is on: the queue lives in the archive.
  if (archiveLive_->isChecked() || sharing_->isChecked()) {
    const QString archivePath = QFile::decodeName(QByteArray::fromStdString(
        archive::ArchivePath(QFile::encodeName(QDir::cleanPath(source.Folder)).toStdString())));
    liveArchive_ = std::make_unique<LiveArchive>(archivePath, archiveLive_->isChecked());
    StationSettings station;
    if (sharing_->isChecked() && !LoadStationSettings(StationSettingsPath(), station) &&
        SharingBlocker(station).empty())
      liveArchive_->ShareTo(station.ShareServers(), [this] {
        if (sender_) sender_->Wake();
      });
    decoder_.AddFrameFollower(*liveArchive_);
    connect(liveArchive_.get(), &LiveArchive::Committed, this, [this] {
      if (history_) history_->ArchiveChanged();
    });
    connect(liveArchive_.get(), &LiveArchive::Opened, this, [this, archivePath] {
      if (sharing_->isChecked()) StartSharing(archivePath);
    });
  }

  // The window shows what arrives from now on.
  records_ = RecordTable(records_.Format());
  ShowTable(decoder_.Records());
  InitChannels();
  for (QLineEdit* box : text7_) box->clear();
  text3_->clear();
  text6_->clear();
  text4_->setText(reception_.SaveLog());
  frame1_->show();
  {
    const QSignalBlocker block(hScroll1_);
    hScroll1_->setRange(0, 0);
    hScroll1_->setValue(0);
  }
  // Nothing to select until the first record arrives.
  hScroll1_->setEnabled(false);
  ShowPosition(0);
  // The chart grows by the series its button shows, also before any read chose one.
  const int series = std::max(0, options_->checkedId());
  option1_[series]->setChecked(true);
  SelectSeries(series);
  msChart1_->SetMarker(std::nullopt);
  levelMeter_->NoSignal();  // until the card delivers its first samples
  levelMeter_->setVisible(source.Type == ReceiveSource::Kind::SoundCard);
  ShowReceptionStatus();
  EnableCommands();
}

void Form1::StopReceiving() {
  if (!IsReceiving()) return;
  // The record shown stays shown: the newest when the selector followed, else the same
  // one, counted from the end, since the logs read next may hold earlier records before it.
  const int received = RecordCount();
  const int position = hScroll1_->value();
  const std::optional<int> fromEnd = position < 1 || position >= received ? 0 : std::optional<int>(received - position);
  const int series = std::max(0, options_->checkedId());
  // A TNC's logs are read on its KISS port; a sound card's frames are on port 0.
  const int kissPort = reception_.Source().Type == ReceiveSource::Kind::SoundCard ? 0 : reception_.Source().KissPort;
  const ReceivingResult result = EndReception(true);
  // The day logs of the reception as if they had been opened, read into one table: a pass
  // over midnight is shown whole. A day's log is made by its first frame: one that is not
  // there received nothing. The logs of a TNC are read on its KISS port.
  QStringList logs;
  for (const QString& log : reception_.Logs())
    if (QFileInfo::exists(log)) logs << log;
  if (!logs.isEmpty()) {
    ReadLogs(logs, true, series, fromEnd, kissPort);
  } else {
    text4_->clear();
    records_ = decoder_.TakeRecords();
    ShowTable(records_);
    ShowReadResult(series, fromEnd);
  }
  WarnReceptionFailures(result);
}

ReceivingResult Form1::EndReception(bool summary) {
  const ReceivingResult result = reception_.Stop(summary);
  if (liveArchive_) {
    decoder_.RemoveFrameFollower(*liveArchive_);
    liveArchive_->Flush();
    if (const MaybeFailure failure = liveArchive_->TakeFailure()) Warn(FromFailure(*failure));
    liveArchive_.reset();
  }
  levelMeter_->hide();
  ShowReceptionStatus();
  EnableCommands();
  return result;
}

void Form1::WarnReceptionFailures(const ReceivingResult& result) {
  for (const MaybeFailure& failure : {result.SaveFailure, result.Read.ReportFailure, result.SummaryFailure})
    if (failure) Warn(FromFailure(*failure));
}

void Form1::ShowReceptionStatus() {
  receiveStatus_->setVisible(IsReceiving());
  if (!IsReceiving()) return;
  text4_->setText(reception_.SaveLog());  // it follows the UTC day
  if (liveArchive_)
    if (const MaybeFailure failure = liveArchive_->TakeFailure())
      statusBar()->showMessage(tr("%1; the frames are saved in the day's log all the same").arg(FromFailure(*failure)));
  const auto [head, counts] = ReceptionStatus(reception_);
  // The counts are never cut: a long name gives up its middle.
  receiveStatus_->SetParts(head, counts);
}

void Form1::Stored(const RecordTable& table, std::size_t index) {
  if (IsReceiving()) ShowReceivedRecord(table[index]);
}

void Form1::ShowReceivedRecord(const RecordView& record) {
  const int n = RecordCount();
  const int position = hScroll1_->value();
  // On the last record (or none yet) the selector follows the newest; elsewhere it stays.
  const bool follow = position == n - 1 || position < 1;
  {
    const QSignalBlocker block(hScroll1_);
    hScroll1_->setRange(1, n);
    if (follow) hScroll1_->setValue(n);
  }
  hScroll1_->setEnabled(true);
  ShowPosition(hScroll1_->value());
  // A typed payload stays shown until the selector moves.
  if (follow && !frame1_->isHidden()) ShowRecord(n);
  const double value = record.Value(static_cast<std::size_t>(chartSeries_));
  chart_.AppendRow({&value, 1});
  if (follow) msChart1_->SetMarker(std::size_t(n - 1));
  EnableCommands();
}

void Form1::EnableCommands() {
  const bool receiving = IsReceiving();
  menuFileOpen_->setEnabled(!reading_);  // while receiving it says why it waits
  receiveTnc_->setEnabled(!reading_ && !receiving);
  receiveSoundCard_->setEnabled(!reading_ && !receiving);
  receiveSerial_->setEnabled(!reading_ && !receiving);
  receiveStop_->setEnabled(receiving);
  goToRecord_->setEnabled(!reading_ && hScroll1_->isEnabled());
  saveChart_->setEnabled(chart_.RowCount() > 0);
  importArchive_->setEnabled(!import_.Running());
}

void Form1::ShowInfo() {
  if (!info_) info_ = new Info(this);
  info_->show();
  info_->raise();
  info_->activateWindow();
}

void Form1::ShowHistory() {
  if (!history_) history_ = new HistoryWindow(settings_.ArchivePath(), this);
  history_->show();
  history_->raise();
  history_->activateWindow();
}

HistoryWindow* Form1::History() const { return history_; }

void Form1::StationCommand() {
  StationSettings station;
  const std::string path = StationSettingsPath();
  // Settings that cannot be read are not written over: the user's file stays as it is.
  if (const MaybeFailure failure = LoadStationSettings(path, station)) {
    Warn(FromFailure(*failure));
    return;
  }
  const std::optional<StationSettings> changed = stationDialog_(this, station);
  if (!changed) return;
  if (const MaybeFailure failure = SaveStationSettings(path, *changed)) {
    Warn(FromFailure(*failure));
    return;
  }
  const QSignalBlocker block(sharing_);
  sharing_->setChecked(changed->Sharing);
}

void Form1::SharingToggled(bool on) {
  StationSettings station;
  const std::string path = StationSettingsPath();
  MaybeFailure failure = LoadStationSettings(path, station);
  const std::string blocker = SharingBlocker(station);
  if (on && !failure && !blocker.empty()) {
    const QSignalBlocker block(sharing_);
    sharing_->setChecked(false);
    Warn(tr("Sharing stays off: %1. Settings → Station… sets what it needs.").arg(QString::fromStdString(blocker)));
    return;
  }
  if (!failure && station.Sharing != on) {
    station.Sharing = on;
    failure = SaveStationSettings(path, station);
  }
  if (failure) {
    const QSignalBlocker block(sharing_);
    sharing_->setChecked(!on);
    Warn(FromFailure(*failure));
    return;
  }
  if (on)
    StartSharing(settings_.ArchivePath());
  else
    StopSharing();
}

void Form1::StartSharing(const QString& archivePath) {
  if (sender_) return;
  StationSettings station;
  if (LoadStationSettings(StationSettingsPath(), station) || !SharingBlocker(station).empty()) return;
  // The queue is in the archive: none yet, nothing queued yet (the first frame makes it).
  if (!QFileInfo::exists(archivePath)) return;
  sender_ = std::make_unique<share::Sender>(QFile::encodeName(archivePath).toStdString(), station,
                                            station.ShareServers(), std::string(TARNEVO5_VERSION));
  if (const MaybeFailure failure = sender_->Start()) {
    sender_.reset();
    Warn(FromFailure(*failure));
    return;
  }
  shareStatus_->show();
  ShowShareStatus();
  shareTimer_->start();
}

void Form1::StopSharing() {
  shareTimer_->stop();
  sender_.reset();  // a post in flight stays queued for the next time
  shareStatus_->hide();
}

std::optional<share::ShareStatus> Form1::SharingStatus() const {
  return sender_ ? std::optional<share::ShareStatus>(sender_->Status()) : std::nullopt;
}

void Form1::ShowShareStatus() {
  if (!sender_) return;
  const share::ShareStatus status = sender_->Status();
  QString text = tr("shared %L1 · queued %L2 · refused %L3").arg(status.Shared).arg(status.Queued).arg(status.Refused);
  if (!status.Problem.empty()) text += QStringLiteral(" — ") + QString::fromStdString(status.Problem);
  shareStatus_->setText(text);
}

void Form1::ShareCommand() {
  if (shareFiles_.Running()) return;
  StationSettings station;
  if (const MaybeFailure failure = LoadStationSettings(StationSettingsPath(), station)) {
    Warn(FromFailure(*failure));
    return;
  }
  if (const std::string blocker = SharingBlocker(station); !blocker.empty()) {
    Warn(tr("Nothing can be shared: %1. Settings \u2192 Station\u2026 sets what it needs.")
             .arg(QString::fromStdString(blocker)));
    return;
  }
  const QStringList paths = shareDialog_(this, NameFiltersFromPairs(kLogFilter));
  if (!paths.isEmpty()) ShareFiles(paths);
}

void Form1::ShareFiles(const QStringList& paths) {
  StationSettings station;
  if (LoadStationSettings(StationSettingsPath(), station) || !SharingBlocker(station).empty()) return;
  const QString archivePath = settings_.ArchivePath();
  QDir().mkpath(QFileInfo(archivePath).absolutePath());
  statusBar()->showMessage(tr("Queuing the frames of %n file(s) for sharing\u2026", nullptr, int(paths.size())));
  shareFiles_.Start(paths, archivePath, station.ShareServers());
}

void Form1::ImportCommand() {
  if (import_.Running()) return;
  const QStringList paths = importDialog_(this, NameFiltersFromPairs(kLogFilter));
  if (!paths.isEmpty()) ImportFiles(paths);
}

void Form1::ImportFiles(const QStringList& paths) {
  if (import_.Running() || paths.isEmpty()) return;
  const QString archivePath = settings_.ArchivePath();
  QDir().mkpath(QFileInfo(archivePath).absolutePath());
  importProgress_ = new QProgressDialog(tr("Importing into %1…").arg(QDir::toNativeSeparators(archivePath)), tr("Stop"),
                                        0, kProgressSteps, this);
  importProgress_->setObjectName(QStringLiteral("ImportProgress"));
  importProgress_->setWindowModality(Qt::NonModal);
  importProgress_->setMinimumDuration(int(progressDelay_.count()));
  importProgress_->setAutoClose(false);
  importProgress_->setAutoReset(false);
  connect(importProgress_, &QProgressDialog::canceled, &import_, &ArchiveImport::Cancel);
  import_.Start(paths, archivePath);
  EnableCommands();
}

void Form1::closeEvent(QCloseEvent* event) {
  if (reading_) {
    // Stop at the next piece; the close handling runs once the read has returned.
    read_.Cancel();
    closeAfterRead_ = true;
    event->ignore();
    return;
  }
  if (IsReceiving()) {
    // Every frame received is kept; closing appends the day report's summary as after a
    // read, Exit does not. That report is then done with. What went wrong is told as Stop tells it.
    const ReceivingResult result = EndReception(!exiting_);
    (void)report_.NoReport();
    WarnReceptionFailures(result);
  }
  if (!closed_) {
    closed_ = true;
    settings_.SetSeries(std::max(0, options_->checkedId()));
    // Kept for the next start; written as the window closes, not at every read.
    if (!logFolder_.isEmpty()) settings_.SetLogFolder(logFolder_);
    if (!exiting_ && writeTlmFile_->isChecked()) {
      if (const MaybeFailure failure = report_.AppendClosingSummary(Records())) Warn(FromFailure(*failure));
    }
    if (info_) info_->close();
    if (history_) history_->close();
    import_.Cancel();
  }
  place_.reset();  // a window opened next may take this place
  event->accept();
}

void Form1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!centred_) {
    centred_ = true;
    const int place = TakeWindowPlace(settings_.Folder(), place_);
    const int step = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    if (const QScreen* screen = this->screen())
      move(screen->availableGeometry().center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2) +
           QPoint(place * step, place * step));
  }
}

void Form1::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // The desktop's theme changed: the forced colours are chosen again.
  if (event->type() == QEvent::PaletteChange && client_ != nullptr) ApplyColours();
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == client_ && event->type() == QEvent::Resize)
    PlaceControls(client_, kForm1Places, client_->size() - Pixels(kForm1ClientTwips));
  if (watched == hScroll1_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
    selectorFocus_->setWidget(event->type() == QEvent::FocusIn ? hScroll1_ : nullptr);
  if (watched == hScroll1_ && event->type() == QEvent::KeyPress) {
    // A scroll bar turns its controls round so that Up and Page Up go back; that turns
    // Left and Right round too, which on a horizontal bar must go the way they point.
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) && key->modifiers() == Qt::NoModifier) {
      const bool forward = (key->key() == Qt::Key_Right) != hScroll1_->isRightToLeft();
      hScroll1_->triggerAction(forward ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
  if (!reading_ && !LocalLogOf(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void Form1::dropEvent(QDropEvent* event) {
  const QString path = LocalLogOf(event->mimeData());
  if (reading_ || path.isEmpty()) return;
  event->acceptProposedAction();
  if (IsReceiving()) {
    QTimer::singleShot(0, this, &Form1::RefuseOpenWhileReceiving);
    return;
  }
  // Read after the drop has finished: the dragging program waits for it.
  QTimer::singleShot(0, this, [this, path] { OpenLog(path); });
}

void Form1::Warn(const QString& text) { warningDialog_(this, text); }

// ---- Displays ----

void Form1::InitChannels() {
  const auto channels = records_.Format().Channels;
  for (std::size_t i = 0; i < channels.size(); ++i) {
    label1_[i]->setText(FromCp1252(channels[i].Name));
    label2_[i]->setText(FromCp1252(channels[i].Unit));
    text1_[i]->clear();
  }
}

void Form1::ShowStatus(int status) {
  for (std::size_t i = 0; i < text7_.size(); ++i)
    text7_[i]->setText(FromCp1252(StatusFieldText(status, static_cast<int>(i))));
}

void Form1::ShowRecord(int n) {
  // During a read the selector may point past the records stored so far.
  if (n < 1 || n > RecordCount()) return;
  const RecordView record = Records()[static_cast<std::size_t>(n - 1)];
  ShowValues(record);
  text3_->setText(FromCp1252(record.Stamp()));
  text6_->setText(FromCp1252(record.MonitorLine()));
}

void Form1::ShowValues(const RecordView& record) {
  for (std::size_t i = 0; i < text7_.size(); ++i) text7_[i]->setText(FromCp1252(record.StatusText(i)));
  for (std::size_t i = 0; i < text1_.size(); ++i)
    text1_[i]->setText(QString::fromStdString(ChannelValueText(record, i, decimalSeparator_)));
}

void Form1::SelectSeries(int s) {
  if (s < 0 || s >= int(records_.Format().Channels.size())) return;
  for (QLineEdit* box : text1_) SetColours(box, kWhite, kBlack);
  SetColours(text1_[s], kLightYellow, kBlack);
  FillChart(s);
}

void Form1::FillChart(int s) {
  chartSeries_ = s;
  ChartSeries series = ChannelSeries(Records(), static_cast<std::size_t>(s));
  // A channel without a unit (the counter) has no brackets.
  frame1_->setTitle(series.Unit.isEmpty() ? series.Name : QStringLiteral("%1 [ %2 ]").arg(series.Name, series.Unit));
  std::vector<ChartSeries> shown;
  shown.push_back(std::move(series));
  chart_.Reset(rows_, std::move(shown));
  EnableCommands();
}

void Form1::ShowPosition(int position) { text2_->setText(QStringLiteral("#%1 / %2").arg(position).arg(RecordCount())); }

void Form1::HScroll1Change(int position) {
  ShowPosition(position);
  if (position > 0) {
    ShowRecord(position);
    frame1_->show();  // hidden by a manual entry; the log's record comes with its chart
    msChart1_->SetMarker(std::size_t(position - 1));
  }
}

void Form1::ShowReadResult(int series, std::optional<int> fromEnd) {
  const int n = RecordCount();
  std::optional<std::size_t> marker;
  if (n == 0) {
    // Nothing to select: the selector stands at "#0 / 0" and the displays are empty.
    {
      const QSignalBlocker block(hScroll1_);
      hScroll1_->setRange(0, 0);
      hScroll1_->setValue(0);
    }
    hScroll1_->setEnabled(false);
    ShowPosition(0);
    for (QLineEdit* box : text7_) box->clear();
    for (QLineEdit* box : text1_) box->clear();
    text3_->clear();
    text6_->clear();
  } else {
    hScroll1_->setEnabled(true);
    const int old = hScroll1_->value();
    const int position = fromEnd ? std::clamp(n - *fromEnd, 1, n) : old >= 1 && old <= n ? old : n;
    {
      const QSignalBlocker block(hScroll1_);
      hScroll1_->setRange(1, n);
      hScroll1_->setValue(position);
    }
    ShowPosition(position);
    ShowRecord(position);
    marker = std::size_t(position - 1);
  }
  option1_[series]->setChecked(true);
  SelectSeries(series);
  msChart1_->SetMarker(marker);
  EnableCommands();
}

// ---- Manual entry ----

void Form1::Text5Change() {
  text3_->setText(QStringLiteral("MAN"));
  text6_->clear();
  frame1_->hide();

  const QString typed = text5_->text();
  // Letters beyond ASCII, which are never hexadecimal, get their upper case here.
  const ManualEntry entry = DecodeManualEntry(typed.toUpper().toStdString());
  const QString shown = QString::fromStdString(entry.Text);
  if (shown != typed) {
    // Replacing the text would move the cursor to the end; keep it after the character
    // typed last, counting only what stays of the text before it.
    const QString before = typed.left(text5_->cursorPosition()).toUpper();
    const auto cursor = QString::fromStdString(DecodeManualEntry(before.toStdString()).Text).size();
    const QSignalBlocker block(text5_);
    text5_->setText(shown);
    text5_->setCursorPosition(static_cast<int>(std::min(cursor, shown.size())));
  }
  if (entry.Record) ShowValues(RecordView(records_.Format(), *entry.Record, kNoReceptionStamp));
}

}  // namespace tarnevo5::gui
