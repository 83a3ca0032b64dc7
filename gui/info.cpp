// SPDX-License-Identifier: GPL-3.0-or-later
#include "info.h"

#include <QGroupBox>
#include <QLabel>
#include <QScreen>

#include "fonts.h"
#include "geometry.h"
#include "satellite_art.h"
#include "version.h"

namespace tarnevo5::gui {

namespace {

constexpr QColor kLightGrey{224, 224, 224};
constexpr QColor kLinkBlue{0, 0, 255};

constexpr const char* kVersion = TARNEVO5_VERSION;
constexpr const char* kReleaseDate = TARNEVO5_RELEASE_DATE;

// The texts about the maker describe this project itself; it has no homepage or
// address of its own to show.
constexpr const char* kMakerNotice = "Made by the project";
constexpr const char* kMakerId = "tarnevo5";
constexpr const char* kHomepage = "\u2014";
constexpr const char* kEmail = "\u2014";

}  // namespace

QString VersionLine() {
  return QStringLiteral("Version ") + QLatin1String(kVersion) + QStringLiteral("    (") + QLatin1String(kReleaseDate) +
         QStringLiteral(")");
}

Info::Info(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Info"));
  setWindowTitle(tr("Info"));
  setWindowIcon(SatelliteIcon());
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setModal(false);
  // Closing it never ends the program; the main window does.
  setAttribute(Qt::WA_QuitOnClose, false);
  setFixedSize(Pixels(kInfoClientTwips));
  setFont(WindowFont());
  // The light grey is forced, so the text on it is too: a dark theme's white would vanish.
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, kLightGrey);
  palette.setColor(QPalette::WindowText, Qt::black);
  setPalette(palette);
  setAutoFillBackground(true);

  BuildControls(this, kInfoPlaces);
  const auto label = [this](const char* name) {
    auto* found = findChild<QLabel*>(QLatin1String(name));
    Q_ASSERT(found);
    return found;
  };

  QLabel* title = label("Label1");
  title->setText(tr("TARNEVO-5 AFSK Telemetry Decoder"));
  // 13.5 pt of this font would run under the picture; 12 pt ends just before it.
  title->setFont(WindowFont(12));

  label("Label3")->setText(QString::fromUtf8(kMakerNotice));
  QLabel* maker = label("Label8");
  maker->setText(QString::fromUtf8(kMakerId));
  maker->setFont(WindowFont(8.25, true));

  // Load: the version line.
  QLabel* version = label("Label2");
  version->setText(VersionLine());
  version->setAlignment(Qt::AlignCenter);

  label("Label6")->setText(tr("Homepage:"));
  label("Label7")->setText(tr("e-mail:"));
  // Shown as addresses, but plain text: nothing opens when they are clicked.
  for (const auto& [name, text] : {std::pair{"Label4", kHomepage}, std::pair{"Label5", kEmail}}) {
    QLabel* address = label(name);
    address->setText(QString::fromUtf8(text));
    QFont font = address->font();
    font.setUnderline(true);
    address->setFont(font);
    QPalette blue = address->palette();
    blue.setColor(QPalette::WindowText, kLinkBlue);
    address->setPalette(blue);
    address->setTextInteractionFlags(Qt::NoTextInteraction);
  }

  QLabel* image = label("Image1");
  image->setPixmap(SatellitePicture(image->size(), devicePixelRatioF()));
  image->setScaledContents(true);
}

void Info::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (const QScreen* screen = this->screen())
    move(screen->availableGeometry().center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
}

}  // namespace tarnevo5::gui
