// SPDX-License-Identifier: GPL-3.0-or-later
// The sources' library, compiled once for the room.
#include <asio/impl/src.hpp>
