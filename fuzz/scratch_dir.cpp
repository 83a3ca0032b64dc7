// SPDX-License-Identifier: GPL-3.0-or-later
#include "scratch_dir.h"

#include <cstdlib>
#include <string>

namespace tarnevo5::fuzz {

// Makes the folder once, from a unique mkdtemp name under the system's temp folder, and aborts the
// run when it cannot be made.
const std::filesystem::path& EmptyScratchDir() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnevo5-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  // Every call, the first included, removes everything in the folder, so each input starts from an
  // empty one.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(entry.path());
  return dir;
}

}  // namespace tarnevo5::fuzz
