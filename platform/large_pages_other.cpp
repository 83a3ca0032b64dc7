// SPDX-License-Identifier: GPL-3.0-or-later
#include "large_pages.h"

namespace tarnevo5 {

// Systems without the advice keep their own page size.
void AdviseLargePages(void*, std::size_t) {}

}  // namespace tarnevo5
