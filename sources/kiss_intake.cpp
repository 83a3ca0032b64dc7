// SPDX-License-Identifier: GPL-3.0-or-later
#include "kiss_intake.h"

namespace tarnevo5::sources {

MaybeFailure KissIntake::Refusal() const {
  // There is a refusal only once the gate has recognised a known kind of file; until then, and for
  // KISS input, there is none.
  if (const std::optional<FileType>& type = gate_.Found()) return NotKissFailure(name_, *type);
  return std::nullopt;
}

}  // namespace tarnevo5::sources
