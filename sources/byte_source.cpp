// SPDX-License-Identifier: GPL-3.0-or-later
#include "byte_source.h"

#include <asio/error.hpp>

namespace tarnevo5::sources {

namespace {
// What one read takes at most: a kill -9 loses at most this much that was read and not
// yet written.
constexpr std::size_t kReadBytes = 64 * 1024;
}  // namespace

ByteSource::ByteSource(Loop& loop) : AsioSource(loop), buffer_(kReadBytes), retry_(Io()) {}

std::string ByteSource::LostReason(const asio::error_code& error) const {
  // A terminal whose other side went away (a closed pty, an unplugged USB adapter) says
  // so with an input/output error, a closed connection or pipe with the end.
  return error == asio::error::eof ? "end of input" : error.message();
}

void ByteSource::Opened() {
  delay_.Reset();
  SourceEvent event;
  event.Kind = EventKind::Opened;
  event.Line = OpenedLine();
  Tell(event);
  Read();
}

void ByteSource::OpenFailed(std::string line, std::string reason, bool forGood) {
  CloseInput();
  SourceEvent event;
  event.Kind = EventKind::CannotOpen;
  event.Line = std::move(line);
  event.Reason = reason;
  event.ForGood = forGood || !Reopens();
  Tell(event);
  if (event.ForGood)
    Finish(SourceEnd::NotOpened, std::move(reason));
  else
    RetryLater();
}

void ByteSource::CloseAll() {
  CloseInput();
  retry_.cancel();
}

void ByteSource::Attempt() { Open(); }

void ByteSource::Read() {
  ReadSome(asio::buffer(buffer_), Track([this](const asio::error_code& error, std::size_t n) {
             if (n > 0 && !Listener().TakeBytes({buffer_.data(), n}, NowMilliseconds())) {
               Finish(SourceEnd::Stopped);
               return;
             }
             if (Ending()) return;  // the listener's work ended the source
             if (!error) {
               Read();
               return;
             }
             const std::string reason = LostReason(error);
             CloseInput();
             if (!Reopens()) {
               Finish(error == asio::error::eof ? SourceEnd::InputEnded : SourceEnd::ReadFailed, reason);
               return;
             }
             SourceEvent lost;
             lost.Kind = EventKind::Lost;
             lost.Line = LostLine(reason);
             lost.Reason = reason;
             Tell(lost);
             RetryLater();
           }));
}

void ByteSource::RetryLater() {
  SourceEvent event;
  event.Kind = EventKind::Retrying;
  event.Delay = delay_.Next();
  event.Line = "retrying in " + std::to_string(event.Delay.count()) + " s";
  Tell(event);
  retry_.expires_after(event.Delay);
  retry_.async_wait(Track([this](const asio::error_code& error) {
    if (!error) Attempt();
  }));
}

}  // namespace tarnevo5::sources
