// SPDX-License-Identifier: GPL-3.0-or-later
#include "receive_dialog.h"

#include <QAudioDevice>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>

#include "kiss.h"
#include "kiss_sources.h"

namespace tarnevo5::gui {

namespace {
// Each sound card entry keeps its preferred channel count under this role, beside the device id in
// the default role; the stereo check reads it.
constexpr int kChannelsRole = Qt::UserRole + 1;  // how many channels a sound card has
}  // namespace

// Gives the host, an optional port and whether both can be used. For example, "tnc.local:8001"
// gives host "tnc.local", port 8001 and is valid; "[::1]" gives host "::1" with no port and is
// valid; "fe80::1" has three colons, so it is taken whole as a host; "host:" and "host:0" have no
// usable port and are invalid.
HostAndPort SplitHostAndPort(const QString& typed) {
  const QString text = typed.trimmed();
  // toUInt fails on empty text and non-digits, and 0 or anything above 65535 is refused, so
  // "70000" gives no port.
  const auto port = [](const QString& digits) -> std::optional<quint16> {
    bool ok = false;
    const uint n = digits.toUInt(&ok);
    return ok && n >= 1 && n <= 65535 ? std::optional<quint16>(static_cast<quint16>(n)) : std::nullopt;
  };
  // "[::1]:8001", "[::1]"
  if (text.startsWith(QLatin1Char('['))) {
    const qsizetype close = text.indexOf(QLatin1Char(']'));
    // A bracket that is never closed, as in "[::1", is returned as typed and is never valid.
    if (close < 0) return {text, std::nullopt, false};
    const QString host = text.mid(1, close - 1);
    const QString rest = text.mid(close + 1);
    // Brackets with nothing after them are valid only with something between them, so "[]" is not.
    if (rest.isEmpty()) return {host, std::nullopt, !host.isEmpty()};
    // Anything after the closing bracket other than a colon, as in "[::1]x", makes the text
    // invalid.
    if (!rest.startsWith(QLatin1Char(':'))) return {host, std::nullopt, false};
    const std::optional<quint16> p = port(rest.mid(1));
    return {host, p, !host.isEmpty() && p.has_value()};
  }
  // An IPv6 address without brackets has several colons and no port.
  if (text.count(QLatin1Char(':')) != 1) return {text, std::nullopt, !text.isEmpty()};
  const qsizetype colon = text.indexOf(QLatin1Char(':'));
  const QString host = text.left(colon);
  const std::optional<quint16> p = port(text.mid(colon + 1));
  // With exactly one colon both sides must be usable, so ":8001" (no host) and "host:abc" (no
  // port) are invalid.
  return {host, p, !host.isEmpty() && p.has_value()};
}

namespace {

/// The KISS port of a TNC with several radios.
QSpinBox* KissPortBox(const ReceiveSource& proposed) {
  auto* kissPort = new QSpinBox;
  kissPort->setObjectName(QStringLiteral("KissPort"));
  kissPort->setRange(0, kKissPortCount - 1);
  // A saved port outside 0..kKissPortCount-1 opens on the nearest port in range.
  kissPort->setValue(std::clamp(proposed.KissPort, 0, kKissPortCount - 1));
  kissPort->setToolTip(
      QDialog::tr("A TNC with several radios sends each one's frames on a KISS port of its own; "
                  "the first is 0."));
  return kissPort;
}

}  // namespace

// Builds the form for proposed.Type, adds the folder row and the buttons, and runs modally. On
// Receive it copies proposed and overwrites only Folder and the fields of that kind, so the fields
// of the other kinds keep their proposed values. The widgets belong to the dialog through its
// layout and go with it on return.
std::optional<ReceiveSource> AskReceiveSource(QWidget* parent, const ReceiveSource& proposed) {
  const bool tnc = proposed.Type == ReceiveSource::Kind::Tnc;
  const bool serial = proposed.Type == ReceiveSource::Kind::SerialTnc;
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("ReceiveDialog"));
  dialog.setWindowTitle(tnc      ? QDialog::tr("Receive from a TNC")
                        : serial ? QDialog::tr("Receive from a serial TNC")
                                 : QDialog::tr("Receive from a sound card"));
  auto* form = new QFormLayout(&dialog);

