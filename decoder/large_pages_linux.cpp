#include <sys/mman.h>

#include <cstdint>

#include "large_pages.h"

namespace tarnevo5 {

void AdviseLargePages(void* data, std::size_t bytes) {
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t end = (start + bytes) & ~(kLargePage - 1);
  // Smaller tables stay as they are: they are cheap, and may share pages with other data.
  if (bytes < kLargePage || end <= first) return;
  madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);  // a refusal changes nothing
}

}  // namespace tarnevo5
