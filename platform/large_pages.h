// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Big tables in large memory pages, a hint the programs give the core's record table:
// on some machines (virtual ones above all) the first touch of every 4 KiB page of a
// fresh table costs microseconds, which for a million records is several times the
// decoding itself. The core itself stays on the standard library.

#include <cstddef>

namespace tarnevo5 {

/// Asks the system to back the pages of [data, data + bytes) with large
/// pages when they are first touched. Only advice: nothing changes where there are no
/// large pages or the system declines.
void AdviseLargePages(void* data, std::size_t bytes);

}  // namespace tarnevo5
