// SPDX-License-Identifier: GPL-3.0-or-later
// Sharing measured against a real HTTP server on loopback (cpp-httplib): a backlog of
// frames queued in a real archive drains to the server; frames a second, the connections
// it took (one, kept alive, is the aim), peak memory, and memory at the start and the end
// of the drain (flat is the aim).
// usage: tarnevo5-bench-share [FRAMES]   (default 100000)
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "archive.h"
#include "loggen.h"
#include "sharer.h"

namespace {

using namespace tarnevo5;
using Clock = std::chrono::steady_clock;

long MemoryKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tarnevo5-share-bench";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "archive.sqlite").string();

  httplib::Server server;
  std::mutex mutex;
  std::set<int> connections;  // by the client's port: one per connection
  std::uint64_t received = 0;
  server.Post("/api/telemetry/", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex);
    connections.insert(request.remote_port);
    ++received;
    response.status = 201;
  });
  // As a telemetry server behind a web server would: a connection serves many requests.
  server.set_keep_alive_max_count(1 << 30);
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/telemetry/";

  {
    MaybeFailure failure;
    auto archive = archive::Archive::Open(path, kTarnevo5, failure);
    if (!archive) {
      std::fprintf(stderr, "%s\n", failure->Message().c_str());
      return 1;
    }
    share::Sharer sharer(*archive, {url}, kTarnevo5);
    const FrameOrigin origin{SourceKind::Tnc, "127.0.0.1:8001"};
    for (int n = 0; n < frames; ++n) {
      const loggen::Bytes frame = loggen::TelemetryFrame(
          {0xD0, 0x14, static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
           static_cast<std::uint8_t>(n), 0, 1});
      const ReceivedFrame received{.Bytes = frame,
                                   .Length = frame.size(),
                                   .ReceivedMs = 1765620000000 + static_cast<std::uint64_t>(n) * 1000,
                                   .Origin = &origin};
      sharer.Take({&received, 1});
    }
    sharer.Flush();
    if (auto failure = sharer.TakeFailure()) {
      std::fprintf(stderr, "%s\n", failure->Message().c_str());
      return 1;
    }
  }

  StationSettings station;
  station.Callsign = "DL1ABC";
  station.Location = GeoPoint{48.137, 11.568};
  station.Norad = 99999;
  share::Sender sender(path, station, {url}, "bench");
  const auto start = Clock::now();
  if (auto failure = sender.Start()) {
    std::fprintf(stderr, "%s\n", failure->Message().c_str());
    return 1;
  }
  long rssEarly = -1;
  sender.Drain([] { return true; }, [&](const share::ShareStatus& status) {
    if (rssEarly < 0 && status.Shared > 1000) rssEarly = MemoryKiB("VmRSS:");
  });
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const long rssLate = MemoryKiB("VmRSS:");
  sender.Stop();
  server.stop();
  serving.join();
  std::printf("drained %llu frames in %.1f s: %.0f frames/s over %zu connection(s); memory %.1f MB after 1000 frames, "
              "%.1f MB at the end, peak %.1f MB\n",
              static_cast<unsigned long long>(received), seconds, static_cast<double>(received) / seconds,
              connections.size(), rssEarly / 1024.0, rssLate / 1024.0, MemoryKiB("VmHWM:") / 1024.0);
  std::filesystem::remove_all(dir);
  return received == static_cast<std::uint64_t>(frames) ? 0 : 1;
}
