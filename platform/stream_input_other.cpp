// SPDX-License-Identifier: GPL-3.0-or-later
#include "stream_input.h"

namespace tarnevo5 {

// Elsewhere standard input, FIFOs and terminals are not read as streams, and a serial line
// is used as the sources' library opens it.
int DuplicateStandardInput(std::string& reason) {
  reason = "not supported on this system";
  return -1;
}

int OpenStreamForReading(const std::string&, std::string& reason) {
  reason = "not supported on this system";
  return -1;
}

WaitingModeKept::WaitingModeKept(int fd) : fd_(fd) {}
WaitingModeKept::~WaitingModeKept() = default;

struct RawTerminal::Saved {};
RawTerminal::RawTerminal(int) {}
RawTerminal::~RawTerminal() = default;

struct SignalsHeldForNewThreads::Saved {};
SignalsHeldForNewThreads::SignalsHeldForNewThreads() = default;
SignalsHeldForNewThreads::~SignalsHeldForNewThreads() = default;

LineClaim ClaimSerialLine(int, std::string&) { return LineClaim::Claimed; }

bool StandardErrorIsTerminal() { return false; }

}  // namespace tarnevo5
