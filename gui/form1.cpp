// SPDX-License-Identifier: GPL-3.0-or-later
#include "form1.h"

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLockFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include <algorithm>

#include "chart_rows.h"
#include "cp1252.h"
#include "exclusive_lock.h"
#include "file_filter.h"
#include "fonts.h"
#include "geometry.h"
#include "elided_label.h"
#include "info.h"
#include "large_pages.h"
#include "level_meter.h"
#include "manual_entry.h"
#include "receive_dialog.h"
#include "record_dialog.h"
#include "recording.h"
#include "record_chart.h"
#include "report.h"
#include "satellite_art.h"
#include "telemetry.h"

namespace tarnevo5::gui {

namespace {

constexpr QColor kWhite{255, 255, 255};
constexpr QColor kLightYellow{255, 255, 192};
constexpr QColor kBlack{0, 0, 0};
constexpr QColor kStampBlue{0, 0, 192};
constexpr QColor kStampBlueOnDark{128, 160, 255};
constexpr QColor kPathGrey{128, 128, 128};

// Events run at most this often during a read, so that a huge log reads at full speed.
constexpr qint64 kEventIntervalMs = 15;
// A read that lasts longer shows its progress.
constexpr std::chrono::milliseconds kProgressDelay{500};
constexpr int kProgressSteps = 1000;

// Where the folder of the latest log is kept between runs.
constexpr const char* kSettingsOrganisation = "tarnevo5";
constexpr const char* kSettingsApplication = "tarnevo5-tlm";
constexpr const char* kLogFolderKey = "OpenDialog/LogFolder";
constexpr const char* kSeriesKey = "Chart/Series";
constexpr const char* kHostKey = "Receive/Host";
constexpr const char* kPortKey = "Receive/Port";
constexpr const char* kDeviceKey = "Receive/Device";
constexpr const char* kDeviceNameKey = "Receive/DeviceName";
constexpr const char* kFolderKey = "Receive/Folder";
constexpr const char* kSerialDeviceKey = "Receive/SerialDevice";
constexpr const char* kBaudKey = "Receive/Baud";

QString FromCp1252(std::string_view text) { return QString::fromStdString(Cp1252ToUtf8(text)); }

QString FromFailure(const Failure& failure) { return QString::fromStdString(failure.Message()); }

/// "12 frames heard, 9 of them telemetry; times from the file name": what a recording gave.
QString RecordingLine(const sources::RecordingResult& recording) {
  const ReadStats& s = recording.Read.Stats;
  QString from;
  switch (recording.Start) {
    case sources::StartFrom::Given: from = Form1::tr("the start given"); break;
    case sources::StartFrom::FileName: from = Form1::tr("the file name"); break;
    case sources::StartFrom::FileTime: from = Form1::tr("the file's time less its length"); break;
    case sources::StartFrom::Arrival: from = Form1::tr("their arrival"); break;
  }
  const QString frames = s.Frames == 1 ? Form1::tr("1 frame heard") : Form1::tr("%L1 frames heard").arg(s.Frames);
  return frames + Form1::tr(", %L1 of them telemetry; times from %2").arg(s.TelemetryRecords).arg(from);
}

char LocaleDecimalSeparator() {
  // The core writes one byte; a separator outside ASCII falls back to the point.
  const QString point = QLocale().decimalPoint();
  return point.size() == 1 && point[0].unicode() < 0x80 ? static_cast<char>(point[0].unicode()) : '.';
}

// A box's background and text always together: a theme's text colour on a forced
// background (or the other way round) can be unreadable.
void SetColours(QWidget* widget, const QColor& background, const QColor& text) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Base, background);
  palette.setColor(QPalette::Text, text);
  widget->setPalette(palette);
}

bool IsDark(const QColor& colour) { return colour.lightnessF() < 0.5; }

