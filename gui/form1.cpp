// SPDX-License-Identifier: GPL-3.0-or-later
#include "form1.h"

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

#include <algorithm>

#include "chart_rows.h"
#include "cp1252.h"
#include "file_filter.h"
#include "fonts.h"
#include "geometry.h"
#include "info.h"
#include "large_pages.h"
#include "manual_entry.h"
#include "record_chart.h"
#include "report.h"
#include "satellite_art.h"
#include "telemetry.h"

namespace tarnevo5::gui {

namespace {

constexpr QColor kWhite{255, 255, 255};
constexpr QColor kLightYellow{255, 255, 192};
constexpr QColor kStampBlue{0, 0, 192};
constexpr QColor kPathGrey{128, 128, 128};

// Events run at most this often during a read, so that a huge log reads at full speed.
constexpr qint64 kEventIntervalMs = 15;
// Reading the clock costs more than a small frame; it is read every so many frames.
constexpr unsigned kFramesPerClockLook = 64;
// A read that lasts longer shows its progress.
constexpr qint64 kProgressDelayMs = 500;
constexpr int kProgressSteps = 1000;

QString FromCp1252(std::string_view text) { return QString::fromStdString(Cp1252ToUtf8(text)); }

QString FromFailure(const Failure& failure) { return QString::fromStdString(failure.Message()); }

char LocaleDecimalSeparator() {
  // The core writes one byte; a separator outside ASCII falls back to the point.
  const QString point = QLocale().decimalPoint();
  return point.size() == 1 && point[0].unicode() < 0x80 ? static_cast<char>(point[0].unicode()) : '.';
}

void SetBackground(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Base, colour);
  widget->setPalette(palette);
}

void SetTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Text, colour);
  widget->setPalette(palette);
}

QString LocalLogOf(const QMimeData* mime) {
  if (mime == nullptr || !mime->hasUrls() || mime->urls().size() != 1) return {};
  const QUrl url = mime->urls().front();
  return url.isLocalFile() ? url.toLocalFile() : QString();
}

QString ShowOpenDialog(QWidget* parent, const QStringList& nameFilters) {
  QString selected = nameFilters.value(0);
  return QFileDialog::getOpenFileName(parent, Form1::tr("Open"), QString(), nameFilters.join(QStringLiteral(";;")),
                                      &selected);
}

void ShowWarning(QWidget* parent, const QString& text) {
  QMessageBox::warning(parent, QString::fromUtf8(kProgramTitle.data(), qsizetype(kProgramTitle.size())), text);
}

}  // namespace

Form1::Form1(QWidget* parent)
    : QMainWindow(parent),
      decimalSeparator_(LocaleDecimalSeparator()),
      report_(decimalSeparator_),
      decoder_(*this, &report_),
      openDialog_(ShowOpenDialog),
      warningDialog_(ShowWarning) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromUtf8(kProgramTitle.data(), qsizetype(kProgramTitle.size())));
  setWindowIcon(SatelliteIcon());
  // Fixed border, no maximize or minimize button.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  // The font reaches the menus' popups and the Info window too.
  setAttribute(Qt::WA_WindowPropagation);
  setFont(WindowFont());
  setAcceptDrops(true);
  decoder_.SetTableGrowthHint(AdviseLargePages);

  BuildMenus();
  BuildControls();
  // The status line is there from the start, so the window keeps its size when it speaks.
  statusBar()->setSizeGripEnabled(false);
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  InitChannels();
}

Form1::~Form1() = default;

Info* Form1::InfoWindow() const { return info_; }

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

  QMenu* settings = menuBar()->addMenu(tr("&Settings"));
  settings->setObjectName(QStringLiteral("MnuSettings"));
  // Checked at every start; it is never saved.
  writeTlmFile_ = settings->addAction(tr("&Write TLM File"));
  writeTlmFile_->setObjectName(QStringLiteral("WriteTLMFile"));
  writeTlmFile_->setCheckable(true);
  writeTlmFile_->setChecked(true);

  // The menu title is itself the command.
  QAction* info = menuBar()->addAction(tr("&Info"));
  info->setObjectName(QStringLiteral("MnuInfo"));
  connect(info, &QAction::triggered, this, &Form1::ShowInfo);
}

