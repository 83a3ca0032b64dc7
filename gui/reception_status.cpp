// SPDX-License-Identifier: GPL-3.0-or-later
#include "reception_status.h"

#include <QObject>

#include "reception.h"

namespace tarnevo5::gui {

// Builds reception's status line as two parts: a head naming the source by its kind (TNC by host
// and port, serial device, or sound card name) followed by the reception's current state, and a
// tail of counts taken from the decoder's read statistics.
std::pair<QString, QString> ReceptionStatus(const Reception& reception) {
  const ReceiveSource& source = reception.Source();
  QString from;
  switch (source.Type) {
    case ReceiveSource::Kind::Tnc: from = QObject::tr("TNC %1").arg(TncName(source)); break;
    case ReceiveSource::Kind::SerialTnc: from = QObject::tr("Serial TNC %1").arg(source.SerialDevice); break;
    case ReceiveSource::Kind::SoundCard: from = QObject::tr("Sound card %1").arg(source.DeviceName); break;
  }
  const ReadStats& stats = reception.Stats();
  // Exactly one takes the singular; any other count, zero included, takes the plural with the
  // locale's digit grouping.
  const QString frames =
      stats.Frames == 1 ? QObject::tr("1 frame heard") : QObject::tr("%L1 frames heard").arg(stats.Frames);
  const QString records = stats.TelemetryRecords == 1
                              ? QObject::tr("1 telemetry record")
                              : QObject::tr("%L1 telemetry records").arg(stats.TelemetryRecords);
  // The tail starts with a spaced em dash, so it reads on straight after the head.
  QString counts = QStringLiteral(" \u2014 %1, %2").arg(frames, records);
  // A TNC that sends on another KISS port than the one read: its frames are counted apart.
  for (std::size_t port = 0; port < stats.UnreadPortFrames.size(); ++port)
    if (const std::uint64_t n = stats.UnreadPortFrames[port])
      counts += QObject::tr(", %L1 on KISS port %2, not read").arg(n).arg(port);
  return {QStringLiteral("%1: %2").arg(from, reception.State()), counts};
}

}  // namespace tarnevo5::gui