QColor Between(const QColor& a, const QColor& b) {
  return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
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

void ShowWarning(QWidget* parent, const QString& text) {
  QMessageBox::warning(parent, QString::fromUtf8(kProgramTitle.data(), qsizetype(kProgramTitle.size())), text);
}

QSettings UserSettings() {
  return QSettings(QString::fromLatin1(kSettingsOrganisation), QString::fromLatin1(kSettingsApplication));
}

// Places for the windows of this program that are open at once: a second window opens a
// step down and right of the first instead of on top of it.
constexpr int kWindowPlaces = 8;

/// Takes the first place no open window of this program holds, by a lock file beside the
/// settings that lasts as long as the window (a program that died leaves none behind).
int TakeWindowPlace(std::unique_ptr<QLockFile>& held) {
  const QString folder = QFileInfo(UserSettings().fileName()).absolutePath();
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
      openDialog_([this](QWidget* parent, const QStringList& filters) {
        return ShowOpenDialog(parent, filters, LogFolder());
      }),
      warningDialog_(ShowWarning),
      recordDialog_(AskRecordNumber),
      receiveDialog_(AskReceiveSource),
      progressDelay_(kProgressDelay),
      reception_(decoder_, report_) {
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

  BuildMenus();
  BuildControls();
  // The status line is there from the start, so the window keeps its size when it speaks.
  statusBar()->setSizeGripEnabled(false);
  // While receiving, its right part tells the source, its state and the counts.
  receiveStatus_ = new ElidedLabel;
  receiveStatus_->setObjectName(QStringLiteral("ReceiveStatus"));
  levelMeter_ = new LevelMeter;
  statusBar()->addPermanentWidget(receiveStatus_);
  statusBar()->addPermanentWidget(levelMeter_);
  receiveStatus_->hide();
  levelMeter_->hide();
  // Opens at the size the geometry table is drawn for, and is never smaller.
  setMinimumSize(minimumSizeHint());
  resize(minimumSize());

  ApplyColours();
  InitChannels();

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
        StopReceiving();
        statusBar()->showMessage(tr("Reception stopped: %1").arg(message));
      },
      Qt::QueuedConnection);

  // The series chosen last time, as it was left.
  if (const QVariant series = UserSettings().value(QString::fromLatin1(kSeriesKey)); series.isValid()) {
    const int s = std::clamp(series.toInt(), 0, int(decoder_.Format().Channels.size()) - 1);
    option1_[s]->setChecked(true);
    SelectSeries(s);
  }
}

Form1::~Form1() = default;

Info* Form1::InfoWindow() const { return info_; }