void Form1::BuildControls() {
  auto* client = new QWidget;
  client->setObjectName(QStringLiteral("Client"));
  client->setFixedSize(Pixels(kForm1ClientTwips));
  setCentralWidget(client);
  gui::BuildControls(client, kForm1Places);

  const auto find = [client]<typename T>(T*& control, const QString& name) {
    control = client->findChild<T*>(name);
    Q_ASSERT(control);
  };
  const QFont plain = WindowFont();
  const QFont bold = WindowFont(8.25, true);
  const QColor buttonFace = palette().color(QPalette::Button);

  find(text3_, QStringLiteral("Text3_3"));
  text3_->setReadOnly(true);
  text3_->setFont(bold);
  SetTextColour(text3_, kStampBlue);
  SetBackground(text3_, buttonFace);

  find(text6_, QStringLiteral("Text6"));
  text6_->setFont(bold);
  SetBackground(text6_, buttonFace);
  text6_->setAcceptDrops(false);  // a dropped log goes to the window

  find(hScroll1_, QStringLiteral("HScroll1"));
  hScroll1_->setRange(1, 1);
  hScroll1_->setValue(1);
  hScroll1_->setEnabled(false);
  connect(hScroll1_, &QScrollBar::valueChanged, this, &Form1::HScroll1Change);

  find(text2_, QStringLiteral("Text2"));
  text2_->setReadOnly(true);
  text2_->setFrame(false);
  SetBackground(text2_, buttonFace);
  SetTextColour(text2_, palette().color(QPalette::WindowText));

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
    SetBackground(text1_[i], kWhite);
  }
  connect(options_, &QButtonGroup::idClicked, this, &Form1::SelectSeries);

  for (int i = 0; i < int(kStatusFieldCount); ++i) {
    const QString index = QString::number(i);
    QLabel* caption = nullptr;
    find(caption, QStringLiteral("Label3_") + index);
    caption->setText(FromCp1252(StatusFields[i].Caption));
    find(text7_[i], QStringLiteral("Text7_") + index);
    text7_[i]->setReadOnly(true);
    SetBackground(text7_[i], kLightYellow);
  }

  find(frame1_, QStringLiteral("Frame1"));
  frame1_->setFont(WindowFont(9.75, true));
  find(msChart1_, QStringLiteral("MSChart1"));
  msChart1_->setFont(plain);
  msChart1_->setToolTip(tr("graphical value"));

  QLabel* label4 = nullptr;
  find(label4, QStringLiteral("Label4"));
  label4->setText(tr("Payload 7 bytes"));

  find(text5_, QStringLiteral("Text5"));
  text5_->setFont(bold);
  text5_->setMaxLength(14);
  text5_->setAcceptDrops(false);
  connect(text5_, &QLineEdit::textChanged, this, &Form1::Text5Change);
  text5_->setFocus();  // the one box meant for typing

  find(text4_, QStringLiteral("Text4"));
  text4_->setReadOnly(true);
  text4_->setFrame(false);
  text4_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  SetTextColour(text4_, kPathGrey);
  SetBackground(text4_, buttonFace);

  find(readProgress_, QStringLiteral("ReadProgress"));
  readProgress_->setRange(0, kProgressSteps);
  readProgress_->setTextVisible(false);
  readProgress_->hide();
}

// ---- Commands ----

void Form1::OpenCommand() {
  if (reading_) return;
  OpenLog(openDialog_(this, NameFiltersFromPairs(kLogFilter)));
}

void Form1::OpenLog(const QString& path) {
  if (reading_) return;
  if (path.isEmpty()) {
    ShowOpening(path);
    return;
  }
  reading_ = true;
  stopRead_ = false;
  pendingPath_ = path;
  menuFileOpen_->setEnabled(false);
  const ReadResult result = decoder_.ReadLogFile(QFile::encodeName(path).toStdString());
  reading_ = false;
  menuFileOpen_->setEnabled(true);
  readProgress_->hide();

  // The reader asks for the busy pointer once it has the log open (ShowOpening ran then);
  // a log that could not be opened has changed nothing.
  const bool opened = pendingPath_.isEmpty();
  pendingPath_.clear();
  if (closeAfterRead_) {
    close();
    return;
  }
  if (!opened) {
    if (result.LogFailure) Warn(FromFailure(*result.LogFailure));
    return;
  }
  ShowReadResult();
  if (result.LogFailure) Warn(FromFailure(*result.LogFailure));
  if (result.ReportFailure) {
    // A log in a folder we may not write to (the installed sample, a read-only medium) is
    // read as any other: the missing report is worth a line, not a dialog.
    if (result.ReportFailure->FolderNotWritable())
      statusBar()->showMessage(FromFailure(*result.ReportFailure));
    else
      Warn(FromFailure(*result.ReportFailure));
  }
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
  if (!closed_) {
    closed_ = true;
    if (!exiting_ && writeTlmFile_->isChecked()) {
      if (const MaybeFailure failure = report_.AppendClosingSummary(decoder_.Records())) Warn(FromFailure(*failure));
    }
    if (info_) info_->close();
  }
  event->accept();
}

