// SPDX-License-Identifier: GPL-3.0-or-later
#include "geometry.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QWidget>

#include "chart_view.h"

namespace tarnevo5::gui {

namespace {

// Label and Picture both become a QLabel. A value outside the switch falls through to a plain
// QWidget.
QWidget* MakeControl(Kind kind) {
  switch (kind) {
    case Kind::TextBox: return new QLineEdit;
    case Kind::Label:
    case Kind::Picture: return new QLabel;
    case Kind::Frame: return new QGroupBox;
    case Kind::OptionButton: return new QRadioButton;
    case Kind::ScrollBar: return new QScrollBar(Qt::Horizontal);
    case Kind::Line: {
      auto* line = new QFrame;
      line->setFrameShape(QFrame::HLine);
      line->setFrameShadow(QFrame::Plain);
      line->setForegroundRole(QPalette::Dark);
      return line;
    }
    case Kind::Chart: return new ChartView;
    case Kind::ProgressBar: return new QProgressBar;
  }
  return new QWidget;
}

// An empty Parent means the client area itself. Otherwise the frame is searched by objectName
// among all of client's descendants, so a frame must already be built; the tables list each frame
// before its controls. The Q_ASSERT catches a missing frame only in debug builds.
QWidget* FindParent(QWidget* client, const ControlPlace& place) {
  if (place.Parent.empty()) return client;
  auto* parent = client->findChild<QWidget*>(QString::fromUtf8(place.Parent.data(), qsizetype(place.Parent.size())));
  Q_ASSERT(parent);
  return parent;
}

}  // namespace

void BuildControls(QWidget* client, std::span<const ControlPlace> places) {
  for (const ControlPlace& place : places) {
    QWidget* control = MakeControl(place.Type);
    control->setObjectName(QString::fromUtf8(place.Name.data(), qsizetype(place.Name.size())));
    control->setParent(FindParent(client, place));
    // Twips are divided by 15 and truncated, so 3255 twips become 217 pixels.
    control->setGeometry(place.Pixels());
  }
}

void PlaceControls(QWidget* client, std::span<const ControlPlace> places, QSize extra) {
  // A client area smaller than its default leaves the controls at their default rectangles rather
  // than shrinking them.
  extra = extra.expandedTo(QSize(0, 0));
  for (const ControlPlace& place : places) {
    const QString name = QString::fromUtf8(place.Name.data(), qsizetype(place.Name.size()));
    // The search is limited to direct children of the control's own parent.
    auto* control = FindParent(client, place)->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
    Q_ASSERT(control);
    control->setGeometry(place.Pixels(extra));
  }
}

}  // namespace tarnevo5::gui