QString Form1::LogFolder() const {
  const QString folder =
      logFolder_.isEmpty() ? UserSettings().value(QString::fromLatin1(kLogFolderKey)).toString() : logFolder_;
  return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

void Form1::BuildMenus() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  file->setObjectName(QStringLiteral("MnuFile"));
  menuFileOpen_ = file->addAction(tr("&Open"));
  menuFileOpen_->setObjectName(QStringLiteral("MenuFileOpen"));
  menuFileOpen_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  connect(menuFileOpen_, &QAction::triggered, this, &Form1::OpenCommand);
  QAction* exit = file->addAction(tr("E&xit"));
  exit->setObjectName(QStringLiteral("MenuFileExit"));
  exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(exit, &QAction::triggered, this, &Form1::ExitCommand);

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
  connect(writeTlmFile_, &QAction::toggled, this, [this](bool on) { report_.SetEnabled(on); });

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
    caption->setText(FromCp1252(decoder_.Format().StatusFields[static_cast<std::size_t>(i)].Caption));
    find(text7_[i], QStringLiteral("Text7_") + index);
    text7_[i]->setReadOnly(true);
  }

  find(frame1_, QStringLiteral("Frame1"));
  frame1_->setFont(WindowFont(9.75, true));
  find(msChart1_, QStringLiteral("MSChart1"));
  msChart1_->setFont(plain);
  msChart1_->setToolTip(tr("graphical value"));
  connect(msChart1_, &RecordChart::RowClicked, this, [this](std::size_t row) {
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
  // of their own (the chart's scene, the text boxes) would refuse it.
  for (QWidget* control : client_->findChildren<QWidget*>()) control->setAcceptDrops(false);
}

void Form1::ApplyColours() {
  const QPalette& theme = palette();
  const QColor face = theme.color(QPalette::Button);
  const QColor faceText = theme.color(QPalette::ButtonText);
  // The boxes on the button face take the theme's text for it; the stamp keeps its blue
  // and the path its grey, made lighter on a dark face.
  SetColours(text3_, face, IsDark(face) ? kStampBlueOnDark : kStampBlue);
  SetColours(text6_, face, faceText);
  SetColours(text2_, face, faceText);
  SetColours(text4_, face, IsDark(face) ? Between(face, faceText) : kPathGrey);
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
  ReadLogs({path}, false, 0, std::nullopt);
}

void Form1::ReadLogs(const QStringList& paths, bool summaries, int series, std::optional<int> fromEnd) {
  reading_ = true;
  stopRead_ = false;
  pendingPath_ = paths.front();
  EnableCommands();
  QString heard;  // what a recording gave, for the status line
  QList<MaybeFailure> failures;
  std::array<std::uint64_t, kKissPortCount> unread{};  // data frames on KISS ports not read, of every log
  ReadControl control;
  control.Progress = [this](const ReadProgress& progress) { ShowProgress(progress); };
  control.Cancelled = [this] { return stopRead_.load(std::memory_order_relaxed); };
  for (const QString& path : paths) {
    const std::string file = QFile::encodeName(path).toStdString();
    ReadResult result;
    if (IsRecording(path)) {
      // Demodulated, then shown and reported as a log of the frames heard would be.
      sources::RecordingOptions options;
      options.Control = control;
      const sources::RecordingResult recording = sources::ReadRecording(file, decoder_, options);
      result = recording.Read;
      heard = RecordingLine(recording);
    } else {
      // The logs after the first add their records to its own: one pass over two days.
      result = decoder_.ReadLogFile(file, control, path == paths.front() ? TableUse::Replace : TableUse::Append);
    }
    if (!pendingPath_.isEmpty()) {
      // The first log could not be opened: nothing has changed.
      failures << result.LogFailure;
      break;
    }
    failures << result.LogFailure << result.ReportFailure;
    for (std::size_t port = 0; port < unread.size(); ++port) unread[port] += result.Stats.UnreadPortFrames[port];
    // The summary as the command line's --report writes it, which a later close does not repeat.
    if (summaries && !result.LogFailure && !result.ReportFailure && !result.Stopped && result.Stats.TelemetryRecords > 0)
      failures << report_.AppendClosingSummary(decoder_.Records());
    if (stopRead_) break;
  }
  if (summaries) failures << report_.NoReport();
  reading_ = false;
  EnableCommands();
  readProgress_->hide();

  // The reader asks for the busy pointer once it has the log open (ShowOpening ran then);
  // a log that could not be opened has changed nothing.
  const bool opened = pendingPath_.isEmpty();
  pendingPath_.clear();
  if (closeAfterRead_) {
    close();
    return;
  }
  if (opened) {
    QStringList shown{paths.front()};
    for (qsizetype i = 1; i < paths.size(); ++i) shown << QFileInfo(paths[i]).fileName();
    text4_->setText(shown.join(QStringLiteral(" + ")));  // in place of the progress
    logFolder_ = QFileInfo(paths.front()).absolutePath();
    ShowReadResult(series, fromEnd);
    QStringList said;
    if (!heard.isEmpty()) said << heard;
    for (std::size_t port = 0; port < unread.size(); ++port)
      if (unread[port] > 0) said << tr("%L1 data frames on KISS port %2, which is not read").arg(unread[port]).arg(port);
    if (!said.isEmpty()) statusBar()->showMessage(said.join(QStringLiteral("; ")));
  }
  for (const MaybeFailure& failure : failures) {
    if (!failure) continue;
    // A log in a folder we may not write to (the installed sample, a read-only medium) is
    // read as any other: the missing report is worth a line, not a dialog.
    if (failure->FolderNotWritable())
      statusBar()->showMessage(FromFailure(*failure));
    else
      Warn(FromFailure(*failure));
  }
}

void Form1::RefuseOpenWhileReceiving() {
  // The window has one record table, which shows the records as they arrive.
  Warn(tr("A log cannot be opened while receiving: the window shows the records as they arrive. "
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
    stopRead_ = true;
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

// ---- Reception ----

void Form1::ReceiveCommand(ReceiveSource::Kind kind) {
  if (reading_ || IsReceiving()) return;
  const QSettings settings = UserSettings();
  ReceiveSource proposed;
  proposed.Type = kind;
  proposed.Host = settings.value(QString::fromLatin1(kHostKey), proposed.Host).toString();
  proposed.Port = static_cast<quint16>(settings.value(QString::fromLatin1(kPortKey), proposed.Port).toUInt());
  proposed.Device = settings.value(QString::fromLatin1(kDeviceKey)).toByteArray();
  proposed.DeviceName = settings.value(QString::fromLatin1(kDeviceNameKey)).toString();
  proposed.SerialDevice = settings.value(QString::fromLatin1(kSerialDeviceKey)).toString();
  proposed.Baud = settings.value(QString::fromLatin1(kBaudKey), proposed.Baud).toInt();
  proposed.Folder = settings.value(QString::fromLatin1(kFolderKey),
                                   QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                        .toString();
  if (const std::optional<ReceiveSource> chosen = receiveDialog_(this, proposed)) StartReceiving(*chosen);
}

void Form1::StartReceiving(const ReceiveSource& source) {
  if (reading_ || IsReceiving()) return;
  QDir().mkpath(source.Folder);
  if (const MaybeFailure failure = reception_.Start(source, writeTlmFile_->isChecked())) {
    Warn(FromFailure(*failure));
    return;
  }
  // Remembered for the next time, in this run or another.
  QSettings settings = UserSettings();
  settings.setValue(QString::fromLatin1(kFolderKey), source.Folder);
  switch (source.Type) {
    case ReceiveSource::Kind::Tnc:
      settings.setValue(QString::fromLatin1(kHostKey), source.Host);
      settings.setValue(QString::fromLatin1(kPortKey), source.Port);
      break;
    case ReceiveSource::Kind::SerialTnc:
      settings.setValue(QString::fromLatin1(kSerialDeviceKey), source.SerialDevice);
      settings.setValue(QString::fromLatin1(kBaudKey), source.Baud);
      break;
    case ReceiveSource::Kind::SoundCard:
      settings.setValue(QString::fromLatin1(kDeviceKey), source.Device);
      settings.setValue(QString::fromLatin1(kDeviceNameKey), source.DeviceName);
      break;
  }

  // The window shows what arrives from now on.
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
  goToRecord_->setEnabled(false);
  ShowPosition(0);
  chartRows_ = {};
  // The chart grows by the series its button shows, also before any read chose one.
  const int series = std::max(0, options_->checkedId());
  option1_[series]->setChecked(true);
  SelectSeries(series);
  statusBar()->clearMessage();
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
  const std::optional<int> fromEnd =
      position < 1 || position >= received ? 0 : std::optional<int>(received - position);
  const int series = std::max(0, options_->checkedId());
  const ReceivingResult result = EndReception(true);
  // The day logs of the reception as if they had been opened, read into one table: a pass
  // over midnight is shown whole. A day's log is made by its first frame: one that is not
  // there received nothing.
  QStringList logs;
  for (const QString& log : reception_.Logs())
    if (QFileInfo::exists(log)) logs << log;
  if (!logs.isEmpty()) {
    ReadLogs(logs, true, series, fromEnd);
  } else {
    text4_->clear();
    ShowReadResult(series, fromEnd);
  }
  // The TNC's KISS port was read in its logs; an opened log is read on port 0, as the
  // command line reads it.
  static_cast<void>(decoder_.SetKissPort(0));  // port 0 is always valid
  for (const MaybeFailure& failure : {result.SaveFailure, result.Read.ReportFailure, result.SummaryFailure})
    if (failure) Warn(FromFailure(*failure));
}

ReceivingResult Form1::EndReception(bool summary) {
  const ReceivingResult result = reception_.Stop(summary);
  liveRows_.reset();
  levelMeter_->hide();
  ShowReceptionStatus();
  EnableCommands();
  return result;
}

void Form1::ShowReceptionStatus() {
  receiveStatus_->setVisible(IsReceiving());
  if (!IsReceiving()) return;
  text4_->setText(reception_.SaveLog());  // it follows the UTC day
  const ReceiveSource& source = reception_.Source();
  QString from;
  switch (source.Type) {
    case ReceiveSource::Kind::Tnc: from = tr("TNC %1").arg(TncName(source)); break;
    case ReceiveSource::Kind::SerialTnc: from = tr("Serial TNC %1").arg(source.SerialDevice); break;
    case ReceiveSource::Kind::SoundCard: from = tr("Sound card %1").arg(source.DeviceName); break;
  }
  const ReadStats& stats = reception_.Stats();
  const QString frames = stats.Frames == 1 ? tr("1 frame heard") : tr("%L1 frames heard").arg(stats.Frames);
  const QString records =
      stats.TelemetryRecords == 1 ? tr("1 telemetry record") : tr("%L1 telemetry records").arg(stats.TelemetryRecords);
  QString counts = QStringLiteral(" \u2014 %1, %2").arg(frames, records);
  // A TNC that sends on another KISS port than the one read: its frames are counted apart.
  for (std::size_t port = 0; port < stats.UnreadPortFrames.size(); ++port)
    if (const std::uint64_t n = stats.UnreadPortFrames[port])
      counts += tr(", %L1 on KISS port %2, not read").arg(n).arg(port);
  // The counts are never cut: a long name gives up its middle.
  receiveStatus_->SetParts(QStringLiteral("%1: %2").arg(from, reception_.State()), counts);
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
  goToRecord_->setEnabled(true);
  ShowPosition(hScroll1_->value());
  // A typed payload stays shown until the selector moves.
  if (follow && !frame1_->isHidden()) ShowRecord(n);
  if (liveRows_) {
    liveRows_->Append(record);
    msChart1_->RowAppended();
  }
}

void Form1::EnableCommands() {
  const bool receiving = IsReceiving();
  menuFileOpen_->setEnabled(!reading_);  // while receiving it says why it waits
  receiveTnc_->setEnabled(!reading_ && !receiving);
  receiveSoundCard_->setEnabled(!reading_ && !receiving);
  receiveSerial_->setEnabled(!reading_ && !receiving);
  receiveStop_->setEnabled(receiving);
}

void Form1::ShowInfo() {
  if (!info_) info_ = new Info(this);
  info_->show();
  info_->raise();
  info_->activateWindow();
}

void Form1::closeEvent(QCloseEvent* event) {
  if (reading_) {
    // Stop at the next frame; the close handling runs once the read has returned.
    stopRead_ = true;
    closeAfterRead_ = true;
    event->ignore();
    return;
  }
  if (IsReceiving()) {
    // Every frame received is kept; closing appends the day report's summary as after a
    // read, Exit does not. That report is then done with.
    EndReception(!exiting_);
    report_.NoReport();
  }
  if (!closed_) {
    closed_ = true;
    UserSettings().setValue(QString::fromLatin1(kSeriesKey), std::max(0, options_->checkedId()));
    // Kept for the next start; written as the window closes, not at every read.
    if (!logFolder_.isEmpty()) UserSettings().setValue(QString::fromLatin1(kLogFolderKey), logFolder_);
    if (!exiting_ && writeTlmFile_->isChecked()) {
      if (const MaybeFailure failure = report_.AppendClosingSummary(decoder_.Records())) Warn(FromFailure(*failure));
    }
    if (info_) info_->close();
  }
  place_.reset();  // a window opened next may take this place
  event->accept();
}

void Form1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!centred_) {
    centred_ = true;
    const int place = TakeWindowPlace(place_);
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

// ---- What the reader asks of the window ----

void Form1::ReadBegins(const std::string& /*logPath*/) {
  if (!reading_) return;  // reception begins and ends a read of its own, with no pointer to show
  if (!pendingPath_.isEmpty()) {
    ShowOpening(pendingPath_);
    statusBar()->clearMessage();
    pendingPath_.clear();
  }
  chartRows_ = {};
  readClock_.start();
  nextEventsAt_ = 0;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void Form1::ReadEnds(const ReadStats& /*stats*/) {
  if (reading_) QGuiApplication::restoreOverrideCursor();
}

void Form1::ShowProgress(const ReadProgress& progress) {
  const qint64 now = readClock_.elapsed();
  if (now < nextEventsAt_) return;
  nextEventsAt_ = now + kEventIntervalMs;
  if (now >= progressDelay_.count()) {
    const auto records = static_cast<qint64>(progress.Records);
    const QString count = records == 1 ? tr("1 record") : tr("%L1 records").arg(records);
    if (progress.BytesTotal > 0) {
      readProgress_->setValue(static_cast<int>(progress.BytesRead * kProgressSteps / progress.BytesTotal));
      readProgress_->show();
      const auto percent = static_cast<int>(progress.BytesRead * 100 / progress.BytesTotal);
      text4_->setText(tr("Reading\u2026 %1 %, %2").arg(percent).arg(count));
    } else {
      text4_->setText(tr("Reading\u2026 %1").arg(count));
    }
  }
  QCoreApplication::processEvents();
}

// ---- Displays ----

void Form1::InitChannels() {
  const auto channels = decoder_.Format().Channels;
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
  const RecordView record = decoder_.Records()[static_cast<std::size_t>(n - 1)];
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
  if (s < 0 || s >= int(decoder_.Format().Channels.size())) return;
  for (QLineEdit* box : text1_) SetColours(box, kWhite, kBlack);
  SetColours(text1_[s], kLightYellow, kBlack);
  FillChart(s);
}

void Form1::FillChart(int s) {
  const ChannelField& channel = decoder_.Format().Channels[static_cast<std::size_t>(s)];
  const QString unit = FromCp1252(channel.Unit);
  // The channel table pads its names to one width for the report; a title needs no padding,
  // and a channel without a unit (the counter) no brackets.
  const QString name = FromCp1252(channel.Name).trimmed();
  frame1_->setTitle(unit.isEmpty() ? name : QStringLiteral("%1 [ %2 ]").arg(name, unit));
  std::shared_ptr<const ChartRows> rows;
  if (IsReceiving()) {
    liveRows_ = std::make_shared<ChartRows>(decoder_.Records(), s);  // grows with every record
    rows = liveRows_;
  } else if (reading_) {
    rows = std::make_shared<const ChartRows>(decoder_.Records(), s);  // the records so far; they change
  } else {
    std::shared_ptr<const ChartRows>& kept = chartRows_[static_cast<std::size_t>(s)];
    if (!kept) {
      const auto other = std::find_if(chartRows_.begin(), chartRows_.end(), [](const auto& r) { return r != nullptr; });
      kept = other != chartRows_.end() ? std::make_shared<const ChartRows>(decoder_.Records(), s, **other)
                                       : std::make_shared<const ChartRows>(decoder_.Records(), s);
    }
    rows = kept;
  }
  msChart1_->SetRows(std::move(rows), unit, channel.Format, decimalSeparator_);
}

void Form1::ShowPosition(int position) {
  text2_->setText(QStringLiteral("#%1 / %2").arg(position).arg(RecordCount()));
}

void Form1::HScroll1Change(int position) {
  ShowPosition(position);
  if (position > 0) {
    ShowRecord(position);
    frame1_->show();  // hidden by a manual entry; the log's record comes with its chart
  }
}

void Form1::ShowReadResult(int series, std::optional<int> fromEnd) {
  const int n = RecordCount();
  if (n == 0) {
    // Nothing to select: the selector stands at "#0 / 0" and the displays are empty.
    {
      const QSignalBlocker block(hScroll1_);
      hScroll1_->setRange(0, 0);
      hScroll1_->setValue(0);
    }
    hScroll1_->setEnabled(false);
    goToRecord_->setEnabled(false);
    ShowPosition(0);
    for (QLineEdit* box : text7_) box->clear();
    for (QLineEdit* box : text1_) box->clear();
    text3_->clear();
    text6_->clear();
  } else {
    hScroll1_->setEnabled(true);
    goToRecord_->setEnabled(true);
    const int old = hScroll1_->value();
    const int position = fromEnd ? std::clamp(n - *fromEnd, 1, n) : old >= 1 && old <= n ? old : n;
    {
      const QSignalBlocker block(hScroll1_);
      hScroll1_->setRange(1, n);
      hScroll1_->setValue(position);
    }
    ShowPosition(position);
    ShowRecord(position);
  }
  option1_[series]->setChecked(true);
  SelectSeries(series);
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
  if (entry.Record) ShowValues(RecordView(decoder_.Format(), *entry.Record, kNoReceptionStamp));
}

}  // namespace tarnevo5::gui
