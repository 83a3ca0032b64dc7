// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "large_pages.h"

namespace tarnevo5 {

void AdviseLargePages(void* data, std::size_t bytes) {
  constexpr std::size_t kLargePage = std::size_t{2} << 20;
  // Smaller tables are cheap to touch.
  if (bytes < kLargePage) return;
  // The advice covers whole pages, so the table's mapping stays one piece: were only its
  // large-page-aligned middle advised, the system would split the mapping, and growing it
  // in place (mremap) would no longer work.
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes + page - 1) & ~(page - 1);
  madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);  // a refusal changes nothing
}

}  // namespace tarnevo5
