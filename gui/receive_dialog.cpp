// SPDX-License-Identifier: GPL-3.0-or-later
#include "receive_dialog.h"

#include <QAudioDevice>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMediaDevices>
#include <QPushButton>
#include <QSpinBox>

namespace tarnevo5::gui {

std::optional<ReceiveSource> AskReceiveSource(QWidget* parent, const ReceiveSource& proposed) {
  const bool tnc = proposed.Type == ReceiveSource::Kind::Tnc;
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("ReceiveDialog"));
  dialog.setWindowTitle(tnc ? QDialog::tr("Receive from a TNC") : QDialog::tr("Receive from a sound card"));
  auto* form = new QFormLayout(&dialog);

  QLineEdit* host = nullptr;
  QSpinBox* port = nullptr;
  QComboBox* device = nullptr;
  if (tnc) {
    host = new QLineEdit(proposed.Host);
    host->setObjectName(QStringLiteral("Host"));
    port = new QSpinBox;
    port->setObjectName(QStringLiteral("Port"));
    port->setRange(1, 65535);
    port->setValue(proposed.Port);
    form->addRow(QDialog::tr("KISS over TCP, host:"), host);
    form->addRow(QDialog::tr("Port:"), port);
  } else {
    device = new QComboBox;
    device->setObjectName(QStringLiteral("Device"));
    const QAudioDevice standard = QMediaDevices::defaultAudioInput();
    for (const QAudioDevice& input : QMediaDevices::audioInputs()) {
      device->addItem(input.description(), input.id());
      if (input.id() == (proposed.Device.isEmpty() ? standard.id() : proposed.Device))
        device->setCurrentIndex(device->count() - 1);
    }
    form->addRow(QDialog::tr("Sound card:"), device);
  }

  auto* folderRow = new QHBoxLayout;
  auto* folder = new QLineEdit(QDir::toNativeSeparators(proposed.Folder));
  folder->setObjectName(QStringLiteral("Folder"));
  folder->setMinimumWidth(280);
  auto* choose = new QPushButton(QDialog::tr("Choose\u2026"));
  QObject::connect(choose, &QPushButton::clicked, &dialog, [&dialog, folder] {
    const QString chosen = QFileDialog::getExistingDirectory(&dialog, QDialog::tr("Folder of the logs"), folder->text());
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
  const auto valid = [&] {
    const bool source = tnc ? !host->text().trimmed().isEmpty() : device->count() > 0;
    buttons->button(QDialogButtonBox::Ok)->setEnabled(source && !folder->text().trimmed().isEmpty());
  };
  QObject::connect(folder, &QLineEdit::textChanged, &dialog, valid);
  if (host != nullptr) QObject::connect(host, &QLineEdit::textChanged, &dialog, valid);
  valid();

  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  ReceiveSource chosen = proposed;
  chosen.Folder = QDir::fromNativeSeparators(folder->text().trimmed());
  if (tnc) {
    chosen.Host = host->text().trimmed();
    chosen.Port = static_cast<quint16>(port->value());
  } else {
    chosen.Device = device->currentData().toByteArray();
    chosen.DeviceName = device->currentText();
  }
  return chosen;
}

}  // namespace tarnevo5::gui
