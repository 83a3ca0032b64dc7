// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Receive > From TNC…, From Sound Card… and From Serial TNC…: where to receive from, and
// the folder of the day logs, offered as last chosen.

#include <optional>

#include "reception.h"

class QWidget;

namespace tarnevo5::gui {

/// A TNC's host as typed: "host", "host:port", "[::1]:port" or an IPv6 address alone.
struct HostAndPort {
  QString Host;
  std::optional<quint16> Port;  ///< when one was typed with the host
  bool Valid = false;           ///< a host, and a port of 1..65535 where one was typed
};
HostAndPort SplitHostAndPort(const QString& typed);

/// Asks for the source of the proposed kind, its fields filled from proposed; nothing
/// when cancelled.
std::optional<ReceiveSource> AskReceiveSource(QWidget* parent, const ReceiveSource& proposed);

}  // namespace tarnevo5::gui
