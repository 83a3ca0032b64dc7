// SPDX-License-Identifier: GPL-3.0-or-later
// Standard input, a FIFO and a terminal: streams that are read to their end, once.
#include <asio/posix/stream_descriptor.hpp>

#include <filesystem>
#include <memory>
#include <optional>

#include "byte_source.h"
#include "kiss_sources.h"
#include "stream_input.h"

namespace tarnevo5::sources {

namespace {

class StreamInput : public ByteSource {
 public:
  /// path: empty for standard input.
  StreamInput(Loop& loop, std::string path) : ByteSource(loop), path_(std::move(path)), stream_(Io()) {}
  ~StreamInput() override { CloseInput(); }

  std::string Name() const override { return path_.empty() ? "-" : path_; }
  SourceKind Kind() const override { return SourceKind::Stream; }

 protected:
  void Open() override {
    std::string reason;
    const int fd = path_.empty() ? DuplicateStandardInput(reason) : OpenStreamForReading(path_, reason);
    if (fd < 0) {
      OpenFailed("cannot read log: " + reason, reason, true);
      return;
    }
    // The library reads without waiting; standard input's open file is shared with the
    // program that started us, which gets it back as it was.
    waiting_.emplace(fd);
    // A terminal would otherwise wait for line ends and change bytes (CR to LF and more).
    raw_ = std::make_unique<RawTerminal>(fd);
    stream_.assign(fd);
    Opened();
  }
  void ReadSome(asio::mutable_buffer buffer, ReadHandler handler) override {
    stream_.async_read_some(buffer, std::move(handler));
  }
  void CloseInput() override {
    if (!stream_.is_open()) return;
    asio::error_code ignored;
    stream_.cancel(ignored);
    waiting_.reset();
    stream_.close(ignored);
  }
  bool Reopens() const override { return false; }
  std::string OpenedLine() const override {
    if (!path_.empty()) return "opened " + path_;
    if (raw_ && raw_->IsTerminal())
      return "receiving from standard input, a terminal read raw (Ctrl+C is data there: stop with SIGTERM or by "
             "closing the terminal)";
    return "receiving from standard input";
  }

 private:
  std::string path_;
  asio::posix::stream_descriptor stream_;
  std::optional<WaitingModeKept> waiting_;
  std::unique_ptr<RawTerminal> raw_;  // kept until the source goes: given back on every way out
};

}  // namespace

std::unique_ptr<Source> MakeStandardInput(Loop& loop) { return std::make_unique<StreamInput>(loop, std::string()); }

std::unique_ptr<Source> MakeStreamPath(Loop& loop, const std::string& path) {
  return std::make_unique<StreamInput>(loop, path);
}

bool IsStreamPath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec) return false;
  return std::filesystem::is_fifo(status) || std::filesystem::is_character_file(status) ||
         std::filesystem::is_socket(status);
}

}  // namespace tarnevo5::sources
