// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A receiver only listens, so a TNC host that vanishes (power, network) without closing
// the connection would leave it waiting forever. Keepalive probes notice within seconds.

namespace tarnevo5 {

/// How soon a silent peer is probed and given up: idle seconds, seconds between probes,
/// probes unanswered.
inline constexpr int kKeepAliveIdle = 5;
inline constexpr int kKeepAliveInterval = 2;
inline constexpr int kKeepAliveProbes = 3;

/// Turns on keepalive with the times above on a connected TCP socket; false when the
/// system refused (the connection then works as before, only without the probes).
bool UseShortKeepAlive(int socket);

}  // namespace tarnevo5
