// SPDX-License-Identifier: GPL-3.0-or-later
#include "frames_pane.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include "frame_list.h"

namespace tarnevo5::gui {

// The model and the filter are children of the pane, and the view shows the filter's rows rather
// than the model's, so every count of rows taken from the filter is a count of shown rows.
FramesPane::FramesPane(QWidget* parent)
    : QDockWidget(tr("Frames"), parent), frames_(new FrameListModel(this)), filter_(new FrameFilter(this)) {
  setObjectName(QStringLiteral("FramesPane"));
  filter_->setSourceModel(frames_);

  auto* contents = new QWidget;
  auto* layout = new QVBoxLayout(contents);
  layout->setContentsMargins(4, 2, 4, 4);
  auto* bar = new QHBoxLayout;
  telemetryOnly_ = new QCheckBox(tr("&Telemetry only"));
  telemetryOnly_->setObjectName(QStringLiteral("FramesTelemetryOnly"));
  call_ = new QLineEdit;
  call_->setObjectName(QStringLiteral("FramesCall"));
  call_->setPlaceholderText(tr("a call, e.g. DL1ABC"));
  call_->setClearButtonEnabled(true);
  call_->setMaximumWidth(180);
  auto* callLabel = new QLabel(tr("&Call:"));
  // With the "&Call:" mnemonic the buddy lets Alt+C move the focus to the call field.
  callLabel->setBuddy(call_);
  counts_ = new QLabel;
  counts_->setObjectName(QStringLiteral("FramesCount"));
  counts_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  bar->addWidget(telemetryOnly_);
  bar->addSpacing(12);
  bar->addWidget(callLabel);
  bar->addWidget(call_);
  bar->addStretch(1);
  bar->addWidget(counts_);
  layout->addLayout(bar);

  list_ = new QTableView;
  list_->setObjectName(QStringLiteral("FrameList"));
  list_->setModel(filter_);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setAlternatingRowColors(true);
  list_->setShowGrid(false);
  list_->setWordWrap(false);
  list_->verticalHeader()->hide();
  // Fixed rows: a hundred thousand of them cost nothing to lay out.
  list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Each row is the font's height plus 4 pixels, which only works because the sections were fixed
  // above.
  list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 4);
  const QFontMetrics metrics = list_->fontMetrics();
  // The time and source columns are as wide as a sample text of each plus 16 pixels of padding;
  // the frame column takes the rest.
  list_->horizontalHeader()->resizeSection(FrameListModel::TimeColumn,
                                           metrics.horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 16);
  list_->horizontalHeader()->resizeSection(FrameListModel::SourceColumn,
                                           metrics.horizontalAdvance(QStringLiteral("tarnevo5-20260101.kss")) + 16);
  list_->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(list_);
  setWidget(contents);

  // Toggling the check box or typing a call changes which rows pass, so the counts are rewritten
  // right after the filter changes.
  connect(telemetryOnly_, &QCheckBox::toggled, this, [this](bool on) {
    filter_->SetTelemetryOnly(on);
    ShowCounts();
  });
  connect(call_, &QLineEdit::textChanged, this, [this](const QString& call) {
    filter_->SetCall(call);
    ShowCounts();
  });
  connect(frames_, &FrameListModel::CountsChanged, this, &FramesPane::ShowCounts);
  // The newest frame comes into sight while the list stands at its end.
  connect(filter_, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
    // This runs before the rows are added, when the maximum is still the old one. A scroll queued
    // from here runs once the rows are in, so the list follows new frames only while it stood at
    // its end.
    QScrollBar* bar = list_->verticalScrollBar();
    if (bar->value() == bar->maximum())
      QMetaObject::invokeMethod(list_, &QTableView::scrollToBottom, Qt::QueuedConnection);
  });
  ShowCounts();
}

// Example: with 150,000 frames seen, 100,000 kept and 300 passing the filter, the text reads "the
// latest 100,000 of 150,000 frames are kept, 300 shown". With nothing dropped and nothing filtered
// out it reads "N frames", and for exactly one frame it reads "1 frame".
void FramesPane::ShowCounts() {
  const FrameStore& store = frames_->Store();
  const auto kept = static_cast<qint64>(store.Count());
  const auto seen = static_cast<qint64>(store.Seen());
  const auto shown = static_cast<qint64>(filter_->rowCount());
  QString text = seen == kept ? (seen == 1 ? tr("1 frame") : tr("%L1 frames").arg(seen))
                              : tr("the latest %L1 of %L2 frames are kept").arg(kept).arg(seen);
  if (shown != kept) text += tr(", %L1 shown").arg(shown);
  counts_->setText(text);
}

}  // namespace tarnevo5::gui
