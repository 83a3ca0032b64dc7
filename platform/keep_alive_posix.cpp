// SPDX-License-Identifier: GPL-3.0-or-later
#include "keep_alive.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace tarnevo5 {

bool UseShortKeepAlive(int socket) {
  const int on = 1;
  // Each option is tried even after an earlier one fails, and ok stays true only if every call
  // made here succeeded.
  bool ok = setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0;
#ifdef TCP_KEEPIDLE
  // Each timing option is set only where the system headers define it; elsewhere the system's own
  // value holds for that one.
  ok = setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdle, sizeof kKeepAliveIdle) == 0 && ok;
#endif
#ifdef TCP_KEEPINTVL
  ok = setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveInterval, sizeof kKeepAliveInterval) == 0 && ok;
#endif
#ifdef TCP_KEEPCNT
  ok = setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes) == 0 && ok;
#endif
  return ok;
}

}  // namespace tarnevo5