void Form1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!centred_) {
    centred_ = true;
    if (const QScreen* screen = this->screen())
      move(screen->availableGeometry().center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
  }
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
  if (!reading_ && !LocalLogOf(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void Form1::dropEvent(QDropEvent* event) {
  const QString path = LocalLogOf(event->mimeData());
  if (reading_ || path.isEmpty()) return;
  event->acceptProposedAction();
  // Read after the drop has finished: the dragging program waits for it.
  QTimer::singleShot(0, this, [this, path] { OpenLog(path); });
}

void Form1::Warn(const QString& text) { warningDialog_(this, text); }

// ---- What the reader asks of the window ----

bool Form1::WriteTlmFile() { return writeTlmFile_->isChecked(); }

void Form1::SetBusy(bool busy) {
  if (busy) {
    if (!pendingPath_.isEmpty()) {
      ShowOpening(pendingPath_);
      statusBar()->clearMessage();
      pendingPath_.clear();
    }
    chartRows_ = {};
    readClock_.start();
    nextEventsAt_ = 0;
    framesSinceClock_ = 0;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QGuiApplication::restoreOverrideCursor();
  }
}

bool Form1::ProcessEvents(const ReadProgress& progress) {
  if (framesSinceClock_++ % kFramesPerClockLook != 0) return !stopRead_;
  const qint64 now = readClock_.elapsed();
  if (now < nextEventsAt_) return !stopRead_;
  nextEventsAt_ = now + kEventIntervalMs;
  if (now >= kProgressDelayMs && progress.BytesTotal > 0) {
    readProgress_->setValue(static_cast<int>(progress.BytesRead * kProgressSteps / progress.BytesTotal));
    readProgress_->show();
  }
  QCoreApplication::processEvents();
  return !stopRead_;
}

// ---- Displays ----

void Form1::InitChannels() {
  for (std::size_t i = 0; i < kChannelCount; ++i) {
    label1_[i]->setText(FromCp1252(Channels[i].Name));
    label2_[i]->setText(FromCp1252(Channels[i].Unit));
    text1_[i]->clear();
  }
}

void Form1::ShowStatus(int status) {
  for (std::size_t i = 0; i < kStatusFieldCount; ++i)
    text7_[i]->setText(FromCp1252(StatusFieldText(status, static_cast<int>(i))));
}

void Form1::ShowRecord(int n) {
  // During a read the selector may point past the records stored so far.
  if (n < 1 || n > RecordCount()) return;
  const TelemetryRecord& record = decoder_.Records()[static_cast<std::size_t>(n - 1)];
  ShowValues(record);
  text3_->setText(FromCp1252(record.Stamp));
  text6_->setText(FromCp1252(record.MonitorLine));
}

void Form1::ShowValues(const TelemetryRecord& record) {
  ShowStatus(record.Status);
  for (std::size_t i = 0; i < kChannelCount; ++i)
    text1_[i]->setText(QString::fromStdString(ChannelValueText(Channels[i], record, decimalSeparator_)));
}

void Form1::SelectSeries(int s) {
  if (s < 0 || s >= int(kChannelCount)) return;
  for (QLineEdit* box : text1_) SetBackground(box, kWhite);
  SetBackground(text1_[s], kLightYellow);
  FillChart(s);
}

void Form1::FillChart(int s) {
  const ChannelInfo& channel = Channels[static_cast<std::size_t>(s)];
  const QString unit = FromCp1252(channel.Unit);
  frame1_->setTitle(FromCp1252(channel.Name) + QStringLiteral("[ ") + unit + QStringLiteral(" ]"));
  std::shared_ptr<const ChartRows> rows;
  if (reading_) {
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
  msChart1_->SetRows(std::move(rows), unit, decimalSeparator_);
}

void Form1::ShowPosition(int position) {
  text2_->setText(QStringLiteral("#%1 / %2").arg(position).arg(RecordCount()));
}

void Form1::HScroll1Change(int position) {
  ShowPosition(position);
  if (position > 0) ShowRecord(position);
}

void Form1::ShowReadResult() {
  const int n = RecordCount();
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
    const int position = old >= 1 && old <= n ? old : n;
    {
      const QSignalBlocker block(hScroll1_);
      hScroll1_->setRange(1, n);
      hScroll1_->setValue(position);
    }
    ShowPosition(position);
    ShowRecord(position);
  }
  option1_[0]->setChecked(true);
  SelectSeries(0);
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
    // Replacing the text would move the cursor to the end; keep it where the user typed.
    const int cursor = text5_->cursorPosition();
    const QSignalBlocker block(text5_);
    text5_->setText(shown);
    text5_->setCursorPosition(std::min<int>(cursor, int(shown.size())));
  }
  if (entry.Record) ShowValues(*entry.Record);
}

}  // namespace tarnevo5::gui
