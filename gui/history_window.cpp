// SPDX-License-Identifier: GPL-3.0-or-later
#include "history_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>

#include "chart_export.h"
#include "chart_view.h"
#include "fonts.h"
#include "satellite_art.h"

namespace tarnevo5::gui {

namespace {

// The series History shows when it first opens: the three values.
constexpr std::size_t kFirstShown = 3;

// The default save dialog. The first filter starts as the selected one. Cancelling returns an
// empty string. A name typed with any suffix comes back as typed, so "plot.jpeg" stays
// "plot.jpeg". A bare name gets the extension of the filter chosen: "report" with the CSV filter
// becomes "report.csv". A filter naming neither svg nor csv gives ".png".
QString AskSavePath(QWidget* parent, const QString& proposed, const QStringList& nameFilters) {
  QString selected = nameFilters.value(0);
  const QString typed = QFileDialog::getSaveFileName(parent, HistoryWindow::tr("Save As"), proposed,
                                                     nameFilters.join(QStringLiteral(";;")), &selected);
  if (typed.isEmpty() || !QFileInfo(typed).suffix().isEmpty()) return typed;
  // The filter's extension for a name typed without one.
  if (selected.contains(QStringLiteral("*.svg"))) return typed + QStringLiteral(".svg");
  if (selected.contains(QStringLiteral("*.csv"))) return typed + QStringLiteral(".csv");
  return typed + QStringLiteral(".png");
}

void ShowWarning(QWidget* parent, const QString& text) {
  QMessageBox::warning(parent, HistoryWindow::tr("History"), text);
}

// The default record shower. The dialog is not modal and deletes itself on close, so several
// records can be open at once. The fixed-width font with no wrapping keeps the record's text
// columns lined up.
void ShowRecord(QWidget* parent, const HistoryRecord& record) {
  auto* dialog = new QDialog(parent);
  dialog->setObjectName(QStringLiteral("HistoryRecord"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(HistoryWindow::tr("Record of %1").arg(UtcText(record.ReceivedMs)));
  auto* text = new QPlainTextEdit(record.Text());
  text->setReadOnly(true);
  text->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  text->setFont(fixed);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(text);
  layout->addWidget(buttons);
  dialog->resize(560, 360);
  dialog->show();
}

// Milliseconds since the epoch as a UTC date-time. It feeds the UTC date-time edits and the day in
// proposed file names.
QDateTime Utc(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }

}  // namespace

// The hooks start as the real dialogs and the system clock; the setters in the header replace
// them. BuildControls must run before OpenArchive, because OpenArchive writes its messages into
// shown_, which BuildControls creates. SetRange then reloads and runs the first query.
HistoryWindow::HistoryWindow(const QString& archivePath, QWidget* parent)
    : QMainWindow(parent),
      path_(archivePath),
      clock_([] { return QDateTime::currentMSecsSinceEpoch(); }),
      saveDialog_(AskSavePath),
      warningDialog_(ShowWarning),
      recordShower_(ShowRecord) {
  setObjectName(QStringLiteral("History"));
  setWindowTitle(tr("History \u2013 %1").arg(QDir::toNativeSeparators(archivePath)));
  setWindowIcon(SatelliteIcon());
  setAttribute(Qt::WA_WindowPropagation);
  setFont(WindowFont());
  BuildControls();
  resize(900, 480);
  OpenArchive();
  SetRange(HistoryRange::LastPass);
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::BuildControls() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  // Both file actions are kept as members so Query can enable or disable them after each result.
  saveChart_ = file->addAction(tr("Save Chart &As\u2026"));
  saveChart_->setObjectName(QStringLiteral("HistorySaveChart"));
  saveChart_->setShortcut(QKeySequence::Save);
  connect(saveChart_, &QAction::triggered, this, &HistoryWindow::SaveChartCommand);
  export_ = file->addAction(tr("&Export Shown Data\u2026"));
  export_->setObjectName(QStringLiteral("HistoryExport"));
  export_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  connect(export_, &QAction::triggered, this, &HistoryWindow::ExportCommand);
  file->addSeparator();
  QAction* close = file->addAction(tr("&Close"));
  close->setShortcut(QKeySequence::Close);
  connect(close, &QAction::triggered, this, &QWidget::close);

  QMenu* view = menuBar()->addMenu(tr("&View"));
  QAction* zoomIn = view->addAction(tr("Zoom &In"));
  zoomIn->setObjectName(QStringLiteral("HistoryZoomIn"));
  // Ctrl with the = key is a second shortcut, so zooming in works without Shift.
  zoomIn->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
  QAction* zoomOut = view->addAction(tr("Zoom &Out"));
  zoomOut->setObjectName(QStringLiteral("HistoryZoomOut"));
  zoomOut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
  QAction* whole = view->addAction(tr("&Whole Range"));
  whole->setObjectName(QStringLiteral("HistoryWhole"));
  QAction* reload = view->addAction(tr("&Reload"));
  reload->setShortcut(QKeySequence::Refresh);
  connect(reload, &QAction::triggered, this, &HistoryWindow::Reload);

  auto* client = new QWidget;
  auto* column = new QVBoxLayout(client);
  auto* bar = new QHBoxLayout;
  column->addLayout(bar);

  bar->addWidget(new QLabel(tr("&Range:")));
  rangeBox_ = new QComboBox;
  rangeBox_->setObjectName(QStringLiteral("HistoryRange"));
  // The "&Range:" label is item 0 of the bar; as the combo box's buddy, its mnemonic moves focus
  // to the box.
  static_cast<QLabel*>(bar->itemAt(0)->widget())->setBuddy(rangeBox_);
  // Each item's data is the range as an int. SetRange finds the item with findData, and
  // RangeChosen reads it back with currentData.
  rangeBox_->addItem(tr("The last pass"), int(HistoryRange::LastPass));
  rangeBox_->addItem(tr("24 hours"), int(HistoryRange::Day));
  rangeBox_->addItem(tr("7 days"), int(HistoryRange::Week));
  rangeBox_->addItem(tr("30 days"), int(HistoryRange::Month));
  rangeBox_->addItem(tr("Everything"), int(HistoryRange::Everything));
  rangeBox_->addItem(tr("Chosen\u2026"), int(HistoryRange::Chosen));
  bar->addWidget(rangeBox_);
  from_ = new QDateTimeEdit;
  from_->setObjectName(QStringLiteral("HistoryFrom"));
  to_ = new QDateTimeEdit;
  to_->setObjectName(QStringLiteral("HistoryTo"));
  for (QDateTimeEdit* edit : {from_, to_}) {
    edit->setTimeSpec(Qt::UTC);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    edit->setCalendarPopup(true);
    edit->setEnabled(false);
  }
  bar->addWidget(from_);
  bar->addWidget(new QLabel(QStringLiteral("\u2013")));
  bar->addWidget(to_);
  bar->addWidget(new QLabel(tr("UTC")));
  bar->addSpacing(12);

  // The values each on an axis of their own; the status fields as steps, from a menu.
  chart_ = new ChartView;
  const TelemetryFormat& format = kTarnevo5;
  for (std::size_t i = 0; i < format.Channels.size(); ++i) {
    const archive::Series series{archive::Series::Kind::Channel, i};
    auto* box = new QCheckBox(SeriesName(format, series));
    box->setObjectName(QStringLiteral("HistoryChannel%1").arg(i));
    // Only the first kFirstShown channels start checked; every status field starts unchecked.
    box->setChecked(i < kFirstShown);
    bar->addWidget(box);
    // seriesBoxes_ holds the channels first, then the status fields. Series() and SetSeries() walk
    // it in that order.
    seriesBoxes_.emplace_back(series, box);
  }
  auto* statusButton = new QToolButton;
  statusButton->setText(tr("&Status Fields"));
  statusButton->setPopupMode(QToolButton::InstantPopup);
  auto* statusMenu = new QMenu(statusButton);
  auto* statusHolder = new QWidget(statusMenu);  // the status fields' boxes, in the menu
  auto* statusColumn = new QVBoxLayout(statusHolder);
  for (std::size_t i = 0; i < format.StatusFields.size(); ++i) {
    const archive::Series series{archive::Series::Kind::StatusField, i};
    auto* box = new QCheckBox(SeriesName(format, series));
    box->setObjectName(QStringLiteral("HistoryStatus%1").arg(i));
    statusColumn->addWidget(box);
    seriesBoxes_.emplace_back(series, box);
  }
  auto* holderAction = new QWidgetAction(statusMenu);
  holderAction->setDefaultWidget(statusHolder);
  statusMenu->addAction(holderAction);
  statusButton->setMenu(statusMenu);
  bar->addWidget(statusButton);
  bar->addStretch(1);
  // The boxes are connected only after all are built and checked, so their initial state starts no
  // query.
  for (const auto& [series, box] : seriesBoxes_) connect(box, &QCheckBox::toggled, this, &HistoryWindow::SeriesToggled);

  chart_->setObjectName(QStringLiteral("HistoryChart"));
  chart_->setFont(WindowFont());
  chart_->SetAxis(ChartAxis::Time);
  chart_->SetModel(&model_);
  chart_->setMinimumSize(480, 240);
  column->addWidget(chart_, 1);
  setCentralWidget(client);

  shown_ = new QLabel;
  shown_->setObjectName(QStringLiteral("HistoryShown"));
  statusBar()->addWidget(shown_, 1);
  statusBar()->setSizeGripEnabled(true);

  connect(zoomIn, &QAction::triggered, chart_, &ChartView::ZoomIn);
  connect(zoomOut, &QAction::triggered, chart_, &ChartView::ZoomOut);
  connect(whole, &QAction::triggered, chart_, &ChartView::ResetView);
  // activated fires only on a user's choice. The date edits' dateTimeChanged also fires on
  // programmatic changes, which is why Reload blocks them.
  connect(rangeBox_, &QComboBox::activated, this, &HistoryWindow::RangeChosen);
  connect(from_, &QDateTimeEdit::dateTimeChanged, this, &HistoryWindow::RangeChosen);
  connect(to_, &QDateTimeEdit::dateTimeChanged, this, &HistoryWindow::RangeChosen);
  // Pans and zooms go through ScheduleQuery, so a drag that moves the range many times costs one
  // query.
  connect(chart_, &ChartView::RangeChanged, this, &HistoryWindow::ScheduleQuery);
  connect(chart_, &ChartView::RowClicked, this, &HistoryWindow::ShowClicked);
}

// Once open, the archive stays open and later calls return true at once. A missing file is only
// noted in the status bar; a failed open also warns. Reload and ArchiveChanged call this again, so
// a file that appears later gets opened.
bool HistoryWindow::OpenArchive() {
  if (archive_) return true;
  // No archive yet: it is made by the first frame archived, not by looking at it.
  if (!QFileInfo::exists(path_)) {
    shown_->setText(tr("No archive yet: live reception and File \u2192 Import into Archive fill it."));
    return false;
  }
  MaybeFailure failure;
  // QFile::encodeName gives the path in the local 8-bit file-name encoding that the std::string
  // interface takes.
  archive_ = archive::Archive::Open(QFile::encodeName(path_).toStdString(), kTarnevo5, failure);
  if (!archive_) {
    shown_->setText(QString::fromStdString(failure->Message()));
    Warn(QString::fromStdString(failure->Message()));
    return false;
  }
  return true;
}

// chosen_ is replaced only when a pair is given. Switching back to Chosen without one reuses the
// last pair.
void HistoryWindow::SetRange(HistoryRange range, std::optional<std::pair<qint64, qint64>> chosen) {
  range_ = range;
  if (chosen) chosen_ = chosen;
  {
    // Blocked so that syncing the box emits no signal of its own.
    const QSignalBlocker block(rangeBox_);
    rangeBox_->setCurrentIndex(rangeBox_->findData(int(range)));
  }
  for (QDateTimeEdit* edit : {from_, to_}) edit->setEnabled(range == HistoryRange::Chosen);
  Reload();
}

// Called from the combo box and from either date edit. A range other than Chosen passes no pair,
// so chosen_ survives. Every edit of a date field while Chosen is active reloads at once.
void HistoryWindow::RangeChosen() {
  const auto range = static_cast<HistoryRange>(rangeBox_->currentData().toInt());
  std::optional<std::pair<qint64, qint64>> chosen;
  if (range == HistoryRange::Chosen) {
    chosen = {{from_->dateTime().toMSecsSinceEpoch(), to_->dateTime().toMSecsSinceEpoch()}};
  }
  SetRange(range, chosen);
}

void HistoryWindow::SeriesToggled() { Query(); }

std::vector<archive::Series> HistoryWindow::Series() const {
  std::vector<archive::Series> series;
  for (const auto& [which, box] : seriesBoxes_)
    if (box->isChecked()) series.push_back(which);
  return series;
}

// Each box is blocked while set, so n boxes cost one Query instead of n. Series not present in the
// boxes are ignored.
void HistoryWindow::SetSeries(const std::vector<archive::Series>& series) {
  for (const auto& [which, box] : seriesBoxes_) {
    const QSignalBlocker block(box);
    box->setChecked(std::find(series.begin(), series.end(), which) != series.end());
  }
  Query();
}

// times_ is cleared first, so if the archive cannot be opened or the range has nothing, Query sees
// no range and shows nothing.
void HistoryWindow::Reload() {
  times_.reset();
  if (OpenArchive()) {
    if (const MaybeFailure failure = gui::RangeTimes(*archive_, range_, clock_(), chosen_, times_))
      shown_->setText(QString::fromStdString(failure->Message()));
  }
  model_.SetExtent(times_);
  // The chosen range's fields show the range, to be changed from there.
  if (times_ && range_ != HistoryRange::Chosen) {
    const QSignalBlocker a(from_), b(to_);
    from_->setDateTime(Utc(times_->first));
    to_->setDateTime(Utc(times_->second));
  }
  // A new range is shown whole.
  model_.Clear();
  chart_->ResetView();
  Query();
}

// Only the first request in one pass of the event loop posts the timer; later ones see the flag
// already set.
void HistoryWindow::ScheduleQuery() {
  if (queryPending_) return;
  queryPending_ = true;
  // The flag is checked again because a direct Query in between clears it, and the deferred call
  // then does nothing.
  QTimer::singleShot(0, this, [this] {
    if (queryPending_) Query();
  });
}

// It needs an archive, a range and at least one series. Without them it clears the rows and the
// model, disables both file actions and still emits Queried. When the range and the series are
// both missing, the "No series chosen." text is the one left. A failed query returns early, keeps
// the previous rows and emits nothing.
void HistoryWindow::Query() {
  queryPending_ = false;
  const std::vector<archive::Series> series = Series();
  if (!archive_ || !times_ || series.empty()) {
    rows_.reset();
    model_.Reset(nullptr, {});
    if (archive_ && !times_) shown_->setText(tr("Nothing archived in this range."));
    if (archive_ && series.empty()) shown_->setText(tr("No series chosen."));
    saveChart_->setEnabled(false);
    export_->setEnabled(false);
    Q_EMIT Queried();
    return;
  }
  // The part shown, within the range: the room the view leaves at its ends holds nothing of it.
  const auto [from, to] = chart_->VisibleRange();
  const qint64 fromMs = std::max(qint64(std::floor(from)), times_->first);
  // The part shown is clamped to the range, and the end becomes exclusive. A view from 1000.4 to
  // 5000.2 over a range of 2000 to 4000 gives fromMs = 2000 and toMs = min(5001, 4000) + 1 = 4001.
  const qint64 toMs = std::min(qint64(std::ceil(to)), times_->second) + 1;
  // A stretch per pixel column of the plot, as the view draws a line through each.
  const int columns = std::max(64, chart_->width());
  HistoryView view;
  if (const MaybeFailure failure = QueryHistory(*archive_, series, fromMs, toMs, columns, view)) {
    shown_->setText(QString::fromStdString(failure->Message()));
    return;
  }
  rows_ = view.Rows;
  // One pass gets no shaded bands; only two or more passes do.
  model_.SetBands(view.Passes.size() > 1 ? std::move(view.Passes) : std::vector<std::pair<qint64, qint64>>{});
  std::uint64_t records = 0;
  // The rows are stepped two at a time, and only the spans of the even rows are added up.
  for (std::size_t r = 0; r < rows_->Count(); r += 2) records += rows_->SpanOf(r).Records;
  // A gap is a time without records longer than a pass's gap, and than a pixel column:
  // passes stand apart, a column's records are one stroke.
  model_.SetGapMs(std::max(double(kPassGapMs), 1.5 * double(toMs - fromMs) / columns));
  model_.Reset(rows_, std::move(view.Series));
  // toMs is exclusive, so the last millisecond shown is toMs - 1.
  shown_->setText(tr("%L1 records shown, %2 to %3").arg(records).arg(UtcText(fromMs), UtcText(toMs - 1)));
  saveChart_->setEnabled(true);
  // The chart can be saved even when it is empty; an export needs at least one record.
  export_->setEnabled(records > 0);
  Q_EMIT Queried();
}

// opened records whether the archive was open before this call. A first opening always queries.
// Afterwards only the last pass, when not zoomed, follows new frames; other ranges wait for
// Reload. If RangeTimes fails, the call returns quietly. The extent is set again only when the
// range's times changed.
void HistoryWindow::ArchiveChanged() {
  const bool opened = archive_ != nullptr;
  if (!OpenArchive()) return;
  if (!opened || (range_ == HistoryRange::LastPass && !chart_->IsZoomed())) {
    // The last pass grows with each record (or a new one begins): shown whole again.
    std::optional<std::pair<qint64, qint64>> times;
    if (gui::RangeTimes(*archive_, range_, clock_(), chosen_, times)) return;
    if (times != times_ || !opened) {
      times_ = times;
      model_.SetExtent(times_);
    }
    Query();
  }
}

// Clicks beyond the rows, or with no series in the model, do nothing. The record is looked up from
// the row's span, using the first checked series and the model's first value at that row.
void HistoryWindow::ShowClicked(std::size_t row) {
  if (!archive_ || !rows_ || row >= rows_->Count() || model_.SeriesCount() == 0) return;
  std::optional<HistoryRecord> record;
  const std::vector<archive::Series> series = Series();
  if (const MaybeFailure failure =
          RecordNear(*archive_, rows_->SpanOf(row), series.front(), model_.Value(0, row), record)) {
    Warn(QString::fromStdString(failure->Message()));
    return;
  }
  if (record) recordShower_(this, *record);
}

void HistoryWindow::SaveChartCommand() {
  // The proposed name sits beside the archive, with the clock's UTC day written as yyyyMMdd.
  const QString proposed =
      QDir(QFileInfo(path_).absolutePath())
          .filePath(QStringLiteral("history-%1.png").arg(Utc(clock_()).toString(QStringLiteral("yyyyMMdd"))));
  const QString path = saveDialog_(this, proposed, ChartFileFilters());
  if (path.isEmpty()) return;
  // SaveChart returns error text on failure and nothing on success.
  if (const std::optional<QString> failure = SaveChart(*chart_, path))
    Warn(*failure);
  else
    statusBar()->showMessage(tr("The chart was saved to %1").arg(QDir::toNativeSeparators(path)), 10'000);
}

// The bounds are worked out as in Query, so the export covers exactly the part shown.
void HistoryWindow::ExportCommand() {
  if (!archive_ || !times_) return;
  const QString proposed =
      QDir(QFileInfo(path_).absolutePath())
          .filePath(QStringLiteral("history-%1.csv").arg(Utc(clock_()).toString(QStringLiteral("yyyyMMdd"))));
  const QString path = saveDialog_(this, proposed, {tr("CSV table (*.csv)")});
  if (path.isEmpty()) return;
  const auto [from, to] = chart_->VisibleRange();
  const qint64 fromMs = std::max(qint64(std::floor(from)), times_->first);
  const qint64 toMs = std::min(qint64(std::ceil(to)), times_->second) + 1;
  // QSaveFile writes beside the target and replaces it only on commit. An early return discards
  // the partial file and leaves any existing one untouched.
  QSaveFile file(path);
  const auto failed = [&](const QString& why) { Warn(tr("%1: cannot export the data: %2").arg(path, why)); };
  if (!file.open(QIODevice::WriteOnly)) return failed(file.errorString());
  std::uint64_t lines = 0;
  bool writeFailed = false;
  const MaybeFailure failure = HistoryCsv(*archive_, Series(), fromMs, toMs, [&](const QByteArray& line) {
    ++lines;
    // A short write sets writeFailed, and the callback returns false from then on.
    writeFailed = file.write(line) != line.size();
    return !writeFailed;
  });
  if (failure) return failed(QString::fromStdString(failure->Message()));
  if (writeFailed || !file.commit()) return failed(file.errorString());
  // The number reported is one fewer than the lines written, and never below zero.
  statusBar()->showMessage(
      tr("%L1 records exported to %2").arg(lines > 0 ? lines - 1 : 0).arg(QDir::toNativeSeparators(path)), 10'000);
}

// Warnings go through the hook, so the dialog can be replaced.
void HistoryWindow::Warn(const QString& text) { warningDialog_(this, text); }

}  // namespace tarnevo5::gui