  // Only the widgets of the chosen kind are made; the rest stay null, and every later use first
  // checks serial or tnc.
  QLineEdit* host = nullptr;
  QSpinBox* port = nullptr;
  QSpinBox* kissPort = nullptr;
  QComboBox* device = nullptr;
  QComboBox* channel = nullptr;
  QComboBox* serialDevice = nullptr;
  QComboBox* baud = nullptr;
  if (serial) {
    // The devices there now are offered; any other may be typed (a link of its own).
    serialDevice = new QComboBox;
    serialDevice->setObjectName(QStringLiteral("SerialDevice"));
    serialDevice->setEditable(true);
    // The box is editable, so a device missing from this list can still be typed.
    for (const std::string& name : sources::SerialDevices()) serialDevice->addItem(QFile::decodeName(name.c_str()));
    serialDevice->setCurrentText(proposed.SerialDevice);
    serialDevice->lineEdit()->setPlaceholderText(QStringLiteral("/dev/ttyUSB0"));
    baud = new QComboBox;
    baud->setObjectName(QStringLiteral("Baud"));
    for (const int rate : sources::kSerialRates) baud->addItem(QString::number(rate), rate);
    // findData gives -1 when the proposed rate is not in kSerialRates; the box then falls back to
    // the first rate.
    baud->setCurrentIndex(std::max(0, baud->findData(proposed.Baud)));
    kissPort = KissPortBox(proposed);
    form->addRow(QDialog::tr("KISS on the serial port:"), serialDevice);
    form->addRow(QDialog::tr("Baud:"), baud);
    form->addRow(QDialog::tr("KISS port of the radio:"), kissPort);
  } else if (tnc) {
    // The host may carry its own port, which then wins over the Port box when the dialog is
    // accepted.
    host = new QLineEdit(proposed.Host);
    host->setObjectName(QStringLiteral("Host"));
    host->setPlaceholderText(QDialog::tr("a name or address, or host:port"));
    port = new QSpinBox;
    port->setObjectName(QStringLiteral("Port"));
    port->setRange(1, 65535);
    port->setValue(proposed.Port);
    kissPort = KissPortBox(proposed);
    form->addRow(QDialog::tr("KISS over TCP, host:"), host);
    form->addRow(QDialog::tr("Port:"), port);
    form->addRow(QDialog::tr("KISS port of the radio:"), kissPort);
  } else {
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    // With no input the label explains why, and the empty combo box keeps Receive disabled through
    // the validity check.
    if (inputs.isEmpty()) {
      auto* none =
          new QLabel(QDialog::tr("No sound input was found. Connect the radio's audio output to the "
                                 "computer's input, then choose Receive \u2192 From Sound Card\u2026 again."));
      none->setObjectName(QStringLiteral("NoInput"));
      none->setWordWrap(true);
      form->addRow(none);
    }
    device = new QComboBox;
    device->setObjectName(QStringLiteral("Device"));
    const QAudioDevice standard = QMediaDevices::defaultAudioInput();
    for (const QAudioDevice& input : inputs) {
      // The item data is the device id, which is kept as Device; the description is kept as
      // DeviceName.
      device->addItem(input.description(), input.id());
      // A card's own channels: the sound system mixes or copies them for any other count asked.
      device->setItemData(device->count() - 1, input.preferredFormat().channelCount(), kChannelsRole);
      // An empty proposed device selects the system's default input; when nothing matches, the
      // first entry added stays current.
      if (input.id() == (proposed.Device.isEmpty() ? standard.id() : proposed.Device))
        device->setCurrentIndex(device->count() - 1);
    }
    form->addRow(QDialog::tr("Sound card:"), device);
    // The radio may feed one channel of a stereo input; the other may carry another radio.
    channel = new QComboBox;
    channel->setObjectName(QStringLiteral("Channel"));
    // The item data (0 mixed, 1 left, 2 right) becomes Channel.
    channel->addItem(QDialog::tr("Both, mixed"), 0);
    channel->addItem(QDialog::tr("Left (1)"), 1);
    channel->addItem(QDialog::tr("Right (2)"), 2);
    channel->setCurrentIndex(std::clamp(proposed.Channel, 0, 2));
    // A card reporting fewer than two channels gets no channel choice and is reset to mixed, so a
    // left or right choice never stays with a mono card.
    const auto stereo = [device, channel] {
      channel->setEnabled(device->currentData(kChannelsRole).toInt() >= 2);
      if (!channel->isEnabled()) channel->setCurrentIndex(0);
    };
    QObject::connect(device, &QComboBox::currentIndexChanged, &dialog, stereo);
    // Run once now, so the box matches the card that is preselected before the dialog shows.
    stereo();
    form->addRow(QDialog::tr("Channel:"), channel);
  }

  auto* folderRow = new QHBoxLayout;
  auto* folder = new QLineEdit(QDir::toNativeSeparators(proposed.Folder));
  folder->setObjectName(QStringLiteral("Folder"));
  folder->setMinimumWidth(280);
  auto* choose = new QPushButton(QDialog::tr("Choose\u2026"));
  // Browsing starts at the folder as typed; a cancelled browse returns empty and leaves the text
  // alone.
  QObject::connect(choose, &QPushButton::clicked, &dialog, [&dialog, folder] {
    const QString chosen =
        QFileDialog::getExistingDirectory(&dialog, QDialog::tr("Folder of the logs"), folder->text());
    if (!chosen.isEmpty()) folder->setText(QDir::toNativeSeparators(chosen));
  });
  folderRow->addWidget(folder);
  folderRow->addWidget(choose);
  form->addRow(QDialog::tr("Save a log a day in:"), folderRow);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setText(QDialog::tr("Receive"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  // Receive is enabled only with a source and a folder that is not blank. For TCP this is the same
  // parse used on accept, so accepted host text always splits validly; the baud and KISS port
  // boxes need no check because they hold only allowed values.
  const auto valid = [&] {
    const bool source = serial ? !serialDevice->currentText().trimmed().isEmpty()
                        : tnc  ? SplitHostAndPort(host->text()).Valid
                               : device->count() > 0;
    buttons->button(QDialogButtonBox::Ok)->setEnabled(source && !folder->text().trimmed().isEmpty());
  };
  QObject::connect(folder, &QLineEdit::textChanged, &dialog, valid);
  if (host != nullptr) QObject::connect(host, &QLineEdit::textChanged, &dialog, valid);
  if (serialDevice != nullptr) QObject::connect(serialDevice, &QComboBox::currentTextChanged, &dialog, valid);
  // Run once, so the button starts in the right state.
  valid();

  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  ReceiveSource chosen = proposed;
  // The folder is shown with native separators and stored with '/'.
  chosen.Folder = QDir::fromNativeSeparators(folder->text().trimmed());
  if (serial) {
    chosen.SerialDevice = serialDevice->currentText().trimmed();
    chosen.Baud = baud->currentData().toInt();
    chosen.KissPort = kissPort->value();
  } else if (tnc) {
    // A port typed with the host is the one meant.
    const HostAndPort typed = SplitHostAndPort(host->text());
    chosen.Host = typed.Host;
    // For example, "tnc.local:8001" stores Host "tnc.local" and Port 8001, whatever the Port box
    // shows.
    chosen.Port = typed.Port.value_or(static_cast<quint16>(port->value()));
    chosen.KissPort = kissPort->value();
  } else {
    chosen.Device = device->currentData().toByteArray();
    chosen.DeviceName = device->currentText();
    chosen.Channel = channel->currentData().toInt();
  }
  return chosen;
}

}  // namespace tarnevo5::gui
